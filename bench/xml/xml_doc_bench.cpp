// The document model on a 5 MB invoice-like file against xmllint: parse, parse + canonical form, parse +
// save. Seven interleaved repetitions of each side, timed by processor time (the machine is shared);
// median, spread and the ratio of the medians.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/scratch.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_dom.h"

namespace {

constexpr int kRepetitions = 7;

std::string Dir() {
    static const std::string d = vxbench::NewScratchDir("vx-xml-bench");
    return d;
}

using vxbench::Shell;

// The shape of a FacturaE invoice with many lines, as an invoicing program writes it.
std::string MakeDocument() {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
        "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader>\n"
        "  <Invoices><Invoice><Items>\n";
    for (int i = 0; i < 24000; ++i) {
        doc += "      <InvoiceLine><ItemDescription>Art\xC3\xAD" "culo " + std::to_string(i) +
               " de prueba &amp; servicio</ItemDescription><Quantity>" + std::to_string(i % 7 + 1) +
               ".00</Quantity><UnitPriceWithoutTax>" + std::to_string(i % 100) +
               ".50</UnitPriceWithoutTax><TotalCost>" + std::to_string(i) + ".00</TotalCost></InvoiceLine>\n";
    }
    doc += "  </Items></Invoice></Invoices>\n</fe:Facturae>\n";
    return doc;
}

vr::String Wide(const std::string& s) { return vr::UTF8ToWideStr(vr::ByteArray(s.begin(), s.end())); }

// Processor time (user + system) of this process, or of the waited-for children: the machine is shared,
// and wall time mostly measures the other work on it.
double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double Seconds(int who, const std::function<void()>& f) {
    const double t0 = CpuSeconds(who);
    f();
    return CpuSeconds(who) - t0;
}

struct Stats {
    double median, fastest, slowest;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

struct Case {
    const char* name;
    std::function<void()> ours;
    std::string peer;
};

}  // namespace

int main() {
    const std::string in = Dir() + "/invoice.xml";
    const std::string doc = MakeDocument();
    std::ofstream(in, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
    if (Shell("xmllint --noout '" + in + "' 2>/dev/null") != 0) {
        std::fprintf(stderr, "xmllint is missing or refuses the generated file: nothing to compare\n");
        return 0;
    }
    const std::string ourOut = Dir() + "/ours.xml";
    const std::string peerOut = Dir() + "/peer.xml";
    const vr::String win = Wide(in), wout = Wide(ourOut);
    const Case cases[] = {
        {"parse", [&] { vr::TVrXMLDOMDocument d; d.LoadFromFile(win); },
         "xmllint --noout '" + in + "'"},
        {"parse + canonical form",
         [&] {
             vr::TVrXMLDOMDocument d;
             d.LoadFromFile(win);
             // The document element as the signer digests it (the file has nothing around it).
             const vr::ByteArray bytes = d.DocumentElement()->CanonicalDocumentElementUTF8(vr::xcmCanon);
             std::ofstream(ourOut, std::ios::binary)
                 .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
         },
         "xmllint --c14n '" + in + "' > '" + peerOut + "'"},
        {"parse + save", [&] { vr::TVrXMLDOMDocument d; d.LoadFromFile(win); d.SaveToFile(wout); },
         "xmllint --output '" + peerOut + "' '" + in + "'"},
    };
    // The canonical forms must agree before their times mean anything.
    cases[1].ours();
    Shell(cases[1].peer);
    if (Shell("cmp -s '" + ourOut + "' '" + peerOut + "'") != 0) {
        std::fprintf(stderr, "our canonical form differs from xmllint's\n");
        return 1;
    }
    std::printf("document: %zu bytes; %d interleaved repetitions per side; processor time (user + system) in ms: median [fastest, slowest]\n",
                doc.size(), kRepetitions);
    std::printf("  %-24s %-26s %-26s %s\n", "", "ours", "xmllint", "ours / xmllint");
    for (const Case& c : cases) {
        std::vector<double> ours, peer;
        for (int i = 0; i < kRepetitions; ++i) {
            ours.push_back(Seconds(RUSAGE_SELF, c.ours));
            peer.push_back(Seconds(RUSAGE_CHILDREN, [&] { Shell(c.peer + " 2>/dev/null"); }));
        }
        const Stats o = Summarise(ours), p = Summarise(peer);
        char a[64], b[64];
        std::snprintf(a, sizeof a, "%7.1f [%6.1f, %6.1f]", o.median * 1e3, o.fastest * 1e3, o.slowest * 1e3);
        std::snprintf(b, sizeof b, "%7.1f [%6.1f, %6.1f]", p.median * 1e3, p.fastest * 1e3, p.slowest * 1e3);
        std::printf("  %-24s %-26s %-26s %6.2f\n", c.name, a, b, o.median / p.median);
    }
    Shell("rm -rf '" + Dir() + "'");
    return 0;
}
