/*
 * Fills, copies, clears and saves the parts of the XAdES properties that tell where a signature
 * was made and in which role. Each SaveToXML builds its element with NewElement, holds it in a
 * unique_ptr while children are appended, and releases it to the caller; blank fields and empty
 * lists produce no child. The Assign methods of the signer roles pass their own version to the
 * lists, so copied items take the target's version. Certificates enter the lists as encoded bytes
 * and are parsed only when asked for, after which FCerts keeps them by index until the list is
 * cleared.
 */
#include "signing/xmlsig/xades/xades_roles.h"

namespace vr {

namespace {

// Treats an empty string as an absent field, so no empty element is written. With City set to
// "Paris" and the other fields blank, a production place gets a single City child.
void AddTextIf(TVrXMLDOMElement* e, TVrXMLDOMDocument* d, const String& ns, const char16_t* name, const String& v,
               TVrXMLCustomFormatter* f) {
    if (!v.empty()) {
        AppendTextElement(e, d->CreateElementNS(ns, name), v, ttNormal, f);
    }
}

// A wrapper holding every item of a list, each saved under itemName.
template <class List>
void SaveWrapped(TVrXMLDOMElement* e, TVrXMLDOMDocument* d, const String& ns, const char16_t* wrapper,
                 const char16_t* itemName, List& list, TVrXMLCustomFormatter* f) {
    // Without this return an empty list would leave a wrapper with no items in the output.
    if (list.Count() == 0) {
        return;
    }
    TVrXMLDOMElement* w = d->CreateElementNS(ns, wrapper);
    // The formatter goes one level down before the items are appended and comes back before the
    // wrapper itself is attached to e. Push and Pop must stay paired around the loop, or the
    // layout of everything saved later shifts. A null formatter is allowed and means no layout.
    if (f != nullptr) f->Push(e);
    for (int32_t i = 0; i < list.Count(); ++i) {
        // Renames the stored item itself, which is why the list is not const. An item created
        // under another default name is thus still saved under the name its wrapper calls for.
        list.Get(i)->SetName(itemName);
        AppendCustomElement(w, list.Get(i), d, f);
    }
    if (f != nullptr) f->Pop();
    AppendChildElement(e, w, f);
}

// Returns a new certificate that the caller owns, never null: data that cannot be loaded raises
// error 20493, and the unique_ptr frees the half-built object on that path.
TVrXMLCertificate* ParseCertificate(const ByteArray& der) {
    auto c = std::make_unique<TVrXMLDERCertificate>();
    if (!c->LoadFromBuffer(der)) {
        throw EVrXMLAdESError(20493, u"Invalid certificate data");
    }
    return c.release();
}

}  // namespace

// ----- production places ----------------------------------------------------------------------------

void TVrXMLSignatureProductionPlace::Clear() {
    TVrXMLAdESElement::Clear();
    PostalCode.clear();
    StateOrProvince.clear();
    CountryName.clear();
    City.clear();
}

void TVrXMLSignatureProductionPlace::Assign(const TVrXMLAdESElement& source) {
    // The source is taken as this same class, so a plain place is not converted to the V2 form or
    // the other way round.
    const auto& s = SourceAs<TVrXMLSignatureProductionPlace>(source);
    TVrXMLAdESElement::Assign(s);
    City = s.City;
    StateOrProvince = s.StateOrProvince;
    PostalCode = s.PostalCode;
    CountryName = s.CountryName;
}

TVrXMLDOMElement* TVrXMLSignatureProductionPlace::SaveToXML(TVrXMLDOMDocument* document,
                                                            TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The XAdES schema defines these children as a sequence: City, StateOrProvince, PostalCode,
    // CountryName. Reordering the calls would give schema-invalid output.
    AddTextIf(e.get(), document, FNamespaceURI, u"City", City, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"StateOrProvince", StateOrProvince, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"PostalCode", PostalCode, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"CountryName", CountryName, formatter);
    return e.release();
}

void TVrXMLSignatureProductionPlaceV2::Clear() {
    TVrXMLAdESElement::Clear();
    PostalCode.clear();
    StreetAddress.clear();
    StateOrProvince.clear();
    CountryName.clear();
    City.clear();
}

void TVrXMLSignatureProductionPlaceV2::Assign(const TVrXMLAdESElement& source) {
    // Copies only from another V2 place. StreetAddress, which the plain form lacks, is the one
    // field the two Assign methods do not share.
    const auto& s = SourceAs<TVrXMLSignatureProductionPlaceV2>(source);
    TVrXMLAdESElement::Assign(s);
    StreetAddress = s.StreetAddress;
    City = s.City;
    StateOrProvince = s.StateOrProvince;
    PostalCode = s.PostalCode;
    CountryName = s.CountryName;
}

TVrXMLDOMElement* TVrXMLSignatureProductionPlaceV2::SaveToXML(TVrXMLDOMDocument* document,
                                                              TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    AddTextIf(e.get(), document, FNamespaceURI, u"StreetAddress", StreetAddress, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"City", City, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"StateOrProvince", StateOrProvince, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"PostalCode", PostalCode, formatter);
    AddTextIf(e.get(), document, FNamespaceURI, u"CountryName", CountryName, formatter);
    return e.release();
}

// ----- claimed and certified roles ------------------------------------------------------------------

int32_t TVrXMLClaimedRolesList::AddText(TSgXAdESVersion version, TVrXMLDOMDocument* ownerDocument, const String& text) {
    // A claimed role holds XML content and not a string, so the text travels inside an element
    // created from ownerDocument. That document must therefore not be null. The return value is
    // the one Add gives for the new role.
    auto role = std::make_unique<TVrXMLClaimedRole>(version);
    TVrXMLDOMElement* temp = ownerDocument->CreateElement(u"temp");
    role->SetValue(temp);
    temp->SetTextContent(text);
    return Add(role.release());
}

TVrXMLEncapsulatedX509Certificates::~TVrXMLEncapsulatedX509Certificates() = default;

void TVrXMLEncapsulatedX509Certificates::Clear() {
    TVrXMLEncapsulatedPKIDataList::Clear();
    // The cache runs parallel to the items by index. If it survived, Certificates(0) on a refilled
    // list would return the certificate of an item that is gone.
    FCerts.clear();
}

// Virtual so that a derived list can supply its own item class while AddCertificate stays shared.
// The caller owns the returned object.
TVrXMLEncapsulatedPKIData* TVrXMLEncapsulatedX509Certificates::CreatePKIData(TSgXAdESVersion version) {
    return new TVrXMLEncapsulatedPKIData(version);
}

int32_t TVrXMLEncapsulatedX509Certificates::AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version) {
    const ByteArray der = cert->GetCertificateBinary();
    std::unique_ptr<TVrXMLEncapsulatedPKIData> item(CreatePKIData(version));
    item->SetData(der);
    // For XAdES_v1_1_1 the encoding is left as a new item has it; for the other versions the item
    // is marked as DER, matching the bytes just stored.
    if (version != XAdES_v1_1_1) {
        item->SetEncoding(xemDER);
    }
    return Add(item.release());
}

TVrXMLCertificate* TVrXMLEncapsulatedX509Certificates::Certificates(int32_t index) {
    TVrXMLEncapsulatedPKIData* item = Get(index);
    // Items may have been added since the cache was last sized. With two slots and a third item
    // added, index 2 gives 2 >= 2 and the cache grows to 3. Certificates already parsed stay where
    // they are, because only the owning pointers move.
    if (static_cast<size_t>(index) >= FCerts.size()) {
        FCerts.resize(static_cast<size_t>(Count()));
    }
    // Parsing happens on first use. If it throws, the slot stays null and the next call tries
    // again. The returned certificate belongs to the list and dies with Clear, so callers must not
    // delete or keep it.
    if (!FCerts[static_cast<size_t>(index)]) {
        FCerts[static_cast<size_t>(index)].reset(ParseCertificate(item->Data()));
    }
    return FCerts[static_cast<size_t>(index)].get();
}

TVrXMLEncapsulatedPKIData* TVrXMLCertifiedRolesList::CreatePKIData(TSgXAdESVersion version) {
    return new TVrXMLCertifiedRole(version);
}

void TVrXMLCertifiedRoleV2::Clear() {
    TVrXMLEncapsulatedPKIData::Clear();
    // Pointers obtained earlier from the two accessors are dangling after these resets.
    FX509AttributeCertificate.reset();
    FOtherAttributeCertificate.reset();
}

bool TVrXMLCertifiedRoleV2::IsEmpty() {
    // A child that was never created and one that is still empty count the same. Data held by the
    // inherited encapsulated part is not looked at.
    return (!FX509AttributeCertificate || FX509AttributeCertificate->IsEmpty()) &&
           (!FOtherAttributeCertificate || FOtherAttributeCertificate->IsEmpty());
}

TVrXMLEncapsulatedPKIData* TVrXMLCertifiedRoleV2::X509AttributeCertificate() {
    // Created on first call with the role's own version, so merely asking changes the object. Use
    // HasX509AttributeCertificate to test for presence.
    if (!FX509AttributeCertificate) {
        FX509AttributeCertificate = std::make_unique<TVrXMLEncapsulatedPKIData>(FVersion, u"X509AttributeCertificate");
    }
    return FX509AttributeCertificate.get();
}

TVrXMLAnyType* TVrXMLCertifiedRoleV2::OtherAttributeCertificate() {
    if (!FOtherAttributeCertificate) {
        FOtherAttributeCertificate = std::make_unique<TVrXMLAnyType>(FVersion, u"OtherAttributeCertificate");
    }
    return FOtherAttributeCertificate.get();
}

void TVrXMLCertifiedRoleV2::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLCertifiedRoleV2>(source);
    TVrXMLEncapsulatedPKIData::Assign(s);
    // The accessors create the target's children on demand under its own version. The tests on the
    // source keep a copy from gaining empty children the source never had.
    if (s.FX509AttributeCertificate) X509AttributeCertificate()->Assign(*s.FX509AttributeCertificate);
    if (s.FOtherAttributeCertificate) OtherAttributeCertificate()->Assign(*s.FOtherAttributeCertificate);
}

TVrXMLDOMElement* TVrXMLCertifiedRoleV2::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // Null alone is not enough of a test: an accessor call may have left an empty child behind,
    // which would otherwise be written as an empty element.
    if (FX509AttributeCertificate && !FX509AttributeCertificate->IsEmpty()) {
        AppendCustomElement(e.get(), FX509AttributeCertificate.get(), document, formatter);
    }
    if (FOtherAttributeCertificate && !FOtherAttributeCertificate->IsEmpty()) {
        AppendCustomElement(e.get(), FOtherAttributeCertificate.get(), document, formatter);
    }
    return e.release();
}

void TVrXMLCertifiedRolesListV2::Assign(const TVrXMLCertifiedRolesListV2& source, TSgXAdESVersion version) {
    // Clearing comes before copying, so source must be a different list; it also drops the cached
    // certificates of the old roles.
    Clear();
    for (int32_t i = 0; i < source.Count(); ++i) {
        auto role = std::make_unique<TVrXMLCertifiedRoleV2>(version);
        role->Assign(*source.Get(i));
        Add(role.release());
    }
}

int32_t TVrXMLCertifiedRolesListV2::AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version) {
    auto role = std::make_unique<TVrXMLCertifiedRoleV2>(version);
    role->X509AttributeCertificate()->SetData(cert->GetCertificateBinary());
    // Marked as DER for every version, unlike AddCertificate of the older list, which makes an
    // exception for XAdES_v1_1_1.
    role->X509AttributeCertificate()->SetEncoding(xemDER);
    return Add(role.release());
}

void TVrXMLCertifiedRolesListV2::Clear() {
    TVrXMLAdESList<TVrXMLCertifiedRoleV2>::Clear();
    FCerts.clear();
}

TVrXMLCertificate* TVrXMLCertifiedRolesListV2::Certificates(int32_t index) {
    TVrXMLCertifiedRoleV2* role = Get(index);
    if (static_cast<size_t>(index) >= FCerts.size()) {
        FCerts.resize(static_cast<size_t>(Count()));
    }
    if (FCerts[static_cast<size_t>(index)]) {
        return FCerts[static_cast<size_t>(index)].get();
    }
    // A role may carry only the other kind of attribute certificate, so null is a normal result
    // that callers must handle. The Has test comes first because the accessor would create an
    // empty child just by being asked.
    if (!role->HasX509AttributeCertificate() || role->X509AttributeCertificate()->IsEmpty()) {
        return nullptr;
    }
    FCerts[static_cast<size_t>(index)].reset(ParseCertificate(role->X509AttributeCertificate()->Data()));
    return FCerts[static_cast<size_t>(index)].get();
}

// ----- signer roles ---------------------------------------------------------------------------------

void TVrXMLSignerRole::Clear() {
    TVrXMLAdESElement::Clear();
    // Each list's Clear also empties its own certificate cache where it has one, so no separate
    // step is needed here.
    FClaimedRoles.Clear();
    FCertifiedRoles.Clear();
}

void TVrXMLSignerRole::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLSignerRole>(source);
    TVrXMLAdESElement::Assign(s);
    // Passing FVersion has the copies made for this object's version and not for that of the
    // source.
    FClaimedRoles.Assign(s.FClaimedRoles, FVersion);
    FCertifiedRoles.Assign(s.FCertifiedRoles, FVersion);
}

TVrXMLDOMElement* TVrXMLSignerRole::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    SaveWrapped(e.get(), document, FNamespaceURI, u"ClaimedRoles", u"ClaimedRole", FClaimedRoles, formatter);
    SaveWrapped(e.get(), document, FNamespaceURI, u"CertifiedRoles", u"CertifiedRole", FCertifiedRoles, formatter);
    return e.release();
}

void TVrXMLSignerRoleV2::Clear() {
    TVrXMLAdESElement::Clear();
    FClaimedRoles.Clear();
    FCertifiedRolesV2.Clear();
    FSignedAssertions.Clear();
}

void TVrXMLSignerRoleV2::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLSignerRoleV2>(source);
    TVrXMLAdESElement::Assign(s);
    FClaimedRoles.Assign(s.FClaimedRoles, FVersion);
    FCertifiedRolesV2.Assign(s.FCertifiedRolesV2, FVersion);
    FSignedAssertions.Assign(s.FSignedAssertions, FVersion);
}

TVrXMLDOMElement* TVrXMLSignerRoleV2::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The order of the three wrappers follows the schema sequence and must be kept. Items inside
    // CertifiedRolesV2 are named CertifiedRole; only the wrapper has the V2 suffix.
    SaveWrapped(e.get(), document, FNamespaceURI, u"ClaimedRoles", u"ClaimedRole", FClaimedRoles, formatter);
    SaveWrapped(e.get(), document, FNamespaceURI, u"CertifiedRolesV2", u"CertifiedRole", FCertifiedRolesV2, formatter);
    SaveWrapped(e.get(), document, FNamespaceURI, u"SignedAssertions", u"SignedAssertion", FSignedAssertions,
                formatter);
    return e.release();
}

}  // namespace vr
