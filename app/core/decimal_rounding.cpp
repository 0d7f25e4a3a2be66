#include "app/core/decimal_rounding.h"

#include <cfenv>
#include <cmath>
#include <limits>

namespace vx {

namespace {

// Round to nearest, ties to even, into a signed 64-bit integer (the FPU's default conversion).
long double R(long double x) {
    // 2^63 is exactly representable; anything at or beyond it (or NaN) does not fit.
    constexpr long double kLimit = 9223372036854775808.0L;
    if (!(x > -kLimit - 0.5L && x < kLimit - 0.5L)) {
        throw EInvalidOp("Invalid floating point operation");
    }
    return static_cast<long double>(std::llrintl(x));
}

// The tolerance exists to absorb the error of a binary approximation of a decimal value. At very
// large scaled values it grows past a quarter unit, where it would no longer tell an integer from a
// half (from half a unit on it moves exact integers: 1e13 with two decimals became
// 10000000000000.01), so it is held below that.
constexpr long double kMaxTolerance = 0.25L;

}  // namespace

bool IsNAN(long double value) { return std::isnan(value) || std::isinf(value); }

long double DecimalRound(long double value, int digits, double MaxRelErr, DecimalRoundingMode mode) {
    if (IsNAN(value) || mode == DecimalRoundingMode::drNone) {
        return value;
    }
    if (!(MaxRelErr > 0)) {
        throw EAssertionFailed("MaxRelErr param in call to DecimalRound() must be greater than zero.");
    }
    // Past 400 decimals either way no double has a digit to round (the scaled value is beyond 64 bits, or
    // below one), so a larger count gives the same answer: held there, two billion decimals (a hostile
    // configuration) took seconds a call, and a count past 4932 made 10^n infinite (0 × ∞, a NaN amount).
    constexpr int kMaxDigits = 400;
    digits = digits < -kMaxDigits ? -kMaxDigits : (digits > kMaxDigits ? kMaxDigits : digits);
    long double p = 1;
    const int count = digits < 0 ? -digits : digits;
    for (int i = 0; i < count; ++i) {
        p *= 10;
    }
    long double y;
    long double e;
    if (digits >= 0) {
        y = value * p;
        e = std::fabs(value * static_cast<long double>(MaxRelErr)) * p;
    } else {
        y = value / p;
        e = std::fabs(value * static_cast<long double>(MaxRelErr)) / p;
    }
    if (e > kMaxTolerance) {
        e = kMaxTolerance;
    }
    long double r;
    switch (mode) {
    case DecimalRoundingMode::drHalfEven: {
        const long double a = R(y - e);
        r = std::fmod(a, 2.0L) == 0 ? a : R(y + e);
        break;
    }
    case DecimalRoundingMode::drHalfPos: r = R(y + e); break;
    case DecimalRoundingMode::drHalfNeg: r = R(y - e); break;
    case DecimalRoundingMode::drHalfDown: r = R(std::fabs(y) - e); break;
    case DecimalRoundingMode::drHalfUp: r = R(std::fabs(y) + e); break;
    case DecimalRoundingMode::drRndNeg: r = R(y + e - 0.5L); break;
    case DecimalRoundingMode::drRndPos: r = R(y - (e - 0.5L)); break;
    case DecimalRoundingMode::drRndDown: r = R(std::fabs(y) + e - 0.5L); break;
    case DecimalRoundingMode::drRndUp: r = R(std::fabs(y) - (e - 0.5L)); break;
    default: r = R(y); break;
    }
    long double result = digits >= 0 ? r / p : r * p;
    switch (mode) {
    case DecimalRoundingMode::drHalfDown:
    case DecimalRoundingMode::drHalfUp:
    case DecimalRoundingMode::drRndDown:
    case DecimalRoundingMode::drRndUp:
        if (value < 0) {
            result = -result;
        }
        break;
    default: break;
    }
    return result;
}

long double DecimalRoundDbl(double value, int digits, DecimalRoundingMode mode) {
    return DecimalRound(value, digits, kDecimalRoundDblMaxRelErr, mode);
}

double vxRound(double dValue, int nDigits) {
    try {
        return static_cast<double>(DecimalRoundDbl(dValue, nDigits, DecimalRoundingMode::drHalfUp));
    } catch (const EInvalidOp&) {
        // Scaled past 2^63 a double holds no digit at that decimal any more (from about 9.2e16 with
        // two decimals): the value is already rounded, and callers judge whether it fits.
        return dValue;
    }
}

}  // namespace vx
