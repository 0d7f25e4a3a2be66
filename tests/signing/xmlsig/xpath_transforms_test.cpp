// The XPath and XPath Filter 2.0 transforms: the digests of references signed by xmlsec1 from templates
// are rebuilt by loading the reference's Transforms and running them.
#include <gtest/gtest.h>

#include "signing/foundation/text/base64.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_methods.h"
#include "signing/xmlsig/dsig/xmlsig_xpath_transforms.h"
#include "xmlsig_test_util.h"

using namespace vr;
using xstest::U16;
using xstest::U8;

namespace {

// Builds ds:Transform markup from small string helpers and drops it into one fixed invoice, so
// that cases differ only in their transforms. The digest test has xmlsec1 sign that text, reloads
// the result, hashes the chain's output and compares it with the DigestValue xmlsec1 wrote, then
// checks that the chain saves back unchanged. The two failure tests need no signing: they load the
// bare template and pin down the error, and whether LoadFromXML or TransformData raises it.
const std::string kDS = "http://www.w3.org/2000/09/xmldsig#";
const std::string kXPath = "http://www.w3.org/TR/1999/REC-xpath-19991116";
const std::string kF2 = "http://www.w3.org/2002/06/xmldsig-filter2";

// The text goes in unescaped, so it must be well-formed markup, with a greater-than sign written
// as an entity. The root declares inv and ds, which lets expressions in the transforms use both
// prefixes. DigestValue and SignatureValue stay empty for xmlsec1 to fill, and URI="" makes the
// whole document the transforms' input. The two Secret elements and the text "a" are there for the
// filters to hit.
std::string Template(const std::string& transforms) {
    return "<inv:Invoice xmlns:inv=\"urn:test:inv\" xmlns:ds=\"" + kDS +
           "\">\n"
           "  <inv:Header>\n    <inv:Number>17</inv:Number>\n    <Secret>hidden &amp; kept out</Secret>\n"
           "  </inv:Header>\n  <!-- a comment -->\n"
           "  <inv:Lines><Line n=\"1\">a</Line><Line n=\"2\"><Secret>b</Secret>c</Line></inv:Lines>\n"
           "  <ds:Signature><ds:SignedInfo>"
           "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<ds:SignatureMethod Algorithm=\"" +
           kDS +
           "rsa-sha1\"/>"
           "<ds:Reference URI=\"\"><ds:Transforms>" +
           transforms +
           "</ds:Transforms>"
           "<ds:DigestMethod Algorithm=\"" +
           kDS +
           "sha1\"/><ds:DigestValue/></ds:Reference>"
           "</ds:SignedInfo><ds:SignatureValue/><ds:KeyInfo><ds:KeyName>k</ds:KeyName></ds:KeyInfo>"
           "</ds:Signature>\n</inv:Invoice>\n";
}

std::string XPathT(const std::string& expr) {
    return "<ds:Transform Algorithm=\"" + kXPath + "\"><ds:XPath>" + expr + "</ds:XPath></ds:Transform>";
}

std::string Filter2(const std::string& filters) {
    return "<ds:Transform Algorithm=\"" + kF2 + "\">" + filters + "</ds:Transform>";
}

// One filter step; several can be concatenated inside a single Filter2, where they apply in order.
// The f prefix is declared on the element itself because the template's root does not have it.
std::string F(const std::string& type, const std::string& expr) {
    return "<f:XPath xmlns:f=\"" + kF2 + "\" Filter=\"" + type + "\">" + expr + "</f:XPath>";
}

// Namespace-scope strings are initialized top to bottom within a file, so this must stay below
// kDS.
const std::string kEnveloped = "<ds:Transform Algorithm=\"" + kDS + "enveloped-signature\"/>";
// Unlike inclusive canonicalization, this leaves out the root's xmlns:ds once no remaining element
// uses it; PrefixList has inv handled by the inclusive rules.
const std::string kExcl =
    "<ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\">"
    "<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"inv\"/>"
    "</ds:Transform>";

// Matching on local-name() needs no prefix map, and the leading // searches the whole document
// whichever node is passed. The first match is returned, or nullptr when there is none. The result
// outlives the set, so it is valid only as long as its document.
TVrXMLDOMElement* Find(TVrXMLDOMNode* node, const String& local) {
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(node, u"//*[local-name() = '" + local + u"']", nullptr));
    return set->GetCount() > 0 ? static_cast<TVrXMLDOMElement*>(set->GetNode(0)) : nullptr;
}

// Signs the template with xmlsec1 and returns the signed document.
std::unique_ptr<TVrXMLDOMDocument> SignWithXmlsec(const std::string& name, const std::string& transforms) {
    const std::string in = vxtest::Path("xpt_" + name + ".xml");
    const std::string out = vxtest::Path("xpt_" + name + ".signed.xml");
    vxtest::WriteText(in, Template(transforms));
    int rc = 0;
    const std::string log =
        xstest::Shell("xmlsec1 --sign --privkey-pem " + xstest::PKI().key + " --output " + out + " " + in, &rc);
    // EXPECT rather than ASSERT, since ASSERT can only return from void functions; a failed
    // signing is recorded with xmlsec1's output and the function goes on.
    EXPECT_EQ(rc, 0) << log;
    const vxtest::Bytes b = vxtest::ReadFile(out);
    return xstest::Load(std::string(b.begin(), b.end()));
}

}  // namespace

TEST(XPathTransforms, DigestsEqualThoseXmlsecSigned) {
    if (vxtest::RunCmd("command -v xmlsec1 >/dev/null") != 0) GTEST_SKIP() << "xmlsec1 not installed";
    struct Case {
        const char* name;
        std::string transforms;
    };
    // In xpath-own-prefix, a node outside the signature compares 1 > 0 and stays, while one inside
    // compares 1 > 1 and goes, because the union adds nothing new. In filter2-chain, the intersect
    // keeps Header and Lines, the subtract removes both Secrets, and the union brings back the one
    // holding "b".
    const Case cases[] = {
        {"xpath", XPathT("not(ancestor-or-self::ds:Signature)")},
        {"xpath-own-prefix", "<ds:Transform Algorithm=\"" + kXPath + "\"><ds:XPath xmlns:s=\"" + kDS +
                                 "\">count(ancestor-or-self::s:Signature | here()/ancestor::s:Signature[1]) &gt; "
                                 "count(ancestor-or-self::s:Signature)</ds:XPath></ds:Transform>"},
        {"enveloped-xpath", kEnveloped + XPathT("not(ancestor-or-self::Secret)")},
        {"xpath-text", XPathT("not(ancestor-or-self::ds:Signature) and not(self::text()[normalize-space() = 'a'])")},
        {"xpath-excl", XPathT("not(ancestor-or-self::ds:Signature)") + kExcl},
        {"filter2-subtract", Filter2(F("subtract", "//ds:Signature"))},
        {"filter2-chain", Filter2(F("intersect", "//inv:Lines | //inv:Header") + F("subtract", "//Secret") +
                                  F("union", "//inv:Lines/Line[2]/Secret"))},
        {"filter2-here", Filter2(F("subtract", "here()/ancestor::ds:Signature[1]")) + kExcl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = SignWithXmlsec(c.name, c.transforms);
        TVrXMLDOMElement* transforms = Find(doc.get(), u"Transforms");
        ASSERT_NE(transforms, nullptr);
        TVrXMLTransformChain chain;
        chain.LoadFromXML(transforms);
        const ByteArray octets = chain.TransformData(doc->DocumentElement(), xcmCanon);
        const String digest = ConvertToBase64String(CalculateDigest(octets, xdmSHA1));
        EXPECT_EQ(U8(digest), U8(GetTextFromXMLElement(Find(doc.get(), u"DigestValue"))))
            << std::string(octets.begin(), octets.end());
        // What was loaded saves back to the same canonical form.
        std::unique_ptr<TVrXMLDOMElement> saved(chain.SaveToXML(doc.get()));
        // The copy goes beside the original so that both inherit the same namespace declarations,
        // which inclusive canonical output includes. This alters the document, so it follows the
        // digest check.
        transforms->ParentNode()->InsertBefore(saved.get(), transforms);
        // Once inserted, the element belongs to the tree, so the unique_ptr must let go of it.
        TVrXMLDOMElement* copy = saved.release();
        EXPECT_EQ(U8(copy->GetOuterXMLCanonical(xcmCanon)), U8(transforms->GetOuterXMLCanonical(xcmCanon)));
    }
}

TEST(XPathTransforms, FilterTwoMustComeFirst) {
    auto doc = xstest::Load(Template(kEnveloped + Filter2(F("subtract", "//Secret"))));
    TVrXMLTransformChain chain;
    // Loading is outside the try: the order is accepted here and refused only when the chain runs.
    chain.LoadFromXML(Find(doc.get(), u"Transforms"));
    try {
        chain.TransformData(doc->DocumentElement(), xcmCanon);
        ADD_FAILURE() << "a second-place filter ran";
    } catch (const EVrXMLTransformError& e) {
        EXPECT_EQ(e.ErrorCode(), 725510);
    }
}

TEST(XPathTransforms, BadTransformElementsFail) {
    struct Case {
        std::string transforms;
        int32_t code;
    };
    // 725010 covers a transform with no child at all, 725009 a child that is present but has an
    // unknown Filter value or the wrong namespace.
    const Case cases[] = {
        {"<ds:Transform Algorithm=\"" + kXPath + "\"/>", 725010},  // no XPath child
        {Filter2("<f:XPath xmlns:f=\"" + kF2 + "\" Filter=\"minus\">//a</f:XPath>"), 725009},
        {Filter2("<ds:XPath>//a</ds:XPath>"), 725009},  // wrong namespace
        {Filter2(""), 725010},
    };
    for (const Case& c : cases) {
        auto doc = xstest::Load(Template(c.transforms));
        TVrXMLTransformChain chain;
        try {
            chain.LoadFromXML(Find(doc.get(), u"Transforms"));
            ADD_FAILURE() << c.transforms << " loaded";
        } catch (const EVrXMLTransformError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << c.transforms;
        }
    }
    // An expression that does not parse fails when the chain runs, as a transform error.
    auto doc = xstest::Load(Template(XPathT("not(")));
    TVrXMLTransformChain chain;
    chain.LoadFromXML(Find(doc.get(), u"Transforms"));
    EXPECT_THROW(chain.TransformData(doc->DocumentElement(), xcmCanon), EVrXMLTransformError);
}
