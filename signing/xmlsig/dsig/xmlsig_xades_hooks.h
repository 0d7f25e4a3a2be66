// What the XML-DSig signer and its signature need of the XAdES layer, which builds on this one: the
// qualifying-property tree and the XAdES signer are reached through these two interfaces.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

class TVrXMLKeyInfo;
class TVrXMLObjectList;
class TVrXMLReferenceList;

// XAdES versions as the XAdES layer numbers them.
inline constexpr int32_t kXAdESVersion111 = 0;
inline constexpr int32_t kXAdESVersion122 = 1;
inline constexpr int32_t kXAdESVersion132 = 2;
inline constexpr int32_t kXAdESVersion141 = 3;

class TVrXMLQualifyingPropertiesIntf {
public:
    virtual ~TVrXMLQualifyingPropertiesIntf() = default;
    // The element object that saves the whole tree.
    virtual TVrXMLCustomElement* Element() = 0;
    virtual int32_t VersionNumber() const = 0;
    virtual bool IsEmpty() = 0;
    virtual bool SignedPropertiesIsEmpty() = 0;
    virtual String SignedPropertiesID() = 0;
    virtual void SetSignedPropertiesID(const String& value) = 0;
    // The SignedProperties element of the last save, nil before.
    virtual TVrXMLDOMElement* SignedPropertiesElement() = 0;
    // Saves the signed properties alone (the first digest is made over them in a document of their own).
    virtual TVrXMLDOMElement* SaveSignedProperties(TVrXMLDOMDocument* document) = 0;
    virtual String Target() const = 0;
    virtual void SetTarget(const String& value) = 0;
    // The Type of the reference to the signed properties.
    virtual String SignedPropertiesReferenceType() const = 0;
    // Identifiers that version 1.1.1 needs on non-empty signed signature and data-object properties.
    virtual void AssignLegacyPropertyIds() = 0;
};

// The references to QualifyingProperties held outside the signature, each pointing at the element it
// names in some document.
class TVrXMLQualifyingPropertiesReferencesIntf {
public:
    virtual ~TVrXMLQualifyingPropertiesReferencesIntf() = default;
    virtual int32_t ReferenceCount() const = 0;
    // The element object that saves reference index.
    virtual TVrXMLCustomElement* ReferenceElement(int32_t index) = 0;
    // The QualifyingProperties element that reference index points at, nil when none was given.
    virtual TVrXMLDOMElement* ReferencedQualifyingProperties(int32_t index) const = 0;
    // The Type of a reference to the SignedProperties of that element, by the version of its namespace.
    virtual String SignedPropertiesReferenceType(TVrXMLDOMElement* qualifyingProperties) const = 0;
    virtual void ClearReferences() = 0;
};

// Reads a QualifyingProperties element of one of the XAdES namespaces into a new tree, owned by the
// caller. The XAdES layer sets it; without it such an element stays a plain node of its Object.
using TVrQualifyingPropertiesLoader = TVrXMLQualifyingPropertiesIntf* (*)(TVrXMLDOMElement* element);
void SetQualifyingPropertiesLoader(TVrQualifyingPropertiesLoader loader);
TVrQualifyingPropertiesLoader GetQualifyingPropertiesLoader();

class TVrXAdESSignerIntf {
public:
    virtual ~TVrXAdESSignerIntf() = default;
    virtual TVrXMLQualifyingPropertiesIntf* GetQualifyingPropertiesIntf() = 0;
    virtual TVrXMLQualifyingPropertiesReferencesIntf* GetQualifyingPropertiesReferencesIntf() = 0;
    virtual TVrXMLDigestMethod SignedPropertiesReferenceDigestMethod() const = 0;
    virtual bool HasTSPClient() const = 0;
    virtual int32_t TimestampDataObjects(TVrXMLReferenceList* references, TVrXMLCustomFormatter* formatter) = 0;
    virtual int32_t AddUnsignedObjects(TVrXMLDOMElement* signedInfo, TVrXMLDOMElement* signatureValue,
                                       TVrXMLKeyInfo* keyInfo, TVrXMLReferenceList* references,
                                       TVrXMLObjectList* objects, TVrXMLCustomFormatter* formatter) = 0;
    // Takes over, as its own tree and with the version of their namespace, qualifying properties read
    // back with a signature (a two-step signature being completed). False when it cannot hold them; the
    // caller then keeps them.
    virtual bool AdoptQualifyingProperties(TVrXMLQualifyingPropertiesIntf* properties) {
        (void)properties;
        return false;
    }
};

}  // namespace vr
