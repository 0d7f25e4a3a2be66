// The object model: decoding and byte-exact writing of every value kind, container spacing, offsets.
#include <gtest/gtest.h>

#include <cmath>

#include "pdf_test_util.h"
#include "signing/pdf/pdf_filters.h"
#include "signing/pdf/pdf_values.h"

namespace {

using namespace vr;
using pdftest::Bytes;
using pdftest::Str;

// Builds single values on a throwaway file, through setters or from raw text, and compares the
// bytes they hold with exact expected text. Later tests put such values into containers, where
// separators and SetRender decide the layout, then into an indirect object, a stream and the
// sorted root of references. Tests that need objects make their own Fixture, so nothing is shared
// between them. The stream is declared before the file, which takes its address, and so outlives
// it. Objects are made with new and are not deleted here.
struct Fixture {
    TMemoryStream stream;
    TVrPDFFile file{&stream};
};

TEST(PdfObjects, RealsAreWrittenInPlainDecimal) {
    // No case may come out with an exponent: 0.00001 and 1e20 are spelled out in digits. Fractions
    // stop at 15 significant digits, so 123456789.123456789 keeps nine before the point and six
    // after it.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {1, "1"},
        {-12.25, "-12.25"},
        {100000, "100000"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e20, "100000000000000000000"},
        {1.0 / 3, "0.333333333333333"},
        {0, "0"},
        {-0.75, "-0.75"},
        {123456789.123456789, "123456789.123457"},
    };
    Fixture f;
    for (const Case& c : cases) {
        auto& r = *new TVrPDFReal(&f.file);
        r.wReal(c.v);
        EXPECT_EQ(Str(r.RawData()), c.text) << c.v;
    }
}

// Being an integer is decided by the text and the range, not by the value: "1.0" is not one, and
// neither is 2147483648, whose IntValue stops at 2147483647. Halves round upwards, so 2.5 gives 3
// but -2.5 gives -2, while -2.6 gives -3.
TEST(PdfObjects, NumberSyntaxAndRounding) {
    Fixture f;
    struct Case {
        const char* text;
        bool isInt;
        int32_t intValue;
        const char* copy;
    } cases[] = {
        {"+007", true, 7, "7"},
        {"2147483647", true, 2147483647, "2147483647"},
        {"2147483648", false, 2147483647, "2147483648"},
        {"2.5", false, 3, "2.5"},
        {"-2.5", false, -2, "-2.5"},
        {"2.4", false, 2, "2.4"},
        {"-2.6", false, -3, "-2.6"},
        {"-0", true, 0, "0"},
        {"1.0", false, 1, "1"},
    };
    for (const Case& c : cases) {
        auto* r = new TVrPDFReal(&f.file);
        r->SetData(Bytes(c.text));
        EXPECT_FALSE(r->TypeErr()) << c.text;
        EXPECT_EQ(r->IsInt(), c.isInt) << c.text;
        EXPECT_EQ(r->IntValue(), c.intValue) << c.text;
        // A copy is written from the value and not from the source text, so "+007" becomes "7",
        // "-0" becomes "0" and "1.0" becomes "1".
        EXPECT_EQ(Str(r->CreateCopy()->RawData()), c.copy) << c.text;
    }
    // One object takes all the texts in turn, so a good text after two bad ones must also clear
    // the error state.
    auto& bad = *new TVrPDFReal(&f.file);
    bad.SetData(Bytes("1.2.3"));
    EXPECT_TRUE(bad.TypeErr());
    bad.SetData(Bytes("--1"));
    EXPECT_TRUE(bad.TypeErr());
    bad.SetData(Bytes(".5"));
    EXPECT_FALSE(bad.TypeErr());
    EXPECT_DOUBLE_EQ(bad.rReal(), 0.5);
    // Offsets beyond 2 GiB stay exact in the 64-bit form.
    int64_t big = 0;
    // This is 6 GiB, well past 32 bits. The assertion stops the test before big is compared if the
    // conversion was refused.
    bad.SetData(Bytes("6442450944"));
    ASSERT_TRUE(bad.IsInt64(big));
    EXPECT_EQ(big, 6442450944LL);
}

// An octal escape takes at most three digits and ends at the first that is not octal: \18 is byte
// 1 and then "8", \0053 is byte 5 and then "3", and \777 keeps only its low byte, FF. A lone hex
// digit is filled up with a zero, so <4> is 40. A backslash before a line end joins the lines,
// while a bare CR LF reads as LF. Blanks between hex digits are an error here, because the parser
// drops them before the text gets this far.
TEST(PdfObjects, StringsDecode) {
    Fixture f;
    struct Case {
        const char* text;
        std::string value;
        bool err;
    } cases[] = {
        {"(a\\18)",
         std::string("a\x01"
                     "8"),
         false},
        {"(\\0053)",
         std::string("\x05"
                     "3"),
         false},
        {"(a(b)c)", "a(b)c", false},
        {"(abc", "", true},
        {"<4>", "\x40", false},
        {"<41 42>", "", true},
        {"(\\q\\(\\)\\\\)", "q()\\", false},
        {"(a\\\r\nb)", "ab", false},
        {"(a\r\nb)", "a\nb", false},
        {"(\\b\\f\\n\\r\\t)", "\b\f\n\r\t", false},
        {"(\\777)", "\xFF", false},
        {"<4a4B>", "JK", false},
        {"<>", "", false},
    };
    for (const Case& c : cases) {
        auto& s = *new TVrPDFString(&f.file);
        s.SetData(Bytes(c.text));
        EXPECT_EQ(s.TypeErr(), c.err) << c.text;
        // A text with an error yields an empty value, not the part that could be read.
        EXPECT_EQ(Str(s.StrBytes()), c.value) << c.text;
    }
}

// The binary form escapes just the parentheses, the backslash and the control characters with a
// letter of their own, and leaves E9 and 7F as raw bytes. The octal form turns those two into \351
// and \177 but keeps a printable A. Hexadecimal uses upper case digits.
TEST(PdfObjects, StringsWrite) {
    Fixture f;
    struct Case {
        std::string value;
        TPDFStringEncoding enc;
        const char* text;
    } cases[] = {
        {"a(b)\\c", TPDFStringEncoding::seBinary, "(a\\(b\\)\\\\c)"},
        {std::string("\x01"
                     "A"),
         TPDFStringEncoding::seOctal, "(\\001A)"},
        {"AB", TPDFStringEncoding::seHexadecimal, "<4142>"},
        {"\b\t\n\f\r", TPDFStringEncoding::seBinary, "(\\b\\t\\n\\f\\r)"},
        {std::string("\xE9\x7F", 2), TPDFStringEncoding::seBinary, "(\xE9\x7F)"},
        {std::string("\xE9\x7F", 2), TPDFStringEncoding::seOctal, "(\\351\\177)"},
        {std::string("\x00\xFF", 2), TPDFStringEncoding::seHexadecimal, "<00FF>"},
    };
    for (const Case& c : cases) {
        auto& s = *new TVrPDFString(&f.file);
        s.Encoding = c.enc;
        s.wStrBytes(Bytes(c.value));
        EXPECT_EQ(Str(s.RawData()), c.text);
        // What is written reads back as the same value.
        auto& back = *new TVrPDFString(&f.file);
        // A second object does the reading, so the value has to come from the written text and not
        // from what s still holds.
        back.SetData(s.RawData());
        EXPECT_EQ(Str(back.StrBytes()), c.value) << c.text;
    }
}

TEST(PdfObjects, NamesEncodeAndDecode) {
    Fixture f;
    auto& n = *new TVrPDFName(&f.file);
    // A blank, the number sign and delimiters are written as # with two hex digits. The number
    // sign has to be among them, or the name would decode differently when read back. E9 stays a
    // single raw byte.
    n.wName(u"A B#");
    EXPECT_EQ(Str(n.RawData()), "/A#20B#23");
    n.wName(String(u"a/b(c)\x09\xE9"));
    EXPECT_EQ(Str(n.RawData()), "/a#2Fb#28c#29#09\xE9");
    // A single hex digit at the end of a name counts as the whole byte, so /A#2 gives A and byte
    // 2. A # with no digit or with letters beyond F is an error, as is a slash alone.
    struct Case {
        const char* text;
        std::string value;
        bool err;
    } cases[] = {
        {"/A#2", "A\x02", false}, {"/A#", "", true},   {"/", "", true},
        {"/A#20B", "A B", false}, {"/A#zz", "", true}, {"/Type", "Type", false},
    };
    for (const Case& c : cases) {
        auto& m = *new TVrPDFName(&f.file);
        m.SetData(Bytes(c.text));
        EXPECT_EQ(m.TypeErr(), c.err) << c.text;
        EXPECT_EQ(m.NameStr(), c.value) << c.text;
    }
}

TEST(PdfObjects, BooleanCommentNull) {
    Fixture f;
    auto& b = *new TVrPDFBoolean(&f.file);
    // The keyword is matched by case: "TRUE" is not true and simply reads as false.
    b.SetData(Bytes("TRUE"));
    EXPECT_FALSE(b.Bool());
    b.wBool(true);
    EXPECT_EQ(Str(b.RawData()), "true");
    auto& c = *new TVrPDFComment(&f.file);
    c.wCmt(Bytes("hola"));
    EXPECT_EQ(Str(c.RawData()), "%hola\n");
    TVrPDFObject* copy = c.CreateCopy();
    EXPECT_EQ(Str(copy->RawData()), "%hola\n\n");  // each copy gains a line break
    auto& nl = *new TVrPDFNull(&f.file);
    EXPECT_EQ(Str(nl.CreateCopy()->RawData()), "null");
}

TEST(PdfObjects, ContainerSpacing) {
    Fixture f;
    // The separator after each number is cleared, so any blank in the result was put there by the
    // container.
    auto num = [&](int v) {
        auto* r = new TVrPDFReal(&f.file);
        r->i2e(v);
        r->SetAfter({});
        return r;
    };
    auto* a = new TVrPDFArray(&f.file);
    a->SetBefore({});
    a->Add(num(1));
    auto* n = new TVrPDFName(&f.file);
    n->wName(u"A");
    n->SetAfter({});
    a->Add(n);
    auto* s = new TVrPDFString(&f.file);
    s->wStr(u"x");
    s->SetAfter({});
    a->Add(s);
    // With rendering on, the text is built from the items. A name followed by a string gets a
    // blank, while a number followed by a name gets none.
    a->SetRender(true);
    EXPECT_EQ(Str(a->RawData()), "[1/A (x)]");

    auto* h = new TVrPDFArray(&f.file);
    h->SetBefore({});
    auto* hs = new TVrPDFString(&f.file);
    hs->Encoding = TPDFStringEncoding::seHexadecimal;
    hs->wStr(u"A");
    hs->SetAfter({});
    h->Add(hs);
    h->Add(num(1));
    h->SetRender(true);
    EXPECT_EQ(Str(h->RawData()), "[<41>1]");

    auto* outer = new TVrPDFArray(&f.file);
    outer->SetBefore({});
    auto* inner = new TVrPDFArray(&f.file);
    // A container's Before stands just after its opening bracket. Cleared, it gives "[2]"; left at
    // its default, it gives the line break seen in "[\n0" further down.
    inner->SetBefore({});
    inner->Add(num(2));
    inner->SetRender(true);
    outer->Add(num(1));
    outer->Add(inner);
    outer->Add(num(3));
    outer->SetRender(true);
    EXPECT_EQ(Str(outer->RawData()), "[1[2]3]");

    // New objects with the default separators.
    auto* d = new TVrPDFDictionary(&f.file);
    AddNameObjectToDictionary(d, u"Type", u"Sig");
    AddIntObjectToDictionary(d, u"V", 1);
    d->SetRender(true);
    EXPECT_EQ(Str(d->RawData()), "<<\n/Type /Sig\n/V 1\n>>");
    auto* arr = new TVrPDFArray(&f.file);
    AddIntObjectToArray(arr, 0);
    AddIntObjectToArray(arr, 1);
    // The array was never told to render, yet its text still follows the items added to it.
    EXPECT_EQ(Str(arr->RawData()), "[\n0\n1\n]");

    // Nested dictionaries and escaped keys.
    auto* nd = new TVrPDFDictionary(&f.file);
    nd->SetBefore({});
    auto* sub = new TVrPDFDictionary(&f.file);
    sub->SetBefore({});
    AddStringObjectToDictionary(sub, u"K y", Bytes("v)"), TPDFStringEncoding::seBinary);
    nd->Add("Sub", sub);
    nd->SetRender(true);
    sub->SetRender(true);
    // The inner dictionary was set to render after the outer one, so the outer text is refreshed
    // once both are ready. The line break left in the result follows the string, whose default
    // separator was not cleared.
    nd->Refresh();
    EXPECT_EQ(Str(nd->RawData()), "<</Sub <</K#20y (v\\))\n>>>>");
}

TEST(PdfObjects, DictionaryLookupAndReplace) {
    Fixture f;
    auto* d = new TVrPDFDictionary(&f.file);
    auto* a = new TVrPDFReal(&f.file);
    a->i2e(1);
    auto* b = new TVrPDFReal(&f.file);
    b->i2e(2);
    auto* c = new TVrPDFReal(&f.file);
    c->i2e(3);
    // Add accepts a key that is already there. Lookup then gives the first entry and respects
    // case, and SetItemByName replaces that first entry in its place, leaving the second
    // untouched.
    d->Add("Length", a);
    d->Add("Length", b);
    EXPECT_EQ(d->GetItemByName("Length"), a);
    EXPECT_EQ(d->GetItemByName("length"), nullptr);
    d->SetItemByName("Length", c);
    EXPECT_EQ(d->getItems(0), c);
    EXPECT_EQ(d->getItems(1), b);
    d->SetRender(true);
    EXPECT_EQ(Str(d->RawData()), "<<\n/Length 3\n/Length 2\n>>");
    // The replaced value is no longer an item of the dictionary, and removing what is not there
    // throws.
    EXPECT_THROW(d->Remove(a), EListError);
    // Overwriting with another type appends.
    d->AddInt(u"Name", 5, true);
    d->AddName(u"Name", u"X", true);
    // Two entries are Length, one is the integer Name and one the name Name.
    EXPECT_EQ(d->Count(), 4);
}

TEST(PdfObjects, NestedOffsetsAddUpToFilePositions) {
    Fixture f;
    auto* outer = new TVrPDFDictionary(&f.file);
    auto* inner = new TVrPDFDictionary(&f.file);
    AddIntObjectToDictionary(outer, u"A", 1);
    AddIntObjectToDictionary(inner, u"B", 22);
    outer->Add("In", inner);
    outer->SetRender(true);
    inner->SetRender(true);
    auto* ind = new TVrPDFIndirect(&f.file);
    ind->wObj(outer);
    ind->wObjN(12);
    TMemoryStream out;
    // Ten bytes of filler put the object at a position other than zero, so leaving its own offset
    // out of the sum would show.
    out.WriteBuffer("0123456789", 10);
    // The position is taken before writing, since afterwards it would be the end of the object.
    ind->SetOffsetField(out.Position());
    WriteArr(out, ind->RawData());
    TVrPDFObject* b = inner->GetItemByName("B");
    // Each offset counts from the start of the enclosing object, so they have to be summed. The
    // object starts at 10, its header takes 9 bytes, "<<\n/A 1\n/In " takes 12 and "<<\n/B " takes
    // 6, which puts the value at 37.
    int64_t pos = b->Offset() + inner->Offset() + outer->Offset() + ind->Offset();
    std::string all = Str(out.Bytes());
    EXPECT_EQ(all.substr(static_cast<size_t>(pos), 2), "22");
    EXPECT_EQ(all.substr(10, 9), "12 0 obj\n");
}

TEST(PdfObjects, StreamContentFromText) {
    Fixture f;
    TVrPDFStream* st = CreateStream(&f.file);
    TVrPDFDictionary* d = st->Dict();
    st->SetData(Bytes("stream\r\nabc\r\nendstream"));
    // Without a Length the content ends before the line end that precedes endstream. Once Length
    // says 5, the same text gives two more bytes, so the entry is looked up when the content is
    // asked for.
    EXPECT_EQ(Str(st->rStream()), "abc");
    AddIntObjectToDictionary(d, u"Length", 5);
    EXPECT_EQ(Str(st->rStream()), "abc\r\n");
    st->wStream(Bytes("hello"));
    EXPECT_EQ(Str(st->RawData()), "stream\nhello\nendstream");
    EXPECT_EQ(Str(d->GetItemByName("Length")->RawData()), "5");
    auto* st2 = new TVrPDFStream(&f.file);
    auto* d2 = new TVrPDFDictionary(&f.file);
    st2->SetDict(d2);
    auto* bad = new TVrPDFName(&f.file);
    bad->wName(u"X");
    d2->Add("Length", bad);
    // The size cannot be stored in a Length that is a name, so writing the content throws.
    EXPECT_THROW(st2->wStream(Bytes("x")), EVrPDFError);
}

TEST(PdfObjects, ValueHelpers) {
    // 2023-12-24 15:30:05.900
    double t = 45284.0 + (15 * 3600 + 30 * 60 + 5.9) / 86400.0;
    // Dates are days with a fraction. The 5.9 seconds are cut to 05 and not rounded to 06.
    EXPECT_EQ(EncodePDFDate(t, false), u"D:20231224153005Z");
    EXPECT_EQ(EncodePDFDate(t, true), u"D:20231224153005Z00'00'");
    EXPECT_EQ(EncodePDFDate(DecodePDFDate(u"D:09990615"), false), u"D:09990615000000Z");
    double base = 45284.0 + 14.5 / 24;
    // The zone is taken off to give UTC: 15:30 at +01'00' is 14:30, and 15:30 at -05'30' is 21:00.
    EXPECT_NEAR(DecodePDFDate(u"D:20231224153000+01'00'"), base, 1e-9);
    EXPECT_NEAR(DecodePDFDate(u"D:20231224153000-05'30'"), 45284.0 + 21.0 / 24, 1e-9);
    // Missing parts default to the first of January at midnight, while an impossible month 13
    // makes the whole result 0.
    EXPECT_NEAR(DecodePDFDate(u"D:2023"), 44927.0, 1e-9);
    EXPECT_EQ(DecodePDFDate(u"D:20231324"), 0);
    EXPECT_EQ(EncodeTextString(u"factur").size(), 6u);
    ByteArray u = EncodeTextString(u"factur\u00e1");
    // One letter outside ASCII switches the whole text to UTF-16: two bytes of mark and seven
    // characters of two bytes make 16, high byte first.
    ASSERT_EQ(u.size(), 16u);
    EXPECT_EQ(u[0], 0xFE);
    EXPECT_EQ(u[14], 0x00);
    EXPECT_EQ(u[15], 0xE1);
    EXPECT_EQ(DecodeTextString(u), u"factur\u00e1");
    // After the mark a single byte is left, which is half a character, so the three bytes are
    // taken as three characters.
    EXPECT_EQ(DecodeTextString(ByteArray{0xFE, 0xFF, 0x00}).size(), 3u);
    EXPECT_EQ(AddZeroesOrCut(std::string("123"), 10), "0000000123");
    // Text longer than the width throws; it is not cut.
    EXPECT_THROW(AddZeroesOrCut(std::string("12345678901"), 10), EVrPDFError);
    EXPECT_EQ(IntToByteArray(0x01020304, true), (ByteArray{4, 3, 2, 1}));
    EXPECT_EQ(IntToByteArray(0x01020304, false), (ByteArray{1, 2, 3, 4}));
}

TEST(PdfObjects, SortedReferences) {
    Fixture f;
    TVrPDFRefSortedArray& root = *f.file.Root();
    auto ref = [&](int n, int g) {
        auto* r = new TVrPDFRef(&f.file);
        r->SetNumbers(n, g);
        return r;
    };
    // The references go in out of order, so the sorted view and the order of insertion can be told
    // apart below.
    root.Add(ref(1, 0));
    root.Add(ref(3, 0));
    root.Add(ref(2, 0));
    root.Add(ref(5, 1));
    root.Add(ref(7, 0));
    ASSERT_NE(root.Find(2, 0), nullptr);
    EXPECT_EQ(root.Find(4, 0), nullptr);
    std::vector<std::pair<int, int>> order;
    for (TVrPDFRef* r : root.Sorted())
        order.emplace_back(r->ObjNumber(), r->GenNumber());
    // The generation weighs more than the number, so 5 1 comes after 7 0. The array itself keeps
    // the order of insertion, with 3 as its second item.
    EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {7, 0}, {5, 1}}));
    EXPECT_EQ(static_cast<TVrPDFRef*>(root.getItems(1))->ObjNumber(), 3);
    EXPECT_THROW(root.Add(ref(3, 0)), EVrPDFError);
    root.Clear();
    EXPECT_EQ(root.Find(1, 0), nullptr);
    // Clearing must also empty the lookup, and a later Add has to be found again.
    root.Add(ref(4, 0));
    EXPECT_NE(root.Find(4, 0), nullptr);
    auto* d = new TVrPDFDictionary(&f.file);
    // A bare dictionary cannot be added to the file directly.
    EXPECT_THROW(f.file.Add(d), EVrPDFTypeError);
}

}  // namespace
