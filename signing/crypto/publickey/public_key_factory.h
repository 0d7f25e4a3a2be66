// Creates public-key operation objects and key materials when only an algorithm or a key blob is known.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/crypto/publickey/public_key_crypto.h"

namespace vr {

class TStream;

class TVrPublicKeyCryptoFactory : public TObject {
public:
    // Registers the default classes (RSA only: no other public-key family is built in).
    explicit TVrPublicKeyCryptoFactory(TVrCustomCryptoProvider* CryptoProvider = nullptr);
    TVrPublicKeyCryptoFactory(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    ~TVrPublicKeyCryptoFactory() override = default;

    // Appended without a duplicate check; lookups stop at the first match.
    void RegisterClass(const TVrPublicKeyCryptoClass& Cls);
    // The first registered class that supports the algorithm creates the object; nil when none does.
    std::unique_ptr<TVrPublicKeyCrypto> CreateInstance(const ByteArray& OID);
    std::unique_ptr<TVrPublicKeyCrypto> CreateInstance(int32_t Alg);
    bool IsAlgorithmSupported(const ByteArray& OID);
    bool IsAlgorithmSupported(int32_t Alg);
    // A key material loaded from a blob (secret form first, then public), or nil.
    std::unique_ptr<TVrPublicKeyMaterial> CreateKeyInstance(const void* Buffer, int32_t Size, const String& Password);
    // Count 0: from the current position to the end.
    std::unique_ptr<TVrPublicKeyMaterial> CreateKeyInstance(TStream& Stream, const String& Password, int32_t Count = 0);
    // An empty key material for the algorithm, or nil.
    std::unique_ptr<TVrPublicKeyMaterial> CreateKeyInstance(int32_t Alg);

    const TVrPublicKeyCryptoClass& GetRegisteredClass(int32_t Index) const { return FRegisteredClasses.at(Index); }
    const TVrPublicKeyCryptoClass& RegisteredClasses(int32_t Index) const { return GetRegisteredClass(Index); }
    int32_t RegisteredClassCount() const { return static_cast<int32_t>(FRegisteredClasses.size()); }

private:
    void RegisterDefaultClasses();

    std::vector<TVrPublicKeyCryptoClass> FRegisteredClasses;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

}  // namespace vr
