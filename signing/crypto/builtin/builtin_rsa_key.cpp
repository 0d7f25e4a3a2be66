// The built-in RSA key.
#include "signing/crypto/builtin/builtin_rsa_key.h"

#include <cstring>

#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace {

using KeyFormat = TSgBuiltInRSACryptoKeyFormat;

[[noreturn]] void KeyError(int32_t code, const char16_t* message) { throw EVrCryptoKeyError(code, message); }

// The SgRSA calls take 32-bit lengths, so an array measured here has to stay below 2^31 bytes for
// the cast to keep its value.
int32_t Len(const ByteArray& a) { return static_cast<int32_t>(a.size()); }

}  // namespace

// Gives integers one canonical length: 00 00 01 00 01 becomes 01 00 01, while a value of nothing
// but zeros, or an empty one, becomes the single byte 00. Because empty turns into 00, a caller
// for whom empty means absent has to test for that first, as TrimParams does for FD.
ByteArray TrimParam(const ByteArray& Value) {
    std::size_t i = 0;
    while (i < Value.size() && Value[i] == 0) {
        ++i;
    }
    if (i == Value.size()) {
        return ByteArray{0x00};
    }
    return ByteArray(Value.begin() + static_cast<std::ptrdiff_t>(i), Value.end());
}

// Decides whether a mask generation function and a hash may be used together. ALG_MGF1 leaves the
// hash open and fits all of them; the others are tied to one hash, so ALG_MGF1_SHA256 passes with
// 0x7104 and fails with 0x7101. An unknown MGF constant is refused whatever the hash.
bool IsConsistentMGF(int32_t MGFAlgorithm, int32_t HashAlgorithm) {
    switch (MGFAlgorithm) {
    case ALG_MGF1: return true;
    case ALG_MGF1_SHA1: return HashAlgorithm == 0x7101;
    case ALG_MGF1_SHA224: return HashAlgorithm == 0x7107;
    case ALG_MGF1_SHA256: return HashAlgorithm == 0x7104;
    case ALG_MGF1_SHA384: return HashAlgorithm == 0x7105;
    case ALG_MGF1_SHA512: return HashAlgorithm == 0x7106;
    case ALG_MGF1_RIPEMD160: return HashAlgorithm == 0x7109;
    case ALG_MGF1_WHIRLPOOL: return HashAlgorithm == 0x710D;
    default: return false;
    }
}

// ----- life ------------------------------------------------------------------------------------------

TVrBuiltInRSACryptoKey::TVrBuiltInRSACryptoKey(TVrCustomCryptoProvider* CryptoProvider)
    : TVrBuiltInCryptoKey(CryptoProvider) {
    // Reset also creates the first FAntiTimingParams, which has no initializer of its own. CopyTo
    // dereferences that pointer without a null test, so this call must stay.
    TVrBuiltInRSACryptoKey::Reset();
    // Set here and not in Reset, since the flag is a caller's choice of encoding that has to last
    // through the Reset at the start of each import.
    FRawPublicKey = false;
}

TVrBuiltInRSACryptoKey::~TVrBuiltInRSACryptoKey() {
    // Secrets do not outlive the key.
    ReleaseArray(FKeyBlob, true);
    ReleaseArray(FD, true);
}

// A one-entry cache keyed by the blob's content. The shared pointer is returned by value, so a
// signer keeps its parsed key alive even if Reset, ClearSecret or another blob replaces FParsed
// meanwhile.
std::shared_ptr<const TVrRSAPrivateKey> TVrBuiltInRSACryptoKey::ParsedPrivateKey(const ByteArray& Blob) {
    const int32_t size = static_cast<int32_t>(Blob.size());
    std::lock_guard<std::mutex> lock(FParsedLock);
    if (!FParsed || !FParsed->SameBlob(Blob.data(), size)) {
        auto parsed = std::make_shared<TVrRSAPrivateKey>();
        // Load runs before the move, and only a fully parsed key is published. A failed load
        // stores null, so the next call with the same blob tries again instead of reusing a
        // half-filled object.
        FParsed = parsed->Load(Blob.data(), size) ? std::move(parsed) : nullptr;
    }
    return FParsed;
}

void TVrBuiltInRSACryptoKey::Reset() {
    {
        // The lock covers only the cache pointer. The other fields are changed without it, so
        // resetting a key while another thread uses it needs outside synchronization.
        std::lock_guard<std::mutex> lock(FParsedLock);
        FParsed.reset();
    }
    TVrBuiltInCryptoKey::Reset();
    FSecretKey = false;
    FPublicKey = false;
    ReleaseArray(FKeyBlob, true);
    ReleaseArray(FPublicKeyBlob);
    ReleaseArray(FM);
    ReleaseArray(FE);
    ReleaseArray(FD, true);
    FPEMEncode = false;
    FStrLabel.clear();
    FSaltSize = 20;
    FHashAlgorithm = ALG_SHA1;
    FMGFAlgorithm = ALG_MGF1;
    FTrailerField = 1;
    FKeyFormat = KeyFormat::rsaPKCS1;
    // A fresh object rather than a reset one: clones may still use the old pair.
    FAntiTimingParams = std::make_shared<TVrRSAAntiTimingParams>();
}

int32_t TVrBuiltInRSACryptoKey::GetAlgorithm() { return ALG_PK_RSA; }

bool TVrBuiltInRSACryptoKey::GetIsValid() {
    // Without a private part there is no blob to examine, so a public or empty key counts as
    // valid.
    if (!FSecretKey) {
        return true;
    }
    return SgRSA::IsValidKey(FKeyBlob.data(), Len(FKeyBlob));
}

// ----- helpers ---------------------------------------------------------------------------------------

void TVrBuiltInRSACryptoKey::InitAntiTimingParams() {
    // The new pair is prepared completely before it replaces the old one. Clones that share the
    // old object keep it, and it is never re-initialized under them with another n and e.
    auto fresh = std::make_shared<TVrRSAAntiTimingParams>();
    fresh->Init(FM, FE);
    FAntiTimingParams = std::move(fresh);
}

// Encodes FM and FE into FPublicKeyBlob in two passes, one for the size and one for the bytes. The
// result is built in a local array, so a failed encoding throws with the previous blob still in
// place.
void TVrBuiltInRSACryptoKey::RecalculatePublicKeyBlob(bool Raw) {
    int32_t size = 0;
    // The size is asked for the SubjectPublicKeyInfo form even when Raw is set. That form wraps
    // the bare one and is longer, so the buffer suits both: for a 2048-bit n with e = 65537 it is
    // 294 bytes against 270.
    SgRSA::EncodePublicKey(FM.data(), Len(FM), FE.data(), Len(FE), OID_RSA_ENCRYPTION, nullptr, size, false);
    // At least one byte is allocated, so the second call gets a real pointer and is not taken for
    // another size query.
    ByteArray blob(static_cast<std::size_t>(size > 0 ? size : 1));
    size = Len(blob);
    if (!SgRSA::EncodePublicKey(FM.data(), Len(FM), FE.data(), Len(FE), OID_RSA_ENCRYPTION, blob.data(), size, Raw)) {
        KeyError(ERROR_CP_KEY_PRIMITIVE_FAILED, SPrimitiveOperationFailed);
    }
    // Cuts the buffer to the length actually written, which matters most for the shorter raw form.
    blob.resize(static_cast<std::size_t>(size));
    FPublicKeyBlob = std::move(blob);
}

void TVrBuiltInRSACryptoKey::TrimParams() {
    FM = TrimParam(FM);
    FE = TrimParam(FE);
    // An empty FD means there is no private exponent. Trimming it would yield the byte 00, which
    // KEYPROP_RSA_D would then report and Equals would compare as a value.
    if (!FD.empty()) {
        ByteArray d = TrimParam(FD);
        ReleaseArray(FD, true);
        FD = std::move(d);
    }
}

// ----- generation ------------------------------------------------------------------------------------

void TVrBuiltInRSACryptoKey::Generate(int32_t Bits, TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    // The limit is tested before Reset, so a refused size leaves the present key untouched. A
    // maximum of 0 or less means no limit; with 4096, a request for 4096 passes and 8192 throws.
    if (FCryptoProvider) {
        const int32_t max = FCryptoProvider->Options().MaxPublicKeySize();
        if (max > 0 && max < Bits) {
            throw EVrBuiltInCryptoProviderError(ERROR_CP_PUBLIC_KEY_TOO_LONG, SPublicKeyTooLong);
        }
    }
    bool platform = false;
    if (auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(FCryptoProvider)) {
        const TVrBuiltInCryptoProviderOptions& o = prov->BuiltInOptions();
        // With platform generation switched on, the external generator is chosen if it is
        // supported, and also if it is not but rollback is off. Only unsupported together with
        // rollback leads to the built-in generator, so a caller who forbids rollback is not
        // switched over silently.
        platform =
            o.UsePlatformKeyGeneration && (SgRSA::ExternalGenerationSupported() || !o.RollbackToBuiltInKeyGeneration);
    }
    Reset();
    // The built-in generator draws primes coprime to e (gcd(e, p-1) = gcd(e, q-1) = 1) and p != q.
    auto generate = [platform, Bits](void* m, int32_t& ms, void* e, int32_t& es, void* d, int32_t& ds, void* b,
                                     int32_t& bs) {
        return platform ? SgRSA::ExternalGenerate(Bits, m, ms, e, es, d, ds, b, bs)
                        : SgRSA::Generate(Bits, m, ms, e, es, d, ds, b, bs);
    };
    int32_t ms = 0, es = 0, ds = 0, bs = 0;
    // Null buffers make this a size query; the key itself is drawn by the second call.
    generate(nullptr, ms, nullptr, es, nullptr, ds, nullptr, bs);
    if (ms <= 0 || es <= 0 || ds <= 0 || bs <= 0) {
        throw EVrCryptoProviderError(ERROR_CP_KEY_GENERATION_FAILED, SKeyGenerationFailed);
    }
    FM.assign(static_cast<std::size_t>(ms), 0);
    FE.assign(static_cast<std::size_t>(es), 0);
    FD.assign(static_cast<std::size_t>(ds), 0);
    FKeyBlob.assign(static_cast<std::size_t>(bs), 0);
    if (!generate(FM.data(), ms, FE.data(), es, FD.data(), ds, FKeyBlob.data(), bs)) {
        Reset();
        throw EVrCryptoProviderError(ERROR_CP_KEY_GENERATION_FAILED, SKeyGenerationFailed);
    }
    // The second call may report shorter lengths than the first, so the arrays are cut to what was
    // written.
    FM.resize(static_cast<std::size_t>(ms));
    FE.resize(static_cast<std::size_t>(es));
    FD.resize(static_cast<std::size_t>(ds));
    FKeyBlob.resize(static_cast<std::size_t>(bs));
    // Trimming comes before the steps that read FM and FE. GetBits also counts the bytes of FM: a
    // 2048-bit n with a leading 00 is 257 bytes and would be reported as 2056 bits.
    TrimParams();
    FSecretKey = true;
    FPublicKey = true;
    RecalculatePublicKeyBlob(false);
    InitAntiTimingParams();
}

// ----- import and export -----------------------------------------------------------------------------

void TVrBuiltInRSACryptoKey::ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName*) {
    const bool raw = FRawPublicKey;  // survives Reset
    // Reset releases the key's arrays before Buffer is decoded, so Buffer must not point into this
    // same key. A failed import therefore leaves an empty key, not the former one.
    Reset();
    ByteArray oid;
    int32_t ms = 0, es = 0;
    // This first pass only fetches lengths, and its outcome is judged by ms and es. Both passes
    // must use the same raw value, since it selects the encoding expected in Buffer.
    SgRSA::DecodePublicKey(Buffer, Size, nullptr, ms, nullptr, es, oid, raw);
    if (ms <= 0 || es <= 0) {
        Reset();
        KeyError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidPublicKey);
    }
    FM.assign(static_cast<std::size_t>(ms), 0);
    FE.assign(static_cast<std::size_t>(es), 0);
    if (!SgRSA::DecodePublicKey(Buffer, Size, FM.data(), ms, FE.data(), es, oid, raw)) {
        Reset();
        KeyError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidPublicKey);
    }
    FM.resize(static_cast<std::size_t>(ms));
    FE.resize(static_cast<std::size_t>(es));
    FPublicKey = true;
    // Keeps the imported bytes for now; ExportPublic replaces them with a fresh encoding of n and
    // e.
    FPublicKeyBlob = CloneArray(Buffer, Size);
    TrimParams();
    InitAntiTimingParams();
}

void TVrBuiltInRSACryptoKey::ImportSecret(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName*) {
    Reset();
    int32_t ms = 0, es = 0, ds = 0;
    SgRSA::DecodePrivateKey(Buffer, Size, nullptr, ms, nullptr, es, nullptr, ds);
    if (ms <= 0 || es <= 0 || ds <= 0) {
        Reset();
        KeyError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidSecretKey);
    }
    FM.assign(static_cast<std::size_t>(ms), 0);
    FE.assign(static_cast<std::size_t>(es), 0);
    FD.assign(static_cast<std::size_t>(ds), 0);
    if (!SgRSA::DecodePrivateKey(Buffer, Size, FM.data(), ms, FE.data(), es, FD.data(), ds)) {
        Reset();
        KeyError(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidSecretKey);
    }
    FSecretKey = true;
    FPublicKey = true;
    // The exact input is kept because ExportSecret hands it out and GetIsValid checks it; neither
    // rebuilds it from n, e and d.
    FKeyBlob = CloneArray(Buffer, Size);
    TrimParams();
    // The private blob holds n and e but no public encoding, so one is made here from the trimmed
    // values.
    RecalculatePublicKeyBlob(false);
    InitAntiTimingParams();
}

namespace {

// Size is both input and output. For a 294-byte blob, Size 0 or a null Buffer only sets Size to
// 294, Size 200 throws, and Size 512 copies the bytes and sets Size to 294.
void ExportBlob(const ByteArray& blob, void* Buffer, int32_t& Size) {
    if (Size == 0 || Buffer == nullptr) {
        Size = Len(blob);
        return;
    }
    if (Size < Len(blob)) {
        throw EVrCryptoKeyError(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    if (!blob.empty()) {
        std::memcpy(Buffer, blob.data(), blob.size());
    }
    Size = Len(blob);
}

}  // namespace

void TVrBuiltInRSACryptoKey::ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName*) {
    // Rebuilt on each call, size queries included, so a changed raw flag takes effect at once. The
    // flag must stay the same between asking for the size and fetching the bytes.
    RecalculatePublicKeyBlob(FRawPublicKey);
    ExportBlob(FPublicKeyBlob, Buffer, Size);
}

void TVrBuiltInRSACryptoKey::ExportSecret(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName*) {
    ExportBlob(FKeyBlob, Buffer, Size);
}

// ----- clones ----------------------------------------------------------------------------------------

void TVrBuiltInRSACryptoKey::CopyTo(TVrBuiltInRSACryptoKey& Target, bool WithSecret) const {
    Target.FKeyBlob = WithSecret ? CloneArray(FKeyBlob) : ByteArray{};
    Target.FPublicKeyBlob = CloneArray(FPublicKeyBlob);
    Target.FM = CloneArray(FM);
    Target.FE = CloneArray(FE);
    Target.FD = WithSecret ? CloneArray(FD) : ByteArray{};
    Target.FPassphrase = FPassphrase;
    Target.FPEMEncode = FPEMEncode;
    Target.FStrLabel = CloneArray(FStrLabel);
    Target.FSaltSize = FSaltSize;
    Target.FHashAlgorithm = FHashAlgorithm;
    Target.FMGFAlgorithm = FMGFAlgorithm;
    Target.FTrailerField = FTrailerField;
    Target.FPublicKey = FPublicKey;
    // A public clone gets neither blob nor d, so the flag has to be cleared with them.
    Target.FSecretKey = WithSecret && FSecretKey;
    Target.RecalculatePublicKeyBlob(false);
    // The same n and e: the clone goes on with this key's blinding pair (its lock hands each pair out
    // once) instead of preparing one of its own, and with the blob already parsed.
    if (FAntiTimingParams->Initialized()) {
        Target.FAntiTimingParams = FAntiTimingParams;
    } else {
        Target.InitAntiTimingParams();
    }
    if (WithSecret) {
        // Locks the source, whose cache other threads may be replacing. The target needs no lock
        // because Clone and ClonePublic have not handed it out yet.
        std::lock_guard<std::mutex> lock(FParsedLock);
        Target.FParsed = FParsed;
    }
}

TVrCustomCryptoKey* TVrBuiltInRSACryptoKey::Clone(TVrRelativeDistinguishedName*) {
    // The unique_ptr frees the new key if CopyTo throws; after release the caller owns it.
    auto key = std::make_unique<TVrBuiltInRSACryptoKey>(FCryptoProvider);
    CopyTo(*key, true);
    return key.release();
}

TVrCustomCryptoKey* TVrBuiltInRSACryptoKey::ClonePublic(TVrRelativeDistinguishedName*) {
    auto key = std::make_unique<TVrBuiltInRSACryptoKey>(FCryptoProvider);
    CopyTo(*key, false);
    return key.release();
}

void TVrBuiltInRSACryptoKey::ClearSecret() {
    {
        std::lock_guard<std::mutex> lock(FParsedLock);
        // The parsed form holds the private key too, so clearing the blob and d alone would not be
        // enough. The public part, its blob and the blinding pair stay usable.
        FParsed.reset();
    }
    ReleaseArray(FKeyBlob, true);
    ReleaseArray(FD, true);
    FSecretKey = false;
}

// ----- properties ------------------------------------------------------------------------------------

ByteArray TVrBuiltInRSACryptoKey::GetKeyProp(const ByteArray& PropID, const ByteArray& Default) {
    if (CompareContent(PropID, KEYPROP_KEY_FORMAT)) {
        switch (FKeyFormat) {
        case KeyFormat::rsaOAEP: return CloneArray(RSA_KEY_FORMAT_OAEP);
        case KeyFormat::rsaPSS: return CloneArray(RSA_KEY_FORMAT_PSS);
        default: return CloneArray(RSA_KEY_FORMAT_PKCS1);
        }
    }
    if (CompareContent(PropID, KEYPROP_HASH_ALGORITHM)) {
        return GetOIDByHashAlgorithm(FHashAlgorithm);
    }
    if (CompareContent(PropID, KEYPROP_MGF_ALGORITHM)) {
        return GetOIDByAlgorithm(FMGFAlgorithm);
    }
    if (CompareContent(PropID, KEYPROP_TRAILER_FIELD)) {
        return GetBufferFromInteger(FTrailerField);
    }
    if (CompareContent(PropID, KEYPROP_SALT_SIZE)) {
        return GetBufferFromInteger(FSaltSize);
    }
    if (CompareContent(PropID, KEYPROP_STRLABEL)) {
        return CloneArray(FStrLabel);
    }
    if (CompareContent(PropID, KEYPROP_RSA_RAW_KEY)) {
        return GetBufferFromBool(FRawPublicKey);
    }
    if (CompareContent(PropID, KEYPROP_RSA_M)) {
        return CloneArray(FM);
    }
    if (CompareContent(PropID, KEYPROP_RSA_E)) {
        return CloneArray(FE);
    }
    if (CompareContent(PropID, KEYPROP_RSA_D)) {
        return CloneArray(FD);
    }
    return Default;
}

void TVrBuiltInRSACryptoKey::SetKeyProp(const ByteArray& PropID, const ByteArray& Value) {
    if (CompareContent(PropID, KEYPROP_KEY_FORMAT)) {
        if (CompareContent(Value, RSA_KEY_FORMAT_OAEP)) {
            FKeyFormat = KeyFormat::rsaOAEP;
        } else if (CompareContent(Value, RSA_KEY_FORMAT_PSS)) {
            FKeyFormat = KeyFormat::rsaPSS;
        } else {
            FKeyFormat = KeyFormat::rsaPKCS1;
        }
    } else if (CompareContent(PropID, KEYPROP_HASH_ALGORITHM)) {
        FHashAlgorithm = GetHashAlgorithmByOID(Value);
    } else if (CompareContent(PropID, KEYPROP_MGF_ALGORITHM)) {
        FMGFAlgorithm = GetAlgorithmByOID(Value, false);
    } else if (CompareContent(PropID, KEYPROP_TRAILER_FIELD)) {
        FTrailerField = GetIntegerPropFromBuffer(Value, 0);
    } else if (CompareContent(PropID, KEYPROP_SALT_SIZE)) {
        FSaltSize = GetIntegerPropFromBuffer(Value, 0);
    } else if (CompareContent(PropID, KEYPROP_STRLABEL)) {
        FStrLabel = CloneArray(Value);
    } else if (CompareContent(PropID, KEYPROP_RSA_RAW_KEY)) {
        // Only the single byte 01 turns the raw form on. ImportPublic reads the flag to choose its
        // decoder, so it has to be set before a bare RSAPublicKey is imported.
        FRawPublicKey = Value.size() == 1 && Value[0] == 1;
    } else if (CompareContent(PropID, KEYPROP_RSA_M) || CompareContent(PropID, KEYPROP_RSA_E)) {
        (CompareContent(PropID, KEYPROP_RSA_M) ? FM : FE) = CloneArray(Value);
        // n and e arrive in separate calls, so the key counts as public only once both are
        // present.
        FPublicKey = !FM.empty() && !FE.empty();
        RecalculatePublicKeyBlob(FRawPublicKey);
        InitAntiTimingParams();
    } else if (CompareContent(PropID, KEYPROP_RSA_D)) {
        ReleaseArray(FD, true);
        FD = CloneArray(Value);
        // This is the only branch that raises the secret flag, so n and e have to be set before d.
        // FKeyBlob is not built from the three integers.
        FSecretKey = !FM.empty() && !FE.empty() && !FD.empty();
    }
}

bool TVrBuiltInRSACryptoKey::Equals(TVrCustomCryptoKey* Source, bool, TVrRelativeDistinguishedName*) {
    if (!Source || Source->GetAlgorithm() != GetAlgorithm()) {
        return false;
    }
    // Stands in for a property the other key does not know. It also equals an empty d, so two
    // public keys can match, while a secret key differs from its own public clone.
    const ByteArray none;
    return CompareContent(Source->GetKeyProp(KEYPROP_MGF_ALGORITHM, none), GetKeyProp(KEYPROP_MGF_ALGORITHM, none)) &&
           CompareContent(Source->GetKeyProp(KEYPROP_KEY_FORMAT, none), GetKeyProp(KEYPROP_KEY_FORMAT, none)) &&
           CompareContent(Source->GetKeyProp(KEYPROP_RSA_M, none), FM) &&
           CompareContent(Source->GetKeyProp(KEYPROP_RSA_E, none), FE) &&
           CompareContent(Source->GetKeyProp(KEYPROP_RSA_D, none), FD);
}

}  // namespace vr
