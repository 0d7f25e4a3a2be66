// The transform framework: the transform base, the class registry, the transform chain with its
// optimiser and runner, and the routines that turn nodes into canonical octets. Concrete transforms:
// null, base64, canonicalization and enveloped signature.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/foundation/core/bytes.h"
#include "signing/xml/xml_dom.h"
#include "signing/xml/xml_nsmap.h"

namespace vr {

// Declares a framework in which a transform takes octets, one node or a node list, stores the
// outcome in itself and returns a tag saying which kind of result to read. A chain owns transforms
// in order, runs them and yields octets, using a canonicalization method to serialise nodes.
// Context nodes travel beside the data, because a copied node has lost the parents whose
// namespaces it may need. Class references link an algorithm identifier to a factory, so a chain
// can be built from XML. A result lives inside its transform until the next run, so read or copy
// it before reusing the object.
enum TSgTransformedDataType : uint8_t { tdtBinary, tdtNode, tdtNodes };
// Bit flags joined with OR. The null, canonicalization and enveloped signature transforms set both
// (1 | 2 = 3), while base64 leaves the value at 0.
enum TSgTransformProperty : uint8_t { tpConcatenate = 1, tpC14NCommutative = 2 };
using TSgTransformProperties = uint8_t;
using TVrXMLNodeArray = std::vector<TVrXMLDOMNode*>;

class TVrXMLTransform;

// A class reference: what the registry keeps and the chain loader instantiates.
struct TVrXMLTransformClass {
    // ConcatTransforms tells classes apart by the address of this struct, so a class must hand out
    // one static instance and not copies of it.
    const char* name;
    String (*GetDefaultTransformAlgorithmURI)();
    // May accept more identifiers than the default one: the canonicalization class answers true
    // for seven methods but names a single default.
    bool (*IsTransformAlgorithmSupported)(const String& algorithm);
    // Returns a plain pointer from new, which the caller has to take over.
    TVrXMLTransform* (*Create)();
};

// The tag returned by TransformData selects the accessor: tdtBinary means TransformedData, tdtNode
// means TransformedNode with ReferenceNode, and tdtNodes means TransformedNodes with
// ReferenceNodes. Null input still returns a tag, so the node accessors can be null after a normal
// return.
class TVrXMLTransform : public TVrXMLCustomElement {
public:
    TVrXMLTransform() = default;
    ~TVrXMLTransform() override;

    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;
    // The concrete transforms call this at the start of a run, so pointers obtained from the
    // accessors earlier must not be used afterwards.
    virtual void ClearData();
    // The caller owns the copy. A class that doesn't override this returns null, which the caller
    // has to allow for.
    virtual TVrXMLTransform* Clone() { return nullptr; }
    // True means this object now stands for both transforms and may have changed its own settings;
    // the argument is neither deleted nor modified by the overrides here. False leaves both as
    // they were.
    virtual bool ConcatTransforms(TVrXMLTransform*) { return false; }
    virtual const TVrXMLTransformClass& ClassRef() const = 0;
    virtual TSgTransformedDataType TransformData(const ByteArray& data) = 0;
    // The reference is the node in whose context the data is to be written. The null and enveloped
    // signature transforms fall back to the node's own parent when it is null.
    virtual TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) = 0;
    // Entry i of the reference array belongs to item i of the list.
    virtual TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) = 0;

    const String& TransformAlgorithmURI() const { return FTransformAlgorithmURI; }
    // Replaces the identifier text alone. A canonicalization transform keeps its method;
    // SetCanonicalizationMethod is the call that changes method and identifier together.
    void SetTransformAlgorithmURI(const String& value) { FTransformAlgorithmURI = value; }
    TSgTransformProperties TransformProperties() const { return FTransformProperties; }
    const ByteArray& TransformedData() const { return FTransformedData; }
    TVrXMLDOMNode* TransformedNode() const { return FTransformedNode.get(); }
    TVrXMLDOMNodeList* TransformedNodes() const { return FTransformedNodes.get(); }
    TVrXMLDOMNode* ReferenceNode() const { return FReferenceNode; }
    const TVrXMLNodeArray& ReferenceNodes() const { return FReferenceNodes; }

protected:
    // ClearData empties the results only: a transform run on its own keeps its identifier and properties,
    // so it still saves and optimises as what it is afterwards.
    void InitProperties(TSgTransformProperties props) { FTransformProperties = props; }

    String FTransformAlgorithmURI;
    TSgTransformProperties FTransformProperties = 0;
    ByteArray FTransformedData;
    // Owned by the transform, and normally a detached copy, so later changes to the source tree
    // don't reach it.
    std::unique_ptr<TVrXMLDOMNode> FTransformedNode;
    std::unique_ptr<TVrXMLDOMNodeList> FTransformedNodes;
    // Borrowed from the source tree, as are the entries of FReferenceNodes, so that tree must
    // outlive the result.
    TVrXMLDOMNode* FReferenceNode = nullptr;
    TVrXMLNodeArray FReferenceNodes;
    // Keeps a document parsed from octets alive, since the resulting node list and context nodes
    // can point straight into it.
    std::unique_ptr<TVrXMLDOMDocument> FLoadedDocument;
};

class TVrXMLUnsupportedTransform : public TVrXMLTransform {
public:
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLTransform::SaveToXML;
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;
};

void RegisterTransformClass(const TVrXMLTransformClass& cls);
void UnregisterTransformClass(const TVrXMLTransformClass& cls);
const TVrXMLTransformClass* FindTransformClass(const String& algorithm);

// The unique pointers in FTransforms make the chain the owner of its transforms, and their
// position in the vector is their order. A transform must therefore not sit in two chains;
// CloneTransforms gives a second chain its own objects.
class TVrXMLTransformChain : public TVrXMLCustomElement {
public:
    explicit TVrXMLTransformChain(String namespaceURI = String()) : FNamespaceURI(std::move(namespaceURI)) {}
    ~TVrXMLTransformChain() override;

    int32_t Add(TVrXMLTransform* transform);
    void Insert(int32_t index, TVrXMLTransform* transform);
    void Delete(int32_t index);
    // The pointer is lent: the chain still owns the transform.
    TVrXMLTransform* GetTransform(int32_t index) const;
    int32_t IndexOf(const TVrXMLTransform* transform) const;
    int32_t Count() const { return static_cast<int32_t>(FTransforms.size()); }
    bool IsEmpty() const { return FTransforms.empty(); }
    void Clear() override;
    int32_t AddCanonicalizationTransform(TVrXMLCanonicalizationMethod method);
    int32_t AddEnvelopedSignatureTransform();
    TVrXMLTransformChain* CloneTransforms(const String& namespaceURI) const;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLCustomElement::SaveToXML;

    // The method is needed because a chain can end with nodes, and these have to be serialised
    // before octets can be returned.
    ByteArray TransformData(const ByteArray& data, TVrXMLCanonicalizationMethod method);
    ByteArray TransformData(TVrXMLDOMNode* node, TVrXMLCanonicalizationMethod method);
    ByteArray TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode, TVrXMLCanonicalizationMethod method);
    ByteArray TransformData(TVrXMLDOMNodeList* nodes, TVrXMLCanonicalizationMethod method);
    ByteArray TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& referenceNodes,
                            TVrXMLCanonicalizationMethod method);
    // The node's transformed octets handed to sink in blocks as they are made (a digest reads them so),
    // never held whole where the last step writes them itself.
    void TransformData(TVrXMLDOMNode* node, TVrXMLCanonicalizationMethod method, const TVrXMLByteSink& sink);
    void TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode, TVrXMLCanonicalizationMethod method,
                       const TVrXMLByteSink& sink);

protected:
    // Const, so the list of this chain stays as configured and the optimised form is a separate
    // chain.
    TVrXMLTransformChain* OptimizeTransformChain() const;

private:
    // With a sink, the output goes to it and the result is empty.
    ByteArray Run(const ByteArray* data, TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode, TVrXMLDOMNodeList* nodes,
                  const TVrXMLNodeArray* referenceNodes, TVrXMLCanonicalizationMethod method,
                  const TVrXMLByteSink* sink = nullptr);

    String FNamespaceURI;
    std::vector<std::unique_ptr<TVrXMLTransform>> FTransforms;
};

ByteArray TransformNodeToData(TVrXMLDOMNode* node, TVrXMLDOMNode* referenceNode, TVrXMLCanonicalizationMethod method);
// With a sink, the octets go to it as they are made and the result is empty.
ByteArray TransformNodesToData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray* referenceNodes,
                               TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                               const TVrXMLByteSink* sink = nullptr);
// Nodes taken from the document die with it. The canonicalization transform needs it just while
// producing octets, whereas the enveloped signature transform stores it in FLoadedDocument.
std::unique_ptr<TVrXMLDOMDocument> LoadDocumentFromData(const ByteArray& data);

// ---------------------------------------------------------------------------------------------------

class TVrXMLNullTransform : public TVrXMLTransform {
public:
    TVrXMLNullTransform();
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    bool ConcatTransforms(TVrXMLTransform* transform) override;
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;
};

class TVrXMLBase64Transform : public TVrXMLTransform {
public:
    TVrXMLBase64Transform();
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;
    bool OldMode() const { return FOldMode; }
    void SetOldMode(bool value) { FOldMode = value; }

private:
    // Chooses the direction: false decodes Base64 text into octets, true encodes the canonical
    // form or the given octets into Base64.
    bool FOldMode = false;
};

// Method, identifier and prefix list depend on one another. SetCanonicalizationMethod writes the
// identifier to match the method and drops the prefix list when the method isn't exclusive, so set
// the method first and the list second.
class TVrXMLC14NTransform : public TVrXMLTransform {
public:
    explicit TVrXMLC14NTransform(TVrXMLCanonicalizationMethod method = xcmCanon);
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    static String MethodURI(TVrXMLCanonicalizationMethod method);
    void Clear() override;
    void LoadFromXML(TVrXMLDOMElement* element) override;
    TVrXMLDOMElement* SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) override;
    using TVrXMLTransform::SaveToXML;
    TVrXMLTransform* Clone() override;
    bool ConcatTransforms(TVrXMLTransform* transform) override;
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;

    TVrXMLCanonicalizationMethod CanonicalizationMethod() const { return FCanonicalizationMethod; }
    // Throws for xcmNone and for values beyond the last known method, before changing any field.
    void SetCanonicalizationMethod(TVrXMLCanonicalizationMethod value);
    const String& InclusiveNamespacesPrefixList() const { return FInclNSPrefixList; }
    // Throws unless the current method is one of the two exclusive ones.
    void SetInclusiveNamespacesPrefixList(const String& value);
    const String& ExclusiveCanonicalizationPrefix() const { return FExclCanonPrefix; }
    void SetExclusiveCanonicalizationPrefix(const String& value) { FExclCanonPrefix = value; }

private:
    bool IsExclusive() const {
        return FCanonicalizationMethod == xcmExclCanon || FCanonicalizationMethod == xcmExclCanonComment;
    }
    TVrXMLCanonicalizationMethod FCanonicalizationMethod = xcmCanon;
    String FInclNSPrefixList;
    // Namespace prefix for the InclusiveNamespaces child on saving. Clear doesn't reset it, so a
    // caller's choice survives LoadFromXML.
    String FExclCanonPrefix = u"ec";
};

class TVrXMLEnvelopedSignatureTransform : public TVrXMLTransform {
public:
    TVrXMLEnvelopedSignatureTransform();
    static const TVrXMLTransformClass& Class();
    const TVrXMLTransformClass& ClassRef() const override { return Class(); }
    TVrXMLTransform* Clone() override;
    bool ConcatTransforms(TVrXMLTransform* transform) override;
    TSgTransformedDataType TransformData(const ByteArray& data) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) override;
    TSgTransformedDataType TransformData(TVrXMLDOMNodeList* nodes, const TVrXMLNodeArray& reference) override;
    // The copy of a node without the signatures to remove (nil for nil).
    TVrXMLDOMNode* TransformNode(TVrXMLDOMNode* node);

    static bool GetDefaultStrictMode();
    // Read once by the constructor, so a change affects transforms created later and not those
    // that already exist.
    static void SetDefaultStrictMode(bool value);
    bool StrictMode() const { return FStrictMode; }
    void SetStrictMode(bool value) { FStrictMode = value; }
    // The signature element this transform belongs to (strict mode removes only that one), for a
    // transform whose own element is not in the document yet.
    void SetCurrentSignature(TVrXMLDOMElement* signature) { FCurrentSignature = signature; }

private:
    bool IsSignature(TVrXMLDOMNode* node) const;
    bool IsCurrentSignature(TVrXMLDOMNode* node) const;
    bool IsToRemove(TVrXMLDOMNode* node) const;
    bool HasSignature(TVrXMLDOMNode* node) const;
    TVrXMLDOMNode* CloneWithoutSignature(TVrXMLDOMNode* node);

    // Has no initialiser here because the constructor fills it from the current default.
    bool FStrictMode;
    TVrXMLDOMElement* FCurrentSignature = nullptr;
};

}  // namespace vr
