// OAEP, PSS, MGF1 and key generation, cross-checked with openssl in both directions.
#include <gtest/gtest.h>

#include <string>

#include "rsa_test_util.h"
#include "signing/crypto/primitives/md2.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/foundation/asn1/oids.h"

using namespace rsatest;
using vr::ByteArray;
namespace SgRSA = vr::SgRSA;

namespace {

// One key in the forms the two sides need: pem is the path of the key file for openssl commands,
// not its text, blob is the DER private key passed to SgRSA, and n and e are the public parts
// taken from that blob.
struct PssKey {
    std::string pem;
    Bytes blob, n, e;
};

// Generates the key on the first call and returns the same one afterwards, so the tests of this
// file share it and must not change it. A non-empty blob marks it as ready. Failures are recorded
// with EXPECT, because ASSERT cannot be used in a function that returns a value.
const PssKey& Key2048() {
    static PssKey k;
    if (k.blob.empty()) {
        k.pem = Path("oaep2048.pem");
        const std::string der = Path("oaep2048.der");
        // With -traditional openssl writes the plain PKCS#1 structure instead of wrapping it in
        // PKCS#8.
        EXPECT_EQ(0, RunCmd("openssl genrsa -traditional -out " + k.pem + " 2048"));
        EXPECT_EQ(0, RunCmd("openssl rsa -in " + k.pem + " -traditional -outform DER -out " + der));
        k.blob = ReadFile(der);
        int32_t ms = 0, es = 0, ds = 0;
        // The first call passes null buffers and zero sizes to learn the sizes of the modulus, the
        // public and the private exponent. The second, with buffers of those sizes, fills them.
        SgRSA::DecodePrivateKey(k.blob.data(), int32_t(k.blob.size()), nullptr, ms, nullptr, es, nullptr, ds);
        k.n.resize(static_cast<size_t>(ms));
        k.e.resize(static_cast<size_t>(es));
        // Needed just to complete the second call. It is dropped afterwards, because the private
        // operations take the whole blob.
        Bytes d(static_cast<size_t>(ds));
        EXPECT_TRUE(SgRSA::DecodePrivateKey(k.blob.data(), int32_t(k.blob.size()), k.n.data(), ms, k.e.data(), es,
                                            d.data(), ds));
    }
    return k;
}

// name is spelled the way openssl options expect it, alg selects the same hash in SgRSA, and len
// is its digest size in bytes, from which message limits and salt sizes are derived.
struct HashCase {
    const char* name;
    int32_t alg;
    int32_t len;
};
const HashCase kHashes[] = {{"sha1", vr::ALG_SHA1, 20}, {"sha256", vr::ALG_SHA256, 32}};

}  // namespace

TEST(RSAOAEP, RoundTripsBothWaysWithOpenSSL) {
    const PssKey& k = Key2048();
    for (const auto& h : kHashes) {
        SCOPED_TRACE(h.name);
        // openssl takes the label hash and the mask hash as separate options. SgRSA takes a single
        // algorithm for both, so both are set to the same name here.
        const std::string opts = std::string(" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:") + h.name +
                                 " -pkeyopt rsa_mgf1_md:" + h.name;
        // The longest message OAEP can carry: the 256-byte block loses two digests and two single
        // bytes. That leaves 214 bytes for SHA-1 and 190 for SHA-256.
        Bytes msg(static_cast<size_t>(256 - 2 * h.len - 2));
        for (size_t i = 0; i < msg.size(); ++i) {
            msg[i] = uint8_t(i * 13);
        }
        // Ours encrypts, openssl decrypts; the longest message fits, one more byte does not.
        Bytes ct(256);
        // Carries the buffer size in and the ciphertext length out, which for a 2048-bit key is
        // the full 256 bytes.
        int32_t cs = 256;
        Bytes longer(msg.size() + 1);
        EXPECT_FALSE(SgRSA::EncryptOAEP(longer.data(), int32_t(longer.size()), k.n.data(), int32_t(k.n.size()),
                                        k.e.data(), int32_t(k.e.size()), nullptr, 0, h.alg, ct.data(), cs));
        ASSERT_TRUE(SgRSA::EncryptOAEP(msg.data(), int32_t(msg.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                                       int32_t(k.e.size()), nullptr, 0, h.alg, ct.data(), cs));
        ASSERT_EQ(256, cs);
        const std::string ctf = Path(std::string("oaep.ours.") + h.name), ptf = ctf + ".pt";
        WriteFile(ctf, ct);
        ASSERT_EQ(0, RunCmd("openssl pkeyutl -decrypt -inkey " + k.pem + opts + " -in " + ctf + " -out " + ptf));
        // Hex turns bytes into text here, so a mismatch is printed readably.
        EXPECT_EQ(Hex(msg), Hex(ReadFile(ptf)));

        // openssl encrypts with a label, ours decrypts (with and without blinding); a wrong label fails.
        const std::string in = Path("oaep.in"), out = Path(std::string("oaep.theirs.") + h.name);
        // 30 bytes are well below the limit, so this block contains zero padding that the
        // decryption has to skip: 184 bytes of it for SHA-1 and 160 for SHA-256. The longest
        // message above has none.
        WriteFile(in, Bytes(msg.begin(), msg.begin() + 30));
        ASSERT_EQ(0, RunCmd("openssl pkeyutl -encrypt -inkey " + k.pem + opts +
                            " -pkeyopt rsa_oaep_label:6c6162656c -in " + in + " -out " + out));
        const Bytes theirs = ReadFile(out);
        // The same bytes as the hex label given to openssl. The label is not sent with the
        // ciphertext, so both sides have to supply it.
        const Bytes label{'l', 'a', 'b', 'e', 'l'};
        vr::TVrRSAAntiTimingParams at;
        at.Init(k.n, k.e);
        // The null entry decrypts without blinding, the other one with it, and both must return
        // the same text. The cast gives the two list elements one type, without which the loop
        // would not compile.
        for (vr::TVrRSAAntiTimingParams* p : {static_cast<vr::TVrRSAAntiTimingParams*>(nullptr), &at}) {
            Bytes pt(256);
            // Reset on each pass, since the call replaces the capacity with the length of the
            // recovered message.
            int32_t ps = 256;
            ASSERT_TRUE(SgRSA::DecryptOAEP(theirs.data(), int32_t(theirs.size()), k.blob.data(), int32_t(k.blob.size()),
                                           label.data(), 5, h.alg, pt.data(), ps, p));
            EXPECT_EQ(Hex(Bytes(msg.begin(), msg.begin() + 30)), Hex(Bytes(pt.begin(), pt.begin() + ps)));
        }
        Bytes pt(256);
        int32_t ps = 256;
        // A label length of 4 cuts the label to "labe", so its hash no longer matches the one
        // inside the block.
        EXPECT_FALSE(SgRSA::DecryptOAEP(theirs.data(), int32_t(theirs.size()), k.blob.data(), int32_t(k.blob.size()),
                                        label.data(), 4, h.alg, pt.data(), ps));
    }
}

TEST(RSAPSS, SignaturesVerifyBothWaysWithOpenSSL) {
    const PssKey& k = Key2048();
    for (const auto& h : kHashes) {
        SCOPED_TRACE(h.name);
        const std::string data = Path("pss.data");
        WriteFile(data, Bytes{'a', 'l', 'b', 'a', 'r', 'a', 'n'});
        const std::string hf = Path(std::string("pss.h.") + h.name);
        // Both sides sign this ready-made digest and not the data itself, so it is produced once,
        // in binary form.
        ASSERT_EQ(0, RunCmd(std::string("openssl dgst -") + h.name + " -binary " + data + " > " + hf));
        const Bytes hash = ReadFile(hf);
        ASSERT_EQ(size_t(h.len), hash.size());
        // The salt is as long as the digest, which is also what is passed as the salt size to
        // SignPSS and VerifyPSS below.
        const std::string opts = std::string(" -pkeyopt rsa_padding_mode:pss -pkeyopt digest:") + h.name +
                                 " -pkeyopt rsa_pss_saltlen:" + std::to_string(h.len) +
                                 " -pkeyopt rsa_mgf1_md:" + h.name;

        vr::TVrRSAAntiTimingParams at;
        at.Init(k.n, k.e);
        Bytes sig(256);
        // With a null buffer and size 0 the call fails but reports the required size. That value
        // then serves as the capacity for the real call.
        int32_t ss = 0;
        EXPECT_FALSE(
            SgRSA::SignPSS(hash.data(), h.len, h.alg, h.len, k.blob.data(), int32_t(k.blob.size()), nullptr, ss));
        EXPECT_EQ(256, ss);
        ASSERT_TRUE(SgRSA::SignPSS(hash.data(), h.len, h.alg, h.len, k.blob.data(), int32_t(k.blob.size()), sig.data(),
                                   ss, &at));
        const std::string sf = Path(std::string("pss.ours.") + h.name);
        WriteFile(sf, sig);
        std::string out;
        EXPECT_EQ(0, RunCmd("openssl pkeyutl -verify -inkey " + k.pem + opts + " -in " + hf + " -sigfile " + sf, &out));
        EXPECT_NE(std::string::npos, out.find("Signature Verified Successfully")) << out;
        // PSS mixes in a random salt, so two signatures over one digest differ and cannot be
        // compared byte by byte. Each side's signature is verified by the other instead.
        EXPECT_TRUE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                     int32_t(k.e.size()), sig.data(), 256));

        const std::string tf = Path(std::string("pss.theirs.") + h.name);
        ASSERT_EQ(0, RunCmd("openssl pkeyutl -sign -inkey " + k.pem + opts + " -in " + hf + " -out " + tf));
        const Bytes theirs = ReadFile(tf);
        EXPECT_TRUE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                     int32_t(k.e.size()), theirs.data(), int32_t(theirs.size())));
        // Another salt size, another hash size, a changed hash or signature: refused.
        EXPECT_FALSE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len - 1, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), theirs.data(), int32_t(theirs.size())));
        // The digest length has to agree with the algorithm, so 19 bytes declared as SHA-1 are
        // refused.
        EXPECT_FALSE(SgRSA::VerifyPSS(hash.data(), h.len - 1, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), theirs.data(), int32_t(theirs.size())));
        Bytes other = hash;
        other[3] ^= 1;
        EXPECT_FALSE(SgRSA::VerifyPSS(other.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), theirs.data(), int32_t(theirs.size())));
        Bytes bad = theirs;
        // A single changed bit alters the whole block that the public operation recovers, so its
        // structure no longer checks out.
        bad[50] ^= 4;
        EXPECT_FALSE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), bad.data(), int32_t(bad.size())));
    }
}

TEST(RSAPSS, EncodingShapeAndMGF1) {
    Bytes hash(20, 0x77), em(128);
    int32_t size = 128;
    // The size in bits is one less than the modulus, so 1023 stands for a 1024-bit key. Rounded up
    // this is 128 bytes with one spare bit at the top, which the encoding clears; that keeps the
    // block below the modulus.
    ASSERT_TRUE(SgRSA::EncodePSS(hash.data(), 20, vr::ALG_SHA1, 20, 1023, em.data(), size));
    EXPECT_EQ(128, size);
    // The last byte is the fixed PSS trailer.
    EXPECT_EQ(0xBC, em[127]);
    EXPECT_EQ(0, em[0] & 0x80);
    ByteArray mask;
    SgRSA::MGF1("x", 1, 0, vr::ALG_SHA1, mask);
    EXPECT_TRUE(mask.empty());
    // An unknown algorithm yields an empty mask and does not throw, so a caller can recognise it
    // by the length.
    SgRSA::MGF1("x", 1, 10, vr::ALG_UNKNOWN, mask);
    EXPECT_TRUE(mask.empty());
    // MGF1 with SHA-256 against a python3 oracle.
    std::string hex;
    // The script hashes the seed followed by a four-byte big-endian counter for 0, 1 and 2, and
    // cuts the 96 bytes to 70.
    ASSERT_EQ(0, RunCmd("python3 -c \"import hashlib;s=b'seed';print(b''.join(hashlib.sha256(s+i.to_bytes(4,'big'))"
                        ".digest() for i in range(3))[:70].hex())\"",
                        &hex));
    // 70 bytes need two full SHA-256 digests and 6 bytes of a third, so both the counter and the
    // cut at the end are exercised.
    SgRSA::MGF1("seed", 4, 70, vr::ALG_SHA256, mask);
    // 70 bytes are 140 hex digits; taking just those drops the newline that python prints.
    EXPECT_EQ(hex.substr(0, 140), Hex(mask));
}

// The digests OpenSSL does not offer: MD2 (its primitive is checked against RFC 1319 and nettle-hash
// elsewhere) and the 36-byte MD5 || SHA-1 digest. These build the expected blocks on the test side; the
// RSA operation is openssl's raw one (no padding), so the block layout is checked independently.
namespace {

// Like HashCase, but with a function that computes the digest for the test side. A plain function
// pointer suffices, because the lambdas in the table capture nothing.
struct OddHash {
    const char* name;
    int32_t alg;
    int32_t len;
    Bytes (*digest)(const Bytes&);
};
const OddHash kOddHashes[] = {
    {"md2", vr::ALG_MD2, 16,
     [](const Bytes& d) {
         return vr::DigestToBinary(vr::HashMD2(d));
     }},
    {"md5-sha1", vr::ALG_SSL_HASH, 36,
     [](const Bytes& d) {
         // The combined digest is the 16 bytes of MD5 followed by the 20 bytes of SHA-1, 36 in
         // all. The order matters, since the bytes enter the blocks as they stand.
         Bytes out = vr::DigestToBinary(vr::HashMD5(d));
         const Bytes sha1 = vr::DigestToBinary(vr::HashSHA1(d));
         out.insert(out.end(), sha1.begin(), sha1.end());
         return out;
     }},
};

// Appends the hash of seed and counter until the mask is long enough, then cuts it. For 70 bytes
// MD2 takes five rounds (80 bytes) and the 36-byte digest two (72).
Bytes TestMGF1(const OddHash& h, const Bytes& seed, size_t len) {
    Bytes mask;
    for (uint32_t c = 0; mask.size() < len; ++c) {
        Bytes in = seed;
        // The counter goes in as four bytes, most significant first, and starts at 0.
        in.insert(in.end(), {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        const Bytes d = h.digest(in);
        mask.insert(mask.end(), d.begin(), d.end());
    }
    mask.resize(len);
    return mask;
}

// The mask must be at least as long as a. Applying the same mask twice restores the input, so this
// both masks and unmasks.
void XorWith(Bytes& a, const Bytes& mask) {
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] ^= mask[i];
    }
}

// Applies the bare RSA operation. Without padding the input has to be exactly as long as the
// modulus, 256 bytes here, and the output has the same length with its leading zeros kept. The two
// file names are reused, so each call replaces the files of the one before.
Bytes OpensslRaw(const PssKey& k, const std::string& op, const Bytes& in) {
    const std::string fi = Path("raw.in"), fo = Path("raw.out");
    WriteFile(fi, in);
    EXPECT_EQ(0, RunCmd("openssl pkeyutl " + op + " -inkey " + k.pem + " -pkeyopt rsa_padding_mode:none -in " + fi +
                        " -out " + fo));
    return ReadFile(fo);
}

}  // namespace

TEST(RSAPSS, AnyHashOfTheProviderSignsAndVerifies) {
    const PssKey& k = Key2048();
    for (const OddHash& h : kOddHashes) {
        SCOPED_TRACE(h.name);
        const Bytes hash = h.digest(Bytes{'a', 'l', 'b', 'a', 'r', 'a', 'n'});
        ByteArray mask;
        SgRSA::MGF1("seed", 4, 70, h.alg, mask);
        // Compares the two mask functions first, so that a difference shows up here and not as a
        // confusing mismatch in the blocks below.
        EXPECT_EQ(Hex(TestMGF1(h, Bytes{'s', 'e', 'e', 'd'}, 70)), Hex(mask));

        Bytes sig(256);
        int32_t ss = 256;
        ASSERT_TRUE(
            SgRSA::SignPSS(hash.data(), h.len, h.alg, h.len, k.blob.data(), int32_t(k.blob.size()), sig.data(), ss));
        ASSERT_EQ(256, ss);
        // EMSA-PSS-VERIFY on the block openssl recovers (emBits 2047, emLen 256).
        const Bytes em = OpensslRaw(k, "-verifyrecover", sig);
        ASSERT_EQ(256u, em.size());
        EXPECT_EQ(0xBC, em[255]);
        EXPECT_EQ(0, em[0] & 0x80);
        // The block is masked data, then the hash H, then the trailer byte. For MD2 H takes bytes
        // 239 to 254 and leaves 239 bytes of data; the 36-byte digest leaves 219.
        const Bytes H(em.end() - 1 - h.len, em.end() - 1);
        Bytes db(em.begin(), em.end() - 1 - h.len);
        XorWith(db, TestMGF1(h, H, db.size()));
        // The encoder clears the top bit after masking, so unmasking puts a stray mask bit there.
        // It has to be cleared before the zeros are compared.
        db[0] &= 0x7F;
        // Index of the 0x01 separator, counted back from the end over the salt: 239 - 16 - 1 = 222
        // for MD2 and 219 - 36 - 1 = 182 for the 36-byte digest. Everything before it must be zero
        // and everything after it is the salt.
        const size_t one = db.size() - size_t(h.len) - 1;
        EXPECT_EQ(Hex(Bytes(one, 0)), Hex(Bytes(db.begin(), db.begin() + long(one))));
        EXPECT_EQ(0x01, db[one]);
        // H is the hash of eight zero bytes, the message digest and the salt, so recomputing it
        // ties the recovered salt to the signed digest.
        Bytes mPrime(8, 0);
        mPrime.insert(mPrime.end(), hash.begin(), hash.end());
        mPrime.insert(mPrime.end(), db.begin() + long(one) + 1, db.end());
        EXPECT_EQ(Hex(h.digest(mPrime)), Hex(H));

        EXPECT_TRUE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                     int32_t(k.e.size()), sig.data(), 256));
        EXPECT_FALSE(SgRSA::VerifyPSS(hash.data(), h.len, h.alg, h.len + 1, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), sig.data(), 256));
        Bytes other = hash;
        other[0] ^= 1;
        EXPECT_FALSE(SgRSA::VerifyPSS(other.data(), h.len, h.alg, h.len, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                      int32_t(k.e.size()), sig.data(), 256));
    }
}

TEST(RSAOAEP, AnyHashOfTheProviderEncryptsAndDecrypts) {
    const PssKey& k = Key2048();
    const Bytes label{'e', 't', 'i', 'q'};
    for (const OddHash& h : kOddHashes) {
        SCOPED_TRACE(h.name);
        const size_t hLen = size_t(h.len);
        // 222 bytes for MD2 and 182 for the 36-byte digest, again the most that fits.
        Bytes msg(256 - 2 * hLen - 2);
        for (size_t i = 0; i < msg.size(); ++i) {
            msg[i] = uint8_t(i * 7 + 1);
        }
        // Ours encrypts the longest message; openssl's raw decryption gives the block, unmasked here.
        Bytes ct(256);
        int32_t cs = 256;
        ASSERT_TRUE(SgRSA::EncryptOAEP(msg.data(), int32_t(msg.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                                       int32_t(k.e.size()), label.data(), 4, h.alg, ct.data(), cs));
        const Bytes em = OpensslRaw(k, "-decrypt", Bytes(ct.begin(), ct.begin() + cs));
        ASSERT_EQ(256u, em.size());
        // The leading zero byte keeps the block, read as a number, below the modulus.
        EXPECT_EQ(0, em[0]);
        Bytes seed(em.begin() + 1, em.begin() + 1 + long(hLen));
        Bytes db(em.begin() + 1 + long(hLen), em.end());
        // The seed was masked last, from the already masked data, so it has to be recovered first
        // while db is still masked. Only then can its mask be used on db; in the other order both
        // results would be garbage.
        XorWith(seed, TestMGF1(h, db, hLen));
        XorWith(db, TestMGF1(h, seed, db.size()));
        EXPECT_EQ(Hex(h.digest(label)), Hex(Bytes(db.begin(), db.begin() + long(hLen))));
        // The longest message leaves no room for zero padding, so the separator follows the label
        // hash directly.
        EXPECT_EQ(0x01, db[hLen]);
        EXPECT_EQ(Hex(msg), Hex(Bytes(db.begin() + long(hLen) + 1, db.end())));

        // A block built here and encrypted raw by openssl decrypts; under another label it does not.
        const Bytes part(msg.begin(), msg.begin() + 20);
        Bytes block(256 - 1 - hLen, 0);
        const Bytes lHash = h.digest(label);
        std::copy(lHash.begin(), lHash.end(), block.begin());
        // The message sits at the end of the block with the separator right before it. For MD2
        // that is index 239 - 20 - 1 = 218, with 202 zero bytes between the label hash and it.
        block[block.size() - part.size() - 1] = 0x01;
        std::copy(part.begin(), part.end(), block.end() - long(part.size()));
        // A fixed seed in place of a random one, which makes the block the same on each run.
        // Decryption does not depend on its value.
        Bytes s2(hLen, 0x5A);
        // The encoding order is the reverse of the unmasking above: the data is masked with the
        // plain seed, then the seed with the masked data.
        XorWith(block, TestMGF1(h, s2, block.size()));
        XorWith(s2, TestMGF1(h, block, hLen));
        Bytes em2{0x00};
        em2.insert(em2.end(), s2.begin(), s2.end());
        em2.insert(em2.end(), block.begin(), block.end());
        const Bytes theirs = OpensslRaw(k, "-encrypt", em2);
        Bytes pt(256);
        int32_t ps = 256;
        ASSERT_TRUE(SgRSA::DecryptOAEP(theirs.data(), int32_t(theirs.size()), k.blob.data(), int32_t(k.blob.size()),
                                       label.data(), 4, h.alg, pt.data(), ps));
        EXPECT_EQ(Hex(part), Hex(Bytes(pt.begin(), pt.begin() + ps)));
        // The successful call left the message length of 20 here, so the capacity is restored.
        // Otherwise the refusal below could come from a short buffer instead of the label.
        ps = 256;
        EXPECT_FALSE(SgRSA::DecryptOAEP(theirs.data(), int32_t(theirs.size()), k.blob.data(), int32_t(k.blob.size()),
                                        label.data(), 3, h.alg, pt.data(), ps));
    }
}

TEST(RSAKeyGen, GeneratedKeysPassOpenSSLCheck) {
    for (int bits : {1024, 2048}) {
        SCOPED_TRACE(bits);
        const int b = bits / 8;
        Bytes m(static_cast<size_t>(b)), e(4), d(static_cast<size_t>(b));
        // Room for the DER key: modulus and private exponent take b bytes each and five values of
        // half that size take 2.5 * b, together 4.5 * b. The 70 bytes cover the public exponent
        // and the headers. For 1024 bits this gives 646, for 2048 bits 1222.
        Bytes blob(static_cast<size_t>(4 * b + b / 2 + 70));
        int32_t ms = 0, es = 0, ds = 0, bs = 0;
        // All sizes are zero, so nothing can be returned, but bs must come back with the required
        // blob size.
        EXPECT_FALSE(SgRSA::Generate(bits, m.data(), ms, e.data(), es, d.data(), ds, blob.data(), bs));
        EXPECT_EQ(4 * b + b / 2 + 70, bs);
        // The sizes are capacities on the way in, so they are set again before the real call.
        ms = b, es = 4, ds = b, bs = int32_t(blob.size());
        ASSERT_TRUE(SgRSA::Generate(bits, m.data(), ms, e.data(), es, d.data(), ds, blob.data(), bs));
        EXPECT_EQ(b, ms);
        // The public exponent is 65537, written as four bytes with a leading zero.
        EXPECT_EQ("00010001", Hex(Bytes(e.begin(), e.begin() + es)));
        // The real encoding may be shorter than the estimate, so the blob is cut to the returned
        // length before it is written out for openssl.
        blob.resize(static_cast<size_t>(bs));
        const std::string f = Path("gen" + std::to_string(bits) + ".der");
        WriteFile(f, blob);
        std::string out;
        EXPECT_EQ(0, RunCmd("openssl rsa -inform DER -in " + f + " -check -noout", &out));
        EXPECT_NE(std::string::npos, out.find("RSA key ok")) << out;
        std::string text;
        ASSERT_EQ(0, RunCmd("openssl rsa -inform DER -in " + f + " -noout -text | head -1", &text));
        EXPECT_NE(std::string::npos, text.find("(" + std::to_string(bits) + " bit")) << text;
        EXPECT_TRUE(SgRSA::IsValidKey(blob.data(), bs));

        // A signature with the new key verifies under openssl.
        const Bytes h(20, 0x21);
        // Sign expects the digest already wrapped with its algorithm identifier. openssl does that
        // wrapping itself when told digest:sha1, which is why it is given the bare 20 bytes below.
        const ByteArray info = SgRSA::EncodeDigestInfo(vr::ALG_SHA1, h);
        Bytes sig(static_cast<size_t>(b));
        int32_t ss = b;
        ASSERT_TRUE(SgRSA::Sign(info.data(), int32_t(info.size()), blob.data(), bs, sig.data(), ss));
        const std::string hf = Path("gen.h"), sf = Path("gen.sig");
        WriteFile(hf, h);
        WriteFile(sf, sig);
        EXPECT_EQ(0, RunCmd("openssl pkeyutl -verify -keyform DER -inkey " + f + " -pkeyopt digest:sha1 -in " + hf +
                            " -sigfile " + sf));
    }
    // 1000 bits: two 15-word primes, a 960-bit modulus.
    Bytes m(125), e(4), d(125), blob(4 * 125 + 62 + 70);
    int32_t ms = 125, es = 4, ds = 125, bs = int32_t(blob.size());
    ASSERT_TRUE(SgRSA::Generate(1000, m.data(), ms, e.data(), es, d.data(), ds, blob.data(), bs));
    // 15 words of 32 bits make a 480-bit prime, and two of them give 960 bits, or 120 bytes. The
    // result is thus shorter than the 125 bytes requested, and callers have to use ms as returned.
    EXPECT_EQ(120, ms);
    // The top bit is set, so the modulus has its full 960 bits and no leading zero byte.
    EXPECT_GE(m[0], 0x80);
}

TEST(RSAKeyGen, IsValidKeyChecksFactorsAndExponent) {
    const PssKey& k = Key2048();
    EXPECT_TRUE(SgRSA::IsValidKey(k.blob.data(), int32_t(k.blob.size())));
    // openssl's d is the inverse modulo lambda(n); a key with d modulo phi(n) is accepted too.
    const std::string pyKey = Path("phi.der");
    // The script reads both primes from openssl's text output and builds a PKCS#1 key with a new
    // d. lambda(n) divides phi(n), so both values of d undo the exponent e, although the numbers
    // differ. der_int puts a zero byte in front when the top bit is set, so that a value does not
    // read as negative.
    const std::string script =
        "import subprocess,sys\n"
        "t=subprocess.run(['openssl','rsa','-in','" +
        k.pem +
        "','-noout','-text'],capture_output=True,text=True).stdout\n"
        "def get(name):\n"
        "  lines=t.split(name+':')[1].split('\\n')[1:]\n"
        "  h=''\n"
        "  for l in lines:\n"
        "    if not l.startswith('    '): break\n"
        "    h+=l.strip().replace(':','')\n"
        "  return int(h,16)\n"
        "p=get('prime1');q=get('prime2');e=65537;n=p*q\n"
        "d=pow(e,-1,(p-1)*(q-1))\n"
        "def der_int(v):\n"
        "  b=v.to_bytes((v.bit_length()+8)//8,'big') if v else b'\\x00'\n"
        "  return b'\\x02'+der_len(len(b))+b\n"
        "def der_len(l):\n"
        "  return bytes([l]) if l<128 else bytes([0x82,l>>8,l&255])\n"
        "body=b''.join(der_int(v) for v in [0,n,e,d,p,q,d%(p-1),d%(q-1),pow(q,-1,p)])\n"
        "open(sys.argv[1],'wb').write(b'\\x30'+der_len(len(body))+body)\n";
    const std::string sp = Path("phi.py");
    // Running the script from a file keeps its quotes and line breaks out of the shell's quoting.
    WriteFile(sp, Bytes(script.begin(), script.end()));
    ASSERT_EQ(0, RunCmd("python3 " + sp + " " + pyKey));
    const Bytes phiKey = ReadFile(pyKey);
    EXPECT_TRUE(SgRSA::IsValidKey(phiKey.data(), int32_t(phiKey.size())));
    // n that is not p q is refused.
    Bytes bad = k.blob;
    // The sequence header takes 4 bytes, the version 3 and the modulus header 4. Byte 11 is the
    // leading zero and the modulus starts at 12, so index 20 changes n and leaves the DER
    // structure intact.
    bad[20] ^= 0x01;  // inside the modulus
    EXPECT_FALSE(SgRSA::IsValidKey(bad.data(), int32_t(bad.size())));
    // A null pointer with length 0 is answered with false.
    EXPECT_FALSE(SgRSA::IsValidKey(nullptr, 0));
}

TEST(RSAKeyGen, ExternalGenerationIsUnsupported) {
    EXPECT_FALSE(SgRSA::ExternalGenerationSupported());
    // 646 is the blob size for 1024 bits by the same formula that Generate uses: 4 * 128 + 64 +
    // 70.
    Bytes m(128), e(4), d(128), blob(646);
    int32_t ms = 128, es = 4, ds = 128, bs = 646;
    EXPECT_FALSE(SgRSA::ExternalGenerate(1024, m.data(), ms, e.data(), es, d.data(), ds, blob.data(), bs));
    // One byte too few also returns false, but bs is raised to the required 646, so the size can
    // be queried even though generation itself is refused.
    bs = 645;
    EXPECT_FALSE(SgRSA::ExternalGenerate(1024, m.data(), ms, e.data(), es, d.data(), ds, blob.data(), bs));
    EXPECT_EQ(646, bs);
}
