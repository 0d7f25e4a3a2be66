// Certificate identifiers of the XAdES properties: digest method and value, the Cert entries of
// SigningCertificate with their list, and the second-generation forms.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_certificate.h"
#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"
#include "signing/xmlsig/xades/xades_base.h"

namespace vr {

// Pairs a digest with the method that made it. Both generations of certificate entry hold one as
// their CertDigest.
class TVrXMLDigestAlgAndValue : public TVrXMLAdESElement {
public:
    explicit TVrXMLDigestAlgAndValue(TSgXAdESVersion version, const String& name = u"DigestAlgAndValue")
        : TVrXMLAdESElement(version, name) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // Empty means that both parts are missing; a method without a value already counts as content.
    bool IsEmpty() override { return DigestMethod.empty() && FDigestValue.empty(); }
    void Assign(const TVrXMLAdESElement& source) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    // Holds the algorithm's URI, not the enum value, and is written to the Algorithm attribute as
    // it stands. Matching converts it when needed.
    String DigestMethod;
    const ByteArray& DigestValue() const { return FDigestValue; }
    void SetDigestValue(const ByteArray& value) { FDigestValue = value; }

private:
    ByteArray FDigestValue;
};

// The digest of a certificate's DER bytes for a digest method.
ByteArray CertificateDigest(const TVrXMLCertificate& cert, TVrXMLDigestMethod method);

// The first-generation entry: it ties the digest to an issuer name and serial number, and IsMatch
// checks all of them.
class TVrXMLCertID : public TVrXMLAdESElement {
public:
    explicit TVrXMLCertID(TSgXAdESVersion version, const String& name = u"Cert");
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // The URI does not count, so an entry with nothing but a URI is empty.
    bool IsEmpty() override { return FCertDigest.IsEmpty() && FIssuerSerial.IsEmpty(); }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    bool IsMatch(const TVrXMLCertificate* cert, bool liberalMode = false);
    // Hands out the member itself, so callers fill the entry in place; the reference is good only
    // while the entry lives.
    TVrXMLDigestAlgAndValue& CertDigest() { return FCertDigest; }
    TVrXMLIssuerSerial& IssuerSerial() { return FIssuerSerial; }
    const String& URI() const { return FURI; }
    void SetURI(const String& value);

private:
    TVrXMLDigestAlgAndValue FCertDigest;
    TVrXMLIssuerSerial FIssuerSerial;
    String FURI;
};

// A plain list and not an element: the SigningCertificate wrapper is handled by the owner of the
// list, unlike in the V2 list below, which reads and writes its own element.
class TVrXMLCertIDList : public TVrXMLAdESList<TVrXMLCertID> {
public:
    TVrXMLCertID* GetCertID(int32_t index) const { return Get(index); }
    // Shorthand for a SHA-1 digest with the hexadecimal serial number flag off.
    int32_t AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version) {
        return AddCertificate(cert, xdmSHA1, false, version);
    }
    int32_t AddCertificate(const TVrXMLCertificate* cert, TVrXMLDigestMethod method, TSgXAdESVersion version) {
        return AddCertificate(cert, method, false, version);
    }
    int32_t AddCertificate(const TVrXMLCertificate* cert, TVrXMLDigestMethod method, bool hexSerialNumber,
                           TSgXAdESVersion version);
    int32_t HasCertificate(const TVrXMLCertificate* cert, bool liberalMode = false) const;
};

// The second-generation entry, where issuer and serial number are one optional block of bytes.
class TVrXMLCertIDV2 : public TVrXMLAdESElement {
public:
    explicit TVrXMLCertIDV2(TSgXAdESVersion version, const String& name = u"Cert")
        : TVrXMLAdESElement(version, name), FCertDigest(version, u"CertDigest") {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    bool IsEmpty() override { return FCertDigest.IsEmpty() && IssuerSerialV2.empty(); }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    bool IsMatch(const TVrXMLCertificate* cert);
    TVrXMLDigestAlgAndValue& CertDigest() { return FCertDigest; }
    // The decoded content of the element, kept as bytes and not parsed; SaveToXML encodes it in
    // Base64 again.
    ByteArray IssuerSerialV2;
    String URI;

private:
    TVrXMLDigestAlgAndValue FCertDigest;
};

// Element and list in one: it checks its own name and namespace on loading, and its items are the
// Cert children.
class TVrXMLCertIDListV2 : public TVrXMLAdESElement, public TVrXMLAdESList<TVrXMLCertIDV2> {
public:
    explicit TVrXMLCertIDListV2(TSgXAdESVersion version, const String& name = u"SigningCertificateV2",
                                bool supportedV141 = false)
        : TVrXMLAdESElement(version, name, supportedV141) {}
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    // Only the items count, so a list that was loaded from an element without Cert children is
    // empty.
    bool IsEmpty() override { return Count() == 0; }
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    TVrXMLCertIDV2* GetCertID(int32_t index) const { return Get(index); }
    // Uses SHA-1; pass a method to the overload below for another digest.
    int32_t AddCertificate(const TVrXMLCertificate* cert, TSgXAdESVersion version) {
        return AddCertificate(cert, xdmSHA1, version);
    }
    int32_t AddCertificate(const TVrXMLCertificate* cert, TVrXMLDigestMethod method, TSgXAdESVersion version);
    int32_t HasCertificate(const TVrXMLCertificate* cert) const;
};

}  // namespace vr
