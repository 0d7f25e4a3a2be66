// The public-key operation front end: sign, verify, encrypt and decrypt with the size-query protocol,
// binary or base64 input and output, input that is already a digest, and Begin/End forms that run the
// same workers on a background thread. An algorithm subclass supplies the Init/Update/Final steps over
// a provider context.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/publickey/public_key_material.h"
#include "signing/foundation/text/base64.h"

namespace vr {

// Splits a public-key operation in two: the public calls deal with sizes, encodings and threads,
// while the virtual steps do the work of one algorithm. A new algorithm overrides the steps and
// describes itself to the factory through a table of function pointers. The object has room for
// one operation at a time: a single context, input spool, output target and result set are shared
// by the buffer, stream and background forms. A Begin call is therefore closed by the End call of
// the same operation and the same form, or by a cancel, before the next request starts.
class TStream;
class TVrRelativeDistinguishedName;
class TVrAlgorithmIdentifier;

// Input and output each have their own setting, so one call can take base64 and give binary, or
// the reverse.
enum class TSgPublicKeyCryptoEncoding : int32_t { pkeBinary = 0, pkeBase64 = 1 };
// Selects the work in the private helpers, so that one buffer path and one worker path serve
// several operations. The detached forms have values of their own because their output or input
// differs: a detached signature travels apart from the data it covers.
enum class TSgPublicKeyOperation : int32_t {
    pkoEncrypt = 0,
    pkoDecrypt = 1,
    pkoSign = 2,
    pkoSignDetached = 3,
    pkoVerify = 4,
    pkoVerifyDetached = 5,
    pkoDecryptKey = 6,
};
// Success is 0 here, so a result must be compared with pkvrSuccess; testing it as a boolean would
// turn the meaning round.
enum class TSgPublicKeyVerificationResult : int32_t {
    pkvrSuccess = 0,
    pkvrInvalidSignature = 1,
    pkvrKeyNotFound = 2,
    pkvrFailure = 3,
};

// Failures of the background work, reported by the End calls.
class EVrPublicKeyCryptoAsyncError : public EVrPublicKeyCryptoError {
public:
    using EVrPublicKeyCryptoError::EVrPublicKeyCryptoError;
};

// The provider operation code of a front-end operation (0 for none).
int32_t ConvertOpType(TSgPublicKeyOperation Operation);

class TVrPublicKeyCrypto;

// Class reference: what the factory needs of an operation class without an instance.
struct TVrPublicKeyCryptoClass {
    // Must be set before the class is registered: the factory calls this pointer without testing
    // it for null.
    bool (*IsAlgorithmSupportedAlg)(int32_t Alg) = nullptr;
    // A separate name from the numeric test, since a function pointer member cannot be overloaded
    // the way the static IsAlgorithmSupported methods are.
    bool (*IsAlgorithmSupportedOID)(const ByteArray& OID) = nullptr;
    std::unique_ptr<TVrPublicKeyCrypto> (*CreateByOID)(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                                                       TVrCustomCryptoProvider* CryptoProvider) = nullptr;
    // Manager and provider come from the factory and either may be null. The returned object
    // belongs to the caller.
    std::unique_ptr<TVrPublicKeyCrypto> (*CreateByAlg)(int32_t Alg, TVrCustomCryptoProviderManager* Manager,
                                                       TVrCustomCryptoProvider* CryptoProvider) = nullptr;
    String (*GetName)() = nullptr;

    // Compares the five pointers, so two references are equal when they name the same functions,
    // whatever those functions return.
    bool operator==(const TVrPublicKeyCryptoClass& Other) const = default;
};

// Subclasses supply the steps and leave the public calls alone: those are not virtual, so an
// override of Sign or Encrypt would be bypassed by callers that hold this base type.
class TVrPublicKeyCrypto : public TVrCustomCrypto {
public:
    explicit TVrPublicKeyCrypto(TVrCustomCryptoProvider* CryptoProvider = nullptr);
    TVrPublicKeyCrypto(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    // Returns a held context; a running background operation is stopped and waited for first.
    ~TVrPublicKeyCrypto() override;
    // A copy would hold the same provider context as the original, and both destructors would then
    // return it.
    TVrPublicKeyCrypto(const TVrPublicKeyCrypto&) = delete;
    TVrPublicKeyCrypto& operator=(const TVrPublicKeyCrypto&) = delete;

    // Steps of an algorithm subclass; here they raise "Unsupported operation".
    virtual void AdjustContextProps(TVrRelativeDistinguishedName* Params);
    // Empty rather than raising, so a subclass with nothing to save can leave it out.
    virtual void SaveContextProps() {}
    // Detached is given at the start and not again, so a subclass must remember it if its update
    // or final step depends on it.
    virtual void SignInit(bool Detached);
    virtual void SignUpdate(const void* Buffer, int32_t Size);
    virtual void SignFinal();
    virtual void EncryptInit();
    virtual void EncryptUpdate(const void* Buffer, int32_t Size);
    virtual void EncryptFinal();
    virtual void DecryptInit();
    virtual void DecryptUpdate(const void* Buffer, int32_t Size);
    virtual void DecryptFinal();
    // The signature arrives whole and before any data, so a detached check of a stream needs all
    // bytes of the signature in hand before the first VerifyUpdate.
    virtual void VerifyInit(bool Detached, const void* Signature, int32_t SigSize);
    virtual void VerifyUpdate(const void* Buffer, int32_t Size);
    // The verdict comes from this step alone; VerifyUpdate returns nothing, so data passed on
    // before this point has not yet been verified.
    virtual TSgPublicKeyVerificationResult VerifyFinal();
    virtual int32_t EstimateOutputSize(const void* InBuffer, int32_t InSize, TSgPublicKeyOperation Operation);
    virtual void WriteToOutput(const void* Buffer, int32_t Size);
    virtual TVrCustomCryptoProvider* GetSuitableCryptoProvider(TSgPublicKeyOperation Operation, int32_t Algorithm,
                                                               TVrRelativeDistinguishedName* Params);
    virtual bool GetSupportsEncryption();
    virtual bool GetSupportsSigning();
    // Virtual so that a subclass can react to the change of key, for instance by refusing a
    // material of another algorithm.
    virtual void SetKeyMaterial(TVrPublicKeyMaterial* Value);
    // Does nothing by default, as does SaveParameters, so an algorithm without parameters needs no
    // override and gets no error.
    virtual void LoadParameters(TVrAlgorithmIdentifier* /*AlgorithmIdentifier*/) {}
    virtual void SaveParameters(TVrAlgorithmIdentifier* /*AlgorithmIdentifier*/) {}
    // The unwrapped symmetric key, owned by the caller.
    virtual TVrKeyMaterial* DecryptKey(const void* EncKey, int32_t EncKeySize, const ByteArray& EncKeyAlgOID,
                                       const ByteArray& EncKeyAlgParams);

    // Static, so a subclass hides these instead of overriding them. Code without an instance
    // reaches the right version through the function pointers of the class reference.
    static bool IsAlgorithmSupported(int32_t /*Alg*/) { return false; }
    static bool IsAlgorithmSupported(const ByteArray& /*OID*/) { return false; }
    static String GetName() { return u"Empty"; }
    static String GetDescription() { return u"Base class for public key encryption. Do not instantiate."; }

    // Buffer forms. OutSize 0 asks for the size; a smaller non-zero OutSize raises
    // "Output buffer is too small".
    void Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    // OutSize goes in as the room available and comes out as the size. If 256 bytes are needed, a
    // first call with 0 asks for that figure and a second call with a 256-byte buffer does the
    // work; passing 100 raises the error.
    void Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void SignDetached(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    TSgPublicKeyVerificationResult Verify(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    // Has no output buffer and so no size query: one call gives the verdict.
    TSgPublicKeyVerificationResult VerifyDetached(const void* InBuffer, int32_t InSize, const void* SigBuffer,
                                                  int32_t SigSize);

    // Stream forms; a count of 0 means from the current position to the end.
    void Encrypt(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    // A count is a 32-bit number, so a part longer than 2147483647 bytes cannot be named by count.
    void Decrypt(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    void Sign(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    void SignDetached(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    TSgPublicKeyVerificationResult Verify(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    // The counts are independent: InCount limits the data and SigCount the signature, and either
    // may be left at 0.
    TSgPublicKeyVerificationResult VerifyDetached(TStream& InStream, TStream& SigStream, int32_t InCount = 0,
                                                  int32_t SigCount = 0);

    // Background forms (buffer input; the End calls follow the same size protocol).
    void BeginEncrypt(const void* InBuffer, int32_t InSize);
    // Belongs to the buffer form of BeginEncrypt; the overload without arguments belongs to the
    // stream form.
    bool EndEncrypt(void* OutBuffer, int32_t& OutSize);
    void BeginDecrypt(const void* InBuffer, int32_t InSize);
    bool EndDecrypt(void* OutBuffer, int32_t& OutSize);
    void BeginSign(const void* InBuffer, int32_t InSize);
    bool EndSign(void* OutBuffer, int32_t& OutSize);
    void BeginSignDetached(const void* InBuffer, int32_t InSize);
    bool EndSignDetached(void* OutBuffer, int32_t& OutSize);
    void BeginVerify(const void* InBuffer, int32_t InSize);
    // The verdict comes back by reference because the return value is already taken by the size
    // protocol.
    bool EndVerify(void* OutBuffer, int32_t& OutSize, TSgPublicKeyVerificationResult& VerificationResult);
    void BeginVerifyDetached(const void* InBuffer, int32_t InSize, const void* SigBuffer, int32_t SigSize);
    // Returns the verdict directly, since a detached check has no output to size or copy.
    TSgPublicKeyVerificationResult EndVerifyDetached();
    // Stream forms: nothing is read before the worker runs; the caller leaves the streams alone until End.
    void BeginEncrypt(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    // Needs no buffer: the result has gone to the stream given at the start, which must therefore
    // stay alive until this call returns.
    void EndEncrypt();
    void BeginDecrypt(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    void EndDecrypt();
    void BeginSign(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    void EndSign();
    void BeginSignDetached(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    void EndSignDetached();
    void BeginVerify(TStream& InStream, TStream& OutStream, int32_t Count = 0);
    // The stream form's verdict; the verified content is in the output stream passed to
    // BeginVerify.
    TSgPublicKeyVerificationResult EndVerify();
    void BeginVerifyDetached(TStream& InStream, TStream& SigStream, int32_t InCount = 0, int32_t SigCount = 0);
    void CancelAsyncOperation();

    void SetInputIsHash(bool Value);
    void SetInputEncoding(TSgPublicKeyCryptoEncoding Value);
    void SetOutputEncoding(TSgPublicKeyCryptoEncoding Value);
    int32_t GetHashAlgorithm();
    void SetHashAlgorithm(int32_t Value);
    void SetOnAsyncOperationFinished(const TSgAsyncOperationFinishedEvent& Value);

    // Properties.
    TVrPublicKeyMaterial* KeyMaterial() const { return FKeyMaterial; }
    // Goes through the virtual getter, so a subclass changes the answer by overriding
    // GetSupportsEncryption and not this method.
    bool SupportsEncryption() { return GetSupportsEncryption(); }
    bool SupportsSigning() { return GetSupportsSigning(); }
    bool InputIsHash() const { return FInputIsHash; }
    TSgPublicKeyCryptoEncoding InputEncoding() const { return FInputEncoding; }
    TSgPublicKeyCryptoEncoding OutputEncoding() const { return FOutputEncoding; }
    // The flag is atomic, so another thread may poll it without a lock.
    bool Busy() const { return FBusy.load(); }
    int32_t HashAlgorithm() { return GetHashAlgorithm(); }
    bool AsyncOperationFinished() const { return FAsyncOperationFinished.Get(); }
    const TSgAsyncOperationFinishedEvent& OnAsyncOperationFinished() const { return FOnAsyncOperationFinished; }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }

protected:
    void DecodeInput(const void* Buffer, int32_t Size);
    // Buffer workers over FInputSpool.
    void InternalEncrypt();
    void InternalDecrypt();
    void InternalSign();
    void InternalSignDetached();
    // The verify workers return their verdict, while the other workers leave a result in the
    // output alone.
    TSgPublicKeyVerificationResult InternalVerify();
    TSgPublicKeyVerificationResult InternalVerifyDetached();
    // Stream workers.
    void InternalEncrypt(TStream& InStream, TStream& OutStream, int32_t Count);
    void InternalDecrypt(TStream& InStream, TStream& OutStream, int32_t Count);
    void InternalSign(TStream& InStream, TStream& OutStream, int32_t Count);
    void InternalSignDetached(TStream& InStream, TStream& OutStream, int32_t Count);
    TSgPublicKeyVerificationResult InternalVerify(TStream& InStream, TStream& OutStream, int32_t Count);
    TSgPublicKeyVerificationResult InternalVerifyDetached(TStream& InStream, TStream& SigStream, int32_t InCount,
                                                          int32_t SigCount);
    // The progress callback of Final steps: the running worker's cancellation handler, else none.
    TSgProgressFunc FinalProgressFunc() const;
    // Carries a verdict besides the success flag, as work that ran to its end can still have found
    // a bad signature.
    void OnThreadTerminate(bool Success, const String& Error, TSgPublicKeyVerificationResult Result);
    // Returns a held context to its provider.
    void ReleaseContext();

    TVrPublicKeyMaterial* FKeyMaterial = nullptr;
    ByteArray FOutput;
    TStream* FOutputStream = nullptr;
    // Tells which of the two output targets, FOutput or FOutputStream, is in use.
    bool FOutputIsStream = false;
    bool FInputIsHash = false;
    TSgPublicKeyCryptoEncoding FInputEncoding = TSgPublicKeyCryptoEncoding::pkeBinary;
    TSgPublicKeyCryptoEncoding FOutputEncoding = TSgPublicKeyCryptoEncoding::pkeBinary;
    // Input and output have separate contexts because both can be base64 in the same operation.
    // State must last between chunks: base64 works on groups of 3 bytes, so a 100-byte chunk
    // leaves 33 full groups and 1 byte waiting for the next chunk.
    TSgBase64Context FInB64Ctx;
    TSgBase64Context FOutB64Ctx;
    ByteArray FInputSpool;
    std::atomic<bool> FBusy{false};
    TVrAsyncFinishedFlag FAsyncOperationFinished;
    TSgAsyncOperationFinishedEvent FOnAsyncOperationFinished;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    // Borrowed from a provider and handed back by ReleaseContext, so it must not be deleted here.
    TVrCustomCryptoContext* FContext = nullptr;
    // This flag, the error text and the verdict are plain fields, so they may be read by the
    // caller only after the worker has signalled that it is finished.
    bool FAsyncOperationSucceeded = false;
    String FAsyncOperationError;
    TSgPublicKeyOperation FAsyncOperation = TSgPublicKeyOperation::pkoEncrypt;
    // Starts as a failure: a zero value would mean pkvrSuccess, and an operation that set no
    // verdict would then look like a good signature.
    TSgPublicKeyVerificationResult FVerificationResult = TSgPublicKeyVerificationResult::pkvrFailure;
    // A view of the running worker for cancellation and progress; FThread is the owner.
    std::atomic<TVrPublicKeyWorkingThread*> FWorkingThread{nullptr};
    int32_t FHashAlg = 0x7FFF;

private:
    // Both arguments are plain booleans, so swapping them compiles without a warning. Capability
    // comes first, the need for a secret key second.
    void CheckOperation(bool Capability, bool NeedSecret);
    void BufferOperation(TSgPublicKeyOperation Operation, const void* InBuffer, int32_t InSize, void* OutBuffer,
                         int32_t& OutSize);
    void StartOutputEncoding();
    void FinishOutputEncoding();
    void BeginBuffer(TSgPublicKeyOperation Operation, const void* InBuffer, int32_t InSize);
    // The streams of a stream request, nil for a buffer request.
    struct TStreamJob {
        // Plain pointers that own nothing, so both streams must outlive the worker.
        TStream* In = nullptr;
        TStream* Out = nullptr;
        int32_t InCount = 0;
        // Of use to the detached check, the one stream operation that takes two counts.
        int32_t SigCount = 0;
    };
    void StartWorker(TSgPublicKeyOperation Operation, const TStreamJob& Job);
    bool EndBuffer(TSgPublicKeyOperation Operation, void* OutBuffer, int32_t& OutSize);
    void BeginStream(TSgPublicKeyOperation Operation, TStream& InStream, TStream& OutStream, int32_t Count);
    void EndStream(TSgPublicKeyOperation Operation);
    // The Detached flag lets the two signing workers share one read loop.
    void SignStreamLoop(TStream& InStream, TStream& OutStream, int32_t Count, bool Detached);

    // Keep this the last member: members are destroyed in reverse order, so the thread object goes
    // before the fields its work uses.
    std::unique_ptr<TVrPublicKeyWorkingThread> FThread;
};

}  // namespace vr
