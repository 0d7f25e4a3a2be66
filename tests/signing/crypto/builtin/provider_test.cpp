// Provider interface, property packing, the built-in provider's support table, keys and contexts.
#include <gtest/gtest.h>

#include <set>

#include "signing/crypto/builtin/builtin_cipher_factory.h"
#include "signing/crypto/builtin/builtin_context.h"
#include "signing/crypto/builtin/builtin_manager.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/builtin/builtin_symmetric_key.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {
namespace {

// Runs f and checks code and text of the exception. Classes derived from E are accepted too, since
// the catch is by reference; an exception of an unrelated type leaves the helper and fails the
// test through the framework.
template <class E, class F>
void ExpectError(F f, int32_t code, const String& message) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const E& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        EXPECT_EQ(e.Message(), message);
    }
}

TEST(CryptoProviderProps, PackingRules) {
    // An integer is exactly four bytes with the high byte first, so 00 00 00 A0 is 160. Three or
    // five bytes are not an error: the caller's default comes back, which is why each row uses a
    // default that differs from the stored value.
    EXPECT_EQ(GetIntegerPropFromBuffer({0, 0, 0, 0xA0}, -1), 160);
    EXPECT_EQ(GetIntegerPropFromBuffer({0, 0, 0xA0}, -1), -1);
    EXPECT_EQ(GetIntegerPropFromBuffer({0, 0, 0, 0, 0xA0}, 7), 7);
    EXPECT_EQ(GetBufferFromInteger(0x01020304), (ByteArray{1, 2, 3, 4}));
    EXPECT_EQ(GetInt64PropFromBuffer({}, -1), int64_t(-1));
    EXPECT_EQ(GetInt64PropFromBuffer(GetBufferFromInt64(0x0102030405060708LL), 0), 0x0102030405060708LL);
    // Only a single 0 or 1 is taken as a value. Any other byte here, and an empty buffer, gives
    // the default, so {2} reads as true or false depending on the caller.
    EXPECT_TRUE(GetBoolFromBuffer({2}, true));
    EXPECT_FALSE(GetBoolFromBuffer({2}, false));
    EXPECT_TRUE(GetBoolFromBuffer({}, true));
    EXPECT_TRUE(GetBoolFromBuffer({1}, false));
    EXPECT_FALSE(GetBoolFromBuffer({0}, true));
    EXPECT_EQ(GetBufferFromBool(true), ByteArray{1});
}

TEST(CryptoProviderProps, OperationClassification) {
    std::set<int> keyed, secret, independent;
    // Collecting the numbers into sets checks the absent ones as well: 7 and 11 belong to none of
    // the three groups, and the secret-key group lies wholly inside the key-driven one.
    for (int op = 0; op <= 12; ++op) {
        if (IsKeyDrivenOperation(op)) keyed.insert(op);
        if (IsSecretKeyOperation(op)) secret.insert(op);
        if (IsAlgorithmIndependentOperation(op)) independent.insert(op);
    }
    EXPECT_EQ(keyed, (std::set<int>{1, 2, 3, 4, 5, 6, 8, 9}));
    EXPECT_EQ(secret, (std::set<int>{2, 3, 4, 9}));
    EXPECT_EQ(independent, (std::set<int>{0, 10, 12}));
}

TEST(CryptoProviderProps, IdentifiersAreDistinctBytesExceptTheSharedFour) {
    // A key property and a context property that share their bytes cannot be told apart by the
    // identifier; only the object it is set on decides the meaning.
    EXPECT_TRUE(CompareContent(KEYPROP_HASH_ALGORITHM, CTXPROP_HASH_ALGORITHM));
    EXPECT_TRUE(CompareContent(KEYPROP_SALT_SIZE, CTXPROP_SALT_SIZE));
    EXPECT_FALSE(CompareContent(ALGPROP_BLOCK_SIZE, ALGPROP_DIGEST_SIZE));
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(AnsiStringOfBytes(ALGPROP_DIGEST_SIZE).rfind("digest-size", 0), 0u);
}

TEST(CryptoProviderProps, ExtractSymmetricCipherParams) {
    const ByteArray iv8{1, 2, 3, 4, 5, 6, 7, 8};
    struct Row {
        const char* name;
        ByteArray oid;
        ByteArray params;
        bool result;
        int32_t keyLen;
        ByteArray iv;
    };
    // A bare octet string: tag 04, length 8, then the IV. It carries no version number, and for
    // RC2 the expected key length is then 32 bits.
    ByteArray rc2Bare{0x04, 0x08};
    rc2Bare.insert(rc2Bare.end(), iv8.begin(), iv8.end());
    // The sequence holds an integer of 4 bytes and an octet string of 10, hence length 0x0E. The
    // zero before A0 keeps 160 from being read as a negative number.
    ByteArray rc2Seq{0x30, 0x0E, 0x02, 0x02, 0x00, 0xA0, 0x04, 0x08};
    rc2Seq.insert(rc2Seq.end(), iv8.begin(), iv8.end());
    ByteArray rc2Seq58{0x30, 0x0D, 0x02, 0x01, 0x3A, 0x04, 0x08};
    rc2Seq58.insert(rc2Seq58.end(), iv8.begin(), iv8.end());
    // RC2 versions are codes and not sizes: 160 stands for 40 bits and 58 for 128. The non-RC2
    // rows report a key length of 0, and null parameters for AES succeed with an empty IV. The row
    // marked not DER claims nine bytes and has one.
    const Row rows[] = {
        {"rc2 bare octet string", OID_RC2_CBC, rc2Bare, true, 32, iv8},
        {"rc2 version 160", OID_RC2_CBC, rc2Seq, true, 40, iv8},
        {"rc2 version 58", OID_RC2_CBC, rc2Seq58, true, 128, iv8},
        {"rc2 short iv", OID_RC2_CBC, {0x04, 0x02, 1, 2}, false, 0, {}},
        {"rc4 never", OID_RC4, rc2Bare, false, 0, {}},
        {"des iv", OID_DES_CBC, rc2Bare, true, 0, iv8},
        {"des no params", OID_DES_CBC, {}, false, 0, {}},
        {"des not der", OID_DES_CBC, {0x04, 0x09, 1}, false, 0, {}},
        {"aes null params", OID_AES128_CBC, {0x05, 0x00}, true, 0, {}},
    };
    for (const Row& r : rows) {
        // The start value of -5 occurs in no row, so a length left unwritten on success would be
        // noticed. After a refusal neither output is checked.
        int32_t keyLen = -5;
        ByteArray iv;
        EXPECT_EQ(ExtractSymmetricCipherParams(r.oid, r.params, keyLen, iv), r.result) << r.name;
        if (r.result) {
            EXPECT_EQ(keyLen, r.keyLen) << r.name;
            EXPECT_EQ(iv, r.iv) << r.name;
        }
    }
    // An empty identifier is not refused; it yields 93, so a caller cannot tell a missing version
    // by a zero or an exception.
    EXPECT_EQ(GetRC2KeyLengthByIdentifier({120}), 64);
    EXPECT_EQ(GetRC2KeyLengthByIdentifier({}), 93);
}

TEST(CryptoProviderBase, BaseClassAnswersAndErrors) {
    TVrCustomCryptoProvider base;
    EXPECT_FALSE(base.IsAlgorithmSupported(ALG_SHA1, 0));
    // Without a derived provider, properties and algorithms end in errors that name what was asked
    // for: the property in hex digits, the algorithm in dotted form.
    ExpectError<EVrCryptoProviderError>(
        [&] {
            base.GetProviderProp({0xAB, 0x01}, {});
        },
        0x15812, u"Unsupported property (AB01)");
    ExpectError<EVrCryptoProviderError>([&] { base.GetAlgorithmProperty(OID_SHA1, {}, 0, ALGPROP_DIGEST_SIZE); },
                                        0x15811, u"Unsupported algorithm (1.3.14.3.2.26)");
    ExpectError<EVrCryptoProviderError>([&] { base.GetDefaultInstance(); }, 0x15816, u"Failed to instantiate the type");
}

TEST(CryptoProviderBase, OptionsAreCopiedAndIdentityIsOwnOnly) {
    // The provider keeps its own copy of the options. Setting the size to 1 afterwards must not
    // reach it, and an option that was not touched keeps its default.
    TVrBuiltInCryptoProviderOptions opts;
    opts.SetMaxPublicKeySize(4096);
    opts.AutoVerifyCreatedSignatures = false;
    TVrBuiltInCryptoProvider a(&opts);
    opts.SetMaxPublicKeySize(1);
    EXPECT_EQ(a.Options().MaxPublicKeySize(), 4096);
    EXPECT_FALSE(a.BuiltInOptions().AutoVerifyCreatedSignatures);
    EXPECT_TRUE(a.BuiltInOptions().UseTimingAttackProtection);

    TVrBuiltInCryptoProvider b;
    EXPECT_EQ(a.UniqueID().size(), 16u);
    EXPECT_NE(a.UniqueID(), b.UniqueID());
    // Ownership is told by the 16-byte identifier that the creating provider stamps on the key, so
    // it differs even between two providers of the same type.
    TVrCustomCryptoKey* key = a.CreateKey(ALG_AES128, 0, nullptr);
    EXPECT_EQ(key->OwnerUniqueID(), a.UniqueID());
    EXPECT_TRUE(a.OwnsObject(key));
    EXPECT_FALSE(b.OwnsObject(key));
    EXPECT_FALSE(a.OwnsObject(nullptr));
    TVrCustomCryptoContext* ctx = a.HashInit(ALG_SHA1, nullptr, nullptr);
    // A context is not counted as owned even by the provider that made it: the answer here is
    // about keys.
    EXPECT_FALSE(a.OwnsObject(ctx));
    // A foreign provider neither releases the key nor accepts the context.
    b.ReleaseKey(key);
    ASSERT_NE(key, nullptr);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { b.ReleaseCryptoContext(ctx); }, 0x1580A, u"Invalid context");
    // Release takes the pointer by reference and sets it to null, so the caller is not left with a
    // stale one. When a foreign provider is asked, the pointer stays set.
    a.ReleaseCryptoContext(ctx);
    EXPECT_EQ(ctx, nullptr);
    a.ReleaseKey(key);
    EXPECT_EQ(key, nullptr);
}

TEST(CryptoProviderBuiltIn, SupportTable) {
    TVrBuiltInCryptoProvider p;
    struct Row {
        int32_t alg;
        bool supported;
        int32_t cls;
    };
    // Class and support are separate answers. ALG_MD4 and 0x7408 are refused and still have
    // classes 4 and 3, while ALG_UNKNOWN has class 0. RC4 is in class 2, apart from the block
    // ciphers in class 1.
    const Row rows[] = {
        {ALG_SHA1, true, 4},
        {ALG_HMAC_SHA1, true, 4},
        {ALG_MD4, false, 4},
        {ALG_HMAC_GENERIC, true, 4},
        {ALG_SYMMETRIC_GENERIC, true, 1},
        {ALG_AES128, true, 1},
        {ALG_3DES, true, 1},
        {ALG_RC4, true, 2},
        {ALG_IDENTITY, false, 2},
        {ALG_PK_RSA, true, 3},
        {ALG_PK_ECDSA, true, 3},
        {0x7408, false, 3},
        {ALG_UNKNOWN, false, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(p.IsAlgorithmSupported(r.alg, 0), r.supported) << std::hex << r.alg;
        EXPECT_EQ(p.GetAlgorithmClass(r.alg), r.cls) << std::hex << r.alg;
    }
    for (int mode : {0, 1, 2, 3, 4, 7}) {
        EXPECT_TRUE(p.IsAlgorithmSupported(ALG_SYMMETRIC_GENERIC, mode));
    }
    EXPECT_TRUE(p.IsAlgorithmSupported(OID_SHA1, {}, 0));
    // An object identifier that maps to no algorithm gives false and class 0 without an exception,
    // so callers can probe for support.
    EXPECT_FALSE(p.IsAlgorithmSupported(ByteArray{0x2A, 0x03}, {}, 0));
    EXPECT_EQ(p.GetAlgorithmClass(ByteArray{0x2A, 0x03}, {}), 0);
}

TEST(CryptoProviderBuiltIn, OperationSupport) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* sym = p.CreateKey(ALG_AES128, 0, nullptr);
    // Operations 0 and 10 are independent of the algorithm, so even ALG_UNKNOWN passes. Operation
    // 12 is classified the same way, yet this provider declines it.
    EXPECT_TRUE(p.IsOperationSupported(10, ALG_UNKNOWN, 0, nullptr, nullptr));
    EXPECT_TRUE(p.IsOperationSupported(0, ALG_UNKNOWN, 0, nullptr, nullptr));
    EXPECT_FALSE(p.IsOperationSupported(12, ALG_SHA1, 0, sym, nullptr));
    EXPECT_FALSE(p.IsOperationSupported(3, ALG_PK_RSA, 0, sym, nullptr));
    EXPECT_FALSE(p.IsOperationSupported(1, ALG_PK_DSA, 0, sym, nullptr));
    EXPECT_TRUE(p.IsOperationSupported(7, ALG_SHA1, 0, nullptr, nullptr));
    // The algorithm is supported, but operation 1 is driven by a key and none is given. Operation
    // 7 on the line before needs no key and passes without one.
    EXPECT_FALSE(p.IsOperationSupported(1, ALG_AES128, 0, nullptr, nullptr));
    EXPECT_TRUE(p.IsOperationSupported(2, ALG_AES128, 2, sym, nullptr));
    // An exportable secret key passes the secret-key step; a MAC key holds no secret part.
    TVrCustomCryptoKey* mac = p.CreateKey(ALG_HMAC_GENERIC, 0, nullptr);
    EXPECT_FALSE(p.IsOperationSupported(4, ALG_PK_RSA, 0, mac, nullptr));
    EXPECT_TRUE(p.IsOperationSupported(4, ALG_PK_RSA, 0, sym, nullptr));
    p.ReleaseKey(sym);
    p.ReleaseKey(mac);
}

TEST(CryptoProviderBuiltIn, AlgorithmPropertiesAndKeyErrors) {
    TVrBuiltInCryptoProvider p;
    // Units differ between properties: the digest size is in bits, so A0 is 160 and 80 is 128,
    // while key and block sizes below are in bytes, 32 for AES-256 and 8 for triple DES.
    EXPECT_EQ(p.GetAlgorithmProperty(ALG_SHA1, 0, ALGPROP_DIGEST_SIZE), (ByteArray{0, 0, 0, 0xA0}));
    EXPECT_EQ(p.GetAlgorithmProperty(ALG_MD5, 0, ALGPROP_DIGEST_SIZE), (ByteArray{0, 0, 0, 0x80}));
    EXPECT_EQ(GetIntegerPropFromBuffer(p.GetAlgorithmProperty(ALG_AES256, 0, ALGPROP_DEFAULT_KEY_SIZE), 0), 32);
    EXPECT_EQ(GetIntegerPropFromBuffer(p.GetAlgorithmProperty(ALG_3DES, 0, ALGPROP_BLOCK_SIZE), 0), 8);
    EXPECT_EQ(GetIntegerPropFromBuffer(p.GetAlgorithmProperty(OID_AES192_CBC, {}, 0, ALGPROP_DEFAULT_KEY_SIZE), 0), 24);
    // Two refusals must stay distinct: a supported algorithm that has no such property gives
    // 0x1581A, and an algorithm for which no properties are answered gives 0x15811.
    ExpectError<EVrCryptoProviderError>([&] { p.GetAlgorithmProperty(ALG_SHA1, 0, ALGPROP_BLOCK_SIZE); }, 0x1581A,
                                        Format(SUnknownAlgorithmPropertyStr, {BinaryToString(ALGPROP_BLOCK_SIZE)}));
    ExpectError<EVrCryptoProviderError>([&] { p.GetAlgorithmProperty(ALG_PK_RSA, 0, ALGPROP_BLOCK_SIZE); }, 0x15811,
                                        u"Unsupported algorithm (29697)");
    ExpectError<EVrBuiltInCryptoProviderError>([&] { p.CreateKey(ALG_SHA1, 0, nullptr); }, 0x15811,
                                               u"Unsupported algorithm (28929)");
    // An unknown identifier fails in the general algorithm check. AES passes that check but is no
    // hash, and so gets the error with its own wording.
    ExpectError<EVrCryptoProviderError>([&] { p.HashInit(0x7108, nullptr, nullptr); }, 0x15811,
                                        u"Unsupported algorithm (28936)");
    ExpectError<EVrBuiltInCryptoProviderError>([&] { p.HashInit(ALG_AES128, nullptr, nullptr); }, 0x15811,
                                               u"Unsupported hash algorithm (28677)");
}

TEST(CryptoProviderBuiltIn, KeyFromOIDTakesIVFromParameters) {
    TVrBuiltInCryptoProvider p;
    // The parameters are a DER octet string: tag 04, length 8, then the IV. CreateKey strips the
    // first two bytes and stores the rest in the key, so the caller need not set the IV.
    const ByteArray params{0x04, 0x08, 9, 8, 7, 6, 5, 4, 3, 2};
    TVrCustomCryptoKey* key = p.CreateKey(OID_DES_EDE3_CBC, params, nullptr);
    EXPECT_EQ(key->GetAlgorithm(), ALG_3DES);
    EXPECT_EQ(key->GetIV(), (ByteArray{9, 8, 7, 6, 5, 4, 3, 2}));
    EXPECT_NE(dynamic_cast<TVrBuiltInSymmetricCryptoKey*>(key), nullptr);
    p.ReleaseKey(key);
}

// A context made from an object identifier resolves it to the algorithm identifier first, so the mode
// argument applies as for the integer form.
TEST(CryptoProviderBuiltIn, ObjectIdentifierContextsResolveTheAlgorithm) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* key = p.CreateKey(OID_AES192_CBC, {}, nullptr);
    key->SetValue(ByteArray(24, 1));
    key->SetIV(ByteArray(16, 2));
    // The identifier names CBC, but the explicit mode wins. The cipher factory, given an
    // identifier directly, refuses such a mismatch instead.
    TVrCustomCryptoContext* ecb = p.EncryptInit(OID_AES192_CBC, {}, CRYPTO_MODE_ECB, key, nullptr);
    EXPECT_EQ(ecb->GetMode(), CRYPTO_MODE_ECB);
    EXPECT_EQ(ecb->GetAlgorithm(), ALG_AES192);
    p.ReleaseCryptoContext(ecb);
    TVrCustomCryptoContext* ctx = p.EncryptInit(OID_AES192_CBC, {}, CRYPTO_MODE_CBC, key, nullptr);
    EXPECT_EQ(ctx->GetKeySize(), 24);
    EXPECT_EQ(ctx->GetMode(), CRYPTO_MODE_CBC);
    p.ReleaseCryptoContext(ctx);
    ExpectError<SgCryptoProvBuiltInSym::EVrSymmetricCryptoError>(
        [&] { p.EncryptInit(ALG_RC4, CRYPTO_MODE_CBC, key, nullptr); }, 0x1580C, u"Invalid cipher mode of operation");
    p.ReleaseKey(key);
}

TEST(CryptoProviderBuiltIn, StoreKeysFreesLeftoversAndAnnouncesThem) {
    // The counters stand outside the block because the last two destroy calls come while the
    // provider itself is being destroyed, and the callbacks hold references to them.
    int created = 0;
    int destroyed = 0;
    {
        TVrBuiltInCryptoProviderOptions opts;
        opts.SetStoreKeys(true);
        TVrBuiltInCryptoProvider p(&opts);
        p.OnCreateObject = [&](TObject*, TObject*) {
            ++created;
        };
        p.OnDestroyObject = [&](TObject*, TObject*) {
            ++destroyed;
        };
        p.CreateKey(ALG_AES128, 0, nullptr);       // never released by the caller
        p.HashInit(ALG_SHA256, nullptr, nullptr);  // neither
        TVrCustomCryptoKey* k = p.CreateKey(ALG_RC4, 0, nullptr);
        p.ReleaseKey(k);
        EXPECT_EQ(created, 3);
        // Only the released RC4 key has been announced so far. With StoreKeys set, the provider
        // keeps the abandoned key and hash context and frees both at its own end, which brings the
        // count to 3.
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 3);
}

TEST(CryptoProviderBuiltIn, OneShotSizeQueryAndReleaseOnError) {
    TVrBuiltInCryptoProvider p;
    int live = 0;
    p.OnCreateObject = [&](TObject*, TObject* o) {
        // Keys fire the same callbacks, so the cast picks out contexts. The destroy callback has
        // to run while the object still has its full type; otherwise the cast would fail and the
        // count would not come back to zero.
        live += dynamic_cast<TVrCustomCryptoContext*>(o) ? 1 : 0;
    };
    p.OnDestroyObject = [&](TObject*, TObject* o) {
        live -= dynamic_cast<TVrCustomCryptoContext*>(o) ? 1 : 0;
    };
    TVrCustomCryptoKey* key = p.CreateKey(ALG_AES128, 0, nullptr);
    key->SetValue(ByteArray(16, 1));
    key->SetIV(ByteArray(16, 2));
    TVrRelativeDistinguishedName params;
    params.Add(CTXPROP_PADDING_TYPE, BUILTIN_PADDING_PKCS5);
    // The odd start value shows that the size is written. With a null output buffer the call only
    // estimates and nothing is encrypted.
    int32_t size = 12345;
    p.Encrypt(ALG_AES128, CRYPTO_MODE_CBC, key, "abc", 3, nullptr, size, &params);
    EXPECT_EQ(size, 32);  // estimate: one block of data plus one of padding
    ByteArray out(32);
    size = 32;
    p.Encrypt(ALG_AES128, CRYPTO_MODE_CBC, key, "abc", 3, out.data(), size, &params);
    // The real size is smaller than the estimate: 3 bytes are padded to one block of 16. Callers
    // must use the size from the second call.
    EXPECT_EQ(size, 16);
    // Decrypting 5 bytes of CBC data fails at the final step; the context is released anyway.
    size = 16;
    EXPECT_ANY_THROW(p.Decrypt(ALG_AES128, CRYPTO_MODE_CBC, key, out.data(), 5, out.data(), size, &params));
    EXPECT_EQ(live, 0);
    p.ReleaseKey(key);
}

TEST(CryptoProviderBuiltIn, PropertyListIsAppliedInOrder) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* key = p.CreateKey(ALG_AES128, 0, nullptr);
    key->SetValue(ByteArray(16, 1));
    key->SetIV(ByteArray(16, 2));
    TVrRelativeDistinguishedName params;
    // The same property appears twice on purpose. Were the list applied in another order, or only
    // the first entry used, the padding would come out as PKCS5.
    params.Add(CTXPROP_PADDING_TYPE, BUILTIN_PADDING_PKCS5);
    params.Add(CTXPROP_PADDING_TYPE, BUILTIN_PADDING_ANSIX923);
    TVrCustomCryptoContext* ctx = p.EncryptInit(ALG_AES128, CRYPTO_MODE_CBC, key, &params);
    EXPECT_EQ(ctx->GetPadding(), CRYPTO_PADDING_ANSIX923);
    EXPECT_EQ(ctx->GetContextProp(CTXPROP_PADDING_TYPE, {}), BUILTIN_PADDING_ANSIX923);
    p.ReleaseCryptoContext(ctx);
    TVrRelativeDistinguishedName bad;
    bad.Add(CTXPROP_PADDING_TYPE, BytesOfAnsiString("pkcs#7"));
    // The refused value is shown in hex: 706B63732337 is the text pkcs#7. The exception leaves
    // EncryptInit before a context is returned, so there is none to release.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { p.EncryptInit(ALG_AES128, CRYPTO_MODE_CBC, key, &bad); }, 0x15812,
                                               u"Unsupported property value (706B63732337)");
    p.ReleaseKey(key);
}

TEST(CryptoProviderContext, PropertiesAndEstimates) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* key = p.CreateKey(ALG_AES128, 0, nullptr);
    key->SetValue(ByteArray(16, 1));
    key->SetIV(ByteArray(16, 2));
    TVrCustomCryptoContext* enc = p.EncryptInit(ALG_AES128, CRYPTO_MODE_CBC, key, nullptr);
    enc->SetPadding(CRYPTO_PADDING_PKCS5);
    // The estimate rounds the data up to whole blocks and adds one for padding: 1 and 16 bytes
    // give 32, and 17 give 48. It is an upper limit, as one byte really needs 16. Decryption adds
    // nothing, so 16 stays 16.
    EXPECT_EQ(enc->EstimateOutputSize(1), 32);
    EXPECT_EQ(enc->EstimateOutputSize(16), 32);
    EXPECT_EQ(enc->EstimateOutputSize(17), 48);
    EXPECT_EQ(enc->GetMode(), CRYPTO_MODE_CBC);
    EXPECT_EQ(enc->GetBlockSize(), 16);
    EXPECT_EQ(enc->GetKeySize(), 16);
    // The mode is fixed once the context exists, while the padding could still be set above.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { enc->SetMode(1); }, 0x1581B, u"Cannot change read-only property");
    // Cipher contexts cannot be cloned, unlike hash contexts, which the clone test below relies
    // on.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { enc->Clone(nullptr); }, 0x1581D, u"Cannot clone a context");
    ExpectError<EVrBuiltInCryptoProviderError>([&] { enc->GetContextProp(CTXPROP_AEAD_NONCE, {}); }, 0x1580C,
                                               u"Invalid cipher mode of operation");
    TVrCustomCryptoContext* dec = p.DecryptInit(ALG_AES128, CRYPTO_MODE_CBC, key, nullptr);
    dec->SetPadding(CRYPTO_PADDING_PKCS5);
    EXPECT_EQ(dec->EstimateOutputSize(16), 16);
    TVrCustomCryptoContext* sha = p.HashInit(ALG_SHA1, nullptr, nullptr);
    // The digest size is in bits, but the output estimate is in bytes and does not depend on the
    // input: 1000 bytes still give 20.
    EXPECT_EQ(sha->GetDigestSize(), 160);
    EXPECT_EQ(sha->EstimateOutputSize(1000), 20);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { sha->GetBlockSize(); }, 0x1581C,
                                               u"Not a symmetric cipher context");
    ExpectError<EVrBuiltInCryptoProviderError>([&] { enc->GetDigestSize(); }, 0x1581C, u"Not a hash context");
    // Steps of the wrong kind are refused.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { p.HashUpdate(enc, "a", 1); }, 0x1580A, u"Invalid context");
    // A MAC context needs a MAC key.
    ExpectError<EVrBuiltInCryptoProviderError>([&] { p.HashInit(ALG_HMAC_SHA1, key, nullptr); }, 0x15806,
                                               u"Invalid key material");
    p.ReleaseCryptoContext(enc);
    p.ReleaseCryptoContext(dec);
    p.ReleaseCryptoContext(sha);
    p.ReleaseKey(key);
}

TEST(CryptoProviderContext, ModeAndPaddingNumberings) {
    using M = TSgBuiltInSymmetricCryptoMode;
    // Each pair is checked in both directions. Number 5 is missing because it has no mode of its
    // own.
    const std::pair<int32_t, M> modes[] = {
        {0, M::cmDefault}, {1, M::cmECB}, {2, M::cmCBC}, {3, M::cmCFB8},
        {4, M::cmCTR},     {6, M::cmCCM}, {7, M::cmGCM}, {8, M::cmAEADChaCha20Poly1305}};
    for (const auto& [num, m] : modes) {
        EXPECT_EQ(ConvertSymmetricCipherMode(num), m) << num;
        EXPECT_EQ(ConvertSymmetricCipherMode(m), num) << num;
    }
    // Unknown numbers fall back quietly, to the default mode or to no padding, and raise no error.
    // A caller that needs to reject them must check before converting.
    EXPECT_EQ(ConvertSymmetricCipherMode(5), M::cmDefault);
    EXPECT_EQ(ConvertSymmetricCipherPadding(2), TSgBuiltInSymmetricCipherPadding::cpANSIX923);
    EXPECT_EQ(ConvertSymmetricCipherPadding(9), TSgBuiltInSymmetricCipherPadding::cpNone);
}

TEST(CryptoProviderContext, CloneContinuesIndependently) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoContext* ctx = p.HashInit(ALG_SHA1, nullptr, nullptr);
    p.HashUpdate(ctx, "abc", 3);
    // The copy is taken after abc and before def, so it must finish with the digest of abc alone
    // while the original goes on to abcdef. Each of the two is released on its own.
    TVrCustomCryptoContext* copy = ctx->Clone(nullptr);
    p.HashUpdate(ctx, "def", 3);
    EXPECT_EQ(BinaryToString(p.HashFinal(copy)), u"A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(p.HashFinal(ctx), p.Hash(ALG_SHA1, nullptr, "abcdef", 6));
    p.ReleaseCryptoContext(ctx);
    p.ReleaseCryptoContext(copy);
}

TEST(CryptoProviderBuiltIn, RandomGenerateStaysInRange) {
    TVrBuiltInCryptoProvider p;
    p.RandomInit("seed", 4, nullptr);
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        // The bound limits the size of the value and not its sign: 10 gives results from -9 to 9,
        // so a caller who wants an index must deal with negative values.
        const int32_t v = p.RandomGenerate(10);
        ASSERT_GT(v, -10);
        ASSERT_LT(v, 10);
        seen.insert(v);
    }
    // There are only 10 values from 0 to 9, so more than 15 distinct ones cannot occur without
    // negative results. The full range has 19.
    EXPECT_GT(seen.size(), 15u);  // negative and positive remainders both occur
}

TEST(CryptoProviderBuiltIn, KeyBaseErrors) {
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* mac = p.CreateKey(ALG_HMAC_GENERIC, 0, nullptr);
    TVrCustomCryptoKey* sym = p.CreateKey(ALG_AES128, 0, nullptr);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { sym->PrepareForSigning(false); }, 0x15803,
                                               u"Unsupported operation");
    ExpectError<EVrCryptoProviderError>([&] { sym->GetKeyObjectProp({1}, nullptr); }, 0x15805, u"Invalid key property");
    EXPECT_FALSE(sym->AsyncOperationFinished());
    // The base key class itself refuses to change its algorithm and to compare.
    struct PlainKey : TVrBuiltInCryptoKey {
        using TVrBuiltInCryptoKey::TVrBuiltInCryptoKey;
        // These overrides are fillers that let the class be instantiated. Equals, ChangeAlgorithm,
        // SetIV and GetIV are left out, so that the calls below reach the inherited versions.
        bool GetIsPublic() override { return false; }
        bool GetIsSecret() override { return false; }
        bool GetIsExportable() override { return false; }
        bool GetIsPersistent() override { return false; }
        bool GetIsValid() override { return false; }
        int32_t GetBits() override { return 0; }
        int32_t GetAlgorithm() override { return 0; }
        TVrCustomCryptoKeyStorage* GetKeyStorage() override { return nullptr; }
        void Generate(int32_t, TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) override {}
        void ImportPublic(const void*, int32_t, TVrRelativeDistinguishedName*) override {}
        void ImportSecret(const void*, int32_t, TVrRelativeDistinguishedName*) override {}
        void ExportPublic(void*, int32_t&, TVrRelativeDistinguishedName*) override {}
        void ExportSecret(void*, int32_t&, TVrRelativeDistinguishedName*) override {}
        TVrCustomCryptoKey* Clone(TVrRelativeDistinguishedName*) override { return nullptr; }
        TVrCustomCryptoKey* ClonePublic(TVrRelativeDistinguishedName*) override { return nullptr; }
        void ClearPublic() override {}
        void ClearSecret() override {}
        ByteArray GetKeyProp(const ByteArray&, const ByteArray& d) override { return d; }
        void SetKeyProp(const ByteArray&, const ByteArray&) override {}
    };
    PlainKey plain(&p);
    ExpectError<EVrBuiltInCryptoProviderError>([&] { plain.Equals(sym, false, nullptr); }, 0x15804,
                                               u"Method not implemented");
    ExpectError<EVrCryptoProviderError>([&] { plain.ChangeAlgorithm(1); }, 0x15819, u"The algorithm cannot be changed");
    ByteArray iv{1, 2, 3};
    plain.SetIV(iv);
    // Changing the caller's array after SetIV must not reach the key, which shows that the key
    // holds its own copy.
    iv[0] = 9;
    EXPECT_EQ(plain.GetIV(), (ByteArray{1, 2, 3}));
    p.ReleaseKey(mac);
    p.ReleaseKey(sym);
}

}  // namespace
}  // namespace vr

namespace vr {
namespace {

TEST(CryptoBuiltInCipherFactory, WorkerCreation) {
    using M = TSgBuiltInSymmetricCryptoMode;
    TVrBuiltInSymmetricCryptoFactory f;
    // The default mode is resolved when the worker is made, so it reports CBC and not cmDefault.
    auto aes = f.CreateInstance(ALG_AES128, M::cmDefault);
    ASSERT_TRUE(aes);
    EXPECT_EQ(aes->Mode(), M::cmCBC);
    EXPECT_EQ(aes->BlockSize(), 16);
    EXPECT_EQ(aes->KeySize(), 16);
    TVrBuiltInCryptoProvider p;
    TVrCustomCryptoKey* key = p.CreateKey(ALG_AES256, 0, nullptr);
    key->SetValue(ByteArray(32, 1));
    key->SetIV(ByteArray(16, 2));
    // The worker was made for AES-128 and keeps that key size, so a 32-byte key is refused and
    // does not switch it to AES-256.
    EXPECT_THROW(aes->SetKeyMaterial(key), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    // An object identifier fixes the mode here: this one names CBC, so asking for ECB is an error.
    // The same identifier with CBC works below.
    EXPECT_THROW(f.CreateInstance(OID_AES192_CBC, M::cmECB), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    auto byOid = f.CreateInstance(OID_AES192_CBC, M::cmCBC);
    ASSERT_TRUE(byOid);
    EXPECT_EQ(byOid->OID(), OID_AES192_CBC);
    EXPECT_EQ(byOid->KeySize(), 24);
    EXPECT_THROW(f.CreateInstance(ALG_RC4, M::cmCBC), SgCryptoProvBuiltInSym::EVrSymmetricCryptoError);
    // RC4 is a stream cipher and takes no block mode, so CBC is refused above and the default mode
    // must be asked for.
    auto rc4 = f.CreateInstance(ALG_RC4, M::cmDefault);
    ASSERT_TRUE(rc4);
    EXPECT_EQ(rc4->BlockSize(), 1);
    EXPECT_TRUE(rc4->IsStreamCipher());
    // An unknown algorithm gives a null pointer, while a known one with an unfit mode throws.
    // Callers have to handle both.
    EXPECT_EQ(f.CreateInstance(0x7013, M::cmCBC), nullptr);
    // The -1 values show that a failed lookup leaves the outputs alone, so the return value must
    // be checked before they are used.
    int32_t k = -1, b = -1;
    EXPECT_FALSE(f.GetDefaultKeyAndBlockLengths(0x7013, k, b));
    EXPECT_EQ(k, -1);
    EXPECT_TRUE(f.GetDefaultKeyAndBlockLengths(OID_AES256_CBC, k, b));
    EXPECT_EQ(k, 32);
    EXPECT_EQ(b, 16);
    EXPECT_TRUE(f.GetDefaultKeyAndBlockLengths(ALG_RC4, k, b));
    EXPECT_EQ(k, 16);
    // The length table gives RC4 a block length of 0, while the worker itself reports a block size
    // of 1. Code that divides by the block length must not take it from here for stream ciphers.
    EXPECT_EQ(b, 0);
    p.ReleaseKey(key);
}

}  // namespace
}  // namespace vr
