// Attributes and elements: access, namespace resolution and prefix update, text content, cloning.
#include "signing/xml/xml_dom.h"

namespace vr {

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMAttr
// ---------------------------------------------------------------------------------------------------
String TVrXMLDOMAttr::GetNodeName() const { return fPrefix.empty() ? fNodeName.str() : fPrefix + u":" + fNodeName; }

void TVrXMLDOMAttr::ClearChilds() { TVrXMLDOMParentNode::ClearChilds(); }

// An attribute knows its element only through the map that holds it, so this gives null for an
// attribute not yet put in a map, and for one whose map belongs to a node that is not an element.
TVrXMLDOMElement* TVrXMLDOMAttr::OwnerElement() const {
    if (fAttrOwner != nullptr && fAttrOwner->OwnerNode() != nullptr &&
        fAttrOwner->OwnerNode()->GetNodeType() == ELEMENT_NODE) {
        return static_cast<TVrXMLDOMElement*>(fAttrOwner->OwnerNode());
    }
    return nullptr;
}

// The value is put together from the children on each call. Entity references contribute what
// XMLReferenceText gives for them, the other children their own value; an attribute without
// children reads as an empty string.
String TVrXMLDOMAttr::GetNodeValue() const {
    String out;
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        if (c->GetNodeType() == ENTITY_REFERENCE_NODE) {
            out += XMLReferenceText(c);
        } else {
            out += c->GetNodeValue();
        }
    }
    return out;
}

// The old children are replaced by a single text node, made even for an empty value. The
// characters < and & stay in that text as they are; no reference nodes are made for them, unlike
// in the element's SetTextContent.
void TVrXMLDOMAttr::SetNodeValue(const String& value) {
    fSpecified = true;
    ClearChilds();
    TVrXMLDOMText* t = OwnerDocument()->CreateTextNode(value);
    AppendChild(t);
}

TVrXMLDOMNode* TVrXMLDOMAttr::CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) {
    // The copy is made for aCloneOwner, which may be another document than this one. Its place in
    // a map (fRelativeIndex) is not carried over.
    auto* a = new (aCloneOwner) TVrXMLDOMAttr(aCloneOwner);
    a->fPrefix = fPrefix;
    a->fNodeName = fNodeName;
    a->fNamespaceURI = fNamespaceURI;
    a->fQuote = fQuote;
    a->fSpecified = fSpecified;
    // The value lives in the children, so a shallow copy has the name but an empty value. Element
    // cloning therefore asks for deep copies of its attributes.
    if (deep) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            a->AppendChild(c->CloneNode(true, aCloneOwner));
        }
    }
    return a;
}

// ---------------------------------------------------------------------------------------------------
// TVrXMLDOMElement: attributes
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMElement::TVrXMLDOMElement(TVrXMLDOMDocument* ownerDocument)
    : TVrXMLDOMParentNode(ownerDocument), fAttributes(ownerDocument, this) {
    // ParentElement tests this flag before it casts, so that climbing the ancestors needs no
    // virtual call.
    fIsElement = true;
}

TVrXMLDOMElement::~TVrXMLDOMElement() = default;

String TVrXMLDOMElement::GetNodeName() const {
    return NamePrefix().empty() ? NameLocal().str() : NamePrefix() + u":" + NameLocal();
}

namespace {
inline TVrXMLDOMAttr* AttrAt(const TVrXMLDOMNamedNodeMap* m, int32_t i) {
    return static_cast<TVrXMLDOMAttr*>(m->GetItem(i));
}
// Whether an attribute's node name equals name, without building the node name.
inline bool NodeNameIs(const TVrXMLDOMAttr* a, const String& name) {
    if (a->fPrefix.empty()) {
        return a->fNodeName == name;
    }
    // For prefix ds and local name Id, the name ds:Id must have 2 + 1 + 2 = 5 characters. The
    // length is compared first, which also keeps the index of the colon within the name.
    return name.size() == a->fPrefix.size() + 1 + a->fNodeName.size() &&
           name.compare(0, a->fPrefix.size(), a->fPrefix) == 0 && name[a->fPrefix.size()] == u':' &&
           name.compare(a->fPrefix.size() + 1, String::npos, a->fNodeName) == 0;
}
// Null for a node without a parent or below a non-element such as the document; this is what ends
// the namespace searches that climb the tree.
inline TVrXMLDOMElement* ParentElement(const TVrXMLDOMNode* n) {
    TVrXMLDOMNode* p = n->fParentNode;
    return p != nullptr && p->fIsElement ? static_cast<TVrXMLDOMElement*>(p) : nullptr;
}
}  // namespace

// Compares the name as written, prefix included, and takes the first match; the namespace plays no
// part.
TVrXMLDOMAttr* TVrXMLDOMElement::GetAttributeNode(const String& aName) const {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (NodeNameIs(a, aName)) {
            return a;
        }
    }
    return nullptr;
}

String TVrXMLDOMElement::GetAttribute(const String& aName) const {
    TVrXMLDOMAttr* a = GetAttributeNode(aName);
    // A missing attribute and one with an empty value both give an empty string; GetAttributeNode
    // tells them apart.
    return a != nullptr ? a->GetNodeValue() : String();
}

void TVrXMLDOMElement::SetAttribute(const String& aName, const String& aValue) {
    // Declarations and prefixed names go to SetAttributeNS, which also brings the names below up
    // to date. A prefix with no declaration in scope is passed on with an empty URI.
    if (aName == u"xmlns") {
        SetAttributeNS(String(), u"xmlns", aValue);
        return;
    }
    const String prefix = nsGetPrefix(aName);
    if (!prefix.empty()) {
        SetAttributeNS(GetCurrentNSURI(prefix), aName, aValue);
        return;
    }
    if (aName.empty()) {
        throw EXMLDOMSyntax(kXMLErrEmptyName, u"SetAttribute w/ empty name");
    }
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        // An unprefixed name means an attribute in no namespace, so one that carries a URI is not
        // overwritten here.
        if (a->fNamespaceURI.empty() && NodeNameIs(a, aName)) {
            a->SetNodeValue(aValue);
            return;
        }
    }
    TVrXMLDOMAttr* a = OwnerDocument()->CreateAttribute(aName);
    a->SetNodeValue(aValue);
    fAttributes->Append(a);
}

void TVrXMLDOMElement::RemoveAttribute(const String& aName) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        if (NodeNameIs(AttrAt(fAttributes.get(), i), aName)) {
            delete fAttributes->ExtractAt(i);
            return;
        }
    }
}

// A new attribute takes over the position and relative index of the one with the same written
// name. The displaced attribute is returned, not deleted; null means that the new one was
// appended.
TVrXMLDOMAttr* TVrXMLDOMElement::SetAttributeNode(TVrXMLDOMAttr* aNewAttr) {
    const String name = aNewAttr->GetNodeName();
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (NodeNameIs(a, name)) {
            aNewAttr->fRelativeIndex = a->fRelativeIndex;
            fAttributes->SetItem(i, aNewAttr);
            a->fRelativeIndex = 0;
            return a;
        }
    }
    fAttributes->Append(aNewAttr);
    return nullptr;
}

// Matches by URI and local name, so an attribute written a:Id gives way to b:Id when both are
// bound to the same URI. The result is as for SetAttributeNode.
TVrXMLDOMAttr* TVrXMLDOMElement::SetAttributeNodeNS(TVrXMLDOMAttr* aNewAttr) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNewAttr->fNamespaceURI && a->fNodeName == aNewAttr->fNodeName) {
            aNewAttr->fRelativeIndex = a->fRelativeIndex;
            fAttributes->SetItem(i, aNewAttr);
            a->fRelativeIndex = 0;
            return a;
        }
    }
    fAttributes->Append(aNewAttr);
    return nullptr;
}

// The attribute is taken out but not deleted, and the caller gets it back; null means it was not
// on this element.
TVrXMLDOMAttr* TVrXMLDOMElement::RemoveAttributeNode(TVrXMLDOMAttr* aOldAttr) {
    const int32_t i = fAttributes->IndexOf(aOldAttr);
    if (i < 0) {
        return nullptr;
    }
    return static_cast<TVrXMLDOMAttr*>(fAttributes->ExtractAt(i));
}

TVrXMLDOMAttr* TVrXMLDOMElement::GetAttributeNodeNS(const String& aNSURI, const String& aName) const {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNSURI && a->fNodeName == aName) {
            return a;
        }
    }
    return nullptr;
}

String TVrXMLDOMElement::GetAttributeNS(const String& aNSURI, const String& aName) const {
    TVrXMLDOMAttr* a = GetAttributeNodeNS(aNSURI, aName);
    return a != nullptr ? a->GetNodeValue() : String();
}

void TVrXMLDOMElement::RemoveAttributeNS(const String& aNSURI, const String& aName) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fNamespaceURI == aNSURI && a->fNodeName == aName) {
            delete fAttributes->ExtractAt(i);
            return;
        }
    }
}

void TVrXMLDOMElement::SetAttributeNS(const String& aNSURI, const String& aName, const String& aValue) {
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        // The default declaration is stored with prefix xmlns and an empty local name. NodeNameIs
        // would match that only against "xmlns:", so the plain name xmlns needs its own test.
        const bool defaultDecl = a->fPrefix == u"xmlns" && a->fNodeName.empty();
        if (a->fNamespaceURI == aNSURI && (NodeNameIs(a, aName) || (aName == u"xmlns" && defaultDecl))) {
            a->SetNodeValue(aValue);
            if (defaultDecl) {
                SetNameURI(aValue);
            }
            // A changed declaration can alter what prefixes mean in the whole subtree, so the
            // names are worked out again from here down.
            UpdatePrefix(true);
            return;
        }
    }
    String prefix;
    String local;
    if (aName == u"xmlns") {
        prefix = u"xmlns";
    } else {
        const size_t colon = aName.find(u':');
        if (colon == String::npos) {
            local = aName;
        } else {
            // The split is at the first colon: ds:Id gives ds and Id.
            prefix = aName.substr(0, colon);
            local = aName.substr(colon + 1);
        }
        // "xmlns:" with nothing after the colon passes, because FixNamespaces builds that name for
        // an element without a prefix; it ends up stored just like xmlns. Other empty names are
        // refused before an attribute is made, so the element stays unchanged.
        if (local.empty() && prefix != u"xmlns") {
            throw EXMLDOMSyntax(kXMLErrEmptyName, u"SetAttributeNS w/ empty name");
        }
    }
    auto* a = new (OwnerDocument()) TVrXMLDOMAttr(OwnerDocument());
    a->fNamespaceURI = aNSURI;
    a->fPrefix = prefix;
    a->fNodeName = local;
    a->SetNodeValue(aValue);
    fAttributes->Append(a);
    // Only an element without a URI takes the new default namespace. One that has a URI keeps it,
    // and UpdatePrefix looks for a prefix that leads to it.
    if (prefix == u"xmlns" && local.empty() && NameURI().empty()) {
        SetNameURI(aValue);
    }
    UpdatePrefix(true);
}

TVrXMLDOMNodeList* TVrXMLDOMElement::GetElementsByTagName(const String& aName) {
    return new TVrXMLDOMNodeList(this, aName, false);
}

TVrXMLDOMNodeList* TVrXMLDOMElement::GetElementsByTagNameNS(const String& aNSURI, const String& aName) {
    return new TVrXMLDOMNodeList(this, aNSURI, aName, false);
}

// ---------------------------------------------------------------------------------------------------
// Namespaces
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMAttr* TVrXMLDOMElement::FindDecl(const String& declaredPrefix) const {
    // Looks at this element alone, not its ancestors. An empty declaredPrefix finds the default
    // declaration, whose local name is empty.
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fPrefix.size() == 5 && a->fPrefix == u"xmlns" && a->fNodeName == declaredPrefix) {
            return a;
        }
    }
    return nullptr;
}

// Resolves a prefix, empty for the default namespace, by climbing from this element; the nearest
// declaration wins. An xmlns="" on the way ends the climb with an empty result, so an empty string
// can mean either undeclared or switched off.
String TVrXMLDOMElement::GetCurrentNSURI(const String& s) const {
    if (s == u"xmlns") {
        return String();
    }
    // A declaration the internal subset supplies as an attribute default binds as a written one
    // does; the copies the exclusive forms write see only the declarations they render.
    const TVrXMLDOMDocumentType* dt = nullptr;
    String declName;
    if (!fExclCanon && OwnerDocument() != nullptr) {
        dt = OwnerDocument()->DocumentType();
        // dt stays set only if the document type has a default for this very declaration, so that
        // the usual climb costs no lookups per element.
        if (dt != nullptr && !dt->DefAttrs().empty()) {
            declName = s.empty() ? String(u"xmlns") : u"xmlns:" + s;
            if (!dt->DefaultsAttribute(declName)) {
                dt = nullptr;
            }
        } else {
            dt = nullptr;
        }
    }
    for (const TVrXMLDOMElement* e = this; e != nullptr; e = ParentElement(e)) {
        if (TVrXMLDOMAttr* a = e->FindDecl(s)) {
            return a->GetNodeValue();
        }
        // A written declaration has been tried first and overrides the default on the same
        // element; both come before anything on an ancestor.
        if (dt != nullptr && !e->fExclCanon) {
            if (const String* v = dt->DefaultAttribute(e->GetNodeName(), declName)) {
                return *v;
            }
        }
    }
    // The prefix xml is bound without a declaration, so it is answered after the climb finds none.
    if (s == u"xml") {
        return kXMLNamespaceURI;
    }
    return String();
}

void TVrXMLDOMElement::FixNamespaces() {
    // An element ds:A in urn:x with no ds in scope gets xmlns:ds="urn:x" on itself. If the element
    // already declares that prefix otherwise, SetAttributeNS overwrites the value.
    if (GetCurrentNSURI(NamePrefix()) != NameURI()) {
        SetAttributeNS(String(), u"xmlns:" + NamePrefix(), NameURI());
    }
    const int32_t n = fAttributes->GetLength();
    // SetAttributeNS appends to the map, so the loop runs over a copy of the list. What it adds
    // are declarations, which need none themselves.
    std::vector<TVrXMLDOMAttr*> present;
    for (int32_t i = 0; i < n; ++i) {
        present.push_back(AttrAt(fAttributes.get(), i));
    }
    for (TVrXMLDOMAttr* a : present) {
        if (a->fPrefix.empty() || a->fPrefix == u"xmlns") {
            continue;
        }
        // A prefix this element itself declares for another URI is left alone, since rebinding it
        // would change the other names that use it.
        if (GetCurrentNSURI(a->fPrefix) != a->fNamespaceURI && FindDecl(a->fPrefix) == nullptr) {
            SetAttributeNS(String(), u"xmlns:" + a->fPrefix, a->fNamespaceURI);
        }
    }
}

// Parents come before children, so a declaration added above is already in scope below and is not
// repeated there.
void TVrXMLDOMElement::SetAbsentNS() {
    // Pre-order over the element subtree without recursion.
    TVrXMLDOMNode* n = this;
    while (n != nullptr) {
        if (n->GetNodeType() == ELEMENT_NODE) {
            auto* e = static_cast<TVrXMLDOMElement*>(n);
            // Elements marked fExclCanon get no declarations, but their children are still
            // visited.
            if (!e->fExclCanon) {
                e->FixNamespaces();
            }
            if (e->GetFirstChild() != nullptr) {
                n = e->GetFirstChild();
                continue;
            }
        }
        // Climbs to the nearest ancestor with a next sibling, stopping at the starting element so
        // that the walk never leaves its subtree.
        while (n != this && n->fNextSibling == nullptr) {
            n = n->fParentNode;
        }
        if (n == this) {
            break;
        }
        n = n->fNextSibling;
    }
}

bool TVrXMLDOMElement::FindDeclaredPrefix(const String& uri, bool nonEmptyOnly, String& prefix) const {
    for (const TVrXMLDOMElement* e = this; e != nullptr; e = ParentElement(e)) {
        const int32_t n = e->fAttributes->GetLength();
        for (int32_t i = 0; i < n; ++i) {
            TVrXMLDOMAttr* a = AttrAt(e->fAttributes.get(), i);
            // Attributes ask for nonEmptyOnly, because the default namespace does not apply to an
            // unprefixed attribute.
            if (a->fPrefix != u"xmlns" || (nonEmptyOnly && a->fNodeName.empty())) {
                continue;
            }
            // The second test drops a declaration hidden by a nearer one. If an ancestor binds a
            // to urn:x and this element binds a to urn:y, a search for urn:x must not return a.
            if (a->GetNodeValue() == uri && GetCurrentNSURI(a->fNodeName) == uri) {
                prefix = a->fNodeName;
                return true;
            }
        }
    }
    return false;
}

// Once a name has a URI, the URI is kept and the prefix is changed to fit; only a name without one
// takes the URI its prefix resolves to. If no declaration fits, the prefix stays, and
// FixNamespaces can add the declaration later.
void TVrXMLDOMElement::UpdatePrefix(bool recursive) {
    if (fDisablePrefixUpdate) {
        return;
    }
    const String u = GetCurrentNSURI(NamePrefix());
    if (NameURI().empty()) {
        SetNameURI(u);
    } else if (NameURI() != u) {
        // The default namespace is preferred, so the element loses its prefix where that is
        // enough.
        if (GetCurrentNSURI(String()) == NameURI()) {
            SetNamePrefix(TVrXMLName());
        } else {
            String p;
            if (FindDeclaredPrefix(NameURI(), false, p)) {
                SetNamePrefix(p);
            }
        }
    }
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        TVrXMLDOMAttr* a = AttrAt(fAttributes.get(), i);
        if (a->fPrefix == u"xmlns") {
            continue;
        }
        const String au = a->fPrefix.empty() ? String() : GetCurrentNSURI(a->fPrefix);
        if (!a->fNamespaceURI.empty() && a->fNamespaceURI != au) {
            String p;
            if (FindDeclaredPrefix(a->fNamespaceURI, true, p)) {
                a->fPrefix = p;
            }
        } else {
            a->fNamespaceURI = au;
        }
    }
    if (recursive) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            if (c->GetNodeType() == ELEMENT_NODE) {
                static_cast<TVrXMLDOMElement*>(c)->UpdatePrefix(true);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Content
// ---------------------------------------------------------------------------------------------------
void TVrXMLDOMElement::SetTextContent(const String& value) {
    ClearChilds();
    String run;
    auto flush = [&]() {
        if (!run.empty()) {
            AppendChild(OwnerDocument()->CreateTextNode(run));
            run.clear();
        }
    };
    for (char16_t c : value) {
        // Each of these becomes an entity reference between text nodes: a<b gives the text a, the
        // reference lt and the text b. Empty runs make no node, so an empty value leaves the
        // element without children.
        if (c == u'<' || c == u'&' || c == 0) {
            flush();
            TVrXMLDOMEntityReference* r = OwnerDocument()->CreateEntityReference(u" ");
            r->SetNodeValue(c == u'<' ? u"lt" : c == u'&' ? u"amp" : u"0");
            AppendChild(r);
        } else {
            run.push_back(c);
        }
    }
    flush();
}

String TVrXMLDOMElement::InnerText(const String& separator) {
    String out;
    for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
        switch (c->GetNodeType()) {
        case TEXT_NODE:
        case CDATA_SECTION_NODE: {
            auto* t = static_cast<TVrXMLDOMCharacterData*>(c);
            // With delayed loading the text may not be in memory yet, and fNodeValue is read
            // directly below, so it has to be loaded first.
            if (!t->fLoaded) {
                t->ReloadData(kXMLLoadAll);
            }
            out += t->fNodeValue;
            break;
        }
        case ENTITY_REFERENCE_NODE: out += XMLReferenceText(c); break;
        case ELEMENT_NODE:
            // The separator goes on both sides of each child element: with |, <a>x<b>y</b>z</a>
            // gives x|y|z, and two adjacent elements have two separators between them. Comments
            // and processing instructions add nothing.
            out += separator + static_cast<TVrXMLDOMElement*>(c)->InnerText(separator) + separator;
            break;
        default: break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Cloning
// ---------------------------------------------------------------------------------------------------
TVrXMLDOMNode* TVrXMLDOMElement::CloneNode(bool deep, TVrXMLDOMDocument* aCloneOwner) {
    auto* e = new (aCloneOwner) TVrXMLDOMElement(aCloneOwner);
    // The name is copied as it stands, but declarations on ancestors are not. A copy may thus have
    // a prefix with nothing in scope to bind it, which SetAbsentNS can supply from the stored URI.
    e->fName = fName;
    const int32_t n = fAttributes->GetLength();
    for (int32_t i = 0; i < n; ++i) {
        // Attributes are copied even for a shallow clone. They are appended directly, not through
        // SetAttributeNS, so no prefix is rewritten on the way.
        e->fAttributes->Append(fAttributes->GetItem(i)->CloneNode(true, aCloneOwner));
    }
    if (deep) {
        for (TVrXMLDOMNode* c = fFirstChild; c != nullptr; c = c->fNextSibling) {
            TVrXMLDOMNode* copy = e->AppendChild(c->CloneNode(true, aCloneOwner), true);
            // The child's own CloneNode does not carry this mark for elements and attributes, so
            // it is set here on the appended copy.
            copy->fFromEntity = c->fFromEntity;
        }
    }
    return e;
}

}  // namespace vr
