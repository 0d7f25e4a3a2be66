// Built-in symmetric key: generation, the export blob and its checked import.
#include "signing/crypto/builtin/builtin_symmetric_key.h"

#include <cstring>

#include "signing/crypto/builtin/builtin_cipher_engine.h"
#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/hash/sha2.h"

namespace vr {

using SgCryptoProvBuiltInSym::EVrSymmetricCryptoError;

namespace {

// Lengths in bytes, with both key bounds inclusive. IVLen is the one length accepted for an IV
// that is present; an absent IV is accepted as well.
struct ImportLimits {
    int32_t MinKey;
    int32_t MaxKey;
    int32_t IVLen;
};

ImportLimits LimitsOf(int32_t alg) {
    switch (alg) {
    case ALG_RC4: return {1, 32, 0};
    case ALG_DES: return {8, 8, 8};
    case ALG_3DES: return {24, 24, 8};
    case ALG_RC2: return {1, 16, 8};
    case ALG_AES128: return {16, 16, 16};
    case ALG_AES192: return {24, 24, 16};
    case ALG_AES256: return {32, 32, 16};
    case ALG_BLOWFISH: return {4, 56, 8};
    case ALG_TWOFISH:
    case ALG_CAMELLIA:
    case ALG_SERPENT: return {16, 32, 16};
    case ALG_CAST128:
    case ALG_IDEA: return {16, 16, 8};
    // An algorithm not listed is still importable with a key of 1 to 56 bytes, but it must come
    // without an IV.
    default: return {1, 56, 0};
    }
}

ByteArray Sha256Of(const uint8_t* data, size_t size) {
    const TMessageDigest256 d = HashSHA256(data, size);
    ByteArray out(32);
    // Copies the digest structure as raw bytes, so its 32 bytes must already be in output order.
    // Export and import both go through here and so stay consistent.
    std::memcpy(out.data(), &d, 32);
    return out;
}

[[noreturn]] void BadBlob() { throw EVrSymmetricCryptoError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial); }

}  // namespace

TVrBuiltInSymmetricCryptoKey::TVrBuiltInSymmetricCryptoKey(TVrCustomCryptoProvider* CryptoProvider)
    : TVrBuiltInCryptoKey(CryptoProvider) {}

TVrBuiltInSymmetricCryptoKey::TVrBuiltInSymmetricCryptoKey(TVrCustomCryptoProvider* CryptoProvider,
                                                           const ByteArray& AlgOID, const ByteArray& AlgParams)
    : TVrBuiltInCryptoKey(CryptoProvider) {
    // The object gets its algorithm here, but no key value. That comes later through Generate or
    // an import.
    FAlgorithm = GetAlgorithmByOID(AlgOID, false);
    int32_t keyLen = 0;
    ByteArray iv;
    if (ExtractSymmetricCipherParams(AlgOID, AlgParams, keyLen, iv)) {
        SetIV(iv);
    }
}

void TVrBuiltInSymmetricCryptoKey::Reset() {
    // The algorithm is kept, so the object can be filled again with Generate.
    FMode = 0;
    ReleaseArray(FIV, true);
    ReleaseArray(FValue, true);
}

void TVrBuiltInSymmetricCryptoKey::Generate(int32_t Bits, TVrRelativeDistinguishedName*, const TSgProgressFunc&,
                                            void*) {
    // The sign needs its own test because -8 % 8 is 0 in C++. 128 bits give 16 bytes, and 0 bits
    // pass and give an empty value.
    if (Bits % 8 != 0 || Bits < 0) {
        throw EVrSymmetricCryptoError(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    ByteArray v(static_cast<size_t>(Bits / 8));
    SgRndGenerate(v.data(), static_cast<uint32_t>(v.size()));
    SetValue(v);
    // The local array is a second holder of the key bytes, so it is released explicitly.
    ReleaseArray(v, true);
}

void TVrBuiltInSymmetricCryptoKey::GenerateIV(int32_t Bits) {
    if (Bits % 8 != 0 || Bits < 0) {
        throw EVrSymmetricCryptoError(ERROR_CP_INVALID_INPUT_BLOCK_SIZE, SInvalidInputBlockSize);
    }
    ByteArray v(static_cast<size_t>(Bits / 8));
    SgRndGenerate(v.data(), static_cast<uint32_t>(v.size()));
    SetIV(v);
}

// Reads two-byte big-endian algorithm and key length, the key, a two-byte IV length, the IV, and a
// SHA-256 over all of that. The object is changed after the last check, so a rejected blob leaves
// the old key intact.
void TVrBuiltInSymmetricCryptoKey::ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName*) {
    // 38 is the fixed part: three two-byte fields and the 32-byte digest.
    if (Size < 38 || !Buffer) {
        BadBlob();
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const int32_t alg = (p[0] << 8) | p[1];
    const int32_t k = (p[2] << 8) | p[3];
    // Has to come before the IV length is read at offset 4 + k, which would otherwise lie outside
    // the buffer.
    if (k + 38 > Size) {
        BadBlob();
    }
    const ImportLimits lim = LimitsOf(alg);
    if (k < lim.MinKey || k > lim.MaxKey) {
        BadBlob();
    }
    const int32_t v = (p[4 + k] << 8) | p[5 + k];
    // A 16-byte AES key with a 16-byte IV needs 38 + 16 + 16 = 70 bytes. Bytes beyond the computed
    // end are tolerated and ignored.
    if ((v != 0 && v != lim.IVLen) || 38 + k + v > Size) {
        BadBlob();
    }
    // The digest starts right after the IV, at offset 38 in that example, and covers everything
    // before it, lengths included.
    const ByteArray digest = Sha256Of(p, static_cast<size_t>(6 + k + v));
    if (std::memcmp(digest.data(), p + 6 + k + v, 32) != 0) {
        BadBlob();
    }
    FAlgorithm = alg;
    SetValue(ByteArray(p + 4, p + 4 + k));
    SetIV(ByteArray(p + 6 + k, p + 6 + k + v));
}

void TVrBuiltInSymmetricCryptoKey::ImportSecret(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* P) {
    ImportPublic(Buffer, Size, P);
}

// Writes the layout ImportPublic reads, with the key value in the clear. The public and secret
// forms are identical for a symmetric key, so output of either one must be handled as a secret.
// The mode is not part of the blob.
void TVrBuiltInSymmetricCryptoKey::ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName*) {
    const int32_t k = static_cast<int32_t>(FValue.size());
    const int32_t v = static_cast<int32_t>(FIV.size());
    const int32_t need = 38 + k + v;
    if (Size < need) {
        // Size 0 is a query: the needed length is returned and Buffer is not touched. Another size
        // that is too small throws.
        if (Size == 0) {
            Size = need;
            return;
        }
        throw EVrSymmetricCryptoError(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    ByteArray blob;
    // Reserving the full length keeps the vector from reallocating, which would leave copies of
    // the key in freed memory that the release at the end does not reach.
    blob.reserve(static_cast<size_t>(need));
    blob.push_back(static_cast<uint8_t>(FAlgorithm >> 8));
    blob.push_back(static_cast<uint8_t>(FAlgorithm));
    blob.push_back(static_cast<uint8_t>(k >> 8));
    blob.push_back(static_cast<uint8_t>(k));
    blob.insert(blob.end(), FValue.begin(), FValue.end());
    blob.push_back(static_cast<uint8_t>(v >> 8));
    blob.push_back(static_cast<uint8_t>(v));
    blob.insert(blob.end(), FIV.begin(), FIV.end());
    const ByteArray digest = Sha256Of(blob.data(), blob.size());
    blob.insert(blob.end(), digest.begin(), digest.end());
    std::memcpy(Buffer, blob.data(), blob.size());
    Size = need;
    ReleaseArray(blob, true);
}

void TVrBuiltInSymmetricCryptoKey::ExportSecret(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* P) {
    ExportPublic(Buffer, Size, P);
}

TVrCustomCryptoKey* TVrBuiltInSymmetricCryptoKey::Clone(TVrRelativeDistinguishedName*) {
    // The new key is bound to the same provider, so that provider must be the built-in one; a null
    // provider fails this test too.
    if (!dynamic_cast<TVrBuiltInCryptoProvider*>(FCryptoProvider)) {
        throw EVrBuiltInCryptoProviderError(ERROR_CP_UNSUPPORTED_PROVIDER, SUnsupportedCryptoProvider);
    }
    auto* key = new TVrBuiltInSymmetricCryptoKey(FCryptoProvider);
    key->SetMode(FMode);
    key->SetIV(FIV);
    key->SetValue(FValue);
    return key;
}

ByteArray TVrBuiltInSymmetricCryptoKey::GetKeyProp(const ByteArray&, const ByteArray&) { return {}; }

bool TVrBuiltInSymmetricCryptoKey::Equals(TVrCustomCryptoKey* Source, bool, TVrRelativeDistinguishedName*) {
    // A null source compares as unequal. The IV counts as part of the identity, so two keys with
    // the same value but different IVs differ, while the mode is not compared.
    return Source && Source->GetAlgorithm() == FAlgorithm && CompareContent(Source->GetValue(), FValue) &&
           CompareContent(Source->GetIV(), FIV);
}

}  // namespace vr
