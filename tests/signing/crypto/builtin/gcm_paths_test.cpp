// GCM's fast paths against the portable ones and against outside oracles: AES counter mode with inc32
// (portable, AES-NI, VAES on 512-bit registers) against openssl's AES-ECB of the counter blocks, with
// the 32-bit counter wrapping inside a group; GHASH on the 4-bit table, PCLMULQDQ and VPCLMULQDQ over
// lengths around the 4- and 16-block groups; and sealing and opening on every pair of paths against
// python's cryptography package. Paths the processor lacks are left out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine_fixture.h"
#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/primitives/cpu_features.h"
#include "signing/crypto/primitives/ghash.h"
#include "signing/foundation/asn1/oids.h"

namespace {

using namespace vrtest;

// Wide has no switch of its own: PathScope leaves both AES force flags false for it, so it means
// whatever the library picks when nothing is forced. That is why AesPaths lists it only after
// CpuHasVaes512 has answered yes.
enum class AesPath { Portable, Narrow, Wide };
enum class GhashPathKind { Portable, Narrow, Wide };

const char* Name(AesPath p) {
    return p == AesPath::Portable ? "aes portable" : p == AesPath::Narrow ? "aes-ni" : "vaes512";
}
const char* Name(GhashPathKind p) {
    return p == GhashPathKind::Portable ? "ghash table" : p == GhashPathKind::Narrow ? "pclmul" : "vpclmul512";
}

std::vector<AesPath> AesPaths() {
    std::vector<AesPath> v{AesPath::Portable};
    if (vr::CpuHasAesNi()) v.push_back(AesPath::Narrow);
    if (vr::CpuHasVaes512()) v.push_back(AesPath::Wide);
    return v;
}
// The portable path goes in first, and the order matters: GhashPathsAgreeAcrossGroupSizesAndSplits
// takes the first entry's result as the one the others must equal. The wide path asks for both
// features, as the carry-less multiply and the 512-bit registers are reported separately.
std::vector<GhashPathKind> GhashPaths() {
    std::vector<GhashPathKind> v{GhashPathKind::Portable};
    if (vr::CpuHasPclmul()) v.push_back(GhashPathKind::Narrow);
    if (vr::CpuHasPclmul() && vr::CpuHasVaes512()) v.push_back(GhashPathKind::Wide);
    return v;
}

// Selects both paths for the scope's life, then restores what the processor offers.
struct PathScope {
    // Each of the four flags is written, not just the ones to turn on, so nothing of an earlier
    // choice remains. For example (Narrow, Wide) sets the AES flags to false, true and the GHASH
    // flags to false, false.
    PathScope(AesPath a, GhashPathKind g) {
        vr::AESForcePortable(a == AesPath::Portable);
        vr::AESForceNarrow(a == AesPath::Narrow);
        vr::GHASHForcePortable(g == GhashPathKind::Portable);
        vr::GHASHForceNarrow(g == GhashPathKind::Narrow);
    }
    // The destructor clears the flags and does not put back earlier values, so scopes must not be
    // nested: the end of an inner one would undo the outer one's choice. The tests below declare
    // one per loop pass, which ends before the next begins.
    ~PathScope() {
        vr::AESForcePortable(false);
        vr::AESForceNarrow(false);
        vr::GHASHForcePortable(false);
        vr::GHASHForceNarrow(false);
    }
};

// Expanded encryption key in the raw form that AesCTR32 takes. The largest schedule, for AES-256,
// has 15 round keys of 4 words, 60 in all, so 64 words hold any of the three. A key that is
// neither 16 nor 24 bytes is expanded as a 256-bit one, so callers must pass 32 bytes there.
struct Schedule {
    uint32_t w[64]{};
    int rounds = 0;
    explicit Schedule(const Bytes& key) {
        if (key.size() == 16) {
            vr::ExpandKeyForEncryption128(key.data(), *reinterpret_cast<vr::TAESExpandedKey128*>(w));
            rounds = 10;
        } else if (key.size() == 24) {
            vr::ExpandKeyForEncryption192(key.data(), *reinterpret_cast<vr::TAESExpandedKey192*>(w));
            rounds = 12;
        } else {
            vr::ExpandKeyForEncryption256(key.data(), *reinterpret_cast<vr::TAESExpandedKey256*>(w));
            rounds = 14;
        }
    }
};

// openssl's AES-ECB of the given blocks.
Bytes OpensslEcb(const Bytes& key, const Bytes& blocks) {
    const auto f = TempFile("ctr32.bin", blocks);
    const auto o = f.string() + ".out";
    // The key size in bits picks the cipher name, so 24 bytes gives aes-192-ecb. Without -nopad
    // openssl would append a padding block and the output would no longer have the length of the
    // input.
    const std::string cmd = "openssl enc -aes-" + std::to_string(key.size() * 8) + "-ecb -K " + ToHex(key) +
                            " -nopad -in " + f.string() + " -out " + o + " 2>/dev/null";
    const bool ok = ::system(cmd.c_str()) == 0;
    Bytes out = ReadFile(o);
    std::filesystem::remove(f);
    std::filesystem::remove(o);
    // A failed run gives an empty result, not an exception; the caller's check of the stream
    // length turns it into a test failure.
    return ok ? out : Bytes{};
}

}  // namespace

TEST(GcmPathsTest, CounterModeInc32MatchesOpensslOnEveryPath) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    // Counts on both sides of 4, 16 and 32 blocks make each path run whole groups, leftovers and
    // both together: 47 is two groups of 16 and 15 single blocks. Zero checks that an empty call
    // writes nothing into the counter.
    const size_t counts[] = {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 47, 64, 100};
    constexpr size_t kMax = 100;
    uint32_t seed = 7;
    for (size_t keySize : {16, 24, 32}) {
        // A start that wraps inside the first groups, and one far from it.
        for (uint32_t start : {0xFFFFFFF3u, 0x00000005u}) {
            const Bytes key = Pseudo(keySize, seed++);
            Bytes counter = Pseudo(16, seed++);
            // The start goes into the last four bytes with the high byte first, so 0xFFFFFFF3
            // becomes FF FF FF F3.
            for (int i = 0; i < 4; ++i)
                counter[12 + i] = uint8_t(start >> (24 - 8 * i));
            // The counter blocks as GCM makes them: the first twelve bytes stay, the last word wraps alone.
            Bytes blocks;
            // The key stream for n blocks is a prefix of the one for kMax blocks, so one openssl
            // run per key and start serves every count and path.
            for (size_t b = 0; b < kMax; ++b) {
                // Unsigned addition gives the wrap. From 0xFFFFFFF3, block 12 has 0xFFFFFFFF and
                // block 13 has 0, so the wrap falls inside the first group of 16 and also inside
                // the fourth group of 4. A carry into the twelve fixed bytes would show up as a
                // wrong block 13.
                const uint32_t n = start + uint32_t(b);
                blocks.insert(blocks.end(), counter.begin(), counter.begin() + 12);
                for (int i = 0; i < 4; ++i)
                    blocks.push_back(uint8_t(n >> (24 - 8 * i)));
            }
            const Bytes stream = OpensslEcb(key, blocks);
            ASSERT_EQ(stream.size(), blocks.size());
            const Bytes in = Pseudo(16 * kMax, seed++);
            // The key is expanded once, before a path is forced, so the paths all work from the
            // same words and a mismatch points to the counter mode code.
            const Schedule s(key);
            for (AesPath path : AesPaths()) {
                const PathScope scope(path, GhashPathKind::Portable);
                for (size_t n : counts) {
                    for (bool inPlace : {false, true}) {
                        // The counter and the input are copied afresh for each call, because the
                        // call advances the one and, when working in place, overwrites the other.
                        Bytes c = counter, buf(in.begin(), in.begin() + long(16 * n)), out(16 * n);
                        vr::AesCTR32(s.w, s.rounds, c.data(), buf.data(), inPlace ? buf.data() : out.data(), n);
                        Bytes want(16 * n);
                        for (size_t i = 0; i < want.size(); ++i)
                            want[i] = uint8_t(in[i] ^ stream[i]);
                        const std::string where = std::string(Name(path)) + ", key " + std::to_string(keySize) + ", " +
                                                  std::to_string(n) + " blocks from " + std::to_string(start);
                        EXPECT_EQ(ToHex(inPlace ? buf : out), ToHex(want)) << where;
                        // The counter is left for the next block: the same prefix, the last word advanced by n.
                        Bytes next = counter;
                        // Starting from 0xFFFFFFF3, 16 blocks leave 3 in the last word, and the
                        // twelve bytes before it must be unchanged. A caller that continues a
                        // message in a second call depends on this.
                        const uint32_t last = start + uint32_t(n);
                        for (int i = 0; i < 4; ++i)
                            next[12 + i] = uint8_t(last >> (24 - 8 * i));
                        EXPECT_EQ(ToHex(c), ToHex(next)) << where;
                    }
                }
            }
        }
    }
}

TEST(GcmPathsTest, GhashPathsAgreeAcrossGroupSizesAndSplits) {
    const size_t counts[] = {0, 1, 3, 4, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 257};
    uint32_t seed = 90;
    for (int trial = 0; trial < 3; ++trial) {
        const Bytes hb = Pseudo(16, seed++), yb = Pseudo(16, seed++), data = Pseudo(16 * 257, seed++);
        uint64_t h0 = 0, h1 = 0, y0 = 0, y1 = 0;
        // Eight bytes are shifted into each word, so the first byte ends up at the top. The y
        // words are a running hash value that is not zero, which makes the calls start as if in
        // the middle of a message.
        for (int i = 0; i < 8; ++i) {
            h0 = (h0 << 8) | hb[i];
            h1 = (h1 << 8) | hb[8 + i];
            y0 = (y0 << 8) | yb[i];
            y1 = (y1 << 8) | yb[8 + i];
        }
        for (size_t n : counts) {
            std::string first;
            for (GhashPathKind path : GhashPaths()) {
                const PathScope scope(AesPath::Portable, path);
                vr::TGhashKey key;
                // The key is set inside the scope and into a new object for each path, so whatever
                // is derived from h is derived and used under the same selection.
                vr::GhashSetKey(key, h0, h1);
                uint64_t a0 = y0, a1 = y1;
                vr::GhashBlocks(key, a0, a1, data.data(), n);
                // Split unevenly: a group left over by one call is no different from one call.
                uint64_t b0 = y0, b1 = y1;
                // For 257 blocks the cut gives 85 and 172, neither a multiple of 4 and 16 together
                // with the other; for 16 it gives 5 and 11. With 0 or 1 block the first call is
                // empty and must leave the value as it was.
                const size_t cut = n / 3;
                vr::GhashBlocks(key, b0, b1, data.data(), cut);
                vr::GhashBlocks(key, b0, b1, data.data() + 16 * cut, n - cut);
                std::ostringstream got;
                got << std::hex << a0 << ":" << a1;
                const std::string where = std::string(Name(path)) + ", " + std::to_string(n) + " blocks";
                EXPECT_EQ(a0, b0) << where;
                EXPECT_EQ(a1, b1) << where;
                // The text holds a colon, so it is not empty once a path has run, and an empty
                // string marks the first path. Agreement alone would not catch an error shared by
                // all paths; the comparison with python below covers that.
                if (first.empty()) {
                    first = got.str();
                } else {
                    EXPECT_EQ(got.str(), first) << where;
                }
            }
        }
    }
}

namespace {

struct Message {
    Bytes key, nonce, aad, data;
};

// python's AES-GCM seal of every message in one run, one hex line each.
std::vector<std::string> PythonSeal(const std::vector<Message>& ms) {
    const auto f = TempFile("gcmpaths.txt", {});
    {
        // The inner block closes the stream, so the whole file is written out before python opens
        // it.
        std::ofstream o(f);
        for (const Message& m : ms) {
            // The exclamation mark protects an empty last field. For a message without data the
            // line would end in a space, which strip() removes, and split(' ') would then give
            // three fields where four are unpacked.
            o << ToHex(m.key) << " " << ToHex(m.nonce) << " " << ToHex(m.aad) << " " << ToHex(m.data) << "!\n";
        }
    }
    const std::string out = Shell(
        "/usr/bin/python3 -c \"import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "for l in open(sys.argv[1]):\n"
        "    k,n,a,p=[bytes.fromhex(x) for x in l.strip().rstrip('!').split(' ')]\n"
        "    print(AESGCM(k).encrypt(n,p,a or None).hex() or '-')\" " +
        f.string() + " 2>/dev/null");
    std::filesystem::remove(f);
    std::vector<std::string> lines;
    // Errors from python are discarded, so a failed run simply yields too few lines; the caller
    // compares the number of lines with the number of messages before it uses them.
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        lines.push_back(l == "-" ? "" : l);
    }
    return lines;
}

bool HavePythonGcm() {
    return Trim(Shell(
               "/usr/bin/python3 -c 'import cryptography.hazmat.primitives.ciphers.aead; print(1)' 2>/dev/null")) ==
           "1";
}

// Seals (or opens sealed) in one update; ok is false where the tag did not match.
Bytes RunGcm(const Message& m, const Bytes& in, bool encrypt, bool& ok) {
    // The order of calls matters: key, nonce and tag size are set before initialization, then
    // associated data goes through the same update call as the message, and
    // SetAssociatedData(false) marks where the message begins.
    const auto key = MakeKey(m.key, {});
    vr::TVrBuiltInAESSymmetricCrypto w(m.key.size() == 16   ? vr::ALG_AES128
                                       : m.key.size() == 24 ? vr::ALG_AES192
                                                            : vr::ALG_AES256,
                                       Mode::cmGCM);
    w.SetKeyMaterial(key.get());
    w.SetNonce(m.nonce);
    w.SetTagSize(16);
    encrypt ? w.InitializeEncryption() : w.InitializeDecryption();
    Bytes out(in.size() + 32);
    int32_t written = 0;
    if (!m.aad.empty()) {
        int32_t room = int32_t(out.size());
        // The size reported for associated data is dropped and written stays 0, so the message
        // output starts at the front of the buffer.
        encrypt ? w.EncryptUpdate(m.aad.data(), int32_t(m.aad.size()), out.data(), room)
                : w.DecryptUpdate(m.aad.data(), int32_t(m.aad.size()), out.data(), room);
    }
    w.SetAssociatedData(false);
    if (!in.empty()) {
        int32_t room = int32_t(out.size());
        encrypt ? w.EncryptUpdate(in.data(), int32_t(in.size()), out.data(), room)
                : w.DecryptUpdate(in.data(), int32_t(in.size()), out.data(), room);
        written = room;
    }
    int32_t room = int32_t(out.size()) - written;
    encrypt ? w.FinalizeEncryption(out.data() + written, room) : w.FinalizeDecryption(out.data() + written, room);
    // A negative size from finalization signals a tag that did not match. Zero is a success, as
    // when an empty message is opened. On failure the buffer is emptied, so bytes already
    // decrypted are not handed back.
    ok = room >= 0;
    out.resize(ok ? size_t(written + room) : 0);
    return out;
}

}  // namespace

TEST(GcmPathsTest, EveryPairOfPathsMatchesPython) {
    if (!HavePythonGcm()) {
        GTEST_SKIP() << "python3 cryptography not installed";
    }
    const size_t lengths[] = {0, 1, 15, 16, 17, 127, 128, 129, 4096 + 3, 8192, 65536 + 5};
    std::vector<Message> ms;
    uint32_t seed = 300;
    for (size_t len : lengths) {
        for (size_t keySize : {16, 32}) {
            // This gives 5 to 225 bytes of associated data over the list, some in whole blocks and
            // some not: length 128 with a 32-byte key gives 928 % 300 = 28.
            const size_t aad = (len * 7 + keySize) % 300;
            // Nonces of 12 bytes, and of 16, whose pre-counter block is hashed and counts from anywhere.
            const size_t nonce = len % 2 == 0 ? 12 : 16;
            ms.push_back(
                {Pseudo(keySize, seed), Pseudo(nonce, seed + 1), Pseudo(aad, seed + 2), Pseudo(len, seed + 3)});
            seed += 4;
        }
    }
    const std::vector<std::string> want = PythonSeal(ms);
    ASSERT_EQ(want.size(), ms.size());
    for (AesPath a : AesPaths()) {
        for (GhashPathKind g : GhashPaths()) {
            const PathScope scope(a, g);
            for (size_t i = 0; i < ms.size(); ++i) {
                const Message& m = ms[i];
                const std::string where =
                    std::string(Name(a)) + " + " + Name(g) + ", " + std::to_string(m.data.size()) + " bytes, AES-" +
                    std::to_string(m.key.size() * 8) + ", nonce " + std::to_string(m.nonce.size());
                bool ok = false;
                const Bytes sealed = RunGcm(m, m.data, true, ok);
                // This must stop the test: after a failure the result is empty, and the modulo by
                // its size below would divide by zero.
                ASSERT_TRUE(ok) << where;
                EXPECT_EQ(ToHex(sealed), want[i]) << where;
                EXPECT_EQ(ToHex(RunGcm(m, sealed, false, ok)), ToHex(m.data)) << where;
                EXPECT_TRUE(ok) << where;
                Bytes bad = sealed;
                // The flipped bit moves with the message index, counted from the end. Messages 0
                // to 15 are hit in the 16-byte tag, and 16 to 21, the long ones, in the last bytes
                // of the ciphertext, so both kinds of damage must be rejected.
                bad[bad.size() - 1 - (i % bad.size())] ^= 0x20;
                RunGcm(m, bad, false, ok);
                EXPECT_FALSE(ok) << where;
            }
        }
    }
}
