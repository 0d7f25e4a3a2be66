// The PKCS#12 reader on hand-made structures: codes, limits and the empty-password encodings.
#include <gtest/gtest.h>

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs12_pbe.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// PFX { version, ContentInfo(data, authSafe), macData? }
ByteArray PFX(int version, const ByteArray& authSafe, const ByteArray& mac = {}) {
    const ByteArray ci = WriteArraySequence({WriteOID(OID_PKCS7_DATA), WriteExplicit(WriteOctetString(authSafe))});
    std::vector<ByteArray> items{WriteInteger(static_cast<uint32_t>(version)), ci};
    if (!mac.empty()) {
        items.push_back(mac);
    }
    return WriteArraySequence(items);
}

ByteArray MacData(uint32_t iterations) {
    const ByteArray digestInfo =
        WriteArraySequence({WriteArraySequence({WriteOID(OID_SHA1), WriteNULL()}), WriteOctetString(ByteArray(20, 0))});
    return WriteArraySequence({digestInfo, WriteOctetString(ByteArray(8, 1)), WriteInteger(iterations)});
}

int32_t Load(const ByteArray& pfx, const String& password = String()) {
    TVrPKCS12Message m;
    m.SetPassword(password);
    return m.LoadFromBuffer(pfx.data(), static_cast<int32_t>(pfx.size()));
}

TEST(PKCS12Reader, StructureCodes) {
    const ByteArray emptySafe = WriteArraySequence({});
    EXPECT_EQ(Load(PFX(3, emptySafe)), 0);
    EXPECT_EQ(Load(PFX(2, emptySafe)), SB_PKCS12_ERROR_INVALID_VERSION);
    EXPECT_EQ(Load({0x04, 0x00}), SB_PKCS12_ERROR_INVALID_DATA);
    EXPECT_EQ(Load({0x30, 0x05, 0x02}), SB_PKCS12_ERROR_INVALID_ASN_DATA);
    EXPECT_EQ(Load(PFX(3, {0x02, 0x01, 0x00})), SB_PKCS12_ERROR_INVALID_AUTHENTICATED_SAFE_DATA);
    // A wrong MAC where nothing is encrypted; a MAC whose count is beyond the limit is refused before
    // anything is derived.
    EXPECT_EQ(Load(PFX(3, emptySafe, MacData(2048))), SB_PKCS12_ERROR_INVALID_MAC);
    EXPECT_EQ(Load(PFX(3, emptySafe, MacData(SgPKCS12::kMaxIterations + 1))), SB_PKCS12_ERROR_INVALID_MAC_DATA);
    // The certificate loader raises "No certificate found" for a file without certificates.
    const ByteArray none = PFX(3, emptySafe);
    TVrX509Certificate cert;
    try {
        cert.LoadFromBufferPFX(none.data(), static_cast<int32_t>(none.size()), String());
        ADD_FAILURE();
    } catch (const EVrCertificateError& e) {
        EXPECT_EQ(e.ErrorCode(), SB_X509_ERROR_NO_CERTIFICATE);
    }
    // A secret bag is skipped; a bag of another shape is an error.
    const ByteArray secretBag = WriteArraySequence({WriteOID(OID_PKCS12_SECRET_BAG), WriteExplicit(WriteNULL())});
    const ByteArray safe = WriteArraySequence({WriteArraySequence(
        {WriteOID(OID_PKCS7_DATA), WriteExplicit(WriteOctetString(WriteArraySequence({secretBag})))})});
    EXPECT_EQ(Load(PFX(3, safe)), 0);
    const ByteArray badBag = WriteArraySequence({WriteOID(OID_PKCS12_CERT_BAG)});
    const ByteArray badSafe = WriteArraySequence({WriteArraySequence(
        {WriteOID(OID_PKCS7_DATA), WriteExplicit(WriteOctetString(WriteArraySequence({badBag})))})});
    EXPECT_EQ(Load(PFX(3, badSafe)), SB_PKCS12_ERROR_INVALID_SAFE_BAG);
}

TEST(PKCS12Reader, SchemesAndLimits) {
    const ByteArray salt(8, 7);
    ByteArray out;
    const ByteArray data(16, 0);
    EXPECT_EQ(SgPKCS12::DecryptWithPassword(OID_PBE_SHA1_3DES, SgPKCS12::SavePBEAlgorithmParams(salt, 10000001), data,
                                            u"x", true, nullptr, out),
              7949);
    EXPECT_EQ(SgPKCS12::DecryptWithPassword(OID_PBE_SHA1_2DES, SgPKCS12::SavePBEAlgorithmParams(salt, 1), data, u"x",
                                            true, nullptr, out),
              7947);
    EXPECT_EQ(SgPKCS12::DecryptWithPassword(OID_PBE_SHA1_3DES, {0x05, 0x00}, data, u"x", true, nullptr, out), 7949);
    // Both encodings of the empty password decrypt what each of them encrypted.
    for (bool terminator : {false, true}) {
        const ByteArray key = SgPKCS12::DeriveKeyFromPassword(String(), salt, terminator, 24, 5, ALG_SHA1, 1);
        const ByteArray iv = SgPKCS12::DeriveKeyFromPassword(String(), salt, terminator, 8, 5, ALG_SHA1, 2);
        const ByteArray plain = WriteArraySequence({WriteInteger(5u)});
        ByteArray enc;
        ASSERT_TRUE(SgPKCS12::EncryptContent(ALG_PBE_SHA1_3DES, key, iv, plain, enc));
        auto isDER = [](const ByteArray& b) {
            return b.size() == 5 && b[0] == 0x30;
        };
        ByteArray dec;
        EXPECT_EQ(SgPKCS12::DecryptWithPassword(OID_PBE_SHA1_3DES, SgPKCS12::SavePBEAlgorithmParams(salt, 5), enc,
                                                String(), true, +isDER, dec),
                  0);
        EXPECT_EQ(dec, plain);
        // Without the work-around only the first encoding is tried.
        EXPECT_EQ(SgPKCS12::DecryptWithPassword(OID_PBE_SHA1_3DES, SgPKCS12::SavePBEAlgorithmParams(salt, 5), enc,
                                                String(), false, +isDER, dec),
                  terminator ? 7955 : 0);
    }
}

TEST(PKCS12Reader, EmptyPasswordFilesNeedTheWorkaroundOnlyWhereOpensslUsedTheTerminator) {
    const ByteArray legacy = Bytes("legacy_e.p12");
    TVrPKCS12Message m;
    m.UseEmptyPasswordWorkaround = false;
    const int32_t r = m.LoadFromBuffer(legacy.data(), static_cast<int32_t>(legacy.size()));
    // openssl writes the empty password as the terminator alone: without the second encoding the file
    // does not open.
    EXPECT_TRUE(r == SB_PKCS12_ERROR_INVALID_PASSWORD || r == SB_PKCS12_ERROR_INVALID_MAC) << r;
    TVrPKCS12Message withWorkaround;
    EXPECT_EQ(withWorkaround.LoadFromBuffer(legacy.data(), static_cast<int32_t>(legacy.size())), 0);
    EXPECT_EQ(withWorkaround.Certificates()->Count(), 3);
    EXPECT_EQ(withWorkaround.PrivateKeyCount(), 1);
}

// Every derivation runs the file's whole iteration count, so how many a load makes is what it costs:
// a wrong password is refused by the MAC alone, before any bag is decrypted, and finding out that a
// file is a PFX (the automatic loader) derives nothing.
TEST(PKCS12Reader, DerivesOnlyWhatTheAnswerNeeds) {
    for (const char* name : {"modern_p.p12", "legacy_p.p12"}) {
        const ByteArray file = Bytes(name);
        uint64_t before = SgPKCS12::DerivationCount();
        TVrX509Certificate wrong;
        EXPECT_NE(wrong.LoadFromBufferAuto(file.data(), static_cast<int32_t>(file.size()), u"otra"), 0) << name;
        EXPECT_EQ(SgPKCS12::DerivationCount() - before, 1u) << name << ": a wrong password derives the MAC key only";
        before = SgPKCS12::DerivationCount();
        EXPECT_EQ(TVrX509Certificate::DetectCertFileFormat(file.data(), static_cast<int32_t>(file.size())), cfPFX);
        EXPECT_EQ(SgPKCS12::DerivationCount(), before) << name;
        TVrX509Certificate right;
        ASSERT_EQ(right.LoadFromBufferAuto(file.data(), static_cast<int32_t>(file.size()), u"secreto"), 0) << name;
        EXPECT_TRUE(right.PrivateKeyExists());
    }
}

// An encrypted safe of no bags, 3DES under password "x" at the given count.
ByteArray EncryptedEmptySafe(uint32_t iterations) {
    const ByteArray salt(8, 3);
    const ByteArray key = SgPKCS12::DeriveKeyFromPassword(u"x", salt, false, 24, iterations, ALG_SHA1, 1);
    const ByteArray iv = SgPKCS12::DeriveKeyFromPassword(u"x", salt, false, 8, iterations, ALG_SHA1, 2);
    ByteArray enc;
    EXPECT_TRUE(SgPKCS12::EncryptContent(ALG_PBE_SHA1_3DES, key, iv, WriteArraySequence({}), enc));
    ByteArray content{0x80, static_cast<uint8_t>(enc.size())};  // [0] IMPLICIT OCTET STRING
    content.insert(content.end(), enc.begin(), enc.end());
    const ByteArray algorithm =
        WriteArraySequence({WriteOID(OID_PBE_SHA1_3DES), SgPKCS12::SavePBEAlgorithmParams(salt, iterations)});
    ByteArray encryptedContentInfo = WriteOID(OID_PKCS7_DATA);
    encryptedContentInfo.insert(encryptedContentInfo.end(), algorithm.begin(), algorithm.end());
    encryptedContentInfo.insert(encryptedContentInfo.end(), content.begin(), content.end());
    // EncryptedData { version 0, EncryptedContentInfo { data, algorithm, [0] content } }
    const ByteArray encryptedData = WriteArraySequence({WriteInteger(0u), WriteArraySequence({encryptedContentInfo})});
    return WriteArraySequence({WriteOID(OID_PKCS7_ENCRYPTED_DATA), WriteExplicit(encryptedData)});
}

// A file of many encrypted safes, each at a count a bag may name, costs one derivation each: a load runs
// only so many rounds in all, then refuses the file instead of holding the caller for as long as it has
// safes (at the highest count, 3.7 s a derivation). Within the budget the same kind of file loads.
TEST(PKCS12Reader, OneLoadRunsABoundedNumberOfDerivationRounds) {
    const uint32_t count = 1000;
    auto file = [&](int safes) {
        std::vector<ByteArray> items;
        for (int i = 0; i < safes; ++i) {
            items.push_back(EncryptedEmptySafe(count));
        }
        return PFX(3, WriteArraySequence(items));
    };
    auto load = [&](const ByteArray& pfx, uint64_t rounds) {
        TVrPKCS12Message m;
        m.SetPassword(u"x");
        m.MaxRounds = rounds;
        return m.LoadFromBuffer(pfx.data(), static_cast<int32_t>(pfx.size()));
    };
    EXPECT_EQ(load(file(2), 4 * count), 0);
    const ByteArray many = file(200);
    const uint64_t before = SgPKCS12::DerivationCount();
    EXPECT_EQ(load(many, 10 * count), SB_PKCS12_ERROR_INVALID_PBE_ALGORITHM_PARAMS);
    EXPECT_LE(SgPKCS12::DerivationCount() - before, 10u) << "derivations after the budget ran out";
    // The default budget holds four derivations at the highest count a bag may name.
    EXPECT_EQ(TVrPKCS12Message::kMaxRoundsPerLoad, 4ull * SgPKCS12::kMaxIterations);
    EXPECT_EQ(TVrPKCS12Message().MaxRounds, TVrPKCS12Message::kMaxRoundsPerLoad);
}

}  // namespace
}  // namespace vxpki
