// The object model of an XML-DSig signature: SignatureMethod, SignedInfo, SignatureValue, Object and
// its list, Manifest, SignatureProperties and the Signature itself, which also links the XAdES
// qualifying properties into the signature.
#pragma once

#include <memory>
#include <vector>

#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"
#include "signing/xmlsig/dsig/xmlsig_processor.h"
#include "signing/xmlsig/dsig/xmlsig_reference.h"
#include "signing/xmlsig/dsig/xmlsig_xades_hooks.h"

namespace vr {

// With xscEBICS the signer clears the signature's namespace prefix before writing it; with xscDSIG
// the prefix stays as it was, "ds" by default.
enum TVrXMLSignatureCompliance : uint8_t { xscDSIG, xscEBICS };

inline constexpr const char16_t* kEBICSH003NamespaceURI = u"urn:org:ebics:H003";

// The signer fills this twice: the algorithm URI and any MAC output length come first, and the
// parameters are replaced after key selection, which may drop or add them.
class TVrXMLSignatureMethodType : public TVrXMLCustomElement {
public:
    void Clear() override;
    // An output length of zero or less counts as not set. FParameters is not looked at, so
    // parameters without an algorithm still leave the element empty.
    bool IsEmpty() const { return FAlgorithm.empty() && FHMACOutputLength <= 0; }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    const String& Algorithm() const { return FAlgorithm; }
    void SetAlgorithm(const String& value) { FAlgorithm = value; }
    int32_t HMACOutputLength() const { return FHMACOutputLength; }
    void SetHMACOutputLength(int32_t value) { FHMACOutputLength = value; }
    TVrXMLAlgorithmParameters* Parameters() const { return FParameters.get(); }
    // Takes ownership and frees the previous object. Hand over a clone when the parameters also
    // live elsewhere, as the signer does; null removes them.
    void SetParameters(TVrXMLAlgorithmParameters* value) { FParameters.reset(value); }

private:
    String FAlgorithm;
    int32_t FHMACOutputLength = 0;
    std::unique_ptr<TVrXMLAlgorithmParameters> FParameters;
};

// This element is the part the signature value is made over: the signer canonicalizes its written
// form and signs those bytes. A change to its element after that point makes the value wrong.
class TVrXMLSignedInfo : public TVrXMLCustomElement {
public:
    ~TVrXMLSignedInfo() override;
    void Clear() override;
    bool IsEmpty();
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;

    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    const String& CanonicalizationMethod() const { return FCanonicalizationMethod; }
    void SetCanonicalizationMethod(const String& value) { FCanonicalizationMethod = value; }
    const String& ExclusiveCanonicalizationPrefix() const { return FExclCanonPrefix; }
    void SetExclusiveCanonicalizationPrefix(const String& value) { FExclCanonPrefix = value; }
    const String& InclusiveNamespacesPrefixList() const { return FInclNSPrefixList; }
    void SetInclusiveNamespacesPrefixList(const String& value) { FInclNSPrefixList = value; }
    TVrXMLSignatureMethodType* SignatureMethod();
    TVrXMLReferenceList* References();
    // The signer passes in the same list it keeps for itself and goes on updating those references
    // while saving, so the list has to outlive this object's use of it.
    void SetReferences(TVrXMLReferenceList* value);
    TVrXMLReference* SigPropRef() const { return FSigPropRef.get(); }
    // Takes ownership of the reference to the XAdES signed properties. It is held apart from
    // References(), so code that needs the full set has to add it, as the signer does for
    // timestamping.
    void SetSigPropRef(TVrXMLReference* value) { FSigPropRef.reset(value); }
    // Points into the written document. The signer uses it to rewrite the digest text in place
    // when the signed properties give another digest once they are in the tree.
    TVrXMLDOMElement* SigPropRefDigestElement() const { return FSigPropRefDigestElement; }

private:
    String FID;
    String FCanonicalizationMethod;
    String FInclNSPrefixList;
    String FExclCanonPrefix = u"ec";
    std::unique_ptr<TVrXMLSignatureMethodType> FSignatureMethod;
    // A raw pointer with FOwnReferences beside it, because the list can come from outside and then
    // must not be freed here.
    TVrXMLReferenceList* FReferences = nullptr;
    std::unique_ptr<TVrXMLReference> FSigPropRef;
    TVrXMLDOMElement* FSigPropRefDigestElement = nullptr;
    bool FOwnReferences = false;
};

class TVrXMLSignatureValue : public TVrXMLCustomElement {
public:
    void Clear() override;
    // An ID alone makes the element non-empty. This matters for XAdES with a timestamp client,
    // where the ID is set before there is a value.
    bool IsEmpty() const { return FID.empty() && FValue.empty(); }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    const ByteArray& Value() const { return FValue; }
    void SetValue(const ByteArray& value) { FValue = value; }

private:
    String FID;
    ByteArray FValue;
};

// It is both a reference list and an XML element. The second base lets an Object hold it through
// TVrXMLObjectData::element, while Count() comes from the first.
class TVrXMLManifest : public TVrXMLReferenceList, public TVrXMLCustomElement {
public:
    void Clear() override;
    bool IsEmpty() const { return FID.empty() && Count() == 0; }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

private:
    String FID;
};

class TVrXMLSignatureProperties : public TVrXMLProperties {
public:
    TVrXMLSignatureProperties() : TVrXMLProperties(u"Signature", kXMLDSigNamespaceURI, u"ds") {}
};

// One data item of an Object: a DOM node, or a properties, manifest or nested signature element.
struct TVrXMLObjectData {
    // Both pointers own what they hold, so erasing an item from the list frees its node or
    // element. The struct can be moved but not copied.
    std::unique_ptr<TVrXMLDOMNode> node;
    std::unique_ptr<TVrXMLCustomElement> element;
};

class TVrXMLObject : public TVrXMLCustomElement {
public:
    void Clear() override;
    // A single attribute is enough to make an Object non-empty, even when it carries no data.
    bool IsEmpty() const { return FID.empty() && FMimeType.empty() && FEncoding.empty() && FDataList.empty(); }
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    const String& MimeType() const { return FMimeType; }
    void SetMimeType(const String& value) { FMimeType = value; }
    const String& Encoding() const { return FEncoding; }
    void SetEncoding(const String& value) { FEncoding = value; }
    std::vector<TVrXMLObjectData>& DataList() { return FDataList; }
    // Items are held in an owning pointer, so do not pass a node that still hangs under a parent;
    // the signer clones such a node first.
    void AddNode(TVrXMLDOMNode* node);
    void AddElement(TVrXMLCustomElement* element);

private:
    String FID, FMimeType, FEncoding;
    std::vector<TVrXMLObjectData> FDataList;
};

class TVrXMLObjectList {
public:
    // The list owns its objects. The signer keeps the returned index so that it can delete a
    // temporary object again after the signature is written.
    int32_t Add(TVrXMLObject* object);
    void Insert(int32_t index, TVrXMLObject* object);
    void Delete(int32_t index);
    TVrXMLObject* Objects(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(FObjects.size()); }
    void Clear() { FObjects.clear(); }

private:
    std::vector<std::unique_ptr<TVrXMLObject>> FObjects;
};

// SignedInfo says what is signed, SignatureValue holds the result, and KeyInfo and Objects are
// added as needed. The two qualifying pointers tie in XAdES data that normally lives in the
// signer.
class TVrXMLSignature : public TVrXMLCustomElement {
public:
    TVrXMLSignature();
    ~TVrXMLSignature() override;
    void Clear() override;
    bool IsEmpty();
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    // The signer calls this after both qualifying setters. It then sets the digest method on the
    // resulting SigPropRef and digests once more.
    void SetSignaturePropertiesReference(bool calcDigest, TVrCustomCryptoProviderManager* manager,
                                         TVrCustomCryptoProvider* prov);

    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }
    TVrXMLSignedInfo* SignedInfo() const { return FSignedInfo.get(); }
    TVrXMLSignatureValue* SignatureValue() const { return FSignatureValue.get(); }
    TVrXMLKeyInfo* KeyInfo();
    // Tests the pointer without going through the non-const KeyInfo(). Key selection asks this
    // first when it looks for a key named by the signature.
    bool HasKeyInfo() const { return FKeyInfo != nullptr; }
    TVrXMLObjectList* Objects();
    const String& SignaturePrefix() const { return FSignaturePrefix; }
    void SetSignaturePrefix(const String& value) { FSignaturePrefix = value; }
    TVrXMLSignatureCompliance SignatureCompliance() const { return FSignatureCompliance; }
    void SetSignatureCompliance(TVrXMLSignatureCompliance value) { FSignatureCompliance = value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* value) { FCryptoProviderManager = value; }
    TVrXMLQualifyingPropertiesIntf* QualifyingProperties() const { return FQualifyingProperties; }
    // Not owned: the tree belongs to the XAdES signer. A tree read with the signature is owned and freed
    // when another is set.
    void SetQualifyingProperties(TVrXMLQualifyingPropertiesIntf* value) {
        // The comparison keeps a tree alive when the one already owned is set again; without it
        // the tree would be freed and the freed pointer stored on the next line.
        if (value != FOwnedQualifyingProperties.get()) FOwnedQualifyingProperties.reset();
        FQualifyingProperties = value;
        // A digest kept from loading belongs to the tree that was read, so it stops being binding
        // as soon as a tree is set here.
        FSigPropRefAsLoaded = false;
    }
    // Hands a tree read with the signature to a new owner; the signature keeps pointing at it.
    TVrXMLQualifyingPropertiesIntf* ReleaseQualifyingProperties() { return FOwnedQualifyingProperties.release(); }
    TVrXMLQualifyingPropertiesReferencesIntf* QualifyingPropertiesReferences() const {
        return FQualifyingPropertiesReferences;
    }
    // Not owned: the list belongs to the XAdES signer.
    void SetQualifyingPropertiesReferences(TVrXMLQualifyingPropertiesReferencesIntf* value) {
        FQualifyingPropertiesReferences = value;
    }

private:
    String FID;
    std::unique_ptr<TVrXMLKeyInfo> FKeyInfo;
    std::unique_ptr<TVrXMLSignedInfo> FSignedInfo;
    std::unique_ptr<TVrXMLSignatureValue> FSignatureValue;
    std::unique_ptr<TVrXMLObjectList> FObjects;
    String FSignaturePrefix = u"ds";
    TVrXMLSignatureCompliance FSignatureCompliance = xscDSIG;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    // May point at an outside tree or at the one in FOwnedQualifyingProperties. After
    // ReleaseQualifyingProperties it still points at the released tree, so the new owner must keep
    // that tree alive while the signature uses it.
    TVrXMLQualifyingPropertiesIntf* FQualifyingProperties = nullptr;
    TVrXMLQualifyingPropertiesReferencesIntf* FQualifyingPropertiesReferences = nullptr;

    // A missing list counts as zero references, which spares callers the null check.
    int32_t QualifyingPropertiesReferenceCount() const {
        return FQualifyingPropertiesReferences != nullptr ? FQualifyingPropertiesReferences->ReferenceCount() : 0;
    }
    std::unique_ptr<TVrXMLQualifyingPropertiesIntf> FOwnedQualifyingProperties;
    // A signature read back keeps the digest of its signed properties as read: digested again outside
    // the document, they would give another value and break the signature.
    bool FSigPropRefAsLoaded = false;
};

}  // namespace vr
