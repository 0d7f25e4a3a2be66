// Signing a PDF of 50,000 pages (about 14 MB) against `pdfsig -add-signature` on the same file. Both
// sides run as whole processes: ours is this program started again, which loads libvxPDF.so with
// dlopen and signs in place through VxSignFile with a PKCS#12 file, the road the program takes; the
// peer writes the signed copy to a new file from an NSS database holding the same key. Two forms of the
// document: CR LF table entries (appended to) and space LF entries (repaired by the reader, so rewritten
// whole first). Turns interleaved, timed by processor time (user + system of the waited-for child, as
// the machine is shared; wall time printed beside it), with each side's peak resident size. Every
// output is checked with pdfsig before anything is timed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/scratch.h"
#include "bench/support/table_row.h"
#include "signing/include/vx_signing.h"

namespace {

constexpr int kPages = 50000;
constexpr int kTurns = 5;

std::string Dir() {
    static const std::string d = vxbench::NewScratchDir("vx-pdf-pages-bench");
    return d;
}

using vxbench::Shell;

std::string Flate(const std::string& text) {
    uLongf n = compressBound(static_cast<uLong>(text.size()));
    std::string out(n, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), Z_DEFAULT_COMPRESSION);
    out.resize(n);
    return out;
}

// kPages pages under one flat page tree, each with its own small Flate content stream and a shared font;
// a classic table whose entries end in CR LF (crlf) or space LF.
void MakeDocument(const std::string& path, bool crlf) {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> ofs;
    auto obj = [&](const std::string& body) {
        ofs.push_back(out.size());
        out += std::to_string(ofs.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int i = 0; i < kPages; ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    obj("<< /Type /Pages /Count " + std::to_string(kPages) + " /Kids [" + kids + "] >>");
    obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (int i = 0; i < kPages; ++i) {
        obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents " +
            std::to_string(5 + 2 * i) + " 0 R >>");
        const std::string z = Flate("BT /F1 10 Tf 50 800 Td (Factura " + std::to_string(i + 1) + ") Tj ET\n");
        obj("<< /Length " + std::to_string(z.size()) + " /Filter /FlateDecode >>\nstream\n" + z + "\nendstream");
    }
    const size_t x = out.size();
    const char* eol = crlf ? "\r\n" : " \n";
    out += "xref\n0 " + std::to_string(ofs.size() + 1) + "\n0000000000 65535 f" + eol;
    for (size_t o : ofs) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n%s", o, eol);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(ofs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(x) +
           "\n%%EOF\n";
    std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Our side, in the process started again: one signature in place.
int SignOurs(const std::string& cert, const std::string& pdf) {
    void* lib = ::dlopen(VX_PDF_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto sign = lib ? reinterpret_cast<VxSignFileFn>(::dlsym(lib, "VxSignFile")) : nullptr;
    if (sign == nullptr) {
        std::fprintf(stderr, "%s: %s\n", VX_PDF_LIBRARY, ::dlerror());
        return 1;
    }
    const std::u16string c = U16(cert), f = U16(pdf);
    return sign(c.c_str(), u"x", u"", f.c_str(), u"Firma", u"Prueba", u"Madrid", u"Bench") == 1 ? 0 : 1;
}

using vxbench::ChildRun;
using vxbench::Stats;
using vxbench::Summarise;

ChildRun RunChild(const std::vector<std::string>& argv) { return vxbench::RunChild(argv, true); }

bool Valid(const std::string& pdf) {
    return Shell("pdfsig '" + pdf + "' 2>/dev/null | grep -q 'Signature Validation: Signature is Valid'") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) return SignOurs(argv[2], argv[3]);
    if (Shell("command -v pdfsig >/dev/null && command -v certutil >/dev/null && command -v pk12util >/dev/null") !=
        0) {
        std::printf("pdfsig, certutil or pk12util missing: nothing measured\n");
        return 0;
    }
    const std::string d = Dir();
    // The same key for both sides: a PKCS#12 for ours, imported into an NSS database for the peer.
    if (Shell("cd '" + d +
              "' && (openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -subj /CN=Bench -days 30 && "
              "openssl pkcs12 -export -inkey k.pem -in c.pem -out c.p12 -passout pass:x -keypbe PBE-SHA1-3DES "
              "-certpbe PBE-SHA1-3DES -macalg sha1 && mkdir nss && certutil -N -d nss --empty-password && "
              "pk12util -i c.p12 -d nss -W x -n Bench) >/dev/null 2>&1") != 0) {
        std::printf("the key or the NSS database could not be made: nothing measured\n");
        return 0;
    }
    const std::string self = "/proc/self/exe";
    char exe[4096];
    const ssize_t n = ::readlink(self.c_str(), exe, sizeof exe - 1);
    if (n <= 0) return 1;
    exe[n] = '\0';
    const std::string cert = d + "/c.p12", work = d + "/work.pdf", peerOut = d + "/peer.pdf";
    std::printf(
        "Signing a PDF of %d pages: ours in place (VxSignFile, SHA-1) vs pdfsig -add-signature to a new "
        "file (SHA-256);\nprocessor time of whole processes, median of %d interleaved turns "
        "[fastest, slowest], peak resident size\n",
        kPages, kTurns);
    std::printf("  %-14s %-40s %-40s %s\n", "road", "ours: s cpu [range] (wall) peak",
                "pdfsig: s cpu [range] (wall) peak", "ratio");
    int rc = 0;
    for (bool crlf : {true, false}) {
        const char* road = crlf ? "append road" : "rewrite road";
        const std::string src = d + (crlf ? "/crlf.pdf" : "/splf.pdf");
        MakeDocument(src, crlf);
        const double mb = double(std::ifstream(src, std::ios::binary | std::ios::ate).tellg()) / 1e6;
        const std::vector<std::string> ours = {exe, "--ours", cert, work};
        const std::vector<std::string> peer = {"pdfsig",  "-nssdir", d + "/nss",       "-nick", "Bench",
                                               "-reason", "Prueba",  "-add-signature", src,     peerOut};
        auto runOurs = [&] {
            Shell("cp '" + src + "' '" + work + "'");
            return RunChild(ours);
        };
        auto runPeer = [&] {
            Shell("rm -f '" + peerOut + "'");
            return RunChild(peer);
        };
        // Both outputs must carry a valid signature before anything is timed.
        const ChildRun o0 = runOurs(), p0 = runPeer();
        if (!o0.ok || !Valid(work) || Shell("qpdf --check '" + work + "' >/dev/null 2>&1") != 0) {
            std::printf("  %-14s our signed file does not verify: not measured\n", road);
            rc = 1;
            continue;
        }
        if (!p0.ok || !Valid(peerOut)) {
            std::printf("  %-14s pdfsig could not sign (%s): not measured\n", road, p0.ok ? "invalid" : "failed");
            continue;
        }
        std::vector<double> oc, pc, ow, pw, ratios;
        long ourPeak = 0, peerPeak = 0;
        for (int i = 0; i < kTurns; ++i) {
            ChildRun o, p;
            if (i % 2 == 0) {
                o = runOurs();
                p = runPeer();
            } else {
                p = runPeer();
                o = runOurs();
            }
            if (!o.ok || !p.ok) {
                std::printf("  %-14s a run failed\n", road);
                return 1;
            }
            oc.push_back(o.cpu);
            pc.push_back(p.cpu);
            ow.push_back(o.wall);
            pw.push_back(p.wall);
            ratios.push_back(o.cpu / p.cpu);
            ourPeak = std::max(ourPeak, o.peakKb);
            peerPeak = std::max(peerPeak, p.peakKb);
        }
        const Stats o = Summarise(oc), p = Summarise(pc), r = Summarise(ratios);
        char a[96], b[96];
        std::snprintf(a, sizeof a, "%6.3f [%5.3f, %5.3f] (%5.3f) %5.0f MB", o.median, o.fastest, o.slowest,
                      Summarise(ow).median, ourPeak / 1024.0);
        std::snprintf(b, sizeof b, "%6.3f [%5.3f, %5.3f] (%5.3f) %5.0f MB", p.median, p.fastest, p.slowest,
                      Summarise(pw).median, peerPeak / 1024.0);
        std::printf("  %-14s %-40s %-40s %5.2f  (%.1f MB file)\n", road, a, b, o.median / p.median, mb);
        std::fflush(stdout);
        char row[128];
        std::snprintf(row, sizeof row, "PDF %dk pages sign, %s vs pdfsig", kPages / 1000, road);
        vxbench::TableRow(row, o.median / p.median, r.fastest, r.slowest, "<= 0.5");
        std::snprintf(row, sizeof row, "PDF %dk pages sign, %s, our peak MB", kPages / 1000, road);
        vxbench::TableRow(row, ourPeak / 1024.0, ourPeak / 1024.0, ourPeak / 1024.0, "<= 100");
    }
    Shell("rm -rf '" + d + "'");
    return rc;
}
