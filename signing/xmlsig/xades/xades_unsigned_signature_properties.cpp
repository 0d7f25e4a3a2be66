/*
 * Reads, holds and writes the unsigned properties of a XAdES signature, keyed by the form the
 * signature has reached. Loading fills containers for single properties first, then walks all
 * children for the repeatable ones, keeps unknown elements as clones, and finally infers the form
 * from what was found. Saving and the emptiness test both consult that form, so setting a lower
 * form withholds groups from the output without deleting them. Containers come into being on first
 * use, and version checks stop properties that the version lacks. Archive time stamps and
 * validation data of XAdES 1.4.1 follow a separate path that preserves their reading order.
 */
#include "signing/xmlsig/xades/xades_unsigned_signature_properties.h"

#include <algorithm>

#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {

// A container never created and one created but left unfilled count the same, so merely calling a
// creating getter does not make a property appear in the output.
template <class T>
bool Empty(const std::unique_ptr<T>& container) {
    return !container || container->IsEmpty();
}

bool NoEntries(const TVrXMLCustomTimestampList& list) { return list.Count() == 0; }
// The V2 and 1.4.1 lists are null for the older versions, and null is taken as having no entries.
bool NoEntries(const std::unique_ptr<TVrXMLCustomTimestampList>& list) { return !list || list->Count() == 0; }

String Namespace141() { return GetXAdESNamespaceURI(XAdES_v1_4_1, true); }

// The forms that carry no unsigned property of their own.
bool BasicForm(TSgXAdESForm f) {
    // For these forms saving skips the whole group of time stamps, references and values.
    // Counter-signatures, unknown children and the 1.4.1 appended items are handled outside that
    // group.
    return f == XAdES || f == XAdES_BES || f == XAdES_EPES || f == XAdES_E_BES || f == XAdES_E_EPES;
}

// Writes each entry of a list under the element name given. A null list writes nothing, which lets
// SaveToXML pass the V2 lists without testing the version.
void SaveTimestamps(TVrXMLDOMElement* e, TVrXMLCustomTimestampList* list, const char16_t* name,
                    TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    for (int32_t i = 0; list != nullptr && i < list->Count(); ++i) {
        // The name is set at save time, so an entry that a caller added under another name still
        // comes out as the element this list stands for.
        list->Get(i)->SetName(name);
        AppendCustomElement(e, list->Get(i), document, formatter);
    }
}

template <class T>
void SaveIfNotEmpty(TVrXMLDOMElement* e, const std::unique_ptr<T>& container, TVrXMLDOMDocument* document,
                    TVrXMLCustomFormatter* formatter) {
    if (!Empty(container)) AppendCustomElement(e, container.get(), document, formatter);
}

}  // namespace

// ----- time-stamp validation data -------------------------------------------------------------------

void TVrXMLTimeStampValidationData::Clear() {
    TVrXMLAdESElement::Clear();
    FValue.reset();
}

// Takes a deep clone, so the stored content does not depend on what later happens to the source
// element.
void TVrXMLTimeStampValidationData::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FValue.reset(element->CloneNode(true));
}

// Ignores the formatter, because the stored content must go out as it was read. Without stored
// content it returns just the element made by NewElement.
TVrXMLDOMElement* TVrXMLTimeStampValidationData::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter*) {
    if (!FValue) return NewElement(document);
    if (document == nullptr) {
        throw EVrXMLAdESError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    // Cloning into the target document leaves FValue in place, so the object can be saved
    // repeatedly. The caller receives the clone, and FXMLElement merely points at it.
    auto* e = static_cast<TVrXMLDOMElement*>(FValue->CloneNode(true, document));
    FXMLElement = e;
    return e;
}

// ----- UnsignedSignatureProperties ------------------------------------------------------------------

TVrXMLUnsignedSignatureProperties::TVrXMLUnsignedSignatureProperties(TSgXAdESVersion version, const String& name)
    : TVrXMLAdESElement(version, name) {
    // These four lists exist only for versions 1.3.2 and 1.4.1. Code that reaches them must either
    // test Modern() first or accept null.
    if (Modern()) {
        FRefsOnlyTimestampsV2 = std::make_unique<TVrXMLCustomTimestampList>();
        FSigAndRefsTimestampsV2 = std::make_unique<TVrXMLCustomTimestampList>();
        FArchiveTimestampsV141 = std::make_unique<TVrXMLCustomTimestampList>();
        FTimeStampValidationDataList = std::make_unique<TVrXMLTimeStampValidationDataList>();
    }
}

TVrXMLUnsignedSignatureProperties::~TVrXMLUnsignedSignatureProperties() = default;

// Returns the object to its state after construction. Single containers are released and will be
// created again on demand, while the lists are emptied but kept, since nothing but the constructor
// creates the optional ones.
void TVrXMLUnsignedSignatureProperties::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FCounterSignatures.Clear();
    FCompleteCertificateRefs.reset();
    FCompleteCertificateRefsV2.reset();
    FCompleteRevocationRefs.reset();
    FAttributeCertificateRefs.reset();
    FAttributeCertificateRefsV2.reset();
    FAttributeRevocationRefs.reset();
    FCertificateValues.reset();
    FRevocationValues.reset();
    FAttrAuthoritiesCertValues.reset();
    FAttributeRevocationValues.reset();
    for (TVrXMLCustomTimestampList* list :
         {&FSignatureTimestamps, &FRefsOnlyTimestamps, &FSigAndRefsTimestamps, &FArchiveTimestamps,
          FRefsOnlyTimestampsV2.get(), FSigAndRefsTimestampsV2.get(), FArchiveTimestampsV141.get()}) {
        if (list != nullptr) list->Clear();
    }
    if (FTimeStampValidationDataList) FTimeStampValidationDataList->Clear();
    FOtherProperties.clear();
    // The order list holds plain pointers to entries of the two lists cleared above, so it has to
    // be emptied along with them.
    FAppendOrder.clear();
    // XAdES_A is the form that withholds nothing when saving, so properties added to a fresh
    // object are written without setting a form first.
    FXAdESForm = XAdES_A;
}

void TVrXMLUnsignedSignatureProperties::SetXAdESForm(TSgXAdESForm value) {
    // Checked before the assignment, so if the check throws, the previous form stays in force.
    CheckXAdESForm(FVersion, value);
    FXAdESForm = value;
}

void TVrXMLUnsignedSignatureProperties::SetID(const String& value) {
    CheckNotIn122();
    FID = value;
}

void TVrXMLUnsignedSignatureProperties::CheckNotIn111() const {
    if (FVersion == XAdES_v1_1_1) {
        throw EVrXMLAdESError(kXAdESErrNotIn111, kXAdESMsgNotInVersion);
    }
}

// Refuses every version that is not Modern(), which means 1.1.1 as well as 1.2.2, despite the
// single version in the name.
void TVrXMLUnsignedSignatureProperties::CheckNotIn122() const {
    if (!Modern()) {
        throw EVrXMLAdESError(kXAdESErrNotIn122, kXAdESMsgNotInVersion);
    }
}

TVrXMLCompleteCertificateRefs* TVrXMLUnsignedSignatureProperties::CompleteCertificateRefs() {
    if (!FCompleteCertificateRefs) FCompleteCertificateRefs = std::make_unique<TVrXMLCompleteCertificateRefs>(FVersion);
    return FCompleteCertificateRefs.get();
}

TVrXMLCertIDListV2* TVrXMLUnsignedSignatureProperties::CompleteCertificateRefsV2() {
    CheckNotIn122();
    if (!FCompleteCertificateRefsV2) {
        // Built as a 1.4.1 element even when the signature itself is 1.3.2, matching LoadFromXML,
        // which looks for it in the 1.4.1 namespace.
        FCompleteCertificateRefsV2 =
            std::make_unique<TVrXMLCertIDListV2>(XAdES_v1_4_1, u"CompleteCertificateRefsV2", true);
    }
    return FCompleteCertificateRefsV2.get();
}

TVrXMLCompleteRevocationRefs* TVrXMLUnsignedSignatureProperties::CompleteRevocationRefs() {
    if (!FCompleteRevocationRefs) FCompleteRevocationRefs = std::make_unique<TVrXMLCompleteRevocationRefs>(FVersion);
    return FCompleteRevocationRefs.get();
}

// Shares its class with CompleteCertificateRefs, so the element name must be passed explicitly to
// tell the two apart in XML.
TVrXMLCompleteCertificateRefs* TVrXMLUnsignedSignatureProperties::AttributeCertificateRefs() {
    CheckNotIn111();
    if (!FAttributeCertificateRefs) {
        FAttributeCertificateRefs =
            std::make_unique<TVrXMLCompleteCertificateRefs>(FVersion, u"AttributeCertificateRefs");
    }
    return FAttributeCertificateRefs.get();
}

TVrXMLCertIDListV2* TVrXMLUnsignedSignatureProperties::AttributeCertificateRefsV2() {
    CheckNotIn122();
    if (!FAttributeCertificateRefsV2) {
        FAttributeCertificateRefsV2 =
            std::make_unique<TVrXMLCertIDListV2>(XAdES_v1_4_1, u"AttributeCertificateRefsV2", true);
    }
    return FAttributeCertificateRefsV2.get();
}

TVrXMLCompleteRevocationRefs* TVrXMLUnsignedSignatureProperties::AttributeRevocationRefs() {
    CheckNotIn111();
    if (!FAttributeRevocationRefs) {
        FAttributeRevocationRefs = std::make_unique<TVrXMLCompleteRevocationRefs>(FVersion, u"AttributeRevocationRefs");
    }
    return FAttributeRevocationRefs.get();
}

TVrXMLCertificateValues* TVrXMLUnsignedSignatureProperties::CertificateValues() {
    if (!FCertificateValues) FCertificateValues = std::make_unique<TVrXMLCertificateValues>(FVersion);
    return FCertificateValues.get();
}

TVrXMLRevocationValues* TVrXMLUnsignedSignatureProperties::RevocationValues() {
    if (!FRevocationValues) FRevocationValues = std::make_unique<TVrXMLRevocationValues>(FVersion);
    return FRevocationValues.get();
}

// Reuses the CertificateValues class under another element name, and is refused for 1.1.1 and
// 1.2.2.
TVrXMLCertificateValues* TVrXMLUnsignedSignatureProperties::AttrAuthoritiesCertValues() {
    CheckNotIn122();
    if (!FAttrAuthoritiesCertValues) {
        FAttrAuthoritiesCertValues = std::make_unique<TVrXMLCertificateValues>(FVersion, u"AttrAuthoritiesCertValues");
    }
    return FAttrAuthoritiesCertValues.get();
}

TVrXMLRevocationValues* TVrXMLUnsignedSignatureProperties::AttributeRevocationValues() {
    CheckNotIn122();
    if (!FAttributeRevocationValues) {
        FAttributeRevocationValues = std::make_unique<TVrXMLRevocationValues>(FVersion, u"AttributeRevocationValues");
    }
    return FAttributeRevocationValues.get();
}

// Answers for the current form, not for everything held: a property belonging to a higher form
// does not count. With XAdES_T, for example, stored certificate values are ignored and only the
// signature time stamps decide.
bool TVrXMLUnsignedSignatureProperties::IsEmpty() {
    // These are independent of the form, so any one of them makes the object non-empty before the
    // form is looked at.
    if (!FID.empty() || FCounterSignatures.Count() > 0 || !FOtherProperties.empty() ||
        (FTimeStampValidationDataList && FTimeStampValidationDataList->Count() > 0)) {
        return false;
    }
    const TSgXAdESForm f = FXAdESForm;
    if (BasicForm(f)) return true;
    const bool extended = IsExtendedXAdESForm(f);
    const TSgXAdESForm standard = XAdESFormToStandardForm(f);
    // Each form includes its own group and those below it in its family.
    const bool a = standard == XAdES_A;
    // Here each flag means "this form or higher". For XAdES_X_L, a is false while xl, x and c are
    // true, so archive time stamps are passed over and the other groups are examined.
    const bool xl = a || standard == XAdES_X_L;
    const bool x = xl || standard == XAdES_X;
    const bool c = x || standard == XAdES_C;
    if (a && !(NoEntries(FArchiveTimestamps) && NoEntries(FArchiveTimestampsV141))) return false;
    if (xl && !(Empty(FCertificateValues) && Empty(FRevocationValues) && Empty(FAttrAuthoritiesCertValues) &&
                Empty(FAttributeRevocationValues))) {
        return false;
    }
    if (x) {
        // The family chooses the lists: an extended form looks at the V2 time stamps, a standard
        // one at the plain ones. The certificate references below are chosen the same way.
        const bool empty = extended ? NoEntries(FSigAndRefsTimestampsV2) && NoEntries(FRefsOnlyTimestampsV2)
                                    : NoEntries(FSigAndRefsTimestamps) && NoEntries(FRefsOnlyTimestamps);
        if (!empty) return false;
    }
    if (c) {
        const bool refs = extended ? (!FCompleteCertificateRefsV2 || FCompleteCertificateRefsV2->Count() == 0) &&
                                         (!FAttributeCertificateRefsV2 || FAttributeCertificateRefsV2->Count() == 0)
                                   : Empty(FCompleteCertificateRefs) && Empty(FAttributeCertificateRefs);
        if (!refs || !Empty(FCompleteRevocationRefs) || !Empty(FAttributeRevocationRefs)) return false;
    }
    // Signature time stamps are the lowest group, so they count in every form that gets past the
    // BasicForm test.
    return NoEntries(FSignatureTimestamps);
}

// Works in two passes: single containers by name, then every child in document order. The second
// pass needs the list of taken elements from the first to tell a known element from an unknown
// one.
void TVrXMLUnsignedSignatureProperties::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    const String ns141 = Namespace141();
    if (Modern()) FID = element->GetAttribute(u"Id");
    // The containers read from the first child of their name; the elements they took are not read again.
    std::vector<const TVrXMLDOMNode*> taken;
    // The getter creates the container and applies its version check, so a property that the
    // version lacks must not be looked up here, or the getter would throw. The version tests
    // around the calls below ensure that.
    auto load = [&](const char16_t* name, const String& ns, auto getter) {
        if (TVrXMLDOMElement* e = FindChildElementXAdES(element, name, ns)) {
            (this->*getter)()->LoadFromXML(e);
            taken.push_back(e);
        }
    };
    using Self = TVrXMLUnsignedSignatureProperties;
    load(u"CompleteCertificateRefs", FNamespaceURI, &Self::CompleteCertificateRefs);
    if (Modern()) load(u"CompleteCertificateRefsV2", ns141, &Self::CompleteCertificateRefsV2);
    load(u"CompleteRevocationRefs", FNamespaceURI, &Self::CompleteRevocationRefs);
    // In a 1.1.1 signature an element of one of these names is not taken, so the loop below keeps
    // it among the other properties.
    if (FVersion != XAdES_v1_1_1) {
        load(u"AttributeCertificateRefs", FNamespaceURI, &Self::AttributeCertificateRefs);
        if (Modern()) load(u"AttributeCertificateRefsV2", ns141, &Self::AttributeCertificateRefsV2);
        load(u"AttributeRevocationRefs", FNamespaceURI, &Self::AttributeRevocationRefs);
    }
    load(u"CertificateValues", FNamespaceURI, &Self::CertificateValues);
    load(u"RevocationValues", FNamespaceURI, &Self::RevocationValues);
    if (Modern()) {
        load(u"AttrAuthoritiesCertValues", FNamespaceURI, &Self::AttrAuthoritiesCertValues);
        load(u"AttributeRevocationValues", FNamespaceURI, &Self::AttributeRevocationValues);
    }
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Text and comments between the properties are dropped here; only elements are loaded or
        // kept.
        if (c->GetNodeType() != ELEMENT_NODE) continue;
        auto* e = static_cast<TVrXMLDOMElement*>(c);
        // Names are compared in lower case. The namespace is consulted only for archive time
        // stamps, the V2 time stamps and validation data.
        const String name = StringToLower(c->GetLocalName());
        const bool in141 = c->GetNamespaceURI() == ns141;
        if (name == u"countersignature") {
            auto cs = std::make_unique<TVrXMLCounterSignature>(FVersion);
            cs->LoadFromXML(e);
            FCounterSignatures.Add(cs.release());
        } else if (name == u"signaturetimestamp") {
            LoadTimestamp(&FSignatureTimestamps, e, FVersion, u"SignatureTimeStamp");
        } else if (name == u"sigandrefstimestamp") {
            LoadTimestamp(&FSigAndRefsTimestamps, e, FVersion, u"SigAndRefsTimeStamp");
        } else if (name == u"sigandrefstimestampv2" && FSigAndRefsTimestampsV2 && in141) {
            LoadTimestamp(FSigAndRefsTimestampsV2.get(), e, XAdES_v1_4_1, u"SigAndRefsTimeStampV2");
        } else if (name == u"refsonlytimestamp") {
            LoadTimestamp(&FRefsOnlyTimestamps, e, FVersion, u"RefsOnlyTimeStamp");
        } else if (name == u"refsonlytimestampv2" && FRefsOnlyTimestampsV2 && in141) {
            LoadTimestamp(FRefsOnlyTimestampsV2.get(), e, XAdES_v1_4_1, u"RefsOnlyTimeStampV2");
        } else if (name == u"archivetimestamp" && c->GetNamespaceURI() == FNamespaceURI) {
            // Both kinds of archive time stamp have the same local name, so only the namespace
            // decides which list receives the element. One in neither namespace ends up among the
            // other properties.
            LoadTimestamp(&FArchiveTimestamps, e, FVersion, u"ArchiveTimeStamp");
        } else if (name == u"archivetimestamp" && FArchiveTimestampsV141 && in141) {
            LoadTimestamp(FArchiveTimestampsV141.get(), e, XAdES_v1_4_1, u"ArchiveTimeStamp");
            // LoadTimestamp appends, so the entry just read is the last one. Its address is
            // recorded to remember its place among the validation data.
            FAppendOrder.push_back(FArchiveTimestampsV141->Get(FArchiveTimestampsV141->Count() - 1));
        } else if (name == u"timestampvalidationdata" && FTimeStampValidationDataList && in141) {
            auto data = std::make_unique<TVrXMLTimeStampValidationData>(XAdES_v1_4_1);
            data->LoadFromXML(e);
            // The address is noted before release() hands the object to the list, which owns it
            // from then on.
            FAppendOrder.push_back(data.get());
            // Adding comes last because data is null after release().
            FTimeStampValidationDataList->Add(data.release());
        } else if (std::find(taken.begin(), taken.end(), c) == taken.end()) {
            // Nothing reads it; kept so that saving the signature again loses nothing.
            FOtherProperties.emplace_back(c->CloneNode(true));
        }
    }
    InferForm();
}

// Tests from the highest form down, and the first evidence found wins. A signature with a
// signature time stamp and certificate values but no archive time stamp becomes XAdES_X_L,
// although it would also satisfy XAdES_T.
void TVrXMLUnsignedSignatureProperties::InferForm() {
    // The attribute references and values count with the certificate ones: a form that left them out
    // would drop them when the signature is saved again.
    const bool values = !Empty(FCertificateValues) || !Empty(FRevocationValues) || !Empty(FAttrAuthoritiesCertValues) ||
                        !Empty(FAttributeRevocationValues);
    const bool refs = !Empty(FCompleteCertificateRefs) || !Empty(FCompleteRevocationRefs) ||
                      !Empty(FAttributeCertificateRefs) || !Empty(FAttributeRevocationRefs) ||
                      !Empty(FCompleteCertificateRefsV2) || !Empty(FAttributeCertificateRefsV2);
    TSgXAdESForm form;
    if (!NoEntries(FArchiveTimestamps) || !NoEntries(FArchiveTimestampsV141)) {
        form = XAdES_A;
    } else if (values) {
        form = XAdES_X_L;
    } else if (!NoEntries(FSigAndRefsTimestamps) || !NoEntries(FRefsOnlyTimestamps)) {
        form = XAdES_X;
    } else if (refs) {
        form = XAdES_C;
    } else if (!NoEntries(FSignatureTimestamps)) {
        form = XAdES_T;
    } else {
        form = FVersion == XAdES_v1_1_1 ? XAdES : XAdES_EPES;
    }
    SetXAdESForm(form);
    // The extended forms rest on V2 properties, so the older versions keep the standard form
    // chosen above.
    if (!Modern()) return;
    if (!Empty(FCompleteCertificateRefsV2)) SetXAdESForm(XAdESFormToExtendedForm(FXAdESForm));
    if (!NoEntries(FSigAndRefsTimestampsV2) || !NoEntries(FRefsOnlyTimestampsV2)) {
        const TSgXAdESForm e = XAdESFormToExtendedForm(FXAdESForm);
        // V2 time stamps raise the form to at least XAdES_E_X, but must not lower a higher one. V2
        // references with a V2 time stamp start as XAdES_C and end as XAdES_E_X; with an archive
        // time stamp as well, XAdES_E_A stays.
        SetXAdESForm(e == XAdES_E_A || e == XAdES_E_X_L || e == XAdES_E_X_Long ? e : XAdES_E_X);
    } else if (FXAdESForm == XAdES_E_X_L) {
        // Reached only when there are no V2 time stamps over the references; the values are then
        // recorded under XAdES_E_X_Long.
        SetXAdESForm(XAdES_E_X_Long);
    }
}

TVrXMLDOMElement* TVrXMLUnsignedSignatureProperties::SaveToXML(TVrXMLDOMDocument* document,
                                                               TVrXMLCustomFormatter* formatter) {
    // Owned here until the end, so an exception while a child is being saved frees the partly
    // built element.
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty() && Modern()) e->SetAttribute(u"Id", FID);
    for (int32_t i = 0; i < FCounterSignatures.Count(); ++i) {
        AppendCustomElement(e.get(), FCounterSignatures.Get(i), document, formatter);
    }
    const TSgXAdESForm f = FXAdESForm;
    if (!BasicForm(f)) {
        SaveTimestamps(e.get(), &FSignatureTimestamps, u"SignatureTimeStamp", document, formatter);
        // The flags mean "no higher than" here, the reverse of those in IsEmpty, so each group is
        // written when its flag is false. For XAdES_X, t and c are false while x and xl are true:
        // references and their time stamps are written, values and archive time stamps are not.
        const bool t = f == XAdES_T || f == XAdES_E_T;
        const bool c = t || f == XAdES_C || f == XAdES_E_C;
        const bool x = c || f == XAdES_X || f == XAdES_E_X;
        const bool xl = x || f == XAdES_X_L || f == XAdES_E_X_Long || f == XAdES_E_X_L;
        if (!t) {
            SaveIfNotEmpty(e.get(), FCompleteCertificateRefs, document, formatter);
            SaveIfNotEmpty(e.get(), FCompleteCertificateRefsV2, document, formatter);
            SaveIfNotEmpty(e.get(), FCompleteRevocationRefs, document, formatter);
            // The setters do not check the version, so this test is what keeps attribute
            // references out of 1.1.1 output.
            if (FVersion != XAdES_v1_1_1) {
                SaveIfNotEmpty(e.get(), FAttributeCertificateRefs, document, formatter);
                SaveIfNotEmpty(e.get(), FAttributeCertificateRefsV2, document, formatter);
                SaveIfNotEmpty(e.get(), FAttributeRevocationRefs, document, formatter);
            }
        }
        if (!c) {
            SaveTimestamps(e.get(), &FSigAndRefsTimestamps, u"SigAndRefsTimeStamp", document, formatter);
            SaveTimestamps(e.get(), FSigAndRefsTimestampsV2.get(), u"SigAndRefsTimeStampV2", document, formatter);
            SaveTimestamps(e.get(), &FRefsOnlyTimestamps, u"RefsOnlyTimeStamp", document, formatter);
            SaveTimestamps(e.get(), FRefsOnlyTimestampsV2.get(), u"RefsOnlyTimeStampV2", document, formatter);
        }
        if (!x) {
            SaveIfNotEmpty(e.get(), FCertificateValues, document, formatter);
            SaveIfNotEmpty(e.get(), FRevocationValues, document, formatter);
            // Guards the output as above, since these two values can also be set without a version
            // check.
            if (Modern()) {
                SaveIfNotEmpty(e.get(), FAttrAuthoritiesCertValues, document, formatter);
                SaveIfNotEmpty(e.get(), FAttributeRevocationValues, document, formatter);
            }
        }
        if (!xl) SaveTimestamps(e.get(), &FArchiveTimestamps, u"ArchiveTimeStamp", document, formatter);
    }
    // Called outside the form test, so the 1.4.1 items are written whatever the form.
    SaveAppended(e.get(), document, formatter);
    for (const auto& other : FOtherProperties) {
        // Clones, so the kept nodes survive for another save. The cast requires elements: loading
        // stores nothing else, and code adding through OtherProperties() must do likewise.
        AppendChildElement(e.get(), static_cast<TVrXMLDOMElement*>(other->CloneNode(true, document)), formatter);
    }
    return e.release();
}

// The XAdES 1.4.1 archive time stamps and validation data that were read, in the order read, then any
// added since (validation data before the time stamps that cover it).
void TVrXMLUnsignedSignatureProperties::SaveAppended(TVrXMLDOMElement* e, TVrXMLDOMDocument* document,
                                                     TVrXMLCustomFormatter* formatter) {
    // The constructor creates both lists under this same condition, so the loops below can use
    // them without null checks.
    if (!Modern()) return;
    std::vector<TVrXMLAdESElement*> items;
    for (int32_t i = 0; i < FTimeStampValidationDataList->Count(); ++i)
        items.push_back(FTimeStampValidationDataList->Get(i));
    for (int32_t i = 0; i < FArchiveTimestampsV141->Count(); ++i)
        items.push_back(FArchiveTimestampsV141->Get(i));
    std::vector<TVrXMLAdESElement*> ordered;
    // Recorded pointers are only compared, never followed, and one whose entry has left its list
    // is skipped. If D1, T1, D2, T2 were read and D3, T3 added, items starts as D1, D2, D3, T1,
    // T2, T3 and the result is D1, T1, D2, T2, D3, T3.
    for (const TVrXMLAdESElement* read : FAppendOrder) {
        auto it = std::find(items.begin(), items.end(), read);
        if (it != items.end()) {
            ordered.push_back(*it);
            // Removing the match leaves in items just the entries added after loading, which are
            // then appended with validation data first.
            items.erase(it);
        }
    }
    ordered.insert(ordered.end(), items.begin(), items.end());
    for (TVrXMLAdESElement* item : ordered)
        AppendCustomElement(e, item, document, formatter);
}

}  // namespace vr
