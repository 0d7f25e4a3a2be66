/*
 * Clears, tests and writes the signed properties that describe the signed data objects: their
 * formats, the commitments made about them and the time stamps over them.
 * TVrXMLSignedDataObjectProperties is the root; its SaveToXML goes through its lists in a fixed
 * order, and each item builds the element that the parent appends. The object identifier and the
 * two time stamp lists sit behind pointers that may be null, so they are tested before use.
 */
#include "signing/xmlsig/xades/xades_dataobjects.h"

namespace vr {

void TVrXMLDataObjectFormat::Clear() {
    TVrXMLAdESElement::Clear();
    Description.clear();
    ObjectReference.clear();
    MimeType.clear();
    Encoding.clear();
    // The identifier is emptied but kept, so a pointer obtained from ObjectIdentifier stays valid.
    if (FObjectIdentifier) FObjectIdentifier->Clear();
}

bool TVrXMLDataObjectFormat::IsEmpty() {
    return Description.empty() && MimeType.empty() && Encoding.empty() && ObjectReference.empty() &&
           (!FObjectIdentifier || FObjectIdentifier->IsEmpty());
}

// Makes the identifier on the first call, so the result is not null. IsEmpty and SaveToXML look at
// the member directly and thus create nothing.
TVrXMLObjectIdentifier* TVrXMLDataObjectFormat::ObjectIdentifier() {
    if (!FObjectIdentifier) {
        FObjectIdentifier = std::make_unique<TVrXMLObjectIdentifier>(FVersion);
    }
    return FObjectIdentifier.get();
}

TVrXMLDOMElement* TVrXMLDataObjectFormat::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // Written even when empty, because the schema requires this attribute; the children that
    // follow are optional and come in schema order.
    e->SetAttribute(u"ObjectReference", ObjectReference);
    if (!Description.empty()) {
        AppendTextElement(e.get(), NewChild(document, u"Description"), Description, ttNormal, formatter);
    }
    if (FObjectIdentifier && !FObjectIdentifier->IsEmpty()) {
        AppendCustomElement(e.get(), FObjectIdentifier.get(), document, formatter);
    }
    if (!MimeType.empty()) {
        AppendTextElement(e.get(), NewChild(document, u"MimeType"), MimeType, ttNormal, formatter);
    }
    if (!Encoding.empty()) {
        AppendTextElement(e.get(), NewChild(document, u"Encoding"), Encoding, ttNormal, formatter);
    }
    return e.release();
}

void TVrXMLCommitmentTypeIndication::Clear() {
    TVrXMLAdESElement::Clear();
    FCommitmentTypeId.Clear();
    FCommitmentTypeQualifiers.Clear();
    FObjectReference.clear();
    AllSignedDataObjects = false;
}

// The flag alone makes the indication non-empty, as it says that the commitment covers all signed
// objects.
bool TVrXMLCommitmentTypeIndication::IsEmpty() {
    return !AllSignedDataObjects && FCommitmentTypeId.IsEmpty() && FCommitmentTypeQualifiers.Count() == 0 &&
           FObjectReference.empty();
}

TVrXMLDOMElement* TVrXMLCommitmentTypeIndication::SaveToXML(TVrXMLDOMDocument* document,
                                                            TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    AppendCustomElement(e.get(), &FCommitmentTypeId, document, formatter);
    // The schema allows either the flag element or a list of references. The flag wins, and any
    // references held are then not written.
    if (AllSignedDataObjects) {
        AppendChildElement(e.get(), NewChild(document, u"AllSignedDataObjects"), formatter);
    } else {
        for (const String& r : FObjectReference) {
            AppendTextElement(e.get(), NewChild(document, u"ObjectReference"), r, ttNormal, formatter);
        }
    }
    if (FCommitmentTypeQualifiers.Count() > 0) {
        TVrXMLDOMElement* w = NewChild(document, u"CommitmentTypeQualifiers");
        // The wrapper is not yet attached to its parent, so the formatter is told of the extra
        // level by hand while the qualifiers are added. Pop must come before the wrapper itself is
        // appended one level up.
        if (formatter != nullptr) formatter->Push(e.get());
        for (int32_t i = 0; i < FCommitmentTypeQualifiers.Count(); ++i) {
            // The list holds general any-type items, so each gets the element name that belongs in
            // this place.
            FCommitmentTypeQualifiers.Get(i)->SetName(u"CommitmentTypeQualifier");
            AppendCustomElement(w, FCommitmentTypeQualifiers.Get(i), document, formatter);
        }
        if (formatter != nullptr) formatter->Pop();
        AppendChildElement(e.get(), w, formatter);
    }
    return e.release();
}

TVrXMLSignedDataObjectProperties::TVrXMLSignedDataObjectProperties(TSgXAdESVersion version, const String& name)
    : TVrXMLAdESElement(version, name) {
    // Later versions get no time stamp lists. The pointers stay null, and LoadTimestamp reports a
    // null list as an unsupported version.
    if (version <= XAdES_v1_4_1) {
        FAllDataObjectsTimestamps = std::make_unique<TVrXMLCustomTimestampList>();
        FIndividualDataObjectsTimestamps = std::make_unique<TVrXMLCustomTimestampList>();
    }
}

void TVrXMLSignedDataObjectProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FCommitmentTypeIndications.Clear();
    FDataObjectFormats.Clear();
    if (FAllDataObjectsTimestamps) FAllDataObjectsTimestamps->Clear();
    if (FIndividualDataObjectsTimestamps) FIndividualDataObjectsTimestamps->Clear();
}

// An Id alone is enough to make the properties non-empty; a missing time stamp list counts as an
// empty one.
bool TVrXMLSignedDataObjectProperties::IsEmpty() {
    if (FCommitmentTypeIndications.Count() > 0 || !FID.empty() || FDataObjectFormats.Count() > 0) {
        return false;
    }
    return (!FAllDataObjectsTimestamps || FAllDataObjectsTimestamps->Count() == 0) &&
           (!FIndividualDataObjectsTimestamps || FIndividualDataObjectsTimestamps->Count() == 0);
}

TVrXMLDOMElement* TVrXMLSignedDataObjectProperties::SaveToXML(TVrXMLDOMDocument* document,
                                                              TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    // Formats, commitments, then the two kinds of time stamp: this is the order of the schema,
    // whatever order the items were added in.
    for (int32_t i = 0; i < FDataObjectFormats.Count(); ++i) {
        AppendCustomElement(e.get(), FDataObjectFormats.Get(i), document, formatter);
    }
    for (int32_t i = 0; i < FCommitmentTypeIndications.Count(); ++i) {
        AppendCustomElement(e.get(), FCommitmentTypeIndications.Get(i), document, formatter);
    }
    // Testing the pointer in the loop condition makes a missing list run zero times.
    for (int32_t i = 0; FAllDataObjectsTimestamps && i < FAllDataObjectsTimestamps->Count(); ++i) {
        // Both lists hold the same item type, so the name that tells the two kinds apart is set
        // just before writing.
        FAllDataObjectsTimestamps->Get(i)->SetName(u"AllDataObjectsTimeStamp");
        AppendCustomElement(e.get(), FAllDataObjectsTimestamps->Get(i), document, formatter);
    }
    for (int32_t i = 0; FIndividualDataObjectsTimestamps && i < FIndividualDataObjectsTimestamps->Count(); ++i) {
        FIndividualDataObjectsTimestamps->Get(i)->SetName(u"IndividualDataObjectsTimeStamp");
        AppendCustomElement(e.get(), FIndividualDataObjectsTimestamps->Get(i), document, formatter);
    }
    return e.release();
}

}  // namespace vr
