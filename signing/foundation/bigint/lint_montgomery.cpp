// Montgomery arithmetic: the word-serial Montgomery product of the public interface (base 2^32),
// modular exponentiation, the hot path of every RSA operation, and the recombination of its two CRT
// halves. The exponentiation works internally on 64-bit limbs (the kernels of lint_portable.h and
// lint_mulx*.cpp) or in radix 2^52 (lint_ifma.cpp), walks the exponent with a fixed window, and keeps
// the 32-bit word layout of TLInt for inputs and the result. For a secret modulus R^2 mod n and the
// base's entry take no division, whose steps would follow the modulus.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_ifma.h"
#include "signing/foundation/bigint/lint_internal.h"
#include "signing/foundation/bigint/lint_mulx.h"
#include "signing/foundation/bigint/lint_portable.h"

namespace vr {

using lintk::DWord;
using lintk::Word;

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

int Used(PLInt a) {
    if (a->Length > kLIntMaxWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    return a->Length <= 0 ? 0 : lintk::Trimmed(a->Digits, a->Length);
}

using lintk::portable::FinalSubtract;
using lintk::portable::MontMul;
using lintk::portable::MontSqr;

// x mod n as nn words (zero above its length).
std::vector<Word> ReduceWords(const Word* x, int nx, const Word* n, int nn) {
    std::vector<Word> r(static_cast<std::size_t>(nn), 0);
    std::vector<Word> work(static_cast<std::size_t>(std::max(nx, 1) + nn + 1));
    int rn = 0;
    lintk::DivMod(nullptr, nullptr, r.data(), &rn, x, std::max(nx, 1), n, nn, work.data());
    lintk::SecureWipe(work.data(), work.size() * sizeof(Word));
    return r;
}

// 2^bits mod n as nn words.
std::vector<Word> PowerOfTwoMod(int bits, const Word* n, int nn) {
    std::vector<Word> pow2(static_cast<std::size_t>(bits / 32) + 1, 0);
    pow2.back() = Word(1) << (bits % 32);
    return ReduceWords(pow2.data(), static_cast<int>(pow2.size()), n, nn);
}

// Bits [pos, pos + count) of a word array of nw words, count <= 64.
u64 BitsAt(const Word* w, int nw, int pos, int count) {
    u64 v = 0;
    for (int k = 0; k < count;) {
        const int i = (pos + k) / 32;
        const int off = (pos + k) % 32;
        const int take = std::min(32 - off, count - k);
        const u64 part = i < nw ? (static_cast<u64>(w[i]) >> off) & ((u64(1) << take) - 1) : 0;
        v |= part << k;
        k += take;
    }
    return v;
}

// Ors the count low bits of v into a zeroed word array at bit pos.
void PutBits(Word* w, int pos, u64 v, int count) {
    for (int k = 0; k < count;) {
        const int off = (pos + k) % 32;
        const int take = std::min(32 - off, count - k);
        w[(pos + k) / 32] |= static_cast<Word>((v >> k) & ((u64(1) << take) - 1)) << off;
        k += take;
    }
}

// -n0^-1 mod 2^64 for an odd n0, by Newton's iteration (each step doubles the correct low bits).
u64 NegInverse(u64 n0) {
    u64 inv = n0;
    for (int i = 0; i < 6; ++i) {
        inv *= 2 - n0 * inv;
    }
    return 0 - inv;
}

// Montgomery context over L 64-bit limbs (R = 2^(64L)); every product is reduced below n. With mulx
// the limb count is rounded up to the kernel's step of four (R grows with it; n stays the same).
class Mont64 {
public:
    static int LimbsFor(int nn, bool mulx) {
        const int l = (nn + 1) / 2;
        return mulx ? std::max(4, (l + 3) / 4 * 4) : l;
    }

    // secretModulus: R^2 and the entry of the base take no step that follows n's value (a little
    // slower than dividing, which a public modulus may take).
    Mont64(const Word* n, int nn, bool mulx, bool secretModulus = true)
        : L(LimbsFor(nn, mulx)),
          n_(static_cast<std::size_t>(L)),
          t_(static_cast<std::size_t>(2 * L + 2)),
          nw_(n),
          nn_(nn),
          mulx_(mulx),
          secret_(secretModulus) {
        for (int i = 0; i < L; ++i) {
            n_[static_cast<std::size_t>(i)] = Limb(n, nn, i);
        }
        n0inv_ = NegInverse(n_[0]);
        switch (L) {
            case 8: Bind<8>(); break;
            case 16: Bind<16>(); break;
            case 24: Bind<24>(); break;
            case 32: Bind<32>(); break;
            case 48: Bind<48>(); break;
            case 64: Bind<64>(); break;
            default: Bind<0>(); break;
        }
        if (secret_) {
            SquareOfR();
        } else {
            const std::vector<Word> r2 = PowerOfTwoMod(128 * L, n, nn);
            r2_ = FromWords(r2.data(), nn);
        }
    }

    static u64 Limb(const Word* w, int nw, int i) {
        const u64 lo = 2 * i < nw ? w[2 * i] : 0;
        const u64 hi = 2 * i + 1 < nw ? w[2 * i + 1] : 0;
        return lo | (hi << 32);
    }

    // r := (x mod n) * R mod n for x of nx words. Below R^2 (any base of an RSA half), x = hi R + lo
    // enters as lo R + hi R^2, two products and a sum, none of whose steps follow n or x; larger ones
    // are divided first.
    void Enter(u64* r, const Word* x, int nx) {
        const std::size_t l = static_cast<std::size_t>(L);
        if (secret_ && nx <= 4 * L) {
            std::vector<u64> lo(l), hi(l), s(l);
            for (int i = 0; i < L; ++i) {
                lo[static_cast<std::size_t>(i)] = Limb(x, nx, i);
                hi[static_cast<std::size_t>(i)] = Limb(x, nx, L + i);
            }
            Mul(lo.data(), lo.data(), r2_.data());
            Mul(hi.data(), hi.data(), r3_.data());
            u64 carry = 0;
            for (std::size_t i = 0; i < l; ++i) {
                const u128 sum = static_cast<u128>(lo[i]) + hi[i] + carry;
                s[i] = static_cast<u64>(sum);
                carry = static_cast<u64>(sum >> 64);
            }
            FinalSubtract(r, s.data(), carry, n_.data(), L, lo.data());
            lintk::SecureWipe(hi.data(), l * sizeof(u64));
            lintk::SecureWipe(s.data(), l * sizeof(u64));
            return;
        }
        std::vector<Word> xr = ReduceWords(x, nx, nw_, nn_);
        std::vector<u64> a = FromWords(xr.data(), nn_);
        Mul(r, a.data(), r2_.data());
        lintk::SecureWipe(xr.data(), xr.size() * sizeof(Word));
        lintk::SecureWipe(a.data(), a.size() * sizeof(u64));
    }
    // w (2L words) := x / R mod n.
    void Leave(Word* w, const u64* x) {
        std::vector<u64> one(static_cast<std::size_t>(L), 0), y(static_cast<std::size_t>(L));
        one[0] = 1;
        Mul(y.data(), x, one.data());
        for (int i = 0; i < L; ++i) {
            w[2 * i] = static_cast<Word>(y[static_cast<std::size_t>(i)]);
            w[2 * i + 1] = static_cast<Word>(y[static_cast<std::size_t>(i)] >> 32);
        }
        lintk::SecureWipe(y.data(), y.size() * sizeof(u64));
    }

    // r := a * b / R mod n; a, b < n; r may alias a or b.
    void Mul(u64* r, const u64* a, const u64* b) {
        if (mulx_ && L == 16) {
            lintk::MontMul16Mulx(r, a, b, n_.data(), n0inv_, t_.data());
        } else if (mulx_) {
            lintk::MontMulMulx(r, a, b, n_.data(), n0inv_, t_.data(), L);
        } else {
            mul_(r, a, b, n_.data(), n0inv_, t_.data(), L);
        }
    }
    // r := a * a / R mod n; r may alias a.
    void Sqr(u64* r, const u64* a) {
        if (mulx_ && L == 16) {
            lintk::MontSqr16Mulx(r, a, n_.data(), n0inv_, t_.data());
        } else if (mulx_) {
            lintk::MontMulMulx(r, a, a, n_.data(), n0inv_, t_.data(), L);
        } else {
            sqr_(r, a, n_.data(), n0inv_, t_.data(), L);
        }
    }

    void Wipe() { lintk::SecureWipe(t_.data(), t_.size() * sizeof(u64)); }

    const int L;  // limbs of an element

private:
    template <int kL>
    void Bind() {
        mul_ = &MontMul<kL>;
        sqr_ = &MontSqr<kL>;
    }
    // R^2 and R^3 mod n without a division, whose steps would follow the modulus (a secret prime in
    // RSA): 2^(bits-1) < n doubled, each time less n where it reaches it, up to 2R mod n, the
    // Montgomery form of 2; that raised to the power 64L (public) is the form of 2^(64L), R^2 mod n.
    void SquareOfR() {
        const std::size_t l = static_cast<std::size_t>(L);
        r2_.assign(l, 0);
        r3_.assign(l, 0);
        int top = nn_ - 1;
        while (top > 0 && nw_[top] == 0) {
            --top;
        }
        const int bits = top * 32 + (32 - __builtin_clz(nw_[top]));  // the modulus's length is public
        if (bits <= 1) {
            return;  // n = 1: every residue is 0
        }
        std::vector<u64> two(l, 0), scratch(l);
        two[static_cast<std::size_t>((bits - 1) / 64)] = u64(1) << ((bits - 1) % 64);
        for (int i = 0; i < 64 * L - bits + 2; ++i) {
            const u64 carry = two[l - 1] >> 63;
            for (std::size_t j = l - 1; j > 0; --j) {
                two[j] = (two[j] << 1) | (two[j - 1] >> 63);
            }
            two[0] <<= 1;
            FinalSubtract(two.data(), two.data(), carry, n_.data(), L, scratch.data());
        }
        const unsigned e = 64u * static_cast<unsigned>(L);
        r2_ = two;
        for (int b = 30 - __builtin_clz(e); b >= 0; --b) {
            Sqr(r2_.data(), r2_.data());
            if ((e >> b) & 1u) {
                Mul(r2_.data(), r2_.data(), two.data());
            }
        }
        Mul(r3_.data(), r2_.data(), r2_.data());
    }
    std::vector<u64> FromWords(const Word* w, int nw) const {
        std::vector<u64> v(static_cast<std::size_t>(L));
        for (int i = 0; i < L; ++i) {
            v[static_cast<std::size_t>(i)] = Limb(w, nw, i);
        }
        return v;
    }

    std::vector<u64> n_;
    std::vector<u64> t_;
    std::vector<u64> r2_;
    std::vector<u64> r3_;
    const Word* nw_;
    int nn_;
    bool mulx_;
    bool secret_;
    u64 n0inv_ = 0;
    void (*mul_)(u64*, const u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
    void (*sqr_)(u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
};

std::atomic<bool> gForcePortable{false};
std::atomic<bool> gForceScalar{false};

bool UseMulx() { return lintk::HaveMulxAdx() && !gForceScalar.load(std::memory_order_relaxed); }

// Moduli of at least this many bits use the IFMA kernel where the processor has it.
constexpr int kIfmaMinBits = 256;

int BitLength(const Word* w, int nw) {
    return nw == 0 ? 0 : (nw - 1) * 32 + (32 - __builtin_clz(w[nw - 1]));
}

// The fewest 52-bit limbs with R = 2^(52K) > 4n.
int LimbsForBits(int modulusBits) {
    return (modulusBits + 2 + 51) / 52;
}

bool UseIfma(int modulusBits) {
    return modulusBits >= kIfmaMinBits && LimbsForBits(modulusBits) <= lintk::kIfmaMaxLimbs &&
           !gForcePortable.load(std::memory_order_relaxed) && lintk::HaveIfma();
}

// Montgomery context in radix 2^52 over K limbs (R = 2^(52K) > 4n), elements padded to L = 8 * vectors
// limbs. Products stay below 2n; Leave brings the value below n.
class Mont52 {
public:
    // The fewest limbs for n.
    static int LimbsFor(const Word* n, int nn) { return LimbsForBits(BitLength(n, nn)); }

    Mont52(const Word* n, int nn, int limbs)
        : K(limbs), vectors(lintk::IfmaVectors(K)), L(8 * vectors), nw_(n), nn_(nn) {
        n_ = FromWords(n, nn);
        k0_ = NegInverse(n_[0]) & kMask52;
        const std::vector<Word> r2 = PowerOfTwoMod(104 * K, n, nn);
        r2_ = FromWords(r2.data(), nn);
    }

    lintk::AmmJob Job(u64* r, const u64* a, const u64* b) const { return {r, a, b, n_.data(), k0_}; }

    // r := (x mod n) * R mod n (below 2n) for x of nx words.
    void Enter(u64* r, const Word* x, int nx) const {
        std::vector<Word> xr = ReduceWords(x, nx, nw_, nn_);
        std::vector<u64> a = FromWords(xr.data(), nn_);
        lintk::AlmostMontMul52(Job(r, a.data(), r2_.data()), K, vectors);
        lintk::SecureWipe(xr.data(), xr.size() * sizeof(Word));
        lintk::SecureWipe(a.data(), a.size() * sizeof(u64));
    }
    // w (WordsOfLimbs() words) := x / R mod n, below n.
    void Leave(Word* w, const u64* x) const {
        std::vector<u64> one(static_cast<std::size_t>(L), 0), y(static_cast<std::size_t>(L));
        one[0] = 1;
        lintk::AlmostMontMul52(Job(y.data(), x, one.data()), K, vectors);  // at most n: n itself for x = 0 mod n
        const int nw = WordsOfLimbs();
        std::fill(w, w + nw, 0);
        for (int j = 0; j < K; ++j) {
            PutBits(w, 52 * j, y[static_cast<std::size_t>(j)], 52);
        }
        // w is at most n: subtract n once, keeping w where that borrows, with no branch on the value.
        Word borrow = 0;
        std::vector<Word> d(static_cast<std::size_t>(nw));
        for (int j = 0; j < nw; ++j) {
            const u64 x = static_cast<u64>(w[j]) - (j < nn_ ? nw_[j] : 0) - borrow;
            d[static_cast<std::size_t>(j)] = static_cast<Word>(x);
            borrow = static_cast<Word>(x >> 32) & 1;
        }
        const Word keep = 0 - borrow;
        for (int j = 0; j < nw; ++j) {
            w[j] = (w[j] & keep) | (d[static_cast<std::size_t>(j)] & ~keep);
        }
        lintk::SecureWipe(d.data(), d.size() * sizeof(Word));
        lintk::SecureWipe(y.data(), y.size() * sizeof(u64));
    }
    int WordsOfLimbs() const { return (52 * K + 31) / 32; }

    const int K;
    const int vectors;
    const int L;  // limbs of an element

private:
    static constexpr u64 kMask52 = (u64(1) << 52) - 1;
    std::vector<u64> FromWords(const Word* w, int nw) const {
        std::vector<u64> v(static_cast<std::size_t>(L), 0);
        for (int j = 0; j < K; ++j) {
            v[static_cast<std::size_t>(j)] = BitsAt(w, nw, 52 * j, 52);
        }
        return v;
    }

    std::vector<u64> n_;
    std::vector<u64> r2_;
    const Word* nw_;
    int nn_;
    u64 k0_ = 0;
};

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

void StoreWords(PLInt R, const Word* w, int nw) {
    const int n = lintk::Trimmed(w, nw);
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
    auto entry = [&](int k, std::size_t i) { return table.data() + (static_cast<std::size_t>(k) * entries + i) * L; };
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
    int bits;          // of the exponent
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
    p.modulusBits = BitLength(N->Digits, p.nn);
    return p;
}

// x^0 = 1 (0 when n is 1).
void StoreOneMod(PLInt N, int nn, PLInt R) {
    const Word unit = 1;
    const std::vector<Word> one = ReduceWords(&unit, 1, N->Digits, nn);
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
    if (p.bits == 0) {
        StoreOneMod(N, p.nn, R);
        return;
    }
    ResultWords out = {};
    const PowerJob jobs[1] = {{A, p.na, E, p.ne, out}};
    bool done = false;
    if (UseIfma(p.modulusBits)) {
        const Mont52 ctx(N->Digits, p.nn, Mont52::LimbsFor(N->Digits, p.nn));
        Group52<1> g{{&ctx}};
        done = WalkExponents(g, jobs, p.bits, ProgressFunc, Data, RaiseOnCancel, publicExponent);
    } else {
        // A public exponent comes with a public modulus (verification, encryption).
        Mont64 ctx(N->Digits, p.nn, UseMulx(), !publicExponent);
        Single64 g{ctx};
        done = WalkExponents(g, jobs, p.bits, ProgressFunc, Data, RaiseOnCancel, publicExponent);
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

void LMModPowerPublic(PLInt A, PLInt E, PLInt N, PLInt& R) {
    PowerOne(A, E, N, R, nullptr, nullptr, false, true);
}

void LMModPowerPair(PLInt A1, PLInt E1, PLInt N1, PLInt& R1, PLInt A2, PLInt E2, PLInt N2, PLInt& R2) {
    const PowerArgs p1 = CheckPowerArgs(A1, E1, N1);
    const PowerArgs p2 = CheckPowerArgs(A2, E2, N2);
    const int k1 = Mont52::LimbsFor(N1->Digits, p1.nn);
    const int k2 = Mont52::LimbsFor(N2->Digits, p2.nn);
    // Side by side only where both moduli fill the same registers; R = 2^(52K) of the larger serves both.
    if (p1.bits == 0 || p2.bits == 0 || !UseIfma(p1.modulusBits) || !UseIfma(p2.modulusBits) ||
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
    WalkExponents(g, jobs, std::max(p1.bits, p2.bits), nullptr, nullptr, false);
    StoreWords(R1, out1, p1.nn);
    StoreWords(R2, out2, p2.nn);
    lintk::SecureWipe(out1, sizeof(out1));
    lintk::SecureWipe(out2, sizeof(out2));
}

void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, bool RaiseOnCancel, void* /*Thread*/,
                const TSgMathProgressFunc& ProgressFunc, void* Data) {
    LMModPower(A, E, N, R, ProgressFunc, Data, RaiseOnCancel);
}

void LMCRTCombine(PLInt M1, PLInt M2, PLInt P, PLInt Q, PLInt QInv, PLInt& R) {
    const int np = Used(P);
    const int n1 = Used(M1), n2 = Used(M2), nq = Used(Q), ni = Used(QInv);
    if (np == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    if (np > kLIntMaxMontgomeryWords || nq > kLIntMaxMontgomeryWords || n2 > kLIntMaxMontgomeryWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    if ((P->Digits[0] & 1) == 0) {
        throw EVrMathException(kMathEvenModulus);
    }
    Mont64 ctx(P->Digits, np, UseMulx());
    const std::size_t l = static_cast<std::size_t>(ctx.L);
    // In Montgomery form mod p: d = m1 - m2, plus p where that borrows; then h = d * qInv mod p.
    std::vector<u64> a(l), b(l), qi(l), d(l);
    ctx.Enter(a.data(), M1->Digits, n1);
    ctx.Enter(b.data(), M2->Digits, n2);
    ctx.Enter(qi.data(), QInv->Digits, ni);
    u64 borrow = 0;
    for (std::size_t i = 0; i < l; ++i) {
        const u128 x = static_cast<u128>(a[i]) - b[i] - borrow;
        d[i] = static_cast<u64>(x);
        borrow = static_cast<u64>(x >> 64) & 1;
    }
    const u64 mask = 0 - borrow;
    const std::vector<u64>& pl = a;  // a is no longer needed: it holds p's limbs for the add-back
    for (int i = 0; i < ctx.L; ++i) {
        a[static_cast<std::size_t>(i)] = Mont64::Limb(P->Digits, np, i);
    }
    u64 carry = 0;
    for (std::size_t i = 0; i < l; ++i) {
        const u128 x = static_cast<u128>(d[i]) + (pl[i] & mask) + carry;
        d[i] = static_cast<u64>(x);
        carry = static_cast<u64>(x >> 64);
    }
    ctx.Mul(d.data(), d.data(), qi.data());
    std::vector<Word> hw(2 * l);
    ctx.Leave(hw.data(), d.data());
    // m = m2 + h q, by schoolbook on the full limb counts (no limb is skipped for being zero).
    const int lq = (nq + 1) / 2;
    const std::size_t lr = l + static_cast<std::size_t>(lq) + 1;
    std::vector<u64> m(std::max(lr, static_cast<std::size_t>((n2 + 1) / 2) + 1), 0);
    for (int j = 0; j < lq; ++j) {
        const u64 qj = Mont64::Limb(Q->Digits, nq, j);
        u64 c = 0;
        for (int i = 0; i < ctx.L; ++i) {
            const u128 x = static_cast<u128>(Mont64::Limb(hw.data(), 2 * ctx.L, i)) * qj +
                           m[static_cast<std::size_t>(i + j)] + c;
            m[static_cast<std::size_t>(i + j)] = static_cast<u64>(x);
            c = static_cast<u64>(x >> 64);
        }
        m[static_cast<std::size_t>(ctx.L + j)] = c;
    }
    carry = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
        const u128 x = static_cast<u128>(m[i]) + Mont64::Limb(M2->Digits, n2, static_cast<int>(i)) + carry;
        m[i] = static_cast<u64>(x);
        carry = static_cast<u64>(x >> 64);
    }
    std::vector<Word> w(2 * m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
        w[2 * i] = static_cast<Word>(m[i]);
        w[2 * i + 1] = static_cast<Word>(m[i] >> 32);
    }
    StoreWords(R, w.data(), std::min(static_cast<int>(w.size()), kLIntMaxWords));
    for (auto* v : {&a, &b, &qi, &d, &m}) {
        lintk::SecureWipe(v->data(), v->size() * sizeof(u64));
    }
    lintk::SecureWipe(hw.data(), hw.size() * sizeof(Word));
    lintk::SecureWipe(w.data(), w.size() * sizeof(Word));
    ctx.Wipe();
}

const char* LMModPowerProvider(int32_t ModulusBits) {
    return UseIfma(ModulusBits) ? "avx512-ifma" : UseMulx() ? "x86-mulx-adx" : "portable";
}

void LMModPowerForcePortable(bool Force) {
    gForcePortable.store(Force, std::memory_order_relaxed);
}

void LMModPowerForceScalar(bool Force) {
    gForceScalar.store(Force, std::memory_order_relaxed);
}


}  // namespace vr
