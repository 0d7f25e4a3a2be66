// The built-in provider: support table, keys, contexts and the dispatch of every step to the worker.
#include "signing/crypto/builtin/builtin_provider.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/builtin/builtin_cipher_factory.h"
#include "signing/crypto/builtin/builtin_context.h"
#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/builtin/builtin_public_key_crypto.h"
#include "signing/crypto/builtin/builtin_rsa_key.h"
#include "signing/crypto/builtin/builtin_symmetric_key.h"
#include "signing/crypto/names/rdn.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/local_time.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

// Turns algorithm numbers or OIDs into keys and contexts, and passes the cryptographic work to the
// worker a context holds. A caller creates a key, opens a context with an Init step, feeds it with
// Update steps and ends with Final. The Init steps meet in FinishInit; the later ones go through
// CheckContext first, which refuses contexts of other providers. Keys and contexts are listed
// under one lock when the options ask for storing, and what is still listed is freed at Deinit.
// Random numbers come from one generator with its own lock.
const ByteArray BUILTIN_SCHEME_PKCS1 = CreateByteArrayConst("pkcs#1");
const ByteArray BUILTIN_PADDING_PKCS5 = CreateByteArrayConst("pkcs#5");
const ByteArray BUILTIN_PADDING_ANSIX923 = CreateByteArrayConst("ansix923");
const ByteArray BUILTIN_SCHEME_OAEP = CreateByteArrayConst("oaep");
const ByteArray BUILTIN_SCHEME_PSS = CreateByteArrayConst("pss");

using Err = EVrBuiltInCryptoProviderError;
using CtxType = TSgBuiltInCryptoContextType;
using CtxOp = TSgBuiltInCryptoContextOperation;

// ----- options ---------------------------------------------------------------------------------------

void TVrBuiltInCryptoProviderOptions::Init() {
    TVrCustomCryptoProviderOptions::Init();
    UsePlatformKeyGeneration = false;
    RollbackToBuiltInKeyGeneration = true;
    UseTimingAttackProtection = true;
    AutoVerifyCreatedSignatures = true;
    AlignEncryptedDataToKeyLength = true;
}

void TVrBuiltInCryptoProviderOptions::Assign(const TVrCustomCryptoProviderOptions& Options) {
    TVrCustomCryptoProviderOptions::Assign(Options);
    // Options of another class give null here: the base fields are copied and the five fields of
    // this class keep the values they had.
    if (const auto* o = dynamic_cast<const TVrBuiltInCryptoProviderOptions*>(&Options)) {
        UsePlatformKeyGeneration = o->UsePlatformKeyGeneration;
        RollbackToBuiltInKeyGeneration = o->RollbackToBuiltInKeyGeneration;
        UseTimingAttackProtection = o->UseTimingAttackProtection;
        AutoVerifyCreatedSignatures = o->AutoVerifyCreatedSignatures;
        AlignEncryptedDataToKeyLength = o->AlignEncryptedDataToKeyLength;
    }
}

// ----- life ------------------------------------------------------------------------------------------

TVrBuiltInCryptoProvider::TVrBuiltInCryptoProvider() : TVrBuiltInCryptoProvider(nullptr) {}

TVrBuiltInCryptoProvider::TVrBuiltInCryptoProvider(const TVrCustomCryptoProviderOptions* Options) {
    // The base constructor made base options; this class brings its own (see CreateOptions).
    FOptions.reset(CreateOptions());
    // The caller's options are copied into the provider's own object, so the caller keeps what it
    // passed; null leaves the fresh options as they are.
    if (Options) {
        FOptions->Assign(*Options);
    }
    // Inside a constructor a virtual call lands on this class's version, so an Init or
    // CreateOptions overridden in a derived provider takes no part here.
    Init();
}

TVrBuiltInCryptoProvider::~TVrBuiltInCryptoProvider() { Deinit(); }

// The result is a new object owned by the caller; the constructor hands it to FOptions.
TVrCustomCryptoProviderOptions* TVrBuiltInCryptoProvider::CreateOptions() {
    return new TVrBuiltInCryptoProviderOptions();
}

// Empties the lists without deleting what they point to, so it belongs on a new provider or after
// Deinit. Clearing the flag at the end lets the next Deinit do its work again.
void TVrBuiltInCryptoProvider::Init() {
    FKeys.clear();
    FContexts.clear();
    FRandom = std::make_unique<TVrRandom>();
    FRandomAccess = std::make_unique<TVrSharedResource>();
    FLock = std::make_unique<TVrSharedResource>();
    deinitialized_ = false;
}

void TVrBuiltInCryptoProvider::Deinit() {
    // The destructor calls Deinit too, so it may run a second time after an explicit call. By then
    // FLock is gone and the Clear methods would dereference null.
    if (deinitialized_) {
        return;
    }
    deinitialized_ = true;
    // Both Clear methods lock through FLock, so they must run before it is reset below.
    ClearKeys();
    ClearContexts();
    FRandom.reset();
    FRandomAccess.reset();
    FLock.reset();
}

void TVrBuiltInCryptoProvider::ClearKeys() {
    TVrSharedWriteGuard guard(*FLock);
    for (TVrCustomCryptoKey* k : FKeys) {
        // The hook gets the key while it is still alive, and here under the list lock; ReleaseKey
        // calls it outside that lock.
        DoDestroyObject(k);
        delete k;
    }
    FKeys.clear();
}

// Frees the contexts that were stored and not released. With StoreKeys off nothing was listed, so
// contexts left open then are not reached from here.
void TVrBuiltInCryptoProvider::ClearContexts() {
    TVrSharedWriteGuard guard(*FLock);
    for (TVrBuiltInCryptoContext* c : FContexts) {
        DoDestroyObject(c);
        delete c;
    }
    FContexts.clear();
}

// The place where a derived provider swaps its set of ciphers. The support test and the property
// lookup each ask for a fresh factory per call, so an override takes effect in both.
std::unique_ptr<TVrBuiltInSymmetricCryptoFactory> TVrBuiltInCryptoProvider::CreateSymmetricCryptoFactory() {
    return std::make_unique<TVrBuiltInSymmetricCryptoFactory>();
}

void TVrBuiltInCryptoProvider::SetAsDefault() { DoSetAsDefault(CryptoProviderClassOf<TVrBuiltInCryptoProvider>()); }

TVrCustomCryptoProvider* TVrBuiltInCryptoProvider::GetDefaultInstance() { return BuiltInCryptoProvider(); }

// ----- support questions -----------------------------------------------------------------------------

namespace {

// RSA to DH is tested as a numeric range, so an identifier numbered between the two counts as
// supported. This answers for identifiers only: of the public-key ones, InternalCreateKey makes a
// key for RSA alone.
bool IsBuiltInPublicKeyAlgorithm(int32_t a) {
    return (a >= ALG_PK_RSA && a <= ALG_PK_DH) || a == ALG_PK_ECDH || a == ALG_PK_GOST_R3410_2001;
}

}  // namespace

// Sorts the identifier into a family (symmetric, hash or MAC, public-key) and asks that family's
// own source. The mode has no influence on the answer, and an identifier of no family gets false.
bool TVrBuiltInCryptoProvider::IsAlgorithmSupported(int32_t Algorithm, int32_t) {
    if (IsSymmetricKeyAlgorithm(Algorithm)) {
        // The generic identifier is accepted here without asking the factory about a cipher.
        if (Algorithm == ALG_SYMMETRIC_GENERIC) {
            return true;
        }
        return CreateSymmetricCryptoFactory()->IsAlgorithmSupported(Algorithm);
    }
    if (IsHashAlgorithm(Algorithm) || IsMACAlgorithm(Algorithm)) {
        // Generic HMAC is accepted directly; the other hashes and MACs depend on what the hash
        // function class supports.
        return Algorithm == ALG_HMAC_GENERIC || TVrBuiltInHashFunction::IsAlgorithmSupported(Algorithm);
    }
    if (IsPublicKeyAlgorithm(Algorithm)) {
        return IsBuiltInPublicKeyAlgorithm(Algorithm);
    }
    return false;
}

bool TVrBuiltInCryptoProvider::IsAlgorithmSupported(const ByteArray& AlgOID, const ByteArray&, int32_t Mode) {
    // An OID that maps to no known number gives false and not an exception; the algorithm
    // parameters are ignored.
    const int32_t alg = GetAlgorithmByOID(AlgOID, true);
    return alg != ALG_UNKNOWN && IsAlgorithmSupported(alg, Mode);
}

bool TVrBuiltInCryptoProvider::IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode,
                                                    TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName*) {
    // These operations are settled before the algorithm and key are looked at, so they get the
    // same answer even with an unknown algorithm and a null key.
    if (IsAlgorithmIndependentOperation(Operation)) {
        return Operation != CRYPTO_OP_INDEPENDENT_12;
    }
    // Both are answered with no for whatever algorithm and key. SignInit and VerifyInit do not ask
    // this method; they check the algorithm alone.
    if (Operation == CRYPTO_OP_SIGN || Operation == CRYPTO_OP_VERIFY) {
        return false;
    }
    if (!IsAlgorithmSupported(Algorithm, Mode)) {
        return false;
    }
    // Hashing and key creation can go without a key, so they are settled before the null test. An
    // operation handled below it is refused when no key is given.
    if (Operation == CRYPTO_OP_HASH || Operation == CRYPTO_OP_CREATE_KEY) {
        return true;
    }
    if (!Key) {
        return false;
    }
    // The key must be both secret and exportable; a secret key that may not be exported is refused
    // as well.
    if (IsSecretKeyOperation(Operation) && !(Key->IsSecret() && Key->IsExportable())) {
        return false;
    }
    // DSA and ECDSA are pure signature schemes, with no encryption to offer even when the
    // algorithm itself is supported.
    if ((Operation == CRYPTO_OP_ENCRYPT || Operation == CRYPTO_OP_DECRYPT) &&
        (Algorithm == ALG_PK_DSA || Algorithm == ALG_PK_ECDSA)) {
        return false;
    }
    return true;
}

bool TVrBuiltInCryptoProvider::IsOperationSupported(int32_t Operation, const ByteArray& AlgOID, const ByteArray&,
                                                    int32_t Mode, TVrCustomCryptoKey* Key,
                                                    TVrRelativeDistinguishedName* Params) {
    // An unknown OID is not refused here but passed on as ALG_UNKNOWN, so that
    // algorithm-independent operations still get their usual answer.
    return IsOperationSupported(Operation, GetAlgorithmByOID(AlgOID, true), Mode, Key, Params);
}

ByteArray TVrBuiltInCryptoProvider::GetAlgorithmProperty(int32_t Algorithm, int32_t, const ByteArray& PropID) {
    if (IsHashAlgorithm(Algorithm) || IsMACAlgorithm(Algorithm)) {
        // The digest size is the one property known for hashes and MACs, given in bits: 256 for
        // SHA-256. Another property raises an error here, while a symmetric algorithm answers it
        // with an empty array.
        if (CompareContent(PropID, ALGPROP_DIGEST_SIZE)) {
            return GetBufferFromInteger(GetDigestSizeBits(Algorithm));
        }
        throw EVrCryptoProviderError(ERROR_CP_UNKNOWN_ALGORITHM_PROPERTY, SUnknownAlgorithmPropertyStr,
                                     BinaryToString(PropID));
    }
    // Public-key and unknown identifiers end here, whichever property was asked for.
    if (!IsSymmetricKeyAlgorithm(Algorithm)) {
        throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
    }
    const bool keySize = CompareContent(PropID, ALGPROP_DEFAULT_KEY_SIZE);
    const bool blockSize = CompareContent(PropID, ALGPROP_BLOCK_SIZE);
    if (!keySize && !blockSize) {
        return {};
    }
    int32_t keyLen = 0;
    int32_t blockLen = 0;
    // One call fills both lengths; the property asked for then picks which of them is returned.
    CreateSymmetricCryptoFactory()->GetDefaultKeyAndBlockLengths(Algorithm, keyLen, blockLen);
    return GetBufferFromInteger(keySize ? keyLen : blockLen);
}

ByteArray TVrBuiltInCryptoProvider::GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray&, int32_t Mode,
                                                         const ByteArray& PropID) {
    const int32_t alg = GetAlgorithmByOID(AlgOID, true);
    if (alg == ALG_UNKNOWN) {
        // The support test turns an unknown OID into false, but here there is no value to return,
        // so it raises an error that names the OID.
        throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(AlgOID));
    }
    return GetAlgorithmProperty(alg, Mode, PropID);
}

int32_t TVrBuiltInCryptoProvider::GetAlgorithmClass(int32_t Algorithm) {
    // Tested before the symmetric family, so that these two cannot be classed as block ciphers by
    // the test below.
    if (Algorithm == ALG_RC4 || Algorithm == ALG_IDENTITY) {
        return CRYPTO_CLASS_STREAM;
    }
    if (IsSymmetricKeyAlgorithm(Algorithm)) {
        return CRYPTO_CLASS_BLOCK;
    }
    if (IsPublicKeyAlgorithm(Algorithm)) {
        return CRYPTO_CLASS_PUBLICKEY;
    }
    if (IsHashAlgorithm(Algorithm) || IsMACAlgorithm(Algorithm)) {
        return CRYPTO_CLASS_HASH;
    }
    return CRYPTO_CLASS_UNKNOWN;
}

int32_t TVrBuiltInCryptoProvider::GetAlgorithmClass(const ByteArray& AlgOID, const ByteArray&) {
    const int32_t alg = GetAlgorithmByOID(AlgOID, true);
    return alg == ALG_UNKNOWN ? CRYPTO_CLASS_UNKNOWN : GetAlgorithmClass(alg);
}

// ----- keys ------------------------------------------------------------------------------------------

TVrCustomCryptoKey* TVrBuiltInCryptoProvider::InternalCreateKey(int32_t Algorithm, int32_t Mode,
                                                                TVrRelativeDistinguishedName* Params,
                                                                const ByteArray& AlgParams, const ByteArray& AlgOID) {
    // The OID form of CreateKey passes ALG_UNKNOWN and lets the OID supply the number. When a
    // number is given, the OID has no say in which key class is chosen.
    if (Algorithm == ALG_UNKNOWN) {
        Algorithm = GetAlgorithmByOID(AlgOID, true);
    }
    // Holds the key until it is set up, so that an exception from SetMode or SetKeyProp frees the
    // half-made key.
    std::unique_ptr<TVrCustomCryptoKey> key;
    if (IsSymmetricKeyAlgorithm(Algorithm)) {
        // The key gets an OID either way: a copy of the caller's, or the one looked up for the
        // number when the caller gave none.
        key = std::make_unique<TVrBuiltInSymmetricCryptoKey>(
            this, AlgOID.empty() ? GetOIDByAlgorithm(Algorithm) : CloneArray(AlgOID), AlgParams);
    } else if (IsMACAlgorithm(Algorithm)) {
        // The key is not told which MAC it is for: the identifier, OID and algorithm parameters
        // are dropped, and one class serves the whole MAC family.
        key = std::make_unique<TVrBuiltInMACKey>(this);
    } else if (Algorithm == ALG_PK_RSA) {
        // The only public-key key class built in; the other public-key identifiers stay unsupported.
        key = std::make_unique<TVrBuiltInRSACryptoKey>(this);
    } else {
        throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, Algorithm);
    }
    key->SetMode(Mode);
    if (Params) {
        for (int32_t i = 0; i < Params->GetCount(); ++i) {
            key->SetKeyProp(Params->GetOIDs(i), Params->GetValues(i));
        }
    }
    TVrCustomCryptoKey* result = key.release();
    // With storing off the provider keeps no pointer to the key, so Deinit will not free it and
    // the caller has to release it. With storing on, a key not released lives until Deinit.
    if (FOptions->StoreKeys()) {
        TVrSharedWriteGuard guard(*FLock);
        FKeys.push_back(result);
    }
    DoCreateObject(result);
    return result;
}

TVrCustomCryptoKey* TVrBuiltInCryptoProvider::CreateKey(int32_t Algorithm, int32_t Mode,
                                                        TVrRelativeDistinguishedName* Params) {
    return InternalCreateKey(Algorithm, Mode, Params, {}, {});
}

TVrCustomCryptoKey* TVrBuiltInCryptoProvider::CreateKey(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                        TVrRelativeDistinguishedName* Params) {
    return InternalCreateKey(ALG_UNKNOWN, 0, Params, AlgParams, AlgOID);
}

TVrCustomCryptoKey* TVrBuiltInCryptoProvider::CloneKey(TVrCustomCryptoKey* Key) {
    // A key this provider does not own is an error here, unlike in ReleaseKey, which returns
    // quietly.
    if (!OwnsObject(Key)) {
        throw Err(ERROR_CP_INVALID_KEY_MATERIAL, SInvalidKeyMaterial);
    }
    TVrCustomCryptoKey* clone = Key->Clone(nullptr);
    if (FOptions->StoreKeys()) {
        TVrSharedWriteGuard guard(*FLock);
        // The search keeps the list free of duplicates: a pointer listed twice would be deleted
        // twice by ClearKeys.
        if (std::find(FKeys.begin(), FKeys.end(), clone) == FKeys.end()) {
            FKeys.push_back(clone);
        }
    }
    DoCreateObject(clone);
    return clone;
}

void TVrBuiltInCryptoProvider::ReleaseKey(TVrCustomCryptoKey*& Key) {
    // A key of another owner is left alone, and the caller's pointer keeps its value, so a pointer
    // that is not null afterwards shows that nothing was released.
    if (!OwnsObject(Key)) {
        return;
    }
    // Called before the delete, so that the hook still sees a live key.
    DoDestroyObject(Key);
    {
        // The lock covers the list and not the delete. For a key that was not stored, the erase
        // finds nothing and changes nothing.
        TVrSharedWriteGuard guard(*FLock);
        FKeys.erase(std::remove(FKeys.begin(), FKeys.end(), Key), FKeys.end());
    }
    delete Key;
    // Clears the one pointer passed by reference; other copies of it now dangle.
    Key = nullptr;
}

void TVrBuiltInCryptoProvider::DeleteKey(TVrCustomCryptoKey*& Key) { ReleaseKey(Key); }

// Unwraps a key. Key with KeyAlgOID and KeyAlgParams does the decryption, while EncKeyAlgOID and
// EncKeyAlgParams describe the key inside. The decrypted bytes become the value of a new key,
// which is created, and stored if so configured, through CreateKey.
TVrCustomCryptoKey* TVrBuiltInCryptoProvider::DecryptKey(const void* EncKey, int32_t EncKeySize,
                                                         const ByteArray& EncKeyAlgOID,
                                                         const ByteArray& EncKeyAlgParams, TVrCustomCryptoKey* Key,
                                                         const ByteArray& KeyAlgOID, const ByteArray& KeyAlgParams,
                                                         TVrRelativeDistinguishedName* Params,
                                                         const TSgProgressFunc& ProgressFunc, void* ProgressData) {
    if (!IsOperationSupported(CRYPTO_OP_DECRYPT_KEY, KeyAlgOID, KeyAlgParams, 0, Key, Params)) {
        throw Err(ERROR_CP_UNSUPPORTED_OPERATION, SDecryptionFailed);
    }
    int32_t n = 0;
    // A first pass with a null output buffer asks for the size of the plain key.
    Decrypt(KeyAlgOID, KeyAlgParams, 0, Key, EncKey, EncKeySize, nullptr, n, Params);
    // The extra byte keeps data() from being null when the size is 0; a null buffer would turn the
    // real decryption below into another size query.
    ByteArray plain(static_cast<size_t>(n > 0 ? n : 0) + 1);
    Decrypt(KeyAlgOID, KeyAlgParams, 0, Key, EncKey, EncKeySize, plain.data(), n, Params, ProgressFunc, ProgressData);
    // The second pass sets n to the length really written, which can be below the queried one once
    // padding is gone. With 32 queried and 24 written, the buffer of 33 bytes shrinks to 24 before
    // it becomes the key value.
    plain.resize(static_cast<size_t>(n > 0 ? n : 0));
    TVrCustomCryptoKey* newKey = CreateKey(EncKeyAlgOID, EncKeyAlgParams, Params);
    newKey->SetValue(plain);
    ReleaseArray(plain, true);
    return newKey;
}

// This provider has no key storage: callers must expect null, and the release and delete methods
// below have nothing to free.
TVrCustomCryptoKeyStorage* TVrBuiltInCryptoProvider::CreateKeyStorage(bool, TVrRelativeDistinguishedName*) {
    return nullptr;
}
void TVrBuiltInCryptoProvider::ReleaseKeyStorage(TVrCustomCryptoKeyStorage*&) {}
void TVrBuiltInCryptoProvider::DeleteKeyStorage(TVrCustomCryptoKeyStorage*&) {}

// ----- Init steps ------------------------------------------------------------------------------------

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::FinishInit(TVrBuiltInCryptoContext* Context, int32_t Operation,
                                                             bool Detached, const void* SigBuffer, int32_t SigSize) {
    // Takes ownership of the raw pointer at once, so that a context refused below, or a worker
    // that throws while starting, does not leak it.
    std::unique_ptr<TVrBuiltInCryptoContext> ctx(Context);
    switch (Operation) {
    case CRYPTO_OP_ENCRYPT:
    case CRYPTO_OP_DECRYPT: {
        const bool enc = Operation == CRYPTO_OP_ENCRYPT;
        if (ctx->ContextType() == CtxType::cctSymCrypto) {
            if (enc) {
                ctx->SymCrypto()->InitializeEncryption();
            } else {
                ctx->SymCrypto()->InitializeDecryption();
            }
        } else if (ctx->ContextType() == CtxType::cctPKICrypto) {
            // Public-key encryption gathers its input in the spool until Final, so it has to start
            // empty.
            ctx->Spool().clear();
        } else {
            // The Init steps check that an algorithm is supported, not that it can encrypt. A hash
            // passes that check, and its context is turned away here.
            throw Err(ERROR_CP_INVALID_ALGORITHM, SInvalidAlgorithm);
        }
        ctx->SetOperation(enc ? CtxOp::ccoEncrypt : CtxOp::ccoDecrypt);
        break;
    }
    case CRYPTO_OP_SIGN:
    case CRYPTO_OP_VERIFY:
        // Signing and verification run on the context's public-key worker.
        if (ctx->ContextType() != CtxType::cctPKICrypto || !ctx->PKICrypto()) {
            throw Err(ERROR_CP_INVALID_ALGORITHM, SInvalidAlgorithm);
        }
        if (Operation == CRYPTO_OP_SIGN) {
            ctx->PKICrypto()->SignInit(Detached);
            ctx->SetOperation(Detached ? CtxOp::ccoSignDetached : CtxOp::ccoSign);
        } else {
            // The signature size decides the kind of verification: 256 bytes handed in make it
            // detached, while size 0 makes it attached and leaves SigBuffer unused as a signature
            // of its own.
            ctx->PKICrypto()->VerifyInit(SigSize != 0, SigBuffer, SigSize);
            ctx->SetOperation(SigSize != 0 ? CtxOp::ccoVerifyDetached : CtxOp::ccoVerify);
        }
        break;
    // HashInit comes through here: hashing has no start step in this method and sets no operation,
    // so the context goes on as its constructor left it.
    default: break;
    }
    TVrBuiltInCryptoContext* result = ctx.release();
    // StoreKeys governs contexts as well as keys. With it off, ReleaseCryptoContext is what frees
    // the context, since Deinit does not know it.
    if (FOptions->StoreKeys()) {
        TVrSharedWriteGuard guard(*FLock);
        FContexts.push_back(result);
    }
    DoCreateObject(result);
    return result;
}

namespace {

[[noreturn]] void UnsupportedAlg(int32_t a) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmInt, a);
}
[[noreturn]] void UnsupportedOID(const ByteArray& oid) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedAlgorithmStr, OIDToStr(oid));
}

}  // namespace

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::EncryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                                              TVrRelativeDistinguishedName* Params,
                                                              const TSgProgressFunc&, void*) {
    // Checked before the context is built, so an unsupported algorithm fails with an error naming
    // it and nothing has to be undone.
    if (!IsAlgorithmSupported(Algorithm, Mode)) {
        UnsupportedAlg(Algorithm);
    }
    return FinishInit(new TVrBuiltInCryptoContext(Algorithm, Mode, Key, this, Params), CRYPTO_OP_ENCRYPT, false,
                      nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::EncryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                              int32_t Mode, TVrCustomCryptoKey* Key,
                                                              TVrRelativeDistinguishedName* Params,
                                                              const TSgProgressFunc&, void*) {
    if (!IsAlgorithmSupported(AlgOID, AlgParams, Mode)) {
        UnsupportedOID(AlgOID);
    }
    // The OID form hands the algorithm parameters on to the context; the number form has none to
    // give.
    return FinishInit(new TVrBuiltInCryptoContext(AlgOID, AlgParams, Mode, Key, this, Params), CRYPTO_OP_ENCRYPT, false,
                      nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::DecryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                                              TVrRelativeDistinguishedName* Params,
                                                              const TSgProgressFunc&, void*) {
    if (!IsAlgorithmSupported(Algorithm, Mode)) {
        UnsupportedAlg(Algorithm);
    }
    // The path is the one of EncryptInit; the operation code alone makes FinishInit start a
    // symmetric worker in the decrypting direction.
    return FinishInit(new TVrBuiltInCryptoContext(Algorithm, Mode, Key, this, Params), CRYPTO_OP_DECRYPT, false,
                      nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::DecryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                              int32_t Mode, TVrCustomCryptoKey* Key,
                                                              TVrRelativeDistinguishedName* Params,
                                                              const TSgProgressFunc&, void*) {
    if (!IsAlgorithmSupported(AlgOID, AlgParams, Mode)) {
        UnsupportedOID(AlgOID);
    }
    return FinishInit(new TVrBuiltInCryptoContext(AlgOID, AlgParams, Mode, Key, this, Params), CRYPTO_OP_DECRYPT, false,
                      nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::SignInit(int32_t Algorithm, TVrCustomCryptoKey* Key, bool Detached,
                                                           TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                                           void*) {
    // Being supported is not enough to sign: a symmetric cipher passes this test and is refused in
    // FinishInit, because its context has no public-key worker.
    if (!IsAlgorithmSupported(Algorithm, 0)) {
        UnsupportedAlg(Algorithm);
    }
    return FinishInit(new TVrBuiltInCryptoContext(Algorithm, 0, Key, this, Params), CRYPTO_OP_SIGN, Detached, nullptr,
                      0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::SignInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                           TVrCustomCryptoKey* Key, bool Detached,
                                                           TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                                           void*) {
    if (!IsAlgorithmSupported(AlgOID, AlgParams, 0)) {
        UnsupportedOID(AlgOID);
    }
    return FinishInit(new TVrBuiltInCryptoContext(AlgOID, AlgParams, 0, Key, this, Params), CRYPTO_OP_SIGN, Detached,
                      nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::VerifyInit(int32_t Algorithm, TVrCustomCryptoKey* Key,
                                                             const void* SigBuffer, int32_t SigSize,
                                                             TVrRelativeDistinguishedName* Params,
                                                             const TSgProgressFunc&, void*) {
    if (!IsAlgorithmSupported(Algorithm, 0)) {
        UnsupportedAlg(Algorithm);
    }
    // The false for Detached has no effect on verification, which takes its kind from SigSize.
    return FinishInit(new TVrBuiltInCryptoContext(Algorithm, 0, Key, this, Params), CRYPTO_OP_VERIFY, false, SigBuffer,
                      SigSize);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::VerifyInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                             TVrCustomCryptoKey* Key, const void* SigBuffer,
                                                             int32_t SigSize, TVrRelativeDistinguishedName* Params,
                                                             const TSgProgressFunc&, void*) {
    if (!IsAlgorithmSupported(AlgOID, AlgParams, 0)) {
        UnsupportedOID(AlgOID);
    }
    return FinishInit(new TVrBuiltInCryptoContext(AlgOID, AlgParams, 0, Key, this, Params), CRYPTO_OP_VERIFY, false,
                      SigBuffer, SigSize);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::HashInit(int32_t Algorithm, TVrCustomCryptoKey* Key,
                                                           TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                                           void*) {
    if (!IsAlgorithmSupported(Algorithm, 0)) {
        UnsupportedAlg(Algorithm);
    }
    // The support test also lets ciphers and public-key algorithms through, so the family is
    // checked on its own; this keeps them from opening a context that HashUpdate would then
    // refuse.
    if (!IsHashAlgorithm(Algorithm) && !IsMACAlgorithm(Algorithm)) {
        throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedHashAlgorithmInt, Algorithm);
    }
    return FinishInit(new TVrBuiltInCryptoContext(Algorithm, 0, Key, this, Params), CRYPTO_OP_HASH, false, nullptr, 0);
}

TVrCustomCryptoContext* TVrBuiltInCryptoProvider::HashInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                                           TVrCustomCryptoKey* Key,
                                                           TVrRelativeDistinguishedName* Params, const TSgProgressFunc&,
                                                           void*) {
    if (!IsAlgorithmSupported(AlgOID, AlgParams, 0)) {
        UnsupportedOID(AlgOID);
    }
    // Resolved a second time to learn the family. The support test above has already ruled out an
    // unknown OID.
    const int32_t alg = GetAlgorithmByOID(AlgOID, true);
    if (!IsHashAlgorithm(alg) && !IsMACAlgorithm(alg)) {
        throw Err(ERROR_CP_UNSUPPORTED_ALGORITHM, SUnsupportedHashAlgorithmInt, alg);
    }
    return FinishInit(new TVrBuiltInCryptoContext(AlgOID, AlgParams, 0, Key, this, Params), CRYPTO_OP_HASH, false,
                      nullptr, 0);
}

// ----- Update and Final steps ------------------------------------------------------------------------

TVrBuiltInCryptoContext* TVrBuiltInCryptoProvider::CheckContext(TVrCustomCryptoContext* Context) const {
    // Null, a context of another class and a context of another provider all fail alike. The test
    // compares instances, so even a second built-in provider cannot continue a context opened by
    // this one.
    auto* ctx = dynamic_cast<TVrBuiltInCryptoContext*>(Context);
    if (!ctx || ctx->CryptoProvider() != this) {
        throw Err(ERROR_CP_INVALID_CONTEXT, SInvalidContext);
    }
    return ctx;
}

namespace {

[[noreturn]] void InvalidContext() { throw Err(ERROR_CP_INVALID_CONTEXT, SInvalidContext); }

// Public-key encryption and decryption take the whole input at Final: Update only collects it (a nil
// output buffer asks for the size, which is 1 as for every step that outputs nothing yet).
void SpoolPublicKeyInput(TVrBuiltInCryptoContext& ctx, const void* InBuffer, int32_t InSize, void* OutBuffer,
                         int32_t& OutSize) {
    // The query returns before the spool is touched, so a caller that first asks for the size and
    // then sends the same input does not add it twice.
    if (!OutBuffer) {
        OutSize = 1;
        return;
    }
    const auto* p = static_cast<const uint8_t*>(InBuffer);
    // Input is appended in call order: updates of 10 and 6 bytes leave 16 in the spool, and both
    // report 0 bytes of output.
    ctx.Spool().insert(ctx.Spool().end(), p, p + InSize);
    OutSize = 0;
}

}  // namespace

void TVrBuiltInCryptoProvider::EncryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize,
                                             void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName*,
                                             const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    // A symmetric worker handles the size query and the output itself; a public-key context just
    // collects. Hash contexts are refused.
    if (ctx->ContextType() == CtxType::cctSymCrypto) {
        ctx->SymCrypto()->EncryptUpdate(InBuffer, InSize, OutBuffer, OutSize);
    } else if (ctx->ContextType() == CtxType::cctPKICrypto) {
        SpoolPublicKeyInput(*ctx, InBuffer, InSize, OutBuffer, OutSize);
    } else {
        InvalidContext();
    }
}

void TVrBuiltInCryptoProvider::DecryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize,
                                             void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName*,
                                             const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    // The same split as in EncryptUpdate, so a ciphertext for a public-key context may arrive in
    // several pieces and is decrypted as a whole in DecryptFinal.
    if (ctx->ContextType() == CtxType::cctSymCrypto) {
        ctx->SymCrypto()->DecryptUpdate(InBuffer, InSize, OutBuffer, OutSize);
    } else if (ctx->ContextType() == CtxType::cctPKICrypto) {
        SpoolPublicKeyInput(*ctx, InBuffer, InSize, OutBuffer, OutSize);
    } else {
        InvalidContext();
    }
}

// Public-key signing and verification: the worker absorbs the input; nothing is output.
void TVrBuiltInCryptoProvider::SignUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize,
                                          void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName*,
                                          const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() != CtxType::cctPKICrypto || !ctx->PKICrypto()) {
        InvalidContext();
    }
    // A size query must not reach the worker, or the same input would be absorbed twice and the
    // signature would cover the wrong data.
    if (!OutBuffer) {
        OutSize = 1;
        return;
    }
    ctx->PKICrypto()->SignUpdate(InBuffer, InSize);
    OutSize = 0;
}

void TVrBuiltInCryptoProvider::VerifyUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize,
                                            void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName*,
                                            const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() != CtxType::cctPKICrypto || !ctx->PKICrypto()) {
        InvalidContext();
    }
    // As in SignUpdate, the query leaves the worker alone, so the data is not counted twice in the
    // check.
    if (!OutBuffer) {
        OutSize = 1;
        return;
    }
    ctx->PKICrypto()->VerifyUpdate(InBuffer, InSize);
    OutSize = 0;
}

namespace {

// The Final step of a public-key encryption or decryption: the worker's one-shot form over the spool.
void PublicKeyCryptFinal(TVrBuiltInCryptoContext* ctx, bool encrypt, void* Buffer, int32_t& Size) {
    TVrBuiltInPublicKeyCrypto* w = ctx->PKICrypto();
    const ByteArray& spool = ctx->Spool();
    const auto len = static_cast<int32_t>(spool.size());
    // The worker is run with a null buffer first, in both branches, to learn the size needed. The
    // spool is not changed by this method, so query and real run see the same input.
    int32_t n = 0;
    if (encrypt) {
        w->Encrypt(spool.data(), len, nullptr, n);
    } else {
        w->Decrypt(spool.data(), len, nullptr, n);
    }
    if (!Buffer) {
        // A query does not report 0: an empty result is announced as 1, and the real call then
        // sets the true length.
        Size = n != 0 ? n : 1;
        return;
    }
    // Tested before the real run, so a caller that gave too little room can come back with a
    // larger buffer. If 256 bytes are needed, a Size of 128 throws.
    if (Size < n) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    // Size goes in as the room available and comes back as the length written, which can be less
    // than n when decryption strips padding.
    if (encrypt) {
        w->Encrypt(spool.data(), len, Buffer, Size);
    } else {
        w->Decrypt(spool.data(), len, Buffer, Size);
    }
}

}  // namespace

void TVrBuiltInCryptoProvider::EncryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                                            TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() == CtxType::cctPKICrypto && ctx->PKICrypto()) {
        PublicKeyCryptFinal(ctx, true, Buffer, Size);
        return;
    }
    // A public-key context that has no worker also gets this far, since the test above wants both,
    // and is refused together with hash contexts.
    if (ctx->ContextType() != CtxType::cctSymCrypto) {
        InvalidContext();
    }
    // A null buffer is passed through: for symmetric contexts the worker answers the size query.
    ctx->SymCrypto()->FinalizeEncryption(Buffer, Size);
}

void TVrBuiltInCryptoProvider::DecryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                                            TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() == CtxType::cctPKICrypto && ctx->PKICrypto()) {
        PublicKeyCryptFinal(ctx, false, Buffer, Size);
        return;
    }
    if (ctx->ContextType() != CtxType::cctSymCrypto) {
        InvalidContext();
    }
    ctx->SymCrypto()->FinalizeDecryption(Buffer, Size);
    // An authenticated mode reports a failed tag check as size -1; a caller must never take that for
    // output, so it becomes an error here.
    if (Size < 0) {
        // Size is the caller's own variable, so it is set to 0 before the throw; a caller that
        // catches the error then finds no negative length in it.
        Size = 0;
        throw Err(ERROR_CP_INVALID_CONTEXT, SDecryptionFailed);
    }
}

void TVrBuiltInCryptoProvider::SignFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                                         TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() != CtxType::cctPKICrypto || !ctx->PKICrypto()) {
        InvalidContext();
    }
    int32_t n = 0;
    // Asks for the signature size on each call, real ones included. This relies on the null-buffer
    // form leaving the worker ready for the real SignFinal below.
    ctx->PKICrypto()->SignFinal(nullptr, n);
    if (!Buffer) {
        Size = n != 0 ? n : 1;
        return;
    }
    // A buffer that is too small is refused before the signature is made: for a 2048-bit RSA key,
    // whose signature has 256 bytes, a Size of 255 throws.
    if (Size < n) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall);
    }
    ctx->PKICrypto()->SignFinal(Buffer, Size);
}

int32_t TVrBuiltInCryptoProvider::VerifyFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                                              TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() != CtxType::cctPKICrypto || !ctx->PKICrypto()) {
        InvalidContext();
    }
    // With a null buffer the worker is not asked and the answer is failure, so a size query cannot
    // be mistaken for a valid signature. To get the verdict the caller must pass a buffer,
    // although nothing is written to it.
    if (!Buffer) {
        Size = 1;
        return TVrBuiltInPublicKeyCrypto::pkvrFailure;
    }
    // The verdict is the return value and has to be checked: a signature that does not match need
    // not show up as an exception.
    const int32_t result = ctx->PKICrypto()->VerifyFinal();
    Size = 0;
    return result;
}

ByteArray TVrBuiltInCryptoProvider::HashFinal(TVrCustomCryptoContext* Context, TVrRelativeDistinguishedName*,
                                              const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    if (ctx->ContextType() != CtxType::cctHash) {
        InvalidContext();
    }
    // The digest is returned as an array of its own, so it stays valid after the context is
    // released.
    return CloneArray(ctx->HashFunction()->Finish());
}

void TVrBuiltInCryptoProvider::HashUpdate(TVrCustomCryptoContext* Context, const void* Buffer, int32_t Size,
                                          TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    // Only a context opened for hashing has a hash function to feed. There is no output here, so
    // unlike the other Update steps this one has no size query.
    if (ctx->ContextType() != CtxType::cctHash) {
        InvalidContext();
    }
    ctx->HashFunction()->Update(Buffer, Size);
}

void TVrBuiltInCryptoProvider::ReleaseCryptoContext(TVrCustomCryptoContext*& Context) {
    // Throws for null or for a context of another provider, where ReleaseKey would just return.
    TVrBuiltInCryptoContext* ctx = CheckContext(Context);
    {
        TVrSharedWriteGuard guard(*FLock);
        // Taken off the list before the delete, so that ClearContexts cannot meet the freed
        // pointer later. A context that was not stored is simply not found.
        FContexts.erase(std::remove(FContexts.begin(), FContexts.end(), ctx), FContexts.end());
    }
    // The hook runs after the removal from the list but before the delete, while the context is
    // still usable.
    DoDestroyObject(ctx);
    delete ctx;
    Context = nullptr;
}

// ----- random numbers --------------------------------------------------------------------------------

void TVrBuiltInCryptoProvider::RandomInit(const void* BaseData, int32_t BaseDataSize, TVrRelativeDistinguishedName*) {
    TVrSharedWriteGuard guard(*FRandomAccess);
    // Starts from a new generator, so the state built up by earlier seeding is dropped and not
    // mixed in.
    FRandom = std::make_unique<TVrRandom>();
    RandomSeed(BaseData, BaseDataSize);
    // The time is added after the caller's data, so the new generator gets some seed even when
    // BaseData is null or empty.
    RandomSeedTime();
}

void TVrBuiltInCryptoProvider::RandomSeedTime() {
    // Four records of 12 bytes, each with a 4-byte seed and the 8-byte time: 4 * 12 = 48. Record 1
    // has its seed at 12 to 15 and its time at 16 to 23; the last record ends at byte 47.
    uint8_t block[48];
    const uint32_t seed = SgRndTimeSeed();
    const double now = static_cast<double>(Now());
    for (int i = 0; i < 4; ++i) {
        // Both values are read once before the loop, so the four records are equal. memcpy is used
        // because the double lands at offsets such as 4, which need not suit its alignment.
        std::memcpy(block + 12 * i, &seed, 4);
        std::memcpy(block + 12 * i + 4, &now, 8);
    }
    RandomSeed(block, sizeof block);
}

void TVrBuiltInCryptoProvider::RandomSeed(const void* Data, int32_t DataSize) {
    TVrSharedWriteGuard guard(*FRandomAccess);
    // Null or empty data leaves the generator as it is. The sign test also guards the cast: a size
    // of -1 would become 4294967295.
    if (Data && DataSize > 0) {
        FRandom->Seed(Data, static_cast<uint32_t>(DataSize));
    }
}

void TVrBuiltInCryptoProvider::RandomGenerate(void* Buffer, int32_t Size) {
    // Generating moves the generator's state on, so it needs the write lock just as seeding does.
    TVrSharedWriteGuard guard(*FRandomAccess);
    // With a null buffer or a size of 0 or less nothing is written and no error is raised, so the
    // caller's buffer keeps its old content.
    if (Buffer && Size > 0) {
        FRandom->Generate(Buffer, static_cast<uint32_t>(Size));
    }
}

int32_t TVrBuiltInCryptoProvider::RandomGenerate(int32_t MaxValue) {
    uint8_t b[4];
    // Goes through the buffer form, which takes the generator's lock.
    RandomGenerate(b, 4);
    // The bytes are joined with the lowest first, whatever the byte order of the machine: 01 02 00
    // 00 gives 1 + 2 * 256 = 513. The shifts are done unsigned, so a high top byte does not
    // overflow a signed value.
    const int32_t v =
        static_cast<int32_t>(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
    // Zero asks for the full 32-bit value, negative ones included, and must be handled first
    // because a remainder by 0 is undefined.
    if (MaxValue == 0) {
        return v;
    }
    // Drawing 10 with a MaxValue of 7 gives 3. The 64-bit step covers the lowest 32-bit value with
    // a MaxValue of -1, whose remainder would overflow in 32 bits.
    return static_cast<int32_t>(static_cast<int64_t>(v) % static_cast<int64_t>(MaxValue));
}

}  // namespace vr
