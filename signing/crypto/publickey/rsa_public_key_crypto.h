// The RSA operation object: carries scheme, DigestInfo prefix and PSS/OAEP options to the provider's
// RSA context as context properties, runs its Init/Update/Final steps and sizes the output.
#pragma once

#include <cstdint>

#include "signing/crypto/publickey/public_key_crypto.h"

namespace vr {

// Declares one RSA object that covers four operations: sign, verify, encrypt and decrypt, each run
// as an Init, Update, Final sequence. Constructors identify the algorithm by an identifier, by a
// numeric constant or by neither, and can take a provider manager beside the provider. Scheme and
// padding options sit in private fields and reach the provider when StartContext creates the
// context, so they belong before the Init call. RunUpdate and RunFinal take a pointer to a
// provider method, which lets different operations share one piece of calling code.
enum class TSgRSAPublicKeyCryptoType : int32_t { rsapktPKCS1 = 0, rsapktOAEP = 1, rsapktPSS = 2, rsapktSSL3 = 3 };

class TVrRSAPublicKeyCrypto : public TVrPublicKeyCrypto {
public:
    // No identifier: rsaEncryption (PKCS#1 signing and encryption).
    explicit TVrRSAPublicKeyCrypto(TVrCustomCryptoProvider* CryptoProvider = nullptr);
    TVrRSAPublicKeyCrypto(const ByteArray& OID, TVrCustomCryptoProvider* CryptoProvider);
    // Alg is a certificate signature constant (0 rsaEncryption, 3 sha1WithRSA, 11 PSS, 12 OAEP, ...).
    TVrRSAPublicKeyCrypto(int32_t Alg, TVrCustomCryptoProvider* CryptoProvider);
    TVrRSAPublicKeyCrypto(const ByteArray& OID, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);
    TVrRSAPublicKeyCrypto(int32_t Alg, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);
    // A literal 0 as first argument selects the Alg constructor, because an exact integer match
    // beats the conversion to a null pointer. Pass a typed manager pointer to reach this one.
    TVrRSAPublicKeyCrypto(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    // A background operation runs this class's steps: it is stopped and waited for first.
    ~TVrRSAPublicKeyCrypto() override { CancelAsyncOperation(); }

    void AdjustContextProps(TVrRelativeDistinguishedName* Params) override;
    void SignInit(bool Detached) override;
    void SignUpdate(const void* Buffer, int32_t Size) override;
    void SignFinal() override;
    void EncryptInit() override;
    void EncryptUpdate(const void* Buffer, int32_t Size) override;
    void EncryptFinal() override;
    void DecryptInit() override;
    void DecryptUpdate(const void* Buffer, int32_t Size) override;
    void DecryptFinal() override;
    // The signature is handed over before the data, so VerifyFinal takes no arguments and only
    // returns the result.
    void VerifyInit(bool Detached, const void* Signature, int32_t SigSize) override;
    void VerifyUpdate(const void* Buffer, int32_t Size) override;
    TSgPublicKeyVerificationResult VerifyFinal() override;
    int32_t EstimateOutputSize(const void* InBuffer, int32_t InSize, TSgPublicKeyOperation Operation) override;
    // Both capability answers are plain field reads, so asking needs no key and no context.
    bool GetSupportsEncryption() override { return FSupportsEncryption; }
    bool GetSupportsSigning() override { return FSupportsSigning; }
    // Only an RSA key material; anything else (nil included) raises "Bad key material".
    void SetKeyMaterial(TVrPublicKeyMaterial* Value) override;
    void LoadParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) override;
    void SaveParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) override;
    TVrKeyMaterial* DecryptKey(const void* EncKey, int32_t EncKeySize, const ByteArray& EncKeyAlgOID,
                               const ByteArray& EncKeyAlgParams) override;

    // Static, so a caller can ask about an algorithm before building an object for it.
    static bool IsAlgorithmSupported(int32_t Alg);
    static bool IsAlgorithmSupported(const ByteArray& OID);
    static String GetName() { return u"RSA"; }
    static String GetDescription() { return u"Implements base RSA encrypting and signing functionality"; }
    // The class reference the factory registers.
    static const TVrPublicKeyCryptoClass& ClassRef();

    void SetCryptoType(TSgRSAPublicKeyCryptoType Value);
    void SetUseAlgorithmPrefix(bool Value);
    void SetHashFuncOID(const ByteArray& Value);
    int32_t GetSaltSize();
    void SetSaltSize(int32_t Value);
    String GetStrLabel();
    void SetStrLabel(const String& Value);
    int32_t GetTrailerField();
    void SetTrailerField(int32_t Value);
    int32_t GetMGFAlgorithm();
    void SetMGFAlgorithm(int32_t Value);

    // Properties.
    TSgRSAPublicKeyCryptoType CryptoType() const { return FCryptoType; }
    bool UseAlgorithmPrefix() const { return FUseAlgorithmPrefix; }
    // Returns a reference to the field, not a copy. Copy the value if it has to outlive this
    // object or a later change of the option.
    const ByteArray& HashFuncOID() const { return FHashFuncOID; }
    // This and the next three forward to getters that are not const, so they cannot be called on a
    // const object, unlike the field reads around them.
    int32_t SaltSize() { return GetSaltSize(); }
    String StrLabel() { return GetStrLabel(); }
    int32_t TrailerField() { return GetTrailerField(); }
    int32_t MGFAlgorithm() { return GetMGFAlgorithm(); }
    const ByteArray& OID() const { return FOID; }

private:
    void ResetOptions();
    void InitByOID(const ByteArray& OID);
    void InitByAlg(int32_t Alg);
    bool IsRSAKeyMaterial() const;
    // Creates the held context through a fresh property list.
    template <class Create>
    void StartContext(TSgPublicKeyOperation Operation, Create create);
    using TStep = void (TVrCustomCryptoProvider::*)(TVrCustomCryptoContext*, const void*, int32_t, void*, int32_t&,
                                                    TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*);
    void RunUpdate(TStep Step, const void* Buffer, int32_t Size);
    using TFinal = void (TVrCustomCryptoProvider::*)(TVrCustomCryptoContext*, void*, int32_t&,
                                                     TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*);
    // TFinal has no input pair, unlike TStep, so all input must have gone through the updates
    // before this runs.
    void RunFinal(TFinal Final);

    ByteArray FOID;
    bool FSupportsEncryption = false;
    bool FSupportsSigning = false;
    TSgRSAPublicKeyCryptoType FCryptoType = TSgRSAPublicKeyCryptoType::rsapktPKCS1;
    // In a PKCS#1 v1.5 signature the DigestInfo prefix names the hash algorithm, so this flag and
    // FHashFuncOID belong together.
    bool FUseAlgorithmPrefix = true;
    ByteArray FSpool;
    ByteArray FHashFuncOID;
    // By the PKCS#1 definitions, salt size and trailer field are PSS parameters, the label belongs
    // to OAEP, and both schemes use a mask generation function.
    int32_t FSaltSize = 0;
    int32_t FTrailerField = 0;
    int32_t FMGFAlgorithm = 0;
    String FStrLabel;
};

}  // namespace vr
