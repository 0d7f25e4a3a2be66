// Word-serial Montgomery multiplication in radix 2^52 on AVX-512 IFMA. Each step adds the low halves
// of a * b[i] and of n * y to the accumulator, drops its lowest limb (zero by the choice of y) by
// shifting one lane down, then adds the high halves, which now sit in their lanes. Lanes are left
// unnormalised between the steps: each step adds less than 2^54 to a lane and a lane lives through at
// most K <= 64 steps, so it stays below 2^61. One carry pass at the end normalises the result.
#include "signing/foundation/bigint/lint_ifma.h"

#include <array>
#include <cstddef>
#include <utility>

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

// The products run on 256-bit registers (four limbs each): on the processors measured the unit issues
// the 256-bit form at well over twice the rate of the 512-bit one, so four lanes at a time go faster.
#define VX_IFMA_TARGET __attribute__((target("avx512f,avx512vl,avx512ifma")))
using Vec = __m256i;
constexpr int kLanes = 4;

// P independent products of K limbs side by side: their dependency chains interleave, so the second
// one runs in the latency of the first. The step's critical path is the lowest lane: its low half of
// a * b[i], then y = t0 * k0 mod 2^52 computed and broadcast in the vector unit, then the low half of
// n * y, the shift and the carry. The high halves of a * b[i] and n * y belong one lane up, which is
// the lane they are in after the shift: they are summed apart (off that path) and added after it, so
// the registers hold exactly the K limbs, with no lane kept free.
//
// a and n are read from memory at every step, as operands of the products: a pair's a and n held in
// registers beside its accumulators do not fit in the 32 the unit has, and the compiler's copies of
// them to the stack and back cost more than the loads (the step is bound by the instructions it
// issues, not by its products: a squaring that forms only half the products of a, fully unrolled, ran
// slower). The empty asm keeps the compiler from hoisting the loads out of the loop again.
template <int V, int P>
VX_IFMA_TARGET void Amm(const AmmJob* jobs, int K, int lanesOut) {
    Vec T[P][V];
    Vec K0[P];
    const u64* ap[P];
    const u64* np[P];
    for (int p = 0; p < P; ++p) {
        for (int v = 0; v < V; ++v) {
            T[p][v] = _mm256_setzero_si256();
        }
        K0[p] = _mm256_set1_epi64x(static_cast<long long>(jobs[p].k0));
        ap[p] = jobs[p].a;
        np[p] = jobs[p].n;
    }
    const Vec zero = _mm256_setzero_si256();
    for (int i = 0; i < K; ++i) {
        Vec B[P], Y[P], H[P][V];
        Vec A[P][V], N[P][V];
        for (int p = 0; p < P; ++p) {
            asm("" : "+r"(ap[p]), "+r"(np[p]));
            for (int v = 0; v < V; ++v) {
                A[p][v] = _mm256_loadu_si256(reinterpret_cast<const Vec*>(ap[p] + kLanes * v));
                N[p][v] = _mm256_loadu_si256(reinterpret_cast<const Vec*>(np[p] + kLanes * v));
            }
        }
        for (int p = 0; p < P; ++p) {
            B[p] = _mm256_set1_epi64x(static_cast<long long>(jobs[p].b[i]));
            T[p][0] = _mm256_madd52lo_epu64(T[p][0], A[p][0], B[p]);
        }
        for (int p = 0; p < P; ++p) {
            Y[p] = _mm256_broadcastq_epi64(_mm256_castsi256_si128(_mm256_madd52lo_epu64(zero, T[p][0], K0[p])));
        }
        for (int p = 0; p < P; ++p) {
            for (int v = 1; v < V; ++v) {
                T[p][v] = _mm256_madd52lo_epu64(T[p][v], A[p][v], B[p]);
            }
            for (int v = 0; v < V; ++v) {
                H[p][v] = _mm256_madd52hi_epu64(zero, A[p][v], B[p]);
            }
        }
        for (int p = 0; p < P; ++p) {
            for (int v = 0; v < V; ++v) {
                T[p][v] = _mm256_madd52lo_epu64(T[p][v], N[p][v], Y[p]);
                H[p][v] = _mm256_madd52hi_epu64(H[p][v], N[p][v], Y[p]);
            }
        }
        for (int p = 0; p < P; ++p) {
            // The lowest lane is now a multiple of 2^52: it leaves, its carry stays in lane 0.
            const Vec carry = _mm256_maskz_srli_epi64(__mmask8(1), T[p][0], 52);
            for (int v = 0; v + 1 < V; ++v) {
                T[p][v] = _mm256_alignr_epi64(T[p][v + 1], T[p][v], 1);
            }
            T[p][V - 1] = _mm256_alignr_epi64(zero, T[p][V - 1], 1);
            T[p][0] = _mm256_add_epi64(T[p][0], carry);
            for (int v = 0; v < V; ++v) {
                T[p][v] = _mm256_add_epi64(T[p][v], H[p][v]);
            }
        }
    }
    for (int p = 0; p < P; ++p) {
        alignas(32) u64 t[kLanes * V];
        for (int v = 0; v < V; ++v) {
            _mm256_store_si256(reinterpret_cast<Vec*>(t + kLanes * v), T[p][v]);
        }
        u64 c = 0;
        for (int j = 0; j < kLanes * V; ++j) {
            const u64 x = t[j] + c;
            jobs[p].r[j] = x & kMask52;
            c = x >> 52;
        }
        for (int j = kLanes * V; j < lanesOut; ++j) {
            jobs[p].r[j] = 0;
        }
    }
}
#pragma GCC diagnostic pop

// Kernels by register count: K limbs take (K + 3) / 4 registers, up to 16 for kIfmaMaxLimbs.
constexpr int kMaxRegs = (kIfmaMaxLimbs + kLanes - 1) / kLanes;
using AmmFn = void (*)(const AmmJob*, int, int);

template <int P, int... I>
constexpr auto Kernels(std::integer_sequence<int, I...>) {
    return std::array<AmmFn, sizeof...(I)>{&Amm<I + 1, P>...};
}
constexpr auto kSingle = Kernels<1>(std::make_integer_sequence<int, kMaxRegs>{});
constexpr auto kPair = Kernels<2>(std::make_integer_sequence<int, kMaxRegs>{});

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
    return ((b >> 16) & 1) && ((b >> 21) & 1) && ((b >> 31) & 1);  // AVX512F, AVX512IFMA, AVX512VL
}

}  // namespace

bool HaveIfma() {
    static const bool available = Detect();
    return available;
}

void AlmostMontMul52(const AmmJob& job, int K, int vectors) {
    kSingle[static_cast<std::size_t>((K + kLanes - 1) / kLanes - 1)](&job, K, 8 * vectors);
}

void AlmostMontMul52Pair(const AmmJob (&jobs)[2], int K, int vectors) {
    kPair[static_cast<std::size_t>((K + kLanes - 1) / kLanes - 1)](jobs, K, 8 * vectors);
}

#else

bool HaveIfma() { return false; }

void AlmostMontMul52(const AmmJob&, int, int) {}

void AlmostMontMul52Pair(const AmmJob (&)[2], int, int) {}

#endif

}  // namespace vr::lintk
