// The built-in hash and HMAC worker (HMAC: RFC 2104).
#include "signing/crypto/builtin/builtin_hash.h"

#include <algorithm>

#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgCryptoProvBuiltInHash::EVrHashFunctionError;
using SgCryptoProvBuiltInHash::EVrHashFunctionUnsupportedError;

namespace {

constexpr int32_t kSSL3Hash = 0x710B;
constexpr std::size_t kStreamPiece = 32768;

// The noreturn attribute lets FinishBase end its switch in a default case without returning a
// value.
[[noreturn]] void Unsupported(int32_t algorithm) {
    throw EVrHashFunctionUnsupportedError(ERROR_CP_UNSUPPORTED_ALGORITHM, String(SUnsupportedAlgorithmInt), algorithm);
}

// Copies the raw memory of a digest structure, so D must be a flat block of bytes in output order,
// without pointers or padding.
template <class D>
ByteArray Bytes(const D& d) {
    const auto* p = reinterpret_cast<const uint8_t*>(&d);
    return ByteArray(p, p + sizeof(D));
}

}  // namespace

// The fields are set before InitializeDigest because it reads all three. A constructed worker is
// ready for Update with no Reset. The key pointer is kept for later, so the key must outlive the
// worker.
TVrBuiltInHashFunction::TVrBuiltInHashFunction(int32_t Algorithm, TVrRelativeDistinguishedName*,
                                               TVrCustomCryptoKey* Key) {
    if (!IsAlgorithmSupported(Algorithm)) {
        Unsupported(Algorithm);
    }
    FAlgorithm = Algorithm;
    FUseHMAC = IsMACAlgorithm(Algorithm);
    FKeyMaterial = Key;
    InitializeDigest();
}

// The OID is turned into a number first, so an unsupported one is reported by that number and not
// by its OID text.
TVrBuiltInHashFunction::TVrBuiltInHashFunction(const ByteArray& OID, TVrRelativeDistinguishedName* Parameters,
                                               TVrCustomCryptoKey* Key)
    : TVrBuiltInHashFunction(GetHashAlgorithmByOID(OID), Parameters, Key) {}

// An algorithm added here also needs a case in InitBase, UpdateBase and FinishBase, and a MAC
// needs one in BaseHash too. Otherwise the worker passes this check and then raises the
// unsupported error when it starts.
bool TVrBuiltInHashFunction::IsAlgorithmSupported(int32_t Algorithm) {
    switch (Algorithm) {
    case ALG_SHA1:
    case ALG_MD5:
    case ALG_MD2:
    case ALG_SHA256:
    case ALG_SHA384:
    case ALG_SHA512:
    case ALG_SHA224:
    case kSSL3Hash:
    case ALG_HMAC_SHA1:
    case ALG_HMAC_SHA224:
    case ALG_HMAC_SHA256:
    case ALG_HMAC_SHA384:
    case ALG_HMAC_SHA512:
    case ALG_HMAC_MD5: return vr::GetDigestSizeBits(Algorithm) > 0;
    default:
        // The other digests and MACs are not built; they answer as unsupported.
        return false;
    }
}

bool TVrBuiltInHashFunction::IsAlgorithmSupported(const ByteArray& OID) {
    return IsAlgorithmSupported(GetHashAlgorithmByOID(OID));
}

// The vr:: prefix is needed: without it the name finds this member and the call recurses.
// IsAlgorithmSupported is not consulted, so getting a size does not prove that a worker can be
// built.
int32_t TVrBuiltInHashFunction::GetDigestSizeBits(int32_t Algorithm) {
    const int32_t bits = vr::GetDigestSizeBits(Algorithm);
    if (bits <= 0) {
        Unsupported(Algorithm);
    }
    return bits;
}

int32_t TVrBuiltInHashFunction::GetDigestSizeBits(const ByteArray& OID) {
    const int32_t alg = GetHashAlgorithmByOID(OID);
    // 0x7FFF from the OID lookup counts as no match and takes the same error path as a size of 0
    // or less. The error carries the OID as text, since the number would tell the caller nothing.
    const int32_t bits = alg == 0x7FFF ? -1 : vr::GetDigestSizeBits(alg);
    if (bits <= 0) {
        throw EVrHashFunctionUnsupportedError(ERROR_CP_UNSUPPORTED_ALGORITHM, String(SUnsupportedAlgorithmStr),
                                              OIDToStr(OID));
    }
    return bits;
}

// Numbers without a case come back unchanged. That is right for plain digests, while an unmapped
// MAC number would reach InitBase and raise there.
int32_t TVrBuiltInHashFunction::BaseHash() const {
    switch (FAlgorithm) {
    case ALG_HMAC_SHA1: return ALG_SHA1;
    case ALG_HMAC_SHA224: return ALG_SHA224;
    case ALG_HMAC_SHA256: return ALG_SHA256;
    case ALG_HMAC_SHA384: return ALG_SHA384;
    case ALG_HMAC_SHA512: return ALG_SHA512;
    case ALG_HMAC_MD5: return ALG_MD5;
    default: return FAlgorithm;
    }
}

// SHA-224 shares the SHA-256 state, and SHA-384 shares the SHA-512 state. A worker runs one
// algorithm, so they do not collide, but init, update and finish must all be given the same Hash.
void TVrBuiltInHashFunction::InitBase(int32_t Hash) {
    switch (Hash) {
    case ALG_SHA1: InitializeSHA1(FCtxSHA1); break;
    case ALG_MD5: InitializeMD5(FCtxMD5); break;
    case ALG_MD2: InitializeMD2(FCtxMD2); break;
    case ALG_SHA256: InitializeSHA256(FCtxSHA256); break;
    case ALG_SHA224: InitializeSHA224(FCtxSHA256); break;
    case ALG_SHA384: InitializeSHA384(FCtxSHA512); break;
    case ALG_SHA512: InitializeSHA512(FCtxSHA512); break;
    case kSSL3Hash:
        InitializeMD5(FCtxMD5);
        InitializeSHA1(FCtxSHA1);
        break;
    default: Unsupported(FAlgorithm);
    }
}

void TVrBuiltInHashFunction::UpdateBase(int32_t Hash, const void* Buffer, std::size_t Size) {
    if (Size == 0) {
        return;
    }
    switch (Hash) {
    case ALG_SHA1: HashSHA1(FCtxSHA1, Buffer, static_cast<uint32_t>(Size)); break;
    case ALG_MD5: HashMD5(FCtxMD5, Buffer, static_cast<uint32_t>(Size)); break;
    case ALG_MD2: HashMD2(FCtxMD2, Buffer, static_cast<int32_t>(Size)); break;
    case ALG_SHA256: HashSHA256(FCtxSHA256, Buffer, Size); break;
    case ALG_SHA224: HashSHA224(FCtxSHA256, Buffer, Size); break;
    case ALG_SHA384: HashSHA384(FCtxSHA512, Buffer, Size); break;
    case ALG_SHA512: HashSHA512(FCtxSHA512, Buffer, Size); break;
    case kSSL3Hash:
        HashMD5(FCtxMD5, Buffer, static_cast<uint32_t>(Size));
        HashSHA1(FCtxSHA1, Buffer, static_cast<uint32_t>(Size));
        break;
    default: Unsupported(FAlgorithm);
    }
}

ByteArray TVrBuiltInHashFunction::FinishBase(int32_t Hash) {
    switch (Hash) {
    case ALG_SHA1: return Bytes(FinalizeSHA1(FCtxSHA1));
    case ALG_MD5: return Bytes(FinalizeMD5(FCtxMD5));
    case ALG_MD2: return Bytes(FinalizeMD2(FCtxMD2));
    case ALG_SHA256: return Bytes(FinalizeSHA256(FCtxSHA256));
    case ALG_SHA224: return Bytes(FinalizeSHA224(FCtxSHA256));
    case ALG_SHA384: return Bytes(FinalizeSHA384(FCtxSHA512));
    case ALG_SHA512: return Bytes(FinalizeSHA512(FCtxSHA512));
    // The order is fixed: 16 bytes of MD5, then 20 bytes of SHA-1, 36 in all.
    case kSSL3Hash: {
        ByteArray r = Bytes(FinalizeMD5(FCtxMD5));
        const ByteArray s = Bytes(FinalizeSHA1(FCtxSHA1));
        r.insert(r.end(), s.begin(), s.end());
        return r;
    }
    default: Unsupported(FAlgorithm);
    }
}

void TVrBuiltInHashFunction::InitializeDigest() {
    if (!FUseHMAC) {
        InitBase(FAlgorithm);
        return;
    }
    // The pads must fill one input block of the underlying hash: 128 bytes for SHA-384 and
    // SHA-512, 64 for the others.
    FHMACBlockSize = (FAlgorithm == ALG_HMAC_SHA384 || FAlgorithm == ALG_HMAC_SHA512) ? 128 : 64;
    // The cast gives null for a missing key and for a key of another class alike, so both raise
    // the same error. As the constructor calls this, an HMAC worker cannot be built without a MAC
    // key.
    auto* key = dynamic_cast<TVrBuiltInMACKey*>(FKeyMaterial);
    if (key == nullptr) {
        throw EVrHashFunctionError(ERROR_CP_INVALID_KEY_MATERIAL, String(SInvalidKeyMaterial));
    }
    const int32_t hash = BaseHash();
    ByteArray K = key->GetValue();
    if (static_cast<int32_t>(K.size()) > FHMACBlockSize) {
        // The shortened key replaces the key's value, so later starts and the outer pad use it.
        InitBase(hash);
        UpdateBase(hash, K.data(), K.size());
        ByteArray shortened = FinishBase(hash);
        key->SetValue(shortened);
        ReleaseArray(K, true);
        K = std::move(shortened);
    }
    // K fits the block by now, so the loop stays inside the pad. With a 20-byte key and a 64-byte
    // block, the first 20 bytes are mixed with the key and the other 44 stay 0x36; an empty key
    // leaves the whole pad at 0x36.
    ByteArray pad(static_cast<std::size_t>(FHMACBlockSize), 0x36);
    for (std::size_t i = 0; i < K.size(); ++i) {
        pad[i] ^= K[i];
    }
    InitBase(hash);
    UpdateBase(hash, pad.data(), pad.size());
    ReleaseArray(pad, true);
    ReleaseArray(K, true);
}

// Dropping negative sizes here also keeps the cast to size_t from turning them into huge lengths.
void TVrBuiltInHashFunction::UpdateDigest(const void* Buffer, int32_t Size) {
    if (Size <= 0) {
        return;
    }
    UpdateBase(BaseHash(), Buffer, static_cast<std::size_t>(Size));
}

void TVrBuiltInHashFunction::FinalizeDigest() {
    if (!FUseHMAC) {
        FDigest = FinishBase(FAlgorithm);
        return;
    }
    const int32_t hash = BaseHash();
    // The key is read again here, so its value must not change between the start and the finish of
    // one HMAC; otherwise the inner and outer pads would come from different keys.
    ByteArray K = FKeyMaterial->GetValue();
    ByteArray pad(static_cast<std::size_t>(FHMACBlockSize), 0x5C);
    for (std::size_t i = 0; i < K.size() && i < pad.size(); ++i) {
        pad[i] ^= K[i];
    }
    // The inner digest has to be taken out before InitBase, because the outer hash runs in the
    // same state and overwrites it.
    ByteArray inner = FinishBase(hash);
    InitBase(hash);
    UpdateBase(hash, pad.data(), pad.size());
    UpdateBase(hash, inner.data(), inner.size());
    FDigest = FinishBase(hash);
    ReleaseArray(pad, true);
    ReleaseArray(K, true);
    ReleaseArray(inner, true);
}

// For an HMAC this reads the key again and hashes the inner pad anew, so a value set on the key
// since the last start takes effect here.
void TVrBuiltInHashFunction::Reset() { InitializeDigest(); }

void TVrBuiltInHashFunction::Update(const void* Buffer, int32_t Size) { UpdateDigest(Buffer, Size); }

// Count is capped at what the stream has left, and a negative Count reads nothing. With 70,000
// bytes left and Count 0, the pieces are 32,768, 32,768 and 4,464 bytes.
void TVrBuiltInHashFunction::Update(TStream& Stream, int64_t Count) {
    const int64_t left = std::max<int64_t>(0, Stream.Size() - Stream.Position());
    int64_t amount = Count == 0 ? left : std::min(Count, left);
    ByteArray buf(kStreamPiece);
    while (amount > 0) {
        const int64_t got = Stream.Read(buf.data(), std::min<int64_t>(amount, kStreamPiece));
        // A read that yields nothing ends the loop without an error, so the digest then covers
        // fewer bytes than were asked for.
        if (got <= 0) {
            break;
        }
        UpdateDigest(buf.data(), static_cast<int32_t>(got));
        amount -= got;
    }
}

// Each call finalizes the running state again instead of handing back the stored FDigest, so call
// it once per Reset.
ByteArray TVrBuiltInHashFunction::Finish() {
    FinalizeDigest();
    return CloneArray(FDigest);
}

std::unique_ptr<TVrBuiltInHashFunction> TVrBuiltInHashFunction::Clone() const {
    // Every state is held by value, so a copy continues independently; the MAC key stays shared.
    return std::unique_ptr<TVrBuiltInHashFunction>(new TVrBuiltInHashFunction(*this));
}

void TVrBuiltInHashFunction::SetHashFunctionProp(const ByteArray&, const ByteArray&) {}

ByteArray TVrBuiltInHashFunction::GetHashFunctionProp(const ByteArray&, const ByteArray& Default) const {
    return Default;
}

}  // namespace vr
