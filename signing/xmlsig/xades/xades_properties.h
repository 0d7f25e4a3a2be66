// The upper part of the XAdES property tree: QualifyingProperties, SignedProperties with
// SignedSignatureProperties, UnsignedProperties with UnsignedSignatureProperties, and the reference to
// qualifying properties held elsewhere.
#pragma once

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/xmlsig/dsig/xmlsig_transform.h"
#include "signing/xmlsig/dsig/xmlsig_xades_hooks.h"
#include "signing/xmlsig/xades/xades_dataobjects.h"
#include "signing/xmlsig/xades/xades_policy.h"
#include "signing/xmlsig/xades/xades_roles.h"
#include "signing/xmlsig/xades/xades_unsigned_signature_properties.h"

namespace vr {

// Keeps the first-generation and V2 forms of the signing certificate, role and production place
// side by side. Nothing here forces a choice between them: the signer picks the certificate list
// by the XAdES form and the roles and places by its Included flags.
class TVrXMLSignedSignatureProperties : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignedSignatureProperties(TSgXAdESVersion version,
                                             const String& name = u"SignedSignatureProperties");
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    const String& SignedTime() const { return FSignedTime; }
    // Stores the text exactly as given, with no check that it is a valid time.
    void SetSignedTime(const String& value) { FSignedTime = value; }
    TDateTime SignedTimeUTC() const;
    // The value is taken as UTC: the signer passes its SigningTime or the result of UTCNow(), so a
    // local time would be recorded wrongly.
    void SetSignedTimeUTC(TDateTime value);
    TVrXMLCertIDList& SigningCertificate() { return FSigningCertificate; }
    TVrXMLCertIDListV2& SigningCertificateV2() { return FSigningCertificateV2; }
    TVrXMLSignaturePolicyIdentifier& SignaturePolicyIdentifier() { return FSignaturePolicyIdentifier; }
    // The role and place accessors return pointers because these parts are optional. The signer
    // calls Assign or Clear on the result without a null test, so they must always supply an
    // object.
    TVrXMLSignerRole* SignerRole();
    TVrXMLSignerRoleV2* SignerRoleV2();
    TVrXMLSignatureProductionPlace* SignatureProductionPlace();
    TVrXMLSignatureProductionPlaceV2* SignatureProductionPlaceV2();
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

private:
    TVrXMLSignaturePolicyIdentifier FSignaturePolicyIdentifier;
    TVrXMLCertIDList FSigningCertificate;
    TVrXMLCertIDListV2 FSigningCertificateV2;
    // The time is kept only as text; this class has no separate TDateTime field that would have to
    // be kept in step with it.
    String FSignedTime;
    // In these four members null means the part does not exist yet. The objects belong to this
    // class, so pointers given out by the accessors are good only while it holds them.
    std::unique_ptr<TVrXMLSignerRole> FSignerRole;
    std::unique_ptr<TVrXMLSignerRoleV2> FSignerRoleV2;
    std::unique_ptr<TVrXMLSignatureProductionPlace> FSignatureProductionPlace;
    std::unique_ptr<TVrXMLSignatureProductionPlaceV2> FSignatureProductionPlaceV2;
    String FID;
};

// The part of the tree that the signature's own reference covers. Once its digest has been taken,
// any change to the content below it breaks the signature, so fill it before signing.
class TVrXMLSignedProperties : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignedProperties(TSgXAdESVersion version, const String& name = u"SignedProperties")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLSignedSignatureProperties* SignedSignatureProperties();
    TVrXMLSignedDataObjectProperties* SignedDataObjectProperties();
    const String& ID() const { return FID; }
    // The signature's reference finds this element by its ID, so the two must agree.
    // TVrXMLQualifyingProperties sets it through SetSignedPropertiesID.
    void SetID(const String& value) { FID = value; }

private:
    String FID;
    std::unique_ptr<TVrXMLSignedSignatureProperties> FSignedSignatureProperties;
    std::unique_ptr<TVrXMLSignedDataObjectProperties> FSignedDataObjectProperties;
};

// Takes arbitrary XML content through its base class; only the default element name is specific.
class TVrXMLUnsignedDataObjectProperty : public TVrXMLAnyType {
public:
    explicit TVrXMLUnsignedDataObjectProperty(TSgXAdESVersion version,
                                              const String& name = u"UnsignedDataObjectProperty")
        : TVrXMLAnyType(version, name) {}
};

// Lies outside the digest of SignedProperties, which is why timestamps and validation data can be
// added here after signing without breaking the signature.
class TVrXMLUnsignedProperties : public TVrXMLAdESElement {
public:
    explicit TVrXMLUnsignedProperties(TSgXAdESVersion version, const String& name = u"UnsignedProperties")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    // Generate chains SetXAdESForm directly onto this result in a new tree, so it must not return
    // null.
    TVrXMLUnsignedSignatureProperties* UnsignedSignatureProperties();
    TVrXMLAnyTypeList& UnsignedDataObjectProperties() { return FUnsignedDataObjectProperties; }
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

private:
    String FID;
    std::unique_ptr<TVrXMLUnsignedSignatureProperties> FUnsignedSignatureProperties;
    TVrXMLAnyTypeList FUnsignedDataObjectProperties;
};

// Has two faces: an element of the XAdES tree, and the interface through which the XML-DSig layer
// reaches that tree without knowing its classes. TVrXAdESSigner casts from the interface back to
// this class when it adopts a loaded tree.
class TVrXMLQualifyingProperties : public TVrXMLAdESElement, public TVrXMLQualifyingPropertiesIntf {
public:
    explicit TVrXMLQualifyingProperties(TSgXAdESVersion version, const String& name = u"QualifyingProperties")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLSignedProperties* SignedProperties();
    TVrXMLUnsignedProperties* UnsignedProperties();
    const String& XAdESPrefix() const { return FXAdESPrefix; }
    void SetXAdESPrefix(const String& value) { FXAdESPrefix = value; }
    const String& XAdESv141Prefix() const { return FXAdESv141Prefix; }
    void SetXAdESv141Prefix(const String& value) { FXAdESv141Prefix = value; }
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

    // What the XML-DSig signature asks of the tree.
    TVrXMLCustomElement* Element() override { return this; }
    int32_t VersionNumber() const override { return FVersion; }
    // Looks at the field and not at the accessor, so asking the question creates nothing. In a new
    // tree FSignedProperties is null and the answer is true.
    bool SignedPropertiesIsEmpty() override { return !FSignedProperties || FSignedProperties->IsEmpty(); }
    // Goes through the accessor and uses the result unchecked. To find out whether there are
    // signed properties at all, call SignedPropertiesIsEmpty instead.
    String SignedPropertiesID() override { return SignedProperties()->ID(); }
    void SetSignedPropertiesID(const String& value) override { SignedProperties()->SetID(value); }
    TVrXMLDOMElement* SignedPropertiesElement() override;
    TVrXMLDOMElement* SaveSignedProperties(TVrXMLDOMDocument* document) override;
    String Target() const override { return FTarget; }
    // Stored verbatim. Target refers to the Id of the signature these properties qualify, so the
    // caller supplies the complete reference, including the leading "#".
    void SetTarget(const String& value) override { FTarget = value; }
    // The Type value of a reference depends on the XAdES version, so it is worked out from
    // FVersion on each call and follows the tree's version.
    String SignedPropertiesReferenceType() const override { return GetXAdESReferenceType(FVersion); }
    void AssignLegacyPropertyIds() override;

private:
    String FID;
    String FTarget;
    std::unique_ptr<TVrXMLSignedProperties> FSignedProperties;
    std::unique_ptr<TVrXMLUnsignedProperties> FUnsignedProperties;
    String FXAdESPrefix = u"xades";
    // Elements added by XAdES 1.4.1 live in a namespace of their own, hence a second prefix beside
    // the main one. The two must differ when both namespaces are declared on the same element.
    String FXAdESv141Prefix = u"xadesv141";
};

class TVrXMLQualifyingPropertiesReference : public TVrXMLAdESElement {
public:
    // The base class is constructed before the members, so FNamespaceURI is ready when the
    // transform chain takes it. The chain exists from the start, which lets IsEmpty use it without
    // a null test.
    explicit TVrXMLQualifyingPropertiesReference(TSgXAdESVersion version,
                                                 const String& name = u"QualifyingPropertiesReference")
        : TVrXMLAdESElement(version, name), FTransformChain(std::make_unique<TVrXMLTransformChain>(FNamespaceURI)) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The resolved QualifyingProperties pointer does not count: a reference with only that pointer
    // set is still empty.
    bool IsEmpty() override { return FID.empty() && FURI.empty() && FTransformChain->IsEmpty(); }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    const String& URI() const { return FURI; }
    void SetURI(const String& value) { FURI = value; }
    TVrXMLTransformChain* TransformChain() const { return FTransformChain.get(); }
    // The element the reference leads to, or null while it is unresolved. It is a plain pointer
    // that this class does not delete, so its document must outlive its use here.
    TVrXMLDOMElement* QualifyingProperties = nullptr;

private:
    String FID;
    String FURI;
    std::unique_ptr<TVrXMLTransformChain> FTransformChain;
};

// Lets a signature being read load the QualifyingProperties it carries into a tree of this layer.
void RegisterXAdESLoading();

// Offers the references by index to the XML-DSig layer, which sees only the interface and not the
// item class.
class TVrXMLQualifyingPropertiesReferenceList : public TVrXMLAdESList<TVrXMLQualifyingPropertiesReference>,
                                                public TVrXMLQualifyingPropertiesReferencesIntf {
public:
    TVrXMLQualifyingPropertiesReference* GetQualifyingPropertiesRef(int32_t index) const { return Get(index); }

    int32_t ReferenceCount() const override { return Count(); }
    TVrXMLCustomElement* ReferenceElement(int32_t index) override { return Get(index); }
    // The result may be null, since the item's pointer starts out that way. Test it before passing
    // it to SignedPropertiesReferenceType.
    TVrXMLDOMElement* ReferencedQualifyingProperties(int32_t index) const override {
        return Get(index)->QualifyingProperties;
    }
    // Derives the version from the namespace of the referenced element and not from the reference
    // item, because the properties held elsewhere may follow another XAdES version. The argument
    // is dereferenced at once and must not be null.
    String SignedPropertiesReferenceType(TVrXMLDOMElement* qualifyingProperties) const override {
        return GetXAdESReferenceType(GetXAdESVersion(qualifyingProperties->GetNamespaceURI()));
    }
    void ClearReferences() override { Clear(); }
};

}  // namespace vr
