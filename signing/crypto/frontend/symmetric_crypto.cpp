// The symmetric cipher front end: mode and padding numbering, the cipher object with its contexts, properties,
// one-shot, stream and authenticated forms.
#include "signing/crypto/frontend/symmetric_crypto.h"

#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

using SgSymmetricCrypto::EVrSymmetricCryptoError;
using FMode_ = TSgSymmetricCryptoMode;

namespace {

// Turns cipher requests into calls on a crypto provider; no cipher arithmetic is done here. A
// constructor records the algorithm and mode, and StartContext later combines them with the key
// material and stored settings to open a provider context held in FContext. The Update and
// Finalize methods pass data through that context, and the one-shot, stream and authenticated
// forms are loops built on them. FContext is the shared state: while it is set, most property
// getters answer from it instead of from the fields. Calls must run in the order key material,
// Initialize, Update, Finalize, and a new Initialize discards the previous context.
const char16_t* kKeyMaterialNotSet = u"Key material is not set";
const char16_t* kOutputBufferTooSmall = u"Output buffer too small";
const char16_t* kInterrupted = u"Interrupted by user";
const char16_t* kInvalidMode = u"Invalid cipher mode of operation";
const char16_t* kInternalException = u"Internal exception";
const char16_t* kDecryptionFailed = u"Decryption failed";
// Largest piece the buffer-to-buffer loops hand over in one update, which also sets how often
// progress is reported. With 0x10000 (65536), an input of 150000 bytes goes in as 65536, 65536 and
// 18928.
constexpr int32_t kStep = 0x10000;
// Buffer size of the stream forms: 0x4000 is 16384 bytes read per round, so memory use does not
// grow with the stream.
constexpr int32_t kStreamChunk = 0x4000;

}  // namespace

// ----- numbering -------------------------------------------------------------------------------------

int32_t ConvertSymmetricCryptoMode(TSgSymmetricCryptoMode Mode) {
    // The two numberings differ, so a new mode needs a case here and in the reverse overload
    // below. Without one it silently becomes the default mode instead of raising an error.
    switch (Mode) {
    case FMode_::cmECB: return CRYPTO_MODE_ECB;
    case FMode_::cmCBC: return CRYPTO_MODE_CBC;
    case FMode_::cmCTR: return CRYPTO_MODE_CTR;
    case FMode_::cmCFB8: return CRYPTO_MODE_CFB8;
    case FMode_::cmGCM: return CRYPTO_MODE_GCM;
    case FMode_::cmCCM: return CRYPTO_MODE_CCM;
    case FMode_::cmAEADChaCha20Poly1305: return CRYPTO_MODE_AEAD_CHACHA20_POLY1305;
    default: return CRYPTO_MODE_DEFAULT;
    }
}

TSgSymmetricCryptoMode ConvertSymmetricCryptoMode(int32_t Mode) {
    // The parameter type picks the direction: an enum class does not convert implicitly to an
    // integer, so the two overloads cannot be mixed up. A provider mode with no counterpart in the
    // front end comes back as cmDefault.
    switch (Mode) {
    case CRYPTO_MODE_ECB: return FMode_::cmECB;
    case CRYPTO_MODE_CBC: return FMode_::cmCBC;
    case CRYPTO_MODE_CTR: return FMode_::cmCTR;
    case CRYPTO_MODE_CFB8: return FMode_::cmCFB8;
    case CRYPTO_MODE_GCM: return FMode_::cmGCM;
    case CRYPTO_MODE_CCM: return FMode_::cmCCM;
    case CRYPTO_MODE_AEAD_CHACHA20_POLY1305: return FMode_::cmAEADChaCha20Poly1305;
    default: return FMode_::cmDefault;
    }
}

int32_t ConvertSymmetricCipherPadding(TSgSymmetricCipherPadding Padding) {
    const auto v = static_cast<int32_t>(Padding);
    // Paddings keep the same numbers on both sides, so only the range is checked. A value outside
    // 0 to 2, such as 3 or -1, turns into 0, which is cpNone. A new padding must widen the bound
    // here and in the reverse function.
    return (v >= 0 && v <= 2) ? v : 0;
}

TSgSymmetricCipherPadding ConvertSymmetricCipherPaddingBack(int32_t Padding) {
    return (Padding >= 0 && Padding <= 2) ? static_cast<TSgSymmetricCipherPadding>(Padding)
                                          : TSgSymmetricCipherPadding::cpNone;
}

// ----- cipher object: construction -------------------------------------------------------------------

void TVrSymmetricCrypto::Init() {
    // Runs at the end of the constructors that do the work. A virtual call made while the base is
    // being constructed reaches this version, not a subclass override.
    FPadding = TSgSymmetricCipherPadding::cpPKCS5;
    FCTRLittleEndian = false;
}

void TVrSymmetricCrypto::CheckSupportInt() {
    // No key material is attached during construction, so the question goes to the explicit
    // provider, the manager's default or the global default. A key set later can move the real
    // work to a different provider, which this check has not asked.
    if (!GetSuitableCryptoProvider()->IsAlgorithmSupported(FAlgID, ConvertSymmetricCryptoMode(FMode))) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm %d", {FAlgID}));
    }
}

void TVrSymmetricCrypto::CheckSupportOID() {
    // Same check for the object identifier form. FAlgID keeps its initial value there, which is
    // why later code tests whether FAlgOID is empty to choose between the two families of provider
    // calls.
    if (!GetSuitableCryptoProvider()->IsAlgorithmSupported(FAlgOID, ByteArray{}, ConvertSymmetricCryptoMode(FMode))) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm (%s)", {OIDToStr(FAlgOID)}));
    }
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, nullptr, CryptoProvider) {
    // The delegated constructor has finished by now, so this replaces the field's initial 0 with a
    // 16-byte tag.
    FTagSize = 16;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, nullptr, CryptoProvider) {}

TVrSymmetricCrypto::TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, nullptr, CryptoProvider) {}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    // Identifier and mode must be stored before CheckSupportInt, which reads both fields. If the
    // provider refuses, the exception leaves the constructor and no object exists.
    FAlgID = AlgID;
    FMode = Mode;
    CheckSupportInt();
    Init();
}

TVrSymmetricCrypto::TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    FAlgOID = AlgOID;
    FMode = Mode;
    CheckSupportOID();
    Init();
}

void TVrSymmetricCrypto::SetModeOnlyDefaults(TSgSymmetricCryptoMode Mode) {
    // No algorithm is known yet, so the stream-cipher question answers no: CBC replaces the default.
    FMode = Mode == FMode_::cmDefault ? FMode_::cmCBC : Mode;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    // No support check takes place here, because there is no algorithm to ask about. FAlgID and
    // FAlgOID keep their initial values until something else sets them.
    SetModeOnlyDefaults(Mode);
    Init();
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, MacAlgID, Mode, nullptr, CryptoProvider) {
    FTagSize = 16;
}

TVrSymmetricCrypto::TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    FAlgID = AlgID;
    FMode = Mode;
    CheckSupportInt();
    // The MAC algorithm is not part of the support check above. It is only stored, and
    // StartContext sends it to the provider as a context property.
    FMACAlgorithm = MacAlgID;
    Init();
}

TVrSymmetricCrypto::~TVrSymmetricCrypto() {
    // Releasing calls into the provider, which may throw. Destructors are noexcept by default, so
    // an escaping exception would end the program; it is swallowed instead.
    try {
        ReleaseContext();
    } catch (...) {
    }
}

void TVrSymmetricCrypto::ReleaseContext() {
    // The context goes back to the provider it names, not to GetSuitableCryptoProvider, whose
    // answer may have changed since the context was opened.
    if (FContext && FContext->CryptoProvider()) {
        FContext->CryptoProvider()->ReleaseCryptoContext(FContext);
    }
    // Clearing the pointer switches the property getters back to the stored fields and lets
    // ReleaseContext be called again without releasing twice.
    FContext = nullptr;
}

TVrCustomCryptoProvider* TVrSymmetricCrypto::GetSuitableCryptoProvider() {
    // Order of choice: an explicitly set provider wins, then the manager's rules, then the key's
    // own provider, then the global default. The result is worked out anew on each call, so
    // changing the provider, manager or key material between Initialize and Finalize can send a
    // context to a provider that did not create it.
    if (FCryptoProvider) {
        return FCryptoProvider;
    }
    if (FCryptoProviderManager) {
        // With a manager, the key's provider is used only if the manager allows it. Otherwise the
        // manager's default takes over, even though the key belongs elsewhere.
        if (FKeyMaterial && FKeyMaterial->CryptoProvider() &&
            FCryptoProviderManager->IsProviderAllowed(FKeyMaterial->CryptoProvider())) {
            return FKeyMaterial->CryptoProvider();
        }
        return FCryptoProviderManager->GetDefaultCryptoProvider();
    }
    if (FKeyMaterial && FKeyMaterial->CryptoProvider()) {
        return FKeyMaterial->CryptoProvider();
    }
    return DefaultCryptoProviderManager()->GetDefaultCryptoProvider();
}

void TVrSymmetricCrypto::DoProgress(int64_t Total, int64_t Current) {
    if (OnProgress) {
        // The handler receives the flag as false and cancels by setting it. Cancelling is an
        // exception, so it unwinds the running loop before Finalize; output already produced stays
        // where it was written, and the context remains until the next start or destruction.
        bool cancel = false;
        OnProgress(this, Total, Current, cancel);
        if (cancel) {
            throw EVrSymmetricCryptoError(kInterrupted);
        }
    }
}

// ----- contexts and steps ----------------------------------------------------------------------------

void TVrSymmetricCrypto::StartContext(bool Encrypting) {
    // The old context goes first, so if anything below throws, FContext is null and a stale
    // operation cannot be continued by mistake.
    ReleaseContext();
    if (!FKeyMaterial) {
        throw EVrSymmetricCryptoError(kKeyMaterialNotSet);
    }
    // Settings that the provider needs while opening the context are collected here and passed to
    // its init call.
    TVrRelativeDistinguishedName list;
    if (FMode == FMode_::cmGCM || FMode == FMode_::cmCCM || FMode == FMode_::cmAEADChaCha20Poly1305) {
        // The nonce comes from FNonce as it stands. It is not changed after an operation, so the
        // caller has to set a fresh one for each message under the same key: GCM, CCM and
        // ChaCha20-Poly1305 lose their protection when a nonce repeats.
        AddProperty(list, CTXPROP_AEAD_NONCE, FNonce);
        AddProperty(list, CTXPROP_AEAD_TAG_SIZE, GetBufferFromInteger(FTagSize));
        if (FMode == FMode_::cmCCM) {
            // CCM authenticates both lengths ahead of the data, so they must be known before the
            // first byte. That is why the authenticated forms fill these fields before
            // initializing.
            AddProperty(list, CTXPROP_CCM_A_SIZE, GetBufferFromInteger(FAssociatedDataSize));
            AddProperty(list, CTXPROP_CCM_PAYLOAD_SIZE, GetBufferFromInteger(FPayloadSize));
        }
    }
    // SkipKeystreamCount is virtual and is read at start time, when the object is complete, so a
    // subclass override takes effect here.
    if (SkipKeystreamCount() > 0) {
        AddProperty(list, CTXPROP_SKIP_KEYSTREAM_BYTES, GetBufferFromInteger(SkipKeystreamCount()));
    }
    if (FMACAlgorithm != ALG_UNKNOWN) {
        AddProperty(list, CTXPROP_MACALGORITHM, GetBufferFromInteger(FMACAlgorithm));
    }
    TVrCustomCryptoProvider* prov = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    TVrCustomCryptoKey* key = FKeyMaterial->ProviderKey();
    // A non-empty object identifier takes precedence over the integer identifier. If the init call
    // throws, FContext stays null.
    if (!FAlgOID.empty()) {
        FContext = Encrypting ? prov->EncryptInit(FAlgOID, ByteArray{}, mode, key, &list)
                              : prov->DecryptInit(FAlgOID, ByteArray{}, mode, key, &list);
    } else {
        FContext =
            Encrypting ? prov->EncryptInit(FAlgID, mode, key, &list) : prov->DecryptInit(FAlgID, mode, key, &list);
    }
    // Padding and counter byte order are set on the open context, before any data has passed
    // through it. The values come from the fields, so a change made earlier on a previous context
    // through SetPadding or SetCTRLittleEndian does not carry over.
    FContext->SetPadding(ConvertSymmetricCipherPadding(FPadding));
    FContext->SetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, GetBufferFromBool(FCTRLittleEndian));
}

void TVrSymmetricCrypto::InitializeEncryption() { StartContext(true); }
void TVrSymmetricCrypto::InitializeDecryption() { StartContext(false); }

void TVrSymmetricCrypto::EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    // OutSize carries the room in OutBuffer on entry and the number of bytes produced on return,
    // as the loops below rely on. FContext must have been opened by an Initialize call.
    GetSuitableCryptoProvider()->EncryptUpdate(FContext, InBuffer, InSize, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->DecryptUpdate(FContext, InBuffer, InSize, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::FinalizeEncryption(void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->EncryptFinal(FContext, OutBuffer, OutSize);
}

void TVrSymmetricCrypto::FinalizeDecryption(void* OutBuffer, int32_t& OutSize) {
    GetSuitableCryptoProvider()->DecryptFinal(FContext, OutBuffer, OutSize);
    // A negative size from the provider signals failure. It is reset to 0 before the exception, so
    // a caller that passed its own variable never adds a negative count to a total.
    if (OutSize < 0) {
        OutSize = 0;
        throw EVrSymmetricCryptoError(kDecryptionFailed);
    }
}

// ----- properties ------------------------------------------------------------------------------------

TSgSymmetricCryptoMode TVrSymmetricCrypto::Mode() {
    // The context's own mode is translated back while one exists, including after Finalize, which
    // does not release it.
    return FContext ? ConvertSymmetricCryptoMode(FContext->GetMode()) : FMode;
}

int32_t TVrSymmetricCrypto::BlockSize() {
    if (FContext) {
        return FContext->GetBlockSize();
    }
    // Without a context the size is asked of the provider as a property of the algorithm and mode,
    // with 0 as the fallback. Code that divides by it has to allow for 0.
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, mode, ALGPROP_BLOCK_SIZE)
                                        : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, mode, ALGPROP_BLOCK_SIZE);
    return GetIntegerPropFromBuffer(v, 0);
}

int32_t TVrSymmetricCrypto::KeySize() {
    if (FContext) {
        return FContext->GetKeySize();
    }
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    const int32_t mode = ConvertSymmetricCryptoMode(FMode);
    const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, mode, ALGPROP_DEFAULT_KEY_SIZE)
                                        : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, mode, ALGPROP_DEFAULT_KEY_SIZE);
    return GetIntegerPropFromBuffer(v, 0);
}

TSgSymmetricCipherPadding TVrSymmetricCrypto::Padding() {
    return FContext ? ConvertSymmetricCipherPaddingBack(FContext->GetPadding()) : FPadding;
}

void TVrSymmetricCrypto::SetPadding(TSgSymmetricCipherPadding Value) {
    // With a context open, the change reaches that context alone and FPadding keeps its old value,
    // which the next Initialize applies. To affect later operations, set the padding before the
    // first one starts. SetCTRLittleEndian works the same way.
    if (FContext) {
        FContext->SetPadding(ConvertSymmetricCipherPadding(Value));
    } else {
        FPadding = Value;
    }
}

bool TVrSymmetricCrypto::CTRLittleEndian() {
    return FContext ? GetBoolFromBuffer(FContext->GetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, {}), false)
                    : FCTRLittleEndian;
}

void TVrSymmetricCrypto::SetCTRLittleEndian(bool Value) {
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CTR_LITTLE_ENDIAN, GetBufferFromBool(Value));
    } else {
        FCTRLittleEndian = Value;
    }
}

ByteArray TVrSymmetricCrypto::Nonce() { return FContext ? FContext->GetContextProp(CTXPROP_AEAD_NONCE, {}) : FNonce; }

void TVrSymmetricCrypto::SetNonce(const ByteArray& Value) {
    // The field gets its own copy, so the caller may reuse its array. Unlike the padding setter,
    // this one updates the field and any open context, so the value also serves the next
    // operation. The tag and CCM size setters follow the same pattern.
    FNonce = CloneArray(Value);
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_NONCE, Value);
    }
}

int32_t TVrSymmetricCrypto::TagSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_AEAD_TAG_SIZE, {}), 0) : FTagSize;
}

void TVrSymmetricCrypto::SetTagSize(int32_t Value) {
    FTagSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_TAG_SIZE, GetBufferFromInteger(Value));
    }
}

int32_t TVrSymmetricCrypto::AssociatedDataSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_CCM_A_SIZE, {}), 0)
                    : FAssociatedDataSize;
}

void TVrSymmetricCrypto::SetAssociatedDataSize(int32_t Value) {
    FAssociatedDataSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CCM_A_SIZE, GetBufferFromInteger(Value));
    }
}

int32_t TVrSymmetricCrypto::PayloadSize() {
    return FContext ? GetIntegerPropFromBuffer(FContext->GetContextProp(CTXPROP_CCM_PAYLOAD_SIZE, {}), 0)
                    : FPayloadSize;
}

void TVrSymmetricCrypto::SetPayloadSize(int32_t Value) {
    FPayloadSize = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_CCM_PAYLOAD_SIZE, GetBufferFromInteger(Value));
    }
}

bool TVrSymmetricCrypto::AssociatedData() {
    // The flag lives in the context alone. With none open the getter answers false and the setter
    // does nothing, so it has to be set after Initialize.
    return FContext ? GetBoolFromBuffer(FContext->GetContextProp(CTXPROP_AEAD_ASSOCIATED_DATA, {}), false) : false;
}

void TVrSymmetricCrypto::SetAssociatedData(bool Value) {
    if (FContext) {
        FContext->SetContextProp(CTXPROP_AEAD_ASSOCIATED_DATA, GetBufferFromBool(Value));
    }
}

bool TVrSymmetricCrypto::GetNetIsStreamCipher() {
    if (FContext) {
        return FContext->GetAlgorithmClass() == CRYPTO_CLASS_STREAM;
    }
    TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
    return (FAlgOID.empty() ? p->GetAlgorithmClass(FAlgID) : p->GetAlgorithmClass(FAlgOID, ByteArray{})) ==
           CRYPTO_CLASS_STREAM;
}

int32_t TVrSymmetricCrypto::EstimatedOutputSize(int32_t InSize, bool Encrypt) {
    const TSgSymmetricCipherPadding padding = Padding();
    // A value read from a context has already been brought into 0 to 2 by the converter, so this
    // can trigger only for FPadding holding a number outside the enum.
    if (static_cast<int32_t>(padding) < 0 || static_cast<int32_t>(padding) > 2) {
        throw EVrSymmetricCryptoError(kInternalException);
    }
    const TSgSymmetricCryptoMode mode = Mode();
    // These produce one output byte per input byte, so padding never adds anything.
    if (IsStreamCipher() || mode == FMode_::cmCFB8 || mode == FMode_::cmCTR) {
        return InSize;
    }
    int32_t b = 0;
    if (FContext) {
        b = FContext->GetBlockSize();
    } else {
        TVrCustomCryptoProvider* p = GetSuitableCryptoProvider();
        const ByteArray v = FAlgOID.empty() ? p->GetAlgorithmProperty(FAlgID, 0, ALGPROP_BLOCK_SIZE)
                                            : p->GetAlgorithmProperty(FAlgOID, ByteArray{}, 0, ALGPROP_BLOCK_SIZE);
        b = GetIntegerPropFromBuffer(v, 0);
    }
    // Padding always adds between 1 byte and a full block. With 16-byte blocks, 20 bytes give 20 +
    // 16 - 4 = 32, and 32 bytes give 32 + 16 - 0 = 48, because an exact fit still gains a whole
    // block. The test for b > 0 avoids a division by zero when the block size is not known.
    if (Encrypt && padding != TSgSymmetricCipherPadding::cpNone && b > 0) {
        return InSize + b - (InSize % b);
    }
    return InSize;
}

// ----- one-shot, stream and authenticated forms ------------------------------------------------------

void TVrSymmetricCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    const int32_t needed = EstimatedOutputSize(InSize, true);
    // A zero OutSize is a size query: it is answered before any context is opened, so no key
    // material is needed for that.
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    InitializeEncryption();
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    int32_t consumed = 0;
    // An empty input skips the loop but still reaches Finalize, which is where a padded mode
    // produces its single block.
    while (consumed < InSize) {
        const int32_t step = InSize - consumed < kStep ? InSize - consumed : kStep;
        // The remaining room is handed over anew each round, because the provider overwrites n
        // with the bytes it produced. That number can differ from step when a partial block is
        // held back.
        int32_t n = OutSize - written;
        EncryptUpdate(in + consumed, step, out + written, n);
        written += n;
        consumed += step;
        DoProgress(InSize, consumed);
    }
    int32_t n = OutSize - written;
    FinalizeEncryption(out + written, n);
    // The result is the sum of the update and final output, which replaces the capacity the caller
    // passed in.
    OutSize = written + n;
}

void TVrSymmetricCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    // For decryption the estimate equals the input size. A padded message of 32 bytes needs room
    // for 32, although the text that comes out is shorter.
    const int32_t needed = EstimatedOutputSize(InSize, false);
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    InitializeDecryption();
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t n = OutSize;
    // The whole input goes through in one update, so this form reports no progress and cannot be
    // cancelled.
    DecryptUpdate(InBuffer, InSize, out, n);
    // Finalize gets what the update left over. If it throws, OutSize keeps the caller's original
    // value and the buffer may hold partial output, which must be discarded.
    int32_t rest = OutSize - n;
    FinalizeDecryption(out + n, rest);
    OutSize = n + rest;
}

void TVrSymmetricCrypto::Encrypt(TStream& InStream, TStream& OutStream) {
    // Work starts at the stream's current position, not at its beginning.
    const int64_t count = InStream.Size() - InStream.Position();
    std::vector<uint8_t> inBuf(kStreamChunk);
    std::vector<uint8_t> outBuf(kStreamChunk);
    InitializeEncryption();
    DoProgress(count, 0);
    int64_t read = 0;
    while (read < count) {
        const int64_t want = count - read < kStreamChunk ? count - read : kStreamChunk;
        const int64_t got = InStream.Read(inBuf.data(), want);
        // A stream that delivers less than its size promised ends the loop early. What was read is
        // still finalized as a complete message, with no error.
        if (got <= 0) {
            break;
        }
        int32_t n = kStreamChunk;
        EncryptUpdate(inBuf.data(), static_cast<int32_t>(got), outBuf.data(), n);
        if (n > 0) {
            OutStream.WriteBuffer(outBuf.data(), n);
        }
        read += got;
        DoProgress(count, read);
    }
    int32_t n = kStreamChunk;
    FinalizeEncryption(outBuf.data(), n);
    if (n > 0) {
        OutStream.WriteBuffer(outBuf.data(), n);
    }
    // Reports the bytes really read as both total and position, so the last report shows
    // completion even after a short read.
    DoProgress(read, read);
}

void TVrSymmetricCrypto::Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount) {
    const int64_t left = InStream.Size() - InStream.Position();
    // An InCount of 0, or one not smaller than what is left, means the rest of the stream. With
    // 100 bytes left, 40 reads 40, while 0 and 500 both read 100.
    const int64_t count = (InCount != 0 && InCount < left) ? InCount : left;
    std::vector<uint8_t> inBuf(kStreamChunk);
    // Decryption with padding may release one held-back block in addition to the chunk.
    std::vector<uint8_t> outBuf(kStreamChunk + 32);
    InitializeDecryption();
    DoProgress(count, 0);
    int64_t read = 0;
    while (read < count) {
        const int64_t want = count - read < kStreamChunk ? count - read : kStreamChunk;
        const int64_t got = InStream.Read(inBuf.data(), want);
        if (got <= 0) {
            break;
        }
        int32_t n = static_cast<int32_t>(outBuf.size());
        DecryptUpdate(inBuf.data(), static_cast<int32_t>(got), outBuf.data(), n);
        if (n > 0) {
            // Output is written as it arrives, before Finalize has accepted the message. When the
            // final step throws, OutStream already holds earlier chunks, and the caller has to
            // discard them.
            OutStream.WriteBuffer(outBuf.data(), n);
        }
        read += got;
        DoProgress(count, read);
    }
    int32_t n = static_cast<int32_t>(outBuf.size());
    FinalizeDecryption(outBuf.data(), n);
    if (n > 0) {
        OutStream.WriteBuffer(outBuf.data(), n);
    }
    DoProgress(read, read);
}

void TVrSymmetricCrypto::EncryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer,
                                     int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    if (FMode != FMode_::cmGCM && FMode != FMode_::cmCCM) {
        throw EVrSymmetricCryptoError(kInvalidMode);
    }
    // Output holds the encrypted data and the tag: 100 bytes with a 16-byte tag need 116. The size
    // query below is answered from this sum without opening a context.
    const int32_t needed = InSize + FTagSize;
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    // Must come before InitializeEncryption, since StartContext copies both sizes into the
    // context's property list.
    if (FMode == FMode_::cmCCM) {
        FAssociatedDataSize = ADataSize;
        FPayloadSize = InSize;
    }
    InitializeEncryption();
    const int64_t total = int64_t(ADataSize) + InSize;
    const auto* ad = static_cast<const uint8_t*>(AssociatedData);
    uint8_t scratch[1];
    // Associated data goes through the same update call as the payload but is authenticated, not
    // encrypted. It yields no output, so the one-byte scratch merely gives the call a valid buffer
    // with a non-zero size.
    for (int32_t done = 0; done < ADataSize;) {
        const int32_t step = ADataSize - done < kStep ? ADataSize - done : kStep;
        int32_t n = 1;
        EncryptUpdate(ad + done, step, scratch, n);
        done += step;
        DoProgress(total, done);
    }
    // Marks the end of the associated data; the context treats what follows as payload. It has to
    // run even when ADataSize is 0, and before the first payload byte.
    SetAssociatedData(false);
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    for (int32_t done = 0; done < InSize;) {
        const int32_t step = InSize - done < kStep ? InSize - done : kStep;
        int32_t n = OutSize - written;
        EncryptUpdate(in + done, step, out + written, n);
        written += n;
        done += step;
        DoProgress(total, int64_t(ADataSize) + done);
    }
    int32_t n = OutSize - written;
    FinalizeEncryption(out + written, n);
    OutSize = written + n;
}

void TVrSymmetricCrypto::DecryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer,
                                     int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    if (FMode != FMode_::cmGCM && FMode != FMode_::cmCCM && FMode != FMode_::cmAEADChaCha20Poly1305) {
        throw EVrSymmetricCryptoError(kInvalidMode);
    }
    // InSize covers the encrypted data plus the tag, so 116 bytes with a 16-byte tag leave 100
    // bytes of plain text.
    const int32_t needed = InSize - FTagSize;
    if (OutSize == 0) {
        OutSize = needed;
        return;
    }
    if (OutSize < needed) {
        throw EVrSymmetricCryptoError(kOutputBufferTooSmall);
    }
    if (FMode == FMode_::cmCCM) {
        FAssociatedDataSize = ADataSize;
        // CCM needs the length of the plain text, so the tag is taken off the input size first.
        FPayloadSize = InSize - FTagSize;
    }
    InitializeDecryption();
    // The total counts the tag bytes too, because they pass through the payload loop along with
    // the encrypted data.
    const int64_t total = int64_t(ADataSize) + InSize;
    const auto* ad = static_cast<const uint8_t*>(AssociatedData);
    uint8_t scratch[1];
    for (int32_t done = 0; done < ADataSize;) {
        const int32_t step = ADataSize - done < kStep ? ADataSize - done : kStep;
        int32_t n = 1;
        DecryptUpdate(ad + done, step, scratch, n);
        done += step;
        DoProgress(total, done);
    }
    // Same switch from associated data to payload as in EncryptAEAD; the order of the two loops
    // must match the encrypting side or the tag will not verify.
    SetAssociatedData(false);
    const auto* in = static_cast<const uint8_t*>(InBuffer);
    auto* out = static_cast<uint8_t*>(OutBuffer);
    int32_t written = 0;
    for (int32_t done = 0; done < InSize;) {
        const int32_t step = InSize - done < kStep ? InSize - done : kStep;
        // The worker keeps everything until the final step; give each step room so it is not taken
        // for a size query.
        int32_t n = OutSize - written > 0 ? OutSize - written : 1;
        // With no room left in the output, the scratch byte backs the size of 1 given above, so
        // the call never gets a pointer past the end of the caller's buffer.
        DecryptUpdate(in + done, step, OutSize - written > 0 ? out + written : scratch, n);
        written += n;
        done += step;
        DoProgress(total, int64_t(ADataSize) + done);
    }
    int32_t n = OutSize - written;
    // The authentication result arrives here as an exception from FinalizeDecryption. OutSize is
    // assigned only after it returns, so on failure the caller's variable is unchanged and the
    // buffer contents must not be used.
    FinalizeDecryption(out + written, n);
    OutSize = written + n;
}

}  // namespace vr
