// Files of further producers (Ghostscript, cairo over Ghostscript output, a file signed with an openssl
// CMS, PNG-predicted images) loaded and updated like the rest of the corpus; decoded Flate streams of
// the whole corpus against qpdf; full rewrites rendered by poppler against the originals.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "pdf_corpus.h"

namespace {

using namespace vr;
using pdftest::CorpusFile;
using pdftest::FullCorpus;
using pdftest::Loaded;
using pdftest::ReadFile;
using pdftest::Str;
using pdftest::WriteFile;

// qpdf is the reference the results are held against, and python3 runs the helper script that
// dumps its decoded streams.
bool PeersPresent() { return pdftest::HaveTool("qpdf") && pdftest::HaveTool("python3"); }

// The producers this file adds to the corpus, and the qpdf forms of the Ghostscript file.
std::vector<const CorpusFile*> NewProducers() {
    // Holds addresses of elements of FullCorpus() and copies nothing, so that list must outlive
    // the use of these pointers.
    std::vector<const CorpusFile*> v;
    for (const CorpusFile& c : FullCorpus()) {
        // The last alternative takes names that begin with "qpdf-" and end in '1', so
        // "qpdf-objstm1" passes and "qpdf-lin" does not. The length test comes before back(),
        // which must not be called on an empty name.
        if (c.name == "ghostscript" || c.name == "cairo-gs" || c.name == "signed" || c.name == "predictor" ||
            (pdftest::HaveTool("ps2pdf") && c.name.size() > 1 && c.name.compare(0, 5, "qpdf-") == 0 &&
             c.name.back() == '1')) {
            v.push_back(&c);
        }
    }
    return v;
}

// Each file goes through two rounds: a read-only comparison of its object list with qpdf's, then
// an incremental update that qpdf and pdfinfo have to accept and find.
TEST(PdfProducers, LoadLikeQpdfAndTakeAnUpdate) {
    if (!PeersPresent() || !pdftest::HaveTool("pdfinfo")) GTEST_SKIP() << "qpdf, python3 or pdfinfo missing";
    auto files = NewProducers();
    // The names are checked before the loop because a producer missing from the corpus would
    // otherwise just mean fewer rounds and a test that still passes. "predictor" is expected on
    // any machine that gets this far, the others where the tool that makes them is installed.
    std::set<std::string> names;
    for (auto* c : files)
        names.insert(c->name);
    EXPECT_TRUE(names.count("predictor"));
    if (pdftest::HaveTool("openssl")) {
        EXPECT_TRUE(names.count("signed"));
    }
    if (pdftest::HaveTool("ps2pdf")) {
        EXPECT_TRUE(names.count("ghostscript"));
        EXPECT_TRUE(names.count("qpdf-objstm1"));
    }
    for (const CorpusFile* c : files) {
        SCOPED_TRACE(c->name);
        std::string original = ReadFile(c->path);
        {
            // The comparison has its own Loaded in its own block, so the objects it loads are not
            // those updated and saved below.
            Loaded l(original);
            ASSERT_NO_THROW(l.file.Load());
            // Checked apart from the object list, since a rebuilt table could still give matching
            // objects and hide that the file's own table was not used.
            EXPECT_FALSE(l.file.XRefRebuilded());
            auto ours = pdftest::OurSummary(l.file);
            auto theirs = pdftest::QpdfSummary(c->path);
            ASSERT_FALSE(theirs.empty());
            // Runs over qpdf's list, keyed by object and generation number: an object qpdf reports
            // must be in ours with the same kind, while an extra one on our side is not reported.
            for (const auto& [key, kind] : theirs) {
                auto it = ours.find(key);
                ASSERT_NE(it, ours.end()) << "object " << key.first << " " << key.second;
                EXPECT_EQ(it->second, kind) << "object " << key.first << " " << key.second;
            }
        }
        // An incremental update: a new information dictionary and a changed catalog.
        Loaded l(original);
        l.file.Load();
        TVrPDFDictionary* trailer = l.file.Trailer();
        auto* rootRef = As<TVrPDFRef>(trailer->GetItemByName("Root"));
        ASSERT_NE(rootRef, nullptr);
        TVrPDFIndirect* root = rootRef->loadObj();
        auto* catalog = As<TVrPDFDictionary>(root->Obj());
        // The old entry is removed first, so the catalog cannot end up with two /PageMode keys if
        // the producer had already written one.
        catalog->RemoveItemByName("PageMode");
        AddNameObjectToDictionary(catalog, u"PageMode", u"UseOutlines");
        // SetRender() goes on the changed dictionary and XrefAdd() on the indirect object that
        // holds it. The same pair is used for the new information dictionary below.
        catalog->SetRender(true);
        root->XrefAdd();
        // A free number for the new object. /Size is normally one above the highest number in use,
        // but the larger value is taken in case they disagree: with /Size 10 and a last object 12
        // the result is 13, which overwrites nothing.
        int32_t infoNum = std::max(GetIntObjectFromDictionary(trailer, u"Size", 0), l.file.GetLastObjectNum() + 1);
        auto* info = new TVrPDFDictionary(&l.file);
        AddStringObjectToDictionary(info, u"Title", pdftest::Bytes("Talvoran productores"),
                                    TPDFStringEncoding::seBinary);
        info->SetRender(true);
        // The new dictionary needs an indirect object around it with the number chosen above; that
        // object is added to the file and entered for the update before the trailer refers to it.
        auto* ind = new TVrPDFIndirect(&l.file);
        ind->wObj(info);
        ind->wObjN(infoNum);
        l.file.Add(ind);
        ind->XrefAdd();
        auto* ref = new TVrPDFRef(&l.file);
        ref->SetNumbers(infoNum, 0);
        trailer->SetItemByName("Info", ref);
        // /Size must stay above the highest object number, which is now infoNum; a reader may
        // treat an object at or beyond /Size as missing.
        trailer->AddInt(u"Size", infoNum + 1, true);
        // AssembleType is left at its default here, and the two checks that follow require that
        // this appends to the original bytes.
        l.file.Save();
        std::string out = l.Text();
        ASSERT_GT(out.size(), original.size());
        EXPECT_EQ(out.compare(0, original.size(), original), 0) << "the original must stay a prefix";
        std::string path = pdftest::TempDir() + "/prod-inc-" + c->name + ".pdf";
        WriteFile(path, out);
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        // qpdf exits with 3 when it has warnings but no errors. That is accepted for linearized
        // files alone, because bytes appended after linearization no longer agree with the file's
        // linearization data.
        bool linearized = c->name.find("lin") != std::string::npos;
        EXPECT_TRUE(check.rc == 0 || (linearized && check.rc == 3)) << check.out;
        // pdfinfo reaches the title through /Info of the newest trailer, so this covers the new
        // object, its table entry and the trailer together.
        EXPECT_NE(pdftest::Run("pdfinfo '" + path + "'").out.find("Talvoran productores"), std::string::npos);
        // Shows the catalog as qpdf resolves it after the update; the old revision is still in the
        // file, so searching the raw bytes would prove less.
        auto obj = pdftest::Run("qpdf --show-object=" + std::to_string(root->ObjNumber()) + " '" + path + "'");
        EXPECT_NE(obj.out.find("/PageMode /UseOutlines"), std::string::npos) << obj.out;
    }
}

// The two byte ranges and the CMS of the first /ByteRange of a file, as a verifier takes them.
struct SignedParts {
    // The signed bytes: both ranges joined, without the /Contents window that lies between them.
    std::string ranges;
    // Decoded from the whole window, so zero bytes that pad it after the CMS are kept too.
    std::string der;
};

// Works on the raw bytes and not through our reader, so it is an independent witness. The search
// takes the first match in file order; after an appended update that is still the one in the
// original revision. Returns false when there is no match or the numbers do not fit the file.
bool FirstSignature(const std::string& pdf, SignedParts& parts) {
    std::smatch m;
    static const std::regex br(R"(/ByteRange\s*\[\s*(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*\])");
    if (!std::regex_search(pdf, m, br)) return false;
    size_t a = std::stoul(m[1]), b = std::stoul(m[2]), c = std::stoul(m[3]), e = std::stoul(m[4]);
    // The order matters, as these are unsigned: c - (a + b) would wrap round if the first range
    // ended after the second begins, so that is tested first. The gap needs at least two bytes for
    // the angle brackets around the hex string.
    if (a + b > c || c + e > pdf.size() || c - (a + b) < 2) return false;
    parts.ranges = pdf.substr(a, b) + pdf.substr(c, e);
    // Drops the two brackets. With /ByteRange [0 100 300 50] the window is bytes 100 to 299, and
    // the hex is the 198 characters from 101 on, which give 99 bytes.
    std::string hex = pdf.substr(a + b + 1, c - (a + b) - 2);
    parts.der.clear();
    // Takes two digits at a time; an odd last digit would be left out.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        parts.der.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return true;
}

// openssl's verdict on the signature's integrity (the self-signed certificate is not checked).
bool CmsVerifies(const SignedParts& parts, const std::string& tag) {
    // openssl reads its input from files, and the tag in their names keeps the runs of one test
    // apart.
    std::string d = pdftest::TempDir();
    WriteFile(d + "/" + tag + "-ranges.bin", parts.ranges);
    WriteFile(d + "/" + tag + "-sig.der", parts.der);
    // -content supplies the signed bytes that a detached CMS does not carry, and -binary keeps
    // openssl from converting line ends in them, which would change the digest. Zero padding after
    // the CMS does no harm, since DER states its own length.
    auto r = pdftest::Run("openssl cms -verify -binary -inform DER -noverify -in '" + d + "/" + tag +
                          "-sig.der' -content '" + d + "/" + tag + "-ranges.bin' -out /dev/null");
    return r.rc == 0 && r.out.find("Verification successful") != std::string::npos;
}

TEST(PdfProducers, SignedFileKeepsItsSignatureThroughAnUpdate) {
    const CorpusFile* c = pdftest::FindCorpusFile("signed");
    if (!c || !pdftest::HaveTool("openssl")) GTEST_SKIP() << "no signed file (openssl missing)";
    std::string original = ReadFile(c->path);
    SignedParts before;
    ASSERT_TRUE(FirstSignature(original, before));
    // Verified before the update as well, so that a failure afterwards can only come from what the
    // update did.
    ASSERT_TRUE(CmsVerifies(before, "signed-before"));

    Loaded l(original);
    l.file.Load();
    // The signature dictionary as our reader sees it: /Contents is the CMS with its zero padding.
    auto* field = As<TVrPDFIndirect>(l.file.FindObj(6, 0)->loadObj());
    ASSERT_NE(field, nullptr);
    auto* sigRef = As<TVrPDFRef>(As<TVrPDFDictionary>(field->Obj())->GetItemByName("V"));
    ASSERT_NE(sigRef, nullptr);
    auto* sig = As<TVrPDFDictionary>(sigRef->loadObj()->Obj());
    ASSERT_NE(sig, nullptr);
    ByteArray contents;
    ASSERT_TRUE(GetStringObjectFromDictionary(sig, u"Contents", contents));
    ASSERT_GE(contents.size(), before.der.size());
    EXPECT_EQ(Str(contents).substr(0, before.der.size()), before.der);
    auto* range = As<TVrPDFArray>(sig->GetItemByName("ByteRange"));
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(range->Count(), 4);
    // Start plus length of the second range is the end of the signed bytes. It must equal the file
    // size, so nothing follows the signature before our update.
    EXPECT_EQ(As<TVrPDFReal>(range->Items(3))->IntValue() + As<TVrPDFReal>(range->Items(2))->IntValue(),
              int32_t(original.size()));

    // A second revision: the catalog is touched and a page object changed.
    l.file.FindObj(1, 0)->loadObj()->XrefAdd();
    TVrPDFIndirect* page = l.file.FindObj(3, 0)->loadObj();
    auto* pageDict = As<TVrPDFDictionary>(page->Obj());
    // A rotation of 0 is what a page has by default, so the entry can be looked for later without
    // the page being drawn differently.
    pageDict->AddInt(u"Rotate", 0, true);
    pageDict->SetRender(true);
    page->XrefAdd();
    l.file.Save();
    std::string out = l.Text();
    ASSERT_GT(out.size(), original.size());
    ASSERT_EQ(out.compare(0, original.size(), original), 0) << "the signed revision must stay a prefix";
    SignedParts after;
    ASSERT_TRUE(FirstSignature(out, after));
    EXPECT_TRUE(CmsVerifies(after, "signed-after"));
    std::string path = pdftest::TempDir() + "/prod-signed-upd.pdf";
    WriteFile(path, out);
    auto check = pdftest::Run("qpdf --check '" + path + "'");
    EXPECT_EQ(check.rc, 0) << check.out;
    // pdfsig must report both facts: the signature is still valid, and it no longer covers the
    // whole file because a revision was appended.
    if (pdftest::HaveTool("pdfsig")) {
        auto sigs = pdftest::Run("pdfsig -nocert '" + path + "'");
        EXPECT_NE(sigs.out.find("Signature is Valid."), std::string::npos) << sigs.out;
        EXPECT_NE(sigs.out.find("Not total document signed"), std::string::npos) << sigs.out;
    }
    // The check above can fail: one changed byte in the signed range and openssl refuses.
    SignedParts broken = after;
    // Flipping the lowest bit changes the byte whatever its value was, and it is done on a copy so
    // that "after" stays intact.
    broken.ranges[100] ^= 1;
    EXPECT_FALSE(CmsVerifies(broken, "signed-broken"));

    // Our reader reads the second revision back and finds the new page entry.
    Loaded again(out);
    again.file.Load();
    EXPECT_FALSE(again.file.XRefRebuilded());
    auto* p = As<TVrPDFDictionary>(again.file.FindObj(3, 0)->loadObj()->Obj());
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->GetItemByName("Rotate"), nullptr);
}

// Flate with a predictor we decode as qpdf does: one byte per pixel (/Colors 1, /BitsPerComponent 8).
// Other pixel layouts are decoded byte-wise on purpose and are left out of the comparison.
enum class Comparable { No, Plain, Predictor };

// Classifies a stream by its dictionary alone, without decoding it. A filter counts if it is the
// name FlateDecode or an array holding just that name; a chain such as [/ASCII85Decode
// /FlateDecode] leaves the name empty and gives No.
Comparable FlateComparable(TVrPDFStream* st) {
    TVrPDFObject* f = ResolveEntry(st->Dict(), "Filter");
    std::string name;
    if (auto* n = As<TVrPDFName>(f)) {
        name = n->NameStr();
    } else if (auto* a = As<TVrPDFArray>(f); a && a->Count() == 1 && As<TVrPDFName>(a->Items(0))) {
        name = As<TVrPDFName>(a->Items(0))->NameStr();
    }
    if (name != "FlateDecode") return Comparable::No;
    TVrPDFObject* p = ResolveEntry(st->Dict(), "DecodeParms");
    // A plain array of parameters is left out. The second half of the test lets an object that
    // answers to both casts go on as a dictionary.
    if (As<TVrPDFArray>(p) && !As<TVrPDFDictionary>(p)) return Comparable::No;
    auto* parms = As<TVrPDFDictionary>(p);
    if (!parms) return Comparable::Plain;
    // Predictor 1 means no prediction and is also the value when the key is absent, so the pixel
    // layout does not matter from here on.
    if (GetIntObjectFromDictionary(parms, u"Predictor", 1) == 1) return Comparable::Plain;
    // Missing keys count as 1 colour and 8 bits. A stream with /Predictor 15 and /Colors 3 is
    // therefore No, and one with /Predictor 15 alone is Predictor.
    if (GetIntObjectFromDictionary(parms, u"Colors", 1) != 1) return Comparable::No;
    if (GetIntObjectFromDictionary(parms, u"BitsPerComponent", 8) != 8) return Comparable::No;
    return Comparable::Predictor;
}

TEST(PdfStreams, FlateDecodedLikeQpdf) {
    if (!PeersPresent()) GTEST_SKIP() << "qpdf or python3 missing";
    // Totals over the whole corpus, held against lower limits at the end: streams that are not
    // comparable are skipped silently, so without the limits the test could pass having compared
    // nothing.
    int compared = 0, predicted = 0, xrefStreams = 0;
    for (const CorpusFile& c : FullCorpus()) {
        SCOPED_TRACE(c.name);
        std::string dir = pdftest::TempDir() + "/streams-" + c.name;
        // Removes what an earlier run left, so that a stale dump is never taken for qpdf's present
        // answer.
        pdftest::Run("rm -rf '" + dir + "'");
        auto listed =
            pdftest::Run("python3 '" + pdftest::TestScript("qpdf_streams.py") + "' '" + c.path + "' '" + dir + "'");
        ASSERT_EQ(listed.rc, 0) << listed.out;
        Loaded l(ReadFile(c.path));
        l.file.Load();
        // An ASSERT inside this lambda leaves the lambda and not the test, so after a bad stream
        // the loops go on with the next one.
        auto compare = [&](int n, int g, const std::string& expected) {
            TVrPDFRef* r = l.file.FindObj(n, g);
            ASSERT_NE(r, nullptr) << n << " " << g;
            auto* st = As<TVrPDFStream>(r->loadObj()->Obj());
            ASSERT_NE(st, nullptr) << n << " " << g;
            Comparable k = FlateComparable(st);
            if (k == Comparable::No) return;
            ByteArray ours;
            ASSERT_NO_THROW(ours = st->GetDecompressedStream()) << n << " " << g;
            EXPECT_EQ(Str(ours), expected) << "stream " << n << " " << g;
            ++compared;
            if (k == Comparable::Predictor) ++predicted;
        };
        std::istringstream in(listed.out);
        // The script prints one pair of object and generation number for each stream it dumps; "12
        // 0" belongs to the file 12-0.bin.
        int n, g;
        while (in >> n >> g)
            compare(n, g, ReadFile(dir + "/" + std::to_string(n) + "-" + std::to_string(g) + ".bin"));
        // qpdf's JSON leaves the cross-reference streams out; ask for them one by one.
        for (TVrPDFXrefEntry* e : l.file.Xrefs()->Entries()) {
            // A cross-reference stream has its own offset in the file, as a stream cannot be
            // stored inside an object stream. Free and compressed entries can be passed over.
            if (e->EntryType() != TPDFXrefEntryType::etGeneric || e->Ofs <= 0) continue;
            TVrPDFRef* r = l.file.FindObj(e->ObjN, e->GenN);
            TVrPDFIndirect* ind = r ? r->loadObj() : nullptr;
            auto* st = ind ? As<TVrPDFStream>(ind->Obj()) : nullptr;
            if (!st) continue;
            auto* type = As<TVrPDFName>(st->Dict()->GetItemByName("Type"));
            if (!type || type->NameStr() != "XRef") continue;
            std::string file = dir + "/xref-" + std::to_string(e->ObjN) + ".bin";
            // --filtered-stream-data has qpdf undo the filters, predictor included, so the file
            // holds decoded bytes to compare with ours.
            auto shown = pdftest::Run("qpdf --show-object=" + std::to_string(e->ObjN) + " --filtered-stream-data '" +
                                      c.path + "' > '" + file + "'");
            ASSERT_EQ(shown.rc, 0) << shown.out;
            compare(e->ObjN, e->GenN, ReadFile(file));
            ++xrefStreams;
        }
        pdftest::Run("rm -rf '" + dir + "'");
    }
    // Content streams, object streams, fonts and images; predictors from our fixtures, Ghostscript's
    // gray image and the cross-reference streams of qpdf and pdfTeX.
    EXPECT_GT(compared, 100);
    EXPECT_GE(predicted, 4);
    EXPECT_GE(xrefStreams, 2);
}

// Renders pages of a file with pdftoppm into prefix-N.png and returns the images in page order.
std::vector<std::string> Render(const std::string& path, const std::string& prefix, int pages) {
    std::vector<std::string> images;
    // Images left from an earlier run would be picked up by the listing below. The quotes end
    // before the pattern so that the shell still expands it.
    pdftest::Run("rm -f '" + prefix + "'-*.png");
    // The first pages and the last one: enough to see a broken resource, font or content stream.
    std::string range = pages > 5 ? " -l 4" : "";
    pdftest::Run("pdftoppm -r 50 -png" + range + " '" + path + "' '" + prefix + "'");
    if (pages > 5) pdftest::Run("pdftoppm -r 50 -png -f " + std::to_string(pages) + " '" + path + "' '" + prefix + "'");
    // Version sort puts page 2 before page 10 whether or not the numbers are padded. If nothing
    // was drawn the list is empty, which the caller checks.
    auto ls = pdftest::Run("ls '" + prefix + "'-*.png | sort -V");
    std::istringstream in(ls.out);
    std::string file;
    while (std::getline(in, file))
        images.push_back(ReadFile(file));
    return images;
}

// Returns 0 when pdfinfo prints no page count, for example because it could not open the file.
int PageCount(const std::string& path) {
    auto info = pdftest::Run("pdfinfo '" + path + "'");
    std::smatch m;
    static const std::regex pages(R"(Pages:\s+(\d+))");
    return std::regex_search(info.out, m, pages) ? std::stoi(m[1]) : 0;
}

TEST(PdfRewrite, FullRewriteRendersTheSamePages) {
    if (!pdftest::HaveTool("pdftoppm") || !pdftest::HaveTool("pdfinfo") || !PeersPresent()) {
        GTEST_SKIP() << "pdftoppm, pdfinfo, qpdf or python3 missing";
    }
    int rendered = 0;
    for (const CorpusFile& c : FullCorpus()) {
        SCOPED_TRACE(c.name);
        Loaded l(ReadFile(c.path));
        l.file.Load();
        // A full rewrite moves the objects and writes one complete table. A /Prev left in the
        // trailer would still hold an offset of the old file and send readers to the wrong place.
        l.file.Trailer()->RemoveItemByName("Prev");
        l.file.AssembleType = TPDFAssembleType::atReassemble;
        l.file.Save();
        std::string path = pdftest::TempDir() + "/rewrite-" + c.name + ".pdf";
        WriteFile(path, l.Text());
        // The trailer is written as it was: a warning of the original (pdfunite's /Size) may stay.
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        int originalRc = pdftest::Run("qpdf --check '" + c.path + "'").rc;
        EXPECT_TRUE(check.rc == 0 || check.rc == originalRc) << check.out;
        // The exit code may equal the original's, so the text is searched too: a rewrite that qpdf
        // has to repair must not pass just because the original also had warnings.
        EXPECT_EQ(check.out.find("damaged"), std::string::npos) << check.out;
        int pages = PageCount(c.path);
        ASSERT_GT(pages, 0);
        EXPECT_EQ(PageCount(path), pages);
        std::string d = pdftest::TempDir();
        auto before = Render(c.path, d + "/render-" + c.name + "-a", pages);
        auto after = Render(path, d + "/render-" + c.name + "-b", pages);
        // Without this, two failed renderings would give two empty lists that compare as equal.
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(before.size(), after.size());
        // The same tool with the same options draws both files, so the PNG bytes can be compared
        // directly. EXPECT_TRUE is used because EXPECT_EQ would print whole binary images on a
        // failure.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(before[i] == after[i]) << "image " << i + 1 << " differs";
        pdftest::Run("rm -f '" + d + "/render-" + c.name + "'-*.png");
        rendered += int(before.size());
    }
    EXPECT_GT(rendered, 20);
}

}  // namespace
