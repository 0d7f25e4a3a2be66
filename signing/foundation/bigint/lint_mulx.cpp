// Montgomery multiplication by rows (coarsely integrated operand scanning): for each limb b[i] the row
// a * b[i] is added to the running value, then m * n with m chosen to clear its lowest limb, and the
// value moves down one limb, by advancing the pointer rather than copying. Each row is one pass of
// mulx with the low halves on the carry-flag chain (adcx) and the high halves on the overflow-flag
// chain (adox), four limbs per loop step; the loop counter moves with lea and jrcxz, which leave both
// flags alone.
#include "signing/foundation/bigint/lint_mulx.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vr::lintk {

using u128 = unsigned __int128;

void SubtractIfAtLeast(Limb* r, const Limb* t, Limb top, const Limb* n, int L, Limb* d) {
    Limb borrow = 0;
    for (int j = 0; j < L; ++j) {
        const u128 x = static_cast<u128>(t[j]) - n[j] - borrow;
        d[j] = static_cast<Limb>(x);
        borrow = static_cast<Limb>(x >> 64) & 1;
    }
    // Below n exactly when the subtraction borrows past the top limb.
    const Limb keep = 0 - (borrow & (top ^ 1));  // all ones: keep t
    for (int j = 0; j < L; ++j) {
        r[j] = (t[j] & keep) | (d[j] & ~keep);
    }
    for (int j = 0; j < L; ++j) {
        d[j] = 0;
    }
}

#if defined(__x86_64__)

bool HaveMulxAdx() {
    // CPUID leaf 7: EBX bit 8 is BMI2 (mulx), bit 19 ADX (adcx, adox). Asked directly: not every
    // compiler's feature query knows ADX.
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && ((b >> 8) & 1) && ((b >> 19) & 1);
    }();
    return has;
}

namespace {

// t[0..L-1] += a[0..L-1] * b; returns the carry limb. L is a multiple of 4, at least 4.
__attribute__((target("bmi2,adx"))) inline Limb MulAddRow(Limb* t, const Limb* a, Limb b, int L) {
    Limb h0, h1, lo;
    unsigned long count = static_cast<unsigned long>(L / 4);
    __asm__ __volatile__(
        "xorl %k[h0], %k[h0]\n\t"  // h0 = 0, and clears CF and OF
        "1:\n\t"
        "mulx 0(%[a]), %[lo], %[h1]\n\t"
        "adcx 0(%[t]), %[lo]\n\t"
        "adox %[h0], %[lo]\n\t"
        "movq %[lo], 0(%[t])\n\t"
        "mulx 8(%[a]), %[lo], %[h0]\n\t"
        "adcx 8(%[t]), %[lo]\n\t"
        "adox %[h1], %[lo]\n\t"
        "movq %[lo], 8(%[t])\n\t"
        "mulx 16(%[a]), %[lo], %[h1]\n\t"
        "adcx 16(%[t]), %[lo]\n\t"
        "adox %[h0], %[lo]\n\t"
        "movq %[lo], 16(%[t])\n\t"
        "mulx 24(%[a]), %[lo], %[h0]\n\t"
        "adcx 24(%[t]), %[lo]\n\t"
        "adox %[h1], %[lo]\n\t"
        "movq %[lo], 24(%[t])\n\t"
        "leaq 32(%[a]), %[a]\n\t"
        "leaq 32(%[t]), %[t]\n\t"
        "leaq -1(%[n]), %[n]\n\t"
        "jrcxz 2f\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "movl $0, %k[lo]\n\t"  // mov leaves the flags
        "adcx %[lo], %[h0]\n\t"
        "adox %[lo], %[h0]\n\t"
        : [a] "+r"(a), [t] "+r"(t), [n] "+c"(count), [h0] "=&r"(h0), [h1] "=&r"(h1), [lo] "=&r"(lo)
        : "d"(b)
        : "cc", "memory");
    return h0;
}

}  // namespace

__attribute__((target("bmi2,adx"))) void MontMulMulx(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb n0inv,
                                                     Limb* t, int L) {
    for (int j = 0; j < 2 * L + 2; ++j) {
        t[j] = 0;
    }
    // Before row i the value is t[i .. i+L] (t[i+L] at most 1) and t[i+L+1] is zero.
    for (int i = 0; i < L; ++i) {
        Limb* ti = t + i;
        u128 s = static_cast<u128>(ti[L]) + MulAddRow(ti, a, b[i], L);
        ti[L] = static_cast<Limb>(s);
        ti[L + 1] = static_cast<Limb>(s >> 64);
        const Limb m = ti[0] * n0inv;
        s = static_cast<u128>(ti[L]) + MulAddRow(ti, n, m, L);
        ti[L] = static_cast<Limb>(s);
        ti[L + 1] += static_cast<Limb>(s >> 64);
    }
    // The low half is all zero by now and serves as the subtraction's scratch.
    SubtractIfAtLeast(r, t + L, t[2 * L], n, L, t);
}

#else

bool HaveMulxAdx() { return false; }
void MontMulMulx(Limb*, const Limb*, const Limb*, const Limb*, Limb, Limb*, int) {}
void MontMul16Mulx(Limb*, const Limb*, const Limb*, const Limb*, Limb, Limb*) {}
void MontSqr16Mulx(Limb*, const Limb*, const Limb*, Limb, Limb*) {}

#endif

}  // namespace vr::lintk
