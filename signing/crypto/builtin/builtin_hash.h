// The built-in hash and MAC worker: SHA-1, MD5, MD2, SHA-224/256/384/512, the SSL3 digest (MD5 then
// SHA-1 of the same bytes) and HMAC (RFC 2104) over SHA-1, SHA-2 and MD5. Digest states are held by
// value, so Clone copies them as plain memory. A finished worker is spent until Reset.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/primitives/md2.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/crypto/provider/crypto_errors.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/hash/sha2.h"

namespace vr {

class TVrCustomCryptoKey;
class TVrRelativeDistinguishedName;
class TStream;

namespace SgCryptoProvBuiltInHash {
// Errors of the built-in hash worker (the hash front end has its own classes of these names).
class EVrHashFunctionError : public EVrCryptoProviderError {
public:
    using EVrCryptoProviderError::EVrCryptoProviderError;
};
class EVrHashFunctionUnsupportedError : public EVrHashFunctionError {
public:
    using EVrHashFunctionError::EVrHashFunctionError;
};
}  // namespace SgCryptoProvBuiltInHash

class TVrBuiltInHashFunction : public TObject {
public:
    // Key is the MAC key (a TVrBuiltInMACKey, not owned) or null for a plain digest; Parameters is
    // accepted and not used. An unsupported algorithm raises 0x15811 "Unsupported algorithm (%d)".
    TVrBuiltInHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName* Parameters, TVrCustomCryptoKey* Key);
    TVrBuiltInHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters, TVrCustomCryptoKey* Key);
    ~TVrBuiltInHashFunction() override = default;

    void Reset();
    void Update(const void* Buffer, int32_t Size);
    // Count 0: to the end of the stream; read in pieces of at most 32,768 bytes.
    void Update(TStream& Stream, int64_t Count);
    ByteArray Finish();
    std::unique_ptr<TVrBuiltInHashFunction> Clone() const;
    // No property of the supported algorithms reacts; every one is ignored.
    void SetHashFunctionProp(const ByteArray& PropID, const ByteArray& Value);
    ByteArray GetHashFunctionProp(const ByteArray& PropID, const ByteArray& Default) const;

    static bool IsAlgorithmSupported(int32_t Algorithm);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static int32_t GetDigestSizeBits(int32_t Algorithm);
    static int32_t GetDigestSizeBits(const ByteArray& OID);

    int32_t Algorithm() const { return FAlgorithm; }
    TVrCustomCryptoKey* KeyMaterial() const { return FKeyMaterial; }
    bool UseHMAC() const { return FUseHMAC; }

private:
    TVrBuiltInHashFunction(const TVrBuiltInHashFunction&) = default;

    void InitializeDigest();
    void UpdateDigest(const void* Buffer, int32_t Size);
    void FinalizeDigest();
    // The plain digest behind the algorithm (the HMAC's hash for a MAC).
    int32_t BaseHash() const;
    void InitBase(int32_t Hash);
    void UpdateBase(int32_t Hash, const void* Buffer, std::size_t Size);
    ByteArray FinishBase(int32_t Hash);

    int32_t FAlgorithm = 0;
    TMD2Context FCtxMD2{};
    TMD5Context FCtxMD5{};
    TSHA1Context FCtxSHA1{};
    TSHA256Context FCtxSHA256{};
    TSHA512Context FCtxSHA512{};
    ByteArray FDigest;
    TVrCustomCryptoKey* FKeyMaterial = nullptr;
    bool FUseHMAC = false;
    int32_t FHMACBlockSize = 0;
};

}  // namespace vr
