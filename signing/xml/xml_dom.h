// The XML document object model: nodes, their collections, the element and the document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "signing/foundation/core/streams.h"
#include "signing/xml/xml_codec.h"
#include "signing/xml/xml_defs.h"
#include "signing/xml/xml_name.h"
#include "signing/xml/xml_node_pool.h"
#include "signing/xml/xml_parser.h"

namespace vr {

enum : int32_t {
    ELEMENT_NODE = 1, ATTRIBUTE_NODE = 2, TEXT_NODE = 3, CDATA_SECTION_NODE = 4, ENTITY_REFERENCE_NODE = 5,
    ENTITY_NODE = 6, PROCESSING_INSTRUCTION_NODE = 7, COMMENT_NODE = 8, DOCUMENT_NODE = 9,
    DOCUMENT_TYPE_NODE = 10, DOCUMENT_FRAGMENT_NODE = 11, NOTATION_NODE = 12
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

struct tRandomData {
    String s1;
    String s2;
};
struct tRandomData2 : tRandomData {
    String s3;
};

class TVrXMLDOMNode {
public:
    explicit TVrXMLDOMNode(TVrXMLDOMDocument* ownerDocument) : fOwnerDocument(ownerDocument) {}
    virtual ~TVrXMLDOMNode();
    // Nodes live in the node storage (xml_node_pool.h).
    static void* operator new(size_t size) { return XMLNodeAllocate(size); }
    static void operator delete(void* p, size_t size) noexcept { XMLNodeFree(p, size); }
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
    int32_t RawDataLength() const { return fLenInStream; }
    String GetOuterXML() { return GetOuterXMLCanonical(xcmNone); }

    bool SafeParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload);
    void SafeSaveToStream(TVrXMLCanonicalizationMethod method);
    void SaveChildrenToStream(TVrXMLCanonicalizationMethod method);

    TVrXMLDOMNode* ParentNode() const { return fParentNode; }
    TVrXMLDOMNode* PreviousSibling() const { return fPreviousSibling; }
    TVrXMLDOMNode* NextSibling() const { return fNextSibling; }
    TVrXMLDOMDocument* OwnerDocument() const { return fOwnerDocument; }
    int32_t RelativeIndex() const { return fRelativeIndex; }

    int32_t fPosInStream = 0;
    int32_t fLenInStream = 0;
    TVrXMLDOMNode* fParentNode = nullptr;
    TVrXMLDOMNode* fPreviousSibling = nullptr;
    TVrXMLDOMNode* fNextSibling = nullptr;
    TVrXMLDOMDocument* fOwnerDocument;
    int32_t fRelativeIndex = 0;
    // Read from the replacement text of the entity reference before it (a top node of that text):
    // plain writing shows the reference in its place, canonical forms show this node.
    bool fFromEntity = false;

protected:
    TVrXMLParser& Parser() const;
    void CheckNewChild(TVrXMLDOMNode* newChild, const char16_t* op) const;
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
    TVrXMLDOMNode* fFirstChild = nullptr;
    TVrXMLDOMNode* fLastChild = nullptr;
    std::unique_ptr<TVrXMLDOMNodeList> fChildNodes;
};

class TVrXMLNodeSet {
public:
    explicit TVrXMLNodeSet(bool aOwnNodes) : FOwnNodes(aOwnNodes) {}
    explicit TVrXMLNodeSet(TVrXMLDOMNodeList& nodeList);
    ~TVrXMLNodeSet() { Clear(); }
    int32_t Add(TVrXMLDOMNode* aNode);
    void Insert(int32_t index, TVrXMLDOMNode* aNode);
    void Delete(int32_t index);
    void Clear();
    TVrXMLDOMNode* GetNode(int32_t index) const;
    bool HasNode(const TVrXMLDOMNode* node) const { return IndexOf(node) >= 0; }
    int32_t IndexOf(const TVrXMLDOMNode* node) const;
    int32_t GetCount() const { return static_cast<int32_t>(FNodes.size()); }
    bool OwnNodes() const { return FOwnNodes; }

private:
    std::vector<TVrXMLDOMNode*> FNodes;
    bool FOwnNodes;
};

// A live list of a node's children, optionally filtered by local name and namespace URI ("*": any).
class TVrXMLDOMNodeList {
public:
    TVrXMLDOMNodeList(TVrXMLDOMNode* aNode, bool aOwnNode) : TVrXMLDOMNodeList(aNode, u"*", u"*", aOwnNode) {}
    TVrXMLDOMNodeList(TVrXMLDOMNode* aNode, const String& aFilter, bool aOwnNode)
        : TVrXMLDOMNodeList(aNode, u"*", aFilter, aOwnNode) {}
    TVrXMLDOMNodeList(TVrXMLDOMNode* aNode, const String& aNSURI, const String& aFilter, bool aOwnNode);
    ~TVrXMLDOMNodeList();
    int32_t GetLength() const;
    TVrXMLDOMNode* GetItem(int32_t index) const;

private:
    bool Passes(const TVrXMLDOMNode* n) const;

    TVrXMLDOMNode* fNode;
    String fNamespaceURI;
    String fFilter;
    bool fFiltered;
    bool fOwnNode;
    // Where the last look-up ended, so that a loop over the items is not quadratic.
    mutable TVrXMLDOMNode* fCacheNode = nullptr;
    mutable int32_t fCacheIndex = -1;
};

class TVrXMLDOMNamedNodeMap {
public:
    TVrXMLDOMNamedNodeMap(TVrXMLDOMDocument* ownerDocument, TVrXMLDOMNode* ownerNode)
        : fOwnerDocument(ownerDocument), fOwnerNode(ownerNode) {}
    ~TVrXMLDOMNamedNodeMap() { Clear(); }
    TVrXMLDOMNode* GetItem(int32_t index) const;
    void SetItem(int32_t index, TVrXMLDOMNode* aItem);
    int32_t GetLength() const { return static_cast<int32_t>(fItems.size()); }
    void Clear();
    TVrXMLDOMNode* GetNamedItem(const String& name) const;
    TVrXMLDOMNode* GetNamedItemNS(const String& aNSURI, const String& aName) const;
    TVrXMLDOMNode* SetNamedItem(TVrXMLDOMNode* arg);
    TVrXMLDOMNode* SetNamedItemNS(TVrXMLDOMNode* arg);
    TVrXMLDOMNode* RemoveNamedItem(const String& name);
    TVrXMLDOMNode* RemoveNamedItemNS(const String& aNSURI, const String& aName);
    TVrXMLDOMNode* OwnerNode() const { return fOwnerNode; }

    // Direct list access for the element.
    void Append(TVrXMLDOMNode* node);
    void InsertAt(int32_t index, TVrXMLDOMNode* node);
    TVrXMLDOMNode* ExtractAt(int32_t index);
    int32_t IndexOf(const TVrXMLDOMNode* node) const;

private:
    void Renumber(int32_t from);

    TVrXMLDOMDocument* fOwnerDocument;
    TVrXMLDOMNode* fOwnerNode;
    std::vector<TVrXMLDOMNode*> fItems;
};

class TVrXMLDOMCharacterData : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    virtual TVrXMLDelayLoadModeType GetDelayLoadModeType() const = 0;
    bool GetLoaded() const override { return fLoaded; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetNodeValue() const override { return fNodeValue; }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    void UnloadData(TVrXMLDelayLoadMode dataToUnload) override;

    int32_t Length() const { return static_cast<int32_t>(fNodeValue.size()); }
    String SubstringData(int32_t ofs, int32_t len) const;
    void AppendData(const String& arg) { fNodeValue += arg; }
    void InsertData(int32_t ofs, const String& arg);
    void DeleteData(int32_t ofs, int32_t len);
    void ReplaceData(int32_t ofs, int32_t len, const String& arg);

    bool fLoaded = true;  // first: it fits in the tail of the node's fields
    String fNodeValue;

protected:
    // The text of a node whose data is not in memory, read from the stream for the moment.
    String ValueForWriting();
};

class TVrXMLDOMText : public TVrXMLDOMCharacterData {
public:
    using TVrXMLDOMCharacterData::TVrXMLDOMCharacterData;
    int32_t GetNodeType() const override { return TEXT_NODE; }
    String GetLocalName() const override { return u"#text"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmText; }
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMText"; }
    TVrXMLDOMText* SplitText(int32_t ofs);
};

class TVrXMLDOMComment : public TVrXMLDOMCharacterData {
public:
    using TVrXMLDOMCharacterData::TVrXMLDOMCharacterData;
    int32_t GetNodeType() const override { return COMMENT_NODE; }
    String GetLocalName() const override { return u"#comment"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmComment; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMComment"; }
};

class TVrXMLDOMCDATASection : public TVrXMLDOMText {
public:
    using TVrXMLDOMText::TVrXMLDOMText;
    int32_t GetNodeType() const override { return CDATA_SECTION_NODE; }
    String GetLocalName() const override { return u"#CDATA-section"; }
    TVrXMLDelayLoadModeType GetDelayLoadModeType() const override { return dlmCDATA; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMCDATASection"; }
};

class TVrXMLDOMProcessingInstruction : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return PROCESSING_INSTRUCTION_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeValue() const override { return fNodeValue; }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMProcessingInstruction"; }
    const String& Target() const { return fNodeName; }
    const String& Data() const { return fNodeValue; }

    String fNodeName;
    String fNodeValue;
};

class TVrXMLDOMEntityReference : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return ENTITY_REFERENCE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeValue() const override { return fNodeValue; }
    void SetNodeValue(const String& value) override { fNodeValue = value; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMEntityReference"; }
    // Whether the replacement text holds markup and was read into the nodes after this one.
    bool Expanded() const { return fExpanded; }

    String fNodeName;
    String fNodeValue;
    bool fExpanded = false;
};

class TVrXMLDOMDocumentFragment : public TVrXMLDOMParentNode {
public:
    using TVrXMLDOMParentNode::TVrXMLDOMParentNode;
    int32_t GetNodeType() const override { return DOCUMENT_FRAGMENT_NODE; }
    String GetLocalName() const override { return u"#document-fragment"; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    const char* ClassName() const override { return "TVrXMLDOMDocumentFragment"; }
};

class TVrXMLDOMAttr : public TVrXMLDOMParentNode {
public:
    using TVrXMLDOMParentNode::TVrXMLDOMParentNode;
    int32_t GetNodeType() const override { return ATTRIBUTE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeName() const override;
    String GetPrefix() const override { return fPrefix; }
    String GetNamespaceURI() const override { return fNamespaceURI; }
    void ClearChilds() override;
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetNodeValue() const override;
    void SetNodeValue(const String& value) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMAttr"; }

    char16_t Quote() const { return fQuote; }
    String Value() const { return GetNodeValue(); }
    TVrXMLDOMElement* OwnerElement() const;
    bool IsNamespaceDecl() const { return fPrefix == u"xmlns"; }

    TVrXMLName fNamespaceURI;
    TVrXMLName fNodeName;
    TVrXMLName fPrefix;
    TVrXMLDOMNamedNodeMap* fAttrOwner = nullptr;
    char16_t fQuote = u'"';
    bool fSpecified = false;
};

// The attribute map of an element, held inside the element (one allocation fewer per element), used
// through a pointer as before.
class TVrXMLInlineAttributes {
public:
    TVrXMLInlineAttributes(TVrXMLDOMDocument* ownerDocument, TVrXMLDOMNode* ownerNode) : fMap(ownerDocument, ownerNode) {}
    TVrXMLDOMNamedNodeMap* operator->() const { return get(); }
    TVrXMLDOMNamedNodeMap* get() const { return const_cast<TVrXMLDOMNamedNodeMap*>(&fMap); }

private:
    TVrXMLDOMNamedNodeMap fMap;
};

class TVrXMLDOMElement : public TVrXMLDOMParentNode {
public:
    explicit TVrXMLDOMElement(TVrXMLDOMDocument* ownerDocument);
    ~TVrXMLDOMElement() override;
    int32_t GetNodeType() const override { return ELEMENT_NODE; }
    String GetLocalName() const override { return fNodeName; }
    String GetNodeName() const override;
    String GetPrefix() const override { return fPrefix; }
    String GetNamespaceURI() const override { return fNamespaceURI; }
    TVrXMLDOMNamedNodeMap* GetAttributes() const override { return fAttributes.get(); }
    bool HasAttributes() const override { return fAttributes->GetLength() > 0; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList) override;
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
    String GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                                TVrXMLDOMNode* referenceNode);
    // The inclusive canonical text of the document element alone, without the document-level nodes
    // around it; written from the element itself, not from a copy.
    String CanonicalDocumentElement(TVrXMLCanonicalizationMethod method);
    // The same text in UTF-8, written straight into the bytes.
    ByteArray CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method);
    // The same bytes handed to sink in blocks as they are written, never held whole.
    void CanonicalDocumentElementUTF8(TVrXMLCanonicalizationMethod method, const TVrXMLByteSink& sink);
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMElement"; }
    using TVrXMLDOMNode::CloneNode;

    String GetAttribute(const String& aName) const;
    TVrXMLDOMAttr* GetAttributeNode(const String& aName) const;
    bool HasAttribute(const String& aName) const { return GetAttributeNode(aName) != nullptr; }
    void SetAttribute(const String& aName, const String& aValue);
    void RemoveAttribute(const String& aName);
    TVrXMLDOMAttr* SetAttributeNode(TVrXMLDOMAttr* aNewAttr);
    TVrXMLDOMAttr* RemoveAttributeNode(TVrXMLDOMAttr* aOldAttr);
    String GetAttributeNS(const String& aNSURI, const String& aName) const;
    TVrXMLDOMAttr* GetAttributeNodeNS(const String& aNSURI, const String& aName) const;
    bool HasAttributeNS(const String& aNSURI, const String& aName) const {
        return GetAttributeNodeNS(aNSURI, aName) != nullptr;
    }
    void RemoveAttributeNS(const String& aNSURI, const String& aName);
    void SetAttributeNS(const String& aNSURI, const String& aName, const String& aValue);
    TVrXMLDOMAttr* SetAttributeNodeNS(TVrXMLDOMAttr* aNewAttr);
    TVrXMLDOMNodeList* GetElementsByTagName(const String& aName);
    TVrXMLDOMNodeList* GetElementsByTagNameNS(const String& aNSURI, const String& aName);

    String GetCurrentNSURI(const String& s) const;
    void SetTextContent(const String& value);
    String GetTextContent() { return InnerText(String()); }
    String InnerText(const String& separator);
    String GetInnerXML();
    void SetInnerXML(const String& value);
    void ParseInnerXMLFromStream(TVrXMLDelayLoadMode loadMode);

    // Namespace handling.
    void FixNamespaces();           // the declarations the element's own name and attributes need
    void SetAbsentNS();             // FixNamespaces on the element and every descendant element
    void UpdatePrefix(bool recursive);

    TVrXMLName fNamespaceURI;
    TVrXMLName fNodeName;
    TVrXMLName fPrefix;
    TVrXMLInlineAttributes fAttributes;
    bool fDisablePrefixUpdate = false;
    bool fExclCanon = false;

private:
    // Reads the replacement text of an entity that holds markup into the nodes after the reference.
    void ReadEntityContent(TVrXMLDOMEntityReference* ref);
    bool fParsingInner = false;
    // Writes a qualified name without building it first.
    static void WriteQName(TVrXMLParser& p, const TVrXMLName& prefix, const TVrXMLName& local) {
        if (!prefix.empty()) {
            p.Write(prefix.str());
            p.Write(u':');
        }
        p.Write(local.str());
    }
    TVrXMLDOMAttr* FindDecl(const String& nodeName) const;
    bool FindDeclaredPrefix(const String& uri, bool nonEmptyOnly, String& prefix) const;
    void WriteCanonical(TVrXMLCanonicalizationMethod method);
    void WriteTopLevelAround(TVrXMLCanonicalizationMethod method, TVrXMLDOMElement* body, bool before);
    String CanonicalInclusive(TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
    String CanonicalExclusive(TVrXMLCanonicalizationMethod method, const String& inclNSPrefixList,
                              TVrXMLDOMNode* referenceNode);
    String RunToString(TVrXMLDOMElement* target, TVrXMLCanonicalizationMethod method, TVrXMLDOMNode* referenceNode);
};

class TVrXMLDOMEntity : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return ENTITY_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMEntity"; }
    String fNodeName, fPublicID, fSystemID, fNotationName;
};

class TVrXMLDOMNotation : public TVrXMLDOMNode {
public:
    using TVrXMLDOMNode::TVrXMLDOMNode;
    int32_t GetNodeType() const override { return NOTATION_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode, bool) override { return false; }
    void InternalSaveToStream(TVrXMLCanonicalizationMethod) override {}
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMNotation"; }
    String fNodeName, fPublicID, fSystemID;
};

class TVrXMLDOMDocumentType : public TVrXMLDOMNode {
public:
    explicit TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument);
    TVrXMLDOMDocumentType(TVrXMLDOMDocument* ownerDocument, const String& name, const String& publicID,
                          const String& systemID, const String& internalSubset);
    ~TVrXMLDOMDocumentType() override;
    int32_t GetNodeType() const override { return DOCUMENT_TYPE_NODE; }
    String GetLocalName() const override { return fNodeName; }
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    TVrXMLDOMNode* CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) override;
    const char* ClassName() const override { return "TVrXMLDOMDocumentType"; }

    void SetInternalSubset(const String& value);
    void ResolveExternalDTD(const String& value);
    String LookupEntityByRef(const String& aRef) const;
    // The replacement text of an internal entity where it is used: its value with the character
    // references replaced (XML 1.0 section 4.5; empty for an unknown name).
    String ReplacementText(const String& name) const;
    // Whether that text, or the text of an entity it refers to, holds markup ("<").
    bool HoldsMarkup(const String& name) const;
    bool DeclaresEntity(const String& name) const {
        for (const tRandomData& d : fIntEnts) {
            if (d.s1 == name) return true;
        }
        return false;
    }
    TVrXMLDOMNamedNodeMap* GetEntities();
    TVrXMLDOMNamedNodeMap* GetNotations();
    const std::vector<tRandomData2>& DefAttrs() const { return fDefAttrs; }
    // The value of the attribute the internal subset supplies as a default on elements named element
    // (qualified name), the first declaration binding; nullptr when it supplies none.
    const String* DefaultAttribute(const String& element, const String& attr) const {
        for (const tRandomData2& d : fDefAttrs) {
            if (d.s2 == attr && d.s1 == element) return &d.s3;
        }
        return nullptr;
    }
    // Whether it supplies a default for an attribute of that name on any element.
    bool DefaultsAttribute(const String& attr) const {
        for (const tRandomData2& d : fDefAttrs) {
            if (d.s2 == attr) return true;
        }
        return false;
    }
    const std::vector<tRandomData>& IntEnts() const { return fIntEnts; }
    const String& Name() const { return fNodeName; }
    const String& PublicID() const { return fPublicID; }
    const String& SystemID() const { return fSystemID; }
    const String& InternalSubset() const { return fInternalSubset; }
    void ClearIntEntities() {
        fIntEnts.clear();
        fMarkup.clear();
    }
    void ClearDefAttributes() { fDefAttrs.clear(); }
    // Whether the internal subset declares the attribute of the element with a type other than CDATA.
    bool IsTokenizedAttribute(const String& element, const String& attr) const {
        for (const tRandomData& t : fTokenizedAttrs) {
            if (t.s1 == element && t.s2 == attr) return true;
        }
        return false;
    }

    String fNodeName, fPublicID, fSystemID, fInternalSubset;

private:
    friend class TVrXMLDTDReader;
    void ReadFromString(const String& text, bool external);
    std::unique_ptr<TVrXMLDOMNamedNodeMap> fEntities;
    std::unique_ptr<TVrXMLDOMNamedNodeMap> fNotations;
    std::vector<tRandomData> fIntEnts;
    // HoldsMarkup's answers while the entities stay as they are.
    mutable std::unordered_map<String, bool> fMarkup;
    mutable size_t fMarkupEntities = 0;
    std::vector<tRandomData2> fDefAttrs;
    std::vector<tRandomData> fTokenizedAttrs;
    int64_t fExpansionBudget = kXMLMaxEntityExpansion;
};

class TVrXMLNamespaceMap;
class TVrXMLDOMImplementation;

class TVrXMLDOMDocument : public TVrXMLDOMParentNode {
public:
    TVrXMLDOMDocument();
    ~TVrXMLDOMDocument() override;
    int32_t GetNodeType() const override { return DOCUMENT_NODE; }
    String GetLocalName() const override { return u"#document"; }
    void ClearChilds() override;
    bool ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) override;
    void InternalSaveToStream(TVrXMLCanonicalizationMethod method) override;
    const char* ClassName() const override { return "TVrXMLDOMDocument"; }

    void LoadFromStream(TStream* aStream) { LoadFromStream(aStream, String(), true); }
    void LoadFromStream(TStream* aStream, const String& defaultEncoding, bool normalizeNEL);
    void LoadFromStream(TStream* aStream, bool ownStream, TVrXMLDelayLoadMode dataToLoad) {
        LoadFromStream(aStream, ownStream, dataToLoad, String(), true);
    }
    void LoadFromStream(TStream* aStream, bool ownStream, TVrXMLDelayLoadMode dataToLoad,
                        const String& defaultEncoding, bool normalizeNEL);
    void LoadFromFile(const String& aFileName) { LoadFromFile(aFileName, String(), true); }
    void LoadFromFile(const String& aFileName, const String& defaultEncoding, bool normalizeNEL);
    void LoadFromFile(const String& aFileName, TVrXMLDelayLoadMode dataToLoad) {
        LoadFromFile(aFileName, dataToLoad, String(), true);
    }
    void LoadFromFile(const String& aFileName, TVrXMLDelayLoadMode dataToLoad, const String& defaultEncoding,
                      bool normalizeNEL);
    void ReloadAll();
    // Reading for a signature: refuses what a verifier of the signed file could not read as it is read
    // here (an encoding name no charset carries, an undeclared namespace prefix, a reference to an
    // entity that is not declared, an external DTD or parameter entity, a character XML 1.0 does not
    // allow), instead of reading it in some way of its own.
    void SetStrictReading(bool value) { fStrictReading = value; }
    bool StrictReading() const { return fStrictReading; }

    void SaveToStream(TStream* aStream) { SaveToStream(aStream, xcmNone, String()); }
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod) { SaveToStream(aStream, aMethod, String()); }
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, const String& aCharset);
    void SaveToStream(TStream* aStream, TVrXMLCanonicalizationMethod aMethod, TVrXMLCodec* aEncoding);
    void SaveToFile(const String& aFileName) { SaveToFile(aFileName, xcmNone, String()); }
    void SaveToFile(const String& aFileName, TVrXMLCanonicalizationMethod aMethod) {
        SaveToFile(aFileName, aMethod, String());
    }
    void SaveToFile(const String& aFileName, TVrXMLCanonicalizationMethod aMethod, const String& aCharset);

    TVrXMLDOMElement* DocumentElement() const;
    TVrXMLDOMDocumentType* DocumentType() const;
    TVrXMLDOMNodeList* GetElementsByTagName(const String& tagName);
    TVrXMLDOMNodeList* GetElementsByTagNameNS(const String& aNSURI, const String& aName);
    TVrXMLDOMElement* GetElementByID(const String& aElementID) const;
    String LookupEntityByRef(const String& aRef) const;
    TVrXMLDOMNode* ImportNode(TVrXMLDOMNode* aNode, bool deep) { return aNode->CloneNode(deep, this); }

    virtual TVrXMLDOMElement* CreateElement(const String& tagName);
    virtual TVrXMLDOMAttr* CreateAttribute(const String& name);
    virtual TVrXMLDOMElement* CreateElementNS(const String& aNSURI, const String& aName);
    virtual TVrXMLDOMAttr* CreateAttributeNS(const String& aNSURI, const String& aName);
    virtual TVrXMLDOMCDATASection* CreateCDATASection(const String& data);
    virtual TVrXMLDOMProcessingInstruction* CreateProcessingInstruction(const String& target, const String& data);
    virtual TVrXMLDOMEntityReference* CreateEntityReference(const String& name);
    TVrXMLDOMText* CreateTextNode(const String& data);
    TVrXMLDOMComment* CreateComment(const String& data);
    TVrXMLDOMEntity* CreateEntity(const String& data);
    TVrXMLDOMDocumentFragment* CreateDocumentFragment();

    const String& Version() const { return FXMLVersion; }
    void SetVersion(const String& value) { FXMLVersion = value; }
    const String& OriginalEncoding() const { return FOriginalEncoding; }
    TVrXMLDOMAttr* XmlNS() const { return FXmlNS.get(); }
    TVrXMLDOMImplementation* Impl() const { return fImplementation; }
    TVrXMLDOMImplementation* fImplementation = nullptr;
    TVrXMLNamespaceMap* DefaultNSMap();

    // The parser, created without a stream when the document has none.
    TVrXMLParser& EnsureParser();
    bool HasParser() const { return fParser != nullptr; }

    String FXMLVersion = u"1.0";
    String FOriginalEncoding;
    int32_t FStandAlone = -1;
    std::unique_ptr<TVrXMLCodec> fEnc;
    std::unique_ptr<TVrXMLParser> fParser;
    int32_t fDepth = 0;  // element nesting while parsing
    std::vector<String> fOpenEntities;  // entities whose replacement text is being read as content

private:
    void ParseXMLDeclaration();
    void FreeCodecAndParser();
    void CheckCharacters() const;
    bool fStrictReading = false;
    std::unique_ptr<TVrXMLDOMAttr> FXmlNS;
    std::unique_ptr<TVrXMLNamespaceMap> FDefaultNSMap;
};

// The DOM implementation object: feature test and the factories of document types and documents.
class TVrXMLDOMImplementation {
public:
    bool HasFeature(const String& feature, const String& version) const;
    TVrXMLDOMDocumentType* CreateDocumentType(const String& qualifiedName, const String& publicID,
                                              const String& systemID, const String& internalSubset = String());
    TVrXMLDOMDocument* CreateDocument(const String& namespaceURI, const String& qualifiedName,
                                      TVrXMLDOMDocumentType* docType);
};

// Writes the text of a text node (or a character of an entity reference) with the escaping of its
// place (element content or attribute value) and method.
void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, const String& text, TVrXMLCanonicalizationMethod method);
// The same with the apostrophe rule given: aposQuoted writes every apostrophe as "&apos;".
void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, const String& text, TVrXMLCanonicalizationMethod method,
                                  bool aposQuoted);
// Whether an entity-reference value is numeric (decimal digits, or "$" and hexadecimal digits).
bool XMLEntityValueIsNumeric(const String& value, uint32_t& code);
// The UTF-16 form of a code point (a surrogate pair above U+FFFF).
String XMLCodeToString(uint32_t code);
// The text of an entity-reference value as attribute values and text content read it.
String XMLEntityReplacement(const String& value);
// The text an entity reference stands for in text content and attribute values: its character, or
// the replacement text of its internal entity with the references in it replaced in turn; nothing
// for a reference whose nodes follow it; an undeclared name stands for itself ("&name;").
String XMLReferenceText(const TVrXMLDOMNode* ref);
// Whether the name is one of the five entities every document knows (amp, lt, gt, quot, apos).
bool XMLIsPredefinedEntity(const String& name);
// An entity's literal value as its declaration makes it: character references replaced, references
// to other entities kept for the place of use.
String XMLDeclaredReplacementText(const String& literal);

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
