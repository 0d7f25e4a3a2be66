// PKCS#7 / CMS content with recipients: the key-transport recipient record, EnvelopedData,
// SignedAndEnvelopedData and AuthenticatedData, with their readers and writers.
#pragma once

#include <memory>
#include <vector>

#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/pki/pkcs7/pkcs7_encrypted.h"

namespace vr {

class TVrPKCS7Message;

// One key-transport RecipientInfo: who the key is for and the key encrypted for them.
class TVrPKCS7Recipient : public TObject {
public:
    TVrPKCS7Recipient() : FIssuer(std::make_unique<TVrPKCS7Issuer>()) {}

    int32_t Version = 0;  // carried for callers; reading and writing do not use it
    TVrPKCS7Issuer* Issuer() const { return FIssuer.get(); }
    ByteArray KeyEncryptionAlgorithm;
    ByteArray KeyEncryptionAlgorithmParams;
    // Built when the record is read; absent before.
    TVrAlgorithmIdentifier* KeyEncryptionAlgorithmIdentifier() const { return FKeyEncryptionAlgorithmIdentifier.get(); }
    void SetKeyEncryptionAlgorithmIdentifier(std::unique_ptr<TVrAlgorithmIdentifier> Value) {
        FKeyEncryptionAlgorithmIdentifier = std::move(Value);
    }
    ByteArray EncryptedKey;

private:
    std::unique_ptr<TVrPKCS7Issuer> FIssuer;
    std::unique_ptr<TVrAlgorithmIdentifier> FKeyEncryptionAlgorithmIdentifier;
};

using TVrPKCS7RecipientList = std::vector<std::unique_ptr<TVrPKCS7Recipient>>;

// The recipient operations every holder with recipients shares.
class TVrPKCS7Recipients {
public:
    int32_t AddRecipient();
    // False for an index outside the list (negative included).
    bool RemoveRecipient(int32_t Index);
    // Null for an index outside the list.
    TVrPKCS7Recipient* Recipients(int32_t Index) const;
    int32_t RecipientCount() const { return static_cast<int32_t>(FRecipientList.size()); }
    TVrPKCS7RecipientList& RecipientList() { return FRecipientList; }
    void ClearRecipients() { FRecipientList.clear(); }

private:
    TVrPKCS7RecipientList FRecipientList;
};

class TVrPKCS7EnvelopedData : public TObject, public TVrPKCS7Recipients {
public:
    explicit TVrPKCS7EnvelopedData(TVrPKCS7Message* Owner);
    ~TVrPKCS7EnvelopedData() override;

    int32_t Version = 0;
    TVrPKCS7EncryptedContent* EncryptedContent() { return &FEncryptedContent; }
    int32_t ContentEncryptionAlgorithm = 0;  // carried for callers
    bool CMSFormat = false;                  // carried for callers
    TVrMemoryCertStorage* OriginatorCertificates() const { return FOriginatorCertificates.get(); }
    TVrMemoryCRLStorage* OriginatorCRLs() const { return FOriginatorCRLs.get(); }
    TVrPKCS7Attributes* UnprotectedAttributes() const { return FUnprotectedAttributes.get(); }
    TVrPKCS7Message* Owner() const { return FOwner; }

    // Frees the recipients, empties the originator certificates, CRLs and unprotected attributes.
    void Clear();
    // The bare EnvelopedData with the owning message's settings; size protocol of the message.
    bool SaveToBuffer(void* Buffer, int32_t& Size);

private:
    TVrPKCS7EncryptedContent FEncryptedContent;
    std::unique_ptr<TVrMemoryCertStorage> FOriginatorCertificates;
    std::unique_ptr<TVrMemoryCRLStorage> FOriginatorCRLs;
    std::unique_ptr<TVrPKCS7Attributes> FUnprotectedAttributes;
    TVrPKCS7Message* FOwner;
};

class TVrPKCS7SignedAndEnvelopedData : public IVrPKCS7SignedDataCommon, public TVrPKCS7Recipients {
public:
    explicit TVrPKCS7SignedAndEnvelopedData(TVrPKCS7Message* Owner);
    ~TVrPKCS7SignedAndEnvelopedData() override;

    int32_t Version = 0;
    TVrPKCS7EncryptedContent* EncryptedContent() { return &FEncryptedContent; }
    int32_t AddSigner();
    bool RemoveSigner(int32_t Index);
    TVrPKCS7Signer* Signers(int32_t Index) const;
    int32_t SignerCount() const { return static_cast<int32_t>(FSignerList.size()); }
    std::vector<std::unique_ptr<TVrPKCS7Signer>>& SignerList() { return FSignerList; }
    TVrMemoryCertStorage* Certificates() const { return FCertStorage.get(); }
    TVrMemoryCRLStorage* CRLs() const { return FCRLStorage.get(); }
    TVrOCSPResponseStorage* OCSPs() const { return FOCSPStorage.get(); }
    bool PreserveCachedElements = false;
    TVrPKCS7Message* Owner() const { return FOwner; }
    ByteArray FEncodedCertificates, FEncodedCRLs;

    ByteArray GetContentType() const override { return FEncryptedContent.ContentType; }
    void SetContentType(const ByteArray& Value) override { FEncryptedContent.ContentType = Value; }
    TVrPKCS7Signer* GetSigner(int32_t Index) const override { return Signers(Index); }
    int32_t GetSignerCount() const override { return SignerCount(); }
    TVrMemoryCertStorage* GetCertificates() const override { return Certificates(); }
    TVrMemoryCRLStorage* GetCRLs() const override { return CRLs(); }
    TVrOCSPResponseStorage* GetOCSPs() const override { return OCSPs(); }
    ByteArray GetEncodedCertificates() const override { return FEncodedCertificates; }
    ByteArray GetEncodedCRLs() const override { return FEncodedCRLs; }
    ByteArray GetEnvelopedContentPrefix() const override { return {}; }
    ByteArray GetEnvelopedContentPostfix() const override { return {}; }
    // Only the certificate and CRL sets; the content flag is ignored.
    void PreSerialize(bool SerializeContent, bool SerializeCertsAndCrls) override;

private:
    TVrPKCS7EncryptedContent FEncryptedContent;
    std::vector<std::unique_ptr<TVrPKCS7Signer>> FSignerList;
    std::unique_ptr<TVrMemoryCertStorage> FCertStorage;
    std::unique_ptr<TVrMemoryCRLStorage> FCRLStorage;
    std::unique_ptr<TVrOCSPResponseStorage> FOCSPStorage;
    TVrPKCS7Message* FOwner;
};

class TVrPKCS7AuthenticatedData : public TObject, public TVrPKCS7Recipients, public TVrContentParts {
public:
    TVrPKCS7AuthenticatedData();
    ~TVrPKCS7AuthenticatedData() override;

    int32_t Version = 0;
    TVrMemoryCertStorage* OriginatorCerts() const { return FOriginatorCerts.get(); }  // carried for callers
    ByteArray MacAlgorithm;
    ByteArray MacAlgorithmParams;
    ByteArray DigestAlgorithm;
    ByteArray DigestAlgorithmParams;
    ByteArray ContentType;
    TVrPKCS7Attributes* AuthenticatedAttributes() const { return FAuthenticatedAttributes.get(); }
    TVrPKCS7Attributes* UnauthenticatedAttributes() const { return FUnauthenticatedAttributes.get(); }
    ByteArray Mac;
    ByteArray Content() const { return GetContent(); }

    // The authenticated attributes as the SET (tag 31) the MAC covers, in list order; cached.
    ByteArray AuthenticatedAttributesPlain();
    void RecalculateAuthenticatedAttributes();

private:
    std::unique_ptr<TVrMemoryCertStorage> FOriginatorCerts;
    std::unique_ptr<TVrPKCS7Attributes> FAuthenticatedAttributes;
    std::unique_ptr<TVrPKCS7Attributes> FUnauthenticatedAttributes;
    ByteArray FAuthenticatedAttributesPlain;
};

// ----- codecs -----------------------------------------------------------------------------------

int32_t ReadRecipientInfo(TVrASN1CustomTag* Tag, TVrPKCS7Recipient* Recipient);
// Each child appends a recipient read through the message's ProcessRecipientInfo (the plain reader
// without a message).
int32_t ReadRecipientInfos(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7RecipientList& List);
void WriteRecipientInfo(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Recipient* Recipient);
void WriteRecipientInfos(TVrASN1ConstrainedTag* Tag, const TVrPKCS7RecipientList& List);

int32_t ReadEnvelopedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7EnvelopedData* Data);
void WriteEnvelopedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7EnvelopedData* Data, bool UndefSize);
int32_t ReadSignedAndEnvelopedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag,
                                   TVrPKCS7SignedAndEnvelopedData* Data);
void WriteSignedAndEnvelopedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7SignedAndEnvelopedData* Data, bool UndefSize);
int32_t ReadAuthenticatedData(TVrPKCS7Message* Message, TVrASN1CustomTag* Tag, TVrPKCS7AuthenticatedData* Data);
void WriteAuthenticatedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7AuthenticatedData* Data, bool UndefSize);
void WriteEncryptedData(TVrASN1ConstrainedTag* Tag, TVrPKCS7EncryptedData* Data, bool UndefSize);

}  // namespace vr
