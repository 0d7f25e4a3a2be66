// Signing a 600 MB PDF in place against the floor of reading and writing it once: `cp FILE x &&
// sha1sum x` on the same file, in the same run. Our side opens the file, appends the signature's update
// and digests everything but the /Contents window (SHA-1, our own), on the road the program takes: the
// library libvxPDF.so loaded with dlopen and VxSignFile called with the PKCS#12 file, so the library's
// own certificate loader is measured too. Two forms of the file: a
// table with CR LF entries (the append road) and one with space LF entries, which the reader repairs and
// the signer therefore rewrites whole first. Each signature runs in a child, whose peak resident size is
// reported: the file is never held whole. Each side's median of 3 runs counts.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/repetitions.h"
#include "bench/support/scratch.h"
#include "signing/include/vx_signing.h"

namespace {

constexpr int kPages = 200;
constexpr size_t kImageBytes = 3u << 20;

std::string Dir() {
    static const std::string d = vxbench::NewScratchDir("vx-pdf-sign-bench");
    return d;
}

int Sh(const std::string& cmd) { return vxbench::Shell(cmd); }

// kPages pages, each showing its own uncompressed 3 MB image.
void MakeDocument(const std::string& path, bool crlf) {
    std::ofstream out(path, std::ios::binary);
    std::vector<long> ofs;
    long pos = 0;
    auto put = [&](const std::string& s) {
        out.write(s.data(), static_cast<std::streamsize>(s.size()));
        pos += static_cast<long>(s.size());
    };
    auto obj = [&](const std::string& body) {
        ofs.push_back(pos);
        put(std::to_string(ofs.size()) + " 0 obj\n" + body + "\nendobj\n");
    };
    put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i)
        kids += std::to_string(3 + 3 * i) + " 0 R ";
    obj("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    std::string image(kImageBytes, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>((i * 2654435761u) >> 13);
    for (int i = 0; i < kPages; ++i) {
        int n = 3 + 3 * i;
        obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im0 " +
            std::to_string(n + 2) + " 0 R >> >> /Contents " + std::to_string(n + 1) + " 0 R >>");
        std::string content = "q 595 0 0 842 0 0 cm /Im0 Do Q";
        obj("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
        ofs.push_back(pos);
        put(std::to_string(ofs.size()) +
            " 0 obj\n<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 "
            "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
            std::to_string(image.size()) + " >>\nstream\n");
        image[0] = static_cast<char>(i);
        put(image);
        put("\nendstream\nendobj\n");
    }
    long x = pos;
    put("xref\n0 " + std::to_string(ofs.size() + 1) + "\n0000000000 65535 f" + (crlf ? "\r\n" : " \n"));
    for (long o : ofs) {
        char line[32];
        std::snprintf(line, sizeof line, "%010ld 00000 n%s", o, crlf ? "\r\n" : " \n");
        put(line);
    }
    put("trailer\n<< /Size " + std::to_string(ofs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) +
        "\n%%EOF\n");
}

const std::string& Source(bool crlf) {
    static std::string paths[2];
    std::string& p = paths[crlf ? 1 : 0];
    if (p.empty()) {
        p = Dir() + (crlf ? "/crlf.pdf" : "/splf.pdf");
        MakeDocument(p, crlf);
    }
    return p;
}

const std::string& Certificate() {
    static std::string p = [] {
        std::string d = Dir();
        Sh("cd '" + d +
           "' && (openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=Bench "
           "-days 30 && openssl pkcs12 -export -inkey k.pem -in c.pem -out c.p12 -passout pass:x -keypbe "
           "PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1) >/dev/null 2>&1");
        return d + "/c.p12";
    }();
    return p;
}

long gPeakKb[2] = {0, 0};

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Signs in a child through the library's exported function; answers its peak resident size in KiB (0 on
// failure).
long SignInChild(const std::string& pdf) {
    pid_t p = ::fork();
    if (p == 0) {
        void* lib = ::dlopen(VX_PDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        auto sign = lib ? reinterpret_cast<VxSignFileFn>(::dlsym(lib, "VxSignFile")) : nullptr;
        if (sign == nullptr) {
            std::fprintf(stderr, "%s: %s\n", VX_PDF_LIBRARY, ::dlerror());
            ::_exit(1);
        }
        const std::u16string cert = U16(Certificate()), file = U16(pdf);
        const int32_t signedIt = sign(cert.c_str(), u"x", u"", file.c_str(), u"Firma", u"Prueba", u"Madrid", u"Bench");
        ::_exit(signedIt == 1 ? 0 : 1);
    }
    int status = 0;
    struct rusage ru {};
    ::wait4(p, &status, 0, &ru);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ru.ru_maxrss : 0;
}

void Sign(benchmark::State& state, bool crlf) {
    const std::string& src = Source(crlf);
    Certificate();
    std::string work = Dir() + "/work.pdf";
    for (auto _ : state) {
        state.PauseTiming();
        Sh("cp '" + src + "' '" + work + "' && sync");
        state.ResumeTiming();
        long kb = SignInChild(work);
        if (kb == 0) state.SkipWithError("signing failed");
        gPeakKb[crlf ? 1 : 0] = std::max(gPeakKb[crlf ? 1 : 0], kb);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(gPeakKb[crlf ? 1 : 0]) / 1024.0;
}

void BM_SignAppendRoad(benchmark::State& state) { Sign(state, true); }
void BM_SignRewriteRoad(benchmark::State& state) { Sign(state, false); }

void BM_CopyAndSha1sum(benchmark::State& state) {
    const std::string& src = Source(true);
    std::string work = Dir() + "/copy.pdf";
    for (auto _ : state) {
        state.PauseTiming();
        Sh("rm -f '" + work + "' && sync");
        state.ResumeTiming();
        if (Sh("cp '" + src + "' '" + work + "' && sha1sum '" + work + "' >/dev/null") != 0) state.SkipWithError("cp");
    }
}

BENCHMARK(BM_SignAppendRoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<3>);
BENCHMARK(BM_SignRewriteRoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<3>);
BENCHMARK(BM_CopyAndSha1sum)->Unit(benchmark::kMillisecond)->Iterations(1)->Apply(vxbench::MedianOf<3>);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, our time / cp+sha1sum time (median of 3 runs each; peak resident size of our child):\n");
    std::printf("  peak RSS: append road %.1f MB, rewrite road %.1f MB\n", gPeakKb[1] / 1024.0, gPeakKb[0] / 1024.0);
    vxbench::Timing a, r, c;
    if (reporter.Get("BM_SignAppendRoad", a) && reporter.Get("BM_CopyAndSha1sum", c)) {
        std::printf("  sign in place (append road): %.2fx (aim <= 1.5x)\n", a.median / c.median);
        vxbench::TableRow("PDF 600 MB sign, append road vs cp + sha1sum", a.median / c.median, a.fastest / c.slowest,
                          a.slowest / c.fastest, "<= 1.5");
    }
    if (reporter.Get("BM_SignRewriteRoad", r) && reporter.Get("BM_CopyAndSha1sum", c)) {
        std::printf("  sign in place (rewrite road): %.2fx (aim <= 1.5x)\n", r.median / c.median);
        vxbench::TableRow("PDF 600 MB sign, rewrite road vs cp + sha1sum", r.median / c.median, r.fastest / c.slowest,
                          r.slowest / c.fastest, "<= 1.5");
    }
    Sh("rm -rf '" + Dir() + "'");
    return 0;
}
