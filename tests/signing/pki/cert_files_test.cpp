// Every kind of certificate file, made by the peer tools, through automatic loading and through
// detection followed by the loader of the detected kind.
#include <gtest/gtest.h>

#include "signing/foundation/core/streams.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// One line of table.txt, with its five fields separated by '|'. Both table-driven tests below walk
// the same rows, so a row states one expected outcome that must hold for automatic loading and for
// detection followed by a specific loader.
struct Row {
    std::string file;
    char password;
    int32_t code;
    bool key;
    int format;
};

std::vector<Row> Table() {
    std::vector<Row> rows;
    // A table that cannot be opened gives no rows rather than an error. The loops over it would
    // then check nothing, which is why the row count has a test of its own.
    std::ifstream in(F("table.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream ss(line);
        Row r;
        std::string pw, code, key, format;
        std::getline(ss, r.file, '|');
        std::getline(ss, pw, '|');
        std::getline(ss, code, '|');
        std::getline(ss, key, '|');
        std::getline(ss, format, '|');
        // An empty password field becomes 'E', which PasswordOf answers with an empty string
        // through its default case. A line "x|P|0|1|3" gives password 'P', code 0, key true and
        // format 3.
        r.password = pw.empty() ? 'E' : pw[0];
        r.code = std::stoi(code);
        r.key = key == "1";
        r.format = std::stoi(format);
        rows.push_back(r);
    }
    return rows;
}

String PasswordOf(char p) {
    switch (p) {
    case 'P': return u"secreto";
    // This password has characters outside ASCII, and the euro sign is outside Latin-1 too, so a
    // loader that narrows the password to single bytes cannot open such a file.
    case 'U': return U16("contraseña€");
    case 'W': return u"otra";
    default: return String();
    }
}

TEST(CertificateFiles, TableMadeByThePeers) {
    const auto rows = Table();
    ASSERT_GE(rows.size(), 40u);
}

TEST(CertificateFiles, AutomaticLoadingGivesTheExpectedCodeAndKey) {
    for (const Row& r : Table()) {
        SCOPED_TRACE(r.file + " password " + r.password);
        TVrX509Certificate cert;
        // A failure can arrive as a returned code or as an exception carrying one. Both end up in
        // the same variable, so the table needs only one expected number.
        int32_t code = -1;
        try {
            code = cert.LoadFromFileAuto(U16(F(r.file)), PasswordOf(r.password));
        } catch (const EVozavaRavazudeError& e) {
            code = e.ErrorCode();
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(cert.PrivateKeyExists(), r.key);
        if (code == 0) {
            EXPECT_GT(cert.CertificateSize(), 0);
        } else {
            // A failed load never leaves a certificate behind that could be signed with.
            EXPECT_FALSE(cert.PrivateKeyExists());
        }
    }
}

TEST(CertificateFiles, DetectionThenTheLoaderOfThatKind) {
    for (const Row& r : Table()) {
        SCOPED_TRACE(r.file + " password " + r.password);
        EXPECT_EQ(static_cast<int>(TVrX509Certificate::DetectCertFileFormat(U16(F(r.file)))), r.format);
        TFileStream stream(U16(F(r.file)), TFileMode::fmOpenRead);
        // Detection must leave the stream where it was: the loader below reads from the same
        // stream without a seek and would otherwise get only the tail of the file.
        const int64_t before = stream.GetPosition();
        const TSgCertFileFormat kind = TVrX509Certificate::DetectCertFileFormat(stream);
        EXPECT_EQ(stream.GetPosition(), before);
        TVrX509Certificate cert;
        int32_t code = -1;
        try {
            switch (kind) {
            // This loader's outcome is told by whether it throws, so code becomes 0 only after it
            // has returned. The other loaders return their code directly.
            case cfDER:
                cert.LoadFromStream(stream);
                code = 0;
                break;
            case cfPEM: code = cert.LoadFromStreamPEM(stream, PasswordOf(r.password)); break;
            case cfPFX: code = cert.LoadFromStreamPFX(stream, PasswordOf(r.password)); break;
            case cfSPC: code = cert.LoadFromStreamSPC(stream); break;
            default: code = SB_X509_ERROR_UNRECOGNIZED_FORMAT; break;
            }
        } catch (const EVozavaRavazudeError& e) {
            code = e.ErrorCode();
        }
        EXPECT_EQ(code, r.code);
        EXPECT_EQ(cert.PrivateKeyExists(), r.key);
    }
}

// The certificate chosen from a multi-certificate file is the signer's, whatever the order.
TEST(CertificateFiles, TheEndCertificateIsChosen) {
    // openssl prints a label, '=' and colon-separated pairs. Cutting at '=' and deleting the
    // colons leaves the plain upper case digits that HexUpper gives.
    const std::string want = Out("openssl x509 -in ee.pem -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :");
    for (const char* f : {"legacy_p.p12", "modern_p.p12", "set.p7b", "set_pem.p7b", "set_b64.p7b", "nokeys_p.p12"}) {
        SCOPED_TRACE(f);
        TVrX509Certificate cert;
        ASSERT_EQ(cert.LoadFromFileAuto(U16(F(f)), u"secreto"), 0);
        EXPECT_EQ(HexUpper(DigestToByteArray160(cert.GetHashSHA1())), want);
    }
    // A file with the CA's key and an end certificate: the certificate with the key is the signer's.
    TVrX509Certificate cert;
    ASSERT_EQ(cert.LoadFromFileAuto(U16(F("cakey_p.p12")), u"secreto"), 0);
    EXPECT_TRUE(cert.PrivateKeyExists());
    EXPECT_EQ(Utf8(cert.SubjectName().CommonName), "Prueba Root CA");
}

TEST(CertificateFiles, StreamsAreReadFromTheirPosition) {
    TMemoryStream stream;
    const ByteArray junk{1, 2, 3};
    const ByteArray der = Bytes("ee.der");
    stream.WriteBuffer(junk);
    stream.WriteBuffer(der);
    // The three junk bytes stay in front of the position. With a count of 0 the loader takes all
    // that follows it, so the stream must end up at its end.
    stream.SetPosition(3);
    TVrX509Certificate cert;
    EXPECT_EQ(cert.LoadFromStreamAuto(stream, String(), 0), 0);
    EXPECT_EQ(cert.CertificateSize(), static_cast<int32_t>(der.size()));
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    // A count larger than the rest reads only the rest; an empty rest is not a certificate.
    stream.SetPosition(3);
    EXPECT_EQ(cert.LoadFromStreamAuto(stream, String(), 1 << 20), 0);
    EXPECT_EQ(cert.LoadFromStreamAuto(stream, String(), 0), SB_X509_ERROR_UNRECOGNIZED_FORMAT);
    // The two entry points treat a missing file differently: loading lets the stream error
    // through, while detection answers cfUnknown.
    EXPECT_THROW(cert.LoadFromFileAuto(U16(F("missing.der")), String()), EStreamError);
    EXPECT_EQ(TVrX509Certificate::DetectCertFileFormat(U16(F("missing.der"))), cfUnknown);
}

}  // namespace
}  // namespace vxpki
