/*
 * Holds the XAdES property tree and turns it into XML. QualifyingProperties is the root; below it
 * sit the signed and unsigned branches, whose optional parts are created when their getter is
 * first called. Saving walks down the tree, and a parent asks a part for IsEmpty() before writing
 * most of them, so an untouched part leaves no trace in the output. The version passed to the
 * constructors travels down to the parts and decides which elements are required or permitted.
 * Each SaveToXML holds its element in a unique_ptr until the end, then hands ownership to the
 * caller.
 */
#include "signing/xmlsig/xades/xades_properties.h"

#include "signing/xml/xml_utils.h"

namespace vr {

// ----- SignedSignatureProperties --------------------------------------------------------------------

TVrXMLSignedSignatureProperties::TVrXMLSignedSignatureProperties(TSgXAdESVersion version, const String& name)
    : TVrXMLAdESElement(version, name),
      FSignaturePolicyIdentifier(version),
      FSigningCertificateV2(version, u"SigningCertificateV2") {}

void TVrXMLSignedSignatureProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FSignaturePolicyIdentifier.Clear();
    FSigningCertificate.Clear();
    FSigningCertificateV2.Clear();
    FSignedTime.clear();
    FID.clear();
    // The optional parts are deleted rather than emptied, so pointers handed out earlier by
    // SignerRole() and its sibling getters are invalid after this.
    FSignerRole.reset();
    FSignerRoleV2.reset();
    FSignatureProductionPlace.reset();
    FSignatureProductionPlaceV2.reset();
}

// An ID alone makes the object non-empty. So does an implied policy: a fresh v1.1.1 object already
// counts as filled, because its policy identifier starts out implied.
bool TVrXMLSignedSignatureProperties::IsEmpty() {
    return FSignaturePolicyIdentifier.IsEmpty() && FID.empty() && FSigningCertificate.Count() == 0 &&
           FSigningCertificateV2.IsEmpty() && FSignedTime.empty() && (!FSignerRole || FSignerRole->IsEmpty()) &&
           (!FSignerRoleV2 || FSignerRoleV2->IsEmpty()) &&
           (!FSignatureProductionPlace || FSignatureProductionPlace->IsEmpty()) &&
           (!FSignatureProductionPlaceV2 || FSignatureProductionPlaceV2->IsEmpty());
}

TDateTime TVrXMLSignedSignatureProperties::SignedTimeUTC() const { return XMLStringToDateTime(FSignedTime); }

// The time is kept as XML text and converted on access; SaveToXML writes the stored text as it
// stands.
void TVrXMLSignedSignatureProperties::SetSignedTimeUTC(TDateTime value) { FSignedTime = DateTimeToXMLString(value); }

TVrXMLSignerRole* TVrXMLSignedSignatureProperties::SignerRole() {
    // Created on first use and then kept, so later calls return the same object until Clear().
    // This object stays the owner, and callers must not delete the pointer.
    if (!FSignerRole) FSignerRole = std::make_unique<TVrXMLSignerRole>(FVersion);
    return FSignerRole.get();
}

TVrXMLSignerRoleV2* TVrXMLSignedSignatureProperties::SignerRoleV2() {
    if (!FSignerRoleV2) FSignerRoleV2 = std::make_unique<TVrXMLSignerRoleV2>(FVersion);
    return FSignerRoleV2.get();
}

TVrXMLSignatureProductionPlace* TVrXMLSignedSignatureProperties::SignatureProductionPlace() {
    if (!FSignatureProductionPlace)
        FSignatureProductionPlace = std::make_unique<TVrXMLSignatureProductionPlace>(FVersion);
    return FSignatureProductionPlace.get();
}

TVrXMLSignatureProductionPlaceV2* TVrXMLSignedSignatureProperties::SignatureProductionPlaceV2() {
    if (!FSignatureProductionPlaceV2) {
        FSignatureProductionPlaceV2 = std::make_unique<TVrXMLSignatureProductionPlaceV2>(FVersion);
    }
    return FSignatureProductionPlaceV2.get();
}

TVrXMLDOMElement* TVrXMLSignedSignatureProperties::SaveToXML(TVrXMLDOMDocument* document,
                                                             TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    const bool v111 = FVersion == XAdES_v1_1_1;
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    // Version 1.1.1 requires signing time, signing certificate and policy identifier, so there all
    // three are written even when empty. With no certificates, for example, v1.1.1 gets a
    // SigningCertificate element without children, while v1.3.2 gets none.
    if (!FSignedTime.empty() || v111) {
        AppendTextElement(e.get(), NewChild(document, u"SigningTime"), FSignedTime, ttNormal, formatter);
    }
    if (FSigningCertificate.Count() > 0 || v111) {
        TVrXMLDOMElement* w = NewChild(document, u"SigningCertificate");
        // w is attached to e only after the loop, so Push names e as the enclosing element while
        // the certificates are added. Pop comes before w itself is appended, which puts the
        // formatter back at the level of e.
        if (formatter != nullptr) formatter->Push(e.get());
        for (int32_t i = 0; i < FSigningCertificate.Count(); ++i) {
            AppendCustomElement(w, FSigningCertificate.Get(i), document, formatter);
        }
        if (formatter != nullptr) formatter->Pop();
        AppendChildElement(e.get(), w, formatter);
    }
    if (!FSignaturePolicyIdentifier.IsEmpty() || v111) {
        AppendCustomElement(e.get(), &FSignaturePolicyIdentifier, document, formatter);
    }
    if (FSignatureProductionPlace && !FSignatureProductionPlace->IsEmpty()) {
        AppendCustomElement(e.get(), FSignatureProductionPlace.get(), document, formatter);
    }
    if (FSignerRole && !FSignerRole->IsEmpty()) {
        AppendCustomElement(e.get(), FSignerRole.get(), document, formatter);
    }
    // The V2 elements are written for v1.3.2 and v1.4.1 only. With another version their content
    // stays in the object and does not reach the XML.
    if (FVersion == XAdES_v1_3_2 || FVersion == XAdES_v1_4_1) {
        if (!FSigningCertificateV2.IsEmpty()) {
            AppendCustomElement(e.get(), &FSigningCertificateV2, document, formatter);
        }
        if (FSignatureProductionPlaceV2 && !FSignatureProductionPlaceV2->IsEmpty()) {
            AppendCustomElement(e.get(), FSignatureProductionPlaceV2.get(), document, formatter);
        }
        if (FSignerRoleV2 && !FSignerRoleV2->IsEmpty()) {
            AppendCustomElement(e.get(), FSignerRoleV2.get(), document, formatter);
        }
    }
    return e.release();
}

// ----- SignedProperties -----------------------------------------------------------------------------

void TVrXMLSignedProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FSignedSignatureProperties.reset();
    FSignedDataObjectProperties.reset();
}

bool TVrXMLSignedProperties::IsEmpty() {
    // A part that was created but holds nothing counts the same as one that was never created, so
    // calling a getter need not change the answer.
    return FID.empty() && (!FSignedSignatureProperties || FSignedSignatureProperties->IsEmpty()) &&
           (!FSignedDataObjectProperties || FSignedDataObjectProperties->IsEmpty());
}

TVrXMLSignedSignatureProperties* TVrXMLSignedProperties::SignedSignatureProperties() {
    if (!FSignedSignatureProperties) {
        FSignedSignatureProperties = std::make_unique<TVrXMLSignedSignatureProperties>(FVersion);
    }
    return FSignedSignatureProperties.get();
}

TVrXMLSignedDataObjectProperties* TVrXMLSignedProperties::SignedDataObjectProperties() {
    if (!FSignedDataObjectProperties) {
        FSignedDataObjectProperties = std::make_unique<TVrXMLSignedDataObjectProperties>(FVersion);
    }
    return FSignedDataObjectProperties.get();
}

TVrXMLDOMElement* TVrXMLSignedProperties::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    // The null test must come first, since the part exists only after its getter has been called.
    // The signature properties precede the data object properties, as the schema's sequence
    // demands.
    if (FSignedSignatureProperties && !FSignedSignatureProperties->IsEmpty()) {
        AppendCustomElement(e.get(), FSignedSignatureProperties.get(), document, formatter);
    }
    if (FSignedDataObjectProperties && !FSignedDataObjectProperties->IsEmpty()) {
        AppendCustomElement(e.get(), FSignedDataObjectProperties.get(), document, formatter);
    }
    return e.release();
}

// ----- UnsignedProperties ---------------------------------------------------------------------------

void TVrXMLUnsignedProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FUnsignedSignatureProperties.reset();
    FUnsignedDataObjectProperties.Clear();
}

bool TVrXMLUnsignedProperties::IsEmpty() {
    return FID.empty() && (!FUnsignedSignatureProperties || FUnsignedSignatureProperties->IsEmpty()) &&
           FUnsignedDataObjectProperties.Count() == 0;
}

TVrXMLUnsignedSignatureProperties* TVrXMLUnsignedProperties::UnsignedSignatureProperties() {
    if (!FUnsignedSignatureProperties) {
        FUnsignedSignatureProperties = std::make_unique<TVrXMLUnsignedSignatureProperties>(FVersion);
    }
    return FUnsignedSignatureProperties.get();
}

TVrXMLDOMElement* TVrXMLUnsignedProperties::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (TVrXMLUnsignedSignatureProperties* usp = FUnsignedSignatureProperties.get()) {
        const TSgXAdESForm f = usp->XAdESForm();
        // For a form other than these three the element is written even when it has no content;
        // for these three it needs content. When saving starts at QualifyingProperties, this code
        // runs only if the whole unsigned branch is non-empty, for instance because it has an ID
        // or a data object property.
        if ((f != XAdES && f != XAdES_BES && f != XAdES_EPES) || !usp->IsEmpty()) {
            AppendCustomElement(e.get(), usp, document, formatter);
        }
    }
    if (FUnsignedDataObjectProperties.Count() > 0) {
        TVrXMLDOMElement* w = NewChild(document, u"UnsignedDataObjectProperties");
        if (formatter != nullptr) formatter->Push(e.get());
        for (int32_t i = 0; i < FUnsignedDataObjectProperties.Count(); ++i) {
            // Renames the stored entry itself, so whatever name it was added under, it comes out
            // as UnsignedDataObjectProperty and keeps that name after saving.
            FUnsignedDataObjectProperties.Get(i)->SetName(u"UnsignedDataObjectProperty");
            AppendCustomElement(w, FUnsignedDataObjectProperties.Get(i), document, formatter);
        }
        if (formatter != nullptr) formatter->Pop();
        AppendChildElement(e.get(), w, formatter);
    }
    return e.release();
}

// ----- QualifyingProperties -------------------------------------------------------------------------

void TVrXMLQualifyingProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FTarget.clear();
    // Deletes both branches with everything below them; the next getter call starts a new branch
    // with the same FVersion.
    FSignedProperties.reset();
    FUnsignedProperties.reset();
}

bool TVrXMLQualifyingProperties::IsEmpty() {
    return FID.empty() && FTarget.empty() && (!FSignedProperties || FSignedProperties->IsEmpty()) &&
           (!FUnsignedProperties || FUnsignedProperties->IsEmpty());
}

TVrXMLSignedProperties* TVrXMLQualifyingProperties::SignedProperties() {
    if (!FSignedProperties) FSignedProperties = std::make_unique<TVrXMLSignedProperties>(FVersion);
    return FSignedProperties.get();
}

TVrXMLUnsignedProperties* TVrXMLQualifyingProperties::UnsignedProperties() {
    if (!FUnsignedProperties) FUnsignedProperties = std::make_unique<TVrXMLUnsignedProperties>(FVersion);
    return FUnsignedProperties.get();
}

TVrXMLDOMElement* TVrXMLQualifyingProperties::SignedPropertiesElement() {
    // Unlike SignedProperties(), this does not create the branch, so null can mean that no signed
    // properties exist yet.
    return FSignedProperties ? FSignedProperties->XMLElement() : nullptr;
}

TVrXMLDOMElement* TVrXMLQualifyingProperties::SaveSignedProperties(TVrXMLDOMDocument* document) {
    // Renders the signed branch alone, with no formatter and so without the Push and Pop steps.
    // The branch is created if absent and there is no IsEmpty() test, so an element comes back
    // even when nothing was set. The caller owns it.
    return SignedProperties()->SaveToXML(document, nullptr);
}

// Gives the two signed containers random IDs where they have content but no ID. An existing ID is
// kept, so a second call changes nothing. The IDs become part of the signed XML, so this has to
// run before the signed properties are saved for digesting.
void TVrXMLQualifyingProperties::AssignLegacyPropertyIds() {
    TVrXMLSignedProperties* sp = SignedProperties();
    TVrXMLSignedSignatureProperties* ssp = sp->SignedSignatureProperties();
    // The emptiness test matters because an ID counts as content: setting one on an empty
    // container would make SaveToXML write an element that holds nothing but the ID.
    if (!ssp->IsEmpty() && ssp->ID().empty()) {
        ssp->SetID(XMLRandomIdentifier(u"SignedSignatureProperties-"));
    }
    TVrXMLSignedDataObjectProperties* sdop = sp->SignedDataObjectProperties();
    if (!sdop->IsEmpty() && sdop->ID().empty()) {
        sdop->SetID(XMLRandomIdentifier(u"SignedDataObjectProperties-"));
    }
}

TVrXMLDOMElement* TVrXMLQualifyingProperties::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    AddPrefixes(e.get(), FXAdESPrefix, FNamespaceURI);
    // Version 1.4.1 adds elements in a namespace of its own beside the main XAdES one, so the root
    // declares a second prefix for them.
    if (FVersion == XAdES_v1_4_1) {
        AddPrefixes(e.get(), FXAdESv141Prefix, GetXAdESNamespaceURI(XAdES_v1_4_1, true));
    }
    // Target is required by the schema and is therefore written even when empty, whereas Id is
    // left out when it has no value.
    e->SetAttribute(u"Target", FTarget);
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (FSignedProperties && !FSignedProperties->IsEmpty()) {
        AppendCustomElement(e.get(), FSignedProperties.get(), document, formatter);
    }
    if (FUnsignedProperties && !FUnsignedProperties->IsEmpty()) {
        AppendCustomElement(e.get(), FUnsignedProperties.get(), document, formatter);
    }
    return e.release();
}

// ----- QualifyingPropertiesReference ----------------------------------------------------------------

void TVrXMLQualifyingPropertiesReference::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FURI.clear();
    // The chain is emptied in place and the object kept, because SaveToXML uses FTransformChain
    // without a null test.
    FTransformChain->Clear();
    QualifyingProperties = nullptr;
}

TVrXMLDOMElement* TVrXMLQualifyingPropertiesReference::SaveToXML(TVrXMLDOMDocument* document,
                                                                 TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The prefix is fixed here, while QualifyingProperties declares its namespace under the
    // configurable FXAdESPrefix.
    AddPrefixes(e.get(), u"#default", FNamespaceURI);
    // URI is written even when empty, since the schema makes it a required attribute; Id is
    // optional.
    e->SetAttribute(u"URI", FURI);
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    AppendCustomElement(e.get(), FTransformChain.get(), document, formatter);
    return e.release();
}

}  // namespace vr
