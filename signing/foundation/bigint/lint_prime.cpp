// Probabilistic primality tests and random prime generation.
#include <algorithm>
#include <vector>

#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_internal.h"
#include "signing/foundation/bigint/random.h"

namespace vr {

namespace {

using lintk::kSmallPrimes;
using lintk::Word;

// A Length above kLIntMaxWords raises before Trimmed reads a digit; a zero or negative Length
// counts as the number 0.
int Used(PLInt a) {
    if (a->Length > kLIntMaxWords) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    return a->Length <= 0 ? 0 : lintk::Trimmed(a->Digits, a->Length);
}

// Value of a number of at most one word, or UINT64_MAX for a longer one.
uint64_t SmallValue(PLInt a) {
    // Digits are 32-bit words, so no one-word value can equal UINT64_MAX, and a longer number
    // never matches a small prime in Divisible.
    const int n = Used(a);
    return n == 0 ? 0 : n == 1 ? a->Digits[0] : UINT64_MAX;
}

// The sieve of prime generation: P's remainders modulo primes[first .. first+count), advanced by 2 as P
// is.
class Sieve {
public:
    // One division of P per sieve prime here; after that Advance keeps the remainders current
    // without touching P. P must already have its final low and top bits set.
    Sieve(PLInt p, int first, int count) : first_(first), rem_(static_cast<std::size_t>(count)) {
        for (int i = 0; i < count; ++i) {
            uint32_t r = 0;
            LModSh(p, kSmallPrimes[static_cast<std::size_t>(first + i)], r);
            rem_[static_cast<std::size_t>(i)] = r;
        }
    }
    // True when some sieve prime divides P (P itself excepted, so that small primes are not skipped).
    bool Divisible(PLInt p) const {
        const uint64_t v = SmallValue(p);
        // For P = 7 the remainder modulo 7 is 0, but v equals the prime, so 7 is not reported as
        // divisible.
        for (std::size_t i = 0; i < rem_.size(); ++i) {
            if (rem_[i] == 0 && v != kSmallPrimes[static_cast<std::size_t>(first_) + i]) {
                return true;
            }
        }
        return false;
    }
    // Must be paired with each LAdd(P, 2u, P), or the remainders stop describing P. Example:
    // remainder 1 modulo 3 becomes (1 + 2) % 3 = 0, so the new P is divisible by 3.
    void Advance() {
        for (std::size_t i = 0; i < rem_.size(); ++i) {
            const uint32_t q = kSmallPrimes[static_cast<std::size_t>(first_) + i];
            rem_[i] = (rem_[i] + 2) % q;
        }
    }

private:
    int first_;
    std::vector<uint32_t> rem_;
};

// The recovery protocol inside the prime routines: errors that must not be swallowed are raised again;
// a swallowed one becomes "canceled" when the caller asked for that.
void RecoverInsidePrimeRoutine(bool RaiseOnCancel) {
    // Callers invoke this inside a catch block. If it returns, the error was swallowed: LIsPrime
    // then answers false, and the generators return with P at the candidate they had reached.
    RethrowIfNotRecoverable();
    if (RaiseOnCancel) {
        throw EVrMathException(kMathOperationCanceled);
    }
}

}  // namespace

// One round with one random base. False proves P composite; true only says this base found no
// proof, so callers repeat the round. Example: P = 13 gives 12 = 2^2 * 3, so s = 2 and d = 3; base
// 5 gives 5^3 mod 13 = 8, and one squaring gives 64 mod 13 = 12 = P - 1, so the round passes.
bool LRabinMillerPrimeTest(PLInt P, const TSgMathProgressFunc& ProgressFunc, void* Data, bool RaiseOnCancel) {
    (void)RaiseOnCancel;  // cancellation inside a round always raises
    const int np = Used(P);
    if (np == 0 || (np == 1 && P->Digits[0] < 2)) {
        return false;
    }
    // Past this point P is odd and at least 3, so P - 1 is even and not zero.
    if ((P->Digits[0] & 1) == 0) {
        return np == 1 && P->Digits[0] == 2;
    }
    LIntOwner pm1 = LCreateOwned();
    LIntOwner d = LCreateOwned();
    LIntOwner base = LCreateOwned();
    LIntOwner x = LCreateOwned();
    LIntOwner t = LCreateOwned();
    PLInt pm1p = pm1.get();
    LCopy(pm1p, P);
    pm1p->Sign = true;
    LSub(pm1p, 1u, pm1p);
    // P - 1 = 2^s * d with d odd.
    int s = 0;
    // Ends because P - 1 has a set bit; s is at least 1 since P is odd.
    while (!LBitSet(pm1p, s)) {
        ++s;
    }
    PLInt dp = d.get();
    LShrNum(pm1p, dp, s);

    PLInt bp = base.get();
    if (np == 1) {
        // w lies in 0 .. P-2, so b = P - 1 - w lies in 1 .. P-1 and is never a multiple of P. For
        // P = 3, w is 0 or 1 and b is 2 or 1.
        const uint32_t p1 = P->Digits[0] - 1;
        const uint32_t w = SgRndGenerate(p1);
        const uint32_t b = p1 - w;
        LZero(bp);
        bp->Digits[0] = b == 0 ? p1 : b;
        bp->Sign = true;
    } else {
        // A random base of one word less than P; a zero draw would call a prime composite.
        do {
            LGenerate(bp, np - 1);
            LTrim(bp);
        } while (LNull(bp));
        if (bp->Length == 0) {
            bp->Length = 1;
        }
    }
    PLInt xp = x.get();
    // The last argument makes a cancellation raise, so an interrupted power is not mistaken for a
    // result.
    LMModPower(bp, dp, P, xp, ProgressFunc, Data, true);
    if ((xp->Length == 1 && xp->Digits[0] == 1) || LEqual(xp, pm1p)) {
        return true;
    }
    PLInt tp = t.get();
    // Up to s - 1 squarings look for P - 1. With s = 1 the loop does not run, and the test above
    // has already decided. The product goes to t first and is reduced back into x.
    for (int i = 1; i < s; ++i) {
        LMult(xp, xp, tp);
        LMod(tp, P, xp);
        if (LEqual(xp, pm1p)) {
            return true;
        }
    }
    return false;
}

// Trial division by 512 table primes comes first because it is far cheaper than a modular power;
// what remains goes through eight Rabin-Miller rounds.
bool LIsPrime(PLInt P, const TSgMathProgressFunc& ProgressFunc, void* Data, bool RaiseOnCancel) {
    for (int i = 0; i < 512; ++i) {
        uint32_t r = 0;
        LModSh(P, kSmallPrimes[static_cast<std::size_t>(i)], r);
        if (r == 0) {
            return false;
        }
    }
    // P = 1 leaves remainder 1 for each table prime, so it gets through the loop and is rejected
    // here.
    if (SmallValue(P) < 2) {
        return false;
    }
    try {
        // Each round draws a new base, and the first failing round settles the answer.
        for (int round = 0; round < 8; ++round) {
            if (!LRabinMillerPrimeTest(P, ProgressFunc, Data, true)) {
                return false;
            }
        }
    } catch (...) {
        RecoverInsidePrimeRoutine(RaiseOnCancel);
        return false;
    }
    return true;
}

void LGenPrime(PLInt& P, int32_t Words, bool SecondTopBit, bool RaiseOnCancel, const TSgMathProgressFunc& ProgressFunc,
               void* Data) {
    // At least one word, so that top below is a valid index.
    Words = std::max(Words, 1);
    // A multiple of four bytes fills exactly Words words, so Digits[top] is the highest word.
    SgRndGenerateLInt(P, 4 * Words);
    P->Sign = true;
    const int top = Words - 1;
    P->Digits[0] |= 1;
    // Fixes the length at 32 * Words bits.
    P->Digits[top] |= 0x80000000u;
    if (SecondTopBit) {
        // With the two top bits set P is at least 3/4 of its range, so the product of two such
        // primes is at least 9/16 of the double range and keeps its full bit length.
        P->Digits[top] |= 0x40000000u;
    }
    // The 300 sieve primes 3 .. 1993.
    Sieve sieve(P, 1, 300);
    // Fermat test: for a prime P, b^(P-1) mod P is 1 for each of these bases, which are all below
    // P because its top bit is set.
    static constexpr uint32_t kFermatBases[] = {3, 5, 7, 11, 13};
    LIntOwner base = LCreateOwned();
    LIntOwner pm1 = LCreateOwned();
    LIntOwner r = LCreateOwned();
    for (;;) {
        while (sieve.Divisible(P)) {
            LAdd(P, 2u, P);
            sieve.Advance();
        }
        bool passed = true;
        try {
            PLInt pm1p = pm1.get();
            // P has moved since the last pass, so P - 1 is computed again for each candidate.
            LCopy(pm1p, P);
            LSub(pm1p, 1u, pm1p);
            for (uint32_t b : kFermatBases) {
                LZero(base.get());
                base->Digits[0] = b;
                base->Sign = true;
                PLInt rp = r.get();
                LMModPower(base.get(), pm1p, P, rp, ProgressFunc, Data, true);
                if (!(rp->Length == 1 && rp->Digits[0] == 1)) {
                    passed = false;
                    break;
                }
            }
        } catch (...) {
            RecoverInsidePrimeRoutine(RaiseOnCancel);
            return;
        }
        if (passed) {
            return;
        }
        // Without this step the loop would test the same failed candidate again.
        LAdd(P, 2u, P);
        sieve.Advance();
    }
}

// Overload with a thread argument, which is ignored.
void LGenPrime(PLInt& P, int32_t Words, bool SecondTopBit, bool RaiseOnCancel, void* /*Thread*/,
               const TSgMathProgressFunc& ProgressFunc, void* Data) {
    LGenPrime(P, Words, SecondTopBit, RaiseOnCancel, ProgressFunc, Data);
}

void LGenPrimeEx(PLInt& P, int32_t Bits, bool SecondTopBit, bool RaiseOnCancel, const TSgMathProgressFunc& ProgressFunc,
                 void* Data) {
    // Below two bits there is no prime to find.
    Bits = std::max(Bits, 2);
    for (;;) {
        // Rounds up to whole bytes. For Bits = 100 that is 13 bytes in 4 words; b is 4, so the top
        // word is masked to 4 bits and 3 * 32 + 4 = 100 bits remain.
        SgRndGenerateLInt(P, (Bits + 7) / 8);
        P->Sign = true;
        const int b = Bits % 32;
        // With b = 0 the top word is used in full; the mask would be 0 and clear it.
        if (b != 0) {
            P->Digits[P->Length - 1] &= (Word(1) << b) - 1;
        }
        LSetBit(P, 0, true);
        // Makes the length exactly Bits. For Bits = 2, bits 0 and 1 are set and P is 3, which the
        // sieve lets through as its own prime.
        LSetBit(P, Bits - 1, true);
        if (SecondTopBit) {
            LSetBit(P, Bits - 2, true);
        }
        // The 2047 sieve primes 3 .. 17863.
        Sieve sieve(P, 1, 2047);
        // After 10000 odd candidates in a row the search starts over from a fresh random number.
        for (int candidate = 0; candidate < 10000; ++candidate) {
            // Polled for each candidate, so a cancel is noticed even while the sieve rejects one
            // after another.
            if (MathOperationCanceled(ProgressFunc, Data)) {
                if (RaiseOnCancel) {
                    throw EVrMathException(kMathOperationCanceled);
                }
                return;
            }
            if (!sieve.Divisible(P)) {
                bool passed = true;
                try {
                    for (int round = 0; round < 5 && passed; ++round) {
                        passed = LRabinMillerPrimeTest(P, ProgressFunc, Data, true);
                    }
                } catch (...) {
                    RecoverInsidePrimeRoutine(RaiseOnCancel);
                    return;
                }
                if (passed) {
                    return;
                }
            }
            // Reached by sieved and by failed candidates alike; P and the sieve move together.
            LAdd(P, 2u, P);
            sieve.Advance();
        }
    }
}

}  // namespace vr
