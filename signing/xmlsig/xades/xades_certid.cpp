/*
 * Builds, writes and matches the entries by which a XAdES signature names its signing certificate.
 * AddCertificate turns a certificate into an entry holding its digest and, in the first-generation
 * form, its issuer and serial number; SaveToXML writes the entry; HasCertificate asks IsMatch of
 * the entries in turn. Both generations rest on DigestMatches, which recomputes the certificate's
 * digest by the method the entry names. New elements and entries sit in a unique_ptr until they
 * are handed over, so a throw halfway frees them.
 */
#include "signing/xmlsig/xades/xades_certid.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/xml/xml_utils.h"

namespace vr {

namespace {

// Shortens a run of leading zero bytes to a single one, so that differently padded serial numbers
// compare equal: 00 00 05 stops at z = 1 and becomes 00 05. An empty array or a lone 00 comes back
// unchanged.
ByteArray NormalisedSerial(ByteArray s) {
    size_t z = 0;
    while (z + 1 < s.size() && s[z] == 0 && s[z + 1] == 0)
        ++z;
    s.erase(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(z));
    return s;
}

// The digest named by an identifier, compared with the certificate's; a digest that cannot be made
// counts as no match unless the failure must not be swallowed.
bool DigestMatches(const TVrXMLDigestAlgAndValue& d, const TVrXMLCertificate& cert) {
    try {
        ByteArray mine;
        // The method is compared as URI text. Anything but SHA-1 and MD5 must first be mapped to a
        // method, and a throw from that mapping ends in the catch below.
        if (d.DigestMethod == DigestMethodToURI(xdmSHA1)) {
            mine = cert.GetHashSHA1();
        } else if (d.DigestMethod == DigestMethodToURI(xdmMD5)) {
            mine = cert.GetHashMD5();
        } else {
            mine = CertificateDigest(cert, URIToDigestMethod(d.DigestMethod));
        }
        return mine == d.DigestValue();
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
}

}  // namespace

// SHA-1 and MD5 come from the certificate's own hash calls; for other methods the certificate's
// binary form is hashed here.
ByteArray CertificateDigest(const TVrXMLCertificate& cert, TVrXMLDigestMethod method) {
    if (method == xdmSHA1) return cert.GetHashSHA1();
    if (method == xdmMD5) return cert.GetHashMD5();
    const ByteArray der = cert.GetCertificateBinary();
    return CalculateDigest(der.data(), static_cast<int32_t>(der.size()), method);
}

void TVrXMLDigestAlgAndValue::Clear() {
    TVrXMLAdESElement::Clear();
    DigestMethod.clear();
    FDigestValue.clear();
}

void TVrXMLDigestAlgAndValue::Assign(const TVrXMLAdESElement& source) {
    const auto& s = SourceAs<TVrXMLDigestAlgAndValue>(source);
    TVrXMLAdESElement::Assign(s);
    DigestMethod = s.DigestMethod;
    FDigestValue = s.FDigestValue;
}

TVrXMLDOMElement* TVrXMLDigestAlgAndValue::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    // In XAdES 1.1.1 the two children belong to the XAdES namespace, later to the XML-DSig one.
    // LoadFromXML makes the same choice, so both must change together.
    const String ns = FVersion == XAdES_v1_1_1 ? FNamespaceURI : String(kXMLDSigNamespaceURI);
    TVrXMLDOMElement* dm = document->CreateElementNS(ns, u"DigestMethod");
    dm->SetAttribute(u"Algorithm", DigestMethod);
    AppendChildElement(e.get(), dm, formatter);
    AppendTextElement(e.get(), document->CreateElementNS(ns, u"DigestValue"), ConvertToBase64String(FDigestValue),
                      ttBase64, formatter);
    return e.release();
}

TVrXMLCertID::TVrXMLCertID(TSgXAdESVersion version, const String& name)
    : TVrXMLAdESElement(version, name),
      FCertDigest(version, u"CertDigest"),
      FIssuerSerial(u"IssuerSerial", GetXAdESNamespaceURI(version, false), String()) {}

void TVrXMLCertID::Clear() {
    TVrXMLAdESElement::Clear();
    FCertDigest.Clear();
    FIssuerSerial.Clear();
    FURI.clear();
}

// Throws for XAdES 1.1.1 even when the value is empty. SaveToXML and LoadFromXML leave the
// attribute out for that version as well.
void TVrXMLCertID::SetURI(const String& value) {
    if (FVersion == XAdES_v1_1_1) {
        throw EVrXMLAdESError(kXAdESErrNotIn111, kXAdESMsgNotInVersion);
    }
    FURI = value;
}

TVrXMLDOMElement* TVrXMLCertID::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (FVersion != XAdES_v1_1_1 && !FURI.empty()) {
        e->SetAttribute(u"URI", FURI);
    }
    // The schema fixes this order: the digest comes before the issuer and serial number.
    AppendCustomElement(e.get(), &FCertDigest, document, formatter);
    AppendCustomElement(e.get(), &FIssuerSerial, document, formatter);
    return e.release();
}

// Digest, issuer name and serial number must all agree, tested in that order; a null certificate
// matches nothing.
bool TVrXMLCertID::IsMatch(const TVrXMLCertificate* cert, bool liberalMode) {
    if (cert == nullptr || !DigestMatches(FCertDigest, *cert)) {
        return false;
    }
    TVrRelativeDistinguishedName stored, theirs;
    FIssuerSerial.IssuerRDN().CopyTo(stored);
    cert->IssuerRDN().CopyTo(theirs);
    if (!NonstrictCompareRDNAsStrings(stored, theirs)) {
        return false;
    }
    // Liberal mode forgives a missing serial number only. One that is present must still agree,
    // and the digest and issuer have passed by now.
    if (FIssuerSerial.SerialNumber().empty() && liberalMode) {
        return true;
    }
    return NormalisedSerial(FIssuerSerial.SerialNumber()) == NormalisedSerial(cert->SerialNumber());
}

// Returns -1 for a null certificate, otherwise what Add returns. The entry joins the list only
// once it is complete, so a digest that throws leaves the list as it was.
int32_t TVrXMLCertIDList::AddCertificate(const TVrXMLCertificate* cert, TVrXMLDigestMethod method, bool hexSerialNumber,
                                         TSgXAdESVersion version) {
    if (cert == nullptr) {
        return -1;
    }
    auto id = std::make_unique<TVrXMLCertID>(version);
    id->CertDigest().DigestMethod = DigestMethodToURI(method);
    id->CertDigest().SetDigestValue(CertificateDigest(*cert, method));
    id->IssuerSerial().SetSerialNumber(cert->SerialNumber());
    id->IssuerSerial().SetHexSerialNumber(hexSerialNumber);
    cert->IssuerRDN().CopyTo(id->IssuerSerial().IssuerRDN());
    return Add(id.release());
}

// Gives the index of the first matching entry, or -1 when none matches or the certificate is null.
int32_t TVrXMLCertIDList::HasCertificate(const TVrXMLCertificate* cert, bool liberalMode) const {
    for (int32_t i = 0; cert != nullptr && i < Count(); ++i) {
        if (Get(i)->IsMatch(cert, liberalMode)) return i;
    }
    return -1;
}

void TVrXMLCertIDV2::Clear() {
    TVrXMLAdESElement::Clear();
    FCertDigest.Clear();
    IssuerSerialV2.clear();
    URI.clear();
}

TVrXMLDOMElement* TVrXMLCertIDV2::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    if (!URI.empty()) {
        e->SetAttribute(u"URI", URI);
    }
    AppendCustomElement(e.get(), &FCertDigest, document, formatter);
    if (!IssuerSerialV2.empty()) {
        AppendTextElement(e.get(), NewChild(document, u"IssuerSerialV2"), ConvertToBase64String(IssuerSerialV2),
                          ttBase64, formatter);
    }
    return e.release();
}

// Decides by the digest alone; the IssuerSerialV2 bytes play no part.
bool TVrXMLCertIDV2::IsMatch(const TVrXMLCertificate* cert) {
    return cert != nullptr && DigestMatches(FCertDigest, *cert);
}

// Both base classes have a Clear: the first resets the element part, the second empties the list.
void TVrXMLCertIDListV2::Clear() {
    TVrXMLAdESElement::Clear();
    TVrXMLAdESList<TVrXMLCertIDV2>::Clear();
}

TVrXMLDOMElement* TVrXMLCertIDListV2::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    std::unique_ptr<TVrXMLDOMElement> e(NewElement(document));
    for (auto& item : FItems) {
        AppendCustomElement(e.get(), item.get(), document, formatter);
    }
    return e.release();
}

// Fills in the digest only. IssuerSerialV2 stays empty, so SaveToXML writes no such child unless
// the caller sets it.
int32_t TVrXMLCertIDListV2::AddCertificate(const TVrXMLCertificate* cert, TVrXMLDigestMethod method,
                                           TSgXAdESVersion version) {
    if (cert == nullptr) {
        return -1;
    }
    auto id = std::make_unique<TVrXMLCertIDV2>(version);
    id->CertDigest().DigestMethod = DigestMethodToURI(method);
    id->CertDigest().SetDigestValue(CertificateDigest(*cert, method));
    return Add(id.release());
}

int32_t TVrXMLCertIDListV2::HasCertificate(const TVrXMLCertificate* cert) const {
    for (int32_t i = 0; cert != nullptr && i < Count(); ++i) {
        if (Get(i)->IsMatch(cert)) return i;
    }
    return -1;
}

}  // namespace vr
