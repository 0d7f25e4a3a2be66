// Validation data among the unsigned signature properties: references to and values of certificates,
// CRLs and OCSP responses that openssl made, the form a signature holding them has reached, and the
// rules of each element.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "signing/include/vx_signing.h"
#include "signing/xml/xml_utils.h"
#include "signing/xml/xpath/xml_xpath.h"
#include "signing/xmlsig/dsig/xmlsig_rdn.h"
#include "signing/xmlsig/dsig/xmlsig_signature.h"
#include "signing/xmlsig/xades/xades_properties.h"
#include "xmlsig_test_util.h"

using namespace vr;
using xstest::U16;
using xstest::U8;

namespace {

// Checks that validation data in the unsigned properties is made, read, matched and written back
// correctly. MakeValidationData has openssl fill a directory once, and it must run before the
// loaders or Info are used. CRL, OCSP and Cert read those files with the library, while Info gets
// the same facts from a python script, so two independent readings are compared. Other tests write
// small XML by hand, load it, and compare canonical text or the number that Code takes from an
// exception. One test follows the whole path from a signed invoice through added data, loading,
// matching and saving to a verification by xmlsec1.
const std::string kDS = "http://www.w3.org/2000/09/xmldsig#";
const std::string kV111 = "http://uri.etsi.org/01903/v1.1.1#";
const std::string kV122 = "http://uri.etsi.org/01903/v1.2.2#";
const std::string kV132 = "http://uri.etsi.org/01903/v1.3.2#";
const std::string kV141 = "http://uri.etsi.org/01903/v1.4.1#";

std::string Dir() { return vxtest::Path("validation"); }
std::string File(const std::string& name) { return Dir() + "/" + name; }
// This function takes the name Bytes within this file, which is why the type is written
// vxtest::Bytes where it is needed below.
ByteArray Bytes(const std::string& name) { return vxtest::ReadFile(File(name)); }

// A CA with an end-entity certificate, an unrelated CA, two CRLs with numbers and one without
// (openssl ca -gencrl), and OCSP responses with the responder by name and by key (openssl ocsp).
void MakeValidationData() {
    // The static local runs the lambda on the first call only, so tests can each ask for the data
    // without paying for new keys. It gives true even when the script fails: the failure is
    // reported once, in the first test that asked, and later tests go on with the files that
    // exist.
    static const bool made = [] {
        // The crlnumber file is read as hexadecimal: 1000 makes crl.der number 4096, and openssl
        // then raises it, so crl2.der gets 4097. In the loop each word is output:config;
        // crl-nonumber:nonumber thus reads nonumber.cnf, from which grep removed the crlnumber
        // line. The order matters, since the responses need the request, and the request needs
        // both certificates. With set -e the first failing command ends the script.
        const std::string script =
            "set -e; mkdir -p " + Dir() + "; cd " + Dir() +
            "\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 "
            "-subj '/C=ES/O=Autoridad de Pruebas/CN=CA de pruebas'\n"
            "openssl req -newkey rsa:2048 -nodes -keyout ee.key -out ee.csr -subj '/C=ES/O=Ejemplo/CN=Firmante'\n"
            "openssl x509 -req -in ee.csr -CA ca.pem -CAkey ca.key -set_serial 4097 -days 30 -out ee.pem\n"
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.pem -days 30 "
            "-subj '/C=ES/O=Otra/CN=Otra CA'\n"
            ": > index.txt; echo 1000 > crlnumber\n"
            "printf '[ca]\\ndefault_ca=d\\n[d]\\ndatabase=index.txt\\ncrlnumber=crlnumber\\ncertificate=ca.pem\\n"
            "private_key=ca.key\\ndefault_md=sha256\\ndefault_crl_days=30\\n' > ca.cnf\n"
            "grep -v crlnumber ca.cnf > nonumber.cnf\n"
            "for c in crl:ca crl2:ca crl-nonumber:nonumber; do\n"
            "  openssl ca -config ${c#*:}.cnf -gencrl -out ${c%:*}.pem\n"
            "  openssl crl -in ${c%:*}.pem -outform DER -out ${c%:*}.der\n"
            "done\n"
            "openssl ocsp -issuer ca.pem -cert ee.pem -no_nonce -reqout req.der\n"
            "openssl ocsp -index index.txt -CA ca.pem -rsigner ca.pem -rkey ca.key -reqin req.der -respout ocsp.der "
            "-ndays 1\n"
            "openssl ocsp -index index.txt -CA ca.pem -rsigner ca.pem -rkey ca.key -reqin req.der -respout ocspkey.der "
            "-ndays 1 -resp_key_id\n"
            "for c in ca ee other; do openssl x509 -in $c.pem -outform DER -out $c.der; done\n";
        vxtest::WriteText(vxtest::Path("make-validation.sh"), script);
        int rc = 0;
        const std::string log = xstest::Shell("bash " + vxtest::Path("make-validation.sh") + " >/dev/null", &rc);
        EXPECT_EQ(rc, 0) << log;
        return true;
    }();
    (void)made;
}

std::string Script() { return std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/xades_validation_docs.py"; }

// "name=value" fields printed by the python side for one file.
std::string Info(const std::string& file, const std::string& field) {
    // The script runs once, at the first question about any file, and its whole output is kept.
    // The data must be complete by then, as files made later would not be seen.
    static const std::string info = xstest::Shell("/usr/bin/python3 " + Script() + " info " + Dir());
    // The blank after the name belongs to the search: it ties the match to the end of the file
    // name.
    const size_t line = info.find(file + " ");
    EXPECT_NE(line, std::string::npos) << info;
    const std::string text = info.substr(line, info.find('\n', line) - line);
    // The two extra characters are the blank before the field and the equals sign after it. For
    // number, the value starts 6 + 2 = 8 characters after the match.
    const size_t start = text.find(" " + field + "=") + field.size() + 2;
    // The names hold blanks: a field runs up to the next field.
    size_t next = text.size();
    // The nearest following field ends the value; for the last field on the line, next stays at
    // the end of the text. A field newly printed by the script must be added here, or it would be
    // read as part of the value before it.
    for (const char* f : {" name=", " key=", " produced=", " issuer=", " time=", " number="}) {
        const size_t p = text.find(f, start);
        if (p != std::string::npos && p < next) next = p;
    }
    return text.substr(start, next - start);
}

// The three loaders report failure in different ways: a CRL gives a code with 0 for success, an
// OCSP response raises, and a certificate gives a bool.
std::unique_ptr<TVrCertificateRevocationList> CRL(const std::string& name) {
    const ByteArray der = Bytes(name);
    auto crl = std::make_unique<TVrCertificateRevocationList>();
    EXPECT_EQ(crl->LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0) << name;
    return crl;
}

std::unique_ptr<TVrOCSPResponse> OCSP(const std::string& name) {
    auto r = std::make_unique<TVrOCSPResponse>();
    // Load is used and not LoadFromBuffer, because only Load insists that the bytes are an OCSP
    // response.
    r->Load(Bytes(name));
    return r;
}

std::unique_ptr<TVrXMLDERCertificate> Cert(const std::string& name) {
    auto c = std::make_unique<TVrXMLDERCertificate>();
    EXPECT_TRUE(c->LoadFromBuffer(Bytes(name)));
    return c;
}

// The XML time of a python "YYYY-MM-DDThh:mm:ssZ" text, as this library writes it.
std::string XmlTime(const std::string& text) { return text.substr(0, 19) + ".000Z"; }

// One exception type covers the XAdES, signature and OCSP errors checked here. A result of 0 means
// that nothing was raised, and exceptions of other types pass through and fail the test.
template <class F>
int32_t Code(F f) {
    try {
        f();
    } catch (const EVozavaRavazudeError& e) {
        return e.ErrorCode();
    }
    return 0;
}

// The prefix q stands for the version under test and n for 1.4.1, whatever ns is, so a case can
// mix both. Text in attrs must begin with a blank, as in the Id case below, because it is put
// directly after the last namespace declaration.
std::unique_ptr<TVrXMLDOMDocument> USPDocument(const std::string& ns, const std::string& inner,
                                               const std::string& attrs = "") {
    return xstest::Load("<q:UnsignedSignatureProperties xmlns:q=\"" + ns + "\" xmlns:n=\"" + kV141 + "\" xmlns:ds=\"" +
                        kDS + "\"" + attrs + ">" + inner + "</q:UnsignedSignatureProperties>");
}

std::string Canonical(TVrXMLDOMElement* e) { return U8(e->GetOuterXMLCanonical(xcmCanon)); }

// Saves the element into the document it was read from, so that the canonical forms compare.
std::string SavedCanonical(TVrXMLAdESElement& element, TVrXMLDOMDocument& doc) {
    TVrXMLDOMElement* saved = element.SaveToXML(&doc, nullptr);
    // Under the root the element sees the same namespace declarations as the one that was read. It
    // is taken out again after the text is made, so the document is left as it was and can be
    // compared next.
    doc.DocumentElement()->AppendChild(saved);
    const std::string text = Canonical(saved);
    doc.DocumentElement()->RemoveChild(saved);
    return text;
}

std::string SignedInvoice() {
    const auto& pki = xstest::PKI();
    const std::string pem = vxtest::Path("xv-cert-and-key.pem");
    // The signing call takes one PEM file, so certificate and key are joined first.
    xstest::Shell("cat " + pki.cert + " " + pki.key + " > " + pem);
    const std::string in = vxtest::Path("xv-invoice.xml"), out = vxtest::Path("xv-invoice-signed.xml");
    vxtest::WriteText(in,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fe:Facturae xmlns:fe=\"urn:factura\">"
                      "<Importe>121.00</Importe></fe:Facturae>\n");
    // The signature comes from the built shared library through its C entry point, not from the
    // classes linked into this test. RTLD_LOCAL keeps its symbols from being used to resolve those
    // of libraries loaded later.
    void* h = ::dlopen(VX_XADES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(h, nullptr);
    // The name lookup checks no types: VxSignXMLFn from the header must agree with the function
    // the library exports.
    auto sign = reinterpret_cast<VxSignXMLFn>(::dlsym(h, "VxSignXML"));
    // The UTF-16 strings are named variables because their c_str pointers must stay valid
    // throughout the call.
    const String c = U16(pem), p, i = U16(in), o = U16(out);
    EXPECT_EQ(sign(c.c_str(), p.c_str(), i.c_str(), o.c_str()), 0);
    ::dlclose(h);
    return out;
}

TVrXMLDOMElement* FirstSignature(TVrXMLDOMNode* node) {
    TVrXMLNamespaceMap map;
    map.AddNamespace(u"ds", kXMLDSigNamespaceURI);
    // The node set is freed on return, but the node belongs to the document, so the result is good
    // for as long as the document is. The search covers descendants at any depth, and null means
    // that no signature was found.
    std::unique_ptr<TVrXMLNodeSet> set(SelectNodes(node, u"//ds:Signature", &map));
    return set->GetCount() > 0 ? static_cast<TVrXMLDOMElement*>(set->GetNode(0)) : nullptr;
}

}  // namespace

TEST(XAdESValidation, CRLAndOCSPObjectsReadWhatOpensslWrote) {
    MakeValidationData();
    auto crl = CRL("crl.der");
    EXPECT_TRUE(crl->Extensions().CRLNumber.Present);
    EXPECT_EQ(std::to_string(crl->Number()), Info("crl.der", "number"));
    // Both lists were made with the same counter file, one after the other, hence the difference
    // of exactly one.
    EXPECT_EQ(CRL("crl2.der")->Number(), crl->Number() + 1);
    EXPECT_FALSE(CRL("crl-nonumber.der")->Extensions().CRLNumber.Present);
    // Number gives 0 for a list without the extension. Present is what tells this apart from a
    // list really numbered 0.
    EXPECT_EQ(CRL("crl-nonumber.der")->Number(), 0);
    EXPECT_EQ(U8(FormatRDN(*crl->Issuer())), Info("crl.der", "issuer"));

    auto byName = OCSP("ocsp.der"), byKey = OCSP("ocspkey.der");
    EXPECT_EQ(U8(FormatRDN(*byName->ResponderID().Name)), Info("ocsp.der", "name"));
    EXPECT_TRUE(byName->ResponderID().SHA1KeyHash.empty());
    // A responder is named in one of two ways. The one not used is left empty, not null: no key
    // hash with a name, and a name of zero parts with a key.
    EXPECT_EQ(byKey->ResponderID().Name->GetCount(), 0);
    EXPECT_EQ(U8(ConvertToBase64String(byKey->ResponderID().SHA1KeyHash)), Info("ocspkey.der", "key"));
    EXPECT_EQ(U8(DateTimeToXMLString(byName->ProducedAt())), XmlTime(Info("ocsp.der", "produced")));
    // Load refuses what is no response; the raw form keeps any one DER element.
    TVrOCSPResponse r;
    const ByteArray crlBytes = Bytes("crl.der");
    EXPECT_EQ(Code([&] { r.Load(crlBytes); }), kOCSPErrorInvalidResponse);
    EXPECT_TRUE(r.Encoded().empty());
    // The outer element announces three bytes of content and only two follow, so a cut response is
    // refused with the same code as a wrong kind of data.
    EXPECT_EQ(Code([&] { r.Load(ByteArray{0x30, 0x03, 0x0A, 0x01}); }), kOCSPErrorInvalidResponse);
    EXPECT_EQ(r.LoadFromBuffer(crlBytes.data(), static_cast<int32_t>(crlBytes.size())), 0);
    // A response without response bytes (here "unauthorized") is a response, with nothing to read.
    r.Load(ByteArray{0x30, 0x03, 0x0A, 0x01, 0x06});
    // The object held the bytes of a CRL just before. The time is 0.0, so nothing from an earlier
    // load shows through.
    EXPECT_EQ(r.ProducedAt(), 0.0);
}

TEST(XAdESValidation, ReferencesMadeFromTheDataMatchThemAndNothingElse) {
    MakeValidationData();
    auto crl = CRL("crl.der"), crl2 = CRL("crl2.der"), noNumber = CRL("crl-nonumber.der");
    TVrXMLCRLRefs crls;
    EXPECT_EQ(crls.AddCRL(nullptr, XAdES_v1_3_2), -1);
    // The result is the index of the new reference. The null above took no place, so the first
    // list is 0 and the next is 1.
    ASSERT_EQ(crls.AddCRL(crl.get(), xdmSHA256, XAdES_v1_3_2), 0);
    ASSERT_EQ(crls.AddCRL(noNumber.get(), XAdES_v1_3_2), 1);
    TVrXMLCRLRef* ref = crls.GetCRLRef(0);
    EXPECT_EQ(U8(ref->CRLIdentifier()->Issuer), Info("crl.der", "issuer"));
    EXPECT_EQ(U8(ref->CRLIdentifier()->IssueTime), XmlTime(Info("crl.der", "time")));
    EXPECT_EQ(std::to_string(ref->CRLIdentifier()->Number), Info("crl.der", "number"));
    EXPECT_TRUE(ref->IsMatch(crl.get()));
    // The second list has the same issuer as the first but another number and other bytes, so a
    // matching issuer is not enough either.
    EXPECT_FALSE(ref->IsMatch(crl2.get()));
    EXPECT_FALSE(ref->IsMatch(nullptr));
    EXPECT_TRUE(crls.GetCRLRef(1)->IsMatch(noNumber.get()));
    // Here 0 is copied from a list that has no number. It still counts as a number when the
    // identifier is saved, as the rules test below shows for a Number of 0.
    EXPECT_EQ(crls.GetCRLRef(1)->CRLIdentifier()->Number, 0);
    // The digest alone does not do: the identifier must name the list's issuer.
    ref->CRLIdentifier()->Issuer = u"CN=Otra CA, O=Otra, C=ES";
    EXPECT_FALSE(ref->IsMatch(crl.get()));

    auto byName = OCSP("ocsp.der"), byKey = OCSP("ocspkey.der");
    TVrXMLOCSPRefs ocsps;
    EXPECT_EQ(ocsps.AddOCSP(nullptr, false, XAdES_v1_3_2), -1);
    // The indexes used below follow the order of these four calls: 0 and 1 come from the response
    // by name, 2 and 3 from the one by key.
    ocsps.AddOCSP(byName.get(), false, XAdES_v1_3_2);
    ocsps.AddOCSP(byName.get(), true, XAdES_v1_3_2);  // no key to prefer: still the name
    // The flag only states a preference. This response carries a key and no name, so the reference
    // must be by key even with false.
    ocsps.AddOCSP(byKey.get(), false, xdmSHA256, XAdES_v1_3_2);
    ocsps.AddOCSP(byKey.get(), true, XAdES_v1_2_2);
    for (int32_t i : {0, 1}) {
        EXPECT_EQ(U8(ocsps.GetOCSPRef(i)->OCSPIdentifier().ResponderID), Info("ocsp.der", "name"));
        EXPECT_EQ(ocsps.GetOCSPRef(i)->OCSPIdentifier().ResponderIDType(), xrtByName);
    }
    EXPECT_EQ(U8(ocsps.GetOCSPRef(2)->OCSPIdentifier().ResponderID), Info("ocspkey.der", "key"));
    EXPECT_EQ(ocsps.GetOCSPRef(2)->OCSPIdentifier().ResponderIDType(), xrtByKey);
    EXPECT_EQ(ocsps.GetOCSPRef(3)->OCSPIdentifier().ResponderIDType(), xrtByName);  // 1.2.2 has no type
    EXPECT_EQ(U8(ocsps.GetOCSPRef(0)->OCSPIdentifier().ProducedAt), XmlTime(Info("ocsp.der", "produced")));
    EXPECT_TRUE(ocsps.GetOCSPRef(0)->IsMatch(byName.get()));
    // Both responses answer the same request for the same certificate, yet their bytes differ, and
    // so do their digests.
    EXPECT_FALSE(ocsps.GetOCSPRef(0)->IsMatch(byKey.get()));
    EXPECT_TRUE(ocsps.GetOCSPRef(2)->IsMatch(byKey.get()));
    // The responder is not compared: a digest that matches is enough.
    ocsps.GetOCSPRef(2)->OCSPIdentifier().ResponderID = u"CN=Nadie";
    EXPECT_TRUE(ocsps.GetOCSPRef(2)->IsMatch(byKey.get()));
    EXPECT_FALSE(ocsps.GetOCSPRef(2)->IsMatch(nullptr));

    // The value lists carry the same bytes and give them back parsed.
    TVrXMLRevocationValues values(XAdES_v1_3_2);
    values.CRLValues().AddCRL(*crl, XAdES_v1_3_2);
    values.OCSPValues().AddOCSPResponse(*byKey, XAdES_v1_3_2);
    EXPECT_TRUE(values.CRLValues().CRLs(0)->SameCRL(crl.get(), true));
    // Two calls give the same pointer: the list object is parsed once and stays with the value, so
    // a caller must not free it.
    EXPECT_EQ(values.CRLValues().CRLs(0), values.CRLValues().CRLs(0));
    EXPECT_TRUE(values.OCSPValues().OCSPResponses(0)->EqualsTo(byKey.get()));
    // There is one value, so index 1 is past the end and raises; it does not give null.
    EXPECT_EQ(Code([&] { values.CRLValues().CRLs(1); }), 724995);
}

TEST(XAdESValidation, SignedInvoiceWithValidationDataLoadsAsXLAndSavesBackEqual) {
    // This comes before any signature is loaded, so that the qualifying properties inside it are
    // read as the XAdES class that the dynamic_cast below expects.
    RegisterXAdESLoading();
    MakeValidationData();
    const std::string original = vxtest::Path("xv-invoice-xl.xml");
    int rc = 0;
    std::string log =
        xstest::Shell("/usr/bin/python3 " + Script() + " " + SignedInvoice() + " " + original + " " + Dir(), &rc);
    // Everything after this reads the file that the script writes, so a failure has to end the
    // test here.
    ASSERT_EQ(rc, 0) << log;
    const vxtest::Bytes bytes = vxtest::ReadFile(original);
    auto doc = xstest::Load(std::string(bytes.begin(), bytes.end()));
    TVrXMLDOMElement* el = FirstSignature(doc.get());
    ASSERT_NE(el, nullptr);
    TVrXMLSignature sig;
    sig.LoadFromXML(el);
    auto* qp = dynamic_cast<TVrXMLQualifyingProperties*>(sig.QualifyingProperties());
    ASSERT_NE(qp, nullptr);
    TVrXMLUnsignedSignatureProperties* usp = qp->UnsignedProperties()->UnsignedSignatureProperties();
    // No form is set in this test: it is worked out from the certificate and revocation values
    // found on loading.
    EXPECT_EQ(usp->XAdESForm(), XAdES_X_L);
    EXPECT_FALSE(usp->IsEmpty());

    auto ca = Cert("ca.der"), ee = Cert("ee.der"), other = Cert("other.der");
    TVrXMLCertIDList& certs = usp->CompleteCertificateRefs()->CertRefs();
    ASSERT_EQ(certs.Count(), 2);
    EXPECT_EQ(U8(usp->CompleteCertificateRefs()->ID()), "CertRefs-1");
    EXPECT_TRUE(certs.GetCertID(0)->IsMatch(ca.get()));
    EXPECT_TRUE(certs.GetCertID(1)->IsMatch(ee.get()));
    EXPECT_FALSE(certs.GetCertID(1)->IsMatch(ca.get()));
    // HasCertificate gives an index, with -1 for a certificate that is not referenced, so its
    // result must not be used as a truth value: 0 is a hit.
    EXPECT_EQ(certs.HasCertificate(other.get()), -1);
    TVrXMLCompleteRevocationRefs* refs = usp->CompleteRevocationRefs();
    ASSERT_EQ(refs->CRLRefs().Count(), 1);
    ASSERT_EQ(refs->OCSPRefs().Count(), 1);
    EXPECT_EQ(U8(refs->CRLRefs().GetCRLRef(0)->CRLIdentifier()->URI), "http://ca.example/ca.crl");
    EXPECT_TRUE(refs->CRLRefs().GetCRLRef(0)->IsMatch(CRL("crl.der").get()));
    EXPECT_FALSE(refs->CRLRefs().GetCRLRef(0)->IsMatch(CRL("crl2.der").get()));
    EXPECT_TRUE(refs->OCSPRefs().GetOCSPRef(0)->IsMatch(OCSP("ocsp.der").get()));
    EXPECT_FALSE(refs->OCSPRefs().GetOCSPRef(0)->IsMatch(OCSP("ocspkey.der").get()));
    TVrXMLCertificateValues* cv = usp->CertificateValues();
    ASSERT_EQ(cv->EncapsulatedX509Certificates().Count(), 2);
    // References and values are separate elements that nothing links by itself. The digest shows
    // that entry 1 of one list stands for entry 1 of the other.
    EXPECT_TRUE(certs.GetCertID(1)->IsMatch(cv->EncapsulatedX509Certificates().Certificates(1)));
    TVrXMLRevocationValues* rv = usp->RevocationValues();
    EXPECT_EQ(U8(rv->ID()), "RV-1");
    EXPECT_TRUE(refs->CRLRefs().GetCRLRef(0)->IsMatch(rv->CRLValues().CRLs(0)));
    EXPECT_TRUE(refs->OCSPRefs().GetOCSPRef(0)->IsMatch(rv->OCSPValues().OCSPResponses(0)));

    // Saved again, the signature is canonically what was read (lxml), and it still verifies.
    TVrXMLDOMElement* saved = sig.SaveToXML(doc.get());
    // The old element supplies both the parent and the position, so the new one goes in before the
    // old one is removed. After the removal el must not be used.
    el->ParentNode()->InsertBefore(saved, el);
    el->ParentNode()->RemoveChild(el);  // frees it
    const std::string again = vxtest::Path("xv-invoice-xl-again.xml");
    vxtest::WriteText(again, xstest::Save(*doc));
    log = xstest::Shell("/usr/bin/python3 " + std::string(VX_SOURCE_DIR) + "/tests/signing/xmlsig/signature_c14n.py " +
                            original + " " + again,
                        &rc);
    EXPECT_EQ(rc, 0) << log;
    // Two signatures that both lacked the data would compare equal as well. Finding the OCSP value
    // in the log shows that it took part in the comparison.
    EXPECT_NE(log.find("EncapsulatedOCSPValue"), std::string::npos);
    // The added data is among the unsigned properties, so neither adding it nor saving it again
    // may disturb what the signature covers.
    EXPECT_TRUE(xstest::XmlsecVerifies(again, xstest::PKI().pub, &log)) << log;
}

TEST(XAdESValidation, FormIsInferredFromWhatTheElementHolds) {
    // Digest and serial number are mere fillers: the form depends on which elements are present,
    // and no certificate is compared here.
    const std::string cert = "<q:CertRefs><q:Cert><q:CertDigest><ds:DigestMethod Algorithm=\"" + kDS +
                             "sha1\"/><ds:DigestValue>AAAA</ds:DigestValue></q:CertDigest><q:IssuerSerial>"
                             "<ds:X509IssuerName>CN=a</ds:X509IssuerName><ds:X509SerialNumber>5</ds:X509SerialNumber>"
                             "</q:IssuerSerial></q:Cert></q:CertRefs>";
    const std::string refs = "<q:CompleteCertificateRefs>" + cert + "</q:CompleteCertificateRefs>";
    // An Id with no references inside is enough for the element to count towards XAdES-C.
    const std::string revRefs = "<q:CompleteRevocationRefs Id=\"r\"/>";
    // The entries of a V2 list stand in the 1.3.2 namespace, as the list's own entries are made.
    const std::string v2 = "<n:CompleteCertificateRefsV2><q:Cert><q:CertDigest><ds:DigestMethod Algorithm=\"" + kDS +
                           "sha1\"/><ds:DigestValue>AAAA</ds:DigestValue></q:CertDigest></q:Cert>"
                           "</n:CompleteCertificateRefsV2>";
    // The Encoding value is built on the 1.2.2 namespace even though the element around it is
    // 1.3.2.
    const std::string values = "<q:CertificateValues><q:EncapsulatedX509Certificate Encoding=\"" + kV122 +
                               "DER\">AAAA</q:EncapsulatedX509Certificate></q:CertificateValues>";
    const std::string ts =
        "<q:SignatureTimeStamp><q:EncapsulatedTimeStamp>AAAA</q:EncapsulatedTimeStamp>"
        "</q:SignatureTimeStamp>";
    // The most advanced element decides the form: a time stamp with references gives XAdES_C, not
    // XAdES_T. Any V2 element moves the result to the extended family, so V2 references alone give
    // XAdES_E_C, and with certificate values XAdES_E_X_Long. A row for a new property needs its
    // expected form judged by the same two rules.
    struct Case {
        const char* what;
        std::string ns, inner;
        TSgXAdESForm form;
    } cases[] = {
        {"nothing", kV132, "", XAdES_EPES},
        {"nothing, 1.2.2", kV122, "", XAdES_EPES},
        {"nothing, 1.1.1", kV111, "", XAdES},
        {"signature time stamp", kV132, ts, XAdES_T},
        {"signature time stamp, 1.1.1", kV111, ts, XAdES_T},
        {"certificate references", kV132, ts + refs, XAdES_C},
        {"revocation references only", kV132, revRefs, XAdES_C},
        {"refs-only time stamp", kV132, refs + "<q:RefsOnlyTimeStamp/>", XAdES_X},
        {"certificate values", kV132, values, XAdES_X_L},
        {"archive time stamp", kV132, values + "<q:ArchiveTimeStamp/>", XAdES_A},
        {"1.4.1 archive time stamp", kV132,
         "<n:TimeStampValidationData/><n:ArchiveTimeStamp Id=\"a1\"/>"
         "<n:TimeStampValidationData Id=\"v2\"/><n:ArchiveTimeStamp/>",
         XAdES_A},
        {"values and V2 references", kV132, v2 + values, XAdES_E_X_Long},
        {"V2 time stamp", kV132, v2 + "<n:SigAndRefsTimeStampV2/>", XAdES_E_X},
        {"references and V2 time stamp", kV132, refs + "<n:RefsOnlyTimeStampV2/>", XAdES_E_X},
        {"attribute references only", kV122, "<q:AttributeCertificateRefs>" + cert + "</q:AttributeCertificateRefs>",
         XAdES_C},
        {"V2 references only", kV132, v2, XAdES_E_C},
        {"an unknown property", kV132, "<q:Otra a=\"1\"><x/></q:Otra>", XAdES_EPES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = USPDocument(c.ns, c.inner);
        // The version is taken from the row's namespace, so the object and the document cannot
        // disagree.
        TVrXMLUnsignedSignatureProperties usp(GetXAdESVersion(U16(c.ns)));
        // A row that fails to load ends the whole test, and the rows after it are not tried.
        ASSERT_EQ(Code([&] { usp.LoadFromXML(doc->DocumentElement()); }), 0);
        EXPECT_EQ(usp.XAdESForm(), c.form);
        // An unknown property has no influence on the form, which stays XAdES_EPES, but it does
        // make the element non-empty and is kept for writing.
        EXPECT_EQ(usp.IsEmpty(), c.inner.empty());
        // What was read is written back as it stood.
        EXPECT_EQ(SavedCanonical(usp, *doc), Canonical(doc->DocumentElement()));
    }
}

TEST(XAdESValidation, EmptinessFormsAndVersionsOfTheUnsignedSignatureProperties) {
    TVrXMLUnsignedSignatureProperties epes(XAdES_v1_3_2);
    epes.SetXAdESForm(XAdES_EPES);
    EXPECT_TRUE(epes.IsEmpty());
    epes.SetID(u"u");
    EXPECT_FALSE(epes.IsEmpty());
    epes.Clear();
    // Clear returns to XAdES_A, the form a new object starts with, and not to the form chosen
    // before.
    EXPECT_EQ(epes.XAdESForm(), XAdES_A);
    EXPECT_TRUE(epes.ID().empty());

    // XAdES-T: empty with no time stamp, still written by the unsigned properties, and without the
    // references of later forms.
    TVrXMLUnsignedProperties up(XAdES_v1_3_2);
    // The pointer refers to a part of up, so the form set through it governs what up saves further
    // down.
    TVrXMLUnsignedSignatureProperties* t = up.UnsignedSignatureProperties();
    t->SetXAdESForm(XAdES_T);
    EXPECT_TRUE(t->IsEmpty());
    // The references now hold something, but the chosen form works as a filter: under XAdES-T they
    // count neither for IsEmpty nor for saving.
    t->CompleteRevocationRefs()->SetID(u"r");
    EXPECT_TRUE(t->IsEmpty());
    TVrXMLDOMDocument out;
    std::unique_ptr<TVrXMLDOMElement> e(up.SaveToXML(&out, nullptr));
    EXPECT_EQ(U8(e->GetOuterXMLCanonical(xcmCanon)), "<UnsignedProperties xmlns=\"" + kV132 +
                                                         "\"><UnsignedSignatureProperties>"
                                                         "</UnsignedSignatureProperties></UnsignedProperties>");

    // Values only: nothing under XAdES-C, something under XAdES-X-L.
    TVrXMLUnsignedSignatureProperties xl(XAdES_v1_3_2);
    // The values are filled before any form is chosen. Changing the form afterwards hides them or
    // shows them again without removing them.
    xl.CertificateValues()->SetID(u"cv");
    xl.SetXAdESForm(XAdES_C);
    EXPECT_TRUE(xl.IsEmpty());
    xl.SetXAdESForm(XAdES_X_L);
    EXPECT_FALSE(xl.IsEmpty());
    xl.SetXAdESForm(XAdES_E_X_Long);
    EXPECT_FALSE(xl.IsEmpty());

    // Forms and properties a version cannot have.
    TVrXMLUnsignedSignatureProperties v111(XAdES_v1_1_1), v122(XAdES_v1_2_2);
    // The codes tell the reasons apart: 726280 for a form the version does not allow, 726278 for a
    // property 1.1.1 lacks, and 726279 for one that 1.2.2 lacks. The calls are stored as lambdas
    // so that each is run within Code, where its exception is caught.
    const struct {
        std::function<void()> call;
        int32_t code;
    } refused[] = {
        {[&] { v111.SetXAdESForm(XAdES_EPES); }, 726280},
        {[&] { v122.SetXAdESForm(XAdES_E_T); }, 726280},
        {[&] { epes.SetXAdESForm(XAdES); }, 726280},
        {[&] { v111.AttributeCertificateRefs(); }, 726278},
        {[&] { v111.AttributeRevocationRefs(); }, 726278},
        {[&] { v122.CompleteCertificateRefsV2(); }, 726279},
        {[&] { v122.AttrAuthoritiesCertValues(); }, 726279},
        {[&] { v122.AttributeRevocationValues(); }, 726279},
        {[&] { v122.SetID(u"x"); }, 726279},
    };
    for (const auto& r : refused)
        EXPECT_EQ(Code(r.call), r.code);
    // A refused form leaves the object unchanged. The first two still have their starting form,
    // and epes has the one that Clear gave it.
    EXPECT_EQ(v111.XAdESForm(), XAdES_A);
    EXPECT_EQ(v122.XAdESForm(), XAdES_A);
    EXPECT_EQ(epes.XAdESForm(), XAdES_A);
    EXPECT_NE(v122.AttributeCertificateRefs(), nullptr);
    // This getter gives null where the version lacks the element, while CompleteCertificateRefsV2
    // raises. A caller has to test the result before using it.
    EXPECT_EQ(v122.ArchiveTimestampsV141(), nullptr);

    // 1.2.2 does not read the Id.
    auto doc = USPDocument(kV122, "", " Id=\"u1\"");
    // Loading drops the attribute without an error, although setting an Id on the same object
    // raised 726279 above.
    v122.LoadFromXML(doc->DocumentElement());
    EXPECT_TRUE(v122.ID().empty());
}

TEST(XAdESValidation, ReferenceAndValueElementsFollowTheirRules) {
    TVrXMLDOMDocument out;
    // The element is created by the shared document but not appended to it, so the unique_ptr has
    // to free it. Saved without a prefix, it declares its namespace as the default one, which is
    // what q below spells out.
    auto text = [&](TVrXMLAdESElement& e) {
        std::unique_ptr<TVrXMLDOMElement> x(e.SaveToXML(&out, nullptr));
        return U8(x->GetOuterXMLCanonical(xcmCanon));
    };
    const std::string q = " xmlns=\"" + kV132 + "\"";
    TVrXMLCompleteCertificateRefs certRefs(XAdES_v1_3_2);
    // CertRefs is written even with no entries, whereas the revocation references next leave out
    // their empty lists.
    EXPECT_EQ(text(certRefs), "<CompleteCertificateRefs" + q + "><CertRefs></CertRefs></CompleteCertificateRefs>");
    TVrXMLCompleteRevocationRefs revRefs(XAdES_v1_3_2);
    revRefs.SetID(u"r");
    EXPECT_EQ(text(revRefs), "<CompleteRevocationRefs" + q + " Id=\"r\"></CompleteRevocationRefs>");

    TVrXMLCRLIdentifier id(XAdES_v1_3_2);
    // Issuer and IssueTime are written even when empty, but Number is missing until it has been
    // set. Once set to 0 it appears, so 0 does not mean unset.
    EXPECT_EQ(text(id), "<CRLIdentifier" + q + "><Issuer></Issuer><IssueTime></IssueTime></CRLIdentifier>");
    id.Number = 0;
    EXPECT_NE(text(id).find("<Number>0</Number>"), std::string::npos);
    TVrXMLCRLRef crlRef(XAdES_v1_3_2);
    EXPECT_EQ(text(crlRef).find("CRLIdentifier"), std::string::npos);  // an empty identifier is left out
    // Blanks around the digits are ignored, so the first gives 12, and a negative number is kept
    // as it is. Text that is no number and a value too large for 32 bits both give -1 and raise
    // nothing.
    for (const auto& [number, expected] : {std::pair{" 12 ", 12}, {"x", -1}, {"-3", -3}, {"99999999999", -1}}) {
        auto doc = xstest::Load("<CRLIdentifier" + q + "><Number>" + number + "</Number></CRLIdentifier>");
        // The same object is loaded four times, so each expected value also shows that the
        // previous number was replaced.
        id.LoadFromXML(doc->DocumentElement());
        EXPECT_EQ(id.Number, expected) << number;
    }

    TVrXMLOCSPIdentifier old(XAdES_v1_2_2), modern(XAdES_v1_3_2);
    old.ResponderID = modern.ResponderID = u"CN=R";
    EXPECT_EQ(text(old), "<OCSPIdentifier xmlns=\"" + kV122 +
                             "\"><ResponderID>CN=R</ResponderID><ProducedAt></ProducedAt></OCSPIdentifier>");
    // With 1.3.2 the kind of responder becomes an element of its own around the text. The older
    // version writes the text directly and, as the next check shows, refuses a type.
    modern.SetResponderIDType(xrtByKey);
    EXPECT_NE(text(modern).find("<ResponderID><ByKey>CN=R</ByKey></ResponderID>"), std::string::npos);
    EXPECT_EQ(Code([&] { old.SetResponderIDType(xrtByKey); }), 726279);
    auto plain = xstest::Load("<OCSPIdentifier" + q + "><ResponderID>CN=P</ResponderID></OCSPIdentifier>");
    modern.LoadFromXML(plain->DocumentElement());
    EXPECT_EQ(U8(modern.ResponderID), "CN=P");
    // The object was set to xrtByKey above. A responder without a child element resets it to
    // xrtByName on loading.
    EXPECT_EQ(modern.ResponderIDType(), xrtByName);

    // Values: the short item names are read and written long; other children inside the wrappers are
    // skipped, while CertificateValues refuses them.
    auto rvDoc = xstest::Load("<RevocationValues" + q + "><CRLValues><CRLValue Encoding=\"" + kV122 +
                              "DER\">AQID</CRLValue><Otra/></CRLValues></RevocationValues>");
    TVrXMLRevocationValues rv(XAdES_v1_3_2);
    rv.LoadFromXML(rvDoc->DocumentElement());
    ASSERT_EQ(rv.CRLValues().Count(), 1);
    EXPECT_EQ(text(rv), "<RevocationValues" + q + "><CRLValues><EncapsulatedCRLValue Encoding=\"" + kV122 +
                            "DER\">AQID</EncapsulatedCRLValue></CRLValues></RevocationValues>");
    // Data that is no CRL still gives a list object, kept; a response that does not parse raises.
    TVrCertificateRevocationList* notACRL = rv.CRLValues().CRLs(0);
    EXPECT_EQ(rv.CRLValues().CRLs(0), notACRL);
    // Bytes that are no CRL give the caller no error, only an object whose issuer has no parts.
    // Code that uses the list has to look at its content.
    EXPECT_EQ(notACRL->Issuer()->GetCount(), 0);
    auto cvDoc = xstest::Load("<CertificateValues" + q + "><Otra/></CertificateValues>");
    TVrXMLCertificateValues cv(XAdES_v1_3_2);
    EXPECT_EQ(Code([&] { cv.LoadFromXML(cvDoc->DocumentElement()); }), 725009);
    TVrXMLOCSPValues ocspValues;
    auto bogus = std::make_unique<TVrXMLEncapsulatedOCSPValue>(XAdES_v1_3_2);
    bogus->SetData(ByteArray{1, 2, 3});
    ocspValues.Add(bogus.release());
    EXPECT_EQ(Code([&] { ocspValues.OCSPResponses(0); }), kOCSPErrorInvalidResponse);
    // The second call raises like the first: a failed parse leaves behind no half-read object that
    // a later call could hand out.
    EXPECT_EQ(Code([&] { ocspValues.OCSPResponses(0); }), kOCSPErrorInvalidResponse);

    // An old list stores no Encoding; an Id alone makes a value container non-empty.
    MakeValidationData();
    auto crl = CRL("crl.der");
    TVrXMLRevocationValues v111(XAdES_v1_1_1);
    // The version is passed here again, although the container was made with one, and it has to be
    // 1.1.1 as well, since the added value is made for the version named in the call.
    v111.CRLValues().AddCRL(*crl, XAdES_v1_1_1);
    EXPECT_EQ(text(v111).find("Encoding"), std::string::npos);
    TVrXMLCertificateValues idOnly(XAdES_v1_3_2);
    idOnly.SetID(u"c");
    EXPECT_FALSE(idOnly.IsEmpty());
    EXPECT_EQ(text(idOnly), "<CertificateValues" + q + " Id=\"c\"></CertificateValues>");
}

TEST(XAdESValidation, HostileValidationDataLoadsToAnErrorCode) {
    RegisterXAdESLoading();
    // Counter-signatures nested without end through their qualifying properties.
    std::string nested;
    // The text grows from the inside out. The first pass has no counter-signature, and each later
    // pass wraps the result so far, which gives 40 signatures with 39 counter-signature elements
    // between them.
    for (int i = 0; i < 40; ++i) {
        const std::string counter = nested.empty() ? "" : "<q:CounterSignature>" + nested + "</q:CounterSignature>";
        nested = "<ds:Signature xmlns:ds=\"" + kDS + "\"><ds:Object><q:QualifyingProperties xmlns:q=\"" + kV132 +
                 "\"><q:UnsignedProperties><q:UnsignedSignatureProperties>" + counter +
                 "</q:UnsignedSignatureProperties></q:UnsignedProperties></q:QualifyingProperties></ds:Object>"
                 "</ds:Signature>";
    }
    auto deep = xstest::Load(nested);
    TVrXMLSignature sig;
    // Forty levels are more than the loader accepts. It ends with the code also used for an
    // element that is not allowed.
    EXPECT_EQ(Code([&] { sig.LoadFromXML(deep->DocumentElement()); }), 725009);

    // Base64 that is not, and a huge value whose response cannot parse.
    auto bad = USPDocument(kV132,
                           "<q:RevocationValues><q:OCSPValues><q:EncapsulatedOCSPValue>A*A=</q:EncapsulatedOCSPValue>"
                           "</q:OCSPValues></q:RevocationValues>");
    TVrXMLUnsignedSignatureProperties usp(XAdES_v1_3_2);
    // Only the fact of an error is required, not its number. It must still be a library exception,
    // since others are not caught by Code.
    EXPECT_NE(Code([&] { usp.LoadFromXML(bad->DocumentElement()); }), 0);
    // The shift gives 4194304 letters; with the four in front that is 4194308 characters of
    // Base64, or 3145731 bytes once decoded.
    auto huge = USPDocument(kV132, "<q:RevocationValues><q:OCSPValues><q:EncapsulatedOCSPValue>MIQA" +
                                       std::string(4 << 20, 'A') +
                                       "</q:EncapsulatedOCSPValue></q:OCSPValues>"
                                       "</q:RevocationValues>");
    // Loading decodes the text but does not parse the response. It therefore succeeds, and the
    // form is already XAdES_X_L; the error comes only when the response is asked for.
    ASSERT_EQ(Code([&] { usp.LoadFromXML(huge->DocumentElement()); }), 0);
    EXPECT_EQ(usp.XAdESForm(), XAdES_X_L);
    EXPECT_EQ(Code([&] { usp.RevocationValues()->OCSPValues().OCSPResponses(0); }), kOCSPErrorInvalidResponse);
    // Deep content of an other value is copied and written back.
    std::string deepValue;
    // Three hundred levels pass here, so the limit met by nested signatures does not apply to
    // content that is merely copied.
    for (int i = 0; i < 300; ++i)
        deepValue = "<x>" + deepValue + "</x>";
    auto other = USPDocument(kV132, "<q:RevocationValues><q:OtherValues><q:OtherValue>" + deepValue +
                                        "</q:OtherValue></q:OtherValues></q:RevocationValues>");
    // The object still holds the huge value from the load before. The equal canonical text also
    // shows that a new load replaces the old content instead of adding to it.
    usp.LoadFromXML(other->DocumentElement());
    EXPECT_EQ(SavedCanonical(usp, *other), Canonical(other->DocumentElement()));
}
