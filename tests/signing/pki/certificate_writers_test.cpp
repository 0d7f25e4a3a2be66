// The certificate's own writers: names, serial, the bare private value and the stream forms, against
// what python3 cryptography reads from the same files.
#include "key_fixture.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/text/unicode.h"

using namespace vxkeys;
using vr::TVrX509Certificate;

namespace {

// Puts the imports and the files folder, as d, in front of the given code, runs it and returns
// what it printed without the final newlines. Each call overwrites the same w.py, so calls within
// a test must follow one another.
std::string Py(const std::string& code) {
    vxtest::WriteText(vxtest::Path("w.py"),
                      "from cryptography import x509\nfrom cryptography.hazmat.primitives import "
                      "serialization\nimport sys\nd='" +
                          Dir() + "/'\n" + code);
    std::string out;
    vxtest::RunCmd("/usr/bin/python3 " + vxtest::Path("w.py"), &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string Hex(const ByteArray& b) { return vxtest::Hex(vxtest::Bytes(b.begin(), b.end())); }

}  // namespace

TEST(CertificateWriters, NamesSerialAndPrivateValue) {
    auto c = CertWithKey();
    const std::string cert = "c=x509.load_der_x509_certificate(open(d+'ee.der','rb').read())\n";
    // openssl wrote the names as UTF8String; our writer keeps each attribute's string tag.
    EXPECT_EQ(Hex(c->WriteSubject()), Py(cert + "print(c.subject.public_bytes().hex())"));
    EXPECT_EQ(Hex(c->WriteIssuer()), Py(cert + "print(c.issuer.public_bytes().hex())"));
    // Tag 02, length 1 and the value 4d, which is serial number 77.
    EXPECT_EQ(Hex(c->WriteSerialNumber()), "02014d");

    int32_t size = 0;
    EXPECT_FALSE(c->SaveKeyValueToBuffer(nullptr, size));
    ASSERT_GT(size, 0);
    ByteArray d(static_cast<size_t>(size));
    ASSERT_TRUE(c->SaveKeyValueToBuffer(d.data(), size));
    // Python writes the exponent in the fewest bytes that hold it. The buffer is compared whole,
    // so the size reported by the first call must be exact, with no leading zero byte.
    EXPECT_EQ(Hex(d), Py("k=serialization.load_pem_private_key(open(d+'ee.key','rb').read(),None)\n"
                         "v=k.private_numbers().d\nprint(v.to_bytes((v.bit_length()+7)//8,'big').hex())"));
    // A missing buffer and a missing key both return false. The untouched size tells them apart:
    // without a key, 7 stays 7.
    size = 7;
    EXPECT_FALSE(TVrX509Certificate().SaveKeyValueToBuffer(nullptr, size));
    EXPECT_EQ(size, 7);

    // A multi-valued RDN is written back as one SET per attribute.
    vr::TVrX509Certificate fresh;
    fresh.SubjectRDN()->Add(vr::OID_AT_COMMON_NAME, ByteArray{'A'}, 0x0C);
    fresh.SubjectRDN()->Add(vr::OID_AT_ORGANIZATION_NAME, ByteArray{'B'}, 0x13);
    // Both attributes now share one group, which is how a multi-valued RDN is held. The expected
    // bytes still show two SETs of 12 bytes each, 24 or hex 18 in all, with the tags 0c and 13
    // kept.
    fresh.SubjectRDN()->SetGroup(1, fresh.SubjectRDN()->GetGroup(0));
    EXPECT_EQ(Hex(fresh.WriteSubject()), "3018310a300806035504030c0141310a3008060355040a130142");
    // Without attributes the new-name fields are used, in their fixed order; none at all is an error.
    fresh.NewIssuer().CommonName = u"Emisor";
    fresh.NewIssuer().Country = u"ES";
    fresh.NewIssuer().EMailAddress = u"a@b.es";
    // Country comes first although the common name was assigned first. Python would write the
    // common name as UTF8String, so it is told to use PrintableString as our writer does.
    EXPECT_EQ(Hex(fresh.WriteIssuer()),
              Py("from cryptography.x509.oid import NameOID as N\n"
                 "n=x509.Name([x509.NameAttribute(N.COUNTRY_NAME,'ES'),"
                 "x509.NameAttribute(N.COMMON_NAME,'Emisor',x509.name._ASN1Type.PrintableString),"
                 "x509.NameAttribute(N.EMAIL_ADDRESS,'a@b.es')])\nprint(n.public_bytes().hex())"));
    try {
        // This first call still finds the two attributes. Only after Clear is the subject without
        // any source, because the fields filled above belong to the issuer.
        fresh.WriteSubject();
        fresh.SubjectRDN()->Clear();
        fresh.WriteSubject();
        ADD_FAILURE() << "no error";
    } catch (const vr::EVrCertificateError& e) {
        EXPECT_EQ(e.ErrorCode(), 20491);
    }
}

TEST(CertificateWriters, StreamForms) {
    auto c = CertWithKey();
    vr::TMemoryStream der, key;
    c->SaveToStream(der);
    EXPECT_EQ(der.Bytes(), Bytes("ee.der"));
    c->SaveKeyToStream(key);
    EXPECT_EQ(key.Bytes(), Bytes("ee_pkcs1.der"));
    auto d = Cert("ee.der");
    // Writing left the stream at its end, so without the rewind the loader would find nothing to
    // read.
    key.SetPosition(0);
    d->LoadKeyFromStream(key);
    EXPECT_EQ(RawKey(*d), Bytes("ee_pkcs1.der"));
    vr::TMemoryStream pvk;
    // The key goes out in PVK form under a password and comes back through automatic detection.
    // Comparing the raw key with the PKCS#1 file shows that nothing was lost in the conversion.
    ASSERT_EQ(c->SaveKeyToStreamPVK(pvk, S("secreto"), false), 0);
    pvk.SetPosition(0);
    auto e = Cert("ee.der");
    EXPECT_EQ(e->LoadKeyFromStreamAuto(pvk, S("secreto")), 0);
    EXPECT_EQ(RawKey(*e), Bytes("ee_pkcs1.der"));
}
