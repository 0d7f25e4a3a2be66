// Background forms of the operation object and the public-key factory.
#include <atomic>
#include <future>
#include <thread>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pk_test_util.h"
#include "signing/crypto/publickey/public_key_factory.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {
namespace {

using pktest::Bytes;

using pktest::MessageOf;

// Tests the Begin/End forms of the RSA operation object and the factory that creates such objects
// and key materials. A Begin call starts work in the background and marks the object busy; the
// matching End waits, hands over the result or the worker's error and makes it idle again.
// Completion reaches the tests through a callback that fills a promise. Signatures are compared
// with openssl's, and a provider that never finishes by itself is used to test cancelling.
std::unique_ptr<TVrRSAKeyMaterial> SecretKey2048() {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = std::make_unique<TVrRSAKeyMaterial>();
    key->LoadSecret(k.secretDer.data(), static_cast<int32_t>(k.secretDer.size()));
    return key;
}

// The casts of nullptr pick the constructor overload that takes a manager. The key stays owned by
// the caller, whose unique_ptr has to outlive the returned object.
std::unique_ptr<TVrRSAPublicKeyCrypto> Sha1Signer(TVrRSAKeyMaterial* key) {
    auto crypto =
        std::make_unique<TVrRSAPublicKeyCrypto>(0, static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    crypto->SetKeyMaterial(key);
    // The input is taken as a finished SHA1 digest of 20 bytes and is not hashed again.
    crypto->SetInputIsHash(true);
    crypto->SetHashAlgorithm(ALG_SHA1);
    return crypto;
}

// The background signature equals openssl's; the first End only reports the size.
TEST(PublicKeyAsync, SignDetachedDeliversTheSameSignature) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = SecretKey2048();
    auto crypto = Sha1Signer(key.get());
    const Bytes digest = pktest::Digest("sha1", Bytes{'d', 'o', 'c'});

    // The promise turns the callback into something the test can wait on. It can be set only once,
    // so each promise serves a single request.
    std::promise<bool> finished;
    crypto->SetOnAsyncOperationFinished([&](TObject*, bool success) { finished.set_value(success); });
    crypto->BeginSignDetached(digest.data(), 20);
    EXPECT_TRUE(crypto->Busy());
    // While a request is pending even a plain size query, with a null buffer, is refused.
    EXPECT_EQ(MessageOf([&] {
                  int32_t s = 0;
                  crypto->SignDetached(digest.data(), 20, nullptr, s);
              }),
              u"Async operation pending");
    // EndSign does not match BeginSignDetached. The refusal must leave the pending request intact,
    // since its proper End is called further down.
    EXPECT_EQ(MessageOf([&] {
                  Bytes b(256);
                  int32_t s = 256;
                  crypto->EndSign(b.data(), s);
              }),
              u"Incorrect function call");
    // The worker is done after this line, but the object stays busy until End has delivered the
    // result.
    EXPECT_TRUE(finished.get_future().get());
    // Options stay as they were while busy.
    EXPECT_EQ(crypto->HashAlgorithm(), ALG_UNKNOWN);
    // Both setters are called while busy and must have no effect: after End the object still
    // reports SHA1 and binary output.
    crypto->SetHashAlgorithm(ALG_SHA256);
    crypto->SetOutputEncoding(TSgPublicKeyCryptoEncoding::pkeBase64);

    int32_t size = 0;
    // A null buffer returns false and only reports the size, 2048 / 8 = 256 bytes. The request
    // stays pending, so End can be called again with a buffer of that size.
    EXPECT_FALSE(crypto->EndSignDetached(nullptr, size));
    EXPECT_EQ(size, 256);
    EXPECT_TRUE(crypto->Busy());
    Bytes sig(static_cast<size_t>(size));
    EXPECT_TRUE(crypto->EndSignDetached(sig.data(), size));
    EXPECT_FALSE(crypto->Busy());
    // PKCS#1 v1.5 signing uses no random data, so the two signatures can be compared byte by byte.
    EXPECT_EQ(sig, pktest::OpensslSign(k, "sha1", digest));
    EXPECT_EQ(crypto->HashAlgorithm(), ALG_SHA1);
    EXPECT_EQ(crypto->OutputEncoding(), TSgPublicKeyCryptoEncoding::pkeBinary);
}

// An error of the background work comes back from End as the async error and leaves the object idle.
TEST(PublicKeyAsync, WorkerErrorSurfacesFromEnd) {
    auto key = SecretKey2048();
    auto crypto = Sha1Signer(key.get());
    crypto->SetCryptoType(TSgRSAPublicKeyCryptoType::rsapktSSL3);  // passes the estimate, refused by SignInit
    const Bytes digest(36, 0x5a);
    std::promise<bool> finished;
    crypto->SetOnAsyncOperationFinished([&](TObject*, bool success) { finished.set_value(success); });
    crypto->BeginSign(digest.data(), static_cast<int32_t>(digest.size()));
    // The callback also runs when the work fails, with success set to false; the error itself
    // waits for End.
    EXPECT_FALSE(finished.get_future().get());
    Bytes out(256);
    int32_t size = 256;
    // MessageOf catches only the named error type. An error of another type would escape it and
    // fail the test.
    EXPECT_EQ(MessageOf<EVrPublicKeyCryptoAsyncError>([&] { crypto->EndSign(out.data(), size); }),
              u"Only detached signatures are supported");
    EXPECT_FALSE(crypto->Busy());
    // The failed End has already consumed the request, so a second one finds nothing pending.
    EXPECT_EQ(MessageOf([&] { crypto->EndSign(out.data(), size); }), u"No async operation pending");
    crypto->CancelAsyncOperation();  // nothing running: only clears Busy
    EXPECT_FALSE(crypto->Busy());
}

// Stream requests: the other form's End is refused; after End the object takes a new request at once.
TEST(PublicKeyAsync, StreamFormsAndMismatchedEnd) {
    const pktest::Key& k = pktest::GetKey(2048);
    auto key = SecretKey2048();
    auto crypto = Sha1Signer(key.get());
    const Bytes digest = pktest::Digest("sha1", Bytes{'s'});

    crypto->BeginEncrypt(digest.data(), 20);
    // The form without arguments belongs to stream requests, while this request was started with a
    // buffer.
    EXPECT_EQ(MessageOf([&] { crypto->EndEncrypt(); }), u"Incorrect function call");
    Bytes ct(256);
    int32_t size = 256;
    // There is no wait on a callback before this call, so End itself has to wait for the worker.
    EXPECT_TRUE(crypto->EndEncrypt(ct.data(), size));
    EXPECT_EQ(size, 256);

    TMemoryStream in;
    in.WriteBuffer(digest);
    // Writing leaves the position at the end; without the rewind there would be nothing to read
    // for signing.
    in.SetPosition(0);
    TMemoryStream out;
    // Both streams are in use by the worker until End returns, so they must stay alive until then.
    // The final 0 still covers all 20 bytes, as the comparison with openssl requires.
    crypto->BeginSignDetached(in, out, 0);
    EXPECT_EQ(MessageOf([&] {
                  int32_t s = 256;
                  Bytes b(256);
                  crypto->EndSignDetached(b.data(), s);
              }),
              u"Incorrect function call");
    // The stream form has no buffer to fill, because the signature has already gone into out.
    crypto->EndSignDetached();
    EXPECT_FALSE(crypto->Busy());
    out.SetPosition(0);
    EXPECT_EQ(out.ReadBytes(256), pktest::OpensslSign(k, "sha1", digest));
    size = 0;
    // A synchronous size query right after End shows that the object is ready for new work.
    crypto->SignDetached(digest.data(), 20, nullptr, size);
    EXPECT_EQ(size, 256);
}

// A provider whose signing Final runs until its progress callback asks it to stop.
class TStallingContext : public TVrCustomCryptoContext {
public:
    using TVrCustomCryptoContext::TVrCustomCryptoContext;
    // The context only has to exist as a handle between the signing steps, so its getters return
    // fixed values and its setters do nothing.
    int32_t GetAlgorithm() override { return ALG_PK_RSA; }
    int32_t GetAlgorithmClass() override { return CRYPTO_CLASS_PUBLICKEY; }
    int32_t GetKeySize() override { return 0; }
    void SetKeySize(int32_t) override {}
    int32_t GetBlockSize() override { return 0; }
    void SetBlockSize(int32_t) override {}
    int32_t GetDigestSize() override { return 0; }
    void SetDigestSize(int32_t) override {}
    int32_t GetMode() override { return 0; }
    void SetMode(int32_t) override {}
    int32_t GetPadding() override { return 0; }
    void SetPadding(int32_t) override {}
    ByteArray GetContextProp(const ByteArray&, const ByteArray& Default) override { return Default; }
    void SetContextProp(const ByteArray&, const ByteArray&) override {}
    TVrCustomCryptoContext* Clone(TVrRelativeDistinguishedName*) override { return nullptr; }
    int64_t EstimateOutputSize(int64_t) override { return 0; }
};

class TStallingProvider : public TVrCustomCryptoProvider {
public:
    // Saying yes to everything makes sure that the signing request is accepted by this provider.
    bool IsOperationSupported(int32_t, int32_t, int32_t, TVrCustomCryptoKey*, TVrRelativeDistinguishedName*) override {
        return true;
    }
    TVrCustomCryptoContext* SignInit(int32_t, TVrCustomCryptoKey*, bool, TVrRelativeDistinguishedName*,
                                     const TSgProgressFunc&, void*) override {
        // The context is allocated here and freed in ReleaseCryptoContext, which also nulls the
        // caller's pointer.
        return new TStallingContext(this);
    }
    void SignUpdate(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t& OutSize,
                    TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) override {
        OutSize = 0;
    }
    void SignFinal(TVrCustomCryptoContext*, void* Buffer, int32_t& Size, TVrRelativeDistinguishedName*,
                   const TSgProgressFunc& ProgressFunc, void* ProgressData) override {
        // The size query has to return before the promise below is set, since setting it a second
        // time would throw.
        if (Buffer == nullptr) {
            Size = 256;
            return;
        }
        // Tells the test thread that the worker is now inside the Final step.
        entered.set_value();
        // Without a callback nothing could ever end the loop below, so this case raises an error
        // at once.
        if (!ProgressFunc) {
            throw EVrCryptoProviderError(ERROR_CP_INTERRUPTED, u"no progress callback");
        }
        bool cancel = false;
        while (!cancel) {
            // The callback receives cancel by reference, and setting it to true is the only way
            // out of the loop.
            ProgressFunc(0, 0, ProgressData, cancel);
            std::this_thread::yield();
        }
        // Set before the throw, so the flag is already visible when the test looks at it after the
        // cancel.
        cancelled = true;
        throw EVrCryptoProviderError(ERROR_CP_INTERRUPTED, u"stopped");
    }
    void ReleaseCryptoContext(TVrCustomCryptoContext*& Context) override {
        delete Context;
        Context = nullptr;
    }
    std::promise<void> entered;
    // Written by the worker thread and read by the test thread, hence atomic.
    std::atomic<bool> cancelled{false};
};

// Cancelling a running request reaches the provider through the progress callback of the Final step.
TEST(PublicKeyAsync, CancelStopsTheProviderThroughItsProgressCallback) {
    auto key = SecretKey2048();
    // Declared before crypto, as the key is, so both are destroyed after the object that uses
    // them.
    TStallingProvider stalling;
    TVrRSAPublicKeyCrypto crypto(0, &stalling);
    crypto.SetKeyMaterial(key.get());
    crypto.SetInputIsHash(true);
    crypto.SetHashAlgorithm(ALG_SHA1);
    std::promise<bool> finished;
    crypto.SetOnAsyncOperationFinished([&](TObject*, bool success) { finished.set_value(success); });
    const Bytes digest(20, 0x44);
    crypto.BeginSignDetached(digest.data(), 20);
    // Waits until the provider is really inside SignFinal; otherwise the cancel could come before
    // the work had reached the callback loop.
    stalling.entered.get_future().wait();
    // The checks that follow do not wait, so the cancel must return only after the worker has
    // stopped. The callback still reports the end of the request, with success false.
    crypto.CancelAsyncOperation();
    EXPECT_FALSE(crypto.Busy());
    EXPECT_TRUE(stalling.cancelled.load());
    EXPECT_FALSE(finished.get_future().get());
}

TEST(PublicKeyFactory, CreatesTheRsaObjectByAlgorithm) {
    TVrPublicKeyCryptoFactory factory(static_cast<TVrCustomCryptoProviderManager*>(nullptr), nullptr);
    // This OID is sha1WithRSAEncryption, which fixes both the PKCS#1 type and the SHA1 hash of the
    // new object.
    auto byOid = factory.CreateInstance(StrToOID(u"1.2.840.113549.1.1.5"));
    ASSERT_NE(byOid, nullptr);
    auto* rsa = dynamic_cast<TVrRSAPublicKeyCrypto*>(byOid.get());
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(rsa->CryptoType(), TSgRSAPublicKeyCryptoType::rsapktPKCS1);
    EXPECT_EQ(rsa->HashAlgorithm(), ALG_SHA1);

    auto byAlg = factory.CreateInstance(CERT_ALG_RSA_PSS);
    ASSERT_NE(dynamic_cast<TVrRSAPublicKeyCrypto*>(byAlg.get()), nullptr);
    // PSS is a signature scheme only, so the object must not offer encryption.
    EXPECT_FALSE(byAlg->SupportsEncryption());

    // An algorithm that no registered class supports, here DSA with SHA1, gives a null pointer and
    // no exception.
    EXPECT_EQ(factory.CreateInstance(StrToOID(u"1.2.840.10040.4.3")), nullptr);
    EXPECT_EQ(factory.CreateInstance(CERT_ALG_DSA), nullptr);
    EXPECT_FALSE(factory.IsAlgorithmSupported(CERT_ALG_DSA));
    EXPECT_TRUE(factory.IsAlgorithmSupported(ALG_PK_RSA));
    // Reported as supported, refused by the constructor.
    EXPECT_EQ(MessageOf([&] { factory.CreateInstance(ALG_PK_RSA); }), u"Unsupported algorithm: 29697");

    factory.RegisterClass(TVrRSAPublicKeyCrypto::ClassRef());
    // The factory already holds the RSA class, and registering it again adds a second entry:
    // duplicates are not filtered out.
    EXPECT_EQ(factory.RegisteredClassCount(), 2);
    EXPECT_NE(factory.CreateInstance(3), nullptr);
}

TEST(PublicKeyFactory, KeyMaterialsFromBlobsAndAlgorithms) {
    const pktest::Key& k = pktest::GetKey(2048);
    TVrPublicKeyCryptoFactory factory;
    // The caller does not name the format: the PKCS#1 private key here and the
    // SubjectPublicKeyInfo below go through the same call.
    auto secret = factory.CreateKeyInstance(k.secretDer.data(), static_cast<int32_t>(k.secretDer.size()), u"");
    ASSERT_NE(secret, nullptr);
    EXPECT_TRUE(secret->SecretKey());
    auto pub = factory.CreateKeyInstance(k.publicDer.data(), static_cast<int32_t>(k.publicDer.size()), u"");
    ASSERT_NE(pub, nullptr);
    EXPECT_TRUE(pub->PublicKey());
    EXPECT_FALSE(pub->SecretKey());
    const Bytes junk{0x01, 0x02, 0x03, 0x04, 0x05};
    // Bytes that are no key give a null pointer, so callers must test the result before use.
    EXPECT_EQ(factory.CreateKeyInstance(junk.data(), 5, u""), nullptr);

    TMemoryStream stream;
    stream.WriteBuffer(k.secretDer.data(), static_cast<int64_t>(k.secretDer.size()));
    // Loading starts at the current position, so the stream is rewound after the write.
    stream.SetPosition(0);
    auto fromStream = factory.CreateKeyInstance(stream, u"", 0);
    ASSERT_NE(fromStream, nullptr);
    EXPECT_TRUE(fromStream->SecretKey());

    // Creating by algorithm chooses only the class; the material holds no key yet, so PublicKey()
    // is false.
    auto empty = factory.CreateKeyInstance(CERT_ALG_SHA1_RSA);
    ASSERT_NE(dynamic_cast<TVrRSAKeyMaterial*>(empty.get()), nullptr);
    EXPECT_FALSE(empty->PublicKey());
    EXPECT_EQ(factory.CreateKeyInstance(CERT_ALG_DSA), nullptr);
}

}  // namespace
}  // namespace vr
