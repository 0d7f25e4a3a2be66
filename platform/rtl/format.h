// Pascal run-time formatting and date arithmetic shared by the program and its script engine.
//
// Every routine follows the Pascal run-time semantics the stored scripts and display formats assume,
// with separators, names and date order taken from a TFormatSettings (Spanish by default), never
// from the machine's locale: the desktop shows 1.234,50 and 31/12/2024 whatever LANG says.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <vector>

class QDate;
class QDateTime;
class QTime;

namespace vx::rtl {

// Days since 1899-12-30; the fraction is the time of day. Negative values count back from that
// day, and their fraction still counts forward into the day (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

// The run-time library's conversion error (bad number or date text, bad Format pattern or argument).
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const QString& message);
    QString Message() const { return m_message; }

private:
    QString m_message;
};

// The Pascal format settings record; Spanish() gives the defaults the program uses.
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar ListSeparator = QLatin1Char(';');
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QString TimeAMString = QStringLiteral("a. m.");
    QString TimePMString = QStringLiteral("p. m.");
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDayNames[7];  // [0] is Sunday, as in Pascal
    QString LongDayNames[7];
    QString CurrencyString = QStringLiteral("€");
    uint8_t CurrencyFormat = 3;  // 0 "€1", 1 "1€", 2 "€ 1", 3 "1 €"
    uint8_t NegCurrFormat = 8;   // 8 "-1 €" (the Pascal table of 16 layouts)
    uint8_t CurrencyDecimals = 2;
    int TwoDigitYearCenturyWindow = 50;

    // Spanish names and separators; a fresh copy each call.
    static TFormatSettings Spanish();
};

// The settings used when a caller passes none (Spanish unless a program changes it at start-up).
// Not guarded: set it before other threads format anything.
const TFormatSettings& DefaultFormatSettings();
void SetDefaultFormatSettings(const TFormatSettings& settings);

// --- Numbers -------------------------------------------------------------------------------------

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// FormatFloat pattern language: "0" digit, "#" optional digit, "." decimal point, "," thousands
// grouping, "E+"/"E-"/"e+"/"e-" exponent, "..." and '...' literals, ";" separating the positive,
// negative and zero sections (an empty negative section means minus sign + positive pattern).
QString FormatFloat(const QString& format, double value, const TFormatSettings& settings = DefaultFormatSettings());

// 15 significant digits, general form (as FloatToStrF(value, ffGeneral, 15, 0)).
QString FloatToStr(double value, const TFormatSettings& settings = DefaultFormatSettings());
// ffGeneral and ffExponent print `precision` significant digits (-1 or more than 17: 17; never
// fewer than 2); ffExponent writes at least `digits` (at most 4) exponent digits. ffFixed,
// ffNumber (grouped) and ffCurrency write `digits` decimals (-1: 2, or CurrencyDecimals for
// ffCurrency) and ignore `precision`. Halves round away from zero.
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                    const TFormatSettings& settings = DefaultFormatSettings());

// Accept optional blanks around, a sign, digits with the settings' decimal separator and an
// exponent. Thousands separators are not accepted. StrToFloat raises EConvertError.
double StrToFloat(const QString& text, const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings = DefaultFormatSettings());
double StrToFloatDef(const QString& text, double defaultValue,
                     const TFormatSettings& settings = DefaultFormatSettings());

QString IntToStr(int64_t value);
QString IntToHex(int64_t value, int digits);
// Decimal, "$FF" or "0xFF" hexadecimal, optional sign and surrounding blanks. StrToInt is the
// 32-bit Pascal Integer; out of range or not a number raises EConvertError.
int32_t StrToInt(const QString& text);
int64_t StrToInt64(const QString& text);
int32_t StrToIntDef(const QString& text, int32_t defaultValue);
int64_t StrToInt64Def(const QString& text, int64_t defaultValue);
bool TryStrToInt(const QString& text, int32_t& value);
bool TryStrToInt64(const QString& text, int64_t& value);

// --- Format ----------------------------------------------------------------------------------------

// One element of the Pascal "array of const" given to Format.
class FormatArg {
public:
    enum class Kind { Integer, Float, String, Pointer };

    FormatArg(int value) : m_kind(Kind::Integer), m_int(value) {}
    FormatArg(unsigned value) : m_kind(Kind::Integer), m_int(value) {}
    FormatArg(long value) : m_kind(Kind::Integer), m_int(value) {}
    FormatArg(long long value) : m_kind(Kind::Integer), m_int(value) {}
    FormatArg(unsigned long value) : m_kind(Kind::Integer), m_int(static_cast<int64_t>(value)) {}
    FormatArg(unsigned long long value) : m_kind(Kind::Integer), m_int(static_cast<int64_t>(value)) {}
    FormatArg(double value) : m_kind(Kind::Float), m_float(value) {}
    FormatArg(const QString& value) : m_kind(Kind::String), m_string(value) {}
    FormatArg(const char* value) : m_kind(Kind::String), m_string(QString::fromUtf8(value)) {}
    FormatArg(QChar value) : m_kind(Kind::String), m_string(value) {}
    FormatArg(char value) : m_kind(Kind::String), m_string(QChar::fromLatin1(value)) {}
    FormatArg(const void* value)
        : m_kind(Kind::Pointer), m_int(static_cast<int64_t>(reinterpret_cast<uintptr_t>(value))) {}
    // Booleans are not valid Format arguments in Pascal; refuse them at compile time.
    FormatArg(bool) = delete;

    Kind kind() const { return m_kind; }
    int64_t asInteger() const { return m_int; }
    double asFloat() const { return m_float; }
    const QString& asString() const { return m_string; }

private:
    Kind m_kind;
    int64_t m_int = 0;
    double m_float = 0;
    QString m_string;
};

// Pascal Format: %[index:][-][width][.precision]type with types d u x e f g n m p s and "%%";
// "*" takes width or precision from the arguments. A type that does not fit its argument, a
// missing argument or a malformed specifier raises EConvertError.
QString Format(const QString& format, std::span<const FormatArg> args,
               const TFormatSettings& settings = DefaultFormatSettings());
QString Format(const QString& format, std::initializer_list<FormatArg> args,
               const TFormatSettings& settings = DefaultFormatSettings());

// --- Dates and times -------------------------------------------------------------------------------

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);  // 0 for a month outside 1..12

// EncodeDate/EncodeTime raise EConvertError for an invalid date or time; the Try forms answer false.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
// Pascal DayOfWeek: 1 is Sunday ... 7 is Saturday.
int DayOfWeek(TDateTime value);
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);

// Same day of month n months later (clamped to the month's last day); the time of day is kept.
TDateTime IncMonth(TDateTime value, int months = 1);

// The wall clock, replaceable for tests. Now/Date/Time read it; the default reads local time.
using ClockFunction = std::function<TDateTime()>;
void SetClock(ClockFunction clock);  // empty function restores the system clock
TDateTime Now();
TDateTime Date();  // Now without its time of day
TDateTime Time();  // Now without its day

// Installs a clock for one scope and restores the previous one when it goes.
class ScopedClock {
public:
    explicit ScopedClock(ClockFunction clock);
    explicit ScopedClock(TDateTime fixed);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    ClockFunction m_previous;
};

// FormatDateTime specifiers: c d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn s ss
// z zzz t tt am/pm a/p ampm, "/" and ":" give the settings' separators, "..." and '...' literals.
// "m" right after "h"/"hh" means minutes, as in Pascal.
QString FormatDateTime(const QString& format, TDateTime value,
                       const TFormatSettings& settings = DefaultFormatSettings());
QString DateToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
QString TimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings = DefaultFormatSettings());

// Date text in the order of the settings' ShortDateFormat (d/m/y for Spanish) with the date
// separator; a missing year is the current one, a two-digit year uses the century window.
// StrToDate raises EConvertError on a text that is not a date.
TDateTime StrToDate(const QString& text, const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToDate(const QString& text, TDateTime& value, const TFormatSettings& settings = DefaultFormatSettings());
// "hh:nn[:ss[.zzz]]" with an optional am/pm suffix.
TDateTime StrToTime(const QString& text, const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToTime(const QString& text, TDateTime& value, const TFormatSettings& settings = DefaultFormatSettings());
// A date, optionally followed by blanks and a time.
TDateTime StrToDateTime(const QString& text, const TFormatSettings& settings = DefaultFormatSettings());
bool TryStrToDateTime(const QString& text, TDateTime& value, const TFormatSettings& settings = DefaultFormatSettings());

// Bridges to Qt's types (for the data layer and widgets). A null QDate gives 0.
TDateTime DateTimeFromQDate(const QDate& date);
TDateTime DateTimeFromQDateTime(const QDateTime& dateTime);  // local wall-clock reading
QDate QDateFromDateTime(TDateTime value);
QDateTime QDateTimeFromDateTime(TDateTime value);  // local time, milliseconds rounded

}  // namespace vx::rtl
