// The base of the built-in public-key workers: whole-buffer and stream forms over Init, Update and Final.
#include "signing/crypto/builtin/builtin_public_key_crypto.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {

using Err = EVrBuiltInCryptoProviderError;
using Op = TSgBuiltInPublicKeyOperation;

// The noreturn mark lets functions with a result, such as GetSupportsSigning or VerifyFinal below,
// consist of this call alone without a return statement.
[[noreturn]] void Unsupported() { throw Err(ERROR_CP_UNSUPPORTED_OPERATION, SUnsupportedOperation); }
// Raised when the caller's capacity is known to be too small before any work starts. The checks
// after Final use the same code with a different message, so the text tells the two cases apart.
[[noreturn]] void BufferTooSmall() { throw Err(ERROR_CP_BUFFER_TOO_SMALL, SBufferTooSmall); }

// Sizes are int32_t throughout this interface, so the array must hold at most 2,147,483,647 bytes.
int32_t Len(const ByteArray& a) { return static_cast<int32_t>(a.size()); }

// Runs Update and then Final; Final also runs when Update raises, and the Update error wins.
template <class U, class F>
void UpdateThenFinal(U update, F final) {
    try {
        update();
    } catch (...) {
        // An error from Final is swallowed here because it is only a consequence of the first one.
        // Once this inner handler ends, the Update exception is the current one again, and the
        // bare throw below passes it on.
        try {
            final();
        } catch (...) {
        }
        throw;
    }
    // Reached only when Update returned normally, so Final is called exactly once on either path,
    // and here its own error does reach the caller.
    final();
}

// Typed int64_t to match Count, as std::min needs both arguments to have the same type.
constexpr int64_t kStreamChunk = 4096;

}  // namespace

// ===== base class =====================================================================================

bool TVrBuiltInPublicKeyCrypto::GetSupportsEncryption() { Unsupported(); }
// The base raises instead of answering false, so a worker has to override both questions before
// CheckOperation can get past them.
bool TVrBuiltInPublicKeyCrypto::GetSupportsSigning() { Unsupported(); }

// Workers send their results through here without knowing whether the caller passed a buffer or a
// stream. Pieces accumulate: writes of 16 and then 5 bytes leave 21 in FOutput, which the
// whole-buffer forms measure and copy at the end.
void TVrBuiltInPublicKeyCrypto::WriteToOutput(const void* Buffer, int32_t Size) {
    if (Size <= 0) {
        return;
    }
    // Both the flag and a non-null pointer are needed; otherwise the bytes are collected in
    // FOutput.
    if (FOutputIsStream && FOutputStream) {
        FOutputStream->WriteBuffer(Buffer, Size);
    } else {
        const auto* p = static_cast<const uint8_t*>(Buffer);
        FOutput.insert(FOutput.end(), p, p + Size);
    }
}

// Does the same work as PrepareForOperation. A new per-operation field has to be cleared in both.
void TVrBuiltInPublicKeyCrypto::Reset() {
    ReleaseArray(FOutput, true);
    FOutputStream = nullptr;
    FOutputIsStream = false;
    FFinished = false;
}

// Must run before output is produced, as WriteToOutput appends and leftovers would be counted and
// copied as part of the new result. It also drops the stream target, so stream forms set theirs
// after this call.
void TVrBuiltInPublicKeyCrypto::PrepareForOperation() {
    ReleaseArray(FOutput, true);
    FOutputStream = nullptr;
    FOutputIsStream = false;
    FFinished = false;
}

// From here on, each step raises until a worker overrides it, so a worker implements just the
// operations it supports.
void TVrBuiltInPublicKeyCrypto::SignInit(bool) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::SignUpdate(const void*, int32_t) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::SignFinal(void*, int32_t&) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::EncryptInit() { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::EncryptUpdate(const void*, int32_t) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::EncryptFinal() { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::DecryptInit() { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::DecryptUpdate(const void*, int32_t) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::DecryptFinal() { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::VerifyInit(bool, const void*, int32_t) { Unsupported(); }
void TVrBuiltInPublicKeyCrypto::VerifyUpdate(const void*, int32_t) { Unsupported(); }
int32_t TVrBuiltInPublicKeyCrypto::VerifyFinal() { Unsupported(); }
// Needed by every worker that uses the forms below, including the stream ones, which call it for
// its checks alone.
int64_t TVrBuiltInPublicKeyCrypto::EstimateOutputSize(const void*, int64_t, TSgBuiltInPublicKeyOperation) {
    Unsupported();
}

// Support is tested before the key, so an unsupported operation is reported as such even when no
// key is set. A null key counts as a missing part: signing with a key whose IsSecret is false, or
// with none, gives ERROR_CP_KEY_PART_MISSING and SSecretKeyNotFound.
void TVrBuiltInPublicKeyCrypto::CheckOperation(bool Signing, TKeyNeed Need) {
    if (!(Signing ? GetSupportsSigning() : GetSupportsEncryption())) {
        Unsupported();
    }
    const bool secret = Need == TKeyNeed::Secret;
    if (!FKeyMaterial || !(secret ? FKeyMaterial->IsSecret() : FKeyMaterial->IsPublic())) {
        throw Err(ERROR_CP_KEY_PART_MISSING, secret ? SSecretKeyNotFound : SPublicKeyNotFound);
    }
}

namespace {

// The size protocol of the whole-buffer forms: true when the call continues.
bool SizeFits(int64_t need, const void* OutBuffer, int32_t& OutSize) {
    // With need 256, an OutSize of 0 is a question and comes back as 256, while 100 raises an
    // error. An OutSize of 300 passes, and with a null buffer it is answered with 256 as well.
    if (OutSize < need) {
        if (OutSize != 0) {
            BufferTooSmall();
        }
        OutSize = static_cast<int32_t>(need);
        return false;
    }
    if (OutBuffer == nullptr) {  // nothing to write into: answer the size only
        OutSize = static_cast<int32_t>(need);
        return false;
    }
    // OutSize is left as it was, so it still holds the caller's capacity for the checks after
    // Final.
    return true;
}

}  // namespace

void TVrBuiltInPublicKeyCrypto::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    CheckOperation(false, TKeyNeed::Public);
    PrepareForOperation();
    // A size question ends here, before the worker has started, so the usual pair of calls does
    // the actual work once. The answer is an estimate and may exceed the final size.
    if (!SizeFits(EstimateOutputSize(InBuffer, InSize, Op::pkoEncrypt), OutBuffer, OutSize)) {
        return;
    }
    EncryptInit();
    UpdateThenFinal([&] { EncryptUpdate(InBuffer, InSize); }, [&] { EncryptFinal(); });
    // The estimate is not a guarantee, so the real length is compared with the capacity before
    // copying; without this a worker that wrote more than it estimated would overrun OutBuffer.
    if (Len(FOutput) > OutSize) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SPrimitiveOperationFailed);
    }
    // An empty array may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!FOutput.empty()) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
    OutSize = Len(FOutput);
}

void TVrBuiltInPublicKeyCrypto::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    CheckOperation(false, TKeyNeed::Secret);
    PrepareForOperation();
    if (!SizeFits(EstimateOutputSize(InBuffer, InSize, Op::pkoDecrypt), OutBuffer, OutSize)) {
        return;
    }
    DecryptInit();
    UpdateThenFinal([&] { DecryptUpdate(InBuffer, InSize); }, [&] { DecryptFinal(); });
    if (Len(FOutput) > OutSize) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SPrimitiveOperationFailed);
    }
    if (!FOutput.empty()) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
    // Replaces the capacity by the true length. When padding is removed this is often far less
    // than the estimate: a 256-byte capacity may come back as 32.
    OutSize = Len(FOutput);
    // Drops the worker's copy of the decrypted bytes at once, where Encrypt leaves its result
    // until the next operation or Reset.
    ReleaseArray(FOutput, true);
}

void TVrBuiltInPublicKeyCrypto::Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    CheckOperation(true, TKeyNeed::Secret);
    PrepareForOperation();
    if (!SizeFits(EstimateOutputSize(InBuffer, InSize, Op::pkoSign), OutBuffer, OutSize)) {
        return;
    }
    SignInit(false);
    // SignFinal gets the caller's buffer, with OutSize still holding the capacity, and has to
    // write the signature and its length itself. Nothing is copied from FOutput afterwards, unlike
    // in Encrypt.
    UpdateThenFinal([&] { SignUpdate(InBuffer, InSize); }, [&] { SignFinal(OutBuffer, OutSize); });
    if (Len(FOutput) > OutSize) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SPrimitiveOperationFailed);
    }
}

void TVrBuiltInPublicKeyCrypto::SignDetached(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    CheckOperation(true, TKeyNeed::Secret);
    PrepareForOperation();
    if (!SizeFits(EstimateOutputSize(InBuffer, InSize, Op::pkoSignDetached), OutBuffer, OutSize)) {
        return;
    }
    // This flag and the pkoSignDetached passed to the estimate have to agree, or the buffer is
    // sized for the other kind of signature.
    SignInit(true);
    UpdateThenFinal([&] { SignUpdate(InBuffer, InSize); }, [&] { SignFinal(OutBuffer, OutSize); });
    if (Len(FOutput) > OutSize) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SPrimitiveOperationFailed);
    }
}

int32_t TVrBuiltInPublicKeyCrypto::Verify(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    CheckOperation(true, TKeyNeed::Public);
    PrepareForOperation();
    if (!SizeFits(EstimateOutputSize(InBuffer, InSize, Op::pkoVerify), OutBuffer, OutSize)) {
        // A size question also returns pkvrFailure, so this result with a changed OutSize need not
        // mean a bad signature. A caller who starts with OutSize 0 has to repeat the call with a
        // buffer to get the verdict.
        return pkvrFailure;
    }
    // The input is the signature that carries the data; no recovered content is written.
    VerifyInit(false, InBuffer, InSize);
    // No Update step is needed because the whole input already went in through VerifyInit.
    const int32_t result = VerifyFinal();
    if (Len(FOutput) > OutSize) {
        throw Err(ERROR_CP_BUFFER_TOO_SMALL, SPrimitiveOperationFailed);
    }
    // Whatever the worker wrote is copied for every result, so the caller must look at the return
    // value before using the content.
    if (!FOutput.empty()) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
    OutSize = Len(FOutput);
    return result;
}

int32_t TVrBuiltInPublicKeyCrypto::VerifyDetached(const void* InBuffer, int32_t InSize, const void* SigBuffer,
                                                  int32_t SigSize) {
    CheckOperation(true, TKeyNeed::Public);
    VerifyInit(true, SigBuffer, SigSize);
    // Starts as a failure, so only a VerifyFinal that returns can set another verdict.
    int32_t result = pkvrFailure;
    UpdateThenFinal([&] { VerifyUpdate(InBuffer, InSize); }, [&] { result = VerifyFinal(); });
    return result;
}

// ----- stream forms ----------------------------------------------------------------------------------

void TVrBuiltInPublicKeyCrypto::FeedStream(TSgBuiltInPublicKeyOperation Operation, TStream& InStream, int64_t Count) {
    uint8_t buf[kStreamChunk];
    while (Count > 0) {
        // Never asks for more than is left, so bytes after the requested range stay in the stream.
        // A Count of 10000 is read as 4096, 4096 and 1808 when every read is full.
        const int64_t n = InStream.Read(buf, std::min(Count, kStreamChunk));
        // A stream that ends early is not an error here; Final then works on the bytes that did
        // arrive.
        if (n <= 0) {
            break;
        }
        switch (Operation) {
        case Op::pkoEncrypt: EncryptUpdate(buf, static_cast<int32_t>(n)); break;
        case Op::pkoDecrypt: DecryptUpdate(buf, static_cast<int32_t>(n)); break;
        // Both kinds of signing share the same update, as SignInit has already fixed the
        // difference.
        case Op::pkoSign:
        case Op::pkoSignDetached: SignUpdate(buf, static_cast<int32_t>(n)); break;
        // Reached for detached verification, since the attached form gives its whole input to
        // VerifyInit.
        default: VerifyUpdate(buf, static_cast<int32_t>(n)); break;
        }
        // Subtracts what was read, not the chunk size, so short reads don't lose data.
        Count -= n;
    }
    std::memset(buf, 0, sizeof buf);
}

// Serves encryption, decryption and both signing forms. Verification has its own methods because
// the signature must be complete before VerifyInit; the last switch branch would sign if given a
// verify operation.
void TVrBuiltInPublicKeyCrypto::StreamOperation(TSgBuiltInPublicKeyOperation Operation, TStream& InStream,
                                                TStream* OutStream, int64_t Count) {
    const bool signing = Operation != Op::pkoEncrypt && Operation != Op::pkoDecrypt;
    const bool secret = Operation == Op::pkoDecrypt || Operation == Op::pkoSign || Operation == Op::pkoSignDetached;
    CheckOperation(signing, secret ? TKeyNeed::Secret : TKeyNeed::Public);
    PrepareForOperation();
    // Zero means everything from the current position: a 1000-byte stream at position 200 gives
    // 800.
    if (Count == 0) {
        Count = InStream.Size() - InStream.Position();
    }
    // The input pointer is null, so a worker's estimate must rely on the length alone. An
    // exception here stops the call before anything reaches the output stream.
    EstimateOutputSize(nullptr, Count, Operation);  // for its checks only
    // Has to follow PrepareForOperation, which clears both fields.
    FOutputStream = OutStream;
    FOutputIsStream = OutStream != nullptr;
    int32_t none = 0;
    switch (Operation) {
    case Op::pkoEncrypt:
        EncryptInit();
        UpdateThenFinal([&] { FeedStream(Operation, InStream, Count); }, [&] { EncryptFinal(); });
        break;
    case Op::pkoDecrypt:
        DecryptInit();
        UpdateThenFinal([&] { FeedStream(Operation, InStream, Count); }, [&] { DecryptFinal(); });
        break;
    default:
        SignInit(Operation == Op::pkoSignDetached);
        // There is no caller buffer in this form, so SignFinal must accept a null pointer with
        // size 0 and deliver the signature through WriteToOutput.
        UpdateThenFinal([&] { FeedStream(Operation, InStream, Count); }, [&] { SignFinal(nullptr, none); });
        break;
    }
}

// Output can reach OutStream while input is still being read, so after an exception the stream may
// hold a partial result that the caller has to discard. This applies to the other stream forms
// too.
void TVrBuiltInPublicKeyCrypto::Encrypt(TStream& InStream, TStream& OutStream, int64_t Count) {
    StreamOperation(Op::pkoEncrypt, InStream, &OutStream, Count);
}

void TVrBuiltInPublicKeyCrypto::Decrypt(TStream& InStream, TStream& OutStream, int64_t Count) {
    StreamOperation(Op::pkoDecrypt, InStream, &OutStream, Count);
}

void TVrBuiltInPublicKeyCrypto::Sign(TStream& InStream, TStream& OutStream, int64_t Count) {
    StreamOperation(Op::pkoSign, InStream, &OutStream, Count);
}

void TVrBuiltInPublicKeyCrypto::SignDetached(TStream& InStream, TStream& OutStream, int64_t Count) {
    StreamOperation(Op::pkoSignDetached, InStream, &OutStream, Count);
}

int32_t TVrBuiltInPublicKeyCrypto::Verify(TStream& InStream, TStream& OutStream, int64_t Count) {
    CheckOperation(true, TKeyNeed::Public);
    PrepareForOperation();
    if (Count == 0) {
        Count = InStream.Size() - InStream.Position();
    }
    EstimateOutputSize(nullptr, Count, Op::pkoVerify);
    FOutputStream = &OutStream;
    FOutputIsStream = true;
    // Read in one piece because VerifyInit takes the complete signature, so memory use grows with
    // Count.
    const ByteArray signature = InStream.ReadBytes(Count);
    VerifyInit(false, signature.data(), Len(signature));
    // Content may already be in OutStream by now, so the caller should use it only after checking
    // this result.
    return VerifyFinal();
}

int32_t TVrBuiltInPublicKeyCrypto::VerifyDetached(TStream& InStream, TStream& SigStream, int64_t InCount,
                                                  int64_t SigCount) {
    CheckOperation(true, TKeyNeed::Public);
    PrepareForOperation();
    if (InCount == 0) {
        InCount = InStream.Size() - InStream.Position();
    }
    if (SigCount == 0) {
        SigCount = SigStream.Size() - SigStream.Position();
    }
    EstimateOutputSize(nullptr, InCount, Op::pkoVerifyDetached);
    // Only the signature is held in memory as a whole; the signed data follows in chunks through
    // FeedStream, so it can be large.
    const ByteArray signature = SigStream.ReadBytes(SigCount);
    VerifyInit(true, signature.data(), Len(signature));
    int32_t result = pkvrFailure;
    UpdateThenFinal([&] { FeedStream(Op::pkoVerifyDetached, InStream, InCount); }, [&] { result = VerifyFinal(); });
    return result;
}

}  // namespace vr
