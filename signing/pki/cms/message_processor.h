// The base of the CMS message producers: digests of the content with progress and cancellation, HMAC,
// RSA signing of a digest, key transport to recipient certificates and its reverse, and the signature
// checks a message verifier needs.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/core/progress.h"
#include "signing/pki/pkcs7/pkcs7_message.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

class EVrMessageError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

class EVrMessageUserCancelledError : public EVrMessageError {
public:
    using EVrMessageError::EVrMessageError;
};

inline constexpr int32_t SB_MESSAGE_ERROR_NO_CERTIFICATE = 0x2002;
inline constexpr int32_t SB_MESSAGE_ERROR_BUFFER_TOO_SMALL = 0x2004;
inline constexpr int32_t SB_MESSAGE_ERROR_KEY_TRANSPORT_FAILED = 0x2007;
inline constexpr int32_t SB_MESSAGE_ERROR_INVALID_DIGEST = 0x2008;
inline constexpr int32_t SB_MESSAGE_ERROR_ATTRIBUTES_FAILED = 0x200F;
inline constexpr int32_t SB_MESSAGE_ERROR_UNSUPPORTED_SIGNATURE_TYPE = 0x2011;
inline constexpr int32_t SB_MESSAGE_ERROR_TIMESTAMP_HASH = 0x2014;
inline constexpr int32_t SB_MESSAGE_ERROR_CANCELLED_BY_USER = 0x2015;
inline constexpr int32_t SB_MESSAGE_ERROR_DIGEST_CALCULATION_FAILED = 0x2017;
inline constexpr int32_t SB_MESSAGE_ERROR_MAC_CALCULATION_FAILED = 0x2018;
inline constexpr int32_t SB_MESSAGE_ERROR_RSA_SIGNING_FAILED = 0x201B;
inline constexpr int32_t SB_MESSAGE_ERROR_DSA_SIGNING_FAILED = 0x201C;
inline constexpr int32_t SB_MESSAGE_ERROR_RSAPSS_SIGNING_FAILED = 0x201D;
inline constexpr int32_t SB_MESSAGE_ERROR_ECDSA_SIGNING_FAILED = 0x201F;
inline constexpr int32_t SB_MESSAGE_ERROR_GOST_SIGNING_FAILED = 0x2023;
inline constexpr int32_t SB_MESSAGE_ERROR_UNSUPPORTED_OPERATION = 0x2026;
inline constexpr int32_t SB_MESSAGE_ERROR_INPUT_IS_HASH_ATTACHED = 0x2028;

class TVrMessageProcessor : public TVrComponent {
public:
    explicit TVrMessageProcessor(TVrComponent* Owner = nullptr);
    ~TVrMessageProcessor() override;

    TSgProgressEvent OnProgress;
    const String& ErrorInfo() const { return FErrorInfo; }
    int32_t ErrorInfoCode() const { return FErrorInfoCode; }
    int32_t ErrorInfoSupplCode() const { return FErrorInfoSupplCode; }
    // Referenced, never owned; the manager must outlive the processor (it carries no free
    // notification of its own). Null: every object created uses the default manager.
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    bool AlignEncryptedKey = false;
    int32_t OAEPHashAlgorithm = 0x7FFF;
    bool UseOAEP = false;
    const ByteArray& GOSTParamSet() const { return FGOSTParamSet; }

protected:
    // The input is the buffer when Size > 0, else the data source, else the content parts of Parsed (a
    // SignedData or AuthenticatedData holder), else nothing; one digest per hash object, in order.
    void CalculateDigests(const void* Buffer, int32_t Size, bool FireProgress, TVrASN1DataSource* Source,
                          TObject* Parsed, const std::vector<TVrHashFunction*>& Hashes,
                          std::vector<ByteArray>& Digests);
    // Empty on failure, with ErrorInfo set; a user cancellation is raised.
    void CalculateDigest(const void* Buffer, int32_t Size, ByteArray& Digest, bool FireProgress,
                         TVrASN1DataSource* Source, TObject* Parsed, int32_t Algorithm);
    bool CalculateMAC(const void* Buffer, int32_t Size, bool FireProgress, TVrASN1DataSource* Source,
                      TVrPKCS7AuthenticatedData* Parsed, int32_t Algorithm, ByteArray& Mac, const ByteArray& Key);
    // PKCS#1 v1.5 over the DigestInfo of the digest with the given digest identifier.
    bool SignRSA(TVrX509Certificate* Certificate, const void* Digest, int32_t DigestSize, const ByteArray& DigestOID,
                 ByteArray& Signature);

    bool EncryptKey(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey);
    bool EncryptRSA(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey);
    bool EncryptRSAOAEP(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey);
    bool EncryptGOST2001(const ByteArray& Key, TVrX509Certificate* Certificate, ByteArray& EncryptedKey);
    void AlignEncrypted(const ByteArray& EncryptedKey, TVrX509Certificate* Certificate, ByteArray& Aligned);
    bool FillRecipient(TVrPKCS7Recipient* Recipient, TVrX509Certificate* Certificate, const ByteArray& Key);
    bool DecryptKey(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key);
    bool DecryptRSA(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key);
    bool DecryptRSAOAEP(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key);
    bool DecryptGOST2001(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, ByteArray& Key);
    bool DecryptRSAKey(TVrX509Certificate* Certificate, TVrPKCS7Recipient* Recipient, bool OAEP, ByteArray& Key);

    // The digest inside the signer's PKCS#1 v1.5 signature: only a block that is exactly the DigestInfo
    // of the signer's digest algorithm gives one.
    bool DecryptRSAForSigner(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, ByteArray& Digest);
    bool VerifyRSAPSS(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, int32_t SaltSize, int32_t HashAlgorithm,
                      const void* Digest, int32_t DigestSize);
    // DSA, ECDSA and GOST keys are not supported: False.
    bool VerifyDSA(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, const void* Digest, int32_t DigestSize);
    bool VerifyECDSA(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, const void* Digest, int32_t DigestSize);
    bool VerifyGOST2001(TVrX509Certificate* Certificate, TVrPKCS7Signer* Signer, const void* Digest,
                        int32_t DigestSize);

    bool DoProgress(int64_t Total, int64_t Current);
    [[noreturn]] void RaiseCancelledByUserError();
    void ClearErrorInfo();
    // Records a caught exception's text (and codes for library errors).
    void RecordError(const std::exception& E);

    String FErrorInfo;
    int32_t FErrorInfoCode = 0;
    int32_t FErrorInfoSupplCode = 0;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    ByteArray FGOSTParamSet;
};

// Every entry of a name (identifier, value, string tag, group), in order.
void CopyIssuerName(const TVrRelativeDistinguishedName& Source, TVrRelativeDistinguishedName& Dest);

// Whether the certificate is the one an issuer-and-serial or key-identifier record names.
bool CertCorrespondsToIssuer(const TVrX509Certificate* Certificate, const TVrPKCS7Issuer* Issuer);

}  // namespace vr
