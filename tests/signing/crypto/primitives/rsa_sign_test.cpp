// PKCS#1 v1.5 signatures, the CRT operation, blinding and the key blobs, checked against openssl.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "rsa_test_util.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_buffers.h"
#include "signing/foundation/asn1/oids.h"

using namespace rsatest;
using vr::ByteArray;
namespace SgRSA = vr::SgRSA;

namespace {

// Holds one RSA key both as openssl wrote it and split into its eight numbers. The numbers are
// big-endian DER INTEGER contents, so a value with its top bit set keeps its 00 sign byte: n is
// 257 bytes for a 2048-bit key. Tests that need the modulus length k call ModLen rather than
// n.size().
struct Key {
    std::string pem;  // PKCS#1 PEM file made by openssl genrsa
    Bytes blob;       // its RSAPrivateKey DER
    Bytes n, e, d, p, q, dp, dq, qinv;
};

// Keys made once per run by openssl genrsa (2048 and 1024 bits).
const Key& TestKey(int bits) {
    // The static array gives the returned references the life of the process, so tests may hold
    // two keys at once. The slots are filled without a lock; the threaded tests fetch their key
    // before they start any thread.
    static Key keys[2];
    // Slot 0 belongs to 2048 and any other size lands in slot 1, so callers keep to 2048 and 1024;
    // a third size would share the 1024 slot.
    Key& k = keys[bits == 2048 ? 0 : 1];
    // An empty blob marks a slot not made yet. Key generation is slow, so every later call for the
    // same size returns the stored key.
    if (k.blob.empty()) {
        k.pem = Path("key" + std::to_string(bits) + ".pem");
        const std::string der = Path("key" + std::to_string(bits) + ".der");
        // EXPECT is used here because the ASSERT macros return without a value and cannot be used
        // in a function that returns one. A failed command therefore does not stop the run at this
        // point.
        EXPECT_EQ(0, RunCmd("openssl genrsa -traditional -out " + k.pem + " " + std::to_string(bits)));
        EXPECT_EQ(0, RunCmd("openssl rsa -in " + k.pem + " -traditional -outform DER -out " + der));
        k.blob = ReadFile(der);
        Bytes* out[8] = {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.qinv};
        int32_t s[8] = {0};
        // First pass of the size protocol: null buffers and zero sizes make the decoder report the
        // length of each field in s. The result is not checked because this call only asks for
        // sizes.
        SgRSA::DecodePrivateKey(k.blob.data(), int32_t(k.blob.size()), nullptr, s[0], nullptr, s[1], nullptr, s[2],
                                nullptr, s[3], nullptr, s[4], nullptr, s[5], nullptr, s[6], nullptr, s[7]);
        for (int i = 0; i < 8; ++i) {
            out[i]->resize(size_t(s[i]));
        }
        // Second pass, with buffers of exactly the reported lengths. The order of the arguments
        // must match the out table above, or the numbers would end up under wrong names.
        EXPECT_TRUE(SgRSA::DecodePrivateKey(k.blob.data(), int32_t(k.blob.size()), k.n.data(), s[0], k.e.data(), s[1],
                                            k.d.data(), s[2], k.p.data(), s[3], k.q.data(), s[4], k.dp.data(), s[5],
                                            k.dq.data(), s[6], k.qinv.data(), s[7]));
    }
    return k;
}

// Hashes a file with openssl and returns the raw digest. The digest also stays on disk as
// file.alg.bin, and tests hand that path to openssl pkeyutl later, so the naming pattern is part
// of what this helper provides.
Bytes Digest(const std::string& alg, const std::string& file) {
    std::string out;
    EXPECT_EQ(0, RunCmd("openssl dgst -" + alg + " -binary " + file + " > " + file + "." + alg + ".bin"));
    return ReadFile(file + "." + alg + ".bin");
}

// Signs with the blob form of Sign, asking for the size first. The input goes into the padded
// block as given: callers pass a DigestInfo for a standard signature or bare bytes to test the
// padding alone. An empty result means that signing failed.
Bytes OurSign(const Bytes& blob, const Bytes& input, vr::TVrRSAAntiTimingParams* at = nullptr) {
    int32_t size = 0;
    // A null output with size 0 is a question for the length, so false is the expected answer and
    // size then holds the bytes needed.
    EXPECT_FALSE(SgRSA::Sign(input.data(), int32_t(input.size()), blob.data(), int32_t(blob.size()), nullptr, size));
    Bytes sig(static_cast<size_t>(size));
    if (!SgRSA::Sign(input.data(), int32_t(input.size()), blob.data(), int32_t(blob.size()), sig.data(), size, at)) {
        return {};
    }
    // Sign takes the size by reference, so the vector is cut to the length it reports at the end.
    sig.resize(size_t(size));
    return sig;
}

// Gives the modulus length k in bytes by skipping leading zeros. For the 1024-bit key n has 129
// bytes with the sign byte, and the result is 128. An empty or all-zero number gives 0.
int ModLen(const Bytes& n) {
    size_t i = 0;
    while (i < n.size() && n[i] == 0) {
        ++i;
    }
    return int(n.size() - i);
}

// Raw private operation on a block we build ourselves (to forge odd signature blocks), as a signature
// of exactly k bytes.
Bytes RawPrivate(const Key& k, const Bytes& block) {
    Bytes out(k.n.size());
    int32_t size = int32_t(out.size());
    EXPECT_TRUE(SgRSA::PerformExponentiation(k.blob.data(), int32_t(k.blob.size()), block.data(), int32_t(block.size()),
                                             out.data(), size));
    out.resize(size_t(size));
    // The raw operation may write more or fewer than k bytes. Extra zeros in front are dropped
    // while the result is longer than k, then missing ones are put back. A result modulo n fits in
    // k bytes, so kk - out.size() does not go below zero.
    const size_t kk = size_t(ModLen(k.n));
    while (out.size() > kk && out.front() == 0) {
        out.erase(out.begin());
    }
    out.insert(out.begin(), kk - out.size(), 0);
    return out;
}

}  // namespace

// PKCS#1 v1.5 signing has no random part, so one key and one hash give one possible signature.
// That is why the test can demand equal bytes from the plain path, the blinded path and openssl,
// and not merely that each verifies.
TEST(RSASign, ByteIdenticalToOpenSSLAndVerifiedBothWays) {
    const Key& k = TestKey(2048);
    const std::string data = Path("data.txt");
    WriteFile(data, Bytes{'F', 'a', 'c', 't', 'u', 'r', 'a', ' ', '1', '2', '3'});
    // One blinding object serves all three digests, so the later cases sign with pairs that follow
    // on from the earlier ones.
    vr::TVrRSAAntiTimingParams at;
    at.Init(k.n, k.e);
    struct Case {
        const char* name;
        int32_t alg;
    } cases[] = {{"sha1", vr::ALG_SHA1}, {"sha256", vr::ALG_SHA256}, {"sha512", vr::ALG_SHA512}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes h = Digest(c.name, data);
        const ByteArray info = SgRSA::EncodeDigestInfo(c.alg, h);
        ASSERT_FALSE(info.empty());
        // The same DigestInfo is signed without and with blinding. Blinding changes the numbers
        // used on the way but must cancel out of the result.
        const Bytes plain = OurSign(k.blob, info);
        const Bytes blinded = OurSign(k.blob, info, &at);
        ASSERT_EQ(256u, plain.size());
        EXPECT_EQ(Hex(plain), Hex(blinded));

        const std::string theirs = Path(std::string("theirs.") + c.name);
        // pkeyutl signs the ready-made hash, and the digest option makes it add the DigestInfo
        // itself. Equal bytes therefore also check the output of EncodeDigestInfo.
        ASSERT_EQ(0, RunCmd("openssl pkeyutl -sign -inkey " + k.pem + " -in " + data + "." + c.name +
                            ".bin -pkeyopt digest:" + c.name + " -out " + theirs));
        EXPECT_EQ(Hex(ReadFile(theirs)), Hex(plain));

        const std::string ours = Path(std::string("ours.") + c.name);
        WriteFile(ours, plain);
        std::string out;
        // Our signature is verified twice by openssl: here from the stored hash, and below by
        // dgst, which hashes the data file again. The success text is checked beside the exit
        // code.
        EXPECT_EQ(0, RunCmd("openssl pkeyutl -verify -inkey " + k.pem + " -in " + data + "." + c.name +
                                ".bin -pkeyopt digest:" + c.name + " -sigfile " + ours,
                            &out));
        EXPECT_NE(std::string::npos, out.find("Signature Verified Successfully")) << out;
        EXPECT_EQ(0, RunCmd("openssl dgst -" + std::string(c.name) + " -prverify " + k.pem + " -signature " + ours +
                                " " + data,
                            &out));
        EXPECT_NE(std::string::npos, out.find("Verified OK")) << out;

        // The other direction: our verifier takes the signature made by openssl, given the
        // algorithm, the hash and the public numbers. The call after it takes the finished
        // DigestInfo and the private blob instead.
        EXPECT_TRUE(SgRSA::ValidatePKCS1Signature(c.alg, h, k.n, k.e, ReadFile(theirs)));
        EXPECT_TRUE(SgRSA::ValidateSignature(info.data(), int32_t(info.size()), k.blob.data(), int32_t(k.blob.size()),
                                             plain.data(), int32_t(plain.size())));
        // One flipped bit in the signature must be refused, and below one flipped bit in the hash
        // with the signature intact. Each is changed in a copy, so a refusal has a single cause.
        Bytes tampered = plain;
        tampered[100] ^= 1;
        EXPECT_FALSE(SgRSA::ValidatePKCS1Signature(c.alg, h, k.n, k.e, tampered));
        Bytes otherHash = h;
        otherHash[0] ^= 0x80;
        EXPECT_FALSE(SgRSA::ValidatePKCS1Signature(c.alg, otherHash, k.n, k.e, plain));
    }
}

TEST(RSASign, SHA1BlockLayoutFor1024BitKey) {
    const Key& k = TestKey(1024);
    ASSERT_EQ(128, ModLen(k.n));
    // The openssl DER carries the sign byte: 129 bytes of modulus content.
    EXPECT_EQ(129u, k.n.size());
    // A fixed pattern of 20 different bytes makes any shift or reversal of the payload visible in
    // the recovered block. It is signed bare, without a DigestInfo, so the expected block is easy
    // to write out.
    Bytes hash(20);
    for (int i = 0; i < 20; ++i) {
        hash[size_t(i)] = uint8_t(i * 7 + 1);
    }
    const Bytes sig = OurSign(k.blob, hash);
    ASSERT_EQ(128u, sig.size());
    const std::string sf = Path("layout.sig");
    WriteFile(sf, sig);
    std::string hex;
    // With padding mode none, verifyrecover applies the public exponent and returns the whole
    // block instead of just the payload. od and tr turn it into one unbroken line of hex.
    ASSERT_EQ(0, RunCmd("openssl pkeyutl -verifyrecover -inkey " + k.pem + " -in " + sf +
                            " -pkeyopt rsa_padding_mode:none | od -An -v -tx1 | tr -d ' \\n'",
                        &hex));
    // The block is 00 01, the FF bytes, a 00 separator and the payload. For k = 128 and 20 payload
    // bytes the padding is 128 - 3 - 20 = 105 bytes, each written as two hex digits.
    std::string expected = "0001" + std::string(105 * 2, 'f') + "00" + Hex(hash);
    EXPECT_EQ(expected, hex);
}

// Checks how Sign reports through its return value and its size argument: a short buffer yields
// the needed size, while an input that can never fit yields size 0. Callers can tell the two
// refusals apart by that number.
TEST(RSASign, SizeProtocol) {
    const Key& k = TestKey(1024);
    // Padding takes at least 11 bytes: 00 01, eight FF and the separator. With k = 128 the longest
    // payload is 117, so 118 is the first length that must fail.
    Bytes in(118, 0x11), out(128);
    int32_t size = 0;
    // The buffer pointer is valid here but size says 0. Size decides, so nothing is signed and the
    // need for 128 bytes is reported.
    EXPECT_FALSE(SgRSA::Sign(in.data(), 20, k.blob.data(), int32_t(k.blob.size()), out.data(), size));
    EXPECT_EQ(128, size);
    // Size is both input and output, so it is set again before each call. After the refusal below
    // it holds 0, and passing that on would turn the next call into a size question.
    size = 128;
    EXPECT_FALSE(SgRSA::Sign(in.data(), 118, k.blob.data(), int32_t(k.blob.size()), out.data(), size));
    EXPECT_EQ(0, size);
    size = 128;
    EXPECT_TRUE(SgRSA::Sign(in.data(), 117, k.blob.data(), int32_t(k.blob.size()), out.data(), size));
    // A short (four-value) blob cannot sign.
    int32_t blobSize = 0;
    // Leaving out the five CRT arguments selects the form with version, n, e and d. As elsewhere,
    // a null output asks for the length first.
    SgRSA::EncodePrivateKey(k.n.data(), int32_t(k.n.size()), k.e.data(), int32_t(k.e.size()), k.d.data(),
                            int32_t(k.d.size()), nullptr, blobSize);
    Bytes shortBlob(static_cast<size_t>(blobSize));
    ASSERT_TRUE(SgRSA::EncodePrivateKey(k.n.data(), int32_t(k.n.size()), k.e.data(), int32_t(k.e.size()), k.d.data(),
                                        int32_t(k.d.size()), shortBlob.data(), blobSize));
    size = 128;
    EXPECT_FALSE(SgRSA::Sign(in.data(), 20, shortBlob.data(), blobSize, out.data(), size));
    // Capacities larger than the fields are passed on purpose: the decoder must lower each to the
    // true length, which the comparison below uses to cut m. The short blob is still well formed
    // for this reader although Sign refuses it.
    int32_t ms = 200, es = 10, ds = 200;
    Bytes m(200), e(10), d(200);
    EXPECT_TRUE(SgRSA::DecodePrivateKey(shortBlob.data(), blobSize, m.data(), ms, e.data(), es, d.data(), ds));
    EXPECT_EQ(Hex(k.n), Hex(Bytes(m.begin(), m.begin() + ms)));
}

// Blocks a lenient parser would accept; re-encoding refuses every one of them.
TEST(RSASign, VerificationRefusesOddBlocks) {
    const Key& k = TestKey(2048);
    const int kk = ModLen(k.n);
    Bytes h(20, 0x5A);
    const ByteArray good = SgRSA::EncodeDigestInfo(vr::ALG_SHA1, h);
    // Builds a k-byte block from the right: payload at the end, 00 before it, FF up to the type
    // byte. For k = 256 and a 35-byte payload the separator is at index 220 and the payload starts
    // at 221, leaving 218 bytes of FF. The payload must be short enough not to reach the first two
    // bytes.
    auto block = [&](const Bytes& payload, uint8_t bt = 0x01) {
        Bytes b(size_t(kk), 0xFF);
        b[0] = 0;
        b[1] = bt;
        b[size_t(kk) - payload.size() - 1] = 0;
        std::memcpy(b.data() + (size_t(kk) - payload.size()), payload.data(), payload.size());
        return b;
    };
    // DigestInfo without the NULL parameters.
    Bytes noNull{0x30, 0x1F, 0x30, 0x07, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x04, 0x14};
    noNull.insert(noNull.end(), h.begin(), h.end());
    // Garbage in the parameters field (the e = 3 forgery pattern).
    Bytes garbage{0x30, 0x25, 0x30, 0x0D, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02,
                  0x1A, 0x04, 0x04, 0xDE, 0xAD, 0xBE, 0xEF, 0x04, 0x14};
    garbage.insert(garbage.end(), h.begin(), h.end());
    // The extra byte sits after the hash at the very end of the block, and the padding is one byte
    // shorter to make room. A check that stops reading after the hash would miss it.
    Bytes trailing = Bytes(good.begin(), good.end());
    trailing.push_back(0x00);
    // Each block is a full k bytes and is turned into a signature with the real private key, so
    // the arithmetic is right and the refusal can only come from the contents of the block.
    struct Case {
        const char* name;
        Bytes block;
    } cases[] = {
        {"no NULL parameters", block(noNull)},
        {"garbage parameters", block(garbage)},
        {"block type 02", block(Bytes(good.begin(), good.end()), 0x02)},
        {"trailing byte", block(trailing)},
        {"SHA-256 DigestInfo for SHA-1", block(Bytes(SgRSA::EncodeDigestInfo(vr::ALG_SHA256, Bytes(32, 0x5A))))},
        {"bare hash", block(h)},
    };
    // Sanity: the well-formed block verifies.
    EXPECT_TRUE(SgRSA::ValidatePKCS1Signature(vr::ALG_SHA1, h, k.n, k.e,
                                              RawPrivate(k, block(Bytes(good.begin(), good.end())))));
    // The check of a new signature on the parsed key (its kept context of n) answers as the public-key form.
    vr::TVrRSAPrivateKey parsed;
    ASSERT_TRUE(parsed.Load(k.blob.data(), int32_t(k.blob.size())));
    // Verifies against the loaded key rather than raw public numbers. The first argument is the
    // complete payload expected in the block, so callers pass a DigestInfo and not a bare hash.
    auto onParsed = [&](const Bytes& hash, const Bytes& sig) {
        return SgRSA::ValidateSignature(hash.data(), int32_t(hash.size()), parsed, sig.data(), int32_t(sig.size()));
    };
    const Bytes goodSig = RawPrivate(k, block(Bytes(good.begin(), good.end())));
    EXPECT_TRUE(onParsed(Bytes(good.begin(), good.end()), goodSig));
    // The expected payload is shortened by one byte while the signature stays good. The block
    // built for it has one more padding byte and differs, so a match on a prefix is not enough.
    EXPECT_FALSE(onParsed(Bytes(good.begin(), good.end() - 1), goodSig));
    EXPECT_FALSE(onParsed(Bytes(good.begin(), good.end()), Bytes(goodSig.begin() + 1, goodSig.end())));
    // The last k bytes of n have the right length, so this case tests the range rule alone: a
    // signature must be a number below n.
    Bytes beyond(k.n.end() - kk, k.n.end());  // s = n is no signature
    EXPECT_FALSE(onParsed(Bytes(good.begin(), good.end()), beyond));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(size_t(kk), c.block.size());
        EXPECT_FALSE(SgRSA::ValidatePKCS1Signature(vr::ALG_SHA1, h, k.n, k.e, RawPrivate(k, c.block)));
        EXPECT_FALSE(onParsed(Bytes(good.begin(), good.end()), RawPrivate(k, c.block)));
    }
    // Seven FF bytes with the hash filling the rest is no valid block either.
    Bytes seven(size_t(kk), 0x00);
    seven[1] = 0x01;
    for (int i = 0; i < 7; ++i) {
        seven[size_t(2 + i)] = 0xFF;
    }
    // The payload passed is the k - 10 bytes from index 10, exactly what the block holds. It must
    // fail because the padding is too short, even though block and payload agree. The temporary
    // signature lives until the end of this full expression, so its pointer stays valid during the
    // call.
    EXPECT_FALSE(SgRSA::ValidateSignature(seven.data() + 10, kk - 10, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                          int32_t(k.e.size()), RawPrivate(k, seven).data(), kk));
}

// A signature is exactly k bytes: the same value with its leading zero byte dropped, or with one more in
// front, is refused by PKCS#1 v1.5 and PSS verification alike, as openssl refuses the short one.
TEST(RSASign, SignatureOfOtherLengthThanModulusRefused) {
    const Key& k = TestKey(2048);
    const size_t kk = size_t(ModLen(k.n));
    // A signature whose first byte is 00 (about one in 200 for this modulus).
    Bytes h(20, 0), sig;
    // Changes the first four bytes of the hash until the signature starts with 00. The condition
    // is tested before h is changed again, so h and sig still belong together after the loop. At
    // about one hit in 200, 20000 tries practically never run out.
    for (uint32_t i = 0; i < 20000 && (sig.empty() || sig[0] != 0); ++i) {
        std::memcpy(h.data(), &i, sizeof(i));
        sig = OurSign(k.blob, Bytes(SgRSA::EncodeDigestInfo(vr::ALG_SHA1, h)));
    }
    ASSERT_EQ(kk, sig.size());
    ASSERT_EQ(0, sig[0]);
    const Bytes shorter(sig.begin() + 1, sig.end());
    Bytes longer = sig;
    longer.insert(longer.begin(), 0);

    Bytes pss(kk);
    int32_t pssSize = int32_t(pss.size());
    Bytes pssShort, pssLong;
    // PSS mixes a random salt into each signature, so signing the same hash repeatedly gives new
    // values to search. The empty check forces the first pass: pss starts as zeros, and its first
    // byte alone would end the loop before anything was signed.
    for (int tries = 0; tries < 20000 && (pssShort.empty() || pss[0] != 0); ++tries) {
        // The size is passed by reference and is restored to the full buffer before each try.
        pssSize = int32_t(pss.size());
        ASSERT_TRUE(
            SgRSA::SignPSS(h.data(), 20, vr::ALG_SHA1, 20, k.blob.data(), int32_t(k.blob.size()), pss.data(), pssSize));
        pssShort.assign(pss.begin() + 1, pss.end());
    }
    ASSERT_EQ(0, pss[0]);
    pssLong = pss;
    pssLong.insert(pssLong.begin(), 0);

    auto pkcs1 = [&](const Bytes& s) {
        return SgRSA::ValidatePKCS1Signature(vr::ALG_SHA1, h, k.n, k.e, s);
    };
    auto psss = [&](const Bytes& s) {
        return SgRSA::VerifyPSS(h.data(), 20, vr::ALG_SHA1, 20, k.n.data(), int32_t(k.n.size()), k.e.data(),
                                int32_t(k.e.size()), s.data(), int32_t(s.size()));
    };
    // The checks run while the table is built, and the loop below compares each result with the
    // expected one, so a failure names its case. Both k-byte rows must verify; without them a
    // verifier that refuses everything would pass.
    struct Case {
        const char* name;
        bool ok;
        bool verified;
    } cases[] = {
        {"PKCS#1, k bytes", pkcs1(sig), true},
        {"PKCS#1, leading zero dropped", pkcs1(shorter), false},
        {"PKCS#1, zero byte added", pkcs1(longer), false},
        {"PSS, k bytes", psss(pss), true},
        {"PSS, leading zero dropped", psss(pssShort), false},
        {"PSS, zero byte added", psss(pssLong), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.verified, c.ok) << c.name;
    }

    const std::string hashFile = Path("short-sig.sha1.bin");
    WriteFile(hashFile, h);
    // The list holds pointers so that the comparison with &sig below can tell which of the two is
    // being tried and so which answer is expected.
    for (const Bytes* s : std::initializer_list<const Bytes*>{&sig, &shorter}) {
        const std::string file = Path("short-sig." + std::to_string(s->size()));
        WriteFile(file, *s);
        std::string out;
        // Error output is merged into the captured text so that a failed expectation shows what
        // openssl said about the short signature.
        const int rc = RunCmd("openssl pkeyutl -verify -inkey " + k.pem + " -in " + hashFile +
                                  " -pkeyopt digest:sha1 -sigfile " + file + " 2>&1",
                              &out);
        EXPECT_EQ(s == &sig, rc == 0 && out.find("Signature Verified Successfully") != std::string::npos)
            << s->size() << " bytes: " << out;
    }
}

TEST(RSASign, CRTMatchesPlainExponentAndBlindingChangesNothing) {
    const Key& k = TestKey(2048);
    vr::TVrRSAAntiTimingParams at;
    at.Init(k.n, k.e);
    for (int round = 0; round < 4; ++round) {
        // 255 bytes are always below a 2048-bit modulus, which has 256 significant bytes, so x is
        // a valid input whatever key was generated.
        Bytes x(255);
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] = uint8_t(i * 31 + round * 17 + 3);
        }
        // Four results for one input: with the CRT values from the blob and with n and d directly,
        // each without and with blinding. They must agree on x^d mod n, so an error in one path
        // shows against the others.
        Bytes crt(k.n.size()), plain(k.n.size()), blinded(k.n.size()), blindedPlain(k.n.size());
        int32_t s1 = int32_t(crt.size()), s2 = int32_t(plain.size()), s3 = s1, s4 = s2;
        ASSERT_TRUE(SgRSA::PerformExponentiation(k.blob.data(), int32_t(k.blob.size()), x.data(), int32_t(x.size()),
                                                 crt.data(), s1));
        ASSERT_TRUE(SgRSA::PerformExponentiation(k.n.data(), int32_t(k.n.size()), k.d.data(), int32_t(k.d.size()),
                                                 x.data(), int32_t(x.size()), plain.data(), s2));
        ASSERT_TRUE(SgRSA::PerformExponentiation(k.blob.data(), int32_t(k.blob.size()), x.data(), int32_t(x.size()),
                                                 blinded.data(), s3, &at));
        ASSERT_TRUE(SgRSA::PerformExponentiation(k.n.data(), int32_t(k.n.size()), k.d.data(), int32_t(k.d.size()),
                                                 x.data(), int32_t(x.size()), blindedPlain.data(), s4, &at));
        // The raw form writes modulus-size bytes (257 with the sign byte), the blob form whole words cut to L.
        const Bytes plainTail(plain.end() - s1, plain.end());
        EXPECT_EQ(Hex(plainTail), Hex(Bytes(crt.begin(), crt.begin() + s1)));
        EXPECT_EQ(Hex(Bytes(crt.begin(), crt.begin() + s1)), Hex(Bytes(blinded.begin(), blinded.begin() + s3)));
        EXPECT_EQ(Hex(plain), Hex(blindedPlain));
    }
}

// A pair (VI, VF) cancels because VI^d * VF = 1 when VI * VF^e = 1 (mod n): multiplying the input
// by VI and the result by VF leaves x^d. The test checks that relation directly, then how one pair
// follows from the last.
TEST(RSASign, BlindingPairsAreInversesAndSquare) {
    const Key& k = TestKey(1024);
    vr::TVrRSAAntiTimingParams at;
    vr::LIntOwner vi = vr::LCreateOwned(), vf = vr::LCreateOwned(), vi2 = vr::LCreateOwned(), vf2 = vr::LCreateOwned();
    try {
        // Before Init there is no modulus and no pair, so the call must throw. If it returns, the
        // next line records the failure, because the catch block alone would let a missing
        // exception pass.
        at.GetNextBlindingPair(vi.get(), vf.get());
        ADD_FAILURE() << "uninitialised pair handed out";
    } catch (const vr::EVozavaRavazudeError& e) {
        EXPECT_EQ(0x202, e.ErrorCode());
    }
    at.Init(k.n, k.e);
    // Both pairs are taken before any check. They are written into the caller's own numbers, so
    // the first remains available for comparison after the second is produced.
    at.GetNextBlindingPair(vi.get(), vf.get());
    at.GetNextBlindingPair(vi2.get(), vf2.get());
    vr::LIntOwner n = vr::LCreateOwned(), e = vr::LCreateOwned(), t = vr::LCreateOwned(), u = vr::LCreateOwned();
    vr::PLInt np = n.get(), ep = e.get(), tp = t.get(), up = u.get();
    vr::PointerToLInt(np, k.n.data(), int32_t(k.n.size()));
    vr::PointerToLInt(ep, k.e.data(), int32_t(k.e.size()));
    // VI * VF^e = 1 (mod n) for both pairs; the second pair is the square of the first.
    for (auto [a, b] : {std::pair{vi.get(), vf.get()}, std::pair{vi2.get(), vf2.get()}}) {
        // t = VF^e mod n, then u = VI * t, then t = u mod n. After trimming leading zero digits
        // the value 1 has exactly one digit equal to 1, which is what the expectation tests.
        vr::LMModPower(b, ep, np, tp);
        vr::LMult(a, tp, up);
        vr::LMod(up, np, tp);
        vr::LTrim(tp);
        EXPECT_TRUE(tp->Length == 1 && tp->Digits[0] == 1);
    }
    // Squaring both halves keeps the relation: if VI * VF^e = 1 then VI^2 * (VF^2)^e = 1. The next
    // pair can thus be had by two multiplications, without a new inverse.
    vr::LMult(vi.get(), vi.get(), up);
    vr::LMod(up, np, tp);
    EXPECT_TRUE(vr::LEqual(tp, vi2.get()));
    vr::LMult(vf.get(), vf.get(), up);
    vr::LMod(up, np, tp);
    EXPECT_TRUE(vr::LEqual(tp, vf2.get()));
}

// Init with another key drops the pair prepared for the earlier modulus: the raw blinded private
// operation (which checks nothing afterwards) still equals the unblinded one, and the new pair is a
// blinding pair of the new modulus.
TEST(RSASign, ReinitialisedBlindingServesTheNewModulus) {
    const Key& small = TestKey(1024);
    const Key& large = TestKey(2048);
    vr::TVrRSAAntiTimingParams at;
    // The order small, large, small makes the modulus both grow and shrink within the same object.
    // A pair left from the other size would give a wrong result in either direction.
    for (const Key* k : {&small, &large, &small}) {
        SCOPED_TRACE(k->n.size());
        at.Init(k->n, k->e);
        for (int round = 0; round < 2; ++round) {
            // Two bytes less than n with its sign byte is one less than the modulus length: 127
            // bytes for 1024 bits and 255 for 2048. x is therefore below n for both keys.
            Bytes x(k->n.size() - 2, uint8_t(0x3C + round));
            Bytes plain(k->n.size()), blinded(k->n.size());
            int32_t s1 = int32_t(plain.size()), s2 = s1;
            ASSERT_TRUE(SgRSA::PerformExponentiation(k->blob.data(), int32_t(k->blob.size()), x.data(),
                                                     int32_t(x.size()), plain.data(), s1));
            ASSERT_TRUE(SgRSA::PerformExponentiation(k->blob.data(), int32_t(k->blob.size()), x.data(),
                                                     int32_t(x.size()), blinded.data(), s2, &at));
            EXPECT_EQ(Hex(Bytes(plain.begin(), plain.begin() + s1)), Hex(Bytes(blinded.begin(), blinded.begin() + s2)));
        }
        // The pair taken here comes after the two blinded operations above, so the relation is
        // also checked on a pair that follows use, under the modulus of the current key.
        vr::LIntOwner vi = vr::LCreateOwned(), vf = vr::LCreateOwned(), n = vr::LCreateOwned(), e = vr::LCreateOwned(),
                      t = vr::LCreateOwned(), u = vr::LCreateOwned();
        at.GetNextBlindingPair(vi.get(), vf.get());
        vr::PLInt np = n.get(), ep = e.get(), tp = t.get(), up = u.get();
        vr::PointerToLInt(np, k->n.data(), int32_t(k->n.size()));
        vr::PointerToLInt(ep, k->e.data(), int32_t(k->e.size()));
        vr::LMModPower(vf.get(), ep, np, tp);
        vr::LMult(vi.get(), tp, up);
        vr::LMod(up, np, tp);
        vr::LTrim(tp);
        EXPECT_TRUE(tp->Length == 1 && tp->Digits[0] == 1);
    }
}

// A damaged CRT value makes a wrong signature that would reveal a factor of n; it must never leave Sign.
TEST(RSASign, FaultCheckCatchesCorruptedCRTComponent) {
    const Key& k = TestKey(2048);
    // The payload is 35 arbitrary bytes; Sign pads any input that fits. The check below shows that
    // the intact key signs it, so the refusals in the loop come from the damage.
    Bytes h(35, 0x42);
    ASSERT_FALSE(OurSign(k.blob, h).empty());
    const Bytes* parts[] = {&k.dp, &k.dq, &k.qinv, &k.p};
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        // Fresh copies in each round keep the damage to a single component. The index chosen below
        // must match the order of parts, and the expectation after it confirms that the right
        // field was picked.
        Bytes f[8] = {k.n, k.e, k.d, k.p, k.q, k.dp, k.dq, k.qinv};
        Bytes& bad = which == 0 ? f[5] : which == 1 ? f[6] : which == 2 ? f[7] : f[3];
        EXPECT_EQ(Hex(*parts[which]), Hex(bad));
        // A bit in the middle byte is flipped, so the length and the sign byte stay as they were
        // and the blob still encodes as a regular key. The error then has to be found in the
        // computed result, not in the format.
        bad[bad.size() / 2] ^= 0x10;
        int32_t size = 0;
        SgRSA::EncodePrivateKey(f[0].data(), int32_t(f[0].size()), f[1].data(), int32_t(f[1].size()), f[2].data(),
                                int32_t(f[2].size()), f[3].data(), int32_t(f[3].size()), f[4].data(),
                                int32_t(f[4].size()), f[5].data(), int32_t(f[5].size()), f[6].data(),
                                int32_t(f[6].size()), f[7].data(), int32_t(f[7].size()), nullptr, size);
        Bytes blob(static_cast<size_t>(size));
        ASSERT_TRUE(SgRSA::EncodePrivateKey(
            f[0].data(), int32_t(f[0].size()), f[1].data(), int32_t(f[1].size()), f[2].data(), int32_t(f[2].size()),
            f[3].data(), int32_t(f[3].size()), f[4].data(), int32_t(f[4].size()), f[5].data(), int32_t(f[5].size()),
            f[6].data(), int32_t(f[6].size()), f[7].data(), int32_t(f[7].size()), blob.data(), size));
        Bytes sig(256);
        int32_t sigSize = 256;
        // A refusal must also report size 0, so a caller that looks at the size alone finds no
        // signature bytes to pass on.
        EXPECT_FALSE(SgRSA::Sign(h.data(), 35, blob.data(), size, sig.data(), sigSize));
        EXPECT_EQ(0, sigSize);
    }
}

TEST(RSAKeyBlobs, RoundTripOpenSSLEncodings) {
    const Key& k = TestKey(2048);
    // Our nine-field writer reproduces openssl's RSAPrivateKey exactly.
    int32_t size = 0;
    SgRSA::EncodePrivateKey(k.n.data(), int32_t(k.n.size()), k.e.data(), int32_t(k.e.size()), k.d.data(),
                            int32_t(k.d.size()), k.p.data(), int32_t(k.p.size()), k.q.data(), int32_t(k.q.size()),
                            k.dp.data(), int32_t(k.dp.size()), k.dq.data(), int32_t(k.dq.size()), k.qinv.data(),
                            int32_t(k.qinv.size()), nullptr, size);
    Bytes blob(static_cast<size_t>(size));
    ASSERT_TRUE(SgRSA::EncodePrivateKey(
        k.n.data(), int32_t(k.n.size()), k.e.data(), int32_t(k.e.size()), k.d.data(), int32_t(k.d.size()), k.p.data(),
        int32_t(k.p.size()), k.q.data(), int32_t(k.q.size()), k.dp.data(), int32_t(k.dp.size()), k.dq.data(),
        int32_t(k.dq.size()), k.qinv.data(), int32_t(k.qinv.size()), blob.data(), size));
    // The numbers were decoded from this same blob, so equal bytes show that decoding and encoding
    // are exact inverses for a key of openssl, sign bytes included.
    EXPECT_EQ(Hex(k.blob), Hex(blob));

    // The same public key in two containers: SubjectPublicKeyInfo, which names the algorithm, and
    // the bare PKCS#1 pair of n and e. The isBare flag tells decoder and encoder which one to
    // handle.
    const std::string spki = Path("pub.spki.der"), bare = Path("pub.bare.der");
    ASSERT_EQ(0, RunCmd("openssl rsa -in " + k.pem + " -pubout -outform DER -out " + spki));
    ASSERT_EQ(0, RunCmd("openssl rsa -in " + k.pem + " -RSAPublicKey_out -outform DER -out " + bare));
    for (bool isBare : {false, true}) {
        SCOPED_TRACE(isBare);
        const Bytes der = ReadFile(isBare ? bare : spki);
        Bytes m(300), e(8);
        int32_t ms = 0, es = 0;
        ByteArray oid;
        // Sizes of 0 make the first call a size question even though the buffers are real. It
        // leaves the true lengths in ms and es, and the second call uses them as capacities.
        EXPECT_FALSE(SgRSA::DecodePublicKey(der.data(), int32_t(der.size()), m.data(), ms, e.data(), es, oid, isBare));
        EXPECT_EQ(int32_t(k.n.size()), ms);
        ASSERT_TRUE(SgRSA::DecodePublicKey(der.data(), int32_t(der.size()), m.data(), ms, e.data(), es, oid, isBare));
        EXPECT_EQ(Hex(k.n), Hex(Bytes(m.begin(), m.begin() + ms)));
        EXPECT_EQ(Hex(k.e), Hex(Bytes(e.begin(), e.begin() + es)));
        // The bare form carries no algorithm identifier, so the OID is checked just for
        // SubjectPublicKeyInfo.
        if (!isBare) {
            EXPECT_EQ(Hex(vr::OID_RSA_ENCRYPTION), Hex(oid));
        }
        // Written back from the values without sign bytes, the same DER comes out.
        const Bytes n0(k.n.begin() + 1, k.n.end());
        int32_t outSize = 0;
        SgRSA::EncodePublicKey(n0.data(), int32_t(n0.size()), k.e.data(), int32_t(k.e.size()), vr::OID_RSA_ENCRYPTION,
                               nullptr, outSize, isBare);
        Bytes out(static_cast<size_t>(outSize));
        ASSERT_TRUE(SgRSA::EncodePublicKey(n0.data(), int32_t(n0.size()), k.e.data(), int32_t(k.e.size()),
                                           vr::OID_RSA_ENCRYPTION, out.data(), outSize, isBare));
        EXPECT_EQ(Hex(der), Hex(out));
    }
    // A PSS key is no rsaEncryption SubjectPublicKeyInfo.
    const std::string pss = Path("pss.pem"), pssPub = Path("pss.spki.der");
    ASSERT_EQ(0, RunCmd("openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:1024 -out " + pss));
    ASSERT_EQ(0, RunCmd("openssl pkey -in " + pss + " -pubout -outform DER -out " + pssPub));
    const Bytes pssDer = ReadFile(pssPub);
    Bytes m(300), e(8);
    // The capacities are ample for a 1024-bit key, so a false result means that the algorithm was
    // refused and not that a buffer was short.
    int32_t ms = 300, es = 8;
    ByteArray oid;
    EXPECT_FALSE(SgRSA::DecodePublicKey(pssDer.data(), int32_t(pssDer.size()), m.data(), ms, e.data(), es, oid, false));

    // DER integers are signed, so C0 00 needs a 00 in front to stay positive. An empty input
    // stands for zero, which still takes one byte. r is reused from call to call, so each call
    // must replace its contents.
    ByteArray r;
    const uint8_t top[] = {0xC0, 0x00};
    SgRSA::FormatIntegerValue(top, 2, r);
    EXPECT_EQ("00c000", Hex(r));
    SgRSA::FormatIntegerValue(nullptr, 0, r);
    EXPECT_EQ("00", Hex(r));
    // The shortest form: leading zero bytes go, one stays before a top bit or for zero itself.
    const struct {
        std::vector<uint8_t> in;
        const char* der;
    } shortest[] = {{{0x00, 0x15, 0x28}, "1528"}, {{0x00, 0x00, 0x95}, "0095"}, {{0x00, 0x00}, "00"}, {{0x00}, "00"}};
    for (const auto& c : shortest) {
        SgRSA::FormatIntegerValue(c.in.data(), int32_t(c.in.size()), r);
        EXPECT_EQ(c.der, Hex(r));
    }
    // Version 01 or a two-byte version is refused.
    Bytes v1 = k.blob;
    // A key of this size has a four-byte SEQUENCE header, so index 4 is the INTEGER tag of the
    // version, 5 its length and 6 its value. The assertion confirms this layout before byte 6 is
    // changed.
    ASSERT_EQ(0x02, v1[4]);
    v1[6] = 0x01;
    int32_t a = 0, b = 0, c = 0;
    Bytes bufA(300), bufB(8), bufC(300);
    a = 300, b = 8, c = 300;
    EXPECT_FALSE(
        SgRSA::DecodePrivateKey(v1.data(), int32_t(v1.size()), bufA.data(), a, bufB.data(), b, bufC.data(), c));
    // The capacities are set again because the refused call may have changed them. The untouched
    // blob is then accepted with the same buffers, which leaves the version as the cause of the
    // refusal.
    a = 300, b = 8, c = 300;
    EXPECT_TRUE(
        SgRSA::DecodePrivateKey(k.blob.data(), int32_t(k.blob.size()), bufA.data(), a, bufB.data(), b, bufC.data(), c));
}

TEST(RSAEncrypt, PKCS1RoundTripsWithOpenSSL) {
    const Key& k = TestKey(2048);
    const int kk = ModLen(k.n);
    // The longest message PKCS#1 v1.5 allows: 256 - 11 = 245 bytes. Its pattern has a zero byte at
    // index 165, so the round trip also shows that a zero inside the message is not taken for the
    // separator.
    Bytes msg(kk - 11);
    for (size_t i = 0; i < msg.size(); ++i) {
        msg[i] = uint8_t(i ^ 0xA5);
    }
    Bytes ct(k.n.size());
    int32_t size = int32_t(ct.size());
    // One byte over the limit, 246, would leave seven padding bytes and has to be refused.
    Bytes tooLong(size_t(kk - 10));
    EXPECT_FALSE(SgRSA::Encrypt(tooLong.data(), int32_t(tooLong.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                                int32_t(k.e.size()), ct.data(), size));
    size = int32_t(ct.size());
    ASSERT_TRUE(SgRSA::Encrypt(msg.data(), int32_t(msg.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                               int32_t(k.e.size()), ct.data(), size));
    // Zeros in front bring the ciphertext to the modulus length without changing its value. This
    // relies on size being at most k; a larger one would make the unsigned subtraction wrap.
    Bytes padded(size_t(kk) - size_t(size), 0);
    padded.insert(padded.end(), ct.begin(), ct.begin() + size);
    const std::string ctf = Path("ours.ct"), ptf = Path("ours.pt");
    WriteFile(ctf, padded);
    ASSERT_EQ(0, RunCmd("openssl pkeyutl -decrypt -inkey " + k.pem + " -in " + ctf + " -out " + ptf));
    EXPECT_EQ(Hex(msg), Hex(ReadFile(ptf)));

    const std::string in = Path("theirs.pt"), out = Path("theirs.ct");
    WriteFile(in, Bytes(msg.begin(), msg.begin() + 40));
    ASSERT_EQ(0, RunCmd("openssl pkeyutl -encrypt -inkey " + k.pem + " -in " + in + " -out " + out));
    const Bytes theirs = ReadFile(out);
    vr::TVrRSAAntiTimingParams at;
    at.Init(k.n, k.e);
    // The same ciphertext is decrypted without and with blinding. The cast gives both list
    // elements one pointer type, without which the range of the loop would not compile.
    for (vr::TVrRSAAntiTimingParams* p : {static_cast<vr::TVrRSAAntiTimingParams*>(nullptr), &at}) {
        Bytes pt(k.n.size());
        int32_t ps = int32_t(pt.size());
        ASSERT_TRUE(SgRSA::Decrypt(theirs.data(), int32_t(theirs.size()), k.blob.data(), int32_t(k.blob.size()),
                                   pt.data(), ps, p));
        EXPECT_EQ(Hex(Bytes(msg.begin(), msg.begin() + 40)), Hex(Bytes(pt.begin(), pt.begin() + ps)));
    }
    // The public-key form of Decrypt recovers a signature block.
    const Bytes h(35, 0x33);
    const Bytes sig = OurSign(k.blob, h);
    Bytes rec(k.n.size());
    int32_t rs = int32_t(rec.size());
    // This form takes n and an exponent instead of a blob. Raising the signature to e brings back
    // the type 01 block, and removing its padding leaves the 35 bytes that were signed.
    ASSERT_TRUE(SgRSA::Decrypt(sig.data(), int32_t(sig.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                               int32_t(k.e.size()), rec.data(), rs));
    EXPECT_EQ(Hex(h), Hex(Bytes(rec.begin(), rec.begin() + rs)));
}

TEST(RSAEncrypt, DecryptPaddingEdgeCases) {
    const Key& k = TestKey(1024);
    const int kk = ModLen(k.n);
    // Encrypts a hand-made block with the raw public operation, bypassing the padding of Encrypt,
    // so that Decrypt can be shown blocks which Encrypt would not produce. The block must be k
    // bytes and below n; the leading 00 of the cases here ensures that.
    auto decrypt = [&](const Bytes& block, Bytes* result) {
        // Make a ciphertext of the block with the public key (raw), then decrypt with the blob.
        Bytes ct(k.n.size());
        int32_t cs = int32_t(ct.size());
        EXPECT_TRUE(SgRSA::PerformExponentiation(k.n.data(), int32_t(k.n.size()), k.e.data(), int32_t(k.e.size()),
                                                 block.data(), int32_t(block.size()), ct.data(), cs));
        Bytes pt(k.n.size());
        int32_t ps = int32_t(pt.size());
        const bool ok = SgRSA::Decrypt(ct.data(), cs, k.blob.data(), int32_t(k.blob.size()), pt.data(), ps);
        if (ok && result != nullptr) {
            *result = Bytes(pt.begin(), pt.begin() + ps);
        }
        return ok;
    };
    // A type 02 block filled with nonzero bytes to the end has no separator, so no message can be
    // found and decryption has to fail.
    Bytes noSep(size_t(kk), 0x07);
    noSep[0] = 0;
    noSep[1] = 2;
    EXPECT_FALSE(decrypt(noSep, nullptr));
    // With the separator in the last byte the message is empty, which is valid and differs from a
    // failure. r starts with one byte so that finding it empty proves the result was written.
    Bytes emptyMsg = noSep;
    emptyMsg[size_t(kk - 1)] = 0;
    Bytes r{1};
    EXPECT_TRUE(decrypt(emptyMsg, &r));
    EXPECT_TRUE(r.empty());
    Bytes seven = noSep;
    seven[9] = 0;  // separator after seven padding bytes
    EXPECT_FALSE(decrypt(seven, nullptr));
    // The separator at index 10 leaves padding at 2 to 9, exactly the minimum of eight. The
    // message is the rest, 128 - 11 = 117 bytes.
    Bytes eight = noSep;
    eight[10] = 0;
    EXPECT_TRUE(decrypt(eight, &r));
    EXPECT_EQ(size_t(kk - 11), r.size());

    // The public-key form also opens the 0x60 .. 0xBC block: zero bytes after the first, nine more skipped.
    Bytes iso(size_t(kk), 0x44);
    // The first byte 60 is below the top byte of a modulus with its top bit set, so the block is
    // smaller than n and survives the private and public operations unchanged.
    iso[0] = 0x60;
    iso[1] = iso[2] = iso[3] = 0x00;
    iso.back() = 0xBC;
    Bytes signed60 = RawPrivate(k, iso);
    Bytes rec(k.n.size());
    int32_t rs = int32_t(rec.size());
    ASSERT_TRUE(SgRSA::Decrypt(signed60.data(), int32_t(signed60.size()), k.n.data(), int32_t(k.n.size()), k.e.data(),
                               int32_t(k.e.size()), rec.data(), rs));
    // From the 128 bytes go the first byte, three zeros, nine skipped bytes and the closing BC,
    // which leaves 114.
    EXPECT_EQ(kk - 1 - 3 - 9 - 1, rs);
}

// One blinding object shared by several threads: every signature still comes out right.
TEST(RSASign, SharedBlindingAcrossThreads) {
    const Key& k = TestKey(1024);
    const Bytes h(35, 0x6B);
    // The reference is made on one thread without blinding. Since the result does not depend on
    // blinding, every signature from the shared object can be compared with it byte for byte.
    const Bytes expected = OurSign(k.blob, h);
    ASSERT_EQ(128u, expected.size());
    vr::TVrRSAAntiTimingParams at;
    at.Init(k.n, k.e);
    std::vector<std::thread> threads;
    // Each thread counts its errors in its own element, so no lock is needed and the test
    // assertions stay on the main thread, after the joins.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and stays valid because the threads are joined before the test
        // returns.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                Bytes sig(128);
                int32_t size = 128;
                if (!SgRSA::Sign(h.data(), 35, k.blob.data(), int32_t(k.blob.size()), sig.data(), size, &at) ||
                    sig != expected) {
                    ++wrong[size_t(t)];
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(std::vector<int>(4, 0), wrong);
}

// A key loaded once signs from several threads at once, on every kernel in turn: the contexts it keeps
// are built by the first signature of each kernel (several threads racing for it) and read by all
// later ones. Every signature is openssl's, byte for byte.
TEST(RSASign, LoadedKeySignsFromThreadsOnEveryKernel) {
    const Key& k = TestKey(2048);
    const std::string data = Path("threads.txt");
    WriteFile(data, Bytes{'A', 'l', 'b', 'a', 'r', 'a', 'n'});
    // Digest also leaves threads.txt.sha256.bin on disk, the file that the openssl command below
    // signs. It therefore has to run first.
    const ByteArray info = SgRSA::EncodeDigestInfo(vr::ALG_SHA256, Digest("sha256", data));
    const std::string theirs = Path("threads.theirs");
    ASSERT_EQ(0, RunCmd("openssl pkeyutl -sign -inkey " + k.pem + " -in " + data +
                        ".sha256.bin -pkeyopt digest:sha256 -out " + theirs));
    const Bytes expected = ReadFile(theirs);
    ASSERT_EQ(256u, expected.size());

    // The key is loaded once, outside the loop over the kernels, so whatever it keeps from one
    // mode is still there in the next. Loading it inside the loop would lose that part of the
    // test.
    vr::TVrRSAPrivateKey key;
    ASSERT_TRUE(key.Load(k.blob.data(), int32_t(k.blob.size())));
    vr::TVrRSAAntiTimingParams at;
    at.Init(k.n, k.e);
    // The last mode repeats the first: after the other kernels have run, the key must still serve
    // the detected one correctly.
    struct Mode {
        const char* name;
        bool portable, scalar;
    } modes[] = {{"detected", false, false},
                 {"without IFMA", true, false},
                 {"plain C++", true, true},
                 {"detected again", false, false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        // The switches are set while no worker is running: the threads of the previous mode are
        // already joined and the new ones not yet started. Changing them during a signature could
        // mix kernels within one operation.
        vr::LMModPowerForcePortable(m.portable);
        vr::LMModPowerForceScalar(m.scalar);
        std::vector<std::thread> threads;
        std::vector<int> wrong(4, 0);
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 3; ++i) {
                    Bytes sig(256);
                    int32_t size = 256;
                    // The middle signature of each thread runs without blinding and the other two
                    // with it, so both paths meet on the same key object at the same time.
                    if (!SgRSA::Sign(info.data(), int32_t(info.size()), key, sig.data(), size,
                                     i == 1 ? nullptr : &at) ||
                        sig != expected) {
                        ++wrong[size_t(t)];
                    }
                }
            });
        }
        for (auto& th : threads) {
            th.join();
        }
        EXPECT_EQ(std::vector<int>(4, 0), wrong);
    }
    // The kernel switches outlast this test, so they are put back for the tests that run after it.
    // The loop above uses no fatal assertion that could return before this point.
    vr::LMModPowerForcePortable(false);
    vr::LMModPowerForceScalar(false);
}

// A key object loaded again signs with the new key's primes, not with contexts kept for the old ones;
// a failed load leaves it unusable rather than signing with what it held.
TEST(RSASign, ReloadedKeySignsWithItsNewPrimes) {
    const Key& big = TestKey(2048);
    const Key& small = TestKey(1024);
    const Bytes h(35, 0x3C);
    vr::TVrRSAPrivateKey key;
    // Compares the loaded key with OurSign, which passes the blob of the expected key on each call
    // and so does not depend on what this object held before. The 256-byte buffer suits both keys;
    // size gives the true length, 128 for the small one. A failed signature becomes empty and
    // cannot match.
    auto sign = [&](const Key& expectedKey) {
        Bytes sig(256);
        int32_t size = 256;
        const bool ok = SgRSA::Sign(h.data(), 35, key, sig.data(), size);
        sig.resize(ok ? size_t(size) : 0);
        EXPECT_EQ(Hex(OurSign(expectedKey.blob, h)), Hex(sig));
    };
    ASSERT_TRUE(key.Load(big.blob.data(), int32_t(big.blob.size())));
    sign(big);
    ASSERT_TRUE(key.Load(small.blob.data(), int32_t(small.blob.size())));
    sign(small);
    // A well-formed SEQUENCE that holds just the version number 0. It parses as DER but has no key
    // numbers, so the load fails after the object has already held a working key.
    const Bytes junk{0x30, 0x03, 0x02, 0x01, 0x00};
    EXPECT_FALSE(key.Load(junk.data(), int32_t(junk.size())));
    EXPECT_FALSE(key.Loaded());
    Bytes sig(256);
    int32_t size = 256;
    // The buffer and the payload suit the earlier key, so the refusal comes from the state of the
    // object. The last load shows that a failed one does not spoil it for good.
    EXPECT_FALSE(SgRSA::Sign(h.data(), 35, key, sig.data(), size));
    ASSERT_TRUE(key.Load(big.blob.data(), int32_t(big.blob.size())));
    sign(big);
}
