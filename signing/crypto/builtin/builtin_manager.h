// The default provider of the library (an extended built-in provider), the built-in provider manager
// and the process-wide default manager that starts with that provider.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/builtin/builtin_cipher_factory.h"
#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/provider/provider_manager.h"

namespace vr {

enum class TSgCryptoEngineType : int32_t { cetDefault = 0, cetFIPS = 1, cetCustom = 2 };

// Registers the default ciphers and, with the IDEA switch on, an IDEA worker. No IDEA worker is built,
// so the switch stays off and the factory equals the base one.
class TVrBuiltInExtendedSymmetricCryptoFactory : public TVrBuiltInSymmetricCryptoFactory {
public:
    TVrBuiltInExtendedSymmetricCryptoFactory();
};

// Read by the extended factory only.
extern bool BuiltInIDEAEnabled;

class TVrBuiltInExtendedCryptoProvider : public TVrBuiltInCryptoProvider {
public:
    using TVrBuiltInCryptoProvider::TVrBuiltInCryptoProvider;
    void SetAsDefault() override;
    TVrCustomCryptoProvider* GetDefaultInstance() override;
    std::unique_ptr<TVrBuiltInSymmetricCryptoFactory> CreateSymmetricCryptoFactory() override;
};

class TVrBuiltInCryptoProviderManager : public TVrCustomCryptoProviderManager {
public:
    // Registers BuiltInCryptoProviderEx() and makes it the default.
    TVrBuiltInCryptoProviderManager();
    ~TVrBuiltInCryptoProviderManager() override;

    void Init() override;
    void Deinit() override;
    bool IsProviderAllowed(TVrCustomCryptoProvider* Prov) override;

    TSgCryptoEngineType EngineType() const { return FEngineType; }
    void SetEngineType(TSgCryptoEngineType Value);
    // The first enabled built-in provider of the list, or null.
    TVrBuiltInCryptoProvider* BuiltInCryptoProvider();
    TVrCustomCryptoProvider* Win32CryptoProvider() { return nullptr; }

private:
    TSgCryptoEngineType FEngineType = TSgCryptoEngineType::cetDefault;
};

// The one process-wide extended built-in provider, created on first use.
TVrBuiltInExtendedCryptoProvider* BuiltInCryptoProviderEx();

}  // namespace vr
