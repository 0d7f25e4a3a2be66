// Format settings, the conversion error and the decimal-digit helpers shared by the formatters.
#include "platform/rtl/format.h"
#include "platform/rtl/format_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vx::rtl {

// Supplies Spanish format settings, the shared default settings and the digit arithmetic behind
// number formatting. ToDecimal turns a double into DecimalDigits, whose value is 0.digits times
// ten to the exponent; a rounding function can then shorten it, and IntegerDigits and
// FractionDigits read off the two sides of the point. Rounding works on decimal digits, so it adds
// no binary error. Zero is an empty digit string with exponent 0, and trailing zeros are trimmed
// on conversion and after each shortening. EConvertError keeps its message as a QString beside the
// UTF-8 text for what().
EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}

TFormatSettings TFormatSettings::Spanish() {
    TFormatSettings s;
    static const char* const kShortMonths[12] = {"ene", "feb", "mar", "abr", "may", "jun",
                                                 "jul", "ago", "sep", "oct", "nov", "dic"};
    static const char* const kLongMonths[12] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                                "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
    static const char* const kShortDays[7] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
    static const char* const kLongDays[7] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = QString::fromUtf8(kShortMonths[i]);
        s.LongMonthNames[i] = QString::fromUtf8(kLongMonths[i]);
    }
    // Day 0 is Sunday. The literals are read as UTF-8, which the accented names depend on.
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = QString::fromUtf8(kShortDays[i]);
        s.LongDayNames[i] = QString::fromUtf8(kLongDays[i]);
    }
    return s;
}

namespace {

TFormatSettings& DefaultSettingsStorage() {
    // Built on first use, so code that runs during static initialization finds it ready. The
    // getter and the setter share this one object, so a reference kept from DefaultFormatSettings
    // sees later changes.
    static TFormatSettings settings = TFormatSettings::Spanish();
    return settings;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() { return DefaultSettingsStorage(); }

void SetDefaultFormatSettings(const TFormatSettings& settings) { DefaultSettingsStorage() = settings; }

namespace detail {

DecimalDigits ToDecimal(double value, int significant) {
    DecimalDigits d;
    // Set before the early return, so that -0.0 and negative infinity keep their sign although
    // they have no digits.
    d.negative = std::signbit(value);
    if (value == 0 || !std::isfinite(value)) {
        return d;
    }
    if (significant < 1) {
        significant = 1;
    }
    if (significant > 40) {
        significant = 40;
    }
    // glibc prints the exact binary value correctly rounded, whatever the C locale says about
    // separators: only digits and the exponent are read back.
    char buffer[96];
    // The scientific form prints exactly the digits asked for: 1234.5 with six gives 1.23450e+03.
    // At the limit of 40, the digits, point, exponent and final zero fit well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, std::fabs(value));
    const char* p = buffer;
    for (; *p != 0 && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') {
            d.digits.push_back(*p);
        }
    }
    int exponent10 = (*p == 'e') ? std::atoi(p + 1) : 0;
    // The point moves from behind the first digit to before it: 1234.5 becomes the digits 12345
    // with exponent 4, and 0.00123 becomes 123 with exponent -2.
    d.exponent = exponent10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    size_t lead = 0;
    while (lead < d.digits.size() && d.digits[lead] == '0') {
        ++lead;
        --d.exponent;
    }
    d.digits.erase(0, lead);
    if (d.digits.empty()) {
        d.exponent = 0;
    }
    return d;
}

namespace {

// Keeps the first `keep` digits, rounding half away from zero on the next one.
void KeepDigits(DecimalDigits& d, long keep) {
    if (keep >= static_cast<long>(d.digits.size())) {
        return;
    }
    // The value is below a tenth of the last place kept, so it rounds to zero: 0.004 to one
    // decimal has exponent -2 and keep -1.
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    // keep may be 0: 0.7 to no decimals loses its only digit, and the carry below then inserts a 1
    // and raises the exponent to 1.
    bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        // The carry runs left over nines: 9.96 to one decimal goes from 99 to 00, gets a 1 in
        // front and exponent 2, and is trimmed to the single digit 1, which is 10.
        long i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.exponent += 1;
        } else {
            d.digits[static_cast<size_t>(i)] += 1;
        }
    }
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    if (d.digits.empty()) {
        d.exponent = 0;
    }
}

}  // namespace

void NarrowGenerated(DecimalDigits& d, long keep, int generated) {
    // The generator stops early when the value is exact, so the tail it looks at is the last
    // digit it produced, not a padded zero.
    generated = std::min(generated, static_cast<int>(d.digits.size()));
    if (d.isZero() || keep >= generated) {
        return;
    }
    auto digit = [&d](long i) -> char {
        return i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<size_t>(i)] : '0';
    };
    // Catches a 4 followed by nines almost to the end, a half that binary stored slightly too low.
    // With the eight digits 10049998 and keep 3, the nines reach back to the 4, the tail becomes
    // 1005 and the result is 101; plain rounding would give 100. The last digit is not examined.
    if (keep >= 0 && digit(keep) == '4' && keep < generated - 3 && digit(generated - 2) >= '8') {
        long i = generated - 3;
        while (i > keep && digit(i) == '9') {
            --i;
        }
        if (i == keep) {
            // Treat as a half: replace the tail so that plain rounding goes up.
            d.digits.resize(static_cast<size_t>(keep) + 1, '0');
            d.digits[static_cast<size_t>(keep)] = '5';
        }
    }
    KeepDigits(d, keep);
}

void RoundToDecimals(DecimalDigits& d, int decimals) {
    if (d.isZero()) {
        return;
    }
    // The exponent is the number of digits before the point, so 1234.567 to two decimals keeps 4 +
    // 2 = 6 digits, 123457. Negative decimals round left of the point: -2 keeps 12, which is 1200.
    KeepDigits(d, static_cast<long>(d.exponent) + decimals);
}

void RoundToSignificant(DecimalDigits& d, int significant) {
    if (d.isZero()) {
        return;
    }
    KeepDigits(d, significant);
}

std::string IntegerDigits(const DecimalDigits& d) {
    if (d.isZero() || d.exponent <= 0) {
        return "0";
    }
    std::string result = d.digits.substr(0, std::min(d.digits.size(), static_cast<size_t>(d.exponent)));
    // Puts back the zeros that trimming removed: the digits 12 with exponent 4 give 1200.
    result.append(static_cast<size_t>(d.exponent) - result.size(), '0');
    return result;
}

// Digits past the requested decimals are cut, not rounded, so rounding has to come first. Places
// outside the stored digits read as 0: 0.05 is the digit 5 with exponent -1, and two decimals give
// 05.
std::string FractionDigits(const DecimalDigits& d, int decimals) {
    std::string result;
    if (decimals <= 0) {
        return result;
    }
    result.reserve(static_cast<size_t>(decimals));
    for (int i = 0; i < decimals; ++i) {
        // Position of fraction digit i within d.digits.
        long pos = static_cast<long>(d.exponent) + i;
        if (!d.isZero() && pos >= 0 && pos < static_cast<long>(d.digits.size())) {
            result.push_back(d.digits[static_cast<size_t>(pos)]);
        } else {
            result.push_back('0');
        }
    }
    return result;
}

QString GroupThousands(const std::string& integerDigits, QChar separator) {
    QString result;
    const size_t n = integerDigits.size();
    result.reserve(static_cast<qsizetype>(n + n / 3));
    for (size_t i = 0; i < n; ++i) {
        result.append(QLatin1Char(integerDigits[i]));
        size_t remaining = n - 1 - i;
        // Counting from the right puts the short group first: 1234567 gets separators after the 1
        // and the 4. The test for zero prevents one at the end.
        if (remaining > 0 && remaining % 3 == 0) {
            result.append(separator);
        }
    }
    return result;
}

QString NonFiniteText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("Nan");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("+Inf") : QStringLiteral("-Inf");
    }
    // An empty result tells the caller that the value is finite and has to be formatted from its
    // digits.
    return QString();
}

void ThrowConvert(const QString& message) { throw EConvertError(message); }

}  // namespace detail
}  // namespace vx::rtl
