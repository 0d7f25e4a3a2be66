// Word-serial Montgomery multiplication in radix 2^52 on AVX-512 IFMA. Each step adds the low halves
// of a * b[i] and of n * y to the accumulator, drops its lowest limb (zero by the choice of y) by
// shifting one lane down, then adds the high halves, which now sit in their lanes. Lanes are left
// unnormalised between the steps: each step adds less than 2^54 to a lane and a lane lives through at
// most K <= 64 steps, so it stays below 2^61. One carry pass at the end normalises the result.
#include "signing/foundation/bigint/lint_ifma.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vr::lintk {

#if defined(__x86_64__)

namespace {

using u64 = uint64_t;
constexpr u64 kMask52 = (u64(1) << 52) - 1;

// GCC 12 warns about the undefined pass-through operand inside its own alignr and extract wrappers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// One lane up: lane j of the result is lane j - 1 of v (lane 0 is zero); carry is the lane before.
template <int V>
__attribute__((target("avx512f"))) inline void LaneUp(__m512i (&out)[V], const __m512i (&v)[V]) {
    const __m512i zero = _mm512_setzero_si512();
    out[0] = _mm512_alignr_epi64(v[0], zero, 7);
    for (int k = 1; k < V; ++k) {
        out[k] = _mm512_alignr_epi64(v[k], v[k - 1], 7);
    }
}

// P independent products of K limbs side by side: their dependency chains interleave, so the second
// one runs in the latency of the first. The step's critical path is the lowest lane: its low half of
// a * b[i], then y = t0 * k0 mod 2^52 computed and broadcast in the vector unit, then the low half of
// n * y. The high halves go in without waiting for the shift, as products of a and n moved one lane
// up (Ah, Nh), which is why K stays below 8V.
template <int V, int P>
__attribute__((target("avx512f,avx512ifma"))) void Amm(const AmmJob* jobs, int K) {
    __m512i A[P][V], Ah[P][V], N[P][V], Nh[P][V], T[P][V];
    __m512i K0[P];
    for (int p = 0; p < P; ++p) {
        for (int v = 0; v < V; ++v) {
            A[p][v] = _mm512_loadu_si512(jobs[p].a + 8 * v);
            N[p][v] = _mm512_loadu_si512(jobs[p].n + 8 * v);
            T[p][v] = _mm512_setzero_si512();
        }
        LaneUp<V>(Ah[p], A[p]);
        LaneUp<V>(Nh[p], N[p]);
        K0[p] = _mm512_set1_epi64(static_cast<long long>(jobs[p].k0));
    }
    const __m512i zero = _mm512_setzero_si512();
    for (int i = 0; i < K; ++i) {
        __m512i B[P], Y[P], U[P][V];
        for (int p = 0; p < P; ++p) {
            B[p] = _mm512_set1_epi64(static_cast<long long>(jobs[p].b[i]));
            T[p][0] = _mm512_madd52lo_epu64(T[p][0], A[p][0], B[p]);
        }
        for (int p = 0; p < P; ++p) {
            Y[p] = _mm512_broadcastq_epi64(_mm512_castsi512_si128(_mm512_madd52lo_epu64(zero, T[p][0], K0[p])));
        }
        for (int p = 0; p < P; ++p) {
            for (int v = 1; v < V; ++v) {
                T[p][v] = _mm512_madd52lo_epu64(T[p][v], A[p][v], B[p]);
            }
            for (int v = 0; v < V; ++v) {
                T[p][v] = _mm512_madd52hi_epu64(T[p][v], Ah[p][v], B[p]);
            }
        }
        for (int p = 0; p < P; ++p) {
            for (int v = 0; v < V; ++v) {
                T[p][v] = _mm512_madd52lo_epu64(T[p][v], N[p][v], Y[p]);
                U[p][v] = _mm512_madd52hi_epu64(zero, Nh[p][v], Y[p]);
            }
        }
        for (int p = 0; p < P; ++p) {
            // The lowest lane is now a multiple of 2^52: it leaves, its carry stays in lane 0.
            const __m512i carry = _mm512_maskz_srli_epi64(__mmask8(1), T[p][0], 52);
            for (int v = 0; v < V; ++v) {
                T[p][v] = _mm512_add_epi64(T[p][v], U[p][v]);
            }
            for (int v = 0; v + 1 < V; ++v) {
                T[p][v] = _mm512_alignr_epi64(T[p][v + 1], T[p][v], 1);
            }
            T[p][V - 1] = _mm512_alignr_epi64(zero, T[p][V - 1], 1);
            T[p][0] = _mm512_add_epi64(T[p][0], carry);
        }
    }
    for (int p = 0; p < P; ++p) {
        alignas(64) u64 t[8 * V];
        for (int v = 0; v < V; ++v) {
            _mm512_store_si512(t + 8 * v, T[p][v]);
        }
        u64 c = 0;
        for (int j = 0; j < 8 * V; ++j) {
            const u64 x = t[j] + c;
            jobs[p].r[j] = x & kMask52;
            c = x >> 52;
        }
    }
}
#pragma GCC diagnostic pop

using AmmFn = void (*)(const AmmJob*, int);
constexpr AmmFn kSingle[kIfmaMaxVectors] = {&Amm<1, 1>, &Amm<2, 1>, &Amm<3, 1>, &Amm<4, 1>,
                                            &Amm<5, 1>, &Amm<6, 1>, &Amm<7, 1>, &Amm<8, 1>};
constexpr AmmFn kPair[kIfmaMaxVectors] = {&Amm<1, 2>, &Amm<2, 2>, &Amm<3, 2>, &Amm<4, 2>,
                                          &Amm<5, 2>, &Amm<6, 2>, &Amm<7, 2>, &Amm<8, 2>};

bool Detect() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !((c >> 27) & 1)) {  // OSXSAVE
        return false;
    }
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 0xE6) != 0xE6) {  // the system saves the SSE, AVX and the three AVX-512 states
        return false;
    }
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
        return false;
    }
    return ((b >> 16) & 1) && ((b >> 21) & 1);  // AVX512F, AVX512IFMA
}

}  // namespace

bool HaveIfma() {
    static const bool available = Detect();
    return available;
}

void AlmostMontMul52(const AmmJob& job, int K, int vectors) {
    kSingle[vectors - 1](&job, K);
}

void AlmostMontMul52Pair(const AmmJob (&jobs)[2], int K, int vectors) {
    kPair[vectors - 1](jobs, K);
}

#else

bool HaveIfma() {
    return false;
}

void AlmostMontMul52(const AmmJob&, int, int) {}

void AlmostMontMul52Pair(const AmmJob (&)[2], int, int) {}

#endif

}  // namespace vr::lintk
