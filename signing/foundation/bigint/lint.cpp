// Multi-precision integers: lifetime, text forms, comparison, bits, shifts and the basic arithmetic.
// The word-level work is done by the kernels of lint_kernels.cpp; modular exponentiation and the
// Montgomery product live in lint_montgomery.cpp, primes in lint_prime.cpp.
#include "signing/foundation/bigint/lint.h"

#include <algorithm>
#include <cstring>

#include "signing/foundation/bigint/lint_internal.h"
#include "signing/foundation/bigint/random.h"

namespace vr {

using lintk::DWord;
using lintk::Word;

namespace {

[[noreturn]] void TooLarge() { throw EVrMathException(kMathNumberTooLarge); }

// The words in use of an argument, trimmed; a Length beyond the capacity is refused.
int Used(PLInt a) {
    // Counts without changing the number: a zero or negative Length reads as zero, and leading
    // zero words are left out of the count. LTrim is the routine that writes this count back.
    if (a->Length > kLIntMaxWords) {
        TooLarge();
    }
    return a->Length <= 0 ? 0 : lintk::Trimmed(a->Digits, a->Length);
}

// Stores n words (trimmed, n may be 0) as the value of c; words above are cleared.
void Store(PLInt c, const Word* w, int n, bool sign) {
    // Refusing before anything is written leaves c as it was when a result does not fit.
    if (n > kLIntMaxWords) {
        TooLarge();
    }
    // The old length has to be read before Length is replaced, because it tells how far stale
    // words reach. With an old Length of 5 and n = 2, words 2 to 4 are cleared below. LSetBit and
    // LZero count on the words above Length being zero.
    const int old = std::clamp(c->Length, 0, kLIntMaxWords);
    if (w != c->Digits && n > 0) {
        std::memmove(c->Digits, w, sizeof(Word) * static_cast<std::size_t>(n));
    }
    if (n == 0) {
        c->Digits[0] = 0;
    }
    // Zero is stored as Length 1 with a zero word, so a result from here does not have Length 0.
    const int len = std::max(n, 1);
    if (old > len) {
        std::memset(c->Digits + len, 0, sizeof(Word) * static_cast<std::size_t>(old - len));
    }
    c->Length = len;
    c->Sign = sign;
}

// Room for any intermediate result of two numbers (a product, a shifted number).
struct Scratch {
    // 1538 words: a full product takes 1536, and so does a 768-word number shifted left by the
    // 24576 bits LShlNum allows at most.
    Word w[2 * kLIntMaxWords + 2];
};

}  // namespace

bool MathOperationCanceled(const TSgMathProgressFunc& ProgressFunc, void* Data) {
    // An empty callback is not called and counts as "go on".
    return ProgressFunc && !ProgressFunc(Data);
}

// ----- lifetime and conversion -----------------------------------------------------------------------

void LCreate(PLInt& A) {
    // The pointer held in A is overwritten without being freed, so A must not still own a number.
    // Note the start value of 1, not 0.
    A = new TLInt;
    std::memset(A->Digits, 0, sizeof(A->Digits));
    A->Length = 1;
    A->Digits[0] = 1;
    A->Sign = true;
    A->Disposed = false;
}

void LDestroy(PLInt& A) {
    if (!A) {
        return;
    }
    if (A->Disposed) {
        throw EVrMathException(kMathObjectDisposed);
    }
    A->Length = 0;
    // The wipe has to come before delete, while the memory still belongs to the number; it covers
    // the full capacity, not just the words in use.
    lintk::SecureWipe(A->Digits, sizeof(A->Digits));
    A->Disposed = true;
    delete A;
    A = nullptr;
}

void LIntDeleter::operator()(TLInt* p) const noexcept {
    // The operator is noexcept, so an exception leaving it would end the program. LDestroy clears
    // the local copy of the pointer here, not the one in the owner.
    try {
        LDestroy(p);
    } catch (...) {
        // A number marked disposed was freed elsewhere; nothing is left to do.
    }
}

LIntOwner LCreateOwned() {
    PLInt p = nullptr;
    LCreate(p);
    return LIntOwner(p);
}

void LZero(PLInt A) {
    // Clearing up to the old Length is enough because the words above it are already zero. At
    // least one word is cleared, so that a number of Length 0 also ends with a valid zero word.
    const int old = std::clamp(A->Length, 0, kLIntMaxWords);
    std::memset(A->Digits, 0, sizeof(Word) * static_cast<std::size_t>(std::max(old, 1)));
    A->Length = 1;
}

void LCopy(PLInt& Dest, PLInt Src) {
    // Copying a number to itself would hand memcpy overlapping ranges.
    if (Dest == Src) {
        return;
    }
    if (Src->Length > kLIntMaxWords) {
        TooLarge();
    }
    // Length is copied untrimmed, so leading zero words and a Length of 0 carry over. Disposed
    // stays that of Dest.
    const int n = std::max(Src->Length, 0);
    const int old = std::clamp(Dest->Length, 0, kLIntMaxWords);
    std::memcpy(Dest->Digits, Src->Digits, sizeof(Word) * static_cast<std::size_t>(n));
    if (old > n) {
        std::memset(Dest->Digits + n, 0, sizeof(Word) * static_cast<std::size_t>(old - n));
    }
    Dest->Length = n;
    Dest->Sign = Src->Sign;
}

void LSwap(PLInt& A, PLInt& B) { std::swap(A, B); }

void LTrim(PLInt A) { A->Length = Used(A); }

char16_t DecToHexDigit(int32_t N) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    // The mask keeps the index inside the table for any N; 16 gives '0'.
    return kDigits[N & 15];
}

int32_t HexToDecDigit(char16_t C) {
    if (C >= u'0' && C <= u'9') {
        return C - u'0';
    }
    if (C >= u'A' && C <= u'F') {
        return C - u'A' + 10;
    }
    if (C >= u'a' && C <= u'f') {
        return C - u'a' + 10;
    }
    return -1;
}

String DecToHex(uint32_t W) {
    String s(8, u'0');
    // Filled from the right, since the lowest nibble is the last digit: 0x1F becomes 0000001F.
    for (int i = 7; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = DecToHexDigit(static_cast<int32_t>(W & 15));
        W >>= 4;
    }
    return s;
}

namespace {
template <class Ch>
void InitFromText(PLInt A, const Ch* text, std::size_t len) {
    bool negative = false;
    if (len > 0 && text[0] == Ch('-')) {
        negative = true;
        ++text;
        --len;
    }
    // The limit counts digits as written, leading zeros included but not the minus sign. It also
    // keeps k / 8 inside w below.
    if (len > static_cast<std::size_t>(kLIntMaxWords) * 8) {
        TooLarge();
    }
    Word w[kLIntMaxWords] = {};
    // Eight digits per word from the end of the text; the last digit is the lowest nibble.
    for (std::size_t k = 0; k < len; ++k) {
        const int32_t d = HexToDecDigit(static_cast<char16_t>(text[len - 1 - k]));
        // For "123456789" the last eight digits fill w[0] with 0x23456789 and the remaining 1 goes
        // to w[1]; (9 + 7) / 8 then gives 2 words to trim.
        w[k / 8] |= static_cast<Word>(d < 0 ? 0 : d) << (4 * (k % 8));
    }
    const int n = lintk::Trimmed(w, static_cast<int>((len + 7) / 8));
    Store(A, w, n, !negative);
}
}  // namespace

void LInit(PLInt A, const String& Text) { InitFromText(A, Text.data(), Text.size()); }

void LInit(PLInt A, std::string_view Text) { InitFromText(A, Text.data(), Text.size()); }

String LToStr(PLInt A) {
    if (A->Length > kLIntMaxWords) {
        TooLarge();
    }
    String s;
    if (!A->Sign) {
        s += u'-';
    }
    // Leading zero words are printed too, and Length 0 gives no digits at all, which LInit reads
    // back as zero.
    for (int i = A->Length - 1; i >= 0; --i) {
        s += DecToHex(A->Digits[i]);
    }
    return s;
}

void LGenerate(PLInt A, int32_t Words) {
    if (Words > kLIntMaxWords) {
        TooLarge();
    }
    Words = std::max(Words, 0);
    const int old = std::clamp(A->Length, 0, kLIntMaxWords);
    SgRndGenerate(A->Digits, static_cast<uint32_t>(Words) * 4);
    // When the new number is shorter, the old words above it must go, or a later rise of Length
    // would bring them back.
    if (old > Words) {
        std::memset(A->Digits + Words, 0, sizeof(Word) * static_cast<std::size_t>(old - Words));
    }
    A->Length = Words;
    A->Sign = true;
}

// ----- comparison and bits ---------------------------------------------------------------------------

bool LGreater(PLInt A, PLInt B) { return lintk::Compare(A->Digits, Used(A), B->Digits, Used(B)) > 0; }

bool LEqual(PLInt A, PLInt B) {
    const int na = Used(A);
    const int nb = Used(B);
    if (lintk::Compare(A->Digits, na, B->Digits, nb) != 0) {
        return false;
    }
    // The magnitudes are equal at this point, so na == 0 means both are zero and a differing Sign
    // does not matter.
    return na == 0 || A->Sign == B->Sign;
}

bool LNull(PLInt A) { return Used(A) == 0; }

bool LEven(PLInt A) { return A->Length <= 0 || (A->Digits[0] & 1) == 0; }

int32_t LBitCount(PLInt A) {
    const int n = Used(A);
    if (n == 0) {
        return 0;
    }
    // The top word is non-zero after trimming, which __builtin_clz requires. For the words {0, 5},
    // n is 2 and clz(5) is 29, so the result is 32 + 3 = 35.
    return (n - 1) * 32 + (32 - __builtin_clz(A->Digits[n - 1]));
}

bool LBitSet(PLInt A, int32_t N) {
    // Bits above the words in use read as 0 without touching Digits.
    if (N < 0 || N >= kLIntMaxWords * 32 || N / 32 >= std::max(A->Length, 0)) {
        return false;
    }
    return (A->Digits[N / 32] >> (N % 32)) & 1;
}

// N = 0 becomes -1 and reads as false; N = LBitCount(A) is the top significant bit.
bool LGetBit(PLInt A, int32_t N) { return LBitSet(A, N - 1); }

void LSetBit(PLInt& A, int32_t N, bool Value) {
    if (N < 0) {
        return;
    }
    if (N >= kLIntMaxWords * 32) {
        TooLarge();
    }
    const int word = N / 32;
    // The words taken in here are zero already, so no clearing is needed. For N = 70, Length rises
    // to at least 3 and bit 6 of word 2 is addressed. Clearing a high bit raises Length as well
    // and can leave zero top words.
    if (A->Length < word + 1) {
        A->Length = word + 1;
    }
    const Word mask = Word(1) << (N % 32);
    if (Value) {
        A->Digits[word] |= mask;
    } else {
        A->Digits[word] &= ~mask;
    }
}

// ----- shifts ----------------------------------------------------------------------------------------

void LShl(PLInt& A) {
    // Refused at full length even if no bit would be carried out; this guarantees that Digits[n]
    // exists for the carry.
    if (A->Length >= kLIntMaxWords) {
        TooLarge();
    }
    const int n = std::max(A->Length, 0);
    Word carry = 0;
    for (int i = 0; i < n; ++i) {
        const Word w = A->Digits[i];
        A->Digits[i] = (w << 1) | carry;
        // The bit leaving the top of this word enters the next one: a single word 0x80000000
        // becomes 0 with carry 1, and Length grows to 2.
        carry = w >> 31;
    }
    if (carry) {
        A->Digits[n] = carry;
        A->Length = n + 1;
    }
}

void LShr(PLInt& A) {
    if (A->Length >= kLIntMaxWords) {
        TooLarge();
    }
    const int n = std::max(A->Length, 0);
    for (int i = 0; i < n; ++i) {
        // Going upwards lets the shift run in place: word i + 1 still has its old value when its
        // lowest bit is taken.
        A->Digits[i] = (A->Digits[i] >> 1) | (i + 1 < n ? A->Digits[i + 1] << 31 : 0);
    }
    // A one-bit shift can empty just the top word of a trimmed number. A single word stays, even
    // when it is zero.
    if (n > 1 && A->Digits[n - 1] == 0) {
        A->Length = n - 1;
    }
}

void LShlNum(PLInt A, PLInt B, int32_t Bits) {
    const int n = Used(A);
    if (Bits < 0) {
        Bits = 0;
    }
    // This bound keeps the shifted number inside Scratch. Zero is exempt, as it stays zero at any
    // count.
    if (n > 0 && static_cast<int64_t>(Bits) > static_cast<int64_t>(kLIntMaxWords) * 32) {
        TooLarge();
    }
    Scratch s;
    const int r = lintk::ShiftLeft(s.w, A->Digits, n, Bits);
    // The result is built in Scratch first, so B may be A, as LShlEx uses it. Store raises if more
    // than 768 words are left.
    Store(B, s.w, r, A->Sign);
}

void LShrNum(PLInt A, PLInt& B, int32_t Bits) {
    if (A->Length >= kLIntMaxWords) {
        TooLarge();
    }
    const int n = Used(A);
    Scratch s;
    // A count that covers all words in use gives zero directly; a negative count shifts by
    // nothing.
    const int r = Bits >= n * 32 ? 0 : lintk::ShiftRight(s.w, A->Digits, n, std::max(Bits, 0));
    Store(B, s.w, r, A->Sign);
}

void LShlEx(PLInt& A, int32_t Bits) { LShlNum(A, A, Bits); }

void LShrEx(PLInt& A, int32_t Bits) { LShrNum(A, A, Bits); }

void LShiftLeft(PLInt& A, int32_t Words) {
    if (Words < 0) {
        return;
    }
    // Checked before the multiplication, so Words * 32 cannot overflow; at most it is 768 * 32 =
    // 24576.
    if (Words > kLIntMaxWords) {
        if (Used(A) > 0) {
            TooLarge();
        }
        return;
    }
    LShlNum(A, A, Words * 32);
}

// ----- arithmetic ------------------------------------------------------------------------------------

namespace {
// c := sa*|a| + sb*|b| with signs given as booleans (true: +).
void SignedAdd(PLInt A, bool sa, PLInt B, bool sb, PLInt C) {
    const int na = Used(A);
    const int nb = Used(B);
    // One word more than a number can hold, for the carry. Store refuses a result that really
    // needs it, and C may be A or B because nothing is written to it before the end.
    Word r[kLIntMaxWords + 1];
    int n;
    bool sign;
    // Equal signs add the magnitudes, longer operand first; otherwise the smaller magnitude is
    // taken from the larger, whose sign wins. 5 + (-8) computes 8 - 5 = 3 and takes the sign of B,
    // giving -3.
    if (sa == sb) {
        n = na >= nb ? lintk::Add(r, A->Digits, na, B->Digits, nb) : lintk::Add(r, B->Digits, nb, A->Digits, na);
        sign = sa;
    } else if (lintk::Compare(A->Digits, na, B->Digits, nb) >= 0) {
        n = lintk::Sub(r, A->Digits, na, B->Digits, nb);
        sign = sa;
    } else {
        n = lintk::Sub(r, B->Digits, nb, A->Digits, na);
        sign = sb;
    }
    // A zero result is made non-negative, so no "-0" comes out of signed addition.
    Store(C, r, n, n == 0 ? true : sign);
}
}  // namespace

void LAdd(PLInt A, uint32_t W, PLInt C) {
    const int na = Used(A);
    Word r[kLIntMaxWords + 1];
    // W = 0 is passed as zero words, the same trimmed form of zero that Used gives.
    const int nw = W ? 1 : 0;
    const int n = na >= nw ? lintk::Add(r, A->Digits, na, &W, nw) : lintk::Add(r, &W, nw, A->Digits, na);
    Store(C, r, n, C->Sign);
}

void LAdd(PLInt A, PLInt B, PLInt C) { SignedAdd(A, A->Sign, B, B->Sign, C); }

void LSub(PLInt A, uint32_t W, PLInt& C) {
    const int na = Used(A);
    Word r[kLIntMaxWords];
    const Word w[1] = {W};
    const int nw = W ? 1 : 0;
    int n;
    if (lintk::Compare(A->Digits, na, w, nw) >= 0) {
        n = lintk::Sub(r, A->Digits, na, w, nw);
    } else {
        // Below W: the difference's magnitude (callers pass |A| >= W).
        r[0] = W - (na ? A->Digits[0] : 0);
        n = 1;
    }
    Store(C, r, n, C->Sign);
}

// Subtraction is addition with B's sign turned round; B itself is not changed.
void LSub(PLInt A, PLInt B, PLInt& C) { SignedAdd(A, A->Sign, B, !B->Sign, C); }

void LInc(PLInt& A) {
    TLInt one{};
    one.Length = 1;
    one.Digits[0] = 1;
    one.Sign = true;
    // Going through the signed path makes -1 become 0 with Sign true.
    SignedAdd(A, A->Sign, &one, true, A);
}

void LDec(PLInt& A) {
    TLInt one{};
    one.Length = 1;
    one.Digits[0] = 1;
    one.Sign = true;
    // Adds -1: the false stands for the sign of the one and overrides its Sign field, so 0 becomes
    // -1.
    SignedAdd(A, A->Sign, &one, false, A);
}

void LMult(PLInt A, PLInt B, PLInt& C) {
    const int na = Used(A);
    const int nb = Used(B);
    if (na + nb > 2 * kLIntMaxWords) {
        TooLarge();
    }
    Scratch s;
    // The product is formed at full length; Store then raises if it takes more than 768 words.
    const int n = lintk::Mul(s.w, A->Digits, na, B->Digits, nb);
    Store(C, s.w, n, n == 0 ? true : A->Sign == B->Sign);
}

void LMultSh(PLInt A, uint32_t W, PLInt C) {
    const int na = Used(A);
    // A number times one word grows by at most one word.
    Word r[kLIntMaxWords + 1];
    const int n = lintk::MulWord(r, A->Digits, na, W);
    Store(C, r, n, C->Sign);
}

namespace {
// q (optional) and r of |A| / |B|.
void DivideMagnitudes(PLInt A, PLInt B, PLInt Q, PLInt R) {
    const int na = Used(A);
    const int nb = Used(B);
    if (nb == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    Word q[kLIntMaxWords];
    Word r[kLIntMaxWords];
    Word work[2 * kLIntMaxWords + 1];
    int qn = 0;
    int rn = 0;
    // Quotient and remainder go to local arrays, so Q and R may be the same numbers as A or B.
    // Without Q, as in LMod, the kernel is given no place for the quotient. Signs play no part: -7
    // by 2 gives quotient 3 and remainder 1.
    lintk::DivMod(Q ? q : nullptr, &qn, r, &rn, A->Digits, na, B->Digits, nb, work);
    if (Q) {
        Store(Q, q, qn, true);
    }
    Store(R, r, rn, true);
    lintk::SecureWipe(work, sizeof(work));
}
}  // namespace

void LDiv(PLInt A, PLInt B, PLInt& Q, PLInt& R) { DivideMagnitudes(A, B, Q, R); }

void LMod(PLInt A, PLInt B, PLInt& R) { DivideMagnitudes(A, B, nullptr, R); }

void LModEx(PLInt A, PLInt B, PLInt& R) { DivideMagnitudes(A, B, nullptr, R); }

void LDivSh(PLInt A, uint32_t W, PLInt Q, PLInt R) {
    if (W == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    const int na = Used(A);
    Word q[kLIntMaxWords];
    const Word rem = lintk::DivWord(q, A->Digits, na, W);
    // The top quotient word is zero whenever A's top word is below W, hence the trim.
    Store(Q, q, lintk::Trimmed(q, na), Q->Sign);
    Store(R, &rem, 1, true);
}

void LModSh(PLInt A, uint32_t W, uint32_t& R) {
    if (W == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    const int na = Used(A);
    DWord rem = 0;
    for (int i = na - 1; i >= 0; --i) {
        // Long division from the top word, keeping just the remainder. As rem is below W, rem and
        // the next word together fit 64 bits. For the words {5, 1} and W = 10 the steps give 1,
        // then 4294967301 mod 10 = 1.
        rem = ((rem << 32) | A->Digits[i]) % W;
    }
    R = static_cast<uint32_t>(rem);
}

// Extended Euclid on magnitudes. The coefficients of A alternate in sign, so only their magnitudes are
// kept (t1 = t_prev + q * t) and the sign follows from the step count.
void LGCD(PLInt A, PLInt B, PLInt& D, PLInt& X) {
    const int na = Used(A);
    const int nb = Used(B);
    if (na == 0 || nb == 0) {
        throw EVrMathException(kMathDivisionByZero);
    }
    struct Num {
        Word w[kLIntMaxWords + 2];
        int n;
    };
    // Seven numbers of this size are kept off the stack. The raw pointer is why the catch block
    // below must wipe and free them before passing the exception on.
    auto* buf = new Num[7];
    // The remainders and the coefficients move down by turning pointers, not by copying numbers.
    Num* r0 = &buf[0];
    Num* r1 = &buf[1];
    Num* rNext = &buf[5];
    Num* t0 = &buf[2];
    Num* t1 = &buf[3];
    Num* tNext = &buf[6];
    Num& q = buf[4];
    Num prod;
    Word work[2 * kLIntMaxWords + 2];
    try {
        std::memcpy(r0->w, B->Digits, sizeof(Word) * static_cast<std::size_t>(nb));
        r0->n = nb;
        // Starting from B and A mod B allows an A larger than B. Up to sign, each remainder r
        // equals t * A (mod B): B goes with t0 = 0 and A mod B with t1 = 1, and the loop keeps
        // this up.
        lintk::DivMod(nullptr, nullptr, r1->w, &r1->n, A->Digits, na, B->Digits, nb, work);
        t0->n = 0;
        t1->w[0] = 1;
        t1->n = 1;
        bool odd = false;  // parity of the step count
        while (r1->n > 0) {
            lintk::DivMod(q.w, &q.n, rNext->w, &rNext->n, r0->w, r0->n, r1->w, r1->n, work);
            std::swap(r0, r1);
            // After both swaps r0 and r1 are the next pair, and rNext points at the spent number,
            // free to be overwritten in the next step.
            std::swap(r1, rNext);
            // t0, t1 := t1, t0 + q * t1; every |t| stays below B.
            prod.n = (q.n == 0 || t1->n == 0) ? 0 : lintk::Mul(prod.w, q.w, q.n, t1->w, t1->n);
            if (prod.n >= t0->n) {
                tNext->n = lintk::Add(tNext->w, prod.w, prod.n, t0->w, t0->n);
            } else {
                tNext->n = lintk::Add(tNext->w, t0->w, t0->n, prod.w, prod.n);
            }
            std::swap(t0, t1);
            std::swap(t1, tNext);
            odd = !odd;
        }
        // The coefficient is +t0 after an odd number of steps, -t0 after an even one.
        Num& x = *rNext;
        // For A = 3 and B = 7 the loop takes two steps and ends with r0 = 1 and t0 = 2. The count
        // is even, so X = 7 - 2 = 5, and 3 * 5 = 15 = 1 (mod 7).
        lintk::DivMod(nullptr, nullptr, x.w, &x.n, t0->w, t0->n, B->Digits, nb, work);
        // Zero is left alone, since B - 0 would give B and break X < B.
        if (!odd && x.n > 0) {
            x.n = lintk::Sub(x.w, B->Digits, nb, x.w, x.n);
        }
        // Stored after the last use of B, so D and X may replace the inputs.
        Store(D, r0->w, r0->n, true);
        Store(X, x.w, x.n, true);
    } catch (...) {
        lintk::SecureWipe(buf, sizeof(Num) * 7);
        lintk::SecureWipe(&prod, sizeof(prod));
        delete[] buf;
        throw;
    }
    lintk::SecureWipe(buf, sizeof(Num) * 7);
    lintk::SecureWipe(&prod, sizeof(prod));
    delete[] buf;
    lintk::SecureWipe(work, sizeof(work));
}

// ----- RC4 keyed from a number -----------------------------------------------------------------------

void LRC4Randomize(TLRC4State& State, PLInt Key) {
    if (Key->Length > kLIntMaxWords) {
        TooLarge();
    }
    // At least 1, so the modulo below does not divide by zero; a key of Length 0 is then read as
    // its zero first word.
    const int n = std::max(Key->Length, 1);
    uint8_t k[256];
    for (int i = 0; i < 256; ++i) {
        const Word w = Key->Digits[(i / 4) % n];
        k[i] = static_cast<uint8_t>((w & 0xFF) >> (i % 4));
    }
    for (int i = 0; i < 256; ++i) {
        State.S[i] = static_cast<uint8_t>(i);
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        // The RC4 key schedule: starting from the identity, S is changed by swaps alone and so
        // stays a permutation of 0 to 255.
        j = (j + State.S[i] + k[i]) & 0xFF;
        std::swap(State.S[i], State.S[j]);
    }
    lintk::SecureWipe(k, sizeof(k));
    State.I = 0;
    State.J = 0;
    State.Initialized = true;
}

void LRC4Init(TLRC4State& State) {
    // The owner wipes and frees the key number on return and also when a call below throws.
    LIntOwner key = LCreateOwned();
    LGenerate(key.get(), 2);
    LRC4Randomize(State, key.get());
}

}  // namespace vr
