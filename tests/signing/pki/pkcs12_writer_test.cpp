// PKCS#12 files we write, read by openssl, keytool, pk12util and our own reader.
#include "key_fixture.h"
#include "signing/foundation/text/unicode.h"
#include "signing/pki/files/pkcs12_message.h"

using namespace vxkeys;
using vr::TVrPKCS12Message;

namespace {

// The first call passes no buffer, so it answers 7956 and puts the needed length in size. The
// second call takes size as the capacity and leaves the written length in it, to which out is then
// trimmed. The checks are EXPECT because gtest's ASSERT macros only work in functions returning
// void.
ByteArray Save(TVrPKCS12Message& m) {
    int32_t size = 0;
    EXPECT_EQ(m.SaveToBuffer(nullptr, size), 7956);
    ByteArray out(static_cast<size_t>(size));
    EXPECT_EQ(m.SaveToBuffer(out.data(), size), 0);
    out.resize(static_cast<size_t>(size));
    return out;
}

// The end-entity certificate with its key, the CA certificate and the CA's CRL.
void Fill(TVrPKCS12Message& m, const String& password, bool withCRL = true) {
    m.SetPassword(password);
    m.SetIterations(2048);
    // The order counts: the reader check below expects the certificate with the key at index 0 and
    // the CA certificate, which has no key, at index 1.
    m.Certificates()->Add(CertWithKey().get(), true);
    m.Certificates()->Add(Cert("ca.der").get(), true);
    if (!withCRL) {
        return;
    }
    vr::TVrCertificateRevocationList crl;
    const ByteArray der = Bytes("ca.crl");
    crl.LoadFromBuffer(der.data(), static_cast<int32_t>(der.size()));
    m.CRLs()->Add(&crl);
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(PKCS12Writer, PeersOpenOurFileWithKeyChainAndCRL) {
    struct Row {
        const char* password;
        int32_t certScheme;
        bool needsLegacy;
    };
    const Row rows[] = {{"secreto", 0x7205, true}, {"contraseña€", 0x7205, true}, {"secreto", 0x7203, false}};
    for (const Row& r : rows) {
        // The scheme shows in decimal in a failure: 0x7205 prints as 29189 and 0x7203 as 29187.
        SCOPED_TRACE(std::string(r.password) + " " + std::to_string(r.certScheme));
        const std::string pw = r.password;
        TVrPKCS12Message m;
        m.CertEncryptionAlgorithm = r.certScheme;
        m.CRLEncryptionAlgorithm = r.certScheme;
        // The library gets the password as a wide string and the tools get the same text as UTF-8,
        // so the row with ñ and € only opens if both sides derive the same key from it.
        Fill(m, vr::UTF8ToWideStr(ByteArray(pw.begin(), pw.end())));
        const ByteArray pfx = Save(m);
        WritePath(F("ours.p12"), pfx);
        const std::string pass = " -passin 'pass:" + pw + "'";
        // openssl 3 keeps 40-bit RC2 in its legacy provider. The 0x7203 row leaves the option out
        // and so shows that a file with only 3DES opens without it.
        const std::string legacy = r.needsLegacy ? " -legacy" : "";
        std::string info;
        // The details that -info prints go to stderr, hence the redirection into the text searched
        // below.
        ASSERT_EQ(Sh("openssl pkcs12 -in ours.p12 -info -noout" + legacy + pass + " 2>&1", &info), 0) << info;
        EXPECT_TRUE(Has(info, "MAC: sha1, Iteration 2048")) << info;
        EXPECT_TRUE(Has(info, "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048")) << info;
        // Only the certificate and CRL schemes change between rows, so this expectation follows
        // r.certScheme while the key bag above stays 3DES in all three.
        EXPECT_TRUE(Has(info, r.certScheme == 0x7205 ? "PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC"
                                                     : "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC"))
            << info;
        EXPECT_TRUE(Has(info, "crlBag")) << info;
        // The key and the certificates that openssl extracts are ours.
        std::string log;
        // The exit status is that of the last command in the pipe, so a failure to open the file
        // shows up as openssl rsa finding no key. The traditional form is PKCS#1, the form of
        // ee_pkcs1.der.
        ASSERT_EQ(Sh("openssl pkcs12 -in ours.p12 -nocerts -nodes" + legacy + pass +
                         " | openssl rsa -traditional -outform DER -out back.der 2>&1",
                     &log),
                  0)
            << log;
        EXPECT_EQ(Bytes("back.der"), Bytes("ee_pkcs1.der"));
        std::string fps;
        // awk raises n at each BEGIN CERT line, so the two certificates land in c1.pem and c2.pem.
        // Text before the first one goes to c.pem, as n is still empty there.
        Sh("openssl pkcs12 -in ours.p12 -nokeys" + legacy + pass +
               " | awk '/BEGIN CERT/{n++} {print > (\"c\" n \".pem\")}'; for f in c1.pem c2.pem; do "
               "openssl x509 -in $f -noout -fingerprint -sha1; done",
           &fps);
        EXPECT_TRUE(Has(fps, "sha1 Fingerprint=")) << fps;
        for (const char* name : {"ee.der", "ca.der"}) {
            std::string fp;
            Sh(std::string("openssl x509 -inform DER -in ") + name + " -noout -fingerprint -sha1", &fp);
            // A search in the joined output, so the order in which openssl lists the certificates
            // does not matter.
            EXPECT_TRUE(Has(fps, fp)) << name;
        }
        // Java and NSS read it too. keytool refuses non-ASCII passwords on openssl's own files as well,
        // so it gets the ASCII rows.
        std::string list;
        if (pw == "secreto") {
            ASSERT_EQ(Sh("keytool -list -storetype PKCS12 -keystore ours.p12 -storepass '" + pw + "' 2>&1", &list), 0)
                << list;
            EXPECT_TRUE(Has(list, "PrivateKeyEntry")) << list;
        }
        // NSS refuses any file with a CRL bag (openssl cannot even write one), so it gets the file
        // without the CRL.
        TVrPKCS12Message noCRL;
        noCRL.CertEncryptionAlgorithm = r.certScheme;
        Fill(noCRL, vr::UTF8ToWideStr(ByteArray(pw.begin(), pw.end())), false);
        WritePath(F("ours_nocrl.p12"), Save(noCRL));
        ASSERT_EQ(Sh("pk12util -l ours_nocrl.p12 -W '" + pw + "' 2>&1", &list), 0) << list;
        EXPECT_TRUE(Has(list, "Firmante Prueba")) << list;
        EXPECT_TRUE(Has(list, "Prueba Root CA")) << list;
        EXPECT_TRUE(Has(list, "Key(shrouded)")) << list;
        // And our reader.
        TVrPKCS12Message back;
        back.SetPassword(vr::UTF8ToWideStr(ByteArray(pw.begin(), pw.end())));
        // This reads the bytes kept in memory, the same ones that openssl read from ours.p12.
        ASSERT_EQ(back.LoadFromBuffer(pfx.data(), static_cast<int32_t>(pfx.size())), 0);
        ASSERT_EQ(back.Certificates()->Count(), 2);
        EXPECT_TRUE(back.Certificates()->Certificates(0)->PrivateKeyExists());
        EXPECT_FALSE(back.Certificates()->Certificates(1)->PrivateKeyExists());
        EXPECT_EQ(RawKey(*back.Certificates()->Certificates(0)), Bytes("ee_pkcs1.der"));
        EXPECT_EQ(back.CRLs()->Count(), 1);
    }
}

TEST(PKCS12Writer, CertificateSaverRoundTripsAndSizes) {
    auto c = CertWithKey();
    int32_t size = 0;
    EXPECT_EQ(c->SaveToBufferPFX(nullptr, size, S("secreto")), 7956);
    ASSERT_GT(size, 0);
    // One byte short: the call must refuse with 7956 and raise small back to the full length,
    // though the buffer behind it is large enough.
    int32_t small = size - 1;
    ByteArray out(static_cast<size_t>(size));
    EXPECT_EQ(c->SaveToBufferPFX(out.data(), small, S("secreto")), 7956);
    EXPECT_EQ(small, size);
    ASSERT_EQ(c->SaveToBufferPFX(out.data(), size, S("secreto")), 0);
    ByteArray again(out.size());
    // size2 carries the capacity in and the written length out, so it has to be set before the
    // call.
    int32_t size2 = size;
    ASSERT_EQ(c->SaveToBufferPFX(again.data(), size2, S("secreto")), 0);
    // Fresh salts each time: same length, other bytes.
    EXPECT_EQ(size2, size);
    EXPECT_NE(again, out);

    vr::TVrX509Certificate back;
    // A wrong password has its own code, 7955, and the same object can still load the file with
    // the right one afterwards.
    EXPECT_EQ(back.LoadFromBufferPFX(out.data(), size, S("otra")), 7955);
    ASSERT_EQ(back.LoadFromBufferPFX(out.data(), size, S("secreto")), 0);
    EXPECT_EQ(ByteArray(back.GetCertificateBinary(), back.GetCertificateBinary() + back.CertificateSize()),
              Bytes("ee.der"));
    EXPECT_EQ(RawKey(back), Bytes("ee_pkcs1.der"));

    // The empty password: no bytes, as the reader tries first.
    vr::TMemoryStream stream;
    ASSERT_EQ(c->SaveToStreamPFX(stream, String()), 0);
    vr::TVrX509Certificate empty;
    ASSERT_EQ(empty.LoadFromBufferPFX(stream.Memory(), static_cast<int32_t>(stream.GetSize()), String()), 0);
    EXPECT_TRUE(empty.PrivateKeyExists());

    size = 0;
    // A null buffer with a usable scheme gives 7956, so getting 7947 here and 7948 below shows
    // that the schemes are checked before the size is reported.
    EXPECT_EQ(c->SaveToBufferPFX(nullptr, size, S("x"), 0x7FFF, 0x7205), 7947);
    // PBES2 has an identifier but no PKCS#12 key and IV lengths.
    EXPECT_EQ(c->SaveToBufferPFX(nullptr, size, S("x"), 0x7203, 0x7242), 7948);
}

TEST(PKCS12Writer, EmptyMessageAndKeylessCertificate) {
    TVrPKCS12Message m;
    m.SetPassword(S("secreto"));
    m.SetIterations(2048);
    const ByteArray empty = Save(m);
    WritePath(F("empty.p12"), empty);
    std::string info;
    EXPECT_EQ(Sh("openssl pkcs12 -in empty.p12 -info -noout -passin pass:secreto 2>&1", &info), 0) << info;
    EXPECT_TRUE(Has(info, "MAC: sha1, Iteration 2048")) << info;

    TVrPKCS12Message keyless;
    keyless.SetPassword(S("secreto"));
    keyless.SetIterations(1);
    // With 3DES the openssl command below needs no -legacy.
    keyless.CertEncryptionAlgorithm = 0x7203;
    keyless.Certificates()->Add(Cert("ee.der").get(), false);
    keyless.Certificates()->Add(Cert("ca.der").get(), false);
    WritePath(F("keyless.p12"), Save(keyless));
    // There is no -noout here, because the localKeyID lines are printed with the attributes of
    // each certificate that is output.
    ASSERT_EQ(Sh("openssl pkcs12 -in keyless.p12 -info -nokeys -passin pass:secreto 2>&1", &info), 0) << info;
    EXPECT_FALSE(Has(info, "Shrouded Keybag")) << info;
    // Consecutive local key identifiers, one per certificate.
    EXPECT_TRUE(Has(info, "localKeyID: 01 00 00 01")) << info;
    EXPECT_TRUE(Has(info, "localKeyID: 01 00 00 02")) << info;
}
