// The node base of the XML document model: node kinds, delayed loading, the tree operations, the
// node that holds its children, and the redirection of a document's output into text or bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "signing/xml/xml_codec.h"
#include "signing/xml/xml_defs.h"
#include "signing/xml/xml_node_pool.h"
#include "signing/xml/xml_parser.h"

namespace vr {

enum : int32_t {
    ELEMENT_NODE = 1,
    ATTRIBUTE_NODE = 2,
    TEXT_NODE = 3,
    CDATA_SECTION_NODE = 4,
    ENTITY_REFERENCE_NODE = 5,
    ENTITY_NODE = 6,
    PROCESSING_INSTRUCTION_NODE = 7,
    COMMENT_NODE = 8,
    DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10,
    DOCUMENT_FRAGMENT_NODE = 11,
    NOTATION_NODE = 12
};

enum TVrXMLDelayLoadModeType : uint8_t { dlmCDATA = 1, dlmComment = 2, dlmText = 4 };
using TVrXMLDelayLoadMode = uint8_t;  // a set of TVrXMLDelayLoadModeType bits
inline constexpr TVrXMLDelayLoadMode kXMLLoadAll = dlmCDATA | dlmComment | dlmText;

class TVrXMLDOMDocument;
class TVrXMLDOMElement;
class TVrXMLDOMNodeList;
class TVrXMLDOMNamedNodeMap;
class TVrXMLDOMAttr;
class TVrXMLCodec;

// Where a node was read (or last written) in its document's stream, in bytes.
struct TVrXMLStreamSpan {
    int32_t pos = 0;
    int32_t len = 0;
};

class TVrXMLDOMNode {
public:
    // A node is made in the storage of its document: new (doc) TVrXMLDOMElement(doc).
    explicit TVrXMLDOMNode(TVrXMLDOMDocument* ownerDocument);
    virtual ~TVrXMLDOMNode();
    // Nodes live in the node storage of their document (xml_node_pool.h), which tells a node its
    // owner; a node made without a document goes to a storage of its own.
    static void* operator new(size_t size, TVrXMLDOMDocument* doc);
    static void operator delete(void* p, TVrXMLDOMDocument*) noexcept { XMLNodeFree(p, 0); }
    static void operator delete(void* p, size_t size) noexcept { XMLNodeFree(p, size); }
    static void* operator new(size_t size) = delete;
    TVrXMLDOMNode(const TVrXMLDOMNode&) = delete;
    TVrXMLDOMNode& operator=(const TVrXMLDOMNode&) = delete;

    virtual int32_t GetNodeType() const = 0;
    virtual String GetLocalName() const = 0;
    virtual String GetNodeName() const { return GetLocalName(); }
    virtual String GetPrefix() const { return String(); }
    virtual String GetNamespaceURI() const { return String(); }
    virtual bool GetLoaded() const { return true; }
    virtual TVrXMLDOMNode* GetFirstChild() const { return nullptr; }
    virtual TVrXMLDOMNode* GetLastChild() const { return nullptr; }
    virtual void SetFirstChild(TVrXMLDOMNode* value);
    virtual void SetLastChild(TVrXMLDOMNode* value);
    virtual void ClearChilds();
    virtual TVrXMLDOMNodeList* GetChildNodes() { return nullptr; }
    virtual bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) = 0;
    virtual void InternalSaveToStream(TVrXMLCanonicalizationMethod method) = 0;
    virtual bool ReloadChildrenFromStream(TVrXMLDelayLoadMode loadMode);
    virtual String GetNodeValue() const { return String(); }
    virtual void SetNodeValue(const String&) {}
    virtual TVrXMLDOMNamedNodeMap* GetAttributes() const { return nullptr; }
    virtual void UnloadData(TVrXMLDelayLoadMode dataToUnload);
    virtual String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method);
    virtual String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList);
    virtual TVrXMLDOMNode* InsertBefore(TVrXMLDOMNode* newChild, TVrXMLDOMNode* refChild);
    virtual TVrXMLDOMNode* ReplaceChild(TVrXMLDOMNode* newChild, TVrXMLDOMNode* oldChild);
    virtual void RemoveChild(TVrXMLDOMNode* oldChild);
    virtual TVrXMLDOMNode* AppendChild(TVrXMLDOMNode* newChild);
    virtual bool HasChildNodes() const { return GetFirstChild() != nullptr; }
    virtual bool HasAttributes() const { return false; }
    virtual bool isSupported(const String&, const String&) const { return false; }
    virtual TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner);
    virtual const char* ClassName() const = 0;

    TVrXMLDOMNode* CloneNode(bool deep);
    TVrXMLDOMNode* AppendChild(TVrXMLDOMNode* newChild, bool disablePrefixUpdate);
    void Normalize();
    TVrXMLDOMNode* FindNode(const String& aNodeName) { return FindNode(aNodeName, false); }
    TVrXMLDOMNode* FindNode(const String& aNodeName, bool deep);
    bool ReloadData(TVrXMLDelayLoadMode loadedData);
    ByteArray GetRawData();
    int32_t StreamPos() const { return Span().pos; }
    int32_t RawDataLength() const { return Span().len; }
    // Attributes, the document and its type keep their span in themselves; elements, text,
    // references and the rest (millions in a large document) keep it aside, and only while their
    // document keeps its stream to read them again (delayed loading): with the stream gone a span
    // serves nothing, but that of a top node (the document element: the size of the document).
    void SetStreamSpan(int64_t pos, int64_t len);
    String GetOuterXML() { return GetOuterXMLCanonical(xcmNone); }

    bool SafeParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload);
    void SafeSaveToStream(TVrXMLCanonicalizationMethod method);
    void SaveChildrenToStream(TVrXMLCanonicalizationMethod method);

    TVrXMLDOMNode* ParentNode() const { return fParentNode; }
    TVrXMLDOMNode* PreviousSibling() const { return fPreviousSibling; }
    TVrXMLDOMNode* NextSibling() const { return fNextSibling; }
    TVrXMLDOMDocument* OwnerDocument() const {
        if (fOwnerApart) {
            return OwnerApart();
        }
        return XMLNodePoolOwner(this);
    }
    // Gives the node to another document than the one whose storage holds it.
    void SetOwnerDocument(TVrXMLDOMDocument* doc);
    int32_t RelativeIndex() const { return fRelativeIndex; }

    TVrXMLDOMNode* fParentNode = nullptr;
    TVrXMLDOMNode* fPreviousSibling = nullptr;
    TVrXMLDOMNode* fNextSibling = nullptr;
    int32_t fRelativeIndex = 0;
    // Read from the replacement text of the entity reference before it (a top node of that text):
    // plain writing shows the reference in its place, canonical forms show this node.
    bool fFromEntity : 1 = false;
    // The element's switches (TVrXMLDOMElement), kept in the node's spare byte: a large document
    // holds hundreds of thousands of elements.
    bool fDisablePrefixUpdate : 1 = false;
    bool fExclCanon : 1 = false;
    bool fParsingInner : 1 = false;
    bool fHasChildList : 1 = false;  // GetChildNodes made a list (kept aside, xml_node.cpp)
    // An entity reference whose replacement text was read into the nodes after it
    // (TVrXMLDOMEntityReference::Expanded).
    bool fExpanded : 1 = false;
    // The node's kind where the reader asks it for every node (no virtual call): set by the element
    // and attribute constructors.
    bool fIsElement : 1 = false;
    bool fIsAttribute : 1 = false;

protected:
    // The document itself, which is its own owner and is not held in a node storage.
    struct TDocumentTag {};
    explicit TVrXMLDOMNode(TDocumentTag) : fOwnerApart(true), fIsDocument(true) {}

    TVrXMLParser& Parser() const;
    virtual TVrXMLStreamSpan* OwnSpan() { return nullptr; }
    void CheckNewChild(TVrXMLDOMNode* newChild, const char16_t* op) const;

private:
    TVrXMLDOMDocument* OwnerApart() const;
    TVrXMLStreamSpan Span() const;
    // The owner is not the one of the node's storage: the document itself, or a node given to
    // another document (kept aside, xml_node.cpp).
    bool fOwnerApart : 1 = false;
    bool fIsDocument : 1 = false;
    bool fSpanApart : 1 = false;  // a span kept aside
};

// A node whose children are held in its own fields.
class TVrXMLDOMParentNode : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    ~TVrXMLDOMParentNode() override;
    TVrXMLDOMNode* GetFirstChild() const override { return fFirstChild; }
    TVrXMLDOMNode* GetLastChild() const override { return fLastChild; }
    void SetFirstChild(TVrXMLDOMNode* value) override { fFirstChild = value; }
    void SetLastChild(TVrXMLDOMNode* value) override { fLastChild = value; }
    void ClearChilds() override;
    TVrXMLDOMNodeList* GetChildNodes() override;

protected:
    void DropChildNodes() noexcept;

    TVrXMLDOMNode* fFirstChild = nullptr;
    TVrXMLDOMNode* fLastChild = nullptr;
};

// Redirects the document parser's output into a string for the lifetime of the object.
class TVrXMLStringOutput {
public:
    explicit TVrXMLStringOutput(TVrXMLDOMDocument* doc);
    ~TVrXMLStringOutput();
    String Text() const { return fCodec.GetData(); }

private:
    TVrXMLParser& fParser;
    TVrXMLCodec* fPrevious;
    TVrXMLStringCodec fCodec;
};

// The same for UTF-8 bytes: canonical text that goes to a digest is never held as UTF-16.
class TVrXMLUTF8Output {
public:
    explicit TVrXMLUTF8Output(TVrXMLDOMDocument* doc);
    // The bytes go to sink in blocks; Take() then hands over only what Flush has not passed on.
    TVrXMLUTF8Output(TVrXMLDOMDocument* doc, TVrXMLByteSink sink);
    ~TVrXMLUTF8Output();
    // Room for the bytes expected: a large canonical form is then not copied as it grows (room not
    // written to is never touched, so an estimate on the high side costs no memory).
    void Reserve(size_t bytes) { fCodec.Bytes().reserve(bytes); }
    ByteArray Take() {
        fCodec.Flush();
        return std::move(fCodec.Bytes());
    }

private:
    TVrXMLParser& fParser;
    TVrXMLCodec* fPrevious;
    TVrXMLUTF8BufferCodec fCodec;
};

}  // namespace vr
