// The smaller XML-DSig blocks on their own: transform errors and the enveloped transform's node lists,
// key information built from a certificate (checked against openssl), the formatter's path and level,
// the generic properties element, and the order and names of distinguished-name text.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>

#include "signing/foundation/text/string_utils.h"
#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_certificate.h"
#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"
#include "signing/xmlsig/dsig/xmlsig_processor.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_transform.h"
#include "xmlsig_test_util.h"

using namespace vr;
using xstest::Load;
using xstest::Save;
using xstest::U8;

namespace {

// Serves both as the namespace of the ds elements and as the stem of algorithm identifiers, as in
// kDS + "base64" below, so the trailing # has to stay.
const std::string kDS = "http://www.w3.org/2000/09/xmldsig#";

// The initial values mean that nothing was thrown: a call that succeeds yields code 0 and an empty
// message, which cannot match the nonzero codes the tests expect.
struct Failure {
    int32_t code = 0;
    std::string message;
};

// Runs f and turns either library exception into a value, so that several refusals can be compared
// in one test without a try block for each. Other exception types are not caught here and go on to
// gtest, which fails the test.
Failure FailureOf(const std::function<void()>& f) {
    Failure out;
    try {
        f();
    } catch (const EVrXMLSecurityError& e) {
        out.code = e.ErrorCode();
        out.message = U8(e.Message());
    } catch (const EVrXMLError& e) {
        out.code = e.ErrorCode();
        out.message = U8(e.Message());
    }
    return out;
}

ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }
std::string Text(const ByteArray& b) { return std::string(b.begin(), b.end()); }

// A failed load is recorded with EXPECT_TRUE because the ASSERT macros need a function returning
// void; the certificate object is returned either way and the test goes on to its own checks.
std::unique_ptr<TVrXMLDERCertificate> TestCertificate() {
    const vxtest::Bytes der = vxtest::ReadFile(xstest::PKI().certDer);
    auto cert = std::make_unique<TVrXMLDERCertificate>();
    EXPECT_TRUE(cert->LoadFromBuffer(ByteArray(der.begin(), der.end())));
    return cert;
}

// Lists direct children in document order by local name, so the prefix chosen by the writer does
// not matter. A node without children gives an empty vector, which one test uses to show that a
// nested element is gone.
std::vector<std::string> ChildNames(TVrXMLDOMNode* e) {
    std::vector<std::string> out;
    for (TVrXMLDOMNode* c = e->GetFirstChild(); c != nullptr; c = c->NextSibling())
        out.push_back(U8(c->GetLocalName()));
    return out;
}

}  // namespace

TEST(XMLSigTransforms, ErrorsCarryTheirCodesAndName) {
    TVrXMLBase64Transform b64;
    // A line break between groups of four is accepted: QUJD gives ABC and REVG gives DEF. The
    // first case in the table below puts a space in the same place and is refused.
    b64.TransformData(Bytes("QUJD\r\nREVG"));
    EXPECT_EQ(Text(b64.TransformedData()), "ABCDEF");
    TVrXMLC14NTransform c14n;
    TVrXMLEnvelopedSignatureTransform enveloped;
    struct Case {
        const char* name;
        std::function<void()> run;
        int32_t code;
        const char* inMessage;
    };
    // The lambdas capture the transforms above by reference, so b64 runs again after its
    // successful use. The two messages ending in an open parenthesis are compared up to that
    // point, since a detail follows it.
    const std::vector<Case> cases = {
        {"base64 with a space between groups", [&] { b64.TransformData(Bytes("QUJD REVG")); }, 725511,
         "Transform from Base64 failed."},
        {"C14N over octets that do not parse", [&] { c14n.TransformData(Bytes("<a>")); }, 725514,
         "Cann't apply C14N transform to binary data. ("},
        {"enveloped over octets that do not parse", [&] { enveloped.TransformData(Bytes("<a><b></a>")); }, 725514,
         "Cann't apply Enveloped Signature transform to binary data. ("},
        {"a class whose identifier is taken", [] { RegisterTransformClass(TVrXMLNullTransform::Class()); }, 725509,
         "Transform already registered."},
    };
    for (const Case& c : cases) {
        const Failure f = FailureOf(c.run);
        EXPECT_EQ(f.code, c.code) << c.name;
        // A search and not an equality, because the expected text is just the fixed part of the
        // message.
        EXPECT_NE(f.message.find(c.inMessage), std::string::npos) << c.name << ": " << f.message;
    }
}

TEST(XMLSigTransforms, ChainLoadsUnknownTransformsAndRefusesOtherChildren) {
    // White space and a comment stand between the tags here; the chain counts neither, so the
    // single Transform element gives a count of 1.
    auto doc = Load("<ds:Transforms xmlns:ds=\"" + kDS +
                    "\">\n  <!-- one -->\n  <ds:Transform Algorithm=\"urn:x:unknown\"/>\n"
                    "</ds:Transforms>");
    TVrXMLTransformChain chain;
    chain.LoadFromXML(doc->DocumentElement());
    ASSERT_EQ(chain.Count(), 1);
    EXPECT_EQ(U8(chain.GetTransform(0)->TransformAlgorithmURI()), "urn:x:unknown");
    // An unknown algorithm is tolerated while loading and refused when the chain runs. Loading
    // therefore keeps the identifier, and the error comes from TransformData.
    EXPECT_EQ(FailureOf([&] { chain.TransformData(Bytes("<a/>"), xcmCanon); }).code, 725507);

    auto other = Load("<ds:Transforms xmlns:ds=\"" + kDS + "\"><ds:Transform Algorithm=\"" + kDS +
                      "base64\"/><ds:Other/></ds:Transforms>");
    TVrXMLTransformChain partial;
    // The base64 transform is read first and ds:Other then raises the error, which is why one
    // transform is already in the chain when the exception leaves LoadFromXML.
    EXPECT_EQ(FailureOf([&] { partial.LoadFromXML(other->DocumentElement()); }).code, 725009);
    EXPECT_EQ(partial.Count(), 1);  // what was read before the bad child stays

    TVrXMLTransformChain empty;
    // With no transforms the octets come back as given, even though a canonicalization method is
    // passed: the double space and the single quotes would both have changed under canonical XML.
    EXPECT_EQ(Text(empty.TransformData(Bytes("<a  b='1'/>"), xcmCanon)), "<a  b='1'/>");
}

TEST(XMLSigTransforms, DocumentLevelCommentsStandOnTheirOwnLines) {
    auto doc = Load("<?xml version=\"1.0\"?>\n<!--a-->\n<?p x?><r><!--in--></r>\n<!--b-->\n");
    TVrXMLTransformChain chain;
    // The document holds no signature, so this transform removes nothing; it is there to give the
    // chain a node transform whose result must then be canonicalized.
    chain.AddEnvelopedSignatureTransform();
    // Although the document element is passed, the nodes around it are written too. Those before
    // the root are followed by a line feed and those after it are preceded by one; the XML
    // declaration is dropped.
    EXPECT_EQ(Text(chain.TransformData(doc->DocumentElement(), xcmCanonComment)),
              "<!--a-->\n<?p x?>\n<r><!--in--></r>\n<!--b-->");
    // Leaving the comments out must also leave out their line feeds, otherwise the text would
    // begin and end with an empty line.
    EXPECT_EQ(Text(chain.TransformData(doc->DocumentElement(), xcmCanon)), "<?p x?>\n<r></r>");
}

TEST(XMLSigTransforms, EnvelopedNodeListKeepsEachItemWithItsContextNode) {
    // A signature that is itself an item of the list disappears with its context node; the items after
    // it keep theirs.
    auto doc = Load("<r xmlns:ds=\"" + kDS + "\"><a/><ds:Signature/><!--c--><b><ds:Signature/></b></r>");
    TVrXMLDOMElement* r = doc->DocumentElement();
    // The four items are a, the signature, the comment and b, at indexes 0 to 3.
    TVrXMLDOMNodeList items(r, false);
    ASSERT_EQ(items.GetLength(), 4);
    // Runs parallel to the items: index 1, the signature, is paired with the document. The entries
    // differ from one another so that a shift by one after the removal would show up in
    // ReferenceNodes.
    const TVrXMLNodeArray contexts = {r, doc.get(), items.GetItem(0), items.GetItem(3)};
    // The strict mode default is shared by the whole process. It is changed just for the
    // construction of t and put back before the transform runs, so other tests keep the setting
    // they started with.
    const bool strict = TVrXMLEnvelopedSignatureTransform::GetDefaultStrictMode();
    TVrXMLEnvelopedSignatureTransform::SetDefaultStrictMode(false);
    TVrXMLEnvelopedSignatureTransform t;
    TVrXMLEnvelopedSignatureTransform::SetDefaultStrictMode(strict);
    // The result is a node list and not octets, so it has to be read with TransformedNodes and not
    // with TransformedData.
    ASSERT_EQ(t.TransformData(&items, contexts), tdtNodes);
    TVrXMLDOMNodeList* out = t.TransformedNodes();
    ASSERT_EQ(out->GetLength(), 3);
    // Index 2 is now b, which moved down from index 3 when the signature in front of it went.
    EXPECT_EQ(ChildNames(out->GetItem(2)), std::vector<std::string>{});  // the nested signature is gone too
    const TVrXMLNodeArray expected = {r, items.GetItem(0), items.GetItem(3)};
    EXPECT_EQ(t.ReferenceNodes(), expected);
}

TEST(XMLSigKeyInfo, KeyValueAndCertificateDataFromOneCertificate) {
    auto cert = TestCertificate();
    // openssl prints Modulus= followed by upper-case hexadecimal digits and a line feed. The
    // comparison below therefore raises its own digits to upper case and cuts the output at the
    // first line feed.
    const std::string modulus = xstest::Shell("openssl x509 -noout -modulus -in " + xstest::PKI().cert);
    TVrXMLDOMDocument doc;
    {
        TVrXMLKeyInfoX509Data x509;
        x509.SetCertificate(cert.get());
        x509.SetIncludeDataParams(xkidX509Certificate);
        TVrXMLKeyInfo ki;
        // The key info receives the address of a local object. x509 is declared before ki, so it
        // is destroyed after it and the pointer stays valid for the whole life of ki.
        ki.SetKeyData(&x509);
        // Two items come from one call: the key value generated from the certificate stands first
        // and the X.509 data second. The cast below relies on that order.
        ASSERT_EQ(ki.Count(), 2);
        auto* rsa = dynamic_cast<TVrXMLKeyInfoRSAData*>(ki.GetItems(0));
        ASSERT_NE(rsa, nullptr);
        // The same object is reached both ways, so a change made through one pointer is seen
        // through the other.
        EXPECT_EQ(x509.GeneratedKeyValue(), rsa);
        std::string hex = vxtest::Hex(rsa->Modulus());
        for (char& c : hex)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ("Modulus=" + hex, modulus.substr(0, modulus.find('\n')));
        // The bytes 01 00 01 are 65537, with no padding in front.
        EXPECT_EQ(vxtest::Hex(rsa->Exponent()), "010001");
        // Update filled issuer serial and subject name; only the certificate is asked for.
        EXPECT_EQ(x509.IssuerSerialCount(), 1);
        // The element is created for doc but not appended to it, so the unique_ptr has to free it.
        // doc is declared outside the blocks and outlives the elements made from it.
        std::unique_ptr<TVrXMLDOMElement> e(ki.SaveToXML(&doc, nullptr));
        EXPECT_EQ(ChildNames(e.get()), (std::vector<std::string>{"KeyValue", "X509Data"}));
        EXPECT_EQ(ChildNames(e->GetLastChild()), std::vector<std::string>{"X509Certificate"});
    }
    {
        TVrXMLKeyInfoX509Data x509;
        x509.SetCertificate(cert.get());
        // Without the key value the X.509 data is the single item, and since no data parameters
        // are set here, the default selection is written: issuer serial, subject name and
        // certificate, in that order.
        x509.SetIncludeKeyValue(false);
        TVrXMLKeyInfo ki;
        ki.SetKeyData(&x509);
        ASSERT_EQ(ki.Count(), 1);
        EXPECT_EQ(ki.GetItems(0), &x509);
        std::unique_ptr<TVrXMLDOMElement> e(ki.SaveToXML(&doc, nullptr));
        EXPECT_EQ(ChildNames(e->GetFirstChild()),
                  (std::vector<std::string>{"X509IssuerSerial", "X509SubjectName", "X509Certificate"}));
    }
    {
        // The signing certificate must be one of the storage's.
        TVrXMLMemoryCertStorage storage;
        TVrXMLKeyInfoX509Data x509;
        x509.SetCertificate(cert.get());
        // The storage is empty, so the certificate cannot be among its entries. The setters accept
        // this combination; the check takes place in SetKeyData, the one call wrapped in
        // FailureOf.
        x509.SetCertStorage(&storage);
        TVrXMLKeyInfo ki;
        const Failure f = FailureOf([&] { ki.SetKeyData(&x509); });
        EXPECT_EQ(f.code, 725762);
        EXPECT_EQ(f.message, "Signing Certificate not present in the Certificate Storage");
    }
}

TEST(XMLSigKeyInfo, IssuerSerialWritesDecimalOrHexadecimal) {
    TVrXMLDOMDocument doc;
    TVrXMLIssuerSerial is;
    // Read as a big-endian number the bytes 01 00 are 256. The hexadecimal form writes two digits
    // for a byte and so keeps the leading zero, giving 0100.
    is.SetSerialNumber(ByteArray{0x01, 0x00});
    for (const auto& [hex, text] : std::vector<std::pair<bool, std::string>>{{false, "256"}, {true, "0100"}}) {
        is.SetHexSerialNumber(hex);
        std::unique_ptr<TVrXMLDOMElement> e(is.SaveToXML(&doc, nullptr));
        // No issuer was set, yet its element is written, which keeps the serial number in second
        // place.
        EXPECT_EQ(ChildNames(e.get()), (std::vector<std::string>{"X509IssuerName", "X509SerialNumber"}));
        EXPECT_EQ(U8(GetTextFromXMLElement(static_cast<TVrXMLDOMElement*>(e->GetLastChild()))), text);
    }
}

TEST(XMLSigFormatter, PathAndLevelAreTheSameWhicheverWayAChildIsAdded) {
    auto cert = TestCertificate();
    TVrXMLKeyInfoX509Data x509;
    x509.SetCertificate(cert.get());
    TVrXMLKeyInfo ki;
    ki.SetKeyData(&x509);

    // No handler: the same DOM as appending directly.
    TVrXMLDOMDocument plain, formatted;
    // The result of SaveToXML goes straight into the document here, so no unique_ptr holds it.
    plain.AppendChild(ki.SaveToXML(&plain, nullptr));
    TVrXMLFormatter none;
    formatted.AppendChild(ki.SaveToXML(&formatted, &none));
    EXPECT_EQ(Save(formatted), Save(plain));

    // A text handler sees the same levels and paths when the issuer serial is inserted as when it is
    // appended, and every operation puts them back.
    std::vector<std::string> seen;
    TVrXMLFormatter f;
    // The handler leaves the text as it is and records the level joined to the path; an entry
    // starting with 2/ds: was therefore seen at level 2.
    f.OnFormatText = [&](void*, String&, TVrXMLTextType, int32_t level, const String& path) {
        seen.push_back(std::to_string(level) + U8(path));
    };
    TVrXMLIssuerSerial is;
    is.SetSerialNumber(ByteArray{0x05});
    TVrXMLDOMDocument doc;
    TVrXMLDOMElement* parent = doc.CreateElementNS(xstest::U16(kDS), u"X509Data");
    doc.AppendChild(parent);
    // The marker gives InsertBefore something to stand in front of. The append puts its element
    // after the marker, so the two ways lead to different places but must report the same levels
    // and paths.
    TVrXMLDOMElement* marker = doc.CreateElementNS(String(), u"m");
    parent->AppendChild(marker);
    f.AppendElement(parent, &is, &doc);
    const std::vector<std::string> appended = seen;
    seen.clear();
    f.InsertBefore(parent, marker, &is, &doc);
    EXPECT_EQ(seen, appended);
    // The level counts from where the formatter is called: the issuer serial is 1 and its children
    // are 2. The parent is not part of the path because it was not pushed.
    EXPECT_EQ(appended, (std::vector<std::string>{"2/ds:X509IssuerSerial/ds:X509IssuerName",
                                                  "2/ds:X509IssuerSerial/ds:X509SerialNumber"}));
    EXPECT_EQ(f.Level(), 0);
    EXPECT_TRUE(f.Path().empty());
    EXPECT_EQ(parent->GetFirstChild()->GetLocalName(), u"X509IssuerSerial");
    // The first child is the inserted element and not the one appended earlier, which stands
    // behind the marker.
    EXPECT_EQ(parent->GetFirstChild()->NextSibling(), marker);

    f.Push(parent);
    // A push without an element raises the level but adds no path segment, so level and path depth
    // can differ.
    f.Push(nullptr);
    EXPECT_EQ(f.Level(), 2);
    f.Pop();
    EXPECT_EQ(f.Level(), 1);
    EXPECT_TRUE(f.Path().empty());  // Pop cuts the last segment, the one pushed with the element
}

TEST(XMLSigProperties, TargetIsAlwaysWrittenAndTheContentIsCopied) {
    auto src = Load("<p a=\"not copied\"><x>1</x>t</p>");
    TVrXMLProperties props(u"Signature", xstest::U16(kDS), u"ds");
    auto* withNode = new TVrXMLProperty();
    withNode->ID = u"p1";
    // A pointer into src, so src has to live until SaveToXML has copied the children. The children
    // alone are taken, which is why the attribute a is missing from the output below.
    withNode->PropertyNode = src->DocumentElement();
    props.Add(withNode);
    props.Add(new TVrXMLProperty());
    // A null property is refused with -1 and not stored. The count stays at 2, so index 2 in the
    // next line is the first one past the end.
    EXPECT_EQ(props.Add(nullptr), -1);
    EXPECT_EQ(FailureOf([&] { props.Delete(2); }).code, 724995);
    TVrXMLDOMDocument doc;
    doc.AppendChild(props.SaveToXML(&doc, nullptr));
    const std::string out = Save(doc);
    // The first property has an ID and the second has none, so the Id attribute appears once,
    // while an empty Target is written in both.
    EXPECT_NE(out.find("<SignatureProperty Id=\"p1\" Target=\"\"><x>1</x>t</SignatureProperty>"
                       "<SignatureProperty Target=\"\"/>"),
              std::string::npos)
        << out;
}

TEST(XMLSigNames, OutputOrderAndCompatibilityModes) {
    TVrXMLDescriptorMap map;
    const ByteArray cn = StrToOID(u"2.5.4.3"), o = StrToOID(u"2.5.4.10");
    // On an empty map this leaves the places 0 to 2 free. Setting an order by hand also turns the
    // compatibility mode into cmCustom, as checked below.
    map.SetOrder(3, cn);
    EXPECT_EQ(map.GetOrder(cn), 3);
    EXPECT_EQ(map.CompatibilityMode(), cmCustom);
    // An order of -1 means after the last place, so with cn at 3 the new entry gets 4.
    map.SetOrder(-1, o);
    EXPECT_EQ(map.GetOrder(o), 4);
    map.SetOrder(0, o);  // a gap is filled; the later entry of the same identifier goes
    EXPECT_EQ(map.GetOrder(o), 0);
    // At this point o is at 0 and cn at 3. The insertion moves o to 1 and the old cn to 4, where
    // it is then removed as a duplicate.
    map.SetOrder(0, cn);  // an occupied place: inserted before it, the old place of cn removed
    EXPECT_EQ(map.GetOrder(cn), 0);
    EXPECT_EQ(map.GetOrder(o), 1);

    auto utf8 = [](const char* s) {
        return ByteArray(s, s + std::strlen(s));
    };
    // The parts are added from the country down to the e-mail address, and FormatRDN writes them
    // the other way round.
    TVrRelativeDistinguishedName n;
    n.Add(StrToOID(u"2.5.4.6"), utf8("ES"), 19);
    n.Add(StrToOID(u"2.5.4.8"), utf8("Madrid"), 12);
    n.Add(cn, utf8("Juan"), 12);
    n.Add(StrToOID(u"1.2.840.113549.1.9.1"), utf8("j@example.com"), 22);
    EXPECT_EQ(U8(FormatRDN(n)), "E=j@example.com, CN=Juan, ST=Madrid, C=ES");
    // This map is shared by the process and decides the names FormatRDN uses. The text is taken
    // while cmDotNET is set, and cmRFC is put back before the comparison. The difference is the
    // state or province, written S instead of ST.
    XMLDescriptorMap().SetCompatibilityMode(cmDotNET);
    const std::string dotNet = U8(FormatRDN(n));
    XMLDescriptorMap().SetCompatibilityMode(cmRFC);
    EXPECT_EQ(dotNet, "E=j@example.com, CN=Juan, S=Madrid, C=ES");
    // The index equal to the count is the first invalid one.
    EXPECT_EQ(FailureOf([&] { map.GetDescriptor(map.Count()); }).code, 724995);
}
