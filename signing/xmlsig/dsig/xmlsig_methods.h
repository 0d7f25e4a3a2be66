// Digest and signature method vocabulary, one-shot digests, CryptoBinary trimming, child lookup in the
// signature namespaces and the random identifiers of the signers.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/xml/xml_dom.h"
#include "signing/xml/xml_nsmap.h"

namespace vr {

class TVrCustomCryptoProvider;
class TVrCustomCryptoProviderManager;
class TVrRelativeDistinguishedName;

// The numeric values are not used as indexes; lookups compare them with the rows of kDigests. A
// value without a row there throws when converted to a hash algorithm and gives an empty
// identifier.
enum TVrXMLDigestMethod : uint8_t {
    xdmMD5,
    xdmSHA1,
    xdmSHA224,
    xdmSHA256,
    xdmSHA384,
    xdmSHA512,
    xdmRIPEMD160,
    xdmGOST,
    xdmWhirlpool,
    xdmSHA3_224,
    xdmSHA3_256,
    xdmSHA3_384,
    xdmSHA3_512
};

// The order is load-bearing, because the values index kSignatureDigests and kSignatureURIs
// directly. xsmECDSA_SHA256 is 14, for instance, and entry 14 of those tables holds xdmSHA256 and
// the ecdsa-sha256 identifier. Add new methods at the end, extend both tables by one entry in the
// same position, and move the range checks to the new last value.
enum TVrXMLSignatureMethod : uint8_t {
    xsmDSS,
    xsmRSA_MD5,
    xsmRSA_SHA1,
    xsmRSA_SHA256,
    xsmRSA_SHA384,
    xsmRSA_SHA512,
    xsmRSA_RIPEMD160,
    xsmECDSA_SHA1,
    xsmGOST1994,
    xsmGOST2001,
    xsmRSA_SHA224,
    xsmRSA_Whirlpool,
    xsmDSA_SHA256,
    xsmECDSA_SHA224,
    xsmECDSA_SHA256,
    xsmECDSA_SHA384,
    xsmECDSA_SHA512,
    xsmECDSA_RIPEMD160,
    xsmECDSA_Whirlpool,
    // This value names no digest of its own; the table gives it SHA-256. The MGF1 variants below
    // each carry their digest in the name and in the table.
    xsmRSA_PSS,
    xsmRSA_PSS_MD5_MGF1,
    xsmRSA_PSS_SHA1_MGF1,
    xsmRSA_PSS_SHA224_MGF1,
    xsmRSA_PSS_SHA256_MGF1,
    xsmRSA_PSS_SHA384_MGF1,
    xsmRSA_PSS_SHA512_MGF1,
    xsmRSA_PSS_RIPEMD160_MGF1,
    // Has to remain the last value, as GetDigestMethodFromSignatureMethod and SignatureMethodToURI
    // use it as their upper bound.
    xsmRSA_PSS_Whirlpool_MGF1
};

// Error codes of the signature layer.
inline constexpr int32_t kXMLErrInternal = 724993;
inline constexpr int32_t kXMLErrPrefixList = 724996;
inline constexpr int32_t kXMLErrNoDocument = 725002;
inline constexpr int32_t kXMLErrNoElementAvailable = 725006;
inline constexpr int32_t kXMLErrInvalidNode = 725008;
inline constexpr int32_t kXMLErrElementNotFound = 725010;
inline constexpr int32_t kXMLErrNoCanonMethod = 725058;
inline constexpr int32_t kXMLErrReferenceContext = 725505;
inline constexpr int32_t kXMLErrNoTransformData = 725506;
inline constexpr int32_t kXMLErrUnsupportedTransform = 725507;
inline constexpr int32_t kXMLErrBadTransform = 725508;
inline constexpr int32_t kXMLErrTransformRegistered = 725509;
inline constexpr int32_t kXMLErrXPathFilter2 = 725510;
inline constexpr int32_t kXMLErrBase64Transform = 725511;
inline constexpr int32_t kXMLErrTransformBinary = 725514;
inline constexpr int32_t kXMLErrInvalidPublicKey = 725761;
inline constexpr int32_t kXMLErrCertNotInStorage = 725762;
// Raised with two exception classes: EVrXMLSecurityError when a method or algorithm number is not
// in the tables, and EVrXMLError when a digest URI is unknown.
inline constexpr int32_t kXMLErrHashNotSupported = 725763;
inline constexpr int32_t kXMLErrMGFUnknown = 725765;
inline constexpr int32_t kXMLErrNoKeyData = 725770;
inline constexpr int32_t kXMLErrHMACKeyExpected = 725771;
inline constexpr int32_t kXMLErrDSAKeyExpected = 725772;
inline constexpr int32_t kXMLErrRSAKeyExpected = 725773;
inline constexpr int32_t kXMLErrECDSAKeyExpected = 725774;
inline constexpr int32_t kXMLErrGOST94KeyExpected = 725775;
inline constexpr int32_t kXMLErrGOST2001KeyExpected = 725776;
inline constexpr int32_t kXMLErrHMACNotSupported = 725778;
inline constexpr int32_t kXMLErrSignatureMethod = 725779;
inline constexpr int32_t kXMLErrTimestampFailed = 725784;
inline constexpr int32_t kXMLErrTooManyQualifyingProperties = 725787;
inline constexpr int32_t kXMLErrSignedPropertiesTwice = 725788;
inline constexpr int32_t kXMLErrNoSignedProperties = 725789;

// Needs one integer argument for its %d, the rejected index; the other messages in this group take
// none.
inline constexpr const char16_t* kXMLMsgIndexOutOfBounds = u"Index out of bounds (%d).";
inline constexpr const char16_t* kXMLMsgNoDocument = u"No XML document available.";
inline constexpr const char16_t* kXMLMsgNoElement = u"No XML element available.";
inline constexpr const char16_t* kXMLMsgInvalidNode = u"Invalid XML node.";
inline constexpr const char16_t* kXMLMsgInvalidElement = u"Invalid XML element.";
inline constexpr const char16_t* kXMLMsgHashNotSupported = u"Hash algorithm not supported";

// Namespaces and identifier bases of the signature standards.
inline constexpr const char16_t* kXMLEncNamespaceURI = u"http://www.w3.org/2001/04/xmlenc#";
// The identifier bases end in "#", so a full algorithm identifier is the base plus a name, such as
// this one followed by "sha384". The lookup tables spell their identifiers out in full, so
// changing a base here does not change them.
inline constexpr const char16_t* kXMLDSigMoreURI = u"http://www.w3.org/2001/04/xmldsig-more#";
inline constexpr const char16_t* kXMLDSigMore2007URI = u"http://www.w3.org/2007/05/xmldsig-more#";
inline constexpr const char16_t* kXMLDSig11NamespaceURI = u"http://www.w3.org/2009/xmldsig11#";
inline constexpr const char16_t* kXMLExclC14NNamespaceURI = u"http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr const char16_t* kXMLDecryptTransformURI = u"http://www.w3.org/2002/07/decrypt#";

// Throws for a method that is not in the table, so a returned number always comes from a listed
// row.
int32_t DigestMethodToHashAlgorithm(TVrXMLDigestMethod method);
TVrXMLDigestMethod HashAlgorithmToDigestMethod(int32_t algorithm);
String DigestMethodToURI(TVrXMLDigestMethod method);
// Unknown or empty text throws instead of falling back to a default digest, so a caller reading a
// document must be ready for the exception.
TVrXMLDigestMethod URIToDigestMethod(const String& uri);
// Gives the digest that belongs to the signature method itself. Both GOST signature methods share
// xdmGOST, so the mapping cannot be reversed.
TVrXMLDigestMethod GetDigestMethodFromSignatureMethod(TVrXMLSignatureMethod method);
// The Algorithm identifier written for a signature method; empty outside the table.
String SignatureMethodToURI(TVrXMLSignatureMethod method);

// Parameters of a digest or signature method (the GOST and RSA-PSS forms are not built here).
class TVrXMLAlgorithmParameters : public TVrXMLCustomElement {
public:
    virtual TVrXMLAlgorithmParameters* Clone() = 0;
    // The caller owns the result: CalculateDigest deletes it after hashing. An implementation must
    // therefore return a separate heap object on each call, or null when it has no parameters for
    // the provider.
    virtual TVrRelativeDistinguishedName* GetCryptoProviderParameters() = 0;
};

// Uses no provider, manager or parameters; all three go on as null.
ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method);
ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method, TVrCustomCryptoProvider* prov,
                          TVrCustomCryptoProviderManager* manager);
// params is only borrowed and may be null. What it returns from GetCryptoProviderParameters is
// passed to the hash function along with prov and manager.
ByteArray CalculateDigest(const void* buffer, int32_t size, TVrXMLDigestMethod method, TVrCustomCryptoProvider* prov,
                          TVrCustomCryptoProviderManager* manager, TVrXMLAlgorithmParameters* params);
// The length travels as int32_t, so data may hold at most 2147483647 bytes.
inline ByteArray CalculateDigest(const ByteArray& data, TVrXMLDigestMethod method) {
    return CalculateDigest(data.data(), static_cast<int32_t>(data.size()), method);
}

// The default keeps one leading zero if the value has any. Pass false for the shortest form, and
// expect an empty array if the value is zero.
ByteArray ToCryptoBinary(const ByteArray& value, bool keepOneZero = true);
// Accepts "urn:oid:1.2.3", "oid:1.2.3", "oid.1.2.3" or the plain dotted form, in any letter case
// and with surrounding blanks.
ByteArray URNStrToOID(const String& text);
// An unknown function gives an empty string here, while the reverse lookup throws.
String MaskGenerationFunctionToURI(int32_t mgf);
int32_t URIToMaskGenerationFunction(const String& uri);

TVrXMLDOMElement* FindChildElementSig(TVrXMLDOMElement* element, const String& localName);
TVrXMLDOMElement* FindChildElementEnc(TVrXMLDOMElement* element, const String& localName);
// The result points into the tree under element and is not a copy, so it must not be deleted by
// the caller. A null element gives null, which lets lookups be chained without a test at each
// step.
TVrXMLDOMElement* FindChildElementXAdES(TVrXMLDOMElement* element, const String& localName, const String& namespaceURI);

// prefix followed by one 32-bit random value modulo 2^31-1 in decimal.
String XMLRandomIdentifier(const String& prefix);

// Adds element under parent, through the formatter when there is one.
void AppendChildElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, TVrXMLCustomFormatter* formatter);
// Adds a text-only child element under parent, through the formatter when there is one.
void AppendTextElement(TVrXMLDOMElement* parent, TVrXMLDOMElement* child, const String& text, TVrXMLTextType textType,
                       TVrXMLCustomFormatter* formatter);
// Saves child and adds its element under parent (through the formatter when there is one).
TVrXMLDOMElement* AppendCustomElement(TVrXMLDOMElement* parent, TVrXMLCustomElement* child, TVrXMLDOMDocument* document,
                                      TVrXMLCustomFormatter* formatter);
// The canonical text of a string as UTF-8.
ByteArray XMLTextToUTF8(const String& text);

}  // namespace vr
