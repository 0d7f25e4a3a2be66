// PKCS#5: PBKDF2 against hashlib and RFC 6070, the parameters written and read back, the iteration
// cap, wrong passwords and the size protocol.
#include <gtest/gtest.h>

#include "keyformat_util.h"
#include "signing/crypto/formats/pkcs5.h"
#include "signing/crypto/primitives/rc2.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/unicode.h"

namespace {

using namespace keyformats;
using vr::String;

// Builds one DER element: tag, length, content. Below 128 bytes the length is a single byte; from
// 128 on, 0x81 announces one length byte, so content may be at most 255 bytes long. Eight bytes of
// salt under tag 0x04 give 04 08 and then the salt.
ByteArray TLV(uint8_t tag, const ByteArray& content) {
    ByteArray out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<uint8_t>(content.size()));
    } else {
        out.push_back(0x81);
        out.push_back(static_cast<uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// Joins already encoded elements in the order given. An empty part contributes no bytes, which is
// how an optional field is left out of a SEQUENCE.
ByteArray Cat(std::initializer_list<ByteArray> parts) {
    ByteArray out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

const ByteArray kSalt8 = FromHex("0102030405060708");

// SEQUENCE of an OCTET STRING salt and an INTEGER count. The count is passed as raw content bytes,
// so a test can write negative or overlong values that an int could not express. kSalt8 with 0800
// gives 300e, 0408 and the salt, then 02020800.
ByteArray PBES1Params(const ByteArray& salt, const ByteArray& countContent) {
    return TLV(0x30, Cat({TLV(0x04, salt), TLV(0x02, countContent)}));
}

// The OID is given as bare content and gets its tag here, while params must already be a complete
// element, since it is appended as it stands.
ByteArray AlgId(const ByteArray& oid, const ByteArray& params) { return TLV(0x30, Cat({TLV(0x06, oid), params})); }

// Nests the key derivation identifier and the cipher identifier in one SEQUENCE. The cipher is
// fixed to triple DES in CBC mode, and kSalt8 doubles as its IV because that block is also 8
// bytes. With an empty prf the field is absent and the reader has to fall back to the default of
// the standard, HMAC with SHA-1.
ByteArray PBES2Params(const ByteArray& kdfOID, const ByteArray& countContent, const ByteArray& prf) {
    const ByteArray kdf = TLV(0x30, Cat({TLV(0x04, kSalt8), TLV(0x02, countContent), prf}));
    return TLV(0x30, Cat({AlgId(kdfOID, kdf), AlgId(vr::OID_DES_EDE3_CBC, TLV(0x04, kSalt8))}));
}

// Independent reference for DeriveKey. Password and salt travel as hex, so accented characters and
// an empty password pass through the shell quoting unchanged. The length is in bytes, not in bits
// as DeriveKey takes it, and the result is lowercase hex.
std::string PythonPBKDF2(const std::string& hash, const std::string& pwUtf8Hex, const std::string& saltHex, int iter,
                         int len) {
    std::string out;
    RunCmd("/usr/bin/python3 -c \"import hashlib;print(hashlib.pbkdf2_hmac('" + hash + "',bytes.fromhex('" + pwUtf8Hex +
               "'),bytes.fromhex('" + saltHex + "')," + std::to_string(iter) + "," + std::to_string(len) + ").hex())\"",
           &out);
    // Python's print ends the line with a newline, which would make the exact string comparison
    // fail.
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST(PKCS5Test, PBKDF2MatchesRFC6070AndHashlibForEachPRF) {
    // RFC 6070 section 2, first vector.
    {
        // The last argument selects the scheme: true is PBES2, false is PBES1. No pseudo-random
        // function is set in this block, so the vector also pins HMAC with SHA-1 as the default.
        vr::TVrPKCS5PBE pbe(vr::ALG_3DES, vr::ALG_SHA1, true);
        pbe.SetSalt(Bytes("salt"));
        pbe.SetIterationCount(1);
        EXPECT_EQ("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6", Hex(pbe.DeriveKey(u"password", 160)));
    }
    // Each row names the same function twice, once for the class and once for hashlib. The lengths
    // exercise the block handling: 200 bits are 25 bytes and need a second 20-byte SHA-1 block,
    // 640 bits are 80 bytes and need a second 64-byte SHA-512 block, and 64 bits cut a SHA-224
    // block short.
    struct Row {
        int32_t prf;
        const char* hash;
        String password;
        int iterations;
        int bits;
    } rows[] = {
        {vr::ALG_HMAC_SHA1, "sha1", u"passwordPASSWORDpassword", 4096, 200},
        {vr::ALG_HMAC_SHA256, "sha256", u"contrase\u00f1a", 2048, 256},
        {vr::ALG_HMAC_SHA256, "sha256", u"x", 3, 129},  // 17 bytes
        {vr::ALG_HMAC_SHA512, "sha512", u"\u20acuro", 10, 640},
        {vr::ALG_HMAC_SHA224, "sha224", u"", 5, 64},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hash);
        vr::TVrPKCS5PBE pbe(vr::ALG_AES256, vr::ALG_SHA1, true);
        pbe.SetSalt(kSalt8);
        pbe.SetIterationCount(r.iterations);
        // The constructor gets SHA-1 in every row, so the function under test has to come from
        // this call.
        pbe.SetPseudoRandomFunction(r.prf);
        const ByteArray key = pbe.DeriveKey(r.password, r.bits);
        // Bit lengths round up to whole bytes: (129 + 7) / 8 is 17.
        EXPECT_EQ(static_cast<size_t>((r.bits + 7) / 8), key.size());
        // hashlib receives the password as UTF-8, so a match also shows that DeriveKey encodes its
        // text that way; the accented letter in the second row becomes c3 b1.
        EXPECT_EQ(PythonPBKDF2(r.hash, Hex(vr::StrToUTF8(r.password)), Hex(kSalt8), r.iterations, (r.bits + 7) / 8),
                  Hex(key));
    }
}

TEST(PKCS5Test, WrittenParametersReadBack) {
    struct Row {
        int32_t alg;
        int32_t keyLength;
        size_t ivLength;
    } rows[] = {{vr::ALG_3DES, 24, 8},    {vr::ALG_DES, 8, 8},      {vr::ALG_RC2, 16, 8},
                {vr::ALG_AES128, 16, 16}, {vr::ALG_AES192, 24, 16}, {vr::ALG_AES256, 32, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.alg);
        vr::TVrPKCS5PBE w(r.alg, vr::ALG_SHA1, true);
        // The parameters are taken before anything is encrypted. The reader below is built from
        // them, so the later Encrypt calls must keep this salt, IV and count, or decryption would
        // fail.
        const ByteArray params = w.EncryptionAlgorithmParams();
        const std::string hex = Hex(params);
        EXPECT_NE(std::string::npos, hex.find("02020800"));                      // 2048 iterations
        // The length 0c is 12: ten bytes for the OID element and two for the NULL. This function
        // is the default of the standard and could be omitted, but the writer spells it out.
        EXPECT_NE(std::string::npos, hex.find("300c06082a864886f70d02070500"));  // hmacWithSHA1, NULL
        vr::TVrPKCS5PBE rd(w.EncryptionAlgorithmOID(), params);
        EXPECT_EQ(vr::TSgPKCS5Version::sgP5v2, rd.Version());
        EXPECT_EQ(w.Salt(), rd.Salt());
        // No salt was set, so these 8 bytes come from the constructor.
        EXPECT_EQ(8u, rd.Salt().size());
        EXPECT_EQ(2048, rd.IterationCount());
        EXPECT_EQ(r.ivLength, rd.IV().size());
        EXPECT_EQ(w.IV(), rd.IV());
        EXPECT_EQ(r.keyLength, rd.KeyLength());
        EXPECT_EQ(r.alg, rd.Algorithm());
        // What one object encrypts, the other decrypts.
        const ByteArray plain = Bytes("texto de prueba que ocupa mas de un bloque");
        int32_t n = 0;
        // A null output buffer asks for the room needed. The answer is an upper bound, input plus
        // 32, so the 42 bytes of text report 74.
        w.Encrypt(plain.data(), static_cast<int32_t>(plain.size()), nullptr, n, u"clave");
        EXPECT_EQ(static_cast<int32_t>(plain.size()) + 32, n);
        ByteArray enc(static_cast<size_t>(n));
        w.Encrypt(plain.data(), static_cast<int32_t>(plain.size()), enc.data(), n, u"clave");
        // The second call replaced n with the number of bytes written, so the spare room is cut
        // off before the data is used.
        enc.resize(static_cast<size_t>(n));
        int32_t m = 0;
        rd.Decrypt(enc.data(), n, nullptr, m, u"clave");
        // For decryption the size answer is the ciphertext length, since the amount of padding is
        // not known until the data has been decrypted. The next call lowers m to the true length.
        EXPECT_EQ(n, m);
        ByteArray dec(static_cast<size_t>(m));
        rd.Decrypt(enc.data(), n, dec.data(), m, u"clave");
        dec.resize(static_cast<size_t>(m));
        EXPECT_EQ(plain, dec);
    }
    // Later changes of salt and count are written into the parameters, so they describe the encryption.
    vr::TVrPKCS5PBE w(vr::ALG_3DES, vr::ALG_SHA1, true);
    // Nine bytes, unlike the default eight, so a salt length fixed in the writer or the reader
    // would show up here.
    w.SetSalt(FromHex("a1a2a3a4a5a6a7a8a9"));
    w.SetIterationCount(1000);
    w.SetPseudoRandomFunction(vr::ALG_HMAC_SHA256);
    vr::TVrPKCS5PBE rd(w.EncryptionAlgorithmOID(), w.EncryptionAlgorithmParams());
    EXPECT_EQ(FromHex("a1a2a3a4a5a6a7a8a9"), rd.Salt());
    EXPECT_EQ(1000, rd.IterationCount());
    EXPECT_EQ(vr::ALG_HMAC_SHA256, rd.PseudoRandomFunction());
    // RC2 parameters carry 128 effective bits.
    vr::TVrPKCS5PBE rc2(vr::ALG_RC2, vr::ALG_SHA1, true);
    EXPECT_EQ(16, rc2.KeyLength());
}

TEST(PKCS5Test, WriterRefusesCiphersTheSchemeLacks) {
    // A plain try block instead of EXPECT_THROW, because the caught object is inspected too. FAIL
    // is reached if the constructor accepts the cipher.
    try {
        vr::TVrPKCS5PBE pbe(vr::ALG_3DES, vr::ALG_SHA1, false);
        FAIL() << "PBES1 has no triple DES";
    } catch (const vr::EVrPKCS5UnsupportedError& e) {
        EXPECT_EQ(u"Unsupported algorithm: 28675", e.Message());
    }
    try {
        vr::TVrPKCS5PBE pbe(vr::ALG_RC4, vr::ALG_SHA1, true);
        FAIL() << "PBES2 has no RC4";
    } catch (const vr::EVrPKCS5UnsupportedError& e) {
        EXPECT_EQ(vr::kPKCS5ErrorUnsupported, e.ErrorCode());
    }
}

TEST(PKCS5Test, MalformedAndOversizedParametersAreRefused) {
    const ByteArray prfSHA256 = AlgId(vr::OID_HMAC_SHA256_PKCS5, FromHex("0500"));
    const ByteArray prfMD5 = AlgId(FromHex("2a864886f70d0206"), FromHex("0500"));
    // kInvalid and kTooLarge arrive as the same exception class and are told apart by the message
    // text in the loop below.
    enum Kind { kOk, kInvalid, kUnsupported, kTooLarge };
    // Counts are two's complement INTEGER contents. 00989680 is 10000000, exactly the cap, and its
    // leading 00 keeps the number positive; ff is -1; 0100000001 is 4294967297, which would pass
    // as 1 if cut to 32 bits.
    struct Row {
        const char* name;
        ByteArray oid;
        ByteArray params;
        Kind expected;
    } rows[] = {
        {"pbes1 ok", vr::OID_PBE_SHA1_DES, PBES1Params(kSalt8, FromHex("0800")), kOk},
        {"pbes1 7-byte salt", vr::OID_PBE_SHA1_DES, PBES1Params(FromHex("01020304050607"), FromHex("0800")), kInvalid},
        {"pbes1 count 0", vr::OID_PBE_MD5_DES, PBES1Params(kSalt8, FromHex("00")), kInvalid},
        {"pbes1 negative count", vr::OID_PBE_MD5_DES, PBES1Params(kSalt8, FromHex("ff")), kInvalid},
        {"pbes1 count at the cap", vr::OID_PBE_MD5_DES, PBES1Params(kSalt8, FromHex("00989680")), kOk},
        {"pbes1 count above the cap", vr::OID_PBE_MD5_DES, PBES1Params(kSalt8, FromHex("00989681")), kTooLarge},
        // The low four bytes read 1: the whole integer must be taken.
        {"pbes1 five-byte count", vr::OID_PBE_MD5_DES, PBES1Params(kSalt8, FromHex("0100000001")), kTooLarge},
        {"pbes2 sha256 prf", vr::OID_PBES2, PBES2Params(vr::OID_PBKDF2, FromHex("0800"), prfSHA256), kOk},
        {"pbes2 default prf", vr::OID_PBES2, PBES2Params(vr::OID_PBKDF2, FromHex("0800"), {}), kOk},
        {"pbes2 md5 prf", vr::OID_PBES2, PBES2Params(vr::OID_PBKDF2, FromHex("0800"), prfMD5), kUnsupported},
        {"pbes2 other kdf", vr::OID_PBES2, PBES2Params(vr::OID_PBE_SHA1_DES, FromHex("0800"), {}), kUnsupported},
        {"pbes2 count above the cap", vr::OID_PBES2, PBES2Params(vr::OID_PBKDF2, FromHex("7fffffff"), {}), kTooLarge},
        {"pbes2 not a sequence", vr::OID_PBES2, FromHex("0500"), kInvalid},
        {"pkcs12 scheme", vr::OID_PBE_SHA1_3DES, PBES1Params(kSalt8, FromHex("0800")), kUnsupported},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        try {
            vr::TVrPKCS5PBE pbe(r.oid, r.params);
            // Reached when the constructor did not throw, so a row that should have been refused
            // fails here.
            EXPECT_EQ(kOk, r.expected);
        } catch (const vr::EVrPKCS5InvalidParameterError& e) {
            const bool cap = e.Message().find(u"limit of 10000000") != String::npos;
            EXPECT_EQ(r.expected, cap ? kTooLarge : kInvalid);
        } catch (const vr::EVrPKCS5UnsupportedError&) {
            EXPECT_EQ(kUnsupported, r.expected);
        }
    }
    // A count set on the object is checked before deriving: RFC 6070's 16777216 rounds are refused.
    vr::TVrPKCS5PBE pbe(vr::ALG_3DES, vr::ALG_SHA1, true);
    // The setter has to accept the value without throwing, as an exception at this point would
    // escape the test; the refusal belongs to DeriveKey.
    pbe.SetIterationCount(16777216);
    EXPECT_THROW(pbe.DeriveKey(u"password", 160), vr::EVrPKCS5InvalidParameterError);
}

TEST(PKCS5Test, WrongPasswordIsReportedAsSuch) {
    // PBES1 takes key and IV from the password, so with a fixed salt the outcome is fixed.
    vr::TVrPKCS5PBE w(vr::ALG_DES, vr::ALG_SHA1, false);
    // PBES1 carries no integrity check, so a wrong key can show only in the padding, and random
    // bytes look like valid padding about once in 256 tries. A random salt would therefore make
    // this test fail now and then.
    w.SetSalt(kSalt8);
    const ByteArray plain = Bytes("0123456789abcdef0123");
    int32_t n = static_cast<int32_t>(plain.size()) + 32;
    ByteArray enc(static_cast<size_t>(n));
    w.Encrypt(plain.data(), static_cast<int32_t>(plain.size()), enc.data(), n, u"right");
    vr::TVrPKCS5PBE rd(w.EncryptionAlgorithmOID(), w.EncryptionAlgorithmParams());
    ByteArray out(static_cast<size_t>(n));
    for (const String& wrong : {String(u"wrong"), String(u"Right"), String(u"")}) {
        // The length is capacity on entry and result on return, so each attempt starts with a
        // fresh copy.
        int32_t m = n;
        EXPECT_THROW(rd.Decrypt(enc.data(), n, out.data(), m, wrong), vr::EVrPKCS5InvalidPasswordError);
    }
    int32_t m = n;
    // The same object has just refused three passwords and must still decrypt, so a failed attempt
    // may not leave state behind.
    rd.Decrypt(enc.data(), n, out.data(), m, u"right");
    out.resize(static_cast<size_t>(m));
    EXPECT_EQ(plain, out);
}

TEST(PKCS5Test, TextPasswordsAreTriedAsUTF8ThenAsLowBytes) {
    const String pw = u"contrase\u00f1a";
    const auto forms = vr::PassphraseByteForms(pw);
    ASSERT_EQ(2u, forms.size());
    // The literal is split because a hex escape takes in as many hex digits as follow, and the
    // letter a would be read as part of it.
    EXPECT_EQ(Bytes("contrase\xc3\xb1"
                    "a"),
              forms[0]);
    EXPECT_EQ(Bytes("contrase\xf1"
                    "a"),
              forms[1]);
    // For plain ASCII both encodings are the same bytes, so a single form is returned and no
    // second attempt is made.
    EXPECT_EQ(1u, vr::PassphraseByteForms(u"ascii").size());
    // Data encrypted under the 8-bit form (older files) still opens with the text.
    // PBES1 with a fixed salt, so that the outcome of the UTF-8 attempt is fixed too.
    vr::TVrPKCS5PBE w(vr::ALG_RC2, vr::ALG_SHA1, false);
    w.SetSalt(kSalt8);
    const ByteArray plain = Bytes("datos");
    int32_t n = 64;
    ByteArray enc(64);
    // EncryptBytes takes the password as raw bytes, which lets the test use the form with the
    // single byte f1. On return n has dropped from the capacity of 64 to the ciphertext length.
    w.EncryptBytes(plain.data(), 5, enc.data(), n, forms[1]);
    vr::TVrPKCS5PBE rd(w.EncryptionAlgorithmOID(), w.EncryptionAlgorithmParams());
    int32_t m = n;
    ByteArray out(static_cast<size_t>(n));
    // Given the text, Decrypt has to get past the failed UTF-8 attempt and succeed with the second
    // form.
    rd.Decrypt(enc.data(), n, out.data(), m, pw);
    out.resize(static_cast<size_t>(m));
    EXPECT_EQ(plain, out);
}

}  // namespace
