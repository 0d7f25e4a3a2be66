// Damaged and crafted files: repaired by scanning where that is possible, refused with an error (never a
// hang or a crash) where it is not.
#include <gtest/gtest.h>
#include <unistd.h>

#include "pdf_test_util.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_values.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Loaded;
using pdftest::Str;

// Loads and walks the page tree; answers the page count found.
int CountPages(TVrPDFFile& f) {
    auto* root = As<TVrPDFRef>(f.Trailer()->GetItemByName("Root"));
    if (!root || !root->loadObj()) return -1;
    auto* catalog = As<TVrPDFDictionary>(root->loadObj()->Obj());
    auto* pages = GetDictionaryObjectFromDictionary(catalog, u"Pages");
    if (!pages) return -1;
    auto* kids = GetArrayObjectFromDictionary(pages, u"Kids");
    int n = 0;
    for (int64_t i = 0; kids && i < kids->Count(); ++i) {
        auto* r = As<TVrPDFRef>(kids->getItems(i));
        if (r && r->loadObj() && As<TVrPDFDictionary>(r->loadObj()->Obj())) ++n;
    }
    return n;
}

TEST(PdfDamaged, RepairedByScanning) {
    std::vector<long> offs;
    long xref = 0;
    std::string good = pdftest::OnePage().Build(&offs, &xref);
    struct Case {
        const char* name;
        std::string data;
    } cases[] = {
        {"wrong startxref",
         [&] {
             std::string d = good;
             size_t p = d.rfind("startxref\r\n") + 11;
             d.replace(p, std::to_string(xref).size(), "77");
             return d;
         }()},
        {"offsets shifted",
         [&] {
             std::string d = good;
             d.insert(offs[0], "% a comment that moves every object\n");
             return d;
         }()},
        {"junk after %%EOF", good + std::string(3000, 'x') + "\n"},
        {"no final line end", good.substr(0, good.size() - 2)},
        {"no %%EOF", good.substr(0, good.rfind("%%EOF"))},
        {"missing trailer", good.substr(0, static_cast<size_t>(xref))},
        {"truncated", good.substr(0, static_cast<size_t>(offs[4]) + 20)},
        {"cycle of /Prev",
         [&] {
             std::string d = good;
             size_t p = d.rfind(">>\r\nstartxref");
             d.insert(p, " /Prev " + std::to_string(xref));
             return d;
         }()},
        {"bad entry line",
         [&] {
             std::string d = good;
             size_t p = d.find("0000000000 65535 f\r\n") + 20;
             d.replace(p, 10, "00000abcde");
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l(c.data);
        ASSERT_NO_THROW(l.file.Load());
        EXPECT_EQ(CountPages(l.file), 1);
        auto* content = l.file.FindObj(4, 0);
        if (std::string(c.name) != "truncated") {
            ASSERT_NE(content, nullptr);
            auto* st = As<TVrPDFStream>(content->loadObj()->Obj());
            ASSERT_NE(st, nullptr);
            EXPECT_NE(Str(st->rStream()).find("Hola mundo"), std::string::npos);
        }
        std::string name = c.name;
        if (name != "junk after %%EOF" && name != "no final line end") {
            EXPECT_TRUE(l.file.PromptReassemble());
        }
    }
    // A good file is neither rebuilt nor marked.
    Loaded ok(good);
    ok.file.Load();
    EXPECT_FALSE(ok.file.XRefRebuilded());
    EXPECT_FALSE(ok.file.PromptReassemble());
}

TEST(PdfDamaged, WrongOffsetFindsTheLastDefinition) {
    // Entry 5 points at object 4; the file defines 5 twice and the last one wins after the rescan.
    auto b = pdftest::OnePage();
    std::vector<long> offs;
    std::string d = b.Build(&offs);
    char wrong[11];
    std::snprintf(wrong, sizeof wrong, "%010ld", offs[3]);
    size_t entry5 = d.find("xref\r\n") + 6 + 5 + 20 * 5;
    d.replace(entry5, 10, wrong);
    size_t x = d.find("xref\r\n");
    std::string later = "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>\nendobj\n";
    d.insert(x, later);
    // Keep the table offset right for the insertion.
    size_t sx = d.rfind("startxref\r\n") + 11;
    size_t se = d.find("\r\n", sx);
    d.replace(sx, se - sx, std::to_string(x + later.size()));
    Loaded l(d);
    l.file.Load();
    // Entries 4 and 5 share an offset: only 4 matches the header there, so 5 leaves the table ...
    EXPECT_EQ(l.file.FindObj(5, 0), nullptr);
    EXPECT_NE(l.file.FindObj(4, 0), nullptr);
    // ... and a reference to it rebuilds the table by scanning.
    auto* ref = new TVrPDFRef(&l.file);
    ref->SetNumbers(5, 0);
    auto* font = ref->loadObj();
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(l.file.XRefRebuilded());
    auto* fd = As<TVrPDFDictionary>(font->Obj());
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(As<TVrPDFName>(fd->GetItemByName("BaseFont"))->NameStr(), "Courier");
}

TEST(PdfDamaged, CraftedCyclesAndDepthGiveErrors) {
    struct Case {
        const char* name;
        std::vector<std::string> bodies;
        int load;
    } cases[] = {
        {"self-referencing /Length", {"<< /Type /Catalog >>", "<< /Length 2 0 R >>\nstream\nabc\nendstream"}, 2},
        {"mutual /Length",
         {"<< /Type /Catalog >>", "<< /Length 3 0 R >>\nstream\nabc\nendstream",
          "<< /Length 2 0 R >>\nstream\nabc\nendstream"},
         2},
        {"chain of /Length references",
         [] {
             std::vector<std::string> v{"<< /Type /Catalog >>"};
             for (int i = 2; i < 300; ++i) {
                 v.push_back("<< /Length " + std::to_string(i + 1) + " 0 R >>\nstream\nabc\nendstream");
             }
             v.push_back("3");
             return v;
         }(),
         2},
        {"deep arrays", {"<< /Type /Catalog >>", std::string(100000, '[') + std::string(100000, ']')}, 2},
        {"deep dictionaries",
         {"<< /Type /Catalog >>",
          [] {
              std::string s;
              for (int i = 0; i < 100000; ++i)
                  s += "<</A ";
              return s;
          }()},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pdftest::PdfBuilder b;
        for (const auto& body : c.bodies)
            b.Add(body);
        Loaded l(b.Build());
        ASSERT_NO_THROW(l.file.Load());
        TVrPDFRef* r = l.file.FindObj(c.load, 0);
        ASSERT_NE(r, nullptr);
        if (std::string(c.name).find("Length") != std::string::npos) {
            // A length that cannot be resolved is found by scanning for endstream, as a wrong one is.
            TVrPDFIndirect* ind = r->loadObj();
            ASSERT_NE(ind, nullptr);
            auto* st = As<TVrPDFStream>(ind->Obj());
            ASSERT_NE(st, nullptr);
            EXPECT_EQ(pdftest::Str(st->rStream()), "abc");
            EXPECT_TRUE(l.file.PromptReassemble());
        } else {
            // Either refused outright, or (after the rescan skipped the object) not available.
            try {
                EXPECT_EQ(r->loadObj(), nullptr);
            } catch (const EVrPDFError&) {
            }
        }
        EXPECT_NE(l.file.FindObj(1, 0)->loadObj(), nullptr);
    }
    // References that point at each other are values, not loads: following them is the caller's
    // choice, and one step at a time never loops.
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Next 2 0 R >>");
    b.Add("[3 0 R]");
    b.Add("[2 0 R]");
    Loaded l(b.Build());
    l.file.Load();
    auto* two = As<TVrPDFArray>(l.file.FindObj(2, 0)->loadObj()->Obj());
    ASSERT_NE(two, nullptr);
    auto* three = As<TVrPDFRef>(two->getItems(0))->loadObj();
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(As<TVrPDFRef>(As<TVrPDFArray>(three->Obj())->getItems(0))->loadObj()->ObjNumber(), 2);
}

TEST(PdfDamaged, ObjectStreamHoldingItself) {
    // Object 2 is listed as a member of object stream 2.
    std::string objstm = "2 0 << /A 1 >>";
    std::string head = "%PDF-1.5\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    std::string x1 = std::to_string(head.size());
    std::string rows;
    auto row = [&](int t, int f2, int f3) {
        rows.push_back(static_cast<char>(t));
        rows.push_back(static_cast<char>(f2 >> 8));
        rows.push_back(static_cast<char>(f2 & 0xFF));
        rows.push_back(static_cast<char>(f3));
    };
    row(0, 0, 0);
    row(1, static_cast<int>(9), 0);
    row(2, 2, 0);
    int xpos = static_cast<int>(head.size());
    row(1, xpos, 0);
    std::string data = head + "3 0 obj\n<< /Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R /Length " +
                       std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
                       std::to_string(xpos) + "\n%%EOF\n";
    Loaded l(data);
    ASSERT_NO_THROW(l.file.Load());
    TVrPDFRef* r = l.file.FindObj(2, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_THROW(r->loadObj(), EVrPDFError);
    (void)objstm;
}

TEST(PdfDamaged, FlateAndPredictors) {
    // Rows of the Up predictor add to the row above; a bad filter byte or row size is refused.
    ByteArray rows = {2, 1, 2, 3, 2, 1, 1, 1};
    ByteArray out;
    DecodePNG(rows, 0, 8, out, 3);
    EXPECT_EQ(out, (ByteArray{1, 2, 3, 2, 3, 4}));
    EXPECT_THROW(DecodePNG(rows, 0, 7, out, 3), EVrPDFError);
    ByteArray bad = {5, 0, 0, 0};
    try {
        DecodePNG(bad, 0, 4, out, 3);
        ADD_FAILURE();
    } catch (const EVrPDFError& e) {
        EXPECT_EQ(e.Message(), u"Unsupported PNG predictor: 5");
    }
    EXPECT_THROW(DecodePNG(rows, 0, 8, out, 0), EVrPDFError);
    // Paeth, Sub and Average rows against a straightforward reference computation.
    ByteArray pr = {1, 10, 5, 3, 3, 1, 2, 3, 4, 7, 7, 7};
    DecodePNG(pr, 0, 12, out, 3);
    ByteArray expect(9);
    expect[0] = 10;
    expect[1] = 15;
    expect[2] = 18;
    expect[3] = 1 + 10 / 2;
    expect[4] = static_cast<uint8_t>(2 + (expect[3] + 15) / 2);
    expect[5] = static_cast<uint8_t>(3 + (expect[4] + 18) / 2);
    expect[6] = static_cast<uint8_t>(7 + PaethPredictor(0, expect[3], 0));
    expect[7] = static_cast<uint8_t>(7 + PaethPredictor(expect[6], expect[4], expect[3]));
    expect[8] = static_cast<uint8_t>(7 + PaethPredictor(expect[7], expect[5], expect[4]));
    EXPECT_EQ(out, expect);
}

// Found by mutation: an object stream whose header breaks after one pair used to leave half-built
// member lists behind, and the next lookup read past them.
TEST(PdfDamaged, ObjectStreamWithBrokenHeaderFailsCleanlyTwice) {
    std::string head = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::string d = head;
    int o1 = static_cast<int>(d.size());
    d += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    int o2 = static_cast<int>(d.size());
    std::string members = "3 0 (x) << /A 1 >>";
    d += "2 0 obj\n<< /Type /ObjStm /N 2 /First 4 /Length " + std::to_string(members.size()) + " >>\nstream\n" +
         members + "\nendstream\nendobj\n";
    int o5 = static_cast<int>(d.size());
    auto row = [](int t, int f2, int f3) {
        return std::string{static_cast<char>(t), static_cast<char>(f2 >> 8), static_cast<char>(f2 & 0xFF),
                           static_cast<char>(f3)};
    };
    std::string rows = row(0, 0, 0) + row(1, o1, 0) + row(1, o2, 0) + row(2, 2, 0) + row(2, 2, 1) + row(1, o5, 0);
    d += "5 0 obj\n<< /Type /XRef /Size 6 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size()) +
         " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(o5) + "\n%%EOF\n";
    Loaded l(d);
    l.file.Load();
    EXPECT_TRUE(l.file.ContainsObjectStreams());
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_THROW(l.file.LoadObjFromObjStream(3, 2, 0), EVrPDFError);
        EXPECT_THROW(l.file.LoadObjFromObjStream(4, 2, 1), EVrPDFError);
    }
}

TEST(PdfDamaged, RebuildTakesTheTrailerOfACrossReferenceStream) {
    if (!pdftest::HaveTool("python3")) GTEST_SKIP();
    std::string d = pdftest::TempDir() + "/rebuild-xs";
    pdftest::Run("mkdir -p '" + d + "'");
    pdftest::Run("python3 '" + std::string(VX_SOURCE_DIR) + "/tests/signing/pdf/make_fixtures.py' '" + d + "'");
    std::string data = pdftest::ReadFile(d + "/xrefstm.pdf");
    ASSERT_FALSE(data.empty());
    size_t p = data.rfind("startxref\n") + 10;
    data.replace(p, data.find('\n', p) - p, "3");  // points at nothing useful
    Loaded l(data);
    l.file.Load();
    EXPECT_TRUE(l.file.XRefRebuilded());
    EXPECT_TRUE(l.file.XRefStreamsUsed());
    ASSERT_NE(l.file.Trailer(), nullptr);
    EXPECT_NE(l.file.Trailer()->GetItemByName("W"), nullptr);
    EXPECT_EQ(CountPages(l.file), 1);
}

// A classic file whose startxref points at an object: the failed attempt to read a cross-reference
// stream there must not leave its traces, and the rebuilt file is written whole (a stream section
// with /Prev into the old classic table would give a file readers cannot open).
TEST(PdfDamaged, RebuiltFileIsWrittenWholeWithoutTracesOfTheFailedParse) {
    std::vector<long> offsets;
    std::string data = pdftest::OnePage("Reconstruida").Build(&offsets);
    size_t p = data.rfind("startxref\r\n") + 11;
    data.replace(p, data.find('\r', p) - p, std::to_string(offsets[2]));  // "3 0 obj": a number first
    Loaded l(data);
    l.file.Load();
    EXPECT_TRUE(l.file.XRefRebuilded());
    EXPECT_FALSE(l.file.XRefStreamsUsed());
    TVrPDFIndirect* root = As<TVrPDFRef>(l.file.Trailer()->GetItemByName("Root"))->loadObj();
    AddNameObjectToDictionary(As<TVrPDFDictionary>(root->Obj()), u"PageMode", u"UseNone");
    root->Obj()->Refresh();
    root->XrefAdd();
    l.file.Save();
    std::string out = l.Text();
    EXPECT_EQ(out.rfind("%PDF-1.4", 0), 0u) << "written whole";
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    EXPECT_EQ(out.find("/XRef"), std::string::npos);
    if (pdftest::HaveTool("qpdf")) {
        std::string path = pdftest::TempDir() + "/rebuilt-written-" + std::to_string(::getpid()) + ".pdf";
        pdftest::WriteFile(path, out);
        auto check = pdftest::Run("qpdf --check '" + path + "'");
        EXPECT_EQ(check.rc, 0) << check.out;
        EXPECT_NE(pdftest::Run("qpdf --show-object=1 '" + path + "'").out.find("/PageMode /UseNone"),
                  std::string::npos);
    }
}

}  // namespace
