// Rounding of amounts to a number of decimals on the decimal value a binary double stands for:
// 2.675, stored just below 2.675, still rounds to 2.68 half away from zero.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vx {

enum class DecimalRoundingMode : uint8_t {
    drNone = 0,  // value unchanged
    drHalfEven,  // nearest; an exact half goes to the even neighbour
    drHalfPos,   // nearest; a half goes up
    drHalfNeg,   // nearest; a half goes down
    drHalfDown,  // nearest; a half goes toward zero
    drHalfUp,    // nearest; a half goes away from zero
    drRndNeg,    // floor
    drRndPos,    // ceiling
    drRndDown,   // toward zero
    drRndUp,     // away from zero
};

// Raised for a tolerance that is not greater than zero.
class EAssertionFailed : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Raised when the scaled value does not fit a signed 64-bit integer.
class EInvalidOp : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The relative tolerance of DecimalRoundDbl: about 2.47 times the spacing of doubles near 1.
inline constexpr double kDecimalRoundDblMaxRelErr = 5.481726184209375e-16;

// Rounds value to `digits` decimals (negative: tens, hundreds ...) in the given mode. A scaled value
// within MaxRelErr (relative) of an integer or of an exact half counts as that integer or half.
// NaN and infinities pass through unchanged.
long double DecimalRound(long double value, int digits, double MaxRelErr, DecimalRoundingMode mode);
long double DecimalRoundDbl(double value, int digits, DecimalRoundingMode mode);

// True when the exponent bits are all ones (NaN and both infinities).
bool IsNAN(long double value);

// The program's rounding of amounts: half away from zero on the decimal value. A value too large to
// have that decimal (the scaled value beyond 64 bits) comes back unchanged instead of raising.
double vxRound(double dValue, int nDigits = 2);

}  // namespace vx
