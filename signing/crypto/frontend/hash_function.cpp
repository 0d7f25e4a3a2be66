// Hash function front end and HMAC key material.
#include "signing/crypto/frontend/hash_function.h"

#include <cstring>
#include <memory>

#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"

namespace vr {

namespace {

// Runs a hash or an HMAC as one context held by a crypto provider. Most constructors settle the
// provider and then open the context through StartInt or StartOID; those that get no algorithm
// leave it closed. Update gathers short pieces in FPending, and Finish, Clone, UpdateStream and
// larger updates flush them first, so the provider sees the bytes in call order.
// TVrHMACKeyMaterial owns the provider's MAC key, while the hash object only borrows the key
// material, which must therefore stay alive as long as Reset may read it again.
TVrCustomCryptoKey* CryptoKeyOf(TVrHMACKeyMaterial* Key) { return Key ? Key->MacKey() : nullptr; }

// Copies n bytes (below the direct-update size) with fixed-size moves, overlapping at the end: the
// compiler would otherwise inline a variable-length copy as a string instruction, whose start-up costs
// more than the copy of a few bytes.
inline void CopyShort(uint8_t* dst, const uint8_t* src, std::size_t n) {
    if (n >= 16) {
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            std::memcpy(dst + i, src + i, 16);
        }
        // The tail is copied from the end backwards and may repeat bytes: for n = 20 the loop
        // moves bytes 0 to 15 and this moves 4 to 19. For n = 16 it rewrites the same block, which
        // does no harm because it reads from src again.
        std::memcpy(dst + n - 16, src + n - 16, 16);
    } else if (n >= 8) {
        // Two 8-byte moves cover 8 to 15 bytes: for n = 11 they write bytes 0 to 7 and 3 to 10.
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 0) {
        // Three single-byte writes cover 1 to 3 bytes without further branches: n = 1 writes index
        // 0 three times, n = 2 writes 0, 1, 1 and n = 3 writes 0, 1, 2.
        dst[0] = src[0];
        dst[n / 2] = src[n / 2];
        dst[n - 1] = src[n - 1];
    }
}

}  // namespace

// ----- HMAC key material -----------------------------------------------------------------------------

TVrHMACKeyMaterial::TVrHMACKeyMaterial(TVrCustomCryptoProvider* Prov) {
    // The default manager is asked for a provider by the operation needed here, creating a generic
    // HMAC key, and not for its default provider.
    if (!Prov) {
        Prov = DefaultCryptoProviderManager()->GetSuitableProvider(CRYPTO_OP_CREATE_KEY, ALG_HMAC_GENERIC, 0, nullptr,
                                                                   nullptr);
    }
    // No key value is passed at creation; it is supplied afterwards through SetKey.
    FMacKey = Prov->CreateKey(ALG_HMAC_GENERIC, 0, nullptr);
    FCryptoProvider = Prov;
}

// Takes over Key: the destructor releases it, so the caller must not release it as well. An
// explicit Prov wins over the key's own provider, and with both null the provider stays null.
TVrHMACKeyMaterial::TVrHMACKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov) {
    FMacKey = Key;
    FCryptoProvider = Prov ? Prov : (Key ? Key->CryptoProvider() : nullptr);
}

TVrHMACKeyMaterial::TVrHMACKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov) {
    TVrCustomCryptoProviderManager* m = Manager;
    if (!Prov) {
        if (!m) {
            m = DefaultCryptoProviderManager();
        }
        Prov = m->GetSuitableProvider(CRYPTO_OP_CREATE_KEY, ALG_HMAC_GENERIC, 0, nullptr, nullptr);
    }
    FMacKey = Prov->CreateKey(ALG_HMAC_GENERIC, 0, nullptr);
    FCryptoProvider = Prov;
    // Remembers the manager that was really used: the default one if both arguments were null, but
    // plain Manager, possibly null, if a provider was given.
    FCryptoProviderManager = m;
}

// Manager is only recorded here. The provider comes from Prov or from the key, as in the delegated
// constructor.
TVrHMACKeyMaterial::TVrHMACKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProviderManager* Manager,
                                       TVrCustomCryptoProvider* Prov)
    : TVrHMACKeyMaterial(Key, Prov) {
    FCryptoProviderManager = Manager;
}

TVrHMACKeyMaterial::~TVrHMACKeyMaterial() {
    // The key goes back to the provider that it names itself, because FCryptoProvider may be a
    // different one when a constructor received both a key and a provider.
    if (FMacKey && FMacKey->CryptoProvider()) {
        FMacKey->CryptoProvider()->ReleaseKey(FMacKey);
    }
}

// ----- hash function ---------------------------------------------------------------------------------

void TVrHashFunction::StartInt(int32_t Algorithm, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                               TVrCustomCryptoProviderManager* Manager) {
    // A provider already set by the constructor wins; Manager is consulted only when there is
    // none.
    if (!FCryptoProvider) {
        TVrCustomCryptoProviderManager* m = Manager ? Manager : DefaultCryptoProviderManager();
        FCryptoProvider = m->GetSuitableProvider(CRYPTO_OP_HASH, Algorithm, 0, Key, nullptr);
    }
    FContext = FCryptoProvider->HashInit(Algorithm, Key, Params);
}

// Follows the same precedence as StartInt, with the algorithm named by OID. The OID is not kept:
// Reset reopens the context from the integer algorithm that the context reports.
void TVrHashFunction::StartOID(const ByteArray& OID, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                               TVrCustomCryptoProviderManager* Manager) {
    if (!FCryptoProvider) {
        TVrCustomCryptoProviderManager* m = Manager ? Manager : DefaultCryptoProviderManager();
        FCryptoProvider = m->GetSuitableProvider(CRYPTO_OP_HASH, OID, ByteArray{}, 0, Key, nullptr);
    }
    FContext = FCryptoProvider->HashInit(OID, ByteArray{}, Key, Params);
}

TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    StartInt(Algorithm, nullptr, nullptr, nullptr);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    StartOID(OID, nullptr, nullptr, nullptr);
}

TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName* Parameters,
                                 TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    StartInt(Algorithm, nullptr, Parameters, nullptr);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters,
                                 TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    StartOID(OID, nullptr, Parameters, nullptr);
}

// Opens no context, so Algorithm reports ALG_UNKNOWN and Update passes data straight to the
// provider without gathering it.
TVrHashFunction::TVrHashFunction(TVrCustomCryptoProvider* CryptoProvider) : FCryptoProvider(CryptoProvider) {
    if (!FCryptoProvider) {
        FCryptoProvider = DefaultCryptoProviderManager()->GetDefaultCryptoProvider();
    }
}

// The hash runs on the provider of the key material, so that key and context belong together. A
// null Key leaves the provider open, and StartInt then chooses one for a plain, unkeyed hash.
TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key)
    : FCryptoProvider(Key ? Key->CryptoProvider() : nullptr), FKey(Key) {
    StartInt(Algorithm, CryptoKeyOf(Key), nullptr, nullptr);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key)
    : FCryptoProvider(Key ? Key->CryptoProvider() : nullptr), FKey(Key) {
    StartOID(OID, CryptoKeyOf(Key), nullptr, nullptr);
}

// Unlike the form without a provider argument, a null CryptoProvider here means the default
// manager's default provider, not the provider of the key.
TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider ? CryptoProvider : DefaultCryptoProviderManager()->GetDefaultCryptoProvider()),
      FKey(Key) {
    StartInt(Algorithm, CryptoKeyOf(Key), nullptr, nullptr);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider ? CryptoProvider : DefaultCryptoProviderManager()->GetDefaultCryptoProvider()),
      FKey(Key) {
    StartOID(OID, CryptoKeyOf(Key), nullptr, nullptr);
}

// Manager serves only to find the default provider and is not stored, so CryptoProviderManager
// returns null on an object built this way. Clone builds its copy through this constructor.
TVrHashFunction::TVrHashFunction(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    if (!FCryptoProvider) {
        FCryptoProvider = (Manager ? Manager : DefaultCryptoProviderManager())->GetDefaultCryptoProvider();
    }
}

namespace {

// Picks the manager that the object remembers. The default manager is filled in only when both
// arguments are null; a provider given without a manager leaves the stored manager null.
TVrCustomCryptoProviderManager* StoredManager(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov) {
    return (!Prov && !Manager) ? DefaultCryptoProviderManager() : Manager;
}

}  // namespace

TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName* Parameters,
                                 TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(StoredManager(Manager, CryptoProvider)) {
    // Passing the raw Manager is enough: if it is null and a provider is needed, StartInt falls
    // back to the same default manager that StoredManager recorded.
    StartInt(Algorithm, nullptr, Parameters, Manager);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters,
                                 TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(StoredManager(Manager, CryptoProvider)) {
    StartOID(OID, nullptr, Parameters, Manager);
}

TVrHashFunction::TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key, TVrCustomCryptoProviderManager* Manager,
                                 TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(StoredManager(Manager, CryptoProvider)), FKey(Key) {
    StartInt(Algorithm, CryptoKeyOf(Key), nullptr, Manager);
}

TVrHashFunction::TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key, TVrCustomCryptoProviderManager* Manager,
                                 TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(StoredManager(Manager, CryptoProvider)), FKey(Key) {
    StartOID(OID, CryptoKeyOf(Key), nullptr, Manager);
}

// Releases the context through the provider it names itself, since SetCryptoProvider may have
// replaced FCryptoProvider. Exceptions are swallowed because one that leaves a destructor ends the
// program. Bytes still gathered are dropped, and FKey is left to its owner.
TVrHashFunction::~TVrHashFunction() {
    if (FContext && FContext->CryptoProvider()) {
        try {
            FContext->CryptoProvider()->ReleaseCryptoContext(FContext);
        } catch (...) {
        }
    }
}

ByteArray TVrHashFunction::Hash(int32_t Algorithm, const void* Buffer, int32_t Size) {
    // The local object releases its context on return and also when Update or Finish throws.
    TVrHashFunction h(Algorithm, static_cast<TVrCustomCryptoProvider*>(nullptr));
    h.Update(Buffer, Size);
    return h.Finish();
}

// One-shot HMAC on the provider of the key material; with a null Key it computes a plain hash.
ByteArray TVrHashFunction::Hash(int32_t Algorithm, TVrHMACKeyMaterial* Key, const void* Buffer, int32_t Size) {
    TVrHashFunction h(Algorithm, Key);
    h.Update(Buffer, Size);
    return h.Finish();
}

bool TVrHashFunction::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProvider*) {
    return DefaultCryptoProviderManager()->IsAlgorithmSupported(Algorithm, 0);
}

bool TVrHashFunction::IsAlgorithmSupported(const ByteArray& OID, TVrCustomCryptoProvider*) {
    return DefaultCryptoProviderManager()->IsAlgorithmSupported(OID, ByteArray{}, 0);
}

bool TVrHashFunction::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                           TVrCustomCryptoProvider*) {
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(Algorithm, 0);
}

bool TVrHashFunction::IsAlgorithmSupported(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                           TVrCustomCryptoProvider*) {
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(OID, ByteArray{}, 0);
}

int32_t TVrHashFunction::GetDigestSizeBits(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider) {
    return GetDigestSizeBits(Algorithm, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

int32_t TVrHashFunction::GetDigestSizeBits(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider) {
    return GetDigestSizeBits(OID, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

// Reads the size from the provider's algorithm properties, so no context has to be opened. An
// explicit provider is asked directly, and the manager chooses one only if it is null.
int32_t TVrHashFunction::GetDigestSizeBits(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                           TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p = CryptoProvider;
    if (!p) {
        p = (Manager ? Manager : DefaultCryptoProviderManager())
                ->GetSuitableProvider(CRYPTO_OP_HASH, Algorithm, 0, nullptr, nullptr);
    }
    return GetIntegerPropFromBuffer(p->GetAlgorithmProperty(Algorithm, 0, ALGPROP_DIGEST_SIZE), 0);
}

int32_t TVrHashFunction::GetDigestSizeBits(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                           TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p = CryptoProvider;
    if (!p) {
        p = (Manager ? Manager : DefaultCryptoProviderManager())
                ->GetSuitableProvider(CRYPTO_OP_HASH, OID, ByteArray{}, 0, nullptr, nullptr);
    }
    return GetIntegerPropFromBuffer(p->GetAlgorithmProperty(OID, ByteArray{}, 0, ALGPROP_DIGEST_SIZE), 0);
}

int32_t TVrHashFunction::Algorithm() const { return FContext ? FContext->GetAlgorithm() : ALG_UNKNOWN; }

// Starts over with the same algorithm and the current FKey. Gathered bytes are discarded, not
// flushed, because they belong to the abandoned run. Without a context nothing is opened.
void TVrHashFunction::Reset() {
    FPendingSize = 0;
    if (!FContext) {
        return;
    }
    // The algorithm must be read before the release, since the context cannot be asked afterwards.
    const int32_t alg = FContext->GetAlgorithm();
    FContext->CryptoProvider()->ReleaseCryptoContext(FContext);
    FContext = FCryptoProvider->HashInit(alg, CryptoKeyOf(FKey), nullptr);
}

// The key enters a context only when it is opened, so a new key forces a Reset, and data fed so
// far is lost. Without a context the key is merely stored.
void TVrHashFunction::SetKey(TVrHMACKeyMaterial* Value) {
    FKey = Value;
    Reset();
}

void TVrHashFunction::SetCryptoProvider(TVrCustomCryptoProvider* Value) {
    // Must come before the assignment: Flush sends to FCryptoProvider, and the gathered bytes are
    // meant for the old one.
    Flush();
    FCryptoProvider = Value;
}

void TVrHashFunction::Flush() {
    if (FPendingSize > 0) {
        const int32_t n = static_cast<int32_t>(FPendingSize);
        // The count is cleared before the call, so that if HashUpdate throws, a later Flush does
        // not send the same bytes twice.
        FPendingSize = 0;
        FCryptoProvider->HashUpdate(FContext, FPending, n);
    }
}

void TVrHashFunction::Update(const void* Buffer, int32_t Size) {
    // Without a context (or with a size the provider refuses) the provider answers at once, as before.
    if (FContext && Size > 0 && Size < kDirectUpdate) {
        // Example: 1748 gathered bytes plus 300 make exactly 2048 and still fit, while 1800 plus
        // 300 make 2100 and flush first. After a flush the piece has room for certain, because it
        // is shorter than kDirectUpdate.
        if (FPendingSize + static_cast<uint32_t>(Size) > kPendingCapacity) {
            Flush();
        }
        CopyShort(FPending + FPendingSize, static_cast<const uint8_t*>(Buffer), static_cast<std::size_t>(Size));
        FPendingSize += static_cast<uint32_t>(Size);
        return;
    }
    // Earlier short pieces must reach the provider before this one, or the digest would cover the
    // bytes in the wrong order.
    Flush();
    FCryptoProvider->HashUpdate(FContext, Buffer, Size);
}

void TVrHashFunction::Update(const ByteArray& Buffer, int32_t StartIndex, int32_t Count) {
    // Negative values are refused before the casts, which would turn them into huge sizes, and the
    // sum is formed in size_t so that it cannot overflow int32_t. StartIndex equal to the array
    // size passes when Count is 0.
    if (StartIndex < 0 || Count < 0 || static_cast<size_t>(StartIndex) + static_cast<size_t>(Count) > Buffer.size()) {
        throw EVozavaRavazudeError(kArrayIndexOutOfBounds);
    }
    Update(Buffer.data() + StartIndex, Count);
}

void TVrHashFunction::Update(const ByteArray& Buffer) { Update(Buffer.data(), static_cast<int32_t>(Buffer.size())); }

void TVrHashFunction::UpdateStream(TStream& Stream, int64_t Count) {
    // The chunks below bypass FPending, so what it holds must go first.
    Flush();
    const int64_t left = Stream.Size() - Stream.Position();
    // A Count beyond the end is cut to what is left, and a negative one reads nothing. With Count
    // 0 and 70000 bytes left, full reads deliver 32768, 32768 and 4464 bytes.
    int64_t remaining = Count == 0 ? left : (Count < left ? Count : left);
    uint8_t buffer[32768];
    while (remaining > 0) {
        const int64_t want = remaining < int64_t(sizeof buffer) ? remaining : int64_t(sizeof buffer);
        const int64_t got = Stream.Read(buffer, want);
        if (got <= 0) {
            break;  // a stream that delivers less than it announced must not hang the loop
        }
        FCryptoProvider->HashUpdate(FContext, buffer, static_cast<int32_t>(got));
        remaining -= got;
    }
}

ByteArray TVrHashFunction::Finish() {
    // Without this the digest would miss the short updates still held in FPending.
    Flush();
    return CloneArray(FCryptoProvider->HashFinal(FContext));
}

// Forks the running hash: both objects can go on from the same state independently. The caller
// owns the returned object.
TVrHashFunction* TVrHashFunction::Clone() {
    // Flushing first puts all data into the context, so the copy can start with an empty buffer of
    // its own.
    Flush();
    // The unique_ptr frees the half-built copy if cloning the context throws.
    auto copy = std::make_unique<TVrHashFunction>(FCryptoProviderManager, FCryptoProvider);
    copy->FCryptoProviderManager = nullptr;
    // The key material is shared, not duplicated, so it has to outlive both objects if either is
    // to be Reset.
    copy->FKey = FKey;
    if (FContext) {
        copy->FContext = FContext->Clone(nullptr);
    }
    return copy.release();
}

}  // namespace vr
