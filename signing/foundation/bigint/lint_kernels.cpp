// Word-array kernels of the multi-precision routines: add, subtract, multiply, divide, shift.
#include "signing/foundation/bigint/lint_internal.h"

#include <array>
#include <cstring>

#include <string.h>  // explicit_bzero

namespace vr::lintk {

// Comparing lengths first is right only for trimmed input: a zero top word would make the smaller
// number look larger.
int Compare(const Word* a, int na, const Word* b, int nb) {
    if (na != nb) {
        return na > nb ? 1 : -1;
    }
    for (int i = na - 1; i >= 0; --i) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

int Add(Word* r, const Word* a, int na, const Word* b, int nb) {
    DWord carry = 0;
    int i = 0;
    for (; i < nb; ++i) {
        carry += static_cast<DWord>(a[i]) + b[i];
        r[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    for (; i < na; ++i) {
        carry += a[i];
        r[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    // r[na] is written only on a carry out, so a caller must go by the returned length and not
    // read that word otherwise.
    if (carry) {
        r[na] = static_cast<Word>(carry);
        return na + 1;
    }
    return na;
}

int Sub(Word* r, const Word* a, int na, const Word* b, int nb) {
    int64_t borrow = 0;
    int i = 0;
    for (; i < nb; ++i) {
        int64_t t = static_cast<int64_t>(a[i]) - b[i] - borrow;
        // A negative t keeps its low 32 bits as the digit and borrows one from the next word: 0 -
        // 1 stores 0xFFFFFFFF with borrow 1. With a >= b no borrow is left after the top word.
        borrow = t < 0;
        r[i] = static_cast<Word>(t);
    }
    for (; i < na; ++i) {
        int64_t t = static_cast<int64_t>(a[i]) - borrow;
        borrow = t < 0;
        r[i] = static_cast<Word>(t);
    }
    return Trimmed(r, na);
}

int MulWord(Word* r, const Word* a, int na, Word w) {
    DWord carry = 0;
    for (int i = 0; i < na; ++i) {
        carry += static_cast<DWord>(a[i]) * w;
        r[i] = static_cast<Word>(carry);
        carry >>= 32;
    }
    r[na] = static_cast<Word>(carry);
    return Trimmed(r, na + 1);
}

int Mul(Word* r, const Word* a, int na, const Word* b, int nb) {
    if (na == 0 || nb == 0) {
        return 0;
    }
    // The rows below accumulate into r, so it must start at zero. This clearing is also why r may
    // not overlap an input.
    std::memset(r, 0, sizeof(Word) * static_cast<std::size_t>(na + nb));
    for (int j = 0; j < nb; ++j) {
        const DWord bj = b[j];
        if (bj == 0) {
            continue;
        }
        DWord carry = 0;
        Word* rj = r + j;
        for (int i = 0; i < na; ++i) {
            // Cannot overflow: (2^32 - 1)^2 plus two values of at most 2^32 - 1 is at most 2^64 -
            // 1.
            carry += static_cast<DWord>(a[i]) * bj + rj[i];
            rj[i] = static_cast<Word>(carry);
            carry >>= 32;
        }
        // Assigned, not added, because earlier rows reach no higher than r[j + na - 1].
        rj[na] = static_cast<Word>(carry);
    }
    return Trimmed(r, na + nb);
}

Word DivWord(Word* q, const Word* a, int na, Word w) {
    DWord rem = 0;
    for (int i = na - 1; i >= 0; --i) {
        // rem is below w, so the quotient of cur by w fits in one word. Going from the top down,
        // each a[i] is read before q[i] replaces it, which permits q to be a.
        DWord cur = (rem << 32) | a[i];
        q[i] = static_cast<Word>(cur / w);
        rem = cur % w;
    }
    return static_cast<Word>(rem);
}

// Knuth, TAOCP vol. 2, 4.3.1, Algorithm D.
void DivMod(Word* q, int* qn, Word* r, int* rn, const Word* a, int na, const Word* b, int nb, Word* work) {
    if (Compare(a, na, b, nb) < 0) {
        if (q) {
            *qn = 0;
        }
        std::memcpy(r, a, sizeof(Word) * static_cast<std::size_t>(na));
        *rn = na;
        return;
    }
    // The general path reads the divisor's second word, so a one-word divisor is handled here. The
    // quotient goes to work first because q may be null.
    if (nb == 1) {
        Word rem = DivWord(work, a, na, b[0]);
        if (q) {
            std::memcpy(q, work, sizeof(Word) * static_cast<std::size_t>(na));
            *qn = Trimmed(q, na);
        }
        r[0] = rem;
        *rn = rem ? 1 : 0;
        return;
    }
    Word* u = work;           // na + 1 words: the normalised dividend, becomes the remainder
    Word* v = work + na + 1;  // nb words: the normalised divisor
    // Shifting both numbers left by s sets the divisor's top bit, which keeps the quotient
    // estimates close, and leaves the quotient unchanged. The divisor must be trimmed, since the
    // clz of zero is undefined. s == 0 takes its own branch because a shift by 32 is undefined
    // too.
    const int s = __builtin_clz(b[nb - 1]);
    if (s) {
        for (int i = nb - 1; i > 0; --i) {
            v[i] = (b[i] << s) | (b[i - 1] >> (32 - s));
        }
        v[0] = b[0] << s;
        u[na] = a[na - 1] >> (32 - s);
        for (int i = na - 1; i > 0; --i) {
            u[i] = (a[i] << s) | (a[i - 1] >> (32 - s));
        }
        u[0] = a[0] << s;
    } else {
        std::memcpy(v, b, sizeof(Word) * static_cast<std::size_t>(nb));
        std::memcpy(u, a, sizeof(Word) * static_cast<std::size_t>(na));
        u[na] = 0;
    }
    const DWord vTop = v[nb - 1];
    const DWord vNext = v[nb - 2];
    for (int j = na - nb; j >= 0; --j) {
        // Estimates one quotient word from the top two words of the remainder. With u[j + nb] and
        // vTop both 0x80000000 and a zero word below, qhat starts at 2^32, one more than a word
        // holds, and the loop lowers it.
        const DWord num = (static_cast<DWord>(u[j + nb]) << 32) | u[j + nb - 1];
        DWord qhat = num / vTop;
        DWord rhat = num % vTop;
        while (qhat > 0xFFFFFFFFull || qhat * vNext > ((rhat << 32) | u[j + nb - 2])) {
            --qhat;
            rhat += vTop;
            // Once rhat needs more than 32 bits the product test can no longer hold, and rhat <<
            // 32 would lose its top bits.
            if (rhat > 0xFFFFFFFFull) {
                break;
            }
        }
        // u[j .. j+nb] -= qhat * v
        int64_t borrow = 0;
        DWord carry = 0;
        for (int i = 0; i < nb; ++i) {
            DWord p = qhat * v[i] + carry;
            carry = p >> 32;
            int64_t t = static_cast<int64_t>(u[i + j]) - static_cast<int64_t>(p & 0xFFFFFFFFull) - borrow;
            u[i + j] = static_cast<Word>(t);
            borrow = t < 0;
        }
        int64_t t = static_cast<int64_t>(u[j + nb]) - static_cast<int64_t>(carry) - borrow;
        u[j + nb] = static_cast<Word>(t);
        // A negative top word means more was subtracted than the remainder held.
        if (t < 0) {
            // qhat was one too large: add v back.
            --qhat;
            DWord c = 0;
            for (int i = 0; i < nb; ++i) {
                c += static_cast<DWord>(u[i + j]) + v[i];
                u[i + j] = static_cast<Word>(c);
                c >>= 32;
            }
            // The carry out of the addition cancels the earlier borrow, so this word wraps modulo
            // 2^32 on purpose.
            u[j + nb] += static_cast<Word>(c);
        }
        if (q) {
            q[j] = static_cast<Word>(qhat);
        }
    }
    if (q) {
        *qn = Trimmed(q, na - nb + 1);
    }
    if (s) {
        // The remainder is still scaled by 2^s and sits in the low nb words of u; shifting right
        // restores it.
        for (int i = 0; i < nb - 1; ++i) {
            r[i] = (u[i] >> s) | (u[i + 1] << (32 - s));
        }
        r[nb - 1] = u[nb - 1] >> s;
    } else {
        std::memcpy(r, u, sizeof(Word) * static_cast<std::size_t>(nb));
    }
    *rn = Trimmed(r, nb);
}

int ShiftLeft(Word* r, const Word* a, int na, int bits) {
    if (na == 0) {
        return 0;
    }
    const int ws = bits / 32;
    const int bs = bits % 32;
    if (bs == 0) {
        // Runs from the top down so that, in place, each word is read before a shifted one lands
        // on it.
        for (int i = na - 1; i >= 0; --i) {
            r[i + ws] = a[i];
        }
        for (int i = 0; i < ws; ++i) {
            r[i] = 0;
        }
        return na + ws;
    }
    // Taken before the loop, which may overwrite a[na - 1] when r is a. For a = {0x80000001} and
    // bits = 36, ws is 1, bs is 4 and top is 8, giving {0, 0x10, 8}.
    Word top = a[na - 1] >> (32 - bs);
    for (int i = na - 1; i > 0; --i) {
        r[i + ws] = (a[i] << bs) | (a[i - 1] >> (32 - bs));
    }
    r[ws] = a[0] << bs;
    for (int i = 0; i < ws; ++i) {
        r[i] = 0;
    }
    r[na + ws] = top;
    return Trimmed(r, na + ws + 1);
}

int ShiftRight(Word* r, const Word* a, int na, int bits) {
    const int ws = bits / 32;
    const int bs = bits % 32;
    if (ws >= na) {
        return 0;
    }
    const int n = na - ws;
    if (bs == 0) {
        // Runs upwards, the reverse of ShiftLeft, because words move down and r may be a.
        for (int i = 0; i < n; ++i) {
            r[i] = a[i + ws];
        }
    } else {
        for (int i = 0; i < n - 1; ++i) {
            r[i] = (a[i + ws] >> bs) | (a[i + ws + 1] << (32 - bs));
        }
        r[n - 1] = a[na - 1] >> bs;
    }
    return Trimmed(r, n);
}

void SecureWipe(void* p, std::size_t n) {
    // An empty vector's data() may be null, which explicit_bzero does not accept even for no bytes.
    if (n == 0) return;
    explicit_bzero(p, n);  // a plain memset before a free may be optimised away
}

namespace {
// A sieve rather than trial division: it stays within every compiler's constant-evaluation step limit.
// The 2048th prime is 17863, so the sieve ends there.
constexpr std::array<Word, 2048> MakeSmallPrimes() {
    constexpr int kLimit = 17864;
    std::array<bool, kLimit> composite{};
    std::array<Word, 2048> primes{};
    int count = 0;
    for (int n = 2; n < kLimit && count < 2048; ++n) {
        if (composite[n]) {
            continue;
        }
        primes[count++] = static_cast<Word>(n);
        // Smaller multiples of n have a smaller prime factor and are already marked. The largest n
        // * n, 17863 squared, still fits in an int.
        for (int m = n * n; m < kLimit; m += n) {
            composite[m] = true;
        }
    }
    return primes;
}
constexpr std::array<Word, 2048> kPrimeTable = MakeSmallPrimes();
// Spot checks made at compile time; the last entry also shows that the sieve limit was high enough
// to fill the table.
static_assert(kPrimeTable[511] == 3671 && kPrimeTable[2047] == 17863 && kPrimeTable[300] == 1993);
}  // namespace

const std::array<Word, 2048> kSmallPrimes = kPrimeTable;

}  // namespace vr::lintk
