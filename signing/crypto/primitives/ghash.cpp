// GHASH: the portable 4-bit table method, and the choice of path (ghash_clmul.cpp holds the others).
#include "signing/crypto/primitives/ghash.h"

#include "signing/crypto/primitives/cpu_features.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vr {

// The carry-less path (ghash_clmul.cpp).
void GhashClmulPowers(const uint64_t H0, const uint64_t H1, uint8_t (*Powers)[16]);
// Powers must be 16-byte aligned, because the blocks are read from it with aligned loads. Y0 and
// Y1 are both the starting accumulator and the result.
void GhashClmulBlocks(const uint8_t (*Powers)[16], uint64_t& Y0, uint64_t& Y1, const uint8_t* Data, std::size_t Blocks);
// The 512-bit form, same powers.
void GhashVpclmulBlocks(const uint8_t (*Powers)[16], uint64_t& Y0, uint64_t& Y1, const uint8_t* Data,
                        std::size_t Blocks);

namespace {

// Reduction constants of the 4-bit table method for x^128 + x^7 + x^2 + x + 1 (top 16 bits).
constexpr uint64_t kLast4[16] = {0x0000, 0x1c20, 0x3840, 0x2460, 0x7080, 0x6ca0, 0x48c0, 0x54e0,
                                 0xe100, 0xfd20, 0xd940, 0xc560, 0x9180, 0x8da0, 0xa9c0, 0xb5e0};

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Where CPUID leaf 1 is not available, __get_cpuid returns 0 and the answer is false. The byte
// shuffle and 64-bit extract need their own bits, so the multiply bit alone does not suffice.
bool DetectPclmul() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // PCLMULQDQ (ECX bit 1) with SSSE3 (bit 9) for the byte shuffles and SSE4.1 (bit 19).
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 1)) && (c & (1u << 9)) && (c & (1u << 19));
#else
    return false;
#endif
}

std::atomic<bool> gGhashUseClmul{CpuHasPclmul()};
std::atomic<bool> gGhashUseWide{CpuHasVaes512()};
std::atomic<bool> gGhashForcePortable{false}, gGhashForceNarrow{false};

// The order matters: the second line reads the flag just set by the first. The wide path needs the
// narrow one, which finishes runs of fewer than 16 blocks.
void ChooseGhash() {
    gGhashUseClmul = !gGhashForcePortable && CpuHasPclmul();
    gGhashUseWide = gGhashUseClmul && !gGhashForceNarrow && CpuHasVaes512();
}

// Bits are reflected, so the top bit of a nibble is the lowest power of x: entry 8 is H itself,
// and 4, 2 and 1 are H times x, x^2 and x^3.
void TableInit(TGhashKey& k) {
    uint64_t(*T)[2] = k.Table;
    T[0][0] = T[0][1] = 0;
    uint64_t vh = k.H0, vl = k.H1;
    T[8][0] = vh;
    T[8][1] = vl;
    for (int i = 4; i > 0; i >>= 1) {
        // The bit about to be shifted out is the x^127 term. Times x it becomes x^128, which
        // reduces to 1 + x + x^2 + x^7, or 0xe1 in the top byte.
        const uint64_t carry = (vl & 1) ? 0xe100000000000000ull : 0;
        vl = (vh << 63) | (vl >> 1);
        vh = (vh >> 1) ^ carry;
        T[i][0] = vh;
        T[i][1] = vl;
    }
    // The other entries follow by linearity: T[5] = T[4] ^ T[1].
    for (int i = 2; i <= 8; i *= 2) {
        for (int j = 1; j < i; ++j) {
            T[i + j][0] = T[i][0] ^ T[j][0];
            T[i + j][1] = T[i][1] ^ T[j][1];
        }
    }
}

void TableBlock(const uint64_t (*T)[2], uint64_t& Y0, uint64_t& Y1, const uint8_t* block) {
    const uint64_t x0 = Y0 ^ LoadBE64(block), x1 = Y1 ^ LoadBE64(block + 8);
    auto byteAt = [&](int i) {
        return uint8_t(i < 8 ? x0 >> (56 - 8 * i) : x1 >> (56 - 8 * (i - 8)));
    };
    uint8_t b = byteAt(15);
    // The lowest nibble of byte 15 seeds z without a shift, so the loop skips that nibble when i
    // is 15.
    uint64_t zh = T[b & 0x0f][0], zl = T[b & 0x0f][1];
    for (int i = 15; i >= 0; --i) {
        b = byteAt(i);
        const uint8_t lo = b & 0x0f, hi = b >> 4;
        if (i != 15) {
            // The four bits leaving zl must be saved before the shift. For example, a remainder of
            // 8 is x^124; times x^4 it is x^128, hence 0xe100 in kLast4.
            const uint8_t rem = uint8_t(zl & 0x0f);
            zl = (zh << 60) | (zl >> 4);
            zh = (zh >> 4) ^ (kLast4[rem] << 48);
            zh ^= T[lo][0];
            zl ^= T[lo][1];
        }
        const uint8_t rem = uint8_t(zl & 0x0f);
        zl = (zh << 60) | (zl >> 4);
        zh = (zh >> 4) ^ (kLast4[rem] << 48);
        zh ^= T[hi][0];
        zl ^= T[hi][1];
    }
    Y0 = zh;
    Y1 = zl;
}

}  // namespace

bool CpuHasPclmul() {
    static const bool has = DetectPclmul();
    return has;
}
void GHASHForcePortable(bool Force) {
    gGhashForcePortable = Force;
    ChooseGhash();
}
void GHASHForceNarrow(bool Force) {
    gGhashForceNarrow = Force;
    ChooseGhash();
}
const char* GHASHProvider() { return gGhashUseWide ? "x86-vpclmul512" : gGhashUseClmul ? "x86-pclmul" : "portable"; }

// Just one of Powers and Table is filled, so the flags stored in the key must stay paired with its
// data.
void GhashSetKey(TGhashKey& Key, uint64_t H0, uint64_t H1) {
    Key.H0 = H0;
    Key.H1 = H1;
    Key.Clmul = gGhashUseClmul;
    Key.Wide = Key.Clmul && gGhashUseWide;
    if (Key.Clmul) {
        GhashClmulPowers(H0, H1, Key.Powers);
    } else {
        TableInit(Key);
    }
}

void GhashBlocks(const TGhashKey& Key, uint64_t& Y0, uint64_t& Y1, const uint8_t* Data, std::size_t Blocks) {
    // The key's own flags decide, not the globals, so a later force call cannot send a key to data
    // it lacks. Wide is tested first because it implies Clmul.
    if (Key.Wide) {
        GhashVpclmulBlocks(Key.Powers, Y0, Y1, Data, Blocks);
        return;
    }
    if (Key.Clmul) {
        GhashClmulBlocks(Key.Powers, Y0, Y1, Data, Blocks);
        return;
    }
    for (std::size_t i = 0; i < Blocks; ++i) {
        TableBlock(Key.Table, Y0, Y1, Data + 16 * i);
    }
}

}  // namespace vr
