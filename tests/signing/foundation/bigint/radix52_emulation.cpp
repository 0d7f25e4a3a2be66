// The radix-2^52 Montgomery products of lint_ifma.cpp in plain C++, linked into a copy of the secret
// harness in place of the AVX-512 kernel (the static library's object is then not taken): the memcheck
// tool runs no AVX-512 code, so this is how the radix-2^52 context around the kernel (R^2, the entry
// of the base, the final subtraction, the pair walk) is run under it. The same word-serial steps as
// the kernel, without a branch or an address that follows the values; results equal the kernel's (the
// Montgomery product below R is unique).
#include <cstdint>

#include "signing/foundation/bigint/lint_ifma.h"

namespace vr::lintk {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
constexpr u64 kMask52 = (u64(1) << 52) - 1;

void Product(const AmmJob& job, int K, int vectors) {
    const int lanes = 8 * vectors;
    u64 t[8 * kIfmaMaxVectors + 1] = {};
    for (int i = 0; i < K; ++i) {
        const u64 b = job.b[i];
        for (int j = 0; j < K; ++j) {
            const u128 x = static_cast<u128>(job.a[j]) * b;
            t[j] += static_cast<u64>(x) & kMask52;
            t[j + 1] += static_cast<u64>(x >> 52);
        }
        const u64 y = (t[0] * job.k0) & kMask52;
        for (int j = 0; j < K; ++j) {
            const u128 x = static_cast<u128>(job.n[j]) * y;
            t[j] += static_cast<u64>(x) & kMask52;
            t[j + 1] += static_cast<u64>(x >> 52);
        }
        const u64 carry = t[0] >> 52;  // the low 52 bits are zero by the choice of y
        for (int j = 0; j < lanes; ++j) {
            t[j] = t[j + 1];
        }
        t[lanes] = 0;
        t[0] += carry;
    }
    u64 c = 0;
    for (int j = 0; j < lanes; ++j) {
        const u64 x = t[j] + c;
        job.r[j] = x & kMask52;
        c = x >> 52;
    }
}

}  // namespace

bool HaveIfma() { return true; }

void AlmostMontMul52(const AmmJob& job, int K, int vectors) { Product(job, K, vectors); }

void AlmostMontMul52Pair(const AmmJob (&jobs)[2], int K, int vectors) {
    Product(jobs[0], K, vectors);
    Product(jobs[1], K, vectors);
}

}  // namespace vr::lintk
