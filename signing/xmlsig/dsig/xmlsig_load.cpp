// Reading signatures back: the loading side of the signature elements, the properties container and
// the key information with its items.
#include <atomic>

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"
#include "signing/xmlsig/dsig/xmlsig_pss.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"

namespace vr {

namespace {

// Signatures nest through their objects; a document may nest them without end.
inline constexpr int32_t kMaxSignatureNesting = 16;
// Depth of the signature loads now running on this thread. Being thread_local, it keeps parallel
// loads of separate documents from adding to each other's count.
thread_local int32_t gSignatureNesting = 0;

// Atomic so that one thread can set the loader while another is loading. While it is null,
// QualifyingProperties elements stay in their object as ordinary nodes.
std::atomic<TVrQualifyingPropertiesLoader> gQualifyingPropertiesLoader{nullptr};

// The namespace decides when there is one, whatever the prefix. The prefix ds counts just for a
// node without a namespace: a ds:Object with no namespace passes, while a ds:Object bound to some
// other namespace does not.
bool IsDSig(const TVrXMLDOMNode* node) {
    return node->GetNamespaceURI() == kXMLDSigNamespaceURI ||
           (node->GetNamespaceURI().empty() && node->GetPrefix() == u"ds");
}

// The element checks of the signature classes: nil is 725006, another name or namespace 725009.
void CheckSigElement(TVrXMLDOMElement* element, const char16_t* localName) {
    // Tested first because the next check dereferences the element.
    if (element == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoElementAvailable, kXMLMsgNoElement);
    }
    if (element->GetLocalName() != localName || !IsDSig(element)) {
        throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
}

// Stricter than CheckSigElement: the namespace must match, with no fallback to the ds prefix. The
// node type is checked too, since the argument is a plain node and the RSA loader casts it to an
// element afterwards.
void CheckKeyElement(TVrXMLDOMNode* node, const char16_t* localName) {
    if (node == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    if (node->GetNodeType() != ELEMENT_NODE || node->GetLocalName() != localName ||
        node->GetNamespaceURI() != kXMLDSigNamespaceURI) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
}

// A text node with no characters counts as blank, because the loop finds nothing against it.
// Comments do not. TVrXMLObject::LoadFromXML and TVrXMLSignature::LoadFromXML must skip the same
// nodes, so both rely on this one test.
bool IsBlankText(const TVrXMLDOMNode* node) {
    if (node->GetNodeType() != TEXT_NODE) return false;
    for (char16_t c : node->GetNodeValue()) {
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
    }
    return true;
}

// An exact comparison with three versions of the XAdES namespace; a QualifyingProperties element
// in any other namespace is left in its object as a node.
bool IsXAdESNamespace(const String& uri) {
    return uri == u"http://uri.etsi.org/01903/v1.1.1#" || uri == u"http://uri.etsi.org/01903/v1.2.2#" ||
           uri == u"http://uri.etsi.org/01903/v1.3.2#";
}

ByteArray Base64Text(TVrXMLDOMElement* element) { return ConvertFromBase64String(GetTextFromXMLElement(element)); }

// Each Reference child becomes a reference of the list, added before it is loaded.
void LoadReferences(TVrXMLDOMElement* element, TVrXMLReferenceList& list) {
    // Looks at direct children and passes over everything that is not a Reference, so the siblings
    // in a SignedInfo do no harm. References nested deeper are not picked up.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() != ELEMENT_NODE || c->GetLocalName() != u"Reference" || !IsDSig(c)) continue;
        auto* ref = new TVrXMLReference();
        // Adding first means the list already holds the reference if the load below throws.
        list.Add(ref);
        ref->LoadFromXML(static_cast<TVrXMLDOMElement*>(c));
    }
}

// Names are written most significant entry last; read back, the entries go in the order they had.
void ReadRDN(const String& text, TVrRelativeDistinguishedName& name) {
    // Parsed into a temporary because the order has to be turned round: parsed entries 0, 1, 2 are
    // added as 2, 1, 0. Entries are appended to name without clearing it, so the caller has to
    // pass an empty one.
    TVrRelativeDistinguishedName parsed;
    ExtractRDN(text, parsed);
    for (int32_t i = parsed.GetCount() - 1; i >= 0; --i) {
        name.Add(parsed.GetOIDs(i), parsed.GetValues(i), parsed.GetTags(i));
    }
}

}  // namespace

// Takes effect for signatures that start loading afterwards; a signature being loaded reads the
// pointer once, before it goes through its objects.
void SetQualifyingPropertiesLoader(TVrQualifyingPropertiesLoader loader) { gQualifyingPropertiesLoader = loader; }
TVrQualifyingPropertiesLoader GetQualifyingPropertiesLoader() { return gQualifyingPropertiesLoader; }

// ----- properties container -------------------------------------------------------------------------

void TVrXMLProperties::LoadFromXML(TVrXMLDOMElement* element) {
    // Cleared before the checks, so a rejected element leaves the container empty rather than with
    // its former contents.
    Clear();
    TVrXMLCustomElement::Clear();
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    // Compares with this container's own namespace and prefix instead of calling IsDSig, so a
    // container set up for another namespace works too. The prefix is consulted just for nodes
    // without a namespace.
    auto inNamespace = [this](const TVrXMLDOMNode* n) {
        return n->GetNamespaceURI() == FNamespaceURI || (n->GetNamespaceURI().empty() && n->GetPrefix() == FPrefix);
    };
    // The container and its children share a name stem: with FNamePrefix equal to Signature, the
    // element must be SignatureProperties and each child SignatureProperty.
    if (element->GetLocalName() != FNamePrefix + u"Properties" || !inNamespace(element)) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        const int32_t t = c->GetNodeType();
        // Text is skipped whatever it says, not just white space. Nodes such as CDATA sections or
        // processing instructions reach the throw below.
        if (t == TEXT_NODE || t == COMMENT_NODE) continue;
        if (t != ELEMENT_NODE) {
            throw EVrXMLError(kXMLErrInvalidNode, kXMLMsgInvalidNode);
        }
        if (!inNamespace(c) || c->GetLocalName() != FNamePrefix + u"Property") {
            throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        auto* pe = static_cast<TVrXMLDOMElement*>(c);
        auto* p = new TVrXMLProperty();
        p->ID = pe->GetAttribute(u"Id");
        p->Target = pe->GetAttribute(u"Target");
        // Refers to the element in the document, with no clone made, so the document has to stay
        // alive as long as the property is used.
        p->PropertyNode = pe;
        Add(p);
    }
}

// ----- signature elements ---------------------------------------------------------------------------

void TVrXMLSignatureMethodType::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    CheckSigElement(element, u"SignatureMethod");
    FXMLElement = element;
    FAlgorithm = element->GetAttribute(u"Algorithm");
    if (TVrXMLDOMElement* len = FindChildElementSig(element, u"HMACOutputLength")) {
        const String text = StringTrim(GetTextFromXMLElement(len));
        int64_t value = 0;
        // The limit of nine characters keeps an accepted value within int32_t: the largest is
        // 999999999, below 2147483647. Empty text, a sign or an inner space makes the element
        // invalid.
        bool ok = !text.empty() && text.size() <= 9;
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') ok = false;
            // Builds the number digit by digit: the text 128 gives 1, then 12, then 128.
            value = value * 10 + (c - u'0');
        }
        if (!ok) {
            throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        FHMACOutputLength = static_cast<int32_t>(value);
    }
    if (TVrXMLDOMElement* pss = FindChildElement(element, u"RSAPSSParams", kXMLDSigMore2007NamespaceURI, u"pss")) {
        // Parameters that are already there are reused if they are of the PSS kind; any other kind
        // conflicts with the RSAPSSParams element and is refused.
        if (FParameters && dynamic_cast<TVrXMLRSAPSSParameters*>(FParameters.get()) == nullptr) {
            throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        if (!FParameters) FParameters = std::make_unique<TVrXMLRSAPSSParameters>();
        FParameters->LoadFromXML(pss);
    }
}

void TVrXMLSignedInfo::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    CheckSigElement(element, u"SignedInfo");
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    // A missing CanonicalizationMethod is not an error at this point; the field then keeps what
    // Clear left in it.
    if (TVrXMLDOMElement* cm = FindChildElementSig(element, u"CanonicalizationMethod")) {
        FCanonicalizationMethod = cm->GetAttribute(u"Algorithm");
        for (TVrXMLDOMNode* c = cm->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
            const int32_t t = c->GetNodeType();
            if (t == TEXT_NODE || t == COMMENT_NODE) continue;
            // InclusiveNamespaces is the one child element accepted here, and it must be in the
            // exclusive canonicalization namespace. Its prefix list belongs to the
            // canonicalization settings, so it has to be kept with the algorithm.
            if (t == ELEMENT_NODE && c->GetLocalName() == u"InclusiveNamespaces" &&
                c->GetNamespaceURI() == kXMLExclC14NNamespaceURI) {
                FInclNSPrefixList = static_cast<TVrXMLDOMElement*>(c)->GetAttribute(u"PrefixList");
                // An element in a default namespace has no prefix, and the current one is then
                // kept rather than overwritten with an empty string.
                if (!c->GetPrefix().empty()) FExclCanonPrefix = c->GetPrefix();
                continue;
            }
            // An unknown child could change how the canonicalization works, so it stops the load
            // instead of being ignored.
            throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
    }
    if (TVrXMLDOMElement* sm = FindChildElementSig(element, u"SignatureMethod")) {
        SignatureMethod()->LoadFromXML(sm);
    }
    // Runs last, over the children of the same element; the two method elements are passed over by
    // name.
    LoadReferences(element, *References());
}

void TVrXMLSignatureValue::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    CheckSigElement(element, u"SignatureValue");
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    // An element without text goes through the same decoding; whether the value is usable is not
    // judged here.
    FValue = Base64Text(element);
}

void TVrXMLManifest::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    CheckSigElement(element, u"Manifest");
    FXMLElement = element;
    // Kept: an Object that holds the manifest is digested with its Id.
    FID = element->GetAttribute(u"Id");
    // The manifest is itself the reference list, so it passes itself to be filled.
    LoadReferences(element, *this);
}

void TVrXMLObject::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    CheckSigElement(element, u"Object");
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    FMimeType = element->GetAttribute(u"MimeType");
    FEncoding = element->GetAttribute(u"Encoding");
    // Each child that is not blank text yields exactly one entry, either a typed element or a
    // cloned node, in document order. TVrXMLSignature::LoadFromXML walks the same children in step
    // with the entries, so a change to what is skipped here must be made there as well.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (IsBlankText(c)) continue;
        if (c->GetNodeType() == ELEMENT_NODE && IsDSig(c)) {
            auto* e = static_cast<TVrXMLDOMElement*>(c);
            const String name = c->GetLocalName();
            std::unique_ptr<TVrXMLCustomElement> item;
            if (name == u"SignatureProperties") {
                item = std::make_unique<TVrXMLSignatureProperties>();
            } else if (name == u"Manifest") {
                item = std::make_unique<TVrXMLManifest>();
            } else if (name == u"Signature") {
                // The recursive path: a signature loads its objects, and an object may hold a
                // signature again. The nesting counter in TVrXMLSignature::LoadFromXML bounds it.
                item = std::make_unique<TVrXMLSignature>();
            }
            if (item) {
                // Loaded while the unique_ptr still holds it, so an exception frees the item; it
                // is released to the object just after.
                item->LoadFromXML(e);
                AddElement(item.release());
                continue;
            }
        }
        // Takes foreign elements, comments, text that is not blank, and ds elements of other
        // names. The deep clone separates the object's data from the source document.
        AddNode(c->CloneNode(true));
    }
}

void TVrXMLSignature::LoadFromXML(TVrXMLDOMElement* element) {
    // Counts this load for as long as the function runs, on every way out. The outermost signature
    // has depth 1, depth 16 still loads, and the seventeenth level throws.
    struct Nesting {
        Nesting() {
            if (++gSignatureNesting > kMaxSignatureNesting) {
                // Taken back by hand, because the destructor does not run for an object whose
                // constructor throws. Without this the thread would keep a count that is one too
                // high.
                --gSignatureNesting;
                throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
            }
        }
        ~Nesting() { --gSignatureNesting; }
    } nesting;
    Clear();
    if (element == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoElementAvailable, kXMLMsgNoElement);
    }
    if (element->GetLocalName() == u"Signature" && IsDSig(element)) {
        // The element name settles the compliance mode: a Signature in the ds sense, or an
        // AuthSignature, which must carry the EBICS namespace itself.
        FSignatureCompliance = xscDSIG;
    } else if (element->GetLocalName() == u"AuthSignature" && element->GetNamespaceURI() == kEBICSH003NamespaceURI) {
        FSignatureCompliance = xscEBICS;
    } else {
        throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    // The prefix the signature was written with, so that a save writes it the same way.
    if (element->GetNamespaceURI() == kXMLDSigNamespaceURI) {
        // The marker #default records that the signature used no prefix, which an empty string
        // could not tell apart from an unset one. An element outside the XML signature namespace
        // leaves the field alone.
        FSignaturePrefix = element->GetPrefix().empty() ? String(u"#default") : element->GetPrefix();
    }
    // Each of the three parts is optional while loading; one that is absent stays as Clear left it
    // and raises no error.
    if (TVrXMLDOMElement* si = FindChildElementSig(element, u"SignedInfo")) FSignedInfo->LoadFromXML(si);
    if (TVrXMLDOMElement* sv = FindChildElementSig(element, u"SignatureValue")) FSignatureValue->LoadFromXML(sv);
    if (TVrXMLDOMElement* ki = FindChildElementSig(element, u"KeyInfo")) KeyInfo()->LoadFromXML(ki);
    // Read once, so that all objects of this signature go through the same loader even if another
    // thread replaces it meanwhile.
    const TVrQualifyingPropertiesLoader loader = GetQualifyingPropertiesLoader();
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() != ELEMENT_NODE || c->GetLocalName() != u"Object" || !IsDSig(c)) continue;
        auto* oe = static_cast<TVrXMLDOMElement*>(c);
        auto obj = std::make_unique<TVrXMLObject>();
        obj->LoadFromXML(oe);
        // Qualifying properties are read from the element in the document, not from the object's copy.
        auto& data = obj->DataList();
        // Walks the source children in step with the entries of data. It works because blank text
        // is the one thing the object's own load leaves out.
        TVrXMLDOMNode* child = oe->GetFirstChild();
        // The index is not advanced here because erasing moves the next entry into its place. With
        // entries A, Q, B where Q is taken out at index 1, B is then at index 1 while child has
        // also moved on to B.
        for (size_t i = 0; i < data.size();) {
            while (child != nullptr && IsBlankText(child))
                child = child->NextSibling();
            TVrXMLDOMNode* source = child;
            if (child != nullptr) child = child->NextSibling();
            // The entry is left in place unless a loader is set, the entry is a plain node, and
            // its source is a QualifyingProperties element in a known XAdES namespace.
            if (loader == nullptr || !data[i].node || source == nullptr || source->GetNodeType() != ELEMENT_NODE ||
                source->GetLocalName() != u"QualifyingProperties" || !IsXAdESNamespace(source->GetNamespaceURI())) {
                ++i;
                continue;
            }
            // One set of properties per signature: a second is refused once the first has content,
            // while an empty one gives way to the newcomer.
            if (FQualifyingProperties != nullptr && !FQualifyingProperties->IsEmpty()) {
                throw EVrXMLSecurityError(kXMLErrTooManyQualifyingProperties,
                                          u"Too many QualifyingProperties elements.");
            }
            // The owning pointer frees any earlier object, so the plain pointer must be refreshed
            // right after it or it would dangle.
            FOwnedQualifyingProperties.reset(loader(static_cast<TVrXMLDOMElement*>(source)));
            FQualifyingProperties = FOwnedQualifyingProperties.get();
            // Taken out of the object so that the same properties are not held twice, once as a
            // node and once as loaded properties.
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(i));
        }
        // An object that is empty once its properties are gone is not added; the unique_ptr frees
        // it.
        if (!obj->IsEmpty()) Objects()->Add(obj.release());
    }
    // The reference to the signed properties belongs to the qualifying properties: it is written, and
    // digested again, after them.
    if (FQualifyingProperties != nullptr && FSignedInfo->References()->Count() > 0) {
        TVrXMLReferenceList* refs = FSignedInfo->References();
        // A reference to an element of the same document is # followed by its Id: for the Id sp1
        // the reference sought has the URI #sp1. The reference type must match as well, so another
        // reference to that Id is not taken by mistake.
        const String uri = u"#" + FQualifyingProperties->SignedPropertiesID();
        for (int32_t i = 0; i < refs->Count(); ++i) {
            TVrXMLReference* r = refs->GetReference(i);
            if (r->URI() == uri && r->RefType() == FQualifyingProperties->SignedPropertiesReferenceType()) {
                // Extract takes the reference out of the list, so it is held in one place. Its
                // going also shifts the later indexes, and the loop stops here at the first match.
                FSignedInfo->SetSigPropRef(refs->Extract(i));
                FSigPropRefAsLoaded = true;
                break;
            }
        }
    }
}

// ----- key information ------------------------------------------------------------------------------

void TVrXMLKeyInfoRSAData::LoadFromXML(TVrXMLDOMNode* node) {
    CheckKeyElement(node, u"KeyValue");
    // Emptied first, so that the check after the loop can tell a missing Modulus or Exponent from
    // a value left by an earlier load.
    FModulus.clear();
    FExponent.clear();
    TVrXMLDOMElement* rsa = FindChildElementSig(static_cast<TVrXMLDOMElement*>(node), u"RSAKeyValue");
    if (rsa == nullptr) {
        throw EVrXMLError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"RSAKeyValue"));
    }
    for (TVrXMLDOMNode* c = rsa->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        const int32_t t = c->GetNodeType();
        // Text between the elements is passed over whatever it holds; any other stray node or
        // unknown element makes the key invalid.
        if (t == TEXT_NODE || t == COMMENT_NODE) continue;
        if (t == ELEMENT_NODE && c->GetNamespaceURI() == kXMLDSigNamespaceURI) {
            auto* e = static_cast<TVrXMLDOMElement*>(c);
            if (c->GetLocalName() == u"Modulus") {
                FModulus = ConvertFromBase64String(GetStrictTextFromXMLElement(e));
            } else if (c->GetLocalName() == u"Exponent") {
                FExponent = ConvertFromBase64String(GetStrictTextFromXMLElement(e));
            } else {
                throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
            }
            continue;
        }
        throw EVrXMLError(kXMLErrInvalidNode, kXMLMsgInvalidNode);
    }
    // Catches both a missing element and one that decodes to nothing, before the buffers are
    // handed to the key material.
    if (FModulus.empty() || FExponent.empty()) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    try {
        // The buffers hold plain numbers decoded from Base64 rather than PEM text, so PEM is
        // switched off before the load.
        FRSAKeyMaterial->SetPEMEncode(false);
        FRSAKeyMaterial->LoadPublic(FModulus.data(), static_cast<int32_t>(FModulus.size()), FExponent.data(),
                                    static_cast<int32_t>(FExponent.size()));
    } catch (...) {
        // Has the first say over the exception. What it lets pass is reported as one error, an
        // invalid public key, whatever the key material threw.
        RethrowIfNotRecoverable();
        throw EVrXMLSecurityError(kXMLErrInvalidPublicKey, u"Invalid public key");
    }
}

void TVrXMLIssuerSerial::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    if (element == nullptr) {
        throw EVrXMLSecurityError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    // The namespace or the prefix is enough; the element is refused when both differ. Unlike
    // IsDSig, a matching prefix counts even if the element has another namespace.
    if (element->GetLocalName() != FName ||
        (element->GetNamespaceURI() != FNamespaceURI && element->GetPrefix() != FPrefix)) {
        throw EVrXMLSecurityError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    if (TVrXMLDOMElement* sn = FindChildElementSig(element, u"X509SerialNumber")) {
        String text = GetStrictTextFromXMLElement(sn);
        String digits;
        for (char16_t c : text) {
            // Drops spaces, line breaks and other control characters, so a serial number wrapped
            // over two lines as 12 and 34 is read as 1234.
            if (c > u' ') digits += c;
        }
        FSerialNumber = ConvertBigIntToBinary(digits, false);
    }
    if (TVrXMLDOMElement* in = FindChildElementSig(element, u"X509IssuerName")) {
        // ReadRDN appends, so this relies on the name being empty after Clear.
        ReadRDN(GetStrictTextFromXMLElement(in), FIssuerRDN);
    }
}

void TVrXMLKeyInfoX509Data::LoadFromXML(TVrXMLDOMNode* node) {
    Clear();
    CheckKeyElement(node, u"X509Data");
    // From here the flags describe what the document holds. A bit is set when its element appears,
    // even if the element turns out empty, so the default set must not show through.
    FIncludeDataParams = 0;
    for (TVrXMLDOMNode* c = node->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Foreign nodes are skipped without an error, and so are ds elements that none of the
        // branches below names. This is more lenient than the RSA key value.
        if (c->GetNodeType() != ELEMENT_NODE || c->GetNamespaceURI() != kXMLDSigNamespaceURI) continue;
        auto* e = static_cast<TVrXMLDOMElement*>(c);
        const String name = c->GetLocalName();
        if (name == u"X509IssuerSerial") {
            auto is = std::make_unique<TVrXMLIssuerSerial>();
            is->LoadFromXML(e);
            if (!is->IsEmpty()) FIssuerSerials.push_back(std::move(is));
            FIncludeDataParams |= xkidX509IssuerSerial;
        } else if (name == u"X509SubjectName") {
            auto rdn = std::make_unique<TVrRelativeDistinguishedName>();
            ReadRDN(GetStrictTextFromXMLElement(e), *rdn);
            if (rdn->GetCount() > 0) FSubjectRDNs.push_back(std::move(rdn));
            FIncludeDataParams |= xkidX509SubjectName;
        } else if (name == u"X509SKI") {
            ByteArray ski = Base64Text(e);
            if (!ski.empty()) FSKIs.push_back(std::move(ski));
            FIncludeDataParams |= xkidX509SKI;
        } else if (name == u"X509Certificate") {
            const ByteArray der = Base64Text(e);
            FIncludeDataParams |= xkidX509Certificate;
            // An empty X509Certificate sets its bit but adds no certificate; one with data that
            // cannot be parsed stops the load.
            if (der.empty()) continue;
            auto cert = std::make_unique<TVrXMLDERCertificate>();
            if (!cert->LoadFromBuffer(der)) {
                throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
            }
            if (!FOwnResources) {
                // What was set from outside is not ours to free; the loaded certificates are.
                FCertificate = nullptr;
                FCertStorage = nullptr;
                FOwnResources = true;
            }
            // The first certificate goes straight into FCertificate. The second finds it taken,
            // creates the storage and moves both there; a third finds the storage and is just
            // added to it.
            if (FCertificate == nullptr && FCertStorage == nullptr) {
                FCertificate = cert.release();
                continue;
            }
            auto* storage = static_cast<TVrXMLMemoryCertStorage*>(FCertStorage);
            if (storage == nullptr) {
                storage = new TVrXMLMemoryCertStorage();
                FCertStorage = storage;
                // The original is deleted on the next line, and the new certificate further down
                // dies at the end of this block. Both calls therefore depend on Add keeping a copy
                // of its own rather than the pointer.
                storage->Add(FCertificate, true);
                delete FCertificate;
                FCertificate = nullptr;
            }
            storage->Add(cert.get(), true);
        } else if (name == u"X509CRL") {
            FCRLData = Base64Text(e);
            FIncludeDataParams |= xkidX509CRL;
        }
    }
}

void TVrXMLKeyInfo::LoadFromXML(TVrXMLDOMElement* element) {
    Clear();
    if (element == nullptr) {
        throw EVrXMLError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    if (element->GetLocalName() != FName ||
        (element->GetNamespaceURI() != FNamespaceURI && element->GetPrefix() != FPrefix)) {
        throw EVrXMLError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
    FXMLElement = element;
    FID = element->GetAttribute(u"Id");
    // Each child becomes at most one item. An item stays in its unique_ptr until it has loaded, so
    // an exception frees it, and then goes to Add.
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        std::unique_ptr<TVrXMLKeyInfoItem> item;
        // The namespace must match here, with no fallback to the prefix; a child without a
        // namespace is kept as a plain node.
        if (c->GetNodeType() == ELEMENT_NODE && c->GetNamespaceURI() == kXMLDSigNamespaceURI) {
            const String name = c->GetLocalName();
            if (name == u"KeyName") {
                // Stored as a field, not as an item, so it does not show in Count(). With several
                // KeyName elements the last one remains.
                FKeyName = GetStrictTextFromXMLElement(static_cast<TVrXMLDOMElement*>(c));
                continue;
            }
            if (name == u"KeyValue") {
                // The last recognized child decides: an RSAKeyValue followed by a DSAKeyValue ends
                // with rsa false and other true, and the whole KeyValue is kept as a node. Only
                // local names are compared in this loop.
                bool rsa = false, other = false;
                for (TVrXMLDOMNode* k = c->GetFirstChild(); k != nullptr; k = k->NextSibling()) {
                    if (k->GetNodeType() != ELEMENT_NODE) continue;
                    const String kn = k->GetLocalName();
                    if (kn == u"RSAKeyValue") {
                        rsa = true;
                        other = false;
                    } else if (kn == u"DSAKeyValue" || kn == u"GOSTKeyValue" || kn == u"ECKeyValue" ||
                               kn == u"ECDSAKeyValue" || kn == u"DHKeyValue") {
                        rsa = false;
                        other = true;
                    }
                }
                if (rsa) {
                    // The item is given the whole KeyValue element and looks for RSAKeyValue
                    // inside it itself.
                    item = std::make_unique<TVrXMLKeyInfoRSAData>(true, FCryptoProviderManager, nullptr);
                } else if (other) {
                    // Key values of algorithms without key material here are kept as they stand.
                    item = std::make_unique<TVrXMLKeyInfoNode>();
                } else {
                    // A KeyValue without a recognized child is dropped, unlike an unknown child of
                    // KeyInfo itself, which is kept as a node.
                    continue;
                }
            } else if (name == u"X509Data") {
                // Created as owner of its resources, so the certificates it loads belong to it
                // from the start.
                item = std::make_unique<TVrXMLKeyInfoX509Data>(true, FCryptoProviderManager);
            }
        }
        // Whatever is left becomes a node item, including comments and the white space between
        // elements. Count() can therefore exceed the number of child elements, and callers have to
        // check the type of an item. The node still belongs to the document, which must outlive
        // the item.
        if (!item) item = std::make_unique<TVrXMLKeyInfoNode>();
        item->LoadFromXML(c);
        Add(item.release());
    }
}

}  // namespace vr
