// The XPath evaluator: a table of expressions checked against lxml, and the errors hostile or wrong
// expressions give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "signing/xml/xml_test_util.h"
#include "support/comma_locale.h"
#include "signing/xml/xpath/xml_xpath.h"

using namespace vr;
using vrtest::U16;
using vrtest::U8;

namespace {

// The content is chosen for the expressions below: Line has no namespace while its parent has one,
// one Party mixes text with CDATA, which XPath sees as a single text node, and a signature sits
// inside another. White space between elements forms text nodes too, so changing the layout
// changes node positions and counts.
const char* kDoc = R"(<?xml version="1.0"?>
<!-- before -->
<?app one?>
<inv:Invoice xmlns:inv="urn:test:inv" xmlns:ds="http://www.w3.org/2000/09/xmldsig#" xml:lang="es-ES" Id="root">
  <inv:Header version="3.2" inv:kind="A">
    <inv:Number>17</inv:Number>
    <inv:Party role="seller">Cía &amp; Hijos</inv:Party>
    <inv:Party role="buyer" Id="b1">Pérez<![CDATA[ <S.L.> ]]>tail</inv:Party>
  </inv:Header>
  <inv:Lines>
    <Line n="1" price="10.5"/>
    <Line n="2" price="4"><note>first</note></Line>
    <Line n="3" price="-2.25"><!-- free --><note>second</note><?fmt bold?></Line>
  </inv:Lines>
  <ds:Signature Id="sig">
    <ds:SignedInfo><ds:Reference URI=""/><ds:Reference URI="#b1"/></ds:SignedInfo>
    <ds:Object><ds:Signature Id="inner"/></ds:Object>
  </ds:Signature>
</inv:Invoice>
<!-- after -->
)";

// Each expression is evaluated with the document as context node by both evaluators.
const char* kExpressions[] = {
    "/inv:Invoice",
    "//inv:Party",
    "//Line",
    "//*",
    "//node()",
    "//text()",
    "//comment()",
    "//processing-instruction()",
    "//processing-instruction('fmt')",
    "//@*",
    "//@role",
    "//@inv:kind",
    "//Line[2]",
    "//Line[last()]",
    "//Line[position() > 1]",
    "//Line[@price > 3]",
    "//Line[@price < 0]",
    "//Line[note]",
    "//Line[not(note)]",
    "//Line[note = 'second']",
    "(//Line)[1]",
    "(//note)[last()]",
    "//note/..",
    "//note/ancestor::*",
    "//note/ancestor-or-self::*[1]",
    "//inv:Number/following::*",
    "//inv:Number/following-sibling::*",
    "//Line[3]/preceding::*",
    "//Line[3]/preceding-sibling::*[1]",
    "//Line[3]/preceding::node()[1]",
    "//inv:Lines/descendant::node()",
    "//inv:Lines/descendant-or-self::*",
    "//@n/parent::*",
    "//@role/following::*[1]",
    "//@role/preceding::inv:Number",
    "//@role/ancestor::*",
    "//ds:*",
    "//ds:Signature",
    "//ds:Signature[not(ancestor::ds:Signature)]",
    "//*[ancestor-or-self::ds:Signature]",
    "//ds:Reference[@URI = '']",
    "//inv:Party | //Line[1] | //inv:Number",
    "//inv:Party[starts-with(@role, 'se')]",
    "//inv:Party[contains(., 'Hijos')]",
    "//*[local-name() = 'Party'][2]",
    "//*[namespace-uri() = 'urn:test:inv' and local-name() != 'Party']",
    "//*[name() = 'ds:Object']",
    "//*[lang('es')]",
    "//*[@Id = 'b1']/text()",
    "//Line[@n mod 2 = 1]",
    "//Line[@n * 2 = 4]",
    "//*[count(*) = 3]",
    "/descendant::Line[2]",
    "//inv:Header/*[2]/@role",
    "//*[@*[. = 'A']]",
    "//Line[1]/self::Line",
    "//Line[1]/self::note",
    "/child::node()",
    "//note[. = ../following-sibling::Line/note]",
    "count(//Line)",
    "sum(//@price)",
    "string(//inv:Party[1])",
    "string(//inv:Party[2])",
    "normalize-space('  a   b  ')",
    "concat(//inv:Number, '-', //Line[2]/@n)",
    "substring('12345', 1.5, 2.6)",
    "substring('12345', 0, 3)",
    "substring-before('2026-12-17', '-')",
    "substring-after('2026-12-17', '-')",
    "translate('bar', 'abc', 'ABC')",
    "translate('--aaa--', 'a-', 'b')",
    "string-length(//inv:Party[1])",
    "round(2.5)",
    "round(-2.5)",
    "floor(-1.5)",
    "ceiling(1.2)",
    "1 div 0",
    "0 div 0",
    "-(3 - 5) * 2",
    "7 mod -3",
    "number('  12.5 ')",
    "string(0.5)",
    "string(-0.0625)",
    "string(1000000)",
    "string(1 div 0)",
    "boolean(//Missing)",
    "//Line/@n = 2",
    "//Line/@n != 2",
    "//Line/@n = //note",
    "//note = 'first'",
    "true() = //Missing",
    "'abc' < 'abd'",
    "2 > 1 and 1 > 2 or 3 >= 3",
    "count(//Line[@price >= 4][@n != 1])",
    "local-name(//@inv:kind)",
    "name(/*)",
    "namespace-uri(//ds:Object)",
    "string(//processing-instruction('fmt'))",
    "name(//processing-instruction()[2])",
};

// Names a node by its path, so that results of two different libraries can be compared as text.
// The document is empty and each step adds the one-based position among its siblings. In <a
// xmlns:p='urn:p' p:y='2'><b/></a>, b is /1/1 and the attribute is /1@{urn:p}y. The oracle script
// must build the same form.
std::string NodeId(TVrXMLDOMNode* n, const TVrXPathTree& tree) {
    if (n->GetNodeType() == DOCUMENT_NODE) return "";
    // The tree is asked for the parent because it answers for attributes as well as for children.
    TVrXMLDOMNode* parent = tree.Parent(n);
    if (n->GetNodeType() == ATTRIBUTE_NODE) {
        const String ns = n->GetNamespaceURI();
        return NodeId(parent, tree) + "@" + (ns.empty() ? "" : "{" + U8(ns) + "}") + U8(n->GetLocalName());
    }
    int index = 0;
    for (TVrXMLDOMNode* c = parent->GetFirstChild(); c != nullptr; c = c->NextSibling()) {
        // Siblings that XPath does not see get no number, otherwise later positions would differ
        // from those of lxml.
        if (TVrXPathTree::IsXPathNode(c)) ++index;
        if (c == n) break;
    }
    return NodeId(parent, tree) + "/" + std::to_string(index);
}

// Strings are compared as hexadecimal so that a line break in a value cannot split the one-line
// result. The unsigned loop variable keeps bytes from 0x80 up at two digits: í gives c3ad.
std::string Hex(const std::string& s) {
    std::string out;
    char buf[3];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// The letter in front keeps the types apart, so the number 1 and the string 1 never compare equal.
// An empty node-set gives N: and nothing more.
std::string Format(const TVrXPathValue& v, const TVrXPathTree& tree) {
    switch (v.kind) {
    case TVrXPathValue::xvBoolean: return std::string("B:") + (v.boolean ? "true" : "false");
    case TVrXPathValue::xvNumber: {
        // NaN is handled first because printf may write it in more than one way, with a sign for
        // instance.
        if (std::isnan(v.number)) return "F:NaN";
        char buf[40];
        // Seventeen significant digits are enough to tell any two doubles apart, so equal text
        // means an equal number.
        std::snprintf(buf, sizeof buf, "%.17g", v.number);
        return std::string("F:") + buf;
    }
    case TVrXPathValue::xvString: return "S:" + Hex(U8(v.string));
    case TVrXPathValue::xvNodeSet: {
        std::string out = "N:";
        // The nodes are written in the order the evaluator returned them, so a result in the wrong
        // order fails as well.
        for (size_t i = 0; i < v.nodes.size(); ++i)
            out += (i ? " " : "") + NodeId(v.nodes[i], tree);
        return out;
    }
    }
    return "?";
}

// The prefixes in expressions are resolved through this map, not through the declarations in the
// document. The same two pairs are passed to the oracle on its command line, and both places have
// to stay in step.
TVrXMLNamespaceMap TestMap() {
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"inv", u"urn:test:inv");
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    return map;
}

// Evaluates each expression with the document as context node here and in lxml, and compares.
void ExpectAgreesWithLxml(const char* docText, const std::vector<const char*>& expressions, const char* name) {
    int rc = 0;
    // The name goes into both file names, so callers need different ones to keep from overwriting
    // each other's input.
    const std::string docPath = vrtest::TempPath(std::string(name) + "_doc.xml");
    const std::string exprPath = vrtest::TempPath(std::string(name) + "_exprs.txt");
    vrtest::WriteFile(docPath, docText);
    // One expression per line, so an expression must not contain a line break.
    std::string exprs;
    for (const char* e : expressions)
        exprs += std::string(e) + "\n";
    vrtest::WriteFile(exprPath, exprs);
    const std::string oracle = std::string(VX_SOURCE_DIR) + "/tests/signing/xml/xpath/xpath_oracle.py";
    const std::string out = vrtest::RunCommand("/usr/bin/python3 " + oracle + " " + docPath + " " + exprPath +
                                                   " inv=urn:test:inv ds=http://www.w3.org/2000/09/xmldsig#",
                                               rc);
    // ASSERT_EQ only leaves this function, which is also why it returns void.
    ASSERT_EQ(rc, 0) << out;
    std::istringstream lines(out);

    auto doc = vrtest::Load(docText);
    const TVrXMLNamespaceMap map = TestMap();
    // One tree serves all expressions, and Format uses it too, so that parents are looked up in
    // the same model the evaluator worked on.
    const TVrXPathTree tree(doc.get());
    for (const char* e : expressions) {
        std::string expected;
        // The oracle answers with one line per expression in the same order. If it gives too few,
        // expected stays empty and the comparison fails, since Format never returns an empty
        // string.
        std::getline(lines, expected);
        const TVrXPathExpression expr(U16(e), &map);
        EXPECT_EQ(Format(expr.Evaluate(doc.get(), tree), tree), expected) << name << ": " << e;
    }
}

bool HaveLxml() {
    int rc = 0;
    // Only the exit status counts, and the redirection keeps the Python traceback out of the test
    // log when the import fails.
    vrtest::RunCommand("/usr/bin/python3 -c 'import lxml' 2>/dev/null", rc);
    return rc == 0;
}

}  // namespace

TEST(XPath, TableAgreesWithLxml) {
    // The skip is done here and not in the helper because GTEST_SKIP returns only from the
    // function it stands in.
    if (!HaveLxml()) GTEST_SKIP() << "python3-lxml not installed";
    ExpectAgreesWithLxml(kDoc, std::vector<const char*>(std::begin(kExpressions), std::end(kExpressions)), "xpath");
}

// Entities whose replacement text holds elements: the nodes read from it are the model's nodes, and
// text on both sides of them joins into one text node.
TEST(XPath, NodesReadFromEntitiesAreInTheModel) {
    if (!HaveLxml()) GTEST_SKIP() << "python3-lxml not installed";
    // The entity w expands e twice, so c holds a, b, za, b, z, with the text between the two b
    // elements joined into one node. In r, the z that ends the entity joins the y after it, which
    // is the zy the last expression looks for.
    const char* doc =
        "<!DOCTYPE r [<!ENTITY e \"a<b>in</b>z\"><!ENTITY t \"plain\"><!ENTITY w \"&e;&e;\">]>"
        "<r>x&e;y<c>&w;</c><d>&t;-&e;</d><f>&e;</f></r>";
    ExpectAgreesWithLxml(doc,
                         {"//b", "/r/node()", "//c/node()", "//text()", "string(/r)", "string(//d)", "count(//node())",
                          "//b/following-sibling::node()", "//b/preceding-sibling::node()", "//f/text()[1]",
                          "//d/b/preceding-sibling::text()", "//text()[. = 'zy']"},
                         "xpath_entities");
}

// The peer reads exponents in numbers; XPath 1.0 has none, and neither has this evaluator.
TEST(XPath, NumbersHaveNoExponent) {
    // The text 1e3 is not a number at all, so the result is NaN and not 1 or 1000. In the other
    // direction, very large and very small values are written out with all their zeros.
    EXPECT_TRUE(std::isnan(TVrXPathExpression::StringToNumber(u"1e3")));
    EXPECT_EQ(TVrXPathExpression::NumberToString(1e21), u"1000000000000000000000");
    EXPECT_EQ(TVrXPathExpression::NumberToString(1.5e-7), u"0.00000015");
}

// A host program with a Spanish C locale (decimal comma) gets the same numbers: XPath writes and
// reads a point.
TEST(XPath, NumbersKeepThePointUnderACommaLocale) {
    const vx::test::CommaNumericLocale comma;
    // Without this check the test would pass on a machine that lacks such a locale, having tested
    // nothing.
    ASSERT_TRUE(comma.Active()) << "no C locale with a decimal comma could be set (locales package)";
    EXPECT_EQ(TVrXPathExpression::StringToNumber(u"1.5"), 1.5);
    EXPECT_EQ(TVrXPathExpression::StringToNumber(u" -0.25 "), -0.25);
    EXPECT_EQ(TVrXPathExpression::NumberToString(1.5), u"1.5");
    EXPECT_EQ(TVrXPathExpression::NumberToString(-1234.0625), u"-1234.0625");
    // 0.1 has no exact binary form, yet it must come back as 0.1 and not with the long tail of
    // digits of the stored value.
    EXPECT_EQ(TVrXPathExpression::NumberToString(0.1), u"0.1");
    EXPECT_EQ(TVrXPathExpression::NumberToString(1.5e-7), u"0.00000015");
}

TEST(XPath, SelectNodesFromAnElementInDocumentOrder) {
    auto doc = vrtest::Load(kDoc);
    const TVrXMLNamespaceMap map = TestMap();
    TVrXMLDOMElement* root = doc->DocumentElement();
    // Relative to an element; the union is written out of order on purpose.
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(root, u"inv:Lines/Line[3] | inv:Header/inv:Number", &map));
    // The expression names the Line first, but Number comes earlier in the document, so it must be
    // node 0.
    ASSERT_EQ(set->GetCount(), 2);
    EXPECT_EQ(set->GetNode(0)->GetLocalName(), u"Number");
    EXPECT_EQ(set->GetNode(1)->GetLocalName(), u"Line");
    // The caller frees the set, but the nodes still belong to the document, so the set is of use
    // only while the document lives.
    EXPECT_FALSE(set->OwnNodes());
    // The one-argument form takes the document's own map.
    doc->DefaultNSMap()->AddNamespace(u"ds", kXMLDSigNamespaceURI);
    std::unique_ptr<TVrXMLNodeSet> sigs(SelectNodes(doc.get(), u"//ds:Signature"));
    // Both signatures count, the outer one and the one inside its Object.
    EXPECT_EQ(sigs->GetCount(), 2);
}

TEST(XPath, UnprefixedNamesAreInNoNamespace) {
    auto doc = vrtest::Load("<a xmlns='urn:d'><b/></a>");
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"d", u"urn:d");
    // XPath 1.0 does not apply a default namespace to names in an expression, so b means an
    // element in no namespace. It takes a prefix bound in the map to reach the element, as below.
    std::unique_ptr<TVrXMLNodeSet> none(SelectNodes(doc.get(), u"//b", &map));
    EXPECT_EQ(none->GetCount(), 0);
    std::unique_ptr<TVrXMLNodeSet> one(SelectNodes(doc.get(), u"//d:b", &map));
    EXPECT_EQ(one->GetCount(), 1);
}

TEST(XPath, NamespaceDeclarationsAreNotAttributes) {
    auto doc = vrtest::Load("<a xmlns='urn:d' xmlns:p='urn:p' x='1' p:y='2'/>");
    TVrXMLNamespaceMap map;
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(doc.get(), u"/*/@*", &map));
    // Just x and p:y are counted. The two xmlns declarations are stored with the attributes in the
    // markup but are no attribute nodes in XPath.
    EXPECT_EQ(set->GetCount(), 2);
}

TEST(XPath, CustomFunctionIsCalledForUnknownNames) {
    auto doc = vrtest::Load(kDoc);
    const TVrXMLNamespaceMap map = TestMap();
    TVrXMLDOMNode* here = doc->DocumentElement();
    // The constructor accepts here() although no function has been set yet, so an unknown name is
    // not an error until evaluation.
    TVrXPathExpression expr(u"count(here()/inv:Lines/Line)", &map);
    expr.SetCustomFunction([here](const String& name, const std::vector<TVrXPathValue>&, TVrXPathValue& out) {
        // Returning false tells the evaluator that the name is not handled here. Returning true
        // means that out has been filled in.
        if (name != u"here") return false;
        out = TVrXPathValue::NodeSet({here});
        return true;
    });
    EXPECT_EQ(expr.Evaluate(doc.get()).number, 3);
}

TEST(XPath, BadExpressionsRaiseTheirCodes) {
    struct Case {
        const char16_t* expr;
        int32_t code;
    };
    // A known function called with the wrong number of arguments gives the same code as an unknown
    // function, while an argument of the wrong type has a code of its own.
    const Case cases[] = {
        {u"//", kXPathErrSyntax},        {u"/a[", kXPathErrSyntax},
        {u"'open", kXPathErrSyntax},     {u"a ! b", kXPathErrSyntax},
        {u"bogus::a", kXPathErrSyntax},  {u"1 +", kXPathErrSyntax},
        {u"//zz:a", kXPathErrPrefix},    {u"frobnicate(1)", kXPathErrFunction},
        {u"count()", kXPathErrFunction}, {u"substring('a')", kXPathErrFunction},
        {u"$v", kXPathErrVariable},      {u"'a' | //x", kXPathErrType},
        {u"count(1)", kXPathErrType},    {u"1 + 1", kXPathErrType},  // SelectNodes needs a node-set
    };
    auto doc = vrtest::Load("<x/>");
    const TVrXMLNamespaceMap map = TestMap();
    for (const Case& c : cases) {
        try {
            std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(doc.get(), c.expr, &map));
            // ADD_FAILURE lets the loop go on, so one run reports every case that fails.
            ADD_FAILURE() << U8(c.expr) << " did not fail";
        } catch (const EVrXMLPathError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << U8(c.expr) << ": " << e.what();
        }
    }
}

TEST(XPath, HostileExpressionsAreBounded) {
    auto doc = vrtest::Load("<x/>");
    const TVrXMLNamespaceMap map = TestMap();
    // Each bracket or minus sign would cost a recursive parser another level of stack, so the
    // depth must be limited while parsing and not later.
    const String deep = String(10000, u'(') + u"1" + String(10000, u')');
    const String negations = String(10000, u'-') + u"1";
    const String predicates = u"//x" + [] {
        String s;
        for (int i = 0; i < 5000; ++i)
            s += u"[";
        return s;
    }();
    // The last string is one character over the permitted length and contains nothing but spaces.
    for (const String& e : {deep, negations, predicates, String(kXPathMaxLength + 1, u' ')}) {
        try {
            // Construction alone has to fail, as nothing here is ever evaluated.
            TVrXPathExpression expr(e, &map);
            ADD_FAILURE() << "accepted a hostile expression of length " << e.size();
        } catch (const EVrXMLPathError& err) {
            // Either code will do: the row of opening brackets, for example, is a syntax error as
            // well as too deep.
            EXPECT_TRUE(err.ErrorCode() == kXPathErrLimit || err.ErrorCode() == kXPathErrSyntax) << err.what();
        }
    }
}

TEST(XPath, CostlyEvaluationStopsAtItsWorkLimit) {
    std::string xml = "<r>";
    // With the root this makes 61 elements. The three nested counts then come to 61 × 61 × 61 =
    // 226,981 visits if each predicate is worked out afresh, well over the limit of 100,000.
    for (int i = 0; i < 60; ++i)
        xml += "<e/>";
    auto doc = vrtest::Load(xml + "</r>");
    // Cubic in the number of elements.
    TVrXPathExpression expr(u"count(//*[count(//*[count(//*) > 0]) > 0])", nullptr);
    expr.SetWorkLimit(100000);
    try {
        expr.Evaluate(doc.get());
        ADD_FAILURE() << "evaluated past its limit";
    } catch (const EVrXMLPathError& e) {
        EXPECT_EQ(e.ErrorCode(), kXPathErrLimit);
    }
    // The same limit leaves room for a single pass over the document, so it does not get in the
    // way of ordinary expressions.
    TVrXPathExpression cheap(u"count(//e)", nullptr);
    cheap.SetWorkLimit(100000);
    EXPECT_EQ(cheap.Evaluate(doc.get()).number, 60);
}

TEST(XPath, DeepTreesDoNotRecurse) {
    // Nested far beyond what the parser accepts, built in memory.
    TVrXMLDOMDocument doc;
    TVrXMLDOMNode* parent = &doc;
    // Each new element goes into the previous one, which makes a single chain 5000 levels deep.
    for (int i = 0; i < 5000; ++i) {
        TVrXMLDOMElement* e = doc.CreateElement(u"e");
        parent->AppendChild(e);
        parent = e;
    }
    parent->AppendChild(doc.CreateTextNode(u"leaf"));
    // Only the innermost element has no element child, so exactly one node matches, and the search
    // must go all the way down to find it.
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(&doc, u"//e[not(*)]", nullptr));
    ASSERT_EQ(set->GetCount(), 1);
    // The string value of the root joins all text below it, so this goes through the full depth a
    // second time by another route.
    TVrXPathExpression expr(u"string(/)", nullptr);
    EXPECT_EQ(expr.Evaluate(&doc).string, u"leaf");
}
