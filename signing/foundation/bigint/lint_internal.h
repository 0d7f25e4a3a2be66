// Word-array kernels behind the multi-precision routines (internal to the foundation). Arrays are
// 32-bit words, least significant first; lengths are word counts. None of them allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vr::lintk {

using Word = uint32_t;
using DWord = uint64_t;

// Length without zero top words.
inline int Trimmed(const Word* a, int n) {
    while (n > 0 && a[n - 1] == 0) {
        --n;
    }
    return n;
}

// -1, 0, 1 for a < b, a == b, a > b; both trimmed.
int Compare(const Word* a, int na, const Word* b, int nb);
// r := a + b, na >= nb; r has room for na + 1 words and may alias a or b. Returns the length (na or
// na + 1).
int Add(Word* r, const Word* a, int na, const Word* b, int nb);
// r := a - b for a >= b (na >= nb); r may alias a or b. Returns the trimmed length.
int Sub(Word* r, const Word* a, int na, const Word* b, int nb);
// r := a * w; r has room for na + 1 words and may alias a. Returns the trimmed length.
int MulWord(Word* r, const Word* a, int na, Word w);
// r := a * b; r (na + nb words) must not alias a or b. Returns the trimmed length.
int Mul(Word* r, const Word* a, int na, const Word* b, int nb);
// q := a div w, returns a mod w; q may alias a and gets na words (untrimmed).
Word DivWord(Word* q, const Word* a, int na, Word w);
// Long division of trimmed a by trimmed b (nb >= 1, b != 0). q gets na - nb + 1 words (may be null),
// r gets nb words; neither may alias a or b. work needs na + 1 + nb words. Lengths are returned trimmed
// through qn and rn.
void DivMod(Word* q, int* qn, Word* r, int* rn, const Word* a, int na, const Word* b, int nb, Word* work);
// r := a shl bits; r has room for na + bits/32 + 1 words and may alias a. Returns the trimmed length.
int ShiftLeft(Word* r, const Word* a, int na, int bits);
// r := a shr bits; r may alias a. Returns the trimmed length.
int ShiftRight(Word* r, const Word* a, int na, int bits);

// The first 2048 primes, 2 to 17863.
extern const std::array<Word, 2048> kSmallPrimes;

// Wipes memory the optimiser may not skip.
void SecureWipe(void* p, std::size_t n);

}  // namespace vr::lintk
