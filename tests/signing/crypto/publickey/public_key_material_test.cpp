// The asymmetric key material base: unsupported hooks, PEM detection, the load fallback, handles and
// background generation.
#include <future>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "pk_test_util.h"

#include "signing/crypto/publickey/public_key_crypto.h"
#include "signing/crypto/publickey/public_key_material.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/provider/provider_manager.h"
#include "signing/foundation/core/streams.h"

namespace vr {
namespace {

using pktest::MessageOf;

// Exposes the protected PEM test; records which load form ran.
class TTestKeyMaterial : public TVrPublicKeyMaterial {
public:
    using TVrPublicKeyMaterial::LoadPublic;
    using TVrPublicKeyMaterial::LoadSecret;
    using TVrPublicKeyMaterial::TVrPublicKeyMaterial;

    static bool PEM(const std::string& s) { return IsPEM(s.data(), static_cast<int32_t>(s.size())); }
    void LoadSecret(const void*, int32_t) override { throw EVrPublicKeyCryptoError(u"not a secret key"); }
    void LoadPublic(const void* Buffer, int32_t Size) override {
        loadedPublic.assign(static_cast<const char*>(Buffer), static_cast<size_t>(Size));
    }
    // Generation that blocks until the test lets it go, then succeeds or fails.
    void InternalGenerate(int32_t Bits) override {
        started.set_value();
        release.get_future().wait();
        if (Bits < 0) {
            throw EVrPublicKeyCryptoError(u"generation refused");
        }
        generatedBits = Bits;
    }

    std::string loadedPublic;
    int32_t generatedBits = 0;
    std::promise<void> started;
    std::promise<void> release;
};

TEST(PublicKeyMaterialBase, HooksAreUnsupported) {
    TVrPublicKeyMaterial key;
    EXPECT_EQ(key.CryptoProvider(), DefaultCryptoProviderManager()->GetDefaultCryptoProvider());
    EXPECT_FALSE(key.PublicKey());
    EXPECT_FALSE(key.SecretKey());
    EXPECT_FALSE(key.GetValid());
    int32_t size = 0;
    const char byte = 0;
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { key.LoadPublic(&byte, 1); },
             [&] { key.LoadSecret(&byte, 1); },
             [&] { key.SavePublic(nullptr, size); },
             [&] { key.SaveSecret(nullptr, size); },
             [&] { key.LoadParameters(nullptr); },
             [&] { key.SaveParameters(nullptr); },
             [&] { key.LoadFromXML(u"<RSAKeyValue/>"); },
             [&] { key.SaveToXML(false); },
             [&] { key.Equals(&key, true); },
             [&] { key.Clone(); },
             [&] { key.Generate(1024); },
         }) {
        EXPECT_EQ(MessageOf(call), u"Unsupported operation");
    }
}

TEST(PublicKeyMaterialBase, PemDetection) {
    EXPECT_TRUE(TTestKeyMaterial::PEM("\r\n-----BEGIN RSA PRIVATE KEY-----\n"));
    EXPECT_TRUE(TTestKeyMaterial::PEM(" \t------"));
    EXPECT_FALSE(TTestKeyMaterial::PEM("-----"));
    EXPECT_FALSE(TTestKeyMaterial::PEM("\n\n-----"));
    EXPECT_FALSE(TTestKeyMaterial::PEM(std::string("\x30\x82\x01\x0a\x02\x82", 6)));
    EXPECT_FALSE(TTestKeyMaterial::PEM(""));
}

// The secret attempt fails: the stream is rewound and the public form reads the same bytes.
TEST(PublicKeyMaterialBase, LoadFallsBackToPublicFromTheSamePosition) {
    TTestKeyMaterial key;
    TMemoryStream stream;
    const std::string content = "skipPUBLICKEY";
    stream.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
    stream.SetPosition(4);
    key.Load(stream, 0);
    EXPECT_EQ(key.loadedPublic, "PUBLICKEY");
}

TEST(PublicKeyMaterialBase, BackgroundGeneration) {
    TTestKeyMaterial key;
    EXPECT_EQ(MessageOf([&] { key.EndGenerate(); }), u"No async operation pending");

    std::promise<bool> finished;
    key.SetOnAsyncOperationFinished([&](TObject* sender, bool success) {
        EXPECT_EQ(sender, &key);
        finished.set_value(success);
    });
    key.BeginGenerate(1024);
    key.started.get_future().wait();
    EXPECT_TRUE(key.Busy());
    EXPECT_EQ(MessageOf([&] { key.BeginGenerate(1024); }), u"Async operation pending");
    key.Generate(2048);  // ignored while busy: it would block on the gate otherwise
    key.release.set_value();
    EXPECT_TRUE(finished.get_future().get());
    key.EndGenerate();
    EXPECT_FALSE(key.Busy());
    EXPECT_EQ(key.generatedBits, 1024);
}

TEST(PublicKeyMaterialBase, FailedBackgroundGeneration) {
    TTestKeyMaterial key;
    key.release.set_value();
    key.BeginGenerate(-1);
    EXPECT_EQ(MessageOf([&] { key.EndGenerate(); }), u"Async operation failed");
    EXPECT_FALSE(key.Busy());
    EXPECT_EQ(key.AsyncOperationError(), u"generation refused");
    EXPECT_TRUE(key.AsyncOperationFinished());
}

TEST(PublicKeyMaterialBase, OperationBaseClassHasNoCapabilities) {
    TVrPublicKeyCrypto crypto;
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t out[4];
    int32_t size = 4;
    EXPECT_EQ(MessageOf([&] { crypto.Encrypt(data, 4, out, size); }), u"Unsupported operation");
    EXPECT_EQ(MessageOf([&] { crypto.VerifyDetached(data, 4, data, 4); }), u"Unsupported operation");
    EXPECT_EQ(TVrPublicKeyCrypto::GetName(), u"Empty");
}

// The built-in RSA key keeps no PKCS#11 handles: they read 0 and writes change nothing.
TEST(PublicKeyMaterialBase, HandlesOnAKeyWithoutThem) {
    TVrRSAKeyMaterial key;
    EXPECT_EQ(key.KeyHandle(), 0u);
    key.SetKeyHandle(77);
    key.SetSessionHandle(5);
    EXPECT_EQ(key.KeyHandle(), 0u);
    EXPECT_EQ(key.SessionHandle(), 0u);
    EXPECT_EQ(key.PublicKeyHandle(), 0u);
}

}  // namespace
}  // namespace vr
