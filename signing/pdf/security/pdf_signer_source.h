// What the public-key handler needs of the certificate layer: the certificates to sign with and a CMS
// (PKCS#7) signer over them. The certificate layer provides it over its storage and message signer;
// the handler only describes the signed attributes and takes the DER SignedData back.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr {

struct TVrPDFSignedAttribute {
    ByteArray Type;   // object identifier, DER content bytes
    ByteArray Value;  // one DER-encoded value
};

struct TVrPDFSignRequest {
    ByteArray Input;                    // the data handed to the signer
    bool Detached = true;               // no encapsulated content
    int32_t HashAlgorithm = 0x7101;     // digest algorithm identifier
    bool InsertMessageDigests = false;  // the signer adds messageDigest itself
    std::vector<TVrPDFSignedAttribute> Attributes;
    bool UseUndefSize = false;
    int32_t ExtraSpace = 0;
};

class TVrPDFSignerSource {
public:
    virtual ~TVrPDFSignerSource() = default;
    // At least one certificate with a private key.
    virtual bool HasSigningCertificate() const = 0;
    // The DER bytes of the first certificate with a private key (empty when none).
    virtual ByteArray SigningCertificate() const = 0;
    // Every certificate, DER, in storage order.
    virtual std::vector<ByteArray> Certificates() const = 0;
    // The size a SignedData for this request needs (the message signer's estimate).
    virtual int64_t CalculateEstimatedSize(const TVrPDFSignRequest& request) = 0;
    // 0 and the DER SignedData, or the signer's error code with its text.
    virtual int32_t Sign(const TVrPDFSignRequest& request, ByteArray& signedData, String& errorInfo) = 0;
};

}  // namespace vr
