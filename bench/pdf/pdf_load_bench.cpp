// Loading a PDF of thousands of pages, two comparisons that each do the same work on both sides:
// - opening the document and finding its pages (our document opens the file, reads its table and walks
//   the page tree) against `qpdf --show-npages`, which does the same;
// - every object resolved and every stream decoded against `qpdf --check`, which does that and also
//   parses each content stream's operators (work our load does not do: that ratio flatters the peer's
//   side, not ours).
// Both peers run as processes in the same run. Two forms of the file: a classic table, and the
// object-stream form qpdf writes from it. Medians of 3 runs; the ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/pdf/page_document.h"
#include "bench/support/repetitions.h"
#include "bench/support/scratch.h"
#include "signing/pdf/pdf_file.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/document/pdf_document.h"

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

// Opens the document as the signer does; returns its page count.
int32_t OpenPages(const std::string& data) {
    vr::TMemoryStream stream(vr::ByteArray(data.begin(), data.end()));
    vr::TVrPDFDocument doc;
    doc.Open(stream);
    return doc.PageInfoCount();
}

void OursPages(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        std::string data = vxbench::ReadWholeFile(path);  // qpdf reads the file too
        benchmark::DoNotOptimize(OpenPages(data));
    }
}

void QpdfPages(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        if (Shell("qpdf --show-npages '" + path + "' >/dev/null 2>&1") != 0) {
            state.SkipWithError("qpdf --show-npages failed");
            return;
        }
    }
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

}  // namespace

int main(int argc, char** argv) {
    const Files& f = F();
    if (!f.peer) {
        std::fprintf(stderr, "qpdf is missing or refuses the generated file: nothing to compare\n");
        return 0;
    }
    // Both forms must load completely, every page's content stream included.
    for (const std::string* p : {&f.classic, &f.objstm}) {
        if (LoadAll(vxbench::ReadWholeFile(*p)) < kPages || OpenPages(vxbench::ReadWholeFile(*p)) != kPages) {
            std::fprintf(stderr, "%s: our reader did not find every content stream\n", p->c_str());
            return 1;
        }
    }
    for (auto [name, path] : {std::pair{"classic", f.classic}, std::pair{"objstm", f.objstm}}) {
        benchmark::RegisterBenchmark((std::string("BM_Ours_") + name).c_str(), Ours, path)
            ->Apply(vxbench::MedianOf<3>)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_Qpdf_") + name).c_str(), Qpdf, path)
            ->Apply(vxbench::MedianOf<3>)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
        benchmark::RegisterBenchmark((std::string("BM_OursPages_") + name).c_str(), OursPages, path)
            ->Apply(vxbench::MedianOf<3>)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_QpdfPages_") + name).c_str(), QpdfPages, path)
            ->Apply(vxbench::MedianOf<3>)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, peer time / our time (above 1: we are faster), %d pages, median of 3 each:\n", kPages);
    reporter.RatioLine("open + page tree, classic table, vs qpdf --show-npages", "BM_OursPages_classic",
                       "BM_QpdfPages_classic", "", "PDF 5,000 pages open + page tree vs qpdf --show-npages");
    reporter.RatioLine("open + page tree, object streams, vs qpdf --show-npages", "BM_OursPages_objstm",
                       "BM_QpdfPages_objstm", "", "PDF 5,000 pages (object streams) open vs qpdf --show-npages");
    reporter.RatioLine("every stream decoded, classic, vs qpdf --check*", "BM_Ours_classic", "BM_Qpdf_classic", "",
                       "PDF 5,000 pages every stream decoded vs qpdf --check (peer does more)");
    reporter.RatioLine("every stream decoded, objstm, vs qpdf --check*", "BM_Ours_objstm", "BM_Qpdf_objstm", "",
                       "PDF 5,000 pages (object streams) decoded vs qpdf --check (peer does more)");
    std::printf("  * qpdf --check also parses every content stream's operators, which our load does not.\n");
    benchmark::Shutdown();
    Shell("rm -rf '" + Dir() + "'");
    return 0;
}
