// The key XML scanner and base64 helpers; python3's base64 module is the oracle for the encoder.
#include "signing/crypto/publickey/key_xml.h"

#include <random>

#include <gtest/gtest.h>

#include "rsakey_test_util.h"
#include "signing/crypto/publickey/public_key_material.h"

using namespace rsakeytest;
using vr::ByteArray;
using vr::String;

// Checks the base64 helpers, the comment remover and the XML scanner on which reading RSA key XML
// rests. Encoding is compared with fixed strings and with python3, and decoding is checked by
// round trip. The parsing tests go through Parse, which asks for Modulus and Exponent under an
// RSAKeyValue root and returns one byte array for each requested name. Bad input must raise one of
// two messages, for broken XML or for broken base64, and the tests compare that text exactly.
TEST(KeyXmlBase64, EncodesWithoutLeadingZeros) {
    struct Case {
        Bytes in;
        const char16_t* out;
    };
    // Only leading zeros are dropped, inner ones stay, and a value of nothing but zeros becomes
    // the empty string. For 01 00 01 the 24 bits split into the 6-bit groups 0, 16, 0, 1, which
    // are the letters A, Q, A, B.
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0x00, 0x01}, u"AQAB"},
        {{0x01, 0x00, 0x01}, u"AQAB"},
        {{0x00, 0x00}, u""},
        {{}, u""},
        {{0x00, 0xFF}, u"/w=="},
        {{0x80, 0x00, 0x00, 0x01}, u"gAAAAQ=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vr::key_xml::ConvertToBase64String(c.in), String(c.out)) << Hex(c.in);
    }
}

TEST(KeyXmlBase64, MatchesPythonOracleOnRandomValues) {
    // The fixed seed makes a failing value come back on each run.
    std::mt19937 rng(20261217);
    // The script strips leading zeros as the encoder does and prints one line per input. A value
    // that is all zeros still prints an empty line, so output lines stay matched to the values.
    std::string script =
        "import base64,sys\nfor line in sys.stdin.read().split():\n"
        "    b=bytes.fromhex(line).lstrip(b'\\x00')\n    print(base64.b64encode(b).decode())\n";
    WriteFile(Path("b64.py"), Bytes(script.begin(), script.end()));
    std::string input;
    std::vector<Bytes> values;
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 1 to 300, so v[0] below always exists.
        Bytes v(static_cast<size_t>(1 + rng() % 300));
        for (auto& b : v) {
            b = static_cast<uint8_t>(rng());
        }
        if (i % 4 == 0) {
            v[0] = 0;  // leading zeros must go
        }
        values.push_back(v);
        input += Hex(v) + "\n";
    }
    WriteFile(Path("b64.in"), Bytes(input.begin(), input.end()));
    std::string out;
    ASSERT_EQ(RunCmd("/usr/bin/python3 " + Path("b64.py") + " < " + Path("b64.in"), &out), 0) << out;
    std::istringstream lines(out);
    for (const Bytes& v : values) {
        std::string expected;
        std::getline(lines, expected);
        EXPECT_EQ(Utf8(vr::key_xml::ConvertToBase64String(v)), expected);
        // The round trip returns the value without its leading zeros, not the original bytes,
        // hence the comparison with StripZeros.
        EXPECT_EQ(vr::key_xml::ConvertFromBase64String(vr::key_xml::ConvertToBase64String(v)), StripZeros(v));
    }
}

TEST(KeyXmlBase64, DecodesIgnoringBlanksAndRejectsBadInput) {
    EXPECT_EQ(vr::key_xml::ConvertFromBase64String(u"AQ AB\r\n"), (Bytes{0x01, 0x00, 0x01}));
    EXPECT_EQ(vr::key_xml::ConvertFromBase64String(u"\tAQAB"), (Bytes{0x01, 0x00, 0x01}));
    EXPECT_TRUE(vr::key_xml::ConvertFromBase64String(u"").empty());
    // The three cases are a length that is not a multiple of four, a character outside the
    // alphabet, and padding after an already complete group.
    for (const char16_t* bad : {u"AQA", u"A*AB", u"AQAB="}) {
        EXPECT_EQ(MessageOf([&] { vr::key_xml::ConvertFromBase64String(bad); }), "Decode from Base64 failed.")
            << Utf8(bad);
    }
}

TEST(KeyXmlComments, RemovesAllAndRejectsUnterminated) {
    EXPECT_EQ(vr::key_xml::RemoveXmlComments(u"a<!-- x -->b<!--y-->c"), String(u"abc"));
    EXPECT_EQ(vr::key_xml::RemoveXmlComments(u"plain"), String(u"plain"));
    EXPECT_EQ(MessageOf([] { vr::key_xml::RemoveXmlComments(u"a<!-- open"); }), "Invalid XML string");
    // The end mark stands before the start mark here, so it must not be taken as closing the
    // comment.
    EXPECT_EQ(MessageOf([] { vr::key_xml::RemoveXmlComments(u"a-->b<!--c"); }), "Invalid XML string");
}

namespace {

// Slots follow the order of the requested names, not of the document: v[0] is Modulus and v[1] is
// Exponent.
vr::key_xml::TXMLParamValues Parse(const String& text) {
    vr::key_xml::TXMLParamValues v;
    vr::key_xml::ParseXmlString(text, u"RSAKeyValue", {u"Modulus", u"Exponent"}, v);
    return v;
}

}  // namespace

TEST(KeyXmlParse, AcceptedForms) {
    const Bytes aqab{0x01, 0x00, 0x01};
    // The forms cover comments, prefixes, attributes with white space, swapped children beside an
    // unknown one, and a repeated name. In the last text x:Modulus holds AAAA, yet the slot must
    // end up with the value of the later Modulus.
    const char16_t* texts[] = {
        u"<RSAKeyValue><!-- c --><Modulus>AQAB</Modulus><Exponent>AQAB</Exponent></RSAKeyValue>",
        u"<ds:RSAKeyValue><ds:Modulus>AQAB</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></ds:RSAKeyValue>",
        u"<RSAKeyValue xmlns=\"urn:x\">\n  <Modulus id=\"m\">AQAB</Modulus>\n  "
        u"<Exponent>AQAB</Exponent>\n</RSAKeyValue>",
        u"<RSAKeyValue><Exponent>AQAB</Exponent><Other>zz</Other><Modulus>AQ<!-- in value "
        u"-->AB</Modulus></RSAKeyValue>",
        u"<RSAKeyValue><x:Modulus>AAAA</x:Modulus><Exponent>AQAB</Exponent><Modulus>AQAB</Modulus></RSAKeyValue>",
    };
    for (const char16_t* t : texts) {
        SCOPED_TRACE(Utf8(t));
        const auto v = Parse(t);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0], aqab) << Utf8(t);
        EXPECT_EQ(v[1], aqab) << Utf8(t);
    }
}

TEST(KeyXmlParse, MissingChildLeavesEmptySlot) {
    // A missing child is no error, so a caller has to test for an empty slot itself.
    const auto v = Parse(u"<RSAKeyValue><Modulus>AQAB</Modulus></RSAKeyValue>");
    EXPECT_EQ(v[0], (Bytes{1, 0, 1}));
    EXPECT_TRUE(v[1].empty());
}

TEST(KeyXmlParse, RejectedForms) {
    const char16_t* texts[] = {
        u"<KeyValue><Modulus>AQAB</Modulus></KeyValue>",                   // another root
        u"<RSAKeyValue/>",                                                 // self-closing root at the end
        u"<RSAKeyValue><Modulus>AQAB</Modulus><Exponent/></RSAKeyValue>",  // self-closing child at the end
        u"<RSAKeyValue><Modulus>AQAB</Modulus>",                           // no end tag
        u"<RSAKeyValue><a:b:Modulus>AQAB</a:b:Modulus></RSAKeyValue>",     // two prefixes
        u"<RSAKeyValue>< Modulus>AQAB</Modulus></RSAKeyValue>",            // empty name
        u"<RSAKeyValue><Modulus/ >AQAB</RSAKeyValue>",                     // "/" without ">"
        u"<RSAKeyValue><!-- open <Modulus>AQAB</Modulus></RSAKeyValue>",   // unterminated comment
    };
    for (const char16_t* t : texts) {
        EXPECT_EQ(MessageOf([&] { Parse(t); }), "Invalid XML string") << Utf8(t);
    }
    // The XML is well formed here, so the failure of the value itself comes through with the
    // base64 message.
    EXPECT_EQ(MessageOf([] { Parse(u"<RSAKeyValue><Modulus>AQA</Modulus></RSAKeyValue>"); }),
              "Decode from Base64 failed.");
}

TEST(KeyXmlParse, ElementScannerPositions) {
    const String text = u"xx<a:Name k=\"v\">body</a:Name><E/>!";
    String name;
    String content;
    // Positions count from 1. The scan skips "xx", finds "<" at 3 and the closing ">" at 29, so it
    // stops at 30. The element "<E/>" fills 30 to 33, which gives 34.
    int32_t pos = 1;
    vr::key_xml::ParseXmlElement(text, name, pos, content);
    EXPECT_EQ(name, String(u"Name"));
    EXPECT_EQ(content, String(u"body"));
    EXPECT_EQ(pos, 30);  // just after "</a:Name>"
    vr::key_xml::ParseXmlElement(text, name, pos, content);
    EXPECT_EQ(name, String(u"E"));
    EXPECT_TRUE(content.empty());
    EXPECT_EQ(pos, 34);
    // Only "!" is left. Finding no element is reported by an empty name, not by an error, and the
    // position is then the text length, 34.
    vr::key_xml::ParseXmlElement(text, name, pos, content);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(pos, static_cast<int32_t>(text.size()));
}
