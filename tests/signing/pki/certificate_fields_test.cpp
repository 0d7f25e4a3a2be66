// Certificate fields, keys and the PKCS#12 derivation against openssl.
#include <gtest/gtest.h>

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/pkcs12_pbe.h"
#include "pki_fixture.h"

namespace vxpki {
namespace {

using namespace vr;

// Gives fourteen digits, the same shape as OpensslDate, so that times compare as text. The
// milliseconds are decoded but not printed: 05:00:00 is 5/24 of a day, which has no exact binary
// form, and a value a hair too low would print as 045959 without the half millisecond added first.
std::string TimeText(TDateTime t) {
    t += 0.5 / 86400000.0;  // a day fraction is not exact: round to the millisecond first
    int32_t y, mo, d, h, mi, s, ms;
    DecodeDate(t, y, mo, d);
    DecodeTime(t, h, mi, s, ms);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    return buf;
}

// openssl's "notBefore=Dec 17 05:00:00 2026 GMT" as YYYYMMDDhhmmss.
std::string OpensslDate(const std::string& pem, const char* which) {
    // The inner openssl prints the chosen date after '=', and date parses that text again. Without
    // -u the result would be in the machine's time zone and differ from the certificate's UTC
    // time.
    return Out(std::string("date -u -d \"$(openssl x509 -in ") + pem + " -noout -" + which +
               " | cut -d= -f2)\" +%Y%m%d%H%M%S");
}

TEST(CertificateFields, EqualOpenssl) {
    // The four certificates differ where the fields are delicate: an ordinary one, one with a
    // negative serial, a version 1 certificate and one with an elliptic-curve key.
    for (const char* name : {"ee", "neg", "v1", "ec"}) {
        SCOPED_TRACE(name);
        const std::string pem = std::string(name) + ".pem";
        auto c = LoadPEM(pem);
        // An openssl fingerprint is the hash of the whole DER certificate. The three getters
        // return different types, so each result is turned into upper case hex before it is
        // compared.
        EXPECT_EQ(HexUpper(DigestToByteArray160(c->GetHashSHA1())),
                  Out("openssl x509 -in " + pem + " -noout -fingerprint -sha1 | cut -d= -f2 | tr -d :"));
        EXPECT_EQ(HexUpper(DigestToBinary(c->GetHashMD5())),
                  Out("openssl x509 -in " + pem + " -noout -fingerprint -md5 | cut -d= -f2 | tr -d :"));
        EXPECT_EQ(HexUpper(c->GetCertificateHash(ALG_SHA256)),
                  Out("openssl x509 -in " + pem + " -noout -fingerprint -sha256 | cut -d= -f2 | tr -d :"));
        EXPECT_EQ(TimeText(c->ValidFrom()), OpensslDate(pem, "startdate"));
        EXPECT_EQ(TimeText(c->ValidTo()), OpensslDate(pem, "enddate"));
        EXPECT_EQ(Utf8(c->SubjectName().CommonName),
                  Out("openssl x509 -in " + pem +
                      " -noout -subject -nameopt multiline,utf8 | sed -n 's/^ *commonName *= //p'"));
        // With multiline names openssl prints a heading and then one line per attribute. Dropping
        // the heading with tail leaves as many lines as the issuer has attributes.
        EXPECT_EQ(c->IssuerRDN()->Count(), std::stoi(Out("openssl x509 -in " + pem +
                                                         " -noout -issuer -nameopt multiline | tail -n +2 | wc -l")));
        if (std::string(name) != "ec") {
            int32_t m = 0, e = 0;
            // The first call passes no buffers and only learns the sizes; the second one fills
            // buffers of those sizes.
            c->GetRSAParams(nullptr, m, nullptr, e);
            ByteArray mod(static_cast<size_t>(m)), exp(static_cast<size_t>(e));
            ASSERT_TRUE(c->GetRSAParams(mod.data(), m, exp.data(), e));
            // openssl prints the modulus without leading zero bytes, so a sign byte or padding in
            // front is removed before comparing.
            EXPECT_EQ(HexUpper(TrimLeadingZeros(mod)),
                      Out("openssl x509 -in " + pem + " -noout -modulus | cut -d= -f2"));
            EXPECT_EQ(c->GetPublicKeySize(), 2048);
        } else {
            // No elliptic-curve key material here: the certificate loads without one.
            EXPECT_EQ(c->KeyMaterial(), nullptr);
            EXPECT_EQ(c->GetPublicKeyAlgorithm(), CERT_ALG_EC);
        }
    }
}

TEST(CertificateFields, SerialNumbers) {
    // openssl prints the serial as written (negative ones with a minus sign and their magnitude).
    auto ee = LoadPEM("ee.pem");
    EXPECT_EQ(HexUpper(ee->SerialNumber()), Out("openssl x509 -in ee.pem -noout -serial | cut -d= -f2"));
    EXPECT_FALSE(ee->NegativeSerial());
    auto neg = LoadDER("neg.der");
    EXPECT_TRUE(neg->NegativeSerial());
    // The serial is stored as 80 01, which as a signed integer is -32767. SerialNumber gives it
    // with a zero byte in front, so it reads as the positive 32769, and NegativeSerial is what
    // keeps the difference. GetOriginalSerialNumber takes the zero off again, and
    // SerialNumberCorresponds matches only the bytes as they stand in the certificate.
    EXPECT_EQ(neg->SerialNumber(), (ByteArray{0x00, 0x80, 0x01}));
    ByteArray original;
    GetOriginalSerialNumber(neg.get(), original);
    EXPECT_EQ(original, (ByteArray{0x80, 0x01}));
    EXPECT_TRUE(SerialNumberCorresponds(neg.get(), ByteArray{0x80, 0x01}));
    EXPECT_FALSE(SerialNumberCorresponds(neg.get(), ByteArray{0x00, 0x80, 0x01}));
    // The writer uses the form with the zero byte: tag 02, length 3, then 00 80 01. That is not
    // the encoding the certificate itself carries.
    EXPECT_EQ(neg->WriteSerialNumber(), (ByteArray{0x02, 0x03, 0x00, 0x80, 0x01}));
    auto v1 = LoadDER("v1.der");
    EXPECT_EQ(v1->Version(), 1);
    EXPECT_EQ(ee->Version(), 3);
}

// SEQUENCE of two 13-byte UTCTimes: the validity.
const uint8_t kValidityStart[] = {0x30, 0x1E, 0x17, 0x0D};

TEST(CertificateFields, DERLoadingRefusesAlteredBytes) {
    const ByteArray der = Bytes("ee.der");
    TVrX509Certificate c;
    // Trailing bytes after the certificate are not part of it.
    ByteArray trailing = der;
    trailing.insert(trailing.end(), {0x01, 0x02, 0x03});
    c.LoadFromBuffer(trailing.data(), static_cast<int32_t>(trailing.size()));
    EXPECT_EQ(c.CertificateSize(), static_cast<int32_t>(der.size()));
    EXPECT_TRUE(CompareMD160(c.GetHashSHA1(), LoadDER("ee.der")->GetHashSHA1()));
    // Truncated at every length, or with a length that no longer fits: refused, and nothing stays.
    for (size_t n : {size_t(1), size_t(10), der.size() / 2, der.size() - 1}) {
        EXPECT_THROW(c.LoadFromBuffer(der.data(), static_cast<int32_t>(n)), EVozavaRavazudeError) << n;
        EXPECT_EQ(c.CertificateSize(), 0);
    }
    // An end-of-contents inside a definite length is dropped silently by the tree reader: the validity's
    // second time loses its last two bytes to 00 00, and the certificate would read as whole while its
    // signed bytes say something else. It is refused.
    ByteArray altered = der;
    // The pattern is the validity's header, 30 bytes for two times of 2 + 13 bytes each, followed
    // by the header of the first time.
    auto it = std::search(altered.begin(), altered.end(), std::begin(kValidityStart), std::end(kValidityStart));
    ASSERT_NE(it, altered.end());
    // Two bytes skip the SEQUENCE header and fifteen skip the first time, which leaves the
    // iterator on the second time's tag.
    const auto second = it + 2 + 15;
    ASSERT_EQ(second[0], 0x17);
    // The second time now claims 11 bytes, which end at index 12, and the two zeros at 13 and 14
    // take up the rest. The sum is still 15 + 13 + 2 = 30, so no enclosing length is wrong and
    // only a check for the stray end-of-contents can refuse it.
    second[1] = 0x0B;
    second[13] = 0x00;
    second[14] = 0x00;
    EXPECT_THROW(c.LoadFromBuffer(altered.data(), static_cast<int32_t>(altered.size())), EVozavaRavazudeError);
    EXPECT_EQ(c.CertificateSize(), 0);
    // One byte more than 32 KB. The content is no certificate either, so the expected code also
    // shows that the length is judged before the content.
    ByteArray big(32769, 0x82);
    try {
        c.LoadFromBuffer(big.data(), static_cast<int32_t>(big.size()));
        ADD_FAILURE();
    } catch (const EVozavaRavazudeError& e) {
        EXPECT_EQ(e.ErrorCode(), SB_X509_ERROR_CERTIFICATE_TOO_LONG);
    }
}

TEST(CertificateFields, PKCS12KeyEqualsOpensslExtraction) {
    for (const char* f : {"legacy_p.p12", "modern_p.p12", "java_p.p12"}) {
        SCOPED_TRACE(f);
        TVrX509Certificate c;
        ASSERT_EQ(c.LoadFromFileAuto(U16(F(f)), u"secreto"), 0);
        int32_t size = 0;
        // Without a buffer the call returns false and sets the size needed. The second call sets
        // the size again to what it wrote, and the key is cut to that before it is compared.
        EXPECT_FALSE(c.SaveKeyToBuffer(nullptr, size));
        ByteArray key(static_cast<size_t>(size));
        ASSERT_TRUE(c.SaveKeyToBuffer(key.data(), size));
        key.resize(static_cast<size_t>(size));
        // openssl takes the key out of the container, rewrites it in the traditional RSA form as
        // DER and prints it as upper case hex. The older algorithms of the legacy file need the
        // -legacy option; the other files are read without it.
        const std::string want =
            Out(std::string("openssl pkcs12 -in ") + f + " -passin pass:secreto -nodes -nocerts " +
                (std::string(f).find("legacy") != std::string::npos ? "-legacy " : "") +
                "| openssl rsa -traditional -outform DER | od -An -tx1 -v | tr -d ' \\n' | tr a-f A-F");
        EXPECT_EQ(HexUpper(key), want);
        EXPECT_TRUE(c.KeyCorresponds(key.data(), size));
        EXPECT_TRUE(c.IsKeyValid());
    }
}

TEST(CertificateFields, KeyCorrespondsAllowsOneLeadingZero) {
    const ByteArray a{0x00, 0x80, 0x01};
    const ByteArray b{0x80, 0x01};
    EXPECT_TRUE(CompareInt32Mem(a.data(), 3, b.data(), 2));
    EXPECT_TRUE(CompareInt32Mem(b.data(), 2, a.data(), 3));
    // The extra byte must be zero and there may be only one. 01 80 01 is another number than 80
    // 01, while 00 00 80 01 is the same number but two bytes longer, and both are refused.
    const ByteArray c{0x01, 0x80, 0x01};
    EXPECT_FALSE(CompareInt32Mem(c.data(), 3, b.data(), 2));
    const ByteArray d{0x00, 0x00, 0x80, 0x01};
    EXPECT_FALSE(CompareInt32Mem(d.data(), 4, b.data(), 2));
    auto ca = LoadPEM("ca.pem");
    const ByteArray eeKey = Bytes("ee_rsa.key");
    TVrX509Certificate ee;
    const ByteArray pem = Bytes("pem_rsa_after.pem");
    ASSERT_EQ(ee.LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), String()), 0);
    int32_t n = 0;
    ee.SaveKeyToBuffer(nullptr, n);
    ByteArray raw(static_cast<size_t>(n));
    ASSERT_TRUE(ee.SaveKeyToBuffer(raw.data(), n));
    EXPECT_TRUE(ee.KeyCorresponds(raw.data(), n));
    // A private key must match only the certificate with its own public key. The CA's certificate
    // holds another one, so the same bytes that were accepted just above are refused here.
    EXPECT_FALSE(ca->KeyCorresponds(raw.data(), n));
}

// The derivation commands below end in tr A-F a-f, so our side has to be lower case too.
std::string Hex(const ByteArray& b) {
    std::string s = HexUpper(b);
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

TEST(PKCS12Derivation, EqualsOpensslKdf) {
    const ByteArray salt{0x0A, 0x58, 0xCF, 0x64, 0x53, 0x0D, 0x82, 0x3F};
    struct Case {
        std::string password;  // UTF-8
        bool terminator;
        int32_t hash;
        const char* digest;
        int32_t length;
        uint8_t id;
        uint32_t iterations;
    };
    // The lengths are chosen around the digest size. With SHA1's 20 bytes, 24 needs a second
    // block, 20 is exactly one, and 8 and 5 are cut from one. The empty password appears with and
    // without terminator because the two give different input bytes.
    const Case cases[] = {
        {"smeg", false, ALG_SHA1, "SHA1", 24, 1, 1},
        {"secreto", false, ALG_SHA1, "SHA1", 8, 2, 2048},
        {"contraseña€", false, ALG_SHA1, "SHA1", 5, 1, 2048},
        {"", false, ALG_SHA1, "SHA1", 20, 3, 2048},
        {"", true, ALG_SHA1, "SHA1", 20, 3, 2048},
        {"secreto", false, ALG_SHA256, "SHA256", 32, 3, 1000},
        {"secreto", false, ALG_SHA512, "SHA512", 64, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password + " " + c.digest + (c.terminator ? " terminator" : ""));
        // The terminator flag matters for the empty password. The other cases pass false, yet the
        // peer's password ends in 0000, so the derivation has to add the terminator to a non-empty
        // password by itself.
        const ByteArray ours =
            SgPKCS12::DeriveKeyFromPassword(U16(c.password), salt, c.terminator, c.length, c.iterations, c.hash, c.id);
        // The peer gets the password as a BMPString with its terminator, made by iconv; the empty password
        // without terminator contributes no bytes at all.
        const std::string pass = (c.password.empty() && !c.terminator)
                                     ? std::string("pass:")
                                     : "hexpass:$(printf '%s' '" + c.password +
                                           "' | iconv -f UTF-8 -t UTF-16BE | od -An -tx1 -v | tr -d ' \\n')0000";
        // The password option stands in double quotes so that the shell runs the iconv pipeline
        // inside it. The empty password with terminator becomes just 0000.
        const std::string cmd = "openssl kdf -keylen " + std::to_string(c.length) + " -kdfopt digest:" + c.digest +
                                " -kdfopt \"" + pass + "\" -kdfopt hexsalt:" + Hex(salt) +
                                " -kdfopt iter:" + std::to_string(c.iterations) +
                                " -kdfopt id:" + std::to_string(c.id) + " PKCS12KDF | tr -d : | tr A-F a-f";
        EXPECT_EQ(Hex(ours), Out(cmd));
    }
}

}  // namespace
}  // namespace vxpki

namespace vxpki {
namespace {

using namespace vr;

TEST(PKCS12Derivation, PBKDF2EqualsOpensslKdf) {
    const ByteArray salt{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    struct Case {
        int32_t prf;
        const char* digest;
        int32_t length;
        uint32_t iterations;
    };
    // 45 bytes from SHA256 need a second block, of which 13 bytes are used, and 24 bytes from SHA1
    // take 4 from theirs. 32 bytes are exactly one SHA256 block.
    for (const Case& c : {Case{ALG_HMAC_SHA256, "SHA256", 32, 2048}, Case{ALG_HMAC_SHA256, "SHA256", 45, 3},
                          Case{ALG_HMAC_SHA1, "SHA1", 24, 1000}}) {
        SCOPED_TRACE(c.digest);
        // PBKDF2 gets the password as plain bytes, without the two-byte characters and terminator
        // of the PKCS#12 derivation above.
        const ByteArray pw{'s', 'e', 'c', 'r', 'e', 't', 'o'};
        const ByteArray ours = SgPKCS12::PBKDF2(c.prf, pw, salt, c.iterations, c.length);
        EXPECT_EQ(HexUpper(ours),
                  Out("openssl kdf -keylen " + std::to_string(c.length) + " -kdfopt digest:" + c.digest +
                      " -kdfopt pass:secreto -kdfopt hexsalt:010203040506070809 -kdfopt iter:" +
                      std::to_string(c.iterations) + " PBKDF2 | tr -d : | tr a-f A-F"));
    }
}

}  // namespace
}  // namespace vxpki
