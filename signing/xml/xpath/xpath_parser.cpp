// Tokenizer and recursive-descent parser of XPath 1.0 expressions.
#include <cmath>
#include <cstdlib>
#include <string>

#include "signing/xml/xpath/xpath_ast.h"

namespace vr {

namespace {

// The kinds are fixed without looking at context, so two stay ambiguous: Star is both the wildcard
// and multiplication, and Name covers element names, axes, functions, node types and the operators
// and, or, div and mod. The parser settles each by where the token stands.
enum class Tok : uint8_t {
    LParen,
    RParen,
    LBrack,
    RBrack,
    Dot,
    DotDot,
    At,
    Comma,
    ColonColon,
    Slash,
    DSlash,
    Pipe,
    Plus,
    Minus,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Star,
    Name,
    Literal,
    Number,
    Variable,
    // Closes every token list, so the parser can look ahead without testing for an empty vector.
    End
};

// For Number the text is the digits as written, for Variable the name without its '$'. Operators
// and brackets leave it empty.
struct Token {
    Tok kind;
    String text;  // Name: the name as written (prefix:local, prefix:*); Literal: its content
    // Zero-based offset of the token's first code unit, used in error messages. End carries the
    // length of the expression.
    size_t pos;
};

// Being noreturn lets callers omit a return or break after it, as the default case of ParsePrimary
// does.
[[noreturn]] void SyntaxError(size_t pos, const String& what) {
    throw EVrXMLPathError(kXPathErrSyntax, u"XPath syntax error at %d: %s", static_cast<int32_t>(pos), what);
}

// Every code unit from 0x80 up counts, so both halves of a surrogate pair stay inside one name.
// The colon is absent on purpose: Tokenize joins prefix and local name itself and has to tell ':'
// from '::'.
bool IsNameStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80; }
// Since '-' and '.' continue a name, "a-b" is one Name token, while "a - b" is a subtraction of
// three tokens.
bool IsNameChar(char16_t c) { return IsNameStart(c) || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-'; }
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Single pass from left to right with at most one code unit of lookahead past the current one.
// Each branch must move i forward and continue; whatever reaches the bottom of the loop is an
// error.
std::vector<Token> Tokenize(const String& s) {
    std::vector<Token> out;
    size_t i = 0;
    const size_t n = s.size();
    // Advances the caller's j past the name and returns the text covered. The first character is
    // not tested here, so callers check IsNameStart beforehand.
    auto ncname = [&](size_t& j) {
        const size_t start = j;
        while (j < n && IsNameChar(s[j]))
            ++j;
        return s.substr(start, j - start);
    };
    while (true) {
        while (i < n && IsSpace(s[i]))
            ++i;
        if (i >= n) break;
        const size_t pos = i;
        const char16_t c = s[i];
        auto push = [&](Tok k, size_t len) {
            out.push_back({k, String(), pos});
            i += len;
        };
        // Zero at the end of the text matches none of the two-character tokens, so a final '/'
        // becomes Slash and a final '!' an error.
        const char16_t next = i + 1 < n ? s[i + 1] : 0;
        switch (c) {
        case u'(': push(Tok::LParen, 1); continue;
        case u')': push(Tok::RParen, 1); continue;
        case u'[': push(Tok::LBrack, 1); continue;
        case u']': push(Tok::RBrack, 1); continue;
        case u'@': push(Tok::At, 1); continue;
        case u',': push(Tok::Comma, 1); continue;
        case u'|': push(Tok::Pipe, 1); continue;
        case u'+': push(Tok::Plus, 1); continue;
        case u'-': push(Tok::Minus, 1); continue;
        case u'=': push(Tok::Eq, 1); continue;
        case u'*': push(Tok::Star, 1); continue;
        case u'/': next == u'/' ? push(Tok::DSlash, 2) : push(Tok::Slash, 1); continue;
        case u'<': next == u'=' ? push(Tok::Le, 2) : push(Tok::Lt, 1); continue;
        case u'>': next == u'=' ? push(Tok::Ge, 2) : push(Tok::Gt, 1); continue;
        case u'!':
            if (next != u'=') SyntaxError(pos, u"'!' without '='");
            push(Tok::Ne, 2);
            continue;
        case u':':
            if (next != u':') SyntaxError(pos, u"unexpected ':'");
            push(Tok::ColonColon, 2);
            continue;
        case u'"':
        case u'\'': {
            // The literal ends at the next quote of the same kind and has no escapes, so "it's" in
            // double quotes keeps its apostrophe. An empty literal gives an empty text.
            const size_t end = s.find(c, i + 1);
            if (end == String::npos) SyntaxError(pos, u"unterminated literal");
            out.push_back({Tok::Literal, s.substr(i + 1, end - i - 1), pos});
            i = end + 1;
            continue;
        }
        case u'$': {
            size_t j = i + 1;
            if (j >= n || !IsNameStart(s[j])) SyntaxError(pos, u"variable name expected");
            String name = ncname(j);
            // The colon is taken only when a name follows it. In "$a::b" the variable is therefore
            // "a", and '::' becomes a token of its own.
            if (j + 1 < n && s[j] == u':' && IsNameStart(s[j + 1])) {
                ++j;
                name += u":" + ncname(j);
            }
            out.push_back({Tok::Variable, name, pos});
            i = j;
            continue;
        }
        default: break;
        }
        // A dot followed by a digit is left for the number branch: ".5" is a Number, whereas "."
        // and ".." are steps.
        if (c == u'.' && !IsDigit(next)) {
            next == u'.' ? push(Tok::DotDot, 2) : push(Tok::Dot, 1);
            continue;
        }
        // Accepts "12", "12.", "12.5" and ".5". There is no sign or exponent: a minus is a
        // separate token, and "1e3" splits into the Number "1" and the Name "e3".
        if (IsDigit(c) || c == u'.') {
            size_t j = i;
            while (j < n && IsDigit(s[j]))
                ++j;
            if (j < n && s[j] == u'.') {
                ++j;
                while (j < n && IsDigit(s[j]))
                    ++j;
            }
            out.push_back({Tok::Number, s.substr(i, j - i), pos});
            i = j;
            continue;
        }
        if (IsNameStart(c)) {
            size_t j = i;
            String name = ncname(j);
            // A double colon is left alone so that "child::p:a" yields Name "child", ColonColon
            // and Name "p:a". No space is allowed around the single colon of a prefixed name.
            if (j + 1 < n && s[j] == u':' && s[j + 1] != u':') {
                if (s[j + 1] == u'*') {
                    name += u":*";
                    j += 2;
                } else if (IsNameStart(s[j + 1])) {
                    ++j;
                    name += u":" + ncname(j);
                } else {
                    SyntaxError(j, u"name expected after ':'");
                }
            }
            out.push_back({Tok::Name, name, pos});
            i = j;
            continue;
        }
        SyntaxError(pos, u"unexpected character");
    }
    out.push_back({Tok::End, String(), n});
    return out;
}

struct AxisName {
    const char16_t* name;
    XPathAxis axis;
};
// Matched exactly and with case by ParseStep. Only a name directly before '::' is looked up here,
// so an element called "parent" can still be selected by its plain name.
constexpr AxisName kAxes[] = {
    {u"ancestor", XPathAxis::Ancestor},
    {u"ancestor-or-self", XPathAxis::AncestorOrSelf},
    {u"attribute", XPathAxis::Attribute},
    {u"child", XPathAxis::Child},
    {u"descendant", XPathAxis::Descendant},
    {u"descendant-or-self", XPathAxis::DescendantOrSelf},
    {u"following", XPathAxis::Following},
    {u"following-sibling", XPathAxis::FollowingSibling},
    {u"namespace", XPathAxis::Namespace},
    {u"parent", XPathAxis::Parent},
    {u"preceding", XPathAxis::Preceding},
    {u"preceding-sibling", XPathAxis::PrecedingSibling},
    {u"self", XPathAxis::Self},
};

// These names are node tests only when '(' follows. The check keeps "text()" from being parsed as
// a function call, while a bare "text" selects elements of that name.
bool IsNodeType(const String& name) {
    return name == u"node" || name == u"text" || name == u"comment" || name == u"processing-instruction";
}

// One method per precedence level, from ParseExpr (or) down to ParsePath, each calling the next
// tighter one for its operands. All share the cursor fPos and leave it on the first token they did
// not use. An instance serves one expression, since the cursor is not rewound.
class Parser {
public:
    Parser(const String& text, const TVrXMLNamespaceMap* nsMap) : fTokens(Tokenize(text)), fMap(nsMap) {}

    std::unique_ptr<TVrXPathExpr> Parse() {
        auto e = ParseExpr();
        // ParseExpr stops quietly at a token it cannot use, so leftovers must be rejected here. In
        // "a b" the tree for "a" is complete and the error is raised at offset 2.
        if (Peek().kind != Tok::End) SyntaxError(Peek().pos, u"unexpected token");
        return e;
    }

private:
    using Ptr = std::unique_ptr<TVrXPathExpr>;

    // Looking past the end gives the End token again. This relies on Tokenize having appended one,
    // even for empty text.
    const Token& Peek(size_t ahead = 0) const {
        const size_t k = fPos + ahead;
        return k < fTokens.size() ? fTokens[k] : fTokens.back();
    }
    // The cursor never moves beyond End, so repeated calls there keep returning it. The reference
    // stays valid for the parser's lifetime because fTokens is not changed after construction.
    const Token& Take() {
        const Token& t = Peek();
        if (fPos < fTokens.size() - 1) ++fPos;
        return t;
    }
    void Expect(Tok k, const char16_t* what) {
        if (Peek().kind != k) SyntaxError(Peek().pos, what);
        Take();
    }
    // Meant for the position after a complete operand, where a name can only be an operator. In
    // "or or or" the outer two are element names and the middle one is the operator.
    bool IsOperatorName(const char16_t* name) const { return Peek().kind == Tok::Name && Peek().text == name; }

    // The left operand is stored first; subtraction, division and the ordering comparisons depend
    // on that order.
    static Ptr Binary(XPathOp op, Ptr l, Ptr r) {
        auto e = std::make_unique<TVrXPathExpr>();
        e->op = op;
        e->operands.push_back(std::move(l));
        e->operands.push_back(std::move(r));
        return e;
    }

    // Bounds the recursion, and with it the stack, by counting the guards open at the moment. For
    // "1+(2)+(3)" the count peaks at 2, because the first parenthesis is closed before the second
    // opens. Any new recursive path that bypasses ParseExpr and ParseUnary needs a guard of its
    // own.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p) {
            if (++parser.fDepth > kXPathMaxDepth) {
                throw EVrXMLPathError(kXPathErrLimit, u"XPath expression nested too deeply");
            }
        }
        ~DepthGuard() { --parser.fDepth; }
        Parser& parser;
    };

    // Parentheses, predicates and function arguments all re-enter the grammar here, so this guard
    // covers each of those forms of nesting.
    Ptr ParseExpr() {
        DepthGuard guard(*this);
        Ptr l = ParseAnd();
        while (IsOperatorName(u"or")) {
            Take();
            // Wrapping the tree built so far as the left operand makes the operator
            // left-associative, as in all the binary levels below. "10 - 4 - 3" becomes
            // Sub(Sub(10, 4), 3), which is 3 and not 9.
            l = Binary(XPathOp::Or, std::move(l), ParseAnd());
        }
        return l;
    }
    Ptr ParseAnd() {
        Ptr l = ParseEquality();
        while (IsOperatorName(u"and")) {
            Take();
            l = Binary(XPathOp::And, std::move(l), ParseEquality());
        }
        return l;
    }
    // Binds more loosely than the ordering comparisons: "1 < 2 = 3 < 4" becomes Eq(Lt(1, 2), Lt(3,
    // 4)).
    Ptr ParseEquality() {
        Ptr l = ParseRelational();
        while (Peek().kind == Tok::Eq || Peek().kind == Tok::Ne) {
            const XPathOp op = Take().kind == Tok::Eq ? XPathOp::Eq : XPathOp::Ne;
            l = Binary(op, std::move(l), ParseRelational());
        }
        return l;
    }
    Ptr ParseRelational() {
        Ptr l = ParseAdditive();
        while (true) {
            XPathOp op;
            switch (Peek().kind) {
            case Tok::Lt: op = XPathOp::Lt; break;
            case Tok::Le: op = XPathOp::Le; break;
            case Tok::Gt: op = XPathOp::Gt; break;
            case Tok::Ge: op = XPathOp::Ge; break;
            default: return l;
            }
            Take();
            l = Binary(op, std::move(l), ParseAdditive());
        }
    }
    Ptr ParseAdditive() {
        Ptr l = ParseMultiplicative();
        while (Peek().kind == Tok::Plus || Peek().kind == Tok::Minus) {
            const XPathOp op = Take().kind == Tok::Plus ? XPathOp::Add : XPathOp::Sub;
            l = Binary(op, std::move(l), ParseMultiplicative());
        }
        return l;
    }
    Ptr ParseMultiplicative() {
        Ptr l = ParseUnary();
        while (true) {
            XPathOp op;
            // An operand has just been parsed, so a star here multiplies. In "* * *" the first and
            // third are wildcards consumed by ParseStep, and the middle one becomes Mul.
            if (Peek().kind == Tok::Star) {
                op = XPathOp::Mul;
            } else if (IsOperatorName(u"div")) {
                op = XPathOp::Div;
            } else if (IsOperatorName(u"mod")) {
                op = XPathOp::Mod;
            } else {
                return l;
            }
            Take();
            l = Binary(op, std::move(l), ParseUnary());
        }
    }
    // Minus binds tighter than '*' but looser than '|': "-a | b" is Neg(Union(a, b)) and "-2 * 3"
    // is Mul(Neg(2), 3). Operands of '|' come from ParsePath, so "a | -b" is a syntax error.
    Ptr ParseUnary() {
        if (Peek().kind == Tok::Minus) {
            // A run of minus signs recurses without passing through ParseExpr, so it has to be
            // counted separately.
            DepthGuard guard(*this);
            Take();
            auto e = std::make_unique<TVrXPathExpr>();
            e->op = XPathOp::Neg;
            e->operands.push_back(ParseUnary());
            return e;
        }
        Ptr l = ParsePath();
        while (Peek().kind == Tok::Pipe) {
            Take();
            l = Binary(XPathOp::Union, std::move(l), ParsePath());
        }
        return l;
    }

    // Tells an expression start such as "$x", "(a)" or "count(a)" from a location step, without
    // consuming anything. The second token is needed for names: a '(' makes a function call unless
    // the name is a node type.
    bool StartsFilter() const {
        const Token& t = Peek();
        switch (t.kind) {
        case Tok::Variable:
        case Tok::LParen:
        case Tok::Literal:
        case Tok::Number: return true;
        case Tok::Name: return Peek(1).kind == Tok::LParen && !IsNodeType(t.text);
        default: return false;
        }
    }
    bool StartsStep() const {
        switch (Peek().kind) {
        case Tok::Name:
        case Tok::Star:
        case Tok::At:
        case Tok::Dot:
        case Tok::DotDot: return true;
        default: return false;
        }
    }

    // Produces one Path node whose steps are in written order. A filter start, if there is one,
    // sits in operands[0]: "$x/a" has the variable as operand and one step for "a".
    Ptr ParsePath() {
        auto path = std::make_unique<TVrXPathExpr>();
        path->op = XPathOp::Path;
        if (StartsFilter()) {
            Ptr primary = ParseFilter();
            // Without a following slash the primary is returned unwrapped, so a plain number or
            // call does not become a Path.
            if (Peek().kind != Tok::Slash && Peek().kind != Tok::DSlash) return primary;
            path->operands.push_back(std::move(primary));
            ParseRelative(*path);
            return path;
        }
        if (Peek().kind == Tok::Slash) {
            Take();
            path->absolute = true;
            // "/" alone is a complete path to the root, with no steps, so a step is optional here.
            // After "//" it is required, and "//" alone fails in ParseStep.
            if (StartsStep()) {
                ParseStep(*path);
                ParseRelative(*path);
            }
            return path;
        }
        if (Peek().kind == Tok::DSlash) {
            Take();
            path->absolute = true;
            path->steps.push_back(DescendantOrSelfStep());
        }
        ParseStep(*path);
        ParseRelative(*path);
        return path;
    }
    // The step that '//' stands for. "a//b" is stored as three steps: a,
    // descendant-or-self::node() and b.
    static XPathStep DescendantOrSelfStep() {
        XPathStep s;
        s.axis = XPathAxis::DescendantOrSelf;
        s.test = XPathTest::Node;
        return s;
    }
    // Further steps, each after '/' or '//'; a path given a filter start begins with one of them.
    void ParseRelative(TVrXPathExpr& path) {
        while (Peek().kind == Tok::Slash || Peek().kind == Tok::DSlash) {
            if (Take().kind == Tok::DSlash) path.steps.push_back(DescendantOrSelfStep());
            ParseStep(path);
        }
    }

    // Predicates here filter the result of the whole primary, unlike those in ParseStep:
    // "(a/b)[1]" takes the first of all matches, "a/b[1]" the first b under each a.
    Ptr ParseFilter() {
        Ptr primary = ParsePrimary();
        if (Peek().kind != Tok::LBrack) return primary;
        auto f = std::make_unique<TVrXPathExpr>();
        f->op = XPathOp::Filter;
        f->operands.push_back(std::move(primary));
        while (Peek().kind == Tok::LBrack)
            f->predicates.push_back(ParsePredicate());
        return f;
    }
    Ptr ParsePredicate() {
        Expect(Tok::LBrack, u"'[' expected");
        Ptr e = ParseExpr();
        Expect(Tok::RBrack, u"']' expected");
        return e;
    }
    // Variable and function names are stored as written; neither their existence, their prefix nor
    // the number of arguments is checked while parsing.
    Ptr ParsePrimary() {
        const Token t = Take();
        auto e = std::make_unique<TVrXPathExpr>();
        switch (t.kind) {
        case Tok::Variable:
            e->op = XPathOp::Variable;
            e->text = t.text;
            return e;
        case Tok::Literal:
            e->op = XPathOp::Literal;
            e->text = t.text;
            return e;
        case Tok::Number: {
            e->op = XPathOp::Number;
            e->number = TVrXPathExpression::StringToNumber(t.text);
            return e;
        }
        case Tok::LParen: {
            // Parentheses leave no node of their own, as the shape of the tree already records the
            // grouping.
            Ptr inner = ParseExpr();
            Expect(Tok::RParen, u"')' expected");
            return inner;
        }
        case Tok::Name: {
            e->op = XPathOp::Call;
            e->text = t.text;
            Expect(Tok::LParen, u"'(' expected");
            if (Peek().kind != Tok::RParen) {
                // After a comma another argument must follow: "f(1,)" fails because ')' cannot
                // start an expression.
                e->operands.push_back(ParseExpr());
                while (Peek().kind == Tok::Comma) {
                    Take();
                    e->operands.push_back(ParseExpr());
                }
            }
            Expect(Tok::RParen, u"')' expected");
            return e;
        }
        default: SyntaxError(t.pos, u"expression expected");
        }
    }

    // Prefixes are replaced by URIs during parsing, so the tree does not need the map afterwards.
    // "xml" is bound without a map; an empty result counts as unbound and is reported with
    // kXPathErrPrefix rather than as a syntax error.
    String ResolvePrefix(const String& prefix, size_t pos) const {
        if (prefix == u"xml") return kXMLNamespaceURI;
        const String uri = fMap != nullptr ? fMap->FindNamespace(prefix) : String();
        if (uri.empty()) {
            throw EVrXMLPathError(kXPathErrPrefix, u"XPath prefix '%s' is not bound (at %d)", prefix,
                                  static_cast<int32_t>(pos));
        }
        return uri;
    }

    // Appends exactly one step or throws. When no axis is written, step.axis keeps the default of
    // XPathStep.
    void ParseStep(TVrXPathExpr& path) {
        XPathStep step;
        if (Peek().kind == Tok::Dot || Peek().kind == Tok::DotDot) {
            step.axis = Take().kind == Tok::Dot ? XPathAxis::Self : XPathAxis::Parent;
            step.test = XPathTest::Node;
            path.steps.push_back(std::move(step));
            // The abbreviations take no predicates, as in the XPath grammar, so ".[1]" is rejected
            // at the bracket; "self::node()[1]" is the long form.
            return;
        }
        if (Peek().kind == Tok::At) {
            Take();
            step.axis = XPathAxis::Attribute;
        } else if (Peek().kind == Tok::Name && Peek(1).kind == Tok::ColonColon) {
            const Token& t = Take();
            bool found = false;
            for (const AxisName& a : kAxes) {
                if (t.text == a.name) {
                    step.axis = a.axis;
                    found = true;
                }
            }
            if (!found) SyntaxError(t.pos, u"unknown axis");
            Take();
        }
        // Once the test is taken, Peek shows the token after it, which decides between a node type
        // and an element name.
        const Token t = Take();
        if (t.kind == Tok::Star) {
            step.test = XPathTest::AnyName;
        } else if (t.kind == Tok::Name && Peek().kind == Tok::LParen && IsNodeType(t.text)) {
            Take();
            if (t.text == u"node") {
                step.test = XPathTest::Node;
            } else if (t.text == u"text") {
                step.test = XPathTest::Text;
            } else if (t.text == u"comment") {
                step.test = XPathTest::Comment;
            } else {
                step.test = XPathTest::PI;
                // Only processing-instruction() accepts an argument, the wanted target, kept in
                // localName. A literal in "text('x')" fails at the check for ')'.
                if (Peek().kind == Tok::Literal) step.localName = Take().text;
            }
            Expect(Tok::RParen, u"')' expected");
        } else if (t.kind == Tok::Name) {
            const size_t colon = t.text.find(u':');
            if (colon == String::npos) {
                // A name without a prefix gets no namespace URI; the map is not asked for a
                // default namespace.
                step.test = XPathTest::Name;
                step.localName = t.text;
            } else {
                step.namespaceURI = ResolvePrefix(t.text.substr(0, colon), t.pos);
                const String local = t.text.substr(colon + 1);
                if (local == u"*") {
                    step.test = XPathTest::NamespaceAny;
                } else {
                    step.test = XPathTest::Name;
                    step.localName = local;
                }
            }
        } else {
            SyntaxError(t.pos, u"node test expected");
        }
        // Predicates keep their written order, which matters because each one filters what the
        // previous one left and positions are counted anew.
        while (Peek().kind == Tok::LBrack)
            step.predicates.push_back(ParsePredicate());
        path.steps.push_back(std::move(step));
    }

    std::vector<Token> fTokens;
    size_t fPos = 0;
    // Not owned and may be null; then any prefix other than "xml" is an error.
    const TVrXMLNamespaceMap* fMap;
    int32_t fDepth = 0;
};

}  // namespace

// The length is checked before any token is built, and text of exactly kXPathMaxLength still
// passes. The caller owns the tree; nsMap is used only during the call.
std::unique_ptr<TVrXPathExpr> ParseXPath(const String& text, const TVrXMLNamespaceMap* nsMap) {
    if (text.size() > kXPathMaxLength) {
        throw EVrXMLPathError(kXPathErrLimit, u"XPath expression too long");
    }
    return Parser(text, nsMap).Parse();
}

}  // namespace vr
