// An XPath 1.0 evaluator over the document model: compiled expressions, their values, the tree view
// that gives nodes their document order, and SelectNodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "signing/xml/xml_dom.h"
#include "signing/xml/xml_nsmap.h"

namespace vr {

inline constexpr int32_t kXPathErrSyntax = 725070;    // the expression does not parse
inline constexpr int32_t kXPathErrPrefix = 725071;    // a prefix the namespace map does not bind
inline constexpr int32_t kXPathErrFunction = 725072;  // unknown function or wrong argument count
inline constexpr int32_t kXPathErrType = 725073;      // a node-set was expected
inline constexpr int32_t kXPathErrVariable = 725074;  // variables are not bound by this evaluator
inline constexpr int32_t kXPathErrLimit = 725075;     // nesting or size beyond what is accepted

// Longest expression text and deepest nesting accepted: an expression comes from a document that may
// be hostile.
inline constexpr size_t kXPathMaxLength = 65536;
inline constexpr int32_t kXPathMaxDepth = 128;
// Nodes an expression object may visit over all its evaluations before it gives up (kXPathErrLimit): a
// hostile expression can cost a power of the document's size.
inline constexpr uint64_t kXPathDefaultWorkLimit = 10'000'000;

using TVrXPathNodes = std::vector<TVrXMLDOMNode*>;

struct TVrXPathValue {
    enum Kind : uint8_t { xvNodeSet, xvBoolean, xvNumber, xvString };
    Kind kind = xvNodeSet;
    TVrXPathNodes nodes;  // in document order, without repeats
    bool boolean = false;
    double number = 0;
    String string;

    static TVrXPathValue Boolean(bool b);
    static TVrXPathValue Number(double n);
    static TVrXPathValue Str(String s);
    static TVrXPathValue NodeSet(TVrXPathNodes n);
};

// The XPath view of one tree: which DOM nodes are XPath nodes, their parents (attributes included, whose
// owner the DOM does not always record) and their document order. A run of adjacent text, CDATA and
// entity-reference siblings is one XPath text node, represented by its first DOM node.
class TVrXPathTree {
public:
    // The tree that holds the node: the view starts at its topmost ancestor.
    explicit TVrXPathTree(TVrXMLDOMNode* anyNode);

    TVrXMLDOMNode* Root() const { return fRoot; }
    bool Contains(const TVrXMLDOMNode* node) const { return fOrder.count(node) != 0; }
    size_t Order(const TVrXMLDOMNode* node) const;
    TVrXMLDOMNode* Parent(const TVrXMLDOMNode* node) const;
    void SortUnique(TVrXPathNodes& nodes) const;

    static bool IsTextLike(const TVrXMLDOMNode* node);
    // The sibling before the node as the model sees it: past an entity reference whose replacement
    // text holds markup, which the nodes read from that text stand in for.
    static const TVrXMLDOMNode* PreviousInModel(const TVrXMLDOMNode* node);
    static bool IsXPathNode(const TVrXMLDOMNode* node);
    static bool IsAttribute(const TVrXMLDOMNode* node);
    static String StringValue(const TVrXMLDOMNode* node);
    // A parsed instruction keeps target and data in one text; a created one keeps the target apart.
    static String PITarget(const TVrXMLDOMNode* node);
    static String PIData(const TVrXMLDOMNode* node);

private:
    void Build();
    TVrXMLDOMNode* fRoot;
    std::unordered_map<const TVrXMLDOMNode*, size_t> fOrder;
    std::unordered_map<const TVrXMLDOMNode*, TVrXMLDOMNode*> fAttrParent;
};

struct TVrXPathExpr;

// Functions an embedding adds to the core library (the XPath transform's here()); returns false when it
// does not know the name.
using TVrXPathCustomFunction =
    std::function<bool(const String& name, const std::vector<TVrXPathValue>& args, TVrXPathValue& result)>;

class TVrXPathExpression {
public:
    // Parses the expression; prefixes are resolved now, against the map (nil: only "xml" is bound).
    // The empty prefix never applies to names in XPath 1.0, whatever the map binds to it.
    TVrXPathExpression(const String& text, const TVrXMLNamespaceMap* nsMap);
    ~TVrXPathExpression();
    TVrXPathExpression(const TVrXPathExpression&) = delete;
    TVrXPathExpression& operator=(const TVrXPathExpression&) = delete;

    void SetCustomFunction(TVrXPathCustomFunction fn) { fCustom = std::move(fn); }
    void SetWorkLimit(uint64_t limit) { fWorkLimit = limit; }
    // Evaluates with the node as context (position 1 of 1) in the given tree view.
    TVrXPathValue Evaluate(TVrXMLDOMNode* contextNode, const TVrXPathTree& tree) const;
    TVrXPathValue Evaluate(TVrXMLDOMNode* contextNode) const;

    static bool ToBoolean(const TVrXPathValue& v);
    static double ToNumber(const TVrXPathValue& v);
    static String ToString(const TVrXPathValue& v);
    static String NumberToString(double n);
    static double StringToNumber(const String& s);

private:
    std::unique_ptr<TVrXPathExpr> fRoot;
    TVrXPathCustomFunction fCustom;
    uint64_t fWorkLimit = kXPathDefaultWorkLimit;
    mutable uint64_t fWork = 0;
};

// The nodes the expression selects from the node, in document order, in a set that does not own them
// (the caller frees the set). The one-argument form uses the document's default namespace map.
// An expression that does not give a node-set raises EVrXMLPathError kXPathErrType.
TVrXMLNodeSet* SelectNodes(TVrXMLDOMNode* node, const String& xpath);
TVrXMLNodeSet* SelectNodes(TVrXMLDOMNode* node, const String& xpath, const TVrXMLNamespaceMap* nsMap);

}  // namespace vr
