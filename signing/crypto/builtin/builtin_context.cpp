// The built-in operation context: worker creation, context properties, size estimates and cloning.
#include "signing/crypto/builtin/builtin_context.h"

#include "signing/crypto/builtin/builtin_cipher_factory.h"
#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/builtin/builtin_public_key_crypto.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SymMode = TSgBuiltInSymmetricCryptoMode;
using SymPadding = TSgBuiltInSymmetricCipherPadding;

// ----- numbering conversions -------------------------------------------------------------------------

int32_t ConvertSymmetricCipherMode(TSgBuiltInSymmetricCryptoMode Mode) {
    // A mode without a row here is reported as CRYPTO_MODE_DEFAULT and raises no error.
    switch (Mode) {
    case SymMode::cmECB: return CRYPTO_MODE_ECB;
    case SymMode::cmCBC: return CRYPTO_MODE_CBC;
    case SymMode::cmCFB8: return CRYPTO_MODE_CFB8;
    case SymMode::cmCTR: return CRYPTO_MODE_CTR;
    case SymMode::cmCCM: return CRYPTO_MODE_CCM;
    case SymMode::cmGCM: return CRYPTO_MODE_GCM;
    case SymMode::cmAEADChaCha20Poly1305: return CRYPTO_MODE_AEAD_CHACHA20_POLY1305;
    default: return CRYPTO_MODE_DEFAULT;
    }
}

// The reverse mapping. An unknown number becomes cmDefault without an exception, so a new mode
// needs a row in both functions to survive a round trip.
TSgBuiltInSymmetricCryptoMode ConvertSymmetricCipherMode(int32_t Mode) {
    switch (Mode) {
    case CRYPTO_MODE_ECB: return SymMode::cmECB;
    case CRYPTO_MODE_CBC: return SymMode::cmCBC;
    case CRYPTO_MODE_CFB8: return SymMode::cmCFB8;
    case CRYPTO_MODE_CTR: return SymMode::cmCTR;
    case CRYPTO_MODE_CCM: return SymMode::cmCCM;
    case CRYPTO_MODE_GCM: return SymMode::cmGCM;
    case CRYPTO_MODE_AEAD_CHACHA20_POLY1305: return SymMode::cmAEADChaCha20Poly1305;
    default: return SymMode::cmDefault;
    }
}

int32_t ConvertSymmetricCipherPadding(TSgBuiltInSymmetricCipherPadding Padding) {
    switch (Padding) {
    case SymPadding::cpPKCS5: return CRYPTO_PADDING_PKCS5;
    case SymPadding::cpANSIX923: return CRYPTO_PADDING_ANSIX923;
    default: return CRYPTO_PADDING_NONE;
    }
}

// An unknown number means no padding. SetPadding passes its argument through here, so a wrong
// number switches padding off and does not throw.
TSgBuiltInSymmetricCipherPadding ConvertSymmetricCipherPadding(int32_t Padding) {
    switch (Padding) {
    case CRYPTO_PADDING_PKCS5: return SymPadding::cpPKCS5;
    case CRYPTO_PADDING_ANSIX923: return SymPadding::cpANSIX923;
    default: return SymPadding::cpNone;
    }
}

namespace {

using Err = EVrBuiltInCryptoProviderError;

// These helpers are marked noreturn, so a caller can test a pointer, call one of them and use the
// pointer afterwards without another return.
[[noreturn]] void ErrSym() { throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotASymmetricCipherContext); }
[[noreturn]] void ErrRC4() { throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARC4Context); }
[[noreturn]] void ErrMode() { throw Err(ERROR_CP_INVALID_MODE_OR_PADDING, SInvalidCipherMode); }
[[noreturn]] void ErrCtx() { throw Err(ERROR_CP_INVALID_CONTEXT, SInvalidContext); }
// The rejected value is put into the message as text, so the caller can see which one was refused.
[[noreturn]] void ErrValue(const ByteArray& v) {
    throw Err(ERROR_CP_UNSUPPORTED_PROPERTY, SUnsupportedPropertyValueStr, BinaryToString(v));
}

// Property identifiers are matched by their bytes, not by which array object they are.
bool Is(const ByteArray& a, const ByteArray& b) { return CompareContent(a, b); }

}  // namespace

// ----- construction ----------------------------------------------------------------------------------

TVrBuiltInCryptoContext::TVrBuiltInCryptoContext(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                                 TVrCustomCryptoProvider* Prov, TVrRelativeDistinguishedName* Params)
    : TVrCustomCryptoContext(Prov) {
    // The base class has to receive the provider first, because Init reads FProvider.
    Init(Algorithm, Mode, Params, Key);
}

// The unnamed second array is ignored. The identifier is turned into an algorithm number, and from
// there both constructors share Init.
TVrBuiltInCryptoContext::TVrBuiltInCryptoContext(const ByteArray& AlgOID, const ByteArray&, int32_t Mode,
                                                 TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov,
                                                 TVrRelativeDistinguishedName* Params)
    : TVrCustomCryptoContext(Prov) {
    const int32_t alg = GetAlgorithmByOID(AlgOID, true);
    // Stopping here lets the message show the identifier; Init could only report the number.
    if (alg == ALG_UNKNOWN) {
        throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(AlgOID));
    }
    Init(alg, Mode, Params, Key);
}

// Defined here, where the public-key worker's type is complete.
TVrBuiltInCryptoContext::~TVrBuiltInCryptoContext() = default;

// Chooses the symmetric, public-key or hash family from the algorithm number, creates the matching
// worker with its key, and then applies Params one by one. The context type must be set before
// that last step, because SetContextProp decides by it.
void TVrBuiltInCryptoContext::Init(int32_t Algorithm, int32_t Mode, TVrRelativeDistinguishedName* Params,
                                   TVrCustomCryptoKey* Key) {
    // Symmetric and public-key contexts leave Init with the operation still undefined.
    // EstimateOutputSize refuses a public-key context in that state.
    FContextType = TSgBuiltInCryptoContextType::cctUndefined;
    FOperation = TSgBuiltInCryptoContextOperation::ccoUndefined;
    if (IsSymmetricKeyAlgorithm(Algorithm)) {
        // The cast gives null for a null provider as well as for one of another type, so both end
        // in the same error.
        auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(FProvider);
        if (!prov) {
            throw Err(ERROR_CP_INVALID_PROVIDER, SInvalidCryptoProvider);
        }
        auto factory = prov->CreateSymmetricCryptoFactory();
        // The value -1 stands for "no MAC algorithm given" and selects the factory call without
        // one. A property value of 0 is different from -1 and so still selects the three-argument
        // call.
        int32_t macAlg = -1;
        if (Params) {
            const int32_t i = Params->IndexOf(CTXPROP_MACALGORITHM);
            if (i >= 0) {
                macAlg = GetIntegerPropFromBuffer(Params->GetValues(i), 0);
            }
        }
        const SymMode mode = ConvertSymmetricCipherMode(Mode);
        FSymCrypto =
            macAlg == -1 ? factory->CreateInstance(Algorithm, mode) : factory->CreateInstance(Algorithm, macAlg, mode);
        // The support check before every Init step makes this rare: a supported identifier without a
        // worker class (the generic symmetric key) cannot run an operation.
        if (!FSymCrypto) {
            throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
        }
        // Sym() tests this field, so symmetric properties in Params would be refused if it were
        // set after the loop below.
        FContextType = TSgBuiltInCryptoContextType::cctSymCrypto;
        FSymCrypto->SetKeyMaterial(Key);
    } else if (IsPublicKeyAlgorithm(Algorithm)) {
        // The length limit is tested before the algorithm, so an oversized key is reported as too
        // long even when the algorithm has no worker.
        CheckKeyLength(Key);
        // Only RSA (0x7401) has a worker; the other public-key identifiers are answered as unsupported.
        if (Algorithm != ALG_PK_RSA) {
            throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
        }
        auto worker = std::make_unique<TVrBuiltInRSAPublicKeyCrypto>();
        worker->SetKeyMaterial(Key);
        worker->SetCryptoProvider(FProvider);
        // With another kind of provider the worker keeps its own setting for this option. That is
        // no error here, unlike in the symmetric branch.
        if (auto* prov = dynamic_cast<TVrBuiltInCryptoProvider*>(FProvider)) {
            worker->SetAutoVerifyCreatedSignatures(prov->BuiltInOptions().AutoVerifyCreatedSignatures);
        }
        // The context takes ownership only once the worker is configured; if a step above throws,
        // the local pointer frees it.
        FPKICrypto = std::move(worker);
        FContextType = TSgBuiltInCryptoContextType::cctPKICrypto;
    } else if (IsHashAlgorithm(Algorithm) || IsMACAlgorithm(Algorithm)) {
        // A null key fails the cast too, so a MAC cannot be started without a key. A plain hash
        // skips this test and its Key argument is not used.
        if (IsMACAlgorithm(Algorithm) && !dynamic_cast<TVrBuiltInMACKey*>(Key)) {
            throw Err(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
        }
        // A plain hash gets neither Params nor Key here, but its Params still reach it through the
        // property loop below. A MAC sees Params in both places.
        FHashFunction = std::make_unique<TVrBuiltInHashFunction>(
            Algorithm, IsMACAlgorithm(Algorithm) ? Params : nullptr, IsMACAlgorithm(Algorithm) ? Key : nullptr);
        FContextType = TSgBuiltInCryptoContextType::cctHash;
        // A hash context has only one possible operation, so it is set at once.
        FOperation = TSgBuiltInCryptoContextOperation::ccoHash;
    } else {
        throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
    }
    FAlgorithm = Algorithm;
    if (Params) {
        // A failing property fails the constructor; the members, the worker among them, free themselves.
        for (int32_t i = 0; i < Params->GetCount(); ++i) {
            // Properties are applied in list order, so a later entry can override an earlier one.
            // In a symmetric context the MAC algorithm entry was already used above, and
            // SetContextProp ignores it.
            SetContextProp(Params->GetOIDs(i), Params->GetValues(i));
        }
    }
}

// A limit of zero or less means no limit, and a missing key or provider skips the test. With a
// limit of 4096, a 4096-bit key passes and a 4097-bit key throws.
void TVrBuiltInCryptoContext::CheckKeyLength(TVrCustomCryptoKey* Key) {
    if (FProvider && Key) {
        const int32_t max = FProvider->Options().MaxPublicKeySize();
        if (max > 0 && Key->GetBits() > max) {
            throw Err(ERROR_CP_PUBLIC_KEY_TOO_LONG, SPublicKeyTooLong);
        }
    }
}

// The common gate to the symmetric worker: it either returns a usable reference or throws. The
// flag only chooses which error is raised.
TVrBuiltInSymmetricCrypto& TVrBuiltInCryptoContext::Sym(bool rc4Error) {
    if (FContextType != TSgBuiltInCryptoContextType::cctSymCrypto || !FSymCrypto) {
        if (rc4Error) {
            ErrRC4();
        }
        ErrSym();
    }
    return *FSymCrypto;
}

// ----- simple properties -----------------------------------------------------------------------------

int32_t TVrBuiltInCryptoContext::GetAlgorithmClass() { return FProvider->GetAlgorithmClass(FAlgorithm); }

// A context without a key size, such as a hash, answers 0 and does not throw. So does a public-key
// worker that has no key yet.
int32_t TVrBuiltInCryptoContext::GetKeySize() {
    switch (FContextType) {
    case TSgBuiltInCryptoContextType::cctSymCrypto: return FSymCrypto->KeySize();
    case TSgBuiltInCryptoContextType::cctPKICrypto:
        return FPKICrypto && FPKICrypto->KeyMaterial() ? FPKICrypto->KeyMaterial()->GetBits() : 0;
    default: return 0;
    }
}

void TVrBuiltInCryptoContext::SetKeySize(int32_t) { throw Err(ERROR_CP_READ_ONLY_PROPERTY, SCannotChangeROProperty); }

// Throws for contexts that are not symmetric, because Sym() does.
int32_t TVrBuiltInCryptoContext::GetBlockSize() { return Sym().BlockSize(); }

void TVrBuiltInCryptoContext::SetBlockSize(int32_t) { throw Err(ERROR_CP_READ_ONLY_PROPERTY, SCannotChangeROProperty); }

// The result is in bits, so EstimateOutputSize divides it by 8: SHA-256 gives 256 here and 32
// bytes there.
int32_t TVrBuiltInCryptoContext::GetDigestSize() {
    if (FContextType != TSgBuiltInCryptoContextType::cctHash) {
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAHashContext);
    }
    return TVrBuiltInHashFunction::GetDigestSizeBits(FHashFunction->Algorithm());
}

void TVrBuiltInCryptoContext::SetDigestSize(int32_t) {
    throw Err(ERROR_CP_READ_ONLY_PROPERTY, SCannotChangeROProperty);
}

int32_t TVrBuiltInCryptoContext::GetMode() { return ConvertSymmetricCipherMode(Sym().Mode()); }

void TVrBuiltInCryptoContext::SetMode(int32_t) { throw Err(ERROR_CP_READ_ONLY_PROPERTY, SCannotChangeROProperty); }

int32_t TVrBuiltInCryptoContext::GetPadding() { return ConvertSymmetricCipherPadding(Sym().Padding()); }

void TVrBuiltInCryptoContext::SetPadding(int32_t Value) { Sym().SetPadding(ConvertSymmetricCipherPadding(Value)); }

// ----- context properties ----------------------------------------------------------------------------

ByteArray TVrBuiltInCryptoContext::GetContextProp(const ByteArray& PropID, const ByteArray& Default) {
    // A hash or MAC context answers for its own properties, so none of the rows below apply to it.
    if (FContextType == TSgBuiltInCryptoContextType::cctHash) {
        return FHashFunction->GetHashFunctionProp(PropID, Default);
    }
    const bool isSym = FContextType == TSgBuiltInCryptoContextType::cctSymCrypto;
    if (Is(PropID, CTXPROP_SKIP_KEYSTREAM_BYTES)) {
        // The pointer is null both for a context that is not symmetric and for a cipher other than
        // RC4, so one test covers the two cases.
        auto* rc4 = isSym ? dynamic_cast<TVrBuiltInRC4SymmetricCrypto*>(FSymCrypto.get()) : nullptr;
        if (!rc4) {
            ErrRC4();
        }
        return GetBufferFromInteger(rc4->SkipKeystreamBytes());
    }
    if (Is(PropID, CTXPROP_CTR_LITTLE_ENDIAN)) {
        return GetBufferFromBool(Sym().CTRLittleEndian());
    }
    if (Is(PropID, CTXPROP_PADDING_TYPE)) {
        switch (Sym().Padding()) {
        case SymPadding::cpPKCS5: return BUILTIN_PADDING_PKCS5;
        case SymPadding::cpANSIX923: return BUILTIN_PADDING_ANSIX923;
        // No padding is reported as an empty array, which SetContextProp reads back as cpNone.
        default: return {};
        }
    }
    const bool aeadNonceOrTag = Is(PropID, CTXPROP_AEAD_NONCE) || Is(PropID, CTXPROP_AEAD_TAG_SIZE);
    if (aeadNonceOrTag || Is(PropID, CTXPROP_AEAD_ASSOCIATED_DATA)) {
        TVrBuiltInSymmetricCrypto& s = Sym();
        // These three properties have a meaning only in the two AEAD modes handled here; in
        // another mode the request is an error and Default is not returned.
        if (s.Mode() != SymMode::cmGCM && s.Mode() != SymMode::cmCCM) {
            ErrMode();
        }
        if (Is(PropID, CTXPROP_AEAD_NONCE)) {
            return CloneArray(s.Nonce());
        }
        if (Is(PropID, CTXPROP_AEAD_TAG_SIZE)) {
            return GetBufferFromInteger(s.TagSize());
        }
        // The property is a flag that tells whether associated data is in use, not the data
        // itself.
        return GetBufferFromBool(s.AssociatedData());
    }
    if (Is(PropID, CTXPROP_CCM_A_SIZE) || Is(PropID, CTXPROP_CCM_PAYLOAD_SIZE)) {
        TVrBuiltInSymmetricCrypto& s = Sym();
        // CCM puts the payload length into its first authenticated block, so both sizes must be
        // known before data is processed. GCM authenticates its lengths at the end and has no such
        // properties here.
        if (s.Mode() != SymMode::cmCCM) {
            ErrMode();
        }
        return GetBufferFromInteger(
            static_cast<int32_t>(Is(PropID, CTXPROP_CCM_A_SIZE) ? s.AssociatedDataSize() : s.PayloadSize()));
    }
    if (Is(PropID, CTXPROP_CHACHA20_COUNTER) || Is(PropID, CTXPROP_AEADCHACHA20POLY1305_AAD) ||
        Is(PropID, CTXPROP_AEADCHACHA20POLY1305_TAG) || Is(PropID, CTXPROP_AEADCHACHA20POLY1305_MODE)) {
        ErrSym();  // no ChaCha20 workers are built in
    }
    if (Is(PropID, CTXPROP_GOST_28147_1989_PARAMSET) || Is(PropID, CTXPROP_GOST_28147_1989_PARAMETERS) ||
        Is(PropID, CTXPROP_GOST_28147_USE_KEY_MESHING)) {
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAGOST2814789Context);
    }
    // The public-key rows (RSA is the only public-key worker).
    const bool isPK = FContextType == TSgBuiltInCryptoContextType::cctPKICrypto && FPKICrypto;
    // Null for a context that is not public-key as well as for a worker that is not RSA, so a row
    // that tests only this pointer covers both.
    auto* rsa = isPK ? dynamic_cast<TVrBuiltInRSAPublicKeyCrypto*>(FPKICrypto.get()) : nullptr;
    using RSAType = TSgBuiltInRSAPublicKeyCryptoType;
    if (Is(PropID, CTXPROP_USE_ALGORITHM_PREFIX)) {
        if (!rsa) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARSAContext);
        }
        return GetBufferFromBool(rsa->UseAlgorithmPrefix());
    }
    if (Is(PropID, CTXPROP_INPUT_IS_HASH)) {
        if (!isPK) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAPKIContext);
        }
        return GetBufferFromBool(FPKICrypto->InputIsHash());
    }
    if (Is(PropID, CTXPROP_HASH_ALGORITHM)) {
        // Other contexts get an empty array, not an error and not the caller's Default.
        if (!rsa) {
            return {};
        }
        // The SSL3 type is reported by its own identifier, because the setter selects that type by
        // the identifier and leaves the hash algorithm untouched.
        return rsa->CryptoType() == RSAType::rsapktSSL3 ? CloneArray(OID_ID_SSL_HASH)
                                                        : GetOIDByHashAlgorithm(rsa->HashAlgorithm());
    }
    if (Is(PropID, CTXPROP_HASH_FUNC_OID)) {
        // There are three outcomes: empty outside public-key contexts, an error for a worker that
        // is not RSA, and a copy of the identifier for RSA.
        if (!isPK) {
            return {};
        }
        if (!rsa) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARSAContext);
        }
        return CloneArray(rsa->HashFuncOID());
    }
    if (Is(PropID, CTXPROP_ALG_SCHEME) || Is(PropID, CTXPROP_SALT_SIZE) || Is(PropID, CTXPROP_TRAILER_FIELD) ||
        Is(PropID, CTXPROP_MGF_ALGORITHM)) {
        if (!isPK) {
            ErrCtx();
        }
        if (!rsa) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARSAContext);
        }
        if (Is(PropID, CTXPROP_ALG_SCHEME)) {
            switch (rsa->CryptoType()) {
            case RSAType::rsapktOAEP: return CloneArray(BUILTIN_SCHEME_OAEP);
            case RSAType::rsapktPSS: return CloneArray(BUILTIN_SCHEME_PSS);
            // Types without a case, rsapktSSL3 among them, are reported as PKCS1.
            default: return CloneArray(BUILTIN_SCHEME_PKCS1);
            }
        }
        if (Is(PropID, CTXPROP_SALT_SIZE)) {
            return GetBufferFromInteger(rsa->SaltSize());
        }
        if (Is(PropID, CTXPROP_TRAILER_FIELD)) {
            return GetBufferFromInteger(rsa->TrailerField());
        }
        // The other three identifiers have returned by now, so this is the mask generation
        // algorithm.
        return GetOIDByAlgorithm(rsa->MGFAlgorithm());
    }
    if (Is(PropID, CTXPROP_ECDSA_PLAIN)) {
        if (!isPK) {
            ErrCtx();
        }
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAECDSAContext);  // no ECDSA worker is built in
    }
    if (Is(PropID, CTXPROP_GOST_3410_UKM) || Is(PropID, CTXPROP_GOST_3410_EPHEMERAL_KEY) ||
        Is(PropID, CTXPROP_GOST_3410_CEK_MAC)) {
        if (!isPK) {
            ErrCtx();
        }
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAGOST341001Context);  // no GOST worker is built in
    }
    // Default is returned only for an identifier that no row above knows; a known one that does
    // not fit the context has thrown or returned an empty array.
    return Default;
}

// Follows the same rows as GetContextProp, so a new property belongs in both. Init calls it for
// each entry of Params, and an exception here makes the construction fail.
void TVrBuiltInCryptoContext::SetContextProp(const ByteArray& PropID, const ByteArray& Value) {
    if (FContextType == TSgBuiltInCryptoContextType::cctHash) {
        FHashFunction->SetHashFunctionProp(PropID, Value);
        return;
    }
    const bool isSym = FContextType == TSgBuiltInCryptoContextType::cctSymCrypto;
    if (Is(PropID, CTXPROP_SKIP_KEYSTREAM_BYTES)) {
        auto* rc4 = isSym ? dynamic_cast<TVrBuiltInRC4SymmetricCrypto*>(FSymCrypto.get()) : nullptr;
        if (!rc4) {
            ErrRC4();
        }
        // The worker only stores the number, so it has to be set before the keystream is started.
        rc4->SetSkipKeystreamBytes(GetIntegerPropFromBuffer(Value, 0));
        return;
    }
    if (Is(PropID, CTXPROP_CTR_LITTLE_ENDIAN)) {
        Sym().SetCTRLittleEndian(GetBoolFromBuffer(Value, false));
        return;
    }
    if (Is(PropID, CTXPROP_PADDING_TYPE)) {
        TVrBuiltInSymmetricCrypto& s = Sym();
        if (Value.empty()) {
            s.SetPadding(SymPadding::cpNone);
        } else if (Is(Value, BUILTIN_PADDING_PKCS5)) {
            s.SetPadding(SymPadding::cpPKCS5);
        } else if (Is(Value, BUILTIN_PADDING_ANSIX923)) {
            s.SetPadding(SymPadding::cpANSIX923);
        } else {
            // An unknown padding identifier is refused, whereas SetPadding turns an unknown number
            // into no padding.
            ErrValue(Value);
        }
        return;
    }
    if (Is(PropID, CTXPROP_AEAD_NONCE) || Is(PropID, CTXPROP_AEAD_TAG_SIZE) ||
        Is(PropID, CTXPROP_AEAD_ASSOCIATED_DATA)) {
        TVrBuiltInSymmetricCrypto& s = Sym();
        if (s.Mode() != SymMode::cmGCM && s.Mode() != SymMode::cmCCM) {
            ErrMode();
        }
        if (Is(PropID, CTXPROP_AEAD_NONCE)) {
            // The worker gets its own copy, so a later change to the caller's array does not alter
            // the nonce.
            s.SetNonce(CloneArray(Value));
        } else if (Is(PropID, CTXPROP_AEAD_TAG_SIZE)) {
            s.SetTagSize(GetIntegerPropFromBuffer(Value, 0));
        } else {
            // This only switches associated data on or off; its bytes are not passed as a
            // property.
            s.SetAssociatedData(GetBoolFromBuffer(Value, false));
        }
        return;
    }
    if (Is(PropID, CTXPROP_CCM_A_SIZE) || Is(PropID, CTXPROP_CCM_PAYLOAD_SIZE)) {
        TVrBuiltInSymmetricCrypto& s = Sym();
        if (s.Mode() != SymMode::cmCCM) {
            ErrMode();
        }
        const int64_t v = GetIntegerPropFromBuffer(Value, 0);
        if (Is(PropID, CTXPROP_CCM_A_SIZE)) {
            s.SetAssociatedDataSize(v);
        } else {
            s.SetPayloadSize(v);
        }
        return;
    }
    if (Is(PropID, CTXPROP_CHACHA20_COUNTER) || Is(PropID, CTXPROP_AEADCHACHA20POLY1305_AAD) ||
        Is(PropID, CTXPROP_AEADCHACHA20POLY1305_TAG) || Is(PropID, CTXPROP_AEADCHACHA20POLY1305_MODE)) {
        ErrSym();
    }
    if (Is(PropID, CTXPROP_GOST_28147_1989_PARAMSET) || Is(PropID, CTXPROP_GOST_28147_1989_PARAMETERS) ||
        Is(PropID, CTXPROP_GOST_28147_USE_KEY_MESHING)) {
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAGOST2814789Context);
    }
    // The public-key rows (RSA is the only public-key worker).
    const bool isPK = FContextType == TSgBuiltInCryptoContextType::cctPKICrypto && FPKICrypto;
    auto* rsa = isPK ? dynamic_cast<TVrBuiltInRSAPublicKeyCrypto*>(FPKICrypto.get()) : nullptr;
    using RSAType = TSgBuiltInRSAPublicKeyCryptoType;
    if (Is(PropID, CTXPROP_USE_ALGORITHM_PREFIX)) {
        if (!rsa) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARSAContext);
        }
        rsa->SetUseAlgorithmPrefix(GetBoolFromBuffer(Value, false));
        return;
    }
    if (Is(PropID, CTXPROP_INPUT_IS_HASH)) {
        if (!isPK) {
            throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAPKIContext);
        }
        FPKICrypto->SetInputIsHash(GetBoolFromBuffer(Value, false));
        return;
    }
    if (Is(PropID, CTXPROP_HASH_ALGORITHM)) {
        // Without an RSA worker the value is dropped silently, so one parameter list can serve
        // different kinds of context.
        if (rsa) {
            if (Is(Value, OID_ID_SSL_HASH)) {
                rsa->SetCryptoType(RSAType::rsapktSSL3);
            } else {
                // This replaces a PSS or OAEP scheme that was set earlier. A list that carries
                // both properties must place the scheme after the hash algorithm.
                rsa->SetCryptoType(RSAType::rsapktPKCS1);
                rsa->SetHashAlgorithm(GetHashAlgorithmByOID(Value));
            }
        }
        return;
    }
    if (Is(PropID, CTXPROP_HASH_FUNC_OID)) {
        if (isPK) {
            if (!rsa) {
                throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotARSAContext);
            }
            rsa->SetHashFuncOID(Value);
        }
        return;
    }
    if (Is(PropID, CTXPROP_ALG_SCHEME) || Is(PropID, CTXPROP_SALT_SIZE) || Is(PropID, CTXPROP_TRAILER_FIELD) ||
        Is(PropID, CTXPROP_MGF_ALGORITHM)) {
        // These four throw outside an RSA context, unlike the two hash properties above, which are
        // ignored outside public-key contexts.
        if (!isPK) {
            ErrCtx();
        }
        if (!rsa) {
            throw Err(ERROR_CP_INVALID_CONTEXT, SNotARSAContext);
        }
        if (Is(PropID, CTXPROP_ALG_SCHEME)) {
            if (Is(Value, BUILTIN_SCHEME_PKCS1)) {
                rsa->SetCryptoType(RSAType::rsapktPKCS1);
            } else if (Is(Value, BUILTIN_SCHEME_OAEP)) {
                rsa->SetCryptoType(RSAType::rsapktOAEP);
            } else if (Is(Value, BUILTIN_SCHEME_PSS)) {
                rsa->SetCryptoType(RSAType::rsapktPSS);
            } else {
                // An unknown scheme throws and leaves the current type unchanged.
                ErrValue(Value);
            }
        } else if (Is(PropID, CTXPROP_SALT_SIZE)) {
            rsa->SetSaltSize(GetIntegerPropFromBuffer(Value, 0));
        } else if (Is(PropID, CTXPROP_TRAILER_FIELD)) {
            rsa->SetTrailerField(GetIntegerPropFromBuffer(Value, 0));
        } else {
            rsa->SetMGFAlgorithm(GetAlgorithmByOID(Value, false));
        }
        return;
    }
    if (Is(PropID, CTXPROP_ECDSA_PLAIN)) {
        throw Err(ERROR_CP_INVALID_CONTEXT, SNotAECDSAContext);
    }
    if (Is(PropID, CTXPROP_GOST_3410_UKM) || Is(PropID, CTXPROP_GOST_3410_EPHEMERAL_KEY) ||
        Is(PropID, CTXPROP_GOST_3410_CEK_MAC)) {
        throw Err(ERROR_CP_WRONG_CONTEXT_KIND, SNotAGOST341001Context);
    }
    // "hash-algorithm", "hash-func-oid" and unknown identifiers: ignored outside public-key contexts.
}

// ----- sizes and cloning -----------------------------------------------------------------------------

int64_t TVrBuiltInCryptoContext::EstimateOutputSize(int64_t InSize) {
    // Gives a buffer size in bytes before the data is processed. For symmetric ciphers it is an
    // estimate that may exceed the real output.
    switch (FContextType) {
    case TSgBuiltInCryptoContextType::cctSymCrypto: {
        // A block size of zero is treated as 1, which avoids a division by zero and leaves the
        // size unrounded.
        const int64_t b = FSymCrypto->BlockSize() > 0 ? FSymCrypto->BlockSize() : 1;
        // Rounds up to whole blocks. With b = 16, an input of 20 gives (19 / 16 + 1) * 16 = 32,
        // and 16 gives 16. An input of 0 also gives 16, because -1 / 16 is 0 in C++; with b = 1 it
        // gives 0.
        int64_t n = ((InSize - 1) / b + 1) * b;
        const int32_t padding = GetPadding();
        if (FOperation == TSgBuiltInCryptoContextOperation::ccoEncrypt &&
            (padding == CRYPTO_PADDING_PKCS5 || padding == CRYPTO_PADDING_ANSIX923)) {
            // Padding adds a full block when the input already ends on a block boundary, so 16
            // bytes become 32. An input of 20 is estimated at 48 although 32 are enough.
            n += b;
        }
        return n;
    }
    case TSgBuiltInCryptoContextType::cctPKICrypto: {
        using PKOp = TSgBuiltInPublicKeyOperation;
        using Ctx = TSgBuiltInCryptoContextOperation;
        // Left without a value on purpose of the switch: each case assigns it, and the default
        // case throws and does not return.
        PKOp op;
        switch (FOperation) {
        case Ctx::ccoEncrypt: op = PKOp::pkoEncrypt; break;
        case Ctx::ccoDecrypt: op = PKOp::pkoDecrypt; break;
        case Ctx::ccoSign: op = PKOp::pkoSign; break;
        case Ctx::ccoVerify: op = PKOp::pkoVerify; break;
        case Ctx::ccoSignDetached: op = PKOp::pkoSignDetached; break;
        case Ctx::ccoVerifyDetached: op = PKOp::pkoVerifyDetached; break;
        default: ErrCtx();
        }
        return FPKICrypto->EstimateOutputSize(InSize, op);
    }
    // The digest length does not depend on the input, so InSize plays no part.
    case TSgBuiltInCryptoContextType::cctHash: return GetDigestSize() / 8;
    default: ErrCtx();
    }
}

// Copies a running hash or MAC so that both contexts can go on from the same point. The unnamed
// argument is ignored, and cipher and public-key contexts are refused.
TVrCustomCryptoContext* TVrBuiltInCryptoContext::Clone(TVrRelativeDistinguishedName*) {
    if (FContextType != TSgBuiltInCryptoContextType::cctHash) {
        throw Err(ERROR_CP_CANNOT_CLONE_CONTEXT, SCannotCloneContext);
    }
    // The new context comes from the provider with the same algorithm and key material, but it
    // starts with an empty hash state.
    TVrCustomCryptoContext* fresh = FProvider->HashInit(FAlgorithm, FHashFunction->KeyMaterial(), nullptr, {}, nullptr);
    auto* ctx = dynamic_cast<TVrBuiltInCryptoContext*>(fresh);
    if (!ctx) {
        // The provider created this context, so it is given back to the provider before the throw;
        // otherwise it would be left behind.
        FProvider->ReleaseCryptoContext(fresh);
        ErrCtx();
    }
    // Replaces the empty state with a copy of the current one. If "ab" was already hashed, adding
    // "c" to either context gives the digest of "abc" without affecting the other.
    ctx->FHashFunction = FHashFunction->Clone();
    return ctx;
}

}  // namespace vr
