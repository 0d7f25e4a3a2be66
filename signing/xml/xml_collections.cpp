// The collections of the node model: node sets, live child lists and attribute maps.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "signing/foundation/core/format.h"
#include "signing/xml/xml_dom.h"

namespace vr {

// ---------------------------------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------------------------------
TVrXMLNodeSet::TVrXMLNodeSet(TVrXMLDOMNodeList& nodeList) : FOwnNodes(true) {
    // Each item is a deep copy, which is why the set is marked as owning: the copies belong to
    // nobody else, and Delete and Clear free them. Asking for the items in ascending order lets
    // GetItem resume from its cached node, so the copy doesn't walk the child list from the start
    // for each index.
    const int32_t n = nodeList.GetLength();
    for (int32_t i = 0; i < n; ++i) {
        FNodes.push_back(nodeList.GetItem(i)->CloneNode(true));
    }
}

// Null is refused with -1, otherwise the result is the index of the new last entry. Duplicates are
// not looked for. In an owning set the added node is from then on deleted by Delete or Clear.
int32_t TVrXMLNodeSet::Add(TVrXMLDOMNode* aNode) {
    if (aNode == nullptr) {
        return -1;
    }
    FNodes.push_back(aNode);
    return static_cast<int32_t>(FNodes.size() - 1);
}

void TVrXMLNodeSet::Insert(int32_t index, TVrXMLDOMNode* aNode) {
    // An index equal to the count is accepted and appends; Delete and GetNode stop one short of it
    // and throw EVrXMLError, where this method throws EListError.
    if (index < 0 || index > GetCount()) {
        throw EListError(Format(kListIndexError, {index}));
    }
    FNodes.insert(FNodes.begin() + index, aNode);
}

void TVrXMLNodeSet::Delete(int32_t index) {
    if (index < 0 || index >= GetCount()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, u"Index out of bounds (%d).", index);
    }
    TVrXMLDOMNode* n = FNodes[static_cast<size_t>(index)];
    FNodes.erase(FNodes.begin() + index);
    // Without ownership only the entry goes and the node lives on in its tree.
    if (FOwnNodes) {
        delete n;
    }
}

void TVrXMLNodeSet::Clear() {
    if (FOwnNodes) {
        for (TVrXMLDOMNode* n : FNodes) {
            delete n;
        }
    }
    FNodes.clear();
}

TVrXMLDOMNode* TVrXMLNodeSet::GetNode(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        throw EVrXMLError(kXMLErrIndexOutOfBounds, u"Index out of bounds (%d).", index);
    }
    return FNodes[static_cast<size_t>(index)];
}

int32_t TVrXMLNodeSet::IndexOf(const TVrXMLDOMNode* node) const {
    auto it = std::find(FNodes.begin(), FNodes.end(), node);
    return it == FNodes.end() ? -1 : static_cast<int32_t>(it - FNodes.begin());
}

// "*" stands for any name or any namespace. Only when both are "*" is the list unfiltered, which
// lets GetLength and GetItem rely on the numbering of the children instead of testing them.
TVrXMLDOMNodeList::TVrXMLDOMNodeList(TVrXMLDOMNode* aNode, const String& aNSURI, const String& aFilter, bool aOwnNode)
    : fNode(aNode),
      fNamespaceURI(aNSURI),
      fFilter(aFilter),
      fFiltered(aNSURI != u"*" || aFilter != u"*"),
      fOwnNode(aOwnNode) {}

TVrXMLDOMNodeList::~TVrXMLDOMNodeList() {
    if (fOwnNode) {
        delete fNode;
    }
}

bool TVrXMLDOMNodeList::Passes(const TVrXMLDOMNode* n) const {
    if (!fFiltered) {
        return true;
    }
    return (fFilter == u"*" || n->GetLocalName() == fFilter) &&
           (fNamespaceURI == u"*" || n->GetNamespaceURI() == fNamespaceURI);
}

int32_t TVrXMLDOMNodeList::GetLength() const {
    if (!fFiltered) {
        // Children are numbered from 0 without gaps, so the last one gives the count at once: a
        // last index of 6 means 7 children. Code that changes the child list must keep
        // fRelativeIndex in step or this length is wrong.
        TVrXMLDOMNode* last = fNode->GetLastChild();
        return last == nullptr ? 0 : last->fRelativeIndex + 1;
    }
    int32_t n = 0;
    for (TVrXMLDOMNode* c = fNode->GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        n += Passes(c) ? 1 : 0;
    }
    return n;
}

TVrXMLDOMNode* TVrXMLDOMNodeList::GetItem(int32_t index) const {
    if (index < 0) {
        return nullptr;
    }
    // The index counts passing children only, and the walk goes forward only. After a look-up of
    // 3, a request for 5 starts at the cached node with i = 3 and moves on two matches; a request
    // for 2 starts again at the first child. Past the end the result is null and the cache keeps
    // its earlier node.
    TVrXMLDOMNode* c = fNode->GetFirstChild();
    int32_t i = 0;
    // Resume from the previous look-up while that node is still one of the children.
    if (fCacheNode != nullptr && fCacheIndex >= 0 && fCacheIndex <= index && fCacheNode->fParentNode == fNode &&
        (fFiltered || fCacheNode->fRelativeIndex == fCacheIndex)) {
        c = fCacheNode;
        i = fCacheIndex;
    }
    for (; c != nullptr; c = c->fNextSibling) {
        if (!Passes(c)) {
            continue;
        }
        if (i == index) {
            fCacheNode = c;
            fCacheIndex = index;
            return c;
        }
        ++i;
    }
    return nullptr;
}

// Frees the array of pointers alone; the nodes are deleted by the map's Clear.
TVrXMLAttrItems::~TVrXMLAttrItems() { std::free(fBlock); }

void TVrXMLAttrItems::insert(size_t at, TVrXMLDOMNode* node) {
    const size_t n = size();
    if (fBlock == nullptr || n == fBlock->capacity) {
        // Capacity runs 4, 8, 16 and so on, so repeated appends seldom reallocate.
        const size_t capacity = n < 4 ? 4 : n * 2;
        auto* b = static_cast<Block*>(std::realloc(fBlock, sizeof(Block) + capacity * sizeof(TVrXMLDOMNode*)));
        // A failed realloc leaves the old block intact, and fBlock has not been changed yet, so
        // the list is still usable after the throw.
        if (b == nullptr) {
            throw std::bad_alloc();
        }
        // A first block comes back with an uninitialised header, so the count has to be written
        // here before it is incremented below.
        b->count = static_cast<uint32_t>(n);
        b->capacity = static_cast<uint32_t>(capacity);
        fBlock = b;
    }
    TVrXMLDOMNode** items = Items(fBlock);
    // The ranges overlap, hence memmove. With n = 3 and at = 1, two pointers move from slots 1 and
    // 2 to slots 2 and 3; with at = n nothing moves.
    std::memmove(items + at + 1, items + at, (n - at) * sizeof(TVrXMLDOMNode*));
    items[at] = node;
    ++fBlock->count;
}

void TVrXMLAttrItems::erase(size_t at) {
    TVrXMLDOMNode** items = Items(fBlock);
    std::memmove(items + at, items + at + 1, (size() - at - 1) * sizeof(TVrXMLDOMNode*));
    --fBlock->count;
}

void TVrXMLAttrItems::clear() {
    std::free(fBlock);
    fBlock = nullptr;
}

// Every map is the attribute map held inside an element (TVrXMLInlineAttributes, whose only member
// it is).
TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::OwnerNode() const {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    // The element is found by address arithmetic instead of a stored back pointer: if fAttributes
    // lay 0x40 bytes into an element at 0x1000, this would be 0x1040 and the subtraction gives
    // 0x1000. A map created anywhere but inside an element would yield a meaningless pointer.
    constexpr size_t at = offsetof(TVrXMLDOMElement, fAttributes);
#pragma GCC diagnostic pop
    static_assert(sizeof(TVrXMLInlineAttributes) == sizeof(TVrXMLDOMNamedNodeMap));
    return reinterpret_cast<TVrXMLDOMElement*>(reinterpret_cast<uintptr_t>(this) - at);
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::GetItem(int32_t index) const {
    if (index < 0 || index >= GetLength()) {
        throw EListError(Format(kListIndexError, {index}));
    }
    return fItems[static_cast<size_t>(index)];
}

void TVrXMLDOMNamedNodeMap::SetItem(int32_t index, TVrXMLDOMNode* aItem) {
    if (index < 0 || index >= GetLength()) {
        throw EListError(Format(kListIndexError, {index}));
    }
    // Only the pointer is swapped: the node replaced is not deleted, and fRelativeIndex and
    // fAttrOwner are left alone on both nodes.
    fItems[static_cast<size_t>(index)] = aItem;
}

// The map owns its nodes, so they are deleted before the array that lists them is freed.
void TVrXMLDOMNamedNodeMap::Clear() {
    for (TVrXMLDOMNode* n : fItems) {
        delete n;
    }
    fItems.clear();
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::GetNamedItem(const String& name) const {
    for (TVrXMLDOMNode* n : fItems) {
        if (n->GetNodeName() == name) {
            return n;
        }
    }
    return nullptr;
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::GetNamedItemNS(const String& aNSURI, const String& aName) const {
    for (TVrXMLDOMNode* n : fItems) {
        if (n->GetNamespaceURI() == aNSURI && n->GetLocalName() == aName) {
            return n;
        }
    }
    return nullptr;
}

// Restores the rule that a node's fRelativeIndex equals its slot, from the first slot that shifted
// to the end; earlier slots are still right.
void TVrXMLDOMNamedNodeMap::Renumber(int32_t from) {
    for (size_t i = static_cast<size_t>(std::max(from, 0)); i < fItems.size(); ++i) {
        fItems[i]->fRelativeIndex = static_cast<int32_t>(i);
    }
}

void TVrXMLDOMNamedNodeMap::Append(TVrXMLDOMNode* node) {
    node->fRelativeIndex = GetLength();
    // An attribute knows the element it belongs to (a copy's attributes too): its DTD type depends on it.
    if (node->GetNodeType() == ATTRIBUTE_NODE && static_cast<TVrXMLDOMAttr*>(node)->fAttrOwner == nullptr) {
        static_cast<TVrXMLDOMAttr*>(node)->fAttrOwner = this;
    }
    fItems.push_back(node);
}

void TVrXMLDOMNamedNodeMap::InsertAt(int32_t index, TVrXMLDOMNode* node) {
    fItems.insert(static_cast<size_t>(index), node);
    Renumber(index);
}

// Takes the node out without deleting it, so the caller becomes responsible for it. The index is
// not checked here and must be valid.
TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::ExtractAt(int32_t index) {
    TVrXMLDOMNode* n = fItems[static_cast<size_t>(index)];
    fItems.erase(static_cast<size_t>(index));
    Renumber(index);
    n->fRelativeIndex = 0;
    return n;
}

int32_t TVrXMLDOMNamedNodeMap::IndexOf(const TVrXMLDOMNode* node) const {
    auto it = std::find(fItems.begin(), fItems.end(), node);
    return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

namespace {
// Both checks come before the change, so a refused node is left as it was. An attribute that
// already has an owner is refused even if that owner is this same map; it must be removed first.
// Other node types only need the right document.
TVrXMLDOMNode* ClaimAttr(TVrXMLDOMNamedNodeMap* map, TVrXMLDOMDocument* doc, TVrXMLDOMNode* arg, const char16_t* op) {
    if (arg->OwnerDocument() != doc) {
        throw EXMLDOMWrongDocument(kXMLErrWrongDocument, op);
    }
    if (arg->GetNodeType() == ATTRIBUTE_NODE) {
        auto* a = static_cast<TVrXMLDOMAttr*>(arg);
        if (a->fAttrOwner != nullptr) {
            throw EXMLDOMInUseAttribute(kXMLErrReuse, op);
        }
        a->fAttrOwner = map;
    }
    return arg;
}
}  // namespace

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::SetNamedItem(TVrXMLDOMNode* arg) {
    ClaimAttr(this, OwnerNode()->OwnerDocument(), arg, u"NamedNodeMap.SetNamedItem");
    const String name = arg->GetNodeName();
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->GetNodeName() == name) {
            TVrXMLDOMNode* old = fItems[i];
            // The newcomer takes over the slot and its number, so nothing needs renumbering. The
            // replaced node is handed back to the caller, and null means that the node was
            // appended.
            arg->fRelativeIndex = old->fRelativeIndex;
            fItems[i] = arg;
            old->fRelativeIndex = 0;
            return old;
        }
    }
    Append(arg);
    return nullptr;
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::SetNamedItemNS(TVrXMLDOMNode* arg) {
    ClaimAttr(this, OwnerNode()->OwnerDocument(), arg, u"NamedNodeMap.SetNamedItemNS");
    const String local = arg->GetLocalName();
    const String uri = arg->GetNamespaceURI();
    const String prefix = arg->GetPrefix();
    for (size_t i = 0; i < fItems.size(); ++i) {
        TVrXMLDOMNode* n = fItems[i];
        // Local names must agree, plus either a non-empty namespace or the prefix. Adding a:id in
        // namespace N thus replaces b:id in N, and also an a:id bound to another namespace, so one
        // element never gets the same qualified name twice by this road.
        if (n->GetLocalName() == local && ((!uri.empty() && n->GetNamespaceURI() == uri) || n->GetPrefix() == prefix)) {
            arg->fRelativeIndex = n->fRelativeIndex;
            fItems[i] = arg;
            n->fRelativeIndex = 0;
            return n;
        }
    }
    Append(arg);
    return nullptr;
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::RemoveNamedItem(const String& name) {
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->GetNodeName() == name) {
            TVrXMLDOMNode* n = ExtractAt(static_cast<int32_t>(i));
            // Cutting both links makes the attribute free again, so that ClaimAttr will accept it
            // for another element. The caller now owns it; a name that isn't found throws instead
            // of returning null.
            n->fParentNode = nullptr;
            if (n->GetNodeType() == ATTRIBUTE_NODE) {
                static_cast<TVrXMLDOMAttr*>(n)->fAttrOwner = nullptr;
            }
            return n;
        }
    }
    throw EXMLDOMNotFound(kXMLErrNotFound, u"NamedNodeMap.RemoveNamedItem");
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::RemoveNamedItemNS(const String& aNSURI, const String& aName) {
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->GetNamespaceURI() == aNSURI && fItems[i]->GetLocalName() == aName) {
            TVrXMLDOMNode* n = ExtractAt(static_cast<int32_t>(i));
            n->fParentNode = nullptr;
            if (n->GetNodeType() == ATTRIBUTE_NODE) {
                static_cast<TVrXMLDOMAttr*>(n)->fAttrOwner = nullptr;
            }
            return n;
        }
    }
    throw EXMLDOMNotFound(kXMLErrNotFound, u"NamedNodeMap.RemoveNamedItemNS");
}

}  // namespace vr
