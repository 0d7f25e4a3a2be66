// A storage's collections in files, exchanged with openssl, keytool and Java's certificate factory.
#include <fstream>

#include "key_fixture.h"
#include "signing/pki/cert_storage.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

using namespace vxkeys;
using vr::TVrMemoryCertStorage;

namespace {

// Writes whole certificate storages as PFX, PKCS#7, PEM, PkiPath and JKS, reads them back, and has
// openssl, keytool or Java handle the same files. The usual path is Fill, a save into a buffer, a
// file for the external tool, and a load into a fresh storage judged by ExpectPair. Fill puts the
// end certificate at 0 and the CA at 1, and ExpectPair relies on those positions. PFX, PKCS#7 and
// PEM loads return a code with 0 for success, while PkiPath and JKS loads return true, so the two
// kinds of check must not be mixed up.
const String kP = S("secreto");

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Copies the encoding into an array of its own so that it can be compared by value with the bytes
// of a file.
ByteArray DER(const vr::TVrX509Certificate* c) {
    return ByteArray(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize());
}

// The end-entity certificate with its key, then the CA certificate.
void Fill(TVrMemoryCertStorage& s) {
    // The flag asks for the private key to be kept. The CA is added with the same flag but has no
    // key, which ExpectPair checks at position 1.
    s.Add(CertWithKey().get(), true);
    s.Add(Cert("ca.der").get(), true);
}

// Formats without keys pass withKey as false, and then the absence of a key is required, not just
// tolerated. The count is asserted first because the lines below index both entries; that assert
// leaves this helper only, and the calling test goes on.
void ExpectPair(TVrMemoryCertStorage& s, bool withKey) {
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(DER(s.Certificates(0)), Bytes("ee.der"));
    EXPECT_EQ(DER(s.Certificates(1)), Bytes("ca.der"));
    EXPECT_EQ(s.Certificates(0)->PrivateKeyExists(), withKey);
    if (withKey) {
        EXPECT_EQ(RawKey(*s.Certificates(0)), Bytes("ee_pkcs1.der"));
    }
    EXPECT_FALSE(s.Certificates(1)->PrivateKeyExists());
}

// Runs a save function twice with the same size variable: first with a null buffer to learn the
// size, then into an array of that size, which is trimmed to what was written. The first result is
// ignored because a size query reports false. It suits saves that return true on success, so the
// PFX test, whose save returns 0, makes its two calls itself.
template <typename Save>
ByteArray SaveBy(Save save) {
    int32_t size = 0;
    save(nullptr, size);
    ByteArray out(static_cast<size_t>(size));
    EXPECT_TRUE(save(out.data(), size));
    out.resize(static_cast<size_t>(size));
    return out;
}

}  // namespace

TEST(StorageFiles, PFXRoundTripAndOpenssl) {
    TVrMemoryCertStorage s;
    Fill(s);
    int32_t size = 0;
    // 7956 is the answer to a size query here, not a failure of the test: the call has filled in
    // the size that the next lines use.
    ASSERT_EQ(s.SaveToBufferPFX(nullptr, size, kP, 0x7203, 0x7203), 7956);
    ByteArray pfx(static_cast<size_t>(size));
    ASSERT_EQ(s.SaveToBufferPFX(pfx.data(), size, kP, 0x7203, 0x7203), 0);
    WritePath(F("storage.p12"), pfx);
    std::string log;
    // openssl opens the file with the password, passes on only the key, and rewrites it in the
    // traditional PKCS#1 form so that it can be compared with ee_pkcs1.der byte for byte.
    ASSERT_EQ(Sh("openssl pkcs12 -in storage.p12 -passin pass:secreto -nodes -nocerts | openssl rsa -traditional "
                 "-outform DER -out storage_key.der 2>&1",
                 &log),
              0)
        << log;
    EXPECT_EQ(Bytes("storage_key.der"), Bytes("ee_pkcs1.der"));
    TVrMemoryCertStorage back;
    // A wrong password has its own code and leaves the storage empty, so the same object can be
    // used for the correct load.
    EXPECT_EQ(back.LoadFromBufferPFX(pfx.data(), size, S("otra")), 7955);
    EXPECT_EQ(back.Count(), 0);
    ASSERT_EQ(back.LoadFromBufferPFX(pfx.data(), size, kP), 0);
    ExpectPair(back, true);
}

TEST(StorageFiles, PKCS7ImportInEveryArmour) {
    std::string log;
    // Prepares the same two certificates in several wrappings. sed relabels the PKCS7 armour as
    // CERTIFICATE, and head drops the last byte so that the text ends without a line end; base64
    // -w0 writes everything on one line. The last command makes a message that is well formed but
    // enveloped, not signed.
    ASSERT_EQ(Sh("openssl crl2pkcs7 -nocrl -certfile ee.pem -certfile ca.pem -out set.pem && "
                 "openssl crl2pkcs7 -nocrl -certfile ee.pem -certfile ca.pem -outform DER -out set.p7b && "
                 "sed 's/PKCS7/CERTIFICATE/' set.pem | head -c -1 > set_cert_armour.pem && "
                 "base64 -w0 set.p7b > set.b64 && "
                 "openssl cms -encrypt -in ee.key -recip ee.pem -outform DER -out enveloped.der 2>&1",
                 &log),
              0)
        << log;
    for (const char* file : {"set.pem", "set.p7b", "set_cert_armour.pem", "set.b64"}) {
        SCOPED_TRACE(file);
        TVrMemoryCertStorage s;
        const ByteArray b = Bytes(file);
        ASSERT_EQ(s.LoadFromBufferPKCS7(b.data(), static_cast<int32_t>(b.size())), 0);
        // A PKCS#7 certificate set carries no private keys, hence false.
        ExpectPair(s, false);
    }
    TVrMemoryCertStorage s;
    const ByteArray env = Bytes("enveloped.der");
    // A readable message of the wrong type is reported by an exception, unlike broken data, which
    // gives a return code. Callers have to be ready for both.
    try {
        s.LoadFromBufferPKCS7(env.data(), static_cast<int32_t>(env.size()));
        ADD_FAILURE() << "no error";
    } catch (const vr::EVrCertStorageError& e) {
        EXPECT_EQ(vr::String(e.Message()), String(u"No signed data found"));
    }
    // Every 0x30 0x30 pair reads as a SEQUENCE of 48 bytes. The outer one fits into the 64, but
    // the next one inside it has only 46 bytes left for its claimed 48.
    const ByteArray junk(64, 0x30);
    EXPECT_NE(s.LoadFromBufferPKCS7(junk.data(), 64), 0);
    EXPECT_EQ(s.Count(), 0);
}

TEST(StorageFiles, PKCS7ExportListsInOpensslAndImportsBack) {
    TVrMemoryCertStorage s;
    Fill(s);
    int32_t size = 0;
    // The query returns false and still delivers the size, so the size is what gets asserted.
    EXPECT_FALSE(s.SaveToBufferPKCS7(nullptr, size));
    ASSERT_GT(size, 0);
    const ByteArray set = SaveBy([&](void* b, int32_t& n) { return s.SaveToBufferPKCS7(b, n); });
    WritePath(F("storage.p7b"), set);
    std::string log;
    ASSERT_EQ(Sh("openssl pkcs7 -inform DER -in storage.p7b -print_certs -noout 2>&1", &log), 0) << log;
    // The expected subject line is taken from openssl itself, so the comparison doesn't depend on
    // how the installed openssl formats names.
    const std::string ee = [] {
        std::string subject;
        Sh("openssl x509 -in ee.pem -noout -subject", &subject);
        return subject.substr(0, subject.find('\n'));
    }();
    EXPECT_TRUE(Has(log, ee)) << log << " / " << ee;
    // The end-entity certificate first, as the storage holds it.
    std::string first;
    // openssl x509 reads just the first certificate of the printed list, so comparing its output
    // with ee.der checks the order. The exit status of the pipeline is that of cmp.
    ASSERT_EQ(
        Sh("openssl pkcs7 -inform DER -in storage.p7b -print_certs | openssl x509 -outform DER | cmp - ee.der 2>&1",
           &first),
        0)
        << first;
    TVrMemoryCertStorage back;
    ASSERT_EQ(back.LoadFromBufferPKCS7(set.data(), static_cast<int32_t>(set.size())), 0);
    ExpectPair(back, false);
    vr::TMemoryStream stream;
    ASSERT_TRUE(s.SaveToStreamPKCS7(stream));
    // Only the length is compared with the buffer form here; the contents were examined above.
    EXPECT_EQ(stream.Size(), static_cast<int64_t>(set.size()));
}

TEST(StorageFiles, PEMExportOpensInOpensslAndImportsBack) {
    TVrMemoryCertStorage s;
    Fill(s);
    const ByteArray pem = SaveBy([&](void* b, int32_t& n) { return s.SaveToBufferPEM(b, n, kP); });
    WritePath(F("storage.pem"), pem);
    std::string log;
    // Opening the file with the password shows that openssl understands the key's encryption, and
    // -check then tests that the RSA numbers belong together.
    ASSERT_EQ(Sh("openssl rsa -in storage.pem -passin pass:secreto -check -noout 2>&1", &log), 0) << log;
    EXPECT_TRUE(Has(log, "RSA key ok")) << log;
    ASSERT_EQ(
        Sh("openssl rsa -in storage.pem -passin pass:secreto -traditional -outform DER -out pem_key.der 2>&1", &log), 0)
        << log;
    EXPECT_EQ(Bytes("pem_key.der"), Bytes("ee_pkcs1.der"));
    // The exit status is not looked at; the count in the text decides. With -certs the private key
    // is left out, so two certificates give a total of 2.
    Sh("openssl storeutl -certs -noout -passin pass:secreto storage.pem 2>&1", &log);
    EXPECT_TRUE(Has(log, "Total found: 2")) << log;

    TVrMemoryCertStorage back;
    ASSERT_EQ(back.LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), kP), 0);
    ExpectPair(back, true);

    // openssl's own text: the key (PKCS#8, encrypted) before the certificates, and a CRL block.
    ASSERT_EQ(Sh("openssl pkcs8 -topk8 -in ee.key -passout pass:secreto -out ee_enc.pem && openssl crl -inform DER "
                 "-in ca.crl -out ca_crl.pem && cat ee_enc.pem ee.pem ca.pem ca_crl.pem > mixed.pem"),
              0);
    const ByteArray mixed = Bytes("mixed.pem");
    TVrMemoryCertStorage lenient;
    // By default the CRL block is passed over, and the key is attached to the end certificate
    // although it comes before it in the text.
    ASSERT_EQ(lenient.LoadFromBufferPEM(mixed.data(), static_cast<int32_t>(mixed.size()), kP), 0);
    ExpectPair(lenient, true);
    TVrMemoryCertStorage strict;
    strict.SetOptions(vr::OptionBit(vr::csoStrictChainBuilding));
    // In strict mode the same text is refused as a whole: neither certificate stays in the
    // storage.
    EXPECT_EQ(strict.LoadFromBufferPEM(mixed.data(), static_cast<int32_t>(mixed.size()), kP), 7425);
    EXPECT_EQ(strict.Count(), 0);
    const ByteArray none = {'n', 'o', ' ', 'p', 'e', 'm'};
    EXPECT_EQ(strict.LoadFromBufferPEM(none.data(), 6, kP), 7425);
    // Text without any PEM block is an error in strict mode only. Otherwise the load succeeds with
    // nothing added, and the two certificates already held remain.
    EXPECT_EQ(lenient.LoadFromBufferPEM(none.data(), 6, kP), 0);
    EXPECT_EQ(lenient.Count(), 2);
}

TEST(StorageFiles, PkiPathWithJavasCertificateFactory) {
    TVrMemoryCertStorage s;
    Fill(s);
    const ByteArray path = SaveBy([&](void* b, int32_t& n) { return s.SaveToBufferPkiPath(b, n); });
    WritePath(F("ours.pkipath"), path);
    TVrMemoryCertStorage back;
    ASSERT_TRUE(back.LoadFromBufferPkiPath(path.data(), static_cast<int32_t>(path.size())));
    ExpectPair(back, false);
    const ByteArray notPath = Bytes("ee.der");
    // Passing 20 as the length cuts a plain certificate short, which can't be read as a path.
    EXPECT_FALSE(back.LoadFromBufferPkiPath(notPath.data(), 20));

    std::string log;
    // The checks on our own reading have already run at this point; only the exchange with Java is
    // skipped when there is no compiler.
    if (Sh("command -v javac >/dev/null") != 0) {
        GTEST_SKIP() << "javac missing";
    }
    {
        // The stream lives in a block of its own so that the source file is flushed and closed
        // before javac reads it.
        std::ofstream java(F("PkiPath.java"));
        java << "import java.io.*; import java.security.cert.*; import java.util.*;\n"
                "public class PkiPath { public static void main(String[] a) throws Exception {\n"
                "  CertificateFactory f = CertificateFactory.getInstance(\"X.509\");\n"
                "  CertPath p = f.generateCertPath(new FileInputStream(a[0]), \"PkiPath\");\n"
                "  for (Certificate c : p.getCertificates())\n"
                "    System.out.println(((X509Certificate) c).getSubjectX500Principal().getName());\n"
                "  try (FileOutputStream o = new FileOutputStream(a[1])) { o.write(p.getEncoded(\"PkiPath\")); }\n"
                "} }\n";
    }
    // The program lists the subjects of the first file and writes the path it read, encoded anew,
    // to the second.
    ASSERT_EQ(Sh("javac -d . PkiPath.java 2>&1 && java -cp . PkiPath ours.pkipath java.pkipath 2>&1", &log), 0) << log;
    // The positions in the output stand for the order in which Java listed the certificates, so
    // both must be found before they can be compared.
    const size_t ee = log.find("CN=Firmante Prueba"), ca = log.find("CN=Prueba Root CA");
    ASSERT_NE(ee, std::string::npos) << log;
    ASSERT_NE(ca, std::string::npos) << log;
    // A PkiPath holds the anchor first and Java lists the target first: the storage order is the file
    // order, so Java sees it reversed.
    EXPECT_LT(ca, ee) << log;
    // Java writes the same path back byte for byte.
    EXPECT_EQ(Bytes("java.pkipath"), path);
}

TEST(StorageFiles, JKSWithKeytoolBothWays) {
    TVrMemoryCertStorage s;
    Fill(s);
    // The CA is added a second time, which gives the key store one key entry and two trusted
    // certificates to name.
    s.Add(Cert("ca.der").get(), false);
    const ByteArray jks = SaveBy([&](void* b, int32_t& n) { return s.SaveToBufferJKS(b, kP, n); });
    WritePath(F("ours.jks"), jks);
    std::string log;
    ASSERT_EQ(Sh("keytool -list -storetype JKS -keystore ours.jks -storepass secreto 2>&1", &log), 0) << log;
    // Without a callback, aliases are numbered from 1 in storage order: the certificate with the
    // key at position 0 becomes alias1.
    EXPECT_TRUE(Has(log, "alias1,") && Has(log, "PrivateKeyEntry")) << log;
    EXPECT_TRUE(Has(log, "alias2,") && Has(log, "alias3,") && Has(log, "trustedCertEntry")) << log;
    EXPECT_NE(Sh("keytool -list -storetype JKS -keystore ours.jks -storepass otra 2>&1"), 0);
    // keytool converts ours; openssl then finds our key in it.
    ASSERT_EQ(Sh("rm -f conv.p12 && keytool -importkeystore -srckeystore ours.jks -srcstoretype JKS -srcstorepass "
                 "secreto -destkeystore conv.p12 -deststoretype PKCS12 -deststorepass secreto -srcalias alias1 2>&1 && "
                 "openssl pkcs12 -in conv.p12 -passin pass:secreto -nodes -nocerts | openssl rsa -traditional "
                 "-outform DER -out jks_key.der 2>&1",
                 &log),
              0)
        << log;
    EXPECT_EQ(Bytes("jks_key.der"), Bytes("ee_pkcs1.der"));
    TVrMemoryCertStorage back;
    ASSERT_TRUE(back.LoadFromBufferJKS(jks.data(), kP, static_cast<int32_t>(jks.size())));
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(RawKey(*back.Certificates(0)), Bytes("ee_pkcs1.der"));

    // keytool's own JKS, its key under another password than the store: the callback supplies it.
    ASSERT_EQ(Sh("openssl pkcs12 -export -in ee.pem -inkey ee.key -certfile ca.pem -passout pass:secreto -out kin.p12 "
                 "&& rm -f theirs.jks && keytool -importkeystore -srckeystore kin.p12 -srcstoretype PKCS12 "
                 "-srcstorepass secreto -destkeystore theirs.jks -deststoretype JKS -deststorepass secreto "
                 "-destkeypass clave2 -srcalias 1 -destalias firma 2>&1",
                 &log),
              0)
        << log;
    const ByteArray theirs = Bytes("theirs.jks");
    TVrMemoryCertStorage noCallback;
    // An entry whose key can't be opened makes the result false, yet its certificate is still
    // loaded without the key. A false result therefore doesn't mean an empty storage.
    EXPECT_FALSE(noCallback.LoadFromBufferJKS(theirs.data(), kP, static_cast<int32_t>(theirs.size())));
    ASSERT_GE(noCallback.Count(), 1);
    EXPECT_FALSE(noCallback.Certificates(0)->PrivateKeyExists());
    TVrMemoryCertStorage withCallback;
    std::vector<String> asked;
    // The callback is asked for the password of a single entry and returns true to have it tried.
    // Returning false from the third request on ends the attempts if the password were refused
    // repeatedly.
    ASSERT_TRUE(withCallback.LoadFromBufferJKS(theirs.data(), kP, static_cast<int32_t>(theirs.size()),
                                               [&](const String& alias, String& password) {
                                                   asked.push_back(alias);
                                                   password = S("clave2");
                                                   return asked.size() < 3;
                                               }));
    // Being asked once shows that the supplied password was accepted at the first attempt.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], String(u"firma"));
    ASSERT_GE(withCallback.Count(), 2);
    EXPECT_EQ(DER(withCallback.Certificates(0)), Bytes("ee.der"));
    EXPECT_EQ(RawKey(*withCallback.Certificates(0)), Bytes("ee_pkcs1.der"));

    // The store digest is checked: a wrong password or one changed byte refuses the store.
    TVrMemoryCertStorage refused;
    EXPECT_FALSE(refused.LoadFromBufferJKS(theirs.data(), S("otra"), static_cast<int32_t>(theirs.size())));
    ByteArray changed = theirs;
    // A single bit in the middle of the file is changed and the store password is correct, so the
    // refusal can't be due to the password.
    changed[changed.size() / 2] ^= 1;
    EXPECT_FALSE(refused.LoadFromBufferJKS(changed.data(), kP, static_cast<int32_t>(changed.size())));
    // Unlike the store with one locked key above, a store that is refused as a whole leaves
    // nothing behind.
    EXPECT_EQ(refused.Count(), 0);
    // Tries shortened files at every 37th length, starting with zero bytes; n stays below the full
    // size, so none of them is the complete store.
    for (size_t n = 0; n < theirs.size(); n += 37) {
        EXPECT_FALSE(refused.LoadFromBufferJKS(theirs.data(), kP, static_cast<int32_t>(n)));
    }

    // Aliases from the callback, the running number for the rest; the stream form sizes for them.
    vr::TMemoryStream named;
    // Returning true takes the alias that was filled in; returning false leaves the entry to the
    // numbering. The number follows the position, so the other two are still alias2 and alias3
    // although alias1 isn't used.
    ASSERT_TRUE(s.SaveToStreamJKSEx(named, kP, [](vr::TVrX509Certificate* c, String& alias) {
        if (c->PrivateKeyExists()) {
            alias = String(u"clave de firma");
            return true;
        }
        return false;
    }));
    WritePath(F("named.jks"), named.Bytes());
    ASSERT_EQ(Sh("keytool -list -storetype JKS -keystore named.jks -storepass secreto 2>&1", &log), 0) << log;
    EXPECT_TRUE(Has(log, "clave de firma,") && Has(log, "alias2,") && Has(log, "alias3,")) << log;
}

TEST(StorageFiles, StreamsAtTheirEnd) {
    TVrMemoryCertStorage s;
    vr::TMemoryStream empty;
    // An empty stream is an ordinary failure for each loader, given as a code or as false and not
    // as an exception, and the storage stays empty throughout.
    EXPECT_EQ(s.LoadFromStreamPFX(empty, kP), 7937);
    EXPECT_EQ(s.LoadFromStreamPKCS7(empty), 7681);
    EXPECT_FALSE(s.LoadFromStreamPkiPath(empty));
    EXPECT_FALSE(s.LoadFromStreamJKS(empty, kP));
    EXPECT_EQ(s.Count(), 0);
}
