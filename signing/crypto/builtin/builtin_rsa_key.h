// The built-in provider's RSA key: the PKCS#1 RSAPrivateKey blob it was imported or
// generated from, a public key blob rebuilt on demand, the bare integers n, e and d, the scheme settings
// the property interface exposes (key format, hash, MGF, salt size, trailer field, OAEP label) and the
// key's blinding pair (TVrRSAAntiTimingParams, which carries its own write lock). A clone of a loaded key
// shares the source's blinding pair and parsed private key, so a copy made for one signature neither
// prepares a pair nor parses the blob again; a key that is reset or reloaded starts a pair of its own.
//
// Key properties (identifiers of provider_props.h; values are byte strings):
//   KEYPROP_KEY_FORMAT     "pkcs#1" / "oaep" / "pss" (exact comparison; anything else -> pkcs#1)
//   KEYPROP_HASH_ALGORITHM hash OID (PSS hash); empty for an unknown constant
//   KEYPROP_MGF_ALGORITHM  id-mgf1 for 0x201, the "mgf1-sha1".."mgf1-whirlpool" identifiers for 0x202..0x208
//   KEYPROP_TRAILER_FIELD, KEYPROP_SALT_SIZE  4 bytes big-endian (another length sets 0)
//   KEYPROP_STRLABEL       OAEP label
//   KEYPROP_RSA_RAW_KEY    one byte 1/0: public blob is the bare RSAPublicKey instead of SubjectPublicKeyInfo
//   KEYPROP_RSA_M, KEYPROP_RSA_E, KEYPROP_RSA_D  big-endian integers (setting m and e makes a public key,
//                          setting d as well reports a secret part, but only ImportSecret / Generate give
//                          the blob that signing and decryption need)
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "signing/crypto/builtin/builtin_key.h"
#include "signing/crypto/primitives/rsa.h"

namespace vr {

enum class TSgBuiltInRSACryptoKeyFormat : int32_t { rsaPKCS1 = 0, rsaOAEP = 1, rsaPSS = 2 };

// The key-format property values: the ASCII bytes "pkcs#1", "oaep", "pss".
inline const ByteArray RSA_KEY_FORMAT_PKCS1{'p', 'k', 'c', 's', '#', '1'};
inline const ByteArray RSA_KEY_FORMAT_OAEP{'o', 'a', 'e', 'p'};
inline const ByteArray RSA_KEY_FORMAT_PSS{'p', 's', 's'};

// Leading zero bytes dropped; the single byte 00 when nothing remains.
ByteArray TrimParam(const ByteArray& Value);
// True for MGF 0x201 with any hash and for each fixed-hash MGF (0x202..0x208) with its own hash.
bool IsConsistentMGF(int32_t MGFAlgorithm, int32_t HashAlgorithm);

class TVrBuiltInRSACryptoKey : public TVrBuiltInCryptoKey {
public:
    explicit TVrBuiltInRSACryptoKey(TVrCustomCryptoProvider* CryptoProvider);
    ~TVrBuiltInRSACryptoKey() override;

    bool GetIsPublic() override { return FPublicKey; }
    bool GetIsSecret() override { return FSecretKey; }
    bool GetIsExportable() override { return true; }
    bool GetIsPersistent() override { return false; }
    // True without a private part; otherwise SgRSA::IsValidKey on the blob.
    bool GetIsValid() override;
    // 8 x the byte length of n.
    int32_t GetBits() override { return static_cast<int32_t>(FM.size()) * 8; }
    int32_t GetAlgorithm() override;  // RSA (0x7401)
    TVrCustomCryptoKeyStorage* GetKeyStorage() override { return nullptr; }

    void Reset() override;
    // SgRSA::Generate (e = 65537; the primitive refuses primes with gcd(e, p-1) or gcd(e, q-1) not 1).
    // 0x15807 above the provider's MaxPublicKeySize; 0x1581F "Key generation failed".
    void Generate(int32_t Bits, TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc,
                  void* ProgressData) override;
    // SubjectPublicKeyInfo (rsaEncryption), or the bare RSAPublicKey when "rsa-raw-key" is set;
    // 0x15806 "Invalid public key" (the key is left reset).
    void ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) override;
    // A PKCS#1 RSAPrivateKey, kept byte for byte; 0x15806 "Invalid secret key".
    void ImportSecret(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) override;
    // Size 0 asks for the length; a nonzero Size below it raises 0x15810 "Buffer too small".
    void ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) override;
    void ExportSecret(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) override;
    // A new key on the same provider (not listed by it; the provider's CloneKey lists it).
    TVrCustomCryptoKey* Clone(TVrRelativeDistinguishedName* Params) override;
    TVrCustomCryptoKey* ClonePublic(TVrRelativeDistinguishedName* Params) override;
    void ClearPublic() override { Reset(); }
    void ClearSecret() override;
    ByteArray GetKeyProp(const ByteArray& PropID, const ByteArray& Default) override;
    void SetKeyProp(const ByteArray& PropID, const ByteArray& Value) override;
    // Same algorithm, same "mgf-algorithm" and "key-format", same n, e and d (PublicOnly has no effect).
    bool Equals(TVrCustomCryptoKey* Source, bool PublicOnly, TVrRelativeDistinguishedName* Params) override;

    // For the built-in RSA worker.
    TVrRSAAntiTimingParams* AntiTimingParams() const { return FAntiTimingParams.get(); }
    TSgBuiltInRSACryptoKeyFormat KeyFormat() const { return FKeyFormat; }
    const ByteArray& Modulus() const { return FM; }
    const ByteArray& PublicExponent() const { return FE; }
    // The parsed form of Blob (this key's exported secret blob), decoded on the first signature and kept
    // while the blob stays the same; null when the blob is no full RSAPrivateKey. Safe from several
    // threads: a holder keeps its copy alive even when another thread replaces it.
    std::shared_ptr<const TVrRSAPrivateKey> ParsedPrivateKey(const ByteArray& Blob);

private:
    void InitAntiTimingParams();
    void RecalculatePublicKeyBlob(bool Raw);
    void TrimParams();
    void CopyTo(TVrBuiltInRSACryptoKey& Target, bool WithSecret) const;

    ByteArray FKeyBlob;
    ByteArray FPublicKeyBlob;
    ByteArray FM;
    ByteArray FE;
    ByteArray FD;
    String FPassphrase;
    bool FPEMEncode = false;
    ByteArray FStrLabel;
    int32_t FSaltSize = 20;
    int32_t FHashAlgorithm = 0x7101;
    int32_t FMGFAlgorithm = 0x201;
    int32_t FTrailerField = 1;
    bool FSecretKey = false;
    bool FPublicKey = false;
    TSgBuiltInRSACryptoKeyFormat FKeyFormat = TSgBuiltInRSACryptoKeyFormat::rsaPKCS1;
    bool FRawPublicKey = false;
    std::shared_ptr<TVrRSAAntiTimingParams> FAntiTimingParams;
    mutable std::mutex FParsedLock;
    std::shared_ptr<const TVrRSAPrivateKey> FParsed;
};

}  // namespace vr
