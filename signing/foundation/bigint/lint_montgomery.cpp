// Modular exponentiation, the hot path of every RSA operation, and the word-serial Montgomery product
// of the public interface (base 2^32). The exponentiation runs on the contexts of lint_montctx.h (64-bit
// limbs, or radix 2^52 on IFMA), walks the exponent with a fixed window, and keeps the 32-bit word layout
// of TLInt for inputs and the result.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_ifma.h"
#include "signing/foundation/bigint/lint_montctx.h"

namespace vr {

using lintk::BitLength;
using lintk::DWord;
using lintk::LimbsForBits;
using lintk::Mont52;
using lintk::Mont64;
using lintk::Word;

namespace {

using u64 = uint64_t;

std::atomic<bool> gForcePortable{false};
std::atomic<bool> gForceScalar{false};

}  // namespace

int lintk::UsedWords(PLInt a) {
    if (a->Length > kLIntMaxWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    return a->Length <= 0 ? 0 : lintk::Trimmed(a->Digits, a->Length);
}

bool lintk::UseMulx() { return HaveMulxAdx() && !gForceScalar.load(std::memory_order_relaxed); }

void lintk::StoreWords(PLInt R, const Word* w, int nw) {
    const int n = Trimmed(w, nw);
    const int old = std::clamp(R->Length, 0, kLIntMaxWords);
    const int len = std::max(n, 1);
    std::memcpy(R->Digits, w, sizeof(Word) * static_cast<std::size_t>(n));
    if (n == 0) {
        R->Digits[0] = 0;
    }
    if (old > len) {
        std::memset(R->Digits + len, 0, sizeof(Word) * static_cast<std::size_t>(old - len));
    }
    R->Length = len;
    R->Sign = true;
}

namespace {

using lintk::StoreWords;
using lintk::UseMulx;
int Used(PLInt a) { return lintk::UsedWords(a); }

// Moduli of at least this many bits use the IFMA kernel where the processor has it.
constexpr int kIfmaMinBits = 256;

bool UseIfma(int modulusBits) {
    return modulusBits >= kIfmaMinBits && LimbsForBits(modulusBits) <= lintk::kIfmaMaxLimbs &&
           !gForcePortable.load(std::memory_order_relaxed) && lintk::HaveIfma();
}

// The walk's view of one or two contexts: P exponentiations advance together, one element each.
struct Single64 {
    static constexpr int P = 1;
    Mont64& c;
    int Limbs() const { return c.L; }
    void Enter(int, u64* r, const Word* x, int nx) { c.Enter(r, x, nx); }
    void Mul(u64* const (&r)[1], const u64* const (&a)[1], const u64* const (&b)[1]) { c.Mul(r[0], a[0], b[0]); }
    void Sqr(u64* const (&r)[1], const u64* const (&a)[1]) { c.Sqr(r[0], a[0]); }
    void Leave(int, Word* w, const u64* x) { c.Leave(w, x); }
    void Wipe() { c.Wipe(); }
};

template <int kP>
struct Group52 {
    static constexpr int P = kP;
    const Mont52* c[kP];
    int Limbs() const { return c[0]->L; }
    void Enter(int k, u64* r, const Word* x, int nx) { c[k]->Enter(r, x, nx); }
    void Mul(u64* const (&r)[kP], const u64* const (&a)[kP], const u64* const (&b)[kP]) {
        if constexpr (kP == 1) {
            lintk::AlmostMontMul52(c[0]->Job(r[0], a[0], b[0]), c[0]->K, c[0]->vectors);
        } else {
            const lintk::AmmJob jobs[2] = {c[0]->Job(r[0], a[0], b[0]), c[1]->Job(r[1], a[1], b[1])};
            lintk::AlmostMontMul52Pair(jobs, c[0]->K, c[0]->vectors);
        }
    }
    void Sqr(u64* const (&r)[kP], const u64* const (&a)[kP]) { Mul(r, a, a); }
    void Leave(int k, Word* w, const u64* x) { c[k]->Leave(w, x); }
    void Wipe() {}
};

// dst := entry v of a table of `entries` entries of L limbs, reading every entry in full: which one is
// taken shows neither in a branch nor in an address (v comes from the secret exponent). Cloned for the
// wider vector units, where the selection runs several limbs per instruction.
__attribute__((target_clones("avx512f", "avx2", "default"))) void GatherEntry(u64* dst, const u64* table,
                                                                              std::size_t entries, std::size_t L,
                                                                              std::size_t v) {
    for (std::size_t j = 0; j < L; ++j) {
        dst[j] = 0;
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const u64 diff = static_cast<u64>(i ^ v);
        const u64 take = 0 - ((diff - 1) >> 63);  // all ones when i == v (diff is below 2^63)
        const u64* e = table + i * L;
        for (std::size_t j = 0; j < L; ++j) {
            dst[j] |= e[j] & take;
        }
    }
}

// The same for entries of 16 limbs (the 1024-bit halves of RSA-2048), the selection kept in registers
// rather than written back for every entry.
__attribute__((target_clones("avx512f", "avx2", "default"))) void GatherEntry16(u64* dst, const u64* table,
                                                                                std::size_t entries, std::size_t v) {
    u64 acc[16] = {};
    for (std::size_t i = 0; i < entries; ++i) {
        const u64 diff = static_cast<u64>(i ^ v);
        const u64 take = 0 - ((diff - 1) >> 63);
        const u64* e = table + i * 16;
        for (std::size_t j = 0; j < 16; ++j) {
            acc[j] |= e[j] & take;
        }
    }
    for (std::size_t j = 0; j < 16; ++j) {
        dst[j] = acc[j];
    }
}

#if defined(__x86_64__)
// The same for entries of 8C limbs (every radix-2^52 layout) on AVX-512, the selection kept in C
// registers of eight limbs across the entries: every entry is loaded in full and masked in a register.
// Taken where the processor has AVX-512F (asked of it directly: a build may stand in for the IFMA
// kernel with plain code, as the memory checker's does).
template <int C>
__attribute__((target("avx512f"))) void GatherEntryZmm(u64* dst, const u64* table, std::size_t entries, std::size_t v) {
    const __m512i want = _mm512_set1_epi64(static_cast<long long>(v));
    __m512i acc[C];
    for (int c = 0; c < C; ++c) {
        acc[c] = _mm512_setzero_si512();
    }
    for (std::size_t i = 0; i < entries; ++i) {
        const __mmask8 take = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(i)), want);
        const u64* e = table + i * 8 * C;
        for (int c = 0; c < C; ++c) {
            acc[c] = _mm512_or_si512(acc[c], _mm512_maskz_mov_epi64(take, _mm512_loadu_si512(e + 8 * c)));
        }
    }
    for (int c = 0; c < C; ++c) {
        _mm512_storeu_si512(dst + 8 * c, acc[c]);
    }
}

// Answers false for entry sizes it has no form for.
bool GatherEntryWide(u64* dst, const u64* table, std::size_t entries, std::size_t L, std::size_t v) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (L % 8 != 0 || !avx512) {
        return false;
    }
    switch (L / 8) {
    case 1: GatherEntryZmm<1>(dst, table, entries, v); return true;
    case 2: GatherEntryZmm<2>(dst, table, entries, v); return true;
    case 3: GatherEntryZmm<3>(dst, table, entries, v); return true;
    case 4: GatherEntryZmm<4>(dst, table, entries, v); return true;
    case 5: GatherEntryZmm<5>(dst, table, entries, v); return true;
    case 6: GatherEntryZmm<6>(dst, table, entries, v); return true;
    case 7: GatherEntryZmm<7>(dst, table, entries, v); return true;
    case 8: GatherEntryZmm<8>(dst, table, entries, v); return true;
    default: return false;
    }
}
#endif

int WindowBits(int exponentBits) {
    if (exponentBits <= 8) {
        return 1;
    }
    if (exponentBits <= 64) {
        return 3;
    }
    if (exponentBits <= 256) {
        return 4;
    }
    if (exponentBits <= 1024) {
        return 5;
    }
    return 6;
}

struct PowerJob {
    PLInt A;
    int na;
    PLInt E;
    int ne;
    Word* out;
};

// The fixed-window walk, in the group's Montgomery form, over `bits` bits of every exponent (the
// shorter ones read as padded with zero bits); job k's result goes to its out. Answers false when the
// callback canceled without RaiseOnCancel.
// With publicExponent (one job), the walk is square-and-multiply on the exponent's bits instead, with
// a product only for the one bits: for exponents that are no secret.
template <class Group>
bool WalkExponents(Group& g, const PowerJob (&jobs)[Group::P], int bits, const TSgMathProgressFunc& ProgressFunc,
                   void* Data, bool RaiseOnCancel, bool publicExponent = false) {
    constexpr int P = Group::P;
    const std::size_t L = static_cast<std::size_t>(g.Limbs());
    const int w = publicExponent ? 1 : WindowBits(bits);
    const std::size_t entries = std::size_t(1) << w;
    std::vector<u64> table(P * entries * L);
    std::vector<u64> xs(P * L);
    std::vector<u64> picked(P * L);  // the table entries taken for the current window
    auto entry = [&](int k, std::size_t i) {
        return table.data() + (static_cast<std::size_t>(k) * entries + i) * L;
    };
    u64* x[P];
    const u64* cx[P];
    for (int k = 0; k < P; ++k) {
        x[k] = xs.data() + static_cast<std::size_t>(k) * L;
        cx[k] = x[k];
    }
    auto cleanup = [&]() {
        lintk::SecureWipe(table.data(), table.size() * sizeof(u64));
        lintk::SecureWipe(xs.data(), xs.size() * sizeof(u64));
        lintk::SecureWipe(picked.data(), picked.size() * sizeof(u64));
        g.Wipe();
    };
    // dst := table entry v of job k, reading every entry (GatherEntry).
    auto gather = [&](int k, u64* dst, std::size_t v) {
#if defined(__x86_64__)
        if (GatherEntryWide(dst, entry(k, 0), entries, L, v)) {
            return;
        }
#endif
        if (L == 16) {
            GatherEntry16(dst, entry(k, 0), entries, v);
        } else {
            GatherEntry(dst, entry(k, 0), entries, L, v);
        }
    };
    auto windowValue = [&](int k, int lo, int count) {
        const PowerJob& j = jobs[k];
        std::size_t v = 0;
        for (int i = lo + count - 1; i >= lo; --i) {
            v = (v << 1) | (i / 32 < j.ne ? (j.E->Digits[i / 32] >> (i % 32)) & 1u : 0u);
        }
        return v;
    };
    // The callback is asked once for every exponent bit below the top one, as the bit is reached.
    auto ask = [&]() {
        if (ProgressFunc && !ProgressFunc(Data)) {
            if (RaiseOnCancel) {
                throw EVrMathException(kMathOperationCanceled);
            }
            return false;
        }
        return true;
    };

    try {
        const Word unit = 1;
        for (int k = 0; k < P; ++k) {
            g.Enter(k, entry(k, 0), &unit, 1);
            g.Enter(k, entry(k, 1), jobs[k].A->Digits, jobs[k].na);
        }
        for (std::size_t i = 2; i < entries; ++i) {
            u64* r[P];
            const u64* a[P];
            const u64* b[P];
            for (int k = 0; k < P; ++k) {
                r[k] = entry(k, i);
                a[k] = entry(k, i - 1);
                b[k] = entry(k, 1);
            }
            g.Mul(r, a, b);
        }
        const int windows = (bits + w - 1) / w;
        const int topBits = bits - (windows - 1) * w;
        for (int i = 1; i < topBits; ++i) {
            if (!ask()) {
                cleanup();
                return false;
            }
        }
        for (int k = 0; k < P; ++k) {
            gather(k, x[k], windowValue(k, (windows - 1) * w, topBits));
        }
        for (int win = windows - 2; win >= 0; --win) {
            for (int i = 0; i < w; ++i) {
                if (!ask()) {
                    cleanup();
                    return false;
                }
                g.Sqr(x, cx);
            }
            const u64* b[P];
            if (publicExponent) {
                if (windowValue(0, win, 1) == 0) {
                    continue;
                }
                b[0] = entry(0, 1);
            } else {
                for (int k = 0; k < P; ++k) {
                    u64* pk = picked.data() + static_cast<std::size_t>(k) * L;
                    gather(k, pk, windowValue(k, win * w, w));
                    b[k] = pk;
                }
            }
            g.Mul(x, cx, b);
        }
        for (int k = 0; k < P; ++k) {
            g.Leave(k, jobs[k].out, x[k]);
        }
    } catch (...) {
        cleanup();
        throw;
    }
    cleanup();
    return true;
}

}  // namespace

void LMMontgomeryMul(PLInt A, PLInt B, PLInt N, int32_t K, uint32_t M, PLInt& R) {
    if (K > kLIntMaxMontgomeryWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    if (Used(N) == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    Used(A);
    Used(B);
    K = std::max(K, 1);
    // Handbook of Applied Cryptography, algorithm 14.36, base 2^32.
    std::vector<Word> t(static_cast<std::size_t>(K) + 2, 0);
    const Word b0 = B->Digits[0];
    for (int i = 0; i < K; ++i) {
        const DWord ai = A->Digits[i];
        const Word u = static_cast<Word>((t[0] + ai * b0) * M);
        DWord c1 = 0;
        DWord c2 = 0;
        for (int j = 0; j < K; ++j) {
            const DWord p1 = ai * B->Digits[j] + t[static_cast<std::size_t>(j)] + (c1 & 0xFFFFFFFFull);
            c1 = (p1 >> 32);
            const DWord p2 = static_cast<DWord>(u) * N->Digits[j] + (p1 & 0xFFFFFFFFull) + c2;
            c2 = p2 >> 32;
            if (j > 0) {
                t[static_cast<std::size_t>(j - 1)] = static_cast<Word>(p2);
            }
        }
        const DWord s = static_cast<DWord>(t[static_cast<std::size_t>(K)]) + c1 + c2;
        t[static_cast<std::size_t>(K - 1)] = static_cast<Word>(s);
        t[static_cast<std::size_t>(K)] = t[static_cast<std::size_t>(K) + 1] + static_cast<Word>(s >> 32);
        t[static_cast<std::size_t>(K) + 1] = 0;
    }
    const int tn = lintk::Trimmed(t.data(), K + 1);
    if (lintk::Compare(t.data(), tn, N->Digits, lintk::Trimmed(N->Digits, K)) >= 0) {
        lintk::Sub(t.data(), t.data(), tn, N->Digits, lintk::Trimmed(N->Digits, K));
    }
    const int old = std::clamp(R->Length, 0, kLIntMaxWords);
    std::memcpy(R->Digits, t.data(), sizeof(Word) * static_cast<std::size_t>(K));
    if (old > K) {
        std::memset(R->Digits + K, 0, sizeof(Word) * static_cast<std::size_t>(old - K));
    }
    R->Length = K;
    R->Sign = true;
    lintk::SecureWipe(t.data(), t.size() * sizeof(Word));
}

namespace {

struct PowerArgs {
    int na, ne, nn;
    int bits;      // of the exponent
    int wordBits;  // of its words: a walk this long does not follow the secret top word
    int modulusBits;
};

PowerArgs CheckPowerArgs(PLInt A, PLInt E, PLInt N) {
    PowerArgs p{};
    p.na = Used(A);
    p.ne = Used(E);
    p.nn = Used(N);
    if (p.nn == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    if (p.nn > kLIntMaxMontgomeryWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    if ((N->Digits[0] & 1) == 0) {
        throw EVrMathException(kMathEvenModulus);
    }
    p.bits = BitLength(E->Digits, p.ne);
    p.wordBits = 32 * p.ne;
    p.modulusBits = BitLength(N->Digits, p.nn);
    return p;
}

// x^0 = 1 (0 when n is 1).
void StoreOneMod(PLInt N, int nn, PLInt R) {
    const Word unit = 1;
    const std::vector<Word> one = lintk::ReduceWords(&unit, 1, N->Digits, nn);
    StoreWords(R, one.data(), nn);
}

// Room for the result of either context: 2L words of 64-bit limbs, or the words of K 52-bit limbs.
using ResultWords = Word[kLIntMaxWords + 2];

}  // namespace

namespace {

// One exponentiation on the kernel the modulus and the processor call for; publicExponent takes the
// bit-by-bit walk.
void PowerOne(PLInt A, PLInt E, PLInt N, PLInt& R, const TSgMathProgressFunc& ProgressFunc, void* Data,
              bool RaiseOnCancel, bool publicExponent) {
    const PowerArgs p = CheckPowerArgs(A, E, N);
    if (p.ne == 0) {
        StoreOneMod(N, p.nn, R);
        return;
    }
    ResultWords out = {};
    const PowerJob jobs[1] = {{A, p.na, E, p.ne, out}};
    // A secret exponent is walked over all the bits of its words (leading zero windows cost squares
    // only), unless the caller's callback counts its bits.
    const int bits = publicExponent || ProgressFunc ? p.bits : p.wordBits;
    bool done = false;
    if (UseIfma(p.modulusBits)) {
        const Mont52 ctx(N->Digits, p.nn, Mont52::LimbsFor(N->Digits, p.nn), !publicExponent);
        Group52<1> g{{&ctx}};
        done = WalkExponents(g, jobs, bits, ProgressFunc, Data, RaiseOnCancel, publicExponent);
    } else {
        // A public exponent comes with a public modulus (verification, encryption).
        Mont64 ctx(N->Digits, p.nn, UseMulx(), publicExponent ? lintk::MontSecrecy::kNone : lintk::MontSecrecy::kAll);
        Single64 g{ctx};
        done = WalkExponents(g, jobs, bits, ProgressFunc, Data, RaiseOnCancel, publicExponent);
    }
    if (done) {
        StoreWords(R, out, p.nn);
    }
    lintk::SecureWipe(out, sizeof(out));
}

}  // namespace

void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, const TSgMathProgressFunc& ProgressFunc, void* Data,
                bool RaiseOnCancel) {
    PowerOne(A, E, N, R, ProgressFunc, Data, RaiseOnCancel, false);
}

void LMModPowerPublic(PLInt A, PLInt E, PLInt N, PLInt& R) { PowerOne(A, E, N, R, nullptr, nullptr, false, true); }

void TLMModMulContext::PowerPublic(PLInt A, PLInt E, PLInt& R) const {
    const PowerArgs p = CheckPowerArgs(A, E, FN);
    if (p.ne == 0) {
        StoreOneMod(FN, p.nn, R);
        return;
    }
    ResultWords out = {};
    const PowerJob jobs[1] = {{A, p.na, E, p.ne, out}};
    if (UseIfma(p.modulusBits)) {
        // The context of a public modulus, as LMModPowerPublic builds it; the walk only reads it.
        const Mont52& ctx = FContexts->ifma.Get(
            [&] { return std::make_unique<Mont52>(FN->Digits, p.nn, Mont52::LimbsFor(FN->Digits, p.nn), false); });
        Group52<1> g{{&ctx}};
        WalkExponents(g, jobs, p.bits, nullptr, nullptr, false, true);
    } else {
        // The walk runs on a copy (its own scratch); the kept context is only read. It is the one the
        // products use (values kept secret), which gives the same results as a public one.
        const bool mulx = UseMulx();
        Mont64 ctx(FContexts->scalar[mulx ? 1 : 0].Get(
            [&] { return lintk::KeptMont64(FN->Digits, p.nn, mulx, lintk::MontSecrecy::kValues); }));
        Single64 g{ctx};
        WalkExponents(g, jobs, p.bits, nullptr, nullptr, false, true);
    }
    StoreWords(R, out, p.nn);
    lintk::SecureWipe(out, sizeof(out));
}

void LMModPowerPair(PLInt A1, PLInt E1, PLInt N1, PLInt& R1, PLInt A2, PLInt E2, PLInt N2, PLInt& R2) {
    const PowerArgs p1 = CheckPowerArgs(A1, E1, N1);
    const PowerArgs p2 = CheckPowerArgs(A2, E2, N2);
    const int k1 = Mont52::LimbsFor(N1->Digits, p1.nn);
    const int k2 = Mont52::LimbsFor(N2->Digits, p2.nn);
    // Side by side only where both moduli fill the same registers; R = 2^(52K) of the larger serves both.
    if (p1.ne == 0 || p2.ne == 0 || !UseIfma(p1.modulusBits) || !UseIfma(p2.modulusBits) ||
        lintk::IfmaVectors(k1) != lintk::IfmaVectors(k2)) {
        LMModPower(A1, E1, N1, R1);
        LMModPower(A2, E2, N2, R2);
        return;
    }
    const int K = std::max(k1, k2);
    ResultWords out1 = {}, out2 = {};
    const Mont52 c1(N1->Digits, p1.nn, K);
    const Mont52 c2(N2->Digits, p2.nn, K);
    Group52<2> g{{&c1, &c2}};
    const PowerJob jobs[2] = {{A1, p1.na, E1, p1.ne, out1}, {A2, p2.na, E2, p2.ne, out2}};
    WalkExponents(g, jobs, std::max(p1.wordBits, p2.wordBits), nullptr, nullptr, false);
    StoreWords(R1, out1, p1.nn);
    StoreWords(R2, out2, p2.nn);
    lintk::SecureWipe(out1, sizeof(out1));
    lintk::SecureWipe(out2, sizeof(out2));
}

void TLMCRTContexts::PowerPair(PLInt A, PLInt DP, PLInt DQ, PLInt& R1, PLInt& R2) const {
    const PowerArgs p1 = CheckPowerArgs(A, DP, FP);
    const PowerArgs p2 = CheckPowerArgs(A, DQ, FQ);
    const int k1 = Mont52::LimbsFor(FP->Digits, p1.nn);
    const int k2 = Mont52::LimbsFor(FQ->Digits, p2.nn);
    const bool ifma1 = UseIfma(p1.modulusBits), ifma2 = UseIfma(p2.modulusBits);
    const bool pairIfma = ifma1 && ifma2 && lintk::IfmaVectors(k1) == lintk::IfmaVectors(k2);
    // The mixed cases (one prime on IFMA, the other not; an exponent of 0) are no key worth keeping for.
    if (p1.ne == 0 || p2.ne == 0 || (!pairIfma && (ifma1 || ifma2))) {
        LMModPowerPair(A, DP, FP, R1, A, DQ, FQ, R2);
        return;
    }
    ResultWords out1 = {}, out2 = {};
    const PowerJob job1[1] = {{A, p1.na, DP, p1.ne, out1}};
    const PowerJob job2[1] = {{A, p2.na, DQ, p2.ne, out2}};
    if (pairIfma) {
        const int K = std::max(k1, k2);
        const Mont52& c1 = FContexts->ifmaP.Get([&] { return std::make_unique<Mont52>(FP->Digits, p1.nn, K); });
        const Mont52& c2 = FContexts->ifmaQ.Get([&] { return std::make_unique<Mont52>(FQ->Digits, p2.nn, K); });
        Group52<2> g{{&c1, &c2}};
        const PowerJob jobs[2] = {job1[0], job2[0]};
        WalkExponents(g, jobs, std::max(p1.wordBits, p2.wordBits), nullptr, nullptr, false);
    } else {
        // Each call walks on copies (their own scratch); the kept contexts are only read.
        const bool mulx = UseMulx();
        Mont64 c1(FContexts->p[mulx ? 1 : 0].Get([&] { return lintk::KeptMont64(FP->Digits, p1.nn, mulx); }));
        Mont64 c2(FContexts->q[mulx ? 1 : 0].Get([&] { return lintk::KeptMont64(FQ->Digits, p2.nn, mulx); }));
        Single64 g1{c1}, g2{c2};
        WalkExponents(g1, job1, p1.wordBits, nullptr, nullptr, false);
        WalkExponents(g2, job2, p2.wordBits, nullptr, nullptr, false);
    }
    StoreWords(R1, out1, p1.nn);
    StoreWords(R2, out2, p2.nn);
    lintk::SecureWipe(out1, sizeof(out1));
    lintk::SecureWipe(out2, sizeof(out2));
}

void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, bool RaiseOnCancel, void* /*Thread*/,
                const TSgMathProgressFunc& ProgressFunc, void* Data) {
    LMModPower(A, E, N, R, ProgressFunc, Data, RaiseOnCancel);
}

const char* LMModPowerProvider(int32_t ModulusBits) {
    return UseIfma(ModulusBits) ? "avx512-ifma" : UseMulx() ? "x86-mulx-adx" : "portable";
}

void LMModPowerForcePortable(bool Force) { gForcePortable.store(Force, std::memory_order_relaxed); }

void LMModPowerForceScalar(bool Force) { gForceScalar.store(Force, std::memory_order_relaxed); }

}  // namespace vr