// Evaluation of parsed XPath expressions: axes, node tests, predicates, operators and the core
// function library.
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "signing/xml/xpath/xpath_ast.h"

namespace vr {

namespace {

// Computes the value of a parsed XPath expression by walking its tree recursively. Evaluate sets
// up the work counter and the first context, and Eval dispatches on the operator. A path step
// gathers axis nodes, filters them by node test and then by predicates, which call Eval again with
// one candidate as context. Steps and unions hand on node-sets in document order without repeats,
// because string conversion takes the first node. The counter belongs to the expression object,
// and passing its limit ends evaluation with an exception.
struct Work {
    uint64_t& done;
    uint64_t limit;
    // Landing exactly on the limit is accepted: with a limit of 10 and 9 done, adding 1 passes and
    // adding 2 throws. The total stays raised after a throw, so a later evaluation fails at its
    // next charge.
    void Add(size_t n) const {
        done += n;
        if (done > limit) {
            throw EVrXMLPathError(kXPathErrLimit, u"XPath evaluation exceeds its work limit");
        }
    }
};

// What a subexpression sees while it is evaluated: the context node, plus the 1-based position and
// list size behind position() and last(). Predicates build a fresh one per candidate, while the
// tree, custom function and counter are references that must outlive the evaluation.
struct Context {
    TVrXMLDOMNode* node;
    size_t position;
    size_t size;
    const TVrXPathTree& tree;
    const TVrXPathCustomFunction& custom;
    const Work& work;
};

bool IsXPathSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

void AddChildren(const TVrXMLDOMNode* node, TVrXPathNodes& out) {
    const int32_t t = node->GetNodeType();
    if (t != ELEMENT_NODE && t != DOCUMENT_NODE && t != DOCUMENT_FRAGMENT_NODE) return;
    for (TVrXMLDOMNode* c = node->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        if (TVrXPathTree::IsXPathNode(c)) out.push_back(c);
    }
}

// The descendants in document order.
void AddDescendants(const TVrXMLDOMNode* node, TVrXPathNodes& out) {
    const int32_t t = node->GetNodeType();
    if (t != ELEMENT_NODE && t != DOCUMENT_NODE && t != DOCUMENT_FRAGMENT_NODE) return;
    // An explicit stack replaces recursion, so a deeply nested document does not use up the call
    // stack. Children go on last to first, which makes the first child come off first and its
    // subtree come out before the next sibling.
    std::vector<TVrXMLDOMNode*> stack;
    for (TVrXMLDOMNode* c = node->GetLastChild(); c != nullptr; c = c->PreviousSibling())
        stack.push_back(c);
    while (!stack.empty()) {
        TVrXMLDOMNode* n = stack.back();
        stack.pop_back();
        if (!TVrXPathTree::IsXPathNode(n)) continue;
        out.push_back(n);
        if (n->GetNodeType() == ELEMENT_NODE) {
            for (TVrXMLDOMNode* c = n->GetLastChild(); c != nullptr; c = c->PreviousSibling())
                stack.push_back(c);
        }
    }
}

// The nodes of an axis in axis order (nearest first on the reverse axes).
void AxisNodes(XPathAxis axis, TVrXMLDOMNode* node, const TVrXPathTree& tree, TVrXPathNodes& out) {
    const bool isAttr = node->GetNodeType() == ATTRIBUTE_NODE;
    switch (axis) {
    case XPathAxis::Self: out.push_back(node); return;
    case XPathAxis::Child:
        if (!isAttr) AddChildren(node, out);
        return;
    case XPathAxis::Descendant:
        if (!isAttr) AddDescendants(node, out);
        return;
    case XPathAxis::DescendantOrSelf:
        out.push_back(node);
        if (!isAttr) AddDescendants(node, out);
        return;
    case XPathAxis::Parent:
        if (TVrXMLDOMNode* p = tree.Parent(node)) out.push_back(p);
        return;
    case XPathAxis::AncestorOrSelf: out.push_back(node); [[fallthrough]];
    case XPathAxis::Ancestor:
        for (TVrXMLDOMNode* p = tree.Parent(node); p != nullptr; p = tree.Parent(p))
            out.push_back(p);
        return;
    case XPathAxis::FollowingSibling:
        if (isAttr) return;
        for (TVrXMLDOMNode* s = node->NextSibling(); s != nullptr; s = s->NextSibling()) {
            if (TVrXPathTree::IsXPathNode(s)) out.push_back(s);
        }
        return;
    case XPathAxis::PrecedingSibling:
        if (isAttr) return;
        for (TVrXMLDOMNode* s = node->PreviousSibling(); s != nullptr; s = s->PreviousSibling()) {
            if (TVrXPathTree::IsXPathNode(s)) out.push_back(s);
        }
        return;
    case XPathAxis::Following: {
        TVrXMLDOMNode* x = node;
        // An attribute comes after its element but before the element's content in document order,
        // so the element's descendants follow it. The loop below then adds later siblings of the
        // element and of its ancestors.
        if (isAttr) {
            x = tree.Parent(node);
            if (x == nullptr) return;
            AddDescendants(x, out);
        }
        for (; x != nullptr; x = tree.Parent(x)) {
            for (TVrXMLDOMNode* s = x->NextSibling(); s != nullptr; s = s->NextSibling()) {
                if (!TVrXPathTree::IsXPathNode(s)) continue;
                out.push_back(s);
                AddDescendants(s, out);
            }
        }
        return;
    }
    case XPathAxis::Preceding: {
        TVrXMLDOMNode* x = isAttr ? tree.Parent(node) : node;
        for (; x != nullptr; x = tree.Parent(x)) {
            for (TVrXMLDOMNode* s = x->PreviousSibling(); s != nullptr; s = s->PreviousSibling()) {
                if (!TVrXPathTree::IsXPathNode(s)) continue;
                // The subtree is gathered in document order and appended backwards, because this
                // axis counts from the nearest node: for a sibling p holding q and then r, the
                // output is r, q, p.
                TVrXPathNodes sub{s};
                AddDescendants(s, sub);
                out.insert(out.end(), sub.rbegin(), sub.rend());
            }
        }
        return;
    }
    case XPathAxis::Attribute: {
        if (node->GetNodeType() != ELEMENT_NODE) return;
        TVrXMLDOMNamedNodeMap* attrs = node->GetAttributes();
        for (int32_t i = 0; attrs != nullptr && i < attrs->GetLength(); ++i) {
            TVrXMLDOMNode* a = attrs->GetItem(i);
            if (TVrXPathTree::IsAttribute(a)) out.push_back(a);
        }
        return;
    }
    case XPathAxis::Namespace: return;  // namespace nodes are not modelled
    }
}

bool MatchesTest(const XPathStep& step, const TVrXMLDOMNode* node) {
    const int32_t t = node->GetNodeType();
    switch (step.test) {
    case XPathTest::Node: return true;
    case XPathTest::Text: return TVrXPathTree::IsTextLike(node);
    case XPathTest::Comment: return t == COMMENT_NODE;
    case XPathTest::PI:
        return t == PROCESSING_INSTRUCTION_NODE &&
               (step.localName.empty() || TVrXPathTree::PITarget(node) == step.localName);
    default: break;
    }
    // A name test applies to the principal kind of the axis: attributes on the attribute axis,
    // elements elsewhere. So self::x on an attribute matches nothing, even if the names agree.
    const int32_t principal = step.axis == XPathAxis::Attribute ? ATTRIBUTE_NODE : ELEMENT_NODE;
    if (t != principal) return false;
    if (step.test == XPathTest::AnyName) return true;
    // Compared by URI, not by prefix. An unprefixed name has an empty URI, so it does not match an
    // element in a default namespace.
    if (node->GetNamespaceURI() != step.namespaceURI) return false;
    return step.test == XPathTest::NamespaceAny || node->GetLocalName() == step.localName;
}

bool IsReverse(XPathAxis a) {
    return a == XPathAxis::Ancestor || a == XPathAxis::AncestorOrSelf || a == XPathAxis::Preceding ||
           a == XPathAxis::PrecedingSibling;
}

TVrXPathValue Eval(const TVrXPathExpr& e, const Context& ctx);

// Keeps the nodes for which the predicate holds, positions counted in the list's order.
TVrXPathNodes ApplyPredicate(const TVrXPathExpr& pred, const TVrXPathNodes& nodes, const Context& ctx) {
    TVrXPathNodes kept;
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The size is the length of the list as this predicate receives it, so a second predicate
        // counts afresh among the survivors: from A, B, C, [position() > 1][1] keeps B.
        const Context inner{nodes[i], i + 1, nodes.size(), ctx.tree, ctx.custom, ctx.work};
        const TVrXPathValue v = Eval(pred, inner);
        // A numeric result is a position test, so [2] means position() = 2, and [1.5] keeps
        // nothing. The string '2' is not treated this way: it is non-empty, hence true, and keeps
        // every node.
        const bool keep = v.kind == TVrXPathValue::xvNumber ? v.number == static_cast<double>(i + 1)
                                                            : TVrXPathExpression::ToBoolean(v);
        if (keep) kept.push_back(nodes[i]);
    }
    return kept;
}

// Runs the step for each input node separately, so predicates count within that node's own axis
// list: para[1] from two chapters gives the first para of each, not one node overall.
TVrXPathNodes ApplyStep(const XPathStep& step, const TVrXPathNodes& input, const Context& ctx) {
    TVrXPathNodes result;
    for (TVrXMLDOMNode* n : input) {
        TVrXPathNodes axis;
        AxisNodes(step.axis, n, ctx.tree, axis);
        // The extra 1 charges for the input node itself, so a step over many nodes with empty axes
        // still uses up the budget.
        ctx.work.Add(axis.size() + 1);
        TVrXPathNodes matched;
        for (TVrXMLDOMNode* a : axis) {
            if (MatchesTest(step, a)) matched.push_back(a);
        }
        // Predicates run before the sort because they need axis order: ancestor::*[1] is the
        // nearest ancestor element, not the outermost.
        for (const auto& pred : step.predicates)
            matched = ApplyPredicate(*pred, matched, ctx);
        result.insert(result.end(), matched.begin(), matched.end());
    }
    // Several input nodes can reach the same node, and reverse axes list the nearest first. One
    // input on a forward axis is already in document order without repeats, so the sort is
    // skipped.
    if (input.size() > 1 || IsReverse(step.axis)) ctx.tree.SortUnique(result);
    return result;
}

// Returns a reference into the value, so a caller passing a temporary must copy the nodes within
// the same full expression, as the union and path cases in Eval do. Other kinds are not converted.
const TVrXPathNodes& NeedNodes(const TVrXPathValue& v) {
    if (v.kind != TVrXPathValue::xvNodeSet) {
        throw EVrXMLPathError(kXPathErrType, u"XPath node-set expected");
    }
    return v.nodes;
}

// Compare has already reduced node-sets to simple values. Equality picks its type by rank: boolean
// if either side is one, else number, else string. So true() = 'x' and 1 = '1.0' both hold.
bool CompareAtoms(XPathOp op, const TVrXPathValue& l, const TVrXPathValue& r) {
    using V = TVrXPathValue;
    if (op == XPathOp::Eq || op == XPathOp::Ne) {
        bool eq;
        if (l.kind == V::xvBoolean || r.kind == V::xvBoolean) {
            eq = TVrXPathExpression::ToBoolean(l) == TVrXPathExpression::ToBoolean(r);
        } else if (l.kind == V::xvNumber || r.kind == V::xvNumber) {
            eq = TVrXPathExpression::ToNumber(l) == TVrXPathExpression::ToNumber(r);
        } else {
            eq = TVrXPathExpression::ToString(l) == TVrXPathExpression::ToString(r);
        }
        return op == XPathOp::Eq ? eq : !eq;
    }
    // Ordering is numeric even for two strings, so 'a' < 'b' compares NaN with NaN and is false.
    const double a = TVrXPathExpression::ToNumber(l);
    const double b = TVrXPathExpression::ToNumber(r);
    switch (op) {
    case XPathOp::Lt: return a < b;
    case XPathOp::Le: return a <= b;
    case XPathOp::Gt: return a > b;
    default: return a >= b;
    }
}

// A node-set comparison holds as soon as one node satisfies it. For a set with the texts 1 and 2,
// both set = '1' and set != '1' are true, and an empty set fails both.
bool Compare(XPathOp op, const TVrXPathValue& l, const TVrXPathValue& r, const Context& ctx) {
    using V = TVrXPathValue;
    const bool ln = l.kind == V::xvNodeSet;
    const bool rn = r.kind == V::xvNodeSet;
    if (ln && rn) {
        ctx.work.Add(l.nodes.size() * r.nodes.size());
        std::vector<V> rs;
        for (const TVrXMLDOMNode* y : r.nodes)
            rs.push_back(V::Str(TVrXPathTree::StringValue(y)));
        for (const TVrXMLDOMNode* x : l.nodes) {
            const V sx = V::Str(TVrXPathTree::StringValue(x));
            for (const V& sy : rs) {
                if (CompareAtoms(op, sx, sy)) return true;
            }
        }
        return false;
    }
    if (ln || rn) {
        const V& set = ln ? l : r;
        const V& other = ln ? r : l;
        if (other.kind == V::xvBoolean) {
            // Against a boolean the set counts as a whole, by whether it has nodes, so an empty
            // set = false() is true.
            const V b = V::Boolean(!set.nodes.empty());
            return ln ? CompareAtoms(op, b, other) : CompareAtoms(op, other, b);
        }
        for (const TVrXMLDOMNode* x : set.nodes) {
            V sx = V::Str(TVrXPathTree::StringValue(x));
            if (other.kind == V::xvNumber) sx = V::Number(TVrXPathExpression::StringToNumber(sx.string));
            // Operand order is kept because the ordering operators depend on it: in 3 < set the
            // number has to stay on the left.
            if (ln ? CompareAtoms(op, sx, other) : CompareAtoms(op, other, sx)) return true;
        }
        return false;
    }
    return CompareAtoms(op, l, r);
}

TVrXPathValue CallFunction(const TVrXPathExpr& e, const Context& ctx);

TVrXPathValue Eval(const TVrXPathExpr& e, const Context& ctx) {
    using V = TVrXPathValue;
    switch (e.op) {
    // The right side is evaluated only if the left is false, so after a true left side an error on
    // the right, such as an unbound variable, is not raised. And stops likewise after a false left
    // side.
    case XPathOp::Or:
        return V::Boolean(TVrXPathExpression::ToBoolean(Eval(*e.operands[0], ctx)) ||
                          TVrXPathExpression::ToBoolean(Eval(*e.operands[1], ctx)));
    case XPathOp::And:
        return V::Boolean(TVrXPathExpression::ToBoolean(Eval(*e.operands[0], ctx)) &&
                          TVrXPathExpression::ToBoolean(Eval(*e.operands[1], ctx)));
    case XPathOp::Eq:
    case XPathOp::Ne:
    case XPathOp::Lt:
    case XPathOp::Le:
    case XPathOp::Gt:
    case XPathOp::Ge: return V::Boolean(Compare(e.op, Eval(*e.operands[0], ctx), Eval(*e.operands[1], ctx), ctx));
    case XPathOp::Add:
    case XPathOp::Sub:
    case XPathOp::Mul:
    case XPathOp::Div:
    case XPathOp::Mod: {
        const double a = TVrXPathExpression::ToNumber(Eval(*e.operands[0], ctx));
        const double b = TVrXPathExpression::ToNumber(Eval(*e.operands[1], ctx));
        switch (e.op) {
        case XPathOp::Add: return V::Number(a + b);
        case XPathOp::Sub: return V::Number(a - b);
        case XPathOp::Mul: return V::Number(a * b);
        case XPathOp::Div: return V::Number(a / b);
        // The result takes the sign of the left operand: -5 mod 2 is -1 and 5 mod -2 is 1.
        default: return V::Number(std::fmod(a, b));
        }
    }
    case XPathOp::Neg: return V::Number(-TVrXPathExpression::ToNumber(Eval(*e.operands[0], ctx)));
    case XPathOp::Union: {
        TVrXPathNodes all = NeedNodes(Eval(*e.operands[0], ctx));
        const TVrXPathValue r = Eval(*e.operands[1], ctx);
        all.insert(all.end(), NeedNodes(r).begin(), NeedNodes(r).end());
        // Joining the lists can repeat nodes and break document order, which later conversions and
        // positions rely on.
        ctx.tree.SortUnique(all);
        return V::NodeSet(std::move(all));
    }
    case XPathOp::Literal: return V::Str(e.text);
    case XPathOp::Number: return V::Number(e.number);
    case XPathOp::Variable: throw EVrXMLPathError(kXPathErrVariable, u"XPath variable '%s' is not bound", e.text);
    case XPathOp::Call: return CallFunction(e, ctx);
    case XPathOp::Filter: {
        TVrXPathValue v = Eval(*e.operands[0], ctx);
        TVrXPathNodes nodes = NeedNodes(v);
        // These predicates count over the complete node-set, unlike those of a step: (//a)[1] is
        // at most one node, while //a[1] can give one for each parent.
        for (const auto& pred : e.predicates)
            nodes = ApplyPredicate(*pred, nodes, ctx);
        return V::NodeSet(std::move(nodes));
    }
    case XPathOp::Path: {
        TVrXPathNodes nodes;
        // The start is the result of a leading expression, the root of the tree view, or the
        // context node. That root is the topmost ancestor, so in a detached subtree an absolute
        // path starts at its top node, not at a document.
        if (!e.operands.empty()) {
            nodes = NeedNodes(Eval(*e.operands[0], ctx));
        } else if (e.absolute) {
            nodes.push_back(ctx.tree.Root());
        } else {
            nodes.push_back(ctx.node);
        }
        for (const XPathStep& step : e.steps)
            nodes = ApplyStep(step, nodes, ctx);
        return V::NodeSet(std::move(nodes));
    }
    }
    return V();
}

[[noreturn]] void ArgError(const String& name) {
    throw EVrXMLPathError(kXPathErrFunction, u"XPath function %s: wrong arguments", name);
}

String NodeName(const TVrXMLDOMNode* n, bool qualified) {
    switch (n->GetNodeType()) {
    case ELEMENT_NODE:
    case ATTRIBUTE_NODE: return qualified ? n->GetNodeName() : n->GetLocalName();
    case PROCESSING_INSTRUCTION_NODE: return TVrXPathTree::PITarget(n);
    default: return String();
    }
}

// Halves go towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
double RoundXPath(double x) {
    if (std::isnan(x) || std::isinf(x) || x == 0) return x;
    // Keeps the sign that floor would lose: -0.3 becomes negative zero, so 1 div round(-0.3) is
    // -Infinity.
    if (x < 0 && x >= -0.5) return -0.0;
    return std::floor(x + 0.5);
}

// Evaluates the arguments first and only then looks for the name, so an error inside an argument
// surfaces before a wrong count or an unknown function is noticed.
TVrXPathValue CallFunction(const TVrXPathExpr& e, const Context& ctx) {
    using V = TVrXPathValue;
    const String& name = e.text;
    const size_t argc = e.operands.size();
    std::vector<V> args;
    args.reserve(argc);
    for (const auto& a : e.operands)
        args.push_back(Eval(*a, ctx));
    auto need = [&](size_t lo, size_t hi) {
        if (argc < lo || argc > hi) ArgError(name);
    };
    // A missing argument falls back to the text of the context node, as string() and
    // normalize-space() require. The count check has to come first, or a call short of arguments
    // would quietly use that text.
    auto strArg = [&](size_t i) {
        return i < argc ? TVrXPathExpression::ToString(args[i]) : TVrXPathTree::StringValue(ctx.node);
    };
    auto firstNode = [&]() -> const TVrXMLDOMNode* {
        if (argc == 0) return ctx.node;
        const TVrXPathNodes& ns = NeedNodes(args[0]);
        return ns.empty() ? nullptr : ns.front();
    };
    if (name == u"last") {
        need(0, 0);
        return V::Number(static_cast<double>(ctx.size));
    }
    if (name == u"position") {
        need(0, 0);
        return V::Number(static_cast<double>(ctx.position));
    }
    if (name == u"count") {
        need(1, 1);
        return V::Number(static_cast<double>(NeedNodes(args[0]).size()));
    }
    if (name == u"local-name" || name == u"name" || name == u"namespace-uri") {
        need(0, 1);
        const TVrXMLDOMNode* n = firstNode();
        if (n == nullptr) return V::Str(String());
        if (name == u"namespace-uri") {
            const int32_t t = n->GetNodeType();
            return V::Str(t == ELEMENT_NODE || t == ATTRIBUTE_NODE ? n->GetNamespaceURI() : String());
        }
        return V::Str(NodeName(n, name == u"name"));
    }
    if (name == u"id") {
        need(1, 1);
        std::vector<String> ids;
        auto split = [&](const String& s) {
            String cur;
            for (char16_t c : s + u" ") {
                if (IsXPathSpace(c)) {
                    if (!cur.empty()) ids.push_back(cur);
                    cur.clear();
                } else {
                    cur += c;
                }
            }
        };
        if (args[0].kind == V::xvNodeSet) {
            for (const TVrXMLDOMNode* n : args[0].nodes)
                split(TVrXPathTree::StringValue(n));
        } else {
            split(TVrXPathExpression::ToString(args[0]));
        }
        // The root is listed separately because AddDescendants leaves out its starting node, and
        // the top of a detached tree may itself be an element.
        TVrXPathNodes all{ctx.tree.Root()}, found;
        AddDescendants(ctx.tree.Root(), all);
        for (TVrXMLDOMNode* n : all) {
            if (n->GetNodeType() != ELEMENT_NODE) continue;
            auto* el = static_cast<TVrXMLDOMElement*>(n);
            // An id is recognised by attribute name alone, without a DTD. Elements that share an
            // id are all returned, and the break keeps an element with two matching attributes
            // from being added twice.
            for (const char16_t* attr : {u"Id", u"id", u"ID", u"xml:id"}) {
                TVrXMLDOMAttr* a = el->GetAttributeNode(attr);
                if (a != nullptr && std::find(ids.begin(), ids.end(), a->GetNodeValue()) != ids.end()) {
                    found.push_back(n);
                    break;
                }
            }
        }
        return V::NodeSet(std::move(found));
    }
    if (name == u"string") {
        need(0, 1);
        return V::Str(strArg(0));
    }
    if (name == u"concat") {
        if (argc < 2) ArgError(name);
        String out;
        for (const V& a : args)
            out += TVrXPathExpression::ToString(a);
        return V::Str(out);
    }
    if (name == u"starts-with" || name == u"contains" || name == u"substring-before" || name == u"substring-after") {
        need(2, 2);
        const String a = strArg(0);
        const String b = strArg(1);
        if (name == u"starts-with") return V::Boolean(a.compare(0, b.size(), b) == 0);
        const size_t at = a.find(b);
        if (name == u"contains") return V::Boolean(at != String::npos);
        if (at == String::npos) return V::Str(String());
        return V::Str(name == u"substring-before" ? a.substr(0, at) : a.substr(at + b.size()));
    }
    if (name == u"substring") {
        need(2, 3);
        const String s = strArg(0);
        // Positions count from 1, and both numbers are rounded before use. substring('abcdef',
        // 2.5, 1.6) has start 3 and length 2 and gives 'cd'; start 0 with length 3 gives just
        // 'ab'. NaN makes a comparison below false, so the result is empty.
        const double start = RoundXPath(TVrXPathExpression::ToNumber(args[1]));
        const double len =
            argc == 3 ? RoundXPath(TVrXPathExpression::ToNumber(args[2])) : std::numeric_limits<double>::infinity();
        String out;
        for (size_t i = 0; i < s.size(); ++i) {
            const double p = static_cast<double>(i + 1);
            if (p >= start && p < start + len) out += s[i];
        }
        return V::Str(out);
    }
    if (name == u"string-length") {
        need(0, 1);
        return V::Number(static_cast<double>(strArg(0).size()));
    }
    if (name == u"normalize-space") {
        need(0, 1);
        String out;
        bool pending = false;
        for (char16_t c : strArg(0)) {
            if (IsXPathSpace(c)) {
                // A space is only noted here and written before the next other character. Runs
                // therefore collapse to one, leading space is dropped while the output is empty,
                // and trailing space is never written.
                pending = !out.empty();
            } else {
                if (pending) out += u' ';
                pending = false;
                out += c;
            }
        }
        return V::Str(out);
    }
    if (name == u"translate") {
        need(3, 3);
        const String s = strArg(0), from = strArg(1), to = strArg(2);
        String out;
        for (char16_t c : s) {
            // The first occurrence decides, and a character without a partner is dropped:
            // translate('abc', 'ab', 'x') gives 'xc'.
            const size_t k = from.find(c);
            if (k == String::npos) {
                out += c;
            } else if (k < to.size()) {
                out += to[k];
            }
        }
        return V::Str(out);
    }
    if (name == u"boolean") {
        need(1, 1);
        return V::Boolean(TVrXPathExpression::ToBoolean(args[0]));
    }
    if (name == u"not") {
        need(1, 1);
        return V::Boolean(!TVrXPathExpression::ToBoolean(args[0]));
    }
    if (name == u"true") {
        need(0, 0);
        return V::Boolean(true);
    }
    if (name == u"false") {
        need(0, 0);
        return V::Boolean(false);
    }
    if (name == u"lang") {
        need(1, 1);
        String want = strArg(0);
        // The nearest element with xml:lang decides, even when it does not match; outer ones are
        // not consulted after it.
        for (const TVrXMLDOMNode* n = ctx.node; n != nullptr; n = ctx.tree.Parent(n)) {
            if (n->GetNodeType() != ELEMENT_NODE) continue;
            const TVrXMLDOMAttr* a = static_cast<const TVrXMLDOMElement*>(n)->GetAttributeNode(u"xml:lang");
            if (a == nullptr) continue;
            String have = a->GetNodeValue();
            auto lower = [](String s) {
                for (char16_t& c : s) {
                    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                }
                return s;
            };
            have = lower(have);
            want = lower(want);
            // Accepts the language itself or a longer tag that continues with a hyphen: 'en'
            // matches EN-us but not eng.
            return V::Boolean(have == want || (have.size() > want.size() && have.compare(0, want.size(), want) == 0 &&
                                               have[want.size()] == u'-'));
        }
        return V::Boolean(false);
    }
    if (name == u"number") {
        need(0, 1);
        return V::Number(argc == 0 ? TVrXPathExpression::StringToNumber(TVrXPathTree::StringValue(ctx.node))
                                   : TVrXPathExpression::ToNumber(args[0]));
    }
    if (name == u"sum") {
        need(1, 1);
        double total = 0;
        // An empty set gives 0, and one node whose text is not a number makes the total NaN.
        for (const TVrXMLDOMNode* n : NeedNodes(args[0])) {
            total += TVrXPathExpression::StringToNumber(TVrXPathTree::StringValue(n));
        }
        return V::Number(total);
    }
    if (name == u"floor") {
        need(1, 1);
        return V::Number(std::floor(TVrXPathExpression::ToNumber(args[0])));
    }
    if (name == u"ceiling") {
        need(1, 1);
        return V::Number(std::ceil(TVrXPathExpression::ToNumber(args[0])));
    }
    if (name == u"round") {
        need(1, 1);
        return V::Number(RoundXPath(TVrXPathExpression::ToNumber(args[0])));
    }
    V result;
    // Custom functions are asked last, so they cannot replace a core function, and they receive
    // arguments already evaluated.
    if (ctx.custom && ctx.custom(name, args, result)) return result;
    throw EVrXMLPathError(kXPathErrFunction, u"XPath function %s is not known", name);
}

}  // namespace

bool TVrXPathExpression::ToBoolean(const TVrXPathValue& v) {
    switch (v.kind) {
    case TVrXPathValue::xvNodeSet: return !v.nodes.empty();
    case TVrXPathValue::xvBoolean: return v.boolean;
    case TVrXPathValue::xvNumber: return v.number != 0 && !std::isnan(v.number);
    case TVrXPathValue::xvString: return !v.string.empty();
    }
    return false;
}

double TVrXPathExpression::ToNumber(const TVrXPathValue& v) {
    switch (v.kind) {
    case TVrXPathValue::xvNodeSet: return v.nodes.empty() ? std::nan("") : StringToNumber(ToString(v));
    case TVrXPathValue::xvBoolean: return v.boolean ? 1 : 0;
    case TVrXPathValue::xvNumber: return v.number;
    case TVrXPathValue::xvString: return StringToNumber(v.string);
    }
    return 0;
}

String TVrXPathExpression::ToString(const TVrXPathValue& v) {
    switch (v.kind) {
    // Only the first node counts, so an unsorted node-set would give the text of the wrong node.
    case TVrXPathValue::xvNodeSet: return v.nodes.empty() ? String() : TVrXPathTree::StringValue(v.nodes.front());
    case TVrXPathValue::xvBoolean: return v.boolean ? u"true" : u"false";
    case TVrXPathValue::xvNumber: return NumberToString(v.number);
    case TVrXPathValue::xvString: return v.string;
    }
    return String();
}

String TVrXPathExpression::NumberToString(double n) {
    if (std::isnan(n)) return u"NaN";
    if (std::isinf(n)) return n > 0 ? u"Infinity" : u"-Infinity";
    if (n == 0) return u"0";
    // The shortest text that reads back as the same number, then written without an exponent.
    // to_chars keeps the point whatever C locale the host program has set.
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
    std::string sci(buf, written.ptr);
    const size_t epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    const int exp = std::atoi(sci.c_str() + epos + 1);
    const bool neg = mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    // For 12.5 the text is 1.25e+01, so digits 125 and point 2 give 12.5. For 150, digits 15 and
    // point 3 add one zero at the end; for 0.05, digits 5 and point -1 add one zero after the
    // decimal point.
    const int point = exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (static_cast<size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    if (neg) out = "-" + out;
    return String(out.begin(), out.end());
}

// Accepts surrounding whitespace, one optional minus, digits and at most one point. A plus sign or
// an exponent gives NaN although strtod would take either, which is why the text is checked here
// before conversion.
double TVrXPathExpression::StringToNumber(const String& s) {
    size_t i = 0, n = s.size();
    while (i < n && IsXPathSpace(s[i]))
        ++i;
    while (n > i && IsXPathSpace(s[n - 1]))
        --n;
    std::string ascii;
    if (i < n && s[i] == u'-') {
        ascii += '-';
        ++i;
    }
    bool digits = false, point = false;
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nan("");
        }
        ascii += static_cast<char>(c);
    }
    // Catches an empty text, '-' and '.', while '5.' and '.5' contain a digit and pass.
    if (!digits) return std::nan("");
    // strtod would take the host's decimal separator ("1.5" read as 1 under a comma locale).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(ascii.c_str(), nullptr, cLocale);
}

TVrXPathExpression::TVrXPathExpression(const String& text, const TVrXMLNamespaceMap* nsMap)
    : fRoot(ParseXPath(text, nsMap)) {}

TVrXPathExpression::~TVrXPathExpression() = default;

TVrXPathValue TVrXPathExpression::Evaluate(TVrXMLDOMNode* contextNode, const TVrXPathTree& tree) const {
    if (contextNode == nullptr) {
        throw EVrXMLError(kXMLErrInvalidElement, u"Invalid XML element.");
    }
    const Work work{fWork, fWorkLimit};
    const Context ctx{contextNode, 1, 1, tree, fCustom, work};
    return Eval(*fRoot, ctx);
}

// Builds a tree view for this call alone; a caller that evaluates repeatedly over an unchanged
// tree can build one view and use the other overload.
TVrXPathValue TVrXPathExpression::Evaluate(TVrXMLDOMNode* contextNode) const {
    const TVrXPathTree tree(contextNode);
    return Evaluate(contextNode, tree);
}

TVrXMLNodeSet* SelectNodes(TVrXMLDOMNode* node, const String& xpath) {
    // A document stands for itself, and other nodes are asked for their owner. Without a document
    // the map is null, which leaves only the xml prefix bound.
    TVrXMLDOMDocument* doc = node != nullptr && node->GetNodeType() == DOCUMENT_NODE
                                 ? static_cast<TVrXMLDOMDocument*>(node)
                                 : (node != nullptr ? node->OwnerDocument() : nullptr);
    return SelectNodes(node, xpath, doc != nullptr ? doc->DefaultNSMap() : nullptr);
}

TVrXMLNodeSet* SelectNodes(TVrXMLDOMNode* node, const String& xpath, const TVrXMLNamespaceMap* nsMap) {
    const TVrXPathExpression expr(xpath, nsMap);
    const TVrXPathValue v = expr.Evaluate(node);
    // This refers into v, which has to live until the loop ends. A boolean, number or string
    // result throws here, before the set is allocated.
    const TVrXPathNodes& nodes = NeedNodes(v);
    // The smart pointer frees the set if adding a node throws; release then hands it to the
    // caller.
    auto set = std::make_unique<TVrXMLNodeSet>(false);
    for (TVrXMLDOMNode* n : nodes)
        set->Add(n);
    return set.release();
}

}  // namespace vr
