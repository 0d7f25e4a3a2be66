// The signed data-object properties: DataObjectFormat, CommitmentTypeIndication with its qualifiers,
// their lists, SignedDataObjectProperties, and the list of time-stamp validation data.
#pragma once

#include "signing/xmlsig/xades/xades_base.h"

namespace vr {

// Describes one signed object. ObjectReference becomes an attribute that points to the object, and
// the other parts become optional children.
class TVrXMLDataObjectFormat : public TVrXMLAdESElement {
public:
    explicit TVrXMLDataObjectFormat(TSgXAdESVersion version, const String& name = u"DataObjectFormat")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLObjectIdentifier* ObjectIdentifier();
    // Takes ownership of the value and frees the identifier held before; null removes it.
    void SetObjectIdentifier(TVrXMLObjectIdentifier* value) { FObjectIdentifier.reset(value); }
    String MimeType, Description, ObjectReference, Encoding;

private:
    // Null until it is asked for or set, which lets most formats go without one.
    std::unique_ptr<TVrXMLObjectIdentifier> FObjectIdentifier;
};

class TVrXMLDataObjectFormatList : public TVrXMLAdESList<TVrXMLDataObjectFormat> {
public:
    TVrXMLDataObjectFormat* GetDataObjectFormat(int32_t index) const { return Get(index); }
};

// Differs from its base only in the default element name.
class TVrXMLCommitmentTypeQualifier : public TVrXMLAnyType {
public:
    explicit TVrXMLCommitmentTypeQualifier(TSgXAdESVersion version, const String& name = u"CommitmentTypeQualifier")
        : TVrXMLAnyType(version, name) {}
};

// States a commitment, named by an identifier, for either all signed objects or those listed by
// reference.
class TVrXMLCommitmentTypeIndication : public TVrXMLAdESElement {
public:
    explicit TVrXMLCommitmentTypeIndication(TSgXAdESVersion version, const String& name = u"CommitmentTypeIndication")
        : TVrXMLAdESElement(version, name), FCommitmentTypeId(version, u"CommitmentTypeId") {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    // While this is true, SaveToXML leaves the references unwritten although they stay in the
    // vector.
    bool AllSignedDataObjects = false;
    TVrXMLObjectIdentifier& CommitmentTypeId() { return FCommitmentTypeId; }
    // Gives the list itself for changing in place; SaveToXML renames its items, so names set by
    // callers do not last.
    TVrXMLAnyTypeList& CommitmentTypeQualifiers() { return FCommitmentTypeQualifiers; }
    // Each string becomes an ObjectReference child of its own, in vector order.
    std::vector<String>& ObjectReference() { return FObjectReference; }

private:
    TVrXMLObjectIdentifier FCommitmentTypeId;
    TVrXMLAnyTypeList FCommitmentTypeQualifiers;
    std::vector<String> FObjectReference;
};

class TVrXMLCommitmentTypeIndicationList : public TVrXMLAdESList<TVrXMLCommitmentTypeIndication> {
public:
    TVrXMLCommitmentTypeIndication* GetCommitmentTypeIndication(int32_t index) const { return Get(index); }
};

// Time-stamp validation data belong to the forms beyond EPES; the list exists and stays empty here.
class TVrXMLTimeStampValidationDataList : public TVrXMLAdESList<TVrXMLAdESElement> {};

// Gathers everything said about the signed objects. The two plain lists exist from the start,
// while the time stamp lists depend on the version given to the constructor.
class TVrXMLSignedDataObjectProperties : public TVrXMLAdESElement {
public:
    explicit TVrXMLSignedDataObjectProperties(TSgXAdESVersion version,
                                              const String& name = u"SignedDataObjectProperties");
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLCommitmentTypeIndicationList& CommitmentTypeIndications() { return FCommitmentTypeIndications; }
    TVrXMLDataObjectFormatList& DataObjectFormats() { return FDataObjectFormats; }
    // Null for versions after 1.4.1, so callers must test it. The object keeps ownership.
    TVrXMLCustomTimestampList* AllDataObjectsTimestamps() const { return FAllDataObjectsTimestamps.get(); }
    TVrXMLCustomTimestampList* IndividualDataObjectsTimestamps() const {
        return FIndividualDataObjectsTimestamps.get();
    }
    // The Id attribute; it is left out of the XML when empty.
    const String& ID() const { return FID; }
    void SetID(const String& value) { FID = value; }

private:
    TVrXMLCommitmentTypeIndicationList FCommitmentTypeIndications;
    TVrXMLDataObjectFormatList FDataObjectFormats;
    // Set in the constructor only. Clear empties the lists without freeing them, so pointers given
    // out remain valid.
    std::unique_ptr<TVrXMLCustomTimestampList> FAllDataObjectsTimestamps;
    std::unique_ptr<TVrXMLCustomTimestampList> FIndividualDataObjectsTimestamps;
    String FID;
};

}  // namespace vr
