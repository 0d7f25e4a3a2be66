// The tokenizer and parser: tokens, white space kept, repairs, and the limits against crafted input.
#include <gtest/gtest.h>

#include "pdf_test_util.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Loaded;
using pdftest::Str;

// Reads one object from where the stream stands, so repeated calls walk through the text and must
// follow its order. A null result means nothing is left but white space. The tests narrow each
// result with As and check its text, what its containers made of it, and whether a repair was
// noted through PromptReassemble. Damage beyond repair has to end in EVrPDFParseError.
TVrPDFObject* ParseOne(Loaded& l) { return l.file.Read1Obj(l.stream); }

TEST(PdfParser, TokensKeepTheirTextAndWhiteSpace) {
    Loaded l("  /Na#20me \r\n 12.5 (str\\)ing)  <41 42\n4> %c\r\nnull true  false R ] >> endobj");
    auto* n = As<TVrPDFName>(ParseOne(l));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Str(n->RawData()), "/Na#20me");
    // White space belongs to the object before it and is kept byte for byte. The blanks that open
    // the text belong to none, which is why the name's offset is 2.
    EXPECT_EQ(Str(n->After()), " \r\n ");
    EXPECT_EQ(n->NameStr(), "Na me");
    EXPECT_EQ(n->OrigOffset(), 2);
    auto* r = As<TVrPDFReal>(ParseOne(l));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Str(r->RawData()), "12.5");
    auto* s = As<TVrPDFString>(ParseOne(l));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Str(s->RawData()), "(str\\)ing)");
    EXPECT_EQ(Str(s->After()), "  ");
    auto* h = As<TVrPDFString>(ParseOne(l));
    ASSERT_NE(h, nullptr);
    // White space between hex digits is dropped from the raw text itself. The digits 41, 42 and
    // the lone 4, filled up to 40, then decode to "AB@".
    EXPECT_EQ(Str(h->RawData()), "<41424>");
    EXPECT_EQ(Str(h->StrBytes()), "AB@");
    auto* c = As<TVrPDFComment>(ParseOne(l));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Str(c->RawData()), "%c\r\n");
    EXPECT_NE(As<TVrPDFNull>(ParseOne(l)), nullptr);
    auto* t = As<TVrPDFBoolean>(ParseOne(l));
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Bool());
    EXPECT_FALSE(As<TVrPDFBoolean>(ParseOne(l))->Bool());
    // Outside a container a bare R is already a reference object, though without numbers. Closing
    // brackets and endobj come back as objects of their own types too.
    EXPECT_NE(As<TVrPDFRef>(ParseOne(l)), nullptr);
    EXPECT_NE(As<TPDFEndA>(ParseOne(l)), nullptr);
    EXPECT_NE(As<TPDFEndD>(ParseOne(l)), nullptr);
    EXPECT_NE(As<TPDFEndObj>(ParseOne(l)), nullptr);
    EXPECT_EQ(ParseOne(l), nullptr);
    Loaded empty("   \n ");
    EXPECT_EQ(ParseOne(empty), nullptr);
}

TEST(PdfParser, ContainersAndReferences) {
    Loaded l("[1 2 3 0 R /A<</K 4 0 R/L[5]>>]");
    auto* a = As<TVrPDFArray>(ParseOne(l));
    ASSERT_NE(a, nullptr);
    // Seven tokens make five items, because 3, 0 and R join into one reference. The 1 and 2 before
    // them must stay plain numbers.
    ASSERT_EQ(a->Count(), 5);
    EXPECT_EQ(Str(a->getItems(0)->RawData()), "1");
    EXPECT_EQ(Str(a->getItems(1)->RawData()), "2");
    auto* ref = As<TVrPDFRef>(a->getItems(2));
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->ObjNumber(), 3);
    EXPECT_EQ(ref->GenNumber(), 0);
    auto* d = As<TVrPDFDictionary>(a->getItems(4));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(As<TVrPDFRef>(d->GetItemByName("K"))->ObjNumber(), 4);
    // Rendering always puts one blank after a key.
    EXPECT_EQ(Str(d->RawData()), "<</K 4 0 R/L [5]>>");

    // The exception class is the same for all of these, so the message tells the causes apart. An
    // open literal string is an illegal string, while an open hex string is an unexpected end.
    struct Bad {
        const char* text;
        const char16_t* message;
    } bad[] = {
        {"<< /A 1 2 >>", sPDFBadObject}, {"<< /A ] >>", sPDFBadObject},     {"[ 1 >> ]", sPDFBadObject},
        {"<< 1 /A >>", sPDFBadObject},   {"[ 1 R ]", sPDFInvalidReference}, {"(abc", sPDFIllegalString},
        {"> x", sPDFBadObject},          {"{", sPDFUnexpectedChar},         {"<41", sPDFUnexpectedEOF},
    };
    for (const Bad& b : bad) {
        Loaded x(b.text);
        try {
            ParseOne(x);
            // Reached only when the bad text was accepted without an exception.
            ADD_FAILURE() << b.text;
        } catch (const EVrPDFParseError& e) {
            EXPECT_EQ(e.Message(), b.message) << b.text;
        }
    }
}

TEST(PdfParser, IndirectObjectRepairs) {
    {
        Loaded l("1 0 obj<</A 1>>endobj");
        // The two header numbers are read as plain numbers first; it is obj that starts the
        // indirect object, so the third call returns it.
        ParseOne(l);
        ParseOne(l);
        auto* ind = As<TVrPDFIndirect>(ParseOne(l));
        ASSERT_NE(ind, nullptr);
        EXPECT_TRUE(l.file.PromptReassemble());
        // No white space followed obj, so a line break is supplied and the file is marked for
        // rewriting.
        EXPECT_EQ(Str(ind->Before()), "\n");
    }
    {
        // An endobj that touches the next token is accepted without a mark, and the 2 after it is
        // left for the next call.
        Loaded l("obj\n7 endobj2");
        auto* ind = As<TVrPDFIndirect>(ParseOne(l));
        ASSERT_NE(ind, nullptr);
        EXPECT_EQ(Str(ind->Obj()->RawData()), "7");
        EXPECT_FALSE(l.file.PromptReassemble());
        auto* next = As<TVrPDFReal>(ParseOne(l));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(Str(next->RawData()), "2");
    }
    {
        // A misspelt endobj still closes the object, but the file is marked.
        Loaded l("obj\n7\nenbobj");
        EXPECT_NE(As<TVrPDFIndirect>(ParseOne(l)), nullptr);
        EXPECT_TRUE(l.file.PromptReassemble());
    }
    // With endobj absent, the start of another object or of a cross-reference part shows that this
    // one has ended. Any other word, such as foo below, is an error.
    for (const char* follow : {"2 0 obj\n8\nendobj", "xref\n", "startxref\n12\n%%EOF"}) {
        Loaded l(std::string("obj\n7\n") + follow);
        EXPECT_NE(As<TVrPDFIndirect>(ParseOne(l)), nullptr) << follow;
        EXPECT_TRUE(l.file.PromptReassemble()) << follow;
    }
    {
        Loaded l("obj\n7\nfoo");
        EXPECT_THROW(ParseOne(l), EVrPDFParseError);
    }
    {
        Loaded l("obj\nendobj\n");
        auto* ind = As<TVrPDFIndirect>(ParseOne(l));
        ASSERT_NE(ind, nullptr);
        // An object with no value gets a null object, so Obj() can be used without a check.
        EXPECT_NE(As<TVrPDFNull>(ind->Obj()), nullptr);
    }
}

TEST(PdfParser, RunawayStringIsCutAtItsLine) {
    // Counting parentheses, the string would run to the second one after x and swallow endobj and
    // the next header. It is cut at its first line end, which gives "abc" and lets /X be read as
    // the next key.
    Loaded l("obj\n<< /T (abc\n/X 1 >>\nendobj\n2 0 obj\n(x)) endobj");
    auto* ind = As<TVrPDFIndirect>(ParseOne(l));
    ASSERT_NE(ind, nullptr);
    auto* d = As<TVrPDFDictionary>(ind->Obj());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Str(As<TVrPDFString>(d->GetItemByName("T"))->StrBytes()), "abc");
    EXPECT_NE(d->GetItemByName("X"), nullptr);
    EXPECT_TRUE(l.file.PromptReassemble());
}

// The place of endstream outweighs a wrong or absent Length: 13 for three bytes and 1 for twelve
// both give the full content. The line end before endstream is kept apart in CR2 and is not
// content.
TEST(PdfParser, StreamLengths) {
    struct Case {
        std::string dict;
        std::string sep;
        std::string content;
    } cases[] = {
        {"<< /Length 3 >>", "\r\n", "abc"},           // exact
        {"<< /Length 13 >>", "\r\n", "abc"},          // 10 too long
        {"<< /Length 1 >>", "\r\n", "abcdefghijkl"},  // 11 too short
        {"<< >>", "\n", "no length at all"},
    };
    for (const Case& c : cases) {
        std::string text = "obj\n" + c.dict + "\nstream\r\n" + c.content + c.sep + "endstream\nendobj\n";
        Loaded l(text);
        auto* ind = As<TVrPDFIndirect>(ParseOne(l));
        ASSERT_NE(ind, nullptr) << c.dict;
        auto* st = As<TVrPDFStream>(ind->Obj());
        ASSERT_NE(st, nullptr);
        EXPECT_EQ(Str(st->rStream()), c.content) << c.dict;
        EXPECT_EQ(Str(st->CR2()), c.sep);
    }
    // A Length that is not a number, a stream after something other than a dictionary, and a
    // stream with no endstream are refused, not repaired.
    Loaded bad("obj\n<< /Length /X >>\nstream\r\nabc\r\nendstream\nendobj\n");
    EXPECT_THROW(ParseOne(bad), EVrPDFParseError);
    Loaded nostream("obj\n7\nstream\r\nabc\r\nendstream\nendobj\n");
    EXPECT_THROW(ParseOne(nostream), EVrPDFParseError);
    Loaded noend("obj\n<< /Length 3 >>\nstream\r\nabc and nothing else");
    EXPECT_THROW(ParseOne(noend), EVrPDFParseError);
}

TEST(PdfParser, DeepNestingIsRefused) {
    // Both kinds of container are tried, since they nest through each other's values. The text
    // never closes, so the message has to show that depth stopped the reading and not the end of
    // the text.
    for (const char* open : {"[", "<</A "}) {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += open;
        Loaded l(text);
        try {
            ParseOne(l);
            ADD_FAILURE() << open;
        } catch (const EVrPDFParseError& e) {
            EXPECT_EQ(e.Message(), sPDFNestingTooDeep);
        }
    }
    // Nesting within the limit is fine.
    std::string ok(400, '[');
    ok += std::string(400, ']');
    Loaded l(ok);
    EXPECT_NE(As<TVrPDFArray>(ParseOne(l)), nullptr);
}

TEST(PdfParser, ClassicSectionAndTrailer) {
    Loaded l(
        "xref\r\n0 2\r\n0000000000 65535 f\r\n0000000010 00000 n\r\ntrailer\r\n<< /Size 2 /Root 1 0 R >>\r\n"
        "startxref\r\n99\r\n%%EOF\r\n");
    auto* x = As<TVrPDFXRef>(ParseOne(l));
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->Trailer(), nullptr);
    EXPECT_NE(x->Trailer()->GetItemByName("Root"), nullptr);
    // The section, the trailer and the closing lines form one object, so its text runs from xref
    // through %%EOF.
    std::string text = Str(x->RawData());
    EXPECT_EQ(text.substr(0, 6), "xref\r\n");
    EXPECT_NE(text.find("%%EOF"), std::string::npos);
    Loaded bad("xref\r\n0 -2\r\n");
    EXPECT_THROW(ParseOne(bad), EVrPDFParseError);
    Loaded nodict("trailer\n7\n");
    EXPECT_THROW(ParseOne(nodict), EVrPDFParseError);
}

}  // namespace
