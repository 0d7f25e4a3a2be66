/*
 * Reads, writes and fills the elements that embed whole certificates, CRLs and OCSP responses in a
 * signature, where the reference classes record only digests and names. Adding encodes a live
 * object to bytes through the helpers shared with the references and stores them in a list item.
 * Reading goes the other way: the lists keep the raw bytes from XML and parse an item when it is
 * first asked for by index, keeping the result in a cache that runs parallel to the list. Clearing
 * a list therefore has to clear its cache too.
 */
#include "signing/xmlsig/xades/xades_validation_values.h"

#include "signing/foundation/text/string_utils.h"
#include "signing/xmlsig/xades/xades_validation_refs.h"

namespace vr {

using xades_validation::AppendWrapper;

namespace {

// Each element child of wrapper named one of the two item names (lower-cased) becomes an item made
// by make with the name given, loaded and appended; other children are skipped.
template <class Make>
void LoadValues(TVrXMLDOMElement* wrapper, TVrXMLAdESList<TVrXMLEncapsulatedPKIData>& list, const char16_t* plain,
                const char16_t* encapsulated, Make make) {
    if (wrapper == nullptr) return;
    for (TVrXMLDOMNode* c = wrapper->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() != ELEMENT_NODE) continue;
        const String name = StringToLower(c->GetLocalName());
        if (name != plain && name != encapsulated) continue;
        // Both spellings are accepted on input; make learns which one was found and picks the
        // class and name to match. The smart pointer frees the item if loading throws.
        std::unique_ptr<TVrXMLEncapsulatedPKIData> item(make(name == plain));
        item->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
        list.Add(item.release());
    }
}

// Saves every item of the list under the name into the wrapper.
template <class List>
void SaveItems(TVrXMLDOMElement* wrapper, List& list, const char16_t* name, TVrXMLDOMDocument* document,
               TVrXMLCustomFormatter* formatter) {
    for (int32_t i = 0; i < list.Count(); ++i) {
        // Overrides whatever name the item was made or loaded with, so a CRLValue read from XML is
        // saved as EncapsulatedCRLValue. The item keeps the new name afterwards.
        list.Get(i)->SetName(name);
        AppendCustomElement(wrapper, list.Get(i), document, formatter);
    }
}

// The cache slot of index, the cache lengthened to the list's count when it is shorter.
template <class T>
std::unique_ptr<T>& Slot(std::vector<std::unique_ptr<T>>& cache, int32_t index, int32_t count) {
    // index must be below count, so the resize can only lengthen the cache. With 3 items, an empty
    // cache and index 1, it grows to 3 slots, all null. Growing moves the smart pointers but not
    // the objects, so pointers handed out earlier stay valid; the returned reference lasts only
    // until the next resize.
    if (static_cast<size_t>(index) >= cache.size()) cache.resize(static_cast<size_t>(count));
    return cache[static_cast<size_t>(index)];
}

}  // namespace

// ----- CertificateValues ----------------------------------------------------------------------------

void TVrXMLCertificateValues::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FEncapsulatedX509Certificates.Clear();
    FOtherCertificates.Clear();
}

void TVrXMLCertificateValues::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // Certificates sit directly under this element with no wrapper between, so its own children
    // are walked.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() != ELEMENT_NODE) continue;
        auto* e = static_cast<TVrXMLDOMElement*>(c);
        const String name = StringToLower(c->GetLocalName());
        if (name == u"encapsulatedx509certificate") {
            auto item = std::make_unique<TVrXMLEncapsulatedPKIData>(FVersion, u"EncapsulatedX509Certificate");
            item->LoadFromXML(e);
            FEncapsulatedX509Certificates.Add(item.release());
        } else if (name == u"othercertificate") {
            auto item = std::make_unique<TVrXMLAnyType>(FVersion, u"OtherCertificate");
            item->LoadFromXML(e);
            FOtherCertificates.Add(item.release());
        } else {
            // Stricter than the revocation values, which skip children they don't know: an
            // unexpected element here fails the load. Text and comment nodes were passed over
            // above. Items read before the throw stay in their lists.
            throw EVrXMLAdESError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
    }
}

TVrXMLDOMElement* TVrXMLCertificateValues::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) e->SetAttribute(u"Id", FID);
    // Saved grouped by kind, so a document that mixed the two kinds comes out with encapsulated
    // certificates first and the others after them.
    SaveItems(e.get(), FEncapsulatedX509Certificates, u"EncapsulatedX509Certificate", document, formatter);
    SaveItems(e.get(), FOtherCertificates, u"OtherCertificate", document, formatter);
    return e.release();
}

// ----- value lists ----------------------------------------------------------------------------------

TVrXMLCRLValues::~TVrXMLCRLValues() = default;

void TVrXMLCRLValues::Clear() {
    TVrXMLEncapsulatedPKIDataList::Clear();
    // The cache is matched to the items by index alone. If it were kept, index 0 of a refilled
    // list would return the CRL parsed from the old item.
    FCRLs.clear();
}

int32_t TVrXMLCRLValues::AddCRL(const TVrCertificateRevocationList& ACRL, TSgXAdESVersion version) {
    auto item = std::make_unique<TVrXMLEncapsulatedCRLValue>(version);
    // The bytes are stored without filling the cache, so CRLs() parses its own copy and returns a
    // different object from the one passed in.
    item->SetData(xades_validation::EncodedCRL(ACRL));
    // For version 1.1.1 the encoding is left as the item's constructor set it.
    if (version != XAdES_v1_1_1) item->SetEncoding(xemDER);
    return Add(item.release());
}

// Parses the item on the first call and returns the same object on later ones, until Clear. The
// list keeps ownership, so the caller must not delete it.
TVrCertificateRevocationList* TVrXMLCRLValues::CRLs(int32_t index) {
    TVrXMLEncapsulatedPKIData* item = Get(index);
    std::unique_ptr<TVrCertificateRevocationList>& slot = Slot(FCRLs, index, Count());
    if (!slot) {
        auto crl = std::make_unique<TVrCertificateRevocationList>();
        crl->LoadFromBuffer(item->Data().data(), static_cast<int32_t>(item->Data().size()));
        // Stored only after the load has returned, so an exception leaves the slot null and the
        // next call tries again.
        slot = std::move(crl);
    }
    return slot.get();
}

TVrXMLOCSPValues::~TVrXMLOCSPValues() = default;

void TVrXMLOCSPValues::Clear() {
    TVrXMLEncapsulatedPKIDataList::Clear();
    // Needed for the same reason as in the CRL list: cached responses are found by index and would
    // outlive their items.
    FOCSPResponses.clear();
}

int32_t TVrXMLOCSPValues::AddOCSPResponse(const TVrOCSPResponse& AOCSPResponse, TSgXAdESVersion version) {
    auto item = std::make_unique<TVrXMLEncapsulatedOCSPValue>(version);
    item->SetData(xades_validation::EncodedOCSP(AOCSPResponse));
    if (version != XAdES_v1_1_1) item->SetEncoding(xemDER);
    return Add(item.release());
}

// Works like CRLs(): parsed on demand, cached by index and owned by this list.
TVrOCSPResponse* TVrXMLOCSPValues::OCSPResponses(int32_t index) {
    TVrXMLEncapsulatedPKIData* item = Get(index);
    std::unique_ptr<TVrOCSPResponse>& slot = Slot(FOCSPResponses, index, Count());
    if (!slot) {
        auto response = std::make_unique<TVrOCSPResponse>();
        response->Load(item->Data());
        slot = std::move(response);
    }
    return slot.get();
}

// ----- RevocationValues -----------------------------------------------------------------------------

void TVrXMLRevocationValues::Clear() {
    TVrXMLAdESElement::Clear();
    FCRLValues.Clear();
    FOCSPValues.Clear();
    FOtherValues.Clear();
    FID.clear();
}

void TVrXMLRevocationValues::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // A local copy, so the lambdas below can capture the version without capturing this.
    const TSgXAdESVersion v = FVersion;
    LoadValues(FindChildElementXAdES(element, u"CRLValues", FNamespaceURI), FCRLValues, u"crlvalue",
               u"encapsulatedcrlvalue", [v](bool plain) -> TVrXMLEncapsulatedPKIData* {
                   // The two branches return different pointer types, which is why the lambda
                   // spells out its return type.
                   if (plain) return new TVrXMLEncapsulatedPKIData(v, u"CRLValue");
                   return new TVrXMLEncapsulatedCRLValue(v);
               });
    LoadValues(FindChildElementXAdES(element, u"OCSPValues", FNamespaceURI), FOCSPValues, u"ocspvalue",
               u"encapsulatedocspvalue", [v](bool plain) -> TVrXMLEncapsulatedPKIData* {
                   if (plain) return new TVrXMLEncapsulatedPKIData(v, u"OCSPValue");
                   return new TVrXMLEncapsulatedOCSPValue(v);
               });
    // These items are TVrXMLAnyType rather than encapsulated data, so LoadValues can't take them
    // and the loop is written out here.
    if (TVrXMLDOMElement* other = FindChildElementXAdES(element, u"OtherValues", FNamespaceURI)) {
        for (TVrXMLDOMNode* c = other->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
            if (c->GetNodeType() != ELEMENT_NODE || StringToLower(c->GetLocalName()) != u"othervalue") continue;
            auto item = std::make_unique<TVrXMLAnyType>(FVersion, u"OtherValue");
            item->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
            FOtherValues.Add(item.release());
        }
    }
}

TVrXMLDOMElement* TVrXMLRevocationValues::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) e->SetAttribute(u"Id", FID);
    // A group without values writes no wrapper. The order CRL, OCSP, other is the one the schema
    // sets.
    if (FCRLValues.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"CRLValues"), formatter, [&](TVrXMLDOMElement* w) {
            SaveItems(w, FCRLValues, u"EncapsulatedCRLValue", document, formatter);
        });
    }
    if (FOCSPValues.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"OCSPValues"), formatter, [&](TVrXMLDOMElement* w) {
            SaveItems(w, FOCSPValues, u"EncapsulatedOCSPValue", document, formatter);
        });
    }
    if (FOtherValues.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"OtherValues"), formatter,
                      [&](TVrXMLDOMElement* w) { SaveItems(w, FOtherValues, u"OtherValue", document, formatter); });
    }
    return e.release();
}

}  // namespace vr
