// Shared helpers of the format*.cpp files; not part of the public interface.
#pragma once

#include "platform/rtl/format.h"

#include <QString>

#include <string>

namespace vx::rtl::detail {

// A finite non-negative decimal: value = 0.d1 d2 d3 ... x 10^exponent (digits without leading
// zeros; empty digits mean zero).
struct DecimalDigits {
    std::string digits;
    int exponent = 0;
    bool negative = false;
    bool isZero() const { return digits.empty(); }
};

// The double's value correctly rounded to `significant` digits (1..40), trailing zeros dropped.
DecimalDigits ToDecimal(double value, int significant);

// Rounds half away from zero so that at most `decimals` digits follow the decimal point
// (decimals may be negative, rounding to tens ...).
void RoundToDecimals(DecimalDigits& d, int decimals);
// Rounds half away from zero to at most `significant` digits.
void RoundToSignificant(DecimalDigits& d, int significant);

// Integer part digits ("0" for none) and the fraction digits padded with zeros to `decimals`.
std::string IntegerDigits(const DecimalDigits& d);
std::string FractionDigits(const DecimalDigits& d, int decimals);

// How many digits the run-time generates for a binary value before it narrows them: 17 when it
// works on a double, 21 when the value went through the 80-bit extended type (Format and
// FormatFloat take their argument as extended).
constexpr int kDoubleDigits = 17;
constexpr int kExtendedDigits = 21;

// Narrows generated digits to `keep` digits (counted from the first) the way the run-time does:
// half away from zero, and a 4 followed only by nines up to the second-to-last generated digit
// counts as a half, since that tail is the binary value sitting just under a decimal half
// (2.675 is generated as 2.6749999999999998 and prints as 2,68 with two decimals).
void NarrowGenerated(DecimalDigits& d, long keep, int generated);

// The FloatToStrF forms over either digit profile (Format uses the extended one).
QString FloatToStrFProfile(double value, TFloatFormat format, int precision, int digits,
                           const TFormatSettings& settings, int generated);

// Inserts the thousands separator every three digits from the right.
QString GroupThousands(const std::string& integerDigits, QChar separator);

// "Nan", "+Inf", "-Inf" as the Free Pascal run-time writes them, or empty for a finite value.
QString NonFiniteText(double value);

[[noreturn]] void ThrowConvert(const QString& message);

}  // namespace vx::rtl::detail
