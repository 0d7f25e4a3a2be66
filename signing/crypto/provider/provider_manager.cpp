// Provider registration, the default provider and the search for a suitable provider.
#include "signing/crypto/provider/provider_manager.h"

#include <algorithm>

#include "signing/foundation/text/string_utils.h"

namespace vr {

// Keeps the ordered list of registered providers and picks one for a requested algorithm or
// operation. Registration appends to the list, and the first provider becomes the default. The
// GetSuitableProvider overloads share one search that tries the default and then the enabled
// providers in order, and they throw when none fits; the support, property and class questions
// walk the list directly and answer false, empty or 0 instead. Changes take the write lock and
// searches the read lock. Some methods call others while holding the lock, so it must allow its
// holder to enter again.
TVrCustomCryptoProviderManager::TVrCustomCryptoProviderManager() = default;

// The list holds plain pointers, so destroying the manager does not destroy the providers; their
// owners do that.
TVrCustomCryptoProviderManager::~TVrCustomCryptoProviderManager() = default;

// The base accepts any provider. It is virtual, so a derived manager can give a stricter answer.
bool TVrCustomCryptoProviderManager::IsProviderAllowed(TVrCustomCryptoProvider*) { return true; }

// Returns the position of the new entry: the first provider gets 0, the third 2. The number holds
// only until an earlier entry is removed. The list is not searched for the provider first.
int32_t TVrCustomCryptoProviderManager::RegisterCryptoProvider(TVrCustomCryptoProvider* Prov) {
    TVrSharedWriteGuard guard(FLock);
    Prov->SetCryptoProviderManager(this);
    FProviders.push_back(Prov);
    // True for the first registration and also after the default was removed by index, so the next
    // provider fills the gap.
    if (!FDefaultProvider) {
        FDefaultProvider = Prov;
    }
    return static_cast<int32_t>(FProviders.size()) - 1;
}

// Refuses to remove the default and throws before anything has changed; choose another default
// first. A provider that is not in the list is ignored without an error.
void TVrCustomCryptoProviderManager::UnregisterCryptoProvider(TVrCustomCryptoProvider* Prov) {
    TVrSharedWriteGuard guard(FLock);
    // Takes the read lock while this thread already holds the write lock, which works only because
    // the holder may enter again.
    if (Prov == GetDefaultCryptoProvider()) {
        throw EVrCryptoProviderManagerError(ERROR_CP_CANNOT_UNREGISTER_DEFAULT, SCannotUnregisterDefaultProvider);
    }
    auto it = std::find(FProviders.begin(), FProviders.end(), Prov);
    if (it != FProviders.end()) {
        // Done only for a provider found in this list, so one that belongs to another manager
        // keeps its back pointer.
        Prov->SetCryptoProviderManager(nullptr);
        FProviders.erase(it);
    }
}

// Unlike removal by pointer, this form also removes the default provider.
void TVrCustomCryptoProviderManager::UnregisterCryptoProvider(int32_t Index) {
    TVrSharedWriteGuard guard(FLock);
    // The sign is checked before the cast to size_t, where -1 would turn into a huge position.
    if (Index < 0 || Index >= static_cast<int32_t>(FProviders.size())) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    // The pointer is read before the erase, because later entries then move down: after removing
    // position 1 of three, the former entry 2 is at 1. It is still needed for the comparison with
    // the default.
    TVrCustomCryptoProvider* prov = FProviders[static_cast<size_t>(Index)];
    prov->SetCryptoProviderManager(nullptr);
    FProviders.erase(FProviders.begin() + Index);
    // A removed default would dangle; the next registration becomes the default instead.
    if (prov == FDefaultProvider) {
        FDefaultProvider = nullptr;
    }
}

void TVrCustomCryptoProviderManager::SetDefaultCryptoProvider(TVrCustomCryptoProvider* Prov) {
    TVrSharedWriteGuard guard(FLock);
    // An unknown provider is registered first, so the default is a member of the list. The nested
    // call takes the write lock again, and holding it throughout keeps other threads from seeing
    // the half-finished change.
    if (std::find(FProviders.begin(), FProviders.end(), Prov) == FProviders.end()) {
        RegisterCryptoProvider(Prov);
    }
    FDefaultProvider = Prov;
}

// Chooses among registered providers only; a bad index throws and leaves the old default in place.
void TVrCustomCryptoProviderManager::SetDefaultCryptoProvider(int32_t Index) {
    TVrSharedWriteGuard guard(FLock);
    if (Index < 0 || Index >= static_cast<int32_t>(FProviders.size())) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    FDefaultProvider = FProviders[static_cast<size_t>(Index)];
}

// Tries three sources in turn: the current default, the first registered instance, and finally a
// newly obtained one. Instances of derived classes count as matches.
void TVrCustomCryptoProviderManager::SetDefaultCryptoProviderType(const TVrCustomCryptoProviderClass& Value) {
    {
        TVrSharedWriteGuard guard(FLock);
        // Testing the default first keeps it in place when several entries match. If both entries
        // of a list match and the second is the default, it stays the default.
        if (FDefaultProvider && Value.IsInstance(FDefaultProvider)) {
            return;
        }
        for (TVrCustomCryptoProvider* p : FProviders) {
            if (Value.IsInstance(p)) {
                FDefaultProvider = p;
                return;
            }
        }
    }
    // The block above has ended, so the lock is free while provider code runs here. The temporary
    // serves only to reach the virtual GetDefaultInstance.
    std::unique_ptr<TVrCustomCryptoProvider> temp = Value.Create();
    TVrCustomCryptoProvider* instance = temp->GetDefaultInstance();
    temp.reset();
    // Takes the lock afresh and searches the list again, so an instance that is already registered
    // is not added twice.
    SetDefaultCryptoProvider(instance);
}

// Shared search behind the four GetSuitableProvider overloads. The lock covers the search and not
// the later use of the result, so the provider must be kept alive by its owner. The body is in
// this source file, so the template can be instantiated only here.
template <class Pred>
TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::FindSuitable(Pred pred) {
    TVrSharedReadGuard guard(FLock);
    if (FDefaultProvider && pred(FDefaultProvider)) {
        return FDefaultProvider;
    }
    // An enabled default that refused is asked once more in this loop, so the predicate has to be
    // repeatable and free of side effects.
    for (TVrCustomCryptoProvider* p : FProviders) {
        if (p->Enabled() && pred(p)) {
            return p;
        }
    }
    return nullptr;
}

TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetSuitableProvider(int32_t Operation, int32_t Algorithm,
                                                                             int32_t Mode, TVrCustomCryptoKey* Key,
                                                                             TVrRelativeDistinguishedName* Params) {
    auto* p = FindSuitable([&](TVrCustomCryptoProvider* prov) {
        return prov->IsOperationSupported(Operation, Algorithm, Mode, Key, Params);
    });
    // The search reports failure as null; here it becomes an exception, so callers never receive a
    // null provider.
    if (!p) {
        throw EVrCryptoProviderManagerError(ERROR_CP_NO_SUITABLE_PROVIDER, SUnsupportedCryptoOperation,
                                            {Operation, Algorithm, Mode});
    }
    return p;
}

TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetSuitableProvider(int32_t Operation, const ByteArray& AlgOID,
                                                                             const ByteArray& AlgParams, int32_t Mode,
                                                                             TVrCustomCryptoKey* Key,
                                                                             TVrRelativeDistinguishedName* Params) {
    auto* p = FindSuitable([&](TVrCustomCryptoProvider* prov) {
        return prov->IsOperationSupported(Operation, AlgOID, AlgParams, Mode, Key, Params);
    });
    if (!p) {
        // The OID and parameters are turned into text only on this failure path, so a successful
        // search does not pay for it.
        throw EVrCryptoProviderManagerError(ERROR_CP_NO_SUITABLE_PROVIDER, SUnsupportedCryptoOperationOID,
                                            {Operation, OIDToStr(AlgOID), BinaryToString(AlgParams), Mode});
    }
    return p;
}

TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetSuitableProvider(int32_t Algorithm, int32_t Mode) {
    auto* p = FindSuitable([&](TVrCustomCryptoProvider* prov) { return prov->IsAlgorithmSupported(Algorithm, Mode); });
    if (!p) {
        // No operation was given, so 0 (CRYPTO_OP_NOOP) fills the operation place in the shared
        // message.
        throw EVrCryptoProviderManagerError(ERROR_CP_NO_SUITABLE_PROVIDER, SUnsupportedCryptoOperation,
                                            {0, Algorithm, Mode});
    }
    return p;
}

TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetSuitableProvider(const ByteArray& AlgOID,
                                                                             const ByteArray& AlgParams, int32_t Mode) {
    auto* p = FindSuitable(
        [&](TVrCustomCryptoProvider* prov) { return prov->IsAlgorithmSupported(AlgOID, AlgParams, Mode); });
    if (!p) {
        throw EVrCryptoProviderManagerError(ERROR_CP_NO_SUITABLE_PROVIDER, SUnsupportedCryptoOperationOID,
                                            {0, OIDToStr(AlgOID), BinaryToString(AlgParams), Mode});
    }
    return p;
}

// Asks enabled providers only, the default included. With a disabled default this can return false
// although GetSuitableProvider would still return that default. An empty list gives false.
bool TVrCustomCryptoProviderManager::IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode,
                                                          TVrCustomCryptoKey* Key,
                                                          TVrRelativeDistinguishedName* Params) {
    TVrSharedReadGuard guard(FLock);
    return std::any_of(FProviders.begin(), FProviders.end(), [&](TVrCustomCryptoProvider* p) {
        return p->Enabled() && p->IsOperationSupported(Operation, Algorithm, Mode, Key, Params);
    });
}

bool TVrCustomCryptoProviderManager::IsOperationSupported(int32_t Operation, const ByteArray& AlgOID,
                                                          const ByteArray& AlgParams, int32_t Mode,
                                                          TVrCustomCryptoKey* Key,
                                                          TVrRelativeDistinguishedName* Params) {
    TVrSharedReadGuard guard(FLock);
    return std::any_of(FProviders.begin(), FProviders.end(), [&](TVrCustomCryptoProvider* p) {
        return p->Enabled() && p->IsOperationSupported(Operation, AlgOID, AlgParams, Mode, Key, Params);
    });
}

bool TVrCustomCryptoProviderManager::IsAlgorithmSupported(int32_t Algorithm, int32_t Mode) {
    TVrSharedReadGuard guard(FLock);
    return std::any_of(FProviders.begin(), FProviders.end(), [&](TVrCustomCryptoProvider* p) {
        return p->Enabled() && p->IsAlgorithmSupported(Algorithm, Mode);
    });
}

bool TVrCustomCryptoProviderManager::IsAlgorithmSupported(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                          int32_t Mode) {
    TVrSharedReadGuard guard(FLock);
    return std::any_of(FProviders.begin(), FProviders.end(), [&](TVrCustomCryptoProvider* p) {
        return p->Enabled() && p->IsAlgorithmSupported(AlgOID, AlgParams, Mode);
    });
}

// Answers from the first enabled provider in registration order, with no preference for the
// default. If entries 0 and 1 both support the algorithm and 1 is the default, entry 0 answers
// here while GetSuitableProvider returns 1. An empty result can mean an empty property or no
// supporting provider.
ByteArray TVrCustomCryptoProviderManager::GetAlgorithmProperty(int32_t Algorithm, int32_t Mode,
                                                               const ByteArray& PropID) {
    TVrSharedReadGuard guard(FLock);
    for (TVrCustomCryptoProvider* p : FProviders) {
        if (p->Enabled() && p->IsAlgorithmSupported(Algorithm, Mode)) {
            return p->GetAlgorithmProperty(Algorithm, Mode, PropID);
        }
    }
    return {};
}

ByteArray TVrCustomCryptoProviderManager::GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                               int32_t Mode, const ByteArray& PropID) {
    TVrSharedReadGuard guard(FLock);
    for (TVrCustomCryptoProvider* p : FProviders) {
        if (p->Enabled() && p->IsAlgorithmSupported(AlgOID, AlgParams, Mode)) {
            return p->GetAlgorithmProperty(AlgOID, AlgParams, Mode, PropID);
        }
    }
    return {};
}

int32_t TVrCustomCryptoProviderManager::GetAlgorithmClass(int32_t Algorithm) {
    TVrSharedReadGuard guard(FLock);
    for (TVrCustomCryptoProvider* p : FProviders) {
        // The class question has no mode, so support is checked with 0, CRYPTO_MODE_DEFAULT.
        if (p->Enabled() && p->IsAlgorithmSupported(Algorithm, 0)) {
            return p->GetAlgorithmClass(Algorithm);
        }
    }
    // Equals CRYPTO_CLASS_UNKNOWN.
    return 0;
}

int32_t TVrCustomCryptoProviderManager::GetAlgorithmClass(const ByteArray& AlgOID, const ByteArray& AlgParams) {
    TVrSharedReadGuard guard(FLock);
    for (TVrCustomCryptoProvider* p : FProviders) {
        if (p->Enabled() && p->IsAlgorithmSupported(AlgOID, AlgParams, 0)) {
            return p->GetAlgorithmClass(AlgOID, AlgParams);
        }
    }
    return 0;
}

// Null before the first registration, and after the default was removed by index until a new one
// is set or registered.
TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetDefaultCryptoProvider() {
    TVrSharedReadGuard guard(FLock);
    return FDefaultProvider;
}

TVrCustomCryptoProvider* TVrCustomCryptoProviderManager::GetCryptoProvider(int32_t Index) {
    TVrSharedReadGuard guard(FLock);
    if (Index < 0 || Index >= static_cast<int32_t>(FProviders.size())) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FProviders[static_cast<size_t>(Index)];
}

// The count is a snapshot: another thread may change the list before the next call, so a loop over
// GetCryptoProvider can still meet an index error.
int32_t TVrCustomCryptoProviderManager::GetCount() {
    TVrSharedReadGuard guard(FLock);
    return static_cast<int32_t>(FProviders.size());
}

}  // namespace vr
