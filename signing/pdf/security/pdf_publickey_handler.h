// TVrPDFPublicKeySecurityHandler: writes /SubFilter of a new signature, estimates the /Contents window,
// digests the signed byte ranges and turns the digest into a detached CMS SignedData; for a signature
// read at open it loads /Contents, /SubFilter and the certificates.
#pragma once

#include <memory>

#include "signing/crypto/frontend/hash_function.h"
#include "signing/pdf/document/pdf_security_handler.h"
#include "signing/pdf/security/pdf_revocation_info.h"
#include "signing/pdf/security/pdf_signer_source.h"

namespace vr {

class EVrPDFPublicKeySecurityHandlerError : public EVrPDFSecurityHandlerError {
public:
    using EVrPDFSecurityHandlerError::EVrPDFSecurityHandlerError;
};
class EVrPDFPublicKeySecurityHandlerPKCS7Error : public EVrPDFPublicKeySecurityHandlerError {
public:
    EVrPDFPublicKeySecurityHandlerPKCS7Error(const String& format, const String& errorInfo, int32_t code);
    const String& ErrorInfo() const { return FErrorInfo; }

private:
    String FErrorInfo;
};

inline constexpr int32_t kPDFHashNotSupportedCode = kPDFErrorBase + 262;    // 721158
inline constexpr int32_t kPDFInvalidHandlerInfoCode = kPDFErrorBase + 291;  // 721187
inline constexpr int32_t kPDFInvalidChainCode = kPDFErrorBase + 302;        // 721198
inline constexpr int32_t kPDFInvalidPKCS7Code = kPDFErrorBase + 303;        // 721199
inline constexpr int32_t kPDFSigningFailedCode = kPDFErrorBase + 304;       // 721200
inline constexpr int32_t kPDFNoSigningCertCode = kPDFErrorBase + 305;       // 721201
inline constexpr int32_t kPDFUnsupportedSigTypeCode = kPDFErrorBase + 308;  // 721204
inline constexpr int32_t kPDFSignatureMismatchCode = kPDFErrorBase + 309;   // our own check before writing

inline constexpr const char16_t* sPDFNoSigningCert = u"No signing certificate found";
inline constexpr const char16_t* sPDFInvalidChain = u"Invalid signing certificate chain";
inline constexpr const char16_t* sPDFHashNotSupported = u"Hash algorithm not supported";
inline constexpr const char16_t* sPDFUnsupportedSigType = u"Unsupported signature type";
inline constexpr const char16_t* sPDFSigningFailed = u"Signing failed (error %d %s)";
inline constexpr const char16_t* sPDFInvalidPKCS7 = u"Invalid PKCS#7 data";
inline constexpr const char16_t* sPDFInvalidPKCS7Code = u"Invalid PKCS#7 data (error %d)";
inline constexpr const char16_t* sPDFInvalidHandlerInfo = u"Invalid security handler information";
inline constexpr const char16_t* sPDFSignatureMismatch =
    u"The signature does not verify with the signing certificate's public key";

// Our registered name of the handler (the /Filter it writes when no custom name is set).
inline constexpr const char16_t* kPublicKeyHandlerName = u"Talvoran.PubSec";

enum class TSgPDFPublicKeySignatureType { pstX509RSASHA1 = 0, pstPKCS7SHA1 = 1 };

// Checks a DER SignedData made for one signer: its messageDigest attribute is the given digest and
// its RSA signature over the signed attributes verifies with the public key of the given certificate.
// Answers false, with the reason, otherwise.
bool VerifyDetachedSignedData(const ByteArray& signedData, const ByteArray& certificate, const ByteArray& digest,
                              int32_t hashAlgorithm, String& reason);

class TVrPDFPublicKeySecurityHandler : public TVrPDFSecurityHandler {
public:
    TVrPDFPublicKeySecurityHandler();
    ~TVrPDFPublicKeySecurityHandler() override;

    void LoadCustomSignatureProps(TVrPDFDictionary* dict, TSgPDFSignatureType type) override;
    void LoadCustomDocumentInfo(TVrPDFFile* file) override { FPDFFile = file; }
    void PreInitializeSigning(TVrPDFFile* file) override { FPDFFile = file; }
    void SaveCustomSignatureProps(TVrPDFDictionary* dict) override;
    void InitializeSigning(TVrPDFFile*) override { FCalcHash = true; }
    void InitializeVerifying(TVrPDFFile*) override { FCalcHash = true; }
    void BeginHashCalculation() override;
    bool HashBlock(const uint8_t* buffer, int64_t start, int64_t count) override;
    void EndHashCalculation(ByteArray& hash) override;
    void SignHash(const uint8_t* hash, int64_t start, ByteArray& signature, int64_t count) override;
    int32_t GetEstimatedSignatureSize(bool asynchronous) override;
    void Initialize() override;
    void Finalize() override;
    void Reset() override;

    String GetName() const override { return kPublicKeyHandlerName; }
    String GetDescription() const override { return u"Adobe PKCS#7 encryption"; }
    bool IsSignatureHandler() const override { return true; }
    bool IsEncryptionHandler() const override { return true; }
    bool IsSignatureFormatSupported(const String& sub) const override;
    bool IsEncryptionFormatSupported(const String& sub) const override;

    void SignHashPKCS7(const uint8_t* hash, int64_t start, ByteArray& signature, int64_t count);
    // The DER certificate of the signer of a loaded signature (the first of /Cert for PKCS#1).
    const ByteArray* GetSignerCertificate() const;

    // Certificates to sign with (not owned).
    TVrPDFSignerSource* CertStorage = nullptr;
    TSgPDFPublicKeySignatureType SignatureType = TSgPDFPublicKeySignatureType::pstX509RSASHA1;
    int32_t HashAlgorithm = 0x7101;
    bool Detached = true;
    bool IgnoreTimestampFailure = false;
    TVrPDFPublicKeyRevocationInfo& RevocationInfo() { return *FRevocationInfo; }
    const ByteArray& SignatureContents() const { return FSignature; }
    const std::vector<ByteArray>& Certificates() const { return FCertificates; }
    int32_t LastValidationResult() const { return FLastValidationResult; }
    const String& SubFilter() const { return FSubfilter; }

private:
    String FSubfilter;
    std::unique_ptr<TVrHashFunction> FHashFunction;
    ByteArray FSignature;
    std::vector<ByteArray> FCertificates;
    TVrPDFFile* FPDFFile = nullptr;
    bool FCalcHash = false;
    ByteArray FHashInput;
    std::unique_ptr<TVrPDFPublicKeyRevocationInfo> FRevocationInfo;
    int32_t FLastValidationResult = 0;
};

class TVrPDFPasswordSecurityHandler : public TVrPDFSecurityHandler {
public:
    TVrPDFPasswordSecurityHandler() { Created(); }
    String GetName() const override { return u"Standard"; }
    bool IsEncryptionHandler() const override { return true; }
};

// Registers the password and the public-key handlers (once per process); UnregisterSecurityUnit takes
// them out again.
void InitializeSecurityUnit();
void FinalizeSecurityUnit();

}  // namespace vr
