// What the side-by-side run cannot show: the program's display formats and the places where we
// keep the documented Pascal behaviour rather than Free Pascal's; calendar arithmetic against Qt's
// QDate; the clock, the parsers and other settings.
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace vx::rtl;

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(FormatFloat, ProgramDisplayFormats) {
    const QString money = S("#,##0.00 €;;\"\"");
    EXPECT_EQ(FormatFloat(money, 1234.5), S("1.234,50 €"));
    EXPECT_EQ(FormatFloat(money, 0), QString());
    EXPECT_EQ(FormatFloat(money, 1234567.891), S("1.234.567,89 €"));
    EXPECT_EQ(FormatFloat(money, 0.5), S("0,50 €"));
    const QString percent = S("#0.## %;;\"\"");
    EXPECT_EQ(FormatFloat(percent, 21), S("21 %"));
    EXPECT_EQ(FormatFloat(percent, 12.5), S("12,5 %"));
    EXPECT_EQ(FormatFloat(percent, 0), QString());
    // No decimals configured: the pattern ends in a bare point.
    EXPECT_EQ(FormatFloat(S("#,##0. €;;\"\""), 1234.5), S("1.235 €"));
}

// Free Pascal prints the general form for an empty section ("-1234,5"); the documented rule, which
// the money formats rely on, is minus sign + positive pattern, and the positive pattern for zero.
TEST(FormatFloat, EmptySectionsFallBackToThePositiveOne) {
    EXPECT_EQ(FormatFloat(S("#,##0.00 €;;\"\""), -1234.5), S("-1.234,50 €"));
    EXPECT_EQ(FormatFloat(S("#0.## %;;\"\""), -12.5), S("-12,5 %"));
    EXPECT_EQ(FormatFloat(S("0.00;;"), -3.5), S("-3,50"));
    EXPECT_EQ(FormatFloat(S("0.00;-0.00;"), 0), S("0,00"));
    EXPECT_EQ(FormatFloat(S("0.00;"), -2), S("-2,00"));
    // A filled negative section is used as written, without a sign of its own.
    EXPECT_EQ(FormatFloat(S("0.00;(0.00)"), -1.5), S("(1,50)"));
    // An empty positive section is the general form.
    EXPECT_EQ(FormatFloat(S(";;"), -2.25), S("-2,25"));
    EXPECT_EQ(FormatFloat(QString(), 1.0 / 3), S("0,333333333333333"));
}

// A non-zero value that rounds away entirely shows like zero (Free Pascal writes ",00" for "#.##").
TEST(FormatFloat, ValuesThatRoundToNothing) {
    EXPECT_EQ(FormatFloat(S("#.##"), 0.001), QString());
    EXPECT_EQ(FormatFloat(S("#0.## %"), 0.001), S("0 %"));
    EXPECT_EQ(FormatFloat(S("0.0#0#"), 1e-20), S("0,000"));
    EXPECT_EQ(FormatFloat(S("0.00"), -0.001), S("-0,00"));
    // A negative amount that rounds to zero is a positive zero amount, with or without decimals.
    EXPECT_EQ(FloatToStrF(-0.001, TFloatFormat::ffCurrency, 15, 0), S("0 €"));
    EXPECT_EQ(FloatToStrF(-0.001, TFloatFormat::ffCurrency, 15, 2), S("0,00 €"));
    EXPECT_EQ(FloatToStrF(-0.001, TFloatFormat::ffFixed, 15, 2), S("0,00"));
}

TEST(FormatFloat, OtherSettings) {
    TFormatSettings us = TFormatSettings::Spanish();
    us.DecimalSeparator = QLatin1Char('.');
    us.ThousandSeparator = QLatin1Char(',');
    EXPECT_EQ(FormatFloat(S("#,##0.00"), 1234567.891, us), S("1,234,567.89"));
    EXPECT_EQ(FloatToStr(2.5, us), S("2.5"));
    EXPECT_EQ(Format(S("%n"), {1234.5}, us), S("1,234.50"));
    double v = 0;
    EXPECT_TRUE(TryStrToFloat(S("1.5"), v, us));
    EXPECT_EQ(v, 1.5);
    // The process default follows SetDefaultFormatSettings.
    SetDefaultFormatSettings(us);
    EXPECT_EQ(FloatToStr(0.5), S("0.5"));
    SetDefaultFormatSettings(TFormatSettings::Spanish());
    EXPECT_EQ(FloatToStr(0.5), S("0,5"));
}

TEST(FormatFloat, NonFiniteValues) {
    EXPECT_EQ(FormatFloat(S("0.00"), std::numeric_limits<double>::infinity()), S("+Inf"));
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), S("-Inf"));
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), S("Nan"));
}

TEST(Format, MalformedSpecifiersRaise) {
    // Free Pascal drops an unknown type or a trailing "%"; a script error is more useful.
    EXPECT_THROW(Format(S("[%z]"), {1}), EConvertError);
    EXPECT_THROW(Format(S("100%"), {}), EConvertError);
    EXPECT_THROW(Format(S("%d"), {S("x")}), EConvertError);
    EXPECT_THROW(Format(S("%s %s"), {S("a")}), EConvertError);
    EXPECT_THROW(Format(S("%f"), {1}), EConvertError);
    try {
        Format(S("%d"), {1.5});
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), S("Format '%d' invalid or incompatible with argument"));
    }
}

TEST(Format, ArgumentKinds) {
    EXPECT_EQ(Format(S("%s, %s => %0.2f"), {S("Pan"), "kg", 2.5}), S("Pan, kg => 2,50"));
    EXPECT_EQ(Format(S("%s%s"), {QChar(u'ñ'), S("€")}), S("ñ€"));
    EXPECT_EQ(Format(S("%d|%u"), {static_cast<long long>(-9000000000LL), 7u}), S("-9000000000|7"));
    EXPECT_EQ(Format(S("%p"), {static_cast<const void*>(nullptr)}), S("0000000000000000"));
    EXPECT_EQ(Format(S("%2:s%0:s%s"), {S("a"), S("b"), S("c")}), S("cab"));
    // Width counts characters, not bytes.
    EXPECT_EQ(Format(S("[%-8s]"), {S("año")}), S("[año     ]"));
}

TEST(Numbers, StrToFloatTakesTheDecimalComma) {
    EXPECT_EQ(StrToFloat(S("1,5")), 1.5);
    EXPECT_EQ(StrToFloat(S(" -2,25 ")), -2.25);
    EXPECT_EQ(StrToFloat(S("1,5E3")), 1500);
    EXPECT_EQ(StrToFloat(S("0,1")), 0.1);
    double v = 7;
    for (const char* bad : {"1.5", "1.000,5", "", "abc", "1,5,5", "Inf", "NaN", "1e400", "1 000"}) {
        EXPECT_FALSE(TryStrToFloat(S(bad), v)) << bad;
    }
    EXPECT_EQ(v, 7);
    EXPECT_EQ(StrToFloatDef(S("x"), 3.5), 3.5);
    try {
        StrToFloat(S("12x"));
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), S("'12x' is not a valid floating point value"));
    }
    // Every text FloatToStr writes reads back as the same double for 15 significant digits.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> cents(-100000000, 100000000);
    for (int i = 0; i < 2000; ++i) {
        const double x = static_cast<double>(cents(rng)) / 100.0;
        ASSERT_EQ(StrToFloat(FloatToStr(x)), x) << x;
    }
}

TEST(Numbers, Integers) {
    EXPECT_EQ(StrToInt(S("42")), 42);
    EXPECT_EQ(StrToInt(S("-2147483648")), -2147483647 - 1);
    EXPECT_EQ(StrToInt(S("$7FFFFFFF")), 2147483647);
    EXPECT_EQ(StrToInt64(S("-9223372036854775808")), std::numeric_limits<int64_t>::min());
    EXPECT_THROW(StrToInt(S("2147483648")), EConvertError);
    EXPECT_THROW(StrToInt64(S("9223372036854775808")), EConvertError);
    EXPECT_THROW(StrToInt(S("1,5")), EConvertError);
    EXPECT_EQ(StrToIntDef(S(""), -1), -1);
    EXPECT_EQ(StrToIntDef(S("12 "), -1), -1);
    EXPECT_EQ(IntToStr(-123456789012LL), S("-123456789012"));
    EXPECT_EQ(IntToHex(255, 4), S("00FF"));
    EXPECT_EQ(IntToHex(-1, 2), S("FFFFFFFFFFFFFFFF"));
}

TEST(Dates, EncodeAndDecodeAgreeWithQDate) {
    const QDate epoch(1899, 12, 30);
    std::mt19937 rng(1899);
    std::uniform_int_distribution<int> day(-693593, 2958465);  // 0001-01-01 .. 9999-12-31
    for (int i = 0; i < 5000; ++i) {
        const int n = i == 0 ? -693593 : (i == 1 ? 2958465 : day(rng));
        const QDate q = epoch.addDays(n);
        ASSERT_EQ(EncodeDate(q.year(), q.month(), q.day()), n) << q.toString(Qt::ISODate).toStdString();
        int y, m, d;
        DecodeDate(n >= 0 ? n + 0.75 : n - 0.75, y, m, d);  // the fraction is a time of that day
        ASSERT_EQ(QDate(y, m, d), q) << n;
        ASSERT_EQ(DayOfWeek(n), q.dayOfWeek() % 7 + 1) << n;
        ASSERT_EQ(DaysInAMonth(q.year(), q.month()), q.daysInMonth());
        ASSERT_EQ(IsLeapYear(q.year()), QDate::isLeapYear(q.year()));
    }
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
}

TEST(Dates, InvalidDatesAndTimesRaise) {
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
    EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(10, 60, 0, 0), EConvertError);
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDate(2024, 4, 31, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    EXPECT_EQ(DaysInAMonth(2024, 0), 0);
}

TEST(Dates, TimeOfDay) {
    int h, n, s, ms;
    DecodeTime(EncodeTime(13, 5, 9, 7), h, n, s, ms);
    EXPECT_EQ((std::vector<int>{h, n, s, ms}), (std::vector<int>{13, 5, 9, 7}));
    // Negative values count the time forward into the day: -1.25 is 1899-12-29 06:00.
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(FormatDateTime(S("yyyy-mm-dd hh:nn"), -1.25), S("1899-12-29 06:00"));
    // The last half millisecond of a day is the next midnight.
    EXPECT_EQ(FormatDateTime(S("dd/mm/yyyy hh:nn:ss.zzz"), 45000.9999999999), S("16/03/2023 00:00:00.000"));
}

TEST(Dates, IncMonthKeepsTheDayWhereItCan) {
    const TDateTime jan31 = EncodeDate(2024, 1, 31) + EncodeTime(10, 30, 0, 0);
    EXPECT_EQ(FormatDateTime(S("yyyy-mm-dd hh:nn"), IncMonth(jan31)), S("2024-02-29 10:30"));
    EXPECT_EQ(DateToStr(IncMonth(EncodeDate(2023, 1, 31))), S("28/02/2023"));
    EXPECT_EQ(DateToStr(IncMonth(EncodeDate(2024, 3, 31), -1)), S("29/02/2024"));
    EXPECT_EQ(DateToStr(IncMonth(EncodeDate(2024, 11, 15), 14)), S("15/01/2026"));
    EXPECT_EQ(DateToStr(IncMonth(EncodeDate(2024, 1, 15), -13)), S("15/12/2022"));
    EXPECT_EQ(DateToStr(IncMonth(EncodeDate(2024, 5, 31), 0)), S("31/05/2024"));
}

TEST(Dates, SpanishNamesAndLiterals) {
    const TDateTime d = EncodeDate(2024, 3, 6) + EncodeTime(9, 3, 0, 0);
    EXPECT_EQ(FormatDateTime(S("dddd d \"de\" mmmm \"de\" yyyy"), d), S("miércoles 6 de marzo de 2024"));
    EXPECT_EQ(FormatDateTime(S("ddd dd mmm yy"), d), S("mié 06 mar 24"));
    EXPECT_EQ(FormatDateTime(S("dddddd"), d), S("miércoles, 6 de marzo de 2024"));
    EXPECT_EQ(FormatDateTime(S("c"), d), S("06/03/2024 09:03:00"));
    EXPECT_EQ(FormatDateTime(S("c"), EncodeDate(2024, 3, 6)), S("06/03/2024"));
    EXPECT_EQ(FormatDateTime(S("h:nn ampm"), d + 0.5), S("9:03 p. m."));
    // Letters with no meaning stay as typed (Free Pascal writes them in upper case).
    EXPECT_EQ(FormatDateTime(S("yyyy x q"), d), S("2024 x q"));
}

TEST(Dates, ClockCanBeReplaced) {
    const TDateTime fixed = EncodeDate(2026, 7, 19) + EncodeTime(9, 3, 0, 45);
    {
        ScopedClock clock(fixed);
        EXPECT_EQ(Now(), fixed);
        EXPECT_EQ(Date(), EncodeDate(2026, 7, 19));
        EXPECT_NEAR(Time(), EncodeTime(9, 3, 0, 45), 1e-9);
        EXPECT_EQ(FormatDateTime(S("yy"), Date()), S("26"));
        // A date without a year is in the current one; two-digit years fall in the window
        // of the 50 years before now and the 49 after.
        EXPECT_EQ(StrToDate(S("5/6")), EncodeDate(2026, 6, 5));
        EXPECT_EQ(StrToDate(S("1/1/30")), EncodeDate(2030, 1, 1));
        EXPECT_EQ(StrToDate(S("1/1/76")), EncodeDate(1976, 1, 1));
        EXPECT_EQ(StrToDate(S("1/1/75")), EncodeDate(2075, 1, 1));
        EXPECT_EQ(StrToDate(S("1/1/0075")), EncodeDate(75, 1, 1));
    }
    // Back on the system clock: today is close to QDateTime's idea of it.
    EXPECT_NEAR(Now(), DateTimeFromQDateTime(QDateTime::currentDateTime()), 1.0 / 86400);
}

TEST(Dates, Parsers) {
    EXPECT_EQ(StrToDate(S("29/02/2024")), EncodeDate(2024, 2, 29));
    EXPECT_THROW(StrToDate(S("29/02/2023")), EConvertError);
    EXPECT_THROW(StrToDate(S("2024-02-29")), EConvertError);
    EXPECT_EQ(StrToTime(S("13:45")), EncodeTime(13, 45, 0, 0));
    EXPECT_EQ(StrToTime(S("1:05:09,250")), EncodeTime(1, 5, 9, 250));
    EXPECT_EQ(StrToTime(S("1:05 PM")), EncodeTime(13, 5, 0, 0));
    EXPECT_EQ(StrToTime(S("12:00 a. m.")), 0);
    EXPECT_THROW(StrToTime(S("25:00")), EConvertError);
    EXPECT_EQ(StrToDateTime(S("31/12/2024 23:59:58")), EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 58, 0));
    EXPECT_EQ(StrToDateTime(S("31/12/2024")), EncodeDate(2024, 12, 31));
    EXPECT_THROW(StrToDateTime(S("31/12/2024T10:00")), EConvertError);
    // Another date order follows the settings' short date format.
    TFormatSettings us = TFormatSettings::Spanish();
    us.ShortDateFormat = S("mm/dd/yyyy");
    EXPECT_EQ(StrToDate(S("12/31/2024"), us), EncodeDate(2024, 12, 31));
    EXPECT_EQ(DateToStr(EncodeDate(2024, 12, 31), us), S("12/31/2024"));
}

TEST(Dates, QtBridges) {
    const QDateTime qt(QDate(2024, 2, 29), QTime(18, 0, 0, 500));
    const TDateTime v = DateTimeFromQDateTime(qt);
    EXPECT_NEAR(v, EncodeDate(2024, 2, 29) + EncodeTime(18, 0, 0, 500), 1e-12);
    EXPECT_EQ(QDateTimeFromDateTime(v), qt);
    EXPECT_EQ(QDateFromDateTime(v), QDate(2024, 2, 29));
    EXPECT_EQ(DateTimeFromQDate(QDate(1899, 12, 29)), -1);
    EXPECT_EQ(DateTimeFromQDate(QDate()), 0);
}

}  // namespace
