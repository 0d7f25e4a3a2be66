// The parsed form of an XPath expression, shared by the parser and the evaluator.
#pragma once

#include <memory>
#include <vector>

#include "signing/xml/xpath/xml_xpath.h"

namespace vr {

enum class XPathOp : uint8_t {
    Or,
    And,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Neg,
    Union,
    Literal,
    Number,
    Variable,
    Call,
    Filter,
    Path
};

enum class XPathAxis : uint8_t {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Namespace,
    Parent,
    Preceding,
    PrecedingSibling,
    Self
};

enum class XPathTest : uint8_t { Name, AnyName, NamespaceAny, Node, Text, Comment, PI };

struct XPathStep {
    XPathAxis axis = XPathAxis::Child;
    XPathTest test = XPathTest::Node;
    String namespaceURI;  // resolved from the prefix of a name test
    String localName;     // name test; target of processing-instruction('...')
    std::vector<std::unique_ptr<TVrXPathExpr>> predicates;
};

struct TVrXPathExpr {
    XPathOp op = XPathOp::Literal;
    std::vector<std::unique_ptr<TVrXPathExpr>> operands;    // Path: the optional filter start
    std::vector<std::unique_ptr<TVrXPathExpr>> predicates;  // Filter
    std::vector<XPathStep> steps;                           // Path
    bool absolute = false;                                  // Path
    String text;                                            // Literal, Variable, Call (the name as written)
    double number = 0;
};

std::unique_ptr<TVrXPathExpr> ParseXPath(const String& text, const TVrXMLNamespaceMap* nsMap);

}  // namespace vr
