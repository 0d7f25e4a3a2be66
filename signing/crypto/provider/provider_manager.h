// The provider manager: registered providers in order, a default provider, and the search for the first
// provider that supports an algorithm and operation. List and default are guarded by a reader/writer
// lock whose holder may enter again.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/crypto/provider/crypto_provider.h"
#include "signing/foundation/core/shared_resource.h"

namespace vr {

class TVrCustomCryptoProviderManager : public TObject {
public:
    TVrCustomCryptoProviderManager();
    ~TVrCustomCryptoProviderManager() override;
    TVrCustomCryptoProviderManager(const TVrCustomCryptoProviderManager&) = delete;
    TVrCustomCryptoProviderManager& operator=(const TVrCustomCryptoProviderManager&) = delete;

    virtual void Init() {}
    virtual void Deinit() {}
    virtual bool IsProviderAllowed(TVrCustomCryptoProvider* Prov);

    int32_t RegisterCryptoProvider(TVrCustomCryptoProvider* Prov);
    void UnregisterCryptoProvider(TVrCustomCryptoProvider* Prov);
    void UnregisterCryptoProvider(int32_t Index);
    void SetDefaultCryptoProvider(TVrCustomCryptoProvider* Prov);
    void SetDefaultCryptoProvider(int32_t Index);
    void SetDefaultCryptoProviderType(const TVrCustomCryptoProviderClass& Value);

    TVrCustomCryptoProvider* GetSuitableProvider(int32_t Operation, int32_t Algorithm, int32_t Mode,
                                                 TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params);
    TVrCustomCryptoProvider* GetSuitableProvider(int32_t Operation, const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                 int32_t Mode, TVrCustomCryptoKey* Key,
                                                 TVrRelativeDistinguishedName* Params);
    TVrCustomCryptoProvider* GetSuitableProvider(int32_t Algorithm, int32_t Mode);
    TVrCustomCryptoProvider* GetSuitableProvider(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode);

    bool IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                              TVrRelativeDistinguishedName* Params);
    bool IsOperationSupported(int32_t Operation, const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                              TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params);
    bool IsAlgorithmSupported(int32_t Algorithm, int32_t Mode);
    bool IsAlgorithmSupported(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode);
    ByteArray GetAlgorithmProperty(int32_t Algorithm, int32_t Mode, const ByteArray& PropID);
    ByteArray GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                   const ByteArray& PropID);
    int32_t GetAlgorithmClass(int32_t Algorithm);
    int32_t GetAlgorithmClass(const ByteArray& AlgOID, const ByteArray& AlgParams);

    TVrCustomCryptoProvider* GetDefaultCryptoProvider();
    TVrCustomCryptoProvider* GetCryptoProvider(int32_t Index);
    int32_t GetCount();
    TVrCustomCryptoProvider* DefaultCryptoProvider() { return GetDefaultCryptoProvider(); }
    int32_t Count() { return GetCount(); }

protected:
    // The first enabled provider whose answer is yes (the default is asked first, enabled or not).
    template <class Pred>
    TVrCustomCryptoProvider* FindSuitable(Pred pred);

    std::vector<TVrCustomCryptoProvider*> FProviders;
    TVrSharedResource FLock;
    TVrCustomCryptoProvider* FDefaultProvider = nullptr;
};

// The process-wide manager every front end uses when given no provider and no manager; created on
// first use under the global lock (defined with the built-in provider, which it registers).
TVrCustomCryptoProviderManager* DefaultCryptoProviderManager();
void SetDefaultCryptoProviderType(const TVrCustomCryptoProviderClass& Value);

}  // namespace vr
