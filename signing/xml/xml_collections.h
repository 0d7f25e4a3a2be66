// The collections of the XML document model: node sets, live child lists and attribute maps.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/xml/xml_node.h"

namespace vr {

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

// The items of a named node map: one pointer, null while there are none (most elements of a large
// document have no attributes), and one block with the count and the items when there are.
class TVrXMLAttrItems {
public:
    TVrXMLAttrItems() = default;
    ~TVrXMLAttrItems();
    TVrXMLAttrItems(const TVrXMLAttrItems&) = delete;
    TVrXMLAttrItems& operator=(const TVrXMLAttrItems&) = delete;

    size_t size() const { return fBlock != nullptr ? fBlock->count : 0; }
    TVrXMLDOMNode** begin() const { return fBlock != nullptr ? Items(fBlock) : nullptr; }
    TVrXMLDOMNode** end() const { return begin() + size(); }
    TVrXMLDOMNode*& operator[](size_t i) const { return Items(fBlock)[i]; }
    void insert(size_t at, TVrXMLDOMNode* node);
    void push_back(TVrXMLDOMNode* node) { insert(size(), node); }
    void erase(size_t at);
    void clear();

private:
    struct Block {
        uint32_t count;
        uint32_t capacity;
    };
    static TVrXMLDOMNode** Items(Block* b) { return reinterpret_cast<TVrXMLDOMNode**>(b + 1); }
    Block* fBlock = nullptr;
};

class TVrXMLDOMNamedNodeMap {
public:
    // The map belongs to the document of its owner node, the element that holds it (xml_element.h):
    // the owner is found from the map's place in it, not kept in every element.
    TVrXMLDOMNamedNodeMap(TVrXMLDOMDocument* /*ownerDocument*/, TVrXMLDOMNode* /*ownerNode*/) {}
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
    TVrXMLDOMNode* OwnerNode() const;

    // Direct list access for the element.
    void Append(TVrXMLDOMNode* node);
    void InsertAt(int32_t index, TVrXMLDOMNode* node);
    TVrXMLDOMNode* ExtractAt(int32_t index);
    int32_t IndexOf(const TVrXMLDOMNode* node) const;

private:
    void Renumber(int32_t from);

    TVrXMLAttrItems fItems;
};

}  // namespace vr
