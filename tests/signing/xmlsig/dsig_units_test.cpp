// The XML-DSig building blocks on their own: method tables, CryptoBinary, the transform optimiser and
// identifiers, references, and distinguished names as text.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "signing/foundation/text/string_utils.h"

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_reference.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

// Runs f and returns the error code of the E it throws, or 0 when it returns normally, so an
// expected 0 would mean that nothing was thrown. An exception of another type is not caught here
// and fails the test, which makes the error class part of each check.
template <class E>
int32_t CodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const E& e) {
        return e.ErrorCode();
    }
    return 0;
}

// Calls OptimizeTransformChain from a derived class and flattens the resulting chain into strings,
// so that a test can compare order and content with one EXPECT_EQ.
class OpenChain : public TVrXMLTransformChain {
public:
    // The optimiser hands back a new chain that the caller owns; the names are copied out before
    // the unique_ptr frees it. A canonicalisation also carries its method number, since the class
    // name alone does not tell the forms apart: xcmCanonComment gives "TVrXMLC14NTransform:2".
    std::vector<std::string> Optimised() {
        std::unique_ptr<TVrXMLTransformChain> c(OptimizeTransformChain());
        std::vector<std::string> out;
        for (int32_t i = 0; i < c->Count(); ++i) {
            TVrXMLTransform* t = c->GetTransform(i);
            std::string name = t->ClassRef().name;
            if (auto* c14n = dynamic_cast<TVrXMLC14NTransform*>(t))
                name += ":" + std::to_string(c14n->CanonicalizationMethod());
            out.push_back(name);
        }
        return out;
    }
};

ByteArray B(std::initializer_list<uint8_t> b) { return ByteArray(b); }

}  // namespace

TEST(XMLSigMethods, TablesReadBothWaysAndRejectWhatTheyDoNotName) {
    EXPECT_EQ(U8(DigestMethodToURI(xdmSHA1)), "http://www.w3.org/2000/09/xmldsig#sha1");
    EXPECT_EQ(URIToDigestMethod(u"http://www.w3.org/2000/09/xmldsig#sha1"), xdmSHA1);
    // Identifiers are compared with case: the same URI in capitals is unknown.
    EXPECT_EQ(CodeOf<EVrXMLError>([] { URIToDigestMethod(u"HTTP://WWW.W3.ORG/2000/09/XMLDSIG#SHA1"); }), 725763);
    // SHA-256 has its identifier in the xmlenc namespace, so this look-alike under xmldsig-more
    // must not be accepted.
    EXPECT_EQ(CodeOf<EVrXMLError>([] { URIToDigestMethod(u"http://www.w3.org/2001/04/xmldsig-more#sha256"); }), 725763);
    // The two numbers run against the digest sizes: the higher one is the 256-bit digest, the
    // lower one the 384-bit digest.
    EXPECT_EQ(HashAlgorithmToDigestMethod(0x7112), xdmSHA3_256);
    EXPECT_EQ(HashAlgorithmToDigestMethod(0x7110), xdmSHA3_384);
    EXPECT_EQ(GetDigestMethodFromSignatureMethod(xsmRSA_PSS), xdmSHA256);
    // A method outside the table raises the same code as an unknown URI, but it is caught here as
    // EVrXMLSecurityError.
    EXPECT_EQ(
        CodeOf<EVrXMLSecurityError>([] { GetDigestMethodFromSignatureMethod(static_cast<TVrXMLSignatureMethod>(28)); }),
        725763);
    // A null pointer is valid input when the length is 0 and gives the SHA-1 of no bytes.
    EXPECT_EQ(vxtest::Hex(CalculateDigest(nullptr, 0, xdmSHA1)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Leading zeros go, except one that keeps the next byte's high bit from reading as a sign: 00
    // 00 81 becomes 00 81. A lone 81 gets no zero added, and a value of zeros alone keeps one
    // byte.
    const std::vector<std::pair<ByteArray, ByteArray>> trims = {
        {B({0, 0, 0x81}), B({0, 0x81})}, {B({0, 0x81}), B({0, 0x81})}, {B({0x81}), B({0x81})}, {B({0, 0, 0}), B({0})}};
    for (const auto& [in, out] : trims)
        EXPECT_EQ(ToCryptoBinary(in), out) << vxtest::Hex(in);
    // With false the sign byte goes too, which leaves the bare magnitude.
    EXPECT_EQ(ToCryptoBinary(B({0, 0, 0x81}), false), B({0x81}));
    // Blanks around the URN and the case of its prefix do not matter.
    EXPECT_EQ(URNStrToOID(u" URN:OID:1.2.840.10045.3.1.7 "), StrToOID(u"1.2.840.10045.3.1.7"));
}

TEST(XMLSigTransforms, OptimiserMovesCanonicalisationBehindCommutativeTransforms) {
    struct Case {
        // For instance 10 + xcmCanonComment is 12, which the loop below turns back into method 2.
        std::vector<int> chain;  // 0 null, 1 enveloped, 2.. C14N method + 10
        std::vector<std::string> expected;
    };
    // The inclusive forms move behind the enveloped-signature transform, while the exclusive one
    // (3) keeps its place before it. Null transforms vanish, even if that empties the chain, and a
    // repeated enveloped-signature transform collapses into one.
    const std::vector<Case> cases = {
        {{1}, {"TVrXMLEnvelopedSignatureTransform"}},
        {{10 + xcmCanonComment, 1}, {"TVrXMLEnvelopedSignatureTransform", "TVrXMLC14NTransform:2"}},
        {{10 + xcmCanon, 1}, {"TVrXMLEnvelopedSignatureTransform", "TVrXMLC14NTransform:1"}},
        {{10 + xcmExclCanon, 1}, {"TVrXMLC14NTransform:3", "TVrXMLEnvelopedSignatureTransform"}},
        {{0, 0}, {}},
        {{1, 1}, {"TVrXMLEnvelopedSignatureTransform"}},
    };
    for (const Case& c : cases) {
        OpenChain chain;
        for (int t : c.chain) {
            if (t == 0)
                chain.Add(new TVrXMLNullTransform());
            else if (t == 1)
                chain.AddEnvelopedSignatureTransform();
            else
                chain.AddCanonicalizationTransform(static_cast<TVrXMLCanonicalizationMethod>(t - 10));
        }
        EXPECT_EQ(chain.Optimised(), c.expected);
    }
}

TEST(XMLSigTransforms, IdentifiersAndPrefixLists) {
    // The algorithm is the identifier of an early draft: it is read as xcmCanon and written back
    // as the identifier of the final recommendation. No white space stands before ds:Transform, so
    // the first child is the element that the cast below expects.
    auto doc = Load(
        "<t xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:Transform "
        "Algorithm=\"http://www.w3.org/TR/2000/WD-xml-c14n-20000119\"/></t>");
    TVrXMLC14NTransform t;
    t.LoadFromXML(static_cast<TVrXMLDOMElement*>(doc->DocumentElement()->GetFirstChild()));
    EXPECT_EQ(t.CanonicalizationMethod(), xcmCanon);
    EXPECT_EQ(U8(t.TransformAlgorithmURI()), "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
    // A prefix list belongs to exclusive canonicalisation only, so the method has to be set before
    // the list.
    EXPECT_EQ(CodeOf<EVrXMLTransformError>([&] { t.SetInclusiveNamespacesPrefixList(u"a b"); }), 724996);
    t.SetCanonicalizationMethod(xcmExclCanon);
    t.SetInclusiveNamespacesPrefixList(u"p q");
    TVrXMLDOMDocument out;
    TVrXMLDOMElement* e = t.SaveToXML(&out);
    // SaveToXML returns an element that is not yet in the tree; it must be appended for Save to
    // write it.
    out.AppendChild(e);
    const std::string text = Save(out);
    EXPECT_NE(
        text.find("<ec:InclusiveNamespaces xmlns:ec=\"http://www.w3.org/2001/10/xml-exc-c14n#\" PrefixList=\"p q\"/>"),
        std::string::npos)
        << text;
    // Going back to an inclusive method drops the list, so it cannot turn up in a form that has no
    // place for it.
    t.SetCanonicalizationMethod(xcmCanon);
    EXPECT_TRUE(t.InclusiveNamespacesPrefixList().empty());
    TVrXMLC14NTransform p(xcmExclCanon), q(xcmExclCanon);
    p.SetInclusiveNamespacesPrefixList(u"p");
    q.SetInclusiveNamespacesPrefixList(u"q");
    // Two exclusive transforms merge into the first, whose list then holds the prefixes of both.
    EXPECT_TRUE(p.ConcatTransforms(&q));
    EXPECT_EQ(U8(p.InclusiveNamespacesPrefixList()), "p q");
    EXPECT_EQ(CodeOf<EVrXMLTransformError>([] { TVrXMLC14NTransform bad(xcmNone); }), 725057);
}

TEST(XMLSigTransforms, EnvelopedTransformKeepsOtherSignaturesAndDocumentComments) {
    // An earlier signature stays in the signed content; the comment before the root is not part of
    // the canonical form without comments.
    const std::string xml =
        "<!--c--><r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a/><ds:Signature "
        "Id=\"old\"><x/></ds:Signature></r>";
    auto doc = Load(xml);
    TVrXMLTransformChain chain;
    chain.AddEnvelopedSignatureTransform();
    const ByteArray out = chain.TransformData(doc->DocumentElement(), xcmCanon);
    EXPECT_EQ(std::string(out.begin(), out.end()),
              "<r xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><a></a><ds:Signature "
              "Id=\"old\"><x></x></ds:Signature></r>");
    // The same chain serves a second run. The comment stands outside the element passed in, yet
    // the form with comments writes it first, followed by a line feed.
    const ByteArray withComments = chain.TransformData(doc->DocumentElement(), xcmCanonComment);
    EXPECT_EQ(std::string(withComments.begin(), withComments.end()).rfind("<!--c-->\n<r", 0), 0u);
}

TEST(XMLSigReference, SavedFormAndContentRules) {
    TVrXMLDOMDocument doc;
    // A reference whose URI was never set omits the attribute, whereas one set to the empty string
    // writes it: URI="" names the whole document, and an absent URI names nothing.
    TVrXMLReference fresh;
    TVrXMLDOMElement* e = fresh.SaveToXML(&doc);
    EXPECT_FALSE(e->HasAttribute(u"URI"));
    EXPECT_EQ(FindChildElementSig(e, u"Transforms"), nullptr);
    // The element was never appended to doc, so the test has to free it.
    delete e;
    TVrXMLReference r;
    r.SetURI(u"");
    e = r.SaveToXML(&doc);
    EXPECT_TRUE(e->HasAttribute(u"URI"));
    delete e;
    // A digest needs data first. Empty data counts as data and gives the SHA-1 of no bytes, which
    // also shows the default digest method.
    EXPECT_EQ(CodeOf<EVrXMLSecurityError>([&] { r.UpdateDigestValue(); }), 725505);
    r.SetURIData(ByteArray());
    r.UpdateDigestValue();
    EXPECT_EQ(vxtest::Hex(r.DigestValue()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(XMLSigNames, FormatAndExtractDistinguishedNames) {
    auto utf8 = [](const char* s) {
        return ByteArray(s, s + std::strlen(s));
    };
    // Entries go in from country to common name and come out in reverse. The last argument is the
    // ASN.1 string tag: 19 is PrintableString, 12 is UTF8String.
    TVrRelativeDistinguishedName n;
    n.Add(StrToOID(u"2.5.4.6"), utf8("ES"), 19);
    n.Add(StrToOID(u"2.5.4.10"), utf8("Example"), 12);
    n.Add(StrToOID(u"2.5.4.3"), utf8("Juan Espa\xC3\xB1ol"), 12);
    EXPECT_EQ(U8(FormatRDN(n)), "CN=Juan Espa\xC3\xB1ol, O=Example, C=ES");
    TVrRelativeDistinguishedName serial;
    serial.Add(StrToOID(u"2.5.4.5"), utf8("12345678Z"), 19);
    // An attribute type with no short name here is written as its OID and the DER value in hex: 13
    // is the tag (19), 09 the length, then the nine characters.
    EXPECT_EQ(U8(FormatRDN(serial)), "2.5.4.5=#130931323334353637385A");
    const std::vector<std::pair<const char*, const char*>> escapes = {
        {" x", "CN=\\20x"}, {"a,b", "CN=a\\,b"}, {"#1", "CN=\\#1"}, {"\t", "CN=\\09"}};
    for (const auto& [value, text] : escapes) {
        TVrRelativeDistinguishedName e;
        e.Add(StrToOID(u"2.5.4.3"), utf8(value), 12);
        EXPECT_EQ(U8(FormatRDN(e)), text);
    }
    struct Read {
        const char16_t* text;
        std::vector<std::string> values;
        uint8_t firstTag;
    };
    // Reading undoes both escapes and quotes, and takes the tag from a hex value: #130131 is tag
    // 19, length 1, "1". An unknown type or an empty value yields no entry. An incomplete escape
    // is kept as text: "\4" gives "4", and a final backslash stays.
    const std::vector<Read> reads = {
        {u"CN=a\\,b, O=x", {"a,b", "x"}, 12},
        {u"CN=\"a, b\"", {"a, b"}, 12},
        {u"2.5.4.5=#130131", {"1"}, 19},
        {u"foo=bar", {}, 0},
        {u"CN=", {}, 0},
        {u"CN=\\41", {"A"}, 12},
        {u"CN=\\4", {"4"}, 12},
        {u"CN=abc\\", {"abc\\"}, 12},
    };
    for (const Read& r : reads) {
        TVrRelativeDistinguishedName out;
        ExtractRDN(r.text, out);
        // Must stop the test on a mismatch, because the loop below indexes the expected values by
        // the count that was read.
        ASSERT_EQ(out.GetCount(), static_cast<int32_t>(r.values.size())) << U8(r.text);
        for (int32_t i = 0; i < out.GetCount(); ++i) {
            const ByteArray& v = out.GetValues(i);
            EXPECT_EQ(std::string(v.begin(), v.end()), r.values[static_cast<size_t>(i)]) << U8(r.text);
        }
        if (out.GetCount() > 0) {
            EXPECT_EQ(out.GetTags(0), r.firstTag) << U8(r.text);
        }
    }
}
