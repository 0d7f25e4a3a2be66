// A full rewrite copies the objects it has not read as they stand when their text is plain, and reads
// and renders the others. Both ways must give the same bytes; qpdf must read every object of the
// rewritten file as it reads the original.
#include <gtest/gtest.h>

#include <cstring>

#include "pdf_test_util.h"

namespace {

using namespace vr;
using pdftest::Loaded;

// Compares two routes through a full rewrite: taking an object's text as it stands, or reading and
// rendering it. Document wraps each case as object 4 of a small file, and Rewritten saves that
// file with copying on or off; an object still unread after the save shows that it was copied.
// Further tests vary the header, use real files and let qpdf compare objects. The last two check
// that SettleAfterRewrite leaves the file in the state a fresh load of the new bytes would have.
struct Case {
    const char* name;
    std::string body;
    bool copied;  // taken as it stands (left unread by the rewrite)
};

// A stream object whose /Length is the content's size plus delta.
std::string Stream(const std::string& content, const std::string& extra = "", const std::string& afterKeyword = "\n",
                   const std::string& beforeEnd = "\n", long delta = 0) {
    // The size is made signed before delta is added, since delta may be negative: "hello" with -2
    // declares 3. The line end before endstream is not counted.
    return "<< /Length " + std::to_string(static_cast<long>(content.size()) + delta) + extra + " >>\nstream" +
           afterKeyword + content + beforeEnd + "endstream";
}

// The flag says which route is expected, and both routes must give the same bytes either way. A
// key touching its value is not plain because rendering puts a blank there, and a hex string with
// blanks is not because reading drops them. The binary case passes its size of 16, as it holds a
// zero byte that would otherwise end the text.
std::vector<Case> Cases() {
    return {
        {"stream after LF", Stream("hello"), true},
        {"stream after CR LF, filter", Stream("xxxxx", " /Filter /FlateDecode", "\r\n", "\r\n"), true},
        {"empty stream", Stream(""), true},
        {"stream with several items under a key", Stream("hello", " /W [1 2 1]"), true},
        {"binary content with endobj in it", Stream(std::string("a\nendobj\n\x01\xFF>>b\0c", 16)), true},
        {"font dictionary", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", true},
        {"values of every kind",
         "<< /A [5 0 R] /B << /C (text (nested) \\) ok) /D <0A1b> >> /E true /F null /G -1.5 /H .5 /I 3 0 R >>", true},
        {"white space kept as written", "<<  /A /B  /C 1/D 2\t>>", true},
        {"nested arrays", "<< /K [[1 2 /N [3] <ab>(s)]] >>", true},
        {"key touching its value", "<</Type/Font>>", false},
        {"two spaces after a key", "<< /A  1 >>", false},
        {"several items under a key", "<< /A [1 2 3] >>", true},
        {"page boxes and kids under keys",
         "<< /MediaBox [0 0 595.5 842] /Kids [3 0 R 3 0 R ] /CropBox [ -1 .5\t7\n9] >>", true},
        {"touching items under a key", "<< /A [1(s)/N<ab>[2][3 4]<< /B [5 6] >>(t)7] >>", true},
        {"containers of several items under a key", "<< /A [[1 2] << /B 3 >> [4 [5 6] 7]] /C [[]] /D [] >>", true},
        {"several items under a key in a nested dictionary", "<< /R << /F [1 2] /G << /H [/X /Y] >> >> >>", true},
        {"several items under a key, one not plain", "<< /A [1 2 5  0 R] >>", false},
        {"reference with two spaces", "<< /A 5  0 R >>", false},
        {"reference with leading zero", "<< /A 05 0 R >>", false},
        {"hex string with spaces", "<< /A <0a 1b> >>", false},
        {"comment in a dictionary", "<< % note\n/A 1 >>", false},
        {"comment before the value", "% note\n<< /A 1 >>", false},
        {"escaped key", "<< /A#20B 1 >> ", false},
        {"string holding >>", "<< /A (a >> b) >>", false},
        {"number touching a string in an array", "<< /K [[1(s)]] >>", false},
        {"array object", "[1 2 3]", false},
        {"length too short", Stream("hello", "", "\n", "\n", -2), false},
        {"length too long", Stream("hello", "", "\n", "\n", 4), false},
        {"length by reference", "<< /Length 5 0 R >>\nstream\nhello\nendstream", false},
        {"spaces after the stream keyword", Stream("hello", "", "  \n"), false},
        {"no line end before endstream", Stream("hello", "", "\n", ""), false},
    };
}

// The case as object 4 of a one-page document, its number written as given in the header.
std::string Document(const Case& c) {
    // Objects are numbered in the order they are added, which makes the case number 4, the one the
    // page refers to. The last object is the integer 5, the length of "hello", for the case that
    // gives its length by reference.
    pdftest::PdfBuilder b;
    b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Extra 4 0 R >>");
    b.Add(c.body);
    b.Add("5");
    return b.Build();
}

// Returns the text of the file after a full rewrite. When unread is given, it reports whether
// object 4 was left unread.
std::string Rewritten(const std::string& pdf, bool copy, bool* unread) {
    Loaded l(pdf);
    l.file.Load();
    l.file.CopyPlainObjects = copy;
    // The rewritten file has a single cross-reference section, so a Prev that leads to an older
    // one must not survive.
    l.file.Trailer()->RemoveItemByName("Prev");
    l.file.AssembleType = TPDFAssembleType::atReassemble;
    l.file.Save();
    TVrPDFRef* r = l.file.FindObj(4, 0);
    EXPECT_NE(r, nullptr);
    // The check above does not stop the function, so a missing object has to return here before it
    // is used.
    if (!r) return std::string();
    // This must be asked before loadObj below, which reads the object and would hide the route
    // taken.
    if (unread) *unread = !r->Loaded();
    // The file stands for the rewritten bytes: the object reads back from its new place.
    EXPECT_NE(r->loadObj(), nullptr);
    return l.Text();
}

TEST(PdfPlainCopy, SameBytesAsReadingAndRendering) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string pdf = Document(c);
        bool unread = false;
        std::string copied = Rewritten(pdf, true, &unread);
        std::string rendered = Rewritten(pdf, false, nullptr);
        // Equal bytes alone would not show that anything was copied, so the route is checked as
        // well.
        EXPECT_EQ(unread, c.copied);
        EXPECT_EQ(copied, rendered);
    }
}

TEST(PdfPlainCopy, SameBytesForFilesOfOtherProducers) {
    int seen = 0;
    for (const char* doc :
         {"/usr/share/doc/libtasn1-doc/libtasn1.pdf", "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"}) {
        std::string pdf = pdftest::ReadFile(doc);
        // These documents may not be installed. Each one that is missing is passed over, and the
        // test counts as skipped only when neither was found.
        if (pdf.empty()) continue;
        SCOPED_TRACE(doc);
        ++seen;
        // Rewritten looks at object 4, about which nothing is known in these files, so only the
        // whole text is compared here.
        auto whole = [&](bool copy) {
            Loaded l(pdf);
            l.file.Load();
            l.file.CopyPlainObjects = copy;
            l.file.Trailer()->RemoveItemByName("Prev");
            l.file.AssembleType = TPDFAssembleType::atReassemble;
            l.file.Save();
            return l.Text();
        };
        EXPECT_EQ(whole(true), whole(false));
    }
    if (seen == 0) GTEST_SKIP() << "no PDF of another producer on this machine";
}

TEST(PdfPlainCopy, HeaderAndLineEndsAsTheRendererWritesThem) {
    // The header and the white space around the object are what the table of cases cannot vary.
    const struct {
        const char* name;
        const char* from;
        const char* to;
        bool copied;
    } edits[] = {
        {"as built", "", "", true},
        {"two spaces in the header", "4 0 obj\n", "4  0 obj\n", false},
        {"value on the header line", "4 0 obj\n", "4 0 obj <<", false},
        {"CR LF after the header", "4 0 obj\n", "4 0 obj\r\n", true},
        {"endobj touching the next object", "endobj\n5 0 obj", "endobj5 0 obj", false},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.name);
        // The edit that puts the value on the header line brings its own "<<", so the body starts
        // after it and the two join to "4 0 obj << /A 1 >>".
        std::string body = std::string(e.to).find("<<") != std::string::npos ? " /A 1 >>" : "<< /A 1 >>";
        Case c{"", body, true};
        std::string pdf = Document(c);
        // An empty search text stands for the file as built, with nothing replaced.
        if (*e.from) {
            size_t at = pdf.find(e.from);
            // An edit that finds nothing would test the unchanged file, so it stops the test.
            ASSERT_NE(at, std::string::npos);
            pdf.replace(at, std::strlen(e.from), e.to);
        }
        // The offsets after the edit moved: the table is found by the rebuild, as a damaged file's.
        bool unread = false;
        std::string copied = Rewritten(pdf, true, &unread);
        EXPECT_EQ(unread, e.copied);
        // CR LF after the header can be copied, which means that rendering keeps it too; the other
        // edits force the object to be read.
        EXPECT_EQ(copied, Rewritten(pdf, false, nullptr));
    }
}

TEST(PdfPlainCopy, QpdfReadsEveryObjectAsInTheOriginal) {
    if (!pdftest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
    std::string dir = pdftest::TempDir();
    pdftest::PdfBuilder b = pdftest::OnePage("Copiado tal cual");
    for (const Case& c : Cases()) {
        // Only the plain cases join the document, so their text in the new file is text that was
        // copied.
        if (c.copied) b.Add(c.body);
    }
    std::string src = b.Build(), original = dir + "/plain-original.pdf", out = dir + "/plain-rewritten.pdf";
    pdftest::WriteFile(original, src);
    bool unread = false;
    pdftest::WriteFile(out, Rewritten(src, true, &unread));
    // Object 4 belongs to the page built above, not to the cases added after it.
    EXPECT_TRUE(unread);
    auto check = pdftest::Run("qpdf --check '" + out + "'");
    EXPECT_EQ(check.rc, 0) << check.out;
    for (size_t n = 1; n <= b.bodies.size(); ++n) {
        // Every object is shown twice, once as an object and once as stream data without decoding,
        // so changed stream bytes show even where the dictionaries agree.
        for (const char* mode : {"", " --raw-stream-data"}) {
            std::string show = "qpdf --show-object=" + std::to_string(n) + mode + " '";
            auto want = pdftest::Run(show + original + "'"), got = pdftest::Run(show + out + "'");
            EXPECT_EQ(got.rc, 0) << n;
            EXPECT_EQ(got.out, want.out) << "object " << n << mode;
        }
    }
}

// Entries ending in space and LF: the reader marks such a file to be written whole.
std::string SpaceLf(std::string pdf) {
    // CR LF after the entry's letter becomes a blank and LF. Both are four bytes with that letter
    // and the blank before it, so no offset in the file moves.
    for (const char* kind : {" n\r\n", " f\r\n"}) {
        std::string to = std::string(kind, 2) + " \n";
        // The search goes on after the four bytes just replaced.
        for (size_t at = pdf.find(kind); at != std::string::npos; at = pdf.find(kind, at + 4))
            pdf.replace(at, 4, to);
    }
    return pdf;
}

// Unlike Rewritten, this leaves CopyPlainObjects at its default and works on a file the caller
// keeps, so the state after saving can be examined.
void RewriteWhole(Loaded& l) {
    l.file.Trailer()->RemoveItemByName("Prev");
    l.file.AssembleType = TPDFAssembleType::atReassemble;
    l.file.Save();
}

// After a full rewrite the file takes the rewritten bytes as a fresh load of them would, keeping the
// objects it holds; what it then appends is what a fresh load would append.
TEST(PdfRewriteSettle, StandsForTheRewrittenBytesAsAFreshLoad) {
    Loaded l(SpaceLf(pdftest::OnePage("Reescrito entero").Build()));
    l.file.Load();
    // The mark has to be set at this point, or finding it cleared after settling would prove
    // nothing.
    ASSERT_TRUE(l.file.PromptReassemble());
    ASSERT_NE(l.file.FindObj(3, 0)->loadObj(), nullptr);  // read before, as the document reads its pages
    // The line end is changed before the rewrite, so the comparison below also covers the line end
    // that settling takes from the new bytes.
    l.file.SetNewLine("\r\n");
    RewriteWhole(l);
    ASSERT_TRUE(l.file.SettleAfterRewrite());
    EXPECT_FALSE(l.file.SettleAfterRewrite()) << "only once per rewrite";
    // Loaded from the text just written, this file is the measure for all that follows.
    Loaded fresh(l.Text());
    fresh.file.Load();
    EXPECT_FALSE(l.file.PromptReassemble());
    EXPECT_TRUE(l.file.Touched().empty());
    EXPECT_EQ(l.file.NewLine(), fresh.file.NewLine());
    EXPECT_EQ(l.file.Version(), fresh.file.Version());
    EXPECT_EQ(l.file.LastXrefPos(), fresh.file.LastXrefPos());
    EXPECT_EQ(pdftest::Str(l.file.Trailer()->GetData()), pdftest::Str(fresh.file.Trailer()->GetData()));
    // The counts are asserted first, so that one index is valid in both tables in the loop.
    ASSERT_EQ(l.file.Xrefs()->Count(), fresh.file.Xrefs()->Count());
    for (int64_t i = 0; i < l.file.Xrefs()->Count(); ++i) {
        TVrPDFXrefEntry* a = l.file.Xrefs()->GetXRef(i);
        TVrPDFXrefEntry* b = fresh.file.Xrefs()->GetXRef(i);
        EXPECT_EQ(PdfRefKey(a->ObjN, a->GenN), PdfRefKey(b->ObjN, b->GenN));
        EXPECT_EQ(a->Ofs, b->Ofs);
    }
    ASSERT_EQ(l.file.Root()->Count(), fresh.file.Root()->Count());
    for (int n = 1; n <= 5; ++n) {
        // Object 3 was read before the rewrite and is still held, so its data has to match the
        // object a fresh load reads from the new bytes.
        TVrPDFIndirect* a = l.file.FindObj(n, 0)->loadObj();
        TVrPDFIndirect* b = fresh.file.FindObj(n, 0)->loadObj();
        ASSERT_TRUE(a && b) << n;
        EXPECT_EQ(pdftest::Str(a->GetData()), pdftest::Str(b->GetData())) << n;
    }
    for (Loaded* f : {&l, &fresh}) {
        // Both files get the same change, object 3 marked for writing, and append it as an update.
        // Any difference in offsets, line ends or trailer left by settling would show in the
        // bytes.
        f->file.FindObj(3, 0)->loadObj()->XrefAdd();
        f->file.AssembleType = TPDFAssembleType::atAppendChanges;
        f->file.Save();
    }
    EXPECT_EQ(l.Text(), fresh.Text());
}

TEST(PdfRewriteSettle, OnlyAfterAWholeRewrite) {
    Loaded l(pdftest::OnePage().Build());
    l.file.Load();
    EXPECT_FALSE(l.file.SettleAfterRewrite()) << "nothing saved";
    // Marking object 1 gives the save something to append. A save of that kind leaves the older
    // bytes in place, so there is nothing to settle.
    l.file.FindObj(1, 0)->loadObj()->XrefAdd();
    l.file.Save();
    EXPECT_FALSE(l.file.SettleAfterRewrite()) << "an update appended";
}

}  // namespace
