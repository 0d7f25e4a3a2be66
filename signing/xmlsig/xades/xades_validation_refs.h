// References to validation data among the unsigned signature properties: CompleteCertificateRefs,
// CompleteRevocationRefs with their CRL, OCSP and other references, and the list of counter-signatures.
#pragma once

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/pki/crl.h"
#include "signing/xmlsig/xades/xades_certid.h"
#include "signing/xmlsig/xades/xades_countersignature.h"

namespace vr {

// Tells whether ResponderID holds a formatted name or the base64 key hash. In XML it selects the
// ByName or ByKey child for versions 1.3.2 and 1.4.1.
enum TSgXAdESResponderIDType : uint8_t { xrtByName, xrtByKey };

// Holds an optional Id and a list of certificate references. The name can be overridden so that
// another property with the same content can use the class.
class TVrXMLCompleteCertificateRefs : public TVrXMLAdESElement {
public:
    explicit TVrXMLCompleteCertificateRefs(TSgXAdESVersion version, const String& name = u"CompleteCertificateRefs")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // An Id alone makes the element non-empty, even with no references in the list.
    bool IsEmpty() override { return FID.empty() && FCertRefs.Count() == 0; }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    // Gives direct access to the owned list; changes made through it show up in the next save.
    TVrXMLCertIDList& CertRefs() { return FCertRefs; }

private:
    String FID;
    TVrXMLCertIDList FCertRefs;
};

// Names a CRL by issuer, issue time and number. The fields are public and unchecked; the time is
// XML text, with the UTC methods converting to and from it.
class TVrXMLCRLIdentifier : public TVrXMLAdESElement {
public:
    explicit TVrXMLCRLIdentifier(TSgXAdESVersion version, const String& name = u"CRLIdentifier")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // Number 0 is a real CRL number and makes the identifier non-empty; a negative one does not.
    bool IsEmpty() override { return Issuer.empty() && URI.empty() && IssueTime.empty() && Number < 0; }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    TDateTime IssueTimeUTC() const;
    void SetIssueTimeUTC(TDateTime value);
    String Issuer;
    String IssueTime;
    int32_t Number = -1;  // -1: none
    String URI;
};

// Ties a digest to an optional identifier. The digest is a plain member because SaveToXML writes
// it in every case, while the identifier is a pointer because it may be left out.
class TVrXMLCRLRef : public TVrXMLAdESElement {
public:
    explicit TVrXMLCRLRef(TSgXAdESVersion version, const String& name = u"CRLRef")
        : TVrXMLAdESElement(version, name), FDigestAlgAndValue(version) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    // The digest of the list's DER bytes is the one recorded and the recorded issuer names its issuer.
    bool IsMatch(const TVrCertificateRevocationList* ACRL);
    TVrXMLDigestAlgAndValue& DigestAlgAndValue() { return FDigestAlgAndValue; }
    // Creates the identifier when there is none, so it doesn't return null; use IsEmpty to learn
    // whether it holds anything.
    TVrXMLCRLIdentifier* CRLIdentifier();
    // Takes ownership and deletes the identifier held before; null removes it. Don't pass the
    // pointer already held, since reset would delete it.
    void SetCRLIdentifier(TVrXMLCRLIdentifier* value) { FCRLIdentifier.reset(value); }

private:
    TVrXMLDigestAlgAndValue FDigestAlgAndValue;
    std::unique_ptr<TVrXMLCRLIdentifier> FCRLIdentifier;
};

class TVrXMLCRLRefs : public TVrXMLAdESList<TVrXMLCRLRef> {
public:
    TVrXMLCRLRef* GetCRLRef(int32_t index) const { return Get(index); }
    // Uses SHA-1 as the digest method; call the other overload to choose a different one.
    int32_t AddCRL(const TVrCertificateRevocationList* ACRL, TSgXAdESVersion version) {
        return AddCRL(ACRL, xdmSHA1, version);
    }
    int32_t AddCRL(const TVrCertificateRevocationList* ACRL, TVrXMLDigestMethod method, TSgXAdESVersion version);
};

// Names an OCSP response by its responder and production time. The meaning of ResponderID depends
// on the responder type, so the two must be set together.
class TVrXMLOCSPIdentifier : public TVrXMLAdESElement {
public:
    explicit TVrXMLOCSPIdentifier(TSgXAdESVersion version, const String& name = u"OCSPIdentifier")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The responder type is left out on purpose of this test: xrtByKey without a ResponderID says
    // nothing and still counts as empty.
    bool IsEmpty() override { return ResponderID.empty() && ProducedAt.empty() && URI.empty(); }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    TDateTime ProducedAtUTC() const;
    void SetProducedAtUTC(TDateTime value);
    TSgXAdESResponderIDType ResponderIDType() const { return FResponderIDType; }
    // Throws EVrXMLAdESError for versions 1.1.1 and 1.2.2, even when the value is the default
    // xrtByName.
    void SetResponderIDType(TSgXAdESResponderIDType value);
    String ResponderID;
    String ProducedAt;
    String URI;

private:
    TSgXAdESResponderIDType FResponderIDType = xrtByName;
};

// The counterpart of the CRL reference with the roles swapped: the identifier is a plain member
// and written in every case, the digest is optional and created on demand.
class TVrXMLOCSPRef : public TVrXMLAdESElement {
public:
    explicit TVrXMLOCSPRef(TSgXAdESVersion version, const String& name = u"OCSPRef")
        : TVrXMLAdESElement(version, name), FOCSPIdentifier(version) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    // The digest of the response's DER bytes is the one recorded; responder and time are not compared.
    bool IsMatch(const TVrOCSPResponse* OCSPResponse);
    TVrXMLDigestAlgAndValue* DigestAlgAndValue();
    // Takes ownership and deletes the digest held before; null removes it. The argument must not
    // be the pointer already held.
    void SetDigestAlgAndValue(TVrXMLDigestAlgAndValue* value) { FDigestAlgAndValue.reset(value); }
    TVrXMLOCSPIdentifier& OCSPIdentifier() { return FOCSPIdentifier; }

private:
    std::unique_ptr<TVrXMLDigestAlgAndValue> FDigestAlgAndValue;
    TVrXMLOCSPIdentifier FOCSPIdentifier;
};

class TVrXMLOCSPRefs : public TVrXMLAdESList<TVrXMLOCSPRef> {
public:
    TVrXMLOCSPRef* GetOCSPRef(int32_t index) const { return Get(index); }
    // Uses SHA-1 for the digest of the response. This is separate from byKey, which concerns how
    // the responder is named.
    int32_t AddOCSP(const TVrOCSPResponse* OCSPResponse, bool byKey, TSgXAdESVersion version) {
        return AddOCSP(OCSPResponse, byKey, xdmSHA1, version);
    }
    int32_t AddOCSP(const TVrOCSPResponse* OCSPResponse, bool byKey, TVrXMLDigestMethod method,
                    TSgXAdESVersion version);
};

// Adds nothing to its base but the default element name, so it can be kept in a TVrXMLAnyTypeList.
class TVrXMLOtherRef : public TVrXMLAnyType {
public:
    explicit TVrXMLOtherRef(TSgXAdESVersion version, const String& name = u"OtherRef") : TVrXMLAnyType(version, name) {}
};

// Gathers the three kinds of revocation references, each in its own list, under one optional Id.
class TVrXMLCompleteRevocationRefs : public TVrXMLAdESElement {
public:
    explicit TVrXMLCompleteRevocationRefs(TSgXAdESVersion version, const String& name = u"CompleteRevocationRefs")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // A new group of references must be added here as well as in Clear, LoadFromXML and SaveToXML,
    // or an element holding just that group would pass for empty.
    bool IsEmpty() override {
        return FID.empty() && FCRLRefs.Count() == 0 && FOCSPRefs.Count() == 0 && FOtherRefs.Count() == 0;
    }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLAdESElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TVrXMLCRLRefs& CRLRefs() { return FCRLRefs; }
    TVrXMLOCSPRefs& OCSPRefs() { return FOCSPRefs; }
    TVrXMLAnyTypeList& OtherRefs() { return FOtherRefs; }

private:
    String FID;
    TVrXMLCRLRefs FCRLRefs;
    TVrXMLOCSPRefs FOCSPRefs;
    TVrXMLAnyTypeList FOtherRefs;
};

class TVrXMLCounterSignatureList : public TVrXMLAdESList<TVrXMLCounterSignature> {
public:
    TVrXMLCounterSignature* GetCounterSignature(int32_t index) const { return Get(index); }
};

// The helpers the validation elements share: the DER bytes of a CRL or response by the two-call
// protocol, a wrapper of items, and the loading of a wrapper's items of one name.
namespace xades_validation {

// Shared with the value elements, so that embedded data and the digests in references come from
// the same encoding.
ByteArray EncodedCRL(const TVrCertificateRevocationList& crl);
ByteArray EncodedOCSP(const TVrOCSPResponse& response);

// Builds the wrapper, adds each item through add, and attaches the wrapper under parent.
template <class AddItems>
void AppendWrapper(TVrXMLDOMElement* parent, TVrXMLDOMElement* wrapper, TVrXMLCustomFormatter* formatter,
                   AddItems addItems) {
    // The push covers the items alone. It is undone before the wrapper is attached, so that step
    // runs with the formatter in the state the caller left it in.
    if (formatter != nullptr) formatter->Push(parent);
    // Runs before this function returns, so callers can capture their locals by reference.
    addItems(wrapper);
    if (formatter != nullptr) formatter->Pop();
    AppendChildElement(parent, wrapper, formatter);
}

// Each element child of wrapper whose local name, lower-cased, is lowerName becomes an item made by
// make, loaded (keeping the name it is written with) and handed to add; one that fails is freed.
template <class Make, class AddTo>
void LoadWrapped(TVrXMLDOMElement* wrapper, const char16_t* lowerName, Make make, AddTo add) {
    // A missing wrapper means no items, which lets callers pass the result of a child lookup
    // unchecked.
    if (wrapper == nullptr) return;
    for (TVrXMLDOMNode* c = wrapper->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // The namespace is not compared. lowerName must be all lower case already, or nothing can
        // match it.
        if (c->GetNodeType() != ELEMENT_NODE || StringToLower(c->GetLocalName()) != lowerName) continue;
        auto item = make();
        item->SetName(c->GetLocalName());
        // The cast relies on the node type test above.
        item->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
        add(item.release());
    }
}

}  // namespace xades_validation

}  // namespace vr
