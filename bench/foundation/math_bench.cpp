// SHA-2 throughput and modular exponentiation against libcrypto and GMP, timed in interleaved turns by
// the thread's processor time (bench/support/interleaved.h), so load that comes and goes during the run
// falls on both sides of each pair.
#include <gmp.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/interleaved.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/hash/sha2.h"

namespace {

// Times our hashing and modular exponentiation against libcrypto and GMP on inputs from fixed
// seeds, so repeated runs work on the same data. The hash part feeds one shared buffer to both
// sides; the exponentiation part loads the same operands into our integers and GMP's, and stops
// the program if the answers differ. The force switches stay in effect between calls, so main sets
// them, reads the provider name for the label, times the pair and then puts them back.
constexpr std::size_t kBuffer = 8192;

// Built on the first call and kept for the whole process, so references to it stay valid. The cast
// keeps the low 8 bits of each 32-bit draw.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kBuffer);
        std::mt19937 rng(8192);
        for (auto& b : v) {
            b = static_cast<uint8_t>(rng());
        }
        return v;
    }();
    return data;
}

// One fixed set of operands per size: an odd modulus with its top bit set, a full-size exponent and a
// base below the modulus, the shape of an RSA private-key operation.
struct ModExpOperands {
    std::vector<uint32_t> n, e, a;
};
// Words are 32 bits, least significant first: 2048 bits give 64 words. The returned reference
// stays valid when another size is added, because std::map does not move its elements.
const ModExpOperands& Operands(int bits) {
    static std::map<int, ModExpOperands> cache;
    auto it = cache.find(bits);
    if (it != cache.end()) {
        return it->second;
    }
    std::mt19937 rng(static_cast<unsigned>(bits));
    const std::size_t words = static_cast<std::size_t>(bits / 32);
    ModExpOperands o;
    o.n.resize(words);
    o.e.resize(words);
    o.a.resize(words);
    for (std::size_t i = 0; i < words; ++i) {
        o.n[i] = rng();
        o.e[i] = rng();
        o.a[i] = rng();
    }
    // An odd modulus is a requirement of mpz_powm_sec, which main also times.
    o.n[0] |= 1;
    o.n[words - 1] |= 0x80000000u;
    o.e[words - 1] |= 0x80000000u;
    // With the top bit clear here and set in the modulus, the base is below the modulus whatever
    // the other bits are.
    o.a[words - 1] &= 0x7FFFFFFFu;
    return cache.emplace(bits, o).first->second;
}

// Copies the words without growing the destination, so Digits must already have room for w.size()
// words. Length counts 32-bit words, not bytes.
void Load(vr::PLInt x, const std::vector<uint32_t>& w) {
    std::memcpy(x->Digits, w.data(), w.size() * 4);
    x->Length = static_cast<int32_t>(w.size());
    x->Sign = true;
}

// Our exponentiation and GMP's on the same operands; both answers are compared before timing.
struct ModExp {
    vr::LIntOwner a = vr::LCreateOwned(), e = vr::LCreateOwned(), n = vr::LCreateOwned();
    vr::LIntOwner o1 = vr::LCreateOwned(), o2 = vr::LCreateOwned();
    // Borrowed pointers into o1 and o2, which must stay declared above them because members are
    // initialised in declaration order.
    vr::PLInt r1 = o1.get(), r2 = o2.get();
    mpz_t ga, ge, gn, gr;
    explicit ModExp(int bits) {
        const auto& o = Operands(bits);
        Load(a.get(), o.a);
        Load(e.get(), o.e);
        Load(n.get(), o.n);
        mpz_inits(ga, ge, gn, gr, nullptr);
        // The arguments say least significant word first, 4 bytes a word, native byte order and no
        // unused bits, which matches the layout Load copies.
        mpz_import(ga, o.a.size(), -1, 4, 0, 0, o.a.data());
        mpz_import(ge, o.e.size(), -1, 4, 0, 0, o.e.data());
        mpz_import(gn, o.n.size(), -1, 4, 0, 0, o.n.data());
    }
    ~ModExp() { mpz_clears(ga, ge, gn, gr, nullptr); }
    void Ours() { vr::LMModPower(a.get(), e.get(), n.get(), r1); }
    // Two exponentiations side by side (the two halves of an RSA signature).
    void OursPair() { vr::LMModPowerPair(a.get(), e.get(), n.get(), r1, a.get(), e.get(), n.get(), r2); }
    void Gmp(bool sec) { sec ? mpz_powm_sec(gr, ga, ge, gn) : mpz_powm(gr, ga, ge, gn); }
    // Leaves our answer in r1 and GMP's in gr, then compares them word by word.
    bool Same() {
        Ours();
        Gmp(false);
        // Rounds the bits up to whole words and adds a spare: a 2048-bit result gives (2048 + 31)
        // / 32 + 1 = 65 words. mpz_export sets count to the words really written, which is 0 for a
        // zero result.
        std::vector<uint32_t> w((mpz_sizeinbase(gr, 2) + 31) / 32 + 1, 0);
        size_t count = 0;
        mpz_export(w.data(), &count, -1, 4, 0, 0, gr);
        w.resize(count);
        while (!w.empty() && w.back() == 0)
            w.pop_back();
        // Leading zero words are dropped on both sides, so that equal values with different stored
        // lengths still compare equal.
        int32_t len = r1->Length;
        while (len > 0 && r1->Digits[len - 1] == 0)
            --len;
        return int32_t(w.size()) == len && std::memcmp(w.data(), r1->Digits, w.size() * 4) == 0;
    }
};

}  // namespace

int main() {
    const vxbench::Interleaved t;
    vxbench::Interleaved::Header(9);
    const auto& buf = Buffer();
    auto peerDigest = [&](const EVP_MD* md) {
        // One context serves all calls, so its allocation is not paid on every digest;
        // EVP_DigestInit_ex starts it afresh each time.
        static EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, buf.data(), buf.size());
        EVP_DigestFinal_ex(ctx, out, &n);
    };
    for (bool portable : {false, true}) {
        vr::SHA256ForcePortable(portable);
        // The name is read after the switch is set, so the label shows the implementation this
        // round times.
        const std::string a = "SHA-256 8 KiB (" + std::string(vr::SHA256Provider()) + ")";
        t.Compare(
            a.c_str(),
            [&] {
                auto d = vr::HashSHA256(buf.data(), buf.size());
                (void)d;
            },
            [&] { peerDigest(EVP_sha256()); }, double(kBuffer));
        vr::SHA256ForcePortable(false);
        vr::SHA512ForcePortable(portable);
        const std::string b = "SHA-512 8 KiB (" + std::string(vr::SHA512Provider()) + ")";
        t.Compare(
            b.c_str(),
            [&] {
                auto d = vr::HashSHA512(buf.data(), buf.size());
                (void)d;
            },
            [&] { peerDigest(EVP_sha512()); }, double(kBuffer));
        vr::SHA512ForcePortable(false);
    }
    std::printf(
        "modular exponentiation against GMP (MB/s columns: exponentiations per microsecond x 1e6, "
        "i.e. compare the ratios):\n");
    for (int bits : {2048, 1024}) {
        ModExp m(bits);
        if (!m.Same()) {
            std::fprintf(stderr, "modexp %d-bit: our result differs from GMP's\n", bits);
            return 1;
        }
        for (int level : {0, 1, 2}) {
            // The 2048-bit size runs at level 0 alone; 1024 bits goes through all three levels.
            if (bits == 2048 && level > 0) {
                break;
            }
            // Level 0 forces nothing, level 1 forces portable code, and level 2 forces both
            // portable and scalar.
            vr::LMModPowerForcePortable(level >= 1);
            vr::LMModPowerForceScalar(level >= 2);
            const std::string what =
                "modexp " + std::to_string(bits) + "-bit (" + vr::LMModPowerProvider(bits) + ") vs mpz_powm";
            t.Compare(
                what.c_str(), [&] { m.Ours(); }, [&] { m.Gmp(false); }, 1);
            vr::LMModPowerForcePortable(false);
            vr::LMModPowerForceScalar(false);
        }
        // Both switches are off again here, so our side runs with its default choice.
        const std::string sec = "modexp " + std::to_string(bits) + "-bit vs mpz_powm_sec";
        t.Compare(
            sec.c_str(), [&] { m.Ours(); }, [&] { m.Gmp(true); }, 1);
        if (bits == 1024) {
            // The pair does two exponentiations per call; the peer does two as well.
            t.Compare(
                "modexp 1024-bit in pairs vs two mpz_powm", [&] { m.OursPair(); },
                [&] {
                    m.Gmp(false);
                    m.Gmp(false);
                },
                1);
        }
    }
    return 0;
}
