/*
 * Maps XAdES versions and forms to their namespaces and ranking, and implements the shared load,
 * save and copy behaviour of XAdES elements. An element receives its version, name and namespace
 * on construction; loading checks a DOM element against that name and namespace, and saving
 * creates one from them. The value types put their own fields around these base steps. Saving
 * returns a new element that is not yet attached and belongs to the caller, while assigning copies
 * content and keeps the target's version.
 */
#include "signing/xmlsig/xades/xades_base.h"

#include "signing/foundation/text/string_utils.h"

#include "signing/xml/xml_utils.h"

namespace vr {

namespace {

// GetXAdESVersion casts an index of this table straight to the enum, so the entries must follow
// the enum's order. Entry 1 also prefixes the encoding URIs, whatever version is being written.
const char16_t* const kNamespaces[] = {
    u"http://uri.etsi.org/01903/v1.1.1#",
    u"http://uri.etsi.org/01903/v1.2.2#",
    u"http://uri.etsi.org/01903/v1.3.2#",
    u"http://uri.etsi.org/01903/v1.4.1#",
};

const char16_t* const kEncodings[] = {u"DER", u"CER", u"BER", u"PER", u"XER"};

}  // namespace

// Version 1.4.1 adds to the 1.3.2 schema instead of replacing it, so with supportedV141 false its
// elements stay in the 1.3.2 namespace.
String GetXAdESNamespaceURI(TSgXAdESVersion version, bool supportedV141) {
    switch (version) {
    case XAdES_v1_2_2: return kNamespaces[1];
    case XAdES_v1_3_2: return kNamespaces[2];
    case XAdES_v1_4_1: return supportedV141 ? kNamespaces[3] : kNamespaces[2];
    default: return kNamespaces[0];
    }
}

// An exact comparison. An unknown URI also yields XAdES_v1_1_1, so the result alone does not prove
// a match. It does not always reverse GetXAdESNamespaceURI: XAdES_v1_4_1 with supportedV141 false
// gives a URI that reads back as XAdES_v1_3_2.
TSgXAdESVersion GetXAdESVersion(const String& uri) {
    for (uint8_t v = 0; v < 4; ++v) {
        if (uri == kNamespaces[v]) return static_cast<TSgXAdESVersion>(v);
    }
    return XAdES_v1_1_1;
}

// The Type URI of the reference to the signed properties carries the version up to 1.2.2; from
// 1.3.2 on it is version-free.
String GetXAdESReferenceType(TSgXAdESVersion version) {
    switch (version) {
    case XAdES_v1_2_2: return String(kNamespaces[1]) + u"SignedProperties";
    case XAdES_v1_3_2:
    case XAdES_v1_4_1: return u"http://uri.etsi.org/01903#SignedProperties";
    default: return String(kNamespaces[0]) + u"SignedProperties";
    }
}

bool IsExtendedXAdESForm(TSgXAdESForm form) { return form >= XAdES_E_BES; }

// Plain XAdES is ranked with XAdES_EPES. Forms that are already extended come back unchanged, so
// applying this twice does no harm.
TSgXAdESForm XAdESFormToExtendedForm(TSgXAdESForm form) {
    switch (form) {
    case XAdES_BES: return XAdES_E_BES;
    case XAdES:
    case XAdES_EPES: return XAdES_E_EPES;
    case XAdES_T: return XAdES_E_T;
    case XAdES_C: return XAdES_E_C;
    case XAdES_X: return XAdES_E_X;
    case XAdES_X_L: return XAdES_E_X_L;
    case XAdES_A: return XAdES_E_A;
    default: return form;
    }
}

// Not a full inverse of the mapping above: XAdES_E_X_Long becomes XAdES_X_L, which maps back to
// XAdES_E_X_L, and XAdES returns from the round trip as XAdES_EPES.
TSgXAdESForm XAdESFormToStandardForm(TSgXAdESForm form) {
    switch (form) {
    case XAdES_E_BES: return XAdES_BES;
    case XAdES_E_EPES: return XAdES_EPES;
    case XAdES_E_T: return XAdES_T;
    case XAdES_E_C: return XAdES_C;
    case XAdES_E_X: return XAdES_X;
    case XAdES_E_X_Long:
    case XAdES_E_X_L: return XAdES_X_L;
    case XAdES_E_A: return XAdES_A;
    default: return form;
    }
}

// Raw values would rank every extended form above every standard one. XAdES_A is 7 and XAdES_E_BES
// is 8, but after mapping 15 is compared with 8 and XAdES_A is greater.
bool XAdESFormGreaterThan(TSgXAdESForm a, TSgXAdESForm b) {
    return XAdESFormToExtendedForm(a) > XAdESFormToExtendedForm(b);
}

// Lowers a required X-L to XAdES_E_X_Long, so that form satisfies it: with a = XAdES_E_X_Long and
// b = XAdES_X_L, 14 drops to 13 and 13 >= 13 holds. XAdESFormGreaterThan has no such step, so it
// is not the exact opposite of this test.
bool XAdESFormGreaterOrEqual(TSgXAdESForm a, TSgXAdESForm b) {
    TSgXAdESForm eb = XAdESFormToExtendedForm(b);
    if (eb == XAdES_E_X_L) eb = XAdES_E_X_Long;
    return XAdESFormToExtendedForm(a) >= eb;
}

void CheckXAdESForm(TSgXAdESVersion version, TSgXAdESForm form) {
    // Plain XAdES exists only in 1.1.1, BES and EPES only after it, and extended forms need 1.3.2
    // or later. The remaining standard forms pass with every version.
    const bool old = version == XAdES_v1_1_1 || version == XAdES_v1_2_2;
    if ((form == XAdES && version != XAdES_v1_1_1) ||
        ((form == XAdES_BES || form == XAdES_EPES) && version == XAdES_v1_1_1) || (old && IsExtendedXAdESForm(form))) {
        throw EVrXMLAdESError(kXAdESErrForm, u"XAdES form not supported by this XAdES version.");
    }
}

// ----- element base ---------------------------------------------------------------------------------

TVrXMLAdESElement::TVrXMLAdESElement(TSgXAdESVersion version, const String& name, bool supportedV141)
    : FName(name), FNamespaceURI(GetXAdESNamespaceURI(version, supportedV141)), FVersion(version) {}

// Namespace and version stay those of the target, which lets an element be copied into a tree of
// another version.
void TVrXMLAdESElement::Assign(const TVrXMLAdESElement& source) { FName = source.FName; }

// The load contract every element follows before reading its own attributes and children.
void TVrXMLAdESElement::LoadFromXML(TVrXMLDOMElement* element) {
    // Clearing comes before the checks, so a rejected element does not leave the previous content
    // in place.
    Clear();
    if (element == nullptr) {
        throw EVrXMLAdESError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    // Only the name ignores letter case; the namespace must match exactly.
    if (StringToLower(element->GetLocalName()) != StringToLower(FName) || element->GetNamespaceURI() != FNamespaceURI) {
        throw EVrXMLAdESError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
}

TVrXMLDOMElement* TVrXMLAdESElement::NewElement(TVrXMLDOMDocument* document) {
    if (document == nullptr) {
        throw EVrXMLAdESError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    TVrXMLDOMElement* e = document->CreateElementNS(FNamespaceURI, FName);
    FXMLElement = e;
    return e;
}

// ----- any-type -------------------------------------------------------------------------------------

TVrXMLAnyType::~TVrXMLAnyType() { delete FValue; }

void TVrXMLAnyType::Clear() {
    TVrXMLAdESElement::Clear();
    delete FValue;
    FValue = nullptr;
}

// Takes ownership of value. Setting the node already held does nothing; without that test it would
// be deleted and then kept.
void TVrXMLAnyType::SetValue(TVrXMLDOMNode* value) {
    if (value != FValue) {
        delete FValue;
        FValue = value;
    }
}

void TVrXMLAnyType::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLAnyType>(source);
    TVrXMLAdESElement::Assign(s);
    // The deep copy is made before SetValue deletes the old node, so assigning an object to itself
    // works. The copy is created for the source node's document.
    SetValue(s.FValue != nullptr ? s.FValue->CloneNode(true, s.FValue->OwnerDocument()) : nullptr);
}

TVrXMLDOMElement* TVrXMLAnyType::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter*) {
    if (document == nullptr) {
        throw EVrXMLAdESError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    TVrXMLDOMElement* result = nullptr;
    // Without a name the value is itself the element: a copy is returned, or null if there is no
    // value or it is not an element. With a name, only copies of the value's children go under a
    // new element, so the value's own tag and attributes are not written.
    if (FName.empty()) {
        if (FValue != nullptr) {
            TVrXMLDOMNode* copy = FValue->CloneNode(true, document);
            if (copy->GetNodeType() != ELEMENT_NODE) {
                delete copy;
            } else {
                result = static_cast<TVrXMLDOMElement*>(copy);
            }
        }
    } else {
        result = document->CreateElementNS(FNamespaceURI, FName);
        for (TVrXMLDOMNode* c = FValue != nullptr ? FValue->GetFirstChild() : nullptr; c != nullptr;
             c = c->NextSibling()) {
            result->AppendChild(c->CloneNode(true, document));
        }
    }
    FXMLElement = result;
    return result;
}

// Items are rebuilt for the given version, not the source's. This list is emptied first, so source
// must be a different list.
void TVrXMLAnyTypeList::Assign(const TVrXMLAnyTypeList& source, TSgXAdESVersion version) {
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) {
        auto item = std::make_unique<TVrXMLAnyType>(version);
        item->Assign(*source.Get(i));
        Add(item.release());
    }
}

// ----- object identifier ----------------------------------------------------------------------------

void TVrXMLObjectIdentifier::Clear() {
    TVrXMLAdESElement::Clear();
    Description.clear();
    Identifier.clear();
    IdentifierQualifier = xqtNone;
    FDocumentationReferences.clear();
}

void TVrXMLObjectIdentifier::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLObjectIdentifier>(source);
    TVrXMLAdESElement::Assign(s);
    Identifier = s.Identifier;
    IdentifierQualifier = s.IdentifierQualifier;
    Description = s.Description;
    FDocumentationReferences = s.FDocumentationReferences;
}

TVrXMLDOMElement* TVrXMLObjectIdentifier::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    // Frees the half-built element if a later step throws; release() hands it to the caller at the
    // end. The children follow the schema's order: Identifier, Description,
    // DocumentationReferences.
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    TVrXMLDOMElement* id = NewChild(document, u"Identifier");
    if (IdentifierQualifier == xqtOIDAsURN) {
        id->SetAttribute(u"Qualifier", u"OIDAsURN");
    } else if (IdentifierQualifier == xqtOIDAsURI) {
        id->SetAttribute(u"Qualifier", u"OIDAsURI");
    } else if (IdentifierQualifier != xqtNone) {
        // Not yet attached to the parent, so the parent's cleanup would not free it.
        delete id;
        throw EVrXMLAdESError(kXAdESErrQualifier, u"Qualifier type not supported.");
    }
    AppendTextElement(e.get(), id, Identifier, ttNormal, formatter);
    if (!Description.empty()) {
        AppendTextElement(e.get(), NewChild(document, u"Description"), Description, ttNormal, formatter);
    }
    if (!FDocumentationReferences.empty()) {
        TVrXMLDOMElement* w = NewChild(document, u"DocumentationReferences");
        // The wrapper is attached only after it is filled, so the formatter is told of the
        // enclosing element while the nested entries are written. Push and Pop must stay paired.
        if (formatter != nullptr) formatter->Push(e.get());
        for (const String& r : FDocumentationReferences) {
            AppendTextElement(w, NewChild(document, u"DocumentationReference"), r, ttNormal, formatter);
        }
        if (formatter != nullptr) formatter->Pop();
        AppendChildElement(e.get(), w, formatter);
    }
    return e.release();
}

// ----- encapsulated PKI data ------------------------------------------------------------------------

void TVrXMLEncapsulatedPKIData::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FData.clear();
    FEncoding = xemDER;
}

// Version 1.1.1 has no Encoding attribute, so there even xemDER is refused.
void TVrXMLEncapsulatedPKIData::SetEncoding(TSgXAdESEncodingMethod value) {
    if (FVersion == XAdES_v1_1_1) {
        throw EVrXMLAdESError(kXAdESErrNotIn111, kXAdESMsgNotInVersion);
    }
    FEncoding = value;
}

void TVrXMLEncapsulatedPKIData::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLEncapsulatedPKIData>(source);
    TVrXMLAdESElement::Assign(s);
    FID = s.FID;
    FData = s.FData;
    FEncoding = s.FEncoding;
}

TVrXMLDOMElement* TVrXMLEncapsulatedPKIData::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (FVersion != XAdES_v1_1_1) {
        // Keeps the index within kEncodings. xemCER, for example, is written as the 1.2.2
        // namespace followed by "CER".
        if (FEncoding > xemXER) {
            throw EVrXMLAdESError(kXAdESErrEncoding, u"ASN.1 data encoding method not supported.");
        }
        e->SetAttribute(u"Encoding", String(kNamespaces[1]) + kEncodings[FEncoding]);
    }
    if (formatter != nullptr) {
        formatter->AppendText(e.get(), ConvertToBase64String(FData), ttBase64);
    } else {
        AddTextToXMLElement(ConvertToBase64String(FData), e.get());
    }
    return e.release();
}

void TVrXMLEncapsulatedPKIDataList::Assign(const TVrXMLEncapsulatedPKIDataList& source, TSgXAdESVersion version) {
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) {
        auto item = std::make_unique<TVrXMLEncapsulatedPKIData>(version);
        item->Assign(*source.Get(i));
        Add(item.release());
    }
}

}  // namespace vr
