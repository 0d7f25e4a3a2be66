// TDateTime arithmetic, the replaceable clock, FormatDateTime and the date/time parsers.
#include "platform/rtl/format.h"
#include "platform/rtl/format_internal.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vx::rtl {

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
// Proleptic Gregorian conversions (H. Hinnant's civil-date algorithms), day 0 = 0000-03-01.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the very end of a year.
    y -= m <= 2 ? 1 : 0;
    // Subtracting 399 first makes the division round down for negative years, which keeps yoe
    // within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March is month 0 here, and (153 * m + 2) / 5 gives the days before each month. For 30
    // December that is 275 + 29 = 304.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

// Days from 0000-03-01 to 1899-12-30, the TDateTime zero.
constexpr int64_t kDaysTo18991230 = DaysFromCivil(1899, 12, 30);

// Inverse of DaysFromCivil, on the same day count from 0000-03-01; callers holding a TDateTime day
// number must add kDaysTo18991230 first.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The correction terms take out the leap days gathered so far in the 400-year era, so that
    // dividing by 365 yields the year and not the one after it near a year's end.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Day 304 of the March-based year gives mp = 1522 / 153 = 9, which is December, and day 304 -
    // 275 + 1 = 30.
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Splits a TDateTime into a day number and milliseconds of the day, rounding to the nearest
// millisecond first (so 23:59:59.9999 is midnight of the next day), as the Pascal run-time does.
void SplitDateTime(TDateTime value, int64_t& dayNumber, int64_t& msOfDay) {
    // Tested before the conversion to int64_t below, which is undefined for NaN, infinities and
    // values too big for the type. Such input reads as 1899-12-30 00:00.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
        // Far outside years 1..9999: decode to day 0 rather than overflow.
        dayNumber = 0;
        msOfDay = 0;
        return;
    }
    double total = value * static_cast<double>(kMSecsPerDay);
    // Half a millisecond away from zero followed by the truncating cast rounds to the nearest one
    // on both sides of zero.
    total += total < 0 ? -0.5 : 0.5;
    const int64_t t = static_cast<int64_t>(total);
    // The time of day is the size of the remainder, never negative. For -1.25, t is -108000000,
    // giving 21600000 ms (06:00) and day -1. It also follows that -0.25 and 0.25 both read as day
    // 0 at 06:00.
    msOfDay = (t < 0 ? -t : t) % kMSecsPerDay;
    dayNumber = t / kMSecsPerDay;
}

QString Pad(int value, int width) {
    QString s = QString::number(value);
    if (s.size() < width) {
        s.prepend(QString(width - s.size(), QLatin1Char('0')));
    }
    return s;
}

// The one clock that SetClock, ScopedClock and Now share; an empty function stands for the system
// clock. Being a function-local static, it exists at first use, even from another file's static
// initialiser. Access is not locked, so swap clocks while no other thread reads the time.
ClockFunction& ClockStorage() {
    static ClockFunction clock;
    return clock;
}

}  // namespace

// --- Calendar arithmetic -------------------------------------------------------------------------

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInAMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    // The century rule shows here: February has 28 days in 1900 and 29 in 2000.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// On failure value is left untouched. The month is checked before the day, so the day is compared
// with the length of a real month.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) {
        return false;
    }
    // The result is a whole number, negative before 1899-12-30: 1900-01-01 gives 2, 1899-12-29
    // gives -1.
    value = static_cast<double>(DaysFromCivil(year, month, day) - kDaysTo18991230);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value)) {
        detail::ThrowConvert(QStringLiteral("Invalid argument to date encode"));
    }
    return value;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999) {
        return false;
    }
    // The ranges above keep ms below a full day, so the fraction stays under 1; 18:00 gives
    // 64800000 / 86400000 = 0.75. Neither 24:00 nor a second 60 is accepted.
    const int64_t ms = ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
    value = static_cast<double>(ms) / static_cast<double>(kMSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, value)) {
        detail::ThrowConvert(QStringLiteral("Invalid argument to time encode"));
    }
    return value;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    // DecodeTime goes through the same split, so a value that rounds up to midnight shows 00:00
    // there and the next day here.
    SplitDateTime(value, dayNumber, ms);
    CivilFromDays(dayNumber + kDaysTo18991230, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    SplitDateTime(value, dayNumber, ms);
    millisecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    second = static_cast<int>(ms % 60);
    ms /= 60;
    minute = static_cast<int>(ms % 60);
    hour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime value) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    SplitDateTime(value, dayNumber, ms);
    // 1899-12-30 was a Saturday (7).
    int64_t r = (dayNumber + 6) % 7;
    // The remainder takes the sign of the dividend, so days before -6 come out negative. Day -7
    // gives -1, then 6, and the result is 7, a Saturday like day 0.
    if (r < 0) {
        r += 7;
    }
    return static_cast<int>(r) + 1;
}

int YearOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return y;
}

int MonthOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return m;
}

int DayOf(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return d;
}

TDateTime IncMonth(TDateTime value, int months) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    // Counting months from year 0 makes the year carry plain division: January 2024 less one month
    // is 24287, which is year 2023, remainder 11, so December.
    int64_t total = static_cast<int64_t>(y) * 12 + (m - 1) + months;
    // Rounds down for negative totals as well, so that nm stays within 1..12.
    int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
    int nm = static_cast<int>(total - ny * 12) + 1;
    if (ny < 1 || ny > 9999) {
        detail::ThrowConvert(QStringLiteral("Invalid argument to date encode"));
    }
    // 31 January 2024 plus one month becomes 29 February. The original day is not remembered, so
    // adding another month gives 29 March.
    const int nd = std::min(d, DaysInAMonth(static_cast<int>(ny), nm));
    const TDateTime date = EncodeDate(static_cast<int>(ny), nm, nd);
    const double time = std::fabs(value - std::trunc(value));
    // The time fraction points away from zero, so it is subtracted from a negative date. 15.25
    // (1900-01-14 06:00) less one month is day -16, and the result -16.25 is still 06:00.
    return date >= 0 ? date + time : date - time;
}

// --- Clock -----------------------------------------------------------------------------------------

void SetClock(ClockFunction clock) { ClockStorage() = std::move(clock); }

TDateTime Now() {
    const ClockFunction& clock = ClockStorage();
    if (clock) {
        return clock();
    }
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date() { return std::floor(Now()); }

TDateTime Time() {
    // The clock is read once; with two readings the day could change between them and the
    // difference would no longer be a time of day.
    const TDateTime now = Now();
    return now - std::floor(now);
}

// The current clock is copied into m_previous before the body replaces it. Scopes can nest,
// provided they end in the reverse order of their creation, since each one puts back what it
// found.
ScopedClock::ScopedClock(ClockFunction clock) : m_previous(ClockStorage()) { ClockStorage() = std::move(clock); }

ScopedClock::ScopedClock(TDateTime fixed) : m_previous(ClockStorage()) {
    // Captures the value by copy, so the clock stands still at that moment for the whole scope.
    ClockStorage() = [fixed] {
        return fixed;
    };
}

ScopedClock::~ScopedClock() { ClockStorage() = std::move(m_previous); }

// --- FormatDateTime ------------------------------------------------------------------------------

namespace {

struct DateParts {
    int year, month, day, hour, minute, second, ms, dayOfWeek;
    bool hasTime;
};

bool StartsWithCI(const QString& s, qsizetype at, const char* word) {
    const QString w = QString::fromLatin1(word);
    // Near the end of the text mid returns a shorter piece, which fails the comparison, so no
    // length check is needed.
    return s.mid(at, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// True when the pattern holds an am/pm specifier outside quotes: hours then use the 12-hour clock.
bool UsesTwelveHourClock(const QString& format) {
    // A null character means "outside quotes"; otherwise it holds the quote that must close the
    // literal.
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (StartsWithCI(format, i, "am/pm") || StartsWithCI(format, i, "a/p") ||
                   StartsWithCI(format, i, "ampm")) {
            return true;
        }
    }
    return false;
}

// `timeOnly` is set inside a time format (t, tt, the time of c), where "m" always means minutes.
void FormatInto(QString& out, const QString& format, const DateParts& t, const TFormatSettings& fs, int depth,
                bool timeOnly) {
    // FormatDateTime starts at 0 and a settings format runs at 1. A c, t or ddddd inside a
    // settings format would run at 2 and so prints nothing.
    if (depth > 1) {
        return;  // settings formats are expanded one level deep, so one naming itself ends here
    }
    // Settled before the loop because the hour usually comes ahead of its marker: "h:nn am/pm" at
    // 15:05 prints "3:05 pm". Each nested format decides for itself.
    const bool twelve = UsesTwelveHourClock(format);
    const qsizetype n = format.size();
    // Last specifier letter or blank handled, used to tell minutes from months; quoted text,
    // separators and am/pm markers leave it alone.
    QChar lastToken;
    for (qsizetype i = 0; i < n;) {
        const QChar c = format[i];
        const QChar token = c.toUpper();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = format.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the pattern as literal text.
            if (end < 0) {
                end = n;
            }
            out.append(format.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (token == QLatin1Char('A')) {
            const bool pm = t.hour >= 12;
            if (StartsWithCI(format, i, "am/pm")) {
                // The marker is copied from the pattern, keeping its case: "AM/PM" prints PM,
                // "am/pm" prints pm. Only "ampm" uses the settings' strings.
                out.append(pm ? format.mid(i + 3, 2) : format.mid(i, 2));
                i += 5;
            } else if (StartsWithCI(format, i, "a/p")) {
                out.append(pm ? format.mid(i + 2, 1) : format.mid(i, 1));
                i += 3;
            } else if (StartsWithCI(format, i, "ampm")) {
                out.append(pm ? fs.TimePMString : fs.TimeAMString);
                i += 4;
            } else {
                out.append(c);
                ++i;
            }
            continue;
        }
        const char16_t k = token.unicode();
        if (k == u'/' || k == u':') {
            out.append(k == u'/' ? fs.DateSeparator : fs.TimeSeparator);
            ++i;
            continue;
        }
        // Other characters pass through as they are, but a word containing a specifier letter must
        // be quoted: the d of an unquoted "de" would print the day.
        if (!(k == u' ' || k == u'C' || k == u'D' || k == u'H' || k == u'M' || k == u'N' || k == u'S' || k == u'T' ||
              k == u'Y' || k == u'Z')) {
            out.append(c);
            ++i;
            continue;
        }
        qsizetype count = 1;
        // A specifier is a run of one letter in either case; its length picks the form.
        while (i + count < n && format[i + count].toUpper() == token) {
            ++count;
        }
        int hour12 = t.hour % 12;
        // Midnight and noon both show as 12 on the 12-hour clock, 13 as 1.
        if (hour12 == 0) {
            hour12 = 12;
        }
        switch (k) {
        case u' ': out.append(format.mid(i, count)); break;
        case u'Y': out.append(count <= 2 ? Pad(t.year % 100, 2) : Pad(t.year, 4)); break;
        case u'M':
            // So "hh:mm" prints minutes and "dd/mm" the month, while "hh mm" prints the month
            // because the blank replaced the H.
            if (lastToken == QLatin1Char('H') || timeOnly) {
                out.append(Pad(t.minute, count >= 2 ? 2 : 1));
            } else if (count == 1 || count == 2) {
                out.append(Pad(t.month, static_cast<int>(count)));
            } else if (count == 3) {
                out.append(fs.ShortMonthNames[t.month - 1]);
            } else {
                out.append(fs.LongMonthNames[t.month - 1]);
            }
            break;
        case u'D':
            if (count <= 2) {
                out.append(Pad(t.day, static_cast<int>(count)));
            } else if (count == 3) {
                out.append(fs.ShortDayNames[t.dayOfWeek - 1]);
            } else if (count == 4) {
                out.append(fs.LongDayNames[t.dayOfWeek - 1]);
            } else if (count == 5) {
                // Expanded with timeOnly off, so "mm" in the settings' date format stays a month.
                FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1, false);
            } else {
                FormatInto(out, fs.LongDateFormat, t, fs, depth + 1, false);
            }
            break;
        case u'H': out.append(Pad(twelve ? hour12 : t.hour, count >= 2 ? 2 : 1)); break;
        case u'N': out.append(Pad(t.minute, count >= 2 ? 2 : 1)); break;
        case u'S': out.append(Pad(t.second, count >= 2 ? 2 : 1)); break;
        // A single z is unpadded, two or more give three digits: 7 ms prints as 7 or 007.
        case u'Z': out.append(Pad(t.ms, count >= 2 ? 3 : 1)); break;
        case u'T': FormatInto(out, count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, fs, depth + 1, true); break;
        case u'C':
            FormatInto(out, fs.ShortDateFormat, t, fs, depth + 1, false);
            if (t.hasTime) {
                out.append(QLatin1Char(' '));
                FormatInto(out, fs.LongTimeFormat, t, fs, depth + 1, true);
            }
            break;
        }
        // A blank breaks an "h ... m" pair; other literals and separators do not.
        lastToken = token;
        i += count;
    }
}

}  // namespace

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& settings) {
    DateParts t{};
    int64_t dayNumber = 0;
    int64_t ms = 0;
    // Date and time come from a single split, so a value just under midnight cannot show the old
    // day beside 00:00.
    SplitDateTime(value, dayNumber, ms);
    CivilFromDays(dayNumber + kDaysTo18991230, t.year, t.month, t.day);
    t.hasTime = ms >= 1000;  // c shows the time unless hours, minutes and seconds are all zero
    t.ms = static_cast<int>(ms % 1000);
    t.second = static_cast<int>(ms / 1000 % 60);
    t.minute = static_cast<int>(ms / 60000 % 60);
    t.hour = static_cast<int>(ms / 3600000);
    int64_t r = (dayNumber + 6) % 7;
    t.dayOfWeek = static_cast<int>(r < 0 ? r + 7 : r) + 1;
    QString out;
    // An empty pattern behaves as "c".
    FormatInto(out, format.isEmpty() ? QStringLiteral("c") : format, t, settings, 0, false);
    return out;
}

QString DateToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.ShortDateFormat, value, settings);
}

QString TimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime(settings.LongTimeFormat, value, settings);
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    // With dd/mm/yyyy and hh:nn:ss, 45657.75 gives 31/12/2024 18:00:00, and 45657 just the date.
    return FormatDateTime(QStringLiteral("c"), value, settings);
}

// --- Parsing -----------------------------------------------------------------------------------------

namespace {

// Reads an unsigned decimal number of at most `maxDigits` digits.
bool ReadUnsigned(const QString& s, qsizetype& i, int maxDigits, int& value, int& digits) {
    value = 0;
    digits = 0;
    while (i < s.size() && s[i].unicode() >= u'0' && s[i].unicode() <= u'9') {
        // A digit too many fails the whole read instead of splitting the number in two. This
        // limit, 4 at most in the calls here, also keeps value from overflowing.
        if (digits == maxDigits) {
            return false;
        }
        value = value * 10 + (s[i].unicode() - u'0');
        ++digits;
        ++i;
    }
    return digits > 0;
}

bool ParseDate(const QString& text, qsizetype& i, TDateTime& value, const TFormatSettings& fs) {
    // The order of day, month and year follows the short date format.
    std::vector<char> order;
    for (QChar c : fs.ShortDateFormat) {
        const char u = static_cast<char>(c.toUpper().unicode() < 128 ? c.toUpper().unicode() : 0);
        // Only the first appearance of each letter counts, so dd/mm/yyyy gives D, M, Y and
        // yyyy-mm-dd gives Y, M, D. Without all three letters the order falls back to day, month,
        // year.
        if ((u == 'D' || u == 'M' || u == 'Y') && std::find(order.begin(), order.end(), u) == order.end()) {
            order.push_back(u);
        }
    }
    if (order.size() != 3) {
        order = {'D', 'M', 'Y'};
    }
    int numbers[3] = {0, 0, 0};
    int digitCounts[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
        if (!ReadUnsigned(text, i, 4, numbers[count], digitCounts[count])) {
            return false;
        }
        ++count;
        // A separator commits to another number, so "31/12/" fails on the next read whereas
        // "31/12" ends here with two.
        if (count < 3 && i < text.size() && text[i] == fs.DateSeparator) {
            ++i;
        } else {
            break;
        }
    }
    if (count < 2) {
        return false;
    }
    int year = 0, month = 0, day = 0;
    // Stays at 4 when no year was typed, so the century step skips the current year.
    int yearDigits = 4;
    if (count == 3) {
        for (int k = 0; k < 3; ++k) {
            if (order[static_cast<size_t>(k)] == 'D') {
                day = numbers[k];
            } else if (order[static_cast<size_t>(k)] == 'M') {
                month = numbers[k];
            } else {
                year = numbers[k];
                yearDigits = digitCounts[k];
            }
        }
    } else {
        // Day and month in their relative order; the year is the current one.
        std::vector<char> dm;
        for (char c : order) {
            if (c != 'Y') {
                dm.push_back(c);
            }
        }
        day = dm[0] == 'D' ? numbers[0] : numbers[1];
        month = dm[0] == 'D' ? numbers[1] : numbers[0];
        year = YearOf(Now());
    }
    // The number of digits typed decides, not the value: "05" gets a century, "0005" is year 5.
    // With 2024 as the current year and a window of 50, base is 1974: 80 becomes 1980, while 30
    // becomes 1930, falls below base and moves to 2030.
    if (yearDigits <= 2) {
        const int currentYear = YearOf(Now());
        const int window = fs.TwoDigitYearCenturyWindow;
        const int base = currentYear - window;
        year += base / 100 * 100;
        if (window > 0 && year < base) {
            year += 100;
        }
    }
    // The numbers have not been range-checked until now; 31/02 or month 13 is turned down here.
    return TryEncodeDate(year, month, day, value);
}

bool ParseTime(const QString& text, qsizetype& i, TDateTime& value, const TFormatSettings& fs) {
    int parts[4] = {0, 0, 0, 0};
    int digits = 0;
    if (!ReadUnsigned(text, i, 2, parts[0], digits)) {
        return false;
    }
    int count = 1;
    while (count < 3 && i < text.size() && text[i] == fs.TimeSeparator) {
        ++i;
        if (!ReadUnsigned(text, i, 2, parts[count], digits)) {
            return false;
        }
        ++count;
    }
    // Only a time with seconds can carry a fraction. Its digits are a count of milliseconds, so
    // ",5" is 5 ms.
    if (count == 3 && i < text.size() && (text[i] == fs.DecimalSeparator || text[i] == QLatin1Char('.'))) {
        ++i;
        if (!ReadUnsigned(text, i, 3, parts[3], digits)) {
            return false;
        }
    }
    // Looks ahead with j and leaves i after the digits. If no marker follows, the caller's end
    // check judges the rest.
    qsizetype j = i;
    while (j < text.size() && text[j] == QLatin1Char(' ')) {
        ++j;
    }
    bool am = false;
    bool pm = false;
    const QString rest = text.mid(j);
    auto matches = [&rest](const QString& word) {
        // Every text starts with an empty string, so an empty marker in the settings has to be
        // ruled out.
        return !word.isEmpty() && rest.startsWith(word, Qt::CaseInsensitive);
    };
    if (matches(fs.TimeAMString) || matches(QStringLiteral("AM"))) {
        am = true;
        j += matches(fs.TimeAMString) ? fs.TimeAMString.size() : 2;
    } else if (matches(fs.TimePMString) || matches(QStringLiteral("PM"))) {
        pm = true;
        j += matches(fs.TimePMString) ? fs.TimePMString.size() : 2;
    }
    // A lone number is a time only with a marker: "8 pm" is 20:00, "8" is refused.
    if (count == 1 && !am && !pm) {
        return false;
    }
    if (am || pm) {
        if (parts[0] < 1 || parts[0] > 12) {
            return false;
        }
        // The remainder turns 12 into 0 before the afternoon is added: 12 am is 0, 12 pm is 12, 3
        // pm is 15.
        parts[0] = parts[0] % 12 + (pm ? 12 : 0);
        i = j;
    }
    return TryEncodeTime(parts[0], parts[1], parts[2], parts[3], value);
}

bool AtEnd(const QString& text, qsizetype i) {
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    return i >= text.size();
}

qsizetype SkipBlanks(const QString& text, qsizetype i) {
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    return i;
}

}  // namespace

bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& settings) {
    qsizetype i = SkipBlanks(text, 0);
    TDateTime v = 0;
    // Parsed into a local and copied out only once nothing but blanks is left, so a failed call
    // leaves the caller's value as it was.
    if (!ParseDate(text, i, v, settings) || !AtEnd(text, i)) {
        return false;
    }
    value = v;
    return true;
}

TDateTime StrToDate(const QString& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToDate(text, value, settings)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid date").arg(text));
    }
    return value;
}

bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& settings) {
    qsizetype i = SkipBlanks(text, 0);
    TDateTime v = 0;
    if (!ParseTime(text, i, v, settings) || !AtEnd(text, i)) {
        return false;
    }
    value = v;
    return true;
}

TDateTime StrToTime(const QString& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToTime(text, value, settings)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid time").arg(text));
    }
    return value;
}

bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings) {
    qsizetype i = SkipBlanks(text, 0);
    TDateTime date = 0;
    if (!ParseDate(text, i, date, settings)) {
        return false;
    }
    if (AtEnd(text, i)) {
        value = date;
        return true;
    }
    // At least one blank must part date and time; "31/12/2024T10:00" stops here.
    if (i >= text.size() || !text[i].isSpace()) {
        return false;
    }
    i = SkipBlanks(text, i);
    TDateTime time = 0;
    if (!ParseTime(text, i, time, settings) || !AtEnd(text, i)) {
        return false;
    }
    // Before day zero the time is subtracted: 29/12/1899 06:00 is -1 - 0.25 = -1.25, which
    // SplitDateTime reads back as the same moment.
    value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text, value, settings)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
    return value;
}

// --- Qt bridges ----------------------------------------------------------------------------------

TDateTime DateTimeFromQDate(const QDate& date) {
    // An invalid date gives the same 0 as 1899-12-30, so a caller that must tell them apart has to
    // check first.
    if (!date.isValid()) {
        return 0;
    }
    return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

TDateTime DateTimeFromQDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) {
        return 0;
    }
    const TDateTime day = DateTimeFromQDate(dateTime.date());
    const double time = static_cast<double>(dateTime.time().msecsSinceStartOfDay()) / static_cast<double>(kMSecsPerDay);
    // Same sign rule as in IncMonth and TryStrToDateTime; adding the time to a negative day would
    // name another moment.
    return day >= 0 ? day + time : day - time;
}

QDate QDateFromDateTime(TDateTime value) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

QDateTime QDateTimeFromDateTime(TDateTime value) {
    int64_t dayNumber = 0;
    int64_t ms = 0;
    // Gives 0..86399999 ms, the range QTime needs, and carries a rounded-up midnight into the
    // date.
    SplitDateTime(value, dayNumber, ms);
    int y, m, d;
    CivilFromDays(dayNumber + kDaysTo18991230, y, m, d);
    return QDateTime(QDate(y, m, d), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

}  // namespace vx::rtl
