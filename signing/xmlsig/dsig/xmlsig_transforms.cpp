// The four concrete transforms.
#include <atomic>

#include "signing/foundation/text/base64.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"
#include "signing/xmlsig/dsig/xmlsig_transform.h"

namespace vr {

namespace {

// Implements the four transforms over three input forms: octets, a node and a node list. Null
// passes data through, base64 decodes text or in old mode encodes, canonicalization writes
// canonical UTF-8, and enveloped signature copies a tree without its signatures. Each run first
// clears the previous result, then stores the new one in the object and returns its kind. Where a
// transform needs nodes but receives octets, it parses them and calls its own node overload, with
// errors rewrapped on the way. The default strict mode is the one piece of changeable state shared
// between objects.
const String kDSig = kXMLDSigNamespaceURI;

// Makes one octet from each 16-bit unit by keeping its low eight bits. Base64 characters are
// ASCII, so for them the low byte is the whole character.
ByteArray LowBytes(const String& s) {
    ByteArray out(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        out[i] = static_cast<uint8_t>(s[i] & 0xFF);
    }
    return out;
}

[[noreturn]] void Base64Failed() {
    throw EVrXMLTransformError(kXMLErrBase64Transform, u"Transform from Base64 failed.");
}

ByteArray Base64Code(const ByteArray& in, bool encode) {
    // Empty input gives empty output and never reaches the codec, in either direction.
    if (in.empty()) {
        return ByteArray();
    }
    int32_t size = 0;
    if (encode) {
        // A first pass with no output buffer just obtains the needed size, which is why its return
        // value is not checked. The second pass writes the data and updates size to the final
        // length.
        Base64Encode(in.data(), static_cast<int32_t>(in.size()), nullptr, size, false);
        ByteArray out(static_cast<size_t>(size));
        if (!Base64Encode(in.data(), static_cast<int32_t>(in.size()), out.data(), size, false)) {
            Base64Failed();
        }
        out.resize(static_cast<size_t>(size));
        return out;
    }
    size = static_cast<int32_t>(in.size());
    // Decoding shrinks the data, four characters giving at most three octets, so the input length
    // plus 3 is ample: 8 characters get an 11-octet buffer and yield at most 6. The final resize
    // cuts the buffer to what was written.
    ByteArray out(static_cast<size_t>(size) + 3);
    size = static_cast<int32_t>(out.size());
    // Zero means success here, while Base64Encode above reports success as true, so the two tests
    // can't be written alike.
    if (Base64Decode(in.data(), static_cast<int32_t>(in.size()), out.data(), size) != 0) {
        Base64Failed();
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

// Gives the text that counts as Base64 input. Comments, processing instructions, other node types
// and null contribute an empty string instead of failing.
String NodeText(TVrXMLDOMNode* n) {
    if (n == nullptr) {
        return String();
    }
    switch (n->GetNodeType()) {
    case ELEMENT_NODE: return GetTextFromXMLElement(static_cast<TVrXMLDOMElement*>(n));
    case TEXT_NODE:
    case CDATA_SECTION_NODE: return n->GetNodeValue();
    default: return String();
    }
}

// Runs a node transformation over octets parsed into a document; handled errors become 725514.
template <class F>
void OverParsedData(const char16_t* name, F run) {
    try {
        run();
    } catch (...) {
        // Has to come before the wrapping below, so that an error which must not be converted
        // leaves with its own type.
        RethrowIfNotRecoverable();
        String message;
        try {
            // Rethrows the current exception inside a second try merely to learn its type and read
            // the message. Anything not derived from Exception isn't caught here and leaves the
            // function unwrapped.
            throw;
        } catch (const Exception& e) {
            message = e.Message();
        }
        throw EVrXMLTransformError(kXMLErrTransformBinary, u"Cann't apply %s transform to binary data. (%s)",
                                   String(name), message);
    }
}

// A function-local static is set up on first use, so it is ready even if a transform is built
// during static initialisation elsewhere. Being atomic, it can be read and changed from several
// threads. It starts as true, meaning strict.
std::atomic<bool>& DefaultStrictMode() {
    static std::atomic<bool> mode{true};
    return mode;
}

}  // namespace

// ----- null -----------------------------------------------------------------------------------------

TVrXMLNullTransform::TVrXMLNullTransform() {
    FTransformAlgorithmURI = Class().GetDefaultTransformAlgorithmURI();
    InitProperties(tpConcatenate | tpC14NCommutative);
}

const TVrXMLTransformClass& TVrXMLNullTransform::Class() {
    // The static object gives the class one fixed address, which ConcatTransforms compares. The
    // lambdas capture nothing, so they convert to the plain function pointers the struct holds.
    static const TVrXMLTransformClass c{"TVrXMLNullTransform", [] { return kDSig + u"null"; },
                                        [](const String& a) { return a == kDSig + u"null"; },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLNullTransform();
                                        }};
    return c;
}

TVrXMLTransform* TVrXMLNullTransform::Clone() {
    // The constructor sets the properties again, so the identifier is all that needs copying.
    // Results of an earlier run are not carried over.
    auto* t = new TVrXMLNullTransform();
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    return t;
}

bool TVrXMLNullTransform::ConcatTransforms(TVrXMLTransform* transform) {
    // Two pass-through steps equal one, so merging needs no change to this object.
    return transform != nullptr && &transform->ClassRef() == &Class();
}

TSgTransformedDataType TVrXMLNullTransform::TransformData(const ByteArray& data) {
    // Clears before copying, so data must not refer to this transform's own TransformedData.
    ClearData();
    FTransformedData = data;
    return tdtBinary;
}

TSgTransformedDataType TVrXMLNullTransform::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) {
    ClearData();
    if (node != nullptr) {
        FTransformedNode.reset(node->CloneNode(true));
        // The deep copy has no parent, so the original parent is remembered as its context unless
        // the caller supplied one.
        FReferenceNode = reference != nullptr ? reference : node->ParentNode();
    }
    return tdtNode;
}

TSgTransformedDataType TVrXMLNullTransform::TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) {
    ClearData();
    // For a null or empty list FTransformedNodes stays null although tdtNodes is still returned.
    if (nodes != nullptr && nodes->GetLength() > 0) {
        // The list is set on the parent of the first item and the nodes aren't copied, so the
        // source tree must outlive this result.
        FTransformedNodes = std::make_unique<TVrXMLDOMNodeList>(nodes->GetItem(0)->ParentNode(), false);
        FReferenceNodes = reference;
    }
    return tdtNodes;
}

// ----- base64 ---------------------------------------------------------------------------------------

TVrXMLBase64Transform::TVrXMLBase64Transform() { FTransformAlgorithmURI = Class().GetDefaultTransformAlgorithmURI(); }

const TVrXMLTransformClass& TVrXMLBase64Transform::Class() {
    static const TVrXMLTransformClass c{"TVrXMLBase64Transform", [] { return kDSig + u"base64"; },
                                        [](const String& a) { return a == kDSig + u"base64"; },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLBase64Transform();
                                        }};
    return c;
}

TVrXMLTransform* TVrXMLBase64Transform::Clone() {
    auto* t = new TVrXMLBase64Transform();
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    // Without this a clone of an old-mode transform would decode where the original encodes.
    t->FOldMode = FOldMode;
    return t;
}

TSgTransformedDataType TVrXMLBase64Transform::TransformData(const ByteArray& data) {
    ClearData();
    // FOldMode is passed as the encode flag. Normally the text TWFu becomes the octets of Man; in
    // old mode Man becomes TWFu.
    FTransformedData = Base64Code(data, FOldMode);
    return tdtBinary;
}

TSgTransformedDataType TVrXMLBase64Transform::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) {
    ClearData();
    // Old mode serialises the whole node, markup included, and encodes that. The normal mode
    // ignores markup and context and decodes just the text.
    FTransformedData = FOldMode ? Base64Code(TransformNodeToData(node, reference, xcmCanon), true)
                                : Base64Code(LowBytes(NodeText(node)), false);
    return tdtBinary;
}

TSgTransformedDataType TVrXMLBase64Transform::TransformData(TVrXMLDOMNodeList* nodes,
                                                            const TVrXMLNodeArray& reference) {
    ClearData();
    if (FOldMode) {
        FTransformedData = Base64Code(TransformNodesToData(nodes, &reference, xcmCanon, String()), true);
        return tdtBinary;
    }
    String text;
    // The pieces are joined before decoding because a group of four characters may be split
    // between nodes: TW and Fu together give Man, which decoding them apart wouldn't ensure. A
    // null list leaves the text empty, and so the result.
    for (int32_t i = 0; nodes != nullptr && i < nodes->GetLength(); ++i) {
        text += NodeText(nodes->GetItem(i));
    }
    FTransformedData = Base64Code(LowBytes(text), false);
    return tdtBinary;
}

// ----- canonicalization -----------------------------------------------------------------------------

TVrXMLC14NTransform::TVrXMLC14NTransform(TVrXMLCanonicalizationMethod method) {
    InitProperties(tpConcatenate | tpC14NCommutative);
    // Goes through the setter so that a bad method throws during construction and the identifier
    // matches from the start.
    SetCanonicalizationMethod(method);
    FInclNSPrefixList.clear();
}

String TVrXMLC14NTransform::MethodURI(TVrXMLCanonicalizationMethod method) {
    switch (method) {
    case xcmCanon: return u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
    case xcmCanonComment: return u"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
    case xcmExclCanon: return u"http://www.w3.org/2001/10/xml-exc-c14n#";
    case xcmExclCanonComment: return u"http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
    case xcmMinCanon: return kDSig + u"minimal";
    case xcmCanon_v1_1: return u"http://www.w3.org/2006/12/xml-c14n11";
    case xcmCanonComment_v1_1: return u"http://www.w3.org/2006/12/xml-c14n11#WithComments";
    // A value outside the cases, xcmNone among them, has no identifier and gives an empty string.
    default: return String();
    }
}

namespace {

// The methods in the order in which an identifier is tested.
TVrXMLCanonicalizationMethod MethodOfURI(const String& a, bool& found) {
    // Success is reported separately from the method; an unknown identifier returns xcmNone with
    // found set to false.
    found = true;
    if (C14NVersionURI().IsEqual(a)) return xcmCanon;
    if (C14NCommentsVersionURI().IsEqual(a)) return xcmCanonComment;
    if (C14N11VersionURI().IsEqual(a)) return xcmCanon_v1_1;
    if (C14N11CommentsVersionURI().IsEqual(a)) return xcmCanonComment_v1_1;
    if (a == kDSig + u"minimal") return xcmMinCanon;
    if (ExclC14NVersionURI().IsEqual(a)) return xcmExclCanon;
    if (ExclC14NCommentsVersionURI().IsEqual(a)) return xcmExclCanonComment;
    found = false;
    return xcmNone;
}

}  // namespace

const TVrXMLTransformClass& TVrXMLC14NTransform::Class() {
    static const TVrXMLTransformClass c{"TVrXMLC14NTransform", [] { return MethodURI(xcmCanon); },
                                        [](const String& a) {
                                            // Uses the same lookup as LoadFromXML, so an
                                            // identifier accepted by the class reference is also
                                            // one that loading understands.
                                            bool found = false;
                                            MethodOfURI(a, found);
                                            return found;
                                        },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLC14NTransform();
                                        }};
    return c;
}

void TVrXMLC14NTransform::SetCanonicalizationMethod(TVrXMLCanonicalizationMethod value) {
    // Relies on the enum order, with xcmNone below the usable methods and xcmCanonComment_v1_1 as
    // the last of them. A method added after that one would be refused until this bound moves.
    if (value <= xcmNone || value > xcmCanonComment_v1_1) {
        throw EVrXMLTransformError(kXMLErrBadCanonMethod, u"Bad canonicalization method.");
    }
    FCanonicalizationMethod = value;
    // A switch from exclusive to inclusive and back therefore ends with an empty prefix list, not
    // with the old one.
    if (!IsExclusive()) {
        FInclNSPrefixList.clear();
    }
    FTransformAlgorithmURI = MethodURI(value);
}

void TVrXMLC14NTransform::SetInclusiveNamespacesPrefixList(const String& value) {
    if (!IsExclusive()) {
        throw EVrXMLTransformError(kXMLErrPrefixList,
                                   u"Canonicalization method doesn't support InclusiveNamespaces PrefixList.");
    }
    FInclNSPrefixList = value;
}

void TVrXMLC14NTransform::Clear() {
    TVrXMLTransform::Clear();
    FCanonicalizationMethod = xcmCanon;
    FInclNSPrefixList.clear();
}

void TVrXMLC14NTransform::LoadFromXML(TVrXMLDOMElement* element) {
    // Resets first, so nothing from an earlier load, such as a prefix list, remains when this one
    // fails or has no list.
    Clear();
    if (element == nullptr) {
        throw EVrXMLTransformError(kXMLErrNoElement, kXMLMsgNoElement);
    }
    bool found = false;
    const TVrXMLCanonicalizationMethod m = MethodOfURI(element->GetAttribute(u"Algorithm"), found);
    if (!found) {
        throw EVrXMLTransformError(kXMLErrBadTransform, u"Bad transform algorithm.");
    }
    SetCanonicalizationMethod(m);
    // The prefix list belongs to the exclusive methods, so the children are examined for these
    // alone.
    if (!IsExclusive()) {
        return;
    }
    FXMLElement = element;
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Indentation and comments between the children carry no settings and are skipped.
        if (c->GetNodeType() == TEXT_NODE || c->GetNodeType() == COMMENT_NODE) {
            continue;
        }
        // Matches on local name and namespace, so the prefix used in the document doesn't matter.
        // Should the element occur twice, the later list replaces the earlier one.
        if (c->GetNodeType() == ELEMENT_NODE && c->GetLocalName() == u"InclusiveNamespaces" &&
            c->GetNamespaceURI() == kXMLExclC14NNamespaceURI) {
            FInclNSPrefixList = static_cast<TVrXMLDOMElement*>(c)->GetAttribute(u"PrefixList");
            continue;
        }
        // An unknown child is an error and not ignored, because it could hold a parameter that
        // changes the output.
        throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
    }
}

TVrXMLDOMElement* TVrXMLC14NTransform::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMElement* e = TVrXMLTransform::SaveToXML(document, formatter);
    // An empty list is left out altogether, and loading an element without that child gives an
    // empty list again, so saving and loading agree.
    if (IsExclusive() && !FInclNSPrefixList.empty()) {
        TVrXMLDOMElement* inc = document->CreateElementNS(kXMLExclC14NNamespaceURI, u"InclusiveNamespaces");
        AddPrefixes(inc, FExclCanonPrefix, kXMLExclC14NNamespaceURI);
        inc->SetAttribute(u"PrefixList", FInclNSPrefixList);
        AppendChildElement(e, inc, formatter);
    }
    return e;
}

TVrXMLTransform* TVrXMLC14NTransform::Clone() {
    auto* t = new TVrXMLC14NTransform(FCanonicalizationMethod);
    // Copied after construction because the constructor has just written the standard identifier,
    // and a caller may have set another.
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    t->FInclNSPrefixList = FInclNSPrefixList;
    t->FExclCanonPrefix = FExclCanonPrefix;
    return t;
}

bool TVrXMLC14NTransform::ConcatTransforms(TVrXMLTransform* transform) {
    // The address test must precede the cast below, which is valid only for an object of this very
    // class.
    if (transform == nullptr || &transform->ClassRef() != &Class()) {
        return false;
    }
    auto* b = static_cast<TVrXMLC14NTransform*>(transform);
    const TVrXMLCanonicalizationMethod bm = b->FCanonicalizationMethod;
    // Plain xcmCanon in the argument decides the result whatever the current method is. The prefix
    // list goes too, since it has meaning just for exclusive methods.
    if (bm == xcmCanon) {
        FCanonicalizationMethod = xcmCanon;
        FInclNSPrefixList.clear();
        return true;
    }
    // Otherwise the current method decides which partners it can absorb. For example, xcmCanon
    // with xcmCanonComment becomes xcmCanonComment, while xcmCanon with xcmExclCanon returns false
    // and changes nothing.
    switch (FCanonicalizationMethod) {
    case xcmCanon:
        if (bm != xcmCanonComment) return false;
        FCanonicalizationMethod = xcmCanonComment;
        FInclNSPrefixList.clear();
        return true;
    case xcmCanonComment:
        if (bm != xcmCanonComment) return false;
        FInclNSPrefixList.clear();
        return true;
    case xcmExclCanon:
    case xcmExclCanonComment:
        // Exclusive methods merge just with the same method, as a difference in comment handling
        // would change the output. Their lists are joined with a space: ds and xs become ds xs.
        if (bm != FCanonicalizationMethod) return false;
        if (!b->FInclNSPrefixList.empty()) {
            FInclNSPrefixList += u" " + b->FInclNSPrefixList;
        }
        return true;
    // The minimal method gives way to its partner and takes over that partner's prefix list as
    // well.
    case xcmMinCanon:
        if (bm != xcmNone) {
            FCanonicalizationMethod = bm;
            FInclNSPrefixList = b->FInclNSPrefixList;
        }
        return true;
    case xcmNone:
        FCanonicalizationMethod = bm;
        FInclNSPrefixList = b->FInclNSPrefixList;
        return true;
    case xcmCanon_v1_1:
        if (bm != xcmCanonComment_v1_1) return false;
        FCanonicalizationMethod = xcmCanonComment_v1_1;
        FInclNSPrefixList.clear();
        return true;
    case xcmCanonComment_v1_1:
        if (bm != xcmCanonComment_v1_1) return false;
        FInclNSPrefixList.clear();
        return true;
    }
    return false;
}

TSgTransformedDataType TVrXMLC14NTransform::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) {
    ClearData();
    // A null node yields empty octets and the binary tag, not an error.
    if (node == nullptr) {
        return tdtBinary;
    }
    String text;
    // The exclusive form takes its namespace settings from the prefix list, so the reference node
    // isn't passed. The inclusive form of an element does receive it, since namespaces in scope
    // around the element can belong in the output. Other node types use the plain call.
    if (IsExclusive()) {
        text = node->GetOuterXMLCanonical(FCanonicalizationMethod, FInclNSPrefixList);
    } else if (node->GetNodeType() == ELEMENT_NODE) {
        text = static_cast<TVrXMLDOMElement*>(node)->GetOuterXMLCanonical(FCanonicalizationMethod, reference);
    } else {
        text = node->GetOuterXMLCanonical(FCanonicalizationMethod);
    }
    // Canonical XML is defined as UTF-8, so the text is converted before it is stored.
    FTransformedData = XMLTextToUTF8(text);
    return tdtBinary;
}

TSgTransformedDataType TVrXMLC14NTransform::TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) {
    ClearData();
    if (nodes != nullptr) {
        FTransformedData = TransformNodesToData(nodes, &reference, FCanonicalizationMethod, FInclNSPrefixList);
    }
    return tdtBinary;
}

TSgTransformedDataType TVrXMLC14NTransform::TransformData(const ByteArray& data) {
    ClearData();
    OverParsedData(u"C14N", [&] {
        std::unique_ptr<TVrXMLDOMDocument> doc = LoadDocumentFromData(data);
        ByteArray out;
        // The node overload leaves its octets in FTransformedData. They are copied out, the state
        // is cleared and they are put back, so nothing but octets remains once the local document
        // is destroyed.
        TransformData(doc->DocumentElement(), nullptr);
        out = FTransformedData;
        ClearData();
        FTransformedData = std::move(out);
    });
    return tdtBinary;
}

// ----- enveloped signature --------------------------------------------------------------------------

TVrXMLEnvelopedSignatureTransform::TVrXMLEnvelopedSignatureTransform() : FStrictMode(DefaultStrictMode()) {
    FTransformAlgorithmURI = Class().GetDefaultTransformAlgorithmURI();
    InitProperties(tpConcatenate | tpC14NCommutative);
}

const TVrXMLTransformClass& TVrXMLEnvelopedSignatureTransform::Class() {
    static const TVrXMLTransformClass c{"TVrXMLEnvelopedSignatureTransform",
                                        [] { return kDSig + u"enveloped-signature"; },
                                        [](const String& a) { return a == kDSig + u"enveloped-signature"; },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLEnvelopedSignatureTransform();
                                        }};
    return c;
}

bool TVrXMLEnvelopedSignatureTransform::GetDefaultStrictMode() { return DefaultStrictMode(); }
void TVrXMLEnvelopedSignatureTransform::SetDefaultStrictMode(bool value) { DefaultStrictMode() = value; }

TVrXMLTransform* TVrXMLEnvelopedSignatureTransform::Clone() {
    auto* t = new TVrXMLEnvelopedSignatureTransform();
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    // Strict mode finds its own signature by climbing from this element, so the clone needs it to
    // remove the same signature as the original.
    t->FXMLElement = FXMLElement;
    t->FStrictMode = FStrictMode;
    t->FCurrentSignature = FCurrentSignature;
    return t;
}

bool TVrXMLEnvelopedSignatureTransform::ConcatTransforms(TVrXMLTransform* transform) {
    return transform != nullptr && &transform->ClassRef() == &Class();
}

// Compares local name and namespace, so a signature is recognised under any prefix, and an element
// called Signature from another namespace is left alone.
bool TVrXMLEnvelopedSignatureTransform::IsSignature(TVrXMLDOMNode* node) const {
    return node->GetNodeType() == ELEMENT_NODE && node->GetLocalName() == u"Signature" &&
           node->GetNamespaceURI() == kDSig;
}

bool TVrXMLEnvelopedSignatureTransform::IsCurrentSignature(TVrXMLDOMNode* node) const {
    // Climbs from the transform's own element to the root, looking for the node among its
    // ancestors. In the usual nesting Signature, SignedInfo, Reference, Transforms, Transform, the
    // signature is reached after four steps. A transform not loaded from XML has no such element,
    // so FCurrentSignature decides.
    for (TVrXMLDOMNode* n = FXMLElement; n != nullptr; n = n->ParentNode()) {
        if (n == node) {
            return true;
        }
    }
    return node == FCurrentSignature;
}

bool TVrXMLEnvelopedSignatureTransform::IsToRemove(TVrXMLDOMNode* node) const {
    // The signature test comes first because IsCurrentSignature is also true for ordinary
    // ancestors, such as the document's root element, which must stay.
    return IsSignature(node) && (!FStrictMode || IsCurrentSignature(node));
}

// A read-only search that stops at the first match, letting callers choose between passing nodes
// on and making a filtered copy.
bool TVrXMLEnvelopedSignatureTransform::HasSignature(TVrXMLDOMNode* node) const {
    if (node == nullptr) {
        return false;
    }
    if (IsSignature(node)) {
        return !FStrictMode || IsCurrentSignature(node);
    }
    for (TVrXMLDOMNode* c = node->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (c->GetNodeType() == ELEMENT_NODE && HasSignature(c)) {
            return true;
        }
    }
    return false;
}

TVrXMLDOMNode* TVrXMLEnvelopedSignatureTransform::CloneWithoutSignature(TVrXMLDOMNode* node) {
    if (node == nullptr || IsToRemove(node)) {
        return nullptr;
    }
    // The node is copied without children, which are then added one by one so that signatures can
    // be left out. The unique pointer frees the partial copy if a later step throws.
    std::unique_ptr<TVrXMLDOMNode> copy(node->CloneNode(false));
    for (TVrXMLDOMNode* c = node->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Signatures are elements, so just the element children need filtering; text, comments and
        // the like are copied whole. A root holding a, a removable signature and b ends up with a
        // and b in that order.
        TVrXMLDOMNode* cc = c->GetNodeType() == ELEMENT_NODE ? CloneWithoutSignature(c) : c->CloneNode(true);
        if (cc != nullptr) {
            copy->AppendChild(cc, true);
        }
    }
    return copy.release();
}

TVrXMLDOMNode* TVrXMLEnvelopedSignatureTransform::TransformNode(TVrXMLDOMNode* node) {
    if (node == nullptr) {
        return nullptr;
    }
    if (node->GetNodeType() == ELEMENT_NODE && HasSignature(node)) {
        // Without a signature to remove, the simple deep copy below does the job and no recursion
        // of our own is needed.
        return CloneWithoutSignature(node);
    }
    return node->CloneNode(true);
}

TSgTransformedDataType TVrXMLEnvelopedSignatureTransform::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) {
    ClearData();
    if (node == nullptr) {
        return tdtNode;
    }
    // The top element of a document with no given context stands for the whole document, so the
    // comments and processing instructions beside it are included. The result is then a node list
    // tagged tdtNodes, so callers must go by the returned tag and not by the overload they called.
    if (reference == nullptr && node->ParentNode() != nullptr && node->ParentNode()->GetNodeType() == DOCUMENT_NODE) {
        TVrXMLDOMNodeList children(node->ParentNode(), false);
        // The empty array makes every child fall back to its own parent, the document, as context.
        return TransformData(&children, TVrXMLNodeArray());
    }
    FTransformedNode.reset(TransformNode(node));
    FReferenceNode = reference != nullptr ? reference : node->ParentNode();
    return tdtNode;
}

TSgTransformedDataType TVrXMLEnvelopedSignatureTransform::TransformData(TVrXMLDOMNodeList* nodes,
                                                                        const TVrXMLNodeArray& reference) {
    ClearData();
    if (nodes == nullptr || nodes->GetLength() == 0) {
        return tdtNodes;
    }
    TVrXMLDOMNode* first = nodes->GetItem(0);
    const int32_t n = nodes->GetLength();
    bool removes = false;
    for (int32_t i = 0; i < n && !removes; ++i) {
        TVrXMLDOMNode* item = nodes->GetItem(i);
        // Looks ahead over the items before anything is built, because a single removable
        // signature decides between sharing the nodes and copying them.
        removes = item->GetNodeType() == ELEMENT_NODE && HasSignature(item);
    }
    // Sharing needs a parent to build the list on; a detached first node takes the copying path
    // even if nothing is to be removed.
    if (!removes && first->ParentNode() != nullptr) {
        // Nothing to remove: the nodes themselves are passed on (no copy of the document); the
        // transforms after this one and the final canonicalisation only read them.
        FTransformedNodes = std::make_unique<TVrXMLDOMNodeList>(first->ParentNode(), false);
        FReferenceNodes.assign(static_cast<size_t>(n), nullptr);
        for (int32_t i = 0; i < n; ++i) {
            // A reference array shorter than the list is allowed: items beyond its end use their
            // own parent. With 3 nodes and 1 reference, items 1 and 2 do so.
            FReferenceNodes[static_cast<size_t>(i)] = static_cast<size_t>(i) < reference.size()
                                                          ? reference[static_cast<size_t>(i)]
                                                          : nodes->GetItem(i)->ParentNode();
        }
        return tdtNodes;
    }
    // In the DOM a document node has no owner document, so it has to serve as its own factory.
    TVrXMLDOMDocument* doc =
        first->GetNodeType() == DOCUMENT_NODE ? static_cast<TVrXMLDOMDocument*>(first) : first->OwnerDocument();
    // A temporary parent for the copies. It is not attached to the document here, so the source
    // tree keeps its shape.
    TVrXMLDOMElement* holder = doc->CreateElementNS(String(), u" ");
    FTransformedNodes = std::make_unique<TVrXMLDOMNodeList>(holder, true);
    // Entry k of the context nodes belongs to child k of the holder: an item removed whole (a signature
    // in the list itself) takes its entry with it, or every later item would be written in the context
    // of the one before it.
    const int32_t count = nodes->GetLength();
    FReferenceNodes.clear();
    FReferenceNodes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TVrXMLDOMNode* item = nodes->GetItem(i);
        // TransformNode returns null for an item removed whole, and then neither a child nor a
        // context entry is added. From items A, signature, B the holder gets A and B, with the
        // contexts of A and B at 0 and 1.
        if (TVrXMLDOMNode* copy = TransformNode(item)) {
            holder->AppendChild(copy, true);
            FReferenceNodes.push_back(static_cast<size_t>(i) < reference.size() ? reference[static_cast<size_t>(i)]
                                                                                : item->ParentNode());
        }
    }
    return tdtNodes;
}

TSgTransformedDataType TVrXMLEnvelopedSignatureTransform::TransformData(const ByteArray& data) {
    ClearData();
    // Dropped after ClearData, because results of the previous run may still point into the old
    // document.
    FLoadedDocument.reset();
    OverParsedData(u"Enveloped Signature", [&] {
        // Stored in the object and not in a local variable: when nothing is removed, the result
        // refers to the nodes of this document directly.
        FLoadedDocument = LoadDocumentFromData(data);
        TransformData(FLoadedDocument->DocumentElement(), nullptr);
    });
    // The parsed top element has the document as parent and no reference is given, so the node
    // overload takes its list path, and tdtNodes is the matching tag.
    return tdtNodes;
}

}  // namespace vr
