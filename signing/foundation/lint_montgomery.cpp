// Montgomery arithmetic: the word-serial Montgomery product of the public interface (base 2^32) and
// modular exponentiation, the hot path of every RSA operation. The exponentiation works internally on
// 64-bit limbs (products through unsigned __int128), multiplies and squares by product scanning, and
// walks the exponent with a fixed window; inputs and the result keep the 32-bit word layout of TLInt.
#include <algorithm>
#include <cstring>
#include <vector>

#include "signing/foundation/lint.h"
#include "signing/foundation/lint_internal.h"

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

// Final step of every product: t (L limbs plus the carry limb top) is below 2n; subtract n once if needed.
inline void FinalSubtract(u64* r, const u64* t, u64 top, const u64* n, int L) {
    bool ge = top != 0;
    if (!ge) {
        ge = true;
        for (int j = L - 1; j >= 0; --j) {
            if (t[j] != n[j]) {
                ge = t[j] > n[j];
                break;
            }
        }
    }
    if (ge) {
        u64 borrow = 0;
        for (int j = 0; j < L; ++j) {
            const u128 d = static_cast<u128>(t[j]) - n[j] - borrow;
            r[j] = static_cast<u64>(d);
            borrow = static_cast<u64>(d >> 64) & 1;
        }
    } else if (r != t) {
        std::memcpy(r, t, sizeof(u64) * static_cast<std::size_t>(L));
    }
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

// r := a * b * 2^(-64L) mod n; m needs L limbs of scratch.
template <int kL>
void MontMul(u64* r, const u64* a, const u64* b, const u64* n, u64 n0inv, u64* m, int Lrt) {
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
    FinalSubtract(r, m, acc.Low(), n, L);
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
void MontSqr(u64* r, const u64* a, const u64* n, u64 n0inv, u64* m, int Lrt) {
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
    FinalSubtract(r, m, acc.Low(), n, L);
}

// Montgomery context over L 64-bit limbs.
class Mont {
public:
    Mont(const Word* n, int nw)
        : L((nw + 1) / 2), n_(static_cast<std::size_t>(L)), t_(static_cast<std::size_t>(L)) {
        for (int i = 0; i < L; ++i) {
            n_[static_cast<std::size_t>(i)] = Limb(n, nw, i);
        }
        // -n^-1 mod 2^64 by Newton's iteration (each step doubles the correct low bits).
        u64 inv = n_[0];
        for (int i = 0; i < 6; ++i) {
            inv *= 2 - n_[0] * inv;
        }
        n0inv_ = 0 - inv;
        switch (L) {
            case 8: Bind<8>(); break;
            case 16: Bind<16>(); break;
            case 24: Bind<24>(); break;
            case 32: Bind<32>(); break;
            case 48: Bind<48>(); break;
            case 64: Bind<64>(); break;
            default: Bind<0>(); break;
        }
    }

    static u64 Limb(const Word* w, int nw, int i) {
        const u64 lo = 2 * i < nw ? w[2 * i] : 0;
        const u64 hi = 2 * i + 1 < nw ? w[2 * i + 1] : 0;
        return lo | (hi << 32);
    }

    // r := a * b * 2^(-64L) mod n; a, b < n; r may alias a or b.
    void Mul(u64* r, const u64* a, const u64* b) { mul_(r, a, b, n_.data(), n0inv_, t_.data(), L); }
    // r := a * a * 2^(-64L) mod n; r may alias a.
    void Sqr(u64* r, const u64* a) { sqr_(r, a, n_.data(), n0inv_, t_.data(), L); }

    void Wipe() { lintk::SecureWipe(t_.data(), t_.size() * sizeof(u64)); }

    const int L;

private:
    template <int kL>
    void Bind() {
        mul_ = &MontMul<kL>;
        sqr_ = &MontSqr<kL>;
    }

    std::vector<u64> n_;
    std::vector<u64> t_;
    u64 n0inv_ = 0;
    void (*mul_)(u64*, const u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
    void (*sqr_)(u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
};

// x mod n into out (L limbs), for any x of nx words.
void Reduce(std::vector<u64>& out, int L, const Word* x, int nx, const Word* n, int nn) {
    std::vector<Word> r(static_cast<std::size_t>(nn));
    std::vector<Word> work(static_cast<std::size_t>(nx + nn + 1));
    int rn = 0;
    lintk::DivMod(nullptr, nullptr, r.data(), &rn, x, nx, n, nn, work.data());
    out.assign(static_cast<std::size_t>(L), 0);
    for (int i = 0; i < L; ++i) {
        out[static_cast<std::size_t>(i)] = Mont::Limb(r.data(), rn, i);
    }
    lintk::SecureWipe(r.data(), r.size() * sizeof(Word));
    lintk::SecureWipe(work.data(), work.size() * sizeof(Word));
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

void StoreResult(PLInt R, const std::vector<u64>& x, int L) {
    Word w[kLIntMaxWords + 1] = {};
    for (int i = 0; i < L; ++i) {
        w[2 * i] = static_cast<Word>(x[static_cast<std::size_t>(i)]);
        w[2 * i + 1] = static_cast<Word>(x[static_cast<std::size_t>(i)] >> 32);
    }
    const int n = lintk::Trimmed(w, 2 * L);
    const int old = std::clamp(R->Length, 0, kLIntMaxWords);
    const int len = std::max(n, 1);
    std::memcpy(R->Digits, w, sizeof(Word) * static_cast<std::size_t>(len));
    if (old > len) {
        std::memset(R->Digits + len, 0, sizeof(Word) * static_cast<std::size_t>(old - len));
    }
    R->Length = len;
    R->Sign = true;
    lintk::SecureWipe(w, sizeof(w));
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

void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, const TSgMathProgressFunc& ProgressFunc, void* Data,
                bool RaiseOnCancel) {
    const int na = Used(A);
    const int ne = Used(E);
    const int nn = Used(N);
    if (nn == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    if (nn > kLIntMaxMontgomeryWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    if ((N->Digits[0] & 1) == 0) {
        throw EVrMathException(kMathEvenModulus);
    }
    Mont mont(N->Digits, nn);
    const int L = mont.L;

    // 2^(128 L) mod n gives the conversion into Montgomery form.
    std::vector<Word> pow2(static_cast<std::size_t>(4 * L) + 1, 0);
    pow2.back() = 1;
    std::vector<u64> r2;
    Reduce(r2, L, pow2.data(), 4 * L + 1, N->Digits, nn);
    std::vector<u64> one(static_cast<std::size_t>(L), 0);
    one[0] = 1;
    std::vector<u64> x(static_cast<std::size_t>(L));

    const int bits = ne == 0 ? 0 : (ne - 1) * 32 + (32 - __builtin_clz(E->Digits[ne - 1]));
    if (bits == 0) {
        // x^0 = 1 (0 when n is 1).
        const Word unit = 1;
        Reduce(x, L, &unit, 1, N->Digits, nn);
        StoreResult(R, x, L);
        return;
    }

    std::vector<u64> a;
    Reduce(a, L, A->Digits, na, N->Digits, nn);
    const int w = WindowBits(bits);
    const std::size_t entries = std::size_t(1) << w;
    std::vector<u64> table(entries * static_cast<std::size_t>(L));
    auto entry = [&](std::size_t i) { return table.data() + i * static_cast<std::size_t>(L); };
    mont.Mul(entry(1), a.data(), r2.data());  // a * 2^(64L) mod n
    mont.Mul(entry(0), one.data(), r2.data()); // 1 in Montgomery form
    for (std::size_t i = 2; i < entries; ++i) {
        mont.Mul(entry(i), entry(i - 1), entry(1));
    }

    auto bitAt = [&](int i) { return (E->Digits[i / 32] >> (i % 32)) & 1u; };
    auto windowValue = [&](int lo, int count) {
        std::size_t v = 0;
        for (int i = lo + count - 1; i >= lo; --i) {
            v = (v << 1) | bitAt(i);
        }
        return v;
    };
    bool canceled = false;
    // The callback is asked once for every exponent bit below the top one, as the bit is reached.
    auto ask = [&]() {
        if (ProgressFunc && !ProgressFunc(Data)) {
            if (RaiseOnCancel) {
                throw EVrMathException(kMathOperationCanceled);
            }
            canceled = true;
        }
        return !canceled;
    };
    auto cleanup = [&]() {
        lintk::SecureWipe(table.data(), table.size() * sizeof(u64));
        lintk::SecureWipe(x.data(), x.size() * sizeof(u64));
        lintk::SecureWipe(a.data(), a.size() * sizeof(u64));
        mont.Wipe();
    };

    try {
        const int windows = (bits + w - 1) / w;
        const int topBits = bits - (windows - 1) * w;
        for (int i = 1; i < topBits; ++i) {
            if (!ask()) {
                cleanup();
                return;
            }
        }
        std::memcpy(x.data(), entry(windowValue((windows - 1) * w, topBits)), sizeof(u64) * static_cast<std::size_t>(L));
        for (int k = windows - 2; k >= 0; --k) {
            for (int i = 0; i < w; ++i) {
                if (!ask()) {
                    cleanup();
                    return;
                }
                mont.Sqr(x.data(), x.data());
            }
            mont.Mul(x.data(), x.data(), entry(windowValue(k * w, w)));
        }
        mont.Mul(x.data(), x.data(), one.data());
    } catch (...) {
        cleanup();
        throw;
    }
    StoreResult(R, x, L);
    cleanup();
}

void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, bool RaiseOnCancel, void* /*Thread*/,
                const TSgMathProgressFunc& ProgressFunc, void* Data) {
    LMModPower(A, E, N, R, ProgressFunc, Data, RaiseOnCancel);
}

}  // namespace vr
