// Process-wide default provider and manager.
#include "signing/crypto/builtin/builtin_manager.h"

#include <atomic>

#include "signing/foundation/core/globals.h"

namespace vr {

// Hands out three process-wide objects: the extended provider, the plain provider and the default
// manager. Their getters share one scheme: read an atomic pointer, check that the global registry
// still lists the object, and otherwise create it under the global lock. Creating the manager also
// brings up the extended provider, which its Init registers and makes the default. The rest binds
// the extended provider to its own class and factory and handles the manager's engine type.
bool BuiltInIDEAEnabled = false;

TVrBuiltInExtendedSymmetricCryptoFactory::TVrBuiltInExtendedSymmetricCryptoFactory() {
    // The base constructor registered the default classes; an IDEA worker would follow here.
}

void TVrBuiltInExtendedCryptoProvider::SetAsDefault() {
    DoSetAsDefault(CryptoProviderClassOf<TVrBuiltInExtendedCryptoProvider>());
}

TVrCustomCryptoProvider* TVrBuiltInExtendedCryptoProvider::GetDefaultInstance() { return BuiltInCryptoProviderEx(); }

std::unique_ptr<TVrBuiltInSymmetricCryptoFactory> TVrBuiltInExtendedCryptoProvider::CreateSymmetricCryptoFactory() {
    return std::make_unique<TVrBuiltInExtendedSymmetricCryptoFactory>();
}

namespace {

std::atomic<TVrBuiltInExtendedCryptoProvider*> gDefaultProvider{nullptr};
std::atomic<TVrCustomCryptoProviderManager*> gDefaultManager{nullptr};
std::atomic<TVrBuiltInCryptoProvider*> gPlainProvider{nullptr};

}  // namespace

TVrBuiltInExtendedCryptoProvider* BuiltInCryptoProviderEx() {
    TVrBuiltInExtendedCryptoProvider* p = gDefaultProvider.load();
    // The pointer counts just while the registry lists the object; after its removal the pointer
    // is stale and a new provider is built below.
    if (p && IsGlobalObjectRegistered(p)) {
        return p;
    }
    GlobalLockGuard guard;
    // Another thread may have built the provider before this one got the lock, so the pointer is
    // read again; otherwise two could be made.
    p = gDefaultProvider.load();
    if (!p || !IsGlobalObjectRegistered(p)) {
        p = new TVrBuiltInExtendedCryptoProvider();
        // Registered before the store, so that a reader on the lock-free path who sees the new
        // pointer also finds it registered.
        RegisterGlobalObject(p);
        gDefaultProvider.store(p);
    }
    return p;
}

TVrBuiltInCryptoProvider* BuiltInCryptoProvider() {
    TVrBuiltInCryptoProvider* p = gPlainProvider.load();
    if (p && IsGlobalObjectRegistered(p)) {
        return p;
    }
    GlobalLockGuard guard;
    p = gPlainProvider.load();
    if (!p || !IsGlobalObjectRegistered(p)) {
        p = new TVrBuiltInCryptoProvider();
        RegisterGlobalObject(p);
        gPlainProvider.store(p);
    }
    return p;
}

TVrCustomCryptoProviderManager* DefaultCryptoProviderManager() {
    TVrCustomCryptoProviderManager* m = gDefaultManager.load();
    if (m && IsGlobalObjectRegistered(m)) {
        return m;
    }
    GlobalLockGuard guard;
    m = gDefaultManager.load();
    if (!m || !IsGlobalObjectRegistered(m)) {
        m = new TVrBuiltInCryptoProviderManager();
        RegisterGlobalObject(m);
        gDefaultManager.store(m);
    }
    return m;
}

void SetDefaultCryptoProviderType(const TVrCustomCryptoProviderClass& Value) {
    DefaultCryptoProviderManager()->SetDefaultCryptoProviderType(Value);
}

TVrBuiltInCryptoProviderManager::TVrBuiltInCryptoProviderManager() { Init(); }

TVrBuiltInCryptoProviderManager::~TVrBuiltInCryptoProviderManager() { Deinit(); }

void TVrBuiltInCryptoProviderManager::Init() {
    TVrCustomCryptoProviderManager::Init();
    TVrBuiltInExtendedCryptoProvider* p = BuiltInCryptoProviderEx();
    RegisterCryptoProvider(p);
    SetDefaultCryptoProvider(p);
    FEngineType = TSgCryptoEngineType::cetDefault;
}

void TVrBuiltInCryptoProviderManager::Deinit() { TVrCustomCryptoProviderManager::Deinit(); }

bool TVrBuiltInCryptoProviderManager::IsProviderAllowed(TVrCustomCryptoProvider*) { return true; }

TVrBuiltInCryptoProvider* TVrBuiltInCryptoProviderManager::BuiltInCryptoProvider() {
    TVrSharedReadGuard guard(FLock);
    for (TVrCustomCryptoProvider* p : FProviders) {
        if (p->Enabled()) {
            // The extended provider derives from the plain one, so this cast matches both.
            if (auto* b = dynamic_cast<TVrBuiltInCryptoProvider*>(p)) {
                return b;
            }
        }
    }
    return nullptr;
}

void TVrBuiltInCryptoProviderManager::SetEngineType(TSgCryptoEngineType Value) {
    // Setting the current type again is a no-op: with cetDefault in force, another cetDefault does
    // not re-enable disabled providers.
    if (Value == FEngineType) {
        return;
    }
    FEngineType = Value;
    // The other engine types are merely recorded; they change no provider.
    if (Value == TSgCryptoEngineType::cetDefault) {
        TVrSharedWriteGuard guard(FLock);
        for (TVrCustomCryptoProvider* p : FProviders) {
            p->SetEnabled(true);
        }
        FDefaultProvider = BuiltInCryptoProvider();
    }
}

}  // namespace vr
