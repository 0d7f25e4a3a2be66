// Distinguished names: DER reading and writing, comparisons, escaping and the text form, checked
// against certificates made by openssl req at test time.
#include <gtest/gtest.h>

#include "support/peer_util.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/names/rdn_text.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"

namespace vr {
namespace {

using testpeer::Shell;

// Checks names from three sources: entries built in memory by Name, fixed DER and text, and
// subjects taken from certificates that openssl makes at run time. The first tests pin down
// grouping, comparison, escaping and parsing on small inputs. The fixture then compares with
// openssl: SubjectDer returns the subject's bytes for the DER round trip and leaves openssl's
// printed forms in compat_ and rfc2253_ for the text checks.
const ByteArray kCN = StrToOID(u"2.5.4.3");
const ByteArray kO = StrToOID(u"2.5.4.10");
const ByteArray kOU = StrToOID(u"2.5.4.11");
const ByteArray kC = StrToOID(u"2.5.4.6");

ByteArray Txt(const char* s) { return BytesOfAnsiString(s); }
String U(const std::string& s) { return UTF8ToStr(BytesOfAnsiString(s)); }

// No group is passed, so each entry lands in a SET of its own. The tags used below are 0x0C for
// UTF8String and 0x13 for PrintableString.
TVrRelativeDistinguishedName Name(std::initializer_list<std::tuple<ByteArray, const char*, uint8_t>> entries) {
    TVrRelativeDistinguishedName n;
    for (const auto& [oid, value, tag] : entries) {
        n.Add(oid, Txt(value), tag);
    }
    return n;
}

TEST(CryptoRDN, DerRoundTripKeepsGroupsAndTags) {
    // SEQUENCE { SET { C=ES (PrintableString) }, SET { O=Acme (UTF8), OU=Sales (UTF8) } }
    const ByteArray der =
        testpeer::FromHex("302a310b3009060355040613024553311b300b060355040a0c0441636d65300c060355040b0c0553616c6573");
    TVrRelativeDistinguishedName n;
    ASSERT_TRUE(n.LoadFromBuffer(der, 0, static_cast<int32_t>(der.size())));
    ASSERT_EQ(n.GetCount(), 3);
    EXPECT_EQ(n.GetGroup(0), 0);
    EXPECT_EQ(n.GetGroup(1), 1);
    // O and OU sit in the same SET, so they share group 1. The groups are what lets SaveToBuffer
    // rebuild two SETs, of 11 and 27 content bytes, instead of three.
    EXPECT_EQ(n.GetGroup(2), 1);
    EXPECT_EQ(n.GetTags(0), 0x13);
    EXPECT_EQ(n.GetTags(1), 0x0C);
    EXPECT_EQ(n.SaveToBuffer(), der);
    // A SET on top is not a Name and leaves the name as it was.
    ByteArray set = der;
    // Only the outer tag changes; length and content stay valid, so the refusal can come from
    // nothing else.
    set[0] = 0x31;
    EXPECT_FALSE(n.LoadFromBuffer(set, 0, static_cast<int32_t>(set.size())));
    EXPECT_EQ(n.GetCount(), 3);
    // A [4] wrapper is read like a Name when the top sequence is ignored.
    ByteArray wrapped = der;
    wrapped[0] = 0xA4;
    TVrRelativeDistinguishedName w;
    EXPECT_TRUE(w.LoadFromBuffer(wrapped, 0, static_cast<int32_t>(wrapped.size()), true));
    EXPECT_EQ(w.GetCount(), 3);
}

TEST(CryptoRDN, ListOperations) {
    TVrRelativeDistinguishedName n;
    n.Add(kCN, Txt("a"));
    n.Add(kO, Txt("b"), 0x0C);
    // Add without a tag stores OCTET STRING (0x04).
    EXPECT_EQ(n.GetTags(0), 0x04);
    EXPECT_EQ(n.GetGroup(1), 1);
    const ByteArray twoSets = n.SaveToBuffer();
    // Moving O into group 0 merges the two SETs. Each attribute takes 10 bytes, so the name
    // shrinks from 2 + 12 + 12 = 26 bytes to 2 + 2 + 20 = 24.
    n.SetGroup(1, 0);
    const ByteArray oneSet = n.SaveToBuffer();
    EXPECT_EQ(twoSets.size(), oneSet.size() + 2);  // one SET header fewer
    TVrRelativeDistinguishedName empty;
    empty.SetCount(3);
    EXPECT_EQ(empty.GetGroup(2), 2);
    EXPECT_EQ(empty.GetTags(1), 0x04);
    EXPECT_EQ(n.IndexOf(kO), 1);
    EXPECT_EQ(n.IndexOf(kC), -1);
    // An index past the end is ignored, so both entries stay.
    n.Remove(7);
    EXPECT_EQ(n.GetCount(), 2);
    TVrRelativeDistinguishedName copy;
    copy.Assign(&n);
    EXPECT_TRUE(CompareRDN(copy, n));
    try {
        copy.Assign(nullptr);
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), u"Can not assign nil to TVrRelativeDistinguishedName");
    }
}

TEST(CryptoRDN, ComparisonTable) {
    struct Row {
        const char* name;
        TVrRelativeDistinguishedName a, b;
        // The strict columns need the two names to match in full, in any order; the nonstrict ones
        // only need each entry of a to be found in b, where one entry of b may serve twice. The
        // text columns also ignore the string type, letter case and extra spaces.
        bool strict, nonstrict, strictText, nonstrictText;
    };
    Row rows[] = {
        {"equal", Name({{kCN, "a", 0x0C}}), Name({{kCN, "a", 0x0C}}), true, true, true, true},
        {"order does not matter", Name({{kCN, "a", 0x0C}, {kO, "b", 0x0C}}), Name({{kO, "b", 0x0C}, {kCN, "a", 0x0C}}),
         true, true, true, true},
        // A repeated entry must not stand in for an entry of the other name that has no partner.
        {"repeated entry", Name({{kCN, "a", 0x0C}, {kCN, "a", 0x0C}}), Name({{kCN, "a", 0x0C}, {kO, "b", 0x0C}}), false,
         true, false, true},
        {"string type differs", Name({{kCN, "a", 0x0C}}), Name({{kCN, "a", 0x13}}), false, false, true, true},
        {"case and spaces", Name({{kO, "  Acme  Corp ", 0x0C}}), Name({{kO, "acme corp", 0x13}}), false, false, true,
         true},
        {"subset", Name({{kCN, "a", 0x0C}}), Name({{kCN, "a", 0x0C}, {kO, "b", 0x0C}}), false, true, false, true},
        {"empty first", Name({}), Name({{kCN, "a", 0x0C}}), false, true, false, true},
        {"different value", Name({{kCN, "a", 0x0C}}), Name({{kCN, "b", 0x0C}}), false, false, false, false},
    };
    for (Row& r : rows) {
        EXPECT_EQ(CompareRDN(r.a, r.b), r.strict) << r.name;
        EXPECT_EQ(NonstrictCompareRDN(r.a, r.b), r.nonstrict) << r.name;
        EXPECT_EQ(CompareRDNAsStrings(r.a, r.b), r.strictText) << r.name;
        EXPECT_EQ(NonstrictCompareRDNAsStrings(r.a, r.b), r.nonstrictText) << r.name;
    }
    TVrRelativeDistinguishedName spaced = Name({{kO, "  Acme  Corp ", 0x0C}});
    // The normalized value is lower-cased but keeps some blanks: the two leading ones become one,
    // while the inner pair and the trailing one stay.
    EXPECT_EQ(spaced.GetNormalizedValue(0), u" acme  corp ");
}

TEST(CryptoRDN, StringValuesAndEscaping) {
    TVrRelativeDistinguishedName n = Name({{kOU, "A", 0x0C}, {kOU, "B,C", 0x0C}});
    // Without escaping, the two values A and "B,C" can't be told from three. The next check turns
    // escaping on, which marks the comma that belongs to the value.
    EXPECT_EQ(n.GetStringValuesByOID(kOU), u"A,B,C");
    EXPECT_EQ(n.GetStringValuesByOID(kOU, u"; ", true), u"A; B\\,C");
    // Spaces at either end become \20. The # is escaped only as the first character, so here,
    // after a space, it stays plain.
    EXPECT_EQ(EscapeRDNStringValue(u" #x "), u"\\20#x\\20");
    EXPECT_EQ(EscapeRDNStringValue(u"#x"), u"\\#x");
    EXPECT_EQ(EscapeRDNStringValue(u"a\tb"), u"a\\09b");
    TVrRelativeDistinguishedName bmp;
    // Tag 0x1E is BMPString, two bytes per character with the high byte first. The second value
    // opens with the byte order mark FF FE, which switches the reading to low byte first, so both
    // give AB.
    bmp.Add(kCN, {0x00, 0x41, 0x00, 0x42}, 0x1E);
    bmp.Add(kCN, {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, 0x1E);
    EXPECT_EQ(GetRDNStringValue(bmp, 0), u"AB");
    EXPECT_EQ(GetRDNStringValue(bmp, 1), u"AB");
}

TEST(CryptoRDN, TextFormWritingAndReading) {
    TVrRelativeDistinguishedName n = Name({{kC, "ES", 0x13}, {kO, "Acme", 0x0C}});
    EXPECT_EQ(n.SaveToDNString(), u"/C=ES/O=Acme");
    TVrRDNConverter comma;
    comma.Separator = u",";
    comma.InsertSeparatorPrefix = false;
    EXPECT_EQ(comma.SaveToDNString(n), u"C=ES,O=Acme");
    TVrRelativeDistinguishedName odd = Name({{StrToOID(u"2.5.4.97"), "x", 0x13}, {kO, " a,b", 0x0C}});
    // An attribute written by its dotted OID gets its value as # and the hex of the whole DER
    // element: 13 (PrintableString), 01 (length), 78 (x).
    EXPECT_EQ(odd.SaveToDNString(), u"/2.5.4.97=#130178/O=\\20a\\,b");

    TVrRelativeDistinguishedName r;
    // Attribute names are matched without regard to case, and \2C is decoded to a comma. Text
    // carries no string type, so the tag becomes 0x04.
    r.LoadFromDNString(u"/cn=Name/o=A\\2CB", false);
    ASSERT_EQ(r.GetCount(), 2);
    EXPECT_EQ(r.GetValues(1), Txt("A,B"));
    EXPECT_EQ(r.GetTags(0), 0x04);
    // The # form is parsed as DER: tag 0C, length 2, content 41 42. Only the content becomes the
    // value.
    r.LoadFromDNString(u"/2.5.4.3=#0C024142", false);
    ASSERT_EQ(r.GetCount(), 1);
    EXPECT_EQ(r.GetOIDs(0), kCN);
    EXPECT_EQ(r.GetValues(0), Txt("AB"));
    // Two failures with different exceptions: here the length promises two bytes that are absent,
    // while below G is not a hex digit.
    EXPECT_THROW(r.LoadFromDNString(u"/2.5.4.3=#0C02", false), EVrRelativeDistinguishedNameError);
    EXPECT_THROW(r.LoadFromDNString(u"/2.5.4.3=#0C0G", false), EConvertError);
    EXPECT_ANY_THROW(r.LoadFromDNString(u"/XYZ=1", false));
    // With true as the last argument, an unknown attribute name is skipped instead of raising an
    // error.
    r.LoadFromDNString(u"/XYZ=1/noequals", true);
    EXPECT_EQ(r.GetCount(), 0);
    // An unescaped separator ends the value. The remaining B has no equals sign and is dropped
    // without an error, even with false as the last argument.
    r.LoadFromDNString(u"/O=A/B", false);
    ASSERT_EQ(r.GetCount(), 1);
    EXPECT_EQ(r.GetValues(0), Txt("A"));
}

// Subject of a certificate made by openssl req: DER round trip and text forms.
class CryptoRDNCertificate : public ::testing::Test {
protected:
    // The subject goes to the shell inside single quotes, so it must not contain one itself. Each
    // call overwrites compat_ and rfc2253_.
    ByteArray SubjectDer(const std::string& subj, bool multi) {
        const std::string key = testpeer::TempPath("k.pem");
        const std::string pem = testpeer::TempPath("c.pem");
        const std::string der = testpeer::TempPath("c.der");
        // With -utf8 openssl reads the subject as UTF-8; otherwise it would take each byte of an
        // accented letter as a character. The option -multivalue-rdn lets + join attributes in one
        // SET.
        Shell("openssl req -new -x509 -newkey rsa:1024 -nodes -days 1 -utf8 " +
              std::string(multi ? "-multivalue-rdn " : "") + "-subj '" + subj + "' -keyout " + key + " -out " + pem +
              " 2>/dev/null");
        Shell("openssl x509 -in " + pem + " -outform DER -out " + der);
        compat_ = Shell("openssl x509 -in " + pem + " -noout -subject -nameopt compat");
        rfc2253_ = Shell("openssl x509 -in " + pem + " -noout -subject -nameopt RFC2253");
        const ByteArray cert = testpeer::ReadFile(der);
        // The certificate is already in memory, so the files can go before parsing, and the early
        // return below leaves none behind.
        std::remove(key.c_str());
        std::remove(pem.c_str());
        std::remove(der.c_str());
        auto root = TVrASN1ConstrainedTag::CreateInstance();
        EXPECT_TRUE(root->LoadFromBuffer(cert));
        // The root's first field is the certificate and that one's first field is its signed part.
        // A field of another kind casts to null and ends in the failure below.
        auto* c = dynamic_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
        auto* tbs = c ? dynamic_cast<TVrASN1ConstrainedTag*>(c->GetField(0)) : nullptr;
        if (!tbs) {
            ADD_FAILURE() << "no certificate";
            return {};
        }
        // Index 5 counts the version field, which X.509 omits for version 1; the subject would
        // then be at index 4.
        return SaveTagToBytes(*tbs->GetField(5));  // version, serial, signature, issuer, validity, subject
    }
    std::string compat_;
    std::string rfc2253_;
};

TEST_F(CryptoRDNCertificate, SubjectMatchesOpenssl) {
    // The comma in the O value makes the text comparison cover escaping too.
    const ByteArray der = SubjectDer("/C=ES/ST=Madrid/L=Getafe/O=Acme, S.L./OU=Ventas/CN=Firmante Uno", false);
    TVrRelativeDistinguishedName n;
    ASSERT_TRUE(n.LoadFromBuffer(der, 0, static_cast<int32_t>(der.size())));
    EXPECT_EQ(n.GetCount(), 6);
    EXPECT_EQ(n.SaveToBuffer(), der);
    // RFC 2253 lists the entries last first and separates them with commas.
    TVrRelativeDistinguishedName reversed;
    for (int32_t i = n.GetCount() - 1; i >= 0; --i) {
        // The group is not copied, which is right only because each SET of this subject holds one
        // attribute.
        reversed.Add(n.GetOIDs(i), n.GetValues(i), n.GetTags(i));
    }
    TVrRDNConverter comma;
    comma.Separator = u",";
    comma.InsertSeparatorPrefix = false;
    EXPECT_EQ(u"subject=" + comma.SaveToDNString(reversed), U(rfc2253_));
    // The same name with a value without specials reads like openssl's compat form.
    const ByteArray der2 = SubjectDer("/C=ES/O=Prueba/OU=Firma Digital/CN=Firmante", false);
    TVrRelativeDistinguishedName m;
    ASSERT_TRUE(m.LoadFromBuffer(der2, 0, static_cast<int32_t>(der2.size())));
    EXPECT_EQ(u"subject=" + m.SaveToDNString(), U(compat_));
    // Text read back compares equal as strings (tags become OCTET STRING, so not byte for byte).
    TVrRelativeDistinguishedName back;
    back.LoadFromDNString(m.SaveToDNString(), false);
    EXPECT_TRUE(CompareRDNAsStrings(back, m));
    EXPECT_FALSE(CompareRDN(back, m));
}

TEST_F(CryptoRDNCertificate, MultiValuedRdnKeepsItsSet) {
    const ByteArray der = SubjectDer("/O=A+OU=B/CN=x", true);
    TVrRelativeDistinguishedName n;
    ASSERT_TRUE(n.LoadFromBuffer(der, 0, static_cast<int32_t>(der.size())));
    ASSERT_EQ(n.GetCount(), 3);
    // O and OU were joined by +, so they share a SET, while CN has its own. Losing that grouping
    // would also change the bytes saved below.
    EXPECT_EQ(n.GetGroup(0), n.GetGroup(1));
    EXPECT_NE(n.GetGroup(1), n.GetGroup(2));
    EXPECT_EQ(n.SaveToBuffer(), der);
}

TEST_F(CryptoRDNCertificate, NonAsciiValuesDecodeFromUtf8) {
    // The literals serve both as the openssl argument and, through U, as the expected text, so
    // this source has to stay in UTF-8.
    const ByteArray der = SubjectDer("/C=ES/O=Compañía Ñandú/CN=José", false);
    TVrRelativeDistinguishedName n;
    ASSERT_TRUE(n.LoadFromBuffer(der, 0, static_cast<int32_t>(der.size())));
    EXPECT_EQ(n.GetFirstStringValueByOID(kO), U("Compañía Ñandú"));
    EXPECT_EQ(n.GetFirstStringValueByOID(kCN), U("José"));
    EXPECT_EQ(n.SaveToBuffer(), der);
}

}  // namespace
}  // namespace vr
