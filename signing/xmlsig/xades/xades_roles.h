// Who signs in which role and where: SignerRole and SignerRoleV2 with claimed and certified roles and
// signed assertions, SignatureProductionPlace and its V2 form, and the encapsulated certificate list.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_certificate.h"
#include "signing/xmlsig/xades/xades_base.h"

namespace vr {

// A postal description of where the signature was made. All fields are optional free text, and a
// blank one is left out when saved.
class TVrXMLSignatureProductionPlace : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignatureProductionPlace(TSgXAdESVersion version, const String& name = u"SignatureProductionPlace")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The place is empty only when all four fields are; one filled field is enough to make it
    // count.
    bool IsEmpty() override {
        return PostalCode.empty() && StateOrProvince.empty() && CountryName.empty() && City.empty();
    }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    String PostalCode, StateOrProvince, CountryName, City;
};

// Adds StreetAddress to the fields of the older form. It is a separate class and not a subclass,
// so neither can stand in for the other.
class TVrXMLSignatureProductionPlaceV2 : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignatureProductionPlaceV2(TSgXAdESVersion version,
                                              const String& name = u"SignatureProductionPlaceV2")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override {
        return PostalCode.empty() && StreetAddress.empty() && StateOrProvince.empty() && CountryName.empty() &&
               City.empty();
    }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    String PostalCode, StreetAddress, StateOrProvince, CountryName, City;
};

// A role the signer asserts without proof, given as free XML content;
// TVrXMLClaimedRolesList::AddText wraps plain text for it.
class TVrXMLClaimedRole : public TVrXMLAnyType {
public:
    explicit TVrXMLClaimedRole(TSgXAdESVersion version, const String& name = u"ClaimedRole")
        : TVrXMLAnyType(version, name) {}
};

// An assertion about the signer in any XML form; the base class handles the content without
// interpreting it.
class TVrXMLSignedAssertion : public TVrXMLAnyType {
public:
    explicit TVrXMLSignedAssertion(TSgXAdESVersion version, const String& name = u"SignedAssertion")
        : TVrXMLAnyType(version, name) {}
};

class TVrXMLClaimedRolesList : public TVrXMLAnyTypeList {
public:
    // Adds a role from plain text; ownerDocument supplies the element that carries it.
    int32_t AddText(TSgXAdESVersion version, TVrXMLDOMDocument* ownerDocument, const String& text);
};

class TVrXMLSignedAssertionsList : public TVrXMLAnyTypeList {};

// The older form of a certified role: the encoded attribute certificate is the element's own
// content. TVrXMLCertifiedRoleV2 places it in a child element instead.
class TVrXMLCertifiedRole : public TVrXMLEncapsulatedPKIData {
public:
    explicit TVrXMLCertifiedRole(TSgXAdESVersion version, const String& name = u"CertifiedRole")
        : TVrXMLEncapsulatedPKIData(version, name) {}
};

// A list of encoded certificates that can also hand them out parsed. Adding stores bytes only; the
// parsing cost and any format error come with the first call to Certificates for that index.
class TVrXMLEncapsulatedX509Certificates : public TVrXMLEncapsulatedPKIDataList {
public:
    ~TVrXMLEncapsulatedX509Certificates() override;
    void Clear() override;
    virtual TVrXMLEncapsulatedPKIData* CreatePKIData(TSgXAdESVersion version);
    // Copies the encoded form out of cert, so the caller keeps ownership and may free it
    // afterwards.
    int32_t AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version);
    // Throws EVrXMLAdESError if the stored data cannot be read as a certificate. The result stays
    // owned by the list.
    TVrXMLCertificate* Certificates(int32_t index);

private:
    // Parsed certificates by item index. It may be shorter than the list, and a null slot means
    // not parsed yet.
    std::vector<std::unique_ptr<TVrXMLCertificate>> FCerts;
};

// Differs from its base only in the item class, so that certificates added to it are held as
// CertifiedRole elements.
class TVrXMLCertifiedRolesList : public TVrXMLEncapsulatedX509Certificates {
public:
    TVrXMLEncapsulatedPKIData* CreatePKIData(TSgXAdESVersion version) override;
};

// Holds a certified role either as an X.509 attribute certificate or as some other kind, each in
// its own child element created on demand.
class TVrXMLCertifiedRoleV2 : public TVrXMLEncapsulatedPKIData {
public:
    explicit TVrXMLCertifiedRoleV2(TSgXAdESVersion version, const String& name = u"CertifiedRole")
        : TVrXMLEncapsulatedPKIData(version, name) {}
    void Clear() override;
    bool IsEmpty() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLEncapsulatedPKIData* X509AttributeCertificate();
    TVrXMLAnyType* OtherAttributeCertificate();
    // Tells whether the child object exists, not whether it has data; an accessor call alone makes
    // this true.
    bool HasX509AttributeCertificate() const { return FX509AttributeCertificate != nullptr; }

private:
    std::unique_ptr<TVrXMLEncapsulatedPKIData> FX509AttributeCertificate;
    std::unique_ptr<TVrXMLAnyType> FOtherAttributeCertificate;
};

// Mirrors the certificate handling of TVrXMLEncapsulatedX509Certificates, but is built on another
// list base because its items keep the certificate one level deeper.
class TVrXMLCertifiedRolesListV2 : public TVrXMLAdESList<TVrXMLCertifiedRoleV2> {
public:
    void Assign(const TVrXMLCertifiedRolesListV2& source, TSgXAdESVersion version);
    int32_t AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version);
    void Clear() override;
    TVrXMLCertifiedRoleV2* CertifiedRoles(int32_t index) const { return Get(index); }
    // Returns null for a role without X.509 data, whereas the older list parses whatever the item
    // holds or throws. A returned certificate belongs to the list.
    TVrXMLCertificate* Certificates(int32_t index);

private:
    std::vector<std::unique_ptr<TVrXMLCertificate>> FCerts;
};

// Joins claimed and certified roles. Both lists are plain members, so their accessors hand out
// references that are valid for as long as this object lives.
class TVrXMLSignerRole : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignerRole(TSgXAdESVersion version, const String& name = u"SignerRole")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // Counts items and does not look inside them: one blank claimed role already makes the signer
    // role non-empty.
    bool IsEmpty() override { return FClaimedRoles.Count() == 0 && FCertifiedRoles.Count() == 0; }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLClaimedRolesList& ClaimedRoles() { return FClaimedRoles; }
    TVrXMLCertifiedRolesList& CertifiedRoles() { return FCertifiedRoles; }

private:
    TVrXMLClaimedRolesList FClaimedRoles;
    TVrXMLCertifiedRolesList FCertifiedRoles;
};

// The successor of TVrXMLSignerRole, with certified roles in their V2 form and signed assertions
// as a third source of evidence. The signer keeps both classes and copies each under its own
// Included flag.
class TVrXMLSignerRoleV2 : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignerRoleV2(TSgXAdESVersion version, const String& name = u"SignerRoleV2")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override {
        return FClaimedRoles.Count() == 0 && FCertifiedRolesV2.Count() == 0 && FSignedAssertions.Count() == 0;
    }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLClaimedRolesList& ClaimedRoles() { return FClaimedRoles; }
    TVrXMLCertifiedRolesListV2& CertifiedRolesV2() { return FCertifiedRolesV2; }
    TVrXMLSignedAssertionsList& SignedAssertions() { return FSignedAssertions; }

private:
    TVrXMLClaimedRolesList FClaimedRoles;
    TVrXMLCertifiedRolesListV2 FCertifiedRolesV2;
    TVrXMLSignedAssertionsList FSignedAssertions;
};

}  // namespace vr
