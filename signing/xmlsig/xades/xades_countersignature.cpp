/*
 * Holds, reads and writes a signature over another signature's value, and adds such a signature to
 * a document. AddCounterSignature works on the DOM: it finds or makes the elements for unsigned
 * properties, places a holder there and lets the signer save into it.
 * ReloadUnsignedSignatureProperties goes the other way and reads the property objects again from
 * those elements.
 */
#include "signing/xmlsig/xades/xades_countersignature.h"

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/xades/xades_signer.h"

namespace vr {

void TVrXMLCounterSignature::Clear() {
    TVrXMLAdESElement::Clear();
    FSignature->Clear();
}

void TVrXMLCounterSignature::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    TVrXMLDOMElement* sig = FindChildElementSig(element, u"Signature");
    // A counter-signature without its XML-DSig Signature child is an error, not an empty property.
    if (sig == nullptr) {
        throw EVrXMLAdESError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"Signature"));
    }
    FSignature->LoadFromXML(sig);
}

TVrXMLDOMElement* TVrXMLCounterSignature::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    AppendCustomElement(e.get(), FSignature.get(), document, formatter);
    return e.release();
}

void TVrXAdESProcessor::ReloadUnsignedSignatureProperties() {
    if (FQualifyingProperties == nullptr || FQualifyingProperties->XMLElement() == nullptr) return;
    const String ns = FQualifyingProperties->NamespaceURI();
    TVrXMLDOMElement* up = FindChildElementXAdES(FQualifyingProperties->XMLElement(), u"UnsignedProperties", ns);
    TVrXMLDOMElement* usp = FindChildElementXAdES(up, u"UnsignedSignatureProperties", ns);
    if (usp != nullptr) FQualifyingProperties->UnsignedProperties()->UnsignedSignatureProperties()->LoadFromXML(usp);
}

namespace {

// Returns the child with this name and namespace, or appends a new one that the parent then owns.
// With the prefix "xades" the new name is "xades:UnsignedProperties"; with an empty prefix it is
// the bare name.
TVrXMLDOMElement* ChildOrNew(TVrXMLDOMElement* parent, const char16_t* name, const String& ns, const String& prefix) {
    if (TVrXMLDOMElement* e = FindChildElementXAdES(parent, name, ns)) return e;
    TVrXMLDOMElement* e =
        parent->OwnerDocument()->CreateElementNS(ns, prefix.empty() ? String(name) : prefix + u":" + name);
    parent->AppendChild(e);
    return e;
}

}  // namespace

TVrXMLDOMElement* AddCounterSignature(TVrXMLSignature& countersigned, TVrXMLSigner& signer) {
    TVrXMLDOMElement* sigElement = countersigned.XMLElement();
    TVrXMLDOMElement* value = countersigned.SignatureValue()->XMLElement();
    TVrXMLQualifyingPropertiesIntf* qp = countersigned.QualifyingProperties();
    TVrXMLDOMElement* qpElement = qp != nullptr ? qp->Element()->XMLElement() : nullptr;
    // The value must be a direct child of this signature's element, which shows that the signature
    // has been saved or read in its document.
    if (sigElement == nullptr || value == nullptr || qpElement == nullptr || value->ParentNode() != sigElement) {
        throw EVrXMLAdESError(kXAdESErrNotCalculated,
                              u"QualifyingProperties object not found (or signature is not calculated).");
    }
    // The reference made below finds the value by its Id. A new one goes to both the element and
    // the object, to keep the two in step.
    String id = value->GetAttribute(u"Id");
    if (id.empty()) {
        id = XMLRandomIdentifier(u"SignatureValue-");
        value->SetAttribute(u"Id", id);
        countersigned.SignatureValue()->SetID(id);
    }
    const String ns = qpElement->GetNamespaceURI();
    const String prefix = qpElement->GetPrefix();
    TVrXMLDOMElement* up = ChildOrNew(qpElement, u"UnsignedProperties", ns, prefix);
    TVrXMLDOMElement* usp = ChildOrNew(up, u"UnsignedSignatureProperties", ns, prefix);
    TVrXMLDOMElement* holder = qpElement->OwnerDocument()->CreateElementNS(
        ns, prefix.empty() ? String(u"CounterSignature") : prefix + u":CounterSignature");
    // The holder joins the tree before signing, so the signer saves straight into its final place.
    usp->AppendChild(holder);
    try {
        TVrXMLReference* r = signer.References()->GetReference(signer.References()->Add());
        r->SetURI(u"#" + id);
        r->SetRefType(kXAdESCountersignedSignatureType);
        r->SetURINode(value);
        // The digest is taken once the reference knows its URI and node, and before the signature
        // over the references is made.
        signer.UpdateReferencesDigest();
        return signer.SaveEnveloped(holder);
    } catch (...) {
        // Only the holder is undone: an Id or wrapper elements made above stay in the document.
        usp->RemoveChild(holder);  // frees it
        throw;
    }
}

}  // namespace vr
