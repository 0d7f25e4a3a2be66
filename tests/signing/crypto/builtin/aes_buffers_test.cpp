// The whole-buffer AES forms and the AES worker that reaches them: both the AES-NI and the portable
// path against openssl over buffers long enough for several groups of blocks in flight plus a
// remainder, in place and out of place; counters that carry across words and wrap; and a worker that
// keeps its key schedule across messages but not across a change of key or direction.
#include <gtest/gtest.h>

#include <cstring>

#include "engine_fixture.h"
#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/primitives/cpu_features.h"
#include "signing/foundation/asn1/oids.h"

namespace {

using namespace vrtest;

std::string OpensslRaw(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& in, bool decrypt) {
    const auto f = TempFile("aesbuf.bin", in);
    const auto o = f.string() + ".out";
    const std::string cmd = "openssl enc -" + name + (decrypt ? " -d" : "") + " -K " + ToHex(key) +
                            (iv.empty() ? "" : " -iv " + ToHex(iv)) + " -nopad -in " + f.string() + " -out " + o +
                            " 2>/dev/null";
    const bool ok = ::system(cmd.c_str()) == 0;
    const Bytes out = ReadFile(o);
    std::filesystem::remove(f);
    std::filesystem::remove(o);
    return ok ? ToHex(out) : "openssl failed";
}

// Schedule of the given size, converted for decryption when asked; Rounds from the size.
struct Schedule {
    uint32_t w[64]{};
    int rounds = 0;
    Schedule(const Bytes& key, bool decrypt) {
        if (key.size() == 16) {
            vr::ExpandKeyForEncryption128(key.data(), *reinterpret_cast<vr::TAESExpandedKey128*>(w));
            if (decrypt) vr::ExpandKeyForDecryption128(*reinterpret_cast<vr::TAESExpandedKey128*>(w));
            rounds = 10;
        } else if (key.size() == 24) {
            vr::ExpandKeyForEncryption192(key.data(), *reinterpret_cast<vr::TAESExpandedKey192*>(w));
            if (decrypt) vr::ExpandKeyForDecryption192(*reinterpret_cast<vr::TAESExpandedKey192*>(w));
            rounds = 12;
        } else {
            vr::ExpandKeyForEncryption256(key.data(), *reinterpret_cast<vr::TAESExpandedKey256*>(w));
            if (decrypt) vr::ExpandKeyForDecryption256(*reinterpret_cast<vr::TAESExpandedKey256*>(w));
            rounds = 14;
        }
    }
};

enum class Form { EcbEnc, EcbDec, CbcEnc, CbcDec, Ctr };

// Runs one form over `in` in one call (in place when asked); Vector is updated as the form leaves it.
Bytes RunForm(Form f, const Bytes& key, Bytes& vector, const Bytes& in, bool inPlace, bool little = false) {
    const bool dec = f == Form::EcbDec || f == Form::CbcDec;
    const Schedule s(key, dec);
    Bytes buf = in, out(in.size());
    const uint8_t* src = buf.data();
    uint8_t* dst = inPlace ? buf.data() : out.data();
    const size_t blocks = in.size() / 16;
    switch (f) {
    case Form::EcbEnc: vr::AesEncryptECB(s.w, s.rounds, src, dst, blocks); break;
    case Form::EcbDec: vr::AesDecryptECB(s.w, s.rounds, src, dst, blocks); break;
    case Form::CbcEnc: vr::AesEncryptCBC(s.w, s.rounds, vector.data(), src, dst, blocks); break;
    case Form::CbcDec: vr::AesDecryptCBC(s.w, s.rounds, vector.data(), src, dst, blocks); break;
    case Form::Ctr: vr::AesCTR(s.w, s.rounds, vector.data(), little, src, dst, blocks); break;
    }
    return inPlace ? buf : out;
}

// Both paths where the processor has the instructions; the portable one everywhere.
std::vector<bool> Paths() { return vr::CpuHasAesNi() ? std::vector<bool>{false, true} : std::vector<bool>{true}; }

struct PortableScope {
    explicit PortableScope(bool force) { vr::AESForcePortable(force); }
    ~PortableScope() { vr::AESForcePortable(false); }
};

TEST(AesBuffersTest, EveryFormMatchesOpensslOnBothPaths) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    struct Case {
        Form form;
        const char* mode;  // openssl's name after aes-NNN-
        bool decrypt;
    };
    const Case cases[] = {{Form::EcbEnc, "ecb", false},
                          {Form::EcbDec, "ecb", true},
                          {Form::CbcEnc, "cbc", false},
                          {Form::CbcDec, "cbc", true},
                          {Form::Ctr, "ctr", false}};
    uint32_t seed = 7;
    for (const size_t keyLen : {16u, 24u, 32u}) {
        // 3 groups of 8 blocks and 5 more; then a single block.
        for (const size_t blocks : {29u, 1u}) {
            const Bytes key = Pseudo(keyLen, seed++), iv = Pseudo(16, seed++), in = Pseudo(16 * blocks, seed++);
            for (const Case& c : cases) {
                const bool ecb = c.form == Form::EcbEnc || c.form == Form::EcbDec;
                const std::string name = "aes-" + std::to_string(keyLen * 8) + "-" + c.mode;
                const std::string want = OpensslRaw(name, key, ecb ? Bytes{} : iv, in, c.decrypt);
                for (const bool portable : Paths()) {
                    PortableScope scope(portable);
                    for (const bool inPlace : {false, true}) {
                        Bytes v = iv;
                        EXPECT_EQ(ToHex(RunForm(c.form, key, v, in, inPlace)), want)
                            << name << (c.decrypt ? " decrypt" : "") << " blocks " << blocks
                            << (portable ? " portable" : " aes-ni") << (inPlace ? " in place" : "");
                    }
                }
            }
        }
    }
}

// The vector left behind lets the next call continue the chain: two calls equal one.
TEST(AesBuffersTest, ChainingValueCarriesAcrossCalls) {
    const Bytes key = Pseudo(16, 3), iv = Pseudo(16, 4), in = Pseudo(16 * 21, 5);
    for (const Form f : {Form::CbcEnc, Form::CbcDec, Form::Ctr}) {
        for (const bool portable : Paths()) {
            PortableScope scope(portable);
            Bytes v1 = iv, v2 = iv;
            const Bytes whole = RunForm(f, key, v1, in, false);
            const Bytes a = RunForm(f, key, v2, Bytes(in.begin(), in.begin() + 16 * 11), false);
            const Bytes b = RunForm(f, key, v2, Bytes(in.begin() + 16 * 11, in.end()), false);
            Bytes joined = a;
            joined.insert(joined.end(), b.begin(), b.end());
            EXPECT_EQ(ToHex(joined), ToHex(whole)) << int(f) << (portable ? " portable" : " aes-ni");
            EXPECT_EQ(ToHex(v2), ToHex(v1));
        }
    }
}

// The counter block is one 128-bit number: a carry out of the low 64 bits and the wrap at 2^128 both
// fall inside one group of eight blocks. Keystream block i must be the ECB image of start + i.
TEST(AesBuffersTest, CounterCarriesAndWrapsInBothByteOrders) {
    const Bytes key = Pseudo(32, 9);
    auto add = [](Bytes c, unsigned i, bool little) {
        for (unsigned k = 0; k < i; ++k) {
            for (int j = 0; j < 16; ++j) {
                if (++c[size_t(little ? j : 15 - j)] != 0) break;
            }
        }
        return c;
    };
    auto start = [](bool little, bool wrap) {
        Bytes c(16, 0);
        for (int j = wrap ? 0 : 8; j < 16; ++j)
            c[size_t(little ? 15 - j : j)] = 0xFF;  // low 8 or all 16 bytes
        c[size_t(little ? 0 : 15)] = 0xFD;
        return c;
    };
    for (const bool little : {false, true}) {
        for (const bool wrap : {false, true}) {
            const Bytes ctr0 = start(little, wrap);
            Bytes counters;
            for (unsigned i = 0; i < 11; ++i) {
                const Bytes c = add(ctr0, i, little);
                counters.insert(counters.end(), c.begin(), c.end());
            }
            Bytes none;
            const Bytes expect = RunForm(Form::EcbEnc, key, none, counters, false);
            for (const bool portable : Paths()) {
                PortableScope scope(portable);
                Bytes c = ctr0;
                EXPECT_EQ(ToHex(RunForm(Form::Ctr, key, c, Bytes(16 * 11, 0), false, little)), ToHex(expect))
                    << (little ? "little" : "big") << (wrap ? " wrap" : " carry") << (portable ? " portable" : "");
                EXPECT_EQ(ToHex(c), ToHex(add(ctr0, 11, little)));
            }
        }
    }
}

Bytes WorkerRun(vr::TVrBuiltInAESSymmetricCrypto& w, bool encrypt, const Bytes& in) {
    return RunPieces(w, encrypt, in, {});
}

// The worker keeps one schedule across messages, yet a new key value on the same key object or a change
// of direction must reach the cipher.
TEST(AesBuffersTest, WorkerScheduleFollowsKeyAndDirection) {
    if (!HaveTool("openssl")) {
        GTEST_SKIP() << "openssl not installed";
    }
    const Bytes k1 = Pseudo(16, 21), k2 = Pseudo(16, 22), iv = Pseudo(16, 23), pt = Pseudo(16 * 20, 24);
    auto key = MakeKey(k1, iv);
    for (const auto mode : {Mode::cmCBC, Mode::cmECB, Mode::cmCTR}) {
        const char* name = mode == Mode::cmCBC ? "aes-128-cbc" : mode == Mode::cmECB ? "aes-128-ecb" : "aes-128-ctr";
        const Bytes ivFor = mode == Mode::cmECB ? Bytes{} : iv;
        key->SetValue(k1);
        vr::TVrBuiltInAESSymmetricCrypto w(vr::ALG_AES128, mode);
        w.SetKeyMaterial(key.get());
        const Bytes c1 = WorkerRun(w, true, pt);
        EXPECT_EQ(ToHex(c1), OpensslRaw(name, k1, ivFor, pt, false)) << name;
        EXPECT_EQ(ToHex(WorkerRun(w, true, pt)), ToHex(c1)) << name << " second message";
        EXPECT_EQ(ToHex(WorkerRun(w, false, c1)), ToHex(pt)) << name << " decrypt after encrypt";
        EXPECT_EQ(ToHex(WorkerRun(w, true, pt)), ToHex(c1)) << name << " encrypt after decrypt";
        key->SetValue(k2);
        const Bytes c2 = WorkerRun(w, true, pt);
        EXPECT_EQ(ToHex(c2), OpensslRaw(name, k2, ivFor, pt, false)) << name << " new key";
        EXPECT_EQ(ToHex(WorkerRun(w, false, c2)), ToHex(pt)) << name << " new key decrypt";
    }
}

// Pieces of odd sizes through the real worker on both paths: partial blocks are buffered by the
// engine, whole runs go to the multi-block forms in one call.
TEST(AesBuffersTest, WorkerPiecesMatchOneShot) {
    const Bytes key = Pseudo(32, 31), iv = Pseudo(16, 32), pt = Pseudo(16 * 40 + 7, 33);
    auto k = MakeKey(key, iv);
    for (const bool portable : Paths()) {
        PortableScope scope(portable);
        vr::TVrBuiltInAESSymmetricCrypto w(vr::ALG_AES256, Mode::cmCTR);
        w.SetKeyMaterial(k.get());
        const Bytes whole = RunPieces(w, true, pt, {});
        EXPECT_EQ(ToHex(RunPieces(w, true, pt, {5, 130, 17, 300})), ToHex(whole));
        EXPECT_EQ(ToHex(RunPieces(w, false, whole, {33, 1})), ToHex(pt));
        vr::TVrBuiltInAESSymmetricCrypto cbc(vr::ALG_AES256, Mode::cmCBC);
        cbc.SetPadding(Pad::cpPKCS5);
        cbc.SetKeyMaterial(k.get());
        const Bytes ct = RunPieces(cbc, true, pt, {});
        EXPECT_EQ(ToHex(RunPieces(cbc, true, pt, {129, 3, 250})), ToHex(ct));
        EXPECT_EQ(ToHex(RunPieces(cbc, false, ct, {17, 160})), ToHex(pt));
    }
}

}  // namespace
