// Text and byte-array utilities, and OID text against openssl's encoder.
#include <gtest/gtest.h>

#include <random>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/text/string_utils.h"

using namespace vr;
using asn1test::Hex;
using asn1test::U16;
using asn1test::U8;

TEST(OIDText, KnownAnswers) {
    struct Case {
        const char* hex;
        const char* text;
    } cases[] = {
        {"2A864886F70D010101", "1.2.840.113549.1.1.1"},
        {"551D0F", "2.5.29.15"},
        {"00", "0.0"},
        {"78", "2.40"},
        {"2A864886F70D", "1.2.840.113549"},
        {"550400", "2.5.4.0"},
        {"8837", "2.999"},
        {"2B0601040182371402", "1.3.6.1.4.1.311.20.2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(U8(OIDToStr(Hex(c.hex))), c.text) << c.hex;
        EXPECT_EQ(StrToOID(U16(c.text)), Hex(c.hex)) << c.text;
    }
    EXPECT_TRUE(OIDToStr(ByteArray()).empty());
}

TEST(OIDText, MalformedTextRaises) {
    EXPECT_THROW(StrToOID(u"3.1"), EVrOIDError);
    EXPECT_THROW(StrToOID(u"1.40"), EVrOIDError);
    EXPECT_THROW(StrToOID(u"0.40"), EVrOIDError);
    EXPECT_THROW(StrToOID(u"1.-1"), EVrOIDError);
    EXPECT_THROW(StrToOID(u"1.2.-5"), EVrOIDError);
    try {
        StrToOID(u"3.1");
    } catch (const EVrOIDError& e) {
        EXPECT_EQ(e.Message(), u"Invalid object identifier");
    }
    for (const char16_t* bad : {u"", u"1", u"1.", u"1.2.x", u"1..2", u"a.b", u"1.2.3 "}) {
        EXPECT_THROW(StrToOID(bad), EConvertError) << U8(bad);
    }
}

// Many identifiers, arcs around every base-128 boundary, encoded by openssl in one SEQUENCE and compared
// element by element with our encoder and decoder.
TEST(OIDText, MatchesOpensslEncoder) {
    ASN1_REQUIRE_TOOL("openssl");
    std::vector<std::string> oids = {"0.0",
                                     "0.39",
                                     "1.0",
                                     "1.39",
                                     "2.0",
                                     "2.39",
                                     "2.40",
                                     "2.47",
                                     "2.48",
                                     "2.999",
                                     "2.16383",
                                     "2.16384",
                                     "1.2.127",
                                     "1.2.128",
                                     "1.2.16383",
                                     "1.2.16384",
                                     "1.2.2097151",
                                     "1.2.2097152",
                                     "1.2.4294967295",
                                     "1.2.4294967296",
                                     "1.2.9223372036854775807",
                                     "1.2.0.0.0",
                                     "1.3.6.1.4.1.57264.2.3.64.1"};
    std::mt19937_64 rng(20261216);
    for (int i = 0; i < 200; ++i) {
        std::string s = std::to_string(rng() % 3);
        s += "." + std::to_string(rng() % 40);
        const int arcs = static_cast<int>(rng() % 8);
        for (int k = 0; k < arcs; ++k) {
            const int bits = static_cast<int>(rng() % 64);
            s += "." + std::to_string(bits == 0 ? 0 : (rng() >> (64 - bits)));
        }
        oids.push_back(s);
    }
    asn1test::ScratchDir dir;
    std::string conf = "asn1=SEQUENCE:seq\n[seq]\n";
    for (size_t i = 0; i < oids.size(); ++i) {
        conf += "o" + std::to_string(i) + "=OID:" + oids[i] + "\n";
    }
    asn1test::WriteFile(dir / "oids.cnf", ByteArray(conf.begin(), conf.end()));
    int status = 0;
    asn1test::Run("openssl asn1parse -genconf " + (dir / "oids.cnf") + " -out " + (dir / "oids.der") + " -noout 2>&1",
                  &status);
    ASSERT_EQ(status, 0);
    const ByteArray der = asn1test::ReadFile(dir / "oids.der");
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    ASSERT_TRUE(tree->LoadFromBuffer(der));
    ASSERT_EQ(tree->GetCount(), 1);
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(tree->GetField(0));
    ASSERT_EQ(seq->GetCount(), static_cast<int32_t>(oids.size()));
    for (size_t i = 0; i < oids.size(); ++i) {
        auto* oid = static_cast<TVrASN1SimpleTag*>(seq->GetField(static_cast<int32_t>(i)));
        ASSERT_EQ(oid->TagId(), 0x06);
        EXPECT_EQ(StrToOID(U16(oids[i])), oid->GetContent()) << oids[i];
        EXPECT_EQ(U8(OIDToStr(oid->GetContent())), oids[i]);
    }
}

TEST(TextOps, SearchSliceAndEdit) {
    EXPECT_EQ(StringIndexOf(u"abcabc", u'c'), 3);
    EXPECT_EQ(StringIndexOf(u"abcabc", u"ca"), 3);
    EXPECT_EQ(StringIndexOf(u"abc", u"x"), 0);
    EXPECT_EQ(StringIndexOf(u"abc", u""), 0);
    EXPECT_EQ(StringInsert(u"abc", 0, u'X'), u"Xabc");
    EXPECT_EQ(StringInsert(u"abc", 2, u"XY"), u"aXYbc");
    EXPECT_EQ(StringInsert(u"abc", 9, u'X'), u"abcX");
    EXPECT_EQ(StringRemove(u"abcdef", 2, 3), u"aef");
    EXPECT_EQ(StringRemove(u"abc", 0, 2), u"abc");
    EXPECT_EQ(StringRemove(u"abc", 3, 10), u"ab");
    EXPECT_EQ(StringRemove(u"abc", 4, 1), u"abc");
    EXPECT_EQ(StringSubstring(u"abcdef", 3), u"cdef");
    EXPECT_EQ(StringSubstring(u"abcdef", 0, 2), u"ab");
    EXPECT_EQ(StringSubstring(u"abcdef", 7), u"");
    EXPECT_EQ(StringSubstring(u"abcdef", 5, 10), u"ef");
    EXPECT_EQ(StringTrim(u"\t \x01 a b \r\n"), u"a b");
    EXPECT_EQ(StringReplace(u"ab", u"bc", u"x"), u"ab");
    EXPECT_EQ(StringReplace(u"aaa", u"aa", u"b"), u"ba");
    EXPECT_EQ(StringReplace(u"abab", u"b", u"bb"), u"abbabb");
    EXPECT_EQ(StringReplace(u"abc", u"", u"x"), u"abc");
    EXPECT_EQ(PathLastComponent(u"/a/b/c.txt"), u"c.txt");
    EXPECT_EQ(PathLastComponent(u"C:\\dir\\sub\\"), u"sub");
    EXPECT_EQ(PathLastComponent(u"name"), u"name");
    EXPECT_EQ(PathLastComponent(u""), u"");
}

TEST(TextOps, CaseAndComparison) {
    EXPECT_TRUE(StringEquals(u"Abc", u"Abc"));
    EXPECT_FALSE(StringEquals(u"Abc", u"abc"));
    EXPECT_TRUE(StringEquals(u"Abc", u"aBC", true));
    EXPECT_FALSE(StringEquals(u"\u00C9", u"\u00E9", true));  // only A-Z fold
    EXPECT_TRUE(StringStartsWith(u"Hello", u"He"));
    EXPECT_FALSE(StringStartsWith(u"Hello", u"he"));
    EXPECT_TRUE(StringStartsWith(u"Hello", u"he", true));
    EXPECT_FALSE(StringStartsWith(u"", u""));
    EXPECT_TRUE(StringEndsWith(u"file.PEM", u".pem", true));
    EXPECT_FALSE(StringEndsWith(u"file.PEM", u".pem", false));
    EXPECT_FALSE(StringEndsWith(u"m", u".pem", true));
    EXPECT_EQ(StringToLower(u"ABC\u00C9z"), u"abc\u00C9z");
    // Simple upper-case mapping of all scripts; the German sharp s has no one-letter upper case.
    EXPECT_EQ(StringToUpper(u"abc\u00E9\u00DF\u03C9\u0436\u00FF"), u"ABC\u00C9\u00DF\u03A9\u0416\u0178");
    EXPECT_EQ(StringToUpper(u"\U00010428x"), u"\U00010400X");  // a surrogate pair maps as one code point
    const String lone{char16_t(0xD801), u'a'};
    EXPECT_EQ(StringToUpper(lone), (String{char16_t(0xD801), u'A'}));
}

TEST(TextOps, Split) {
    EXPECT_EQ(StringSplit(u"a,,b", u','), (std::vector<String>{u"a", u"", u"b"}));
    EXPECT_EQ(StringSplit(u"a,,b", u',', true), (std::vector<String>{u"a", u"b"}));
    EXPECT_EQ(StringSplit(u"", u','), (std::vector<String>{u""}));
    EXPECT_TRUE(StringSplit(u"", u',', true).empty());
    EXPECT_EQ(StringSplit(u",", u','), (std::vector<String>{u"", u""}));
    String n;
    String v;
    EXPECT_TRUE(StringSplitPV(u"key=va=lue", n, v));
    EXPECT_EQ(n, u"key");
    EXPECT_EQ(v, u"va=lue");
    EXPECT_FALSE(StringSplitPV(u"=x", n, v));
    EXPECT_TRUE(n.empty() && v.empty());
    EXPECT_FALSE(StringSplitPV(u"x=", n, v));
    EXPECT_TRUE(StringSplitPV(u"a:b", n, v, u':'));
    EXPECT_EQ(v, u"b");
}

TEST(ParseURLTest, Parts) {
    String proto, user, pass, host, path, anchor, params;
    uint16_t port = 0;
    ParseURL(u"https://joe:secret@www.example.com:8443/dir/file.html?a=1&b=2#frag", false, proto, user, pass, host,
             port, path, anchor, params);
    EXPECT_EQ(proto, u"https");
    EXPECT_EQ(user, u"joe");
    EXPECT_EQ(pass, u"secret");
    EXPECT_EQ(host, u"www.example.com");
    EXPECT_EQ(port, 8443);
    EXPECT_EQ(path, u"/dir/file.html");
    EXPECT_EQ(params, u"?a=1&b=2");
    EXPECT_EQ(anchor, u"frag");

    ParseURL(u"example.com", false, proto, user, pass, host, port, path, anchor, params);
    EXPECT_EQ(proto, u"http");
    EXPECT_EQ(host, u"example.com");
    EXPECT_EQ(path, u"/");
    ParseURL(u"example.com", true, proto, user, pass, host, port, path, anchor, params);
    EXPECT_EQ(host, u"");
    EXPECT_EQ(path, u"example.com");

    ParseURL(u"ldap://[2001:db8::1]:389/o=x", false, proto, user, pass, host, port, path, anchor, params);
    EXPECT_EQ(proto, u"ldap");
    EXPECT_EQ(host, u"2001:db8::1");
    EXPECT_EQ(port, 389);
    EXPECT_EQ(path, u"/o=x");

    ParseURL(u"//host.test/p#a?b", false, proto, user, pass, host, port, path, anchor, params, u"ftp");
    EXPECT_EQ(proto, u"ftp");
    EXPECT_EQ(host, u"host.test");
    EXPECT_EQ(path, u"/p");
    EXPECT_EQ(anchor, u"a?b");  // a "?" after "#" belongs to the anchor
    EXPECT_EQ(params, u"");

    ParseURL(u"http://h:70000/", false, proto, user, pass, host, port, path, anchor, params);
    EXPECT_EQ(port, 70000 & 0xFFFF);
    EXPECT_THROW(ParseURL(u"http://h:8x/", false, proto, user, pass, host, port, path, anchor, params), EConvertError);

    // The certificate extensions' form: query before anchor, a lone name is a host.
    ParseURL(u"http://crl.test/ca.crl?x#y", proto, user, pass, host, port, path, params, anchor);
    EXPECT_EQ(host, u"crl.test");
    EXPECT_EQ(params, u"?x");
    EXPECT_EQ(anchor, u"y");
}

TEST(HostMatching, WildcardOneLabel) {
    EXPECT_TRUE(DomainNameMatchesCertSN(u"www.example.com", u"*.example.com"));
    EXPECT_TRUE(DomainNameMatchesCertSN(u" WWW.Example.COM ", u"*.example.com"));
    EXPECT_TRUE(DomainNameMatchesCertSN(u"www.example.com", u"WWW.EXAMPLE.COM"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"a.www.example.com", u"*.example.com"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"example.com", u"*.example.com"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"*.example.com", u"*.example.com"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"www.example.org", u"*.example.com"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"", u"*.example.com"));
    EXPECT_FALSE(DomainNameMatchesCertSN(u"www.example.com", u"example.com"));
}

TEST(ByteOps, CopyAndSearch) {
    const ByteArray d{1, 2, 3, 4, 5};
    EXPECT_EQ(SgCopy(d, 1, 2), (ByteArray{2, 3}));
    EXPECT_EQ(SgCopy(d, 3, 10), (ByteArray{4, 5}));
    EXPECT_TRUE(SgCopy(d, -1, 2).empty());
    EXPECT_TRUE(SgCopy(d, 5, 1).empty());
    EXPECT_TRUE(SgCopy(d, 0, 0).empty());
    EXPECT_EQ(SgCopy(d), d);
    EXPECT_EQ(SgPos(ByteArray{3, 4}, d, 0), 2);
    EXPECT_EQ(SgPos(ByteArray{3, 4}, d, 3), -1);
    EXPECT_EQ(SgPos(ByteArray{1, 2, 3, 4, 5, 6}, d, 0), -1);
    EXPECT_EQ(SgPos(ByteArray{}, d, 0), -1);
    EXPECT_EQ(SgPos(ByteArray{1}, d, -1), -1);
    EXPECT_EQ(SgPos(ByteArray{5}, d, 4), 4);
    EXPECT_EQ(SgPos(uint8_t{4}, d), 3);
    EXPECT_EQ(SgPos(uint8_t{9}, d), -1);
}
