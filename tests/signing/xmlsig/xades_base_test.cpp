// The XAdES element base and its value types on their own: namespaces by version, the object
// identifier, encapsulated data, the any-type's re-wrapping, the owned lists and the class check of Assign.
#include <gtest/gtest.h>

#include <functional>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/xades/xades_base.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

const std::string k132 = "http://uri.etsi.org/01903/v1.3.2#";

// The default code 0 stands for "nothing was thrown", which the tables below use for input that
// must load.
struct Failure {
    int32_t code = 0;
    std::string message;
};

// Catches EVrXMLAdESError alone; an error of another class escapes and fails the test.
Failure FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVrXMLAdESError& e) {
        return {e.ErrorCode(), U8(e.Message())};
    }
    return {};
}

// Saves the element as the root of a fresh document and cuts off the XML declaration. The search
// for the next "<" starts at "?>", so a line break after the declaration goes too.
std::string Saved(TVrXMLAdESElement& e) {
    TVrXMLDOMDocument doc;
    doc.AppendChild(e.SaveToXML(&doc, nullptr));
    std::string s = Save(doc);
    const size_t p = s.find("?>");
    return p == std::string::npos ? s : s.substr(s.find('<', p));
}

}  // namespace

TEST(XAdESBase, NamespacesByVersion) {
    EXPECT_EQ(U8(GetXAdESNamespaceURI(XAdES_v1_4_1)), "http://uri.etsi.org/01903/v1.4.1#");
    // An object identifier stays in the 1.3.2 namespace even when it is made for 1.4.1, which has
    // a namespace of its own.
    EXPECT_EQ(U8(TVrXMLObjectIdentifier(XAdES_v1_4_1).NamespaceURI()), k132);
    // From 1.2.2 to 1.3.2 the type of the signed-properties reference loses its version, so it
    // cannot be built from the namespace URI.
    EXPECT_EQ(U8(GetXAdESReferenceType(XAdES_v1_3_2)), "http://uri.etsi.org/01903#SignedProperties");
    EXPECT_EQ(U8(GetXAdESReferenceType(XAdES_v1_2_2)), "http://uri.etsi.org/01903/v1.2.2#SignedProperties");
    EXPECT_EQ(XAdESFormToExtendedForm(XAdES), XAdES_E_EPES);
    // The basic and the extended form of BES rank alike, so neither counts as greater.
    EXPECT_FALSE(XAdESFormGreaterThan(XAdES_BES, XAdES_E_BES));
}

TEST(XAdESBase, ObjectIdentifierSavesAndLoads) {
    TVrXMLObjectIdentifier empty(XAdES_v1_3_2);
    // Identifier is written even when empty; the description and the documentation references
    // appear only when they hold something.
    EXPECT_EQ(Saved(empty), "<ObjectIdentifier xmlns=\"" + k132 + "\"><Identifier/></ObjectIdentifier>");

    TVrXMLObjectIdentifier oid(XAdES_v1_3_2);
    oid.Identifier = u"urn:oid:2.16.724.1.3.1.1.2.1.9";
    oid.IdentifierQualifier = xqtOIDAsURN;
    oid.Description = u"Política";
    oid.DocumentationReferences().push_back(u"http://a");
    EXPECT_EQ(Saved(oid), "<ObjectIdentifier xmlns=\"" + k132 +
                              "\"><Identifier Qualifier=\"OIDAsURN\">urn:oid:2.16.724.1.3.1.1.2.1.9</Identifier>"
                              "<Description>Pol\xC3\xADtica</Description><DocumentationReferences>"
                              "<DocumentationReference>http://a</DocumentationReference></DocumentationReferences>"
                              "</ObjectIdentifier>");

    struct Case {
        const char* name;
        std::string xml;
        int32_t code;
        TSgXAdESQualifierType qualifier;
    };
    // Element names and qualifiers are matched without regard to case, and blanks around a
    // qualifier are ignored. An unknown qualifier is an error and does not fall back to xqtNone,
    // and the right name in a foreign namespace is refused.
    const std::vector<Case> cases = {
        {"name in another case",
         "<objectidentifier xmlns=\"" + k132 + "\"><Identifier>x</Identifier></objectidentifier>", 0, xqtNone},
        {"qualifier with blanks and case",
         "<ObjectIdentifier xmlns=\"" + k132 +
             "\"><Identifier Qualifier=\" oidasURN \">x</Identifier></ObjectIdentifier>",
         0, xqtOIDAsURN},
        {"unknown qualifier",
         "<ObjectIdentifier xmlns=\"" + k132 + "\"><Identifier Qualifier=\"OID\">x</Identifier></ObjectIdentifier>",
         726276, xqtNone},
        {"other namespace", "<ObjectIdentifier xmlns=\"urn:x\"><Identifier>x</Identifier></ObjectIdentifier>", 725009,
         xqtNone},
    };
    for (const Case& c : cases) {
        auto doc = Load(c.xml);
        TVrXMLObjectIdentifier read(XAdES_v1_3_2);
        EXPECT_EQ(FailureOf([&] { read.LoadFromXML(doc->DocumentElement()); }).code, c.code) << c.name;
        // A refused load promises nothing about the fields, so they are read only after a
        // successful one.
        if (c.code == 0) {
            EXPECT_EQ(U8(read.Identifier), "x") << c.name;
            EXPECT_EQ(read.IdentifierQualifier, c.qualifier) << c.name;
        }
    }
}

TEST(XAdESBase, EncapsulatedDataEncodingByVersion) {
    TVrXMLEncapsulatedPKIData old(XAdES_v1_1_1);
    // Version 1.1.1 has no Encoding attribute. The setter throws, and the object stays usable: the
    // save below writes the data without the attribute.
    const Failure f = FailureOf([&] { old.SetEncoding(xemBER); });
    EXPECT_EQ(f.code, 726278);
    EXPECT_EQ(f.message, "Property not supported in specified XAdES version.");
    old.SetData(ByteArray{1, 2, 3});
    EXPECT_EQ(Saved(old),
              "<EncapsulatedPKIData xmlns=\"http://uri.etsi.org/01903/v1.1.1#\">AQID</EncapsulatedPKIData>");

    TVrXMLEncapsulatedPKIData now(XAdES_v1_3_2);
    now.SetEncoding(xemBER);
    now.SetID(u"e1");
    now.SetData(ByteArray{1, 2, 3});
    // The encoding URI carries the 1.2.2 namespace although the element itself is in 1.3.2. AQID
    // is the Base64 of 01 02 03.
    EXPECT_EQ(Saved(now), "<EncapsulatedPKIData Id=\"e1\" Encoding=\"http://uri.etsi.org/01903/v1.2.2#BER\" xmlns=\"" +
                              k132 + "\">AQID</EncapsulatedPKIData>");
    auto doc = Load("<EncapsulatedPKIData xmlns=\"" + k132 + "\" Encoding=\"urn:other\">AQID</EncapsulatedPKIData>");
    TVrXMLEncapsulatedPKIData read(XAdES_v1_3_2);
    read.LoadFromXML(doc->DocumentElement());
    // An encoding URI that is not recognised reads as DER and does not stop the data from being
    // decoded.
    EXPECT_EQ(read.Encoding(), xemDER);
    EXPECT_EQ(read.Data(), (ByteArray{1, 2, 3}));
}

TEST(XAdESBase, AnyTypeRewrapsItsContentUnderItsName) {
    auto doc = Load("<X xmlns=\"urn:x\" a=\"1\"><c/>t</X>");
    TVrXMLAnyType any(XAdES_v1_3_2, u"X");
    // Loading checks name and namespace like every element; the value is taken through Value here.
    any.SetValue(doc->DocumentElement()->CloneNode(true));
    // Under a new name only the child nodes are carried over: the attribute a stays behind, and c
    // declares urn:x itself because its new parent is in the XAdES namespace.
    any.SetName(u"Y");
    EXPECT_EQ(Saved(any), "<Y xmlns=\"" + k132 + "\"><c xmlns=\"urn:x\"/>t</Y>");
    // Without a name the value is written as it was given, which also shows that the save before
    // did not use it up.
    any.SetName(String());
    EXPECT_EQ(Saved(any), "<X xmlns=\"urn:x\" a=\"1\"><c/>t</X>");
}

TEST(XAdESBase, ListsAndAssign) {
    TVrXMLAnyTypeList list;
    // A null item is refused with index -1 and takes no place in the list.
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.Count(), 0);
    list.Add(new TVrXMLAnyType(XAdES_v1_3_2, u"a"));
    // With one item the only valid index is 0; the message names the index that was asked for.
    const Failure f = FailureOf([&] { list.Delete(1); });
    EXPECT_EQ(f.code, 724995);
    EXPECT_EQ(f.message, "Index out of bounds (1).");
    TVrXMLObjectIdentifier oid(XAdES_v1_3_2);
    // The source is a TVrXMLAnyType, and Assign accepts no other class of element than its own.
    const Failure cast = FailureOf([&] { oid.Assign(*list.GetItem(0)); });
    EXPECT_EQ(cast.code, 726275);
    EXPECT_EQ(cast.message, "Invalid type cast");
}
