// One PKCS#7 / CMS ContentInfo: the content type, dispatch to a holder per type, reading from memory or
// a stream and writing.
#pragma once

#include <memory>

#include "signing/pki/pkcs7/pkcs7_digested.h"
#include "signing/pki/pkcs7/pkcs7_encrypted.h"
#include "signing/pki/pkcs7/pkcs7_enveloped.h"
#include "signing/pki/pkcs7/pkcs7_signed_data.h"

namespace vr {

class EVrPKCS7Error : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

enum TSgPKCS7ContentType : uint8_t {
    ctData,
    ctSignedData,
    ctEnvelopedData,
    ctSignedAndEnvelopedData,
    ctDigestedData,
    ctEncryptedData,
    ctAuthenticatedData,
    ctCompressedData,
    ctTimestampedData,
    ctUnknown
};

inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ASN_DATA = 7681;
inline constexpr int32_t SB_PKCS7_ERROR_NO_DATA = 7682;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_CONTENT_INFO = 7683;
inline constexpr int32_t SB_PKCS7_ERROR_UNKNOWN_DATA_TYPE = 7684;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_DATA = 7685;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA = 7686;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ENVELOPED_DATA_VERSION = 7687;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ENCRYPTED_CONTENT_INFO = 7688;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_RECIPIENT_INFOS = 7689;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_RECIPIENT_INFO = 7690;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_RECIPIENT_INFO_VERSION = 7691;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_KEY = 7692;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ISSUER = 7693;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ALGORITHM = 7694;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNED_DATA = 7695;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNED_DATA_VERSION = 7696;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNER_INFOS = 7697;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNER_INFO_VERSION = 7698;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNER_INFO = 7699;
inline constexpr int32_t SB_PKCS7_ERROR_INTERNAL_ERROR = 7700;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ATTRIBUTES = 7701;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_DIGESTED_DATA = 7702;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_DIGESTED_DATA_VERSION = 7703;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ENCRYPTED_DATA = 7704;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_ENCRYPTED_DATA_VERSION = 7705;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA = 7706;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_SIGNED_AND_ENVELOPED_DATA_VERSION = 7707;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA = 7708;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_AUTHENTICATED_DATA_VERSION = 7709;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_COMPRESSED_DATA = 7710;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_COMPRESSED_CONTENT = 7711;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA = 7712;
inline constexpr int32_t SB_PKCS7_ERROR_INVALID_TIMESTAMPED_DATA_VERSION = 7713;
inline constexpr int32_t SB_PKCS7_ERROR_DATA_TOO_LONG = 7715;

// 0 does nothing; any other code raises EVrPKCS7Error "PKCS#7 error #<code>".
void RaisePKCS7Error(int32_t AErrorCode);

class TVrPKCS7Message : public TObject {
public:
    TVrPKCS7Message();
    ~TVrPKCS7Message() override;
    TVrPKCS7Message(const TVrPKCS7Message&) = delete;
    TVrPKCS7Message& operator=(const TVrPKCS7Message&) = delete;

    void Reset();
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    // From the stream's position; Count 0 means to its end. Large primitive contents stay ranges of the
    // stream, which must stay open and unchanged while they are used.
    int32_t LoadFromStream(TStream& Stream, int32_t Count = 0);
    bool SaveToBuffer(void* Buffer, int32_t& Size);
    void SaveToStream(TStream& Stream);

    TSgPKCS7ContentType ContentType() const { return FContentType; }
    void SetContentType(TSgPKCS7ContentType Value) { FContentType = Value; }
    const ByteArray& Data() const { return FData; }
    void SetData(const ByteArray& Value) { FData = Value; }
    const ByteArray& CustomContentType() const { return FCustomContentType; }
    void SetCustomContentType(const ByteArray& Value) { FCustomContentType = Value; }
    bool UseImplicitContent = false;
    bool UseUndefSize = true;
    bool NoOuterContentInfo = false;
    bool AllowUnknownContentTypes = true;

    TVrPKCS7SignedData* SignedData() const { return FSignedData.get(); }
    TVrPKCS7EncryptedData* EncryptedData() const { return FEncryptedData.get(); }
    TVrPKCS7EnvelopedData* EnvelopedData() const { return FEnvelopedData.get(); }
    TVrPKCS7SignedAndEnvelopedData* SignedAndEnvelopedData() const { return FSignedAndEnvelopedData.get(); }
    TVrPKCS7DigestedData* DigestedData() const { return FDigestedData.get(); }
    TVrPKCS7AuthenticatedData* AuthenticatedData() const { return FAuthenticatedData.get(); }
    TVrPKCS7CompressedData* CompressedData() const { return FCompressedData.get(); }
    TVrPKCS7TimestampedData* TimestampedData() const { return FTimestampedData.get(); }

protected:
    virtual int32_t ProcessData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessUnknownData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessSignedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessEnvelopedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessCompressedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessSignedEnvelopedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessDigestData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessEncryptedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessAuthenticatedData(TVrASN1CustomTag* Tag);
    virtual int32_t ProcessTimestampedData(TVrASN1CustomTag* Tag);

public:
    // One RecipientInfo into its record; the readers of every content type with recipients call it.
    virtual int32_t ProcessRecipientInfo(TVrASN1CustomTag* Tag, TVrPKCS7Recipient* Recipient);

private:
    int32_t ProcessContentInfoTree();
    int32_t Dispatch(TSgPKCS7ContentType Type, TVrASN1CustomTag* Content);
    void BuildTree();

    std::unique_ptr<TVrASN1ConstrainedTag> FMessage;
    TSgPKCS7ContentType FContentType = ctData;
    ByteArray FData;
    std::unique_ptr<TVrPKCS7EnvelopedData> FEnvelopedData;
    std::unique_ptr<TVrPKCS7CompressedData> FCompressedData;
    std::unique_ptr<TVrPKCS7SignedData> FSignedData;
    std::unique_ptr<TVrPKCS7DigestedData> FDigestedData;
    std::unique_ptr<TVrPKCS7EncryptedData> FEncryptedData;
    std::unique_ptr<TVrPKCS7SignedAndEnvelopedData> FSignedAndEnvelopedData;
    std::unique_ptr<TVrPKCS7AuthenticatedData> FAuthenticatedData;
    std::unique_ptr<TVrPKCS7TimestampedData> FTimestampedData;
    ByteArray FCustomContentType;
};

// A PKCS#7 certificate set: a SignedData (version 1, id-data without content, no signers) carrying the
// certificates of Certificates and the CRLs of CRLs (either may be null); DER unless UndefSize. The size
// protocol of SaveToBuffer: False with the size needed when Buffer is null or too small.
bool SaveCertificateSetToBuffer(TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs, void* Buffer,
                                int32_t& Size, bool UndefSize = false);
ByteArray SaveCertificateSet(TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs, bool UndefSize = false);

// Reads an already parsed ContentInfo: its type identifier, and its content into Buffer with the size
// protocol (Size 0 asks for the length).
bool ProcessContentInfo(TVrASN1CustomTag* Tag, void* Buffer, int32_t& Size, ByteArray& ContentType);

}  // namespace vr
