// Algorithm identifiers and OID tables: lookups, and every constant checked against openssl's encoder.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "asn1_test_util.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

using namespace vr;
using asn1test::Hex;

namespace {
ByteArray O(const char16_t* dotted) { return StrToOID(dotted); }
}  // namespace

TEST(OIDTables, EveryConstantMatchesItsDottedText) {
    std::set<std::string> names;
    std::set<ByteArray> values;
    for (size_t i = 0; i < kOIDConstantCount; ++i) {
        const TVrOIDConstantInfo& c = kOIDConstants[i];
        EXPECT_TRUE(names.insert(c.Name).second) << c.Name;
        EXPECT_TRUE(values.insert(*c.Value).second) << "value twice: " << c.Name;
        EXPECT_EQ(*c.Value, StrToOID(asn1test::U16(c.Dotted))) << c.Name;
        EXPECT_EQ(asn1test::U8(OIDToStr(*c.Value)), c.Dotted) << c.Name;
    }
}

// Both the dotted text and, where openssl knows it, the name are encoded by openssl in one document.
TEST(OIDTables, EveryConstantMatchesOpenssl) {
    ASN1_REQUIRE_TOOL("openssl");
    asn1test::ScratchDir dir;
    std::string conf = "asn1=SEQUENCE:seq\n[seq]\n";
    std::vector<std::pair<size_t, bool>> order;  // constant, by name
    for (size_t i = 0; i < kOIDConstantCount; ++i) {
        conf += "d" + std::to_string(i) + "=OID:" + kOIDConstants[i].Dotted + "\n";
        order.emplace_back(i, false);
        if (*kOIDConstants[i].OpenSSLName != '\0') {
            conf += "n" + std::to_string(i) + "=OID:" + kOIDConstants[i].OpenSSLName + "\n";
            order.emplace_back(i, true);
        }
    }
    asn1test::WriteFile(dir / "c.cnf", ByteArray(conf.begin(), conf.end()));
    int status = 0;
    const std::string err = asn1test::Run(
        "openssl asn1parse -genconf " + (dir / "c.cnf") + " -out " + (dir / "c.der") + " -noout 2>&1", &status);
    ASSERT_EQ(status, 0) << err;
    auto tree = TVrASN1ConstrainedTag::CreateInstance();
    ASSERT_TRUE(tree->LoadFromBuffer(asn1test::ReadFile(dir / "c.der")));
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(tree->GetField(0));
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->GetCount(), static_cast<int32_t>(order.size()));
    for (size_t k = 0; k < order.size(); ++k) {
        const TVrOIDConstantInfo& c = kOIDConstants[order[k].first];
        EXPECT_EQ(static_cast<TVrASN1SimpleTag*>(seq->GetField(static_cast<int32_t>(k)))->GetContent(), *c.Value)
            << c.Name << (order[k].second ? " by name " : " by text ") << (order[k].second ? c.OpenSSLName : c.Dotted);
    }
}

TEST(OIDTables, HashLookups) {
    EXPECT_EQ(GetHashAlgorithmByOID(Hex("2B0E03021A")), ALG_SHA1);
    EXPECT_EQ(GetHashAlgorithmByOID(Hex("2A864886F70D0205")), ALG_MD5);
    EXPECT_EQ(GetHashAlgorithmByOID(O(u"1.2.3.4")), ALG_UNKNOWN);
    EXPECT_EQ(GetHashAlgorithmByOID(ByteArray()), ALG_UNKNOWN);
    EXPECT_EQ(GetOIDByHashAlgorithm(ALG_SHA256), Hex("608648016503040201"));
    EXPECT_TRUE(GetOIDByHashAlgorithm(ALG_CRC32).empty());
    // Every hash with an identifier reads back as itself.
    for (int32_t a = 0x7101; a <= 0x711A; ++a) {
        const ByteArray oid = GetOIDByHashAlgorithm(a);
        if (!oid.empty()) {
            EXPECT_EQ(GetHashAlgorithmByOID(oid), a) << std::hex << a;
        }
    }
    EXPECT_EQ(GetHashAlgorithmByOID(OID_ID_SSL_HASH), ALG_SSL_HASH);
}

TEST(OIDTables, SignatureAndKeyLookups) {
    EXPECT_EQ(GetSigAlgorithmByOID(O(u"1.3.14.3.2.29")), CERT_ALG_SHA1_RSA);
    EXPECT_EQ(GetOIDBySigAlgorithm(CERT_ALG_SHA1_RSA), O(u"1.2.840.113549.1.1.5"));
    EXPECT_EQ(GetSigAlgorithmByOID(O(u"1.2.840.113549.1.1.7")), ALG_UNKNOWN);  // OAEP is written only
    EXPECT_EQ(GetOIDBySigAlgorithm(CERT_ALG_RSA_OAEP), O(u"1.2.840.113549.1.1.7"));
    EXPECT_TRUE(GetOIDBySigAlgorithm(CERT_ALG_RSA_ENCRYPTION).empty());  // read only
    EXPECT_EQ(GetSigAlgorithmByOID(O(u"1.2.643.2.2.19")), CERT_ALG_GOST_R3411_WITH_R3410_2001);
    EXPECT_EQ(GetPKAlgorithmByOID(O(u"1.2.840.10045.2.1")), CERT_ALG_EC);
    EXPECT_EQ(GetPKAlgorithmByOID(O(u"2.5.8.1.1")), CERT_ALG_RSA_ENCRYPTION);
    EXPECT_EQ(GetPKAlgorithmByOID(O(u"1.3.14.3.2.12")), CERT_ALG_DSA);
    EXPECT_EQ(GetOIDByPKAlgorithm(ALG_PK_RSA), OID_RSA_ENCRYPTION);
    EXPECT_EQ(GetOIDByPKAlgorithm(ALG_PK_ECDH), OID_EC_PUBLIC_KEY);
    EXPECT_TRUE(GetOIDByPKAlgorithm(ALG_PK_GOST_R3410_2001).empty());
    // Every written signature OID of 1..87 reads back as its number, except OAEP.
    for (int32_t s = 1; s <= 87; ++s) {
        const ByteArray oid = GetOIDBySigAlgorithm(s);
        if (!oid.empty() && s != CERT_ALG_RSA_OAEP) {
            EXPECT_EQ(GetSigAlgorithmByOID(oid), s) << s;
        }
    }
}

TEST(OIDTables, AnyAlgorithm) {
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.10045.2.1"), false), ALG_UNKNOWN);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.113549.1.1.11"), true), ALG_PK_RSA);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.113549.1.1.11"), false), CERT_ALG_SHA256_RSA);
    EXPECT_EQ(GetAlgorithmByOID(ByteArray(), false), ALG_RABBIT);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.113549.1.1.2"), false), ALG_UNKNOWN);  // md2WithRSA
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.113549.1.1.7"), false), ALG_UNKNOWN);  // OAEP
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.3.36.3.4.3.2.2"), false), CERT_ALG_RIPEMD160_RSA);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.840.113549.2.7"), false), ALG_HMAC_SHA1);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.3.6.1.5.5.8.1.2"), false), ALG_HMAC_SHA1);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.410.200004.1.4"), false), ALG_SEED);
    EXPECT_EQ(GetAlgorithmByOID(OID_ID_SSL_HASH, false), ALG_SSL_HASH);
    EXPECT_EQ(GetAlgorithmByOID(OID_MGF1, false), ALG_MGF1);
    EXPECT_EQ(GetAlgorithmByOID(O(u"1.2.643.2.2.20"), false), CERT_ALG_GOST_R3410_94);
    EXPECT_EQ(GetAlgorithmByOID(GetOIDByAlgorithm(ALG_TWOFISH), false), ALG_TWOFISH128);
    EXPECT_EQ(GetOIDByAlgorithm(ALG_MGF1), OID_MGF1);
    EXPECT_TRUE(GetOIDByAlgorithm(ALG_SEED).empty());
    EXPECT_TRUE(GetOIDByAlgorithm(ALG_PK_EC).empty());
    EXPECT_EQ(GetOIDByAlgorithm(ALG_PK_ECDSA), O(u"1.2.840.10045.4.2"));
    EXPECT_EQ(GetOIDByAlgorithm(CERT_ALG_SHA1_RSA), O(u"1.2.840.113549.1.1.5"));
    EXPECT_EQ(GetOIDByAlgorithm(ALG_3DES), O(u"1.2.840.113549.3.7"));
    // Ciphers, hashes, MACs and MGF1 variants with an identifier read back as themselves.
    for (int32_t a : {0x7001, 0x7002, 0x7003, 0x7004, 0x7005, 0x7006, 0x7007, 0x700A, 0x7010, 0x7013, 0x7016, 0x7017,
                      0x7018, 0x7019, 0x701A, 0x701B, 0x701C, 0x701D, 0x701E, 0x7023, 0x7024, 0x7101, 0x710B, 0x710D,
                      0x7112, 0x711A, 0x7301, 0x7305, 0x7313, 0x7314, 0x731A, 0x7322, 0x201,  0x202,  0x208,  0x7501}) {
        EXPECT_EQ(GetAlgorithmByOID(GetOIDByAlgorithm(a), false), a) << std::hex << a;
    }
}

TEST(OIDTables, PBELookups) {
    EXPECT_EQ(GetPBEAlgorithmByOID(O(u"1.2.840.113549.1.5.6")), ALG_PBE_MD5_RC2);
    EXPECT_EQ(GetPBEAlgorithmByOID(O(u"1.2.840.113549.1.12.1.4")), ALG_UNKNOWN);
    EXPECT_EQ(GetPBEAlgorithmByOID(O(u"1.2.840.113549.1.12.1.3")), ALG_PBE_SHA1_3DES);
    EXPECT_EQ(GetOIDByPBEAlgorithm(ALG_PBKDF2), O(u"1.2.840.113549.1.5.12"));
    EXPECT_TRUE(GetOIDByPBEAlgorithm(0x7206).empty());
}

TEST(OIDTables, ConstantsAndFamilies) {
    EXPECT_EQ(NormalizeAlgorithmConstant(1), 1);
    EXPECT_EQ(NormalizeAlgorithmConstant(8), ALG_PK_RSA);
    EXPECT_EQ(NormalizeAlgorithmConstant(56), 56);
    EXPECT_EQ(NormalizeAlgorithmConstant(0xFFFF), ALG_UNKNOWN);
    EXPECT_EQ(NormalizeAlgorithmConstant(5), ALG_PK_DSA);
    EXPECT_EQ(NormalizeAlgorithmConstant(22), ALG_PK_EC);
    EXPECT_EQ(NormalizeAlgorithmConstant(25), 25);
    EXPECT_EQ(NormalizeAlgorithmConstant(77), ALG_PK_EC);
    EXPECT_EQ(NormalizeAlgorithmConstant(0x7101), 0x7101);
    EXPECT_EQ(GetHashAlgorithmBySigAlgorithm(CERT_ALG_SHA256_RSA), ALG_SHA256);
    EXPECT_EQ(GetHashAlgorithmBySigAlgorithm(CERT_ALG_RSA_PSS), ALG_UNKNOWN);
    EXPECT_EQ(GetHashAlgorithmBySigAlgorithm(50), ALG_SHA3_384);
    EXPECT_EQ(GetHashAlgorithmBySigAlgorithm(69), ALG_BLAKE2B512);
    EXPECT_EQ(GetHashAlgorithmBySigAlgorithm(ALG_PK_RSA), ALG_UNKNOWN);
    EXPECT_EQ(GetSigAlgorithmByHashAlgorithm(CERT_ALG_EC, ALG_SHA256), CERT_ALG_ECDSA_SHA256);
    EXPECT_EQ(GetSigAlgorithmByHashAlgorithm(CERT_ALG_EC, ALG_BLAKE2B512), 77);
    EXPECT_EQ(GetSigAlgorithmByHashAlgorithm(CERT_ALG_RSA_ENCRYPTION, ALG_SHA256), ALG_UNKNOWN);
    EXPECT_EQ(HashAlgorithmByMGF1(ALG_MGF1), ALG_SHA1);
    EXPECT_EQ(HashAlgorithmByMGF1(ALG_MGF1_SHA512), ALG_SHA512);
    EXPECT_EQ(MGF1AlgorithmByHash(ALG_MD5), ALG_MGF1);
    EXPECT_EQ(MGF1AlgorithmByHash(ALG_WHIRLPOOL), ALG_MGF1_WHIRLPOOL);
    EXPECT_EQ(GetDigestSizeBits(ALG_MD4), -1);
    EXPECT_EQ(GetDigestSizeBits(ALG_SSL_HASH), 288);
    EXPECT_EQ(GetDigestSizeBits(ALG_HMAC_SHA1), 160);
    EXPECT_EQ(GetDigestSizeBits(ALG_HMAC_GENERIC), -1);
    EXPECT_EQ(GetDigestSizeBits(ALG_SHA3_256), 256);
    EXPECT_TRUE(IsHashAlgorithm(static_cast<int32_t>(0x80007101u)));
    EXPECT_FALSE(IsHashAlgorithm(0x7201));
    EXPECT_TRUE(IsSymmetricKeyAlgorithm(0x7024));
    EXPECT_TRUE(IsMACAlgorithm(0x73FF));
    EXPECT_TRUE(IsPublicKeyAlgorithm(ALG_PK_ECDH));
    EXPECT_FALSE(IsPublicKeyAlgorithm(CERT_ALG_RSA_ENCRYPTION));
    EXPECT_EQ(OID_ID_SSL_HASH, CreateByteArrayConst("ssl-hash@talvoran.invalid"));
    EXPECT_TRUE(OID_RABBIT.empty());
    EXPECT_EQ(BYTES_PEM_CRLF_END, CreateByteArrayConst("\r\n-----END "));
    EXPECT_EQ(BYTES_UTF8_BOM, Hex("EFBBBF"));
    EXPECT_EQ(OID_ON_PERMANENT_IDENTIFIER_ALT, Hex("2B06010505070012 0803"));
}
