// Revocation data a PKCS#7 signature may carry as a signed attribute. On the signing road it stays
// empty: no attribute is written and the estimate grows by nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/pdf/security/pdf_signer_source.h"

namespace vr {

// 1.2.840.113583.1.1.8
extern const ByteArray kRevocationInfoArchivalOID;

class TVrPDFPublicKeyRevocationInfo {
public:
    TVrPDFPublicKeyRevocationInfo() = default;

    int32_t AddOCSPResponse();
    void RemoveOCSPRespose(int32_t index);
    void ClearOCSPResponses() { FOCSPResponses.clear(); }
    bool ContainsOCSPResponse(const ByteArray& response) const;
    const ByteArray& GetOCSPResponse(int32_t index) const;
    void SetOCSPResponse(int32_t index, const ByteArray& value);
    int32_t GetOCSPResponseCount() const { return static_cast<int32_t>(FOCSPResponses.size()); }
    // CRLs are kept as their DER encodings until the certificate layer's CRL class is here.
    int32_t GetCRLCount() const { return static_cast<int32_t>(FCRLs.size()); }
    void Clear();
    bool IsEmpty() const;
    // The revocation-information attribute, when there is anything to embed.
    bool MakeAttribute(TVrPDFSignedAttribute& out) const;
    int64_t EstimatedSize() const;

    std::vector<ByteArray> FCRLs;
    std::vector<std::pair<ByteArray, ByteArray>> FOtherInfo;  // identifier, value
    std::vector<ByteArray> FCertificates;

private:
    std::vector<ByteArray> FOCSPResponses;
};

}  // namespace vr
