// Revocation data inside a signature: the container, its attribute and estimate, and a PDF signed
// with a CRL from `openssl ca -gencrl` and an OCSP response from `openssl ocsp`, checked by pdfsig and
// openssl (the attribute's [0] CRL and [1] response taken out again with asn1parse's offsets).
#include <gtest/gtest.h>
#include <unistd.h>

#include "../document/doc_fixtures.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

using namespace vr;
using namespace pdftest;

namespace {

struct RevocationFiles {
    std::string dir, crl, crl2, ocsp;
    ByteArray crlDer, crl2Der, ocspDer;
};

// A CRL (and a second, later one) issued by the test certificate, and an OCSP response of it for
// itself, made by openssl without any server.
const RevocationFiles& Revocation() {
    static RevocationFiles r = [] {
        RevocationFiles f;
        f.dir = TempDir() + "/revocation-" + std::to_string(::getpid());
        std::string c = Certs().dir;
        std::string sh = "rm -rf '" + f.dir + "' && mkdir -p '" + f.dir + "' && cd '" + f.dir +
                         "' && touch index.txt && echo 01 > crlnumber && "
                         "printf '[ ca ]\\ndefault_ca = d\\n[ d ]\\ndatabase = index.txt\\ncrlnumber = "
                         "crlnumber\\ndefault_md = sha256\\n"
                         "default_crl_days = 30\\n' > ca.cnf && "
                         "openssl ca -gencrl -config ca.cnf -keyfile '" +
                         c + "/key.pem' -cert '" + c +
                         "/cert.pem' -out crl.pem && "
                         "openssl crl -in crl.pem -outform DER -out crl.der && "
                         "openssl ca -gencrl -config ca.cnf -keyfile '" +
                         c + "/key.pem' -cert '" + c +
                         "/cert.pem' -out crl2.pem && "
                         "openssl crl -in crl2.pem -outform DER -out crl2.der && "
                         "openssl ocsp -issuer '" +
                         c + "/cert.pem' -cert '" + c +
                         "/cert.pem' -no_nonce -reqout req.der && "
                         "openssl ocsp -index index.txt -CA '" +
                         c + "/cert.pem' -rsigner '" + c + "/cert.pem' -rkey '" + c +
                         "/key.pem' -reqin req.der -respout resp.der";
        RunResult mk = pdftest::Run("(" + sh + ")");
        if (mk.rc != 0) ADD_FAILURE() << mk.out;
        f.crl = f.dir + "/crl.der";
        f.crl2 = f.dir + "/crl2.der";
        f.ocsp = f.dir + "/resp.der";
        f.crlDer = Bytes(ReadFile(f.crl));
        f.crl2Der = Bytes(ReadFile(f.crl2));
        f.ocspDer = Bytes(ReadFile(f.ocsp));
        return f;
    }();
    return r;
}

bool Tools() { return HaveTool("openssl") && HaveTool("pdfsig"); }

int32_t AddLoadedCRL(TVrPDFPublicKeyRevocationInfo& r, const ByteArray& der) {
    int32_t i = r.AddCRL();
    EXPECT_EQ(r.GetCRL(i)->LoadFromBuffer(der.data(), static_cast<int32_t>(der.size())), 0);
    return i;
}

// Signs a copy of a one-page document at a fixed time with the handler, whose revocation data the
// caller set.
std::string SignWith(TVrPDFPublicKeySecurityHandler& h, TVrPDFSignerSource* signer, const std::string& out) {
    TMemoryStream source(Bytes(OnePage().Build()));
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    doc.Open(source);
    AddTestSignature(doc, h, signer);
    doc.Close(true);
    WriteFile(out, Str(source.Bytes()));
    return ReadFile(out);
}

}  // namespace

TEST(PdfRevocationInfo, ContainerAttributeAndEstimate) {
    if (!HaveTool("openssl")) GTEST_SKIP() << "openssl missing";
    TVrPDFPublicKeyRevocationInfo r;
    TVrPDFSignedAttribute a;
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_FALSE(r.MakeAttribute(a));
    EXPECT_EQ(r.EstimatedSize(), 0);
    // Certificates alone are kept but add no attribute.
    ByteArray der = Bytes(ReadFile(Certs().der));
    TVrX509Certificate cert;
    cert.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size()));
    r.Certificates().Add(&cert, false);
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_FALSE(r.MakeAttribute(a));
    EXPECT_EQ(r.EstimatedSize(), 0);
    // One OCSP response of 1,000 bytes: SEQUENCE { [1] { SEQUENCE { response } } }, 1,040 more.
    ByteArray resp(1000, 0x5A);
    r.SetOCSPResponse(r.AddOCSPResponse(), resp);
    EXPECT_EQ(r.EstimatedSize(), 1040);
    ASSERT_TRUE(r.MakeAttribute(a));
    EXPECT_EQ(a.Type, kRevocationInfoArchivalOID);
    ByteArray head{0x30, 0x82, 0x03, 0xF0, 0xA1, 0x82, 0x03, 0xEC, 0x30, 0x82, 0x03, 0xE8};
    EXPECT_EQ(ByteArray(a.Value.begin(), a.Value.begin() + 12), head);
    ByteArray other = resp;
    other.back() ^= 1;
    EXPECT_TRUE(r.ContainsOCSPResponse(resp));
    EXPECT_FALSE(r.ContainsOCSPResponse(other));
    // CRLs, by the CRL object's own comparison; an empty CRL object is left out of the attribute.
    const RevocationFiles& f = Revocation();
    AddLoadedCRL(r, f.crlDer);
    TVrCertificateRevocationList same, later;
    same.LoadFromBuffer(f.crlDer.data(), static_cast<int32_t>(f.crlDer.size()));
    later.LoadFromBuffer(f.crl2Der.data(), static_cast<int32_t>(f.crl2Der.size()));
    EXPECT_TRUE(r.ContainsCRL(&same));
    EXPECT_FALSE(r.ContainsCRL(&later));
    r.OtherInfo().Add(ByteArray{0x2B, 0x06, 0x01}, Bytes("otro"));
    EXPECT_EQ(r.EstimatedSize(), 32 + (1000 + 8) + static_cast<int64_t>(f.crlDer.size() + 8) + (3 + 4 + 8));
    r.AddCRL();
    ASSERT_TRUE(r.MakeAttribute(a));
    EXPECT_EQ(a.Value[a.Value[1] & 0x80 ? 2 + (a.Value[1] & 0x7F) : 2], 0xA0);
    EXPECT_NE(std::search(a.Value.begin(), a.Value.end(), f.crlDer.begin(), f.crlDer.end()), a.Value.end());
    // [2] { SEQUENCE { SEQUENCE { OID, OCTET STRING } } } at the end.
    ByteArray tail{0xA2, 0x0F, 0x30, 0x0D, 0x30, 0x0B, 0x06, 0x03, 0x2B, 0x06, 0x01, 0x04, 0x04, 'o', 't', 'r', 'o'};
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), a.Value.end() - static_cast<long>(tail.size())));
    r.RemoveCRL(1);
    EXPECT_THROW(r.RemoveCRL(5), EListError);
    EXPECT_THROW(r.GetOCSPResponse(1), EListError);
    // Assign without clearing appends the source's items after the existing ones.
    TVrPDFPublicKeyRevocationInfo copy;
    AddLoadedCRL(copy, f.crl2Der);
    copy.Assign(r, false);
    ASSERT_EQ(copy.GetCRLCount(), 2);
    EXPECT_TRUE(copy.GetCRL(0)->SameCRL(&later, true));
    EXPECT_TRUE(copy.GetCRL(1)->SameCRL(&same, true));
    EXPECT_EQ(copy.GetOCSPResponseCount(), 1);
    EXPECT_EQ(copy.OtherInfo().GetCount(), 1);
    EXPECT_EQ(copy.Certificates().GetCount(), 1);
    copy.Assign(r);
    EXPECT_EQ(copy.GetCRLCount(), 1);
    copy.Clear();
    EXPECT_TRUE(copy.IsEmpty());
}

TEST(PdfRevocationInfo, SignedPdfCarriesTheCrlAndTheOcspResponse) {
    if (!Tools()) GTEST_SKIP() << "openssl or pdfsig missing";
    const RevocationFiles& f = Revocation();
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    ASSERT_NE(signer, nullptr);
    InitializeSecurityUnit();
    TVrPDFPublicKeySecurityHandler plain, h;
    for (auto* k : {&plain, &h}) {
        k->SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
        k->CertStorage = signer.get();
    }
    AddLoadedCRL(h.RevocationInfo(), f.crlDer);
    h.RevocationInfo().SetOCSPResponse(h.RevocationInfo().AddOCSPResponse(), f.ocspDer);
    EXPECT_EQ(h.GetEstimatedSignatureSize(false), plain.GetEstimatedSignatureSize(false) + 32 +
                                                      static_cast<int32_t>(f.crlDer.size() + 8 + f.ocspDer.size() + 8));
    std::string out = f.dir + "/revocation.pdf";
    SignWith(h, signer.get(), out);
    std::vector<PdfsigSignature> sigs = Pdfsig(out);
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid && sigs[0].total) << sigs[0].text;
    RunResult cms = OpensslVerifyLast(out, Certs().caPem);
    EXPECT_EQ(cms.rc, 0) << cms.out;
    std::string der = out + ".der";
    RunResult print = pdftest::Run("openssl cms -cmsout -print -inform DER -in '" + der + "'");
    EXPECT_NE(print.out.find("1.2.840.113583.1.1.8"), std::string::npos) << print.out;
    // The two items, cut out by the offsets asn1parse gives: after the attribute's identifier come
    // SET, SEQUENCE, [0], SEQUENCE, the CRL; then [1], SEQUENCE, the response.
    std::string py =
        "import re,sys,subprocess;d=open(sys.argv[1],'rb').read();"
        "t=subprocess.run(['openssl','asn1parse','-inform','DER','-in',sys.argv[1]],capture_output=True,text=True)."
        "stdout;"
        "rows=[(int(m[0]),int(m[1]),int(m[2]),m[3]) for m in "
        "re.findall(r'^\\s*(\\d+):d=\\s*\\d+\\s+hl=\\s*(\\d+)\\s+l=\\s*(\\d+)\\s+\\w+:\\s*(.*)$',t,re.M)];"
        "i=[k for k,r in enumerate(rows) if '1.2.840.113583.1.1.8' in r[3]][0];"
        "rows=rows[i+1:];"
        "c0=[k for k,r in enumerate(rows) if r[3].startswith('cont [ 0 ]')][0];"
        "c1=[k for k,r in enumerate(rows) if r[3].startswith('cont [ 1 ]')][0];"
        "cut=lambda r:d[r[0]:r[0]+r[1]+r[2]];"
        "open(sys.argv[1]+'.crl','wb').write(cut(rows[c0+2]));"
        "open(sys.argv[1]+'.ocsp','wb').write(cut(rows[c1+2]))";
    RunResult cut = pdftest::Run("/usr/bin/python3 -c \"" + py + "\" '" + der + "'");
    ASSERT_EQ(cut.rc, 0) << cut.out << pdftest::Run("openssl asn1parse -inform DER -in '" + der + "'").out;
    EXPECT_TRUE(SameBytes(der + ".crl", f.crl));
    EXPECT_TRUE(SameBytes(der + ".ocsp", f.ocsp));
    RunResult ocsp = pdftest::Run("openssl ocsp -respin '" + der + ".ocsp' -resp_text -CAfile '" + Certs().caPem + "'");
    EXPECT_EQ(ocsp.rc, 0) << ocsp.out;
    EXPECT_NE(ocsp.out.find("Response verify OK"), std::string::npos) << ocsp.out;
}

// With nothing to embed the signature and the whole file are what they are without the container,
// also after the container held items and was cleared again.
TEST(PdfRevocationInfo, EmptyContainerChangesNoByte) {
    if (!Tools()) GTEST_SKIP() << "openssl or pdfsig missing";
    auto signer = LoadWithOpenSSL(Bytes(ReadFile(Certs().legacyP12)), u"secreto");
    ASSERT_NE(signer, nullptr);
    InitializeSecurityUnit();
    TVrPDFPublicKeySecurityHandler a, b;
    AddLoadedCRL(b.RevocationInfo(), Revocation().crlDer);
    b.RevocationInfo().SetOCSPResponse(b.RevocationInfo().AddOCSPResponse(), Revocation().ocspDer);
    b.RevocationInfo().Clear();
    std::string one = SignWith(a, signer.get(), Revocation().dir + "/empty-a.pdf");
    std::string two = SignWith(b, signer.get(), Revocation().dir + "/empty-b.pdf");
    // The stand-in signer stamps its own signing time into the CMS, so the signatures themselves
    // may differ in those bytes: everything else, the window included, is the same.
    auto masked = [](std::string pdf) {
        size_t from = pdf.find("/Contents <") + 11, to = pdf.find('>', from);
        EXPECT_NE(to, std::string::npos);
        EXPECT_EQ(pdf.find("2A864886F72F010108", from), std::string::npos) << "revocation attribute written";
        pdf.replace(from, to - from, std::string(to - from, '0'));
        return pdf;
    };
    EXPECT_EQ(one.size(), two.size());
    EXPECT_EQ(masked(one), masked(two));
}
