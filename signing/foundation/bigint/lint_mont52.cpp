// The Montgomery context in radix 2^52 (products on AVX-512 IFMA, lint_ifma.cpp). For a secret modulus
// R^2 mod n is made by doubling and products, and a value enters in chunks of b bits (b the bits of n,
// each chunk below 2n) times the forms of 2^(ib): no long division, whose steps would follow the prime
// and the value. A public modulus keeps the division, which is shorter.
#include <algorithm>

#include "signing/foundation/bigint/lint_montctx.h"

namespace vr::lintk {

namespace {

constexpr u64 kMask52 = (u64(1) << 52) - 1;

// v := v - m where v >= m, else v, on K normalised limbs; d is scratch of K limbs, left zero. No branch
// and no address follows the values.
void SubtractIfAtLeast52(u64* v, const u64* m, int K, u64* d) {
    u64 borrow = 0;
    for (int j = 0; j < K; ++j) {
        const u64 x = v[j] - m[j] - borrow;  // limbs below 2^52: a borrow sets the top bit
        d[j] = x & kMask52;
        borrow = x >> 63;
    }
    const u64 keep = 0 - borrow;  // all ones: v was below m
    for (int j = 0; j < K; ++j) {
        v[j] = (v[j] & keep) | (d[j] & ~keep);
        d[j] = 0;
    }
}

// v := 2v for v below R/2.
void Double52(u64* v, int K) {
    u64 carry = 0;
    for (int j = 0; j < K; ++j) {
        const u64 x = (v[j] << 1) | carry;
        carry = v[j] >> 51;
        v[j] = x & kMask52;
    }
}

// r := a + b for a sum below R; r may alias a or b.
void Add52(u64* r, const u64* a, const u64* b, int K) {
    u64 carry = 0;
    for (int j = 0; j < K; ++j) {
        const u64 x = a[j] + b[j] + carry;
        r[j] = x & kMask52;
        carry = x >> 52;
    }
}

}  // namespace

Mont52::Mont52(const Word* n, int nn, int limbs, bool secretModulus)
    : K(limbs),
      vectors(IfmaVectors(K)),
      L(8 * vectors),
      nw_(n),
      nn_(nn),
      bits_(BitLength(n, Trimmed(n, nn))),
      secret_(secretModulus) {
    n_ = FromWords(n, nn);
    k0_ = NegInverse(n_[0]) & kMask52;
    if (secret_) {
        SecretConstants();
        return;
    }
    const std::vector<Word> r2 = PowerOfTwoMod(104 * K, n, nn);
    r2_ = FromWords(r2.data(), nn);
}

Mont52::~Mont52() {
    for (auto* v : {&n_, &n2_, &r2_, &shift_}) {
        SecureWipe(v->data(), v->size() * sizeof(u64));
    }
}

// 2^(b-1) < n doubled, each time less n where it reaches it: the first step gives 2^b mod n, the last
// 2R mod n, the Montgomery form of 2; that raised to the (public) power 52K is the form of R, R^2 mod n.
void Mont52::SecretConstants() {
    const std::size_t l = static_cast<std::size_t>(L);
    n2_ = n_;
    Double52(n2_.data(), K);
    std::vector<u64> two(l, 0), pow2b(l, 0), d(l, 0);
    two[static_cast<std::size_t>((bits_ - 1) / 52)] = u64(1) << ((bits_ - 1) % 52);
    const int steps = 52 * K - bits_ + 2;
    for (int i = 0; i < steps; ++i) {
        Double52(two.data(), K);
        SubtractIfAtLeast52(two.data(), n_.data(), K, d.data());
        if (i == 0) {
            pow2b = two;
        }
    }
    const unsigned e = 52u * static_cast<unsigned>(K);
    r2_ = two;
    for (int b = 30 - __builtin_clz(e); b >= 0; --b) {
        Amm(r2_.data(), r2_.data(), r2_.data());
        if ((e >> b) & 1u) {
            Amm(r2_.data(), r2_.data(), two.data());
        }
    }
    shift_.assign(l, 0);
    Amm(shift_.data(), pow2b.data(), r2_.data());
}

void Mont52::Enter(u64* r, const Word* x, int nx) const {
    const std::size_t l = static_cast<std::size_t>(L);
    if (!secret_) {
        std::vector<Word> xr = ReduceWords(x, nx, nw_, nn_);
        std::vector<u64> a = FromWords(xr.data(), nn_);
        Amm(r, a.data(), r2_.data());
        SecureWipe(xr.data(), xr.size() * sizeof(Word));
        SecureWipe(a.data(), a.size() * sizeof(u64));
        return;
    }
    // x = sum of x_i 2^(ib): its form is the sum of Amm(x_i, 2^(ib) R^2), each term below 2n, the sum
    // brought below 2n after every addition. The chunk count follows only the word count of x.
    const int chunks = std::max(1, (32 * nx + bits_ - 1) / bits_);
    std::vector<u64> chunk(l, 0), term(l, 0), scale(r2_), d(l, 0);
    for (int i = 0; i < chunks; ++i) {
        for (int j = 0; j < K; ++j) {
            chunk[static_cast<std::size_t>(j)] = BitsAt(x, nx, i * bits_ + 52 * j, std::clamp(bits_ - 52 * j, 0, 52));
        }
        if (i == 0) {
            Amm(r, chunk.data(), scale.data());
            continue;
        }
        Amm(scale.data(), scale.data(), shift_.data());
        Amm(term.data(), chunk.data(), scale.data());
        Add52(r, r, term.data(), K);
        SubtractIfAtLeast52(r, n2_.data(), K, d.data());
    }
    for (auto* v : {&chunk, &term, &scale}) {
        SecureWipe(v->data(), v->size() * sizeof(u64));
    }
}

void Mont52::Leave(Word* w, const u64* x) const {
    std::vector<u64> one(static_cast<std::size_t>(L), 0), y(static_cast<std::size_t>(L));
    one[0] = 1;
    Amm(y.data(), x, one.data());  // at most n: n itself for x = 0 mod n
    const int nw = WordsOfLimbs();
    std::fill(w, w + nw, 0);
    for (int j = 0; j < K; ++j) {
        PutBits(w, 52 * j, y[static_cast<std::size_t>(j)], 52);
    }
    // w is at most n: subtract n once, keeping w where that borrows, with no branch on the value.
    Word borrow = 0;
    std::vector<Word> d(static_cast<std::size_t>(nw));
    for (int j = 0; j < nw; ++j) {
        const u64 v = static_cast<u64>(w[j]) - (j < nn_ ? nw_[j] : 0) - borrow;
        d[static_cast<std::size_t>(j)] = static_cast<Word>(v);
        borrow = static_cast<Word>(v >> 32) & 1;
    }
    const Word keep = 0 - borrow;
    for (int j = 0; j < nw; ++j) {
        w[j] = (w[j] & keep) | (d[static_cast<std::size_t>(j)] & ~keep);
    }
    SecureWipe(d.data(), d.size() * sizeof(Word));
    SecureWipe(y.data(), y.size() * sizeof(u64));
}

std::vector<u64> Mont52::FromWords(const Word* w, int nw) const {
    std::vector<u64> v(static_cast<std::size_t>(L), 0);
    for (int j = 0; j < K; ++j) {
        v[static_cast<std::size_t>(j)] = BitsAt(w, nw, 52 * j, 52);
    }
    return v;
}

}  // namespace vr::lintk
