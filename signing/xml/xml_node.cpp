// Node model: tree operations, delayed loading, collections, and the small node kinds.
#include "signing/xml/xml_dom.h"

#include <algorithm>

#include "signing/foundation/core/format.h"

namespace vr {

// The node storage hands out 8-byte aligned blocks.
static_assert(alignof(TVrXMLDOMElement) <= 8 && alignof(TVrXMLDOMAttr) <= 8 && alignof(TVrXMLDOMText) <= 8 &&
              alignof(TVrXMLDOMDocument) <= 8 && alignof(TVrXMLDOMDocumentType) <= 8);

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMNode
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMNode::~TVrXMLDOMNode() = default;

TVrXMLParser& TVrXMLDOMNode::Parser() const { return fOwnerDocument->EnsureParser(); }

void TVrXMLDOMNode::SetFirstChild(TVrXMLDOMNode*) {
    throw EXMLDOMSyntax(kXMLErrNoChildren, u"Node can't have child elements.");
}
void TVrXMLDOMNode::SetLastChild(TVrXMLDOMNode*) {
    throw EXMLDOMSyntax(kXMLErrNoChildren, u"Node can't have child elements.");
}

void TVrXMLDOMNode::ClearChilds() {
    while (TVrXMLDOMNode* last = GetLastChild()) {
        RemoveChild(last);
    }
}

bool TVrXMLDOMNode::ReloadChildrenFromStream(TVrXMLDelayLoadMode loadMode) {
    // Nodes read from an entity's replacement text have no place in the stream; they stay loaded.
    for (TVrXMLDOMNode* c = GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (c->fFromEntity) {
            continue;
        }
        if (!c->SafeParseFromStream(loadMode, true)) {
            return false;
        }
    }
    return true;
}

void TVrXMLDOMNode::UnloadData(TVrXMLDelayLoadMode dataToUnload) {
    for (TVrXMLDOMNode* c = GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (!c->fFromEntity) {
            c->UnloadData(dataToUnload);
        }
    }
}

String TVrXMLDOMNode::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method) {
    TVrXMLStringOutput out(fOwnerDocument);
    InternalSaveToStream(method);
    return out.Text();
}

String TVrXMLDOMNode::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String&) {
    return GetOuterXMLCanonical(method);
}

TVrXMLDOMNode* TVrXMLDOMNode::CloneNode(bool, TVrXMLDOMDocument*) {
    const std::string cls = ClassName();
    throw EXMLDOMNotSupported(kXMLErrNotSupported, u"CloneNode isn't implemented for " + String(cls.begin(), cls.end()));
}

TVrXMLDOMNode* TVrXMLDOMNode::CloneNode(bool deep) { return CloneNode(deep, fOwnerDocument); }

void TVrXMLDOMNode::CheckNewChild(TVrXMLDOMNode* newChild, const char16_t* op) const {
    if (newChild->fOwnerDocument != fOwnerDocument) {
        throw EXMLDOMWrongDocument(kXMLErrWrongDocument, op);
    }
}

TVrXMLDOMNode* TVrXMLDOMNode::AppendChild(TVrXMLDOMNode* newChild) {
    if (newChild == nullptr) {
        return nullptr;
    }
    CheckNewChild(newChild, u"Node.AppendChild");
    if (newChild->GetNodeType() == DOCUMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.AppendChild w/ Document");
    }
    if (newChild->GetNodeType() == DOCUMENT_FRAGMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.AppendChild w/ DocumentFragments");
    }
    for (const TVrXMLDOMNode* a = this; a != nullptr; a = a->fParentNode) {
        if (a == newChild) {
            throw EXMLDOMHierarchyRequest(kXMLErrHierarchy, u"Node.AppendChild -> cycled appending");
        }
    }
    if (newChild->fParentNode != nullptr) {
        throw EXMLDOMHierarchyRequest(kXMLErrReuse, u"Node.AppendChild -> cannot reuse node");
    }
    TVrXMLDOMNode* last = GetLastChild();
    if (last == nullptr) {
        SetFirstChild(newChild);
    }
    SetLastChild(newChild);
    newChild->fRelativeIndex = last != nullptr ? last->fRelativeIndex + 1 : 0;
    newChild->fPreviousSibling = last;
    newChild->fNextSibling = nullptr;
    if (last != nullptr) {
        last->fNextSibling = newChild;
    }
    newChild->fParentNode = this;
    if (newChild->GetNodeType() == ELEMENT_NODE) {
        static_cast<TVrXMLDOMElement*>(newChild)->UpdatePrefix(true);
    }
    return newChild;
}

TVrXMLDOMNode* TVrXMLDOMNode::AppendChild(TVrXMLDOMNode* newChild, bool disablePrefixUpdate) {
    if (disablePrefixUpdate && newChild != nullptr && newChild->GetNodeType() == ELEMENT_NODE) {
        auto* e = static_cast<TVrXMLDOMElement*>(newChild);
        const bool old = e->fDisablePrefixUpdate;
        e->fDisablePrefixUpdate = true;
        try {
            AppendChild(newChild);
        } catch (...) {
            e->fDisablePrefixUpdate = old;
            throw;
        }
        e->fDisablePrefixUpdate = old;
        return newChild;
    }
    return AppendChild(newChild);
}

TVrXMLDOMNode* TVrXMLDOMNode::InsertBefore(TVrXMLDOMNode* newChild, TVrXMLDOMNode* refChild) {
    if (refChild == nullptr) {
        return AppendChild(newChild);
    }
    if (newChild == nullptr) {
        return nullptr;
    }
    CheckNewChild(newChild, u"Node.InsertBefore");
    if (newChild->GetNodeType() == DOCUMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.InsertBefore w/ Document");
    }
    if (newChild->GetNodeType() == DOCUMENT_FRAGMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.InsertBefore w/ DocumentFragment");
    }
    if (newChild->fParentNode != nullptr) {
        throw EXMLDOMHierarchyRequest(kXMLErrReuse, u"Node.InsertBefore -> cannot reuse node");
    }
    if (refChild->fParentNode != this) {
        throw EXMLDOMHierarchyRequest(kXMLErrHierarchy, u"Node.InsertBefore");
    }
    TVrXMLDOMNode* prev = refChild->fPreviousSibling;
    newChild->fPreviousSibling = prev;
    newChild->fNextSibling = refChild;
    refChild->fPreviousSibling = newChild;
    if (prev != nullptr) {
        prev->fNextSibling = newChild;
    } else {
        SetFirstChild(newChild);
    }
    newChild->fRelativeIndex = refChild->fRelativeIndex;
    for (TVrXMLDOMNode* n = refChild; n != nullptr; n = n->fNextSibling) {
        ++n->fRelativeIndex;
    }
    newChild->fParentNode = this;
    if (newChild->GetNodeType() == ELEMENT_NODE) {
        static_cast<TVrXMLDOMElement*>(newChild)->UpdatePrefix(true);
    }
    return newChild;
}

void TVrXMLDOMNode::RemoveChild(TVrXMLDOMNode* oldChild) {
    if (oldChild == nullptr) {
        return;
    }
    if (oldChild->fParentNode != this) {
        throw EXMLDOMHierarchyRequest(kXMLErrHierarchy, u"Node.RemoveChild");
    }
    TVrXMLDOMNode* prev = oldChild->fPreviousSibling;
    TVrXMLDOMNode* next = oldChild->fNextSibling;
    if (prev != nullptr) {
        prev->fNextSibling = next;
    } else {
        SetFirstChild(next);
    }
    if (next != nullptr) {
        next->fPreviousSibling = prev;
    } else {
        SetLastChild(prev);
    }
    for (TVrXMLDOMNode* n = next; n != nullptr; n = n->fNextSibling) {
        --n->fRelativeIndex;
    }
    oldChild->fParentNode = nullptr;
    delete oldChild;
}

TVrXMLDOMNode* TVrXMLDOMNode::ReplaceChild(TVrXMLDOMNode* newChild, TVrXMLDOMNode* oldChild) {
    InsertBefore(newChild, oldChild);
    if (oldChild != nullptr) {
        RemoveChild(oldChild);
    }
    return newChild;
}

void TVrXMLDOMNode::Normalize() {
    TVrXMLDOMNode* kept = nullptr;
    TVrXMLDOMNode* c = GetFirstChild();
    while (c != nullptr) {
        TVrXMLDOMNode* next = c->fNextSibling;
        if (kept != nullptr && kept->GetNodeType() == TEXT_NODE && c->GetNodeType() == TEXT_NODE) {
            kept->SetNodeValue(kept->GetNodeValue() + c->GetNodeValue());
            RemoveChild(c);
        } else {
            c->Normalize();
            kept = c;
        }
        c = next;
    }
}

TVrXMLDOMNode* TVrXMLDOMNode::FindNode(const String& aNodeName, bool deep) {
    for (TVrXMLDOMNode* c = GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeName() == aNodeName) {
            return c;
        }
        if (deep) {
            if (TVrXMLDOMNode* f = c->FindNode(aNodeName, true)) {
                return f;
            }
        }
    }
    return nullptr;
}

bool TVrXMLDOMNode::SafeParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    const int64_t pos = p.LastPos();
    const bool eof = p.sEOF();
    if (ParseFromStream(loadMode, reload)) {
        return true;
    }
    if (!eof) {
        p.SetSPos(pos);
        p.NextChar();
    }
    return false;
}

bool TVrXMLDOMNode::ReloadData(TVrXMLDelayLoadMode loadedData) {
    TVrXMLDOMDocument* d = fOwnerDocument;
    if (!d->HasParser() || !d->fEnc) {
        throw EVrXMLError(kXMLErrReload, u"Failed to reload node data.");
    }
    TVrXMLParser& p = *d->fParser;
    const int64_t pos = p.LastPos();
    const bool eof = p.sEOF();
    const bool r = ParseFromStream(loadedData, true);
    p.SetSPos(pos);
    if (!eof) {
        p.NextChar();
    } else {
        p.SetSPos(d->fEnc->GetSSize());
        p.NextChar();
    }
    return r;
}

ByteArray TVrXMLDOMNode::GetRawData() {
    TVrXMLDOMDocument* d = fOwnerDocument;
    if (!d->fEnc || d->fEnc->GetStream() == nullptr) {
        throw EVrXMLError(kXMLErrRawData, u"Failed to load RawData.");
    }
    TStream* s = d->fEnc->GetStream();
    const int64_t old = s->GetPosition();
    s->Seek(fPosInStream, TSeekOrigin::soBeginning);
    ByteArray out = s->ReadBytes(fLenInStream);
    s->Seek(old, TSeekOrigin::soBeginning);
    return out;
}

void TVrXMLDOMNode::SafeSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLDOMDocument* d = fOwnerDocument;
    const bool record = d->HasParser() && d->fParser->fOEnc == nullptr && d->fEnc;
    if (record) {
        fPosInStream = static_cast<int32_t>(d->fEnc->GetSPos());
    }
    InternalSaveToStream(method);
    if (record) {
        fLenInStream = static_cast<int32_t>(d->fEnc->GetSPos() - fPosInStream);
    }
}

void TVrXMLDOMNode::SaveChildrenToStream(TVrXMLCanonicalizationMethod method) {
    // Plain writing keeps an entity reference as it was written, so what was read from its
    // replacement text is not written again.
    const bool plain = method == xcmNone || method == xcmMinCanon;
    for (TVrXMLDOMNode* c = GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        if (!(plain && c->fFromEntity)) {
            c->SafeSaveToStream(method);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
TVrXMLDOMParentNode::~TVrXMLDOMParentNode() {
    // last to first, without the checks of RemoveChild
    TVrXMLDOMNode* c = fLastChild;
    while (c != nullptr) {
        TVrXMLDOMNode* prev = c->fPreviousSibling;
        delete c;
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
}

void TVrXMLDOMParentNode::ClearChilds() {
    TVrXMLDOMNode* c = fLastChild;
    while (c != nullptr) {
        TVrXMLDOMNode* prev = c->fPreviousSibling;
        delete c;
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
}

TVrXMLDOMNodeList* TVrXMLDOMParentNode::GetChildNodes() {
    if (!fChildNodes) {
        fChildNodes = std::make_unique<TVrXMLDOMNodeList>(this, false);
    }
    return fChildNodes.get();
}

TVrXMLStringOutput::TVrXMLStringOutput(TVrXMLDOMDocument* doc)
    : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc) {
    fParser.fOEnc = &fCodec;
}

TVrXMLStringOutput::~TVrXMLStringOutput() { fParser.fOEnc = fPrevious; }

TVrXMLUTF8Output::TVrXMLUTF8Output(TVrXMLDOMDocument* doc) : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc) {
    fParser.fOEnc = &fCodec;
}

TVrXMLUTF8Output::TVrXMLUTF8Output(TVrXMLDOMDocument* doc, TVrXMLByteSink sink)
    : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc), fCodec(std::move(sink)) {
    fParser.fOEnc = &fCodec;
}

TVrXMLUTF8Output::~TVrXMLUTF8Output() { fParser.fOEnc = fPrevious; }

// ---------------------------------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------------------------------
TVrXMLNodeSet::TVrXMLNodeSet(TVrXMLDOMNodeList& nodeList) : FOwnNodes(true) {
    const int32_t n = nodeList.GetLength();
    for (int32_t i = 0; i < n; ++i) {
        FNodes.push_back(nodeList.GetItem(i)->CloneNode(true));
    }
}

int32_t TVrXMLNodeSet::Add(TVrXMLDOMNode* aNode) {
    if (aNode == nullptr) {
        return -1;
    }
    FNodes.push_back(aNode);
    return static_cast<int32_t>(FNodes.size() - 1);
}

void TVrXMLNodeSet::Insert(int32_t index, TVrXMLDOMNode* aNode) {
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

TVrXMLDOMNodeList::TVrXMLDOMNodeList(TVrXMLDOMNode* aNode, const String& aNSURI, const String& aFilter, bool aOwnNode)
    : fNode(aNode), fNamespaceURI(aNSURI), fFilter(aFilter), fFiltered(aNSURI != u"*" || aFilter != u"*"),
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
    fItems[static_cast<size_t>(index)] = aItem;
}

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
    fItems.insert(fItems.begin() + index, node);
    Renumber(index);
}

TVrXMLDOMNode* TVrXMLDOMNamedNodeMap::ExtractAt(int32_t index) {
    TVrXMLDOMNode* n = fItems[static_cast<size_t>(index)];
    fItems.erase(fItems.begin() + index);
    Renumber(index);
    n->fRelativeIndex = 0;
    return n;
}

int32_t TVrXMLDOMNamedNodeMap::IndexOf(const TVrXMLDOMNode* node) const {
    auto it = std::find(fItems.begin(), fItems.end(), node);
    return it == fItems.end() ? -1 : static_cast<int32_t>(it - fItems.begin());
}

namespace {
TVrXMLDOMNode* ClaimAttr(TVrXMLDOMNamedNodeMap* map, TVrXMLDOMDocument* doc, TVrXMLDOMNode* arg, const char16_t* op) {
    if (arg->fOwnerDocument != doc) {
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
    ClaimAttr(this, fOwnerDocument, arg, u"NamedNodeMap.SetNamedItem");
    const String name = arg->GetNodeName();
    for (size_t i = 0; i < fItems.size(); ++i) {
        if (fItems[i]->GetNodeName() == name) {
            TVrXMLDOMNode* old = fItems[i];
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
    ClaimAttr(this, fOwnerDocument, arg, u"NamedNodeMap.SetNamedItemNS");
    const String local = arg->GetLocalName();
    const String uri = arg->GetNamespaceURI();
    const String prefix = arg->GetPrefix();
    for (size_t i = 0; i < fItems.size(); ++i) {
        TVrXMLDOMNode* n = fItems[i];
        if (n->GetLocalName() == local &&
            ((!uri.empty() && n->GetNamespaceURI() == uri) || n->GetPrefix() == prefix)) {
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

// ---------------------------------------------------------------------------------------------------
// Character data
// ---------------------------------------------------------------------------------------------------
String TVrXMLDOMCharacterData::SubstringData(int32_t ofs, int32_t len) const {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.SubstringData");
    }
    return fNodeValue.substr(static_cast<size_t>(ofs), static_cast<size_t>(std::max(len, 0)));
}

void TVrXMLDOMCharacterData::InsertData(int32_t ofs, const String& arg) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.InsertData");
    }
    fNodeValue.insert(static_cast<size_t>(ofs), arg);
}

void TVrXMLDOMCharacterData::DeleteData(int32_t ofs, int32_t len) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"CharacterData.DeleteData");
    }
    fNodeValue.erase(static_cast<size_t>(ofs), static_cast<size_t>(std::max(len, 0)));
}

void TVrXMLDOMCharacterData::ReplaceData(int32_t ofs, int32_t len, const String& arg) {
    DeleteData(ofs, len);
    InsertData(ofs, arg);
}

void TVrXMLDOMCharacterData::UnloadData(TVrXMLDelayLoadMode dataToUnload) {
    if ((dataToUnload & GetDelayLoadModeType()) != 0) {
        fNodeValue.clear();
        fLoaded = false;
    }
}

String TVrXMLDOMCharacterData::ValueForWriting() {
    if (fLoaded) {
        return fNodeValue;
    }
    ReloadData(kXMLLoadAll);
    String v = fNodeValue;
    fNodeValue.clear();
    fLoaded = false;
    return v;
}

bool TVrXMLDOMCharacterData::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        if ((loadMode & dlmText) == 0) {
            return true;
        }
        p.SetSPos(fPosInStream);
        p.NextChar();
    } else {
        fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    uint32_t stop = kXMLEndText;
    const bool inValue = fParentNode != nullptr && fParentNode->GetNodeType() == ATTRIBUTE_NODE;
    if (inValue) {
        const char16_t q = static_cast<TVrXMLDOMAttr*>(fParentNode)->fQuote;
        if (q == u'"') {
            stop = kXMLEndQuot;
        } else if (q == u'\'') {
            stop = kXMLEndApos;
        } else {
            throw EXMLDOMSyntax(kXMLErrAttrQuote, u"TVrXMLDOMCharacterData: invalid attribute quote");
        }
    }
    const int64_t start = p.LastPos();
    if ((loadMode & dlmText) != 0) {
        String text = p.GetUntil(stop);
        if (text.empty()) {
            return false;
        }
        if (inValue) {
            // A literal tab or line end in an attribute value is a space to every parser (XML 1.0
            // section 3.3.3); only character references keep them.
            for (char16_t& c : text) {
                if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
                if (c == u'<') p.RaiseExc(u"TVrXMLDOMAttr: \"<\" in an attribute value");
            }
        } else if (GetNodeType() == TEXT_NODE && text.find(u"]]>") != String::npos) {
            p.RaiseExc(u"TVrXMLDOMText: \"]]>\" in text");
        }
        fNodeValue = std::move(text);
        fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
        fLoaded = true;
        return true;
    }
    p.GetUntilSkip(stop);
    fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - start);
    fLoaded = false;
    fNodeValue.clear();
    return fLenInStream > 0;
}

void TVrXMLDOMCharacterData::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    if (method != xcmNone && fParentNode != nullptr && fParentNode->GetNodeType() == DOCUMENT_NODE) {
        return;
    }
    NormalizaAndSaveTextToStream(this, ValueForWriting(), method);
}

void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, const String& text, TVrXMLCanonicalizationMethod method) {
    const bool inValue = node->fParentNode != nullptr && node->fParentNode->GetNodeType() == ATTRIBUTE_NODE;
    const bool plain = method == xcmNone || method == xcmMinCanon;
    const char16_t quote = inValue ? static_cast<TVrXMLDOMAttr*>(node->fParentNode)->fQuote : u'"';
    NormalizaAndSaveTextToStream(node, text, method, inValue && plain && quote == u'\'');
}

void NormalizaAndSaveTextToStream(TVrXMLDOMNode* node, const String& text, TVrXMLCanonicalizationMethod method,
                                  bool aposQuoted) {
    TVrXMLParser& p = node->OwnerDocument()->EnsureParser();
    const bool inValue = node->fParentNode != nullptr && node->fParentNode->GetNodeType() == ATTRIBUTE_NODE;
    const bool plain = method == xcmNone || method == xcmMinCanon;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    const char16_t* data = text.data();
    const size_t size = text.size();
    for (size_t at = 0; at < size; ++at) {
        // A run that needs no escaping goes out in one piece.
        size_t run = at;
        while (run < size) {
            const char16_t r = data[run];
            if (r < 0x20 || r == u'&' || r == u'<' || r == u'>' || r == u'"' || r == u'\'') {
                break;
            }
            ++run;
        }
        if (run != at) {
            p.Write(data + at, run - at);
            at = run;
            if (at == size) {
                break;
            }
        }
        const char16_t c = data[at];
        switch (c) {
            case u'\n':
                if (inValue) {
                    p.Write(u"&#xA;");
                } else {
                    p.Write(c);
                }
                continue;
            case u'\t':
                if (inValue) {
                    p.Write(u"&#x9;");
                } else {
                    p.Write(c);
                }
                continue;
            case u'\r':
                if (plain) {
                    p.Write(c);
                } else {
                    p.Write(u"&#xD;");
                }
                continue;
            case u'"':
                if (inValue) {
                    p.Write(u"&quot;");
                } else {
                    p.Write(c);
                }
                continue;
            case u'\'':
                if (aposQuoted) {
                    p.Write(u"&apos;");
                } else {
                    p.Write(c);
                }
                continue;
            case u'&':
                p.Write(u"&amp;");
                continue;
            case u'<':
                p.Write(u"&lt;");
                continue;
            case u'>':
                if (inValue) {
                    p.Write(c);
                } else {
                    p.Write(u"&gt;");
                }
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            String ref = u"&#x";
            if (c >= 16) {
                ref.push_back(kHex[c >> 4]);
            }
            ref.push_back(kHex[c & 15]);
            ref.push_back(u';');
            p.Write(ref);
        } else {
            p.Write(c);
        }
    }
}

TVrXMLDOMNode* TVrXMLDOMText::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMText(aCloneOwner);
    n->fNodeValue = ValueForWriting();
    return n;
}

TVrXMLDOMText* TVrXMLDOMText::SplitText(int32_t ofs) {
    if (ofs < 0 || ofs > Length()) {
        throw EXMLDOMIndexSize(kXMLErrIndexSize, u"Text.SplitText");
    }
    TVrXMLDOMText* n = fOwnerDocument->CreateTextNode(fNodeValue.substr(static_cast<size_t>(ofs)));
    fNodeValue.resize(static_cast<size_t>(ofs));
    if (fParentNode != nullptr) {
        fParentNode->InsertBefore(n, fNextSibling);
    }
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Comment, CDATA, processing instruction, entity reference
// ---------------------------------------------------------------------------------------------------
namespace {
// Shared frame of the comment and CDATA parsers.
bool ParseDelimited(TVrXMLDOMCharacterData* node, TVrXMLParser& p, TVrXMLDelayLoadMode loadMode, bool reload,
                    TVrXMLDelayLoadModeType kind, const char16_t* open, const char16_t* close, const char16_t* error) {
    if (reload) {
        if ((loadMode & kind) == 0) {
            return true;
        }
        p.SetSPos(node->fPosInStream);
        p.NextChar();
    } else {
        node->fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    if (!p.CheckFor(open, false)) {
        p.RaiseExc(error);
    }
    if ((loadMode & kind) != 0) {
        node->fNodeValue = p.UntilString(close, false);
        node->fLoaded = true;
    } else {
        p.UntilStringSkip(close);
        node->fNodeValue.clear();
        node->fLoaded = false;
    }
    node->fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - node->fPosInStream);
    return true;
}

// Where a top-level node stands relative to the document element: -1 before, 1 after, 0 elsewhere.
int32_t SideOfDocumentElement(const TVrXMLDOMNode* n) {
    if (n->fParentNode == nullptr || n->fParentNode->GetNodeType() != DOCUMENT_NODE) {
        return 0;
    }
    const TVrXMLDOMElement* d = static_cast<TVrXMLDOMDocument*>(n->fParentNode)->DocumentElement();
    if (d == nullptr) {
        return 0;
    }
    return n->fRelativeIndex < d->fRelativeIndex ? -1 : 1;
}

bool IsNumericValue(const String& v, uint32_t& code) {
    if (v.empty()) {
        return false;
    }
    uint64_t value = 0;
    if (v[0] == u'$') {
        if (v.size() == 1) {
            return false;
        }
        for (size_t i = 1; i < v.size(); ++i) {
            const char16_t c = v[i];
            int32_t d;
            if (c >= u'0' && c <= u'9') {
                d = c - u'0';
            } else if (c >= u'a' && c <= u'f') {
                d = c - u'a' + 10;
            } else if (c >= u'A' && c <= u'F') {
                d = c - u'A' + 10;
            } else {
                return false;
            }
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0x10FFFF) {
                value = 0x110000;
            }
        }
    } else {
        for (char16_t c : v) {
            if (c < u'0' || c > u'9') {
                return false;
            }
            value = value * 10 + static_cast<uint64_t>(c - u'0');
            if (value > 0x10FFFF) {
                value = 0x110000;
            }
        }
    }
    code = static_cast<uint32_t>(value);
    return true;
}
}  // namespace

bool XMLEntityValueIsNumeric(const String& v, uint32_t& code) { return IsNumericValue(v, code); }

String XMLCodeToString(uint32_t code) {
    String s;
    if (code > 0x10FFFF) {
        s.push_back(u'?');
    } else if (code >= 0x10000) {
        s.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
        s.push_back(static_cast<char16_t>(code));
    }
    return s;
}

bool TVrXMLDOMComment::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    return ParseDelimited(this, Parser(), loadMode, reload, dlmComment, u"<!--", u"-->",
                          u"TVrXMLDOMComment: invalid comment signature");
}

void TVrXMLDOMComment::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    if (method == xcmCanon || method == xcmExclCanon || method == xcmCanon_v1_1) {
        return;
    }
    TVrXMLParser& p = Parser();
    const String text = ValueForWriting();
    const int32_t side = method != xcmNone ? SideOfDocumentElement(this) : 0;
    if (side > 0) {
        p.Write(u'\n');
    }
    p.Write(u"<!--");
    p.Write(text);
    p.Write(u"-->");
    if (side < 0) {
        p.Write(u'\n');
    }
}

TVrXMLDOMNode* TVrXMLDOMComment::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMComment(aCloneOwner);
    n->fNodeValue = ValueForWriting();
    return n;
}

bool TVrXMLDOMCDATASection::ParseFromStream(TVrXMLDelayLoadMode loadMode, bool reload) {
    return ParseDelimited(this, Parser(), loadMode, reload, dlmCDATA, u"<![CDATA[", u"]]>",
                          u"TVrXMLDOMCDATASection: invalid CDATA signature");
}

void TVrXMLDOMCDATASection::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    const String text = ValueForWriting();
    if (method == xcmNone || method == xcmMinCanon) {
        TVrXMLParser& p = Parser();
        p.Write(u"<![CDATA[");
        p.Write(text);
        p.Write(u"]]>");
        return;
    }
    NormalizaAndSaveTextToStream(this, text, method);
}

TVrXMLDOMNode* TVrXMLDOMCDATASection::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMCDATASection(aCloneOwner);
    n->fNodeValue = ValueForWriting();
    return n;
}

bool TVrXMLDOMProcessingInstruction::ParseFromStream(TVrXMLDelayLoadMode, bool reload) {
    TVrXMLParser& p = Parser();
    if (reload) {
        p.SetSPos(fPosInStream);
        p.NextChar();
    } else {
        fPosInStream = static_cast<int32_t>(p.LastPos());
    }
    if (!p.CheckFor(u"<?", false)) {
        p.RaiseExc(u"TVrXMLDOMProcessingInstruction: invalid PI signature");
    }
    fNodeValue = p.UntilString(u"?>", false);
    if (fNodeValue.size() >= 4 && fNodeValue.compare(0, 4, u"xml ") == 0) {
        p.RaiseExc(u"you can't use \"<?xml\" here");
    }
    fLenInStream = static_cast<int32_t>((p.sEOF() ? p.GetSPos() : p.LastPos()) - fPosInStream);
    return true;
}

void TVrXMLDOMProcessingInstruction::InternalSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLParser& p = Parser();
    const int32_t side = method != xcmNone ? SideOfDocumentElement(this) : 0;
    if (side > 0) {
        p.Write(u'\n');
    }
    p.Write(u"<?");
    // A factory-made instruction keeps its target apart; put it in front of its data.
    if (!fNodeName.empty() && fNodeName != u" " &&
        fNodeValue.compare(0, fNodeName.size(), fNodeName) != 0) {
        p.Write(fNodeName);
        if (!fNodeValue.empty()) {
            p.Write(u' ');
        }
    }
    if (method == xcmNone || method == xcmMinCanon) {
        p.Write(fNodeValue);
    } else {
        // Canonical form: the target, and the data after one space with the blanks before it dropped.
        size_t t = 0;
        while (t < fNodeValue.size() && (XMLCharProps[fNodeValue[t]] & kXMLBlank) == 0) {
            ++t;
        }
        size_t d = t;
        while (d < fNodeValue.size() && (XMLCharProps[fNodeValue[d]] & kXMLBlank) != 0) {
            ++d;
        }
        p.Write(fNodeValue.substr(0, t));
        if (d < fNodeValue.size()) {
            p.Write(u' ');
            p.Write(fNodeValue.substr(d));
        }
    }
    p.Write(u"?>");
    if (side < 0) {
        p.Write(u'\n');
    }
}

TVrXMLDOMNode* TVrXMLDOMProcessingInstruction::CloneNode(bool, TVrXMLDOMDocument* aCloneOwner) {
    auto* n = new TVrXMLDOMProcessingInstruction(aCloneOwner);
    n->fNodeName = fNodeName;
    n->fNodeValue = fNodeValue;
    return n;
}

}  // namespace vr
