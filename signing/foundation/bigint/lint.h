// Fixed-capacity multi-precision integers: the arithmetic under RSA signing and verification, key checks
// and prime generation.
//
// A TLInt holds up to 768 32-bit words, least significant word first, with a sign. Numbers are created
// with LCreate and freed with LDestroy; every operation is a free function over PLInt pointers that the
// caller owns. Results are trimmed (no zero top word unless the value is zero) unless a routine says
// otherwise; comparisons rely on it.
//
// Digits[0] holds bits 0-31 (the first word), Digits[Length - 1] the top word in use; words above
// Length are zero. Zero is Length 1 with word 0, or Length 0 after LTrim; both read as zero.
//
// Routines marked "magnitudes" ignore signs and expect non-negative arguments. A result argument may
// be the same number as an input unless the routine says otherwise (LMult needs a third number).
//
// Errors raise EVrMathException (a platform exception carrying a message only, not an
// EVozavaRavazudeError) with one of the messages below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "signing/foundation/core/errors.h"

namespace vr {

inline constexpr int32_t kLIntMaxWords = 768;
// The largest modulus of the Montgomery routines, in words.
inline constexpr int32_t kLIntMaxMontgomeryWords = 767;

struct TLInt {
    int32_t Length;                  // words in use (0 to 768)
    uint32_t Digits[kLIntMaxWords];  // Digits[0] is the least significant word
    bool Sign;                       // true: non-negative
    bool Disposed;                   // set by LDestroy
};
using PLInt = TLInt*;

class EVrMathException : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char16_t* kMathNumberTooLarge = u"Number too large";
inline constexpr const char16_t* kMathDivisionByZero = u"Division by zero";
inline constexpr const char16_t* kMathOperationCanceled = u"Mathematical operation canceled";
inline constexpr const char16_t* kMathObjectDisposed = u"Object already disposed of";
inline constexpr const char16_t* kMathOutputBufferTooSmall = u"Output buffer too small";
// Montgomery arithmetic needs an odd modulus; an even one is refused instead of leaving a stale result.
inline constexpr const char16_t* kMathEvenModulus = u"Modulus must be odd";

// Progress callback of long computations: answers false to cancel. Data is handed through unchanged.
using TSgMathProgressFunc = std::function<bool(void* Data)>;
// True when the callback is set and answers false.
bool MathOperationCanceled(const TSgMathProgressFunc& ProgressFunc, void* Data);

// ----- lifetime and conversion -----------------------------------------------------------------------
// A new number of value 1.
void LCreate(PLInt& A);
// Nothing for a null variable; raises kMathObjectDisposed for a number already marked disposed;
// otherwise wipes the number, frees it and clears the variable.
void LDestroy(PLInt& A);
// Owning handle for code that wants LDestroy on every path: LIntOwner n = LCreateOwned();
struct LIntDeleter {
    void operator()(TLInt* p) const noexcept;
};
using LIntOwner = std::unique_ptr<TLInt, LIntDeleter>;
LIntOwner LCreateOwned();

void LZero(PLInt A);                 // value 0 (Length 1); the sign is left as it is
void LCopy(PLInt& Dest, PLInt Src);  // words, Length and Sign
void LSwap(PLInt& A, PLInt& B);      // exchanges the pointers
void LTrim(PLInt A);                 // drops zero top words (down to Length 0 for zero)
// Hexadecimal text, optionally preceded by "-"; eight digits per word from the end; empty text gives 0.
// Other characters read as the digit 0. More than 6144 digits raise kMathNumberTooLarge.
void LInit(PLInt A, const String& Text);
void LInit(PLInt A, std::string_view Text);
// "-" for a negative number, then every word in use from the top as 8 upper-case hexadecimal digits.
String LToStr(PLInt A);
// Words random words, Length = Words (not trimmed), Sign true.
void LGenerate(PLInt A, int32_t Words);
char16_t DecToHexDigit(int32_t N);  // 0..15 to '0'..'9', 'A'..'F'
int32_t HexToDecDigit(char16_t C);  // either case; -1 for anything else
String DecToHex(uint32_t W);        // 8 upper-case digits

// ----- comparison and bits ---------------------------------------------------------------------------
bool LGreater(PLInt A, PLInt B);  // |A| > |B|
bool LEqual(PLInt A, PLInt B);    // equal words, and equal sign unless both are zero
bool LNull(PLInt A);
bool LEven(PLInt A);
int32_t LBitCount(PLInt A);                     // significant bits, 0 for zero
bool LGetBit(PLInt A, int32_t N);               // bit N-1 (N counts from 1)
bool LBitSet(PLInt A, int32_t N);               // bit N (from 0); false for a negative N
void LSetBit(PLInt& A, int32_t N, bool Value);  // bit N (from 0); raises Length to cover it

// ----- shifts (in place unless a target is named) ----------------------------------------------------
void LShl(PLInt& A);
void LShr(PLInt& A);
void LShlEx(PLInt& A, int32_t Bits);
void LShrEx(PLInt& A, int32_t Bits);
void LShiftLeft(PLInt& A, int32_t Words);
void LShlNum(PLInt A, PLInt B, int32_t Bits);   // B := A shl Bits
void LShrNum(PLInt A, PLInt& B, int32_t Bits);  // B := A shr Bits

// ----- arithmetic ------------------------------------------------------------------------------------
void LAdd(PLInt A, uint32_t W, PLInt C);     // magnitudes; C's sign is not set
void LAdd(PLInt A, PLInt B, PLInt C);        // signed
void LSub(PLInt A, uint32_t W, PLInt& C);    // magnitudes, |A| >= W; C's sign is not set
void LSub(PLInt A, PLInt B, PLInt& C);       // signed
void LInc(PLInt& A);                         // signed
void LDec(PLInt& A);                         // signed
void LMult(PLInt A, PLInt B, PLInt& C);      // signed; C must be a third number
void LMultSh(PLInt A, uint32_t W, PLInt C);  // magnitudes; C's sign is not set
// Magnitudes; Q and R come out non-negative.
void LDiv(PLInt A, PLInt B, PLInt& Q, PLInt& R);
// Magnitudes; Q's sign is left as it is, R is one word.
void LDivSh(PLInt A, uint32_t W, PLInt Q, PLInt R);
void LMod(PLInt A, PLInt B, PLInt& R);    // magnitudes
void LModEx(PLInt A, PLInt B, PLInt& R);  // magnitudes
void LModSh(PLInt A, uint32_t W, uint32_t& R);
// D := gcd(A, B); X := the coefficient with A*X = D (mod B), 0 <= X < B. With D = 1, X is A^-1 mod B.
void LGCD(PLInt A, PLInt B, PLInt& D, PLInt& X);
// Montgomery product A*B*2^(-32K) mod N of K-word numbers (A, B < N), M = -N^-1 mod 2^32. R keeps K
// words (not trimmed).
void LMMontgomeryMul(PLInt A, PLInt B, PLInt N, int32_t K, uint32_t M, PLInt& R);
// R := A^E mod N for an odd N (up to 767 words). An even N raises kMathEvenModulus; E = 0 gives 1 mod N.
// The callback is asked once per exponent bit below the top one; a cancel raises
// kMathOperationCanceled with RaiseOnCancel, otherwise it leaves R as it was.
void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, const TSgMathProgressFunc& ProgressFunc = nullptr,
                void* Data = nullptr, bool RaiseOnCancel = false);
// The same with the argument order of the provider code; Thread is an opaque handle, not used.
void LMModPower(PLInt A, PLInt E, PLInt N, PLInt& R, bool RaiseOnCancel, void* Thread,
                const TSgMathProgressFunc& ProgressFunc, void* Data);

// R := A^E mod N for a public exponent and modulus (verification, encryption, the check of a new
// signature): the exponent's bits steer the walk, one square per bit and a product for each one bit,
// and N is divided by, so the time shows E and N. The base and the result may be secret; N odd as for
// LMModPower.
void LMModPowerPublic(PLInt A, PLInt E, PLInt N, PLInt& R);

// R1 := A1^E1 mod N1 and R2 := A2^E2 mod N2 (the two halves of an RSA private operation), computed
// side by side where the kernel allows; results and errors as two LMModPower calls. The results must
// be two numbers other than the inputs.
void LMModPowerPair(PLInt A1, PLInt E1, PLInt N1, PLInt& R1, PLInt A2, PLInt E2, PLInt N2, PLInt& R2);
// R := M2 + Q * ((M1 - M2) * QInv mod P), the recombination of the two halves of an RSA private
// operation (Garner), for M1 < P, M2 < Q and QInv = Q^-1 mod P, P odd. Beyond the numbers' lengths in
// words, no branch or address follows their values.
void LMCRTCombine(PLInt M1, PLInt M2, PLInt P, PLInt Q, PLInt QInv, PLInt& R);
// R := A * B mod N for an odd N (up to 767 words), the blinding products of RSA: for A and B of at most
// twice N's words, beyond the lengths in words no branch or address follows their values (longer ones
// are divided first). R may be A or B.
void LMModMul(PLInt A, PLInt B, PLInt N, PLInt& R);
namespace lintk {
struct ModMulContexts;
struct CRTContexts;
}  // namespace lintk

// LMModMul modulo one public N kept from call to call: the Montgomery context of N (R^2 mod N, its
// inverse word) is built once for each kernel, on its first use, and shared by every thread that
// multiplies with the object (the calls only read it). N must stay unchanged and outlive the object;
// an N that LMModMul refuses is refused by Mul in the same way.
class TLMModMulContext {
public:
    explicit TLMModMulContext(PLInt N);
    ~TLMModMulContext();
    TLMModMulContext(const TLMModMulContext&) = delete;
    TLMModMulContext& operator=(const TLMModMulContext&) = delete;

    // LMModMul(A, B, N, R).
    void Mul(PLInt A, PLInt B, PLInt& R) const;
    // LMModPowerPublic(A, E, N, R) on the kept context (the check of a signature by e, for one).
    void PowerPublic(PLInt A, PLInt E, PLInt& R) const;

private:
    PLInt FN;
    std::unique_ptr<lintk::ModMulContexts> FContexts;
};

// What the private operation of one RSA key needs of its primes and never changes: the Montgomery
// contexts of P and Q (R^2 mod P and mod Q, the form of 2^b, in radix 2^52 for the pair of halves and on
// 64-bit limbs), built for each kernel on its first use (thread-safe) and then only read, so any number
// of threads may use one object. They derive from the primes and are wiped with the object. P and Q
// must stay unchanged and outlive it; results and errors are those of the plain routines.
class TLMCRTContexts {
public:
    TLMCRTContexts(PLInt P, PLInt Q);
    ~TLMCRTContexts();
    TLMCRTContexts(const TLMCRTContexts&) = delete;
    TLMCRTContexts& operator=(const TLMCRTContexts&) = delete;

    // LMModPowerPair(A, DP, P, R1, A, DQ, Q, R2).
    void PowerPair(PLInt A, PLInt DP, PLInt DQ, PLInt& R1, PLInt& R2) const;
    // LMCRTCombine(M1, M2, P, Q, QInv, R).
    void Combine(PLInt M1, PLInt M2, PLInt QInv, PLInt& R) const;

private:
    PLInt FP;
    PLInt FQ;
    std::unique_ptr<lintk::CRTContexts> FContexts;
};

// The kernel LMModPower takes for a modulus of ModulusBits bits: "avx512-ifma" (radix 2^52 on the
// AVX-512 multiply-add unit, chosen at run time where the processor has it), "x86-mulx-adx" (64-bit
// limbs with mulx and the two carry chains of adcx/adox, chosen at run time where the processor has
// BMI2 and ADX) or "portable". Every kernel walks the exponent in fixed windows and reads the window
// table in full for each window, so neither a branch nor a memory address depends on the exponent.
const char* LMModPowerProvider(int32_t ModulusBits);
// Forces the kernels without AVX-512 IFMA (tests and benchmarks compare them).
void LMModPowerForcePortable(bool Force);
// Forces the plain C++ 64-bit kernel, without mulx/adx either (with LMModPowerForcePortable).
void LMModPowerForceScalar(bool Force);

// ----- primes ----------------------------------------------------------------------------------------
// Trial division by the first 512 primes (which therefore test as not prime), then 8 Rabin-Miller
// rounds with random bases.
bool LIsPrime(PLInt P, const TSgMathProgressFunc& ProgressFunc = nullptr, void* Data = nullptr,
              bool RaiseOnCancel = false);
bool LRabinMillerPrimeTest(PLInt P, const TSgMathProgressFunc& ProgressFunc = nullptr, void* Data = nullptr,
                           bool RaiseOnCancel = false);
// A random prime of Words words with the top bit set (and the one below with SecondTopBit).
void LGenPrime(PLInt& P, int32_t Words, bool SecondTopBit, bool RaiseOnCancel = false,
               const TSgMathProgressFunc& ProgressFunc = nullptr, void* Data = nullptr);
// The same with a Thread handle (not used), in the argument order of the provider code.
void LGenPrime(PLInt& P, int32_t Words, bool SecondTopBit, bool RaiseOnCancel, void* Thread,
               const TSgMathProgressFunc& ProgressFunc, void* Data);
// A random prime of Bits bits.
void LGenPrimeEx(PLInt& P, int32_t Bits, bool SecondTopBit, bool RaiseOnCancel = false,
                 const TSgMathProgressFunc& ProgressFunc = nullptr, void* Data = nullptr);

// ----- RC4 keyed from a number -----------------------------------------------------------------------
struct TLRC4State {
    uint8_t S[256];
    int32_t I;
    int32_t J;
    bool Initialized;
};
// Keys State from Key's words (each word gives its low byte shifted right by 0, 1, 2 and 3 bits).
void LRC4Randomize(TLRC4State& State, PLInt Key);
// Keys State from a fresh random 2-word number.
void LRC4Init(TLRC4State& State);

}  // namespace vr
