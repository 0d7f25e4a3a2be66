// Node model: tree operations, delayed loading, the node that holds its children, and the
// redirection of a document's output into text or bytes.
#include <mutex>
#include <unordered_map>

#include "signing/xml/xml_dom.h"

namespace vr {

// The node storage hands out 8-byte aligned blocks.
static_assert(alignof(TVrXMLDOMElement) <= 8 && alignof(TVrXMLDOMAttr) <= 8 && alignof(TVrXMLDOMText) <= 8 &&
              alignof(TVrXMLDOMDocument) <= 8 && alignof(TVrXMLDOMDocumentType) <= 8);

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMNode
// ---------------------------------------------------------------------------------------------------
namespace {

// The owners of the nodes given to another document than their storage's: few (a document type
// made before its document), so a node does not carry the room for it. Never destroyed, so that a
// node freed at exit still finds it.
struct TVrOwnersApart {
    // One map serves the nodes of all documents, so documents used on different threads meet here,
    // and lookups as well as changes hold this lock.
    std::mutex lock;
    // Keyed by node address. An entry has to go when its node does, or a later node placed at the
    // same address would inherit the wrong owner.
    std::unordered_map<const TVrXMLDOMNode*, TVrXMLDOMDocument*> owners;
};

TVrOwnersApart& OwnersApart() {
    static auto* owners = new TVrOwnersApart();
    return *owners;
}

}  // namespace

// The pool chosen here also settles the default owner: the constructor compares the pool's owner,
// found from the node's address, with the document it is given. A null doc takes the block from
// the pool for nodes without a document.
void* TVrXMLDOMNode::operator new(size_t size, TVrXMLDOMDocument* doc) {
    return doc != nullptr ? doc->fNodePool.Allocate(size) : XMLOrphanNodePool().Allocate(size);
}

TVrXMLDOMNode::TVrXMLDOMNode(TVrXMLDOMDocument* ownerDocument) {
    // In the usual case the node lies in its own document's pool, and nothing is stored. Only a
    // mismatch costs a map entry and the flag.
    if (XMLNodePoolOwner(this) != ownerDocument) {
        SetOwnerDocument(ownerDocument);
    }
}

// The spans of nodes without room for one, while their document keeps its stream.
struct TVrSpansApart {
    std::mutex lock;
    // Filled by SetStreamSpan and read by Span. fSpanApart on the node tells whether an entry
    // exists, so nodes without one skip the lock.
    std::unordered_map<const TVrXMLDOMNode*, TVrXMLStreamSpan> spans;
};

TVrSpansApart& SpansApart() {
    static auto* spans = new TVrSpansApart();
    return *spans;
}

TVrXMLDOMNode::~TVrXMLDOMNode() {
    // The flags spare most nodes both locks. The two blocks hold their locks one after the other,
    // never together, so no lock order has to be kept between the maps.
    if (fOwnerApart && !fIsDocument) {
        TVrOwnersApart& o = OwnersApart();
        std::lock_guard<std::mutex> guard(o.lock);
        o.owners.erase(this);
    }
    if (fSpanApart) {
        TVrSpansApart& s = SpansApart();
        std::lock_guard<std::mutex> guard(s.lock);
        s.spans.erase(this);
    }
}

TVrXMLStreamSpan TVrXMLDOMNode::Span() const {
    // A node type with room for a span answers from its own field. The map is the second choice,
    // and a node with neither gives a default span, which is also what a span dropped by
    // SetStreamSpan reads as.
    if (const TVrXMLStreamSpan* own = const_cast<TVrXMLDOMNode*>(this)->OwnSpan()) {
        return *own;
    }
    if (!fSpanApart) {
        return TVrXMLStreamSpan();
    }
    TVrSpansApart& s = SpansApart();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.spans.find(this);
    return it != s.spans.end() ? it->second : TVrXMLStreamSpan();
}

void TVrXMLDOMNode::SetStreamSpan(int64_t pos, int64_t len) {
    const TVrXMLStreamSpan span{static_cast<int32_t>(pos), static_cast<int32_t>(len)};
    if (TVrXMLStreamSpan* own = OwnSpan()) {
        *own = span;
        return;
    }
    TVrXMLDOMDocument* d = OwnerDocument();
    // Direct children of the document get their span recorded even when the document does not keep
    // spans.
    const bool top = fParentNode != nullptr && fParentNode->fIsDocument;
    // Drops the span when nobody is to keep it. A node that already has an entry passes this test
    // whatever the document says now, so its old span is replaced rather than left stale.
    if (!fSpanApart && !top && (d == nullptr || !d->KeepsStreamSpans())) {
        return;
    }
    TVrSpansApart& s = SpansApart();
    std::lock_guard<std::mutex> guard(s.lock);
    s.spans[this] = span;
    fSpanApart = true;
}

// The slow way to the owner, through the map. A document is its own owner and is answered without
// the lock. A missing entry and an entry holding null both give null.
TVrXMLDOMDocument* TVrXMLDOMNode::OwnerApart() const {
    if (fIsDocument) {
        return static_cast<TVrXMLDOMDocument*>(const_cast<TVrXMLDOMNode*>(this));
    }
    TVrOwnersApart& o = OwnersApart();
    std::lock_guard<std::mutex> guard(o.lock);
    auto it = o.owners.find(this);
    return it != o.owners.end() ? it->second : nullptr;
}

void TVrXMLDOMNode::SetOwnerDocument(TVrXMLDOMDocument* doc) {
    if (fIsDocument) {
        return;
    }
    TVrOwnersApart& o = OwnersApart();
    std::lock_guard<std::mutex> guard(o.lock);
    // Going back to the document whose pool holds the node removes the entry, so the map lists
    // only nodes whose owner differs from their pool's. A null doc for a node in a document's pool
    // is such a difference and is stored as null. Children are not touched: each node has its own
    // owner.
    if (XMLNodePoolOwner(this) == doc) {
        o.owners.erase(this);
        fOwnerApart = false;
    } else {
        o.owners[this] = doc;
        fOwnerApart = true;
    }
}

// The node needs an owner document, as the parser belongs to the document and is shared by all its
// nodes.
TVrXMLParser& TVrXMLDOMNode::Parser() const { return OwnerDocument()->EnsureParser(); }

// The version for node types that hold no children. AppendChild and InsertBefore reach the child
// links through these setters, so a type that does not override them refuses children by this
// exception.
void TVrXMLDOMNode::SetFirstChild(TVrXMLDOMNode*) {
    throw EXMLDOMSyntax(kXMLErrNoChildren, u"Node can't have child elements.");
}
void TVrXMLDOMNode::SetLastChild(TVrXMLDOMNode*) {
    throw EXMLDOMSyntax(kXMLErrNoChildren, u"Node can't have child elements.");
}

void TVrXMLDOMNode::ClearChilds() {
    // Works from the end because RemoveChild renumbers the siblings after the removed one; for the
    // last child there are none. Each round deletes a node, so pointers to the children are dead
    // afterwards.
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
        // Stops at the first child that fails. The children before it stay reloaded, and the
        // parser is put back to where that child began unless it was at the end of input.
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
    // Must exist before the save call: while it lives, the parser's output goes to its codec
    // instead of the document's stream. Its destructor restores the earlier output, also when
    // saving throws. As output is redirected, SafeSaveToStream records no spans for the children
    // written.
    TVrXMLStringOutput out(OwnerDocument());
    InternalSaveToStream(method);
    return out.Text();
}

String TVrXMLDOMNode::GetOuterXMLCanonical(TVrXMLCanonicalizationMethod method, const String&) {
    return GetOuterXMLCanonical(method);
}

// Reached by node types without a CloneNode of their own; the message names the class through
// ClassName.
TVrXMLDOMNode* TVrXMLDOMNode::CloneNode(bool, TVrXMLDOMDocument*) {
    const std::string cls = ClassName();
    throw EXMLDOMNotSupported(kXMLErrNotSupported,
                              u"CloneNode isn't implemented for " + String(cls.begin(), cls.end()));
}

TVrXMLDOMNode* TVrXMLDOMNode::CloneNode(bool deep) { return CloneNode(deep, OwnerDocument()); }

void TVrXMLDOMNode::CheckNewChild(TVrXMLDOMNode* newChild, const char16_t* op) const {
    // Nodes do not move between documents by insertion. A node of another document has to be
    // cloned for this one, or given this owner, beforehand.
    if (newChild->OwnerDocument() != OwnerDocument()) {
        throw EXMLDOMWrongDocument(kXMLErrWrongDocument, op);
    }
}

TVrXMLDOMNode* TVrXMLDOMNode::AppendChild(TVrXMLDOMNode* newChild) {
    if (newChild == nullptr) {
        return nullptr;
    }
    CheckNewChild(newChild, u"Node.AppendChild");
    const int32_t type = newChild->GetNodeType();
    if (type == DOCUMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.AppendChild w/ Document");
    }
    if (type == DOCUMENT_FRAGMENT_NODE) {
        throw EXMLDOMNotSupported(kXMLErrDocumentChild, u"Node.AppendChild w/ DocumentFragments");
    }
    // Starts at this node, so appending a node to itself is caught too. Take a parentless A with
    // child B: B.AppendChild(A) visits B, then A, and throws. The parent test below would let that
    // through, because A has no parent.
    for (const TVrXMLDOMNode* a = this; a != nullptr; a = a->fParentNode) {
        if (a == newChild) {
            throw EXMLDOMHierarchyRequest(kXMLErrHierarchy, u"Node.AppendChild -> cycled appending");
        }
    }
    if (newChild->fParentNode != nullptr) {
        throw EXMLDOMHierarchyRequest(kXMLErrReuse, u"Node.AppendChild -> cannot reuse node");
    }
    TVrXMLDOMNode* last = GetLastChild();
    // With no children yet, the new node is first and last at once. In a node type that takes no
    // children this call throws before any link has changed, so newChild stays as it was and still
    // belongs to the caller.
    if (last == nullptr) {
        SetFirstChild(newChild);
    }
    SetLastChild(newChild);
    // Positions count from 0 without gaps: after a last child at 2, the new one gets 3.
    // InsertBefore and RemoveChild keep the same numbering.
    newChild->fRelativeIndex = last != nullptr ? last->fRelativeIndex + 1 : 0;
    newChild->fPreviousSibling = last;
    newChild->fNextSibling = nullptr;
    if (last != nullptr) {
        last->fNextSibling = newChild;
    }
    newChild->fParentNode = this;
    // Comes last, when the parent link, sibling links and position are all in place.
    if (type == ELEMENT_NODE) {
        static_cast<TVrXMLDOMElement*>(newChild)->UpdatePrefix(true);
    }
    return newChild;
}

TVrXMLDOMNode* TVrXMLDOMNode::AppendChild(TVrXMLDOMNode* newChild, bool disablePrefixUpdate) {
    if (disablePrefixUpdate && newChild != nullptr && newChild->fIsElement) {
        auto* e = static_cast<TVrXMLDOMElement*>(newChild);
        // The old value is put back on both ways out, so an element that had the flag set before
        // the call keeps it, and a refused append leaves no trace of it.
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
    // A null refChild means the end of the list, so ReplaceChild with a null oldChild simply
    // appends.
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
    // The new node takes refChild's position and everything from refChild on moves up by one. With
    // children at 0, 1, 2 and an insert before 1, the new node gets 1 and the old 1 and 2 become 2
    // and 3. The cost grows with the number of siblings that follow.
    newChild->fRelativeIndex = refChild->fRelativeIndex;
    for (TVrXMLDOMNode* n = refChild; n != nullptr; n = n->fNextSibling) {
        ++n->fRelativeIndex;
    }
    newChild->fParentNode = this;
    if (newChild->fIsElement) {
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
    // The neighbours are joined around the node. For an only child both are null, so first and
    // last child both become null.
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
    // Removal destroys the node with its subtree; the caller must not use oldChild afterwards.
    delete oldChild;
}

TVrXMLDOMNode* TVrXMLDOMNode::ReplaceChild(TVrXMLDOMNode* newChild, TVrXMLDOMNode* oldChild) {
    // Goes first because its checks can throw, and then oldChild is still in place. A null
    // newChild inserts nothing, which leaves a plain removal.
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
        // Read before the merge, as RemoveChild deletes c.
        TVrXMLDOMNode* next = c->fNextSibling;
        if (kept != nullptr && kept->GetNodeType() == TEXT_NODE && c->GetNodeType() == TEXT_NODE) {
            // kept stays the same after a merge, so a run collapses into its first node: "a", "b",
            // "c" becomes "ab", then "abc". Any other node becomes kept itself and ends the run.
            kept->SetNodeValue(kept->GetNodeValue() + c->GetNodeValue());
            RemoveChild(c);
        } else {
            c->Normalize();
            kept = c;
        }
        c = next;
    }
}

// Searches in document order: a child, then with deep its whole subtree, then the next sibling.
// This node itself is not tested. The result still belongs to the tree, and null means no match.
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
    // Taken before the attempt, since ParseFromStream moves the parser even when it ends up
    // returning false.
    const int64_t pos = p.LastPos();
    const bool eof = p.sEOF();
    if (ParseFromStream(loadMode, reload)) {
        return true;
    }
    if (!eof) {
        // Going back to the saved position and reading one character makes the character that was
        // current before the attempt current again, so the caller can try another kind of node
        // there.
        p.SetSPos(pos);
        p.NextChar();
    }
    return false;
}

bool TVrXMLDOMNode::ReloadData(TVrXMLDelayLoadMode loadedData) {
    TVrXMLDOMDocument* d = OwnerDocument();
    // HasParser is asked rather than Parser(), which would make a parser; without an existing one
    // and its input codec there is nothing to read again.
    if (!d->HasParser() || !d->fEnc) {
        throw EVrXMLError(kXMLErrReload, u"Failed to reload node data.");
    }
    TVrXMLParser& p = *d->fParser;
    const int64_t pos = p.LastPos();
    const bool eof = p.sEOF();
    const bool r = ParseFromStream(loadedData, true);
    // Unlike SafeParseFromStream, this goes back after success as well: a reload is a side trip,
    // and reading continues from where it stood.
    p.SetSPos(pos);
    if (!eof) {
        p.NextChar();
    } else {
        // A parser that had reached the end is sent to the stream's end, and the read there brings
        // back its end state.
        p.SetSPos(d->fEnc->GetSSize());
        p.NextChar();
    }
    return r;
}

ByteArray TVrXMLDOMNode::GetRawData() {
    TVrXMLDOMDocument* d = OwnerDocument();
    if (!d->fEnc || d->fEnc->GetStream() == nullptr) {
        throw EVrXMLError(kXMLErrRawData, u"Failed to load RawData.");
    }
    TStream* s = d->fEnc->GetStream();
    // The stream is shared with the parser, so its position is put back once the node's bytes are
    // read.
    const int64_t old = s->GetPosition();
    const TVrXMLStreamSpan span = Span();
    s->Seek(span.pos, TSeekOrigin::soBeginning);
    ByteArray out = s->ReadBytes(span.len);
    s->Seek(old, TSeekOrigin::soBeginning);
    return out;
}

void TVrXMLDOMNode::SafeSaveToStream(TVrXMLCanonicalizationMethod method) {
    TVrXMLDOMDocument* d = OwnerDocument();
    // Spans are recorded only when writing goes to the document's own stream. With fOEnc set,
    // positions in fEnc would not describe this output.
    const bool record = d->HasParser() && d->fParser->fOEnc == nullptr && d->fEnc;
    const int64_t start = record ? d->fEnc->GetSPos() : 0;
    InternalSaveToStream(method);
    if (record) {
        // Position and length in the stream just written: a node begun at 120 and finished at 150
        // gets position 120 and length 30.
        SetStreamSpan(start, d->fEnc->GetSPos() - start);
    }
}

void TVrXMLDOMNode::SaveChildrenToStream(TVrXMLCanonicalizationMethod method) {
    // Plain writing keeps an entity reference as it was written, so what was read from its
    // replacement text is not written again.
    const bool plain = method == xcmNone || method == xcmMinCanon;
    for (TVrXMLDOMNode* c = GetFirstChild(); c != nullptr; c = c->fNextSibling) {
        // Under the other methods the nodes read from the replacement text are written too.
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
        // Read before the delete, which takes the link with it.
        TVrXMLDOMNode* prev = c->fPreviousSibling;
        delete c;
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
    DropChildNodes();
}

// Replaces the RemoveChild loop of the base class: since every child goes, relinking and
// renumbering would be wasted. The list made by GetChildNodes is kept.
void TVrXMLDOMParentNode::ClearChilds() {
    TVrXMLDOMNode* c = fLastChild;
    while (c != nullptr) {
        TVrXMLDOMNode* prev = c->fPreviousSibling;
        delete c;
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
}

namespace {

// The child lists GetChildNodes made, by node: few nodes are ever asked for one, so a node does not
// carry the room for it. Never destroyed, so that a node freed at exit still finds it.
struct TVrChildLists {
    std::mutex lock;
    std::unordered_map<const TVrXMLDOMNode*, std::unique_ptr<TVrXMLDOMNodeList>> lists;
};

TVrChildLists& ChildLists() {
    static auto* lists = new TVrChildLists();
    return *lists;
}

}  // namespace

// Makes the list on the first call and returns the same one later. The map owns it, so the pointer
// is good until DropChildNodes, which the destructor calls, and the caller must not delete it.
TVrXMLDOMNodeList* TVrXMLDOMParentNode::GetChildNodes() {
    TVrChildLists& c = ChildLists();
    std::lock_guard<std::mutex> guard(c.lock);
    std::unique_ptr<TVrXMLDOMNodeList>& list = c.lists[this];
    if (!list) {
        list = std::make_unique<TVrXMLDOMNodeList>(this, false);
        fHasChildList = true;
    }
    return list.get();
}

void TVrXMLDOMParentNode::DropChildNodes() noexcept {
    if (!fHasChildList) {
        return;
    }
    // Declared outside the inner block so that the list is destroyed after the lock is released;
    // its destructor never runs while the map is locked.
    std::unique_ptr<TVrXMLDOMNodeList> list;
    {
        TVrChildLists& c = ChildLists();
        std::lock_guard<std::mutex> guard(c.lock);
        auto it = c.lists.find(this);
        if (it != c.lists.end()) {
            list = std::move(it->second);
            c.lists.erase(it);
        }
    }
    fHasChildList = false;
}

TVrXMLStringOutput::TVrXMLStringOutput(TVrXMLDOMDocument* doc)
    : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc) {
    // The parser keeps a bare pointer to this object's codec, so the object must outlive the
    // writing. Outputs may be nested if they end in reverse order, each restoring the one it
    // found.
    fParser.fOEnc = &fCodec;
}

TVrXMLStringOutput::~TVrXMLStringOutput() { fParser.fOEnc = fPrevious; }

TVrXMLUTF8Output::TVrXMLUTF8Output(TVrXMLDOMDocument* doc) : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc) {
    fParser.fOEnc = &fCodec;
}

TVrXMLUTF8Output::TVrXMLUTF8Output(TVrXMLDOMDocument* doc, TVrXMLByteSink sink)
    : fParser(doc->EnsureParser()), fPrevious(fParser.fOEnc), fCodec(std::move(sink)) {
    // Same redirection as above, with the codec given the caller's sink, which is moved into it.
    fParser.fOEnc = &fCodec;
}

TVrXMLUTF8Output::~TVrXMLUTF8Output() { fParser.fOEnc = fPrevious; }

}  // namespace vr
