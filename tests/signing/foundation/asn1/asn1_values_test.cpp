// Single ASN.1 values; the string decoders checked against python3's codecs.
#include <gtest/gtest.h>

#include <sstream>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_values.h"

using namespace vr;
using asn1test::Hex;
using asn1test::ToHex;

namespace {
uint32_t ReadInt(const char* hex) {
    auto t = TVrASN1SimpleTag::CreateInstance();
    t->SetContent(Hex(hex));
    return ASN1ReadInteger(*t);
}
std::string WriteInt(uint32_t v) {
    auto t = TVrASN1SimpleTag::CreateInstance();
    t->SetTagId(0x04);
    ASN1WriteInteger(*t, v);
    EXPECT_EQ(t->TagId(), 0x02);
    return ToHex(t->GetContent());
}
}  // namespace

TEST(ASN1Values, Integers) {
    EXPECT_EQ(ReadInt("0100"), 256u);
    EXPECT_EQ(ReadInt("00FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ReadInt("85"), 133u);
    EXPECT_EQ(ReadInt(""), 0u);
    EXPECT_EQ(ReadInt("0102030405"), 0x02030405u);
    EXPECT_EQ(WriteInt(0), "00");
    EXPECT_EQ(WriteInt(128), "0080");
    EXPECT_EQ(WriteInt(160), "00A0");
    EXPECT_EQ(WriteInt(0x7FFFFFFF), "7FFFFFFF");
    EXPECT_EQ(WriteInt(0x80000000u), "0080000000");
    EXPECT_EQ(WriteInt(65537), "010001");
    auto t = TVrASN1SimpleTag::CreateInstance();
    const ByteArray keep = Hex("007F");
    asymWriteInteger(*t, keep.data(), 2);
    EXPECT_EQ(ToHex(t->GetContent()), "007F");
    const ByteArray high = Hex("80");
    asymWriteInteger(*t, high.data(), 1);
    EXPECT_EQ(ToHex(t->GetContent()), "0080");
    EXPECT_EQ(ToHex(SaveTagToBytes(*t)), "02020080");
}

TEST(ASN1Values, Booleans) {
    auto t = TVrASN1SimpleTag::CreateInstance();
    for (auto [hex, expected] : {std::pair{"01", false}, {"FF", true}, {"FFFF", false}, {"", false}}) {
        t->SetContent(Hex(hex));
        EXPECT_EQ(ASN1ReadBoolean(*t), expected) << hex;
    }
    ASN1WriteBoolean(*t, true);
    EXPECT_EQ(ToHex(SaveTagToBytes(*t)), "0101FF");
    ASN1WriteBoolean(*t, false);
    EXPECT_EQ(ToHex(SaveTagToBytes(*t)), "010100");
}

TEST(ASN1Values, SimpleValuesAndAttributes) {
    int32_t id = -1;
    EXPECT_TRUE(ASN1ReadSimpleValue(Hex("3000"), id).empty());
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ASN1ReadSimpleValue(Hex("0402ABCD"), id), Hex("ABCD"));
    EXPECT_EQ(id, 4);
    EXPECT_TRUE(ASN1ReadSimpleValue(Hex("0401AA0401BB"), id).empty());  // two elements
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(ASN1ReadSimpleValue(Hex("0480"), id).empty());
    EXPECT_EQ(ToHex(FormatAttributeValue(0x13, CreateByteArrayConst("abcdef"))), "1306616263646566");
    ByteArray out;
    FormatAttributeValue(0x04, ByteArray(300, 7), out);
    EXPECT_EQ(ToHex(ByteArray(out.begin(), out.begin() + 4)), "0482012C");
    EXPECT_EQ(out.size(), 304u);
    const ByteArray junk = Hex("0480FF");
    EXPECT_EQ(UnformatAttributeValue(junk, id), junk);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(UnformatAttributeValue(Hex("3103020105"), id), Hex("020105"));
    EXPECT_EQ(id, 0x31);
    EXPECT_EQ(UnformatAttributeValue(Hex("0402AABB"), id), Hex("AABB"));
    EXPECT_EQ(id, 0x04);
    EXPECT_TRUE(UnformatAttributeValue(ByteArray{}, id).empty());
    EXPECT_EQ(ToHex(ASN1WriteTagAndLength(0x30, 127)), "307F");
    EXPECT_EQ(ToHex(ASN1WriteTagAndLength(0x04, 65536)), "0483010000");
    EXPECT_EQ(ToHex(ASN1WriteTagAndLength(0x04, 0x0102030405LL)), "04850102030405");
}

TEST(ASN1Values, StringsKnownAnswers) {
    EXPECT_EQ(ASN1ReadString(Hex("FFFE4100"), 0x1E), u"A");
    EXPECT_EQ(ASN1ReadString(Hex("0041"), 0x1E), u"A");
    EXPECT_EQ(ASN1ReadString(Hex("FEFF0041"), 0x1E), u"A");
    EXPECT_EQ(ASN1ReadString(Hex("004100"), 0x1E), u"A");  // odd last byte ignored
    EXPECT_EQ(ASN1ReadString(Hex("0000004100000042"), 0x1C), u"AB");
    EXPECT_EQ(ASN1ReadString(Hex("FFFE000041000000"), 0x1C), u"A");
    EXPECT_EQ(ASN1ReadString(Hex("C3B1"), 0x0C), u"\u00F1");
    EXPECT_EQ(ASN1ReadString(Hex("C3B1"), 0x13), u"\u00C3\u00B1");  // one character per byte
}

// Texts with characters from several planes, encoded by python3 and decoded by us.
TEST(ASN1Values, StringsMatchPythonCodecs) {
    ASN1_REQUIRE_TOOL("python3");
    int status = 0;
    const std::string out = asn1test::Run(
        "python3 -c \"s='Espa\\u00f1a \\u20ac \\u4e2d \\U0001F600 \\u0416'\n"
        "print(s.encode('utf-8').hex(), s.encode('utf-16-be').hex(), s.encode('utf-32-be').hex(), "
        "s.encode('utf-16-le').hex())\"",
        &status);
    ASSERT_EQ(status, 0);
    std::istringstream in(out);
    std::string u8, u16, u32, u16le;
    ASSERT_TRUE(in >> u8 >> u16 >> u32 >> u16le);
    const String expected = u"Espa\u00F1a \u20AC \u4E2D \U0001F600 \u0416";
    EXPECT_EQ(ASN1ReadString(Hex(u8), 0x0C), expected);
    EXPECT_EQ(ASN1ReadString(Hex(u16), 0x1E), expected);
    EXPECT_EQ(ASN1ReadString(Hex("FFFE" + u16le), 0x1E), expected);
    EXPECT_EQ(ASN1ReadString(Hex(u32), 0x1C), expected);
}
