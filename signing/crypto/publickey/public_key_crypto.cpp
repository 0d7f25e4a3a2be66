// Public-key front end: checks, the size-query protocol, base64 on both sides, buffer and stream
// workers and the provider choice.
#include "signing/crypto/publickey/public_key_crypto.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/names/rdn.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"

namespace vr {

namespace {
const char16_t* kUnsupportedOperation = u"Unsupported operation";
const char16_t* kAsyncPending = u"Async operation pending";
const char16_t* kPublicKeyNotFound = u"Public key not found";
const char16_t* kSecretKeyNotFound = u"Secret key not found";
const char16_t* kOutputTooSmall = u"Output buffer is too small";
const char16_t* kInternalError = u"Internal error";
const char16_t* kInvalidBase64 = u"Invalid Base64 encoding";
// Reading unit of the signing and verifying stream loops, 262144 bytes (256 KiB). Encryption and
// decryption do not use it, because they read their whole input at once.
constexpr int32_t kStreamBlockSize = 0x40000;

// Marked noreturn so that the non-void stubs below can consist of this call alone, without a
// return statement.
[[noreturn]] void Unsupported() { throw EVrPublicKeyCryptoError(kUnsupportedOperation); }

// A Count of 0 means "to the end of the stream": with size 100 and position 40 it becomes 60, and
// a position past the end gives 0 instead of a negative number. Any other Count is returned
// unchanged, even if the stream holds less, so the readers must cope with a short stream.
int32_t RemainingCount(TStream& Stream, int32_t Count) {
    if (Count == 0) {
        return static_cast<int32_t>(std::max<int64_t>(0, Stream.Size() - Stream.Position()));
    }
    return Count;
}

// Decodes one piece of streamed base64 input through the context.
ByteArray DecodeBlock(TSgBase64Context& Ctx, const uint8_t* Data, int32_t Size) {
    int32_t needed = 0;
    // The size query runs on a copy of the context, so the real one still holds its carried-over
    // state when the actual decode follows.
    TSgBase64Context probe = Ctx;
    B64Decode(probe, Data, Size, nullptr, needed);
    // Three spare bytes on top of the reported size leave room for one more decoded group. The
    // real length is set by the resize below, from what the decoder reports.
    ByteArray out(static_cast<size_t>(std::max(needed, 0)) + 3);
    int32_t outSize = static_cast<int32_t>(out.size());
    if (!B64Decode(Ctx, Data, Size, out.data(), outSize)) {
        throw EVrPublicKeyCryptoError(kInvalidBase64);
    }
    out.resize(static_cast<size_t>(outSize));
    return out;
}

// Ends a decoding run begun with B64InitializeDecoding and returns the bytes still held in the
// context, possibly none. Input that ends badly is detected only here, so each decoding path has
// to call it after its last block.
ByteArray FinishDecoding(TSgBase64Context& Ctx) {
    uint8_t tail[4] = {};
    int32_t size = sizeof(tail);
    if (!B64FinalizeDecoding(Ctx, tail, size)) {
        throw EVrPublicKeyCryptoError(kInvalidBase64);
    }
    return ByteArray(tail, tail + size);
}
}  // namespace

// Maps the public operation enum to the provider layer's constants. A value outside the listed
// cases falls through the switch and gives CRYPTO_OP_NOOP instead of an error.
int32_t ConvertOpType(TSgPublicKeyOperation Operation) {
    switch (Operation) {
    case TSgPublicKeyOperation::pkoEncrypt: return CRYPTO_OP_ENCRYPT;
    case TSgPublicKeyOperation::pkoDecrypt: return CRYPTO_OP_DECRYPT;
    case TSgPublicKeyOperation::pkoSign: return CRYPTO_OP_SIGN;
    case TSgPublicKeyOperation::pkoSignDetached: return CRYPTO_OP_SIGN_DETACHED;
    case TSgPublicKeyOperation::pkoVerify: return CRYPTO_OP_VERIFY;
    case TSgPublicKeyOperation::pkoVerifyDetached: return CRYPTO_OP_VERIFY_DETACHED;
    case TSgPublicKeyOperation::pkoDecryptKey: return CRYPTO_OP_DECRYPT_KEY;
    }
    return CRYPTO_OP_NOOP;
}

TVrPublicKeyCrypto::TVrPublicKeyCrypto(TVrCustomCryptoProvider* CryptoProvider) : FCryptoProvider(CryptoProvider) {}

TVrPublicKeyCrypto::TVrPublicKeyCrypto(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {}

// The context goes last, after the worker has been told to terminate and its thread object
// dropped, so that teardown does not begin with the object an operation may depend on.
TVrPublicKeyCrypto::~TVrPublicKeyCrypto() {
    if (TVrPublicKeyWorkingThread* worker = FWorkingThread.load()) {
        worker->Terminate();
    }
    FThread.reset();
    ReleaseContext();
}

void TVrPublicKeyCrypto::ReleaseContext() {
    if (FContext) {
        // The provider is reached through the context itself, so it must be fetched before the
        // release. Clearing the pointer afterwards makes a second call do nothing.
        TVrCustomCryptoProvider* prov = FContext->CryptoProvider();
        prov->ReleaseCryptoContext(FContext);
        FContext = nullptr;
    }
}

// Puts the current hash flag into the parameter set for a context. SetInputIsHash covers the other
// case, where the context already exists.
void TVrPublicKeyCrypto::AdjustContextProps(TVrRelativeDistinguishedName* Params) {
    Params->Add(CTXPROP_INPUT_IS_HASH, GetBufferFromBool(FInputIsHash));
}

// The base class implements no algorithm: these steps and queries throw until a subclass overrides
// them. The code below relies on the order Init, any number of Updates, Final, and expects the
// steps to deliver their results through WriteToOutput.
void TVrPublicKeyCrypto::SignInit(bool) { Unsupported(); }
void TVrPublicKeyCrypto::SignUpdate(const void*, int32_t) { Unsupported(); }
void TVrPublicKeyCrypto::SignFinal() { Unsupported(); }
void TVrPublicKeyCrypto::EncryptInit() { Unsupported(); }
void TVrPublicKeyCrypto::EncryptUpdate(const void*, int32_t) { Unsupported(); }
void TVrPublicKeyCrypto::EncryptFinal() { Unsupported(); }
void TVrPublicKeyCrypto::DecryptInit() { Unsupported(); }
void TVrPublicKeyCrypto::DecryptUpdate(const void*, int32_t) { Unsupported(); }
void TVrPublicKeyCrypto::DecryptFinal() { Unsupported(); }
// The arguments are the detached flag and the signature with its size. Non-detached verification
// passes null and 0, because the signature then arrives within the data given to VerifyUpdate.
void TVrPublicKeyCrypto::VerifyInit(bool, const void*, int32_t) { Unsupported(); }
void TVrPublicKeyCrypto::VerifyUpdate(const void*, int32_t) { Unsupported(); }
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::VerifyFinal() { Unsupported(); }
int32_t TVrPublicKeyCrypto::EstimateOutputSize(const void*, int32_t, TSgPublicKeyOperation) { Unsupported(); }
bool TVrPublicKeyCrypto::GetSupportsEncryption() { Unsupported(); }
bool TVrPublicKeyCrypto::GetSupportsSigning() { Unsupported(); }
TVrKeyMaterial* TVrPublicKeyCrypto::DecryptKey(const void*, int32_t, const ByteArray&, const ByteArray&) {
    Unsupported();
}

// Like the other setters, this one silently ignores the new value while an operation is running,
// so a caller that needs certainty has to read the property back.
void TVrPublicKeyCrypto::SetKeyMaterial(TVrPublicKeyMaterial* Value) {
    if (!FBusy.load()) {
        FKeyMaterial = Value;
    }
}

void TVrPublicKeyCrypto::SetInputIsHash(bool Value) {
    if (FBusy.load()) {
        return;
    }
    FInputIsHash = Value;
    // An existing context received the flag earlier, so it is updated as well; otherwise the field
    // and the context would disagree.
    if (FContext) {
        FContext->SetContextProp(CTXPROP_INPUT_IS_HASH, GetBufferFromBool(Value));
    }
}

void TVrPublicKeyCrypto::SetInputEncoding(TSgPublicKeyCryptoEncoding Value) {
    if (!FBusy.load()) {
        FInputEncoding = Value;
    }
}

void TVrPublicKeyCrypto::SetOutputEncoding(TSgPublicKeyCryptoEncoding Value) {
    if (!FBusy.load()) {
        FOutputEncoding = Value;
    }
}

// A live context takes precedence over the stored field, since it holds the algorithm actually in
// use, kept as an OID and converted back here. While an operation is running the answer is
// ALG_UNKNOWN, and the context is not touched.
int32_t TVrPublicKeyCrypto::GetHashAlgorithm() {
    if (FBusy.load()) {
        return ALG_UNKNOWN;
    }
    if (FContext) {
        return GetHashAlgorithmByOID(FContext->GetContextProp(CTXPROP_HASH_ALGORITHM, {}));
    }
    return FHashAlg;
}

void TVrPublicKeyCrypto::SetHashAlgorithm(int32_t Value) {
    if (FBusy.load()) {
        return;
    }
    FHashAlg = Value;
    if (FContext) {
        FContext->SetContextProp(CTXPROP_HASH_ALGORITHM, GetOIDByHashAlgorithm(Value));
    }
}

void TVrPublicKeyCrypto::SetOnAsyncOperationFinished(const TSgAsyncOperationFinishedEvent& Value) {
    if (!FBusy.load()) {
        FOnAsyncOperationFinished = Value;
    }
}

// Tries candidates in a fixed order: the explicitly assigned provider, then the one that owns the
// key, then a manager's choice. A candidate that does not support the operation is passed over
// without an error. When a manager is assigned, its answer is final and the default manager is not
// consulted.
TVrCustomCryptoProvider* TVrPublicKeyCrypto::GetSuitableCryptoProvider(TSgPublicKeyOperation Operation,
                                                                       int32_t Algorithm,
                                                                       TVrRelativeDistinguishedName* Params) {
    const int32_t op = ConvertOpType(Operation);
    // Without key material both pointers stay null: the support checks then receive a null key,
    // and the key owner's steps are skipped.
    TVrCustomCryptoKey* key = FKeyMaterial ? FKeyMaterial->ProviderKey() : nullptr;
    TVrCustomCryptoProvider* own = FKeyMaterial ? FKeyMaterial->CryptoProvider() : nullptr;
    if (FCryptoProvider && FCryptoProvider->IsOperationSupported(op, Algorithm, 0, key, Params)) {
        return FCryptoProvider;
    }
    if (FCryptoProviderManager) {
        // The assigned manager can veto the key's own provider, so the permission check comes
        // before the support check. Without a manager, only support counts.
        if (own && FCryptoProviderManager->IsProviderAllowed(own) &&
            own->IsOperationSupported(op, Algorithm, 0, key, Params)) {
            return own;
        }
        return FCryptoProviderManager->GetSuitableProvider(op, Algorithm, 0, key, Params);
    }
    if (own && own->IsOperationSupported(op, Algorithm, 0, key, Params)) {
        return own;
    }
    return DefaultCryptoProviderManager()->GetSuitableProvider(op, Algorithm, 0, key, Params);
}

// Replaces FInputSpool with the complete binary form of one input, so whatever it held before is
// lost. An empty or negative size gives an empty spool in binary mode; in base64 mode the decoder
// is still started and finished.
void TVrPublicKeyCrypto::DecodeInput(const void* Buffer, int32_t Size) {
    if (FInputEncoding == TSgPublicKeyCryptoEncoding::pkeBinary) {
        FInputSpool = Size > 0 ? CloneArray(Buffer, Size) : ByteArray{};
        return;
    }
    // FInB64Ctx is shared by all decoding in this object and may have been finalized by an earlier
    // input, so it has to be restarted here.
    B64InitializeDecoding(FInB64Ctx);
    FInputSpool = Size > 0 ? DecodeBlock(FInB64Ctx, static_cast<const uint8_t*>(Buffer), Size) : ByteArray{};
    ByteArray tail = FinishDecoding(FInB64Ctx);
    FInputSpool.insert(FInputSpool.end(), tail.begin(), tail.end());
}

// Common sink for the results of an operation. It may be called many times: in base64 mode
// FOutB64Ctx carries the incomplete group from one call to the next, which is why the text is
// complete only after FinishOutputEncoding.
void TVrPublicKeyCrypto::WriteToOutput(const void* Buffer, int32_t Size) {
    if (Size <= 0) {
        return;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    ByteArray encoded;
    if (FOutputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64) {
        int32_t needed = 0;
        // As in decoding, the size is asked of a copy so that the input is not counted twice in
        // the real context.
        TSgBase64Context probe = FOutB64Ctx;
        B64Encode(probe, p, Size, nullptr, needed);
        encoded.resize(static_cast<size_t>(std::max(needed, 0)) + 4);
        int32_t outSize = static_cast<int32_t>(encoded.size());
        B64Encode(FOutB64Ctx, p, Size, encoded.data(), outSize);
        encoded.resize(static_cast<size_t>(outSize));
        // From here on p points into encoded, which is declared outside this block so that it is
        // still alive when the bytes are written below.
        p = encoded.data();
        Size = outSize;
    }
    if (FOutputIsStream) {
        FOutputStream->WriteBuffer(p, Size);
    } else {
        FOutput.insert(FOutput.end(), p, p + Size);
    }
}

// Resets the encoder state, so it must run before the first WriteToOutput of an operation and not
// again until that operation ends. Binary output needs no preparation.
void TVrPublicKeyCrypto::StartOutputEncoding() {
    if (FOutputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64) {
        B64InitializeEncoding(FOutB64Ctx, 0, -1, false);
    }
}

// Writes the last, possibly padded, base64 characters. It must follow the Final step, which may
// still produce output: 4 bytes, for instance, make one full group of 3 plus 1 byte that can be
// encoded only once no more data will come.
void TVrPublicKeyCrypto::FinishOutputEncoding() {
    if (FOutputEncoding != TSgPublicKeyCryptoEncoding::pkeBase64) {
        return;
    }
    uint8_t tail[16] = {};
    int32_t size = sizeof(tail);
    B64FinalizeEncoding(FOutB64Ctx, tail, size);
    if (FOutputIsStream) {
        FOutputStream->WriteBuffer(tail, size);
        FOutput.clear();
    } else {
        FOutput.insert(FOutput.end(), tail, tail + size);
    }
}

// Gives the worker thread's progress handler during an asynchronous run and an empty function
// otherwise, so the receiver has to test it before calling.
TSgProgressFunc TVrPublicKeyCrypto::FinalProgressFunc() const {
    if (TVrPublicKeyWorkingThread* worker = FWorkingThread.load()) {
        return worker->ProgressHandler();
    }
    return {};
}

// --- buffer workers ---------------------------------------------------------------------------------

namespace {
// Pairs a successful init with one final call, whether update succeeds or throws. A failing init
// is outside the try, so final is not called for something that never started. After a failed
// update the exception is rethrown once final has run; if final throws as well, its exception is
// the one that leaves.
template <class Init, class Update, class Final>
void RunSteps(Init init, Update update, Final final) {
    init();
    try {
        update();
    } catch (...) {
        final();
        throw;
    }
    final();
}
}  // namespace

// Expects the decoded input in FInputSpool and FOutputIsStream already set, which decides where
// WriteToOutput sends the result. If a step throws, FinishOutputEncoding is skipped and the output
// stays incomplete. Decryption and both signing workers follow the same pattern.
void TVrPublicKeyCrypto::InternalEncrypt() {
    FOutput.clear();
    StartOutputEncoding();
    RunSteps([&] { EncryptInit(); },
             [&] { EncryptUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); },
             [&] { EncryptFinal(); });
    FinishOutputEncoding();
}

void TVrPublicKeyCrypto::InternalDecrypt() {
    FOutput.clear();
    StartOutputEncoding();
    RunSteps([&] { DecryptInit(); },
             [&] { DecryptUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); },
             [&] { DecryptFinal(); });
    FinishOutputEncoding();
}

void TVrPublicKeyCrypto::InternalSign() {
    FOutput.clear();
    StartOutputEncoding();
    RunSteps([&] { SignInit(false); },
             [&] { SignUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); }, [&] { SignFinal(); });
    FinishOutputEncoding();
}

void TVrPublicKeyCrypto::InternalSignDetached() {
    FOutput.clear();
    StartOutputEncoding();
    // The true passed to SignInit is what separates this from InternalSign: the output is to be a
    // signature without the signed content.
    RunSteps([&] { SignInit(true); }, [&] { SignUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); },
             [&] { SignFinal(); });
    FinishOutputEncoding();
}

TSgPublicKeyVerificationResult TVrPublicKeyCrypto::InternalVerify() {
    FOutput.clear();
    StartOutputEncoding();
    // VerifyInit is kept out of RunSteps so that a signature rejected at this point becomes a
    // verification result, with neither VerifyUpdate nor VerifyFinal being called.
    try {
        VerifyInit(false, nullptr, 0);
    } catch (const EVrCryptoProviderInvalidSignatureError&) {
        return TSgPublicKeyVerificationResult::pkvrInvalidSignature;
    }
    // Starts as a failure, so that success can come only from VerifyFinal.
    TSgPublicKeyVerificationResult result = TSgPublicKeyVerificationResult::pkvrFailure;
    RunSteps([] {}, [&] { VerifyUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); },
             [&] { result = VerifyFinal(); });
    FinishOutputEncoding();
    return result;
}

// The caller must have run VerifyInit with the signature and then put the data into FInputSpool.
// There is no output encoding because detached verification returns only a verdict.
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::InternalVerifyDetached() {
    TSgPublicKeyVerificationResult result = TSgPublicKeyVerificationResult::pkvrFailure;
    RunSteps([] {}, [&] { VerifyUpdate(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size())); },
             [&] { result = VerifyFinal(); });
    return result;
}

// --- buffer forms -----------------------------------------------------------------------------------

void TVrPublicKeyCrypto::CheckOperation(bool Capability, bool NeedSecret) {
    if (FBusy.load()) {
        throw EVrPublicKeyCryptoError(kAsyncPending);
    }
    if (!Capability) {
        Unsupported();
    }
    if (NeedSecret) {
        if (!FKeyMaterial || !FKeyMaterial->SecretKey()) {
            throw EVrPublicKeyCryptoError(kSecretKeyNotFound);
        }
    } else if (!FKeyMaterial || !FKeyMaterial->PublicKey()) {
        throw EVrPublicKeyCryptoError(kPublicKeyNotFound);
    }
}

// Runs one operation under a two-call protocol. With OutSize 0 the caller receives the required
// size and nothing is computed; with a large enough buffer the operation runs and OutSize becomes
// the actual length. The input is decoded in both calls, since the estimate depends on its binary
// size.
void TVrPublicKeyCrypto::BufferOperation(TSgPublicKeyOperation Operation, const void* InBuffer, int32_t InSize,
                                         void* OutBuffer, int32_t& OutSize) {
    using Op = TSgPublicKeyOperation;
    const bool encryption = Operation == Op::pkoEncrypt || Operation == Op::pkoDecrypt;
    const bool secret = Operation == Op::pkoDecrypt || Operation == Op::pkoSign || Operation == Op::pkoSignDetached;
    CheckOperation(encryption ? GetSupportsEncryption() : GetSupportsSigning(), secret);
    // A ready-made hash for detached signing is taken as raw bytes, even when the input encoding
    // is base64.
    if (Operation == Op::pkoSignDetached && FInputIsHash) {
        FInputSpool = InSize > 0 ? CloneArray(InBuffer, InSize) : ByteArray{};
    } else {
        DecodeInput(InBuffer, InSize);
    }
    int32_t needed = EstimateOutputSize(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()), Operation);
    if (FOutputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64) {
        // Base64 turns each started group of 3 bytes into 4 characters, so the division rounds up:
        // 256 bytes give 258 / 3 = 86 groups and 344 characters.
        needed = (needed + 2) / 3 * 4;
    }
    // If the estimate itself is 0, an OutSize of 0 is sufficient and the operation runs at once. A
    // nonzero size that is too small is an error, not a query.
    if (OutSize < needed) {
        if (OutSize != 0) {
            throw EVrPublicKeyCryptoError(kOutputTooSmall);
        }
        OutSize = needed;
        return;
    }
    FOutputIsStream = false;
    switch (Operation) {
    case Op::pkoEncrypt: InternalEncrypt(); break;
    case Op::pkoDecrypt: InternalDecrypt(); break;
    case Op::pkoSign: InternalSign(); break;
    case Op::pkoSignDetached: InternalSignDetached(); break;
    default: break;
    }
    // The earlier check used only an estimate. This one compares the real length with the caller's
    // capacity and keeps the memcpy below from writing past the buffer.
    if (OutSize < static_cast<int32_t>(FOutput.size())) {
        throw EVrPublicKeyCryptoError(kInternalError);
    }
    OutSize = static_cast<int32_t>(FOutput.size());
    // An empty result is not copied, so neither pointer has to be valid in that case.
    if (OutSize > 0) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
}

void TVrPublicKeyCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    BufferOperation(TSgPublicKeyOperation::pkoEncrypt, InBuffer, InSize, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    BufferOperation(TSgPublicKeyOperation::pkoDecrypt, InBuffer, InSize, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    BufferOperation(TSgPublicKeyOperation::pkoSign, InBuffer, InSize, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::SignDetached(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    BufferOperation(TSgPublicKeyOperation::pkoSignDetached, InBuffer, InSize, OutBuffer, OutSize);
}

// Follows the same size protocol as BufferOperation but has a verdict to return. A size query also
// returns pkvrFailure, which then means only that nothing has been verified; the caller recognizes
// it by having passed OutSize as 0.
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::Verify(const void* InBuffer, int32_t InSize, void* OutBuffer,
                                                          int32_t& OutSize) {
    CheckOperation(GetSupportsSigning(), false);
    DecodeInput(InBuffer, InSize);
    int32_t needed = EstimateOutputSize(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()),
                                        TSgPublicKeyOperation::pkoVerify);
    if (FOutputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64) {
        needed = (needed + 2) / 3 * 4;
    }
    if (OutSize < needed) {
        if (OutSize != 0) {
            throw EVrPublicKeyCryptoError(kOutputTooSmall);
        }
        OutSize = needed;
        return TSgPublicKeyVerificationResult::pkvrFailure;
    }
    FOutputIsStream = false;
    TSgPublicKeyVerificationResult result = InternalVerify();
    if (OutSize < static_cast<int32_t>(FOutput.size())) {
        throw EVrPublicKeyCryptoError(kInternalError);
    }
    OutSize = static_cast<int32_t>(FOutput.size());
    if (OutSize > 0) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
    return result;
}

TSgPublicKeyVerificationResult TVrPublicKeyCrypto::VerifyDetached(const void* InBuffer, int32_t InSize,
                                                                  const void* SigBuffer, int32_t SigSize) {
    CheckOperation(GetSupportsSigning(), false);
    // The signature has to be decoded first because VerifyInit needs it before any data. The spool
    // is then overwritten with the data, so a VerifyInit override must not keep a pointer into it
    // after returning.
    DecodeInput(SigBuffer, SigSize);
    try {
        VerifyInit(true, FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()));
    } catch (const EVrCryptoProviderInvalidSignatureError&) {
        return TSgPublicKeyVerificationResult::pkvrInvalidSignature;
    }
    // As in detached signing, a hash is used as given, while the signature above is still decoded
    // according to the input encoding.
    if (FInputIsHash) {
        FInputSpool = InSize > 0 ? CloneArray(InBuffer, InSize) : ByteArray{};
    } else {
        DecodeInput(InBuffer, InSize);
    }
    return InternalVerifyDetached();
}

// --- stream forms -----------------------------------------------------------------------------------

void TVrPublicKeyCrypto::InternalEncrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    // Only the address of the caller's stream is stored, so it is meaningful just for the duration
    // of this call. Together with the flag it directs WriteToOutput to the stream.
    FOutputStream = &OutStream;
    FOutputIsStream = true;
    Count = RemainingCount(InStream, Count);
    // The whole input is loaded into memory and handed to the buffer worker as a single update, so
    // memory use grows with Count. Decryption does the same.
    ByteArray data = InStream.ReadBytes(Count);
    DecodeInput(data.data(), static_cast<int32_t>(data.size()));
    InternalEncrypt();
}

void TVrPublicKeyCrypto::InternalDecrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    FOutputStream = &OutStream;
    FOutputIsStream = true;
    Count = RemainingCount(InStream, Count);
    ByteArray data = InStream.ReadBytes(Count);
    DecodeInput(data.data(), static_cast<int32_t>(data.size()));
    InternalDecrypt();
}

// Signs in blocks, so the input never has to fit in memory as a whole. The callers choose attached
// or detached signing and have already checked the key and the capability.
void TVrPublicKeyCrypto::SignStreamLoop(TStream& InStream, TStream& OutStream, int32_t Count, bool Detached) {
    FOutputStream = &OutStream;
    FOutputIsStream = true;
    Count = RemainingCount(InStream, Count);
    // The returned size is not used, as a stream needs no capacity check. The base version throws,
    // so a subclass without an override stops here, before any input is read.
    EstimateOutputSize(nullptr, Count,
                       Detached ? TSgPublicKeyOperation::pkoSignDetached : TSgPublicKeyOperation::pkoSign);
    FOutput.clear();
    const bool decoding = FInputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64 && !(Detached && FInputIsHash);
    if (decoding) {
        B64InitializeDecoding(FInB64Ctx);
    }
    // The encoder is made ready before SignInit, so that output written as early as the init step
    // is already encoded correctly.
    StartOutputEncoding();
    SignInit(Detached);
    ByteArray block(kStreamBlockSize);
    try {
        int32_t left = Count;
        while (left > 0) {
            // With Count 600000 the full reads are 262144, 262144 and 75712 bytes. A read may
            // return less, so left is reduced by what was really delivered.
            const int64_t got = InStream.Read(block.data(), std::min(left, kStreamBlockSize));
            if (got <= 0) {
                break;  // the stream ended before the count: sign what there was
            }
            if (decoding) {
                // Blocks need not end on a base64 group boundary, for example after a short read
                // or when the text has line breaks. The shared context carries the remainder into
                // the next block.
                ByteArray decoded = DecodeBlock(FInB64Ctx, block.data(), static_cast<int32_t>(got));
                SignUpdate(decoded.data(), static_cast<int32_t>(decoded.size()));
            } else {
                SignUpdate(block.data(), static_cast<int32_t>(got));
            }
            left -= static_cast<int32_t>(got);
        }
        // Done inside the try so that a bad ending of the base64 text also leads to SignFinal
        // before the exception goes on.
        if (decoding) {
            ByteArray tail = FinishDecoding(FInB64Ctx);
            if (!tail.empty()) {
                SignUpdate(tail.data(), static_cast<int32_t>(tail.size()));
            }
        }
    } catch (...) {
        // SignInit has succeeded by now, so the signing is closed even on failure, as RunSteps
        // does for the buffer forms. The output is not finished in that case.
        SignFinal();
        throw;
    }
    SignFinal();
    FinishOutputEncoding();
}

void TVrPublicKeyCrypto::InternalSign(TStream& InStream, TStream& OutStream, int32_t Count) {
    SignStreamLoop(InStream, OutStream, Count, false);
}

void TVrPublicKeyCrypto::InternalSignDetached(TStream& InStream, TStream& OutStream, int32_t Count) {
    SignStreamLoop(InStream, OutStream, Count, true);
}

// Verifies block by block and lets the steps write the signed content to OutStream as they go.
// Content can therefore reach the stream before the verdict is known, and callers should not rely
// on it until the result has been returned.
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::InternalVerify(TStream& InStream, TStream& OutStream,
                                                                  int32_t Count) {
    FOutputStream = &OutStream;
    FOutputIsStream = true;
    Count = RemainingCount(InStream, Count);
    EstimateOutputSize(nullptr, Count, TSgPublicKeyOperation::pkoVerify);
    const bool decoding = FInputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64;
    if (decoding) {
        B64InitializeDecoding(FInB64Ctx);
    }
    StartOutputEncoding();
    VerifyInit(false, nullptr, 0);
    ByteArray block(kStreamBlockSize);
    TSgPublicKeyVerificationResult result = TSgPublicKeyVerificationResult::pkvrFailure;
    RunSteps([] {},
             [&] {
                 int32_t left = Count;
                 while (left > 0) {
                     const int64_t got = InStream.Read(block.data(), std::min(left, kStreamBlockSize));
                     if (got <= 0) {
                         break;
                     }
                     if (decoding) {
                         ByteArray decoded = DecodeBlock(FInB64Ctx, block.data(), static_cast<int32_t>(got));
                         VerifyUpdate(decoded.data(), static_cast<int32_t>(decoded.size()));
                     } else {
                         VerifyUpdate(block.data(), static_cast<int32_t>(got));
                     }
                     left -= static_cast<int32_t>(got);
                 }
                 // Runs before VerifyFinal, so the last decoded bytes are still part of what is
                 // verified.
                 if (decoding) {
                     ByteArray tail = FinishDecoding(FInB64Ctx);
                     if (!tail.empty()) {
                         VerifyUpdate(tail.data(), static_cast<int32_t>(tail.size()));
                     }
                 }
             },
             [&] { result = VerifyFinal(); });
    FinishOutputEncoding();
    return result;
}

TSgPublicKeyVerificationResult TVrPublicKeyCrypto::InternalVerifyDetached(TStream& InStream, TStream& SigStream,
                                                                          int32_t InCount, int32_t SigCount) {
    InCount = RemainingCount(InStream, InCount);
    SigCount = RemainingCount(SigStream, SigCount);
    // The signature is read completely, because VerifyInit takes it in one piece; only the data
    // stream is processed in blocks.
    ByteArray sig = SigStream.ReadBytes(SigCount);
    DecodeInput(sig.data(), static_cast<int32_t>(sig.size()));
    const bool decoding = FInputEncoding == TSgPublicKeyCryptoEncoding::pkeBase64 && !FInputIsHash;
    // Decoding the signature has finished the shared context, so it is restarted for the data.
    // This must come after DecodeInput. Data that is already a hash is passed on undecoded.
    if (decoding) {
        B64InitializeDecoding(FInB64Ctx);
    }
    VerifyInit(true, FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()));
    ByteArray block(kStreamBlockSize);
    TSgPublicKeyVerificationResult result = TSgPublicKeyVerificationResult::pkvrFailure;
    RunSteps([] {},
             [&] {
                 int32_t left = InCount;
                 while (left > 0) {
                     const int64_t got = InStream.Read(block.data(), std::min(left, kStreamBlockSize));
                     if (got <= 0) {
                         break;
                     }
                     if (decoding) {
                         ByteArray decoded = DecodeBlock(FInB64Ctx, block.data(), static_cast<int32_t>(got));
                         VerifyUpdate(decoded.data(), static_cast<int32_t>(decoded.size()));
                     } else {
                         VerifyUpdate(block.data(), static_cast<int32_t>(got));
                     }
                     left -= static_cast<int32_t>(got);
                 }
                 if (decoding) {
                     ByteArray tail = FinishDecoding(FInB64Ctx);
                     if (!tail.empty()) {
                         VerifyUpdate(tail.data(), static_cast<int32_t>(tail.size()));
                     }
                 }
             },
             [&] { result = VerifyFinal(); });
    return result;
}

// The public stream forms check state and key first, so a refused call leaves both streams where
// they were. A Count of 0 means the rest of the input stream.
void TVrPublicKeyCrypto::Encrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    CheckOperation(GetSupportsEncryption(), false);
    EstimateOutputSize(nullptr, Count, TSgPublicKeyOperation::pkoEncrypt);
    InternalEncrypt(InStream, OutStream, Count);
}

void TVrPublicKeyCrypto::Decrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    CheckOperation(GetSupportsEncryption(), true);
    EstimateOutputSize(nullptr, Count, TSgPublicKeyOperation::pkoDecrypt);
    InternalDecrypt(InStream, OutStream, Count);
}

void TVrPublicKeyCrypto::Sign(TStream& InStream, TStream& OutStream, int32_t Count) {
    CheckOperation(GetSupportsSigning(), true);
    InternalSign(InStream, OutStream, Count);
}

void TVrPublicKeyCrypto::SignDetached(TStream& InStream, TStream& OutStream, int32_t Count) {
    CheckOperation(GetSupportsSigning(), true);
    InternalSignDetached(InStream, OutStream, Count);
}

TSgPublicKeyVerificationResult TVrPublicKeyCrypto::Verify(TStream& InStream, TStream& OutStream, int32_t Count) {
    CheckOperation(GetSupportsSigning(), false);
    return InternalVerify(InStream, OutStream, Count);
}

// InCount and SigCount are resolved separately, each with 0 meaning the rest of its own stream.
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::VerifyDetached(TStream& InStream, TStream& SigStream,
                                                                  int32_t InCount, int32_t SigCount) {
    CheckOperation(GetSupportsSigning(), false);
    return InternalVerifyDetached(InStream, SigStream, InCount, SigCount);
}

}  // namespace vr
