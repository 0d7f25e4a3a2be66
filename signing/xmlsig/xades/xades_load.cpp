// Reading XAdES qualifying properties back: the loading side of the property tree, in the version of
// the namespace the element is written in, and the loader the XML-DSig signature calls for them.
#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/xades/xades_properties.h"

namespace vr {

namespace {

// Gives null for a missing child, which is why the loaders below test the result before they use
// it.
TVrXMLDOMElement* Child(TVrXMLDOMElement* element, const char16_t* name, const String& ns) {
    return FindChildElementXAdES(element, name, ns);
}

String StrictText(TVrXMLDOMElement* element) { return GetStrictTextFromXMLElement(element); }

// Only the node's name is lowered, so the name passed in must be lower case already: "cert"
// matches Cert and CERT, while passing "Cert" would match nothing. The namespace is not compared.
bool NameIs(const TVrXMLDOMNode* node, const char16_t* lowerName) {
    return node->GetNodeType() == ELEMENT_NODE && StringToLower(node->GetLocalName()) == lowerName;
}

// Each element child of the wrapper with the given name (lower-cased) becomes a loaded item of the list.
template <class Item, class List>
void LoadItems(TVrXMLDOMElement* wrapper, const char16_t* lowerName, TSgXAdESVersion version, List& list) {
    // A missing wrapper is not an error. Callers can therefore pass the result of Child straight
    // in.
    if (wrapper == nullptr) return;
    for (TVrXMLDOMNode* c = wrapper->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (!NameIs(c, lowerName)) continue;
        auto item = std::make_unique<Item>(version);
        // The item takes the spelling found in the document before it loads, since the comparison
        // above ignores letter case.
        item->SetName(c->GetLocalName());
        item->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
        // The list takes the item only after it has loaded. If loading throws, that item is freed
        // and those added before it stay.
        list.Add(item.release());
    }
}

// The same with the item name compared exactly (the V2 signer role's lists, where letter case counts).
template <class Item, class List>
void LoadItemsExact(TVrXMLDOMElement* wrapper, const char16_t* name, TSgXAdESVersion version, List& list) {
    if (wrapper == nullptr) return;
    for (TVrXMLDOMNode* c = wrapper->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Text, comments and elements of other names are passed over silently.
        if (c->GetNodeType() != ELEMENT_NODE || c->GetLocalName() != name) continue;
        auto item = std::make_unique<Item>(version);
        item->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
        list.Add(item.release());
    }
}

// A time stamp of the forms from XAdES-T on: kept as read and written back unchanged.
class TVrXMLKeptTimestamp : public TVrXMLCustomTimestamp {
public:
    TVrXMLKeptTimestamp(TSgXAdESVersion version, const String& name, bool supportedV141)
        : TVrXMLCustomTimestamp(version, name, supportedV141) {}
    // Drops the copy as well, which makes IsEmpty true again.
    void Clear() override {
        TVrXMLCustomTimestamp::Clear();
        FValue.reset();
    }
    bool IsEmpty() override { return !FValue; }
    void LoadFromXML(TVrXMLDOMElement* element) override {
        TVrXMLCustomTimestamp::LoadFromXML(element);
        // A deep copy, so later changes to the element that was read do not reach it. It is taken
        // last, so that nothing the base class resets while loading can remove it.
        FValue.reset(element->CloneNode(true));
    }
    // The formatter is ignored on purpose of the copy staying unchanged: added white space would
    // alter the content.
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter*) override {
        if (document == nullptr) {
            throw EVrXMLAdESError(kXMLErrNoDocument, kXMLMsgNoDocument);
        }
        if (!FValue) return NewElement(document);
        // Each save makes a fresh copy that belongs to the target document, so the kept one
        // remains for further saves. FXMLElement then points to the newest copy, which the caller
        // receives.
        auto* e = static_cast<TVrXMLDOMElement*>(FValue->CloneNode(true, document));
        FXMLElement = e;
        return e;
    }

private:
    std::unique_ptr<TVrXMLDOMNode> FValue;
};

}  // namespace

void LoadTimestamp(TVrXMLCustomTimestampList* list, TVrXMLDOMElement* node, TSgXAdESVersion version,
                   const String& name) {
    // A null list occurs when the properties were built for a version without time stamps, so it
    // is reported in the same way as the version itself.
    if (list == nullptr || version > XAdES_v1_4_1) {
        throw EVrXMLAdESError(kXAdESErrVersion, u"XAdES version not supported.");
    }
    // The elements that XAdES 1.4.1 added stand in its own namespace.
    const bool v141 =
        (name == u"ArchiveTimeStamp" || name == u"SigAndRefsTimeStampV2" || name == u"RefsOnlyTimeStampV2") &&
        version >= XAdES_v1_3_2 && node->GetNamespaceURI() == GetXAdESNamespaceURI(XAdES_v1_4_1, true);
    // The flag needs both the name and the namespace: an ArchiveTimeStamp in the 1.4.1 namespace
    // sets it, the same name in the 1.3.2 namespace does not. The name argument must be spelled
    // exactly as above, while the item takes the node's own spelling.
    auto ts = std::make_unique<TVrXMLKeptTimestamp>(version, name, v141);
    ts->SetName(node->GetLocalName());
    ts->LoadFromXML(node);
    list->Add(ts.release());
}

// ----- value types ----------------------------------------------------------------------------------

void TVrXMLAnyType::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // The content may be any XML, so the whole element is copied instead of being taken apart.
    SetValue(element->CloneNode(true));
}

void TVrXMLObjectIdentifier::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* id = Child(element, u"Identifier", FNamespaceURI)) {
        Identifier = StrictText(id);
        // Surrounding space and letter case do not matter: " OIDAsURN " is read as "oidasurn".
        const String q = StringToLower(StringTrim(id->GetAttribute(u"Qualifier")));
        if (q.empty()) {
            IdentifierQualifier = xqtNone;
        } else if (q == u"oidasurn") {
            IdentifierQualifier = xqtOIDAsURN;
        } else if (q == u"oidasuri") {
            IdentifierQualifier = xqtOIDAsURI;
        } else {
            // An unknown qualifier stops the load, because dropping it would change how the
            // identifier is to be read.
            throw EVrXMLAdESError(kXAdESErrQualifier, u"Qualifier type not supported.");
        }
    }
    if (TVrXMLDOMElement* d = Child(element, u"Description", FNamespaceURI)) Description = StrictText(d);
    if (TVrXMLDOMElement* refs = Child(element, u"DocumentationReferences", FNamespaceURI)) {
        // The references are collected in document order; children with other names are skipped.
        for (TVrXMLDOMNode* c = refs->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
            if (NameIs(c, u"documentationreference")) {
                FDocumentationReferences.push_back(StrictText(static_cast<TVrXMLDOMElement*>(c)));
            }
        }
    }
}

void TVrXMLEncapsulatedPKIData::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // XAdES 1.1.1 has no Encoding attribute, so for that version the attribute is not looked at.
    if (FVersion != XAdES_v1_1_1) {
        // The position in this table is cast to the encoding enum below, so its order must follow
        // the enum: a URI ending in "#ber" is found at i = 2 and gives the enum value 2. The loop
        // bound must change along with the table.
        static const char16_t* const kNames[] = {u"der", u"cer", u"ber", u"per", u"xer"};
        const String enc = StringTrim(element->GetAttribute(u"Encoding"));
        // DER applies when the attribute is missing, and it also remains when the URI is not in
        // the table.
        FEncoding = xemDER;
        for (uint8_t i = 0; i < 5; ++i) {
            if (enc == u"http://uri.etsi.org/01903/v1.2.2#" + String(kNames[i])) {
                FEncoding = static_cast<TSgXAdESEncodingMethod>(i);
            }
        }
    }
    FData = ConvertFromBase64String(StrictText(element));
}

// ----- signing certificate --------------------------------------------------------------------------

void TVrXMLDigestAlgAndValue::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // The counterpart of SaveToXML: 1.1.1 keeps these two children in the XAdES namespace, later
    // versions in the XML-DSig one. Looking in the wrong one would leave method and value unread.
    const bool legacy = FVersion == XAdES_v1_1_1;
    TVrXMLDOMElement* m =
        legacy ? Child(element, u"DigestMethod", FNamespaceURI) : FindChildElementSig(element, u"DigestMethod");
    TVrXMLDOMElement* v =
        legacy ? Child(element, u"DigestValue", FNamespaceURI) : FindChildElementSig(element, u"DigestValue");
    // A missing child raises no error here; what it should have filled is simply not set.
    if (m != nullptr) DigestMethod = m->GetAttribute(u"Algorithm");
    if (v != nullptr) FDigestValue = ConvertFromBase64String(GetTextFromXMLElement(v));
}

void TVrXMLCertID::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // Sets the member directly. SetURI would throw for 1.1.1, where the attribute is not read at
    // all.
    if (FVersion != XAdES_v1_1_1) FURI = element->GetAttribute(u"URI");
    if (TVrXMLDOMElement* d = Child(element, u"CertDigest", FNamespaceURI)) FCertDigest.LoadFromXML(d);
    if (TVrXMLDOMElement* is = Child(element, u"IssuerSerial", FNamespaceURI)) FIssuerSerial.LoadFromXML(is);
}

void TVrXMLCertIDV2::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    URI = element->GetAttribute(u"URI");
    if (TVrXMLDOMElement* d = Child(element, u"CertDigest", FNamespaceURI)) FCertDigest.LoadFromXML(d);
    // Decoded to bytes and kept whole, in the form that SaveToXML encodes again.
    if (TVrXMLDOMElement* is = Child(element, u"IssuerSerialV2", FNamespaceURI)) {
        IssuerSerialV2 = ConvertFromBase64String(StrictText(is));
    }
}

void TVrXMLCertIDListV2::LoadFromXML(TVrXMLDOMElement* element) {
    // This loader does the checks itself and clears first, so a null or wrong element leaves an
    // empty list behind and not the old entries.
    Clear();
    if (element == nullptr) {
        throw EVrXMLAdESError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    // Name and namespace must both agree exactly, letter case included.
    if (element->GetLocalName() != FName || element->GetNamespaceURI() != FNamespaceURI) {
        throw EVrXMLAdESError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Unlike the first-generation list, which accepts any letter case, only Cert spelled this
        // way is taken; other children are ignored.
        if (c->GetNodeType() != ELEMENT_NODE || c->GetLocalName() != u"Cert") continue;
        auto cert = std::make_unique<TVrXMLCertIDV2>(FVersion);
        cert->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
        Add(cert.release());
    }
}

// ----- policy ---------------------------------------------------------------------------------------

void TVrXMLSignaturePolicyId::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* id = Child(element, u"SigPolicyId", FNamespaceURI)) FSigPolicyId.LoadFromXML(id);
    if (TVrXMLDOMElement* h = Child(element, u"SigPolicyHash", FNamespaceURI)) FSigPolicyHash.LoadFromXML(h);
    // The transforms are looked for in the XAdES namespace first and then in the XML-DSig one, so
    // either way of writing them is read.
    TVrXMLDOMElement* t = Child(element, u"Transforms", FNamespaceURI);
    if (t == nullptr) t = FindChildElementSig(element, u"Transforms");
    if (t != nullptr) FTransformChain->LoadFromXML(t);
    if (TVrXMLDOMElement* q = Child(element, u"SigPolicyQualifiers", FNamespaceURI)) {
        LoadItems<TVrXMLSigPolicyQualifier>(q, u"sigpolicyqualifier", FVersion, FSigPolicyQualifiers);
    }
}

void TVrXMLSignaturePolicyIdentifier::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // Reset before the policy identifier is read, so the flag cannot stay true from earlier use if
    // that load throws.
    FSignaturePolicyImplied = false;
    if (TVrXMLDOMElement* id = Child(element, u"SignaturePolicyId", FNamespaceURI)) {
        GetSignaturePolicyId()->LoadFromXML(id);
    }
    // The presence of the element is the whole message; its content is not read.
    FSignaturePolicyImplied = Child(element, u"SignaturePolicyImplied", FNamespaceURI) != nullptr;
}

// ----- place and role -------------------------------------------------------------------------------

void TVrXMLSignatureProductionPlace::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* e = Child(element, u"City", FNamespaceURI)) City = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"StateOrProvince", FNamespaceURI)) StateOrProvince = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"PostalCode", FNamespaceURI)) PostalCode = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"CountryName", FNamespaceURI)) CountryName = StrictText(e);
}

void TVrXMLSignatureProductionPlaceV2::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // The street address is what this form has beyond the first one; the other parts are read in
    // the same way.
    if (TVrXMLDOMElement* e = Child(element, u"StreetAddress", FNamespaceURI)) StreetAddress = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"City", FNamespaceURI)) City = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"StateOrProvince", FNamespaceURI)) StateOrProvince = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"PostalCode", FNamespaceURI)) PostalCode = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"CountryName", FNamespaceURI)) CountryName = StrictText(e);
}

void TVrXMLSignerRole::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // Either wrapper may be missing: LoadItems then receives null and adds nothing.
    LoadItems<TVrXMLClaimedRole>(Child(element, u"ClaimedRoles", FNamespaceURI), u"claimedrole", FVersion,
                                 FClaimedRoles);
    LoadItems<TVrXMLCertifiedRole>(Child(element, u"CertifiedRoles", FNamespaceURI), u"certifiedrole", FVersion,
                                   FCertifiedRoles);
}

void TVrXMLSignerRoleV2::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // The three kinds of role are independent, so one element may fill several of these lists.
    // Item names must match in letter case here.
    LoadItemsExact<TVrXMLClaimedRole>(Child(element, u"ClaimedRoles", FNamespaceURI), u"ClaimedRole", FVersion,
                                      FClaimedRoles);
    LoadItemsExact<TVrXMLCertifiedRoleV2>(Child(element, u"CertifiedRolesV2", FNamespaceURI), u"CertifiedRole",
                                          FVersion, FCertifiedRolesV2);
    LoadItemsExact<TVrXMLSignedAssertion>(Child(element, u"SignedAssertions", FNamespaceURI), u"SignedAssertion",
                                          FVersion, FSignedAssertions);
}

// The role's own Id, data and encoding are not part of its element: only its two children are read.
void TVrXMLCertifiedRoleV2::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* e = Child(element, u"X509AttributeCertificate", FNamespaceURI)) {
        X509AttributeCertificate()->LoadFromXML(e);
    }
    if (TVrXMLDOMElement* e = Child(element, u"OtherAttributeCertificate", FNamespaceURI)) {
        OtherAttributeCertificate()->LoadFromXML(e);
    }
}

// ----- data objects ---------------------------------------------------------------------------------

void TVrXMLDataObjectFormat::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    ObjectReference = element->GetAttribute(u"ObjectReference");
    if (TVrXMLDOMElement* e = Child(element, u"Description", FNamespaceURI)) Description = StrictText(e);
    // ObjectIdentifier creates the object, so it is called only when the element is there; a
    // format without one keeps its pointer null.
    if (TVrXMLDOMElement* e = Child(element, u"ObjectIdentifier", FNamespaceURI)) ObjectIdentifier()->LoadFromXML(e);
    if (TVrXMLDOMElement* e = Child(element, u"MimeType", FNamespaceURI)) MimeType = StrictText(e);
    if (TVrXMLDOMElement* e = Child(element, u"Encoding", FNamespaceURI)) Encoding = StrictText(e);
}

void TVrXMLCommitmentTypeIndication::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* e = Child(element, u"CommitmentTypeId", FNamespaceURI)) FCommitmentTypeId.LoadFromXML(e);
    // As with the implied policy, the element being there sets the flag, and its absence clears
    // it.
    AllSignedDataObjects = Child(element, u"AllSignedDataObjects", FNamespaceURI) != nullptr;
    // The references stand directly among the other children, without a wrapper, hence the
    // separate walk. They are collected even when the flag is set, though SaveToXML would then
    // leave them out.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (NameIs(c, u"objectreference")) FObjectReference.push_back(StrictText(static_cast<TVrXMLDOMElement*>(c)));
    }
    LoadItems<TVrXMLCommitmentTypeQualifier>(Child(element, u"CommitmentTypeQualifiers", FNamespaceURI),
                                             u"commitmenttypequalifier", FVersion, FCommitmentTypeQualifiers);
}

void TVrXMLSignedDataObjectProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (FVersion != XAdES_v1_1_1) FID = element->GetAttribute(u"Id");
    // One walk sorts the children into their lists, so they may come in any order in the document;
    // within each list the document order is kept. SaveToXML later writes them grouped by kind.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() != ELEMENT_NODE) continue;
        auto* e = static_cast<TVrXMLDOMElement*>(c);
        const String name = StringToLower(c->GetLocalName());
        if (name == u"commitmenttypeindication") {
            auto item = std::make_unique<TVrXMLCommitmentTypeIndication>(FVersion);
            item->LoadFromXML(e);
            FCommitmentTypeIndications.Add(item.release());
        } else if (name == u"dataobjectformat") {
            auto item = std::make_unique<TVrXMLDataObjectFormat>(FVersion);
            item->LoadFromXML(e);
            FDataObjectFormats.Add(item.release());
        } else if (name == u"alldataobjectstimestamp") {
            // The list is null for versions after 1.4.1, and the call then throws instead of
            // dropping the time stamp.
            LoadTimestamp(FAllDataObjectsTimestamps.get(), e, FVersion, u"AllDataObjectsTimeStamp");
        } else if (name == u"individualdataobjectstimestamp") {
            LoadTimestamp(FIndividualDataObjectsTimestamps.get(), e, FVersion, u"IndividualDataObjectsTimeStamp");
        } else {
            // Stricter than the other loaders here, which skip what they do not know: an
            // unexpected element among these properties is refused.
            throw EVrXMLAdESError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
    }
}

// ----- the property tree ----------------------------------------------------------------------------

void TVrXMLSignedSignatureProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (FVersion != XAdES_v1_1_1) FID = element->GetAttribute(u"Id");
    // Kept as text with the outer white space removed; it is not converted to a date here.
    if (TVrXMLDOMElement* t = Child(element, u"SigningTime", FNamespaceURI)) FSignedTime = StringTrim(StrictText(t));
    if (TVrXMLDOMElement* sc = Child(element, u"SigningCertificate", FNamespaceURI)) {
        // The wrapper has no object of its own: its Cert children go straight into the list.
        LoadItems<TVrXMLCertID>(sc, u"cert", FVersion, FSigningCertificate);
    }
    if (TVrXMLDOMElement* p = Child(element, u"SignaturePolicyIdentifier", FNamespaceURI)) {
        FSignaturePolicyIdentifier.LoadFromXML(p);
    } else {
        // Without a policy element nothing may claim an implied policy, so the flag is cleared
        // explicitly.
        FSignaturePolicyIdentifier.SetSignaturePolicyImplied(false);
    }
    if (TVrXMLDOMElement* e = Child(element, u"SignatureProductionPlace", FNamespaceURI)) {
        SignatureProductionPlace()->LoadFromXML(e);
    }
    if (TVrXMLDOMElement* e = Child(element, u"SignerRole", FNamespaceURI)) SignerRole()->LoadFromXML(e);
    // The V2 elements are looked for in these two versions only; in others they are passed over
    // like unknown children.
    if (FVersion == XAdES_v1_3_2 || FVersion == XAdES_v1_4_1) {
        if (TVrXMLDOMElement* e = Child(element, u"SigningCertificateV2", FNamespaceURI)) {
            FSigningCertificateV2.LoadFromXML(e);
        }
        if (TVrXMLDOMElement* e = Child(element, u"SignatureProductionPlaceV2", FNamespaceURI)) {
            SignatureProductionPlaceV2()->LoadFromXML(e);
        }
        if (TVrXMLDOMElement* e = Child(element, u"SignerRoleV2", FNamespaceURI)) SignerRoleV2()->LoadFromXML(e);
    }
}

void TVrXMLSignedProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    // The XML-DSig reference that covers the signed properties points to this Id.
    FID = element->GetAttribute(u"Id");
    if (TVrXMLDOMElement* e = Child(element, u"SignedSignatureProperties", FNamespaceURI)) {
        // The branches of the tree load themselves from here. Each looks for its children in the
        // namespace of its version, so the version chosen at the root must fit the document.
        SignedSignatureProperties()->LoadFromXML(e);
    }
    if (TVrXMLDOMElement* e = Child(element, u"SignedDataObjectProperties", FNamespaceURI)) {
        SignedDataObjectProperties()->LoadFromXML(e);
    }
}

void TVrXMLUnsignedProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    if (TVrXMLDOMElement* e = Child(element, u"UnsignedSignatureProperties", FNamespaceURI)) {
        UnsignedSignatureProperties()->LoadFromXML(e);
    }
    // These items are read directly into the list, while the signature properties above have an
    // object of their own.
    LoadItems<TVrXMLUnsignedDataObjectProperty>(Child(element, u"UnsignedDataObjectProperties", FNamespaceURI),
                                                u"unsigneddataobjectproperty", FVersion, FUnsignedDataObjectProperties);
}

// The top of the tree: both branches are optional, and a load that throws in either one ends the
// whole load.
void TVrXMLQualifyingProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // Names the signature that the properties belong to, by a reference to its Id. It is only
    // stored here, not compared with that signature.
    FTarget = element->GetAttribute(u"Target");
    if (TVrXMLDOMElement* e = Child(element, u"SignedProperties", FNamespaceURI)) SignedProperties()->LoadFromXML(e);
    if (TVrXMLDOMElement* e = Child(element, u"UnsignedProperties", FNamespaceURI)) {
        UnsignedProperties()->LoadFromXML(e);
    }
}

void TVrXMLQualifyingPropertiesReference::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    FURI = element->GetAttribute(u"URI");
    // The same double search as for the policy: the XAdES namespace first, then XML-DSig.
    TVrXMLDOMElement* t = Child(element, u"Transforms", FNamespaceURI);
    if (t == nullptr) t = FindChildElementSig(element, u"Transforms");
    if (t != nullptr) FTransformChain->LoadFromXML(t);
}

// ----- the loader of the XML-DSig layer -------------------------------------------------------------

namespace {

TVrXMLQualifyingPropertiesIntf* LoadQualifyingProperties(TVrXMLDOMElement* element) {
    // The namespace of the element decides the version of the whole tree, and with it the names
    // and attributes that the loaders look for.
    auto qp = std::make_unique<TVrXMLQualifyingProperties>(GetXAdESVersion(element->GetNamespaceURI()));
    // Written back with the prefix it was read with.
    if (!element->GetPrefix().empty()) qp->SetXAdESPrefix(element->GetPrefix());
    // If this throws, the unique_ptr frees the partly loaded tree; after success the caller takes
    // it over.
    qp->LoadFromXML(element);
    return qp.release();
}

}  // namespace

// Gives the XML-DSig layer a function to call, so that layer can load these properties without
// depending on this one. The constant below runs it during static initialisation.
void RegisterXAdESLoading() { SetQualifyingPropertiesLoader(&LoadQualifyingProperties); }

namespace {
// Loading XAdES is on whenever this layer is linked in.
const bool kXAdESLoadingRegistered = (RegisterXAdESLoading(), true);
}  // namespace

}  // namespace vr
