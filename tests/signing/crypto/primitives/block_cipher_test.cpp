// AES, DES, triple DES, RC2 and RC4 against the published vectors and against openssl.
#include <unistd.h>

#include <cstring>

#include "signing/crypto/primitives/aes.h"
#include "signing/crypto/primitives/cpu_features.h"
#include "signing/crypto/primitives/des.h"
#include "signing/crypto/primitives/rc2.h"
#include "signing/crypto/primitives/rc4.h"
#include "signing/foundation/core/errors.h"
#include "support/vector_file.h"

namespace {

using namespace vrtest;

// Builds the word from single bytes, so the result does not depend on host byte order or
// alignment: bytes 01 02 03 04 give 0x04030201. Each byte is widened to uint32_t before its shift,
// since a plain uint8_t would promote to int and a top byte of 0x80 or more shifted by 24 would
// not fit.
uint32_t LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// The inverse of LE: the lowest byte of v goes to p[0], so PutLE(LE(p), q) copies four bytes
// unchanged. p must have room for four bytes.
void PutLE(uint32_t v, uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

// One AES block in either direction with the schedule of the key's size.
Bytes AesBlock(const Bytes& key, const Bytes& in, bool encrypt) {
    // The cipher calls below take these four words by reference and overwrite them, so the same
    // array carries the input in and the result out. The input must hold at least 16 bytes.
    uint32_t b[4] = {LE(&in[0]), LE(&in[4]), LE(&in[8]), LE(&in[12])};
    if (key.size() == 16) {
        vr::TAESExpandedKey128 k;
        vr::ExpandKeyForEncryption128(key.data(), k);
        if (encrypt) {
            vr::Encrypt128(b[0], b[1], b[2], b[3], k);
        } else {
            // The decryption schedule is derived in place from the encryption schedule, so the
            // encryption expansion above has to run first. After this call k no longer serves for
            // encryption.
            vr::ExpandKeyForDecryption128(k);
            vr::Decrypt128(b[0], b[1], b[2], b[3], k);
        }
    } else if (key.size() == 24) {
        vr::TAESExpandedKey192 k;
        vr::ExpandKeyForEncryption192(key.data(), k);
        if (encrypt) {
            vr::Encrypt192(b[0], b[1], b[2], b[3], k);
        } else {
            vr::ExpandKeyForDecryption192(k);
            vr::Decrypt192(b[0], b[1], b[2], b[3], k);
        }
    } else {
        // A key of any size other than 16 or 24 bytes ends up here. Just its pointer is passed on,
        // so the caller has to supply a full 32 bytes.
        vr::TAESExpandedKey256 k;
        vr::ExpandKeyForEncryption256(key.data(), k);
        if (encrypt) {
            vr::Encrypt256(b[0], b[1], b[2], b[3], k);
        } else {
            vr::ExpandKeyForDecryption256(k);
            vr::Decrypt256(b[0], b[1], b[2], b[3], k);
        }
    }
    Bytes out(16);
    for (int i = 0; i < 4; ++i) {
        PutLE(b[i], &out[4 * i]);
    }
    return out;
}

TEST(AesTest, Fips197AppendixC) {
    const Bytes pt = Hex("00112233445566778899aabbccddeeff");
    const std::pair<const char*, const char*> cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& [key, ct] : cases) {
        // The ciphertext is compared as lower-case hex text, while the decryption below is
        // compared as bytes with the shared plaintext. One case therefore covers both schedules of
        // its key size.
        EXPECT_EQ(ToHex(AesBlock(Hex(key), pt, true)), ct);
        EXPECT_EQ(AesBlock(Hex(key), Hex(ct), false), pt);
    }
    // These entries pin the byte order of the round tables to the little-endian words used here.
    // The S-box maps 0 to 0x63, and the column factors 2, 1, 1, 3 give C6, 63, 63, A5 from the
    // lowest byte up. For decryption the inverse S-box gives 0x52, and the factors 14, 9, 13, 11
    // give 51, F4, A7, 50.
    EXPECT_EQ(vr::AesTe0(0), 0xA56363C6u);
    EXPECT_EQ(vr::AesTd0(0), 0x50A7F451u);
}

// Both round implementations (AES-NI when the CPU has it, and the table one) on every ECB file.
TEST(AesTest, CavpEcbFiles) {
    const auto dir = VectorsRoot() / "ciphers/AES/ECB";
    // The directory iterator below throws on a missing directory, so this check has to come before
    // it.
    VX_SKIP_IF_NO_VECTORS(dir);
    size_t n = 0;
    for (bool portable : {false, true})
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            // Set before any block is processed, so that key expansion and rounds of a record run
            // under the same setting.
            vr::AESForcePortable(portable);
            for (const auto& r : ReadVectors(e.path(), {"PLAINTEXT", "CIPHERTEXT"})) {
                const Bytes key = Hex(r.at("KEY"));
                const Bytes pt = Hex(r.at("PLAINTEXT")), ct = Hex(r.at("CIPHERTEXT"));
                // A record may hold several blocks. ECB does not chain them, so each 16-byte slice
                // is checked by itself with a freshly expanded key.
                for (size_t off = 0; off < pt.size(); off += 16) {
                    const Bytes p(pt.begin() + off, pt.begin() + off + 16), c(ct.begin() + off, ct.begin() + off + 16);
                    // Records of any section other than ENCRYPT are run as decryption, from
                    // ciphertext to plaintext.
                    if (r.section == "ENCRYPT") {
                        EXPECT_EQ(AesBlock(key, p, true), c) << e.path().filename() << " " << r.at("COUNT");
                    } else {
                        EXPECT_EQ(AesBlock(key, c, false), p) << e.path().filename() << " " << r.at("COUNT");
                    }
                }
                ++n;
            }
        }
    // The setting outlives this test, so it is put back for the tests that run later in the same
    // process.
    vr::AESForcePortable(false);
    // Without a lower bound an empty directory or a parser that returns nothing would pass. n
    // counts records, not blocks, and each record counts twice, once for each implementation.
    EXPECT_GT(n, 2000u);
}

TEST(AesTest, BlockFormEqualsWordFormAndSpareScheduleWordsAreUnused) {
    // One 24-byte key serves both halves of the test: the 128-bit schedule reads its first 16
    // bytes, the 192-bit schedule all of it.
    const Bytes key = Pseudo(24, 1), pt = Pseudo(16, 2);
    vr::TAESExpandedKey128 k128;
    vr::ExpandKeyForEncryption128(key.data(), k128);
    vr::TAESBuffer in, out;
    std::memcpy(in, pt.data(), 16);
    // This overload takes whole byte buffers and writes to a separate output, unlike the word
    // form, which works in place. Both have to agree on the same block.
    vr::Encrypt128(in, k128, out);
    EXPECT_EQ(Bytes(out, out + 16), AesBlock(Bytes(key.begin(), key.begin() + 16), pt, true));

    vr::TAESExpandedKey192 k192;
    vr::ExpandKeyForEncryption192(key.data(), k192);
    // AES-192 has 12 rounds and so needs 13 round keys of four words, indices 0 to 51. Expansion
    // works in groups of six words, which leaves 52 and 53 over. Spoiling them after the expansion
    // must leave the ciphertext as it was.
    k192[52] ^= 0xDEADBEEF;
    k192[53] ^= 0x12345678;
    uint32_t b[4] = {LE(&pt[0]), LE(&pt[4]), LE(&pt[8]), LE(&pt[12])};
    vr::Encrypt192(b[0], b[1], b[2], b[3], k192);
    Bytes c(16);
    for (int i = 0; i < 4; ++i) {
        PutLE(b[i], &c[4 * i]);
    }
    EXPECT_EQ(c, AesBlock(key, pt, true));
}

// ---------------------------------------------------------------------------------------------------
Bytes DesBlock(const Bytes& k1, const Bytes& k2, const Bytes& k3, const Bytes& in, bool encrypt) {
    // The direction of each pass lies in its schedule, so a single EncryptEDE call serves both
    // ways. Encryption runs E(k1), D(k2), E(k3); decryption undoes it from the far end with D(k3),
    // E(k2), D(k1). Swapping the order of the keys without the directions, or the reverse, would
    // not invert it.
    vr::TDESExpandedKey a, b, c;
    if (encrypt) {
        vr::ExpandKeyForEncryption(k1.data(), a);
        vr::ExpandKeyForDecryption(k2.data(), b);
        vr::ExpandKeyForEncryption(k3.data(), c);
    } else {
        vr::ExpandKeyForDecryption(k3.data(), a);
        vr::ExpandKeyForEncryption(k2.data(), b);
        vr::ExpandKeyForDecryption(k1.data(), c);
    }
    uint32_t b0 = LE(&in[0]), b1 = LE(&in[4]);
    vr::EncryptEDE(b0, b1, a, b, c);
    Bytes out(8);
    PutLE(b0, &out[0]);
    PutLE(b1, &out[4]);
    return out;
}
Bytes SingleDes(const Bytes& key, const Bytes& in, bool encrypt) {
    // As in DesBlock, encryption and decryption share one block function and differ just in how
    // the key is expanded.
    vr::TDESExpandedKey k;
    if (encrypt) {
        vr::ExpandKeyForEncryption(key.data(), k);
    } else {
        vr::ExpandKeyForDecryption(key.data(), k);
    }
    uint32_t b0 = LE(&in[0]), b1 = LE(&in[4]);
    vr::Encrypt(b0, b1, k);
    Bytes out(8);
    PutLE(b0, &out[0]);
    PutLE(b1, &out[4]);
    return out;
}

TEST(DesTest, ClassicVectorAndParityBits) {
    const Bytes key = Hex("0123456789abcdef");
    const Bytes pt{'N', 'o', 'w', ' ', 'i', 's', ' ', 't'};
    EXPECT_EQ(ToHex(SingleDes(key, pt, true)), "3fa40e8a984d4815");
    EXPECT_EQ(SingleDes(key, Hex("3fa40e8a984d4815"), false), pt);
    Bytes flipped = key;
    for (auto& b : flipped) {
        // The lowest bit of each DES key byte is a parity bit that the cipher ignores. Flipping it
        // turns 01 into 00 and 23 into 22, yet the ciphertext must stay the same, and a key with
        // wrong parity must not be refused.
        b ^= 1;
    }
    EXPECT_EQ(SingleDes(flipped, pt, true), SingleDes(key, pt, true));
    // EDE with one key is single DES.
    EXPECT_EQ(DesBlock(key, key, key, pt, true), SingleDes(key, pt, true));
}

TEST(DesTest, CavpTripleDesEcbFiles) {
    const auto dir = VectorsRoot() / "ciphers/3DES/ECB";
    VX_SKIP_IF_NO_VECTORS(dir);
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        for (const auto& r : ReadVectors(e.path(), {"PLAINTEXT", "CIPHERTEXT"})) {
            Bytes k1, k2, k3;
            // A record with KEYs gives one key for all three passes; the others list KEY1, KEY2
            // and KEY3 separately.
            if (r.has("KEYs")) {
                k1 = k2 = k3 = Hex(r.at("KEYs"));
            } else {
                k1 = Hex(r.at("KEY1"));
                k2 = Hex(r.at("KEY2"));
                k3 = Hex(r.at("KEY3"));
            }
            const Bytes pt = Hex(r.at("PLAINTEXT")), ct = Hex(r.at("CIPHERTEXT"));
            for (size_t off = 0; off < pt.size(); off += 8) {
                const Bytes p(pt.begin() + off, pt.begin() + off + 8), c(ct.begin() + off, ct.begin() + off + 8);
                if (r.section == "ENCRYPT") {
                    EXPECT_EQ(DesBlock(k1, k2, k3, p, true), c) << e.path().filename() << " " << r.at("COUNT");
                } else {
                    EXPECT_EQ(DesBlock(k1, k2, k3, c, false), p) << e.path().filename() << " " << r.at("COUNT");
                }
                // With three equal keys EDE reduces to single DES, so these records also serve as
                // vectors for SingleDes in the encrypting direction.
                if (r.has("KEYs") && r.section == "ENCRYPT") {
                    EXPECT_EQ(SingleDes(k1, p, true), c);
                }
            }
            ++n;
        }
    }
    // Guards against a run that found no records and so compared nothing.
    EXPECT_GT(n, 300u);
}

// ---------------------------------------------------------------------------------------------------
Bytes Rc2Block(const Bytes& key, const Bytes& in, bool encrypt) {
    vr::TRC2ExpandedKey k;
    // Takes the whole byte vector, so the key length is known here and a bad one throws;
    // KeySizeLimits relies on that. The one schedule serves both directions, and the direction is
    // chosen by calling Encrypt or Decrypt, unlike DES.
    vr::ExpandKey(key, k);
    uint32_t b0 = LE(&in[0]), b1 = LE(&in[4]);
    if (encrypt) {
        vr::Encrypt(b0, b1, k);
    } else {
        vr::Decrypt(b0, b1, k);
    }
    Bytes out(8);
    PutLE(b0, &out[0]);
    PutLE(b1, &out[4]);
    return out;
}

TEST(Rc2Test, Rfc2268VectorsWithFullEffectiveLength) {
    // ExpandKey is given no separate effective length, so these cases are ones where it equals the
    // key size: 64, 64 and 128 bits.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
        {"3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
        {"88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "2269552ab0f85ca6"},
    };
    for (const auto& [key, pt, ct] : cases) {
        EXPECT_EQ(ToHex(Rc2Block(Hex(key), Hex(pt), true)), ct);
        EXPECT_EQ(ToHex(Rc2Block(Hex(key), Hex(ct), false)), pt);
    }
}

TEST(Rc2Test, KeySizeLimits) {
    // FAIL is reached just when no exception was thrown, so a key that is wrongly accepted does
    // not pass unnoticed.
    try {
        Rc2Block({}, Bytes(8), true);
        FAIL();
    } catch (const vr::EVrEncryptionError& e) {
        EXPECT_EQ(e.Message(), u"Invalid key size [0 bits]");
        EXPECT_EQ(e.ErrorCode(), 0);
    }
    try {
        // Sizes are given in bytes but reported in bits: 129 * 8 = 1032. The last line checks the
        // other side of the limit, where 128 bytes are accepted.
        Rc2Block(Bytes(129, 1), Bytes(8), true);
        FAIL();
    } catch (const vr::EVrEncryptionError& e) {
        EXPECT_EQ(e.Message(), u"Invalid key size [1032 bits]");
    }
    EXPECT_NO_THROW(Rc2Block(Bytes(128, 1), Bytes(8), true));
}

// One block with a zero IV in CBC is ECB, so openssl's rc2-cbc with the key length as effective bits
// checks keys of 5, 8 and 16 bytes.
TEST(Rc2Test, MatchesOpensslLegacy) {
    if (Shell("openssl list -cipher-algorithms -provider legacy 2>/dev/null | grep -i rc2").empty()) {
        GTEST_SKIP() << "openssl legacy provider not available";
    }
    for (size_t klen : {5, 8, 16}) {
        const Bytes key = Pseudo(klen, uint32_t(klen)), pt = Pseudo(8, uint32_t(klen + 100));
        const auto f = TempFile("rc2.bin", pt);
        // The cipher name fixes the effective length: 40 bits for 5 bytes, 64 for 8 and 128 for
        // 16. Without -nopad openssl would append a padding block and return 16 bytes instead of
        // 8. The default provider is named too, because loading another one explicitly stops it
        // from being loaded by itself.
        const std::string out =
            Shell(std::string("openssl enc ") +
                  (klen == 5   ? "-rc2-40-cbc"
                   : klen == 8 ? "-rc2-64-cbc"
                               : "-rc2-cbc") +
                  " -K " + ToHex(key) + " -iv 0000000000000000 -nopad -provider legacy -provider default -in " +
                  f.string() + " | xxd -p");
        std::filesystem::remove(f);
        EXPECT_EQ(ToHex(Rc2Block(key, pt, true)), Trim(out)) << klen;
    }
}

TEST(Rc2Test, AsnParameters) {
    Bytes iv;
    int32_t bits = 0;
    // SEQUENCE { OCTET STRING iv }
    EXPECT_TRUE(vr::ParseASN1Params(Hex("300a04080102030405060708"), iv, bits));
    // Without a version integer the effective length defaults to 32 bits.
    EXPECT_EQ(bits, 32);
    EXPECT_EQ(ToHex(iv), "0102030405060708");
    EXPECT_TRUE(vr::ParseASN1Params(Hex("300d02013a04080102030405060708"), iv, bits));
    // Small lengths are stored as a version code, not as the number of bits: 0x3A, which is 58,
    // stands for 128.
    EXPECT_EQ(bits, 128);
    EXPECT_TRUE(vr::ParseASN1Params(Hex("300e0202012c04080102030405060708"), iv, bits));
    // From 256 upwards the integer is the bit count itself: 0x012C is 300.
    EXPECT_EQ(bits, 300);
    // A value that no successful parse above produced, so the check below can tell that a refused
    // version (0x64) left bits untouched.
    bits = 7;
    EXPECT_FALSE(vr::ParseASN1Params(Hex("300d02016404080102030405060708"), iv, bits));
    EXPECT_EQ(bits, 7);
    // A complete sequence followed by further bytes is refused, and so is an empty sequence, which
    // has no IV.
    EXPECT_FALSE(vr::ParseASN1Params(Hex("300a040801020304050607083000"), iv, bits));
    EXPECT_FALSE(vr::ParseASN1Params(Hex("3000"), iv, bits));
    for (int32_t kb : {32, 40, 64, 128, 300}) {
        Bytes p;
        vr::WriteASN1Params(Hex("a1a2a3a4a5a6a7a8"), kb, p);
        Bytes back;
        int32_t got = 0;
        ASSERT_TRUE(vr::ParseASN1Params(p, back, got)) << kb;
        EXPECT_EQ(got, kb);
        EXPECT_EQ(ToHex(back), "a1a2a3a4a5a6a7a8");
        if (kb == 40) {
            // 40 bits are written as code 160. Its byte A0 has the top bit set, so DER needs a
            // leading zero to keep the integer positive, hence 02 02 00 A0.
            EXPECT_EQ(ToHex(p), "300e020200a00408a1a2a3a4a5a6a7a8");
        }
        if (kb == 32) {
            // The default of 32 bits is left out when writing, just as the parser assumes it when
            // the integer is absent.
            EXPECT_EQ(ToHex(p), "300a0408a1a2a3a4a5a6a7a8");
        }
    }
}

// ---------------------------------------------------------------------------------------------------
TEST(Rc4Test, Rfc6229Keystreams) {
    const auto dir = VectorsRoot() / "ciphers/ARC4";
    VX_SKIP_IF_NO_VECTORS(dir);
    size_t n = 0;
    for (const char* name : {"rfc-6229-40.txt", "rfc-6229-56.txt", "rfc-6229-64.txt", "rfc-6229-80.txt",
                             "rfc-6229-128.txt", "rfc-6229-192.txt", "rfc-6229-256.txt"}) {
        for (const auto& r : ReadVectors(dir / name, {"OFFSET", "PLAINTEXT", "CIPHERTEXT"})) {
            vr::TRC4Context ctx;
            vr::Initialize(ctx, Hex(r.at("KEY")));
            // RC4 cannot seek, so the keystream is moved to OFFSET by encrypting that many
            // throwaway bytes. At offset 0 this is a call of length zero, where data() may be
            // null.
            Bytes skip(std::stoul(r.at("OFFSET")));
            vr::Encrypt(ctx, skip.data(), skip.data(), int32_t(skip.size()));
            Bytes data = Hex(r.at("PLAINTEXT"));
            // Two calls continue one keystream; in place is allowed.
            vr::Encrypt(ctx, data.data(), data.data(), 5);
            // The record has to hold at least 5 bytes, since the unsigned subtraction would wrap
            // otherwise.
            vr::Encrypt(ctx, data.data() + 5, data.data() + 5, int32_t(data.size() - 5));
            EXPECT_EQ(ToHex(data), r.at("CIPHERTEXT")) << name << " " << r.at("OFFSET");
            ++n;
        }
    }
    EXPECT_GT(n, 100u);
}

TEST(Rc4Test, KeySizeLimitsAndRoundTrip) {
    vr::TRC4Context ctx;
    try {
        // 33 bytes are 264 bits, one byte over the limit; 32 bytes are accepted below.
        vr::Initialize(ctx, Bytes(33, 1));
        FAIL();
    } catch (const vr::EVrEncryptionError& e) {
        EXPECT_EQ(e.Message(), u"Invalid key size [264 bits]");
    }
    EXPECT_NO_THROW(vr::Initialize(ctx, Bytes(32, 1)));
    // 300 bytes run past 256, so the byte-sized index of the cipher wraps around during the test.
    const Bytes pt = Pseudo(300, 9);
    Bytes ct(300), back(300);
    vr::Initialize(ctx, Hex("0102030405"));
    vr::Encrypt(ctx, pt.data(), ct.data(), 300);
    // Encrypting has advanced the state, so the context must be set up again with the same key
    // before decrypting; otherwise the keystream would go on from byte 300.
    vr::Initialize(ctx, Hex("0102030405"));
    vr::Decrypt(ctx, ct.data(), back.data(), 300);
    EXPECT_EQ(back, pt);
}

}  // namespace
