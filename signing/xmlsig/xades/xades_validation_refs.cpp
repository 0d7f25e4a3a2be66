/*
 * Reads and writes the XAdES references to certificates, CRLs and OCSP responses, builds new
 * references from live CRL and OCSP objects, and tests whether such an object is the one a
 * reference records. Loading runs top down: a container finds its wrapper child, makes an item for
 * each matching element and lets the item load itself. Saving mirrors this and returns a new
 * element that the caller takes over. Adding and matching share one route: the object is encoded
 * to bytes, and those bytes are hashed. The version handed down to nested objects decides, among
 * other things, how an OCSP responder is written.
 */
#include "signing/xmlsig/xades/xades_validation_refs.h"

#include <string>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"

namespace vr {

namespace xades_validation {

namespace {

// The two-call protocol: the size first, then the bytes.
template <class Save>
ByteArray TwoCallEncoding(Save save) {
    int32_t size = 0;
    // The null buffer asks for the length; size comes back through the reference.
    save(nullptr, size);
    ByteArray der(static_cast<size_t>(size));
    save(der.data(), size);
    // The second call may set size again, so the result is cut to what was really written. If the
    // first call reported 1200 and the second 1187, 1187 bytes remain; stray trailing bytes would
    // change every digest taken over the result.
    der.resize(static_cast<size_t>(size));
    return der;
}

}  // namespace

// AddCRL and IsMatch both hash what this returns, so a reference matches only while the encoding
// of the same list stays identical byte for byte.
ByteArray EncodedCRL(const TVrCertificateRevocationList& crl) {
    return TwoCallEncoding([&](void* buffer, int32_t& size) { crl.SaveToBuffer(buffer, size); });
}

ByteArray EncodedOCSP(const TVrOCSPResponse& response) {
    return TwoCallEncoding([&](void* buffer, int32_t& size) { response.Save(buffer, size); });
}

}  // namespace xades_validation

using xades_validation::AppendWrapper;
using xades_validation::LoadWrapped;

namespace {

// Yields null when there is no such child, which is why the callers test the result or pass it to
// LoadWrapped, which accepts null.
TVrXMLDOMElement* Child(TVrXMLDOMElement* element, const char16_t* name, const String& ns) {
    return FindChildElementXAdES(element, name, ns);
}

// A decimal integer with an optional sign, as the platform's conversion reads it; false when the text
// is not one or does not fit 32 bits.
bool TextToInt32(const String& text, int32_t& value) {
    // Writes value only on success, so a caller that needs a default after a failure must set it
    // itself.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches both the empty text and a sign with no digit after it.
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i] - u'0');
        // The bound is one above the largest int32 so that "-2147483648" gets through. Checking
        // after each digit also keeps v far from overflowing 64 bits: "9999999999" is refused at
        // its tenth digit, however long the text goes on.
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    // Refuses the one value the loop lets through but a positive number can't have: "2147483648"
    // stops here, while "-2147483648" has already been negated and passes.
    if (v > 2147483647LL) return false;
    value = static_cast<int32_t>(v);
    return true;
}

String DecimalText(int32_t value) {
    // The digits and the minus sign are ASCII, so widening char by char gives the right UTF-16
    // text.
    const std::string s = std::to_string(value);
    return String(s.begin(), s.end());
}

}  // namespace

// ----- CompleteCertificateRefs ----------------------------------------------------------------------

void TVrXMLCompleteCertificateRefs::Clear() {
    TVrXMLAdESElement::Clear();
    FID.clear();
    FCertRefs.Clear();
}

void TVrXMLCompleteCertificateRefs::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // Each item is made with this element's version, so nested elements follow the same schema
    // version as their parent.
    LoadWrapped(
        Child(element, u"CertRefs", FNamespaceURI), u"cert",
        [this] { return std::make_unique<TVrXMLCertID>(FVersion); }, [this](TVrXMLCertID* c) { FCertRefs.Add(c); });
}

TVrXMLDOMElement* TVrXMLCompleteCertificateRefs::SaveToXML(TVrXMLDOMDocument* document,
                                                           TVrXMLCustomFormatter* formatter) {
    // The smart pointer frees the half-built element if a later step throws; release at the end
    // hands it to the caller.
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) e->SetAttribute(u"Id", FID);
    // The wrapper is written also when it holds no reference.
    AppendWrapper(e.get(), NewChild(document, u"CertRefs"), formatter, [&](TVrXMLDOMElement* w) {
        for (int32_t i = 0; i < FCertRefs.Count(); ++i)
            AppendCustomElement(w, FCertRefs.Get(i), document, formatter);
    });
    return e.release();
}

// ----- CRL identifier and reference -----------------------------------------------------------------

void TVrXMLCRLIdentifier::Clear() {
    TVrXMLAdESElement::Clear();
    Issuer.clear();
    IssueTime.clear();
    URI.clear();
    // Zero is a valid CRL number, so "none" has to be a negative value.
    Number = -1;
}

// The time is held as XML text and converted on each call, so loading and saving again keeps the
// wording of the document instead of a reformatted time.
TDateTime TVrXMLCRLIdentifier::IssueTimeUTC() const { return XMLStringToDateTime(IssueTime); }

void TVrXMLCRLIdentifier::SetIssueTimeUTC(TDateTime value) { IssueTime = DateTimeToXMLString(value); }

void TVrXMLCRLIdentifier::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    URI = element->GetAttribute(u"URI");
    if (TVrXMLDOMElement* e = Child(element, u"Issuer", FNamespaceURI)) Issuer = GetStrictTextFromXMLElement(e);
    if (TVrXMLDOMElement* e = Child(element, u"IssueTime", FNamespaceURI)) {
        // Time and number are trimmed because whitespace around them carries no meaning; the
        // issuer text is taken as it stands.
        IssueTime = StringTrim(GetStrictTextFromXMLElement(e));
    }
    if (TVrXMLDOMElement* e = Child(element, u"Number", FNamespaceURI)) {
        // A number that is malformed or beyond 32 bits counts as absent rather than failing the
        // load. TextToInt32 leaves Number alone on failure, hence the explicit -1. A text such as
        // "-5" does parse, but IsEmpty and SaveToXML treat any negative value as none.
        if (!TextToInt32(StringTrim(GetStrictTextFromXMLElement(e)), Number)) Number = -1;
    }
}

TVrXMLDOMElement* TVrXMLCRLIdentifier::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!URI.empty()) e->SetAttribute(u"URI", URI);
    AppendTextElement(e.get(), NewChild(document, u"Issuer"), Issuer, ttNormal, formatter);
    AppendTextElement(e.get(), NewChild(document, u"IssueTime"), IssueTime, ttNormal, formatter);
    // Number 0 is written as "0"; a negative one leaves the element out.
    if (Number >= 0)
        AppendTextElement(e.get(), NewChild(document, u"Number"), DecimalText(Number), ttNormal, formatter);
    return e.release();
}

void TVrXMLCRLRef::Clear() {
    TVrXMLAdESElement::Clear();
    FDigestAlgAndValue.Clear();
    FCRLIdentifier.reset();
}

// A missing identifier and an empty one count the same, so creating one through CRLIdentifier()
// doesn't make the reference non-empty.
bool TVrXMLCRLRef::IsEmpty() { return FDigestAlgAndValue.IsEmpty() && (!FCRLIdentifier || FCRLIdentifier->IsEmpty()); }

TVrXMLCRLIdentifier* TVrXMLCRLRef::CRLIdentifier() {
    // Created on first use, so callers get a usable object without a null test. Even a plain read
    // allocates it, which SaveToXML and IsEmpty allow for.
    if (!FCRLIdentifier) FCRLIdentifier = std::make_unique<TVrXMLCRLIdentifier>(FVersion);
    return FCRLIdentifier.get();
}

void TVrXMLCRLRef::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* e = Child(element, u"DigestAlgAndValue", FNamespaceURI)) FDigestAlgAndValue.LoadFromXML(e);
    if (TVrXMLDOMElement* e = Child(element, u"CRLIdentifier", FNamespaceURI)) CRLIdentifier()->LoadFromXML(e);
}

TVrXMLDOMElement* TVrXMLCRLRef::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The digest goes before the identifier, the order the XAdES schema sets for CRLRef; OCSPRef
    // has them the other way round.
    AppendCustomElement(e.get(), &FDigestAlgAndValue, document, formatter);
    // Skips an identifier that exists merely because someone called CRLIdentifier(), for example
    // IsMatch.
    if (FCRLIdentifier && !FCRLIdentifier->IsEmpty()) {
        AppendCustomElement(e.get(), FCRLIdentifier.get(), document, formatter);
    }
    return e.release();
}

bool TVrXMLCRLRef::IsMatch(const TVrCertificateRevocationList* ACRL) {
    if (ACRL == nullptr) return false;
    const ByteArray der = xades_validation::EncodedCRL(*ACRL);
    // The hash algorithm comes from the reference itself, so references made with different digest
    // methods can stand in one list and each is checked with its own.
    const ByteArray digest = CalculateDigest(der, URIToDigestMethod(FDigestAlgAndValue.DigestMethod));
    if (!CompareContent(digest, FDigestAlgAndValue.DigestValue())) return false;
    TVrRelativeDistinguishedName issuer;
    // The recorded issuer is text, so it is parsed back into a name before the comparison. Issue
    // time and number take no part in the match.
    ExtractRDN(CRLIdentifier()->Issuer, issuer);
    return ACRL->Issuer() != nullptr && NonstrictCompareRDNAsStrings(issuer, *ACRL->Issuer());
}

int32_t TVrXMLCRLRefs::AddCRL(const TVrCertificateRevocationList* ACRL, TVrXMLDigestMethod method,
                              TSgXAdESVersion version) {
    // A null list adds nothing and gives -1; otherwise the result is what Add returns.
    if (ACRL == nullptr) return -1;
    const ByteArray der = xades_validation::EncodedCRL(*ACRL);
    auto ref = std::make_unique<TVrXMLCRLRef>(version);
    // The method is stored as its URI, which IsMatch later turns back into the method to repeat
    // the same hash.
    ref->DigestAlgAndValue().DigestMethod = DigestMethodToURI(method);
    ref->DigestAlgAndValue().SetDigestValue(CalculateDigest(der, method));
    TVrXMLCRLIdentifier* id = ref->CRLIdentifier();
    // Written with FormatRDN so that IsMatch can read it back with ExtractRDN; the two must stay a
    // matching pair.
    id->Issuer = FormatRDN(*ACRL->Issuer());
    id->SetIssueTimeUTC(ACRL->ThisUpdate());
    id->Number = ACRL->Extensions().CRLNumber.Number;
    return Add(ref.release());
}

// ----- OCSP identifier and reference ----------------------------------------------------------------

void TVrXMLOCSPIdentifier::Clear() {
    TVrXMLAdESElement::Clear();
    ResponderID.clear();
    ProducedAt.clear();
    URI.clear();
    FResponderIDType = xrtByName;
}

TDateTime TVrXMLOCSPIdentifier::ProducedAtUTC() const { return XMLStringToDateTime(ProducedAt); }

void TVrXMLOCSPIdentifier::SetProducedAtUTC(TDateTime value) { ProducedAt = DateTimeToXMLString(value); }

void TVrXMLOCSPIdentifier::SetResponderIDType(TSgXAdESResponderIDType value) {
    // These two versions have no ByName or ByKey child, so a type could not be written. AddOCSP
    // tests the version before calling; LoadFromXML sets the field directly.
    if (FVersion == XAdES_v1_1_1 || FVersion == XAdES_v1_2_2) {
        throw EVrXMLAdESError(kXAdESErrNotIn122, kXAdESMsgNotInVersion);
    }
    FResponderIDType = value;
}

void TVrXMLOCSPIdentifier::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    URI = element->GetAttribute(u"URI");
    if (TVrXMLDOMElement* r = Child(element, u"ResponderID", FNamespaceURI)) {
        if (FVersion == XAdES_v1_3_2 || FVersion == XAdES_v1_4_1) {
            // Set before the children are looked at, so both the ByName branch and the fallback
            // below end up as a name. When both children are present, ByName wins.
            FResponderIDType = xrtByName;
            if (TVrXMLDOMElement* n = Child(r, u"ByName", FNamespaceURI)) {
                ResponderID = GetStrictTextFromXMLElement(n);
            } else if (TVrXMLDOMElement* k = Child(r, u"ByKey", FNamespaceURI)) {
                FResponderIDType = xrtByKey;
                ResponderID = GetStrictTextFromXMLElement(k);
            } else {
                // Neither child is there, so the text of ResponderID itself is taken and treated
                // as a name.
                ResponderID = GetTextFromXMLElement(r);
            }
        } else {
            ResponderID = GetStrictTextFromXMLElement(r);
        }
    }
    if (TVrXMLDOMElement* p = Child(element, u"ProducedAt", FNamespaceURI)) {
        ProducedAt = StringTrim(GetStrictTextFromXMLElement(p));
    }
}

TVrXMLDOMElement* TVrXMLOCSPIdentifier::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!URI.empty()) e->SetAttribute(u"URI", URI);
    // Must test the same versions as LoadFromXML, or a saved responder would not be read back from
    // the place it was written to.
    if (FVersion == XAdES_v1_3_2 || FVersion == XAdES_v1_4_1) {
        AppendWrapper(e.get(), NewChild(document, u"ResponderID"), formatter, [&](TVrXMLDOMElement* w) {
            AppendTextElement(w, NewChild(document, FResponderIDType == xrtByKey ? u"ByKey" : u"ByName"), ResponderID,
                              ttNormal, formatter);
        });
    } else {
        AppendTextElement(e.get(), NewChild(document, u"ResponderID"), ResponderID, ttNormal, formatter);
    }
    AppendTextElement(e.get(), NewChild(document, u"ProducedAt"), ProducedAt, ttNormal, formatter);
    return e.release();
}

void TVrXMLOCSPRef::Clear() {
    TVrXMLAdESElement::Clear();
    FDigestAlgAndValue.reset();
    FOCSPIdentifier.Clear();
}

bool TVrXMLOCSPRef::IsEmpty() {
    return FOCSPIdentifier.IsEmpty() && (!FDigestAlgAndValue || FDigestAlgAndValue->IsEmpty());
}

TVrXMLDigestAlgAndValue* TVrXMLOCSPRef::DigestAlgAndValue() {
    // The digest is optional in an OCSP reference, so the object is made when first asked for;
    // SaveToXML leaves it out while it is still empty.
    if (!FDigestAlgAndValue) FDigestAlgAndValue = std::make_unique<TVrXMLDigestAlgAndValue>(FVersion);
    return FDigestAlgAndValue.get();
}

void TVrXMLOCSPRef::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    if (TVrXMLDOMElement* e = Child(element, u"DigestAlgAndValue", FNamespaceURI)) DigestAlgAndValue()->LoadFromXML(e);
    if (TVrXMLDOMElement* e = Child(element, u"OCSPIdentifier", FNamespaceURI)) FOCSPIdentifier.LoadFromXML(e);
}

TVrXMLDOMElement* TVrXMLOCSPRef::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // The identifier comes first here, as the schema's sequence for OCSPRef requires.
    AppendCustomElement(e.get(), &FOCSPIdentifier, document, formatter);
    if (FDigestAlgAndValue && !FDigestAlgAndValue->IsEmpty()) {
        AppendCustomElement(e.get(), FDigestAlgAndValue.get(), document, formatter);
    }
    return e.release();
}

bool TVrXMLOCSPRef::IsMatch(const TVrOCSPResponse* OCSPResponse) {
    if (OCSPResponse == nullptr) return false;
    // Creates an empty digest entry when the reference has none, so d is not null; the reference
    // still counts as empty and saves the same.
    TVrXMLDigestAlgAndValue* d = DigestAlgAndValue();
    const ByteArray digest =
        CalculateDigest(xades_validation::EncodedOCSP(*OCSPResponse), URIToDigestMethod(d->DigestMethod));
    return CompareContent(digest, d->DigestValue());
}

int32_t TVrXMLOCSPRefs::AddOCSP(const TVrOCSPResponse* OCSPResponse, bool byKey, TVrXMLDigestMethod method,
                                TSgXAdESVersion version) {
    if (OCSPResponse == nullptr) return -1;
    const ByteArray der = xades_validation::EncodedOCSP(*OCSPResponse);
    auto ref = std::make_unique<TVrXMLOCSPRef>(version);
    ref->DigestAlgAndValue()->DigestMethod = DigestMethodToURI(method);
    ref->DigestAlgAndValue()->SetDigestValue(CalculateDigest(der, method));
    TVrXMLOCSPIdentifier& id = ref->OCSPIdentifier();
    id.SetProducedAtUTC(OCSPResponse->ProducedAt());
    const TVrOCSPResponderID& responder = OCSPResponse->ResponderID();
    const bool hasName = responder.Name->GetCount() > 0;
    const bool hasKey = !responder.SHA1KeyHash.empty();
    // The versions for which SetResponderIDType doesn't throw and SaveToXML writes a typed child.
    const bool typed = version == XAdES_v1_3_2 || version == XAdES_v1_4_1;
    // byKey is a preference, not a demand. With both name and key, byKey picks the key and
    // otherwise the name is used; with only one of them, that one is used whatever byKey says;
    // with neither, ResponderID stays empty.
    if (hasName && !(byKey && hasKey)) {
        id.ResponderID = FormatRDN(*responder.Name);
        if (typed) id.SetResponderIDType(xrtByName);
    } else if (hasKey) {
        // The 20 bytes of a SHA-1 hash become 28 base64 characters.
        id.ResponderID = ConvertToBase64String(responder.SHA1KeyHash);
        if (typed) id.SetResponderIDType(xrtByKey);
    }
    return Add(ref.release());
}

// ----- CompleteRevocationRefs -----------------------------------------------------------------------

void TVrXMLCompleteRevocationRefs::Clear() {
    TVrXMLAdESElement::Clear();
    FCRLRefs.Clear();
    FOCSPRefs.Clear();
    FOtherRefs.Clear();
    FID.clear();
}

void TVrXMLCompleteRevocationRefs::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLAdESElement::LoadFromXML(element);
    FID = element->GetAttribute(u"Id");
    // The three groups are independent: a missing wrapper is skipped, and children with other
    // names inside a wrapper are ignored.
    LoadWrapped(
        Child(element, u"CRLRefs", FNamespaceURI), u"crlref",
        [this] { return std::make_unique<TVrXMLCRLRef>(FVersion); }, [this](TVrXMLCRLRef* r) { FCRLRefs.Add(r); });
    LoadWrapped(
        Child(element, u"OCSPRefs", FNamespaceURI), u"ocspref",
        [this] { return std::make_unique<TVrXMLOCSPRef>(FVersion); }, [this](TVrXMLOCSPRef* r) { FOCSPRefs.Add(r); });
    LoadWrapped(
        Child(element, u"OtherRefs", FNamespaceURI), u"otherref",
        [this] { return std::make_unique<TVrXMLOtherRef>(FVersion); },
        [this](TVrXMLOtherRef* r) { FOtherRefs.Add(r); });
}

TVrXMLDOMElement* TVrXMLCompleteRevocationRefs::SaveToXML(TVrXMLDOMDocument* document,
                                                          TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!FID.empty()) e->SetAttribute(u"Id", FID);
    // Unlike CertRefs above, a group without items writes no wrapper. CRL, OCSP, other is the
    // order the schema gives.
    if (FCRLRefs.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"CRLRefs"), formatter, [&](TVrXMLDOMElement* w) {
            for (int32_t i = 0; i < FCRLRefs.Count(); ++i)
                AppendCustomElement(w, FCRLRefs.Get(i), document, formatter);
        });
    }
    if (FOCSPRefs.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"OCSPRefs"), formatter, [&](TVrXMLDOMElement* w) {
            for (int32_t i = 0; i < FOCSPRefs.Count(); ++i)
                AppendCustomElement(w, FOCSPRefs.Get(i), document, formatter);
        });
    }
    if (FOtherRefs.Count() > 0) {
        AppendWrapper(e.get(), NewChild(document, u"OtherRefs"), formatter, [&](TVrXMLDOMElement* w) {
            for (int32_t i = 0; i < FOtherRefs.Count(); ++i) {
                // The list takes any TVrXMLAnyType, whose name may differ, so the name is forced
                // at save time. This changes the item itself, not just the output.
                FOtherRefs.Get(i)->SetName(u"OtherRef");
                AppendCustomElement(w, FOtherRefs.Get(i), document, formatter);
            }
        });
    }
    return e.release();
}

}  // namespace vr
