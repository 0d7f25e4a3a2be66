// Writing a PDF of thousands of pages whole: our file loads it and saves it as a full rewrite (every
// object written again, one new cross-reference table) to a file; the peer is `qpdf IN OUT`, which also
// reads every object and writes the file anew, run as a process in the same run. The ratio is printed
// after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/pdf/page_document.h"
#include "bench/support/repetitions.h"
#include "bench/support/scratch.h"
#include "signing/pdf/pdf_file.h"

namespace {

constexpr int kPages = 5000;

struct Files {
    std::string dir, in, ours, peer;
    bool havePeer = false;
};

using vxbench::Shell;

const Files& F() {
    static const Files f = [] {
        Files r;
        r.dir = vxbench::NewScratchDir("vx-pdf-rewrite");
        r.in = r.dir + "/pages.pdf";
        r.ours = r.dir + "/ours.pdf";
        r.peer = r.dir + "/peer.pdf";
        const std::string doc = vxbench::MakePageDocument(kPages);
        std::ofstream(r.in, std::ios::binary).write(doc.data(), std::streamsize(doc.size()));
        r.havePeer = Shell("command -v qpdf >/dev/null 2>&1") == 0;
        return r;
    }();
    return f;
}

// Reads `in`, rewrites it whole and writes the result to `out`; the size written.
std::size_t Rewrite(const std::string& in, const std::string& out) {
    const std::string data = vxbench::ReadWholeFile(in);
    vr::TMemoryStream stream(vr::ByteArray(data.begin(), data.end()));
    vr::TVrPDFFile file(&stream);
    file.Load();
    file.AssembleType = vr::TPDFAssembleType::atReassemble;
    file.Save();
    const vr::ByteArray& bytes = stream.Bytes();
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes.size();
}

void BM_Rewrite_Ours(benchmark::State& state) {
    const Files& f = F();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Rewrite(f.in, f.ours));
    }
}

void BM_Rewrite_Qpdf(benchmark::State& state) {
    const Files& f = F();
    if (!f.havePeer) {
        state.SkipWithError("qpdf not installed");
        return;
    }
    for (auto _ : state) {
        if (Shell("qpdf '" + f.in + "' '" + f.peer + "'") != 0) {
            state.SkipWithError("qpdf failed");
            return;
        }
    }
}

BENCHMARK(BM_Rewrite_Ours)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_Rewrite_Qpdf)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<5>);

}  // namespace

int main(int argc, char** argv) {
    const Files& f = F();
    if (!f.havePeer) {
        std::printf("qpdf is not installed: nothing to compare with\n");
        return 0;
    }
    // Our rewrite must be a sound file with every page before it is timed.
    Rewrite(f.in, f.ours);
    if (Shell("qpdf --check '" + f.ours + "' >/dev/null 2>&1") != 0 ||
        Shell("qpdf --show-npages '" + f.ours + "' | grep -qx " + std::to_string(kPages)) != 0) {
        std::fprintf(stderr, "our rewrite of %s does not pass qpdf --check with %d pages\n", f.in.c_str(), kPages);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatio, qpdf time / our time for a full rewrite of %d pages (above 1: we are faster):\n", kPages);
    reporter.RatioLine("full rewrite, load + save to a file", "BM_Rewrite_Ours", "BM_Rewrite_Qpdf");
    benchmark::Shutdown();
    std::remove(f.in.c_str());
    std::remove(f.ours.c_str());
    std::remove(f.peer.c_str());
    ::rmdir(f.dir.c_str());
    return 0;
}
