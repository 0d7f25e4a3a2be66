/*
 * Builds, copies and writes the signature policy part of a XAdES signature.
 * TVrXMLSignaturePolicyIdentifier holds a flag saying the policy is implied and, when needed, a
 * TVrXMLSignaturePolicyId with identifier, transforms, hash and qualifiers. Saving runs from the
 * outer object down: it makes its own element, then passes the document and the optional formatter
 * to its parts. The returned element belongs to the caller.
 */
#include "signing/xmlsig/xades/xades_policy.h"

namespace vr {

TVrXMLSignaturePolicyId::TVrXMLSignaturePolicyId(TSgXAdESVersion version, const String& name)
    : TVrXMLAdESElement(version, name),
      FSigPolicyId(version, u"SigPolicyId"),
      FSigPolicyHash(version, u"SigPolicyHash"),
      FTransformChain(std::make_unique<TVrXMLTransformChain>(FNamespaceURI)) {}

void TVrXMLSignaturePolicyId::Clear() {
    TVrXMLAdESElement::Clear();
    FSigPolicyId.Clear();
    FSigPolicyHash.Clear();
    FSigPolicyQualifiers.Clear();
    FTransformChain->Clear();
}

bool TVrXMLSignaturePolicyId::IsEmpty() {
    return FSigPolicyId.IsEmpty() && FSigPolicyHash.IsEmpty() && FSigPolicyQualifiers.Count() == 0 &&
           FTransformChain->IsEmpty();
}

void TVrXMLSignaturePolicyId::Assign(const TVrXMLAdESElement& source) {
    auto& s = const_cast<TVrXMLSignaturePolicyId&>(SourceAs<TVrXMLSignaturePolicyId>(source));
    TVrXMLAdESElement::Assign(s);
    FSigPolicyId.Assign(s.FSigPolicyId);
    FSigPolicyHash.Assign(s.FSigPolicyHash);
    FSigPolicyQualifiers.Assign(s.FSigPolicyQualifiers, FVersion);
    // The clone is made under this object's namespace, and reset() frees the old chain, so
    // pointers taken earlier from TransformChain() are no longer valid.
    FTransformChain.reset(s.FTransformChain->CloneTransforms(FNamespaceURI));
}

TVrXMLDOMElement* TVrXMLSignaturePolicyId::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // Child order follows the XAdES schema: identifier, optional transforms, hash, optional
    // qualifiers. Identifier and hash are required there, so they are appended without an
    // emptiness test.
    AppendCustomElement(e.get(), &FSigPolicyId, document, formatter);
    if (!FTransformChain->IsEmpty()) {
        AppendCustomElement(e.get(), FTransformChain.get(), document, formatter);
    }
    AppendCustomElement(e.get(), &FSigPolicyHash, document, formatter);
    if (FSigPolicyQualifiers.Count() > 0) {
        TVrXMLDOMElement* w = NewChild(document, u"SigPolicyQualifiers");
        // w joins e only once it is filled, so the formatter is told of the parent e by hand; the
        // Push needs its matching Pop.
        if (formatter != nullptr) formatter->Push(e.get());
        for (int32_t i = 0; i < FSigPolicyQualifiers.Count(); ++i) {
            FSigPolicyQualifiers.Get(i)->SetName(u"SigPolicyQualifier");
            AppendCustomElement(w, FSigPolicyQualifiers.Get(i), document, formatter);
        }
        if (formatter != nullptr) formatter->Pop();
        AppendChildElement(e.get(), w, formatter);
    }
    return e.release();
}

void TVrXMLSignaturePolicyIdentifier::Clear() {
    TVrXMLAdESElement::Clear();
    FSignaturePolicyId.reset();
    FSignaturePolicyImplied = FVersion == XAdES_v1_1_1;
}

TVrXMLSignaturePolicyId* TVrXMLSignaturePolicyIdentifier::GetSignaturePolicyId() {
    if (!FSignaturePolicyId) {
        FSignaturePolicyId = std::make_unique<TVrXMLSignaturePolicyId>(FVersion);
    }
    return FSignaturePolicyId.get();
}

// Clearing the flag makes sure an id object exists, so SaveToXML has a child to write. Setting it
// keeps an existing id, which comes back into use if the flag is cleared again.
void TVrXMLSignaturePolicyIdentifier::SetSignaturePolicyImplied(bool value) {
    FSignaturePolicyImplied = value;
    if (!value) {
        GetSignaturePolicyId();
    }
}

void TVrXMLSignaturePolicyIdentifier::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLSignaturePolicyIdentifier>(source);
    TVrXMLAdESElement::Assign(s);
    FSignaturePolicyImplied = s.FSignaturePolicyImplied;
    FSignaturePolicyId.reset();
    if (s.FSignaturePolicyId) {
        GetSignaturePolicyId()->Assign(*s.FSignaturePolicyId);
    }
}

TVrXMLDOMElement* TVrXMLSignaturePolicyIdentifier::SaveToXML(TVrXMLDOMDocument* document,
                                                             TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The flag wins over a stored id. With neither, the element is returned without a child.
    if (FSignaturePolicyImplied) {
        AppendChildElement(e.get(), NewChild(document, u"SignaturePolicyImplied"), formatter);
    } else if (FSignaturePolicyId) {
        AppendCustomElement(e.get(), FSignaturePolicyId.get(), document, formatter);
    }
    return e.release();
}

}  // namespace vr
