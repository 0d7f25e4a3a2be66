// The SignedData writer's own promises: the prefix and postfix a streaming signer writes the content
// between, one digest-algorithm entry per distinct algorithm, cached sets written back byte for byte,
// and a signer record that describes itself as it would be written.
#include <gtest/gtest.h>

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace {

using namespace vr;

// Drives the PKCS#7 writer through whole messages and through a lone signer record, and judges the
// bytes produced more than the fields. Messages are saved in two passes: a call with a null buffer
// yields the size, and a second call fills an array of that size and must succeed. The array is
// not trimmed afterwards, so the comparison of whole encodings also relies on the first size being
// exact. The tests then search the encoding for fragments or parse it again.
ByteArray Save(TVrPKCS7Message& m) {
    int32_t size = 0;
    m.SaveToBuffer(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    EXPECT_TRUE(m.SaveToBuffer(out.data(), size));
    return out;
}

// Clamping n to the array's size keeps the start iterator inside the array; a shorter array comes
// back whole and then fails the comparison instead of reading out of range.
ByteArray Tail(const ByteArray& b, size_t n) {
    return ByteArray(b.end() - static_cast<ptrdiff_t>(std::min(n, b.size())), b.end());
}

TEST(SignedDataWriter, PreSerializeGivesTheBytesAroundTheContent) {
    for (bool undef : {false, true}) {
        TVrPKCS7Message m;
        m.UseUndefSize = undef;
        m.SetContentType(ctSignedData);
        TVrPKCS7SignedData* sd = m.SignedData();
        sd->SetContent(ByteArray(10, 'c'));
        // The content is set before this call because the prefix already ends in the content's
        // length, 0x0A for ten bytes.
        sd->PreSerialize(true, false);
        if (undef) {
            // A0 80 opens the explicit [0] with an indefinite length, while 04 0A gives the octet
            // string inside it a definite one.
            EXPECT_EQ(Tail(sd->EnvelopedContentPrefix(), 4), (ByteArray{0xA0, 0x80, 0x04, 0x0A}));
            // Two end-of-contents marks of two zero bytes each: one closes the [0], the other the
            // SEQUENCE around it.
            EXPECT_EQ(sd->EnvelopedContentPostfix(), (ByteArray{0, 0, 0, 0}));
        } else {
            EXPECT_EQ(Tail(sd->EnvelopedContentPrefix(), 2), (ByteArray{0x04, 0x0A}));
            EXPECT_TRUE(sd->EnvelopedContentPostfix().empty());
        }
        // Prefix, content and postfix are the encapsulated content the writer emits.
        const ByteArray whole =
            SgConcatArrays(sd->EnvelopedContentPrefix(), ByteArray(10, 'c'), sd->EnvelopedContentPostfix());
        const ByteArray der = Save(m);
        EXPECT_NE(std::search(der.begin(), der.end(), whole.begin(), whole.end()), der.end()) << undef;
    }
}

TEST(SignedDataWriter, DistinctDigestAlgorithmsAndCachedSets) {
    TVrPKCS7Message m;
    m.UseUndefSize = false;
    m.SetContentType(ctSignedData);
    TVrPKCS7SignedData* sd = m.SignedData();
    sd->Version = 1;
    // Three signers share two distinct algorithms, so the reloaded message must show three signer
    // records but only two entries in the digest algorithm set.
    for (const ByteArray* alg : {&OID_SHA256, &OID_SHA256, &OID_SHA1}) {
        TVrPKCS7Signer* s = sd->Signers(sd->AddSigner());
        s->DigestAlgorithm = *alg;
        s->DigestEncryptionAlgorithm = OID_RSA_ENCRYPTION;
        s->EncryptedDigest = ByteArray(8, 1);
        s->Issuer()->SetSerialNumber({0x05});
    }
    const ByteArray der = Save(m);
    TVrPKCS7Message back;
    ASSERT_EQ(back.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    EXPECT_EQ(back.SignedData()->SignerCount(), 3);
    auto root = der::ParseSingle(der.data(), static_cast<int32_t>(der.size()), true);
    ASSERT_TRUE(root);
    // Descends by position and expected tag: the ContentInfo SEQUENCE, its second child [0], then
    // the SignedData SEQUENCE inside. Child 0 of that is the version and child 1 the SET of digest
    // algorithms.
    auto* sdTag = der::Constrained(der::Constrained(der::Constrained(root.get(), 0, 0x30), 1, 0xA0), 0, 0x30);
    ASSERT_NE(sdTag, nullptr);
    auto* algs = der::Constrained(sdTag, 1, 0x31);
    ASSERT_NE(algs, nullptr);
    EXPECT_EQ(algs->Count(), 2);
    // A set read with PreserveCachedElements comes back byte for byte, even after the storage changed.
    back.SignedData()->PreserveCachedElements = true;
    // The first message was written with definite lengths; the reloaded one needs the same setting
    // for the bytes to be equal.
    back.UseUndefSize = false;
    EXPECT_EQ(Save(back), der);
}

TEST(SignedDataWriter, RecalculateDescribesTheRecordAsWritten) {
    TVrPKCS7Signer s;
    s.Issuer()->SetSubjectKeyIdentifier({1, 2, 3});
    s.Issuer()->SetIssuerType(itSubjectKeyIdentifier);
    s.DigestAlgorithm = OID_SHA1;
    s.DigestEncryptionAlgorithm = OID_RSA_ENCRYPTION;
    s.WriteNullInDigestEncryptionAlgID = false;
    s.EncryptedDigest = ByteArray(4, 9);
    const int32_t i = s.AuthenticatedAttributes()->Count();
    s.AuthenticatedAttributes()->SetCount(i + 1);
    s.AuthenticatedAttributes()->SetAttributes(i, OID_CONTENT_TYPE);
    // Attribute values are complete DER elements, so tag 06 and the length are put in front of the
    // bare OID bytes.
    s.AuthenticatedAttributes()->Values(i)->Add(SgConcatArrays(0x06, WriteSize(OID_PKCS7_DATA.size()), OID_PKCS7_DATA));
    s.Recalculate();
    // The version was never set by the test: Recalculate derives 3 from the signer being named by
    // subject key identifier.
    EXPECT_EQ(s.Version, 3);
    EXPECT_FALSE(s.WriteNullInDigestEncryptionAlgID);
    ASSERT_FALSE(s.EncodedValue.empty());
    EXPECT_EQ(s.EncodedValue[0], 0x30);
    const ByteArray plain = s.AuthenticatedAttributesPlain();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain[0], 0x31);
    ByteArray asRead = plain;
    // The plain form carries the SET tag 0x31, while the signer record holds the same attributes
    // under [0], 0xA0. Length and contents are equal, so changing the first byte is enough to find
    // them in the record.
    asRead[0] = 0xA0;
    EXPECT_NE(std::search(s.EncodedValue.begin(), s.EncodedValue.end(), asRead.begin(), asRead.end()),
              s.EncodedValue.end());
    EXPECT_NE(std::search(s.ArchivalEncodedValue.begin(), s.ArchivalEncodedValue.end(), asRead.begin(), asRead.end()),
              s.ArchivalEncodedValue.end());
}

}  // namespace
