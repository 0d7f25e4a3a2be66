// XML utility functions, versioned identifiers and the charset registry and codecs.
#include <gtest/gtest.h>

#include <vector>

#include "signing/xml/charsets/charset.h"
#include "signing/xml/charsets/converter.h"
#include "signing/xml/charsets/unicode_charsets.h"
#include "signing/xml/xml_utils.h"
#include "xml_test_util.h"

using namespace vrtest;
using vr::ByteArray;
using vr::String;

TEST(XmlUtils, Base64AndBigIntegers) {
    ByteArray hundred(100);
    for (size_t i = 0; i < hundred.size(); ++i) {
        // The product is cut to eight bits, so the values wrap: i = 36 gives 252 and i = 37 gives
        // 259 - 256 = 3.
        hundred[i] = static_cast<uint8_t>(i * 7);
    }
    const String b64 = vr::ConvertToBase64String(hundred);
    // 100 bytes are 33 groups of three and one byte over, so 34 groups of four characters, padding
    // included: 136.
    EXPECT_EQ(b64.size(), 136u);
    EXPECT_EQ(b64.find(u'\n'), String::npos);
    // Rebuilds the text as it looks in an indented XML file, with lines of 64 characters, CRLF and
    // leading spaces. The decoder has to skip all of that white space.
    String wrapped = u"  ";
    for (size_t i = 0; i < b64.size(); i += 64) {
        wrapped += b64.substr(i, 64) + u"\r\n  ";
    }
    EXPECT_EQ(vr::ConvertFromBase64String(wrapped), hundred);
    // Three characters do not fill a Base64 group of four, and the decoder rejects them instead of
    // guessing the padding.
    EXPECT_THROW(vr::ConvertFromBase64String(u"abc"), vr::EVrXMLError);
    if (HaveTool("base64")) {
        int rc = 0;
        const std::string path = TempPath("b64.bin");
        WriteFile(path, std::string(hundred.begin(), hundred.end()));
        // With -w0 the tool neither wraps its output nor ends it with a newline, so the strings
        // can be compared directly.
        EXPECT_EQ(RunCommand("base64 -w0 '" + path + "'", rc), U8(b64));
    }
    // The bytes are big-endian and unsigned: 0x80 alone is 128, not -128, and a leading zero byte
    // changes nothing. An empty array counts as zero. The last row is eleven bytes long, so it
    // cannot pass through a 64-bit integer.
    struct {
        ByteArray in;
        const char* dec;
    } big[] = {{{0x00, 0x80}, "128"},
               {{0x80}, "128"},
               {{0x01, 0, 0, 0, 0}, "4294967296"},
               {{0x3B, 0x9A, 0xCA, 0x00}, "1000000000"},
               {{}, "0"},
               {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33}, "22007822920628982378471987"}};
    for (const auto& c : big) {
        EXPECT_EQ(U8(vr::ConvertBinaryToBigInt(c.in, true)), c.dec);
    }
    // A number whose top bit is set gets a zero byte in front, so that it still reads as positive
    // in two's complement. 127 fits in seven bits and needs none, and zero is one zero byte, not
    // an empty array.
    EXPECT_EQ(vr::ConvertBigIntToBinary(u"128", false), (ByteArray{0x00, 0x80}));
    EXPECT_EQ(vr::ConvertBigIntToBinary(u"127", false), (ByteArray{0x7F}));
    EXPECT_EQ(vr::ConvertBigIntToBinary(u"0", false), (ByteArray{0x00}));
    // With true the digits are read as hexadecimal: 012 is 0x012, which fits in the single byte
    // 0x12.
    EXPECT_EQ(vr::ConvertBigIntToBinary(u"012", true), (ByteArray{0x12}));
    EXPECT_EQ(vr::ConvertBigIntToBinary(u"22007822920628982378471987", false),
              (ByteArray{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33}));
    // The same letter that is valid in hexadecimal is an error in decimal mode.
    EXPECT_THROW(vr::ConvertBigIntToBinary(u"1A", false), vr::EConvertError);
    // This conversion pads on the left to four bytes, unlike ConvertBigIntToBinary, which gives
    // the shortest form.
    EXPECT_EQ(vr::ConvertHexToBinary(u"1"), (ByteArray{0, 0, 0, 1}));
}

TEST(XmlUtils, ElementText) {
    vr::TVrXMLDOMDocument doc;
    auto* e = doc.CreateElement(u"E");
    doc.AppendChild(e);
    vr::AddTextToXMLElement(u"a<b&c", e);
    // The text is split at the markup characters: a, <, b, & and c each become a child of their
    // own. Code that reads the text back must therefore join the children and not take just the
    // first.
    EXPECT_EQ(e->GetChildNodes()->GetLength(), 5);
    EXPECT_EQ(U8(e->GetOuterXML()), "<E>a&lt;b&amp;c</E>");
    EXPECT_EQ(vr::GetTextFromXMLElement(e), u"a<b&c");
    auto doc2 = Load("<E>a&#x41;<![CDATA[b]]><x/><!--c--></E>");
    // The character reference gives A and the CDATA section gives b, while the empty element and
    // the comment add nothing. The strict variant below refuses the same content.
    EXPECT_EQ(vr::GetTextFromXMLElement(doc2->DocumentElement()), u"aAb");
    EXPECT_THROW(vr::GetStrictTextFromXMLElement(doc2->DocumentElement()), vr::EVrXMLError);
    EXPECT_THROW(vr::AddTextToXMLElement(u"x", nullptr), vr::EVrXMLError);
    // The list is split at white space, and extra spaces make no empty prefixes. #default declares
    // the default namespace, and as E has no prefix, the element itself moves into urn:u.
    vr::AddPrefixes(e, u" ds  #default ", u"urn:u");
    EXPECT_EQ(e->GetAttribute(u"xmlns:ds"), u"urn:u");
    EXPECT_EQ(e->GetNamespaceURI(), u"urn:u");
}

TEST(XmlUtils, SearchAndIdentifiers) {
    auto doc = Load("<r><a id='x'><b ID='y'/></a><c Id='z'/></r>");
    vr::TVrXMLDOMElement* r = doc->DocumentElement();
    // The document spells the attribute id, ID and Id on purpose. FindElementById accepts ID here,
    // while the document's own GetElementByID finds Id but not id, so the two are not
    // interchangeable.
    EXPECT_EQ(vr::FindElementById(r, u"y")->GetLocalName(), u"b");
    // An empty id is no match, not even for r, which has no id attribute at all.
    EXPECT_EQ(vr::FindElementById(r, u""), nullptr);
    EXPECT_EQ(doc->GetElementByID(u"z")->GetLocalName(), u"c");
    EXPECT_EQ(doc->GetElementByID(u"x"), nullptr);
    EXPECT_EQ(vr::FindChildElementByLocalName(r, u"c")->GetLocalName(), u"c");
    String id;
    // The xpointer form and the bare fragment give the same id, with the quotes removed.
    EXPECT_TRUE(vr::ExtractIdFromLocalURI(u"#xpointer(id('Ref1'))", id));
    EXPECT_EQ(id, u"Ref1");
    EXPECT_TRUE(vr::ExtractIdFromLocalURI(u"#Ref1", id));
    EXPECT_EQ(id, u"Ref1");
    // Without a leading # the URI does not point into this document. An empty URI has no id to
    // extract, and neither has an xpointer with empty brackets.
    EXPECT_FALSE(vr::ExtractIdFromLocalURI(u"Ref1", id));
    EXPECT_FALSE(vr::ExtractIdFromLocalURI(u"", id));
    EXPECT_FALSE(vr::ExtractIdFromLocalURI(u"#xpointer(id())", id));
    // The parsed element is not attached to the tree, so the caller owns it and has to free it.
    // The document is passed along but its content stays as it was.
    std::unique_ptr<vr::TVrXMLDOMElement> parsed(vr::ParseElementFromXMLString(u"<p a='1'>t</p>", doc.get()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(U8(parsed->GetOuterXML()), "<p a='1'>t</p>");
    // Two top-level elements are reported by a null result, not by an exception.
    EXPECT_EQ(vr::ParseElementFromXMLString(u"<p/><q/>", doc.get()), nullptr);
}

TEST(XmlUtils, CanonicalizationIdentifiers) {
    EXPECT_EQ(U8(vr::CanonicalizationMethodToURI(vr::xcmCanon)), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    EXPECT_EQ(U8(vr::CanonicalizationMethodToURI(vr::xcmExclCanonComment)),
              "http://www.w3.org/2001/10/xml-exc-c14n#WithComments");
    // xcmNone stands for no canonicalization and so has no identifier to write.
    EXPECT_THROW(vr::CanonicalizationMethodToURI(vr::xcmNone), vr::EVrXMLSecurityError);
    // Casting the counter relies on the enumerators running from 1 to 7 without a gap. A method
    // added after them needs a higher bound here to be covered.
    for (int m = 1; m <= 7; ++m) {
        const auto method = static_cast<vr::TVrXMLCanonicalizationMethod>(m);
        EXPECT_EQ(vr::URIToCanonicalizationMethod(vr::CanonicalizationMethodToURI(method)), method);
    }
    // Older and undated identifiers are accepted on reading, though writing gives the dated one,
    // so reading and writing back can change the URI.
    EXPECT_EQ(vr::URIToCanonicalizationMethod(u"http://www.w3.org/TR/1999/WD-xml-c14n-19991109#"), vr::xcmCanon);
    EXPECT_EQ(vr::URIToCanonicalizationMethod(u"http://www.w3.org/TR/xml-c14n#WithComments"), vr::xcmCanonComment);
    EXPECT_THROW(vr::URIToCanonicalizationMethod(u"urn:unknown"), vr::EVrXMLSecurityError);
    // Comparison respects case, and a bare fragment is not enough. The older dated XPath
    // identifier on the last line still counts as equal.
    EXPECT_FALSE(vr::C14NVersionURI().IsEqual(u"HTTP://WWW.W3.ORG/TR/XML-C14N"));
    EXPECT_FALSE(vr::C14NCommentsVersionURI().IsEqual(u"#WithComments"));
    EXPECT_TRUE(vr::XPathVersionURI().IsEqual(u"http://www.w3.org/TR/1999/WD-xslt-19990421"));
}

TEST(XmlUtils, DateTimes) {
    // Date and time are added as numbers. The 12 milliseconds must come out as .012, so the
    // fraction needs its leading zero.
    EXPECT_EQ(U8(vr::DateTimeToXMLString(vr::EncodeDate(2024, 3, 5) + vr::EncodeTime(7, 8, 9, 12))),
              "2024-03-05T07:08:09.012Z");
    EXPECT_EQ(U8(vr::DateTimeToXMLString(vr::EncodeDate(999, 1, 1))), "0999-01-01T00:00:00.000Z");
    // The offset is taken off to get UTC: 10:20:30 at +01:00 is 09:20:30Z. The fraction .5 is half
    // a second, so 500 milliseconds and not 5.
    EXPECT_EQ(U8(vr::DateTimeToXMLString(vr::XMLStringToDateTime(u"2024-01-31T10:20:30.5+01:00"))),
              "2024-01-31T09:20:30.500Z");
    // A date without a time means midnight UTC.
    EXPECT_EQ(U8(vr::DateTimeToXMLString(vr::XMLStringToDateTime(u"2024-01-31"))), "2024-01-31T00:00:00.000Z");
    EXPECT_EQ(U8(vr::DateTimeToXMLString(vr::XMLStringToDateTime(u"2024-01-31T10:20:30Z"))),
              "2024-01-31T10:20:30.000Z");
    try {
        vr::XMLStringToDateTime(u"2024-13-01");
        FAIL();
    } catch (const vr::EVrXMLError& e) {
        EXPECT_EQ(e.ErrorCode(), vr::kXMLErrDateTime);
        // rfind with position 0 tests for a prefix. The text after "Error: " is left open, so its
        // wording may change without breaking the test.
        EXPECT_EQ(U8(e.Message()).rfind("Failed to parse XML date time: 2024-13-01, Error: ", 0), 0u);
    }
}

TEST(XmlCharsets, RegistryAndUnicodeEncodings) {
    // Names are matched without regard to case but are not trimmed: a leading space already makes
    // the name unknown. An unknown name falls back to iso-8859-1 and does not fail, whereas an
    // empty name gives utf-16.
    EXPECT_EQ(vr::CreateCharset(u"Utf-8")->GetName(), u"utf-8");
    EXPECT_EQ(vr::CreateCharset(u" utf-8")->GetName(), u"iso-8859-1");
    EXPECT_EQ(vr::CreateCharset(u"bogus")->GetName(), u"iso-8859-1");
    EXPECT_EQ(vr::CreateCharset(u"")->GetName(), u"utf-16");
    EXPECT_EQ(vr::CreateCharset(u"LATIN1")->GetDescription(), u"Western European (ISO-8859-1)");
    // The bytes are those of U+1F600. For UTF-16, 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
    // are 0x3D and lower ten 0x200, giving the pair D83D DE00. The names utf-16 and utf-32 without
    // a suffix mean little-endian here.
    struct Enc {
        const char16_t* name;
        ByteArray bytes;
    } encs[] = {{u"utf-16", {0x3D, 0xD8, 0x00, 0xDE}},
                {u"utf-16BE", {0xD8, 0x3D, 0xDE, 0x00}},
                {u"utf-8", {0xF0, 0x9F, 0x98, 0x80}},
                {u"utf-32", {0x00, 0xF6, 0x01, 0x00}}};
    for (const Enc& e : encs) {
        vr::IPlCharset cs = vr::CreateCharset(e.name);
        auto buf = std::make_shared<vr::TPlConvBuffer>();
        cs->SetBuffer(buf);
        // The return value is the number of bytes written, which must agree with what reached the
        // buffer.
        EXPECT_EQ(cs->ConvertFromUCS(0x1F600), static_cast<int32_t>(e.bytes.size())) << U8(e.name);
        EXPECT_EQ(ByteArray(buf->Data(), buf->Data() + buf->Position()), e.bytes) << U8(e.name);
        vr::UCS c = 0;
        EXPECT_EQ(cs->ConvertBufferToUCS(e.bytes.data(), static_cast<int32_t>(e.bytes.size()), true, c),
                  static_cast<int32_t>(e.bytes.size()));
        EXPECT_EQ(c, 0x1F600u);
    }
    vr::IPlCharset utf7 = vr::CreateCharset(u"utf-7");
    auto buf7 = std::make_shared<vr::TPlConvBuffer>();
    utf7->SetBuffer(buf7);
    // UTF-7 does not take a character above U+FFFF whole. The exact comparison below also shows
    // that the refused call left nothing in the buffer.
    EXPECT_EQ(utf7->ConvertFromUCS(0x1F600), -1);
    for (vr::UCS c : {vr::UCS('A'), vr::UCS('+'), vr::UCS('B'), vr::UCS(0xA3), vr::UCS('1')}) {
        utf7->ConvertFromUCS(c);
    }
    utf7->WriteLineEnd();
    // A plus sign is written as +-. The pound sign 0x00A3 is 000000 001010 0011 in bits, padded to
    // AKM. The minus after it is needed because the digit 1 would otherwise be read as more
    // Base64.
    EXPECT_EQ(std::string(buf7->Data(), buf7->Data() + buf7->Position()), "A+-B+AKM-1");
    // UTF-8 from memory: a sequence cut by the end gives nothing; a byte-order mark is skipped.
    vr::IPlCharset utf8 = vr::CreateCharset(u"utf-8");
    vr::UCS c = 0;
    const uint8_t cut[] = {0xE2, 0x82};
    EXPECT_EQ(utf8->ConvertBufferToUCS(cut, 2, true, c), 0);
    EXPECT_EQ(c, vr::kUCSNoChar);
    const uint8_t bom[] = {0xEF, 0xBB, 0xBF};
    EXPECT_EQ(utf8->ConvertBufferToUCS(bom, 3, true, c), 3);
    // The mark is counted as three bytes used but yields no character, so a caller must move on by
    // the count and drop the value.
    EXPECT_EQ(c, vr::kUCSSkip);
    vr::IPlCharset ascii = vr::CreateCharset(u"us-ascii");
    auto bufA = std::make_shared<vr::TPlConvBuffer>();
    ascii->SetBuffer(bufA);
    // The two directions signal failure differently: encoding returns -1, decoding returns 0 bytes
    // used.
    EXPECT_EQ(ascii->ConvertFromUCS(0xE8), -1);
    const uint8_t high[] = {0x80};
    EXPECT_EQ(ascii->ConvertBufferToUCS(high, 1, true, c), 0);
}

TEST(XmlCharsets, CodecDetection) {
    // The explicit length 4 matters, because a string built from a bare literal would end at its
    // first zero byte. pos is where the content starts, after any byte-order mark.
    struct Case {
        std::string bytes;
        const char16_t* name;
        int64_t pos;
    } cases[] = {{std::string("\xFE\xFF\x00<", 4), u"utf-16BE", 2},
                 {std::string("\xFF\xFE<\x00", 4), u"utf-16", 2},
                 {std::string("\xEF\xBB\xBF<a/>"), u"utf-8", 3},
                 {std::string("\x00<\x00?", 4), u"utf-16BE", 0},
                 {std::string("<\x00?\x00", 4), u"utf-16", 0},
                 {std::string("\xFF\xFE\x00\x00", 4), u"utf-8", 0},
                 {std::string("<a/>"), u"utf-8", 0}};
    for (const Case& c : cases) {
        auto* ms = new vr::TMemoryStream(ByteArray(c.bytes.begin(), c.bytes.end()));
        // Without a mark, the zero bytes around <? show the byte order and nothing is skipped. FF
        // FE 00 00 begins like a UTF-16 mark but is not taken for one, so the default utf-8
        // applies from position 0.
        std::unique_ptr<vr::TVrXMLCodec> codec = vr::TVrXMLCodec::Detect(ms, u"utf-8");
        EXPECT_EQ(codec->GetCharsetName(), c.name);
        EXPECT_EQ(codec->GetSPos(), c.pos);
    }
    EXPECT_EQ(vr::TVrXMLCodec::GetCodec(u"windows-1252")->GetCharsetName(), u"windows-1252");
    EXPECT_EQ(vr::TVrXMLCodec::GetCodec(u"x-no-such-charset")->GetCharsetName(), u"iso-8859-1");
    EXPECT_EQ(vr::TVrXMLCodec::GetCodec(u"UTF-16")->GetCharsetName(), u"utf-16");
}

TEST(XmlCharsets, Converter) {
    vr::TPlConverter toLatin(u"utf-8", u"iso-8859-1");
    vr::AnsiString out;
    toLatin.Convert(vr::AnsiString("caf\xC3\xA9"), out, 0);
    EXPECT_EQ(out, "caf\xE9");
    vr::TPlConverter toUtf8(u"iso-8859-1", u"utf-8");
    toUtf8.Convert(vr::AnsiString("caf\xE9"), out, 0);
    EXPECT_EQ(out, "caf\xC3\xA9");
    vr::TPlConverter fromAscii(u"us-ascii", u"utf-8");
    // The same illegal byte goes through three settings: by default it becomes a question mark,
    // coNoDefaultChar lets its value through as U+0080, which is C2 80 in UTF-8, and
    // coInvalidCharException raises an error.
    fromAscii.Convert(vr::AnsiString("\x80"), out, 0);
    EXPECT_EQ(out, "?");
    fromAscii.Convert(vr::AnsiString("\x80"), out, vr::coNoDefaultChar);
    EXPECT_EQ(out, "\xC2\x80");
    try {
        fromAscii.Convert(vr::AnsiString("\x80"), out, vr::coInvalidCharException);
        FAIL();
    } catch (const vr::EPlConvError& e) {
        EXPECT_EQ(U8(e.Message()), "US-ASCII (7 bit) decoding error: Illegal character");
    }
    vr::TPlConverter wide(u"utf-16", u"iso-8859-1");
    try {
        wide.ConvertFromUnicode(u"\u4E00", out, vr::coInvalidCharException);
        FAIL();
    } catch (const vr::EPlConvError& e) {
        EXPECT_EQ(U8(e.Message()), "Western European (ISO-8859-1) ecoding error: Illegal character");
    }
    // This form reports a character that does not fit by returning false and leaves the output
    // empty, so no partial text is left to use by mistake.
    EXPECT_FALSE(wide.IsConvertFromUnicode(u"\u4E00", out, 0));
    EXPECT_TRUE(out.empty());
    // Astral characters pass through the converter whole.
    vr::TPlConverter u16to8(u"utf-16", u"utf-8");
    u16to8.ConvertFromUnicode(u"\U0001F600", out, 0);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80");
    vr::TPlWideStringStream ws;
    ws.SetSize(5);
    // The stream holds two-byte units, so an odd size is rounded up to a whole one.
    EXPECT_EQ(ws.GetSize(), 6);
}

// Our Unicode encoders and decoders against iconv over a spread of code points, astral ones included.
TEST(XmlCharsets, UnicodeEncodingsMatchIconv) {
    if (!HaveTool("iconv")) {
        GTEST_SKIP() << "iconv not installed";
    }
    std::vector<vr::UCS> cps;
    // Each step grows by about half, giving 1, 8, 19, 35 and so on, so a short list still reaches
    // every encoded length.
    for (vr::UCS c = 1; c < 0x110000; c = c * 3 / 2 + 7) {
        // Surrogates are not characters by themselves, and UTF-32 input holding them would be
        // malformed for iconv.
        if (c < 0xD800 || c > 0xDFFF) {
            cps.push_back(c);
        }
    }
    // These are the edges where the encoded length changes: 0x7F and 0x80, 0x7FF and 0x800, then
    // 0x10000, the first to need four UTF-8 bytes or a surrogate pair.
    for (vr::UCS c : {0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFDu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        cps.push_back(c);
    }
    std::string utf32;
    for (vr::UCS c : cps) {
        // Lowest byte first, to match the UTF-32LE that iconv is told to read.
        for (int i = 0; i < 4; ++i) {
            utf32.push_back(static_cast<char>((c >> (8 * i)) & 0xFF));
        }
    }
    const std::string in = TempPath("cps.utf32");
    WriteFile(in, utf32);
    struct {
        const char* iconvName;
        const char16_t* ours;
    } encs[] = {{"UTF-8", u"utf-8"},
                {"UTF-16LE", u"utf-16"},
                {"UTF-16BE", u"utf-16BE"},
                {"UTF-32BE", u"utf-32BE"},
                {"UTF-7", u"utf-7"}};
    for (const auto& e : encs) {
        int rc = 0;
        const std::string theirs = RunCommand(std::string("iconv -f UTF-32LE -t ") + e.iconvName + " '" + in + "'", rc);
        ASSERT_EQ(rc, 0) << e.iconvName;
        vr::IPlCharset cs = vr::CreateCharset(e.ours);
        auto buf = std::make_shared<vr::TPlConvBuffer>();
        cs->SetBuffer(buf);
        const bool utf7 = std::string(e.iconvName) == "UTF-7";
        for (vr::UCS c : cps) {
            if (utf7 && c > 0xFFFF) {
                // The UTF-7 encoder refuses these characters whole, so the surrogates are fed one
                // by one: 0x10FFFF becomes 0xDBFF and 0xDFFF.
                cs->ConvertFromUCS(0xD800 + ((c - 0x10000) >> 10));
                cs->ConvertFromUCS(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                cs->ConvertFromUCS(c);
            }
        }
        // The list ends with an astral character, so UTF-7 is still inside a Base64 run here and
        // the line end lets the encoder finish it. For the other encodings it must add no bytes,
        // or the comparison with iconv would fail.
        cs->WriteLineEnd();
        const std::string ours(buf->Data(), buf->Data() + buf->Position());
        if (utf7) {
            // Several UTF-7 spellings are valid: compare by decoding ours with iconv.
            const std::string path = TempPath("ours.utf7");
            WriteFile(path, ours);
            EXPECT_EQ(RunCommand("iconv -f UTF-7 -t UTF-32LE '" + path + "'", rc), utf32);
            continue;
        }
        EXPECT_EQ(ours, theirs) << e.iconvName;
        // and decoding iconv's bytes gives the code points back
        std::vector<vr::UCS> back;
        int32_t pos = 0;
        // A new object decodes, so nothing left over from encoding can influence the result.
        vr::IPlCharset dec = vr::CreateCharset(e.ours);
        while (pos < static_cast<int32_t>(theirs.size())) {
            vr::UCS c = 0;
            const int32_t n = dec->ConvertBufferToUCS(reinterpret_cast<const uint8_t*>(theirs.data()) + pos,
                                                      static_cast<int32_t>(theirs.size()) - pos, true, c);
            // This has to stop the test, since a count of zero would leave pos where it is and the
            // loop would never end.
            ASSERT_GT(n, 0) << e.iconvName << " at " << pos;
            back.push_back(c);
            pos += n;
        }
        EXPECT_EQ(back, cps) << e.iconvName;
    }
}
