/*
 * Translates digest and signature method values to hash algorithm numbers and Algorithm
 * identifiers and back, computes one-shot digests, and holds small helpers for signature XML. The
 * digest lookups scan kDigests, while the signature lookups index two parallel tables by the enum
 * value. The shorter CalculateDigest overloads end in the six-argument one, which gets its hash
 * algorithm from the digest table. The append helpers hand the work to a formatter when one is
 * given and otherwise change the DOM tree directly. No state is kept between calls.
 */
#include "signing/xmlsig/dsig/xmlsig_methods.h"

#include <memory>

#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/names/rdn.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"
#include "signing/xml/xml_utils.h"

namespace vr {

namespace {

// One digest seen three ways: the enum value, the number given to TVrHashFunction, and the
// identifier written in XML.
struct DigestRow {
    TVrXMLDigestMethod method;
    int32_t hash;
    const char16_t* uri;
};

// Searched from the top by any of the three columns, so a value repeated in a column would make
// the later row unreachable in that direction. Row order need not follow the enum. A new digest
// needs its row here before any of the four lookups knows it.
const DigestRow kDigests[] = {
    {xdmMD5, ALG_MD5, u"http://www.w3.org/2001/04/xmldsig-more#md5"},
    {xdmSHA1, ALG_SHA1, u"http://www.w3.org/2000/09/xmldsig#sha1"},
    {xdmSHA224, ALG_SHA224, u"http://www.w3.org/2001/04/xmldsig-more#sha224"},
    {xdmSHA256, ALG_SHA256, u"http://www.w3.org/2001/04/xmlenc#sha256"},
    {xdmSHA384, ALG_SHA384, u"http://www.w3.org/2001/04/xmldsig-more#sha384"},
    {xdmSHA512, ALG_SHA512, u"http://www.w3.org/2001/04/xmlenc#sha512"},
    {xdmRIPEMD160, ALG_RIPEMD160, u"http://www.w3.org/2001/04/xmlenc#ripemd160"},
    {xdmGOST, 0x710C, u"urn:ietf:params:xml:ns:cpxmlsec:algorithms:gostr3411"},
    {xdmWhirlpool, 0x710D, u"http://www.w3.org/2007/05/xmldsig-more#whirlpool"},
    {xdmSHA3_224, 0x710F, u"http://www.w3.org/2007/05/xmldsig-more#sha3-224"},
    {xdmSHA3_256, 0x7112, u"http://www.w3.org/2007/05/xmldsig-more#sha3-256"},
    {xdmSHA3_384, 0x7110, u"http://www.w3.org/2007/05/xmldsig-more#sha3-384"},
    {xdmSHA3_512, 0x7111, u"http://www.w3.org/2007/05/xmldsig-more#sha3-512"},
};

// Indexed directly by TVrXMLSignatureMethod, so position is meaning: entry 12 is xdmSHA256 because
// xsmDSA_SHA256 has the value 12. An entry inserted in the middle would shift the digest of every
// later method.
const TVrXMLDigestMethod kSignatureDigests[] = {
    xdmSHA1,   xdmMD5,    xdmSHA1,   xdmSHA256,    xdmSHA384,    xdmSHA512,    xdmRIPEMD160,
    xdmSHA1,   xdmGOST,   xdmGOST,   xdmSHA224,    xdmWhirlpool, xdmSHA256,    xdmSHA224,
    xdmSHA256, xdmSHA384, xdmSHA512, xdmRIPEMD160, xdmWhirlpool, xdmSHA256,    xdmMD5,
    xdmSHA1,   xdmSHA224, xdmSHA256, xdmSHA384,    xdmSHA512,    xdmRIPEMD160, xdmWhirlpool,
};

// Runs parallel to kSignatureDigests, in the same enum order. The two GOST entries, 8 and 9, keep
// the later positions aligned; SignatureMethodToURI answers for those methods before it reaches
// this table.
const char16_t* const kSignatureURIs[] = {
    u"http://www.w3.org/2000/09/xmldsig#dsa-sha1",
    u"http://www.w3.org/2001/04/xmldsig-more#rsa-md5",
    u"http://www.w3.org/2000/09/xmldsig#rsa-sha1",
    u"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
    u"http://www.w3.org/2001/04/xmldsig-more#rsa-sha384",
    u"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
    u"http://www.w3.org/2001/04/xmldsig-more#rsa-ripemd160",
    u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha1",
    u"http://www.w3.org/2001/04/xmldsig-more#gostr341094-gostr3411",
    u"http://www.w3.org/2001/04/xmldsig-more#gostr34102001-gostr3411",
    u"http://www.w3.org/2007/05/xmldsig-more#rsa-sha224",
    u"http://www.w3.org/2007/05/xmldsig-more#rsa-whirlpool",
    u"http://www.w3.org/2009/xmldsig11#dsa-sha256",
    u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha224",
    u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256",
    u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384",
    u"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512",
    u"http://www.w3.org/2007/05/xmldsig-more#ecdsa-ripemd160",
    u"http://www.w3.org/2007/05/xmldsig-more#ecdsa-whirlpool",
    u"http://www.w3.org/2007/05/xmldsig-more#rsa-pss",
    u"http://www.w3.org/2007/05/xmldsig-more#md5-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#sha1-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#sha224-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#ripemd160-rsa-MGF1",
    u"http://www.w3.org/2007/05/xmldsig-more#whirlpool-rsa-MGF1",
};

// Being noreturn, it lets the lookups below end in this call without a return value.
[[noreturn]] void HashNotSupported() { throw EVrXMLSecurityError(kXMLErrHashNotSupported, kXMLMsgHashNotSupported); }

}  // namespace

int32_t DigestMethodToHashAlgorithm(TVrXMLDigestMethod method) {
    for (const DigestRow& r : kDigests) {
        if (r.method == method) {
            return r.hash;
        }
    }
    HashNotSupported();
}

// Reverse scan of the same table, so each listed number leads back to the method that
// DigestMethodToHashAlgorithm would turn into it.
TVrXMLDigestMethod HashAlgorithmToDigestMethod(int32_t algorithm) {
    for (const DigestRow& r : kDigests) {
        if (r.hash == algorithm) {
            return r.method;
        }
    }
    HashNotSupported();
}

String DigestMethodToURI(TVrXMLDigestMethod method) {
    for (const DigestRow& r : kDigests) {
        if (r.method == method) {
            return r.uri;
        }
    }
    // An unlisted method yields an empty string here, whereas the numeric lookups throw; a caller
    // must test for empty before writing the attribute.
    return String();
}

TVrXMLDigestMethod URIToDigestMethod(const String& uri) {
    for (const DigestRow& r : kDigests) {
        // The GOST row accepts whatever its version object recognises as well as the table's own
        // identifier. The other rows need an exact, case-sensitive match.
        if (r.method == xdmGOST ? GOSTR3411VersionURI().IsEqual(uri) || uri == r.uri : uri == r.uri) {
            return r.method;
        }
    }
    // Throws EVrXMLError, not the EVrXMLSecurityError of HashNotSupported, so the exception type
    // differs between this lookup and the numeric ones.
    throw EVrXMLError(kXMLErrHashNotSupported, kXMLMsgHashNotSupported);
}

TVrXMLDigestMethod GetDigestMethodFromSignatureMethod(TVrXMLSignatureMethod method) {
    // The last enum value bounds both tables. A value of 28 or more, for example one cast from a
    // stray byte, would otherwise read past their end.
    if (static_cast<uint32_t>(method) > xsmRSA_PSS_Whirlpool_MGF1) {
        HashNotSupported();
    }
    return kSignatureDigests[method];
}

String SignatureMethodToURI(TVrXMLSignatureMethod method) {
    if (static_cast<uint32_t>(method) > xsmRSA_PSS_Whirlpool_MGF1) {
        return String();
    }
    // The two GOST methods have several identifier versions, so the one written is the default of
    // the matching version object.
    if (method == xsmGOST1994) {
        return GOSTR341094VersionURI().DefaultVersion();
    }
    if (method == xsmGOST2001) {
        return GOSTR34102001VersionURI().DefaultVersion();
    }
    return kSignatureURIs[method];
}

ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method) {
    return CalculateDigest(buffer, size, method, nullptr, nullptr, nullptr);
}

ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method, TVrCustomCryptoProvider* prov,
                          TVrCustomCryptoProviderManager* manager) {
    return CalculateDigest(buffer, size, method, prov, manager, nullptr);
}

ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method, TVrCustomCryptoProvider* prov,
                          TVrCustomCryptoProviderManager* manager, TVrXMLAlgorithmParameters* params) {
    // Takes ownership of the object that params returns. It is declared before hash and is
    // therefore destroyed after it, so the raw pointer given to the hash stays valid for the whole
    // calculation.
    std::unique_ptr<TVrRelativeDistinguishedName> props(params ? params->GetCryptoProviderParameters() : nullptr);
    TVrHashFunction hash(DigestMethodToHashAlgorithm(method), props.get(), manager, prov);
    // With a size of zero or less the buffer is not touched and may be null; the result is then
    // the digest of an empty message.
    if (size > 0) {
        hash.Update(buffer, size);
    }
    return hash.Finish();
}

// Counts the leading zero bytes and drops them all, or all but one. With keepOneZero, 00 00 05 has
// z = 2 and cut = 1 and gives 00 05; without it the result is 05. A value of only zeros shrinks to
// a single 00, or to an empty array without keepOneZero.
ByteArray ToCryptoBinary(const ByteArray& value, bool keepOneZero) {
    size_t z = 0;
    while (z < value.size() && value[z] == 0) {
        ++z;
    }
    // With keepOneZero a single leading zero is already the wanted form, so 00 05 falls through
    // and is returned as it is. No zero is added to a value that has none.
    if (z > 1 || (!keepOneZero && z > 0)) {
        const size_t cut = keepOneZero ? z - 1 : z;
        return ByteArray(value.begin() + static_cast<std::ptrdiff_t>(cut), value.end());
    }
    return value;
}

ByteArray URNStrToOID(const String& text) {
    // Trimming and lowering come first so that the prefix tests below also match forms such as "
    // URN:OID:1.2 ".
    String s = StringToLower(StringTrim(text));
    if (s.rfind(u"urn:", 0) == 0) {
        s.erase(0, 4);
    }
    // Both prefixes are four characters long, so one erase serves either. "urn:oid:1.2.840" loses
    // "urn:" above and "oid:" here, leaving "1.2.840"; a bare dotted number passes through both
    // tests unchanged.
    if (s.rfind(u"oid:", 0) == 0 || s.rfind(u"oid.", 0) == 0) {
        s.erase(0, 4);
    }
    return StrToOID(s);
}

String MaskGenerationFunctionToURI(int32_t mgf) {
    return mgf == ALG_MGF1 ? String(u"http://www.w3.org/2007/05/xmldsig-more#MGF1") : String();
}

int32_t URIToMaskGenerationFunction(const String& uri) {
    if (uri == u"http://www.w3.org/2007/05/xmldsig-more#MGF1") {
        return ALG_MGF1;
    }
    throw EVrXMLSecurityError(kXMLErrMGFUnknown, u"Mask generation function is unknown or unsupported: %s", uri);
}

TVrXMLDOMElement* FindChildElementSig(TVrXMLDOMElement* element, const String& localName) {
    return FindChildElement(element, localName, kXMLDSigNamespaceURI, u"ds");
}

TVrXMLDOMElement* FindChildElementEnc(TVrXMLDOMElement* element, const String& localName) {
    return FindChildElement(element, localName, kXMLEncNamespaceURI, u"xenc");
}

// Looks at direct children only and returns the first match, or null. The local name is compared
// without regard to case, the namespace exactly. The namespace is a parameter because XAdES uses a
// different one for each version.
TVrXMLDOMElement* FindChildElementXAdES(TVrXMLDOMElement* element, const String& localName,
                                        const String& namespaceURI) {
    if (element == nullptr) {
        return nullptr;
    }
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() == ELEMENT_NODE && StringToLower(c->GetLocalName()) == StringToLower(localName) &&
            c->GetNamespaceURI() == namespaceURI) {
            return static_cast<TVrXMLDOMElement*>(c);
        }
    }
    return nullptr;
}

// An XML Id may not begin with a digit, so prefix has to supply a valid first character: "id-"
// with the number 42 gives "id-42". Uniqueness within the document rests on chance alone.
String XMLRandomIdentifier(const String& prefix) {
    const uint32_t n = SgRndGenerate(static_cast<uint32_t>(2147483647));
    const std::string digits = std::to_string(n);
    return prefix + String(digits.begin(), digits.end());
}

void AppendChildElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, TVrXMLCustomFormatter* formatter) {
    if (formatter != nullptr) {
        formatter->AppendElement(parent, child);
    } else {
        // On this path parent must not be null, as it is dereferenced directly.
        parent->AppendChild(child);
    }
}

void AppendTextElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& text, TVrXMLTextType textType,
                       TVrXMLCustomFormatter* formatter) {
    if (formatter != nullptr) {
        formatter->AppendElementWithText(parent, child, text, textType);
    } else {
        AddTextToXMLElement(text, child);
        parent->AppendChild(child);
    }
}

TVrXMLDOMElement* AppendCustomElement(TVrXMLDOMElement* parent, TVrXMLCustomElement* child, TVrXMLDOMDocument* document,
                                      TVrXMLCustomFormatter* formatter) {
    if (formatter != nullptr) {
        return formatter->AppendElement(parent, child, document);
    }
    // The element is returned even when parent is null, so a caller can save first and attach it
    // later. A null result from SaveToXML is passed on and nothing is appended.
    TVrXMLDOMElement* e = child->SaveToXML(document);
    if (e != nullptr && parent != nullptr) {
        parent->AppendChild(e);
    }
    return e;
}

ByteArray XMLTextToUTF8(const String& text) {
    // Canonical text of a whole document: sized once, written in one pass. Surrogates take the general
    // road, which pairs them.
    size_t length = 0;
    for (char16_t c : text) {
        // A surrogate is half of a character, so the three-byte form below would encode it
        // wrongly. Giving up here, before anything is allocated, hands the whole text to the
        // general converter.
        if (c >= 0xD800 && c <= 0xDFFF) {
            return WideStrToUTF8(text);
        }
        // These thresholds must stay the same as in the writing loop, since out is sized exactly
        // and the writes through o are not bounds-checked.
        length += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    }
    ByteArray out(length);
    uint8_t* o = out.data();
    for (char16_t c : text) {
        // Splits the code unit into six-bit groups from the low end. U+00E9 becomes C3 A9, and
        // U+20AC becomes E2 82 AC.
        if (c < 0x80) {
            *o++ = static_cast<uint8_t>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<uint8_t>(0xC0 | (c >> 6));
            *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<uint8_t>(0xE0 | (c >> 12));
            *o++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vr
