// ASN.1 time texts and date-time arithmetic.
#include "signing/foundation/asn1/asn1_time.h"

#include "signing/foundation/core/civil_date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "signing/foundation/core/errors.h"

namespace vr {

namespace {

constexpr int64_t kMsPerDay = 86400000;

// The Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, since it indexes the table directly. TryEncodeDate tests the month first and
// relies on short-circuit evaluation to keep bad months out.
int32_t DaysInMonth(int32_t y, int32_t m) {
    static constexpr int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}

void CivilFromDays(int64_t z, int32_t& year, int32_t& month, int32_t& day) {
    int64_t y = 0, m = 0, d = 0;
    // The vr:: prefix is needed: an unqualified call would find this function itself, which hides
    // the 64-bit one of the same name.
    vr::CivilFromDays(z, y, m, d);
    year = static_cast<int32_t>(y);
    month = static_cast<int32_t>(m);
    day = static_cast<int32_t>(d);
}

// Whole days and milliseconds of the day of a value (sign rule of the header), without rounding.
void SplitValue(TDateTime value, int64_t& days, int64_t& msOfDay) {
    // trunc goes towards zero, which matches the sign rule: -1.25 splits into day -1 and 0.25, or
    // 21600000 ms, which is 06:00.
    const double whole = std::trunc(value);
    days = static_cast<int64_t>(whole);
    msOfDay = static_cast<int64_t>(std::fabs(value - whole) * kMsPerDay);
    // Keeps msOfDay within 0..86399999, so the decoded hour cannot become 24.
    if (msOfDay >= kMsPerDay) {
        msOfDay = kMsPerDay - 1;
    }
}

// The same, rounded to the nearest millisecond; a value that rounds up to midnight moves to the next
// day.
void SplitValueRounded(TDateTime value, int64_t& days, int64_t& msOfDay) {
    const double whole = std::trunc(value);
    days = static_cast<int64_t>(whole);
    // 1.999999999 gives 86399999.91 ms, which rounds to 86400000. The block below turns that into
    // day 2 at 0 ms.
    msOfDay = std::llround(std::fabs(value - whole) * kMsPerDay);
    if (msOfDay >= kMsPerDay) {
        msOfDay -= kMsPerDay;
        days += 1;
    }
}

// The substring at 1-based position pos of length len, read as a decimal number; def when it is empty,
// lies beyond the text or holds anything but digits.
int32_t NumberAt(const String& text, size_t pos, size_t len, int32_t def) {
    // Tested before substr, which throws for a start beyond the text.
    if (pos < 1 || pos > text.size()) {
        return def;
    }
    // substr stops at the end of the text, so a field cut short is read from the digits present:
    // position 5, length 2 of "12345" gives 5.
    const String part = text.substr(pos - 1, len);
    if (part.empty()) {
        return def;
    }
    int32_t v = 0;
    for (char16_t c : part) {
        if (c < u'0' || c > u'9') {
            return def;
        }
        // Callers ask for at most four digits, so v cannot overflow.
        v = v * 10 + (c - u'0');
    }
    return v;
}

// Decimal text padded with zeros to minWidth and not cut when longer. The sign goes in after the
// padding and is not counted: 5 with width 2 gives "05", -5 gives "-05".
String Digits(int64_t v, int minWidth) {
    const bool negative = v < 0;
    uint64_t u = negative ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    String s;
    // A do-while, so that 0 still produces one digit.
    do {
        s.insert(s.begin(), static_cast<char16_t>(u'0' + u % 10));
        u /= 10;
    } while (u != 0);
    while (static_cast<int>(s.size()) < minWidth) {
        s.insert(s.begin(), u'0');
    }
    if (negative) {
        s.insert(s.begin(), u'-');
    }
    return s;
}

// hhmmss, with the milliseconds dropped: 45296789 ms is 45296 seconds and gives "123456".
String TimeDigits(int64_t msOfDay) {
    const int64_t seconds = msOfDay / 1000;
    return Digits(seconds / 3600, 2) + Digits(seconds / 60 % 60, 2) + Digits(seconds % 60, 2);
}

}  // namespace

// ----- date encoding ---------------------------------------------------------------------------------

bool TryEncodeDate(int32_t year, int32_t month, int32_t day, TDateTime& value) {
    // The order matters: DaysInMonth may be called only with a month already known to be in range.
    // On failure value is left untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
        return false;
    }
    // DaysFromCivil counts from the Unix epoch; the constant moves the count to the 1899 epoch of
    // TDateTime.
    value = static_cast<double>(DaysFromCivil(year, month, day) + kUnixToDateTimeDays);
    return true;
}

bool TryEncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999) {
        return false;
    }
    // The largest sum, 23:59:59.999, is 86399999 and fits in 32 bits. The cast comes before the
    // division, so the result is a fraction: 12:00 gives 0.5. A second of 60 is refused above.
    value = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + millisecond) / kMsPerDay;
    return true;
}

// The raising form of TryEncodeDate, for callers to whom an impossible date is an error.
TDateTime EncodeDate(int32_t year, int32_t month, int32_t day) {
    TDateTime v = 0;
    if (!TryEncodeDate(year, month, day, v)) {
        throw EConvertError(String(kInvalidDateEncode));
    }
    return v;
}

TDateTime EncodeTime(int32_t hour, int32_t minute, int32_t second, int32_t millisecond) {
    TDateTime v = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, v)) {
        throw EConvertError(String(kInvalidTimeEncode));
    }
    return v;
}

// Below zero the fraction's magnitude is the time of day, so the time is subtracted: day -1 with
// 0.25 gives -1.25, not -0.75.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date >= 0 ? date + time : date - time; }

void DecodeDate(TDateTime value, int32_t& year, int32_t& month, int32_t& day) {
    int64_t days = 0;
    int64_t ms = 0;
    SplitValue(value, days, ms);
    // Undoes the epoch shift made by TryEncodeDate before converting to a calendar date.
    CivilFromDays(days - kUnixToDateTimeDays, year, month, day);
}

void DecodeTime(TDateTime value, int32_t& hour, int32_t& minute, int32_t& second, int32_t& millisecond) {
    int64_t days = 0;
    int64_t ms = 0;
    // Only the time of day is used here. It is not negative even for values below 0, so the
    // divisions below need no sign handling.
    SplitValue(value, days, ms);
    hour = static_cast<int32_t>(ms / 3600000);
    minute = static_cast<int32_t>(ms / 60000 % 60);
    second = static_cast<int32_t>(ms / 1000 % 60);
    millisecond = static_cast<int32_t>(ms % 1000);
}

// ----- ASN.1 time texts ------------------------------------------------------------------------------

bool StrHasOnlyDigitsAndZ(const String& text) {
    if (text.empty()) {
        return false;
    }
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'Z')) {
            return false;
        }
    }
    return true;
}

TDateTime UTCTimeToDate(const String& text, bool fourDigitYear) {
    // Width of the year. The later fields are placed relative to it, so both formats share the
    // same code.
    const size_t n = fourDigitYear ? 4 : 2;
    // n + 4 is the length of the date alone: 6 characters with a two-digit year, 8 with four.
    if (!StrHasOnlyDigitsAndZ(text) || text.size() < n + 4) {
        return 0.0;
    }
    int32_t year = NumberAt(text, 1, n, 0);
    if (!fourDigitYear) {
        year += year < 50 ? 2000 : 1900;
    }
    const int32_t month = NumberAt(text, n + 1, 2, 1);
    const int32_t day = NumberAt(text, n + 3, 2, 1);
    return EncodeDate(year, month, day);
}

// With a two-digit year the hour starts at position 7, the minute at 9 and the second at 11. In
// "2401021530Z" the seconds field holds just "Z", which is not a number, so it reads as 0 and the
// time is 15:30:00.
TDateTime UTCTimeToTime(const String& text, bool fourDigitYear) {
    if (!StrHasOnlyDigitsAndZ(text)) {
        return 0.0;
    }
    const size_t n = fourDigitYear ? 4 : 2;
    return EncodeTime(NumberAt(text, n + 5, 2, 0), NumberAt(text, n + 7, 2, 0), NumberAt(text, n + 9, 2, 0), 0);
}

// Date and time are read separately from the same text, and an EConvertError from either one
// passes through to the caller.
TDateTime UTCTimeToDateTime(const String& text, bool fourDigitYear) {
    return UTCTimeToDate(text, fourDigitYear) + UTCTimeToTime(text, fourDigitYear);
}

TDateTime UTCTimeToDateTime(const String& text) { return UTCTimeToDateTime(text, false); }

TDateTime GeneralizedTimeToDate(const String& text) {
    if (text.empty()) {
        return 0.0;
    }
    const int32_t year = NumberAt(text, 1, 4, 0);
    const int32_t month = NumberAt(text, 5, 2, 1);
    const int32_t day = NumberAt(text, 7, 2, 1);
    // Year 0 is also what NumberAt returns for an unreadable year. The day is tested against 31
    // only, so a day too large for its month gets through to EncodeDate, which raises.
    if (year != 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
        return EncodeDate(year, month, day);
    }
    return 0.0;
}

TDateTime GeneralizedTimeToTime(const String& text) {
    if (text.empty()) {
        return 0.0;
    }
    const int32_t hour = NumberAt(text, 9, 2, 0);
    const int32_t minute = NumberAt(text, 11, 2, 0);
    const int32_t second = NumberAt(text, 13, 2, 0);
    // The fraction is read as three digits after the point at index 14: "20240102030405.123Z"
    // gives 123 ms. The length test makes sure that three characters follow the point.
    const int32_t ms = (text.size() > 17 && text[14] == u'.') ? NumberAt(text, 16, 3, 0) : 0;
    TDateTime v = 0;
    return TryEncodeTime(hour, minute, second, ms, v) ? v : 0.0;
}

TDateTime GeneralizedTimeToDateTime(const String& text) {
    return GeneralizedTimeToDate(text) + GeneralizedTimeToTime(text);
}

String DateTimeToUTCTime(TDateTime value, bool fourDigitYear) {
    int64_t days = 0;
    int64_t ms = 0;
    // Rounding comes before the calendar split, so a value just short of midnight is written with
    // the next day's date and 000000, never as hour 24.
    SplitValueRounded(value, days, ms);
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    CivilFromDays(days - kUnixToDateTimeDays, y, m, d);
    const String year = fourDigitYear ? Digits(y, 1) : Digits(y % 100, 2);
    // Example: 45292.5 is 1 January 2024 12:00 and gives "240101120000Z" with a two-digit year.
    return year + Digits(m, 2) + Digits(d, 2) + TimeDigits(ms) + u"Z";
}

String DateTimeToUTCTime(TDateTime value) { return DateTimeToUTCTime(value, false); }

String DateTimeToGeneralizedTime(TDateTime value) { return DateTimeToGeneralizedTime(value, String()); }

// inner is inserted unchanged between date and time; the overload above passes an empty one.
// 45292.5 then gives "20240101120000Z".
String DateTimeToGeneralizedTime(TDateTime value, const String& inner) {
    int64_t days = 0;
    int64_t ms = 0;
    SplitValueRounded(value, days, ms);
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    CivilFromDays(days - kUnixToDateTimeDays, y, m, d);
    return Digits(y, 4) + Digits(m, 2) + Digits(d, 2) + inner + TimeDigits(ms) + u"Z";
}

// ----- clock and comparisons -------------------------------------------------------------------------

TDateTime UTCNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    // Nanoseconds are cut, not rounded, to whole milliseconds.
    const int64_t ms = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    const int64_t days = ms / kMsPerDay;
    // Whole days are split off in integer arithmetic, so only the time of day goes through a
    // floating-point division.
    return static_cast<double>(days + kUnixToDateTimeDays) + static_cast<double>(ms % kMsPerDay) / kMsPerDay;
}

TDateTime DateTimeUtcNow() { return UTCNow(); }

// Finds the kernel's "btime" line, the boot time in seconds since the Unix epoch, and subtracts it
// from the current UTC time.
uint32_t GetTickCount() {
    FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr) {
        return 0;
    }
    // -1 marks "not found" and is tested after the loop, since the file may be readable without
    // yielding a btime line.
    long long bootTime = -1;
    char line[512];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::sscanf(line, "btime %lld", &bootTime) == 1) {
            break;
        }
    }
    std::fclose(f);
    if (bootTime < 0) {
        return 0;
    }
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t nowMs = static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    // The narrowing cast makes the wrap, about every 49.7 days. Compare two results by unsigned
    // subtraction rather than by order.
    return static_cast<uint32_t>(static_cast<uint64_t>(nowMs - bootTime * 1000));
}

// A negative count moves back in time. 500 ms adds 0.5 / 86400, about 0.0000058 of a day.
TDateTime DateTimeAddMillis(int32_t milliseconds, TDateTime value) {
    return value + static_cast<double>(milliseconds) / 1000.0 / 86400.0;
}

// Exact comparison without tolerance: values that differ by a rounding error are not equal. A NaN
// on either side gives 0, since both tests fail.
int32_t DateTimeCompare(TDateTime a, TDateTime b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace vr
