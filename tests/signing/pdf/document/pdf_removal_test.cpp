// Removal of signatures and empty fields on a form that holds a script-made signature under /Kids,
// one of ours, one that pdfsig added, and an empty field; each option is checked by pdfsig, qpdf
// --check, qpdf --show-xref (what is freed) and qpdf's JSON (no page refers to a freed field).
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>

#include "doc_fixtures.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

using namespace vr;
using namespace pdftest;

namespace {

// The folder name is asked for once and then shared by the tests in this process, so two tests
// that write here must use different file names.
std::string Dir() {
    static std::string d = ProcessDir("removal");
    return d;
}

// certutil and pk12util are needed only while Prepared() builds its NSS database. A test that
// lacks one of the five tools skips instead of failing.
bool Tools() {
    return HaveTool("qpdf") && HaveTool("pdfsig") && HaveTool("openssl") && HaveTool("certutil") &&
           HaveTool("pk12util");
}

// The form with its three signatures, made once.
const std::string& Prepared() {
    // The initializer runs on the first call only, and later calls return the same path. Callers
    // read the file into a TMemoryStream and save results under other names. Writing to this path
    // would change the starting point of the tests that follow.
    static std::string path = [] {
        std::string d = Dir();
        std::string c = Certs().dir;
        std::string out = d + "/form.pdf";
        RunResult mk = pdftest::Run("/usr/bin/python3 '" + std::string(VX_SOURCE_DIR) +
                                    "/tests/signing/pdf/document/make_removal.py' '" + out + "' '" + c +
                                    "/cert.pem' '" + c + "/key.pem'");
        // ASSERT_* expands to a plain return and cannot stand in a lambda that returns a string,
        // so a failed step is recorded here and the path is still returned. The counts checked by
        // the tests then fail as well.
        if (mk.rc != 0) ADD_FAILURE() << mk.out;
        auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
        InitializeSecurityUnit();
        {
            TMemoryStream source(Bytes(ReadFile(out)));
            TVrPDFDocument doc;
            doc.OwnActivatedSecurityHandlers = true;
            doc.Open(source);
            TVrPDFPublicKeySecurityHandler h;
            // The handler is declared after the document and is therefore destroyed first. Closing
            // the document inside this block lets signing finish while the handler is still alive.
            TVrPDFSignature* s = AddTestSignature(doc, h, signer.get());
            s->SignatureName = u"Nuestra";
            doc.Close(true);
            // The stream the document was opened on carries the result, so its bytes are taken
            // only after Close(true).
            WriteFile(out, Str(source.Bytes()));
        }
        // The commands are chained with &&, so the return code shows the first one that failed.
        // The old database is deleted first because certutil has to start from an empty folder.
        // pdfsig writes to form2.pdf, which replaces form.pdf only once signing worked. This
        // signature goes in last, on top of the two already present.
        RunResult nss = pdftest::Run("cd '" + d +
                                     "' && rm -rf nssdb && mkdir nssdb && certutil -N -d sql:nssdb --empty-password && "
                                     "pk12util -i '" +
                                     Certs().legacyP12 +
                                     "' -d sql:nssdb -W secreto && "
                                     "pdfsig -nssdir sql:nssdb -add-signature -nick firma -new-signature-field-name "
                                     "FirmaPoppler form.pdf form2.pdf && "
                                     "mv form2.pdf form.pdf");
        if (nss.rc != 0) ADD_FAILURE() << nss.out;
        return out;
    }();
    return path;
}

// Climbs from a value through its parents to the nearest indirect object and returns that object's
// number. A dictionary written directly inside object 12 therefore gives 12. A null pointer, or a
// chain with no indirect object, gives 0, which callers treat as "not found" because PDF reserves
// object 0 for the free list.
int32_t NumberOf(TVrPDFObject* o) {
    for (; o; o = o->Parent()) {
        if (auto* ind = As<TVrPDFIndirect>(o)) return ind->ObjNumber();
    }
    return 0;
}

// Object numbers below the trailer's /Size that qpdf --show-xref lists (in use); the others are free.
std::set<int> InUse(const std::string& pdf) {
    std::set<int> used;
    std::istringstream in(pdftest::Run("qpdf --show-xref '" + pdf + "'").out);
    std::string l;
    // A line such as "7/0: uncompressed; offset = 1234" yields 7. The whole line has to match, so
    // other output from qpdf is skipped.
    std::regex e(R"(^(\d+)/\d+: .*$)");
    while (std::getline(in, l)) {
        std::smatch m;
        if (std::regex_match(l, m, e)) used.insert(std::stoi(m[1]));
    }
    return used;
}

// The field of a signature: from the form, or, for a widget only in its page's /Annots, from there.
TVrPDFDictionary* WidgetOf(TVrPDFDocument& doc, TVrPDFDictionary* sig) {
    if (TVrPDFDictionary* w = doc.FindSignatureWidget(sig)) return w;
    for (int32_t p = 0; p < doc.PageInfoCount(); ++p) {
        // A page without an /Annots array leaves this null, and the loop condition then ends the
        // inner loop at once.
        auto* annots = As<TVrPDFArray>(ResolveEntry(doc.GetPageInfo(p)->PageObj(), "Annots"));
        for (int64_t i = 0; annots && i < annots->Count(); ++i) {
            // Only annotations given as references are followed, and each step tolerates a missing
            // object, a value that is not a dictionary or a field without /V.
            auto* r = As<TVrPDFRef>(annots->Items(i));
            auto* w = r && r->loadObj() ? As<TVrPDFDictionary>(r->loadObj()->Obj()) : nullptr;
            auto* v = w ? As<TVrPDFRef>(w->GetItemByName("V")) : nullptr;
            // The match is by pointer, not by content, so the signature dictionary must come from
            // this same open document.
            if (v && v->loadObj() && v->loadObj()->Obj() == sig) return w;
        }
    }
    return nullptr;
}

// pdfsig lists empty fields too, as "not signed": signed ones and empty ones apart.
std::pair<std::vector<PdfsigSignature>, int> SignedAndEmpty(const std::string& pdf) {
    std::vector<PdfsigSignature> signed_;
    int empty = 0;
    for (const PdfsigSignature& s : Pdfsig(pdf)) {
        // The two kinds are told apart only by this phrase in pdfsig's text. If the wording
        // changed, empty fields would be counted as signatures, and the starting counts of 3 and 1
        // would catch it.
        if (s.text.find("is not signed") != std::string::npos)
            ++empty;
        else
            signed_.push_back(s);
    }
    return {signed_, empty};
}

}  // namespace

// Every case starts from the same bytes in memory, removes one field and saves to its own file.
// The object numbers in use before and after are then compared, so a case cannot affect the next
// one.
TEST(PdfSignatureRemoval, EachOptionFreesWhatItNames) {
    if (!Tools()) GTEST_SKIP() << "peer tools missing";
    auto [start, startEmpty] = SignedAndEmpty(Prepared());
    ASSERT_EQ(start.size(), 3u);
    ASSERT_EQ(startEmpty, 1);
    for (const auto& s : start)
        EXPECT_TRUE(s.valid) << s.text;

    struct Case {
        const char* target;  // field name, or "" for the empty field
        TSgPDFSignatureRemoveOption option;
        // Whether the field's own object must become free. The signature dictionary is expected to
        // be freed under each option, so it needs no column here.
        bool fieldFreed;
    } cases[] = {
        {"Hijo", TSgPDFSignatureRemoveOption::sroFull, true},
        {"Nuestra", TSgPDFSignatureRemoveOption::sroKeepField, false},
        {"FirmaPoppler", TSgPDFSignatureRemoveOption::sroKeepAppearance, false},
        {"", TSgPDFSignatureRemoveOption::sroFull, true},
    };
    const std::set<int> before = InUse(Prepared());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " option " + std::to_string(static_cast<int>(c.option)));
        std::string out = Dir() + "/case" + std::to_string(n++) + ".pdf";
        TMemoryStream source(Bytes(ReadFile(Prepared())));
        // sigNum stays 0 for the empty field, which has no signature dictionary, and the checks
        // below use that to skip the signature part.
        int32_t sigNum = 0, fieldNum = 0;
        {
            TVrPDFDocument doc;
            doc.OwnActivatedSecurityHandlers = true;
            doc.Open(source);
            ASSERT_EQ(doc.SignatureCount(), 3);
            ASSERT_EQ(doc.EmptySignatureFieldCount(), 1);
            // Tests the first character, so the "" target takes the branch for the empty field.
            if (*c.target) {
                int32_t index = -1;
                for (int32_t i = 0; i < doc.SignatureCount(); ++i) {
                    if (NarrowOf(doc.GetSignatureEntry(i)->SignatureName) == c.target) index = i;
                }
                ASSERT_GE(index, 0);
                TVrPDFSignature* s = doc.GetSignatureEntry(index);
                // Both numbers are read while the document is open and before the removal is
                // requested. Only the numbers outlive this block, and they are later looked up in
                // qpdf's listing.
                sigNum = NumberOf(s->PDFObject());
                fieldNum = NumberOf(WidgetOf(doc, static_cast<TVrPDFDictionary*>(s->PDFObject())));
                doc.RemoveSignature(index, c.option);
                // If this second request replaced the first, the cases that keep their field would
                // lose it and the fieldFreed check would fail. The removed count must also remain
                // 1.
                doc.RemoveSignature(index, TSgPDFSignatureRemoveOption::sroFull);  // the first option stays
            } else {
                fieldNum = NumberOf(doc.GetEmptySignatureField(0)->FAnnotObject);
                doc.RemoveEmptySignatureField(0, c.option);
            }
            EXPECT_EQ(doc.RemovedSignatureCount(), 1);
            doc.Close(true);
        }
        WriteFile(out, Str(source.Bytes()));
        auto [left, leftEmpty] = SignedAndEmpty(out);
        EXPECT_EQ(left.size(), *c.target ? 2u : 3u);
        // Removing any of the three signatures leaves exactly one empty field, even with the
        // options that keep the field. A kept field must therefore not turn up as a new empty
        // signature field.
        EXPECT_EQ(leftEmpty, *c.target ? 1 : 0);
        for (const auto& s : left) {
            // The remaining signatures stay valid only if the bytes they cover are unchanged, so
            // the removal may not rewrite what was already in the file.
            EXPECT_TRUE(s.valid) << s.text;
            // Searching for an empty string succeeds at position 0, so without this guard the
            // check would fail for the empty field.
            if (*c.target) {
                EXPECT_EQ(s.field.find(c.target), std::string::npos) << s.field;
            }
        }
        RunResult check = pdftest::Run("qpdf --check '" + out + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
        // Freed means in use before and not in use now. Numbers that the update adds are left out
        // of the comparison.
        std::set<int> used = InUse(out), freed;
        for (int k : before) {
            if (!used.count(k)) freed.insert(k);
        }
        // Without this, a field that was not found would have number 0, and the cases expecting
        // the field to stay would pass without checking anything.
        ASSERT_GT(fieldNum, 0);
        EXPECT_EQ(freed.count(fieldNum) == 1, c.fieldFreed) << "field " << fieldNum;
        if (sigNum) {
            EXPECT_EQ(freed.count(sigNum), 1u) << "signature " << sigNum;
        }
        // Nothing else is freed.
        EXPECT_EQ(freed.size(), (c.fieldFreed ? 1u : 0u) + (sigNum ? 1u : 0u));
        // No page's /Annots names a freed object.
        std::string py =
            "import json,sys;j=json.load(open(sys.argv[1]));o=j['qpdf'][1];freed=set(sys.argv[2:]);"
            "bad=[a for k,v in o.items() if isinstance(v,dict) and isinstance(v.get('value'),dict)"
            " and v['value'].get('/Type')=='/Page' for a in (v['value'].get('/Annots') or []) if a.split()[0] in "
            "freed];"
            "print('bad',bad)";
        // Each freed number becomes a separate argument after the JSON path. The script compares
        // them as text with the first word of a reference, so "7 0 R" matches "7".
        std::string args;
        for (int f : freed)
            args += " " + std::to_string(f);
        // The script is passed inside double quotes, so it may contain single quotes only, and no
        // character the shell would expand there.
        RunResult json = pdftest::Run("qpdf --json=2 --json-key=qpdf '" + out + "' > '" + out +
                                      ".json' && /usr/bin/python3 -c \"" + py + "\" '" + out + ".json'" + args);
        EXPECT_EQ(json.out, "bad []\n") << json.out;
        // A second open sees the field gone from the form.
        TMemoryStream again(Bytes(ReadFile(out)));
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(again);
        EXPECT_EQ(doc.SignatureCount(), *c.target ? 2 : 3);
        EXPECT_EQ(doc.EmptySignatureFieldCount(), *c.target ? 1 : 0);
    }
}

TEST(PdfSignatureRemoval, NothingMarkedTouchesNothing) {
    if (!Tools()) GTEST_SKIP() << "peer tools missing";
    TMemoryStream source(Bytes(ReadFile(Prepared())));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    doc.Open(source);
    int64_t size = doc.PDFFile()->Stream()->Size();
    // Called directly with nothing marked. An empty touched list and an unchanged stream size
    // together show that no object was queued for writing and no update was begun.
    doc.RemoveDeletedSignatures();
    EXPECT_TRUE(doc.PDFFile()->Touched().empty());
    EXPECT_EQ(doc.PDFFile()->Stream()->Size(), size);
}

// Two marked kids under one parent: the walk of a /Kids array stops at its first removal, so one of
// them stays; removal and a new signature in one close give two updates, the new signature valid.
TEST(PdfSignatureRemoval, OneKidPerParentAndANewSignatureAfter) {
    if (!Tools()) GTEST_SKIP() << "peer tools missing";
    PdfBuilder b = OnePage();
    // The bodies vector counts from 0 and PDF objects from 1, so bodies[0] is object 1, the
    // catalog, and bodies[2] is object 3, the page. OnePage() supplies five objects, which makes
    // the first added one number 6.
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>";
    b.bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R 8 0 R] >>";
    b.Add("<< /T (Padre) /Kids [7 0 R 8 0 R] >>");                          // 6
    b.Add("<< /FT /Sig /T (A) /Parent 6 0 R /Rect [0 0 0 0] /P 3 0 R >>");  // 7
    b.Add("<< /FT /Sig /T (B) /Parent 6 0 R /Rect [0 0 0 0] /P 3 0 R >>");  // 8
    std::string in = Dir() + "/kids.pdf";
    WriteFile(in, b.Build());
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    InitializeSecurityUnit();
    TMemoryStream source(Bytes(ReadFile(in)));
    {
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(source);
        ASSERT_EQ(doc.EmptySignatureFieldCount(), 2);
        doc.RemoveEmptySignatureField(0, TSgPDFSignatureRemoveOption::sroFull);
        // Marking field 0 does not shift the list, so index 1 still means the second field. The
        // removals themselves wait for Close.
        doc.RemoveEmptySignatureField(1, TSgPDFSignatureRemoveOption::sroFull);
        TVrPDFPublicKeySecurityHandler h;
        AddTestSignature(doc, h, signer.get());
        doc.Close(true);
    }
    std::string out = Dir() + "/kids-out.pdf";
    WriteFile(out, Str(source.Bytes()));
    EXPECT_EQ(pdftest::Run("qpdf --check '" + out + "'").rc, 0);
    auto [sigs, empty] = SignedAndEmpty(out);
    EXPECT_EQ(empty, 1);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid && sigs[0].total) << sigs[0].text;
    std::set<int> used = InUse(out);
    // Exactly one of the two kids must still be in use. The sum leaves open which one, so the test
    // does not depend on the order of the walk.
    EXPECT_EQ(used.count(7) + used.count(8), 1u);
    TMemoryStream again(Bytes(ReadFile(out)));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    doc.Open(again);
    EXPECT_EQ(doc.EmptySignatureFieldCount(), 1);
}

// A form 400 fields deep (each the only kid of the one before) and a chain of 400 arrays reachable
// from the catalog: removing the deepest field is refused with the form error, leaving the caller's
// bytes alone, and removing a shallow one sweeps past the chain without exhausting the stack.
TEST(PdfSignatureRemoval, DeepFilesEndWithoutExhaustingTheStack) {
    const int depth = 400;
    PdfBuilder b = OnePage();
    // With a depth of 400 the fields take objects 6 to 405, the arrays 406 to 805, and the shallow
    // field 806. The Add calls below must keep this order, because the references are written from
    // these numbers.
    const int firstField = 6, firstArray = firstField + depth, shallow = firstArray + depth;
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::to_string(firstField) + " 0 R " +
                  std::to_string(shallow) + " 0 R] >> /Deep " + std::to_string(firstArray) + " 0 R >>";
    for (int i = 0; i < depth; ++i) {
        // Object 6 points to 7, and so on up to 404, which points to 405. The last one, at i =
        // 399, has no kids and is the signature field "hoja".
        b.Add(i + 1 < depth ? "<< /T (k) /Kids [" + std::to_string(firstField + i + 1) + " 0 R] >>"
                            : std::string("<< /FT /Sig /T (hoja) /Rect [0 0 0 0] >>"));
    }
    for (int i = 0; i < depth; ++i) {
        // Object 406 holds a reference to 407, and the chain ends at 805 with a string.
        b.Add(i + 1 < depth ? "[" + std::to_string(firstArray + i + 1) + " 0 R]" : std::string("[(fin)]"));
    }
    b.Add("<< /FT /Sig /T (arriba) /Rect [0 0 0 0] >>");
    std::string pdf = b.Build();
    for (const char* target : {"hoja", "arriba"}) {
        SCOPED_TRACE(target);
        TMemoryStream source(Bytes(pdf));
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(source);
        ASSERT_EQ(doc.EmptySignatureFieldCount(), 2);
        // The order in which the two fields are listed is not assumed. As there are exactly two, a
        // name that differs at index 0 means the target is at index 1.
        int32_t index = NarrowOf(doc.GetEmptySignatureField(0)->FFieldName) == target ? 0 : 1;
        doc.RemoveEmptySignatureField(index, TSgPDFSignatureRemoveOption::sroFull);
        if (std::string(target) == "hoja") {
            try {
                // The refusal is expected from Close, where the marked removal is carried out. The
                // request above only records it and must not throw.
                doc.Close(true);
                ADD_FAILURE() << "a form deeper than any producer writes was accepted";
            } catch (const EVrPDFDocumentError& e) {
                EXPECT_EQ(e.ErrorCode(), 720969);
            }
            EXPECT_EQ(Str(source.Bytes()), pdf);
            continue;
        }
        doc.Close(true);
        TMemoryStream again(source.Bytes());
        TVrPDFDocument reread;
        reread.OwnActivatedSecurityHandlers = true;
        reread.Open(again);
        ASSERT_EQ(reread.EmptySignatureFieldCount(), 1);
        // The field 400 levels down is still found when the result is read again. Only its removal
        // is refused, not a form that contains it.
        EXPECT_EQ(reread.GetEmptySignatureField(0)->FFieldName, u"hoja");
    }
}

// The document is saved and read again before the removal and the new signature go in: a damaged
// file rewritten whole (its table rebuilt: every object read back; entries ending in space LF: the
// objects kept), or an attachment added as an update of its own. The empty field marked for removal
// before that must still be the one removed.
TEST(PdfSignatureRemoval, EmptyFieldMarkedBeforeAReload) {
    if (!Tools()) GTEST_SKIP() << "peer tools missing";
    PdfBuilder b = OnePage();
    b.bodies[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] >> >>";
    b.bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 7 0 R] >>";
    b.Add("<< /FT /Sig /T (Quitar) /Rect [0 0 0 0] /P 3 0 R >>");  // 6
    b.Add("<< /FT /Sig /T (Queda) /Rect [0 0 0 0] /P 3 0 R >>");   // 7
    const std::string good = b.Build();
    std::string rebuilt = good;
    // "startxref" and its CR LF take 11 characters, so this overwrites the first digit of the
    // offset: 1234 would become 9234. The length of the file stays the same.
    rebuilt.replace(rebuilt.rfind("startxref\r\n") + 11, 1, "9");  // the table is not where it says
    std::string spaceLf = good;
    // Four characters replace four, so no offset in the file moves. The new text no longer matches
    // the search, which lets the loop continue from the same position.
    for (size_t at = spaceLf.find(" n\r\n"); at != std::string::npos; at = spaceLf.find(" n\r\n", at))
        spaceLf.replace(at, 4, " n \n");
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    InitializeSecurityUnit();
    const struct {
        const char* name;
        // A reference to one of the strings above, which live until the test ends.
        const std::string& pdf;
        bool attach;
    } forms[] = {{"rebuilt", rebuilt, false}, {"space LF", spaceLf, false}, {"attachment added", good, true}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        TMemoryStream source(Bytes(f.pdf));
        {
            TVrPDFDocument doc;
            doc.OwnActivatedSecurityHandlers = true;
            doc.Open(source);
            // Makes sure each form takes the intended road: the two altered files must raise one
            // of these flags, and the good one, which gets the attachment, must raise neither.
            ASSERT_EQ(doc.PDFFile()->XRefRebuilded() || doc.PDFFile()->PromptReassemble(), !f.attach);
            ASSERT_EQ(doc.EmptySignatureFieldCount(), 2);
            if (f.attach) {
                TVrPDFFileAttachment* a = doc.GetAttachedFile(doc.AddAttachedFile());
                a->SetFilename(u"anexo.txt");
                a->LoadFromBytes(Bytes("anexo"), 46000.5, 46000.5);
            }
            ASSERT_EQ(doc.GetEmptySignatureField(0)->FFieldName, u"Quitar");
            doc.RemoveEmptySignatureField(0, TSgPDFSignatureRemoveOption::sroFull);
            TVrPDFPublicKeySecurityHandler h;
            AddTestSignature(doc, h, signer.get());
            doc.Close(true);
        }
        // f is a reference into the array, so the difference of addresses is its index: 0, 1 or 2.
        // A loop by value would break this.
        std::string out = Dir() + "/reloaded-" + std::to_string(&f - forms) + ".pdf";
        WriteFile(out, Str(source.Bytes()));
        RunResult check = pdftest::Run("qpdf --check '" + out + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
        auto [sigs, empty] = SignedAndEmpty(out);
        EXPECT_EQ(empty, 1);
        ASSERT_EQ(sigs.size(), 1u);
        EXPECT_TRUE(sigs[0].valid && sigs[0].total) << sigs[0].text;
        TMemoryStream again(Bytes(ReadFile(out)));
        TVrPDFDocument doc;
        doc.OwnActivatedSecurityHandlers = true;
        doc.Open(again);
        EXPECT_EQ(doc.SignatureCount(), 1);
        ASSERT_EQ(doc.EmptySignatureFieldCount(), 1);
        // The count alone would also be 1 if the wrong field had been removed, so the surviving
        // one is checked by name.
        EXPECT_EQ(doc.GetEmptySignatureField(0)->FFieldName, u"Queda");
    }
}
