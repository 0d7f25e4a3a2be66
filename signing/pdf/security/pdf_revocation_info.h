// Revocation data a PKCS#7 signature may carry inside itself as a signed attribute: CRLs, OCSP
// responses and other items (the container's certificates are kept, not written). On the signing
// road it stays empty: no attribute is written and the estimate grows by nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/pdf/security/pdf_signer_source.h"
#include "signing/pki/cert_storage.h"
#include "signing/pki/crl.h"

namespace vr {

// 1.2.840.113583.1.1.8
extern const ByteArray kRevocationInfoArchivalOID;

class TVrPDFPublicKeyRevocationInfo {
public:
    TVrPDFPublicKeyRevocationInfo();
    ~TVrPDFPublicKeyRevocationInfo();
    TVrPDFPublicKeyRevocationInfo(const TVrPDFPublicKeyRevocationInfo&) = delete;
    TVrPDFPublicKeyRevocationInfo& operator=(const TVrPDFPublicKeyRevocationInfo&) = delete;

    // A new empty CRL object, to be loaded by the caller.
    int32_t AddCRL();
    void RemoveCRL(int32_t index);
    void ClearCRLs() { FCRLs.clear(); }
    bool ContainsCRL(const TVrCertificateRevocationList* crl) const;
    TVrCertificateRevocationList* GetCRL(int32_t index) const;
    int32_t GetCRLCount() const { return static_cast<int32_t>(FCRLs.size()); }

    int32_t AddOCSPResponse();
    void RemoveOCSPRespose(int32_t index);
    void ClearOCSPResponses() { FOCSPResponses.clear(); }
    bool ContainsOCSPResponse(const ByteArray& response) const;
    const ByteArray& GetOCSPResponse(int32_t index) const;
    void SetOCSPResponse(int32_t index, const ByteArray& value);
    int32_t GetOCSPResponseCount() const { return static_cast<int32_t>(FOCSPResponses.size()); }

    TVrMemoryCertStorage& Certificates() { return *FCertificates; }
    // Other items: identifier (object-identifier content bytes) and value.
    TVrRelativeDistinguishedName& OtherInfo() { return *FOtherInfo; }

    void Clear();
    bool IsEmpty() const;
    void Assign(const TVrPDFPublicKeyRevocationInfo& source, bool clear = true);

    // The revocation-information attribute, when there is a CRL, an OCSP response or another item.
    bool MakeAttribute(TVrPDFSignedAttribute& out) const;
    // What the attribute adds to the signature's size estimate.
    int64_t EstimatedSize() const;

private:
    bool HasItems() const;

    std::vector<std::unique_ptr<TVrCertificateRevocationList>> FCRLs;
    std::vector<ByteArray> FOCSPResponses;
    std::unique_ptr<TVrMemoryCertStorage> FCertificates;
    std::unique_ptr<TVrRelativeDistinguishedName> FOtherInfo;
};

}  // namespace vr
