// DES, FIPS 46-3. The combined S-box and P tables are computed at compile time from the FIPS 46-3
// S-boxes and P, laid out for the halves rotated left by one bit after IP, so that a round costs two
// key XORs and eight lookups.
#include "signing/crypto/primitives/des.h"

#include <array>

namespace vr {
namespace {

// FIPS 46-3 (1-based bit numbers, bit 1 = most significant bit of key byte 0).
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Running sum of the FIPS 46-3 left-shift schedule.
constexpr uint8_t kTotalRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
constexpr uint8_t kByteBit[8] = {128, 64, 32, 16, 8, 4, 2, 1};

constexpr uint8_t kSBox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2, 8, 4, 6,  15, 11, 1, 10, 9,  3,  14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7,  4,  12, 5, 6, 11, 0, 14, 9, 2, 7,
     11, 4, 1, 9, 12, 14, 2,  0, 6,  10, 13, 15, 3, 5, 8,  2, 1, 14, 7,  4, 10, 8, 13, 15, 12, 9, 0, 3,  5, 6,  11}};
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// SP[k][x]: S-box k+1 on the 6-bit input x (first E bit highest), its four bits put at their place in
// the 32-bit S output, permuted by P, and rotated left by one bit to match the rotated halves.
constexpr std::array<std::array<uint32_t, 64>, 8> MakeSP() {
    std::array<std::array<uint32_t, 64>, 8> sp{};
    for (int k = 0; k < 8; ++k) {
        for (int x = 0; x < 64; ++x) {
            const int row = ((x >> 4) & 2) | (x & 1);
            const int col = (x >> 1) & 15;
            const uint32_t s = uint32_t(kSBox[k][row * 16 + col]) << (28 - 4 * k);
            uint32_t p = 0;
            for (int i = 0; i < 32; ++i) {
                if (s & (0x80000000u >> (kP[i] - 1))) {
                    p |= 0x80000000u >> i;
                }
            }
            sp[k][x] = (p << 1) | (p >> 31);
        }
    }
    return sp;
}
constexpr auto kSP = MakeSP();

void Schedule(const void* key, TDESExpandedKey& out, bool decrypt) {
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint8_t pc1m[56], pcr[56];
    uint32_t kn[32];
    for (int j = 0; j < 56; ++j) {
        const int l = kPC1[j] - 1;
        pc1m[j] = (k[l >> 3] & kByteBit[l & 7]) ? 1 : 0;
    }
    for (int i = 0; i < 16; ++i) {
        const int m = decrypt ? (15 - i) << 1 : i << 1;
        const int n = m + 1;
        kn[m] = kn[n] = 0;
        for (int j = 0; j < 28; ++j) {
            const int l = j + kTotalRotations[i];
            pcr[j] = pc1m[l < 28 ? l : l - 28];
        }
        for (int j = 28; j < 56; ++j) {
            const int l = j + kTotalRotations[i];
            pcr[j] = pc1m[l < 56 ? l : l - 28];
        }
        for (int j = 0; j < 24; ++j) {
            if (pcr[kPC2[j] - 1]) {
                kn[m] |= 0x800000u >> j;
            }
            if (pcr[kPC2[j + 24] - 1]) {
                kn[n] |= 0x800000u >> j;
            }
        }
    }
    // Pre-split: first word g1 g3 g5 g7, second word g2 g4 g6 g8, one 6-bit group per byte.
    for (int i = 0; i < 16; ++i) {
        const uint32_t r0 = kn[2 * i], r1 = kn[2 * i + 1];
        out[2 * i] = ((r0 & 0x00fc0000u) << 6) | ((r0 & 0x00000fc0u) << 10) | ((r1 & 0x00fc0000u) >> 10) |
                     ((r1 & 0x00000fc0u) >> 6);
        out[2 * i + 1] =
            ((r0 & 0x0003f000u) << 12) | ((r0 & 0x0000003fu) << 16) | ((r1 & 0x0003f000u) >> 4) | (r1 & 0x0000003fu);
    }
}

inline uint32_t Bswap(uint32_t v) { return __builtin_bswap32(v); }

inline void IP(uint32_t& l, uint32_t& r) {
    uint32_t w = ((l >> 4) ^ r) & 0x0f0f0f0fu;
    r ^= w;
    l ^= w << 4;
    w = ((l >> 16) ^ r) & 0x0000ffffu;
    r ^= w;
    l ^= w << 16;
    w = ((r >> 2) ^ l) & 0x33333333u;
    l ^= w;
    r ^= w << 2;
    w = ((r >> 8) ^ l) & 0x00ff00ffu;
    l ^= w;
    r ^= w << 8;
    r = (r << 1) | (r >> 31);
    w = (l ^ r) & 0xaaaaaaaau;
    l ^= w;
    r ^= w;
    l = (l << 1) | (l >> 31);
}

inline void FP(uint32_t& l, uint32_t& r) {
    r = (r << 31) | (r >> 1);
    uint32_t w = (l ^ r) & 0xaaaaaaaau;
    l ^= w;
    r ^= w;
    l = (l << 31) | (l >> 1);
    w = ((l >> 8) ^ r) & 0x00ff00ffu;
    r ^= w;
    l ^= w << 8;
    w = ((l >> 2) ^ r) & 0x33333333u;
    r ^= w;
    l ^= w << 2;
    w = ((r >> 16) ^ l) & 0x0000ffffu;
    l ^= w;
    r ^= w << 16;
    w = ((r >> 4) ^ l) & 0x0f0f0f0fu;
    l ^= w;
    r ^= w << 4;
}

inline uint32_t F(uint32_t x, const uint32_t* k) {
    uint32_t w = ((x << 28) | (x >> 4)) ^ k[0];
    uint32_t f = kSP[6][w & 0x3f] | kSP[4][(w >> 8) & 0x3f] | kSP[2][(w >> 16) & 0x3f] | kSP[0][(w >> 24) & 0x3f];
    w = x ^ k[1];
    f |= kSP[7][w & 0x3f] | kSP[5][(w >> 8) & 0x3f] | kSP[3][(w >> 16) & 0x3f] | kSP[1][(w >> 24) & 0x3f];
    return f;
}

// 16 rounds, two per pass; the halves alternate instead of being swapped.
inline void Rounds(uint32_t& l, uint32_t& r, const uint32_t* k) {
    for (int pass = 0; pass < 8; ++pass, k += 4) {
        l ^= F(r, k);
        r ^= F(l, k + 2);
    }
}

}  // namespace

void ExpandKeyForEncryption(const void* Key, TDESExpandedKey& ExpandedKey) { Schedule(Key, ExpandedKey, false); }
void ExpandKeyForDecryption(const void* Key, TDESExpandedKey& ExpandedKey) { Schedule(Key, ExpandedKey, true); }

void Encrypt(uint32_t& B0, uint32_t& B1, const TDESExpandedKey& ExpandedKey) {
    uint32_t l = Bswap(B0), r = Bswap(B1);
    IP(l, r);
    Rounds(l, r, ExpandedKey);
    FP(l, r);
    B0 = Bswap(r);
    B1 = Bswap(l);
}

void EncryptEDE(uint32_t& B0, uint32_t& B1, const TDESExpandedKey& Key1, const TDESExpandedKey& Key2,
                const TDESExpandedKey& Key3) {
    uint32_t l = Bswap(B0), r = Bswap(B1);
    IP(l, r);
    // Between passes the halves trade places, as FP of one DES and IP of the next would leave them.
    Rounds(l, r, Key1);
    Rounds(r, l, Key2);
    Rounds(l, r, Key3);
    FP(l, r);
    B0 = Bswap(r);
    B1 = Bswap(l);
}

}  // namespace vr
