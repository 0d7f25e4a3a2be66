// The RSA operation object end to end through the default provider, with openssl as the peer; the
// identifiers, options, property list and error paths.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pk_test_util.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {
namespace {

using pktest::Bytes;

// The caller keeps ownership: operation objects receive only the raw pointer, and each test
// declares the key before the object that uses it, so the key is destroyed last.
std::unique_ptr<TVrRSAKeyMaterial> LoadSecretKey(int bits) {
    const pktest::Key& k = pktest::GetKey(bits);
    auto key = std::make_unique<TVrRSAKeyMaterial>();
    key->LoadSecret(k.secretDer.data(), static_cast<int32_t>(k.secretDer.size()));
    return key;
}

// Loads only the public half, which is enough to verify and encrypt. RefusedRequests also uses
// such a key to provoke the missing secret key error.
std::unique_ptr<TVrRSAKeyMaterial> LoadPublicKey(int bits) {
    const pktest::Key& k = pktest::GetKey(bits);
    auto key = std::make_unique<TVrRSAKeyMaterial>();
    key->LoadPublic(k.publicDer.data(), static_cast<int32_t>(k.publicDer.size()));
    return key;
}

// The XML signer's settings for an RSA PKCS#1 SignatureValue.
std::unique_ptr<TVrRSAPublicKeyCrypto> SignerObject(TVrRSAKeyMaterial* key, int32_t hashAlg) {
    // The cast states which pointer type the null stands for, since another constructor takes a
    // TVrCustomCryptoProvider pointer in the same position.
    auto crypto =
        std::make_unique<TVrRSAPublicKeyCrypto>(0, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    // SetKeyMaterial throws on null, so a null key means an object without key material. The
    // property list test relies on this because it needs settings only.
    if (key != nullptr) {
        crypto->SetKeyMaterial(key);
    }
    crypto->SetInputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    crypto->SetOutputEncoding(TSgPublicKeyCryptoEncoding::pkeBinary);
    // The callers pass a finished digest, which must not be hashed a second time or the result
    // would differ from openssl's signature over that digest.
    crypto->SetInputIsHash(true);
    // The hash must be named even though the input is already hashed, because a PKCS#1 v1.5
    // signature encodes the hash identifier together with the digest.
    crypto->SetHashAlgorithm(hashAlg);
    crypto->SetUseAlgorithmPrefix(true);
    crypto->SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    return crypto;
}

using pktest::MessageOf;

// Both fields must name the same hash: md goes to the openssl helpers that produce the expected
// bytes, alg to the object under test.
struct HashCase {
    const char* md;
    int32_t alg;
};

class RsaSignDetached : public ::testing::TestWithParam<HashCase> {};

// Size query, then the signature: the bytes of openssl pkeyutl; openssl's own signature verifies and
// a tampered one does not.
TEST_P(RsaSignDetached, MatchesOpensslAndVerifies) {
    const HashCase hc = GetParam();
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = LoadSecretKey(2048);
    const Bytes digest = pktest::Digest(hc.md, Bytes{'<', 'S', 'i', 'g', 'n', 'e', 'd', 'I', 'n', 'f', 'o', '/', '>'});
    const Bytes expected = pktest::OpensslSign(k, hc.md, digest);
    // 2048 bits are 256 bytes. Stopping here on a wrong length also keeps the index 100 used for
    // tampering within bounds.
    ASSERT_EQ(expected.size(), 256u);

    auto crypto = SignerObject(key.get(), hc.alg);
    int32_t size = 0;
    // A null buffer with size 0 asks for the length only. The size argument is in and out:
    // capacity on entry, bytes needed or written on return.
    crypto->SignDetached(digest.data(), static_cast<int32_t>(digest.size()), nullptr, size);
    ASSERT_EQ(size, 256);
    Bytes sig(static_cast<size_t>(size));
    crypto->SignDetached(digest.data(), static_cast<int32_t>(digest.size()), sig.data(), size);
    ASSERT_EQ(size, 256);
    // PKCS#1 v1.5 signature padding is deterministic, so two implementations must agree byte for
    // byte. The same comparison would not work for a randomised scheme such as PSS.
    EXPECT_EQ(sig, expected);

    auto pub = LoadPublicKey(2048);
    auto verifier = SignerObject(pub.get(), hc.alg);
    EXPECT_EQ(verifier->VerifyDetached(digest.data(), static_cast<int32_t>(digest.size()), expected.data(),
                                       static_cast<int32_t>(expected.size())),
              TSgPublicKeyVerificationResult::pkvrSuccess);
    Bytes tampered = expected;
    // Flipping one bit keeps the length at 256, so the rejection comes from the signature's value
    // and not from its size.
    tampered[100] ^= 0x01;
    EXPECT_EQ(verifier->VerifyDetached(digest.data(), static_cast<int32_t>(digest.size()), tampered.data(),
                                       static_cast<int32_t>(tampered.size())),
              TSgPublicKeyVerificationResult::pkvrInvalidSignature);
    // The opposite case: the signature is genuine but the digest differs in one bit, so the
    // verifier must really compare the recovered digest with the given one.
    Bytes otherDigest = digest;
    otherDigest[0] ^= 0x80;
    EXPECT_EQ(verifier->VerifyDetached(otherDigest.data(), static_cast<int32_t>(otherDigest.size()), expected.data(),
                                       static_cast<int32_t>(expected.size())),
              TSgPublicKeyVerificationResult::pkvrInvalidSignature);
}

// The last argument names each case after its md string, so a failure reads sha1 or sha256 instead
// of an index. Test names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hashes, RsaSignDetached,
                         ::testing::Values(HashCase{"sha1", ALG_SHA1}, HashCase{"sha256", ALG_SHA256}),
                         [](const auto& info) { return std::string(info.param.md); });

TEST(RsaSignDetachedProtocol, ShortBufferAndBase64Output) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = LoadSecretKey(2048);
    const Bytes digest = pktest::Digest("sha1", Bytes{'a', 'b', 'c'});
    auto crypto = SignerObject(key.get(), ALG_SHA1);

    Bytes sig(255);
    // The capacity is one byte less than the 256 a 2048-bit key needs, which is the closest
    // failing value.
    int32_t size = 255;
    EXPECT_EQ(MessageOf([&] { crypto->SignDetached(digest.data(), 20, sig.data(), size); }),
              u"Output buffer is too small");

    // The same object is used again after the refused call, so that error must leave it able to
    // sign.
    crypto->SetOutputEncoding(TSgPublicKeyCryptoEncoding::pkeBase64);
    size = 0;
    crypto->SignDetached(digest.data(), 20, nullptr, size);
    // Base64 turns each started group of 3 bytes into 4 characters: 256 bytes make 86 groups, and
    // 86 * 4 = 344. There is no room in that count for line breaks.
    ASSERT_EQ(size, 344);
    std::string text(static_cast<size_t>(size), '\0');
    crypto->SignDetached(digest.data(), 20, text.data(), size);
    ASSERT_EQ(size, 344);
    EXPECT_EQ(text, pktest::Base64(pktest::OpensslSign(k, "sha1", digest)));
}

// A base64 signature is decoded for verification even with input-is-hash; the digest is taken as is.
TEST(RsaSignDetachedProtocol, VerifyDetachedDecodesBase64Signature) {
    const pktest::Key& k = pktest::GetKey(2048);
    const Bytes digest = pktest::Digest("sha1", Bytes{'x'});
    const std::string sigText = pktest::Base64(pktest::OpensslSign(k, "sha1", digest));
    auto pub = LoadPublicKey(2048);
    auto verifier = SignerObject(pub.get(), ALG_SHA1);
    verifier->SetInputEncoding(TSgPublicKeyCryptoEncoding::pkeBase64);
    // The signature length passed is that of the text, not the 256 bytes it decodes to.
    EXPECT_EQ(verifier->VerifyDetached(digest.data(), 20, sigText.data(), static_cast<int32_t>(sigText.size())),
              TSgPublicKeyVerificationResult::pkvrSuccess);
}

TEST(RsaSignDetachedProtocol, SizeQueryIsTheModulusLength) {
    // The length is rounded up to whole bytes: 2047 / 8 is 255.875, so a 2047-bit key needs 256
    // bytes just as a 2048-bit key does, while 1024 bits give exactly 128.
    for (const auto& [bits, expected] : {std::pair{1024, 128}, std::pair{2047, 256}, std::pair{2048, 256}}) {
        auto key = LoadSecretKey(bits);
        auto crypto = SignerObject(key.get(), ALG_SHA1);
        // The content is arbitrary, as only the size is requested; 20 bytes is the length of a
        // SHA-1 digest.
        const Bytes digest(20, 0x11);
        int32_t size = 0;
        crypto->SignDetached(digest.data(), 20, nullptr, size);
        EXPECT_EQ(size, expected) << bits;
    }
}

// A provider that declines everything and counts how often it was asked.
class TCountingProvider : public TVrCustomCryptoProvider {
public:
    // Records the request before declining, so the test can tell being asked and refusing from not
    // being asked at all.
    bool IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t, TVrCustomCryptoKey*,
                              TVrRelativeDistinguishedName*) override {
        ++asked;
        lastOperation = Operation;
        lastAlgorithm = Algorithm;
        return false;
    }
    int asked = 0;
    int32_t lastOperation = 0;
    int32_t lastAlgorithm = 0;
};

// The size query asks no provider; the signature asks the given provider first (detached signing of
// RSA) and falls back to the key's own when it declines.
TEST(RsaSignDetachedProtocol, ProviderChoice) {
    auto key = LoadSecretKey(2048);
    // Declared before the operation object, which is given its address, so the provider outlives
    // it.
    TCountingProvider counting;
    TVrRSAPublicKeyCrypto crypto(0, &counting);
    crypto.SetKeyMaterial(key.get());
    crypto.SetInputIsHash(true);
    crypto.SetHashAlgorithm(ALG_SHA1);
    const Bytes digest(20, 0x33);
    int32_t size = 0;
    crypto.SignDetached(digest.data(), 20, nullptr, size);
    // Checked between the two calls, because the count of 1 below could not show which of them had
    // asked the provider.
    EXPECT_EQ(counting.asked, 0);
    Bytes sig(static_cast<size_t>(size));
    crypto.SignDetached(digest.data(), 20, sig.data(), size);
    EXPECT_EQ(counting.asked, 1);
    EXPECT_EQ(counting.lastOperation, 4);
    EXPECT_EQ(counting.lastAlgorithm, ALG_PK_RSA);
    // A full-length result proves that signing went ahead after the provider declined. No output
    // encoding was set, so 256 also shows that raw bytes are the default.
    EXPECT_EQ(size, 256);
}

TEST(RsaOperationErrors, RefusedRequests) {
    auto key = LoadSecretKey(2048);
    auto pub = LoadPublicKey(2048);
    const Bytes digest(20, 0x22);
    Bytes out(512);

    TVrRSAPublicKeyCrypto plain(static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    EXPECT_EQ(MessageOf([&] { plain.SetKeyMaterial(nullptr); }), u"Bad key material");
    // The size is an in and out argument, so it is set again before each call instead of relying
    // on what a refused call left in it.
    int32_t size = 256;
    // The rejected null above left the object without a key, so signing stops at the key check
    // although the buffer is large enough.
    EXPECT_EQ(MessageOf([&] { plain.SignDetached(digest.data(), 20, out.data(), size); }), u"Secret key not found");

    plain.SetKeyMaterial(key.get());
    size = 256;
    // The secret key is now present, so this refusal concerns the non-detached form itself and not
    // the key.
    EXPECT_EQ(MessageOf([&] { plain.Sign(digest.data(), 20, out.data(), size); }),
              u"Only detached signatures are supported");
    // One byte more than the 256-byte modulus, so the input cannot fit whatever the padding.
    const Bytes tooLong(257, 0x01);
    size = 256;
    EXPECT_EQ(MessageOf([&] { plain.Encrypt(tooLong.data(), 257, out.data(), size); }), u"Input is too long");

    // PSS is a signature scheme only, so encryption is refused even with a suitable key and a
    // short input.
    TVrRSAPublicKeyCrypto pss(CERT_ALG_RSA_PSS, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    pss.SetKeyMaterial(key.get());
    size = 256;
    EXPECT_EQ(MessageOf([&] { pss.Encrypt(digest.data(), 20, out.data(), size); }), u"Unsupported operation");

    TVrRSAPublicKeyCrypto signer(0, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    signer.SetKeyMaterial(pub.get());
    size = 0;
    // Even the size query is refused when only the public half is loaded, so a caller learns of
    // the wrong key before allocating a buffer.
    EXPECT_EQ(MessageOf([&] { signer.SignDetached(digest.data(), 20, nullptr, size); }), u"Secret key not found");
}

// Encryption with openssl's public key, decryption by openssl and back.
TEST(RsaEncryption, RoundTripWithOpenssl) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto pub = LoadPublicKey(2048);
    auto key = LoadSecretKey(2048);
    // 11 bytes, well under the 245 that PKCS#1 v1.5 encryption can carry with a 256-byte modulus,
    // since its padding takes at least 11.
    const Bytes secret{'s', 'e', 's', 's', 'i', 'o', 'n', '-', 'k', 'e', 'y'};

    TVrRSAPublicKeyCrypto enc(0, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    enc.SetKeyMaterial(pub.get());
    int32_t size = 0;
    enc.Encrypt(secret.data(), static_cast<int32_t>(secret.size()), nullptr, size);
    ASSERT_EQ(size, 256);
    Bytes ct(static_cast<size_t>(size));
    enc.Encrypt(secret.data(), static_cast<int32_t>(secret.size()), ct.data(), size);
    // Cut to the reported length before writing, so that openssl reads exactly the ciphertext.
    ct.resize(static_cast<size_t>(size));
    pktest::WriteFile(pktest::Path("ct.bin"), ct);
    // Encryption padding is random, so the ciphertext cannot be compared with one made by openssl.
    // Decrypting it there and comparing the plaintext is the check instead. With no padding
    // option, pkeyutl uses PKCS#1 v1.5 for RSA.
    ASSERT_EQ(pktest::RunCmd("openssl pkeyutl -decrypt -inkey " + k.pem + " -in " + pktest::Path("ct.bin") + " -out " +
                             pktest::Path("pt.bin")),
              0);
    EXPECT_EQ(pktest::ReadFile(pktest::Path("pt.bin")), secret);

    pktest::WriteFile(pktest::Path("pt2.bin"), secret);
    ASSERT_EQ(pktest::RunCmd("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + pktest::Path("k2048.pub.der") +
                             " -in " + pktest::Path("pt2.bin") + " -out " + pktest::Path("ct2.bin")),
              0);
    const Bytes ct2 = pktest::ReadFile(pktest::Path("ct2.bin"));
    TVrRSAPublicKeyCrypto dec(0, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    dec.SetKeyMaterial(key.get());
    Bytes pt(256);
    // The plaintext length is not known beforehand, so the buffer gets the full modulus length.
    // Decrypt then lowers size to the real length, here 11, and the resize below drops the rest
    // before the comparison.
    size = 256;
    dec.Decrypt(ct2.data(), static_cast<int32_t>(ct2.size()), pt.data(), size);
    pt.resize(static_cast<size_t>(size));
    EXPECT_EQ(pt, secret);
}

// Stream forms: signing from the current position to the end; a detached verification that decodes
// both the base64 signature and the base64 data.
TEST(RsaStreamForms, SignDetachedAndVerifyDetached) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = LoadSecretKey(2048);
    const Bytes digest = pktest::Digest("sha256", Bytes{'s', 't', 'r', 'e', 'a', 'm'});
    const Bytes expected = pktest::OpensslSign(k, "sha256", digest);

    auto crypto = SignerObject(key.get(), ALG_SHA256);
    TMemoryStream in;
    const Bytes junk{9, 9, 9};
    in.WriteBuffer(junk);
    in.WriteBuffer(digest);
    // Skips the three junk bytes. Signing from the start of the stream would take in 35 bytes
    // instead of the 32-byte digest and give a different result.
    in.SetPosition(3);
    TMemoryStream out;
    crypto->SignDetached(in, out, 0);
    EXPECT_EQ(out.Size(), 256);
    // Signing leaves the output position behind the written bytes, so it must be rewound before
    // reading.
    out.SetPosition(0);
    EXPECT_EQ(out.ReadBytes(256), expected);

    auto pub = LoadPublicKey(2048);
    auto verifier = SignerObject(pub.get(), ALG_SHA256);
    // The verifier now receives the message and must hash it itself: it decodes the text to the
    // same six bytes whose SHA-256 digest was signed above.
    verifier->SetInputIsHash(false);
    verifier->SetInputEncoding(TSgPublicKeyCryptoEncoding::pkeBase64);
    const std::string data = "c3RyZWFt";  // "stream"
    const std::string sigText = pktest::Base64(pktest::OpensslSign(k, "sha256", digest));
    // The streams are built anew in each round, because verification reads them and moves their
    // positions.
    for (bool tamper : {false, true}) {
        TMemoryStream dataStream;
        dataStream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
        dataStream.SetPosition(0);
        TMemoryStream sigStream;
        Bytes sig(sigText.begin(), sigText.end());
        if (tamper) {
            // The replacement is another letter of the base64 alphabet and always differs from the
            // original, so the text still decodes to 256 bytes and the failure is an invalid
            // signature, not a decoding error.
            sig[10] = sig[10] == 'A' ? 'B' : 'A';
        }
        sigStream.WriteBuffer(sig);
        sigStream.SetPosition(0);
        EXPECT_EQ(
            verifier->VerifyDetached(dataStream, sigStream, 0, 0),
            tamper ? TSgPublicKeyVerificationResult::pkvrInvalidSignature : TSgPublicKeyVerificationResult::pkvrSuccess)
            << tamper;
    }
}

// What a constructor constant must imply: the allowed operations, the padding type and the hash.
// The hash is ALG_UNKNOWN where the identifier does not fix one.
struct CtorCase {
    const char* name;
    int32_t alg;
    bool signing;
    bool encryption;
    TSgRSAPublicKeyCryptoType type;
    int32_t hash;
};

TEST(RsaConstruction, ByConstant) {
    const CtorCase cases[] = {
        {"rsaEncryption", 0, true, true, TSgRSAPublicKeyCryptoType::rsapktPKCS1, ALG_UNKNOWN},
        {"sha1WithRSA", 3, true, true, TSgRSAPublicKeyCryptoType::rsapktPKCS1, ALG_SHA1},
        {"sha256WithRSA", 8, true, true, TSgRSAPublicKeyCryptoType::rsapktPKCS1, ALG_SHA256},
        {"md5WithRSA", 2, true, true, TSgRSAPublicKeyCryptoType::rsapktPKCS1, ALG_MD5},
        {"pss", 11, true, false, TSgRSAPublicKeyCryptoType::rsapktPSS, ALG_UNKNOWN},
        {"oaep", 12, false, true, TSgRSAPublicKeyCryptoType::rsapktOAEP, ALG_UNKNOWN},
    };
    for (const CtorCase& c : cases) {
        TVrRSAPublicKeyCrypto crypto(c.alg, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
        EXPECT_EQ(crypto.SupportsSigning(), c.signing) << c.name;
        EXPECT_EQ(crypto.SupportsEncryption(), c.encryption) << c.name;
        EXPECT_EQ(crypto.CryptoType(), c.type) << c.name;
        EXPECT_EQ(crypto.HashAlgorithm(), c.hash) << c.name;
        // The input counts as a message by default, which is why the tests that sign a ready
        // digest switch this on themselves.
        EXPECT_FALSE(crypto.InputIsHash()) << c.name;
        EXPECT_TRUE(crypto.UseAlgorithmPrefix()) << c.name;
    }
    // The constant for RSA as a key type is refused here, although IsAlgorithmSupported accepts
    // it. The number in the message is its decimal value.
    EXPECT_EQ(MessageOf([] { TVrRSAPublicKeyCrypto c(ALG_PK_RSA, static_cast<TVrCustomCryptoProvider*>(nullptr)); }),
              u"Unsupported algorithm: 29697");
}

TEST(RsaConstruction, ByObjectIdentifier) {
    TVrRSAPublicKeyCrypto sha256(StrToOID(u"1.2.840.113549.1.1.11"), nullptr);
    EXPECT_EQ(sha256.HashAlgorithm(), ALG_SHA256);
    EXPECT_TRUE(sha256.SupportsSigning());
    // An older identifier for SHA-1 with RSA, outside the PKCS#1 arc used by the others, must map
    // to the same hash.
    TVrRSAPublicKeyCrypto sha1sig(StrToOID(u"1.3.14.3.2.29"), nullptr);
    EXPECT_EQ(sha1sig.HashAlgorithm(), ALG_SHA1);
    TVrRSAPublicKeyCrypto oaep(StrToOID(u"1.2.840.113549.1.1.7"), nullptr);
    EXPECT_FALSE(oaep.SupportsSigning());
    EXPECT_TRUE(oaep.SupportsEncryption());
    EXPECT_EQ(MessageOf([] { TVrRSAPublicKeyCrypto c(StrToOID(u"1.2.3.4"), nullptr); }),
              u"Unsupported algorithm: 1.2.3.4");

    TVrRSAPublicKeyCrypto pss(StrToOID(u"1.2.840.113549.1.1.10"), nullptr);
    EXPECT_FALSE(pss.SupportsEncryption());
    // The allowed operations follow the current type, not the identifier given at construction:
    // switching from PSS to PKCS#1 makes encryption available and keeps signing.
    pss.SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    EXPECT_TRUE(pss.SupportsEncryption());
    EXPECT_TRUE(pss.SupportsSigning());

    EXPECT_TRUE(TVrRSAPublicKeyCrypto::IsAlgorithmSupported(ALG_PK_RSA));
    EXPECT_FALSE(TVrRSAPublicKeyCrypto::IsAlgorithmSupported(13));
    // This identifier is DSA's, a well-formed one that belongs to another key type.
    EXPECT_FALSE(TVrRSAPublicKeyCrypto::IsAlgorithmSupported(StrToOID(u"1.2.840.10040.4.1")));
}

// Copies the list into pairs in its own order and keeps duplicates, so the tests can check both
// position and count. The identifier bytes become a string to compare easily with the CTXPROP
// constants.
std::vector<std::pair<std::string, ByteArray>> Entries(const TVrRelativeDistinguishedName& list) {
    std::vector<std::pair<std::string, ByteArray>> out;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const ByteArray& id = list.GetOIDs(i);
        out.emplace_back(std::string(id.begin(), id.end()), list.GetValues(i));
    }
    return out;
}

TEST(RsaPropertyList, SignerSettingsInOrder) {
    // No key is loaded, so the properties must come from the settings alone.
    auto crypto = SignerObject(nullptr, ALG_SHA1);
    TVrRelativeDistinguishedName list;
    crypto->AdjustContextProps(&list);
    const auto e = Entries(list);
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[0].first, std::string(CTXPROP_INPUT_IS_HASH.begin(), CTXPROP_INPUT_IS_HASH.end()));
    // Flags are written as a single byte, 1 for true.
    EXPECT_EQ(e[0].second, ByteArray{1});
    EXPECT_EQ(e[1].first, std::string(CTXPROP_USE_ALGORITHM_PREFIX.begin(), CTXPROP_USE_ALGORITHM_PREFIX.end()));
    EXPECT_EQ(e[1].second, ByteArray{1});
    EXPECT_EQ(e[2].first, std::string(CTXPROP_HASH_FUNC_OID.begin(), CTXPROP_HASH_FUNC_OID.end()));
    // An unset hash function identifier still gets its entry, with an empty value, so the
    // positions of the later entries do not shift.
    EXPECT_TRUE(e[2].second.empty());
    EXPECT_EQ(e[3].first, std::string(CTXPROP_HASH_ALGORITHM.begin(), CTXPROP_HASH_ALGORITHM.end()));
    // The numeric constant ALG_SHA1 is translated to the encoded object identifier of SHA-1.
    EXPECT_EQ(OIDToStr(e[3].second), u"1.3.14.3.2.26");
    EXPECT_EQ(e[4].first, std::string(CTXPROP_ALG_SCHEME.begin(), CTXPROP_ALG_SCHEME.end()));
    EXPECT_EQ(std::string(e[4].second.begin(), e[4].second.end()), "pkcs#1");
}

TEST(RsaPropertyList, PssListsOnlySetParameters) {
    TVrRSAPublicKeyCrypto pss(CERT_ALG_RSA_PSS, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    TVrRelativeDistinguishedName bare;
    pss.AdjustContextProps(&bare);
    auto e = Entries(bare);
    // Salt size and MGF have not been set, so they are left out entirely and only the five common
    // entries remain.
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(std::string(e[4].second.begin(), e[4].second.end()), "pss");

    pss.SetSaltSize(32);
    pss.SetMGFAlgorithm(0x201);
    // A fresh list, so the count below covers this call alone.
    TVrRelativeDistinguishedName full;
    pss.AdjustContextProps(&full);
    e = Entries(full);
    ASSERT_EQ(e.size(), 7u);
    EXPECT_EQ(e[5].first, std::string(CTXPROP_SALT_SIZE.begin(), CTXPROP_SALT_SIZE.end()));
    // The salt size is a four-byte big-endian integer, so 32 becomes 0, 0, 0, 32. The extra
    // parentheses keep the macro from splitting the braces at the commas.
    EXPECT_EQ(e[5].second, (ByteArray{0, 0, 0, 32}));
    EXPECT_EQ(e[6].first, std::string(CTXPROP_MGF_ALGORITHM.begin(), CTXPROP_MGF_ALGORITHM.end()));
}

}  // namespace
}  // namespace vr
