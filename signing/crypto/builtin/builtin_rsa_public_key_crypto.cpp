// The built-in RSA public-key worker: PKCS#1 v1.5, SSL3, PSS and OAEP over the RSA primitives.
#include "signing/crypto/builtin/builtin_public_key_crypto.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/builtin/builtin_rsa_key.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {

using Err = EVrBuiltInCryptoProviderError;
using Op = TSgBuiltInPublicKeyOperation;
using RSAType = TSgBuiltInRSAPublicKeyCryptoType;

// The [[noreturn]] mark on these helpers lets a call end a branch or a switch case without a break
// or a return after it. VerifyInit relies on that in its OAEP case, where falling through would
// run the PSS checks.
[[noreturn]] void Unsupported() { throw Err(ERROR_CP_UNSUPPORTED_OPERATION, SUnsupportedOperation); }
[[noreturn]] void BadKey() { throw Err(ERROR_CP_INVALID_KEY_MATERIAL, SBadKeyMaterial); }
// Carries error code 0, so a caller can tell these failures apart by message text alone, unlike
// the helpers that throw an ERROR_CP_ code.
[[noreturn]] void Fail(const char16_t* message) { throw Err(0, message); }
[[noreturn]] void BufferTooSmall() { throw Err(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall); }
[[noreturn]] void SecretKeyNotFound() { throw Err(ERROR_CP_KEY_PART_MISSING, SSecretKeyNotFound); }

// The RSA primitives take 32-bit signed lengths, so arrays are expected to stay below 2^31 bytes.
int32_t Len(const ByteArray& a) { return static_cast<int32_t>(a.size()); }

// Left-pads with zero bytes to Length.
void AlignTo(ByteArray& value, std::size_t length) {
    // A longer value is left as it is, nothing is cut. Leading zeros do not change a big-endian
    // number: a 255-byte RSA result under a 256-byte modulus gets one 0x00 in front and still
    // means the same integer.
    if (value.size() < length) {
        value.insert(value.begin(), length - value.size(), 0x00);
    }
}

}  // namespace

// ===== RSA worker =====================================================================================

namespace {

// One table row. The identifier is held by address and not owned, so it must point to an object
// that lives as long as the static table.
struct OIDType {
    const ByteArray* oid;
    RSAType type;
};

// Returns a pointer into a static table, valid for the rest of the program and not to be freed, or
// null when the identifier is unknown. Both InitByOID and the identifier form of
// IsAlgorithmSupported depend on it, so a new row makes an algorithm constructible and reported as
// supported at once.
const OIDType* FindOIDType(const ByteArray& OID) {
    static const OIDType table[] = {
        {&OID_RSA_ENCRYPTION, RSAType::rsapktPKCS1},    {&OID_SHA1_WITH_RSA, RSAType::rsapktPKCS1},
        {&OID_SHA1_WITH_RSA_OIW, RSAType::rsapktPKCS1}, {&OID_MD2_WITH_RSA, RSAType::rsapktPKCS1},
        {&OID_MD5_WITH_RSA, RSAType::rsapktPKCS1},      {&OID_SHA224_WITH_RSA, RSAType::rsapktPKCS1},
        {&OID_SHA256_WITH_RSA, RSAType::rsapktPKCS1},   {&OID_SHA384_WITH_RSA, RSAType::rsapktPKCS1},
        {&OID_SHA512_WITH_RSA, RSAType::rsapktPKCS1},   {&OID_RSASSA_PSS, RSAType::rsapktPSS},
        {&OID_RSAES_OAEP, RSAType::rsapktOAEP},
    };
    for (const auto& row : table) {
        // Compares contents, not addresses, so a caller's own copy of an identifier matches too.
        if (CompareContent(*row.oid, OID)) {
            return &row;
        }
    }
    return nullptr;
}

// Maps a number to an identifier that InitByOID then looks up in the table above, so a new case
// also needs a row there. The numeric IsAlgorithmSupported tests ranges of its own and does not
// consult this switch, so the two have to be changed together.
const ByteArray* OIDByAlgorithmNumber(int32_t Alg) {
    switch (Alg) {
    case CERT_ALG_RSA_ENCRYPTION: return &OID_RSA_ENCRYPTION;
    case CERT_ALG_MD2_RSA: return &OID_MD2_WITH_RSA;
    case CERT_ALG_MD5_RSA: return &OID_MD5_WITH_RSA;
    case CERT_ALG_SHA1_RSA: return &OID_SHA1_WITH_RSA;
    case CERT_ALG_SHA224_RSA: return &OID_SHA224_WITH_RSA;
    case CERT_ALG_SHA256_RSA: return &OID_SHA256_WITH_RSA;
    case CERT_ALG_SHA384_RSA: return &OID_SHA384_WITH_RSA;
    case CERT_ALG_SHA512_RSA: return &OID_SHA512_WITH_RSA;
    case CERT_ALG_RSA_PSS: return &OID_RSASSA_PSS;
    case CERT_ALG_RSA_OAEP: return &OID_RSAES_OAEP;
    default: return nullptr;
    }
}

}  // namespace

TVrBuiltInRSAPublicKeyCrypto::TVrBuiltInRSAPublicKeyCrypto() {
    InitByOID(OID_RSA_ENCRYPTION);
    FHashFuncOID.clear();
    FSaltSize = 0;
}

TVrBuiltInRSAPublicKeyCrypto::TVrBuiltInRSAPublicKeyCrypto(const ByteArray& OID) { InitByOID(OID); }

// An unknown number is rejected before InitByOID runs, and the error carries the number itself; an
// unknown identifier is reported by InitByOID as text.
TVrBuiltInRSAPublicKeyCrypto::TVrBuiltInRSAPublicKeyCrypto(int32_t Alg) {
    const ByteArray* oid = OIDByAlgorithmNumber(Alg);
    if (!oid) {
        throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Alg);
    }
    InitByOID(*oid);
}

// The spool may still hold a plaintext or a caller's hash when the worker is dropped before a
// final call, hence the explicit release.
TVrBuiltInRSAPublicKeyCrypto::~TVrBuiltInRSAPublicKeyCrypto() { ReleaseArray(FSpool, true); }

void TVrBuiltInRSAPublicKeyCrypto::InitByOID(const ByteArray& OID) {
    // The qualified name makes this a direct call without virtual dispatch. The constructors come
    // through here, and the reset has to precede the assignments below because it would overwrite
    // the crypto type and the two capability flags.
    TVrBuiltInRSAPublicKeyCrypto::Reset();
    // Drops an explicitly chosen hash, so GetUsedHashFunction derives the hash from the new
    // identifier.
    FHashAlgorithm = ALG_UNKNOWN;
    const OIDType* row = FindOIDType(OID);
    if (!row) {
        throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(OID));
    }
    FOID = CloneArray(OID);
    FCryptoType = row->type;
    // PSS is a signature scheme and OAEP an encryption scheme, so each loses the other capability;
    // PKCS#1 v1.5 rows keep both. The Init, Final and most Update methods test these flags before
    // doing any work.
    FSupportsEncryption = row->type != RSAType::rsapktPSS;
    FSupportsSigning = row->type != RSAType::rsapktOAEP;
}

void TVrBuiltInRSAPublicKeyCrypto::Reset() {
    TVrBuiltInPublicKeyCrypto::Reset();
    FSupportsEncryption = true;
    FSupportsSigning = true;
    FInputIsHash = false;
    FUseAlgorithmPrefix = true;
    FCryptoType = RSAType::rsapktPKCS1;
    // Zero in the salt, MGF and trailer fields, like the empty hash identifier below, means "not
    // set". PSSSettings then takes the value from the key's properties.
    FSaltSize = 0;
    FMGFAlgorithm = 0;
    FTrailerField = 0;
    FHashFuncOID.clear();
    FAutoVerifyCreatedSignatures = true;
}

void TVrBuiltInRSAPublicKeyCrypto::SetKeyMaterial(TVrCustomCryptoKey* Value) {
    // Null is accepted and detaches the current key. A key of another algorithm is refused before
    // the assignment, so the previous key stays in place. The pointer itself is stored, no clone
    // is made here.
    if (Value && Value->GetAlgorithm() != ALG_PK_RSA) {
        BadKey();
    }
    FKeyMaterial = Value;
}

// Replaces the identifier along with the scheme. A worker built for SHA-256 with RSA and then set
// to PKCS#1 here ends up with the plain RSA identifier, for which GetUsedHashFunction gives SHA-1
// unless a hash algorithm was set explicitly. SSL3 takes the last branch and shares that plain
// identifier.
void TVrBuiltInRSAPublicKeyCrypto::SetCryptoType(TSgBuiltInRSAPublicKeyCryptoType Value) {
    FCryptoType = Value;
    FSupportsEncryption = true;
    FSupportsSigning = true;
    if (Value == RSAType::rsapktPSS) {
        FSupportsEncryption = false;
        FOID = CloneArray(OID_RSASSA_PSS);
    } else if (Value == RSAType::rsapktOAEP) {
        FSupportsSigning = false;
        FOID = CloneArray(OID_RSAES_OAEP);
    } else {
        FOID = CloneArray(OID_RSA_ENCRYPTION);
    }
}

bool TVrBuiltInRSAPublicKeyCrypto::IsAlgorithmSupported(int32_t Alg) {
    // Two closed ranges: 0 to 3 and 7 to 12 are accepted, while negative numbers, 4 to 6 and
    // anything above 12 are not.
    return (Alg >= 0 && Alg <= 3) || (Alg >= 7 && Alg <= 12);
}

bool TVrBuiltInRSAPublicKeyCrypto::IsAlgorithmSupported(const ByteArray& OID) { return FindOIDType(OID) != nullptr; }

// ----- helpers ---------------------------------------------------------------------------------------

int32_t TVrBuiltInRSAPublicKeyCrypto::GetUsedHashFunction() {
    // An explicit choice wins over whatever the identifier or the key says.
    if (FHashAlgorithm != ALG_UNKNOWN) {
        return FHashAlgorithm;
    }
    // For PSS the identifier does not name a hash, so it comes from the key's properties, with
    // SHA-1, the standard's default, when no key is set yet.
    if (FCryptoType == RSAType::rsapktPSS) {
        if (!CompareContent(FOID, OID_RSASSA_PSS) && !CompareContent(FOID, OID_RSAES_OAEP)) {
            return ALG_UNKNOWN;
        }
        if (!FKeyMaterial) {
            return ALG_SHA1;
        }
        return GetHashAlgorithmByOID(KeyProp(KEYPROP_HASH_ALGORITHM));
    }
    // The plain RSA identifier names no hash either and is treated as SHA-1. The remaining
    // identifiers each fix their own hash.
    if (CompareContent(FOID, OID_RSA_ENCRYPTION) || CompareContent(FOID, OID_SHA1_WITH_RSA) ||
        CompareContent(FOID, OID_SHA1_WITH_RSA_OIW)) {
        return ALG_SHA1;
    }
    if (CompareContent(FOID, OID_MD2_WITH_RSA)) return ALG_MD2;
    if (CompareContent(FOID, OID_MD5_WITH_RSA)) return ALG_MD5;
    if (CompareContent(FOID, OID_SHA224_WITH_RSA)) return 0x7107;
    if (CompareContent(FOID, OID_SHA256_WITH_RSA)) return ALG_SHA256;
    if (CompareContent(FOID, OID_SHA384_WITH_RSA)) return ALG_SHA384;
    if (CompareContent(FOID, OID_SHA512_WITH_RSA)) return ALG_SHA512;
    return ALG_UNKNOWN;
}

ByteArray TVrBuiltInRSAPublicKeyCrypto::GetUsedHashFunctionOID() {
    // Overrides just the identifier written into the DigestInfo. The digest is still computed with
    // the algorithm from HashingFormAlgorithm, so whoever sets this field has to keep the two in
    // agreement.
    if (!FHashFuncOID.empty()) {
        return CloneArray(FHashFuncOID);
    }
    return GetOIDByHashAlgorithm(GetUsedHashFunction());
}

// Builds the DigestInfo of PKCS#1 v1.5 by hand: an outer SEQUENCE holding a SEQUENCE of identifier
// and NULL, followed by the hash as an OCTET STRING. An empty result signals failure, and
// SignFinal and VerifyFinal both test for it.
ByteArray TVrBuiltInRSAPublicKeyCrypto::AddAlgorithmPrefix(const ByteArray& Hash) {
    const ByteArray oid = GetUsedHashFunctionOID();
    // Every length is one byte (short form).
    if (oid.empty() || oid.size() + Hash.size() + 8 > 127) {
        return {};
    }
    // The inner length counts the identifier plus its two header bytes and the two bytes of NULL;
    // the outer one adds the inner header and the OCTET STRING header, four more. For SHA-256,
    // with a 9-byte identifier and a 32-byte hash, l2 is 13, l1 is 49 and the whole block is 51
    // bytes.
    const auto l2 = static_cast<uint8_t>(oid.size() + 4);
    const auto l1 = static_cast<uint8_t>(l2 + Hash.size() + 4);
    ByteArray out{0x30, l1, 0x30, l2, 0x06, static_cast<uint8_t>(oid.size())};
    out.insert(out.end(), oid.begin(), oid.end());
    out.insert(out.end(), {0x05, 0x00, 0x04, static_cast<uint8_t>(Hash.size())});
    out.insert(out.end(), Hash.begin(), Hash.end());
    return out;
}

int32_t TVrBuiltInRSAPublicKeyCrypto::HashingFormAlgorithm() {
    // The SSL 3 scheme signs MD5 || SHA-1 of the data, so its hashing form computes that digest.
    return FCryptoType == RSAType::rsapktSSL3 ? ALG_SSL_HASH : GetUsedHashFunction();
}

// Gives null unless the key is the built-in RSA type, its provider is the built-in one with the
// protection option on, and the parameters have been initialized. The pointer is borrowed from the
// key, so callers pass it on and do not free it.
TVrRSAAntiTimingParams* TVrBuiltInRSAPublicKeyCrypto::GetAntiTimingParams() {
    auto* key = dynamic_cast<TVrBuiltInRSACryptoKey*>(FKeyMaterial);
    if (!key) {
        return nullptr;
    }
    auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(key->CryptoProvider());
    if (!prov || !prov->BuiltInOptions().UseTimingAttackProtection) {
        return nullptr;
    }
    TVrRSAAntiTimingParams* at = key->AntiTimingParams();
    return at && at->Initialized() ? at : nullptr;
}

bool TVrBuiltInRSAPublicKeyCrypto::IsAlignmentNeeded() {
    // The key's provider has the first say, then the worker's own; a key from another kind of
    // provider falls through to the second test. With neither built in, results are padded to the
    // modulus length.
    if (FKeyMaterial) {
        if (auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(FKeyMaterial->CryptoProvider())) {
            return prov->BuiltInOptions().AlignEncryptedDataToKeyLength;
        }
    }
    if (auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(FCryptoProvider)) {
        return prov->BuiltInOptions().AlignEncryptedDataToKeyLength;
    }
    return true;
}

ByteArray TVrBuiltInRSAPublicKeyCrypto::KeyProp(const ByteArray& PropID, const ByteArray& Default) {
    // Without a key the default is returned, so a property read does not fail by itself when no
    // key is set.
    return FKeyMaterial ? FKeyMaterial->GetKeyProp(PropID, Default) : Default;
}

// A key that states no format counts as PKCS#1. The same default applies when there is no key, so
// passing a format check does not prove that a key is present.
ByteArray TVrBuiltInRSAPublicKeyCrypto::KeyFormat() { return KeyProp(KEYPROP_KEY_FORMAT, RSA_KEY_FORMAT_PKCS1); }

// An empty result means no secret could be exported, and the final methods turn it into a
// missing-key error. The blob holds private key material, so a caller has to release it before
// throwing or returning.
ByteArray TVrBuiltInRSAPublicKeyCrypto::ExportSecretBlob() {
    if (!FKeyMaterial) {
        return {};
    }
    int32_t size = 0;
    // The first call passes no buffer and a size of 0 to learn the length, the second fills the
    // buffer.
    FKeyMaterial->ExportSecret(nullptr, size, nullptr);
    if (size <= 0) {
        return {};
    }
    ByteArray blob(static_cast<std::size_t>(size));
    FKeyMaterial->ExportSecret(blob.data(), size, nullptr);
    // The second call may report fewer bytes than the first announced, so the array is cut to what
    // was written.
    blob.resize(static_cast<std::size_t>(size));
    return blob;
}

// In hashing form this finishes the digest and drops the hash object, so a second call yields an
// empty array. SignFinal therefore does its work once, under FFinished, and a further VerifyFinal
// needs a new VerifyInit.
ByteArray TVrBuiltInRSAPublicKeyCrypto::TakeHash() {
    if (FInputIsHash) {
        return CloneArray(FSpool);
    }
    if (!FHashFunction) {
        return {};
    }
    ByteArray h = CloneArray(FHashFunction->Finish());
    FHashFunction.reset();
    return h;
}

// Resolves each PSS setting in the same order: the worker's own field when it is set, otherwise
// the key's property. Throws when the combination is not supported, so callers holding a secret
// blob must be ready to release it.
void TVrBuiltInRSAPublicKeyCrypto::PSSSettings(bool Verifying, int32_t& Hash, int32_t& Salt, int32_t& Trailer,
                                               int32_t& MGF) {
    // For a PSS worker with a key this is the choice GetUsedHashFunction makes, which keeps the
    // digest and the PSS encoding on the same hash.
    Hash = FHashAlgorithm != ALG_UNKNOWN ? FHashAlgorithm : GetHashAlgorithmByOID(KeyProp(KEYPROP_HASH_ALGORITHM));
    // A worker salt size of 0 reads as "not set", so a salt of zero length can come from the key's
    // property alone. A key without the property gets 20 bytes, the length of a SHA-1 digest.
    Salt =
        FSaltSize != 0 ? FSaltSize : GetIntegerPropFromBuffer(KeyProp(KEYPROP_SALT_SIZE, GetBufferFromInteger(20)), 0);
    if (FTrailerField != 0) {
        Trailer = FTrailerField;
    } else {
        const ByteArray v = KeyProp(KEYPROP_TRAILER_FIELD);
        // Verification fills in an absent trailer with 1, and an absent MGF below with MGF1.
        // Signing gets no such substitute here and passes the empty property on to the conversion.
        Trailer = Verifying && v.empty() ? 1 : GetIntegerPropFromBuffer(v, 0);
    }
    if (FMGFAlgorithm != 0) {
        MGF = FMGFAlgorithm;
    } else {
        const ByteArray v = KeyProp(KEYPROP_MGF_ALGORITHM);
        MGF = Verifying && v.empty() ? ALG_MGF1 : GetAlgorithmByOID(v, false);
    }
    // Trailer 1 is the one value accepted, and the mask function must fit the hash. The error text
    // joins both numbers with a slash, trailer first, to show which one was refused.
    if (Trailer != 1 || !IsConsistentMGF(MGF, Hash)) {
        const std::string text = std::to_string(Trailer) + "/" + std::to_string(MGF);
        throw Err(ERROR_CP_UNSUPPORTED_PROPERTY_VALUE, SUnsupportedPropertyValueStr, String(text.begin(), text.end()));
    }
}

// ----- signing ---------------------------------------------------------------------------------------

void TVrBuiltInRSAPublicKeyCrypto::SignInit(bool) {
    if (!FSupportsSigning) {
        Unsupported();
    }
    if (!FKeyMaterial || !FKeyMaterial->IsSecret()) {
        BadKey();
    }
    // Drops input left from an earlier run, which would otherwise be signed in front of the new
    // data.
    ReleaseArray(FSpool, true);
    FHashFunction.reset();
    // FInputIsHash has to be settled before this call. It decides whether SignUpdate gathers a
    // ready hash in the spool or feeds the hash object created here.
    if (!FInputIsHash) {
        FHashFunction = std::make_unique<TVrBuiltInHashFunction>(HashingFormAlgorithm(), nullptr, nullptr);
    }
}

void TVrBuiltInRSAPublicKeyCrypto::SignUpdate(const void* Buffer, int32_t Size) {
    if (!FSupportsSigning) {
        Unsupported();
    }
    // Empty and negative sizes are ignored before the buffer is touched, so a null buffer with
    // size 0 is harmless.
    if (Size <= 0) {
        return;
    }
    if (FInputIsHash) {
        const auto* p = static_cast<const uint8_t*>(Buffer);
        FSpool.insert(FSpool.end(), p, p + Size);
    } else {
        if (!FHashFunction) {
            Unsupported();  // no SignInit
        }
        FHashFunction->Update(Buffer, Size);
    }
}

void TVrBuiltInRSAPublicKeyCrypto::SignFinal(void* Buffer, int32_t& Size) {
    if (!FSupportsSigning) {
        Unsupported();
    }
    // The signature is made once and kept as output. A caller can ask for the size with a null
    // buffer and call again to fetch the bytes without signing twice, which matters for PSS, where
    // a fresh random salt would give a different signature.
    if (!FFinished) {
        ByteArray h = TakeHash();
        ByteArray blob = ExportSecretBlob();
        const ByteArray format = KeyFormat();
        ByteArray sig;
        if (FCryptoType == RSAType::rsapktPKCS1 || FCryptoType == RSAType::rsapktSSL3) {
            if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1)) {
                ReleaseArray(blob, true);
                Fail(SInvalidKeyMaterialType);
            }
            // SSL3 signs its combined digest bare, so it gets no DigestInfo. With the prefix
            // switched off, the hash or the spooled input goes into the padding as it stands.
            if (FCryptoType != RSAType::rsapktSSL3 && FUseAlgorithmPrefix && AlgorithmPrefixNeeded()) {
                h = AddAlgorithmPrefix(h);
                if (h.empty()) {
                    ReleaseArray(blob, true);
                    Fail(SSigningFailed);
                }
            }
            if (blob.empty()) {
                SecretKeyNotFound();
            }
            // The built-in key keeps its blob parsed across signatures; other keys are decoded here.
            auto* rsaKey = dynamic_cast<TVrBuiltInRSACryptoKey*>(FKeyMaterial);
            // The shared pointer keeps the parsed key alive through both signing and the check
            // after it. It may be null for a built-in key too, in which case the blob is used.
            const std::shared_ptr<const TVrRSAPrivateKey> parsed = rsaKey ? rsaKey->ParsedPrivateKey(blob) : nullptr;
            int32_t size = 0;
            bool ok = false;
            if (parsed) {
                // The signature is as long as the modulus, 256 bytes for a 2048-bit key, so no
                // size query is needed here.
                size = parsed->ModulusLength();
                sig.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
                ok = size > 0 && SgRSA::Sign(h.data(), Len(h), *parsed, sig.data(), size, GetAntiTimingParams());
            } else {
                // A call with a null output just fetches the size, and its result is ignored. A
                // size that stays at 0 makes the next step fail.
                SgRSA::Sign(h.data(), Len(h), blob.data(), Len(blob), nullptr, size, GetAntiTimingParams());
                sig.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
                ok = size > 0 &&
                     SgRSA::Sign(h.data(), Len(h), blob.data(), Len(blob), sig.data(), size, GetAntiTimingParams());
            }
            // The new signature is opened again with the public key and compared as a whole block.
            if (ok && FAutoVerifyCreatedSignatures) {
                // By now h holds the prefixed block if a prefix was added, so the comparison
                // covers exactly what was signed. A mismatch is reported as a signing failure and
                // the signature is not written out.
                ok = parsed ? SgRSA::ValidateSignature(h.data(), Len(h), *parsed, sig.data(), size)
                            : SgRSA::ValidateSignature(h.data(), Len(h), blob.data(), Len(blob), sig.data(), size);
            }
            ReleaseArray(blob, true);
            if (!ok) {
                Fail(SSigningFailed);
            }
            sig.resize(static_cast<std::size_t>(size));
            if (IsAlignmentNeeded()) {
                // PKCS#1 signatures have the length of the modulus, so a shorter result gets
                // leading zeros.
                AlignTo(sig, KeyProp(KEYPROP_RSA_M).size());
            }
        } else if (FCryptoType == RSAType::rsapktPSS) {
            if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1) && !CompareContent(format, RSA_KEY_FORMAT_PSS)) {
                ReleaseArray(blob, true);
                Fail(SInvalidKeyMaterialType);
            }
            if (blob.empty()) {
                SecretKeyNotFound();
            }
            int32_t hash = 0, salt = 0, trailer = 0, mgf = 0;
            // The blob has to be released before the exception leaves, which is why it is caught
            // and rethrown unchanged.
            try {
                PSSSettings(false, hash, salt, trailer, mgf);
            } catch (...) {
                ReleaseArray(blob, true);
                throw;
            }
            int32_t size = 0;
            SgRSA::SignPSS(h.data(), Len(h), hash, salt, blob.data(), Len(blob), nullptr, size, GetAntiTimingParams());
            sig.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
            const bool ok = size > 0 && SgRSA::SignPSS(h.data(), Len(h), hash, salt, blob.data(), Len(blob), sig.data(),
                                                       size, GetAntiTimingParams());
            ReleaseArray(blob, true);
            if (!ok) {
                Fail(SSigningFailed);
            }
            sig.resize(static_cast<std::size_t>(size));
        } else {
            Unsupported();
        }
        WriteToOutput(sig.data(), Len(sig));
        FFinished = true;
    }
    // With stream output the bytes have already gone to the stream, and Buffer and Size are left
    // alone.
    if (!FOutputIsStream) {
        if (Buffer) {
            // The finished signature stays in the output, so a caller whose buffer was too small
            // can try again with a larger one. For a 256-byte signature, a Size of 128 throws and
            // a later call with 256 succeeds.
            if (Size < Len(FOutput)) {
                BufferTooSmall();
            }
            if (!FOutput.empty()) {
                std::memcpy(Buffer, FOutput.data(), FOutput.size());
            }
        }
        Size = Len(FOutput);
    }
}

// ----- encryption ------------------------------------------------------------------------------------

void TVrBuiltInRSAPublicKeyCrypto::EncryptInit() {
    if (!FSupportsEncryption) {
        Unsupported();
    }
    ReleaseArray(FSpool, true);
}

void TVrBuiltInRSAPublicKeyCrypto::EncryptUpdate(const void* Buffer, int32_t Size) {
    if (!FSupportsEncryption) {
        Unsupported();
    }
    // RSA works on one block, so the pieces are just collected here and processed together in
    // EncryptFinal.
    if (Size > 0) {
        const auto* p = static_cast<const uint8_t*>(Buffer);
        FSpool.insert(FSpool.end(), p, p + Size);
    }
}

void TVrBuiltInRSAPublicKeyCrypto::EncryptFinal() {
    if (!FSupportsEncryption) {
        Unsupported();
    }
    const ByteArray format = KeyFormat();
    const ByteArray n = KeyProp(KEYPROP_RSA_M);
    const ByteArray e = KeyProp(KEYPROP_RSA_E);
    ByteArray out;
    int32_t size = 0;
    // The other types, SSL3 included, take the PKCS#1 v1.5 branch below.
    if (FCryptoType == RSAType::rsapktOAEP) {
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1) && !CompareContent(format, RSA_KEY_FORMAT_OAEP)) {
            Fail(SInvalidKeyMaterialType);
        }
        const ByteArray label = KeyProp(KEYPROP_STRLABEL);
        // The OAEP hash follows from the key's MGF identifier, not from its hash property.
        // DecryptFinal derives it the same way, and hash and label must match on both sides or the
        // block cannot be opened.
        const int32_t hash = HashAlgorithmByMGF1(GetAlgorithmByOID(KeyProp(KEYPROP_MGF_ALGORITHM), false));
        SgRSA::EncryptOAEP(FSpool.data(), Len(FSpool), n.data(), Len(n), e.data(), Len(e), label.data(), Len(label),
                           hash, nullptr, size);
        out.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
        if (size <= 0 || !SgRSA::EncryptOAEP(FSpool.data(), Len(FSpool), n.data(), Len(n), e.data(), Len(e),
                                             label.data(), Len(label), hash, out.data(), size)) {
            Fail(SEncryptionFailed);
        }
        out.resize(static_cast<std::size_t>(size));
    } else {
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1)) {
            Fail(SInvalidKeyMaterialType);
        }
        SgRSA::Encrypt(FSpool.data(), Len(FSpool), n.data(), Len(n), e.data(), Len(e), nullptr, size);
        out.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
        if (size <= 0 ||
            !SgRSA::Encrypt(FSpool.data(), Len(FSpool), n.data(), Len(n), e.data(), Len(e), out.data(), size)) {
            Fail(SEncryptionFailed);
        }
        out.resize(static_cast<std::size_t>(size));
        // The ciphertext is a big-endian number that can come out shorter than the modulus;
        // padding on the left restores the full block length without changing its value.
        if (IsAlignmentNeeded()) {
            AlignTo(out, n.size());
        }
    }
    WriteToOutput(out.data(), Len(out));
}

// ----- decryption ------------------------------------------------------------------------------------

void TVrBuiltInRSAPublicKeyCrypto::DecryptInit() {
    if (!FSupportsEncryption) {
        Unsupported();
    }
    if (!FKeyMaterial || !FKeyMaterial->IsSecret()) {
        BadKey();
    }
    ReleaseArray(FSpool, true);
}

// Ciphertext goes into the same spool, under the same capability check, so one worker cannot
// collect input for both directions at once.
void TVrBuiltInRSAPublicKeyCrypto::DecryptUpdate(const void* Buffer, int32_t Size) { EncryptUpdate(Buffer, Size); }

void TVrBuiltInRSAPublicKeyCrypto::DecryptFinal() {
    if (!FSupportsEncryption) {
        Unsupported();
    }
    ByteArray blob = ExportSecretBlob();
    const ByteArray format = KeyFormat();
    ByteArray out;
    int32_t size = 0;
    bool ok = false;
    if (FCryptoType == RSAType::rsapktOAEP) {
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1) && !CompareContent(format, RSA_KEY_FORMAT_OAEP)) {
            ReleaseArray(blob, true);
            Fail(SInvalidKeyMaterialType);
        }
        const ByteArray label = KeyProp(KEYPROP_STRLABEL);
        if (blob.empty()) {
            SecretKeyNotFound();
        }
        const int32_t hash = HashAlgorithmByMGF1(GetAlgorithmByOID(KeyProp(KEYPROP_MGF_ALGORITHM), false));
        SgRSA::DecryptOAEP(FSpool.data(), Len(FSpool), blob.data(), Len(blob), label.data(), Len(label), hash, nullptr,
                           size, GetAntiTimingParams());
        // At least one byte is allocated because the primitive takes a null output as a size
        // query. With an empty array, data() could be null and the second call would not decrypt.
        out.assign(static_cast<std::size_t>(size > 0 ? size : 1), 0);
        // Size 0 is passed on and not treated as an error, unlike in EncryptFinal, since an empty
        // message is a valid plaintext.
        size = size > 0 ? size : 0;
        ok = SgRSA::DecryptOAEP(FSpool.data(), Len(FSpool), blob.data(), Len(blob), label.data(), Len(label), hash,
                                out.data(), size, GetAntiTimingParams());
    } else {
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1)) {
            ReleaseArray(blob, true);
            Fail(SInvalidKeyMaterialType);
        }
        if (blob.empty()) {
            SecretKeyNotFound();
        }
        SgRSA::Decrypt(FSpool.data(), Len(FSpool), blob.data(), Len(blob), nullptr, size, GetAntiTimingParams());
        out.assign(static_cast<std::size_t>(size > 0 ? size : 1), 0);
        size = size > 0 ? size : 0;
        ok =
            SgRSA::Decrypt(FSpool.data(), Len(FSpool), blob.data(), Len(blob), out.data(), size, GetAntiTimingParams());
    }
    ReleaseArray(blob, true);
    if (!ok) {
        // The buffer may hold part of a plaintext even when decryption failed, so it is released
        // before the error is raised.
        ReleaseArray(out, true);
        Fail(SDecryptionFailed);
    }
    out.resize(static_cast<std::size_t>(size));
    WriteToOutput(out.data(), Len(out));
    ReleaseArray(out, true);
}

// ----- verification ----------------------------------------------------------------------------------

void TVrBuiltInRSAPublicKeyCrypto::VerifyInit(bool, const void* Signature, int32_t SigSize) {
    // OAEP workers are stopped here because their signing flag is off. The OAEP case in the switch
    // below covers a type and flag that disagree.
    if (!FSupportsSigning) {
        Unsupported();
    }
    if (!FKeyMaterial || !FKeyMaterial->IsPublic()) {
        BadKey();
    }
    ReleaseArray(FSpool, true);
    FSignature.clear();
    FHashFunction.reset();
    const ByteArray format = KeyFormat();
    switch (FCryptoType) {
    case RSAType::rsapktOAEP: Fail(SEncryptionType);
    case RSAType::rsapktPSS:
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1) && !CompareContent(format, RSA_KEY_FORMAT_PSS)) {
            Fail(SInvalidKeyMaterialType);
        }
        break;
    default:
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1)) {
            Fail(SInvalidKeyMaterialType);
        }
        break;
    }
    // The signature is kept as it is: it is never opened and parsed here. VerifyFinal rebuilds the
    // expected block from the hash this worker uses and compares the whole block.
    FSignature = CloneArray(Signature, SigSize);
    // As in SignInit, FInputIsHash must be set beforehand: it selects between the spool and this
    // hash object for VerifyUpdate.
    if (!FInputIsHash) {
        FHashFunction = std::make_unique<TVrBuiltInHashFunction>(HashingFormAlgorithm(), nullptr, nullptr);
    }
}

void TVrBuiltInRSAPublicKeyCrypto::VerifyUpdate(const void* Buffer, int32_t Size) {
    if (Size <= 0) {
        return;
    }
    if (FInputIsHash) {
        const auto* p = static_cast<const uint8_t*>(Buffer);
        FSpool.insert(FSpool.end(), p, p + Size);
    } else {
        if (!FHashFunction) {
            Unsupported();  // no VerifyInit
        }
        FHashFunction->Update(Buffer, Size);
    }
}

// A signature that does not match is returned as a result code, while a wrong key format or
// unsupported PSS settings throw. Callers have to handle both.
int32_t TVrBuiltInRSAPublicKeyCrypto::VerifyFinal() {
    if (!FSupportsSigning) {
        Unsupported();
    }
    const ByteArray h = TakeHash();
    const ByteArray format = KeyFormat();
    const ByteArray n = KeyProp(KEYPROP_RSA_M);
    const ByteArray e = KeyProp(KEYPROP_RSA_E);
    bool ok = false;
    switch (FCryptoType) {
    case RSAType::rsapktPKCS1:
    case RSAType::rsapktSSL3:
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1)) {
            Fail(SInvalidKeyMaterialType);
        }
        // An absent signature is a plain mismatch, decided before the primitives run. The PSS
        // branch reaches the same result through its own test for an empty signature.
        if (FSignature.empty()) {
            return pkvrInvalidSignature;
        }
        if (FCryptoType == RSAType::rsapktSSL3) {
            // The digest here is MD5 followed by SHA-1, 16 + 20 = 36 bytes, and it carries no
            // DigestInfo.
            ok = SgRSA::ValidateSSL3Signature(h, n, e, FSignature);
        } else if (FUseAlgorithmPrefix && AlgorithmPrefixNeeded()) {
            // The block SignFinal makes from the same settings: the DigestInfo under the identifier
            // this worker uses (never one named by the signature), compared whole. With only a
            // hash-function identifier set, a digest of that identifier's size is accepted as signed.
            const ByteArray info = AddAlgorithmPrefix(h);
            ok = !info.empty() && SgRSA::ValidateSignature(info.data(), Len(info), n.data(), Len(n), e.data(), Len(e),
                                                           FSignature.data(), Len(FSignature));
        } else {
            ok = SgRSA::ValidateSignature(h.data(), Len(h), n.data(), Len(n), e.data(), Len(e), FSignature.data(),
                                          Len(FSignature));
        }
        break;
    case RSAType::rsapktPSS: {
        if (!CompareContent(format, RSA_KEY_FORMAT_PKCS1) && !CompareContent(format, RSA_KEY_FORMAT_PSS)) {
            Fail(SInvalidKeyMaterialType);
        }
        int32_t hash = 0, salt = 0, trailer = 0, mgf = 0;
        // The true argument selects the verifying defaults, so a key without trailer or MGF
        // properties is accepted with trailer 1 and MGF1.
        PSSSettings(true, hash, salt, trailer, mgf);
        ok = !FSignature.empty() && SgRSA::VerifyPSS(h.data(), Len(h), hash, salt, n.data(), Len(n), e.data(), Len(e),
                                                     FSignature.data(), Len(FSignature));
        break;
    }
    default: throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, String());
    }
    return ok ? pkvrSuccess : pkvrInvalidSignature;
}

// ----- size estimate ---------------------------------------------------------------------------------

int64_t TVrBuiltInRSAPublicKeyCrypto::EstimateOutputSize(const void*, int64_t InSize,
                                                         TSgBuiltInPublicKeyOperation Operation) {
    if ((Operation == Op::pkoSign || Operation == Op::pkoVerify) &&
        (FCryptoType == RSAType::rsapktPKCS1 || FCryptoType == RSAType::rsapktPSS)) {
        Fail(SOnlyDetachedSigningSupported);
    }
    // The modulus length in bytes bounds the output of all the operations. Without a key it is 0,
    // so any non-empty input to encrypt or decrypt is refused.
    const auto k = static_cast<int64_t>(KeyProp(KEYPROP_RSA_M).size());
    if ((Operation == Op::pkoEncrypt || Operation == Op::pkoDecrypt) && InSize > k) {
        Fail(SInputTooLong);
    }
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 256-byte modulus leaves room for 245.
    if (Operation == Op::pkoSign && FInputIsHash && InSize > k - 11) {
        Fail(SInputTooLong);
    }
    return k;
}

}  // namespace vr
