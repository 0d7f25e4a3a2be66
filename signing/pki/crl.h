// Revocation data that PKCS#7 and PKCS#12 structures carry: a certificate revocation list object, a raw
// OCSP response object, their storages, the CRL lookup and the abstract bases of CRL retrieval.
#pragma once

#include <memory>
#include <vector>

#include "signing/foundation/core/shared_resource.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

inline constexpr int32_t kCRLErrorInvalidFormat = 1;

// The CRL number extension. Number is 0 when the list carries none, and -1 when it carries one that
// does not fit a non-negative 32-bit value (so no wrong number is ever passed on).
struct TVrCRLNumberExtension {
    bool Present = false;
    int32_t Number = 0;
};

struct TVrCRLExtensions {
    TVrCRLNumberExtension CRLNumber;
};

struct TVrRevokedCertificate {
    ByteArray SerialNumber;  // INTEGER content as written
    TDateTime RevocationDate = 0.0;
};

class TVrCertificateRevocationList : public TVrComponent {
public:
    explicit TVrCertificateRevocationList(TVrComponent* Owner = nullptr);
    ~TVrCertificateRevocationList() override;

    // 0 when the bytes hold one whole DER CRL (nothing after it); kCRLErrorInvalidFormat otherwise, the
    // object then empty.
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    bool SaveToBuffer(void* Buffer, int32_t& Size) const;
    const ByteArray& Encoded() const { return FData; }
    void Assign(const TVrCertificateRevocationList* Source);
    void Clear();

    // Same issuer and signed bytes; with CheckUpdateTime the update times must agree too (the signed
    // bytes hold them, so this only matters for lists built in code).
    bool SameCRL(const TVrCertificateRevocationList* Other, bool CheckUpdateTime) const;
    // The certificate's issuer is this list's issuer and its serial number is listed.
    bool IsPresent(const TVrX509Certificate* Certificate) const;

    TVrRelativeDistinguishedName* Issuer() const { return FIssuer.get(); }
    TDateTime ThisUpdate() const { return FThisUpdate; }
    TDateTime NextUpdate() const { return FNextUpdate; }
    int32_t Count() const { return static_cast<int32_t>(FRevoked.size()); }
    const TVrRevokedCertificate& Revoked(int32_t Index) const { return FRevoked.at(static_cast<size_t>(Index)); }
    const ByteArray& Signature() const { return FSignature; }
    const ByteArray& SignatureAlgorithmOID() const { return FSignatureAlgorithm; }
    int32_t Version() const { return FVersion; }
    const TVrCRLExtensions& Extensions() const { return FExtensions; }
    int32_t Number() const { return FExtensions.CRLNumber.Number; }

    // The issuing distribution point extension, when present.
    bool HasIssuingDistributionPoint() const { return FHasIDP; }
    TVrGeneralNames* DistributionPointNames() const { return FIDPNames.get(); }
    bool OnlyContainsAttributeCerts() const { return FOnlyAttributeCerts; }

private:
    ByteArray FData;
    int32_t FTBSOffset = 0, FTBSSize = 0;
    int32_t FVersion = 1;
    ByteArray FSignatureAlgorithm;
    ByteArray FSignature;
    std::unique_ptr<TVrRelativeDistinguishedName> FIssuer;
    TDateTime FThisUpdate = 0.0, FNextUpdate = 0.0;
    std::vector<TVrRevokedCertificate> FRevoked;
    bool FHasIDP = false;
    bool FOnlyAttributeCerts = false;
    std::unique_ptr<TVrGeneralNames> FIDPNames;
    TVrCRLExtensions FExtensions;
};

inline constexpr int32_t kOCSPErrorInvalidResponse = 20497;

// The responder of an OCSP response: by name, or by the SHA-1 hash of its public key.
struct TVrOCSPResponderID {
    TVrOCSPResponderID() : Name(std::make_unique<TVrRelativeDistinguishedName>()) {}
    std::unique_ptr<TVrRelativeDistinguishedName> Name;  // no entries when given by key
    ByteArray SHA1KeyHash;                               // empty when given by name
};

// An OCSP response kept as its DER bytes (a whole OCSPResponse, or a bare BasicOCSPResponse), with the
// responder and production time read from its response data.
class TVrOCSPResponse : public TObject {
public:
    // Keeps any one whole DER element; the responder and time are read when it is a response.
    int32_t LoadFromBuffer(const void* Buffer, int32_t Size);
    bool SaveToBuffer(void* Buffer, int32_t& Size) const;
    // Raises EVrX509Error kOCSPErrorInvalidResponse, leaving the object empty, unless the bytes are one
    // whole OCSP response.
    void Load(const void* Buffer, int32_t Size);
    void Load(const ByteArray& Data) { Load(Data.data(), static_cast<int32_t>(Data.size())); }
    // The two-call protocol of SaveToBuffer: with no buffer (or one too small) only Size is set.
    void Save(void* Buffer, int32_t& Size) const { SaveToBuffer(Buffer, Size); }
    ByteArray Save() const { return FData; }
    void Assign(const TVrOCSPResponse* Source);
    bool EqualsTo(const TVrOCSPResponse* Other) const {
        return Other != nullptr && CompareContent(FData, Other->FData);
    }
    const ByteArray& Encoded() const { return FData; }
    void Clear();

    TDateTime ProducedAt() const { return FProducedAt; }
    const TVrOCSPResponderID& ResponderID() const { return FResponderID; }

private:
    bool ReadResponseData();

    ByteArray FData;
    TDateTime FProducedAt = 0.0;
    TVrOCSPResponderID FResponderID;
};

class TVrCRLLookup;

class TVrCustomCRLStorage : public TVrComponent {
public:
    explicit TVrCustomCRLStorage(TVrComponent* Owner = nullptr) : TVrComponent(Owner) {}
    virtual int32_t GetCount() const = 0;
    int32_t Count() const { return GetCount(); }
    virtual TVrCertificateRevocationList* GetCRL(int32_t Index) const = 0;
    virtual void BeginRead() {}
    virtual void EndRead() {}
    virtual void BeginWrite() {}
    virtual void EndWrite() {}
    virtual int32_t Add(const TVrCertificateRevocationList* CRL) = 0;
    virtual void Remove(int32_t Index) = 0;
    virtual void Clear() = 0;
    virtual int32_t IndexOf(const TVrCertificateRevocationList* Crl) = 0;

    int32_t FindFirst(TVrCRLLookup* Lookup);
    int32_t FindNext(TVrCRLLookup* Lookup);
    void ExportTo(TVrCustomCRLStorage* Storage);
    // Appends the storage's own CRLs that can hold the status of Certificate for that distribution point.
    void FindMatchingCRLs(const TVrX509Certificate* Certificate, const TVrDistributionPoint* DistributionPoint,
                          std::vector<TVrCertificateRevocationList*>& List);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }

private:
    bool FEnabled = true;
};

class TVrMemoryCRLStorage : public TVrCustomCRLStorage {
public:
    explicit TVrMemoryCRLStorage(TVrComponent* Owner = nullptr);
    ~TVrMemoryCRLStorage() override;
    int32_t GetCount() const override { return static_cast<int32_t>(FList.size()); }
    TVrCertificateRevocationList* GetCRL(int32_t Index) const override;
    void BeginRead() override { FSharedResource->WaitToRead(); }
    void EndRead() override { FSharedResource->Done(); }
    void BeginWrite() override { FSharedResource->WaitToWrite(); }
    void EndWrite() override { FSharedResource->Done(); }
    int32_t Add(const TVrCertificateRevocationList* CRL) override;
    void Remove(int32_t Index) override;
    void Clear() override;
    int32_t IndexOf(const TVrCertificateRevocationList* Crl) override;

private:
    std::unique_ptr<TVrSharedResource> FSharedResource;
    std::vector<std::unique_ptr<TVrCertificateRevocationList>> FList;
};

class TVrOCSPResponseStorage : public TObject {
public:
    ~TVrOCSPResponseStorage() override { Clear(); }
    int32_t Add(const TVrOCSPResponse* Resp);
    int32_t Add();
    void Remove(int32_t Index);
    int32_t IndexOf(const TVrOCSPResponse* Resp) const;
    void Clear() { FList.clear(); }
    void ExportTo(TVrOCSPResponseStorage* Storage) const;
    TVrOCSPResponse* Responses(int32_t Index) const;
    int32_t Count() const { return static_cast<int32_t>(FList.size()); }

private:
    std::vector<std::unique_ptr<TVrOCSPResponse>> FList;
};

// Finds CRLs of a storage by issuer (and, when set, by a listed serial number).
class TVrCRLLookup : public TVrComponent {
public:
    explicit TVrCRLLookup(TVrComponent* Owner = nullptr);
    ~TVrCRLLookup() override;
    virtual int32_t FindNext(TVrCustomCRLStorage* Storage);
    TVrRelativeDistinguishedName* IssuerRDN() const { return FIssuerRDN.get(); }
    ByteArray SerialNumber;  // empty: any
    int32_t LastIndex() const { return FLastIndex; }
    void SetLastIndex(int32_t Value) { FLastIndex = Value; }

private:
    std::unique_ptr<TVrRelativeDistinguishedName> FIssuerRDN;
    int32_t FLastIndex = -1;
};

// Abstract bases of CRL retrieval; nothing in this system implements them.
class TVrCustomCRLRetriever : public TVrComponent {
public:
    using TVrComponent::TVrComponent;
    virtual bool Supports(TSgGeneralName NameType, const String& Location) = 0;
    virtual TVrCertificateRevocationList* GetCRL(TVrX509Certificate* ACertificate, TVrX509Certificate* CACertificate,
                                                 TSgGeneralName NameType, const String& Location) = 0;
};

class TVrCustomCRLRetrieverFactory : public TObject {
public:
    virtual bool Supports(TSgGeneralName NameType, const String& Location) = 0;
    virtual TVrCustomCRLRetriever* GetRetrieverInstance(TObject* Validator) = 0;
};

}  // namespace vr
