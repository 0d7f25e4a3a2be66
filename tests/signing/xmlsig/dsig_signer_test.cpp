// The XML-DSig signer on its own (no XAdES), with an RSA key value over a PEM key, checked by xmlsec1
// with the public key pinned.
#include <gtest/gtest.h>

#include <functional>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader>\n"
    "  <Invoices><Invoice><Total>121.00</Total></Invoice></Invoices>\n"
    "</fe:Facturae>\n";

// Signs doc enveloped with an RSA key value; reference 1 is the whole document (its chain the
// enveloped-signature transform, then what moreTransforms adds), reference 2 the KeyInfo.
std::string SignPlain(const std::string& xml, bool withKeyInfoReference,
                      const std::function<void(TVrXMLTransformChain&)>& moreTransforms = nullptr) {
    auto doc = Load(xml);
    TVrXMLKeyInfoRSAData keyData;
    keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
    TVrXMLSigner signer;
    signer.SetKeyData(&keyData);
    TVrXMLReference* r1 = signer.References()->GetReference(signer.References()->Add());
    r1->SetURI(u"");
    r1->SetURINode(doc->DocumentElement());
    r1->TransformChain()->AddEnvelopedSignatureTransform();
    if (moreTransforms) {
        moreTransforms(*r1->TransformChain());
    }
    signer.UpdateReferencesDigest();
    if (withKeyInfoReference) {
        signer.References()->GetReference(signer.References()->Add())->SetURI(u"#KI");
    }
    signer.GenerateSignature();
    signer.Signature()->KeyInfo()->SetID(u"KI");
    signer.SaveEnveloped(doc->DocumentElement());
    return Save(*doc);
}

}  // namespace

TEST(XMLSigner, EnvelopedSignatureVerifiesWithThePinnedKeyOnly) {
    for (bool keyRef : {false, true}) {
        const std::string out = vxtest::Path(keyRef ? "plain2.xml" : "plain1.xml");
        vxtest::WriteText(out, SignPlain(kInvoice, keyRef));
        std::string log;
        EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
        EXPECT_FALSE(XmlsecVerifies(out, PKI().otherPub));
        // The signature stands before the root's closing white space.
        const Bytes bytes = vxtest::ReadFile(out);
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_NE(text.find("</ds:Signature>\n</fe:Facturae>"), std::string::npos) << text;
    }
}

TEST(XMLSigner, KeyChecksComeBeforeAnythingIsWritten) {
    auto doc = Load(kInvoice);
    TVrXMLSigner signer;
    try {
        signer.GenerateSignature();
        FAIL();
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), 725770);
    }
    TVrXMLKeyInfoRSAData publicOnly;
    const Bytes pub = vxtest::ReadFile(PKI().pub);
    publicOnly.RSAKeyMaterial()->LoadPublic(pub.data(), static_cast<int32_t>(pub.size()));
    signer.SetKeyData(&publicOnly);
    signer.SetSignatureMethod(xsmECDSA_SHA256);
    try {
        signer.GenerateSignature();
        FAIL();
    } catch (const EVrXMLSecurityError& e) {
        EXPECT_EQ(e.ErrorCode(), 725774);
    }
    EXPECT_EQ(Save(*doc).find("Signature"), std::string::npos);
}

// The processing instructions around the document element belong to the document: a reference to the
// whole document covers them, one to the document element by its Id does not, in the inclusive and the
// exclusive form alike.
TEST(XMLSigner, ReferenceToTheDocumentElementLeavesOutWhatStandsAroundIt) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?app before?>\n<!-- antes -->\n"
        "<fe:Facturae xmlns:fe=\"urn:f\" Id=\"F1\">\n  <Total>121.00</Total>\n</fe:Facturae>\n<?app after?>\n";
    struct Case {
        const char* what;
        const char16_t* uri;
        TVrXMLCanonicalizationMethod transform;  // after the enveloped-signature transform
    };
    const Case cases[] = {
        {"root by id", u"#F1", xcmCanon},
        {"root by id, exclusive", u"#F1", xcmExclCanon},
        {"document, exclusive", u"", xcmExclCanon},
        {"document", u"", xcmCanon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Load(xml);
        TVrXMLKeyInfoRSAData keyData;
        keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
        TVrXMLSigner signer;
        signer.SetKeyData(&keyData);
        TVrXMLReference* r = signer.References()->GetReference(signer.References()->Add());
        r->SetURI(c.uri);
        r->SetURINode(doc->DocumentElement());
        r->TransformChain()->AddEnvelopedSignatureTransform();
        r->TransformChain()->AddCanonicalizationTransform(c.transform);
        signer.UpdateReferencesDigest();
        signer.SaveEnveloped(doc->DocumentElement());
        const std::string out = vxtest::Path(std::string("around-root-") + std::to_string(&c - cases) + ".xml");
        vxtest::WriteText(out, Save(*doc));
        int rc = 0;
        const std::string log = Shell(
            "xmlsec1 --verify --enabled-key-data key-name --id-attr:Id Facturae --pubkey-pem " + PKI().pub + " " + out,
            &rc);
        EXPECT_EQ(rc, 0) << log;
    }
}

// Canonical XML 1.1 of an element whose ancestors carry xml:base: the element's xml:base is the join of
// theirs with its own (1.0 takes the nearest one as it stands). The peer computes the same.
TEST(XMLSigner, CanonicalXML11JoinsTheBaseOfTheAncestorsLeftOut) {
    const std::string xml =
        "<fe:Facturae xmlns:fe=\"urn:f\" xml:base=\"http://example.org/facturas/2026/\">\n"
        "  <Lote xml:base=\"../2027/lote/\"><Item Id=\"I1\" xml:base=\"a/../b/\">uno</Item>"
        "<Item Id=\"I2\">dos</Item></Lote>\n</fe:Facturae>\n";
    for (const char16_t* id : {u"I1", u"I2"}) {
        for (TVrXMLCanonicalizationMethod m : {xcmCanon_v1_1, xcmCanon}) {
            SCOPED_TRACE(xstest::U8(id) + (m == xcmCanon ? " 1.0" : " 1.1"));
            auto doc = Load(xml);
            TVrXMLKeyInfoRSAData keyData;
            keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
            TVrXMLSigner signer;
            signer.SetKeyData(&keyData);
            TVrXMLReference* r = signer.References()->GetReference(signer.References()->Add());
            r->SetURI(String(u"#") + id);
            r->SetURINode(FindElementById(doc->DocumentElement(), id));
            r->TransformChain()->AddCanonicalizationTransform(m);
            signer.UpdateReferencesDigest();
            signer.SaveEnveloped(doc->DocumentElement());
            const std::string out = vxtest::Path("xml-base.xml");
            vxtest::WriteText(out, Save(*doc));
            int rc = 0;
            const std::string log = Shell(
                "xmlsec1 --verify --enabled-key-data key-name --id-attr:Id Item --pubkey-pem " + PKI().pub + " " + out,
                &rc);
            EXPECT_EQ(rc, 0) << log;
        }
    }
}

// URI="" names the document without its comments: a canonicalisation "with comments" in the chain
// finds none to keep, as xmlsec1 computes it, whichever canonical form it is. The chain as written
// still names the comment-keeping form.
TEST(XMLSigner, WholeDocumentReferenceDropsCommentsEvenWithACommentKeepingTransform) {
    for (TVrXMLCanonicalizationMethod m : {xcmCanonComment, xcmExclCanonComment, xcmCanonComment_v1_1}) {
        SCOPED_TRACE(static_cast<int>(m));
        const std::string signedXml = SignPlain("<r><!-- uno --><a>1</a><!-- dos --></r>", false,
                                                [m](TVrXMLTransformChain& c) { c.AddCanonicalizationTransform(m); });
        const std::string out = vxtest::Path("comments-" + std::to_string(m) + ".xml");
        vxtest::WriteText(out, signedXml);
        std::string log;
        EXPECT_TRUE(XmlsecVerifies(out, PKI().pub, &log)) << log;
        EXPECT_NE(signedXml.find(U8(TVrXMLC14NTransform::MethodURI(m))), std::string::npos);
    }
}
