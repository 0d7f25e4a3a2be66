// Montgomery product and square on 64-bit limbs in plain C++ (internal to the foundation): product
// scanning through unsigned __int128, for processors without mulx/adx and for the limb counts the
// unrolled kernels do not take. Used by the exponentiation of lint_montgomery.cpp.
#pragma once

#include <cstdint>

#include "signing/foundation/bigint/lint_mulx.h"

namespace vr::lintk::portable {

using u64 = uint64_t;
using u128 = unsigned __int128;

// Final step of every product: t (L limbs plus the carry limb top) is below 2n; subtract n once if needed,
// without a branch on the values. scratch holds L limbs.
inline void FinalSubtract(u64* r, const u64* t, u64 top, const u64* n, int L, u64* scratch) {
    SubtractIfAtLeast(r, t, top, n, L, scratch);
}

// Product scanning: each column of a * b and of m * n is summed into a three-limb accumulator, and the
// Montgomery digit m[i] is fixed as column i is reached (multiplication and reduction interleaved by
// column). kL > 0 fixes the size at compile time so the loops unroll; 0 takes it from Lrt.
struct Acc {
    u128 lo = 0;  // the low two limbs
    u64 hi = 0;   // the third limb
    void Add(u64 x, u64 y) {
        const u128 p = static_cast<u128>(x) * y;
        lo += p;
        hi += lo < p;
    }
    void Add2(u128 p) {  // 2 * p
        const u64 top = static_cast<u64>(p >> 127);
        p <<= 1;
        lo += p;
        hi += (lo < p) + top;
    }
    void Merge(const Acc& o) {
        lo += o.lo;
        hi += o.hi + (lo < o.lo);
    }
    u64 Low() const { return static_cast<u64>(lo); }
    void Shift() {
        lo = (lo >> 64) | (static_cast<u128>(hi) << 64);
        hi = 0;
    }
};

// acc += sum of x[j] * y[i - j] for lo <= j < hi, on two carry chains.
inline void AddColumn(Acc& acc, const u64* x, const u64* y, int lo, int hi, int i) {
    Acc other;
    int j = lo;
    for (; j + 1 < hi; j += 2) {
        acc.Add(x[j], y[i - j]);
        other.Add(x[j + 1], y[i - j - 1]);
    }
    if (j < hi) {
        acc.Add(x[j], y[i - j]);
    }
    acc.Merge(other);
}

// r := a * b * 2^(-64L) mod n; m needs 2L limbs of scratch.
template <int kL>
inline void MontMul(u64* r, const u64* a, const u64* b, const u64* n, u64 n0inv, u64* m, int Lrt) {
    const int L = kL > 0 ? kL : Lrt;
    Acc acc;
    for (int i = 0; i < L; ++i) {
        Acc red;  // separate carry chains for the reduction products
        AddColumn(acc, a, b, 0, i, i);
        AddColumn(red, m, n, 0, i, i);
        acc.Merge(red);
        acc.Add(a[i], b[0]);
        m[i] = acc.Low() * n0inv;
        acc.Add(m[i], n[0]);
        acc.Shift();
    }
    for (int i = L; i < 2 * L; ++i) {
        Acc red;
        AddColumn(acc, a, b, i - L + 1, L, i);
        AddColumn(red, m, n, i - L + 1, L, i);
        acc.Merge(red);
        m[i - L] = acc.Low();  // m[0 .. i-L] are no longer read
        acc.Shift();
    }
    FinalSubtract(r, m, acc.Low(), n, L, m + L);
}

// Sum of the cross products a[j] * a[k - j] for j < k - j, as two limbs plus a third.
struct Cross {
    u128 lo = 0;
    u64 hi = 0;
    void Add(u64 x, u64 y) {
        const u128 p = static_cast<u128>(x) * y;
        lo += p;
        hi += lo < p;
    }
};

// Doubles the cross sum of column k and adds it (and the square a[k/2]^2 for even k) to acc.
inline void AddSquareColumn(Acc& acc, const Cross& c, const u64* a, int k) {
    acc.Add2(c.lo);
    acc.hi += 2 * c.hi;
    if ((k & 1) == 0) {
        acc.Add(a[k / 2], a[k / 2]);
    }
}

// r := a^2 * 2^(-64L) mod n: as MontMul, with each cross product computed once.
template <int kL>
inline void MontSqr(u64* r, const u64* a, const u64* n, u64 n0inv, u64* m, int Lrt) {
    const int L = kL > 0 ? kL : Lrt;
    Acc acc;
    for (int i = 0; i < L; ++i) {
        Cross c;
        for (int j = 0; 2 * j < i; ++j) {
            c.Add(a[j], a[i - j]);
        }
        Acc red;
        AddColumn(red, m, n, 0, i, i);
        AddSquareColumn(acc, c, a, i);
        acc.Merge(red);
        m[i] = acc.Low() * n0inv;
        acc.Add(m[i], n[0]);
        acc.Shift();
    }
    for (int i = L; i < 2 * L; ++i) {
        Cross c;
        for (int j = i - L + 1; 2 * j < i; ++j) {
            c.Add(a[j], a[i - j]);
        }
        Acc red;
        AddColumn(red, m, n, i - L + 1, L, i);
        AddSquareColumn(acc, c, a, i);
        acc.Merge(red);
        m[i - L] = acc.Low();
        acc.Shift();
    }
    FinalSubtract(r, m, acc.Low(), n, L, m + L);
}

}  // namespace vr::lintk::portable
