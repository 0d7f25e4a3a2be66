/*
 * Builds the DOM elements of an XML signature from an object tree, from SignedInfo and
 * SignatureValue up to the enclosing Signature. Each SaveToXML creates its element, remembers it
 * in FXMLElement and has its parts append theirs; the caller receives the element and attaches it.
 * Optional parts are created on first access, so the emptiness tests read the fields directly and
 * create nothing. For XAdES, a reference to the signed properties is prepared first and digested
 * once those properties stand in the tree, which is why SignedInfo is saved last and then moved to
 * the front.
 */
#include "signing/xmlsig/dsig/xmlsig_signature.h"

#include "signing/xml/xml_utils.h"

namespace vr {

namespace {

// Creates an element in the XML signature namespace, with a clear error for a null document. The
// caller owns the element until it is attached to a parent.
TVrXMLDOMElement* CheckedNew(TVrXMLDOMDocument* d, const char16_t* name) {
    if (d == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    return d->CreateElementNS(kXMLDSigNamespaceURI, name);
}

}  // namespace

// ----- SignatureMethod ------------------------------------------------------------------------------

void TVrXMLSignatureMethodType::Clear() {
    TVrXMLCustomElement::Clear();
    FAlgorithm.clear();
    FHMACOutputLength = 0;
    FParameters.reset();
}

TVrXMLDOMElement* TVrXMLSignatureMethodType::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    // The unique_ptr holds the element while children are added, so an exception from one of them
    // does not leak it. The other SaveToXML methods that add children do the same.
    std::unique_ptr<TVrXMLDOMElement> e(CheckedNew(document, u"SignatureMethod"));
    FXMLElement = e.get();
    if (!FAlgorithm.empty()) {
        e->SetAttribute(u"Algorithm", FAlgorithm);
    }
    // Zero means no length was set, and then the element is left out.
    if (FHMACOutputLength > 0) {
        const std::string n = std::to_string(FHMACOutputLength);
        // The number holds only ASCII digits, so widening it character by character into String is
        // exact.
        AppendTextElement(e.get(), document->CreateElementNS(kXMLDSigNamespaceURI, u"HMACOutputLength"),
                          String(n.begin(), n.end()), ttNormal, formatter);
    }
    if (FParameters) {
        AppendCustomElement(e.get(), FParameters.get(), document, formatter);
    }
    return e.release();
}

// ----- SignedInfo -----------------------------------------------------------------------------------

TVrXMLSignedInfo::~TVrXMLSignedInfo() {
    // A list given through SetReferences belongs to someone else and must survive this object.
    if (FOwnReferences) {
        delete FReferences;
    }
}

void TVrXMLSignedInfo::Clear() {
    TVrXMLCustomElement::Clear();
    FID.clear();
    FCanonicalizationMethod.clear();
    FInclNSPrefixList.clear();
    FSigPropRef.reset();
    FSignatureMethod.reset();
    if (FOwnReferences) {
        delete FReferences;
    }
    // Null with the owned flag off is the starting state: the next References() call creates a
    // fresh owned list. A borrowed list is only forgotten here, and its contents stay as they are.
    FReferences = nullptr;
    FOwnReferences = false;
    FSigPropRefDigestElement = nullptr;
}

// A reference to signed properties alone makes SignedInfo non-empty, even when the ordinary
// reference list is missing or has no entries.
bool TVrXMLSignedInfo::IsEmpty() {
    return FID.empty() && FCanonicalizationMethod.empty() && (!FSignatureMethod || FSignatureMethod->IsEmpty()) &&
           (FReferences == nullptr || FReferences->Count() == 0) && !FSigPropRef;
}

TVrXMLSignatureMethodType* TVrXMLSignedInfo::SignatureMethod() {
    if (!FSignatureMethod) {
        FSignatureMethod = std::make_unique<TVrXMLSignatureMethodType>();
    }
    return FSignatureMethod.get();
}

// Creates an owned list on first use and never returns null. Once SetReferences has supplied a
// non-null list, that one is returned instead.
TVrXMLReferenceList* TVrXMLSignedInfo::References() {
    if (FReferences == nullptr) {
        FReferences = new TVrXMLReferenceList();
        FOwnReferences = true;
    }
    return FReferences;
}

// The list is borrowed: the caller keeps ownership and must keep it alive as long as it is set
// here. Passing null goes back to creating a list on demand.
void TVrXMLSignedInfo::SetReferences(TVrXMLReferenceList* value) {
    // Without this test, setting the list already owned here would delete it and then store the
    // dangling pointer.
    if (value == FReferences) {
        return;
    }
    if (FOwnReferences) {
        delete FReferences;
    }
    FReferences = value;
    FOwnReferences = false;
}

// The order of children is fixed by the signature schema: CanonicalizationMethod, SignatureMethod,
// then the references. The signed-properties reference is written after the ordinary ones.
TVrXMLDOMElement* TVrXMLSignedInfo::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(CheckedNew(document, u"SignedInfo"));
    FXMLElement = e.get();
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (!FCanonicalizationMethod.empty()) {
        TVrXMLDOMElement* cm = document->CreateElementNS(kXMLDSigNamespaceURI, u"CanonicalizationMethod");
        cm->SetAttribute(u"Algorithm", FCanonicalizationMethod);
        // The prefix list belongs to exclusive canonicalization, so its element lives in that
        // namespace and the prefix is declared on CanonicalizationMethod. With no canonicalization
        // method set, the list is not written at all.
        if (!FInclNSPrefixList.empty()) {
            AddPrefixes(cm, FExclCanonPrefix, kXMLExclC14NNamespaceURI);
            TVrXMLDOMElement* inc = document->CreateElementNS(kXMLExclC14NNamespaceURI, u"InclusiveNamespaces");
            inc->SetAttribute(u"PrefixList", FInclNSPrefixList);
            cm->AppendChild(inc);
        }
        AppendChildElement(e.get(), cm, formatter);
    }
    if (FSignatureMethod && !FSignatureMethod->IsEmpty()) {
        AppendCustomElement(e.get(), FSignatureMethod.get(), document, formatter);
    }
    // The null test in the condition lets a SignedInfo without a list be saved without creating
    // one.
    for (int32_t i = 0; FReferences != nullptr && i < FReferences->Count(); ++i) {
        AppendCustomElement(e.get(), FReferences->GetReference(i), document, formatter);
    }
    // Reset first, so that a save without this reference does not leave a pointer into an earlier
    // tree. Otherwise it is set to the DigestValue element just written.
    FSigPropRefDigestElement = nullptr;
    if (FSigPropRef) {
        TVrXMLDOMElement* r = AppendCustomElement(e.get(), FSigPropRef.get(), document, formatter);
        FSigPropRefDigestElement = FindChildElementSig(r, u"DigestValue");
    }
    return e.release();
}

// ----- SignatureValue -------------------------------------------------------------------------------

void TVrXMLSignatureValue::Clear() {
    TVrXMLCustomElement::Clear();
    FID.clear();
    FValue.clear();
}

// With no value the element is still written, only without text. This is the placeholder that
// CompleteAsyncSign looks for and later replaces.
TVrXMLDOMElement* TVrXMLSignatureValue::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMElement* e = CheckedNew(document, u"SignatureValue");
    FXMLElement = e;
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    if (!FValue.empty()) {
        if (formatter != nullptr) {
            formatter->AppendText(e, ConvertToBase64String(FValue), ttBase64);
        } else {
            AddTextToXMLElement(ConvertToBase64String(FValue), e);
        }
    }
    return e;
}

// ----- Manifest, Object -----------------------------------------------------------------------------

void TVrXMLManifest::Clear() {
    // Both bases hold state: the list drops the references and the element base resets its own
    // part.
    TVrXMLReferenceList::Clear();
    TVrXMLCustomElement::Clear();
    FID.clear();
}

TVrXMLDOMElement* TVrXMLManifest::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(CheckedNew(document, u"Manifest"));
    FXMLElement = e.get();
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    for (int32_t i = 0; i < Count(); ++i) {
        AppendCustomElement(e.get(), GetReference(i), document, formatter);
    }
    return e.release();
}

void TVrXMLObject::Clear() {
    TVrXMLCustomElement::Clear();
    FDataList.clear();
    FID.clear();
    FMimeType.clear();
    FEncoding.clear();
}

// Takes ownership of node, so it must not belong to a document or another owner as well. Nodes and
// elements share one list and are saved in the order they were added.
void TVrXMLObject::AddNode(TVrXMLDOMNode* node) {
    TVrXMLObjectData d;
    d.node.reset(node);
    FDataList.push_back(std::move(d));
}

// Takes ownership too. Unlike a node, the element is written through its own SaveToXML each time
// the object is saved.
void TVrXMLObject::AddElement(TVrXMLCustomElement* element) {
    TVrXMLObjectData d;
    d.element.reset(element);
    FDataList.push_back(std::move(d));
}

TVrXMLDOMElement* TVrXMLObject::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(CheckedNew(document, u"Object"));
    FXMLElement = e.get();
    if (!FID.empty()) e->SetAttribute(u"Id", FID);
    if (!FMimeType.empty()) e->SetAttribute(u"MimeType", FMimeType);
    if (!FEncoding.empty()) e->SetAttribute(u"Encoding", FEncoding);
    for (TVrXMLObjectData& d : FDataList) {
        if (d.element) {
            AppendCustomElement(e.get(), d.element.get(), document, formatter);
        } else if (d.node) {
            // A deep copy made for the target document goes into the tree. The original stays with
            // this object, which can therefore be saved again or into another document.
            e->AppendChild(d.node->CloneNode(true, document));
        }
    }
    return e.release();
}

// Takes ownership and returns the index of the new entry; null is not stored and gives -1.
int32_t TVrXMLObjectList::Add(TVrXMLObject* object) {
    if (object == nullptr) return -1;
    FObjects.emplace_back(object);
    return Count() - 1;
}

// Takes ownership; null is ignored. The index must lie between 0 and Count(), where Count()
// appends.
void TVrXMLObjectList::Insert(int32_t index, TVrXMLObject* object) {
    if (object != nullptr) FObjects.emplace(FObjects.begin() + index, object);
}

TVrXMLObject* TVrXMLObjectList::Objects(int32_t index) const {
    if (index < 0 || index >= Count()) {
        throw EVrXMLSecurityError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    return FObjects[static_cast<size_t>(index)].get();
}

void TVrXMLObjectList::Delete(int32_t index) {
    // Called only for its range check, which throws before erase could be given a bad iterator.
    Objects(index);
    FObjects.erase(FObjects.begin() + index);
}

// ----- Signature ------------------------------------------------------------------------------------

TVrXMLSignature::TVrXMLSignature()
    : FSignedInfo(std::make_unique<TVrXMLSignedInfo>()), FSignatureValue(std::make_unique<TVrXMLSignatureValue>()) {}

TVrXMLSignature::~TVrXMLSignature() = default;

// FSignedInfo and FSignatureValue exist from construction on and are emptied in place, so pointers
// to them stay valid. KeyInfo and the objects are destroyed, and pointers to those do not.
void TVrXMLSignature::Clear() {
    TVrXMLCustomElement::Clear();
    FID.clear();
    FSignedInfo->Clear();
    FSignatureValue->Clear();
    FSignatureCompliance = xscDSIG;
    FKeyInfo.reset();
    FObjects.reset();
    // The plain pointer is dropped before the owned properties are freed further down, so it never
    // points at a destroyed object. The referenced properties are only told to clear their
    // references.
    FQualifyingProperties = nullptr;
    if (FQualifyingPropertiesReferences != nullptr) {
        FQualifyingPropertiesReferences->ClearReferences();
    }
    FOwnedQualifyingProperties.reset();
    FSigPropRefAsLoaded = false;
}

// Qualifying properties do not count: a signature that has nothing but those is still reported as
// empty.
bool TVrXMLSignature::IsEmpty() {
    return FID.empty() && (!FKeyInfo || FKeyInfo->IsEmpty()) && FSignedInfo->IsEmpty() && FSignatureValue->IsEmpty() &&
           (!FObjects || FObjects->Count() == 0);
}

TVrXMLKeyInfo* TVrXMLSignature::KeyInfo() {
    // Creates the object on demand and hands it this signature's provider manager. Callers that
    // only want to know whether there is key information should ask HasKeyInfo first.
    if (!FKeyInfo) {
        FKeyInfo = std::make_unique<TVrXMLKeyInfo>();
        FKeyInfo->SetCryptoProviderManager(FCryptoProviderManager);
    }
    return FKeyInfo.get();
}

TVrXMLObjectList* TVrXMLSignature::Objects() {
    if (!FObjects) {
        FObjects = std::make_unique<TVrXMLObjectList>();
    }
    return FObjects.get();
}

// Writes SignatureValue, KeyInfo, the qualifying properties and the objects, then puts SignedInfo
// in front. Needs a document; the returned element is not yet attached to it.
TVrXMLDOMElement* TVrXMLSignature::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    if (document == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    // EBICS uses its own name and namespace for the outer element only; the children stay in the
    // XML signature namespace.
    std::unique_ptr<TVrXMLDOMElement> e(FSignatureCompliance == xscEBICS
                                            ? document->CreateElementNS(kEBICSH003NamespaceURI, u"AuthSignature")
                                            : document->CreateElementNS(kXMLDSigNamespaceURI, u"Signature"));
    FXMLElement = e.get();
    AddPrefixes(e.get(), FSignaturePrefix, kXMLDSigNamespaceURI);
    if (!FID.empty()) {
        e->SetAttribute(u"Id", FID);
    }
    AppendCustomElement(e.get(), FSignatureValue.get(), document, formatter);
    if (FKeyInfo && !FKeyInfo->IsEmpty()) {
        AppendCustomElement(e.get(), FKeyInfo.get(), document, formatter);
    }
    const int32_t refCount = QualifyingPropertiesReferenceCount();
    if (FQualifyingProperties != nullptr || refCount > 0) {
        // Created without a digest, since the signed properties are not in the tree yet; their
        // digest is calculated further down.
        if (FSignedInfo->SigPropRef() == nullptr) {
            SetSignaturePropertiesReference(false, FCryptoProviderManager, nullptr);
        }
        TVrXMLDOMElement* obj = document->CreateElementNS(kXMLDSigNamespaceURI, u"Object");
        // The Object is not attached to the signature while its children are added, so the parent
        // is pushed on the formatter for that time and popped before the Object itself is
        // appended.
        if (formatter != nullptr) {
            formatter->Push(e.get());
        }
        if (FQualifyingProperties != nullptr && !FQualifyingProperties->IsEmpty()) {
            AppendCustomElement(obj, FQualifyingProperties->Element(), document, formatter);
        }
        for (int32_t i = 0; i < refCount; ++i) {
            AppendCustomElement(obj, FQualifyingPropertiesReferences->ReferenceElement(i), document, formatter);
        }
        if (formatter != nullptr) {
            formatter->Pop();
        }
        AppendChildElement(e.get(), obj, formatter);
        TVrXMLDOMElement* sp =
            FQualifyingProperties != nullptr ? FQualifyingProperties->SignedPropertiesElement() : nullptr;
        // A reference that came from a loaded signature keeps its digest: recalculating it would
        // change SignedInfo and break the existing signature value.
        if (sp != nullptr && !FQualifyingProperties->IsEmpty() && FSignedInfo->SigPropRef() != nullptr &&
            !FSigPropRefAsLoaded) {
            TVrXMLReference* ref = FSignedInfo->SigPropRef();
            const TVrXMLDigestMethod method = ref->DigestMethod();
            // These are copies on purpose, because Clear() empties the fields they are read from.
            const String id = ref->ID(), uri = ref->URI(), type = ref->RefType();
            // Clearing drops the input set earlier, such as the bytes from the temporary document,
            // so that the digest is taken from the element now standing in the tree.
            ref->Clear();
            ref->SetDigestMethod(method);
            ref->SetID(id);
            ref->SetURI(uri);
            ref->SetRefType(type);
            ref->SetURINode(sp);
            // Runs after the Object was attached, because canonical XML can take in namespace
            // declarations from the enclosing elements and the digest must match the final place.
            ref->UpdateDigestValue(FCryptoProviderManager, nullptr);
        }
    }
    for (int32_t i = 0; FObjects && i < FObjects->Count(); ++i) {
        if (!FObjects->Objects(i)->IsEmpty()) {
            AppendCustomElement(e.get(), FObjects->Objects(i), document, formatter);
        }
    }
    // Saved last because the reference digest above has to be final before it is written.
    // Inserting before the first child then restores the order the schema demands.
    TVrXMLDOMElement* si = FSignedInfo->SaveToXML(document, formatter);
    e->InsertBefore(si, e->GetFirstChild());
    return e.release();
}

// Makes the reference through which the signature covers its XAdES signed properties and stores it
// in SignedInfo, replacing an earlier one. Does nothing when there are neither qualifying
// properties nor references to any. With calcDigest false the digest is left for SaveToXML.
void TVrXMLSignature::SetSignaturePropertiesReference(bool calcDigest, TVrCustomCryptoProviderManager* manager,
                                                      TVrCustomCryptoProvider* prov) {
    TVrXMLQualifyingPropertiesIntf* qp = FQualifyingProperties;
    TVrXMLQualifyingPropertiesReferencesIntf* refs = FQualifyingPropertiesReferences;
    const int32_t refCount = QualifyingPropertiesReferenceCount();
    if (qp == nullptr && refCount == 0) {
        return;
    }
    // Exactly one SignedProperties, here or in one of the QualifyingProperties referenced from here.
    bool exists = qp != nullptr && (qp->VersionNumber() != kXAdESVersion111 || !qp->SignedPropertiesIsEmpty());
    TVrXMLDOMElement* external = nullptr;
    TVrXMLDOMElement* externalHolder = nullptr;
    // Looks through the qualifying properties kept elsewhere. Those without a SignedProperties
    // child are passed over; finding one when another already counts is an error.
    for (int32_t i = 0; i < refCount; ++i) {
        TVrXMLDOMElement* held = refs->ReferencedQualifyingProperties(i);
        TVrXMLDOMElement* sp = held != nullptr ? FindChildElementByLocalName(held, u"SignedProperties") : nullptr;
        if (sp == nullptr) {
            continue;
        }
        if (exists) {
            throw EVrXMLSecurityError(kXMLErrSignedPropertiesTwice,
                                      u"SignatureProperties element exist in more than one QualifyingProperties.");
        }
        exists = true;
        external = sp;
        externalHolder = held;
    }
    if (!exists) {
        throw EVrXMLSecurityError(kXMLErrNoSignedProperties,
                                  u"SignatureProperties element doesn't exist in QualifyingProperties.");
    }
    // The properties must point back at this signature, so it needs an Id. If the element was
    // saved before, the attribute is added there too, which keeps tree and object in agreement. A
    // target already set is kept.
    if (qp != nullptr && !qp->IsEmpty()) {
        if (FID.empty()) {
            FID = XMLRandomIdentifier(u"Signature-");
            if (FXMLElement != nullptr) {
                FXMLElement->SetAttribute(u"Id", FID);
            }
        }
        if (qp->Target().empty()) {
            qp->SetTarget(u"#" + FID);
        }
    }
    auto ref = std::make_unique<TVrXMLReference>();
    // In both cases exists could only become true in the loop above, so external and
    // externalHolder are not null here.
    if (qp == nullptr || (qp->VersionNumber() == kXAdESVersion111 && qp->SignedPropertiesIsEmpty())) {
        // The signed properties stand in a document already: the reference points at them there.
        ref->SetRefType(refs->SignedPropertiesReferenceType(externalHolder));
        // The reference needs an Id to point at, so one is generated and written into the external
        // element when it has none. This changes the document that holds it.
        String id = external->GetAttribute(u"Id");
        if (id.empty()) {
            id = XMLRandomIdentifier(u"SignedProperties-");
            external->SetAttribute(u"Id", id);
        }
        ref->SetURI(u"#" + id);
        ref->SetURINode(external);
    } else {
        if (qp->SignedPropertiesID().empty()) {
            qp->SetSignedPropertiesID(XMLRandomIdentifier(u"SignedProperties-"));
        }
        ref->SetRefType(qp->SignedPropertiesReferenceType());
        ref->SetURI(u"#" + qp->SignedPropertiesID());
        // The signed properties are saved into a throwaway document whose root declares the
        // signature prefix, so their canonical form carries that declaration. The tree is gone at
        // the end of this block, which is why the reference gets the bytes and not the node.
        TVrXMLDOMDocument separate;
        TVrXMLDOMElement* holder = separate.CreateElementNS(String(), u" ");
        separate.AppendChild(holder);
        AddPrefixes(holder, FSignaturePrefix, kXMLDSigNamespaceURI);
        TVrXMLDOMElement* sp = qp->SaveSignedProperties(&separate);
        holder->AppendChild(sp);
        ref->SetURIData(XMLTextToUTF8(sp->GetOuterXMLCanonical(xcmCanon)));
    }
    if (calcDigest) {
        ref->UpdateDigestValue(manager, prov);
    }
    // SignedInfo takes ownership of the reference. The flag is reset because this reference is
    // new, so the next save may calculate its digest again.
    FSignedInfo->SetSigPropRef(ref.release());
    FSigPropRefAsLoaded = false;
}

}  // namespace vr
