/*
 * Holds the RSA-PSS signature parameters and carries them between an RSAPSSParams element and RSA
 * key material. One way, AssignFromKeyMaterial copies the key's settings into the fields and
 * SaveToXML writes them out; the other way, LoadFromXML fills the fields from the element and
 * ApplyToKeyMaterial hands them to the key. The public fields are the shared state between those
 * steps, so a load or an assign has to come before the apply or save that depends on it. A
 * combination the RSA layer cannot run is refused in ApplyToKeyMaterial, not while loading.
 */
#include "signing/xmlsig/dsig/xmlsig_pss.h"

#include <string>

#include "signing/crypto/names/rdn.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_utils.h"

namespace vr {

namespace {

// Decimal digits and the minus sign are ASCII, so widening the string character by character gives
// the right UTF-16 text.
String DecimalText(int32_t v) {
    const std::string n = std::to_string(v);
    return String(n.begin(), n.end());
}

// An element with no namespace at all also passes, provided its prefix is the expected one; an
// element in some other namespace does not, whatever its prefix.
bool InPSSNamespace(const TVrXMLDOMNode* n, const String& prefix) {
    return n->GetNamespaceURI() == kXMLDSigMore2007NamespaceURI ||
           (n->GetNamespaceURI().empty() && n->GetPrefix() == prefix);
}

TVrXMLDOMElement* PSSChild(TVrXMLDOMElement* e, const char16_t* name) {
    return FindChildElement(e, name, kXMLDSigMore2007NamespaceURI, u"pss");
}

// A non-negative decimal integer with surrounding white space; anything else is a malformed element.
int32_t ReadCount(TVrXMLDOMElement* e) {
    const String text = StringTrim(GetTextFromXMLElement(e));
    int64_t v = 0;
    // Nine digits is the limit because the largest such value, 999999999, still fits in int32_t,
    // which keeps the final cast exact.
    bool ok = !text.empty() && text.size() <= 9;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') ok = false;
        v = v * 10 + (c - u'0');
    }
    if (!ok) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    return static_cast<int32_t>(v);
}

TVrXMLDOMElement* NewDigestMethod(TVrXMLDOMDocument* d, TVrXMLDigestMethod m) {
    TVrXMLDOMElement* e = d->CreateElementNS(kXMLDSigNamespaceURI, u"DigestMethod");
    e->SetAttribute(u"Algorithm", DigestMethodToURI(m));
    return e;
}

// Sizes come in bits and salts are counted in bytes: SHA-256 gives 256 / 8 = 32.
int32_t DigestLength(TVrXMLDigestMethod m) { return GetDigestSizeBits(DigestMethodToHashAlgorithm(m)) / 8; }

}  // namespace

// Prefix is left as it is, because LoadFromXML calls this first and then still compares the
// element's prefix with it.
void TVrXMLRSAPSSParameters::Clear() {
    TVrXMLAlgorithmParameters::Clear();
    DigestMethod = xdmSHA256;
    MGF = ALG_MGF1;
    MGFDigestMethod = xdmSHA256;
    SaltLength = 32;
    TrailerField = 1;
}

void TVrXMLRSAPSSParameters::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    if (element->GetLocalName() != u"RSAPSSParams" || !InPSSNamespace(element, Prefix)) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    // Taking over the prefix found in the input makes a later SaveToXML declare the same one.
    if (!element->GetPrefix().empty()) {
        Prefix = element->GetPrefix();
    }
    if (TVrXMLDOMElement* dm = FindChildElementSig(element, u"DigestMethod")) {
        DigestMethod = URIToDigestMethod(dm->GetAttribute(u"Algorithm"));
    }
    MGFDigestMethod = DigestMethod;
    if (TVrXMLDOMElement* mgf = PSSChild(element, u"MaskGenerationFunction")) {
        // The attribute's schema default is MGF1; its digest defaults to SHA-256.
        const String uri = mgf->GetAttribute(u"Algorithm");
        MGF = uri.empty() ? ALG_MGF1 : URIToMaskGenerationFunction(uri);
        MGFDigestMethod = xdmSHA256;
        if (TVrXMLDOMElement* dm = FindChildElementSig(mgf, u"DigestMethod")) {
            MGFDigestMethod = URIToDigestMethod(dm->GetAttribute(u"Algorithm"));
        }
    } else {
        // Without a MaskGenerationFunction the mask digest is SHA-256 whatever DigestMethod says.
        // With DigestMethod SHA-512, for example, the two differ and ApplyToKeyMaterial throws.
        MGFDigestMethod = xdmSHA256;
    }
    // Must follow the reading of DigestMethod, since the default depends on it: SHA-512 without a
    // SaltLength child gives 512 / 8 = 64.
    SaltLength = DigestLength(DigestMethod);
    if (TVrXMLDOMElement* salt = PSSChild(element, u"SaltLength")) {
        SaltLength = ReadCount(salt);
    }
    if (TVrXMLDOMElement* trailer = PSSChild(element, u"TrailerField")) {
        TrailerField = ReadCount(trailer);
    }
}

TVrXMLDOMElement* TVrXMLRSAPSSParameters::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    if (document == nullptr) {
        throw EVrXMLError(kXMLErrNoDocument, kXMLMsgNoDocument);
    }
    // The unique_ptr frees the element if building a child throws; the release at the end passes
    // ownership to the caller.
    std::unique_ptr<TVrXMLDOMElement> e(document->CreateElementNS(kXMLDSigMore2007NamespaceURI, u"RSAPSSParams"));
    FXMLElement = e.get();
    AddPrefixes(e.get(), Prefix, kXMLDSigMore2007NamespaceURI);
    // The values are written even where they equal the defaults, so a reader need not know the
    // rules for absent children.
    AppendChildElement(e.get(), NewDigestMethod(document, DigestMethod), formatter);
    TVrXMLDOMElement* mgf = document->CreateElementNS(kXMLDSigMore2007NamespaceURI, u"MaskGenerationFunction");
    mgf->SetAttribute(u"Algorithm", MaskGenerationFunctionToURI(MGF));
    mgf->AppendChild(NewDigestMethod(document, MGFDigestMethod));
    AppendChildElement(e.get(), mgf, formatter);
    AppendTextElement(e.get(), document->CreateElementNS(kXMLDSigMore2007NamespaceURI, u"SaltLength"),
                      DecimalText(SaltLength), ttNormal, formatter);
    AppendTextElement(e.get(), document->CreateElementNS(kXMLDSigMore2007NamespaceURI, u"TrailerField"),
                      DecimalText(TrailerField), ttNormal, formatter);
    return e.release();
}

// The caller owns the copy. FXMLElement is not carried over, so the copy is not tied to the
// source's element.
TVrXMLAlgorithmParameters* TVrXMLRSAPSSParameters::Clone() {
    auto* c = new TVrXMLRSAPSSParameters();
    c->DigestMethod = DigestMethod;
    c->MGF = MGF;
    c->MGFDigestMethod = MGFDigestMethod;
    c->SaltLength = SaltLength;
    c->TrailerField = TrailerField;
    c->Prefix = Prefix;
    return c;
}

// The list is empty because the PSS settings reach the key through ApplyToKeyMaterial instead. The
// caller owns the object.
TVrRelativeDistinguishedName* TVrXMLRSAPSSParameters::GetCryptoProviderParameters() {
    return new TVrRelativeDistinguishedName();
}

void TVrXMLRSAPSSParameters::AssignFromKeyMaterial(TVrRSAKeyMaterial& key) {
    DigestMethod = HashAlgorithmToDigestMethod(key.GetHashAlgorithm());
    // Zero means the key names no mask function, and MGF1 is then assumed.
    MGF = key.GetMGFAlgorithm() != 0 ? key.GetMGFAlgorithm() : ALG_MGF1;
    // The key's mask generation runs over its own hash.
    MGFDigestMethod = DigestMethod;
    SaltLength = key.GetSaltSize();
    TrailerField = key.GetTrailerField();
}

// The check comes before the first setter, so a refused combination leaves the key unchanged.
void TVrXMLRSAPSSParameters::ApplyToKeyMaterial(TVrRSAKeyMaterial& key) const {
    // The RSA layer runs MGF1 over the signature's own hash; another mask digest cannot be honoured.
    if (MGF != ALG_MGF1 || MGFDigestMethod != DigestMethod) {
        throw EVrXMLSecurityError(kXMLErrMGFUnknown, u"Mask generation function is unknown or unsupported: %s",
                                  MaskGenerationFunctionToURI(MGF));
    }
    key.SetMGFAlgorithm(MGF);
    key.SetHashAlgorithm(DigestMethodToHashAlgorithm(DigestMethod));
    key.SetSaltSize(SaltLength);
    key.SetTrailerField(TrailerField);
}

}  // namespace vr
