// The built-in provider's public-key workers: the base class TVrBuiltInPublicKeyCrypto with
// its whole-buffer and whole-stream operations, and the RSA worker TVrBuiltInRSAPublicKeyCrypto, which
// signs, verifies, encrypts and decrypts with a TVrBuiltInRSACryptoKey (or any RSA key answering the
// key properties) through the primitives of SgRSA.
//
// Verification never parses the recovered block: the expected block is rebuilt from the hash the
// caller chose (or the default of the worker's algorithm identifier), for PKCS#1 the DigestInfo that
// SignFinal would sign (AddAlgorithmPrefix), and the whole k-byte block is compared
// (SgRSA::ValidateSignature / ValidateSSL3Signature). No hash is
// taken from the signature, no DigestInfo parameters other than NULL and no other block form pass;
// every such signature is answered pkvrInvalidSignature by VerifyFinal.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_key.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"

namespace vr {

class TStream;
class TVrCustomCryptoProvider;
class TVrRSAAntiTimingParams;

enum class TSgBuiltInPublicKeyOperation : int32_t {
    pkoEncrypt = 0,
    pkoDecrypt = 1,
    pkoSign = 2,
    pkoSignDetached = 3,
    pkoVerify = 4,
    pkoVerifyDetached = 5,
};

class TVrBuiltInPublicKeyCrypto : public TObject {
public:
    // Verification results, returned as integers (the values of TSgPublicKeyVerificationResult and of
    // the provider's VERIFY_* codes).
    static constexpr int32_t pkvrSuccess = 0;
    static constexpr int32_t pkvrInvalidSignature = 1;
    static constexpr int32_t pkvrKeyNotFound = 2;
    static constexpr int32_t pkvrFailure = 3;

    TVrBuiltInPublicKeyCrypto() = default;
    ~TVrBuiltInPublicKeyCrypto() override = default;
    TVrBuiltInPublicKeyCrypto(const TVrBuiltInPublicKeyCrypto&) = delete;
    TVrBuiltInPublicKeyCrypto& operator=(const TVrBuiltInPublicKeyCrypto&) = delete;

    // The base class raises 0x15803 "Unsupported operation" in every operation slot.
    virtual bool GetSupportsEncryption();
    virtual bool GetSupportsSigning();
    virtual void SetKeyMaterial(TVrCustomCryptoKey* Value) { FKeyMaterial = Value; }
    virtual void WriteToOutput(const void* Buffer, int32_t Size);
    virtual void Reset();
    virtual void PrepareForOperation();
    virtual bool IsAlgorithmSupported(int32_t) { return false; }
    virtual bool IsAlgorithmSupported(const ByteArray&) { return false; }
    virtual String GetName() { return u"Empty"; }
    virtual String GetDescription() { return u"Base class for public key encryption. Do not instantiate."; }

    virtual void SignInit(bool Detached);
    virtual void SignUpdate(const void* Buffer, int32_t Size);
    virtual void SignFinal(void* Buffer, int32_t& Size);
    virtual void EncryptInit();
    virtual void EncryptUpdate(const void* Buffer, int32_t Size);
    virtual void EncryptFinal();
    virtual void DecryptInit();
    virtual void DecryptUpdate(const void* Buffer, int32_t Size);
    virtual void DecryptFinal();
    virtual void VerifyInit(bool Detached, const void* Signature, int32_t SigSize);
    virtual void VerifyUpdate(const void* Buffer, int32_t Size);
    virtual int32_t VerifyFinal();
    virtual int64_t EstimateOutputSize(const void* InBuffer, int64_t InSize, TSgBuiltInPublicKeyOperation Operation);
    virtual int64_t EstimateOutputSize(int64_t InSize, TSgBuiltInPublicKeyOperation Operation) {
        return EstimateOutputSize(nullptr, InSize, Operation);
    }

    // Whole-buffer operations. OutSize 0 asks for the size; a nonzero OutSize below it raises 0x15810
    // "Buffer too small". Key checks raise 0x15822 "Public key not found" / "Secret key not found".
    void Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Sign(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void SignDetached(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    int32_t Verify(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    int32_t VerifyDetached(const void* InBuffer, int32_t InSize, const void* SigBuffer, int32_t SigSize);

    // Whole-stream operations: Count 0 means to the end of the stream; read in pieces of 4096 bytes.
    void Encrypt(TStream& InStream, TStream& OutStream, int64_t Count);
    void Decrypt(TStream& InStream, TStream& OutStream, int64_t Count);
    void Sign(TStream& InStream, TStream& OutStream, int64_t Count);
    void SignDetached(TStream& InStream, TStream& OutStream, int64_t Count);
    int32_t Verify(TStream& InStream, TStream& OutStream, int64_t Count);
    int32_t VerifyDetached(TStream& InStream, TStream& SigStream, int64_t InCount, int64_t SigCount);

    TVrCustomCryptoKey* KeyMaterial() const { return FKeyMaterial; }
    bool SupportsEncryption() { return GetSupportsEncryption(); }
    bool SupportsSigning() { return GetSupportsSigning(); }
    bool InputIsHash() const { return FInputIsHash; }
    void SetInputIsHash(bool Value) { FInputIsHash = Value; }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    void SetCryptoProvider(TVrCustomCryptoProvider* Value) { FCryptoProvider = Value; }
    const ByteArray& Output() const { return FOutput; }

protected:
    enum class TKeyNeed { Public, Secret };
    // Support and key checks of the whole-buffer and whole-stream forms.
    void CheckOperation(bool Signing, TKeyNeed Need);
    void StreamOperation(TSgBuiltInPublicKeyOperation Operation, TStream& InStream, TStream* OutStream, int64_t Count);
    void FeedStream(TSgBuiltInPublicKeyOperation Operation, TStream& InStream, int64_t Count);

    TVrCustomCryptoKey* FKeyMaterial = nullptr;
    ByteArray FOutput;
    TStream* FOutputStream = nullptr;
    bool FOutputIsStream = false;
    bool FFinished = false;
    bool FInputIsHash = false;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
};

enum class TSgBuiltInRSAPublicKeyCryptoType : int32_t {
    rsapktPKCS1 = 0,
    rsapktOAEP = 1,
    rsapktPSS = 2,
    rsapktSSL3 = 3
};

class TVrBuiltInRSAPublicKeyCrypto : public TVrBuiltInPublicKeyCrypto {
public:
    // rsaEncryption, no hash-function identifier, salt size 0 (the form the built-in context uses).
    TVrBuiltInRSAPublicKeyCrypto();
    // By algorithm identifier (rsaEncryption, the xxxWithRSAEncryption identifiers, id-RSASSA-PSS,
    // id-RSAES-OAEP); any other raises 0x15811 "Unsupported algorithm (%s)".
    explicit TVrBuiltInRSAPublicKeyCrypto(const ByteArray& OID);
    // By certificate algorithm number (0-3, 7-10 PKCS#1, 11 PSS, 12 OAEP); else 0x15811 "(%d)".
    explicit TVrBuiltInRSAPublicKeyCrypto(int32_t Alg);
    ~TVrBuiltInRSAPublicKeyCrypto() override;

    bool GetSupportsEncryption() override { return FSupportsEncryption; }
    bool GetSupportsSigning() override { return FSupportsSigning; }
    // The key must be an RSA key (0x7401), else 0x15806 "Bad key material".
    void SetKeyMaterial(TVrCustomCryptoKey* Value) override;
    void Reset() override;
    bool IsAlgorithmSupported(int32_t Alg) override;
    bool IsAlgorithmSupported(const ByteArray& OID) override;
    String GetName() override { return u"RSA"; }
    String GetDescription() override { return u"Implements base RSA encrypting and signing functionality"; }

    void SignInit(bool Detached) override;
    void SignUpdate(const void* Buffer, int32_t Size) override;
    void SignFinal(void* Buffer, int32_t& Size) override;
    void EncryptInit() override;
    void EncryptUpdate(const void* Buffer, int32_t Size) override;
    void EncryptFinal() override;
    void DecryptInit() override;
    void DecryptUpdate(const void* Buffer, int32_t Size) override;
    void DecryptFinal() override;
    void VerifyInit(bool Detached, const void* Signature, int32_t SigSize) override;
    void VerifyUpdate(const void* Buffer, int32_t Size) override;
    int32_t VerifyFinal() override;
    using TVrBuiltInPublicKeyCrypto::EstimateOutputSize;
    int64_t EstimateOutputSize(const void* InBuffer, int64_t InSize, TSgBuiltInPublicKeyOperation Operation) override;

    // Settings (the context's properties map onto these).
    TSgBuiltInRSAPublicKeyCryptoType CryptoType() const { return FCryptoType; }
    void SetCryptoType(TSgBuiltInRSAPublicKeyCryptoType Value);
    bool UseAlgorithmPrefix() const { return FUseAlgorithmPrefix; }
    void SetUseAlgorithmPrefix(bool Value) { FUseAlgorithmPrefix = Value; }
    const ByteArray& HashFuncOID() const { return FHashFuncOID; }
    void SetHashFuncOID(const ByteArray& Value) { FHashFuncOID = CloneArray(Value); }
    int32_t HashAlgorithm() const { return FHashAlgorithm; }
    void SetHashAlgorithm(int32_t Value) { FHashAlgorithm = Value; }
    int32_t MGFAlgorithm() const { return FMGFAlgorithm; }
    void SetMGFAlgorithm(int32_t Value) { FMGFAlgorithm = Value; }
    int32_t SaltSize() const { return FSaltSize; }
    void SetSaltSize(int32_t Value) { FSaltSize = Value; }
    int32_t TrailerField() const { return FTrailerField; }
    void SetTrailerField(int32_t Value) { FTrailerField = Value; }
    bool AutoVerifyCreatedSignatures() const { return FAutoVerifyCreatedSignatures; }
    void SetAutoVerifyCreatedSignatures(bool Value) { FAutoVerifyCreatedSignatures = Value; }
    const ByteArray& OID() const { return FOID; }

    // The hash of sign and verify: the set one, else by the scheme and the algorithm identifier.
    int32_t GetUsedHashFunction();
    // FHashFuncOID when set, else the identifier of GetUsedHashFunction (empty for 0x7FFF).
    ByteArray GetUsedHashFunctionOID();
    // The DigestInfo of Hash under GetUsedHashFunctionOID (RFC 8017 section 9.2, NULL parameters).
    ByteArray AddAlgorithmPrefix(const ByteArray& Hash);
    // Whether PKCS#1 signing wraps the hash in a DigestInfo when UseAlgorithmPrefix is on: always for RSA.
    bool AlgorithmPrefixNeeded() const { return true; }

private:
    void InitByOID(const ByteArray& OID);
    // The digest computed by the hashing form: the SSL3 digest for the SSL3 scheme.
    int32_t HashingFormAlgorithm();
    TVrRSAAntiTimingParams* GetAntiTimingParams();
    bool IsAlignmentNeeded();
    ByteArray KeyFormat();
    ByteArray KeyProp(const ByteArray& PropID, const ByteArray& Default = {});
    ByteArray ExportSecretBlob();
    ByteArray TakeHash();
    // The PSS settings from the worker, falling back on the key; raises 0x15813 for an unusable pair.
    void PSSSettings(bool Verifying, int32_t& Hash, int32_t& Salt, int32_t& Trailer, int32_t& MGF);

    ByteArray FOID;
    bool FSupportsEncryption = true;
    bool FSupportsSigning = true;
    TSgBuiltInRSAPublicKeyCryptoType FCryptoType = TSgBuiltInRSAPublicKeyCryptoType::rsapktPKCS1;
    bool FUseAlgorithmPrefix = true;
    ByteArray FSpool;
    std::unique_ptr<TVrBuiltInHashFunction> FHashFunction;
    ByteArray FSignature;
    ByteArray FHashFuncOID;
    int32_t FHashAlgorithm = 0x7FFF;
    int32_t FMGFAlgorithm = 0;
    int32_t FSaltSize = 0;
    int32_t FTrailerField = 0;
    bool FAutoVerifyCreatedSignatures = true;
};

}  // namespace vr
