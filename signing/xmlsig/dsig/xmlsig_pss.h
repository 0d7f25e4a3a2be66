// The explicit parameters of the rsa-pss signature method: the digest, the mask generation function
// with its digest, the salt length and the trailer field, written as RSAPSSParams under SignatureMethod.
#pragma once

#include "signing/foundation/asn1/oids.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

class TVrRSAKeyMaterial;

inline constexpr const char16_t* kXMLDSigMore2007NamespaceURI = u"http://www.w3.org/2007/05/xmldsig-more#";
inline constexpr int32_t kXMLErrPSSParametersExpected = 725786;

class TVrXMLRSAPSSParameters : public TVrXMLAlgorithmParameters {
public:
    TVrXMLRSAPSSParameters() = default;
    // What rsa-pss means without parameters: SHA-256, MGF1 over SHA-256, salt 32, trailer 1.
    void Clear() override;
    // Absent children keep those defaults; a salt length left out is the digest's length.
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    TVrXMLAlgorithmParameters* Clone() override;
    TVrRelativeDistinguishedName* GetCryptoProviderParameters() override;

    // The parameters as the RSA key material holds them, and back.
    void AssignFromKeyMaterial(TVrRSAKeyMaterial& key);
    void ApplyToKeyMaterial(TVrRSAKeyMaterial& key) const;

    TVrXMLDigestMethod DigestMethod = xdmSHA256;
    int32_t MGF = ALG_MGF1;
    TVrXMLDigestMethod MGFDigestMethod = xdmSHA256;
    int32_t SaltLength = 32;
    int32_t TrailerField = 1;
    // The prefix the element declares for its namespace.
    String Prefix = u"pss";
};

}  // namespace vr
