// An invoice in a national charset loads, saves as UTF-8 with the canonical form of the original, and
// saves in its own charset as glibc iconv(3) writes it; replacement of bad characters by the converter.
#include <gtest/gtest.h>

#include "tests/signing/xml/charsets/charset_test_util.h"
#include "tests/signing/xml/xml_test_util.h"

namespace vr {
namespace {

using namespace cstest;

// The four %s take, in this order, the encoding name, the seller name, the item description and
// the note. The last lands inside an attribute value, so text in the national charset is tested
// both as element content and as an attribute.
const char* const kInvoice =
    "<?xml version=\"1.0\" encoding=\"%s\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.es/Facturae/2009/v3.2/Facturae\">\n"
    "  <Parties><SellerParty><Name>%s</Name></SellerParty></Parties>\n"
    "  <Invoices><Invoice><InvoiceNumber>F-2026/0042</InvoiceNumber>\n"
    "    <Items><InvoiceLine><ItemDescription>%s</ItemDescription><Quantity>3</Quantity>"
    "<UnitPriceWithoutTax>12.50</UnitPriceWithoutTax></InvoiceLine></Items>\n"
    "    <LegalLiterals><LegalReference note=\"%s\">ok</LegalReference></LegalLiterals>\n"
    "  </Invoice></Invoices>\n"
    "</fe:Facturae>\n";

// Fills the template without escaping, so the values must hold no markup characters and no double
// quote. snprintf cuts the result at 4095 bytes, which the short values used here stay well under.
std::string Invoice(const char* encoding, const std::string& name, const std::string& item, const std::string& note) {
    char buf[4096];
    std::snprintf(buf, sizeof buf, kInvoice, encoding, name.c_str(), item.c_str(), note.c_str());
    return buf;
}

// Writes the bytes to a temp file named after the tag and returns what xmllint prints for it. Two
// calls in one comparison need different tags, or they would share a file. A failed run is
// recorded but does not stop the test.
std::string C14N(const std::string& bytes, const std::string& tag) {
    const std::string path = vrtest::TempPath("invoice_" + tag + ".xml");
    vrtest::WriteFile(path, bytes);
    int rc = 0;
    std::string out = vrtest::RunCommand("xmllint --c14n " + path, rc);
    EXPECT_EQ(rc, 0) << tag;
    return out;
}

TEST(InvoiceCharsets, LoadSaveAsUTF8AndInTheirOwnCharset) {
    ASSERT_TRUE(vrtest::HaveTool("xmllint"));
    const struct {
        const char* encoding;
        const char* iconvName;
        std::string name, item, note;
        bool sameBytes;  // saved in its own charset, the file is iconv's (the declaration names the charset as the
                         // registry does)
    } cases[] = {
        {"windows-1252", "CP1252", "Jos\u00E9 Mu\u00F1oz, S.L.", "Caf\u00E9 \u201Cgourmet\u201D \u20AC", "\u00BFIVA?",
         true},
        {"koi8-r", "KOI8-R", "\u041E\u041E\u041E \u0420\u043E\u043C\u0430\u0448\u043A\u0430",
         "\u0427\u0430\u0439 \u0447\u0451\u0440\u043D\u044B\u0439", "\u041D\u0414\u0421", true},
        {"shift_jis", "CP932", "\u682A\u5F0F\u4F1A\u793E\u30C6\u30B9\u30C8", "\u7DD1\u8336 \uFF71\uFF72",
         "\u7A0E\u8FBC", true},
        {"euc-kr", "EUC-KR", "\uC8FC\uC2DD\uD68C\uC0AC", "\uB179\uCC28", "\uC138\uAE08", true},
        {"gb18030", "GB18030", "\u6709\u9650\u516C\u53F8", "\u7EFF\u8336 \u20AC", "\u7A0E", false},
        {"iso-2022-jp", "ISO-2022-JP", "\u682A\u5F0F\u4F1A\u793E", "\u7DD1\u8336", "\u7A0E\u8FBC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string utf8 = Invoice("UTF-8", c.name, c.item, c.note);
        // The declaration names the national charset before the whole text goes through iconv, so
        // the bytes and their label agree. An empty result means iconv could not encode the text,
        // and the case ends there.
        const auto national = IconvEncode(c.iconvName, FromUtf8(Invoice(c.encoding, c.name, c.item, c.note)));
        ASSERT_TRUE(national.has_value());
        auto doc = vrtest::Load(*national);
        TMemoryStream asUtf8;
        doc->SaveToStream(&asUtf8, xcmNone, u"utf-8");
        const std::string saved(asUtf8.Bytes().begin(), asUtf8.Bytes().end());
        // Canonical XML drops the declaration and is always UTF-8, so the two files may differ in
        // encoding name and still have to match here.
        EXPECT_EQ(C14N(saved, std::string(c.encoding) + "_utf8"), C14N(utf8, "original"));
        // Canonicalisation resolves character references, so the check above would accept a name
        // written as references. Finding its raw UTF-8 bytes rules that out.
        EXPECT_NE(saved.find(c.name), std::string::npos);
        TMemoryStream own;
        doc->SaveToStream(&own, xcmNone, vrtest::U16(c.encoding));
        const std::string ownBytes(own.Bytes().begin(), own.Bytes().end());
        if (c.sameBytes) {
            EXPECT_EQ(ownBytes, *national);
        }
        // Here xmllint decodes the national bytes itself, going by the declaration. For the rows
        // with sameBytes false this is the only check on the saved file's content.
        EXPECT_EQ(C14N(ownBytes, std::string(c.encoding) + "_own"), C14N(utf8, "original"));
    }
}

TEST(ConverterReplacement, UnencodableAndUndecodableFollowTheOptions) {
    struct Case {
        const char* src;
        const char* dst;
        Bytes in;
        Bytes plain;        // no options
        // When encoding, the character is dropped: "a", U+0E01, "b" gives "ab". When decoding, the
        // bad byte's value becomes the code point: a lone A4 in Big5 comes out as U+00A4, the
        // bytes C2 A4.
        Bytes noDefault;    // coNoDefaultChar
        const char* error;  // the message of coInvalidCharException
    };
    // "b" stands in a literal of its own because \x81b would be read as one hex escape. In the HZ
    // row the plain output needs "~}" before "?" to return to ASCII; with the character dropped,
    // the expected output ends while still shifted.
    const Case cases[] = {
        {"utf-8", "shift_jis",
         "a\xE0\xB8\x81"
         "b",
         "a?b", "ab", "Japanese (Shift-JIS) ecoding error: Illegal character"},
        {"utf-8", "euc-kr",
         "a\xE0\xB8\x81"
         "b",
         "a?b", "ab", "Korean (EUC) ecoding error: Illegal character"},
        {"utf-8", "gbk", "\xE0\xB8\x81", "?", "", "Chinese Simplified (GBK/GB2312) ecoding error: Illegal character"},
        {"utf-8", "hz-gb-2312", "\xE4\xB8\xAD\xE0\xB8\x81", "~{VP~}?", "~{VP",
         "Chinese Simplified (HZ-GB2312) ecoding error: Illegal character"},
        {"utf-8", "iso-2022-jp", "\xE0\xB8\x81", "?", "", "Japanese (ISO-2022-JP) ecoding error: Illegal character"},
        {"big5", "utf-8", "a\xA4", "a?", "a\xC2\xA4", "Chinese Traditional (Big5) decoding error: Illegal character"},
        {"euc-jp", "utf-8", "\xA9\xA1", "??", "\xC2\xA9\xC2\xA1", "Japanese (EUC) decoding error: Illegal character"},
        // A best fit: its record's byte in a single-page member, "?" in an EBCDIC one.
        {"utf-8", "windows-1251", "\xC3\xA9", "e", "e", nullptr},
        {"utf-8", "ibm037", "\xC4\x81", "\x6F", "", "IBM US/Canada (IBM-037) ecoding error: Illegal character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " -> " + c.dst);
        // One converter and one output string serve all the calls of a row, so Convert has to
        // replace what the previous call left in out.
        TPlConverter conv(vrtest::U16(c.src), vrtest::U16(c.dst));
        AnsiString out;
        conv.Convert(c.in, out, 0);
        EXPECT_EQ(out, c.plain);
        conv.Convert(c.in, out, coNoDefaultChar);
        EXPECT_EQ(out, c.noDefault);
        // A best fit such as é to "e" has no message to expect, so the exception option is not
        // tried on it.
        if (c.error == nullptr) {
            continue;
        }
        try {
            conv.Convert(c.in, out, coInvalidCharException);
            ADD_FAILURE() << "no error";
        } catch (const EPlConvError& e) {
            EXPECT_EQ(vrtest::U8(e.Message()), c.error);
        }
    }
}

// Reading ahead and writing in blocks must not show: an error leaves what came before it in Dest, and a
// character limit stops where it says.
TEST(ConverterReplacement, StreamsKeepWhatCameBeforeAnErrorAndStopAtTheLimit) {
    TPlConverter conv(u"utf-8", u"euc-kr");
    const Bytes text = "abc\xED\x95\x9C def \xE0\xB8\x81 ghi";
    TMemoryStream src(ByteArray(text.begin(), text.end()));
    TMemoryStream dst;
    // U+0E01 has no EUC-KR code. The ten bytes due before it, three letters, two for the Hangul
    // syllable and five for " def ", must already be in dst when the exception leaves Convert.
    EXPECT_THROW(conv.Convert(&src, &dst, coInvalidCharException, 0), EPlConvError);
    EXPECT_EQ(Bytes(dst.Bytes().begin(), dst.Bytes().end()), "abc\xC7\xD1 def ");
    TMemoryStream src2(ByteArray(text.begin(), text.end()));
    TMemoryStream dst2;
    // The limit counts characters, not bytes: a, b, c and the syllable make four, which are six
    // bytes read and five written. The same converter must still work after the exception above.
    conv.Convert(&src2, &dst2, 0, 4);
    EXPECT_EQ(Bytes(dst2.Bytes().begin(), dst2.Bytes().end()), "abc\xC7\xD1");
    // The source must stand just after the fourth character, 3 + 3 bytes in, so anything read
    // ahead has to be given back.
    EXPECT_EQ(src2.GetPosition(), 6);
}

}  // namespace
}  // namespace vr
