// Montgomery contexts of the exponentiation (internal to the foundation): on 64-bit limbs (the kernels
// of lint_portable.h and lint_mulx*.cpp, lint_mont64.cpp) and in radix 2^52 on AVX-512 IFMA
// (lint_ifma.cpp, lint_mont52.cpp), with the word helpers they share. Every context keeps the 32-bit
// word layout of TLInt for the values it takes in and gives back.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_ifma.h"
#include "signing/foundation/bigint/lint_internal.h"
#include "signing/foundation/bigint/lint_mulx.h"
#include "signing/foundation/bigint/lint_portable.h"

namespace vr::lintk {

using u64 = uint64_t;
using u128 = unsigned __int128;

// x mod n as nn words (zero above its length), by long division: its steps follow x and n, so only for
// values that are no secret.
std::vector<Word> ReduceWords(const Word* x, int nx, const Word* n, int nn);
// 2^bits mod n as nn words, by division (for a public n).
std::vector<Word> PowerOfTwoMod(int bits, const Word* n, int nn);
// Bits [pos, pos + count) of a word array of nw words, count <= 64.
u64 BitsAt(const Word* w, int nw, int pos, int count);
// Ors the count low bits of v into a zeroed word array at bit pos.
void PutBits(Word* w, int pos, u64 v, int count);
// -n0^-1 mod 2^64 for an odd n0.
u64 NegInverse(u64 n0);
// Bits of a trimmed word array (its length is no secret).
inline int BitLength(const Word* w, int nw) { return nw == 0 ? 0 : (nw - 1) * 32 + (32 - __builtin_clz(w[nw - 1])); }

// Whether the 64-bit contexts take mulx/adx (the processor has them and nothing forced them off).
bool UseMulx();
// The words of a in use (trimmed); raises kMathNumberTooLarge for a length above the maximum.
int UsedWords(PLInt a);
// R := the nw words of w (trimmed, non-negative), the words above cleared.
void StoreWords(PLInt R, const Word* w, int nw);

// What a context may let its steps follow.
enum class MontSecrecy {
    kNone,    // modulus and values public (verification, encryption): divisions allowed
    kValues,  // public modulus, secret values (the blinding products): R^2 by division, values entered without one
    kAll,     // secret modulus too (the CRT halves): neither R^2 nor the entry takes a division
};

// Montgomery context over L 64-bit limbs (R = 2^(64L)); every product is reduced below n. With mulx
// the limb count is rounded up to the kernel's step of four (R grows with it; n stays the same). n must
// outlive the context.
class Mont64 {
public:
    static int LimbsFor(int nn, bool mulx) {
        const int l = (nn + 1) / 2;
        return mulx ? (l < 4 ? 4 : (l + 3) / 4 * 4) : l;
    }

    Mont64(const Word* n, int nn, bool mulx, MontSecrecy secrecy = MontSecrecy::kAll);
    // A copy is a context of its own (its own scratch): how a kept context serves a thread.
    Mont64(const Mont64&) = default;
    Mont64& operator=(const Mont64&) = delete;
    // Limbs of a secret modulus and what derives from it are secrets too.
    ~Mont64();

    static u64 Limb(const Word* w, int nw, int i) {
        const u64 lo = 2 * i < nw ? w[2 * i] : 0;
        const u64 hi = 2 * i + 1 < nw ? w[2 * i + 1] : 0;
        return lo | (hi << 32);
    }

    // r := (x mod n) * R mod n for x of nx words.
    void Enter(u64* r, const Word* x, int nx);
    // w (2L words) := x / R mod n.
    void Leave(Word* w, const u64* x);

    // r := a * b / R mod n; a, b < n; r may alias a or b.
    void Mul(u64* r, const u64* a, const u64* b) {
        if (mulx_ && L == 16) {
            MontMul16Mulx(r, a, b, n_.data(), n0inv_, t_.data());
        } else if (mulx_) {
            MontMulMulx(r, a, b, n_.data(), n0inv_, t_.data(), L);
        } else {
            mul_(r, a, b, n_.data(), n0inv_, t_.data(), L);
        }
    }
    // r := a * a / R mod n; r may alias a.
    void Sqr(u64* r, const u64* a) {
        if (mulx_ && L == 16) {
            MontSqr16Mulx(r, a, n_.data(), n0inv_, t_.data());
        } else if (mulx_) {
            MontMulMulx(r, a, a, n_.data(), n0inv_, t_.data(), L);
        } else {
            sqr_(r, a, n_.data(), n0inv_, t_.data(), L);
        }
    }

    void Wipe() { SecureWipe(t_.data(), t_.size() * sizeof(u64)); }

    const int L;  // limbs of an element

private:
    template <int kL>
    void Bind() {
        mul_ = &portable::MontMul<kL>;
        sqr_ = &portable::MontSqr<kL>;
    }
    void SquareOfR();
    std::vector<u64> FromWords(const Word* w, int nw) const;

    std::vector<u64> n_;
    std::vector<u64> t_;
    std::vector<u64> r2_;
    std::vector<u64> r3_;
    const Word* nw_;
    int nn_;
    bool mulx_;
    MontSecrecy secrecy_;
    u64 n0inv_ = 0;
    void (*mul_)(u64*, const u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
    void (*sqr_)(u64*, const u64*, const u64*, u64, u64*, int) = nullptr;
};

// The fewest 52-bit limbs with R = 2^(52K) > 4n.
inline int LimbsForBits(int modulusBits) { return (modulusBits + 2 + 51) / 52; }

// Montgomery context in radix 2^52 over K limbs (R = 2^(52K) > 4n), elements padded to L = 8 * vectors
// limbs. Products stay below 2n; Leave brings the value below n. n must outlive the context.
class Mont52 {
public:
    // The fewest limbs for n.
    static int LimbsFor(const Word* n, int nn) { return LimbsForBits(BitLength(n, nn)); }

    // With a secret modulus (the default) neither R^2 nor the entry of a value takes a division.
    Mont52(const Word* n, int nn, int limbs, bool secretModulus = true);
    Mont52(const Mont52&) = delete;
    Mont52& operator=(const Mont52&) = delete;
    ~Mont52();

    AmmJob Job(u64* r, const u64* a, const u64* b) const { return {r, a, b, n_.data(), k0_}; }
    void Amm(u64* r, const u64* a, const u64* b) const { AlmostMontMul52(Job(r, a, b), K, vectors); }

    // r := (x mod n) * R mod n (below 2n) for x of nx words.
    void Enter(u64* r, const Word* x, int nx) const;
    // w (WordsOfLimbs() words) := x / R mod n, below n.
    void Leave(Word* w, const u64* x) const;
    int WordsOfLimbs() const { return (52 * K + 31) / 32; }

    const int K;
    const int vectors;
    const int L;  // limbs of an element

private:
    void SecretConstants();
    std::vector<u64> FromWords(const Word* w, int nw) const;

    std::vector<u64> n_;
    std::vector<u64> n2_;     // 2n, the bound the sums of the entry are brought below
    std::vector<u64> r2_;     // R^2 mod n (below 2n)
    std::vector<u64> shift_;  // the Montgomery form of 2^b (b the bits of n, below 2n): one chunk of the entry up
    const Word* nw_;
    int nn_;
    int bits_;
    bool secret_;
    u64 k0_ = 0;
};

// A value built once, on its first use, by whichever thread gets there first; the others wait for it.
template <class T>
class Lazy {
public:
    template <class Make>
    const T& Get(Make make) const {
        std::call_once(once_, [&] { value_ = make(); });
        return *value_;
    }

private:
    mutable std::once_flag once_;
    mutable std::unique_ptr<T> value_;
};

// A context kept for later calls (copied for each): its scratch holds what building it left (a secret
// modulus's residues), so it is wiped before anyone copies it.
std::unique_ptr<Mont64> KeptMont64(const Word* n, int nn, bool mulx, MontSecrecy secrecy = MontSecrecy::kAll);

// The kept context of TLMModMulContext, for each of the two 64-bit kernels (with and without mulx: the
// limb counts differ), and in radix 2^52 for its public powers on IFMA.
struct ModMulContexts {
    Lazy<Mont64> scalar[2];
    Lazy<Mont52> ifma;
};

// The kept contexts of TLMCRTContexts: on 64-bit limbs for each kernel (P also for the recombination),
// and the radix-2^52 pair over the limbs of the larger prime.
struct CRTContexts {
    Lazy<Mont64> p[2];
    Lazy<Mont64> q[2];
    Lazy<Mont52> ifmaP;
    Lazy<Mont52> ifmaQ;
};

}  // namespace vr::lintk
