// Reading signatures back: signatures that xmlsec1 made from templates load, save again to the same
// canonical form, and still verify; hostile signatures load to an error.
#include <gtest/gtest.h>

#include "signing/xml/xml_utils.h"
#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"
#include "xmlsig_test_util.h"

using namespace vr;
using xstest::U16;
using xstest::U8;

namespace {

const std::string kDS = "http://www.w3.org/2000/09/xmldsig#";
// The digest value is left empty for xmlsec1 to fill in when it signs the template. The tests that
// load a template unsigned show that an empty value can be read.
const std::string kSHA1 = "<ds:DigestMethod Algorithm=\"" + kDS + "sha1\"/><ds:DigestValue/>";
const std::string kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const std::string kExc = "http://www.w3.org/2001/10/xml-exc-c14n#";

// Puts the children in the order the schema asks for and takes the references as finished XML. The
// canonicalization element it writes has no children, so a template that needs InclusiveNamespaces
// has to build its own.
std::string SignedInfo(const std::string& c14n, const std::string& refs) {
    return "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" + c14n +
           "\"/>"
           "<ds:SignatureMethod Algorithm=\"" +
           kDS + "rsa-sha1\"/>" + refs + "</ds:SignedInfo>";
}

// The empty URI stands for the whole document that holds the signature. The enveloped transform
// takes the signature itself out again, without which the digest would depend on its own value.
std::string Enveloped() {
    return "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"" + kDS +
           "enveloped-signature\"/></ds:Transforms>" + kSHA1 + "</ds:Reference>";
}

// The name becomes part of the file names under which the signed and the saved documents are
// written, so it must be different for each template and usable in a path.
struct Template {
    const char* name;
    std::string xml;
};

// The shapes are chosen to cover different parts of the reader: exclusive canonicalization with a
// manifest and key names, a signature in the default namespace with properties and free content,
// and both kinds of XPath transform. ValuesReadBack takes the first one by its index, so a new
// template belongs at the end.
std::vector<Template> Templates() {
    // Written out by hand because both the canonicalization method and the second reference's
    // transform carry a prefix list. The lists differ, "p ds" and "p", so a reader that mixed them
    // up would change the canonical form.
    const std::string excSignedInfo =
        "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"" + kExc + "\"><ec:InclusiveNamespaces xmlns:ec=\"" +
        kExc + "\" PrefixList=\"p ds\"/></ds:CanonicalizationMethod><ds:SignatureMethod Algorithm=\"" + kDS +
        "rsa-sha1\"/>" + Enveloped() + "<ds:Reference URI=\"#obj\"><ds:Transforms><ds:Transform Algorithm=\"" + kExc +
        "\"><ec:InclusiveNamespaces xmlns:ec=\"" + kExc + "\" PrefixList=\"p\"/></ds:Transform></ds:Transforms>" +
        kSHA1 + "</ds:Reference></ds:SignedInfo>";
    return {
        {"names-manifest",
         "<doc xmlns:p=\"urn:p\"><p:a Id=\"a1\">text &amp; more</p:a><ds:Signature xmlns:ds=\"" + kDS +
             "\" Id=\"sig\">" + excSignedInfo +
             "<ds:SignatureValue/><ds:KeyInfo Id=\"ki\"><ds:KeyName>k</ds:KeyName><ds:X509Data>"
             "<ds:X509IssuerSerial><ds:X509IssuerName>CN=Prueba, O=Ejemplo, C=ES</ds:X509IssuerName>"
             "<ds:X509SerialNumber>1234567890123456789012</ds:X509SerialNumber></ds:X509IssuerSerial>"
             "<ds:X509SubjectName>CN=Prueba, O=Ejemplo, C=ES</ds:X509SubjectName>"
             "<ds:X509SKI>sVWyuIdOYNP0YiAr4UcSFhzozRw=</ds:X509SKI><ds:X509Certificate/></ds:X509Data></ds:KeyInfo>"
             "<ds:Object Id=\"obj\"><ds:Manifest Id=\"m\"><ds:Reference URI=\"#a1\">" +
             kSHA1 + "</ds:Reference></ds:Manifest></ds:Object></ds:Signature></doc>"},
        {"properties-default-ns",
         "<doc><a Id=\"a1\">x</a><Signature xmlns=\"" + kDS + "\" Id=\"sig\">" +
             [] {
                 // Built with the ds prefix like the others and then stripped of it, so that the
                 // elements fall into the default namespace declared on the Signature around them.
                 std::string s =
                     SignedInfo(kC14N + "#WithComments", "<ds:Reference URI=\"#props\">" + kSHA1 + "</ds:Reference>");
                 // Searches from the start again after each removal and stops when nothing is
                 // found. This relies on "ds:" not occurring inside an identifier; the namespace
                 // ends in "xmldsig#", which does not contain it.
                 for (size_t p; (p = s.find("ds:")) != std::string::npos;)
                     s.erase(p, 3);
                 return s;
             }() +
             "<SignatureValue/><KeyInfo><KeyValue/></KeyInfo><Object Id=\"o1\" MimeType=\"text/plain\" "
             "Encoding=\"utf-8\"><SignatureProperties Id=\"props\"><SignatureProperty Target=\"#sig\">"
             "<when xmlns=\"urn:w\">2026-12-17</when><!-- c --></SignatureProperty></SignatureProperties>"
             "</Object><Object><free xmlns=\"urn:f\">kept <b>as</b> is</free></Object></Signature></doc>"},
        {"xpath-filters",
         "<doc xmlns:p=\"urn:p\"><p:a>one</p:a><p:b>two</p:b><ds:Signature xmlns:ds=\"" + kDS + "\">" +
             SignedInfo(kC14N,
                        "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/TR/1999/"
                        "REC-xpath-19991116\"><ds:XPath xmlns:q=\"urn:p\">not(ancestor-or-self::ds:Signature) and "
                        "not(ancestor-or-self::q:b)</ds:XPath></ds:Transform></ds:Transforms>" +
                            kSHA1 +
                            "</ds:Reference><ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"http://"
                            "www.w3.org/2002/06/xmldsig-filter2\"><f:XPath xmlns:f=\"http://www.w3.org/2002/06/"
                            "xmldsig-filter2\" Filter=\"subtract\">//ds:Signature</f:XPath></ds:Transform>"
                            "</ds:Transforms>" +
                            kSHA1 + "</ds:Reference>") +
             "<ds:SignatureValue/><ds:KeyInfo><ds:KeyValue/></ds:KeyInfo></ds:Signature></doc>"},
    };
}

// Returns the first signature in the document or null when there is none. The node set is freed on
// return, but the element belongs to the document, so the pointer is good for as long as the
// document lives.
TVrXMLDOMElement* FirstSignature(TVrXMLDOMNode* node) {
    TVrXMLNamespaceMap map;
    // The prefix is bound here for the expression and not taken from the document, so a Signature
    // in the default namespace is found as well.
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(node, u"//ds:Signature", &map));
    return set->GetCount() > 0 ? static_cast<TVrXMLDOMElement*>(set->GetNode(0)) : nullptr;
}

// Takes the bytes of the file as they are, so the parser gets exactly what xmlsec1 wrote.
std::string ReadText(const std::string& path) {
    const vxtest::Bytes b = vxtest::ReadFile(path);
    return std::string(b.begin(), b.end());
}

}  // namespace

TEST(SignatureLoad, XmlsecSignaturesLoadAndSaveBackUnchanged) {
    // xmlsec1 both makes and checks the signatures here, so without it there is nothing to test.
    // The other tests of this suite load their input from strings and do not need it.
    if (vxtest::RunCmd("command -v xmlsec1 >/dev/null") != 0) GTEST_SKIP() << "xmlsec1 not installed";
    const auto& pki = xstest::PKI();
    for (const Template& t : Templates()) {
        SCOPED_TRACE(t.name);
        const std::string in = vxtest::Path(std::string("load_") + t.name + ".xml");
        const std::string signedPath = vxtest::Path(std::string("load_") + t.name + ".signed.xml");
        const std::string again = vxtest::Path(std::string("load_") + t.name + ".again.xml");
        vxtest::WriteText(in, t.xml);
        int rc = 0;
        // The two id-attr options tell xmlsec1 which elements carry an Id, since there is no DTD
        // to say so; without them "#a1" could not be resolved. The certificate after the comma
        // goes with the private key, so that xmlsec1 can fill an empty X509Certificate.
        std::string log = xstest::Shell("xmlsec1 --sign --id-attr:Id urn:p:a --id-attr:Id a --privkey-pem " + pki.key +
                                            "," + pki.cert + " --output " + signedPath + " " + in,
                                        &rc);
        // Ends the test and not just this round, because the steps below need the signed file.
        ASSERT_EQ(rc, 0) << log;

        auto doc = xstest::Load(ReadText(signedPath));
        TVrXMLDOMElement* original = FirstSignature(doc.get());
        ASSERT_NE(original, nullptr);
        TVrXMLSignature sig;
        sig.LoadFromXML(original);
        // The signature remembers the element it was loaded from, and this is the element that is
        // taken out of the document further down.
        EXPECT_EQ(sig.XMLElement(), original);
        // An RSA value has the length of the modulus, so 256 bytes fit a key of 2048 bits.
        EXPECT_EQ(sig.SignatureValue()->Value().size(), 256u);
        EXPECT_GT(sig.SignedInfo()->References()->Count(), 0);

        // Saved into the same document, so that the new element can take the old one's place
        // without being imported.
        std::unique_ptr<TVrXMLDOMElement> saved(sig.SaveToXML(doc.get()));
        // The old element marks the position, so the new one goes in before it and the old one is
        // removed afterwards. From the removal on, the element that sig was loaded from no longer
        // exists, and neither original nor sig is used again in this round.
        original->ParentNode()->InsertBefore(saved.release(), original);
        original->ParentNode()->RemoveChild(original);  // frees it
        vxtest::WriteText(again, xstest::Save(*doc));
        // Compares the signature as signed with the signature as saved again; its exit code is the
        // result and its output is shown on failure.
        log = xstest::Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) +
                                "/tests/signing/xmlsig/signature_c14n.py " + signedPath + " " + again,
                            &rc);
        EXPECT_EQ(rc, 0) << log;
        // Verifies the saved document and not the signed one, so a change in the signed info or
        // the references would break the value. Limiting the key data to key names keeps xmlsec1
        // from using a key or a certificate in the document, so the public key given here has to
        // match.
        log = xstest::Shell(
            "xmlsec1 --verify --id-attr:Id urn:p:a --id-attr:Id a --enabled-key-data key-name "
            "--pubkey-pem " +
                pki.pub + " " + again,
            &rc);
        EXPECT_EQ(rc, 0) << log;
    }
}

// Loads the template without signing it, so the expected values can be read directly from the text
// above and no outside program is needed.
TEST(SignatureLoad, ValuesReadBack) {
    const std::vector<Template> templates = Templates();
    const Template& t = templates[0];
    auto doc = xstest::Load(t.xml);
    TVrXMLSignature sig;
    sig.LoadFromXML(FirstSignature(doc.get()));
    EXPECT_EQ(U8(sig.ID()), "sig");
    TVrXMLSignedInfo* si = sig.SignedInfo();
    EXPECT_EQ(U8(si->CanonicalizationMethod()), kExc);
    // The list of the canonicalization method, "p ds", and not the one of the second reference's
    // transform, which is "p".
    EXPECT_EQ(U8(si->InclusiveNamespacesPrefixList()), "p ds");
    EXPECT_EQ(U8(si->SignatureMethod()->Algorithm()), kDS + "rsa-sha1");
    ASSERT_EQ(si->References()->Count(), 2);
    // Index 1 is the second reference in document order; the first is the enveloped one with the
    // empty URI.
    EXPECT_EQ(U8(si->References()->GetReference(1)->URI()), "#obj");
    TVrXMLKeyInfo* ki = sig.KeyInfo();
    EXPECT_EQ(U8(ki->KeyName()), "k");
    EXPECT_EQ(U8(ki->ID()), "ki");
    ASSERT_EQ(ki->Count(), 1);
    auto* x509 = dynamic_cast<TVrXMLKeyInfoX509Data*>(ki->GetItems(0));
    ASSERT_NE(x509, nullptr);
    ASSERT_EQ(x509->IssuerSerialCount(), 1);
    // The serial has 22 digits and does not fit in 64 bits, so it is kept as bytes and turned back
    // into decimal text for the comparison.
    EXPECT_EQ(U8(ConvertBinaryToBigInt(x509->GetSerialNumbers(0), true)), "1234567890123456789012");
    EXPECT_EQ(x509->SubjectRDNCount(), 1);
    EXPECT_EQ(x509->SKICount(), 1);
    EXPECT_EQ(x509->Certificate(), nullptr);  // the template's certificate element is empty
    ASSERT_EQ(sig.Objects()->Count(), 1);
    TVrXMLObject* obj = sig.Objects()->Objects(0);
    EXPECT_EQ(U8(obj->ID()), "obj");
    ASSERT_EQ(obj->DataList().size(), 1u);
    // The content of an object is held as a typed element when the reader knows it, so the cast
    // succeeds for a manifest. Its single reference is counted apart from the two in the signed
    // info.
    auto* manifest = dynamic_cast<TVrXMLManifest*>(obj->DataList()[0].element.get());
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->Count(), 1);
    EXPECT_EQ(U8(manifest->ID()), "m");
    // The name is parsed on loading and written out again here; an equal text shows that the order
    // of its parts survives both conversions.
    EXPECT_EQ(U8(FormatRDN(x509->GetSubjectRDNs(0))), "CN=Prueba, O=Ejemplo, C=ES");
}

TEST(SignatureLoad, KeyValueAndCertificatesLoadIntoKeyMaterial) {
    const auto& pki = xstest::PKI();
    const vxtest::Bytes der = vxtest::ReadFile(pki.certDer);
    // The same certificate is used twice in one X509Data. That is enough to leave the
    // one-certificate path, and the count below shows that equal certificates are not merged.
    const std::string b64 = U8(ConvertToBase64String(ByteArray(der.begin(), der.end())));
    auto doc = xstest::Load("<ds:KeyInfo xmlns:ds=\"" + kDS + "\"><ds:X509Data><ds:X509Certificate>" + b64 +
                            "</ds:X509Certificate><ds:X509Certificate>" + b64 +
                            "</ds:X509Certificate></ds:X509Data></ds:KeyInfo>");
    TVrXMLKeyInfo ki;
    // The key info is loaded on its own, without a signature around it.
    ki.LoadFromXML(doc->DocumentElement());
    auto* x509 = dynamic_cast<TVrXMLKeyInfoX509Data*>(ki.GetItems(0));
    ASSERT_NE(x509, nullptr);
    // Two certificates go into a storage of their own.
    EXPECT_EQ(x509->Certificate(), nullptr);
    ASSERT_NE(x509->CertStorage(), nullptr);
    EXPECT_EQ(x509->CertStorage()->GetCount(), 2);
}

// Most cases leave out the other parts of a signature, so the code has to come from the bad piece.
// In the base64 case, for example, SignedInfo is missing too, yet the error is the one for the
// value.
TEST(SignatureLoad, BadElementsRaiseTheirCodes) {
    struct Case {
        const char* what;
        std::string xml;
        int32_t code;
    };
    const std::string ns = " xmlns:ds=\"" + kDS + "\"";
    // The values are chosen to get past the first check and fail at the next. AAAA is valid base64
    // for three zero bytes but no DER certificate, AQAB is a proper exponent of 65537 in a key
    // that lacks its modulus, and 1e9 is a number to some parsers but not a plain row of digits.
    const Case cases[] = {
        {"not a signature", "<ds:Signed" + ns + "/>", 725009},
        {"other namespace", "<x:Signature xmlns:x=\"urn:x\"/>", 725009},
        {"bad c14n child",
         "<ds:Signature" + ns +
             "><ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"a\">"
             "<x/></ds:CanonicalizationMethod></ds:SignedInfo></ds:Signature>",
         725009},
        {"reference without digest",
         "<ds:Signature" + ns +
             "><ds:SignedInfo><ds:Reference URI=\"\"/>"
             "</ds:SignedInfo></ds:Signature>",
         725010},
        {"bad base64", "<ds:Signature" + ns + "><ds:SignatureValue>!!!!</ds:SignatureValue></ds:Signature>", 725250},
        {"rsa without modulus",
         "<ds:Signature" + ns +
             "><ds:KeyInfo><ds:KeyValue><ds:RSAKeyValue><ds:Exponent>AQAB"
             "</ds:Exponent></ds:RSAKeyValue></ds:KeyValue></ds:KeyInfo></ds:Signature>",
         725009},
        {"rsa odd child",
         "<ds:Signature" + ns +
             "><ds:KeyInfo><ds:KeyValue><ds:RSAKeyValue><ds:Prime>AQAB</ds:Prime>"
             "</ds:RSAKeyValue></ds:KeyValue></ds:KeyInfo></ds:Signature>",
         725009},
        {"certificate not DER",
         "<ds:Signature" + ns +
             "><ds:KeyInfo><ds:X509Data><ds:X509Certificate>AAAA"
             "</ds:X509Certificate></ds:X509Data></ds:KeyInfo></ds:Signature>",
         725009},
        {"hmac length not a number",
         "<ds:Signature" + ns +
             "><ds:SignedInfo><ds:SignatureMethod Algorithm=\"a\">"
             "<ds:HMACOutputLength>1e9</ds:HMACOutputLength></ds:SignatureMethod>"
             "</ds:SignedInfo></ds:Signature>",
         725009},
    };
    for (const Case& c : cases) {
        auto doc = xstest::Load(c.xml);
        // A new object for each case, so that nothing read before an earlier error can influence
        // the next one.
        TVrXMLSignature sig;
        try {
            // The document element is passed whatever its name is, so that the first two cases
            // test the check of name and namespace inside LoadFromXML. Parsing happens before the
            // try block, which keeps parser errors apart from the expected ones.
            sig.LoadFromXML(doc->DocumentElement());
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const EVozavaRavazudeError& e) {
            EXPECT_EQ(e.ErrorCode(), c.code) << c.what << ": " << e.what();
        }
    }
}

TEST(SignatureLoad, NestedSignaturesAreBounded) {
    // Signatures inside objects inside signatures, as deep as the parser lets a document go.
    std::string xml, close;
    // Each round adds two levels of elements, so 200 rounds make a document 400 elements deep with
    // an innermost Object that is empty.
    for (int i = 0; i < 200; ++i) {
        xml += "<ds:Signature xmlns:ds=\"" + kDS + "\"><ds:Object>";
        close = "</ds:Object></ds:Signature>" + close;
    }
    // The parser has to accept this depth. The refusal expected below must come from loading the
    // signature, whose recursion is what the limit bounds.
    auto doc = xstest::Load(xml + close);
    TVrXMLSignature sig;
    try {
        sig.LoadFromXML(doc->DocumentElement());
        ADD_FAILURE() << "loaded 200 nested signatures";
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), 725009);
    }
    // A few levels are a legitimate shape and load.
    std::string small, smallClose;
    // Three rounds stay within the limit, so the same nesting that fails at 200 has to load here.
    for (int i = 0; i < 3; ++i) {
        small += "<ds:Signature xmlns:ds=\"" + kDS + "\"><ds:Object>";
        smallClose = "</ds:Object></ds:Signature>" + smallClose;
    }
    auto doc2 = xstest::Load(small + smallClose);
    // The object that just failed to load is used again. A count of 1 afterwards shows that the
    // interrupted load left no object behind in it.
    sig.LoadFromXML(doc2->DocumentElement());
    ASSERT_EQ(sig.Objects()->Count(), 1);
    // The nested signature is held as a signature of its own and not as plain XML, which is how
    // the nesting leads to recursion in the first place.
    EXPECT_NE(dynamic_cast<TVrXMLSignature*>(sig.Objects()->Objects(0)->DataList()[0].element.get()), nullptr);
}

TEST(SignatureLoad, UnknownTransformLoadsButIsNotWrittenBack) {
    // Found by the fuzz target: writing such a signature back used to leave its Transforms element behind.
    auto doc = xstest::Load("<ds:Signature xmlns:ds=\"" + kDS + "\"><ds:SignedInfo>" +
                            "<ds:Reference URI=\"\"><ds:Transforms><ds:Transform Algorithm=\"urn:unknown\"/>"
                            "</ds:Transforms>" +
                            kSHA1 + "</ds:Reference></ds:SignedInfo></ds:Signature>");
    // Loading succeeds with the unknown algorithm, and the reference that holds it is kept.
    TVrXMLSignature sig;
    sig.LoadFromXML(doc->DocumentElement());
    ASSERT_EQ(sig.SignedInfo()->References()->Count(), 1);
    TVrXMLDOMDocument out;
    try {
        // The error is raised in the middle of building the element tree, when the reference has
        // been started but not finished. No element reaches the caller then, so SaveToXML itself
        // has to release what it had made.
        std::unique_ptr<TVrXMLDOMElement> e(sig.SaveToXML(&out));
        ADD_FAILURE() << "an unknown transform was written";
    } catch (const EVrXMLTransformError& e) {
        // The same code that running a chain with an unknown transform gives.
        EXPECT_EQ(e.ErrorCode(), 725507);
    }
}
