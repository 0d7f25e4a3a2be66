// Products modulo a number without a step that follows the values: the recombination of the two
// halves of an RSA private operation (Garner, in Montgomery form mod p) and the modular product of the
// blinding values, both on the 64-bit Montgomery context instead of a long division, whose steps follow
// the dividend.
#include <algorithm>
#include <vector>

#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_montctx.h"

namespace vr {

using lintk::Mont64;
using lintk::u128;
using lintk::u64;
using lintk::Word;

namespace {

int Used(PLInt a) { return lintk::UsedWords(a); }

}  // namespace

namespace {

struct CombineArgs {
    int np, n1, n2, nq, ni;
};

CombineArgs CheckCombineArgs(PLInt M1, PLInt M2, PLInt P, PLInt Q, PLInt QInv) {
    const CombineArgs a{Used(P), Used(M1), Used(M2), Used(Q), Used(QInv)};
    if (a.np == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    if (a.np > kLIntMaxMontgomeryWords || a.nq > kLIntMaxMontgomeryWords || a.n2 > kLIntMaxMontgomeryWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    if ((P->Digits[0] & 1) == 0) {
        throw EVrMathException(kMathEvenModulus);
    }
    return a;
}

// The recombination on ctx, a context of P.
void CombineOn(Mont64& ctx, const CombineArgs& args, PLInt M1, PLInt M2, PLInt P, PLInt Q, PLInt QInv, PLInt& R) {
    const int np = args.np, n1 = args.n1, n2 = args.n2, nq = args.nq, ni = args.ni;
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
            const u128 x =
                static_cast<u128>(Mont64::Limb(hw.data(), 2 * ctx.L, i)) * qj + m[static_cast<std::size_t>(i + j)] + c;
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
    lintk::StoreWords(R, w.data(), std::min(static_cast<int>(w.size()), kLIntMaxWords));
    for (auto* v : {&a, &b, &qi, &d, &m}) {
        lintk::SecureWipe(v->data(), v->size() * sizeof(u64));
    }
    lintk::SecureWipe(hw.data(), hw.size() * sizeof(Word));
    lintk::SecureWipe(w.data(), w.size() * sizeof(Word));
    ctx.Wipe();
}

int CheckModMulModulus(PLInt N) {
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
    return nn;
}

// N is public (R^2 by division), A and B are not. A enters (A R mod n, below n); a B below R then
// takes one product, (A R) B / R = A B mod n, and a longer one enters too and the result leaves.
void ModMulOn(Mont64& ctx, PLInt A, PLInt B, PLInt& R) {
    const int na = Used(A), nb = Used(B);
    const std::size_t l = static_cast<std::size_t>(ctx.L);
    std::vector<u64> a(l), b(l);
    std::vector<Word> w(2 * l);
    ctx.Enter(a.data(), A->Digits, na);
    if (nb <= 2 * ctx.L) {
        for (int i = 0; i < ctx.L; ++i) {
            b[static_cast<std::size_t>(i)] = Mont64::Limb(B->Digits, nb, i);
        }
        ctx.Mul(a.data(), a.data(), b.data());
        for (std::size_t i = 0; i < l; ++i) {
            w[2 * i] = static_cast<Word>(a[i]);
            w[2 * i + 1] = static_cast<Word>(a[i] >> 32);
        }
    } else {
        ctx.Enter(b.data(), B->Digits, nb);
        ctx.Mul(a.data(), a.data(), b.data());
        ctx.Leave(w.data(), a.data());
    }
    lintk::StoreWords(R, w.data(), static_cast<int>(w.size()));
    lintk::SecureWipe(a.data(), l * sizeof(u64));
    lintk::SecureWipe(b.data(), l * sizeof(u64));
    lintk::SecureWipe(w.data(), w.size() * sizeof(Word));
    ctx.Wipe();
}

}  // namespace

void LMCRTCombine(PLInt M1, PLInt M2, PLInt P, PLInt Q, PLInt QInv, PLInt& R) {
    const CombineArgs args = CheckCombineArgs(M1, M2, P, Q, QInv);
    Mont64 ctx(P->Digits, args.np, lintk::UseMulx());
    CombineOn(ctx, args, M1, M2, P, Q, QInv, R);
}

void LMModMul(PLInt A, PLInt B, PLInt N, PLInt& R) {
    const int nn = CheckModMulModulus(N);
    Mont64 ctx(N->Digits, nn, lintk::UseMulx(), lintk::MontSecrecy::kValues);
    ModMulOn(ctx, A, B, R);
}

// ----- contexts kept from call to call --------------------------------------------------------------------

TLMModMulContext::TLMModMulContext(PLInt N) : FN(N), FContexts(std::make_unique<lintk::ModMulContexts>()) {}

TLMModMulContext::~TLMModMulContext() = default;

void TLMModMulContext::Mul(PLInt A, PLInt B, PLInt& R) const {
    const int nn = CheckModMulModulus(FN);
    const bool mulx = lintk::UseMulx();
    // Each call works on a copy (its own scratch); the kept one is only read.
    Mont64 ctx(FContexts->scalar[mulx ? 1 : 0].Get(
        [&] { return lintk::KeptMont64(FN->Digits, nn, mulx, lintk::MontSecrecy::kValues); }));
    ModMulOn(ctx, A, B, R);
}

TLMCRTContexts::TLMCRTContexts(PLInt P, PLInt Q) : FP(P), FQ(Q), FContexts(std::make_unique<lintk::CRTContexts>()) {}

TLMCRTContexts::~TLMCRTContexts() = default;

void TLMCRTContexts::Combine(PLInt M1, PLInt M2, PLInt QInv, PLInt& R) const {
    const CombineArgs args = CheckCombineArgs(M1, M2, FP, FQ, QInv);
    const bool mulx = lintk::UseMulx();
    Mont64 ctx(FContexts->p[mulx ? 1 : 0].Get([&] { return lintk::KeptMont64(FP->Digits, args.np, mulx); }));
    CombineOn(ctx, args, M1, M2, FP, FQ, QInv, R);
}

}  // namespace vr
