// The SHA-512 compression function (FIPS 180-4, 6.4.2) in two forms. The portable one computes the
// message schedule in a ring of 16 words alongside the rounds. The x86 one, chosen at run time where the
// processor has AVX2, BMI1 and BMI2, takes two blocks at a time: it computes both message schedules (plus
// the round constants) in 256-bit registers, one block per 128-bit lane, while the first block's rounds
// run, and the second block's rounds then only read them; the rounds, which limit SHA-512, use the
// non-destructive rotate (rorx) and and-not (andn) instead of register copies.
//
// The additions are ordered so that the chains through e and through a are each a sigma function and
// one addition long (see VX_R and VX_RB).
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "signing/foundation/hash/sha2_internal.h"

namespace vr::sha2k {
namespace {

alignas(16) constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL, 0x3956c25bf348b538ULL,
    0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL, 0xd807aa98a3030242ULL, 0x12835b0145706fbeULL,
    0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL, 0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL,
    0xc19bf174cf692694ULL, 0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL, 0x983e5152ee66dfabULL,
    0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL, 0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL,
    0x06ca6351e003826fULL, 0x142929670a0e6e70ULL, 0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL,
    0x53380d139d95b3dfULL, 0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL, 0xd192e819d6ef5218ULL,
    0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL, 0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL,
    0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL, 0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL,
    0x682e6ff3d6b2b8a3ULL, 0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL, 0xca273eceea26619cULL,
    0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL, 0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL,
    0x113f9804bef90daeULL, 0x1b710b35131c471bULL, 0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL,
    0x431d67c49c100d4cULL, 0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

[[gnu::always_inline]] inline uint64_t Rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
[[gnu::always_inline]] inline uint64_t S0(uint64_t x) { return Rotr(x, 28) ^ Rotr(x, 34) ^ Rotr(x, 39); }
[[gnu::always_inline]] inline uint64_t S1(uint64_t x) { return Rotr(x, 14) ^ Rotr(x, 18) ^ Rotr(x, 41); }
[[gnu::always_inline]] inline uint64_t s0(uint64_t x) { return Rotr(x, 1) ^ Rotr(x, 8) ^ (x >> 7); }
[[gnu::always_inline]] inline uint64_t s1(uint64_t x) { return Rotr(x, 19) ^ Rotr(x, 61) ^ (x >> 6); }
[[gnu::always_inline]] inline uint64_t LoadBE(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// Pins a value so the compiler keeps the order of additions written here (it would otherwise merge the
// two sums that share Sigma1(e) and lengthen the chain through e).
#define VX_PIN(x) __asm__("" : "+r"(x))

// One round; the working variables are renamed, not moved. `bc` is b ^ c, carried from the previous
// round's a ^ b. `wk` is W[t] + K[t]. New e = ((d + h + wk) + Ch) + Sigma1(e): four steps after e;
// new a = (h + wk + Ch + Sigma1(e)) + (Maj + Sigma0(a)), Maj = (a & (b ^ c)) ^ (b & c): two after a.
#define VX_R(a, b, c, d, e, f, g, h, wk)        \
    do {                                        \
        const uint64_t s1_ = S1(e);             \
        const uint64_t ch_ = g ^ (e & (f ^ g)); \
        uint64_t hk_ = h + (wk);                \
        uint64_t u_ = d + hk_;                  \
        VX_PIN(u_);                             \
        u_ += ch_;                              \
        VX_PIN(u_);                             \
        d = u_ + s1_;                           \
        hk_ += ch_;                             \
        VX_PIN(hk_);                            \
        hk_ += s1_;                             \
        uint64_t m_ = (a & bc) ^ (b & c);       \
        m_ += S0(a);                            \
        VX_PIN(m_);                             \
        h = hk_ + m_;                           \
        bc = a ^ b;                             \
    } while (0)

// The message schedule in a ring of 16 words, extended as the rounds need it.
void PortableBlocks(uint64_t* st, const uint8_t* p, std::size_t blocks) {
    while (blocks--) {
        uint64_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBE(p + 8 * i);
        }
        uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
        uint64_t bc = b ^ c;
        const uint64_t* k = kK;
#define VX_W(i) (w[(i)&15] + k[i])
#define VX_8W(i)                                 \
    VX_R(a, b, c, d, e, f, g, h, VX_W((i) + 0)); \
    VX_R(h, a, b, c, d, e, f, g, VX_W((i) + 1)); \
    VX_R(g, h, a, b, c, d, e, f, VX_W((i) + 2)); \
    VX_R(f, g, h, a, b, c, d, e, VX_W((i) + 3)); \
    VX_R(e, f, g, h, a, b, c, d, VX_W((i) + 4)); \
    VX_R(d, e, f, g, h, a, b, c, VX_W((i) + 5)); \
    VX_R(c, d, e, f, g, h, a, b, VX_W((i) + 6)); \
    VX_R(b, c, d, e, f, g, h, a, VX_W((i) + 7))
        VX_8W(0);
        VX_8W(8);
#undef VX_W
#define VX_W(i) ((w[(i)&15] += s1(w[((i)-2) & 15]) + w[((i)-7) & 15] + s0(w[((i)-15) & 15])) + k[i])
        for (int i = 16; i < 80; i += 16) {
            VX_8W(i);
            VX_8W(i + 8);
        }
#undef VX_W
#undef VX_8W
        AddState(st, a, b, c, d, e, f, g, h);
        p += 128;
    }
}

#if defined(__x86_64__)
#define VX_SHA512_TARGET __attribute__((target("avx2,bmi,bmi2")))

// The rounds of the two-block form, written out so the compiler can neither reassociate the additions
// nor add register copies (27 instructions a round). Ch = (e & f) ^ (~e & g) with andn; Maj =
// (a & (b ^ c)) + (b & c), whose two terms share no bit, with b & c = ~(b ^ c) & b one andn added off the
// chain through a; bc carries b ^ c from the previous round's a ^ b. New e = ((d + h + wk) + Ch) +
// Sigma1(e) and new a = ((T1 + (b & c)) + (a & (b ^ c))) + Sigma0(a): each chain is its sigma function
// and one addition long.
#define VX_RB(a, b, c, d, e, f, g, h, wk)                                                                     \
    do {                                                                                                      \
        uint64_t t0_, t1_, t2_;                                                                               \
        __asm__(                                                                                              \
            "add %[w], %[Hx]\n\t"                                                                             \
            "mov %[Fx], %[t0]\n\t"                                                                            \
            "and %[Ex], %[t0]\n\t"                                                                            \
            "andn %[Gx], %[Ex], %[t1]\n\t"                                                                    \
            "add %[Hx], %[Dx]\n\t"                                                                            \
            "rorx $14, %[Ex], %[t2]\n\t"                                                                      \
            "xor %[t0], %[t1]\n\t"                                                                            \
            "rorx $18, %[Ex], %[t0]\n\t"                                                                      \
            "add %[t1], %[Dx]\n\t"                                                                            \
            "xor %[t0], %[t2]\n\t"                                                                            \
            "add %[t1], %[Hx]\n\t"                                                                            \
            "rorx $41, %[Ex], %[t1]\n\t"                                                                      \
            "xor %[t1], %[t2]\n\t"                                                                            \
            "add %[t2], %[Dx]\n\t"                                                                            \
            "add %[t2], %[Hx]\n\t"                                                                            \
            "andn %[Bx], %[bc], %[t0]\n\t"                                                                    \
            "add %[t0], %[Hx]\n\t"                                                                            \
            "and %[Ax], %[bc]\n\t"                                                                            \
            "rorx $28, %[Ax], %[t0]\n\t"                                                                      \
            "add %[bc], %[Hx]\n\t"                                                                            \
            "rorx $34, %[Ax], %[t1]\n\t"                                                                      \
            "mov %[Ax], %[bc]\n\t"                                                                            \
            "xor %[t1], %[t0]\n\t"                                                                            \
            "rorx $39, %[Ax], %[t1]\n\t"                                                                      \
            "xor %[Bx], %[bc]\n\t"                                                                            \
            "xor %[t1], %[t0]\n\t"                                                                            \
            "add %[t0], %[Hx]"                                                                                \
            : [Hx] "+&r"(h), [Dx] "+&r"(d), [bc] "+&r"(bc), [t0] "=&r"(t0_), [t1] "=&r"(t1_), [t2] "=&r"(t2_) \
            : [Ax] "r"(a), [Bx] "r"(b), [Ex] "r"(e), [Fx] "r"(f), [Gx] "r"(g), [w] "m"(wk)                    \
            : "cc");                                                                                          \
    } while (0)

// Words t and t+1 of both blocks' schedules, one block in each 128-bit lane, into ring slot j, which
// held words t-16 and t-15; W + K goes to out (the first block's two words, then the second's).
#define VX_SCHED2(j, out, kp)                                                                                  \
    do {                                                                                                       \
        const __m256i w15 = _mm256_alignr_epi8(x[((j) + 1) & 7], x[j], 8);                                     \
        const __m256i w7 = _mm256_alignr_epi8(x[((j) + 5) & 7], x[((j) + 4) & 7], 8);                          \
        const __m256i w2 = x[((j) + 7) & 7];                                                                   \
        const __m256i sg0 = VX_SG0(w15);                                                                       \
        const __m256i sg1 = VX_SG1(w2);                                                                        \
        x[j] = _mm256_add_epi64(_mm256_add_epi64(x[j], sg0), _mm256_add_epi64(w7, sg1));                       \
        _mm256_store_si256(reinterpret_cast<__m256i*>(out),                                                    \
                           _mm256_add_epi64(x[j], _mm256_broadcastsi128_si256(                                 \
                                                      _mm_load_si128(reinterpret_cast<const __m128i*>(kp))))); \
    } while (0)

// Word t of the first block and of the second in the two-block wk layout, from pointer w.
#define VX_WK0(t) w[4 * ((t) >> 1) + ((t)&1)]
#define VX_WK1(t) w[4 * ((t) >> 1) + 2 + ((t)&1)]

#define VX_8RB(i, W)                           \
    VX_RB(a, b, c, d, e, f, g, h, W((i) + 0)); \
    VX_RB(h, a, b, c, d, e, f, g, W((i) + 1)); \
    VX_RB(g, h, a, b, c, d, e, f, W((i) + 2)); \
    VX_RB(f, g, h, a, b, c, d, e, W((i) + 3)); \
    VX_RB(e, f, g, h, a, b, c, d, W((i) + 4)); \
    VX_RB(d, e, f, g, h, a, b, c, W((i) + 5)); \
    VX_RB(c, d, e, f, g, h, a, b, W((i) + 6)); \
    VX_RB(b, c, d, e, f, g, h, a, W((i) + 7))

// Eight rounds of the first block from word i of w, computing ring slots j..j+3 of both schedules (16
// words ahead) between them.
#define VX_8RS2(i, j)                                                   \
    VX_RB(a, b, c, d, e, f, g, h, VX_WK0((i) + 0));                     \
    VX_RB(h, a, b, c, d, e, f, g, VX_WK0((i) + 1));                     \
    VX_SCHED2((j), w + 32 + 4 * (j), k + 16 + 2 * (j));                 \
    VX_RB(g, h, a, b, c, d, e, f, VX_WK0((i) + 2));                     \
    VX_RB(f, g, h, a, b, c, d, e, VX_WK0((i) + 3));                     \
    VX_SCHED2((j) + 1, w + 32 + 4 * ((j) + 1), k + 16 + 2 * ((j) + 1)); \
    VX_RB(e, f, g, h, a, b, c, d, VX_WK0((i) + 4));                     \
    VX_RB(d, e, f, g, h, a, b, c, VX_WK0((i) + 5));                     \
    VX_SCHED2((j) + 2, w + 32 + 4 * ((j) + 2), k + 16 + 2 * ((j) + 2)); \
    VX_RB(c, d, e, f, g, h, a, b, VX_WK0((i) + 6));                     \
    VX_RB(b, c, d, e, f, g, h, a, VX_WK0((i) + 7));                     \
    VX_SCHED2((j) + 3, w + 32 + 4 * ((j) + 3), k + 16 + 2 * ((j) + 3))

// Two blocks at a time: both message schedules are computed in 256-bit registers (half the vector work
// per block of the one-block form) while the first block's rounds run; the second block's rounds then
// only read them. The rounds run as loops of sixteen, not unrolled: the whole function then stays in the
// decoded-instruction cache, which a hyperthread sibling shares; unrolled, decoding bounds it.
#define VX_DEFINE_BLOCKS2(Name, Target)                                                                               \
    Target void Name(uint64_t* st, const uint8_t* p, std::size_t blocks) {                                            \
        alignas(32) uint64_t wk[160];                                                                                 \
        const __m256i swap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, \
                                              1, 0, 15, 14, 13, 12, 11, 10, 9, 8);                                    \
        while (blocks > 0) {                                                                                          \
            /* A lone last block fills both lanes; the second pass over it is skipped. */                             \
            const bool two = blocks >= 2;                                                                             \
            const uint8_t* q = two ? p + 128 : p;                                                                     \
            __m256i x[8];                                                                                             \
            for (int j = 0; j < 8; ++j) {                                                                             \
                const __m256i in = _mm256_inserti128_si256(                                                           \
                    _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j))),            \
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * j)), 1);                                \
                x[j] = _mm256_shuffle_epi8(in, swap);                                                                 \
                _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * j),                                            \
                                   _mm256_add_epi64(x[j], _mm256_broadcastsi128_si256(_mm_load_si128(                 \
                                                              reinterpret_cast<const __m128i*>(kK + 2 * j)))));       \
            }                                                                                                         \
            uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];          \
            uint64_t bc = b ^ c;                                                                                      \
            uint64_t* w = wk;                                                                                         \
            /* Rounds 0-63 each extend the schedules 16 words ahead; rounds 64-79 only read them. */                  \
            for (const uint64_t* k = kK; k < kK + 64; k += 16, w += 32) {                                             \
                VX_8RS2(0, 0);                                                                                        \
                VX_8RS2(8, 4);                                                                                        \
            }                                                                                                         \
            VX_8RB(0, VX_WK0);                                                                                        \
            VX_8RB(8, VX_WK0);                                                                                        \
            AddState(st, a, b, c, d, e, f, g, h);                                                                     \
            if (!two) {                                                                                               \
                break;                                                                                                \
            }                                                                                                         \
            a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];                   \
            bc = b ^ c;                                                                                               \
            for (w = wk; w < wk + 160; w += 32) {                                                                     \
                VX_8RB(0, VX_WK1);                                                                                    \
                VX_8RB(8, VX_WK1);                                                                                    \
            }                                                                                                         \
            AddState(st, a, b, c, d, e, f, g, h);                                                                     \
            blocks -= 2;                                                                                              \
            p += 256;                                                                                                 \
        }                                                                                                             \
    }

// The schedule's small sigma functions: shifts and ors on AVX2 (nine instructions each); with AVX-512VL
// its rotate and three-way xor (four).
template <int N>
VX_SHA512_TARGET inline __m256i Rotr4(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}
#define VX_SG0(x) _mm256_xor_si256(_mm256_xor_si256(Rotr4<1>(x), Rotr4<8>(x)), _mm256_srli_epi64(x, 7))
#define VX_SG1(x) _mm256_xor_si256(_mm256_xor_si256(Rotr4<19>(x), Rotr4<61>(x)), _mm256_srli_epi64(x, 6))
VX_DEFINE_BLOCKS2(VectorBlocks2, VX_SHA512_TARGET)
#undef VX_SG0
#undef VX_SG1
#define VX_SG0(x) \
    _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7), 0x96)
#define VX_SG1(x) \
    _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6), 0x96)
VX_DEFINE_BLOCKS2(VectorBlocks2Avx512, __attribute__((target("avx2,bmi,bmi2,avx512f,avx512vl"))))
#undef VX_SG0
#undef VX_SG1
#undef VX_DEFINE_BLOCKS2
#undef VX_8RS2
#undef VX_8RB
#undef VX_WK0
#undef VX_WK1
#undef VX_SCHED2
#undef VX_RB
#undef VX_SHA512_TARGET
#endif

#undef VX_R
#undef VX_PIN

}  // namespace

void Sha512BlocksPortable(uint64_t* st, const uint8_t* p, std::size_t blocks) { PortableBlocks(st, p, blocks); }

#if defined(__x86_64__)
void Sha512BlocksX86(uint64_t* st, const uint8_t* p, std::size_t blocks) { VectorBlocks2(st, p, blocks); }
void Sha512BlocksAvx512(uint64_t* st, const uint8_t* p, std::size_t blocks) { VectorBlocks2Avx512(st, p, blocks); }
bool HaveSha512X86() {
    static const bool has =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    return has;
}
bool HaveSha512Avx512() {
    static const bool has = HaveSha512X86() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    return has;
}
#else
void Sha512BlocksX86(uint64_t* st, const uint8_t* p, std::size_t blocks) { PortableBlocks(st, p, blocks); }
void Sha512BlocksAvx512(uint64_t* st, const uint8_t* p, std::size_t blocks) { PortableBlocks(st, p, blocks); }
bool HaveSha512X86() { return false; }
bool HaveSha512Avx512() { return false; }
#endif

}  // namespace vr::sha2k
