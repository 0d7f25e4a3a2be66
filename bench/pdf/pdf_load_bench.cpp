// Loading a PDF of thousands of pages: our reader loads the file, resolves every object of its table and
// decodes every stream; the peer is `qpdf --check` on the same file (which also parses every object and
// decodes every stream), run as a process in the same run. Two forms of the file: a classic table, and
// the object-stream form qpdf writes from it. The ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/pdf/page_document.h"
#include "bench/support/fastest_of.h"
#include "bench/support/scratch.h"
#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_filters.h"

namespace {

constexpr int kPages = 5000;

std::string Dir() {
    static const std::string d = vxbench::NewScratchDir("vx-pdf-bench");
    return d;
}

using vxbench::Shell;

struct Files {
    std::string classic, objstm;
    bool peer = false;
};

const Files& F() {
    static const Files f = [] {
        Files r;
        r.classic = Dir() + "/pages.pdf";
        r.objstm = Dir() + "/pages-objstm.pdf";
        std::string doc = vxbench::MakePageDocument(kPages);
        std::ofstream(r.classic, std::ios::binary).write(doc.data(), std::streamsize(doc.size()));
        r.peer = Shell("qpdf --object-streams=generate '" + r.classic + "' '" + r.objstm + "'") == 0 &&
                 Shell("qpdf --check '" + r.objstm + "' >/dev/null 2>&1") == 0;
        return r;
    }();
    return f;
}

// Loads everything; returns the number of streams decoded.
int64_t LoadAll(const std::string& data) {
    vr::TMemoryStream stream(vr::ByteArray(data.begin(), data.end()));
    vr::TVrPDFFile file(&stream);
    file.Load();
    int64_t streams = 0;
    std::vector<std::pair<int32_t, int32_t>> numbers;
    for (vr::TVrPDFXrefEntry* e : file.Xrefs()->Entries()) {
        if (e->EntryType() == vr::TPDFXrefEntryType::etObjStream || e->Ofs > 0) numbers.emplace_back(e->ObjN, e->GenN);
    }
    for (auto [n, g] : numbers) {
        vr::TVrPDFRef* r = file.FindObj(n, g);
        vr::TVrPDFIndirect* ind = r ? r->loadObj() : nullptr;
        if (auto* st = ind ? vr::As<vr::TVrPDFStream>(ind->Obj()) : nullptr) {
            benchmark::DoNotOptimize(st->GetDecompressedStream().size());
            ++streams;
        }
    }
    return streams;
}

void Ours(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string data = vxbench::ReadWholeFile(path);  // qpdf reads the file too
        benchmark::DoNotOptimize(LoadAll(data));
    }
}

void Qpdf(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (Shell("qpdf --check '" + path + "' >/dev/null 2>&1") != 0) {
            state.SkipWithError("qpdf --check failed");
            return;
        }
    }
}

void PrintRatio(const vxbench::FastestReporter& rep, const char* what, const std::string& ours,
                const std::string& peer) {
    double o = 0, p = 0;
    if (rep.Pair(ours, peer, o, p)) {
        std::printf("  %-36s %8.2f  (ours %.3f s, qpdf --check %.3f s)\n", what, p / o, o, p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Files& f = F();
    if (!f.peer) {
        std::fprintf(stderr, "qpdf is missing or refuses the generated file: nothing to compare\n");
        return 0;
    }
    // Both forms must load completely, every page's content stream included.
    for (const std::string* p : {&f.classic, &f.objstm}) {
        if (LoadAll(vxbench::ReadWholeFile(*p)) < kPages) {
            std::fprintf(stderr, "%s: our reader did not find every content stream\n", p->c_str());
            return 1;
        }
    }
    for (auto [name, path] : {std::pair{"classic", f.classic}, std::pair{"objstm", f.objstm}}) {
        benchmark::RegisterBenchmark((std::string("BM_Ours_") + name).c_str(), Ours, path)
            ->Apply(vxbench::FastestOf<3>)
            ->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Qpdf_") + name).c_str(), Qpdf, path)
            ->Apply(vxbench::FastestOf<3>)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    vxbench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, qpdf --check time / our load time (above 1: we are faster), %d pages, fastest of 3:\n",
                kPages);
    PrintRatio(reporter, "classic table", "BM_Ours_classic", "BM_Qpdf_classic");
    PrintRatio(reporter, "object streams", "BM_Ours_objstm", "BM_Qpdf_objstm");
    benchmark::Shutdown();
    Shell("rm -rf '" + Dir() + "'");
    return 0;
}
