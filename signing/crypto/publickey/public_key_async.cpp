// Begin/End forms of the public-key front end: the same buffer workers on one background thread.
#include <cstring>

#include "signing/crypto/publickey/public_key_crypto.h"

namespace vr {

namespace {
// Raised by the End forms while FBusy is clear: before a Begin, or after an End that has already
// collected the result.
const char16_t* kNoAsyncPending = u"No async operation pending";
// Raised when the End form does not fit the Begin that started the request. Nothing is released in
// that case, so the matching End can still collect the result.
const char16_t* kIncorrectCall = u"Incorrect function call";
const char16_t* kOutputTooSmall = u"Output buffer is too small";
// Stands in when the worker failed with something other than an Exception, which leaves no message
// to pass on.
const char16_t* kAsyncFailed = u"Async operation failed";
}  // namespace

// Prepares a buffer request on the calling thread and leaves just the cryptographic work to the
// worker. StartWorker receives no pointer to InBuffer, so the worker depends on what was placed in
// members such as FInputSpool beforehand.
void TVrPublicKeyCrypto::BeginBuffer(TSgPublicKeyOperation Operation, const void* InBuffer, int32_t InSize) {
    using Op = TSgPublicKeyOperation;
    const bool encryption = Operation == Op::pkoEncrypt || Operation == Op::pkoDecrypt;
    const bool secret = Operation == Op::pkoDecrypt || Operation == Op::pkoSign || Operation == Op::pkoSignDetached;
    CheckOperation(encryption ? GetSupportsEncryption() : GetSupportsSigning(), secret);
    // A ready-made hash is taken byte for byte, without DecodeInput. This applies to detached
    // signing alone; the other operations started here decode their input whatever FInputIsHash
    // says. The size test lets an empty input come with a null pointer.
    if (Operation == Op::pkoSignDetached && FInputIsHash) {
        FInputSpool = InSize > 0 ? CloneArray(InBuffer, InSize) : ByteArray{};
    } else {
        DecodeInput(InBuffer, InSize);
    }
    // Needs the spool filled first, because the estimate is based on the decoded size. Running it
    // before StartWorker means an error here reaches the caller directly, with FBusy not yet set
    // by this request.
    EstimateOutputSize(FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()), Operation);
    StartWorker(Operation, TStreamJob{});
}

// Resets the shared request state and launches the worker. Everything the worker or a later End
// reads is set before Start, since the new thread may run, and even finish, before Start returns.
void TVrPublicKeyCrypto::StartWorker(TSgPublicKeyOperation Operation, const TStreamJob& Job) {
    FThread.reset();  // the previous request's thread has ended; join it
    FBusy.store(true);
    // A job without an input stream is a buffer request; EndBuffer and EndStream use this flag to
    // reject each other's requests.
    FOutputIsStream = Job.In != nullptr;
    FAsyncOperationFinished.Clear();
    FAsyncOperationSucceeded = false;
    FAsyncOperationError.clear();
    FAsyncOperation = Operation;
    FThread = std::make_unique<TVrPublicKeyWorkingThread>();
    TVrPublicKeyWorkingThread* worker = FThread.get();
    // Stored before Start on purpose: OnThreadTerminate sets this pointer to null, and a store
    // after Start could overwrite that null with a finished worker.
    FWorkingThread.store(worker);
    // Operation and Job are captured by value because this call returns while the worker runs. Job
    // holds plain stream pointers and the object itself is captured as this, so the streams and
    // the object must outlive the worker.
    worker->Start([this, Operation, Job] {
        using Op = TSgPublicKeyOperation;
        bool success = false;
        String error;
        // Stays at pkvrFailure for the operations that verify nothing and whenever verification
        // throws.
        TSgPublicKeyVerificationResult result = TSgPublicKeyVerificationResult::pkvrFailure;
        try {
            if (Job.In) {
                switch (Operation) {
                case Op::pkoEncrypt: InternalEncrypt(*Job.In, *Job.Out, Job.InCount); break;
                case Op::pkoDecrypt: InternalDecrypt(*Job.In, *Job.Out, Job.InCount); break;
                case Op::pkoSign: InternalSign(*Job.In, *Job.Out, Job.InCount); break;
                case Op::pkoSignDetached: InternalSignDetached(*Job.In, *Job.Out, Job.InCount); break;
                case Op::pkoVerify: result = InternalVerify(*Job.In, *Job.Out, Job.InCount); break;
                case Op::pkoVerifyDetached:
                    result = InternalVerifyDetached(*Job.In, *Job.Out, Job.InCount, Job.SigCount);
                    break;
                default: break;
                }
            } else {
                switch (Operation) {
                case Op::pkoEncrypt: InternalEncrypt(); break;
                case Op::pkoDecrypt: InternalDecrypt(); break;
                case Op::pkoSign: InternalSign(); break;
                case Op::pkoSignDetached: InternalSignDetached(); break;
                case Op::pkoVerify: result = InternalVerify(); break;
                case Op::pkoVerifyDetached: result = InternalVerifyDetached(); break;
                default: break;
                }
            }
            success = true;
        } catch (const Exception& e) {
            // Even an error the handler would pass on cannot leave this thread: it is recorded.
            error = e.Message();
        } catch (...) {
        }
        // Called after success and failure alike; without it the event would never be set and an
        // End would wait forever.
        OnThreadTerminate(success, error, result);
    });
}

// Runs on the worker thread as its last step. The result fields are written before the event is
// set and the End forms read them after waiting on it, which is what lets plain fields pass
// between the two threads.
void TVrPublicKeyCrypto::OnThreadTerminate(bool Success, const String& Error, TSgPublicKeyVerificationResult Result) {
    FAsyncOperationSucceeded = Success;
    FAsyncOperationError = Error;
    FVerificationResult = Result;
    if (FOnAsyncOperationFinished) {
        // The handler runs on the worker thread, before the event is set. It must not call an End
        // form or CancelAsyncOperation, because those wait for an event that is set after the
        // handler returns.
        FOnAsyncOperationFinished(this, Success);
    }
    // Cleared before Set, so that a waiter that wakes up and destroys the thread leaves no pointer
    // to it behind.
    FWorkingThread.store(nullptr);
    FAsyncOperationFinished.Set();
}

// Waits for the worker and hands over FOutput, in one or two calls. With 256 bytes of output, a
// call with OutSize 0 sets it to 256 and returns false; a second call with room for 256 copies the
// data, returns true and ends the request. An empty output is complete at the first call.
bool TVrPublicKeyCrypto::EndBuffer(TSgPublicKeyOperation Operation, void* OutBuffer, int32_t& OutSize) {
    if (!FBusy.load()) {
        throw EVrPublicKeyCryptoError(kNoAsyncPending);
    }
    if (FOutputIsStream || FAsyncOperation != Operation) {
        throw EVrPublicKeyCryptoError(kIncorrectCall);
    }
    FAsyncOperationFinished.Wait();
    if (!FAsyncOperationSucceeded) {
        // Thread and busy flag are released before throwing, so a failed request is over and a new
        // one can begin.
        FThread.reset();
        FBusy.store(false);
        throw EVrPublicKeyCryptoAsyncError(FAsyncOperationError.empty() ? String(kAsyncFailed) : FAsyncOperationError);
    }
    const int32_t length = static_cast<int32_t>(FOutput.size());
    if (OutSize < length) {
        // Neither this error nor the size query clears FBusy, so the output is kept and the caller
        // can try again with a larger buffer.
        if (OutSize != 0) {
            throw EVrPublicKeyCryptoError(kOutputTooSmall);
        }
        OutSize = length;
        return false;
    }
    if (length > 0) {
        std::memcpy(OutBuffer, FOutput.data(), FOutput.size());
    }
    OutSize = length;
    FThread.reset();
    FBusy.store(false);
    return true;
}

void TVrPublicKeyCrypto::BeginEncrypt(const void* InBuffer, int32_t InSize) {
    BeginBuffer(TSgPublicKeyOperation::pkoEncrypt, InBuffer, InSize);
}
bool TVrPublicKeyCrypto::EndEncrypt(void* OutBuffer, int32_t& OutSize) {
    return EndBuffer(TSgPublicKeyOperation::pkoEncrypt, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::BeginDecrypt(const void* InBuffer, int32_t InSize) {
    BeginBuffer(TSgPublicKeyOperation::pkoDecrypt, InBuffer, InSize);
}
bool TVrPublicKeyCrypto::EndDecrypt(void* OutBuffer, int32_t& OutSize) {
    return EndBuffer(TSgPublicKeyOperation::pkoDecrypt, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::BeginSign(const void* InBuffer, int32_t InSize) {
    BeginBuffer(TSgPublicKeyOperation::pkoSign, InBuffer, InSize);
}
bool TVrPublicKeyCrypto::EndSign(void* OutBuffer, int32_t& OutSize) {
    return EndBuffer(TSgPublicKeyOperation::pkoSign, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::BeginSignDetached(const void* InBuffer, int32_t InSize) {
    BeginBuffer(TSgPublicKeyOperation::pkoSignDetached, InBuffer, InSize);
}
bool TVrPublicKeyCrypto::EndSignDetached(void* OutBuffer, int32_t& OutSize) {
    return EndBuffer(TSgPublicKeyOperation::pkoSignDetached, OutBuffer, OutSize);
}
void TVrPublicKeyCrypto::BeginVerify(const void* InBuffer, int32_t InSize) {
    BeginBuffer(TSgPublicKeyOperation::pkoVerify, InBuffer, InSize);
}
bool TVrPublicKeyCrypto::EndVerify(void* OutBuffer, int32_t& OutSize,
                                   TSgPublicKeyVerificationResult& VerificationResult) {
    const bool done = EndBuffer(TSgPublicKeyOperation::pkoVerify, OutBuffer, OutSize);
    // A size query returns false and leaves VerificationResult as it was; the verdict arrives with
    // the call that delivers the data.
    if (done) {
        VerificationResult = FVerificationResult;
    }
    return done;
}

void TVrPublicKeyCrypto::BeginVerifyDetached(const void* InBuffer, int32_t InSize, const void* SigBuffer,
                                             int32_t SigSize) {
    CheckOperation(GetSupportsSigning(), false);
    // FInputSpool is used twice: the signature goes through it first and is handed to VerifyInit,
    // then the data overwrites it for the worker. Swapping these steps would give VerifyInit the
    // data instead of the signature.
    DecodeInput(SigBuffer, SigSize);
    VerifyInit(true, FInputSpool.data(), static_cast<int32_t>(FInputSpool.size()));
    if (FInputIsHash) {
        FInputSpool = InSize > 0 ? CloneArray(InBuffer, InSize) : ByteArray{};
    } else {
        DecodeInput(InBuffer, InSize);
    }
    StartWorker(TSgPublicKeyOperation::pkoVerifyDetached, TStreamJob{});
}

// Serves both the buffer and the stream form of BeginVerifyDetached, which is why FOutputIsStream
// is not checked. The request is released before the outcome is examined, so it is over even when
// this throws.
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::EndVerifyDetached() {
    if (!FBusy.load()) {
        throw EVrPublicKeyCryptoError(kNoAsyncPending);
    }
    if (FAsyncOperation != TSgPublicKeyOperation::pkoVerifyDetached) {
        throw EVrPublicKeyCryptoError(kIncorrectCall);
    }
    FAsyncOperationFinished.Wait();
    FThread.reset();
    FBusy.store(false);
    if (!FAsyncOperationSucceeded) {
        throw EVrPublicKeyCryptoAsyncError(FAsyncOperationError.empty() ? String(kAsyncFailed) : FAsyncOperationError);
    }
    return FVerificationResult;
}

// Starts a stream request without reading InStream on the calling thread. The worker uses both
// streams, so the caller should leave them alone and keep them alive until EndStream or
// CancelAsyncOperation returns.
void TVrPublicKeyCrypto::BeginStream(TSgPublicKeyOperation Operation, TStream& InStream, TStream& OutStream,
                                     int32_t Count) {
    using Op = TSgPublicKeyOperation;
    const bool encryption = Operation == Op::pkoEncrypt || Operation == Op::pkoDecrypt;
    const bool secret = Operation == Op::pkoDecrypt || Operation == Op::pkoSign || Operation == Op::pkoSignDetached;
    CheckOperation(encryption ? GetSupportsEncryption() : GetSupportsSigning(), secret);
    EstimateOutputSize(nullptr, Count, Operation);
    StartWorker(Operation, TStreamJob{&InStream, &OutStream, Count, 0});
}

// There is no output to copy, since the worker writes to the caller's stream itself. One call
// therefore always ends a matching request, whether it succeeded or failed.
void TVrPublicKeyCrypto::EndStream(TSgPublicKeyOperation Operation) {
    if (!FBusy.load()) {
        throw EVrPublicKeyCryptoError(kNoAsyncPending);
    }
    if (!FOutputIsStream || FAsyncOperation != Operation) {
        throw EVrPublicKeyCryptoError(kIncorrectCall);
    }
    FAsyncOperationFinished.Wait();
    FThread.reset();
    FBusy.store(false);
    if (!FAsyncOperationSucceeded) {
        throw EVrPublicKeyCryptoAsyncError(FAsyncOperationError.empty() ? String(kAsyncFailed) : FAsyncOperationError);
    }
}

void TVrPublicKeyCrypto::BeginEncrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    BeginStream(TSgPublicKeyOperation::pkoEncrypt, InStream, OutStream, Count);
}
void TVrPublicKeyCrypto::EndEncrypt() { EndStream(TSgPublicKeyOperation::pkoEncrypt); }
void TVrPublicKeyCrypto::BeginDecrypt(TStream& InStream, TStream& OutStream, int32_t Count) {
    BeginStream(TSgPublicKeyOperation::pkoDecrypt, InStream, OutStream, Count);
}
void TVrPublicKeyCrypto::EndDecrypt() { EndStream(TSgPublicKeyOperation::pkoDecrypt); }
void TVrPublicKeyCrypto::BeginSign(TStream& InStream, TStream& OutStream, int32_t Count) {
    BeginStream(TSgPublicKeyOperation::pkoSign, InStream, OutStream, Count);
}
void TVrPublicKeyCrypto::EndSign() { EndStream(TSgPublicKeyOperation::pkoSign); }
void TVrPublicKeyCrypto::BeginSignDetached(TStream& InStream, TStream& OutStream, int32_t Count) {
    BeginStream(TSgPublicKeyOperation::pkoSignDetached, InStream, OutStream, Count);
}
void TVrPublicKeyCrypto::EndSignDetached() { EndStream(TSgPublicKeyOperation::pkoSignDetached); }
void TVrPublicKeyCrypto::BeginVerify(TStream& InStream, TStream& OutStream, int32_t Count) {
    BeginStream(TSgPublicKeyOperation::pkoVerify, InStream, OutStream, Count);
}
TSgPublicKeyVerificationResult TVrPublicKeyCrypto::EndVerify() {
    EndStream(TSgPublicKeyOperation::pkoVerify);
    // Read after EndStream has waited for the worker; if the operation failed, EndStream throws
    // and no verdict is returned.
    return FVerificationResult;
}

void TVrPublicKeyCrypto::BeginVerifyDetached(TStream& InStream, TStream& SigStream, int32_t InCount, int32_t SigCount) {
    CheckOperation(GetSupportsSigning(), false);
    // The job's second stream carries the signature here instead of receiving output, and SigCount
    // goes with it.
    StartWorker(TSgPublicKeyOperation::pkoVerifyDetached, TStreamJob{&InStream, &SigStream, InCount, SigCount});
}

// Ends a pending request without reporting its result or error. It still waits for the worker to
// get through OnThreadTerminate, so on return no worker is using the caller's streams.
void TVrPublicKeyCrypto::CancelAsyncOperation() {
    if (FBusy.load() && FThread) {
        // Loaded once into a local, so the null test and the call see the same pointer even if the
        // worker clears the member in between. FThread still owns the object until the reset
        // below.
        if (TVrPublicKeyWorkingThread* worker = FWorkingThread.load()) {
            worker->Terminate();
        }
        FAsyncOperationFinished.Wait();
        FThread.reset();
    }
    FBusy.store(false);
}

}  // namespace vr
