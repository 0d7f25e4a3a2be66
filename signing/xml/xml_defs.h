// Shared vocabulary of the XML units: canonicalization methods, text types, the XML error classes and
// the versioned identifiers of the W3C specifications.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signing/foundation/core/errors.h"

namespace vr {

// Holds what the XML units share: canonicalization methods, error classes and codes, parser limits
// and the versioned identifiers. The error classes differ in type and place in the hierarchy, not
// in behaviour, so a handler for a base class also catches what derives from it. A versioned
// identifier is either complete in itself or built on another one plus an anchor, and IsEqual
// follows that link. The accessor functions hand out const references to shared objects.
enum TVrXMLCanonicalizationMethod : int32_t {
    // Plain saving. The document type writes itself out under this value and stays silent under
    // the others.
    xcmNone = 0,
    xcmCanon = 1,
    xcmCanonComment = 2,
    xcmExclCanon = 3,
    xcmExclCanonComment = 4,
    xcmMinCanon = 5,
    xcmCanon_v1_1 = 6,
    xcmCanonComment_v1_1 = 7,
};

enum TVrXMLTextType : int32_t { ttNormal = 0, ttBase64 = 1 };

// Inherits the base's constructors, so a class made here is thrown with the same arguments as its
// base. The macro is undefined after the list and does not reach the including files.
#define VR_DECLARE_XML_ERROR(Name, Base) \
    class Name : public Base {           \
    public:                              \
        using Base::Base;                \
    };

// Two classes sit a level deeper, under EVrXMLSecurityError, so a handler for them has to come
// before one for EVrXMLSecurityError, and that one before EVrXMLError.
VR_DECLARE_XML_ERROR(EVrXMLError, EVozavaRavazudeError)
VR_DECLARE_XML_ERROR(EVrXMLEncodingError, EVrXMLError)
VR_DECLARE_XML_ERROR(EVrXMLSecurityError, EVrXMLError)
VR_DECLARE_XML_ERROR(EVrXMLAdESError, EVrXMLSecurityError)
VR_DECLARE_XML_ERROR(EVrXMLTransformError, EVrXMLSecurityError)
VR_DECLARE_XML_ERROR(EVrXMLPathError, EVrXMLError)
VR_DECLARE_XML_ERROR(EVrXMLDecryptionError, EVrXMLError)
VR_DECLARE_XML_ERROR(EVrXMLEncryptionError, EVrXMLError)
VR_DECLARE_XML_ERROR(EVrXMLEncryptedDataStructureError, EVrXMLError)
// The DOM exceptions.
VR_DECLARE_XML_ERROR(EXMLDOMIndexSize, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMHierarchyRequest, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMWrongDocument, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMNotFound, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMNotSupported, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMInUseAttribute, EVrXMLError)
VR_DECLARE_XML_ERROR(EXMLDOMSyntax, EVrXMLError)

#undef VR_DECLARE_XML_ERROR

// Error codes of the XML units.
inline constexpr int32_t kXMLErrNotSupported = 724994;
inline constexpr int32_t kXMLErrIndexOutOfBounds = 724995;
inline constexpr int32_t kXMLErrNoElement = 725003;
inline constexpr int32_t kXMLErrInvalidElement = 725009;
inline constexpr int32_t kXMLErrNotFound = 725011;
inline constexpr int32_t kXMLErrInvalidChar = 725022;
inline constexpr int32_t kXMLErrEndOfData = 725023;
inline constexpr int32_t kXMLErrParse = 725042;
inline constexpr int32_t kXMLErrEmptyRoot = 725043;
inline constexpr int32_t kXMLErrEmptyTag = 725044;
inline constexpr int32_t kXMLErrEmptyName = 725045;
inline constexpr int32_t kXMLErrReload = 725046;
inline constexpr int32_t kXMLErrRawData = 725047;
inline constexpr int32_t kXMLErrNoChildren = 725048;
inline constexpr int32_t kXMLErrWrongDocument = 725049;
inline constexpr int32_t kXMLErrDocumentChild = 725050;
inline constexpr int32_t kXMLErrReuse = 725051;
inline constexpr int32_t kXMLErrHierarchy = 725052;
inline constexpr int32_t kXMLErrAttrQuote = 725053;
inline constexpr int32_t kXMLErrIndexSize = 725054;
inline constexpr int32_t kXMLErrCanonEncoding = 725055;
inline constexpr int32_t kXMLErrDefaultPrefix = 725056;
inline constexpr int32_t kXMLErrBadCanonMethod = 725057;
inline constexpr int32_t kXMLErrBase64Encode = 725249;
inline constexpr int32_t kXMLErrBase64Decode = 725250;
inline constexpr int32_t kXMLErrDateTime = 725252;

// Limits on what a document may make the parser do.
inline constexpr int32_t kXMLMaxDepth = 512;                // element nesting
// 1 << 20 is 1,048,576, which an entity of 1,024 characters reaches after 1,024 uses.
inline constexpr int64_t kXMLMaxEntityExpansion = 1 << 20;  // characters produced by entity expansion

// An identifier of a W3C (or related) specification under every name it has been published with.
class TVrVersionURI {
public:
    TVrVersionURI(String defaultVersion, String latestVersion, std::vector<String> versions);
    // The base must not be null, since its names are read at once. It is not owned and must
    // outlive this object, because IsEqual goes back to it.
    TVrVersionURI(const TVrVersionURI* baseURI, const String& anchor);

    bool IsEqual(const String& uri) const;
    const String& DefaultVersion() const { return FDefaultVersion; }
    const String& LatestVersion() const { return FLatestVersion; }

private:
    String FDefaultVersion;
    String FLatestVersion;
    // Searched after one trailing "#" has been taken off the URI asked about, unlike the default
    // and latest names, which are compared as they stand.
    std::vector<String> FVersions;
    // Null for an identifier that is complete in itself; when set, IsEqual delegates to it.
    const TVrVersionURI* FBaseURI = nullptr;
    // Includes its leading "#", as in "#WithComments", and is empty when there is no base.
    String FAnchor;
};

// The first call to one of these builds the whole table; later calls return the same objects, so
// the references may be kept while that table lives.
const TVrVersionURI& XMLEncVersionURI();
const TVrVersionURI& XMLDSigVersionURI();
const TVrVersionURI& XSLTVersionURI();
const TVrVersionURI& XPathVersionURI();
const TVrVersionURI& XPathFilter2VersionURI();
const TVrVersionURI& C14NVersionURI();
const TVrVersionURI& C14NCommentsVersionURI();
const TVrVersionURI& ExclC14NVersionURI();
const TVrVersionURI& ExclC14NCommentsVersionURI();
const TVrVersionURI& C14N11VersionURI();
const TVrVersionURI& C14N11CommentsVersionURI();
const TVrVersionURI& C14N2VersionURI();
const TVrVersionURI& GOSTR3411VersionURI();
const TVrVersionURI& GOSTR341094VersionURI();
const TVrVersionURI& GOSTR34102001VersionURI();
const TVrVersionURI& SOAPEnvelopeVersionURI();

// The namespace the Namespaces in XML recommendation binds to the prefix xml.
inline constexpr const char16_t* kXMLNamespaceURI = u"http://www.w3.org/XML/1998/namespace";
// The XML-Signature namespace.
inline constexpr const char16_t* kXMLDSigNamespaceURI = u"http://www.w3.org/2000/09/xmldsig#";

}  // namespace vr
