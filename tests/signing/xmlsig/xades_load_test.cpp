// Reading XAdES signatures back: what the signing library writes loads into the property tree with the
// values it was written with, saves again to the same canonical form and still verifies.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "signing/include/vx_signing.h"
#include "signing/xml/xml_utils.h"
#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"
#include "signing/xmlsig/xades/xades_countersignature.h"
#include "signing/xmlsig/xades/xades_properties.h"
#include "signing/xmlsig/xades/xades_signer.h"
#include "xmlsig_test_util.h"

using namespace vr;
using xstest::U16;
using xstest::U8;

namespace {

// The literal is split after \xB1 and \xAD because a hex escape takes in every hex digit that
// follows it: unsplit, the "ada" of "adas" would be read as part of the escape. The bytes spell
// the accented letters in UTF-8, as the XML declaration promises.
const std::string kInvoice =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<fe:Facturae xmlns:fe=\"http://www.facturae.gob.es/formato/Versiones/Facturaev3_2_2.xml\">\n"
    "  <Parties><SellerParty><Name>Ca\xC3\xB1"
    "adas &amp; C\xC3\xAD"
    "a, S.L.</Name></SellerParty></Parties>\n"
    "</fe:Facturae>\n";

// Copies the bytes one for one with no change of encoding, so the parser gets the UTF-8 as it
// stands.
std::string ReadText(const std::string& path) {
    const vxtest::Bytes b = vxtest::ReadFile(path);
    return std::string(b.begin(), b.end());
}

// Signs the invoice with the signing library, as the program does.
std::string SignedInvoice() {
    // The initializer of this static runs once per process, so the tests that call this share one
    // signed file. They must treat it as read-only and write their results under other names.
    static const std::string path = [] {
        const auto& pki = xstest::PKI();
        const std::string pem = vxtest::Path("xl-cert-and-key.pem");
        xstest::Shell("cat " + pki.cert + " " + pki.key + " > " + pem);
        const std::string in = vxtest::Path("xl-invoice.xml"), out = vxtest::Path("xl-invoice-signed.xml");
        vxtest::WriteText(in, kInvoice);
        // RTLD_NOW resolves the library's functions here, so a missing one shows at load and not
        // halfway through signing. RTLD_LOCAL keeps its symbols out of later lookups, which is why
        // the entry point is fetched with dlsym.
        void* h = ::dlopen(VX_XADES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr);
        auto sign = reinterpret_cast<VxSignXMLFn>(::dlsym(h, "VxSignXML"));
        // The strings are named locals so that the pointers from c_str() stay valid for the whole
        // call.
        const String c = U16(pem), p, i = U16(in), o = U16(out);
        // Zero means success. The check is an EXPECT because a gtest ASSERT returns no value and
        // cannot be used in a lambda that returns a string.
        EXPECT_EQ(sign(c.c_str(), p.c_str(), i.c_str(), o.c_str()), 0);
        ::dlclose(h);
        return out;
    }();
    return path;
}

// An XPath starting with // searches from the document root, whichever node is passed in. The
// first match is returned, so once a counter-signature is nested inside, the outer signature is
// still the one found. The result is null when there is none; otherwise it points into the
// document's tree and is not the caller's to free.
TVrXMLDOMElement* Signature(TVrXMLDOMNode* node) {
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(node, u"//ds:Signature", &map));
    return set->GetCount() > 0 ? static_cast<TVrXMLDOMElement*>(set->GetNode(0)) : nullptr;
}

String Text(TVrXMLDOMNode* node, const String& xpath) {
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    map.AddNamespace(u"x", u"http://uri.etsi.org/01903/v1.3.2#");
    TVrXPathExpression e(u"string(" + xpath + u")", &map);
    return e.Evaluate(node).string;
}

}  // namespace

TEST(XAdESLoad, SignedInvoiceReadsBackTheValuesWritten) {
    // Called before the first LoadFromXML and repeated in each test, so that a test run alone does
    // not lean on another one.
    RegisterXAdESLoading();
    auto doc = xstest::Load(ReadText(SignedInvoice()));
    TVrXMLDOMElement* el = Signature(doc.get());
    ASSERT_NE(el, nullptr);
    TVrXMLSignature sig;
    sig.LoadFromXML(el);
    // The signature hands out its properties through a more general type. The cast gives null both
    // when nothing was loaded and when the object is of another class, so the ASSERT below covers
    // both.
    auto* qp = dynamic_cast<TVrXMLQualifyingProperties*>(sig.QualifyingProperties());
    ASSERT_NE(qp, nullptr);
    EXPECT_EQ(qp->XAdESVersion(), XAdES_v1_3_2);
    EXPECT_EQ(U8(qp->XAdESPrefix()), "etsi");
    EXPECT_EQ(U8(qp->Target()), "#" + U8(sig.ID()));
    // The Object that held them is not kept as an object of its own.
    EXPECT_EQ(sig.Objects()->Count(), 0);
    // The signed-properties reference is the signature's own again, not one of the other references.
    ASSERT_NE(sig.SignedInfo()->SigPropRef(), nullptr);
    EXPECT_EQ(sig.SignedInfo()->References()->Count(), 2);
    // This link is what puts the properties under the signature: the reference has to name the Id
    // of the SignedProperties element that was loaded.
    EXPECT_EQ(U8(sig.SignedInfo()->SigPropRef()->URI()), "#" + U8(qp->SignedProperties()->ID()));

    // The signing time differs from run to run, so it and the certificate values are compared with
    // the text that XPath finds in the same document. Values that stay fixed, such as the policy
    // description, are compared with literals.
    TVrXMLSignedSignatureProperties* ssp = qp->SignedProperties()->SignedSignatureProperties();
    EXPECT_EQ(ssp->SignedTime(), Text(el, u"//x:SigningTime"));
    ASSERT_EQ(ssp->SigningCertificate().Count(), 1);
    TVrXMLCertID* cert = ssp->SigningCertificate().GetCertID(0);
    EXPECT_EQ(U8(FormatRDN(cert->IssuerSerial().IssuerRDN())), U8(Text(el, u"//x:IssuerSerial/ds:X509IssuerName")));
    // The tree holds the serial number as bytes while the XML holds a decimal integer, so the
    // bytes are turned into number text before the two are compared.
    EXPECT_EQ(U8(ConvertBinaryToBigInt(cert->IssuerSerial().SerialNumber(), true)),
              U8(Text(el, u"//x:IssuerSerial/ds:X509SerialNumber")));
    EXPECT_EQ(U8(ConvertToBase64String(cert->CertDigest().DigestValue())),
              U8(Text(el, u"//x:CertDigest/ds:DigestValue")));
    TVrXMLSignaturePolicyIdentifier& pol = ssp->SignaturePolicyIdentifier();
    EXPECT_FALSE(pol.SignaturePolicyImplied());
    EXPECT_EQ(pol.GetSignaturePolicyId()->SigPolicyId().Identifier, Text(el, u"//x:SigPolicyId/x:Identifier"));
    EXPECT_EQ(U8(pol.GetSignaturePolicyId()->SigPolicyId().Description), "Pol\xC3\xADtica de Firma FacturaE v3.1");
    EXPECT_EQ(U8(ConvertToBase64String(pol.GetSignaturePolicyId()->SigPolicyHash().DigestValue())),
              "Ohixl6upD6av8N7pEvDABhEL6hM=");
    ASSERT_EQ(ssp->SignerRole()->ClaimedRoles().Count(), 1);
    // A claimed role holds arbitrary XML, so the tree keeps it as a node. Searching for ">emisor<"
    // requires the word to be the whole text of an element, whatever that element's name or
    // prefix.
    EXPECT_EQ(
        U8(ssp->SignerRole()->ClaimedRoles().GetItem(0)->Value()->GetOuterXML()).find(">emisor<") != std::string::npos,
        true);
    TVrXMLSignedDataObjectProperties* sdop = qp->SignedProperties()->SignedDataObjectProperties();
    ASSERT_EQ(sdop->DataObjectFormats().Count(), 1);
    TVrXMLDataObjectFormat* f = sdop->DataObjectFormats().GetDataObjectFormat(0);
    EXPECT_EQ(U8(f->MimeType), "text/xml");
    EXPECT_EQ(U8(f->Description), "Factura electr\xC3\xB3nica");
    // ObjectReference names the Id of a Reference in SignedInfo, not the URI of the signed data.
    // The check therefore also needs the invoice's reference to stay first in the list.
    EXPECT_EQ(U8(f->ObjectReference), "#" + U8(sig.SignedInfo()->References()->GetReference(0)->ID()));
}

TEST(XAdESLoad, SignedInvoiceSavesBackUnchangedAndVerifies) {
    RegisterXAdESLoading();
    const auto& pki = xstest::PKI();
    const std::string original = SignedInvoice();
    auto doc = xstest::Load(ReadText(original));
    TVrXMLDOMElement* el = Signature(doc.get());
    TVrXMLSignature sig;
    sig.LoadFromXML(el);
    TVrXMLDOMElement* saved = sig.SaveToXML(doc.get());
    // The old element marks the place for the new one, so the insertion must come before the
    // removal. After RemoveChild the pointer el must not be used again.
    el->ParentNode()->InsertBefore(saved, el);
    el->ParentNode()->RemoveChild(el);  // frees it
    const std::string again = vxtest::Path("xl-invoice-again.xml");
    vxtest::WriteText(again, xstest::Save(*doc));
    int rc = 0;
    std::string log = xstest::Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) +
                                        "/tests/signing/xmlsig/signature_c14n.py " + original + " " + again,
                                    &rc);
    EXPECT_EQ(rc, 0) << log;
    // No key is set and nothing is signed again in this test, so the SignatureValue read from the
    // file must still match. That works only if loading and saving left the digested content as it
    // was.
    EXPECT_TRUE(xstest::XmlsecVerifies(again, pki.pub, &log)) << log;
    log = xstest::Shell(
        "/usr/bin/python3 " + xstest::VerifierScript() + " " + again + " " + pki.pub + " " + pki.cert + " " + pki.key,
        &rc);
    EXPECT_EQ(rc, 0) << log;
}

TEST(XAdESLoad, PropertiesOfOtherVersionsAndBadTreesLoadAsTheirNamespaceSays) {
    RegisterXAdESLoading();
    const std::string ds = "http://www.w3.org/2000/09/xmldsig#";
    // Builds a signature with a single Object and neither SignedInfo nor SignatureValue, which is
    // enough because loading does not verify. The prefix is "q" whatever the version, so only the
    // namespace can tell versions apart: with ".../v1.2.2#" the result must be XAdES_v1_2_2.
    auto wrap = [&](const std::string& ns, const std::string& inner) {
        return "<ds:Signature xmlns:ds=\"" + ds + "\" Id=\"s\"><ds:Object><q:QualifyingProperties xmlns:q=\"" + ns +
               "\" Target=\"#s\">" + inner + "</q:QualifyingProperties></ds:Object></ds:Signature>";
    };
    {
        // 1.2.2: the signed data-object properties keep their Id; an implied policy has no id.
        auto doc = xstest::Load(wrap("http://uri.etsi.org/01903/v1.2.2#",
                                     "<q:SignedProperties Id=\"sp\"><q:SignedSignatureProperties><q:SigningTime>"
                                     "2026-12-17T08:00:00Z</q:SigningTime><q:SignaturePolicyIdentifier>"
                                     "<q:SignaturePolicyImplied/></q:SignaturePolicyIdentifier>"
                                     "</q:SignedSignatureProperties><q:SignedDataObjectProperties Id=\"d\"/>"
                                     "</q:SignedProperties><q:UnsignedProperties><q:UnsignedSignatureProperties>"
                                     "<q:SignatureTimeStamp><q:EncapsulatedTimeStamp>AAAA</q:EncapsulatedTimeStamp>"
                                     "</q:SignatureTimeStamp></q:UnsignedSignatureProperties></q:UnsignedProperties>"));
        TVrXMLSignature sig;
        sig.LoadFromXML(doc->DocumentElement());
        auto* qp = dynamic_cast<TVrXMLQualifyingProperties*>(sig.QualifyingProperties());
        ASSERT_NE(qp, nullptr);
        EXPECT_EQ(qp->XAdESVersion(), XAdES_v1_2_2);
        EXPECT_EQ(U8(qp->SignedProperties()->SignedDataObjectProperties()->ID()), "d");
        EXPECT_TRUE(
            qp->SignedProperties()->SignedSignatureProperties()->SignaturePolicyIdentifier().SignaturePolicyImplied());
        // A signature time stamp read is kept and written back; it gives the form XAdES-T.
        TVrXMLUnsignedSignatureProperties* usp = qp->UnsignedProperties()->UnsignedSignatureProperties();
        EXPECT_FALSE(usp->IsEmpty());
        EXPECT_EQ(usp->XAdESForm(), XAdES_T);
        // The saved element is never attached to the document, so the unique_ptr has to free it.
        // Declaring the document first means it is destroyed last, after the element made for it.
        TVrXMLDOMDocument out;
        std::unique_ptr<TVrXMLDOMElement> e(usp->SaveToXML(&out, nullptr));
        EXPECT_NE(U8(e->GetOuterXML()).find("EncapsulatedTimeStamp"), std::string::npos);
    }
    {
        // A second QualifyingProperties in another Object is refused.
        const std::string qp =
            "<q:QualifyingProperties xmlns:q=\"http://uri.etsi.org/01903/v1.3.2#\" Target=\"#s\">"
            "<q:SignedProperties Id=\"a\"/></q:QualifyingProperties>";
        auto doc = xstest::Load("<ds:Signature xmlns:ds=\"" + ds + "\" Id=\"s\"><ds:Object>" + qp +
                                "</ds:Object><ds:Object>" + qp + "</ds:Object></ds:Signature>");
        TVrXMLSignature sig;
        // ADD_FAILURE is reached only if the load returns normally. The try block is written out,
        // instead of using EXPECT_THROW, so that the error code can be checked too; an exception
        // of another type is not caught here and fails the test.
        try {
            sig.LoadFromXML(doc->DocumentElement());
            ADD_FAILURE() << "two QualifyingProperties loaded";
        } catch (const EVrXMLSecurityError& e) {
            EXPECT_EQ(e.ErrorCode(), 725787);
        }
    }
    {
        // An unknown child of the signed data-object properties is an error.
        auto doc = xstest::Load(wrap("http://uri.etsi.org/01903/v1.3.2#",
                                     "<q:SignedProperties><q:SignedDataObjectProperties><q:Other/>"
                                     "</q:SignedDataObjectProperties></q:SignedProperties>"));
        TVrXMLSignature sig;
        try {
            sig.LoadFromXML(doc->DocumentElement());
            ADD_FAILURE() << "unknown child loaded";
        } catch (const EVrXMLAdESError& e) {
            EXPECT_EQ(e.ErrorCode(), 725009);
        }
    }
}

TEST(XAdESLoad, CounterSignatureOnASignedInvoiceVerifiesWithTheOuterOne) {
    RegisterXAdESLoading();
    const auto& pki = xstest::PKI();
    auto doc = xstest::Load(ReadText(SignedInvoice()));
    TVrXMLSignature outer;
    outer.LoadFromXML(Signature(doc.get()));
    // The counter-signer holds a key of its own.
    const std::string counterKey = vxtest::Path("counter-key.pem"), counterPub = vxtest::Path("counter-pub.pem");
    xstest::Shell("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + counterKey +
                  " 2>/dev/null && openssl pkey -in " + counterKey + " -pubout -out " + counterPub);
    TVrXMLKeyInfoRSAData keyData;
    keyData.RSAKeyMaterial()->Assign(xstest::LoadKey(counterKey).get());
    TVrXMLSigner counter;
    // The signer is given the address of keyData, which is declared before it and so outlives it.
    counter.SetKeyData(&keyData);
    counter.SetSignatureMethod(xsmRSA_SHA256);
    // The new signature goes into the document that outer was loaded from, which is why saving doc
    // further down writes it out. The returned pointer belongs to that tree and is not freed here.
    TVrXMLDOMElement* inner = AddCounterSignature(outer, counter);
    ASSERT_NE(inner, nullptr);
    // A processor holding the tree sees the new property once it reloads them.
    TVrXAdESSigner processor;
    auto* tree = dynamic_cast<TVrXMLQualifyingProperties*>(outer.QualifyingProperties());
    processor.SetQualifyingProperties(tree);
    // Still empty, because the counter-signature was added to the XML and not to the properties
    // already loaded. The reload reads the XML again and brings the count to 1.
    EXPECT_TRUE(tree->UnsignedProperties()->UnsignedSignatureProperties()->IsEmpty());
    processor.ReloadUnsignedSignatureProperties();
    EXPECT_EQ(tree->UnsignedProperties()->UnsignedSignatureProperties()->CounterSignatures().Count(), 1);
    // Detaches the processor from the tree, which came from outer and stays in use there.
    processor.SetQualifyingProperties(nullptr);
    const std::string valueId = U8(outer.SignatureValue()->ID());
    // A result of 0 from rfind with position 0 means that the string starts with this prefix. The
    // counter-signature refers to the SignatureValue by Id, so that element must have one.
    EXPECT_EQ(valueId.rfind("SignatureValue-", 0), 0u);
    const std::string out = vxtest::Path("xl-countersigned.xml");
    vxtest::WriteText(out, xstest::Save(*doc));
    int rc = 0;
    std::string log;
    // The outer signature must still hold with the counter-signature inside it, since unsigned
    // properties lie outside what it digests.
    EXPECT_TRUE(xstest::XmlsecVerifies(out, pki.pub, &log)) << log;
    // Without a DTD, xmlsec1 does not know which attributes are IDs, so --id-attr declares Id on
    // SignatureValue; otherwise the "#SignatureValue-..." reference could not be resolved. The
    // --node-xpath option selects the nested signature in place of the outer one.
    log = xstest::Shell("xmlsec1 --verify --enabled-key-data key-name --pubkey-pem " + counterPub +
                            " --id-attr:Id http://www.w3.org/2000/09/xmldsig#:SignatureValue --node-xpath "
                            "\"//*[local-name()='CounterSignature']/*[local-name()='Signature']\" " +
                            out,
                        &rc);
    EXPECT_EQ(rc, 0) << log;
    // Checks in the log that exactly one reference was processed and found good, which the exit
    // status alone does not show.
    EXPECT_NE(log.find("SignedInfo References (ok/all): 1/1"), std::string::npos) << log;
    log = xstest::Shell("/usr/bin/python3 " + xstest::VerifierScript() + " --countersigned " + out + " " + pki.pub +
                            " " + pki.cert + " " + pki.key,
                        &rc);
    EXPECT_EQ(rc, 0) << log;
    // Read back: the outer signature keeps the counter-signature among its unsigned properties.
    auto again = xstest::Load(ReadText(out));
    TVrXMLSignature reread;
    reread.LoadFromXML(Signature(again.get()));
    auto* qp = dynamic_cast<TVrXMLQualifyingProperties*>(reread.QualifyingProperties());
    ASSERT_NE(qp, nullptr);
    TVrXMLUnsignedSignatureProperties* usp = qp->UnsignedProperties()->UnsignedSignatureProperties();
    ASSERT_EQ(usp->CounterSignatures().Count(), 1);
    TVrXMLCounterSignature& cs = *usp->CounterSignatures().GetCounterSignature(0);
    ASSERT_EQ(cs.Signature()->SignedInfo()->References()->Count(), 1);
    // What is counter-signed is the outer SignatureValue, so the URI is "#" followed by the Id
    // noted before saving.
    EXPECT_EQ(U8(cs.Signature()->SignedInfo()->References()->GetReference(0)->URI()), "#" + valueId);
    // This type URI has no version part, unlike the namespace ending in "v1.3.2#", so it must not
    // be built from the namespace.
    EXPECT_EQ(U8(cs.Signature()->SignedInfo()->References()->GetReference(0)->RefType()),
              "http://uri.etsi.org/01903#CountersignedSignature");
}
