// Counter-signatures: the CounterSignature property that holds a signature over another signature's
// SignatureValue, and the operation that adds one to a signature in its document.
#pragma once

#include <memory>

#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xades/xades_base.h"

namespace vr {

// The Type of the reference from a counter-signature to the value it countersigns.
inline constexpr const char16_t* kXAdESCountersignedSignatureType = u"http://uri.etsi.org/01903#CountersignedSignature";

class TVrXMLCounterSignature : public TVrXMLAdESElement {
public:
    explicit TVrXMLCounterSignature(TSgXAdESVersion version, const String& name = u"CounterSignature")
        : TVrXMLAdESElement(version, name), FSignature(std::make_unique<TVrXMLSignature>()) {}
    void Clear() override;
    bool IsEmpty() override { return FSignature->IsEmpty(); }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    TVrXMLSignature* Signature() const { return FSignature.get(); }

private:
    std::unique_ptr<TVrXMLSignature> FSignature;
};

// Has the signer sign the SignatureValue of the signature (saved or read back, in its document) by a
// reference of the CountersignedSignature type, and places that signature in a CounterSignature of the
// signature's unsigned signature properties, creating them when needed. A SignatureValue without Id
// gets "SignatureValue-" and a random number. The signer needs its key data and settings; its
// references are added to. Returns the new signature element.
TVrXMLDOMElement* AddCounterSignature(TVrXMLSignature& countersigned, TVrXMLSigner& signer);

}  // namespace vr
