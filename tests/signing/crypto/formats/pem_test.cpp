// PEM armour: exact layout, decoding of openssl's encrypted key blocks, blocks built with openssl enc
// from a fixed IV (so wrong pass phrases give a fixed outcome), header faults and our blocks read by openssl.
#include <gtest/gtest.h>

#include "keyformat_util.h"
#include "signing/crypto/formats/pem.h"
#include "signing/foundation/text/base64.h"
#include "signing/foundation/asn1/oids.h"

namespace {

using namespace keyformats;
using vr::String;
namespace pem = vr::SgPEM;

struct Decoded {
    int32_t rc = -1;
    ByteArray data;
    String label;
};

Decoded Decode(const ByteArray& text, const String& pass) {
    Decoded d;
    int32_t size = 0;
    d.rc = pem::Decode(text.data(), static_cast<int32_t>(text.size()), nullptr, pass, size, d.label);
    if (d.rc != pem::PEM_DECODE_RESULT_NOT_ENOUGH_SPACE) {
        return d;
    }
    d.data.resize(static_cast<size_t>(size));
    d.rc = pem::Decode(text.data(), static_cast<int32_t>(text.size()), d.data.data(), pass, size, d.label);
    d.data.resize(d.rc == 0 ? static_cast<size_t>(size) : 0);
    return d;
}

ByteArray Encode(const ByteArray& data, const String& label, int32_t alg, vr::TSgSymmetricCryptoMode mode,
                 const String& pass) {
    int32_t size = 0;
    EXPECT_FALSE(pem::EncodeEx(data.data(), static_cast<int32_t>(data.size()), nullptr, size, label, alg, mode, pass));
    ByteArray out(static_cast<size_t>(size));
    EXPECT_TRUE(
        pem::EncodeEx(data.data(), static_cast<int32_t>(data.size()), out.data(), size, label, alg, mode, pass));
    out.resize(static_cast<size_t>(size));
    return out;
}

std::string Base64(const ByteArray& data) {
    int32_t n = 0;
    vr::Base64Encode(data.data(), static_cast<int32_t>(data.size()), nullptr, n, true);
    std::string s(static_cast<size_t>(n), '\0');
    vr::Base64Encode(data.data(), static_cast<int32_t>(data.size()), s.data(), n, true);
    return s;
}

TEST(PEMTest, PlainBlockLayoutAndDecoding) {
    const ByteArray three{1, 2, 3};
    int32_t size = 0;
    EXPECT_FALSE(pem::Encode(three.data(), 3, nullptr, size, u"X", false, u""));
    EXPECT_EQ(42, size);
    const ByteArray text = Encode(three, u"X", vr::ALG_IDENTITY, vr::TSgSymmetricCryptoMode::cmCBC, u"");
    EXPECT_EQ(Bytes("-----BEGIN X-----\r\nAQID\r\n-----END X-----\r\n"), text);

    const ByteArray fortyNine(49, 0xAB);
    const ByteArray two = Encode(fortyNine, u"Y", vr::ALG_IDENTITY, vr::TSgSymmetricCryptoMode::cmCBC, u"");
    const std::string s(two.begin(), two.end());
    const size_t bodyStart = s.find("\r\n") + 2;
    const size_t firstEol = s.find("\r\n", bodyStart);
    EXPECT_EQ(64u, firstEol - bodyStart);
    EXPECT_EQ(4u, s.find("\r\n", firstEol + 2) - firstEol - 2);

    std::string lf = "-----BEGIN X-----\nAQID\n-----END X-----\n";
    for (const std::string& variant : {std::string(text.begin(), text.end()), lf, "garbage before\r\n" + lf}) {
        const Decoded d = Decode(Bytes(variant), u"");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(three, d.data);
        EXPECT_EQ(u"X", d.label);
    }
    EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_FORMAT, Decode(Bytes("AQID"), u"").rc);
    EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_FORMAT, Decode(Bytes("-----BEGIN X-----\nAQID\n"), u"").rc);
}

TEST(PEMTest, OpensslTraditionalEncryptedKeysDecodeToTheirDER) {
    const TestKey& key = Key();
    struct Row {
        const char* option;
        const char* dekName;
        bool legacy;
    } rows[] = {{"-des3", "DES-EDE3-CBC", false},  {"-aes128", "AES-128-CBC", false},
                {"-aes192", "AES-192-CBC", false}, {"-aes256", "AES-256-CBC", false},
                {"-des", "DES-CBC", true},         {"-des-ede3-cfb", "DES-EDE3-CFB", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.option);
        const std::string out = Path(std::string("trad") + r.option + ".pem");
        ASSERT_EQ(0, RunCmd("openssl rsa -in " + key.pem + " -traditional " + r.option +
                            " -passout pass:secreto -out " + out + (r.legacy ? kLegacy : "")));
        const ByteArray text = ReadFile(out);
        ASSERT_NE(std::string::npos, std::string(text.begin(), text.end()).find(r.dekName));
        const Decoded d = Decode(text, u"secreto");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(key.pkcs1, d.data);
        EXPECT_EQ(u"RSA PRIVATE KEY", d.label);
    }
}

TEST(PEMTest, AccentedPassPhrasesOpenInBothByteForms) {
    const TestKey& key = Key();
    // openssl takes the pass phrase bytes as given: UTF-8 here, ISO 8859-1 in the second file.
    const std::string utf8 = Path("utf8.pem");
    ASSERT_EQ(0, RunCmd("openssl rsa -in " + key.pem +
                        " -traditional -aes256 -passout 'pass:contrase\xc3\xb1"
                        "a' -out " +
                        utf8));
    WriteText(Path("latin1.pw"),
              "contrase\xf1"
              "a\n");
    const std::string latin1 = Path("latin1.pem");
    ASSERT_EQ(0, RunCmd("openssl rsa -in " + key.pem + " -traditional -des3 -passout file:" + Path("latin1.pw") +
                        " -out " + latin1));
    for (const std::string& f : {utf8, latin1}) {
        SCOPED_TRACE(f);
        const Decoded d = Decode(ReadFile(f), u"contrase\u00f1a");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(key.pkcs1, d.data);
    }
}

// An encrypted block made with openssl enc from a fixed IV and fixed content: the MD5 key derivation
// is checked against openssl's, and a wrong pass phrase has one fixed outcome.
TEST(PEMTest, FixedBlocksFromOpensslEnc) {
    const ByteArray content = FromHex("3019020100300d06092a864886f70d0101010500040530030201ff");
    WriteFile(Path("content.der"), content);
    struct Row {
        const char* encName;
        const char* dekName;
        const char* iv;
    } rows[] = {{"aes-128-cbc", "AES-128-CBC", "00112233445566778899AABBCCDDEEFF"},
                {"des-ede3-cbc", "DES-EDE3-CBC", "0F1E2D3C4B5A6978"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.encName);
        std::string keyLine;
        const std::string iv = r.iv;
        ASSERT_EQ(0, RunCmd(std::string("openssl enc -") + r.encName + " -pass pass:secreto -md md5 -P -S " +
                                iv.substr(0, 16),
                            &keyLine));
        const size_t k = keyLine.find("key=");
        ASSERT_NE(std::string::npos, k);
        const std::string hexKey = keyLine.substr(k + 4, keyLine.find('\n', k) - k - 4);
        ASSERT_EQ(0, RunCmd(std::string("openssl enc -") + r.encName + " -K " + hexKey + " -iv " + iv + " -in " +
                            Path("content.der") + " -out " + Path("content.enc")));
        const std::string body = Base64(ReadFile(Path("content.enc")));
        auto block = [&](const std::string& dek) {
            return Bytes("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: " + dek + "\n\n" + body +
                         "\n-----END RSA PRIVATE KEY-----\n");
        };
        const std::string dek = std::string(r.dekName) + "," + iv;
        Decoded d = Decode(block(dek), u"secreto");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(content, d.data);
        // Lower-case hexadecimal in the IV is the same IV.
        std::string lower = dek;
        for (size_t i = lower.find(',') + 1; i < lower.size(); ++i) {
            lower[i] = static_cast<char>(lower[i] >= 'A' && lower[i] <= 'F' ? lower[i] + 32 : lower[i]);
        }
        d = Decode(block(lower), u"secreto");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(content, d.data);
        for (const String& wrong : {String(u"Secreto"), String(u"secret"), String(u"")}) {
            EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_PASSPHRASE, Decode(block(dek), wrong).rc);
        }
        // Header faults.
        std::string lowerName = dek;
        for (size_t i = 0; i < lowerName.find(','); ++i) {
            lowerName[i] =
                static_cast<char>(lowerName[i] >= 'A' && lowerName[i] <= 'Z' ? lowerName[i] + 32 : lowerName[i]);
        }
        EXPECT_EQ(pem::PEM_DECODE_RESULT_UNKNOWN_CIPHER, Decode(block(lowerName), u"secreto").rc);
        EXPECT_EQ(pem::PEM_DECODE_RESULT_UNKNOWN_CIPHER, Decode(block("BF-CBC," + iv), u"secreto").rc);
        EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_FORMAT, Decode(block(dek.substr(0, dek.size() - 1)), u"secreto").rc);
        EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_FORMAT,
                  Decode(block(std::string(r.dekName) + "," + iv.substr(0, 14) + "ZZ"), u"secreto").rc);
    }
    // AES-128-CBC needs a 16-byte IV.
    const ByteArray shortIV = Bytes(
        "-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0011223344556677\n\n"
        "AAAAAAAAAAAAAAAAAAAAAA==\n-----END X-----\n");
    EXPECT_EQ(pem::PEM_DECODE_RESULT_INVALID_FORMAT, Decode(shortIV, u"x").rc);
}

TEST(PEMTest, OurEncryptedBlocksOpenInOpenssl) {
    const TestKey& key = Key();
    struct Row {
        int32_t alg;
        vr::TSgSymmetricCryptoMode mode;
        const char* dekName;
    } rows[] = {{vr::ALG_3DES, vr::TSgSymmetricCryptoMode::cmCBC, "DES-EDE3-CBC"},
                {vr::ALG_AES256, vr::TSgSymmetricCryptoMode::cmCBC, "AES-256-CBC"},
                {vr::ALG_AES128, vr::TSgSymmetricCryptoMode::cmCBC, "AES-128-CBC"},
                {vr::ALG_3DES, vr::TSgSymmetricCryptoMode::cmCFB8, "DES-EDE3-CFB"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dekName);
        const ByteArray text = Encode(key.pkcs1, u"RSA PRIVATE KEY", r.alg, r.mode, u"contrase\u00f1a");
        const std::string s(text.begin(), text.end());
        EXPECT_NE(std::string::npos, s.find(std::string("Proc-Type: 4,ENCRYPTED\r\nDEK-Info: ") + r.dekName + ","));
        WriteFile(Path("ours.pem"), text);
        EXPECT_EQ(0, RunCmd("openssl rsa -in " + Path("ours.pem") +
                            " -passin 'pass:contrase\xc3\xb1"
                            "a' -traditional "
                            "-outform DER -out " +
                            Path("ours.der")));
        EXPECT_EQ(key.pkcs1, ReadFile(Path("ours.der")));
        const Decoded d = Decode(text, u"contrase\u00f1a");
        EXPECT_EQ(0, d.rc);
        EXPECT_EQ(key.pkcs1, d.data);
    }
}

// A cipher and mode without a DEK-Info name: False and size 0, also with an empty pass phrase (which
// would otherwise write a plain block), also with a buffer large enough for the plain block.
TEST(PEMTest, UnsupportedCipherOrModeIsRefusedWhateverThePassPhrase) {
    const TestKey& key = Key();
    const struct {
        int32_t alg;
        vr::TSgSymmetricCryptoMode mode;
    } rows[] = {
        {vr::ALG_AES128, vr::TSgSymmetricCryptoMode::cmCFB8}, {vr::ALG_DES, vr::TSgSymmetricCryptoMode::cmCFB8},
        {vr::ALG_3DES, vr::TSgSymmetricCryptoMode::cmECB},    {vr::ALG_AES256, vr::TSgSymmetricCryptoMode::cmECB},
        {vr::ALG_RC4, vr::TSgSymmetricCryptoMode::cmCBC},     {vr::ALG_AES128, vr::TSgSymmetricCryptoMode::cmCTR}};
    ByteArray out(4096, 0xAA);
    for (const auto& r : rows) {
        for (const String& pass : {String(u"pw"), String()}) {
            SCOPED_TRACE(std::to_string(r.alg) + "/" + std::to_string(static_cast<int>(r.mode)) +
                         (pass.empty() ? " empty" : " pw"));
            int32_t size = 100;
            EXPECT_FALSE(pem::EncodeEx(key.pkcs1.data(), 10, nullptr, size, u"X", r.alg, r.mode, pass));
            EXPECT_EQ(0, size);
            size = static_cast<int32_t>(out.size());
            EXPECT_FALSE(pem::EncodeEx(key.pkcs1.data(), 10, out.data(), size, u"X", r.alg, r.mode, pass));
            EXPECT_EQ(0, size);
            EXPECT_EQ(0xAA, out[0]);
        }
    }
    // The named pairs with an empty pass phrase still write the plain block.
    for (const auto& [alg, mode] : {std::pair{vr::ALG_AES128, vr::TSgSymmetricCryptoMode::cmCBC},
                                    std::pair{vr::ALG_3DES, vr::TSgSymmetricCryptoMode::cmCFB8}}) {
        const ByteArray text = Encode(key.pkcs1, u"X", alg, mode, u"");
        EXPECT_EQ(std::string::npos, std::string(text.begin(), text.end()).find("Proc-Type"));
        EXPECT_EQ(key.pkcs1, Decode(text, u"").data);
    }
}

TEST(PEMTest, EmptyPassPhraseNeverWritesAnEncryptedBlock) {
    const TestKey& key = Key();
    int32_t size = 0;
    pem::Encode(key.pkcs1.data(), static_cast<int32_t>(key.pkcs1.size()), nullptr, size, u"RSA PRIVATE KEY", true, u"");
    ByteArray text(static_cast<size_t>(size));
    ASSERT_TRUE(pem::Encode(key.pkcs1.data(), static_cast<int32_t>(key.pkcs1.size()), text.data(), size,
                            u"RSA PRIVATE KEY", true, u""));
    EXPECT_EQ(std::string::npos, std::string(text.begin(), text.end()).find("Proc-Type"));
    WriteFile(Path("plain.pem"), text);
    EXPECT_EQ(0, RunCmd("openssl rsa -in " + Path("plain.pem") + " -passin pass: -traditional -outform DER -out " +
                        Path("plain.der")));
    EXPECT_EQ(key.pkcs1, ReadFile(Path("plain.der")));
}

TEST(PEMTest, RecognisersAndErrors) {
    const uint8_t a[] = {0x51, 0x51, 0x3D, 0x3D};
    const uint8_t b[] = {0x51, 0x51, 0x3D, 0x41};
    const uint8_t c[] = {0x51, 0x20, 0x51};
    const uint8_t d[] = {0x51, 0x00, 0x51, 0x00};
    EXPECT_TRUE(pem::IsBase64Sequence(a, 4));
    EXPECT_FALSE(pem::IsBase64Sequence(b, 4));
    EXPECT_FALSE(pem::IsBase64Sequence(c, 3));
    EXPECT_TRUE(pem::IsBase64UnicodeSequence(d, 4));
    EXPECT_FALSE(pem::IsBase64UnicodeSequence(d, 3));
    EXPECT_TRUE(pem::IsPEMSequence("-----BEGIN ", 11));
    EXPECT_FALSE(pem::IsPEMSequence("-----BEGIN", 10));
    try {
        pem::RaisePEMError(7426);
        FAIL();
    } catch (const pem::EVrPEMError& e) {
        EXPECT_EQ(7426, e.ErrorCode());
        EXPECT_EQ(u"Incorrect password (error code is 7426)", e.Message());
    }
    EXPECT_NO_THROW(pem::RaisePEMError(0));
    EXPECT_NO_THROW(pem::RaisePEMError(1));
    EXPECT_THROW(pem::RaisePEMError(7428), pem::EVrPEMError);
}

}  // namespace
