// The corpus of files from independent producers, made at test time, for the tests that compare our
// reader and writer with qpdf and poppler: hand-built and python-built files, qpdf (QDF, object
// streams, linearized), cairo, poppler, Ghostscript, a file signed with an openssl CMS, and pdfTeX
// documents shipped with the system when present. Producers that are missing are left out.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pdf_test_util.h"
#include "signing/pdf/pdf_values.h"

namespace pdftest {

// Runs whatever PDF producers the machine has, records each result as a name and a path, and
// reduces files to per-object summaries that can be compared as maps. FullCorpus builds the list
// on first use, and FindCorpusFile looks names up in it, so either call may start the external
// tools. OurSummary walks our reader's cross-reference entries and QpdfSummary parses a script's
// output. Both key their lines by object and generation number, and ObjectKind has to word a kind
// exactly as the script does for equal objects to compare equal.
struct CorpusFile {
    std::string name;
    std::string path;
};

// The path comes back unquoted; callers wrap it in single quotes for the shell.
inline std::string TestScript(const std::string& name) {
    return std::string(VX_SOURCE_DIR) + "/tests/signing/pdf/" + name;
}

// A small PostScript document: text in two standard fonts, a stroked line, a gray and a colour image.
inline const char* kPostScript = R"(%!PS-Adobe-3.0
%%Pages: 2
%%EndComments
%%Page: 1 1
/Helvetica findfont 20 scalefont setfont
72 720 moveto (Factura de prueba 0001) show
0.2 0.4 0.8 setrgbcolor 2 setlinewidth 72 700 moveto 540 700 lineto stroke
gsave 72 400 translate 200 200 scale
/img 4096 string def 0 1 4095 { dup 7 mul 256 mod img 3 1 roll put } for
64 64 8 [64 0 0 -64 0 64] { img } image
grestore
gsave 300 400 translate 200 200 scale
/cimg 12288 string def 0 1 12287 { dup 13 mul 256 mod cimg 3 1 roll put } for
64 64 8 [64 0 0 -64 0 64] { cimg } false 3 colorimage
grestore
showpage
%%Page: 2 2
/Times-Roman findfont 14 scalefont setfont
72 720 moveto (Segunda pagina) show
showpage
%%EOF
)";

// Built once per process, in a folder of its own (test processes may run side by side).
inline const std::vector<CorpusFile>& FullCorpus() {
    // The lambda runs only for the first call; later calls return the same vector, so pointers
    // into it stay good while nobody changes it.
    static std::vector<CorpusFile> files = [] {
        std::vector<CorpusFile> v;
        // Static so that the captureless exit handler below can still use it after this lambda has
        // returned. It is constructed before the handler is registered, so the handler runs before
        // the string is destroyed.
        static const std::string d = TempDir() + "/producers-corpus-" + std::to_string(::getpid());
        Run("rm -rf '" + d + "' && mkdir -p '" + d + "'");
        std::atexit([] { Run("rm -rf '" + d + "'"); });
        // Only records the entry, without looking at the disk; a file that was never produced is
        // dropped by the filter at the end.
        auto add = [&](const std::string& name, const std::string& file) {
            v.push_back({name, d + "/" + file});
        };
        WriteFile(d + "/hand.pdf", OnePage("Documento de prueba").Build());
        add("hand", "hand.pdf");
        Run("python3 '" + TestScript("make_fixtures.py") + "' '" + d + "'");
        for (const char* n : {"update", "xrefstm", "hybrid"})
            add(n, std::string(n) + ".pdf");
        Run("python3 '" + TestScript("make_signed.py") + "' '" + d + "'");
        add("signed", "signed.pdf");
        add("predictor", "predictor.pdf");
        // Inputs for the qpdf variants below. The position becomes part of the name: hand.pdf is
        // always 0, while later numbers depend on which tools and system documents are present.
        std::vector<std::string> bases = {d + "/hand.pdf"};
        if (HaveTool("ps2pdf")) {
            WriteFile(d + "/doc.ps", kPostScript);
            // Flate for the images too, so that their PNG predictors can be compared.
            Run("cd '" + d +
                "' && ps2pdf -dAutoFilterGrayImages=false -dGrayImageFilter=/FlateEncode "
                "-dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode doc.ps gs.pdf");
            add("ghostscript", "gs.pdf");
            bases.push_back(d + "/gs.pdf");
            if (HaveTool("pdftocairo")) {
                Run("pdftocairo -pdf '" + d + "/gs.pdf' '" + d + "/cairo-gs.pdf'");
                add("cairo-gs", "cairo-gs.pdf");
            }
        }
        for (const char* doc : {"/usr/share/doc/libtasn1-doc/libtasn1.pdf",
                                "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
            if (Run(std::string("test -f ") + doc).rc == 0) {
                std::string name = std::string(doc).substr(std::string(doc).rfind('/') + 1);
                Run(std::string("cp ") + doc + " '" + d + "/" + name + "'");
                // Drops the four characters of ".pdf", so libtasn1.pdf is listed as
                // pdftex-libtasn1.
                add("pdftex-" + name.substr(0, name.size() - 4), name);
                bases.push_back(d + "/" + name);
            }
        }
        for (size_t i = 0; i < bases.size(); ++i) {
            struct Q {
                const char* suffix;
                const char* args;
            } qs[] = {{"qdf", "--qdf --object-streams=disable"},
                      {"objstm", "--object-streams=generate"},
                      {"lin", "--linearize"}};
            for (const Q& q : qs) {
                std::string file = std::string("qpdf-") + q.suffix + std::to_string(i) + ".pdf";
                // qpdf exits with 3 when it wrote the file but had warnings, so that counts as
                // produced. Lower codes pass as well, and a run that left no output is removed by
                // the size filter.
                if (Run("qpdf " + std::string(q.args) + " '" + bases[i] + "' '" + d + "/" + file + "'").rc <= 3) {
                    add(std::string("qpdf-") + q.suffix + std::to_string(i), file);
                }
            }
        }
        if (HaveTool("pdftocairo")) {
            Run("pdftocairo -pdf '" + d + "/hand.pdf' '" + d + "/cairo.pdf'");
            add("cairo", "cairo.pdf");
        }
        if (HaveTool("pdfunite")) {
            // Needs update.pdf from make_fixtures.py, so it has to come after that script.
            Run("pdfunite '" + d + "/hand.pdf' '" + d + "/update.pdf' '" + d + "/unite.pdf'");
            add("poppler-unite", "unite.pdf");
        }
        // test -s fails for absent and for empty files, so every entry left names a file with
        // content.
        v.erase(std::remove_if(v.begin(), v.end(),
                               [](const CorpusFile& c) { return Run("test -s '" + c.path + "'").rc != 0; }),
                v.end());
        return v;
    }();
    return files;
}

// The kind of one object, as qpdf_summary.py prints it: dict/stream with sorted keys, array length, ...
inline std::string ObjectKind(vr::TVrPDFObject* v) {
    using namespace vr;
    // Sorted and without duplicates, so the order in which a dictionary stores its keys makes no
    // difference. Each key brings its own leading space: Type and Pages give "dict /Pages /Type",
    // an empty dictionary just "dict".
    auto keys = [](TVrPDFDictionary* d) {
        std::vector<std::string> k;
        for (int64_t i = 0; i < d->Count(); ++i)
            k.push_back("/" + d->NameAt(i));
        std::sort(k.begin(), k.end());
        k.erase(std::unique(k.begin(), k.end()), k.end());
        std::string s;
        for (auto& x : k)
            s += " " + x;
        return s;
    };
    if (auto* st = As<TVrPDFStream>(v)) return "stream" + keys(st->Dict());
    if (auto* d = As<TVrPDFDictionary>(v)) return "dict" + keys(d);
    if (auto* a = As<TVrPDFArray>(v)) return "array " + std::to_string(a->Count());
    if (As<TVrPDFBoolean>(v)) return "bool";
    if (As<TVrPDFNull>(v)) return "null";
    // Integers are compared by value; reals, strings, names and references only by kind, so a
    // difference in their content doesn't show.
    if (auto* r = As<TVrPDFReal>(v)) return r->IsInt() ? "int " + std::to_string(r->IntValue()) : "real";
    if (As<TVrPDFString>(v)) return "string";
    if (As<TVrPDFName>(v)) return "name";
    if (As<TVrPDFRef>(v)) return "ref";
    return "other";
}

using Summary = std::map<std::pair<int, int>, std::string>;

// One line per object in use, from our reader.
inline Summary OurSummary(vr::TVrPDFFile& f) {
    Summary out;
    for (vr::TVrPDFXrefEntry* e : f.Xrefs()->Entries()) {
        // A member of an object stream counts whatever its Ofs holds; any other entry needs an
        // offset above zero.
        bool inUse = e->EntryType() == vr::TPDFXrefEntryType::etObjStream || e->Ofs > 0;
        if (!inUse) continue;
        vr::TVrPDFRef* r = f.FindObj(e->ObjN, e->GenN);
        vr::TVrPDFIndirect* ind = r ? r->loadObj() : nullptr;
        // An object that can't be found or loaded keeps its line as "missing", so it shows up as a
        // difference instead of vanishing from the map.
        out[{e->ObjN, e->GenN}] = ind && ind->Obj() ? ObjectKind(ind->Obj()) : "missing";
    }
    return out;
}

inline Summary QpdfSummary(const std::string& path) {
    Summary out;
    auto r = Run("python3 '" + TestScript("qpdf_summary.py") + "' '" + path + "'");
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int n, g;
        // Lines that don't begin with two numbers, such as messages, are skipped.
        if (!(ls >> n >> g)) continue;
        std::string rest;
        std::getline(ls, rest);
        // Reading the numbers leaves the separating space behind: "12 0 dict /Type" gives key {12,
        // 0} and, once the space is gone, "dict /Type".
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        out[{n, g}] = rest;
    }
    return out;
}

// Null when the producer was absent or made nothing, so callers must check before use.
inline const CorpusFile* FindCorpusFile(const std::string& name) {
    for (const CorpusFile& c : FullCorpus()) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace pdftest
