// Montgomery product and square on exactly 16 limbs (1024-bit moduli: each half of an RSA-2048 private
// operation), fully unrolled. Both first form the whole 32-limb product and then reduce it in 16 rows,
// so the square can use its own product: each cross product a[i] * a[j], i < j, once, then one pass
// that doubles them and adds the squares a[i]^2. Every row is one straight pass of mulx with the low
// halves on the carry-flag chain (adcx) and the high halves on the overflow-flag chain (adox); no
// branch and no address depends on the values.
#include "signing/foundation/bigint/lint_mulx.h"

#if defined(__x86_64__)

namespace vr::lintk {

namespace {

using u128 = unsigned __int128;

// One step of a row: t[k] += a[k] * b plus the high half of the step before (the "h" registers
// alternate so two steps are in flight).
#define VX_STEP(off, hiNew, hiOld)        \
    "mulx " off "(%[a]), %[lo], %[" hiNew \
    "]\n\t"                               \
    "adcx " off                           \
    "(%[t]), %[lo]\n\t"                   \
    "adox %[" hiOld                       \
    "], %[lo]\n\t"                        \
    "movq %[lo], " off "(%[t])\n\t"
#define VX_E(off) VX_STEP(off, "h1", "h0")
#define VX_O(off) VX_STEP(off, "h0", "h1")

#define VX_STEPS_1 VX_E("0")
#define VX_STEPS_2 VX_STEPS_1 VX_O("8")
#define VX_STEPS_3 VX_STEPS_2 VX_E("16")
#define VX_STEPS_4 VX_STEPS_3 VX_O("24")
#define VX_STEPS_5 VX_STEPS_4 VX_E("32")
#define VX_STEPS_6 VX_STEPS_5 VX_O("40")
#define VX_STEPS_7 VX_STEPS_6 VX_E("48")
#define VX_STEPS_8 VX_STEPS_7 VX_O("56")
#define VX_STEPS_9 VX_STEPS_8 VX_E("64")
#define VX_STEPS_10 VX_STEPS_9 VX_O("72")
#define VX_STEPS_11 VX_STEPS_10 VX_E("80")
#define VX_STEPS_12 VX_STEPS_11 VX_O("88")
#define VX_STEPS_13 VX_STEPS_12 VX_E("96")
#define VX_STEPS_14 VX_STEPS_13 VX_O("104")
#define VX_STEPS_15 VX_STEPS_14 VX_E("112")
#define VX_STEPS_16 VX_STEPS_15 VX_O("120")

// t[0..K-1] += a[0..K-1] * b; answers the carry limb (which cannot overflow: the sum is below 2^(64(K+1))).
template <int K>
Limb Row(Limb* t, const Limb* a, Limb b);

// The last step's high half is h1 after an odd count of steps, h0 after an even one; both flag chains
// end in it.
#define VX_ROW(K, hiLast)                                                                                    \
    template <>                                                                                              \
    __attribute__((target("bmi2,adx"), always_inline)) inline Limb Row<K>(Limb * t, const Limb* a, Limb b) { \
        Limb h0, h1, lo;                                                                                     \
        __asm__ __volatile__("xorl %k[h0], %k[h0]\n\t" VX_STEPS_##K                                          \
                             "movl $0, %k[lo]\n\t"                                                           \
                             "adcx %[lo], %[" #hiLast                                                        \
                             "]\n\t"                                                                         \
                             "adox %[lo], %[" #hiLast "]\n\t"                                                \
                             : [h0] "=&r"(h0), [h1] "=&r"(h1), [lo] "=&r"(lo)                                \
                             : [a] "r"(a), [t] "r"(t), "d"(b)                                                \
                             : "cc", "memory");                                                              \
        return hiLast;                                                                                       \
    }

VX_ROW(1, h1)
VX_ROW(2, h0)
VX_ROW(3, h1)
VX_ROW(4, h0)
VX_ROW(5, h1)
VX_ROW(6, h0)
VX_ROW(7, h1)
VX_ROW(8, h0)
VX_ROW(9, h1)
VX_ROW(10, h0)
VX_ROW(11, h1)
VX_ROW(12, h0)
VX_ROW(13, h1)
VX_ROW(14, h0)
VX_ROW(15, h1)
VX_ROW(16, h0)

// The cross products: row i adds a[i+1..15] * a[i] at t[2i+1]; its carry limb lands at t[i+16], a limb
// no earlier row has reached.
template <int I>
__attribute__((target("bmi2,adx"), always_inline)) inline void CrossRows(Limb* t, const Limb* a) {
    if constexpr (I < 15) {
        t[16 + I] = Row<15 - I>(t + 2 * I + 1, a + I + 1, a[I]);
        CrossRows<I + 1>(t, a);
    }
}

// t[2k], t[2k+1] := 2 * (t[2k], t[2k+1]) + a[k]^2 with the carries: doubling on the carry flag, the
// squares on the overflow flag. The result a^2 fits 32 limbs, so both chains end clear.
#define VX_DIAG(oa, o0, o1)        \
    "movq " oa                     \
    "(%[a]), %%rdx\n\t"            \
    "mulx %%rdx, %[lo], %[hi]\n\t" \
    "movq " o0                     \
    "(%[t]), %[x0]\n\t"            \
    "movq " o1                     \
    "(%[t]), %[x1]\n\t"            \
    "adcx %[x0], %[x0]\n\t"        \
    "adcx %[x1], %[x1]\n\t"        \
    "adox %[lo], %[x0]\n\t"        \
    "adox %[hi], %[x1]\n\t"        \
    "movq %[x0], " o0              \
    "(%[t])\n\t"                   \
    "movq %[x1], " o1 "(%[t])\n\t"

__attribute__((target("bmi2,adx"))) inline void DoubleAddSquares(Limb* t, const Limb* a) {
    Limb lo, hi, x0, x1;
    __asm__ __volatile__(
        "xorl %k[lo], %k[lo]\n\t" VX_DIAG("0", "0", "8") VX_DIAG("8", "16", "24") VX_DIAG("16", "32", "40")
            VX_DIAG("24", "48", "56") VX_DIAG("32", "64", "72") VX_DIAG("40", "80", "88") VX_DIAG("48", "96", "104")
                VX_DIAG("56", "112", "120") VX_DIAG("64", "128", "136") VX_DIAG("72", "144", "152")
                    VX_DIAG("80", "160", "168") VX_DIAG("88", "176", "184") VX_DIAG("96", "192", "200")
                        VX_DIAG("104", "208", "216") VX_DIAG("112", "224", "232") VX_DIAG("120", "240", "248")
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [x0] "=&r"(x0), [x1] "=&r"(x1)
        : [a] "r"(a), [t] "r"(t)
        : "rdx", "cc", "memory");
}

// r := u - n when top:u >= n, else u (16 limbs, top 0 or 1, top:u below 2n), selected with cmov; d is
// scratch for the difference.
#define VX_SUB(o, op)                     \
    "movq " o "(%[u]), %[x]\n\t" op " " o \
    "(%[n]), %[x]\n\t"                    \
    "movq %[x], " o "(%[d])\n\t"
#define VX_PICK(o)     \
    "movq " o          \
    "(%[d]), %[x]\n\t" \
    "cmovcq " o        \
    "(%[u]), %[x]\n\t" \
    "movq %[x], " o "(%[r])\n\t"

inline void FinalSubtract16(Limb* r, const Limb* u, Limb top, const Limb* n, Limb* d) {
    Limb x;
    __asm__ __volatile__(VX_SUB("0", "subq") VX_SUB("8", "sbbq") VX_SUB("16", "sbbq") VX_SUB("24", "sbbq")
                             VX_SUB("32", "sbbq") VX_SUB("40", "sbbq") VX_SUB("48", "sbbq") VX_SUB("56", "sbbq") VX_SUB(
                                 "64", "sbbq") VX_SUB("72", "sbbq") VX_SUB("80", "sbbq") VX_SUB("88", "sbbq")
                                 VX_SUB("96", "sbbq") VX_SUB("104", "sbbq") VX_SUB("112", "sbbq") VX_SUB("120", "sbbq")
                         // The borrow out of the top limb: set exactly when top:u is below n, and u is kept.
                         "sbbq $0, %[top]\n\t" VX_PICK("0") VX_PICK("8") VX_PICK("16") VX_PICK("24") VX_PICK("32")
                             VX_PICK("40") VX_PICK("48") VX_PICK("56") VX_PICK("64") VX_PICK("72") VX_PICK("80")
                                 VX_PICK("88") VX_PICK("96") VX_PICK("104") VX_PICK("112") VX_PICK("120")
                         : [x] "=&r"(x), [top] "+r"(top)
                         : [u] "r"(u), [n] "r"(n), [d] "r"(d), [r] "r"(r)
                         : "cc", "memory");
}

// r := t * 2^-1024 mod n for the 32-limb t below n * 2^1024: row i adds m * n with m clearing t[i];
// the carry past t[i+16] is kept in c for the next row.
__attribute__((target("bmi2,adx"), always_inline)) inline void Reduce16(Limb* r, Limb* t, const Limb* n, Limb n0inv) {
    Limb c = 0;
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const Limb m = t[i] * n0inv;
        const u128 s = static_cast<u128>(t[i + 16]) + Row<16>(t + i, n, m) + c;
        t[i + 16] = static_cast<Limb>(s);
        c = static_cast<Limb>(s >> 64);
    }
    // The low half is all zero now and holds the difference.
    FinalSubtract16(r, t + 16, c, n, t);
}

}  // namespace

__attribute__((target("bmi2,adx"))) void MontMul16Mulx(Limb* r, const Limb* a, const Limb* b, const Limb* n, Limb n0inv,
                                                       Limb* t) {
    for (int j = 0; j < 16; ++j) {
        t[j] = 0;
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        t[i + 16] = Row<16>(t + i, a, b[i]);
    }
    Reduce16(r, t, n, n0inv);
}

__attribute__((target("bmi2,adx"))) void MontSqr16Mulx(Limb* r, const Limb* a, const Limb* n, Limb n0inv, Limb* t) {
    for (int j = 0; j < 16; ++j) {
        t[j] = 0;
    }
    t[31] = 0;
    CrossRows<0>(t, a);
    DoubleAddSquares(t, a);
    Reduce16(r, t, n, n0inv);
}

}  // namespace vr::lintk

#endif
