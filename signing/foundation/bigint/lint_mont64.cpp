// The Montgomery context on 64-bit limbs and the word helpers the contexts share. For a secret modulus
// R^2 mod n takes no division, and for secret values the entry takes none either: the steps of a long
// division follow the dividend and the divisor.
#include <algorithm>

#include "signing/foundation/bigint/lint_montctx.h"

namespace vr::lintk {

using portable::FinalSubtract;

std::vector<Word> ReduceWords(const Word* x, int nx, const Word* n, int nn) {
    std::vector<Word> r(static_cast<std::size_t>(nn), 0);
    std::vector<Word> work(static_cast<std::size_t>(std::max(nx, 1) + nn + 1));
    int rn = 0;
    DivMod(nullptr, nullptr, r.data(), &rn, x, std::max(nx, 1), n, nn, work.data());
    SecureWipe(work.data(), work.size() * sizeof(Word));
    return r;
}

std::vector<Word> PowerOfTwoMod(int bits, const Word* n, int nn) {
    std::vector<Word> pow2(static_cast<std::size_t>(bits / 32) + 1, 0);
    pow2.back() = Word(1) << (bits % 32);
    return ReduceWords(pow2.data(), static_cast<int>(pow2.size()), n, nn);
}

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

void PutBits(Word* w, int pos, u64 v, int count) {
    for (int k = 0; k < count;) {
        const int off = (pos + k) % 32;
        const int take = std::min(32 - off, count - k);
        w[(pos + k) / 32] |= static_cast<Word>((v >> k) & ((u64(1) << take) - 1)) << off;
        k += take;
    }
}

// Newton's iteration: each step doubles the correct low bits.
u64 NegInverse(u64 n0) {
    u64 inv = n0;
    for (int i = 0; i < 6; ++i) {
        inv *= 2 - n0 * inv;
    }
    return 0 - inv;
}

Mont64::Mont64(const Word* n, int nn, bool mulx, MontSecrecy secrecy)
    : L(LimbsFor(nn, mulx)),
      n_(static_cast<std::size_t>(L)),
      t_(static_cast<std::size_t>(2 * L + 2)),
      nw_(n),
      nn_(nn),
      mulx_(mulx),
      secrecy_(secrecy) {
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
    if (secrecy_ == MontSecrecy::kAll) {
        SquareOfR();
        return;
    }
    const std::vector<Word> r2 = PowerOfTwoMod(128 * L, n, nn);
    r2_ = FromWords(r2.data(), nn);
}

Mont64::~Mont64() {
    for (auto* v : {&n_, &t_, &r2_, &r3_}) {
        SecureWipe(v->data(), v->size() * sizeof(u64));
    }
}

std::unique_ptr<Mont64> KeptMont64(const Word* n, int nn, bool mulx, MontSecrecy secrecy) {
    auto ctx = std::make_unique<Mont64>(n, nn, mulx, secrecy);
    ctx->Wipe();
    return ctx;
}

// Below R^2 (any base of an RSA half, any product of two residues), x = hi R + lo enters as
// lo R + hi R^2, two products and a sum, none of whose steps follow n or x (below R, one product);
// larger ones, and public values, are divided first.
void Mont64::Enter(u64* r, const Word* x, int nx) {
    const std::size_t l = static_cast<std::size_t>(L);
    if (secrecy_ != MontSecrecy::kNone && nx <= 2 * L) {
        std::vector<u64> lo = FromWords(x, nx);
        Mul(r, lo.data(), r2_.data());  // lo r2 < R n: the product is below n
        SecureWipe(lo.data(), l * sizeof(u64));
        return;
    }
    if (secrecy_ != MontSecrecy::kNone && nx <= 4 * L) {
        if (r3_.empty()) {
            r3_.resize(l);
            Mul(r3_.data(), r2_.data(), r2_.data());
        }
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
        SecureWipe(hi.data(), l * sizeof(u64));
        SecureWipe(s.data(), l * sizeof(u64));
        return;
    }
    std::vector<Word> xr = ReduceWords(x, nx, nw_, nn_);
    std::vector<u64> a = FromWords(xr.data(), nn_);
    Mul(r, a.data(), r2_.data());
    SecureWipe(xr.data(), xr.size() * sizeof(Word));
    SecureWipe(a.data(), a.size() * sizeof(u64));
}

void Mont64::Leave(Word* w, const u64* x) {
    std::vector<u64> one(static_cast<std::size_t>(L), 0), y(static_cast<std::size_t>(L));
    one[0] = 1;
    Mul(y.data(), x, one.data());
    for (int i = 0; i < L; ++i) {
        w[2 * i] = static_cast<Word>(y[static_cast<std::size_t>(i)]);
        w[2 * i + 1] = static_cast<Word>(y[static_cast<std::size_t>(i)] >> 32);
    }
    SecureWipe(y.data(), y.size() * sizeof(u64));
}

// R^2 and R^3 mod n without a division, whose steps would follow the modulus (a secret prime in RSA):
// 2^(bits-1) < n doubled, each time less n where it reaches it, up to 2R mod n, the Montgomery form of
// 2; that raised to the power 64L (public) is the form of 2^(64L), R^2 mod n.
void Mont64::SquareOfR() {
    const std::size_t l = static_cast<std::size_t>(L);
    r2_.assign(l, 0);
    r3_.assign(l, 0);
    int top = nn_ - 1;
    while (top > 0 && nw_[top] == 0) {
        --top;
    }
    const int bits = BitLength(nw_, top + 1);  // the modulus's length is public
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

std::vector<u64> Mont64::FromWords(const Word* w, int nw) const {
    std::vector<u64> v(static_cast<std::size_t>(L));
    for (int i = 0; i < L; ++i) {
        v[static_cast<std::size_t>(i)] = Limb(w, nw, i);
    }
    return v;
}

}  // namespace vr::lintk
