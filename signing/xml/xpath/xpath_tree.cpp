// The XPath view of a DOM tree: XPath nodes, parents, string values and document order.
#include <algorithm>

#include "signing/xml/xpath/xml_xpath.h"

namespace vr {

// Each of these factories sets kind and the one field that belongs to it. The other fields keep
// their defaults, so check kind before reading a value.
TVrXPathValue TVrXPathValue::Boolean(bool b) {
    TVrXPathValue v;
    v.kind = xvBoolean;
    v.boolean = b;
    return v;
}
TVrXPathValue TVrXPathValue::Number(double n) {
    TVrXPathValue v;
    v.kind = xvNumber;
    v.number = n;
    return v;
}
TVrXPathValue TVrXPathValue::Str(String s) {
    TVrXPathValue v;
    v.kind = xvString;
    v.string = std::move(s);
    return v;
}
TVrXPathValue TVrXPathValue::NodeSet(TVrXPathNodes n) {
    TVrXPathValue v;
    v.kind = xvNodeSet;
    v.nodes = std::move(n);
    return v;
}

namespace {

// Such references are passed over in this file: they are not XPath nodes, add no text and do not
// interrupt a run of text siblings. The type test must come first, since the cast is valid only
// for entity references.
bool IsExpandedReference(const TVrXMLDOMNode* node) {
    return node->GetNodeType() == ENTITY_REFERENCE_NODE &&
           static_cast<const TVrXMLDOMEntityReference*>(node)->Expanded();
}

}  // namespace

// The node types that merge into one XPath text node when they are adjacent siblings.
bool TVrXPathTree::IsTextLike(const TVrXMLDOMNode* node) {
    const int32_t t = node->GetNodeType();
    return t == TEXT_NODE || t == CDATA_SECTION_NODE || (t == ENTITY_REFERENCE_NODE && !IsExpandedReference(node));
}

// Skips expanded references, so two text nodes with only such a reference between them count as
// neighbours.
const TVrXMLDOMNode* TVrXPathTree::PreviousInModel(const TVrXMLDOMNode* node) {
    const TVrXMLDOMNode* prev = node->PreviousSibling();
    while (prev != nullptr && IsExpandedReference(prev))
        prev = prev->PreviousSibling();
    return prev;
}

bool TVrXPathTree::IsAttribute(const TVrXMLDOMNode* node) {
    if (node->GetNodeType() != ATTRIBUTE_NODE) return false;
    // Namespace declarations are not attributes in the XPath data model.
    const String prefix = node->GetPrefix();
    // The first test excludes "xmlns:p", the second the default declaration "xmlns", which has no
    // prefix.
    return prefix != u"xmlns" && !(prefix.empty() && node->GetLocalName() == u"xmlns");
}

bool TVrXPathTree::IsXPathNode(const TVrXMLDOMNode* node) {
    switch (node->GetNodeType()) {
    case ELEMENT_NODE:
    case DOCUMENT_NODE:
    case COMMENT_NODE:
    case PROCESSING_INSTRUCTION_NODE: return true;
    case ATTRIBUTE_NODE: return IsAttribute(node);
    case TEXT_NODE:
    case CDATA_SECTION_NODE:
    case ENTITY_REFERENCE_NODE: {
        // Text at the level of the document is not part of the model; within an element, a run of
        // text siblings is one text node.
        const TVrXMLDOMNode* parent = node->ParentNode();
        if (parent == nullptr || parent->GetNodeType() == DOCUMENT_NODE || IsExpandedReference(node)) return false;
        const TVrXMLDOMNode* prev = PreviousInModel(node);
        // Only the head of a run represents it. For the siblings "a", CDATA "b", a comment and
        // "c", this is true for "a" and "c" but false for "b".
        return prev == nullptr || !IsTextLike(prev);
    }
    default: return false;
    }
}

namespace {

String TextOf(const TVrXMLDOMNode* node) {
    if (node->GetNodeType() == ENTITY_REFERENCE_NODE) return XMLReferenceText(node);
    return node->GetNodeValue();
}

}  // namespace

// Falls back to the first word of Data when Target is empty or a single space: Data of "x y=1"
// then gives "x".
String TVrXPathTree::PITarget(const TVrXMLDOMNode* node) {
    const auto* pi = static_cast<const TVrXMLDOMProcessingInstruction*>(node);
    if (!pi->Target().empty() && pi->Target() != u" ") return pi->Target();
    const String& v = pi->Data();
    size_t end = 0;
    while (end < v.size() && v[end] != u' ' && v[end] != u'\t' && v[end] != u'\r' && v[end] != u'\n')
        ++end;
    return v.substr(0, end);
}

// Where the target is the first word of Data, it is removed together with the whitespace after it,
// so "x  y=1" leaves "y=1".
String TVrXPathTree::PIData(const TVrXMLDOMNode* node) {
    const auto* pi = static_cast<const TVrXMLDOMProcessingInstruction*>(node);
    String v = pi->Data();
    const String target = PITarget(node);
    if (v.compare(0, target.size(), target) == 0) v.erase(0, target.size());
    size_t start = 0;
    while (start < v.size() && (v[start] == u' ' || v[start] == u'\t' || v[start] == u'\r' || v[start] == u'\n'))
        ++start;
    return v.substr(start);
}

String TVrXPathTree::StringValue(const TVrXMLDOMNode* node) {
    switch (node->GetNodeType()) {
    case TEXT_NODE:
    case CDATA_SECTION_NODE:
    case ENTITY_REFERENCE_NODE: {
        String out;
        // Collects forwards only, so pass the head of the run, the node IsXPathNode accepts; from
        // a later member the earlier text would be missing.
        for (const TVrXMLDOMNode* n = node; n != nullptr; n = n->NextSibling()) {
            if (IsExpandedReference(n)) continue;
            if (!IsTextLike(n)) break;
            out += TextOf(n);
        }
        return out;
    }
    case ATTRIBUTE_NODE:
    case COMMENT_NODE: return node->GetNodeValue();
    case PROCESSING_INSTRUCTION_NODE: return PIData(node);
    case ELEMENT_NODE:
    case DOCUMENT_NODE: {
        String out;
        // An explicit stack replaces recursion, so deep documents do not use up the call stack.
        // Children are pushed last to first and therefore popped in document order:
        // <a>x<b>y</b>z</a> gives "xyz". Comments and processing instructions add nothing.
        std::vector<const TVrXMLDOMNode*> stack;
        for (const TVrXMLDOMNode* c = node->GetLastChild(); c != nullptr; c = c->PreviousSibling()) {
            stack.push_back(c);
        }
        while (!stack.empty()) {
            const TVrXMLDOMNode* n = stack.back();
            stack.pop_back();
            const int32_t t = n->GetNodeType();
            if (IsTextLike(n)) {
                // Text directly under the document is left out, matching IsXPathNode.
                if (n->ParentNode() != nullptr && n->ParentNode()->GetNodeType() != DOCUMENT_NODE) {
                    out += TextOf(n);
                }
            } else if (t == ELEMENT_NODE) {
                for (const TVrXMLDOMNode* c = n->GetLastChild(); c != nullptr; c = c->PreviousSibling()) {
                    stack.push_back(c);
                }
            }
        }
        return out;
    }
    default: return String();
    }
}

// Any node of the tree will do as a start. An attribute has no parent in the DOM, so the climb
// begins at its owner element; one without an owner becomes the root itself. The root can also be
// a detached element. With null the tree stays empty.
TVrXPathTree::TVrXPathTree(TVrXMLDOMNode* anyNode) : fRoot(anyNode) {
    if (fRoot != nullptr && fRoot->GetNodeType() == ATTRIBUTE_NODE) {
        TVrXMLDOMNode* owner = static_cast<TVrXMLDOMAttr*>(fRoot)->OwnerElement();
        if (owner != nullptr) fRoot = owner;
    }
    while (fRoot != nullptr && fRoot->ParentNode() != nullptr)
        fRoot = fRoot->ParentNode();
    Build();
}

// Numbers the nodes in document order: an element, then its attributes, then its children. For <a
// p="1" q="2"><b/>t</a> with a as root, a is 0, p 1, q 2, b 3 and t 4. The numbers are taken once,
// so nodes added to the DOM later have none.
void TVrXPathTree::Build() {
    if (fRoot == nullptr) return;
    size_t next = 0;
    std::vector<TVrXMLDOMNode*> stack{fRoot};
    while (!stack.empty()) {
        TVrXMLDOMNode* n = stack.back();
        stack.pop_back();
        fOrder[n] = next++;
        if (n->GetNodeType() == ELEMENT_NODE) {
            TVrXMLDOMNamedNodeMap* attrs = n->GetAttributes();
            for (int32_t i = 0; attrs != nullptr && i < attrs->GetLength(); ++i) {
                TVrXMLDOMNode* a = attrs->GetItem(i);
                fOrder[a] = next++;
                // Lets Parent find the element of an attribute by lookup.
                fAttrParent[a] = n;
            }
        }
        const int32_t t = n->GetNodeType();
        // Nothing beneath an entity reference is visited, so such nodes get no number.
        if (t == ELEMENT_NODE || t == DOCUMENT_NODE || t == DOCUMENT_FRAGMENT_NODE) {
            for (TVrXMLDOMNode* c = n->GetLastChild(); c != nullptr; c = c->PreviousSibling()) {
                stack.push_back(c);
            }
        }
    }
}

// A node without a number yields SIZE_MAX and so sorts after all numbered ones.
size_t TVrXPathTree::Order(const TVrXMLDOMNode* node) const {
    auto it = fOrder.find(node);
    return it == fOrder.end() ? SIZE_MAX : it->second;
}

// In XPath the parent of an attribute is its element, although the DOM gives attributes no parent
// node. The owner is asked directly only for attributes that Build did not see.
TVrXMLDOMNode* TVrXPathTree::Parent(const TVrXMLDOMNode* node) const {
    if (node->GetNodeType() == ATTRIBUTE_NODE) {
        auto it = fAttrParent.find(node);
        if (it != fAttrParent.end()) return it->second;
        return static_cast<const TVrXMLDOMAttr*>(node)->OwnerElement();
    }
    return node->ParentNode();
}

// Sorting comes first because std::unique removes only adjacent duplicates. Numbers given by Build
// are distinct, so copies of one numbered node end up side by side: c, a, c becomes a, c.
void TVrXPathTree::SortUnique(TVrXPathNodes& nodes) const {
    std::sort(nodes.begin(), nodes.end(),
              [this](const TVrXMLDOMNode* a, const TVrXMLDOMNode* b) { return Order(a) < Order(b); });
    nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

}  // namespace vr
