// A signature whose qualifying properties stand elsewhere in the document: the signature's Object holds
// a QualifyingPropertiesReference, and SignedInfo covers the SignedProperties where they stand. Checked
// by xmlsec1 with the public key pinned and by an lxml verifier.
#include <gtest/gtest.h>

#include <functional>

#include "signing/xml/xml_utils.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"
#include "signing/xmlsig/xades/xades_signer.h"
#include "signing/xmlsig/xmlsig_test_util.h"

using namespace vr;
using namespace xstest;

namespace {

const char* kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <FileHeader><SchemaVersion>3.2.2</SchemaVersion></FileHeader>\n"
    "  <Invoices><Invoice><Total>121.00</Total></Invoice></Invoices>\n"
    "  <Propiedades/>\n"
    "</fe:Facturae>\n";

struct Placed {
    std::unique_ptr<TVrXMLDOMDocument> doc;
    TVrXMLDOMElement* qualifyingProperties = nullptr;
};

// Qualifying properties of XAdES 1.3.2 made by a XAdES signer of their own and saved into the
// document's Propiedades element, naming the signature "Signature-fuera" as their target.
Placed PlaceQualifyingProperties(const char* spId) {
    Placed p;
    p.doc = Load(kInvoice);
    TVrXAdESSigner maker;
    maker.SetXAdESVersion(XAdES_v1_3_2);
    maker.SigningTime = 46000.5;
    maker.Included = xipSignerRole;
    maker.SignerRole().ClaimedRoles().AddText(XAdES_v1_3_2, p.doc.get(), u"emisor");
    maker.Generate();
    TVrXMLQualifyingProperties* qp = maker.QualifyingProperties();
    qp->SetXAdESPrefix(u"etsi");
    qp->SetID(u"QP-fuera");
    qp->SetTarget(u"#Signature-fuera");
    qp->SignedProperties()->SetID(U16(spId));
    TVrXMLDOMElement* holder = FindChildElementByLocalName(p.doc->DocumentElement(), u"Propiedades");
    p.qualifyingProperties = qp->SaveToXML(p.doc.get(), nullptr);
    holder->AppendChild(p.qualifyingProperties);
    return p;
}

// Signs enveloped with an RSA key value; the XAdES signer holds only the reference to qp.
std::string SignWithReference(Placed& placed, TVrXAdESSigner& xades) {
    auto* ref = new TVrXMLQualifyingPropertiesReference(XAdES_v1_3_2);
    ref->SetURI(u"#QP-fuera");
    ref->QualifyingProperties = placed.qualifyingProperties;
    xades.QualifyingPropertiesReferences().Add(ref);
    TVrXMLKeyInfoRSAData keyData;
    keyData.RSAKeyMaterial()->Assign(LoadKey(PKI().key).get());
    TVrXMLSigner signer;
    signer.SetKeyData(&keyData);
    signer.SetXAdESProcessor(&xades);
    TVrXMLReference* r1 = signer.References()->GetReference(signer.References()->Add());
    r1->SetURI(u"");
    r1->SetURINode(placed.doc->DocumentElement());
    r1->TransformChain()->AddEnvelopedSignatureTransform();
    signer.UpdateReferencesDigest();
    signer.GenerateSignature();
    signer.Signature()->SetID(u"Signature-fuera");
    signer.SaveEnveloped(placed.doc->DocumentElement());
    return Save(*placed.doc);
}

bool XmlsecVerifiesOutside(const std::string& file) {
    // The SignedProperties stand outside the signature: their Id is made known to xmlsec1.
    int rc = 0;
    Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + PKI().pub +
              " --id-attr:Id http://uri.etsi.org/01903/v1.3.2#:SignedProperties " + file,
          &rc);
    return rc == 0;
}

bool PythonVerifiesOutside(const std::string& file, std::string* log) {
    int rc = 0;
    const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/verify_qpref.py";
    *log = Shell("/usr/bin/python3 " + script + " " + file + " " + PKI().pub, &rc);
    return rc == 0;
}

int32_t Code(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVozavaRavazudeError& e) {
        return e.ErrorCode();
    }
    return 0;
}

}  // namespace

TEST(QualifyingPropertiesReference, SignedPropertiesOutsideTheSignatureVerify) {
    Placed placed = PlaceQualifyingProperties("SP-fuera");
    TVrXAdESSigner xades;
    xades.SetXAdESVersion(XAdES_v1_3_2);
    const std::string text = SignWithReference(placed, xades);
    const std::string out = vxtest::Path("qpref.xml");
    vxtest::WriteText(out, text);
    EXPECT_TRUE(XmlsecVerifiesOutside(out)) << text;
    std::string log;
    EXPECT_TRUE(PythonVerifiesOutside(out, &log)) << log << text;
    // The reference is written in the XAdES namespace as its default, with its (empty) transforms.
    EXPECT_NE(text.find("<ds:Object><QualifyingPropertiesReference xmlns=\"http://uri.etsi.org/01903/v1.3.2#\" "
                        "URI=\"#QP-fuera\"><Transforms/></QualifyingPropertiesReference></ds:Object>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Type=\"http://uri.etsi.org/01903#SignedProperties\" URI=\"#SP-fuera\""), std::string::npos);

    // A changed role in the properties that stand outside fails both.
    std::string changed = text;
    changed.replace(changed.find(">emisor<"), 8, ">receptor<");
    const std::string bad = vxtest::Path("qpref-changed.xml");
    vxtest::WriteText(bad, changed);
    EXPECT_FALSE(XmlsecVerifiesOutside(bad));
    EXPECT_FALSE(PythonVerifiesOutside(bad, &log));
}

// SignedProperties without an Id receive one where they stand, and the reference names it.
TEST(QualifyingPropertiesReference, SignedPropertiesWithoutIdGetOneInTheDocument) {
    Placed placed = PlaceQualifyingProperties("");
    TVrXAdESSigner xades;
    xades.SetXAdESVersion(XAdES_v1_3_2);
    auto* ref = new TVrXMLQualifyingPropertiesReference(XAdES_v1_3_2);
    ref->QualifyingProperties = placed.qualifyingProperties;
    xades.QualifyingPropertiesReferences().Add(ref);
    TVrXMLSignature sig;
    sig.SetQualifyingPropertiesReferences(xades.GetQualifyingPropertiesReferencesIntf());
    sig.SetSignaturePropertiesReference(true, nullptr, nullptr);
    TVrXMLDOMElement* sp = FindChildElementByLocalName(placed.qualifyingProperties, u"SignedProperties");
    const std::string id = U8(sp->GetAttribute(u"Id"));
    EXPECT_EQ(id.rfind("SignedProperties-", 0), 0u) << id;
    ASSERT_NE(sig.SignedInfo()->SigPropRef(), nullptr);
    EXPECT_EQ(U8(sig.SignedInfo()->SigPropRef()->URI()), "#" + id);
    EXPECT_EQ(sig.SignedInfo()->SigPropRef()->DigestValue().size(), 20u);
    // No own qualifying properties: the signature's Id is left to the caller.
    EXPECT_TRUE(sig.ID().empty());
}

// Exactly one SignedProperties must be reachable: one here and one referenced is too many, a
// referenced QualifyingProperties without them (and none here) too few.
TEST(QualifyingPropertiesReference, SignedPropertiesMustExistOnce) {
    Placed placed = PlaceQualifyingProperties("SP-fuera");
    TVrXAdESSigner own;
    own.SetXAdESVersion(XAdES_v1_3_2);
    own.Generate(XAdES_EPES);
    auto* ref = new TVrXMLQualifyingPropertiesReference(XAdES_v1_3_2);
    ref->QualifyingProperties = placed.qualifyingProperties;
    own.QualifyingPropertiesReferences().Add(ref);
    TVrXMLSignature twice;
    twice.SetQualifyingProperties(own.GetQualifyingPropertiesIntf());
    twice.SetQualifyingPropertiesReferences(own.GetQualifyingPropertiesReferencesIntf());
    EXPECT_EQ(Code([&] { twice.SetSignaturePropertiesReference(false, nullptr, nullptr); }), 725788);

    TVrXMLDOMElement* sp = FindChildElementByLocalName(placed.qualifyingProperties, u"SignedProperties");
    placed.qualifyingProperties->RemoveChild(sp);
    TVrXAdESSigner none;
    auto* bare = new TVrXMLQualifyingPropertiesReference(XAdES_v1_3_2);
    bare->QualifyingProperties = placed.qualifyingProperties;
    none.QualifyingPropertiesReferences().Add(bare);
    TVrXMLSignature missing;
    missing.SetQualifyingPropertiesReferences(none.GetQualifyingPropertiesReferencesIntf());
    EXPECT_EQ(Code([&] { missing.SetSignaturePropertiesReference(false, nullptr, nullptr); }), 725789);
}
