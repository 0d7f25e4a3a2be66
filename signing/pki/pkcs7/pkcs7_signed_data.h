// PKCS#7 / CMS SignedData: the holder, the signer record and the codecs shared with the other content
// types (signer identifier, SignerInfo, certificate set, CRL set, encapsulated content).
#pragma once

#include <memory>
#include <vector>

#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/pki/cert_storage.h"
#include "signing/pki/crl.h"
#include "signing/pki/pkcs7/content_parts.h"

namespace vr {

class TVrPKCS7Message;
class TVrPKCS7Signer;

class IVrPKCS7SignedDataCommon {
public:
    virtual ~IVrPKCS7SignedDataCommon() = default;
    virtual ByteArray GetContentType() const = 0;
    virtual void SetContentType(const ByteArray& Value) = 0;
    virtual TVrPKCS7Signer* GetSigner(int32_t Index) const = 0;
    virtual int32_t GetSignerCount() const = 0;
    virtual TVrMemoryCertStorage* GetCertificates() const = 0;
    virtual TVrMemoryCRLStorage* GetCRLs() const = 0;
    virtual TVrOCSPResponseStorage* GetOCSPs() const = 0;
    virtual ByteArray GetEncodedCertificates() const = 0;
    virtual ByteArray GetEncodedCRLs() const = 0;
    virtual ByteArray GetEnvelopedContentPrefix() const = 0;
    virtual ByteArray GetEnvelopedContentPostfix() const = 0;
    virtual void PreSerialize(bool SerializeContent, bool SerializeCertsAndCrls) = 0;
};

class TVrPKCS7Signer : public TObject {
public:
    TVrPKCS7Signer();
    ~TVrPKCS7Signer() override;
    void Reset();
    void Assign(const TVrPKCS7Signer* Source);

    int32_t Version = 0;
    TVrPKCS7Issuer* Issuer() const { return FIssuer.get(); }
    ByteArray DigestAlgorithm;
    ByteArray DigestAlgorithmParams;
    TVrPKCS7Attributes* AuthenticatedAttributes() const { return FAuthenticatedAttributes.get(); }
    TVrPKCS7Attributes* UnauthenticatedAttributes() const { return FUnauthenticatedAttributes.get(); }
    ByteArray DigestEncryptionAlgorithm;
    ByteArray DigestEncryptionAlgorithmParams;
    ByteArray EncryptedDigest;
    ByteArray Content;
    ByteArray EncodedValue;
    ByteArray ArchivalEncodedValue;
    bool WriteNullInDigestEncryptionAlgID = true;

    // The signed attributes as the SET (tag 31) a signature covers; cached.
    ByteArray AuthenticatedAttributesPlain();
    void SetAuthenticatedAttributesPlain(const ByteArray& Value) { FAuthenticatedAttributesPlain = Value; }
    void RecalculateAuthenticatedAttributes(bool Reorder = false);
    // Writes the record as a SignerInfo and reads it back, so the encoded fields describe it.
    void Recalculate();

private:
    std::unique_ptr<TVrPKCS7Issuer> FIssuer;
    std::unique_ptr<TVrPKCS7Attributes> FAuthenticatedAttributes;
    std::unique_ptr<TVrPKCS7Attributes> FUnauthenticatedAttributes;
    ByteArray FAuthenticatedAttributesPlain;
};

class TVrPKCS7SignedData : public IVrPKCS7SignedDataCommon, public TVrContentParts {
public:
    explicit TVrPKCS7SignedData(TVrPKCS7Message* Owner);
    ~TVrPKCS7SignedData() override;

    int32_t Version = 0;
    int32_t AddSigner();
    bool RemoveSigner(int32_t Index);
    TVrPKCS7Signer* Signers(int32_t Index) const;
    int32_t SignerCount() const { return static_cast<int32_t>(FSignerList.size()); }
    TVrMemoryCertStorage* Certificates() const { return FCertStorage.get(); }
    TVrMemoryCRLStorage* CRLs() const { return FCRLStorage.get(); }
    TVrOCSPResponseStorage* OCSPs() const { return FOCSPStorage.get(); }
    const ByteArray& ContentType() const { return FContentType; }
    const ByteArray& EncodedCertificates() const { return FEncodedCertificates; }
    const ByteArray& EncodedCRLs() const { return FEncodedCRLs; }
    const ByteArray& EnvelopedContentPrefix() const { return FEnvelopedContentPrefix; }
    const ByteArray& EnvelopedContentPostfix() const { return FEnvelopedContentPostfix; }
    bool IsMultipart() const { return FIsMultipart; }
    const ByteArray& RawMultipartContent() const { return FRawMultipartContent; }
    bool PreserveCachedContent = false;
    bool PreserveCachedElements = false;
    ByteArray Content() const { return GetContent(); }
    // The certificate set to write: [0] holding each certificate's own DER in this order, kept as an
    // encoding (PreserveCachedElements set) so that a producer writing certificates it already holds
    // copies no certificate objects into Certificates(). An empty list writes no set.
    void SetWrittenCertificates(const std::vector<const TVrX509Certificate*>& List);

    // The bare SignedData SEQUENCE with the owning message's settings.
    bool SaveToBuffer(void* Buffer, int32_t& Size);
    void SaveToStream(TStream& Stream);

    ByteArray GetContentType() const override { return FContentType; }
    void SetContentType(const ByteArray& Value) override { FContentType = Value; }
    TVrPKCS7Signer* GetSigner(int32_t Index) const override { return Signers(Index); }
    int32_t GetSignerCount() const override { return SignerCount(); }
    TVrMemoryCertStorage* GetCertificates() const override { return Certificates(); }
    TVrMemoryCRLStorage* GetCRLs() const override { return CRLs(); }
    TVrOCSPResponseStorage* GetOCSPs() const override { return OCSPs(); }
    ByteArray GetEncodedCertificates() const override { return FEncodedCertificates; }
    ByteArray GetEncodedCRLs() const override { return FEncodedCRLs; }
    ByteArray GetEnvelopedContentPrefix() const override { return FEnvelopedContentPrefix; }
    ByteArray GetEnvelopedContentPostfix() const override { return FEnvelopedContentPostfix; }
    void PreSerialize(bool SerializeContent, bool SerializeCertsAndCrls) override;

private:
    friend class TVrPKCS7Message;
    friend int32_t ProcessSignedDataContent(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1CustomTag* Tag);
    friend void SaveSignedData(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1ConstrainedTag* Tag);

    TVrPKCS7Message* FOwner;
    std::vector<std::unique_ptr<TVrPKCS7Signer>> FSignerList;
    std::unique_ptr<TVrMemoryCertStorage> FCertStorage;
    std::unique_ptr<TVrMemoryCRLStorage> FCRLStorage;
    std::unique_ptr<TVrOCSPResponseStorage> FOCSPStorage;
    ByteArray FEncodedCertificates, FEncodedCRLs;
    ByteArray FEnvelopedContentPrefix, FEnvelopedContentPostfix;
    ByteArray FContentType;
    bool FIsMultipart = false;
    ByteArray FRawMultipartContent;
};

// ----- codecs shared with the other content types ---------------------------------------------------

int32_t ReadIssuerAndSerialNumber(TVrASN1CustomTag* Tag, TVrPKCS7Issuer* Issuer);
void WriteIssuerAndSerialNumber(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Issuer* Issuer);
// 0, -1 (a signer identifier of another form) or a code.
int32_t ReadSignerInfo(TVrASN1CustomTag* Tag, TVrPKCS7Signer* Signer);
void WriteSignerInfo(TVrASN1ConstrainedTag* Tag, TVrPKCS7Signer* Signer);
int32_t ReadSignerInfos(TVrASN1CustomTag* Tag, std::vector<std::unique_ptr<TVrPKCS7Signer>>* Signers);
void ReadCertificateSet(TVrASN1ConstrainedTag* Tag, TVrMemoryCertStorage* Storage);
void WriteCertificateSet(TVrASN1ConstrainedTag* Tag, TVrCustomCertStorage* Storage);
void ReadCRLSet(TVrASN1ConstrainedTag* Tag, TVrMemoryCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs);
void WriteCRLSet(TVrASN1ConstrainedTag* Tag, TVrCustomCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs);
// The SET of distinct signer digest algorithms, in order of first appearance, each with a NULL.
void WriteDigestAlgorithmSet(TVrASN1ConstrainedTag* Tag, const std::vector<std::unique_ptr<TVrPKCS7Signer>>& Signers);
// The [0] certificate and [1] CRL sets of a signed structure: the cached encodings when Preserve and
// present, else the storages' contents.
void WriteCertificateAndCRLSets(TVrASN1ConstrainedTag* Tag, bool Preserve, const ByteArray& EncodedCertificates,
                                const ByteArray& EncodedCRLs, TVrCustomCertStorage* Certificates,
                                TVrCustomCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs);
// The encodings of both sets with their [0] and [1] tags, left alone when Preserve and one is cached.
void EncodeCertificateAndCRLSets(bool Preserve, ByteArray& EncodedCertificates, ByteArray& EncodedCRLs,
                                 TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs,
                                 TVrOCSPResponseStorage* OCSPs);
// The identifier and content of an encapsulated ContentInfo into Parts; False when malformed.
bool ReadEncapsulatedContent(TVrASN1ConstrainedTag* Tag, TVrContentParts* Parts, ByteArray& ContentType,
                             bool* IsMultipart, ByteArray* RawMultipartContent);
void EncapsulatedPrefixPostfix(TVrASN1ConstrainedTag* Tag, ByteArray& Prefix, ByteArray& Postfix);

}  // namespace vr
