// The hash function front end: one running hash or HMAC context on a provider, fed by Update and
// finished by Finish. Short updates are gathered here and handed to the provider in pieces of up to
// 2 KiB (before Finish, Clone, Reset, a provider change, and any update of 512 bytes or more): callers that
// feed a few bytes at a time then pay a copy per call, not the provider's dispatch. With a null provider, the provider
// is chosen by the default manager. Passing a bare nullptr where two pointer overloads compete is ambiguous: name the
// type.
#pragma once

#include <cstdint>

#include "signing/crypto/frontend/key_material.h"
#include "signing/crypto/provider/crypto_provider.h"
#include "signing/crypto/provider/provider_manager.h"
#include "signing/foundation/core/errors.h"

namespace vr {

class TStream;
class TVrRelativeDistinguishedName;

namespace SgHashFunction {
class EVrHashFunctionError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
class EVrHashFunctionUnsupportedError : public EVrHashFunctionError {
public:
    using EVrHashFunctionError::EVrHashFunctionError;
};
}  // namespace SgHashFunction

// The key of an HMAC: a provider MAC key (algorithm 0x7308) whose value is the HMAC key.
class TVrHMACKeyMaterial : public TVrKeyMaterial {
public:
    explicit TVrHMACKeyMaterial(TVrCustomCryptoProvider* Prov = nullptr);
    TVrHMACKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov);
    TVrHMACKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    TVrHMACKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    ~TVrHMACKeyMaterial() override;

    ByteArray GetKey() const { return FMacKey->GetValue(); }
    void SetKey(const ByteArray& Value) { FMacKey->SetValue(CloneArray(Value)); }
    ByteArray GetNonce() const { return FMacKey->GetIV(); }
    void SetNonce(const ByteArray& Value) { FMacKey->SetIV(CloneArray(Value)); }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    TVrCustomCryptoKey* MacKey() const { return FMacKey; }

private:
    TVrCustomCryptoKey* FMacKey = nullptr;  // owned; released through its own provider
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

class TVrHashFunction : public TObject {
public:
    explicit TVrHashFunction(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider = nullptr);
    TVrHashFunction(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName* Parameters,
                    TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters,
                    TVrCustomCryptoProvider* CryptoProvider);
    explicit TVrHashFunction(TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key);
    TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key);
    TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName* Parameters,
                    TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters,
                    TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(int32_t Algorithm, TVrHMACKeyMaterial* Key, TVrCustomCryptoProviderManager* Manager,
                    TVrCustomCryptoProvider* CryptoProvider);
    TVrHashFunction(const ByteArray& OID, TVrHMACKeyMaterial* Key, TVrCustomCryptoProviderManager* Manager,
                    TVrCustomCryptoProvider* CryptoProvider);
    ~TVrHashFunction() override;
    TVrHashFunction(const TVrHashFunction&) = delete;
    TVrHashFunction& operator=(const TVrHashFunction&) = delete;

    static ByteArray Hash(int32_t Algorithm, const void* Buffer, int32_t Size);
    static ByteArray Hash(int32_t Algorithm, TVrHMACKeyMaterial* Key, const void* Buffer, int32_t Size);
    static bool IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider = nullptr);
    static bool IsAlgorithmSupported(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider = nullptr);
    static bool IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);
    static bool IsAlgorithmSupported(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);
    static int32_t GetDigestSizeBits(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider = nullptr);
    static int32_t GetDigestSizeBits(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider = nullptr);
    static int32_t GetDigestSizeBits(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);
    static int32_t GetDigestSizeBits(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);

    void Reset();
    void Update(const void* Buffer, int32_t Size);
    void Update(const ByteArray& Buffer, int32_t StartIndex, int32_t Count);
    void Update(const ByteArray& Buffer);
    // Count 0: to the end of the stream. Read through a 32 KiB buffer; stops at the first empty read.
    void UpdateStream(TStream& Stream, int64_t Count);
    ByteArray Finish();
    TVrHashFunction* Clone();

    int32_t Algorithm() const;
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    void SetCryptoProvider(TVrCustomCryptoProvider* Value);
    TVrHMACKeyMaterial* Key() const { return FKey; }
    void SetKey(TVrHMACKeyMaterial* Value);
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }

private:
    void StartInt(int32_t Algorithm, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                  TVrCustomCryptoProviderManager* Manager);
    void StartOID(const ByteArray& OID, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                  TVrCustomCryptoProviderManager* Manager);
    // Hands the gathered bytes to the provider.
    void Flush();

    static constexpr uint32_t kPendingCapacity = 2048;
    static constexpr int32_t kDirectUpdate = 512;

    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    TVrCustomCryptoContext* FContext = nullptr;
    TVrHMACKeyMaterial* FKey = nullptr;
    uint32_t FPendingSize = 0;
    uint8_t FPending[kPendingCapacity];
};

}  // namespace vr
