// The document without cryptography: records, the handler registry, what is extracted at open, the
// objects and bytes of a new signature's update, and the patching of /ByteRange and /Contents (with
// a handler that signs with fixed bytes).
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "../pdf_test_util.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

using namespace vr;
using pdftest::Bytes;
using pdftest::Str;

namespace {

// Signs with a fixed byte string and remembers the digest input it was fed.
class FixedHandler : public TVrPDFSecurityHandler {
public:
    FixedHandler() { Created(); }
    bool IsSignatureHandler() const override { return true; }
    String GetName() const override { return u"Fixed"; }
    // Runs before the document writes its own keys: in the signed bytes checked further down,
    // /SubFilter stands first in the signature dictionary, ahead of /Filter and /Type.
    void SaveCustomSignatureProps(TVrPDFDictionary* d) override {
        AddNameObjectToDictionary(d, u"SubFilter", u"test.fixed");
    }
    // Counts bytes of signature, not characters in the file. /Contents is a hex string, so a
    // window of 16 reserves 32 digits between the angle brackets.
    int32_t GetEstimatedSignatureSize(bool) override { return window; }
    // Emptied at the start of a calculation, so that fed holds the input of the last one alone and
    // can be compared with the finished file.
    void BeginHashCalculation() override { fed.clear(); }
    // start is an offset into b and count a length, so the block is b[start] up to, but not
    // including, b[start + count]. Blocks are appended in the order they come, which makes fed the
    // digest input as one continuous string.
    bool HashBlock(const uint8_t* b, int64_t start, int64_t count) override {
        fed.insert(fed.end(), b + start, b + start + count);
        ++blocks;
        return true;
    }
    // The digest is a constant and SignHash ignores what it is given. The tests look at fed to
    // learn what was covered, and at /Contents to learn where the signature went.
    void EndHashCalculation(ByteArray& h) override { h = ToBytes("digest"); }
    void SignHash(const uint8_t*, int64_t, ByteArray& s, int64_t) override { s = signature; }
    // Bytes reserved for the signature. It has to be at least the 9 bytes of "SIGNATURE": 16
    // leaves seven bytes of padding, 9 is an exact fit and 8 makes the save fail.
    int32_t window = 16;
    ByteArray signature = ToBytes("SIGNATURE");
    ByteArray fed;
    int blocks = 0;
};

// source is declared before doc, so it is built first and destroyed last. The document works on
// that stream from Open until Close, and a successful Close(true) leaves the result in it.
struct OpenDoc {
    TMemoryStream source;
    TVrPDFDocument doc;
    explicit OpenDoc(const std::string& pdf) : source(Bytes(pdf)) { doc.Open(source); }
};

// Opens the file, adds one invisible signature, saves and returns the bytes of the whole resulting
// file. The handler is passed by address and stays the caller's, so its fed can still be read
// afterwards.
std::string Sign(const std::string& pdf, FixedHandler& h, const std::function<void(TVrPDFSignature*)>& set = {}) {
    OpenDoc d(pdf);
    TVrPDFSignature* s = d.doc.GetSignatureEntry(d.doc.AddSignature());
    s->SetHandler(&h);
    s->Invisible = true;
    s->SigningTime = 46000.5;  // 2025-12-09 12:00:00
    // Runs after the defaults above, so a test can override them or set further properties. An
    // empty function is skipped, since calling one would throw std::bad_function_call.
    if (set) set(s);
    // AddSignature just records an entry. The objects are written, hashed and patched in here,
    // which is why the settings must be complete before this call.
    d.doc.Close(true);
    return Str(d.source.Bytes());
}

}  // namespace

TEST(PdfDocumentRecords, NewEntriesAndWidgetSettings) {
    TVrPDFDocument doc;
    TVrPDFSignature s(&doc);
    EXPECT_EQ(s.SignatureType, TSgPDFSignatureType::stDocument);
    EXPECT_EQ(s.Handler(), nullptr);
    EXPECT_EQ(s.LockAction, TSgPDFFieldMDPAction::fmaUnknown);
    EXPECT_EQ(s.CustomDataEncoding, TPDFStringEncoding::seHexadecimal);
    // The same number turns up as /F 132 in the widget that the signing test finds in the update.
    EXPECT_EQ(EncodeWidgetProps(s.WidgetProps()), 132);
    EXPECT_EQ(s.WidgetProps().Width, 70);
    // Quarter turns are brought into the range 0 to 270: -90 + 360 gives 270, and 450 - 360 gives
    // 90.
    for (auto [in, out] : std::vector<std::pair<int, int>>{{-90, 270}, {450, 90}, {0, 0}, {180, 180}}) {
        s.WidgetProps().SetRotate(in);
        EXPECT_EQ(s.WidgetProps().Rotate(), out);
    }
    EXPECT_THROW(s.WidgetProps().SetRotate(45), EVrPDFError);
    // The refused 45 leaves the last accepted value, 180 from the end of the loop, in place: the
    // check comes before the assignment.
    EXPECT_EQ(s.WidgetProps().Rotate(), 180);
    s.AddByteRange(0, 10);
    // With one range added, 0 is the sole valid index, and -1 and 1 are its two nearest neighbours
    // outside. The message must carry the index as it was asked for, sign included.
    for (int bad : {-1, 1}) {
        try {
            s.GetByteRanges(bad);
            ADD_FAILURE();
        } catch (const EVrPDFError& e) {
            EXPECT_EQ(e.ErrorCode(), 720899);
            EXPECT_EQ(e.Message(), u"Index out of bounds (" + WidenOf(std::to_string(bad)) + u")");
        }
    }
    EXPECT_THROW(doc.GetSignatureEntry(-1), EVrPDFError);
    // The number is how many characters to append, not the final width: "ab" and three spaces make
    // five characters. A zero fill character appends nothing.
    EXPECT_EQ(SuffixString(u"ab", 3, u' '), u"ab   ");
    EXPECT_EQ(SuffixString(u"ab", 3, 0), u"ab");
}

TEST(PdfDocumentRecords, RegistryFindsHandlersByNameAndSubFilter) {
    // Has to come before the lookups, which search the registered handlers.
    InitializeSecurityUnit();
    auto h = GetSignatureSecurityHandler(u"Adobe.PPKMS", u"adbe.pkcs7.detached");
    EXPECT_NE(dynamic_cast<TVrPDFPublicKeySecurityHandler*>(h.get()), nullptr);
    // "Standard" is a registered name, as the encryption lookup below shows, but its handler does
    // not sign. The signature lookup therefore has to look at the role of a handler as well as at
    // its name.
    try {
        GetSignatureSecurityHandler(u"Standard", u"");
        ADD_FAILURE();
    } catch (const EVrPDFError& e) {
        EXPECT_EQ(e.ErrorCode(), 721154);
        EXPECT_EQ(e.Message(), u"Security handler not found");
    }
    EXPECT_NE(dynamic_cast<TVrPDFPasswordSecurityHandler*>(GetEncryptionSecurityHandler(u"Standard", u"").get()),
              nullptr);
    EXPECT_THROW(GetEncryptionSecurityHandler(u"standard", u""), EVrPDFError);  // names match exactly
    // A registration pairs a factory with a sample object. The password handler is already
    // registered at this point, so a second entry for it is refused.
    EXPECT_THROW(RegisterSecurityHandler({[] { return std::make_unique<TVrPDFPasswordSecurityHandler>(); },
                                          std::make_shared<TVrPDFPasswordSecurityHandler>()}),
                 EVrPDFError);
    // A plain base object claims neither role and reserves no space. The refusal test further down
    // uses one as a handler that cannot sign.
    TVrPDFSecurityHandler base;
    EXPECT_FALSE(base.IsSignatureHandler());
    EXPECT_FALSE(base.IsEncryptionHandler());
    EXPECT_EQ(base.GetName(), u"");
    EXPECT_EQ(base.GetEstimatedSignatureSize(false), 0);
}

TEST(PdfDocumentOpen, PagesNamesSignaturesAndEmptyFields) {
    // Objects are numbered from 1 in the order they are added, and the references inside the
    // strings rely on that. Inserting one in the middle would shift the numbers of those after it.
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R] >> >>");       // 1
    b.Add("<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 3 /MediaBox [0 0 595 842] /Rotate 90 >>");  // 2
    b.Add("<< /Type /Page /Parent 2 0 R /Rotate 180 >>");                                         // 3
    // The four numbers of /ByteRange are two pairs of offset and length, (0, 10) and (20, 30), so
    // the range at index 1 starts at 20.
    b.Add(
        "<< /Type /Sig /Filter /Adobe.PPKMS /SubFilter /adbe.pkcs7.detached /Contents <3000> "
        "/ByteRange [0 10 20 30] /Name (Ana) /Reason (Pago) >>");               // 4
    b.Add("<< /FT /Sig /T (SIGNATURE1) /V 4 0 R /P 3 0 R /Rect [0 0 0 0] >>");  // 5
    // /SIG in capitals is still taken as a signature field. With no /V it counts as empty, and its
    // rectangle from (10, 20) to (110, 70) gives a width of 100 and a height of 50.
    b.Add(
        "<< /FT /SIG /T (Vacio) /Rect [10 20 110 70] /Ff 2 /P 3 0 R /AP << >> /Lock << /P 2 /Action /Include "
        "/Fields [(a) (b)] >> >>");                                                        // 6
    b.Add("<< /Type /Sig /Filter /Adobe.PPKMS /Contents <00> /ByteRange [0 100 200] >>");  // 7 odd ranges
    // Its /V has three numbers in /ByteRange, which cannot be paired. The field then ends up in
    // neither list: it is no signature, and having a /V it is not empty either.
    b.Add("<< /FT /Sig /T (Roto) /V 7 0 R /Kids [10 0 R] >>");                             // 8
    b.Add("<< /Kids [3 0 R 11 0 R 2 0 R] >>");                                             // 9 no /Type, cycle
    b.Add("<< /FT /Sig /T (Hijo) /V 4 0 R /Parent 8 0 R >>");                              // 10 same /V
    b.Add("<< /Type /Page /Parent 9 0 R /MediaBox [0 0 100 200] >>");                      // 11
    TMemoryStream src(Bytes(b.Build()));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    // Must precede Open, which looks up the handler named by /Filter and /SubFilter and attaches
    // it to the signature record.
    InitializeSecurityUnit();
    doc.Open(src);
    // The records come from walking /Kids, not from /Count, which says 3 here. Node 9 has no /Type
    // and is still entered as an inner node because of its /Kids.
    ASSERT_EQ(doc.PageInfoCount(), 2);  // page 3 once, page 11; the cycle back to 2 ends
    EXPECT_EQ(doc.GetPageInfo(0)->FWidth, 595);
    EXPECT_EQ(doc.GetPageInfo(0)->FHeight, 842);
    EXPECT_EQ(doc.GetPageInfo(0)->FRotate, 90);
    EXPECT_EQ(doc.GetPageInfo(1)->FHeight, 200);
    ASSERT_EQ(doc.SignatureCount(), 1);  // the odd /ByteRange is skipped, the shared /V counted once
    TVrPDFSignature* s = doc.GetSignatureEntry(0);
    EXPECT_TRUE(s->FCalculated);
    EXPECT_EQ(s->SignatureName, u"SIGNATURE1");
    EXPECT_EQ(s->AuthorName, u"Ana");
    EXPECT_EQ(s->Reason, u"Pago");
    // Pages are counted from 0 in the order of the walk, so /P 3 0 R becomes page 0. The rectangle
    // of zeros makes the signature invisible.
    EXPECT_EQ(s->Page, 0);
    EXPECT_TRUE(s->Invisible);
    ASSERT_EQ(s->GetByteRangeCount(), 2);
    EXPECT_EQ(s->GetByteRanges(1).FStartOffset, 20);
    EXPECT_NE(dynamic_cast<TVrPDFPublicKeySecurityHandler*>(s->Handler()), nullptr);
    ASSERT_EQ(doc.EmptySignatureFieldCount(), 1);
    TVrPDFSignatureInfo* e = doc.GetEmptySignatureField(0);
    EXPECT_EQ(e->FFieldName, u"Vacio");
    EXPECT_EQ(e->FOffsetX, 10);
    EXPECT_EQ(e->FWidth, 100);
    EXPECT_EQ(e->FHeight, 50);
    EXPECT_EQ(e->FFieldFlags, ffRequired);
    EXPECT_FALSE(e->FInvisible);
    EXPECT_EQ(e->FRequiredAllowedChanges, sacFillInForms);
    EXPECT_EQ(e->FRequiredLockAction, TSgPDFFieldMDPAction::fmaInclude);
    EXPECT_EQ(e->FRequiredLockFields, (std::vector<String>{u"a", u"b"}));
    // The stored name is SIGNATURE1, so finding it in lower case shows that the list compares
    // without case. New signature names are chosen against such a comparison.
    EXPECT_GE(doc.UsedSignatureNames().IndexOf(u"signature1"), 0);
    EXPECT_EQ(doc.LastObjectNum(), 11);
}

// Plain leaf pages are read aside at open and loaded from their reference only when used; the others
// (boxes given by reference or inherited) load as before. Both kinds give the same records.
TEST(PdfDocumentOpen, PagesReadAsideLoadOnFirstUse) {
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>");                    // 1
    b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 3 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 300 400] >>");  // 2
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /CropBox [10 10 500 800] /Rotate 270 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox 7 0 R >>");                          // 4 box by reference
    b.Add("<< /Type /Page /Parent 2 0 R >>");                                          // 5 inherited box
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R] >>");  // 6
    b.Add("[0 0 100 100]");                                                            // 7
    b.Add("<< /FT /Sig /T (Vacia) /P 6 0 R /Rect [1 2 3 4] >>");                       // 8
    b.Add("<< /FT /Sig /T (Otra) /P 3 0 R /Rect [5 6 7 8] >>");                        // 9
    TMemoryStream src(Bytes(b.Build()));
    TVrPDFDocument doc;
    // The walk gives objects 3, 4, 5 and 6 the indexes 0 to 3. The second mention of 3 in /Kids
    // must not shift the ones after it.
    doc.Open(src);
    ASSERT_EQ(doc.PageInfoCount(), 4);  // page 3 listed twice, counted once
    // What a record should hold right after opening. cropURX is 0 for the pages without a
    // /CropBox, so a missing crop box is not filled in from the media box.
    struct Want {
        int32_t width, height, rotate;
        long double cropURX;
        bool loaded, annots;
    } want[] = {{595, 842, 270, 500, false, false},
                {100, 100, 0, 0, true, false},
                {300, 400, 0, 0, true, false},
                {612, 792, 0, 0, true, true}};  // loaded at open for its widgets
    for (int32_t i = 0; i < 4; ++i) {
        TVrPDFPageInfo* p = doc.GetPageInfo(i);
        const Want& w = want[i];
        // Reading these members must not itself load a page. Page 0 is checked again below and has
        // to be still unloaded after this loop.
        EXPECT_EQ(std::make_tuple(p->FWidth, p->FHeight, p->FRotate, p->FCropURX, p->PageLoaded(), p->HasAnnots()),
                  std::make_tuple(w.width, w.height, w.rotate, w.cropURX, w.loaded, w.annots))
            << i;
    }
    ASSERT_EQ(doc.EmptySignatureFieldCount(), 2);
    // Keyed by field name, so that the checks do not depend on the order in which the empty fields
    // are listed.
    std::map<String, int32_t> pageOf;
    for (int32_t i = 0; i < 2; ++i)
        pageOf[doc.GetEmptySignatureField(i)->FFieldName] = doc.GetEmptySignatureField(i)->FPage;
    EXPECT_EQ(pageOf[u"Vacia"], 3);
    EXPECT_EQ(pageOf[u"Otra"], 0);  // found by its reference while the page record is not loaded
    // Loading the page read aside gives the object the table holds (the one the field points at), and
    // it stays that object, changes included.
    TVrPDFPageInfo* first = doc.GetPageInfo(0);
    ASSERT_FALSE(first->PageLoaded());
    // The page is reached first through the /P of the field and then through the page record. Both
    // must end at one object in memory, otherwise a change made through one path would be lost to
    // the other.
    TVrPDFDictionary* viaField = nullptr;
    for (int32_t i = 0; i < 2; ++i) {
        if (doc.GetEmptySignatureField(i)->FFieldName == u"Otra")
            viaField = As<TVrPDFDictionary>(
                ResolveEntry(As<TVrPDFDictionary>(doc.GetEmptySignatureField(i)->FAnnotObject), "P"));
    }
    TVrPDFDictionary* page = first->PageObj();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, viaField);
    EXPECT_TRUE(first->PageLoaded());
    // The parent of a page dictionary is the indirect object that wraps it, and this is where its
    // number, 3, can be read back.
    EXPECT_EQ(As<TVrPDFIndirect>(page->Parent())->ObjNumber(), 3);
    // A marker that was not in the file. Finding the 7 again through a later PageObj call proves
    // that the page was not read a second time from its bytes.
    page->AddInt(u"StructParents", 7, true);
    EXPECT_EQ(doc.GetPageInfo(0)->PageObj(), page);
    EXPECT_EQ(GetIntObjectFromDictionary(doc.GetPageInfo(0)->PageObj(), u"StructParents", 0), 7);
    EXPECT_TRUE(doc.GetPageInfo(0)->IsPage(page));
    EXPECT_FALSE(doc.GetPageInfo(1)->IsPage(page));
}

// A page in the plainest form is read aside from a scan of its bytes instead of a parse; the same page
// with its /Type touching its key (which only the parse takes) must give the same record.
TEST(PdfDocumentOpen, PagesScannedGiveTheRecordsOfPagesParsed) {
    // Each string is the variable part of one page. Object 4 is the number 45 and object 5 the
    // array [0 0 9 9], so references to them test values that a scan of the page's own bytes
    // cannot know. The others vary number forms, repeated keys, arrays of the wrong length, wrong
    // kinds and a nested dictionary with the same keys.
    const char* pages[] = {
        "/MediaBox [0 0 595 842]",
        "/MediaBox [ -10.5 .5\t612 792.25 ] /CropBox [10 10 500 800] /Rotate -90",
        "/MediaBox [0 0 612 792] /Rotate 90.5",
        "/MediaBox [0 0 612 792] /Annots [] /Rotate 180",
        "/MediaBox [0 0 612 792] /Annots null",
        "/MediaBox [0 0 1 1] /MediaBox [0 0 2 2] /Rotate 90 /Rotate 270",
        "/MediaBox [0 0 612]",
        "/MediaBox [0 0 612 792 5]",
        "/MediaBox [0 0 612 792] /CropBox [1 2 3]",
        "/MediaBox [0 0 612 792] /Rotate 4 0 R",
        "/MediaBox [0 0 612 5 0 R]",
        "/MediaBox 5 0 R",
        "/MediaBox [0 0 612 792] /Rotate /Ninety",
        "/MediaBox [0 0 (612) 792]",
        "/MediaBox [0 0 612 792] /Extra << /MediaBox [1 1 1 1] /Type /Pages >>",
    };
    // Opens a one-page document and turns the page record into a line of text, so that two records
    // can be compared at once. The parent node has a /MediaBox of 300 by 400 for pages to inherit.
    auto record = [](const std::string& page) {
        pdftest::PdfBuilder b;
        b.Add("<< /Type /Catalog /Pages 2 0 R >>");
        b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
        b.Add(page);
        b.Add("45");
        b.Add("[0 0 9 9]");
        TMemoryStream src(Bytes(b.Build()));
        TVrPDFDocument doc;
        doc.Open(src);
        EXPECT_EQ(doc.PageInfoCount(), 1);
        // EXPECT does not stop the function and ASSERT cannot be used where a value is returned,
        // so this return keeps GetPageInfo(0) from running without a record.
        if (doc.PageInfoCount() != 1) return std::string();
        TVrPDFPageInfo* p = doc.GetPageInfo(0);
        std::ostringstream o;
        // Seventeen significant digits tell any two different doubles apart, so a small difference
        // in how the two readers convert a number such as 792.25 would show.
        o.precision(17);
        o << static_cast<double>(p->FMediaLLX) << ' ' << static_cast<double>(p->FMediaLLY) << ' '
          << static_cast<double>(p->FMediaURX) << ' ' << static_cast<double>(p->FMediaURY) << " crop "
          << static_cast<double>(p->FCropLLX) << ' ' << static_cast<double>(p->FCropLLY) << ' '
          << static_cast<double>(p->FCropURX) << ' ' << static_cast<double>(p->FCropURY) << " size " << p->FWidth << 'x'
          << p->FHeight << " rotate " << p->FRotate << " loaded " << p->PageLoaded() << " annots " << p->HasAnnots();
        return o.str();
    };
    for (const char* entries : pages) {
        SCOPED_TRACE(entries);
        // The two pages differ in one space, "/Type /Page" against "/Type/Page". PageLoaded is
        // part of the text, so both ways must also agree on whether the page is left for later.
        std::string scanned = record("<< /Type /Page /Parent 2 0 R " + std::string(entries) + " >>");
        std::string parsed = record("<< /Type/Page /Parent 2 0 R " + std::string(entries) + " >>");
        EXPECT_EQ(scanned, parsed);
    }
}

TEST(PdfDocumentOpen, LastObjectNumberAndLinearization) {
    // /Size is one more than the highest number in use, so 20 gives 19 even though just three
    // objects exist. Without the change, three objects give 3.
    struct Case {
        std::string extra;
        int objects;
        int expected;
    } cases[] = {{" /Size 20", 3, 19}, {"", 3, 3}};
    for (const Case& c : cases) {
        pdftest::PdfBuilder b = pdftest::OnePage();
        // Cutting the list to three drops the objects the page used, so its body is replaced by
        // one that refers to nothing beyond the page tree.
        b.bodies.resize(static_cast<size_t>(c.objects));
        b.bodies[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>";
        std::string pdf = b.Build();
        if (!c.extra.empty()) pdf = std::regex_replace(pdf, std::regex("/Size \\d+"), c.extra.substr(1));
        TMemoryStream src(Bytes(pdf));
        TVrPDFDocument doc;
        doc.Open(src);
        EXPECT_EQ(doc.LastObjectNum(), c.expected);
    }
    // A dictionary with /Linearized 1 must have its other keys, and the one without /H fails the
    // open. With 2 in place of 1 the same absence does no harm: the file opens as an ordinary one.
    // The values are not held against the file, as /L 100 is shorter than the file itself.
    for (auto [dict, ok, lin] : std::vector<std::tuple<std::string, bool, bool>>{
             {"<< /Linearized 1 /L 100 /O 2 /E 50 /N 1 /T 90 /H [10 20] >>", true, true},
             {"<< /Linearized 1 /L 100 /O 2 /E 50 /N 1 /T 90 >>", false, false},
             {"<< /Linearized 2 >>", true, false}}) {
        pdftest::PdfBuilder b;
        b.Add(dict);
        b.Add("<< /Type /Catalog /Pages 3 0 R >>");
        b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
        // Object 1 is the linearization dictionary here, so the catalog is object 2.
        b.root = 2;
        TMemoryStream src(Bytes(b.Build()));
        TVrPDFDocument doc;
        if (!ok) {
            try {
                doc.Open(src);
                ADD_FAILURE();
            } catch (const EVrPDFDocumentError& e) {
                EXPECT_EQ(e.Message(), u"Invalid linearization dictionary");
            }
            continue;
        }
        doc.Open(src);
        EXPECT_EQ(doc.Linearized(), lin);
    }
}

TEST(PdfDocumentSign, UpdateHoldsTheObjectsInOrderWithTheirExactBytes) {
    pdftest::PdfBuilder b = pdftest::OnePage();
    std::string original = b.Build();
    FixedHandler h;
    std::string out = Sign(original, h, [](TVrPDFSignature* s) {
        s->Reason = u"Pago";
        s->Location = u"Madrid";
    });
    // Signing appends. The original must remain as an unchanged prefix, as earlier signatures and
    // the old cross-reference offsets depend on its bytes.
    ASSERT_EQ(out.compare(0, original.size(), original), 0);
    std::string update = out.substr(original.size());
    // New objects 6..12 after the last number 5: form, fields, encoding, two fonts, field, signature.
    size_t at = 0;
    for (int n = 6; n <= 12; ++n) {
        // The line break in front of the number keeps a search for 6 from matching the tail of a
        // number such as 16.
        size_t next = update.find("\n" + std::to_string(n) + " 0 obj\r\n", at);
        EXPECT_NE(next, std::string::npos) << n;
        if (n != 12) at = next;  // in number order, the rewritten page before the signature
    }
    EXPECT_NE(update.find("7 0 obj\r\n[\r\n11 0 R\r\n]\r\nendobj"), std::string::npos) << update;
    // The highest new object is 12, so /Size is 13.
    EXPECT_NE(update.find("/Size 13"), std::string::npos);
    EXPECT_NE(update.find("/Helv 0 Tf 0 g "), std::string::npos);
    // The order of the keys is part of the check. An invisible signature still gets a widget, with
    // an empty appearance and a rectangle of zeros, and /V leads to the signature object 12.
    EXPECT_NE(
        update.find("<<\r\n/FT /Sig\r\n/T (Signature1)\r\n/Type /Annot\r\n/Subtype /Widget\r\n/F 132\r\n/P 3 0 R\r\n"
                    "/AP <<\r\n>>\r\n/Rect [0 0 0 0]\r\n/V 12 0 R\r\n>>\r\nendobj"),
        std::string::npos)
        << update;
    std::smatch m;
    // The first group is the whole window, 32 digits for 16 bytes. The second is /ByteRange along
    // with the spaces that follow its bracket.
    std::string sigRe =
        "12 0 obj\r\n<<\r\n/SubFilter /test.fixed\r\n/Filter /Fixed\r\n/Type /Sig\r\n/Contents <([0-9A-F]{32})>\r\n"
        "/ByteRange (\\[[^\\]]*\\] *)\r\n/Name \\(Not specified\\)\r\n/M \\(D:20251209120000Z\\)\r\n"
        "/Location \\(Madrid\\)\r\n/Reason \\(Pago\\)\r\n>>\r\nendobj";
    ASSERT_TRUE(std::regex_search(update, m, std::regex(sigRe))) << update;
    EXPECT_EQ(m[1].str(), "5349474E415455524500000000000000");  // "SIGNATURE", zero padded
    std::string br = m[2].str();
    // The place for /ByteRange has a fixed width, filled up with spaces. Its numbers are known
    // only once the update is laid out, and writing them must not move a byte, or the offsets they
    // state would be off.
    EXPECT_EQ(br.size(), 46u);
    // The digest covers everything but the /Contents window, with the patched /ByteRange.
    size_t p = out.find("/Contents <") + 10;
    size_t c = 34;
    EXPECT_EQ(br.substr(0, br.find(']') + 1),
              "[0 " + std::to_string(p) + " " + std::to_string(p + c) + " " + std::to_string(out.size() - p - c) + "]");
    EXPECT_EQ(Str(h.fed), out.substr(0, p) + out.substr(p + c));
    // The page is rewritten although nothing in it changed, and the widget is in no /Annots.
    EXPECT_NE(update.find("3 0 obj"), std::string::npos);
    EXPECT_EQ(update.find("/Annots"), std::string::npos);
}

TEST(PdfDocumentSign, ExistingFormAndNamesAndPages) {
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 1 /DR << >> >> >>");
    b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    for (int i = 0; i < 3; ++i)
        b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    b.Add("<< /FT /Sig /T (SIGNATURE1) >>");
    // A page number outside the document is moved to the nearest end: 7 becomes the last page,
    // object 5, and -3 the first, object 3.
    for (auto [page, holder] : std::vector<std::pair<int, int>>{{7, 5}, {-3, 3}}) {
        FixedHandler h;
        // The init-capture makes a copy of the structured binding, since before C++20 a lambda
        // could not capture such a name directly.
        std::string out = Sign(b.Build(), h, [page = page](TVrPDFSignature* s) { s->Page = page; });
        std::string update = out.substr(b.Build().size());
        EXPECT_NE(update.find("/T (Signature2)"), std::string::npos) << "names compare without case";
        EXPECT_NE(update.find("/P " + std::to_string(holder) + " 0 R"), std::string::npos);
        // The form had /SigFlags 1. The new value keeps that bit and adds 2, which in PDF asks for
        // the file to be changed by appending alone.
        EXPECT_NE(update.find("/SigFlags 3"), std::string::npos);
        EXPECT_EQ(update.find("/ZapfDingbats"), std::string::npos) << "a form with /DR gets no fonts";
        // The form and its array are already there, so the new field gets number 7, the first
        // after the existing 6. It goes behind the field that was there before.
        EXPECT_NE(update.find("/Fields [6 0 R 7 0 R\r\n]"), std::string::npos) << update;
    }
    // No pages: a field without widget keys.
    pdftest::PdfBuilder none;
    none.Add("<< /Type /Catalog /Pages 2 0 R >>");
    none.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    FixedHandler h;
    std::string out = Sign(none.Build(), h);
    // /V follows /T at once: no annotation type, page or rectangle is written when there is no
    // page to place a widget on.
    EXPECT_NE(out.find("<<\r\n/FT /Sig\r\n/T (Signature1)\r\n/V "), std::string::npos);
}

TEST(PdfDocumentSign, WindowSizeAndHexTexts) {
    FixedHandler exact;
    exact.window = 9;  // "SIGNATURE" fills it exactly
    std::string out = Sign(pdftest::OnePage().Build(), exact, [](TVrPDFSignature* s) {
        s->UseHexEncoding = true;
        s->AuthorName = u"Ana";
    });
    // Nine bytes give 18 digits and no padding. The text is hex too: "Ana" is 41, 6E and 61.
    EXPECT_NE(out.find("/Contents <5349474E4154555245>"), std::string::npos);
    EXPECT_NE(out.find("/Name <416E61>"), std::string::npos);
    FixedHandler small;
    // One byte less than the signature needs. OpenDoc is used directly, because the document and
    // its stream have to be looked at after the exception.
    small.window = 8;
    OpenDoc d(pdftest::OnePage().Build());
    std::string before = Str(d.source.Bytes());
    TVrPDFSignature* s = d.doc.GetSignatureEntry(d.doc.AddSignature());
    s->SetHandler(&small);
    s->Invisible = true;
    try {
        d.doc.Close(true);
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.ErrorCode(), 721180);
    }
    // The failed Close(true) leaves the document open, so it is closed again, this time without
    // saving.
    d.doc.Close(false);
    EXPECT_EQ(Str(d.source.Bytes()), before) << "a failed save never reaches the caller's stream";
    FixedHandler extra;
    std::string spaced = Sign(pdftest::OnePage().Build(), extra, [](TVrPDFSignature* s) { s->ExtraSpace = 1000; });
    size_t p = spaced.find("/Contents <") + 11;
    // ExtraSpace is added in bytes to the handler's estimate: 16 + 1000 is 1016 bytes, or 2032
    // digits.
    EXPECT_EQ(spaced.find('>', p) - p, 2u * (16 + 1000));
}

TEST(PdfDocumentSign, RefusalsBeforeAnythingIsWritten) {
    OpenDoc d(pdftest::OnePage().Build());
    TVrPDFSignature* s = d.doc.GetSignatureEntry(d.doc.AddSignature());
    s->Invisible = true;
    try {
        d.doc.Close(true);
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.Message(), u"Security handler is not assigned");
    }
    TVrPDFSecurityHandler notForSigning;
    // The same entry is used again. The first refusal left both the document and the entry usable,
    // so that a handler can still be assigned and the save repeated.
    s->SetHandler(&notForSigning);
    try {
        d.doc.Close(true);
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.Message(), u"Security handler not intended for signing");
    }
    pdftest::PdfBuilder enc = pdftest::OnePage();
    enc.trailerExtra = " /Encrypt 99 0 R";  // does not resolve, still refused
    TMemoryStream src(Bytes(enc.Build()));
    TVrPDFDocument doc;
    doc.Open(src);
    EXPECT_TRUE(doc.Encrypted());
    try {
        // Encryption is refused when the entry is added, not at Close, so no signature entry comes
        // into being.
        doc.AddSignature();
        ADD_FAILURE();
    } catch (const EVrPDFDocumentError& e) {
        EXPECT_EQ(e.ErrorCode(), 721169);
    }
}

TEST(PdfDocumentSign, TwoEntriesMakeTwoUpdatesTheSecondCoveringTheFirst) {
    OpenDoc d(pdftest::OnePage().Build());
    FixedHandler h1, h2;
    // Each entry has its own handler, so the digest input of each update is kept apart.
    for (FixedHandler* h : {&h1, &h2}) {
        TVrPDFSignature* s = d.doc.GetSignatureEntry(d.doc.AddSignature());
        s->SetHandler(h);
        s->Invisible = true;
    }
    d.doc.Close(true);
    std::string out = Str(d.source.Bytes());
    EXPECT_NE(out.find("/T (Signature1)"), std::string::npos);
    EXPECT_NE(out.find("/T (Signature2)"), std::string::npos);
    // The second update is appended last, so the last /Contents in the file is the one of the
    // second signature.
    size_t second = out.rfind("/Contents <");
    EXPECT_GT(h2.fed.size(), h1.fed.size());
    // The second digest runs from the first byte up to its own window without a gap. The first
    // signature lies inside that stretch with its value filled in, so the first update must be
    // finished before the second is hashed.
    EXPECT_EQ(Str(h2.fed).substr(0, second + 10), out.substr(0, second + 10));
}

TEST(PdfDocumentSign, CloseWithoutEntriesRewritesWhole) {
    std::string original = pdftest::OnePage().Build();
    TMemoryStream src(Bytes(original));
    TVrPDFDocument doc;
    doc.Open(src);
    doc.Close(true);
    std::string out = Str(src.Bytes());
    // Without an entry there is nothing to append to, and the document is written anew. The lack
    // of /Prev shows a single section with no link to an older one, and the header keeps its
    // version.
    EXPECT_NE(out, original);
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    EXPECT_EQ(out.rfind("%PDF-1.4", 0), 0u);
}
