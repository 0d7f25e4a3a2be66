// ASN.1 UTCTime and GeneralizedTime texts, the UTC clock, uptime, and small date-time helpers.
//
// A date-time value counts days since 30 December 1899 00:00, the fraction being the time of day. Values
// below 0 follow the same rule as the platform type they stand in for: the integral part is the day
// (counted backwards) and the fraction's magnitude is the time of day, so -1.25 is 29 December 1899
// 06:00. Times are UTC throughout; nothing here applies a time-zone offset. 0.0 is the "empty" date-time,
// which the parsers also return for a text they cannot read.
#pragma once

#include <cstdint>
#include <string>

#include "signing/foundation/core/bytes.h"

namespace vr {

using TDateTime = double;

// ----- date encoding (the platform's calendar routines) ----------------------------------------------

// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode" for an
// impossible date (year outside 1..9999, 31 April, 29 February of a common year) or time.
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day);
TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond);
bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& value);
bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, TDateTime& value);
// A date plus a time of day, with the sign rule above for dates before 30 December 1899.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Splits without rounding (a value a fraction of a millisecond before midnight stays on its day).
void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day);
void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second, int32_t& millisecond);

inline constexpr const char16_t* kInvalidDateEncode = u"Invalid argument to date encode";
inline constexpr const char16_t* kInvalidTimeEncode = u"Invalid argument to time encode";

// ----- ASN.1 time texts ------------------------------------------------------------------------------

// UTCTime YYMMDDhhmmssZ; fourDigitYear reads YYYYMMDDhhmmssZ. Two-digit years below 50 are 20xx, the
// others 19xx. A text with anything but digits and "Z" (a +hhmm offset, for instance) reads as 0.0, as
// does a text too short for its date. Missing time fields read as 0; an impossible date or time raises
// EConvertError.
TDateTime UTCTimeToDateTime(const String& text, bool fourDigitYear);
TDateTime UTCTimeToDateTime(const String& text);  // two-digit year
TDateTime UTCTimeToDate(const String& text, bool fourDigitYear);
TDateTime UTCTimeToTime(const String& text, bool fourDigitYear);

// GeneralizedTime YYYYMMDDhhmmss[.fff]Z. Year 0, month outside 1..12 or day outside 1..31 give a 0.0
// date; a time field out of range gives a 0.0 time; an impossible date such as 30 February raises
// EConvertError. Whatever follows the fraction (the Z or an offset) is not read.
TDateTime GeneralizedTimeToDateTime(const String& text);
TDateTime GeneralizedTimeToDate(const String& text);
TDateTime GeneralizedTimeToTime(const String& text);

// True for a non-empty text of digits and upper-case Z only.
bool StrHasOnlyDigitsAndZ(const String& text);

// The value is rounded to the millisecond first, then written without the milliseconds. Without
// fourDigitYear the year is written modulo 100, so years from 2050 on read back as 19xx: such dates
// belong in a GeneralizedTime.
String DateTimeToUTCTime(TDateTime value, bool fourDigitYear);
String DateTimeToUTCTime(TDateTime value);  // two-digit year
// YYYYMMDD + inner + hhmmssZ, the year padded to at least four digits; no fraction of a second.
String DateTimeToGeneralizedTime(TDateTime value);
String DateTimeToGeneralizedTime(TDateTime value, const String& inner);

// ----- clock and comparisons -------------------------------------------------------------------------

// The system's UTC time, to the millisecond.
TDateTime UTCNow();
TDateTime DateTimeUtcNow();
// Milliseconds since the system started (UTC now minus the kernel's boot time in whole seconds),
// wrapped modulo 2^32; 0 when the boot time cannot be read.
uint32_t GetTickCount();

inline constexpr TDateTime EmptyDateTime() { return 0.0; }
inline constexpr bool IsEmptyDateTime(TDateTime value) { return value == 0.0; }
TDateTime DateTimeAddMillis(int32_t milliseconds, TDateTime value);
int32_t DateTimeCompare(TDateTime a, TDateTime b);  // -1, 0 or 1
inline constexpr bool DateTimeEquals(TDateTime a, TDateTime b) { return a == b; }

}  // namespace vr
