// The XAdES signer's settings and what Generate makes of them.
#include <gtest/gtest.h>

#include <functional>

#include "signing/xmlsig/xades/xades_signer.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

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
    s.SetXAdESVersion(XAdES_v1_3_2);
    EXPECT_EQ(s.XAdESForm(), XAdES_EPES);
    s.SetXAdESForm(XAdES_E_EPES);
    s.SetXAdESVersion(XAdES_v1_1_1);
    EXPECT_EQ(s.XAdESForm(), XAdES);
    EXPECT_EQ(FormCode([&] { s.SetXAdESForm(XAdES_BES); }), 726280);
    EXPECT_EQ(FormCode([&] { s.Generate(XAdES_BES); }), 726280);
    TVrXAdESSigner v122;
    v122.SetXAdESVersion(XAdES_v1_2_2);
    EXPECT_EQ(FormCode([&] { v122.SetXAdESForm(XAdES_E_T); }), 726280);
    EXPECT_TRUE(XAdESFormGreaterOrEqual(XAdES_E_X_Long, XAdES_E_X_L));
    EXPECT_FALSE(XAdESFormGreaterThan(XAdES_BES, XAdES_E_BES));
    EXPECT_EQ(XAdESFormToExtendedForm(XAdES), XAdES_E_EPES);
    EXPECT_EQ(GetXAdESVersion(u"HTTP://uri.etsi.org/01903/v1.3.2#"), XAdES_v1_1_1);
    EXPECT_EQ(U8(GetXAdESNamespaceURI(XAdES_v1_4_1)), "http://uri.etsi.org/01903/v1.4.1#");
    EXPECT_EQ(U8(TVrXMLDataObjectFormat(XAdES_v1_4_1).NamespaceURI()), "http://uri.etsi.org/01903/v1.3.2#");
}

TEST(XAdESSigner, GenerateWritesWhatTheSettingsSay) {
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
    EXPECT_EQ(text.find("SigningTime"), std::string::npos);
    EXPECT_NE(text.find("<xades:SignaturePolicyImplied/>"), std::string::npos) << text;
    EXPECT_EQ(text.find("UnsignedProperties"), std::string::npos);

    TVrXAdESSigner old;
    old.Generate();
    text = save(old);
    EXPECT_NE(text.find("http://uri.etsi.org/01903/v1.1.1#"), std::string::npos);
    EXPECT_NE(text.find("<xades:SigningTime>20"), std::string::npos) << text;

    TVrXAdESSigner roles;
    roles.SetXAdESVersion(XAdES_v1_3_2);
    TVrXMLDOMDocument owner;
    roles.SignerRole().ClaimedRoles().AddText(XAdES_v1_3_2, &owner, u"a<b&c");
    roles.ProductionPlace().PostalCode = u"28001";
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
    EXPECT_EQ(list.AddCertificate(nullptr, XAdES_v1_3_2), -1);
    ASSERT_EQ(list.AddCertificate(&cert, XAdES_v1_3_2), 0);
    EXPECT_EQ(list.HasCertificate(&cert), 0);
    const std::string serial = Shell("openssl x509 -in " + PKI().cert + " -noout -serial");
    EXPECT_NE(serial.find("A1B2C3D4E5F60718"), std::string::npos) << serial;
    EXPECT_EQ(vxtest::Hex(list.GetCertID(0)->IssuerSerial().SerialNumber()), "00a1b2c3d4e5f60718");
    const std::string sha1 = Shell("openssl dgst -sha1 -r " + PKI().certDer).substr(0, 40);
    EXPECT_EQ(vxtest::Hex(list.GetCertID(0)->CertDigest().DigestValue()), sha1);
}
