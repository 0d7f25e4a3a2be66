// What the signature layer asks of a certificate and of a certificate storage. The certificate layer's
// certificate and storage classes stand behind these; TVrXMLDERCertificate reads the same fields from
// the DER bytes with the foundation's ASN.1 reader, for callers that hold no certificate object.
#pragma once

#include <memory>
#include <vector>

#include "signing/crypto/names/rdn.h"
#include "signing/crypto/publickey/public_key_material.h"
#include "signing/foundation/core/bytes.h"

namespace vr {

class TVrPublicKeyMaterial;

// Public-key algorithm numbers of certificates.
inline constexpr int32_t kCertKeyRSA = 0;
inline constexpr int32_t kCertKeyDSA = 4;
inline constexpr int32_t kCertKeyRSAPSS = 11;
inline constexpr int32_t kCertKeyRSAOAEP = 12;
inline constexpr int32_t kCertKeyEC = 21;
inline constexpr int32_t kCertKeyUnknown = -1;

class TVrXMLCertificate {
public:
    virtual ~TVrXMLCertificate() = default;
    virtual ByteArray GetCertificateBinary() const = 0;
    // The serial-number bytes as stored in the certificate.
    virtual ByteArray SerialNumber() const = 0;
    virtual const TVrRelativeDistinguishedName& IssuerRDN() const = 0;
    virtual const TVrRelativeDistinguishedName& SubjectRDN() const = 0;
    virtual bool HasSubjectKeyIdentifier() const = 0;
    virtual ByteArray SubjectKeyIdentifier() const = 0;
    virtual int32_t GetPublicKeyAlgorithm() const = 0;
    // Owned by the certificate; nil when the key could not be read.
    virtual TVrPublicKeyMaterial* KeyMaterial() const = 0;
    virtual bool PrivateKeyExists() const = 0;
    virtual TVrXMLCertificate* Clone(bool copyPrivateKey) const = 0;
    ByteArray GetHashSHA1() const;
    ByteArray GetHashMD5() const;
};

class TVrXMLCertStorage {
public:
    virtual ~TVrXMLCertStorage() = default;
    virtual int32_t GetCount() const = 0;
    virtual TVrXMLCertificate* GetCertificates(int32_t index) const = 0;
    virtual int32_t IndexOf(const TVrXMLCertificate* certificate) const;
    virtual int32_t GetChainCount() const { return 0; }
    virtual int32_t GetChain(int32_t) const { return 0; }
};

// A storage that keeps its own copies.
class TVrXMLMemoryCertStorage : public TVrXMLCertStorage {
public:
    void Add(const TVrXMLCertificate* certificate, bool copyPrivateKey);
    void Clear() { FCertificates.clear(); }
    int32_t GetCount() const override { return static_cast<int32_t>(FCertificates.size()); }
    TVrXMLCertificate* GetCertificates(int32_t index) const override;

private:
    std::vector<std::unique_ptr<TVrXMLCertificate>> FCertificates;
};

// A certificate read from its DER bytes, optionally with the RSA private key that belongs to it.
class TVrXMLDERCertificate : public TVrXMLCertificate {
public:
    ~TVrXMLDERCertificate() override;
    // False, leaving the object empty, when the bytes are not one X.509 certificate.
    bool LoadFromBuffer(const ByteArray& der);
    // Takes the key when its public half is the certificate's; false (key dropped) otherwise.
    bool SetPrivateKey(std::unique_ptr<TVrPublicKeyMaterial> key);

    ByteArray GetCertificateBinary() const override { return FDER; }
    ByteArray SerialNumber() const override { return FSerial; }
    const TVrRelativeDistinguishedName& IssuerRDN() const override { return FIssuer; }
    const TVrRelativeDistinguishedName& SubjectRDN() const override { return FSubject; }
    bool HasSubjectKeyIdentifier() const override { return FHasSKI; }
    ByteArray SubjectKeyIdentifier() const override { return FSKI; }
    int32_t GetPublicKeyAlgorithm() const override { return FKeyAlgorithm; }
    TVrPublicKeyMaterial* KeyMaterial() const override { return FKey.get(); }
    bool PrivateKeyExists() const override;
    TVrXMLCertificate* Clone(bool copyPrivateKey) const override;

private:
    ByteArray FDER;
    ByteArray FSerial;
    TVrRelativeDistinguishedName FIssuer;
    TVrRelativeDistinguishedName FSubject;
    bool FHasSKI = false;
    ByteArray FSKI;
    int32_t FKeyAlgorithm = kCertKeyUnknown;
    std::unique_ptr<TVrPublicKeyMaterial> FKey;
};

}  // namespace vr
