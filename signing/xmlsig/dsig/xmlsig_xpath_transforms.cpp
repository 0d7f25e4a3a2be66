/*
 * Evaluates XPath selections over a DOM tree and rebuilds the surviving nodes as a list of copies,
 * with a context node for each item. The TransformData overloads reduce every input form to one
 * start node; Run gathers that node's subtree, lets the subclass's Select filter it, and has
 * ConvertNodesToList fill FTransformedNodes and FReferenceNodes. Select must return nodes of the
 * original tree, because membership is tested by pointer. Expressions come from LoadFromXML or
 * from setters, and SaveToXML writes them back with their namespaces.
 */
#include "signing/xmlsig/dsig/xmlsig_xpath_transforms.h"

#include <unordered_map>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"

namespace vr {

namespace {

// Whether a DOM node belongs to the selection; the later pieces of a text run go with its first.
bool InSet(const std::unordered_set<const TVrXMLDOMNode*>& set, const TVrXMLDOMNode* node) {
    if (TVrXPathTree::IsTextLike(node)) {
        // The XPath model treats adjacent text pieces as one node, represented by the first. For a
        // text "ab" followed directly by a CDATA "cd", a set holding only "ab" therefore answers
        // true for both.
        for (const TVrXMLDOMNode* prev = TVrXPathTree::PreviousInModel(node);
             prev != nullptr && TVrXPathTree::IsTextLike(prev); prev = TVrXPathTree::PreviousInModel(prev)) {
            node = prev;
        }
    }
    return set.count(node) != 0;
}

// Copies node and descends only through selected children. Selected nodes below an unselected
// child are not reached here; ConvertNodesToList makes them items of their own. The caller has
// already established that node itself is selected.
TVrXMLDOMNode* AddNodes(TVrXMLDOMNode* node, const std::unordered_set<const TVrXMLDOMNode*>& set,
                        TVrXMLDOMDocument* doc) {
    TVrXMLDOMNode* copy = node->CloneNode(false, doc);
    // Iterative, so that a deep selection does not exhaust the stack.
    std::vector<std::pair<TVrXMLDOMNode*, TVrXMLDOMNode*>> work{{node, copy}};
    while (!work.empty()) {
        auto [original, target] = work.back();
        work.pop_back();
        for (TVrXMLDOMNode* c = original->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
            if (!InSet(set, c)) continue;
            TVrXMLDOMNode* cc = c->CloneNode(false, doc);
            target->AppendChild(cc, true);
            // The copy is attached before its own children are handled, so the last-in, first-out
            // order of work decides only when a subtree is filled, not where it stands.
            work.push_back({c, cc});
        }
    }
    return copy;
}

[[noreturn]] void XPathFailed(const Exception& e) {
    throw EVrXMLTransformError(kXMLErrBadTransform, u"XPath transform failed: %s", e.Message());
}

}  // namespace

// Appends when list already has items, so callers clear old results first; list and listContext
// must be aligned on entry. An empty set leaves both untouched, and list may then stay null.
void ConvertNodesToList(const TVrXPathNodes& set, const TVrXMLNodeArray* contextNodes,
                        std::unique_ptr<TVrXMLDOMNodeList>& list, TVrXMLNodeArray& listContext) {
    if (set.empty()) return;
    std::unordered_set<const TVrXMLDOMNode*> members(set.begin(), set.end());
    TVrXMLDOMNode* holder;
    // In the DOM a document node has no owner document, so it serves as the factory for the copies
    // itself.
    TVrXMLDOMDocument* doc = set.front()->GetNodeType() == DOCUMENT_NODE ? static_cast<TVrXMLDOMDocument*>(set.front())
                                                                         : set.front()->OwnerDocument();
    if (list) {
        holder = list->GetLength() > 0 ? list->GetItem(0)->ParentNode() : nullptr;
    } else {
        holder = nullptr;
    }
    if (holder == nullptr) {
        holder = doc->CreateElement(u" ");
        list = std::make_unique<TVrXMLDOMNodeList>(holder, true);
    }
    size_t i = listContext.size();
    // Room for the case where every selected node becomes an item; i counts the real ones and the
    // last resize drops the rest.
    listContext.resize(i + set.size());
    for (size_t k = 0; k < set.size(); ++k) {
        TVrXMLDOMNode* n = set[k];
        const int32_t t = n->GetNodeType();
        if (t == ATTRIBUTE_NODE || t == DOCUMENT_NODE) continue;
        TVrXMLDOMNode* parent = n->ParentNode();
        // A node under a selected parent is already inside that parent's copy. With a > b > c and
        // only a and c selected, the result is two items: a without b, and c with b as its
        // context. The document node is never copied, so the root element becomes an item even
        // when the document is selected.
        if (parent != nullptr && parent->GetNodeType() != DOCUMENT_NODE && InSet(members, parent)) continue;
        // contextNodes runs parallel to set and is indexed by k, while listContext runs parallel
        // to the list and is indexed by i.
        listContext[i] = contextNodes != nullptr && k < contextNodes->size() && (*contextNodes)[k] != nullptr
                             ? (*contextNodes)[k]
                             : n->ParentNode();
        ++i;
        holder->AppendChild(AddNodes(n, members, doc), true);
    }
    listContext.resize(i);
}

// ----- shared pipeline ------------------------------------------------------------------------------

void TVrXMLCustomXPathTransform::ReadNamespaces(TVrXMLDOMElement* element, TVrXMLNamespaceMap& map) {
    for (TVrXMLDOMNode* n = element; n != nullptr && n->GetNodeType() == ELEMENT_NODE; n = n->ParentNode()) {
        TVrXMLDOMNamedNodeMap* attrs = n->GetAttributes();
        for (int32_t i = 0; attrs != nullptr && i < attrs->GetLength(); ++i) {
            TVrXMLDOMNode* a = attrs->GetItem(i);
            // The walk goes outwards, so the first binding found wins: p bound to urn:a here and
            // to urn:b on an ancestor stays urn:a. A default namespace declaration has no xmlns
            // prefix and is passed over; XPath 1.0 does not apply it to unprefixed names.
            if (a->GetPrefix() == u"xmlns" && map.FindNamespace(a->GetLocalName()).empty()) {
                map.AddNamespace(a->GetLocalName(), a->GetNodeValue());
            }
        }
    }
}

void TVrXMLCustomXPathTransform::WriteNamespaces(TVrXMLDOMElement* element, const TVrXMLNamespaceMap& map) {
    for (int32_t i = 0; i < map.GetCount(); ++i) {
        const String prefix = map.GetPrefix(i);
        // The xml prefix is bound by definition, and a prefix cannot be declared with an empty URI
        // in XML 1.0 namespaces.
        if (!prefix.empty() && prefix != u"xml" && !map.GetURI(i).empty()) AddPrefixes(element, prefix, map.GetURI(i));
    }
}

TVrXPathCustomFunction TVrXMLCustomXPathTransform::HereFunction(TVrXMLDOMNode* here) const {
    // The function keeps a raw pointer, so the node must outlive every evaluation. Returning false
    // leaves other names, and here() with arguments, to the evaluator. A null node gives an empty
    // set rather than an error.
    return [here](const String& name, const std::vector<TVrXPathValue>& args, TVrXPathValue& out) {
        if (name != u"here" || !args.empty()) return false;
        out = here != nullptr ? TVrXPathValue::NodeSet({here}) : TVrXPathValue::NodeSet({});
        return true;
    };
}

TSgTransformedDataType TVrXMLCustomXPathTransform::Run(TVrXMLDOMNode* start, const TVrXMLNodeArray* contexts) {
    const TVrXPathTree tree(start);
    // The input set: the start node's subtree with the attributes of its elements.
    const TVrXPathExpression all(u"descendant-or-self::node() | descendant-or-self::*/@*", nullptr);
    // Attributes are not on the descendant axis, so the second half of the union brings them in.
    // The result is in document order, which is why the holder needs to be looked for only at the
    // front.
    TVrXPathNodes input = all.Evaluate(start, tree).nodes;
    // The holder of an input list is not part of the input.
    if (contexts != nullptr && !input.empty() && input.front() == start) input.erase(input.begin());
    TVrXPathNodes selected;
    try {
        selected = Select(input, tree);
    } catch (const EVrXMLPathError& e) {
        XPathFailed(e);
    }
    TVrXMLNodeArray itemContexts;
    if (contexts != nullptr) {
        // A node that sat directly in an input list's holder keeps that item's context node.
        std::unordered_map<const TVrXMLDOMNode*, TVrXMLDOMNode*> byItem;
        size_t idx = 0;
        for (TVrXMLDOMNode* c = start->GetFirstChild(); c != nullptr; c = c->NextSibling(), ++idx) {
            // Contexts are matched by position among the holder's children, and children past the
            // end of the array get no entry.
            if (idx < contexts->size()) byItem[c] = (*contexts)[idx];
        }
        for (TVrXMLDOMNode* n : selected) {
            auto it = n->ParentNode() == start ? byItem.find(n) : byItem.end();
            // One entry is pushed for each selected node, whether or not it becomes an item,
            // because ConvertNodesToList looks contexts up by position in the selection.
            itemContexts.push_back(it != byItem.end() ? it->second : n->ParentNode());
        }
    }
    ConvertNodesToList(selected, contexts != nullptr ? &itemContexts : nullptr, FTransformedNodes, FReferenceNodes);
    return tdtNodes;
}

TSgTransformedDataType TVrXMLCustomXPathTransform::TransformData(TVrXMLDOMNode* node, TVrXMLDOMNode* reference) {
    // Results of an earlier run must go first, since ConvertNodesToList appends to a list that has
    // items.
    ClearData();
    if (node == nullptr) return tdtNodes;
    // The whole document when the node is its element and no context says otherwise.
    TVrXMLDOMNode* start =
        reference == nullptr && node->ParentNode() != nullptr && node->ParentNode()->GetNodeType() == DOCUMENT_NODE
            ? node->ParentNode()
            : node;
    const TSgTransformedDataType kind = Run(start, nullptr);
    if (reference != nullptr) {
        // An item whose context came out as the node's own parent takes the caller's reference
        // instead. Items from deeper down, whose unselected parent lies inside the subtree, keep
        // that parent.
        for (TVrXMLDOMNode*& c : FReferenceNodes) {
            if (c == node->ParentNode()) c = reference;
        }
    }
    return kind;
}

TSgTransformedDataType TVrXMLCustomXPathTransform::TransformData(TVrXMLDOMNodeList* nodes,
                                                                 const TVrXMLNodeArray& reference) {
    ClearData();
    if (nodes == nullptr || nodes->GetLength() == 0) return tdtNodes;
    // Starting from the shared holder lets one evaluation cover all items; this relies on them
    // being siblings under it.
    TVrXMLDOMNode* holder = nodes->GetItem(0)->ParentNode();
    if (holder == nullptr) return Run(nodes->GetItem(0), nullptr);
    return Run(holder, &reference);
}

TSgTransformedDataType TVrXMLCustomXPathTransform::TransformData(const ByteArray& data) {
    ClearData();
    // The document is kept in a member because the context nodes of the result point into it after
    // the return. It is replaced only after ClearData has dropped the previous result.
    FLoadedDocument.reset();
    try {
        FLoadedDocument = LoadDocumentFromData(data);
    } catch (...) {
        RethrowIfNotRecoverable();
        throw EVrXMLTransformError(kXMLErrTransformBinary, u"Cann't apply %s transform to binary data. (%s)",
                                   String(u"XPath"), String(u"not well-formed"));
    }
    if (FLoadedDocument->DocumentElement() == nullptr) return tdtNodes;
    return Run(FLoadedDocument.get(), nullptr);
}

// ----- XPath ----------------------------------------------------------------------------------------

TVrXMLXPathTransform::TVrXMLXPathTransform() {
    FTransformAlgorithmURI = Class().GetDefaultTransformAlgorithmURI();
    InitProperties(0);
}

const TVrXMLTransformClass& TVrXMLXPathTransform::Class() {
    // Built on the first call, with lambdas that ask XPathVersionURI() only when invoked, so
    // nothing here depends on the order of static initialization.
    static const TVrXMLTransformClass c{"TVrXMLXPathTransform", [] { return XPathVersionURI().DefaultVersion(); },
                                        [](const String& a) { return XPathVersionURI().IsEqual(a); },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLXPathTransform();
                                        }};
    return c;
}

TVrXMLTransform* TVrXMLXPathTransform::Clone() {
    auto* t = new TVrXMLXPathTransform();
    // FHere and FXMLElement are copied as plain pointers, so the clone depends on the same DOM
    // nodes as the original. The results of a run are not copied.
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    t->FXPath = FXPath;
    t->FNamespaces = FNamespaces;
    t->FHere = FHere;
    t->FPrefix = FPrefix;
    t->FXMLElement = FXMLElement;
    return t;
}

void TVrXMLXPathTransform::Clear() {
    TVrXMLTransform::Clear();
    FXPath.clear();
    FNamespaces.Clear();
    // Otherwise an expression set later with SetXPath would evaluate here() against a node of the
    // element loaded before.
    FHere = nullptr;
    FPrefix.clear();
}

void TVrXMLXPathTransform::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLTransform::LoadFromXML(element);
    FXPath.clear();
    FNamespaces.Clear();
    TVrXMLDOMElement* xpath = FindChildElement(element, u"XPath", kXMLDSigNamespaceURI, u"ds");
    if (xpath == nullptr) {
        throw EVrXMLTransformError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"XPath"));
    }
    FXPath = GetTextFromXMLElement(xpath);
    // Prefixes used in the expression are often bound on an ancestor, so the whole chain of
    // elements is collected.
    ReadNamespaces(xpath, FNamespaces);
    FHere = xpath->GetFirstChild();
    FPrefix = xpath->GetPrefix();
}

TVrXMLDOMElement* TVrXMLXPathTransform::SaveToXML(TVrXMLDOMDocument* document, TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMElement* t = TVrXMLTransform::SaveToXML(document, formatter);
    TVrXMLDOMElement* x = document->CreateElementNS(kXMLDSigNamespaceURI, u"XPath");
    // Bindings inherited from ancestors at load are written on the XPath element itself, so the
    // expression keeps its meaning wherever the element is placed.
    WriteNamespaces(x, FNamespaces);
    // Declaring the expression's prefixes may have renamed the element; it keeps the prefix it was read
    // with, which the document model corrects where that prefix is not bound.
    if (!FPrefix.empty()) x->SetNamePrefix(FPrefix);
    AddTextToXMLElement(FXPath, x);
    if (formatter != nullptr) {
        formatter->AppendElement(t, x);
    } else {
        t->AppendChild(x);
    }
    FXMLElement = t;
    return t;
}

TVrXPathNodes TVrXMLXPathTransform::Select(const TVrXPathNodes& input, const TVrXPathTree& tree) {
    TVrXPathExpression expr(FXPath, &FNamespaces);
    expr.SetCustomFunction(HereFunction(FHere));
    TVrXPathNodes kept;
    for (TVrXMLDOMNode* n : input) {
        // The expression is a yes-or-no test with each input node as context, not a path that
        // selects. In <r><a>x</a><b/></r>, ancestor-or-self::a keeps a and its text and drops r
        // and b, while self::a keeps a alone. The XPath boolean rules apply: a non-empty node set
        // is true, and so is a number other than zero and NaN.
        if (TVrXPathExpression::ToBoolean(expr.Evaluate(n, tree))) kept.push_back(n);
    }
    return kept;
}

// ----- XPath Filter 2.0 -----------------------------------------------------------------------------

TVrXMLXPathFilter2Transform::TVrXMLXPathFilter2Transform() {
    FTransformAlgorithmURI = Class().GetDefaultTransformAlgorithmURI();
    InitProperties(0);
}

const TVrXMLTransformClass& TVrXMLXPathFilter2Transform::Class() {
    static const TVrXMLTransformClass c{"TVrXMLXPathFilter2Transform",
                                        [] { return XPathFilter2VersionURI().DefaultVersion(); },
                                        [](const String& a) { return XPathFilter2VersionURI().IsEqual(a); },
                                        []() -> TVrXMLTransform* {
                                            return new TVrXMLXPathFilter2Transform();
                                        }};
    return c;
}

TVrXMLTransform* TVrXMLXPathFilter2Transform::Clone() {
    auto* t = new TVrXMLXPathFilter2Transform();
    t->FTransformAlgorithmURI = FTransformAlgorithmURI;
    t->FFilters = FFilters;
    t->FXMLElement = FXMLElement;
    return t;
}

void TVrXMLXPathFilter2Transform::Clear() {
    TVrXMLTransform::Clear();
    FFilters.clear();
}

// Filters apply in the order they are added, and the new one's index is returned. Its here node
// stays null and its prefix keeps the default; without namespaces its map is empty.
int32_t TVrXMLXPathFilter2Transform::AddFilter(TVrXPathFilterType filter, const String& xpath,
                                               const TVrXMLNamespaceMap* namespaces) {
    TVrXMLXPathFilter f;
    f.filter = filter;
    f.xpath = xpath;
    if (namespaces != nullptr) f.namespaces = *namespaces;
    FFilters.push_back(std::move(f));
    return FilterCount() - 1;
}

const TVrXMLXPathFilter& TVrXMLXPathFilter2Transform::GetFilter(int32_t index) const {
    if (index < 0 || index >= FilterCount()) {
        throw EVrXMLTransformError(kXMLErrIndexOutOfBounds, kXMLMsgIndexOutOfBounds, index);
    }
    // The reference points into FFilters, so a later AddFilter, LoadFromXML or Clear can
    // invalidate it.
    return FFilters[static_cast<size_t>(index)];
}

void TVrXMLXPathFilter2Transform::LoadFromXML(TVrXMLDOMElement* element) {
    TVrXMLTransform::LoadFromXML(element);
    FFilters.clear();
    for (TVrXMLDOMNode* c = element->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        const int32_t t = c->GetNodeType();
        // Anything but text and comments must be a filter element; skipping an unknown child
        // silently could change what is selected.
        if (t == TEXT_NODE || t == COMMENT_NODE) continue;
        if (t != ELEMENT_NODE || c->GetLocalName() != u"XPath" || c->GetNamespaceURI() != kXPathFilter2NamespaceURI) {
            throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        auto* x = static_cast<TVrXMLDOMElement*>(c);
        TVrXMLXPathFilter f;
        const String type = x->GetAttribute(u"Filter");
        if (type == u"intersect") {
            f.filter = xftIntersect;
        } else if (type == u"subtract") {
            f.filter = xftSubtract;
        } else if (type == u"union") {
            f.filter = xftUnion;
        } else {
            // The comparison is case-sensitive, and a missing Filter attribute ends here too.
            throw EVrXMLTransformError(kXMLErrInvalidElement, kXMLMsgInvalidElement);
        }
        f.xpath = GetTextFromXMLElement(x);
        ReadNamespaces(x, f.namespaces);
        f.here = x->GetFirstChild();
        // An element in the default namespace has no prefix. The default one is kept then, because
        // SaveToXML builds the name as prefix, colon, XPath.
        if (!x->GetPrefix().empty()) f.prefix = x->GetPrefix();
        FFilters.push_back(std::move(f));
    }
    if (FFilters.empty()) {
        throw EVrXMLTransformError(kXMLErrElementNotFound, u"XML element '%s' not found.", String(u"XPath"));
    }
}

TVrXMLDOMElement* TVrXMLXPathFilter2Transform::SaveToXML(TVrXMLDOMDocument* document,
                                                         TVrXMLCustomFormatter* formatter) {
    TVrXMLDOMElement* t = TVrXMLTransform::SaveToXML(document, formatter);
    // Indexed by the filter value, so the order must match TVrXPathFilterType.
    static const char16_t* const kNames[] = {u"intersect", u"subtract", u"union"};
    for (const TVrXMLXPathFilter& f : FFilters) {
        TVrXMLDOMElement* x = document->CreateElementNS(kXPathFilter2NamespaceURI, f.prefix + u":XPath");
        // The map lacks this binding when the filter was added without it or was read from a
        // default namespace; the element's own prefix must still be declared.
        if (f.namespaces.FindNamespace(f.prefix) != kXPathFilter2NamespaceURI) {
            AddPrefixes(x, f.prefix, kXPathFilter2NamespaceURI);
        }
        WriteNamespaces(x, f.namespaces);
        x->SetNamePrefix(f.prefix);
        x->SetAttribute(u"Filter", kNames[f.filter]);
        AddTextToXMLElement(f.xpath, x);
        if (formatter != nullptr) {
            formatter->AppendElement(t, x);
        } else {
            t->AppendChild(x);
        }
    }
    FXMLElement = t;
    return t;
}

TVrXPathNodes TVrXMLXPathFilter2Transform::Select(const TVrXPathNodes& input, const TVrXPathTree& tree) {
    // Each expression is evaluated from the root of the document, its result widened to whole subtrees;
    // the filters combine from the full document in order, and the input keeps what survives.
    const TVrXPathExpression subtree(u"descendant-or-self::node() | descendant-or-self::*/@*", nullptr);
    std::unordered_set<const TVrXMLDOMNode*> current;
    bool full = true;  // current stands for every node of the document
    for (const TVrXMLXPathFilter& f : FFilters) {
        TVrXPathExpression expr(f.xpath, &f.namespaces);
        expr.SetCustomFunction(HereFunction(f.here));
        const TVrXPathValue v = expr.Evaluate(tree.Root(), tree);
        // Thrown as a path error, which Run turns into a transform error.
        if (v.kind != TVrXPathValue::xvNodeSet) {
            throw EVrXMLPathError(kXPathErrType, u"XPath node-set expected");
        }
        std::unordered_set<const TVrXMLDOMNode*> s;
        for (TVrXMLDOMNode* n : v.nodes) {
            // s is built from whole subtrees, so a node already in it has brought its descendants
            // along. This spares repeated walks when an expression selects nested nodes.
            if (s.count(n) != 0) continue;
            for (TVrXMLDOMNode* d : subtree.Evaluate(n, tree).nodes)
                s.insert(d);
        }
        switch (f.filter) {
        case xftIntersect:
            if (full) {
                // Everything intersected with s is s, so no comparison is needed.
                current = std::move(s);
            } else {
                std::unordered_set<const TVrXMLDOMNode*> both;
                for (const TVrXMLDOMNode* n : current) {
                    if (s.count(n) != 0) both.insert(n);
                }
                current = std::move(both);
            }
            full = false;
            break;
        case xftSubtract:
            if (full) {
                // The input can stand in for the full document because the final loop keeps only
                // input nodes anyway. With input a, b, c, subtracting b leaves a and c, and a
                // later union with b brings it back.
                for (TVrXMLDOMNode* n : input)
                    current.insert(n);
                full = false;
            }
            for (const TVrXMLDOMNode* n : s)
                current.erase(n);
            break;
        case xftUnion:
            // A union with everything changes nothing, so unions ahead of the first other filter
            // have no effect.
            if (!full) current.insert(s.begin(), s.end());
            break;
        }
    }
    if (full) return input;
    TVrXPathNodes kept;
    // Walking the input rather than current keeps document order, which the unordered set does not
    // have.
    for (TVrXMLDOMNode* n : input) {
        if (current.count(n) != 0) kept.push_back(n);
    }
    return kept;
}

}  // namespace vr
