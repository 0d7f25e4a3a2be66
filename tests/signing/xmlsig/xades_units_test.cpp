// The XAdES signer's settings and what Generate makes of them.
#include <gtest/gtest.h>

#include <functional>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/xades/xades_roles.h"
#include "signing/xmlsig/xades/xades_signer.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

// Checks how the signer pairs versions with forms, what Generate writes from its settings, and how
// certificate references and V2 signer roles are built. FormCode turns a raised XAdES error into
// its number so that a refusal can be compared as a value; 0 means the call raised nothing, and an
// exception of an unrelated type escapes and fails the test. Output is checked by saving the
// element and searching its text, or by loading it into a second object and comparing canonical
// forms. Certificate references are checked against what openssl prints for the same test
// certificate.
int32_t FormCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVrXMLAdESError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace

TEST(XAdESSigner, VersionAndFormRules) {
    TVrXAdESSigner s;
    EXPECT_EQ(s.XAdESForm(), XAdES);
    // Choosing a version also chooses a form: no SetXAdESForm call stands between this line and
    // XAdES_EPES below.
    s.SetXAdESVersion(XAdES_v1_3_2);
    EXPECT_EQ(s.XAdESForm(), XAdES_EPES);
    // The extended form does not survive the change to 1.1.1 on the next line, which drops it to
    // XAdES. Settings must therefore be made version first, form second.
    s.SetXAdESForm(XAdES_E_EPES);
    s.SetXAdESVersion(XAdES_v1_1_1);
    EXPECT_EQ(s.XAdESForm(), XAdES);
    EXPECT_EQ(FormCode([&] { s.SetXAdESForm(XAdES_BES); }), 726280);
    // The form given to Generate passes the same check as SetXAdESForm, so it is no way round the
    // version's limits.
    EXPECT_EQ(FormCode([&] { s.Generate(XAdES_BES); }), 726280);
    TVrXAdESSigner v122;
    v122.SetXAdESVersion(XAdES_v1_2_2);
    EXPECT_EQ(FormCode([&] { v122.SetXAdESForm(XAdES_E_T); }), 726280);
    EXPECT_TRUE(XAdESFormGreaterOrEqual(XAdES_E_X_Long, XAdES_E_X_L));
    // Order is judged across the plain and extended families: XAdES_BES does not rank above
    // XAdES_E_BES, though their values differ.
    EXPECT_FALSE(XAdESFormGreaterThan(XAdES_BES, XAdES_E_BES));
    EXPECT_EQ(XAdESFormToExtendedForm(XAdES), XAdES_E_EPES);
    // The namespace is compared with its letter case. With HTTP in capitals it is not taken for
    // 1.3.2, and the answer is XAdES_v1_1_1 instead of an error.
    EXPECT_EQ(GetXAdESVersion(u"HTTP://uri.etsi.org/01903/v1.3.2#"), XAdES_v1_1_1);
    EXPECT_EQ(U8(GetXAdESNamespaceURI(XAdES_v1_4_1)), "http://uri.etsi.org/01903/v1.4.1#");
    // An element made for 1.4.1 can still belong to the 1.3.2 namespace, so the version's own URI
    // must not be assumed for its elements.
    EXPECT_EQ(U8(TVrXMLDataObjectFormat(XAdES_v1_4_1).NamespaceURI()), "http://uri.etsi.org/01903/v1.3.2#");
}

TEST(XAdESSigner, GenerateWritesWhatTheSettingsSay) {
    // Each use follows a call of Generate, whose result QualifyingProperties hands out.
    // AppendChild places the saved element in the local document before its text is taken.
    auto save = [](TVrXAdESSigner& s) {
        TVrXMLDOMDocument doc;
        TVrXMLDOMElement* e = s.QualifyingProperties()->SaveToXML(&doc, nullptr);
        doc.AppendChild(e);
        return Save(doc);
    };
    TVrXAdESSigner epes;
    epes.SetXAdESVersion(XAdES_v1_3_2);
    epes.Generate(XAdES_EPES);
    std::string text = save(epes);
    // Under 1.3.2 a signing time that was not asked for is left out, and so is an empty
    // UnsignedProperties, while EPES without a policy is written as an implied one.
    EXPECT_EQ(text.find("SigningTime"), std::string::npos);
    EXPECT_NE(text.find("<xades:SignaturePolicyImplied/>"), std::string::npos) << text;
    EXPECT_EQ(text.find("UnsignedProperties"), std::string::npos);

    TVrXAdESSigner old;
    // With no version set the signer works as 1.1.1, where SigningTime is written unasked. The
    // search stops after the first two digits of the year, so it does not depend on the clock.
    old.Generate();
    text = save(old);
    EXPECT_NE(text.find("http://uri.etsi.org/01903/v1.1.1#"), std::string::npos);
    EXPECT_NE(text.find("<xades:SigningTime>20"), std::string::npos) << text;

    TVrXAdESSigner roles;
    roles.SetXAdESVersion(XAdES_v1_3_2);
    TVrXMLDOMDocument owner;
    roles.SignerRole().ClaimedRoles().AddText(XAdES_v1_3_2, &owner, u"a<b&c");
    roles.ProductionPlace().PostalCode = u"28001";
    // Included is a set of bits that selects what Generate takes over. The postal code is already
    // set here, yet stays out until xipProductionPlace is added and Generate runs again.
    roles.Included = xipSignerRole;
    roles.Generate();
    text = save(roles);
    EXPECT_NE(text.find("<xades:ClaimedRole>a&lt;b&amp;c</xades:ClaimedRole>"), std::string::npos) << text;
    EXPECT_EQ(text.find("PostalCode"), std::string::npos);
    roles.Included = xipSignerRole | xipProductionPlace;
    roles.Generate();
    EXPECT_NE(save(roles).find("<xades:SignatureProductionPlace><xades:PostalCode>28001"), std::string::npos);
}

TEST(XAdESSigner, SigningCertificateMatchesTheCertificateFile) {
    TVrXMLDERCertificate cert;
    const Bytes der = vxtest::ReadFile(PKI().certDer);
    ASSERT_TRUE(cert.LoadFromBuffer(ByteArray(der.begin(), der.end())));
    TVrXMLCertIDList list;
    // A null certificate adds nothing and gives -1, so the real one that follows still gets index
    // 0.
    EXPECT_EQ(list.AddCertificate(nullptr, XAdES_v1_3_2), -1);
    ASSERT_EQ(list.AddCertificate(&cert, XAdES_v1_3_2), 0);
    EXPECT_EQ(list.HasCertificate(&cert), 0);
    const std::string serial = Shell("openssl x509 -in " + PKI().cert + " -noout -serial");
    EXPECT_NE(serial.find("A1B2C3D4E5F60718"), std::string::npos) << serial;
    // The first byte, A1, has its top bit set, so DER puts a 00 before it to keep the integer
    // positive. The library keeps that byte and openssl does not print it.
    EXPECT_EQ(vxtest::Hex(list.GetCertID(0)->IssuerSerial().SerialNumber()), "00a1b2c3d4e5f60718");
    // With -r the digest comes first on the line: 20 bytes of SHA-1 make 40 hex digits, and the
    // cut drops the file name after them.
    const std::string sha1 = Shell("openssl dgst -sha1 -r " + PKI().certDer).substr(0, 40);
    EXPECT_EQ(vxtest::Hex(list.GetCertID(0)->CertDigest().DigestValue()), sha1);
}

// A SignerRoleV2 with a claimed role, two certified roles (an attribute certificate, and another kind
// of attribute certificate) and a signed assertion is read back equal to what was written, and saves
// again to the same text. Names compare exactly here, unlike SignerRole, which takes any letter case.
TEST(XAdESSignerRole, V2RolesReadBackEqualToWhatIsWritten) {
    TVrXMLDERCertificate cert;
    const Bytes der = vxtest::ReadFile(PKI().certDer);
    ASSERT_TRUE(cert.LoadFromBuffer(ByteArray(der.begin(), der.end())));
    const String ns = u"http://uri.etsi.org/01903/v1.3.2#";
    TVrXMLDOMDocument doc;
    TVrXMLSignerRoleV2 role(XAdES_v1_3_2);
    role.ClaimedRoles().AddText(XAdES_v1_3_2, &doc, u"emisor & <socio>");
    ASSERT_EQ(role.CertifiedRolesV2().AddCertificate(&cert, XAdES_v1_3_2), 0);
    auto other = std::make_unique<TVrXMLCertifiedRoleV2>(XAdES_v1_3_2);
    auto* value = doc.CreateElementNS(ns, u"Token");
    value->SetTextContent(u"rol-42");
    auto* holder = doc.CreateElement(u"temp");
    holder->AppendChild(value);
    other->OtherAttributeCertificate()->SetValue(holder);
    // The release passes the role to the list, so the pointer is not to be used or freed here
    // afterwards.
    role.CertifiedRolesV2().Add(other.release());
    auto assertion = std::make_unique<TVrXMLSignedAssertion>(XAdES_v1_3_2);
    auto* said = doc.CreateElement(u"temp");
    said->SetTextContent(u"aserto");
    assertion->SetValue(said);
    role.SignedAssertions().Add(assertion.release());
    // The saved element has no parent yet. The unique_ptr holds it until AppendChild puts it into
    // the document.
    std::unique_ptr<TVrXMLDOMElement> saved(role.SaveToXML(&doc, nullptr));
    doc.AppendChild(saved.release());
    const String written =
        doc.DocumentElement()->GetOuterXMLCanonical(xcmCanon, String(), static_cast<TVrXMLDOMNode*>(nullptr));

    TVrXMLSignerRoleV2 back(XAdES_v1_3_2);
    back.LoadFromXML(doc.DocumentElement());
    ASSERT_EQ(back.ClaimedRoles().Count(), 1);
    ASSERT_EQ(back.CertifiedRolesV2().Count(), 2);
    ASSERT_EQ(back.SignedAssertions().Count(), 1);
    TVrXMLCertifiedRoleV2* first = back.CertifiedRolesV2().CertifiedRoles(0);
    ASSERT_TRUE(first->HasX509AttributeCertificate());
    EXPECT_EQ(first->X509AttributeCertificate()->Data(), ByteArray(der.begin(), der.end()));
    EXPECT_EQ(first->X509AttributeCertificate()->Encoding(), xemDER);
    ASSERT_NE(back.CertifiedRolesV2().Certificates(0), nullptr);
    EXPECT_EQ(back.CertifiedRolesV2().Certificates(0), back.CertifiedRolesV2().Certificates(0));  // parsed once
    EXPECT_EQ(back.CertifiedRolesV2().Certificates(1), nullptr);  // no X.509 attribute certificate
    EXPECT_FALSE(back.CertifiedRolesV2().CertifiedRoles(1)->OtherAttributeCertificate()->IsEmpty());

    // A fresh document makes the second save depend only on what LoadFromXML kept, not on nodes of
    // the first.
    TVrXMLDOMDocument again;
    std::unique_ptr<TVrXMLDOMElement> resaved(back.SaveToXML(&again, nullptr));
    again.AppendChild(resaved.release());
    EXPECT_EQ(
        U8(again.DocumentElement()->GetOuterXMLCanonical(xcmCanon, String(), static_cast<TVrXMLDOMNode*>(nullptr))),
        U8(written));
    // Equal texts would also result if both saves had lost the token, so its content is looked for
    // separately.
    EXPECT_NE(U8(written).find("rol-42"), std::string::npos);

    // 1.1.1 has no encoding attribute: the role is refused and not added.
    TVrXMLCertifiedRolesListV2 old;
    EXPECT_EQ(FormCode([&] { old.AddCertificate(&cert, XAdES_v1_1_1); }), 726278);
    EXPECT_EQ(old.Count(), 0);

    // Letter case: SignerRole takes "claimedrole", SignerRoleV2 does not (and raises nothing).
    struct Case {
        const char16_t* element;
        int32_t claimed;
    };
    for (const Case& c : {Case{u"SignerRole", 1}, Case{u"SignerRoleV2", 0}}) {
        TVrXMLDOMDocument d;
        auto* e = d.CreateElementNS(ns, c.element);
        auto* w = d.CreateElementNS(ns, u"ClaimedRoles");
        auto* r = d.CreateElementNS(ns, u"claimedrole");
        r->SetTextContent(u"emisor");
        w->AppendChild(r);
        e->AppendChild(w);
        d.AppendChild(e);
        // Building a String makes this a comparison of characters; two char16_t pointers would be
        // compared by address.
        if (String(c.element) == u"SignerRole") {
            TVrXMLSignerRole v1(XAdES_v1_3_2);
            v1.LoadFromXML(e);
            EXPECT_EQ(v1.ClaimedRoles().Count(), c.claimed);
        } else {
            TVrXMLSignerRoleV2 v2(XAdES_v1_3_2);
            v2.LoadFromXML(e);
            EXPECT_EQ(v2.ClaimedRoles().Count(), c.claimed);
        }
    }
}
