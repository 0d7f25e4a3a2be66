// The document model on invoice-like files of 5 and 50 MB against xmllint: parse, parse + canonical
// form, parse + save. Both sides run as whole processes (ours is this program started again for one
// case), so each pays its start, its first touch of fresh memory and its exit; repetitions interleaved,
// timed by processor time (user + system of the waited-for child: the machine is shared), with each
// side's peak resident size.
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/scratch.h"
#include "bench/support/table_row.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_dom.h"

namespace {

constexpr int kRepetitions = 5;

std::string Dir() {
    static const std::string d = vxbench::NewScratchDir("vx-xml-bench");
    return d;
}

using vxbench::Shell;

// The shape of a FacturaE invoice with many lines, as an invoicing program writes it.
std::string MakeDocument(int lines) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
        "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader>\n"
        "  <Invoices><Invoice><Items>\n";
    for (int i = 0; i < lines; ++i) {
        doc +=
            "      <InvoiceLine><ItemDescription>Art\xC3\xAD"
            "culo " +
            std::to_string(i) + " de prueba &amp; servicio</ItemDescription><Quantity>" + std::to_string(i % 7 + 1) +
            ".00</Quantity><UnitPriceWithoutTax>" + std::to_string(i % 100) + ".50</UnitPriceWithoutTax><TotalCost>" +
            std::to_string(i) + ".00</TotalCost></InvoiceLine>\n";
    }
    doc += "  </Items></Invoice></Invoices>\n</fe:Facturae>\n";
    return doc;
}

vr::String Wide(const std::string& s) { return vr::UTF8ToWideStr(vr::ByteArray(s.begin(), s.end())); }

using vxbench::ChildRun;
using vxbench::RunChild;
using vxbench::Stats;
using vxbench::Summarise;

// Our side of one case, in this process: what the child started by the benchmark does.
int RunOurs(const std::string& what, const std::string& in, const std::string& out) {
    vr::TVrXMLDOMDocument d;
    d.LoadFromFile(Wide(in));
    if (what == "parse") {
        return d.DocumentElement() ? 0 : 1;
    }
    if (what == "c14n") {
        // The document element as the signer digests it (the file has nothing around it), in the
        // blocks the signer's digest receives, each written out as it comes.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            return 1;
        }
        bool written = true;
        d.DocumentElement()->CanonicalDocumentElementUTF8(vr::xcmCanon, [&](const uint8_t* data, size_t count) {
            while (written && count > 0) {
                const ssize_t n = ::write(fd, data, count);
                written = n > 0;
                data += n > 0 ? n : 0;
                count -= n > 0 ? size_t(n) : count;
            }
        });
        return ::close(fd) == 0 && written ? 0 : 1;
    }
    d.SaveToFile(Wide(out));
    return 0;
}

struct Case {
    const char* name;
    const char* ours;  // the case for RunOurs
    const char* peerName;
    std::vector<std::string> peer;
    const char* aim;
    const char* peakAim;
};

// A Python that has lxml (the system's; a Python of the user's may lack it), or none.
std::string PythonWithLxml() {
    for (const char* py : {"/usr/bin/python3", "python3"}) {
        if (Shell(std::string(py) + " -c 'import lxml.etree' 2>/dev/null") == 0) {
            return py;
        }
    }
    return std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--ours") {
        return RunOurs(argv[2], argv[3], argv[4]);
    }
    const std::string exe = [] {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        return std::string(buf, n > 0 ? size_t(n) : 0);
    }();
    for (int lines : {24000, 240000}) {
        const std::string in = Dir() + "/invoice.xml";
        const std::string doc = MakeDocument(lines);
        std::ofstream(in, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
        if (Shell("xmllint --noout '" + in + "' 2>/dev/null") != 0) {
            std::fprintf(stderr, "xmllint is missing or refuses the generated file: nothing to compare\n");
            return 0;
        }
        const std::string ourOut = Dir() + "/ours.xml";
        const std::string peerOut = Dir() + "/peer.xml";
        const bool big = lines > 100000;
        std::vector<Case> cases = {
            {"parse", "parse", "xmllint", {"xmllint", "--noout", in}, "", ""},
            {"parse + canonical form",
             "c14n",
             "xmllint",
             {"sh", "-c", "xmllint --c14n '" + in + "' > '" + peerOut + "'"},
             big ? "<= 0.7" : "",
             big ? "<= 4.0" : ""},
            {"parse + save", "save", "xmllint", {"xmllint", "--output", peerOut, in}, "", ""},
        };
        // lxml reads and canonicalises with the same C library as xmllint, from a Python process.
        if (const std::string py = PythonWithLxml(); !py.empty()) {
            cases.push_back({"parse + canonical form",
                             "c14n",
                             "lxml",
                             {py, "-c",
                              "import sys\nfrom lxml import etree\n"
                              "etree.parse(sys.argv[1]).write_c14n(sys.argv[2])",
                              in, peerOut},
                             big ? "<= 0.7" : "",
                             ""});
        } else {
            std::fprintf(stderr, "no Python with lxml: the lxml row is left out\n");
        }
        // The canonical forms must agree before their times mean anything.
        if (!RunChild({exe, "--ours", "c14n", in, ourOut}).ok) {
            std::fprintf(stderr, "our canonical form could not be written\n");
            return 1;
        }
        for (const Case& c : cases) {
            if (std::string(c.ours) == "c14n" &&
                (!RunChild(c.peer).ok || Shell("cmp -s '" + ourOut + "' '" + peerOut + "'") != 0)) {
                std::fprintf(stderr, "our canonical form differs from %s's\n", c.peerName);
                return 1;
            }
        }
        const double mb = double(doc.size()) / 1e6;
        std::printf(
            "document: %.1f MB; %d interleaved runs of each side as a whole process; processor time "
            "(user + system) in ms: median [fastest, slowest]; peak resident size\n",
            mb, kRepetitions);
        std::printf("  %-32s %-36s %-36s %s\n", "", "ours", "peer", "ours / peer");
        for (const Case& c : cases) {
            std::vector<double> ours, peer, ratios;
            long ourPeak = 0, peerPeak = 0;
            for (int i = 0; i < kRepetitions; ++i) {
                ChildRun o, p;
                if (i % 2 == 0) {
                    o = RunChild({exe, "--ours", c.ours, in, ourOut});
                    p = RunChild(c.peer);
                } else {
                    p = RunChild(c.peer);
                    o = RunChild({exe, "--ours", c.ours, in, ourOut});
                }
                if (!o.ok || !p.ok) {
                    std::fprintf(stderr, "%s: a run failed\n", c.name);
                    return 1;
                }
                ours.push_back(o.cpu);
                peer.push_back(p.cpu);
                ratios.push_back(o.cpu / p.cpu);
                ourPeak = std::max(ourPeak, o.peakKb);
                peerPeak = std::max(peerPeak, p.peakKb);
            }
            const Stats o = Summarise(ours), p = Summarise(peer), r = Summarise(ratios);
            char a[64], b[64];
            std::snprintf(a, sizeof a, "%7.1f [%6.1f, %6.1f] %6.0f MB", o.median * 1e3, o.fastest * 1e3,
                          o.slowest * 1e3, ourPeak / 1024.0);
            std::snprintf(b, sizeof b, "%7.1f [%6.1f, %6.1f] %6.0f MB", p.median * 1e3, p.fastest * 1e3,
                          p.slowest * 1e3, peerPeak / 1024.0);
            char label[64];
            std::snprintf(label, sizeof label, "%s (%s)", c.name, c.peerName);
            std::printf("  %-32s %-36s %-36s %6.2f\n", label, a, b, o.median / p.median);
            char row[128];
            std::snprintf(row, sizeof row, "XML %.0f MB %s, whole process vs %s", mb, c.name, c.peerName);
            vxbench::TableRow(row, o.median / p.median, r.fastest, r.slowest, c.aim);
            if (*c.peakAim) {
                std::snprintf(row, sizeof row, "XML %.0f MB %s, our peak / input size", mb, c.name);
                const double peak = ourPeak * 1024.0 / double(doc.size());
                vxbench::TableRow(row, peak, peak, peak, c.peakAim);
            }
        }
    }
    Shell("rm -rf '" + Dir() + "'");
    return 0;
}
