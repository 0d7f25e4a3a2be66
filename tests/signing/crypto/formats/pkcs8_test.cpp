// PKCS#8: keys written by openssl pkcs8 (plain, PBES1, PBES2 with SHA-1 and SHA-256 PRFs) load to the
// key bytes openssl shows; wrong and accented pass phrases; our files read by openssl; structural faults.
#include <gtest/gtest.h>

#include "keyformat_util.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"

namespace {

using namespace keyformats;
using vr::String;

int32_t Load(vr::TVrPKCS8PrivateKey& k, const ByteArray& data, const String& pass) {
    return k.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()), pass);
}

ByteArray Save(vr::TVrPKCS8PrivateKey& k, const String& pass, bool pem) {
    int32_t size = 0;
    EXPECT_EQ(vr::SB_PKCS8_ERROR_BUFFER_TOO_SMALL, k.SaveToBuffer(nullptr, size, pass, pem));
    ByteArray out(static_cast<size_t>(size));
    EXPECT_EQ(0, k.SaveToBuffer(out.data(), size, pass, pem));
    out.resize(static_cast<size_t>(size));
    return out;
}

struct OpensslCase {
    const char* name;
    const char* options;  // of openssl pkcs8 -topk8
    int32_t algorithm;
    bool pbes2;
};

const OpensslCase kOpensslCases[] = {
    {"plain DER", "-nocrypt -outform DER", vr::ALG_IDENTITY, false},
    {"plain PEM", "-nocrypt", vr::ALG_IDENTITY, false},
    {"PBE-MD5-DES", "-v1 PBE-MD5-DES", vr::ALG_DES, false},
    {"PBE-SHA1-DES", "-v1 PBE-SHA1-DES", vr::ALG_DES, false},
    {"PBE-SHA1-RC2-64", "-v1 PBE-SHA1-RC2-64", vr::ALG_RC2, false},
    {"PBE-MD5-RC2-64 DER", "-v1 PBE-MD5-RC2-64 -outform DER", vr::ALG_RC2, false},
    {"des3 hmacWithSHA1", "-v2 des3 -v2prf hmacWithSHA1", vr::ALG_3DES, true},
    {"aes-256-cbc hmacWithSHA1", "-v2 aes-256-cbc -v2prf hmacWithSHA1", vr::ALG_AES256, true},
    {"aes-256-cbc hmacWithSHA256", "-v2 aes-256-cbc -v2prf hmacWithSHA256", vr::ALG_AES256, true},
    {"des3 hmacWithSHA256", "-v2 des3 -v2prf hmacWithSHA256", vr::ALG_3DES, true},
    {"aes-128-cbc hmacWithSHA512", "-v2 aes-128-cbc -v2prf hmacWithSHA512 -iter 1000", vr::ALG_AES128, true},
    {"rc2-cbc", "-v2 rc2-cbc", vr::ALG_RC2, true},
    // PKCS#12 schemes, which openssl pkcs8 also writes and reads.
    {"PBE-SHA1-3DES", "-v1 PBE-SHA1-3DES", vr::ALG_3DES, false},
    {"PBE-SHA1-3DES DER", "-v1 PBE-SHA1-3DES -outform DER", vr::ALG_3DES, false},
    {"PBE-SHA1-2DES", "-v1 PBE-SHA1-2DES", vr::ALG_3DES, false},
    {"PBE-SHA1-RC2-40", "-v1 PBE-SHA1-RC2-40", vr::ALG_RC2, false},
    {"PBE-SHA1-RC2-128", "-v1 PBE-SHA1-RC2-128", vr::ALG_RC2, false},
    {"PBE-SHA1-RC4-128", "-v1 PBE-SHA1-RC4-128", vr::ALG_RC4, false},
    {"openssl default", "", vr::ALG_AES256, true},
};

TEST(PKCS8Test, OpensslKeysLoadToTheBytesOpensslShows) {
    const TestKey& key = Key();
    int i = 0;
    for (const OpensslCase& c : kOpensslCases) {
        SCOPED_TRACE(c.name);
        const std::string out = Path("p8_" + std::to_string(i++));
        ASSERT_EQ(0, RunCmd("openssl pkcs8 -topk8 -in " + key.pem + " " + c.options + " -passout pass:secreto -out " +
                            out + kLegacy));
        const ByteArray file = ReadFile(out);
        vr::TVrPKCS8PrivateKey k;
        EXPECT_EQ(0, Load(k, file, u"secreto"));
        EXPECT_EQ(key.pkcs1, k.KeyMaterial());
        EXPECT_EQ(vr::OID_RSA_ENCRYPTION, k.KeyAlgorithm());
        EXPECT_EQ(c.algorithm, k.SymmetricAlgorithm());
        if (c.algorithm != vr::ALG_IDENTITY) {
            EXPECT_EQ(c.pbes2, k.UseNewFeatures());
            // Wrong pass phrases report the password error.
            for (const String& wrong : {String(u"Secreto"), String(u"")}) {
                vr::TVrPKCS8PrivateKey w;
                EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_PASSWORD, Load(w, file, wrong));
            }
        }
        // The PrivateKeyInfo written again is openssl's byte for byte.
        int32_t size = 0;
        k.KeyInfo().SaveToBuffer(nullptr, size);
        ByteArray der(static_cast<size_t>(size));
        ASSERT_TRUE(k.KeyInfo().SaveToBuffer(der.data(), size));
        EXPECT_EQ(key.pkcs8, der);
    }
}

TEST(PKCS8Test, AccentedPassPhrasesOpenInBothByteForms) {
    const TestKey& key = Key();
    ASSERT_EQ(0, RunCmd("openssl pkcs8 -topk8 -in " + key.pem +
                        " -v2 aes-256-cbc -passout 'pass:contrase\xc3\xb1"
                        "a' -out " +
                        Path("acc_utf8.pem")));
    WriteText(Path("acc.pw"),
              "contrase\xf1"
              "a\n");
    ASSERT_EQ(0, RunCmd("openssl pkcs8 -topk8 -in " + key.pem + " -v1 PBE-SHA1-DES -passout file:" + Path("acc.pw") +
                        " -out " + Path("acc_latin1.pem") + kLegacy));
    for (const char* f : {"acc_utf8.pem", "acc_latin1.pem"}) {
        SCOPED_TRACE(f);
        vr::TVrPKCS8PrivateKey k;
        EXPECT_EQ(0, Load(k, ReadFile(Path(f)), u"contrase\u00f1a"));
        EXPECT_EQ(key.pkcs1, k.KeyMaterial());
    }
}

TEST(PKCS8Test, OurFilesLoadInOpenssl) {
    const TestKey& key = Key();
    struct Row {
        const char* name;
        String pass;
        int32_t algorithm;
        bool pbes2;
        bool pem;
        const char* label;
    } rows[] = {
        {"plain PEM", u"", vr::ALG_3DES, true, true, "-----BEGIN PRIVATE KEY-----"},
        {"plain DER", u"", vr::ALG_3DES, true, false, nullptr},
        {"PBES2 3DES", u"secreto", vr::ALG_3DES, true, true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
        {"PBES2 AES-256", u"contrase\u00f1a", vr::ALG_AES256, true, true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
        {"PBES2 AES-128 DER", u"secreto", vr::ALG_AES128, true, false, nullptr},
        {"PBES1 DES", u"secreto", vr::ALG_DES, false, true, "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
        {"PBES1 RC2", u"secreto", vr::ALG_RC2, false, false, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        vr::TVrPKCS8PrivateKey k;
        k.SetKeyAlgorithm(vr::OID_RSA_ENCRYPTION);
        k.SetKeyMaterial(key.pkcs1);
        k.SetSymmetricAlgorithm(r.algorithm);
        k.SetUseNewFeatures(r.pbes2);
        const ByteArray out = Save(k, r.pass, r.pem);
        if (r.label != nullptr) {
            EXPECT_EQ(0u, std::string(out.begin(), out.end()).find(r.label));
        }
        WriteFile(Path("ours.p8"), out);
        const std::string pass = r.pass.empty() ? ""
                                                : (r.pass == u"secreto" ? "secreto"
                                                                        : "contrase\xc3\xb1"
                                                                          "a");
        EXPECT_EQ(0,
                  RunCmd("openssl pkey -in " + Path("ours.p8") + " -inform " + (r.pem ? "PEM" : "DER") +
                         " -passin 'pass:" + pass + "' -traditional -outform DER -out " + Path("ours.der") + kLegacy));
        EXPECT_EQ(key.pkcs1, ReadFile(Path("ours.der")));
        vr::TVrPKCS8PrivateKey back;
        EXPECT_EQ(0, Load(back, out, r.pass));
        EXPECT_EQ(key.pkcs1, back.KeyMaterial());
    }
}

TEST(PKCS8Test, RC4RoundTripAndRefusedSchemes) {
    const TestKey& key = Key();
    vr::TVrPKCS8PrivateKey k;
    k.SetKeyAlgorithm(vr::OID_RSA_ENCRYPTION);
    k.SetKeyMaterial(key.pkcs1);
    k.SetSymmetricAlgorithm(vr::ALG_RC4);
    const ByteArray rc4 = Save(k, u"clave", false);
    vr::TVrPKCS8EncryptedPrivateKeyInfo info;
    ASSERT_EQ(0, info.LoadFromBuffer(rc4.data(), static_cast<int32_t>(rc4.size())));
    EXPECT_EQ(vr::OID_RC4, info.EncryptionAlgorithm());
    EXPECT_EQ(FromHex("0500"), info.EncryptionAlgorithmParams());
    vr::TVrPKCS8PrivateKey back;
    EXPECT_EQ(0, Load(back, rc4, u"clave"));
    EXPECT_EQ(key.pkcs1, back.KeyMaterial());
    EXPECT_EQ(vr::ALG_RC4, back.SymmetricAlgorithm());
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_PASSWORD, Load(back, rc4, u"otra"));

    // PBES1 has no triple DES.
    k.SetSymmetricAlgorithm(vr::ALG_3DES);
    k.SetUseNewFeatures(false);
    int32_t size = 100000;
    ByteArray buf(static_cast<size_t>(size));
    EXPECT_EQ(vr::SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM, k.SaveToBuffer(buf.data(), size, u"clave", false));
    // A PKCS#12 scheme with an accented pass phrase (a BMPString of its characters, as openssl makes it)
    // and with an empty one.
    ASSERT_EQ(0, RunCmd("openssl pkcs8 -topk8 -in " + key.pem +
                        " -v1 PBE-SHA1-3DES -passout 'pass:contrase\xc3\xb1"
                        "a' -out " +
                        Path("p12id.pem")));
    vr::TVrPKCS8PrivateKey p12;
    EXPECT_EQ(0, Load(p12, ReadFile(Path("p12id.pem")), u"contrase\u00f1a"));
    EXPECT_EQ(key.pkcs1, p12.KeyMaterial());
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_PASSWORD, Load(p12, ReadFile(Path("p12id.pem")), u"contrasena"));
    ASSERT_EQ(0, RunCmd("openssl pkcs8 -topk8 -in " + key.pem + " -v1 PBE-SHA1-3DES -passout pass: -out " +
                        Path("p12empty.pem")));
    vr::TVrPKCS8PrivateKey p12e;
    EXPECT_EQ(0, Load(p12e, ReadFile(Path("p12empty.pem")), u""));
    EXPECT_EQ(key.pkcs1, p12e.KeyMaterial());

    vr::TVrPKCS8PrivateKey empty;
    size = 0;
    EXPECT_EQ(vr::SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM, empty.SaveToBuffer(nullptr, size, u"", false));
}

TEST(PKCS8Test, IterationCountAboveTheCapIsRefused) {
    // PBES2 parameters (PBKDF2, DES-CBC) naming 10,000,001 rounds (0x989681).
    ByteArray fixedParams = FromHex(
        "3032301d06092a864886f70d01050c3010040801020304050607080204009896813011"
        "06052b0e03020704080000000000000000");
    vr::TVrPKCS8EncryptedPrivateKeyInfo info;
    info.SetEncryptionAlgorithm(vr::OID_PBES2);
    info.SetEncryptionAlgorithmParams(fixedParams);
    info.SetEncryptedData(ByteArray(16, 0x11));
    int32_t size = 0;
    info.SaveToBuffer(nullptr, size);
    ByteArray der(static_cast<size_t>(size));
    ASSERT_TRUE(info.SaveToBuffer(der.data(), size));
    vr::TVrPKCS8PrivateKey k;
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_PARAMETER, Load(k, der, u"x"));
    // The same parameters with 2048 rounds get as far as the password check.
    ASSERT_EQ(FromHex("00989681"), ByteArray(fixedParams.begin() + 29, fixedParams.begin() + 33));
    fixedParams[29] = 0x00;
    fixedParams[30] = 0x00;
    fixedParams[31] = 0x08;
    fixedParams[32] = 0x00;
    info.SetEncryptionAlgorithmParams(fixedParams);
    ASSERT_TRUE(info.SaveToBuffer(der.data(), size));
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_PASSWORD, Load(k, der, u"x"));
}

TEST(PKCS8Test, StructuralFaultsAndStreams) {
    const TestKey& key = Key();
    vr::TVrPKCS8PrivateKeyInfo info;
    ASSERT_EQ(0, info.LoadFromBuffer(key.pkcs8.data(), static_cast<int32_t>(key.pkcs8.size())));
    EXPECT_EQ(key.pkcs1, info.PrivateKey());
    EXPECT_EQ(FromHex("0500"), info.PrivateKeyAlgorithmParams());
    // version 1
    ByteArray v1 = key.pkcs8;
    const size_t versionAt = v1[1] & 0x80 ? 2 + (v1[1] & 0x7F) : 2;
    ASSERT_EQ(FromHex("020100"), ByteArray(v1.begin() + versionAt, v1.begin() + versionAt + 3));
    v1[versionAt + 2] = 1;
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_VERSION, info.LoadFromBuffer(v1.data(), static_cast<int32_t>(v1.size())));
    // five elements
    const ByteArray five = FromHex("300f020100300506032a0304040100050004010a");
    EXPECT_EQ(vr::SB_PKCS8_ERROR_INVALID_FORMAT, info.LoadFromBuffer(five.data(), 20));
    // a constructed OBJECT IDENTIFIER in the algorithm identifier
    const ByteArray badAlg = FromHex("300c020100300426020603040100");
    EXPECT_EQ(7694, info.LoadFromBuffer(badAlg.data(), static_cast<int32_t>(badAlg.size())));
    const ByteArray junk = Bytes("not a key at all");
    vr::TVrPKCS8PrivateKey k;
    EXPECT_NE(0, Load(k, junk, u""));
    EXPECT_EQ(0xFFFF, k.SymmetricAlgorithm());

    // A stream positioned after a header: only the rest is read.
    vr::TMemoryStream stream;
    stream.Write("HEADER", 6);
    stream.Write(key.pkcs8.data(), static_cast<int64_t>(key.pkcs8.size()));
    stream.SetPosition(6);
    EXPECT_EQ(0, k.LoadFromStream(stream, u"", 0));
    EXPECT_EQ(key.pkcs1, k.KeyMaterial());

    // Saving to a stream writes the key when the save succeeds and nothing when it fails.
    vr::TMemoryStream saved;
    EXPECT_EQ(0, k.SaveToStream(saved, u"", false));
    saved.SetPosition(0);
    EXPECT_EQ(key.pkcs8, saved.ReadBytes(saved.Size()));
    vr::TVrPKCS8PrivateKey empty;
    empty.SetKeyMaterial(key.pkcs1);
    vr::TMemoryStream none;
    EXPECT_EQ(vr::SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM, empty.SaveToStream(none, u"pw", false));
    EXPECT_EQ(0, none.Size());

    EXPECT_NO_THROW(vr::RaisePKCS8Error(0));
    try {
        vr::RaisePKCS8Error(8964);
        FAIL();
    } catch (const vr::EVrPKCS8Error& e) {
        EXPECT_EQ(8964, e.ErrorCode());
        EXPECT_EQ(u"Invalid password", e.Message());
    }
    try {
        vr::RaisePKCS8Error(42);
        FAIL();
    } catch (const vr::EVrPKCS8Error& e) {
        EXPECT_EQ(u"PKCS8 error #42", e.Message());
    }
}

}  // namespace
