// Montgomery products on the AVX-512 integer fused multiply-add unit (internal to the foundation).
//
// Numbers are K limbs of 52 bits, least significant first, stored in arrays padded with zero limbs to
// the next multiple of eight above K (the layout of the contexts; the kernel itself works on 256-bit
// registers of four limbs, which the unit issues faster). With R = 2^(52K) > 4n the products are
// "almost" Montgomery products: inputs below 2n give an output below 2n, so no subtraction is needed
// between the steps of an exponentiation; only the final value is brought below n.
#pragma once

#include <cstdint>

namespace vr::lintk {

// True when the processor and the operating system support AVX-512F and VL with IFMA.
bool HaveIfma();

// Groups of eight limbs the contexts hold at most, and so the largest limb count.
inline constexpr int kIfmaMaxVectors = 8;
inline constexpr int kIfmaMaxLimbs = 8 * kIfmaMaxVectors - 1;

// Groups of eight limbs for K limbs (one more than K needs where K is a multiple of eight).
inline constexpr int IfmaVectors(int K) { return K / 8 + 1; }

// One product r := a * b * 2^(-52K) mod n, below 2n, for normalised a, b < 2n; k0 = -n^-1 mod 2^52.
// Every array holds 8 * vectors limbs, zero above K; r may alias a or b.
struct AmmJob {
    uint64_t* r;
    const uint64_t* a;
    const uint64_t* b;
    const uint64_t* n;
    uint64_t k0;
};

// vectors is IfmaVectors(K), K at most kIfmaMaxLimbs.
void AlmostMontMul52(const AmmJob& job, int K, int vectors);
// Two independent products of the same size at once, in little more than the time of one.
void AlmostMontMul52Pair(const AmmJob (&jobs)[2], int K, int vectors);

}  // namespace vr::lintk
