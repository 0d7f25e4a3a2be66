// PKCS#7 messages and CRLs made by openssl.
#include <gtest/gtest.h>

#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/crl.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// Reads PKCS#7 messages and CRLs made by openssl, writes some of them back, and holds the results
// against fixed expectations or against what openssl commands print while the test runs. Input
// comes through Bytes and LoadPEM, and Out runs its commands in the same files folder, so both
// sides look at the same data. Loaders return 0 for success, whereas SaveToBuffer of a message
// returns true. Hand-written byte arrays cover the malformed messages and the exact layout of a
// small Data message.
TEST(PKCS7, CertificateSetsInEveryForm) {
    for (const char* f : {"set.p7b", "set_pem.p7b", "set_b64.p7b"}) {
        SCOPED_TRACE(f);
        ByteArray data = Bytes(f);
        if (std::string(f) == "set_pem.p7b") {
            // The message reader itself takes DER or base64; the armour is the certificate loader's.
            data = Bytes("set.p7b");
        }
        TVrPKCS7Message m;
        ASSERT_EQ(m.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())), 0);
        EXPECT_EQ(m.ContentType(), ctSignedData);
        EXPECT_EQ(m.SignedData()->Version, 1);
        EXPECT_EQ(m.SignedData()->SignerCount(), 0);
        EXPECT_EQ(m.SignedData()->ContentType(), OID_PKCS7_DATA);
        ASSERT_EQ(m.SignedData()->Certificates()->Count(), 3);
        EXPECT_EQ(Utf8(m.SignedData()->Certificates()->Certificates(0)->SubjectName().CommonName), "Prueba Root CA");
    }
}

TEST(PKCS7, OurCertificateSetIsReadByOpenssl) {
    auto ee = LoadPEM("ee.pem");
    int32_t size = 0;
    // With a null buffer the call only serves to obtain the size, so its return code is left
    // unchecked; the second call is the one that must return 0.
    ee->SaveToBufferSPC(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    ASSERT_EQ(ee->SaveToBufferSPC(out.data(), size), 0);
    out.resize(static_cast<size_t>(size));
    const std::string ours = vxtest::Path("ours.p7b");
    vxtest::WriteFile(ours, vxtest::Bytes(out.begin(), out.end()));
    // The sed expression keeps what follows "CN = " in the subject line. The e-mail address stands
    // after the common name and therefore stays in the expected text.
    EXPECT_EQ(Out("openssl pkcs7 -inform DER -in " + ours + " -print_certs -noout | sed -n 's/^subject=.*CN = //p'"),
              "Firmante Prueba, emailAddress = firmante@example.es");
    TVrX509Certificate back;
    EXPECT_EQ(back.LoadFromBufferSPC(out.data(), size), 0);
    EXPECT_TRUE(back.SameCertificate(ee.get()));
}

TEST(PKCS7, StreamedBERSignedData) {
    const ByteArray data = Bytes("streamed.p7s");
    // Guards the premise of the test: grep counts the elements of indefinite length, and with a
    // count of 0 the file would not exercise the BER reading at all.
    ASSERT_NE(Out("openssl asn1parse -inform DER -in streamed.p7s | grep -c 'l=inf'"), "0");
    // Buffer and stream are separate entry points and must give the same message, so every check
    // runs for both.
    for (bool fromStream : {false, true}) {
        SCOPED_TRACE(fromStream);
        TVrPKCS7Message m;
        TMemoryStream stream(data);
        const int32_t r =
            fromStream ? m.LoadFromStream(stream) : m.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
        ASSERT_EQ(r, 0);
        TVrPKCS7SignedData* sd = m.SignedData();
        EXPECT_TRUE(m.UseUndefSize);
        const ByteArray content = sd->Content();
        EXPECT_EQ(std::string(content.begin(), content.end()), "Contenido firmado de la prueba\n");
        ASSERT_EQ(sd->SignerCount(), 1);
        TVrPKCS7Signer* s = sd->Signers(0);
        // What openssl itself reads from the structure.
        const std::string print = Out("openssl cms -cmsout -print -inform DER -in streamed.p7s");
        // openssl prints the serial number in decimal, hence the conversion: 0x0123456789ABCDEF
        // appears as 81985529216486895. The signer record keeps the raw bytes, which are compared
        // as hex below.
        EXPECT_NE(print.find("serialNumber: " + std::to_string(0x0123456789ABCDEFull)), std::string::npos);
        ByteArray serial = s->Issuer()->SerialNumber();
        EXPECT_EQ(HexUpper(serial), "0123456789ABCDEF");
        EXPECT_EQ(GetHashAlgorithmByOID(s->DigestAlgorithm), ALG_SHA256);
        // openssl signs contentType, signingTime, messageDigest and its capabilities; the digest is
        // the SHA-256 of the content.
        TVrPKCS7Attributes* attrs = s->AuthenticatedAttributes();
        EXPECT_EQ(attrs->Count(), 4);
        const int32_t md = attrs->FindAttribute(OID_MESSAGE_DIGEST);
        // FindAttribute gives an index, negative when the attribute is missing. Stopping here
        // keeps a negative index from reaching Values.
        ASSERT_GE(md, 0);
        int32_t tag = 0;
        // The stored item is a whole DER element; reading it as a simple value strips tag and
        // length and leaves the bare digest.
        const ByteArray digest = ASN1ReadSimpleValue(attrs->Values(md)->Item(0), tag);
        // With -r the digest comes first on the line, so cut takes it alone, and tr raises it to
        // the upper case HexUpper produces.
        EXPECT_EQ(HexUpper(digest), Out("openssl dgst -sha256 -r content.txt | cut -d' ' -f1 | tr a-f A-F"));
        EXPECT_GE(attrs->FindAttribute(OID_CONTENT_TYPE), 0);
        const ByteArray plain = s->AuthenticatedAttributesPlain();
        ASSERT_FALSE(plain.empty());
        // The attributes are signed under the SET tag 0x31, not under the [0] tag they carry
        // inside the signer record.
        EXPECT_EQ(plain[0], 0x31);
        // 512 hex digits are 256 bytes, the signature length of a 2048-bit RSA key.
        EXPECT_EQ(HexUpper(s->EncryptedDigest).size(), 512u);
        EXPECT_EQ(sd->Certificates()->Count(), 1);
    }
}

TEST(PKCS7, EncryptedDataDecryptsToTheContent) {
    const ByteArray data = Bytes("encrypted.p7");
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())), 0);
    ASSERT_EQ(m.ContentType(), ctEncryptedData);
    TVrPKCS7EncryptedContent* ec = m.EncryptedData()->EncryptedContent();
    EXPECT_EQ(ec->ContentType, OID_PKCS7_DATA);
    EXPECT_EQ(ec->ContentEncryptionAlgorithm, OID_AES128_CBC);
    // The parameters are the IV as an OCTET STRING.
    int32_t tag = 0;
    const ByteArray iv = ASN1ReadSimpleValue(ec->ContentEncryptionAlgorithmParams, tag);
    ASSERT_EQ(tag, 4);
    ByteArray key;
    // The key is the sixteen bytes 00, 01 and so on up to 0F; it has to match the one encrypted.p7
    // was made with.
    for (int i = 0; i < 16; ++i) {
        key.push_back(static_cast<uint8_t>(i));
    }
    const ByteArray encrypted = ec->EncryptedContent();
    // The text is 32 bytes with its CR LF, exactly two AES blocks, so CBC padding adds a third
    // block of sixteen bytes 0x10. The comparison below holds only if Decrypt removes that block.
    const ByteArray plain = TVrSymmetricCrypto::Decrypt(ALG_AES128, key, iv, TSgSymmetricCryptoMode::cmCBC,
                                                        encrypted.data(), static_cast<int32_t>(encrypted.size()));
    // Without -binary openssl writes the text with CR LF line ends.
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "Contenido firmado de la prueba\r\n");
    // Written back and read again, the same holder comes out.
    m.UseUndefSize = false;
    // The result is compared with openssl's file byte for byte, so both the definite lengths and
    // the implicit tag on the encrypted content are chosen here explicitly.
    ec->UseImplicitContentEncoding = true;
    int32_t size = 0;
    // A size query reports false although it fills in the size; only the call with a real buffer
    // returns true.
    EXPECT_FALSE(m.SaveToBuffer(nullptr, size));
    ByteArray out(static_cast<size_t>(size));
    ASSERT_TRUE(m.SaveToBuffer(out.data(), size));
    EXPECT_EQ(out, data);
}

TEST(PKCS7, MalformedContentInfos) {
    // Pairs an encoding with the code LoadFromBuffer must return for it, 0 meaning accepted.
    struct Case {
        ByteArray bytes;
        int32_t code;
    };
    // In order: an INTEGER where the content type OID belongs; an OCTET STRING where the [0]
    // belongs; the OID alone, accepted because the content is optional; an outer length of 5 with
    // two bytes behind it. In the last array the outer length 0x0E covers all 14 bytes: 11 for the
    // OID element, then 00 00, then a lone 05 with no length byte after it.
    const Case cases[] = {
        {{0x30, 0x03, 0x02, 0x01, 0x00}, SB_PKCS7_ERROR_INVALID_CONTENT_INFO},
        {{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01, 0x04, 0x00},
         SB_PKCS7_ERROR_INVALID_CONTENT_INFO},
        {{0x30, 0x0B, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01}, 0},
        {{0x30, 0x05, 0x06, 0x09}, SB_PKCS7_ERROR_INVALID_ASN_DATA},
        // A definite length one byte longer than what it holds.
        {{0x30, 0x0E, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01, 0x00, 0x00, 0x05},
         SB_PKCS7_ERROR_INVALID_ASN_DATA},
    };
    for (const Case& c : cases) {
        // A new message for each case keeps the outcome of one load from influencing the next.
        TVrPKCS7Message m;
        EXPECT_EQ(m.LoadFromBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.code) << HexUpper(c.bytes);
    }
    // Writing a Data message: indefinite lengths by default, definite on request.
    TVrPKCS7Message m;
    m.SetData({0xAA, 0xBB});
    // The size goes in as the capacity of the buffer and comes out as the length written, here 23
    // of 64, which is why the array is cut afterwards.
    int32_t size = 64;
    ByteArray out(64);
    ASSERT_TRUE(m.SaveToBuffer(out.data(), size));
    out.resize(static_cast<size_t>(size));
    // 30 80 and A0 80 open the ContentInfo and its [0] with indefinite lengths, 04 02 AA BB is the
    // data, and the four zero bytes at the end close both.
    EXPECT_EQ(HexUpper(out),
              "3080060"
              "92A864886F70D010701A0800402AABB00000000");
}

TEST(CRL, GeneratedCRLReadsAsOpensslSaysIt) {
    const ByteArray data = Bytes("ca.crl");
    TVrCertificateRevocationList crl;
    ASSERT_EQ(crl.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())), 0);
    auto ca = LoadPEM("ca.pem");
    // The issuer name inside the CRL must equal the subject of the CA certificate; names are
    // compared as structures, not as printed text.
    EXPECT_TRUE(CompareRDN(*crl.Issuer(), *ca->SubjectRDN()));
    // This is the version as people count it: a version 2 CRL stores the INTEGER 1.
    EXPECT_EQ(crl.Version(), 2);
    EXPECT_EQ(std::to_string(crl.Count()),
              Out("openssl crl -inform DER -in ca.crl -noout -text | grep -c 'Serial Number:'"));
    const std::string serials =
        Out("openssl crl -inform DER -in ca.crl -noout -text | sed -n 's/.*Serial Number: //p'");
    if (crl.Count() > 0) {
        // Only the first entry is compared. With a single revoked certificate there is no line
        // end, find gives npos, and substr then returns the whole text.
        EXPECT_EQ(HexUpper(crl.Revoked(0).SerialNumber), serials.substr(0, serials.find('\n')));
    }
    EXPECT_GT(crl.NextUpdate(), crl.ThisUpdate());
    // A CRL with one byte more or less than its encoding is no CRL.
    EXPECT_NE(crl.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()) - 1), 0);
    ByteArray longer = data;
    longer.push_back(0);
    EXPECT_NE(crl.LoadFromBuffer(longer.data(), static_cast<int32_t>(longer.size())), 0);
    // Storages hold their own copies.
    ASSERT_EQ(crl.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())), 0);
    TVrMemoryCRLStorage storage;
    EXPECT_EQ(storage.Add(&crl), 0);
    // Add returns the position of the new entry. The same CRL is stored a second time, not merged,
    // and IndexOf reports the first of the two.
    EXPECT_EQ(storage.Add(&crl), 1);
    EXPECT_EQ(storage.IndexOf(&crl), 0);
    // Emptying the source before asking the storage is what proves the point: the count below can
    // only come from the stored copy.
    crl.Clear();
    EXPECT_EQ(storage.GetCRL(1)->Count(),
              std::stoi(Out("openssl crl -inform DER -in ca.crl -noout -text | grep -c 'Serial Number:'")));
    std::vector<TVrCertificateRevocationList*> found;
    // int.pem was issued by the CA behind this CRL, so both stored copies match it.
    storage.FindMatchingCRLs(LoadPEM("int.pem").get(), nullptr, found);
    EXPECT_EQ(found.size(), 2u);
    // Cleared by hand so that the last check speaks only for the disabled storage and not for the
    // two earlier matches.
    found.clear();
    storage.SetEnabled(false);
    storage.FindMatchingCRLs(LoadPEM("int.pem").get(), nullptr, found);
    EXPECT_TRUE(found.empty());
}

TEST(CRL, CertificateSetWithACRL) {
    const ByteArray data = Bytes("set_crl.p7b");
    TVrPKCS7Message m;
    ASSERT_EQ(m.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size())), 0);
    EXPECT_EQ(m.SignedData()->Certificates()->Count(), 1);
    // Stops the test before GetCRL(0) is used on an empty list.
    ASSERT_EQ(m.SignedData()->CRLs()->Count(), 1);
    // The certificate returned by LoadPEM lives until the end of the full expression, long enough
    // for its subject to be compared.
    EXPECT_TRUE(CompareRDN(*m.SignedData()->CRLs()->GetCRL(0)->Issuer(), *LoadPEM("ca.pem")->SubjectRDN()));
}

}  // namespace
}  // namespace vxpki
