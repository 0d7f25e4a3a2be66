// Attribute lists and raw AlgorithmIdentifiers: the signed attributes of a CMS message made by openssl
// are read, written back as the SET that gets signed, and re-sorted into openssl's DER order.
#include <gtest/gtest.h>

#include <string>

#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "support/peer_files.h"

using namespace vxtest;
using vr::ByteArray;
using vr::TVrPKCS7Attributes;

namespace {

// messageDigest and contentType attribute types.
const ByteArray kMessageDigest = FromHex("2a864886f70d010904");
// Like the OID above, this is bare content without tag and length, the form in which FindAttribute
// and SetAttributes take it.
const ByteArray kContentType = FromHex("2a864886f70d010903");

// Encodes the list under tag 0x31, a SET, in its current order; sorting is left to the caller.
ByteArray SaveSet(const TVrPKCS7Attributes& a) {
    vr::TVrASN1ConstrainedTag tag;
    vr::SaveAttributes(&tag, &a, 0x31);
    return vr::SaveTagToBytes(tag);
}

// Needs a constructed tag with at least one field, because the index is the count minus one and
// the cast is unchecked.
vr::TVrASN1ConstrainedTag* Last(vr::TVrASN1ConstrainedTag* t) {
    return static_cast<vr::TVrASN1ConstrainedTag*>(t->GetField(t->GetCount() - 1));
}

}  // namespace

TEST(PKCS7Attributes, SignedAttributesOfAnOpenSSLMessage) {
    const std::string key = Path("cms.key"), cert = Path("cms.crt"), data = Path("cms.txt"), sig = Path("cms.der");
    // Seven bytes without a line end. The signing command uses -binary so that openssl digests
    // them unchanged, and the dgst call further down hashes the same file.
    WriteFile(data, Bytes{'f', 'a', 'c', 't', 'u', 'r', 'a'});
    ASSERT_EQ(0, RunCmd("openssl req -x509 -newkey rsa:1024 -nodes -keyout " + key + " -out " + cert +
                        " -subj /CN=Firmante -days 2"));
    ASSERT_EQ(0, RunCmd("openssl cms -sign -binary -in " + data + " -signer " + cert + " -inkey " + key +
                        " -md sha256 -nocerts -outform DER -out " + sig));
    const Bytes der = ReadFile(sig);
    vr::TVrASN1ConstrainedTag root;
    ASSERT_TRUE(root.LoadFromBuffer(der.data(), int32_t(der.size())));
    // The loaded root is a container around the parsed data, so the outermost element is its field
    // 0. From there the path goes through the explicit [0] wrapper to SignedData, whose last field
    // is the set of signers.
    auto* contentInfo = static_cast<vr::TVrASN1ConstrainedTag*>(root.GetField(0));
    auto* explicit0 = static_cast<vr::TVrASN1ConstrainedTag*>(contentInfo->GetField(1));
    auto* signedData = static_cast<vr::TVrASN1ConstrainedTag*>(explicit0->GetField(0));
    auto* signerInfo = static_cast<vr::TVrASN1ConstrainedTag*>(Last(signedData)->GetField(0));
    // In a SignerInfo, version, signer identifier and digest algorithm come first, so the signed
    // attributes are field 3. They are optional, hence the check for tag A0 before the contents
    // are used.
    auto* signedAttrs = static_cast<vr::TVrASN1ConstrainedTag*>(signerInfo->GetField(3));
    ASSERT_EQ(0xA0, signedAttrs->TagId());
    // The slice includes the tag and length bytes, which is why changing its first byte below is
    // enough to turn it into the SET.
    Bytes original(der.begin() + signedAttrs->TagOffset(),
                   der.begin() + signedAttrs->TagOffset() + signedAttrs->TagSize());

    TVrPKCS7Attributes attrs;
    ASSERT_EQ(0, vr::ProcessAttributes(signedAttrs, &attrs));
    ASSERT_GE(attrs.Count(), 3);
    const int md = attrs.FindAttribute(kMessageDigest);
    ASSERT_GE(md, 0);
    Bytes digest;
    std::string hex;
    // od prints the digest as spaced hex and tr removes blanks and line ends, leaving one string
    // that can be compared directly.
    ASSERT_EQ(0, RunCmd("openssl dgst -sha256 -binary " + data + " | od -An -v -tx1 | tr -d ' \\n'", &hex));
    // Values are kept as complete elements: 0420 is the header of an OCTET STRING of 32 bytes, the
    // size of a SHA-256 digest.
    EXPECT_EQ("0420" + hex, Hex(attrs.Values(md)->Item(0)));

    // The SET that is signed: the same bytes under the SET tag.
    Bytes expected = original;
    expected[0] = 0x31;
    EXPECT_EQ(Hex(expected), Hex(SaveSet(attrs)));

    // Entries added in reverse order, without raw sequences, sort back into openssl's order.
    TVrPKCS7Attributes reversed;
    for (int i = attrs.Count() - 1; i >= 0; --i) {
        const int at = reversed.Count();
        // The list has to grow first; the entry at this index does not exist until then.
        reversed.SetCount(at + 1);
        reversed.SetAttributes(at, attrs.Attributes(i));
        reversed.Values(at)->Assign(*attrs.Values(i));
    }
    // Saving keeps list order, so the reversed list must differ here. Without this check the
    // comparison after sorting would prove nothing.
    EXPECT_NE(Hex(expected), Hex(SaveSet(reversed)));
    reversed.SortLexicographically();
    EXPECT_EQ(Hex(expected), Hex(SaveSet(reversed)));
    for (int i = 0; i < reversed.Count(); ++i) {
        // The reversed list was given types and values only, yet after sorting its raw sequences
        // equal the ones read from the message.
        EXPECT_EQ(Hex(attrs.RawAttributeSequences(i)), Hex(reversed.RawAttributeSequences(i)));
    }

    // The buffer forms read and write the same SET; a SEQUENCE is refused.
    TVrPKCS7Attributes loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(expected.data(), int32_t(expected.size())));
    int32_t size = 0;
    // With a null buffer the call returns false but still sets the size, which is then used to
    // allocate the output.
    EXPECT_FALSE(loaded.SaveToBuffer(nullptr, size));
    Bytes out(static_cast<size_t>(size));
    ASSERT_TRUE(loaded.SaveToBuffer(out.data(), size));
    EXPECT_EQ(Hex(expected), Hex(out));
    Bytes asSequence = expected;
    asSequence[0] = 0x30;
    EXPECT_FALSE(loaded.LoadFromBuffer(asSequence.data(), int32_t(asSequence.size())));
}

TEST(PKCS7Attributes, ListOperationsAndSortOrder) {
    TVrPKCS7Attributes a;
    a.SetCount(2);
    a.SetAttributes(0, kMessageDigest);
    // An OCTET STRING of 20 bytes, each aa: 40 hex digits after the header 0414.
    const std::string digest = "0414" + std::string(40, 'a');
    a.Values(0)->Add(FromHex(digest));
    a.SetAttributes(1, kContentType);
    a.Values(1)->Add(FromHex("06092a864886f70d010701"));
    // The lengths add up by hand: the OID element takes 11 bytes, the SET header 2 and the digest
    // element 22, which makes 35 or 0x23. The content type entry is 11 + 2 + 11, so 24 or 0x18.
    const std::string md =
        "3023"
        "06092a864886f70d010904"
        "3116" +
        digest;
    const std::string ct =
        "3018"
        "06092a864886f70d010903"
        "310b"
        "06092a864886f70d010701";
    // 3f is 63: 37 bytes for the digest entry and 26 for the content type entry, each with its
    // header, still in insertion order.
    EXPECT_EQ("313f" + md + ct, Hex(SaveSet(a)));
    // Whole encodings are compared byte by byte. Both start with 30, so the length byte decides,
    // and 18 sorts before 23 although the OIDs themselves would give the same order.
    a.SortLexicographically();
    EXPECT_EQ("313f" + ct + md, Hex(SaveSet(a)));
    EXPECT_EQ(0, a.FindAttribute(kContentType));

    TVrPKCS7Attributes dest;
    dest.SetCount(2);
    // Copy appends instead of replacing. The two empty entries stay at 0 and 1, and the sorted
    // pair lands at 2 and 3.
    a.Copy(&dest);
    ASSERT_EQ(4, dest.Count());
    EXPECT_EQ(Hex(kContentType), Hex(dest.Attributes(2)));
    EXPECT_EQ(digest, Hex(dest.Values(3)->Item(0)));
    // An index past the end is reported by the return value and changes nothing. The getters below
    // answer such an index with null or an empty array.
    EXPECT_FALSE(dest.Remove(5));
    EXPECT_TRUE(dest.Remove(0));
    EXPECT_EQ(3, dest.Count());
    EXPECT_EQ(nullptr, dest.Values(3));
    EXPECT_TRUE(dest.Attributes(7).empty());

    // A SET holding an INTEGER, and an empty SET.
    for (auto [hex, code, count] :
         {std::tuple{"3103020101", vr::kPKCS7ErrorInvalidAttributes, 0}, std::tuple{"3100", 0, 0}}) {
        vr::TVrASN1ConstrainedTag root;
        const Bytes b = FromHex(hex);
        ASSERT_TRUE(root.LoadFromBuffer(b.data(), int32_t(b.size())));
        TVrPKCS7Attributes r;
        // Starts with one entry so that the final count of 0 shows the list being cleared, both
        // for the empty SET and when the content is refused.
        r.SetCount(1);
        EXPECT_EQ(code, vr::ProcessAttributes(static_cast<vr::TVrASN1ConstrainedTag*>(root.GetField(0)), &r));
        EXPECT_EQ(count, r.Count());
    }
}

TEST(PKCS7Attributes, RawAlgorithmIdentifiers) {
    // The refused rows are a third element after the parameters, an empty SEQUENCE, an INTEGER
    // where the OID belongs, and tag A0 without the implicit flag. The last row repeats that A0
    // encoding with the flag set and is accepted.
    struct Case {
        const char* hex;
        bool implicit;
        int32_t code;
        const char* oid;
        const char* params;
    } cases[] = {
        {"300906052b0e03021a0500", false, 0, "2b0e03021a", "0500"},
        {"300706052b0e03021a", false, 0, "2b0e03021a", ""},
        {"300b06052b0e03021a05000500", false, vr::kPKCS7ErrorInvalidAlgorithmIdentifier, "", ""},
        {"3000", false, vr::kPKCS7ErrorInvalidAlgorithmIdentifier, "", ""},
        {"30053003020101", false, vr::kPKCS7ErrorInvalidAlgorithmIdentifier, "", ""},
        {"a00706052b0e03021a", false, vr::kPKCS7ErrorInvalidAlgorithmIdentifier, "", ""},
        {"a00706052b0e03021a", true, 0, "2b0e03021a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        vr::TVrASN1ConstrainedTag root;
        const Bytes b = FromHex(c.hex);
        ASSERT_TRUE(root.LoadFromBuffer(b.data(), int32_t(b.size())));
        ByteArray oid, params;
        EXPECT_EQ(c.code, vr::ProcessAlgorithmIdentifier(root.GetField(0), oid, params, c.implicit));
        // The outputs are compared on success alone; the empty strings in refused rows are
        // placeholders.
        if (c.code == 0) {
            EXPECT_EQ(c.oid, Hex(oid));
            EXPECT_EQ(c.params, Hex(params));
        }
    }
    const ByteArray sha1 = FromHex("2b0e03021a");
    // An implicit tag of 0 keeps the ordinary SEQUENCE tag 30, and another value takes its place.
    // writeNull matters when params is empty.
    auto save = [&](const ByteArray& params, uint8_t implicitTag, bool writeNull) {
        vr::TVrASN1ConstrainedTag t;
        vr::SaveAlgorithmIdentifier(&t, sha1, params, implicitTag, writeNull);
        return Hex(vr::SaveTagToBytes(t));
    };
    EXPECT_EQ("300906052b0e03021a0500", save({}, 0, true));
    EXPECT_EQ("300706052b0e03021a", save({}, 0, false));
    EXPECT_EQ("a00906052b0e03021a0500", save({}, 0xA0, true));
    // Parameters that are present are written as given, and no NULL is added although writeNull is
    // true: 7 bytes of OID plus 3 of INTEGER make 0a.
    EXPECT_EQ("300a06052b0e03021a020105", save(FromHex("020105"), 0, true));

    vr::TVrPKCS7Issuer issuer, copy;
    issuer.SetSerialNumber(FromHex("0102"));
    issuer.SetIssuerType(vr::itSubjectKeyIdentifier);
    copy.Assign(&issuer);
    EXPECT_EQ("0102", Hex(copy.SerialNumber()));
    EXPECT_EQ(vr::itSubjectKeyIdentifier, copy.IssuerType());
    // Both fields were changed from their defaults beforehand, so the checks below show that Reset
    // restores each of them.
    copy.Reset();
    EXPECT_TRUE(copy.SerialNumber().empty());
    EXPECT_EQ(vr::itIssuerAndSerialNumber, copy.IssuerType());
}
