// Pascal Format: "%[index:][-][width][.precision]type" over an array of arguments.
#include "platform/rtl/format.h"
#include "platform/rtl/format_internal.h"

#include <limits>

namespace vx::rtl {

namespace {

// Common exit for a malformed specifier, a missing argument and an argument of the wrong kind. It
// does not return, so takeArg can index args right after its check and the switch in Format needs
// no break after its default case.
[[noreturn]] void Invalid(const QString& format) {
    detail::ThrowConvert(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format));
}

// Reads a run of decimal digits; answers -1 when there is none.
int ReadNumber(const QString& format, qsizetype& i) {
    // Starting at -1 keeps "no digits" apart from an explicit 0, which callers treat differently.
    int value = -1;
    while (i < format.size() && format[i] >= QLatin1Char('0') && format[i] <= QLatin1Char('9')) {
        const int digit = format[i].unicode() - u'0';
        value = (value < 0 ? 0 : value);
        // The limit is tested before multiplying because signed overflow is undefined. Once
        // clamped to half the maximum, any further digit fails the same test, so the value stays
        // there while the remaining digits are still consumed.
        if (value > (std::numeric_limits<int>::max() - digit) / 10) {
            value = std::numeric_limits<int>::max() / 2;  // absurd widths are clamped, not wrapped
        } else {
            value = value * 10 + digit;
        }
        ++i;
    }
    return value;
}

// FormatArg keeps just an int64_t, so the value itself decides the width: in base 16, -1 gives
// FFFFFFFF, while -2147483649 lies below the 32-bit range and gives FFFFFFFF7FFFFFFF.
QString Unsigned(int64_t value, int base) {
    // A value that fits a 32-bit integer came from a Pascal Integer: it is read as Cardinal.
    if (value < 0 && value >= std::numeric_limits<int32_t>::min()) {
        return QString::number(static_cast<quint32>(static_cast<int32_t>(value)), base).toUpper();
    }
    return QString::number(static_cast<quint64>(value), base).toUpper();
}

// With precision 3, "7" becomes "007" and "-7" becomes "-007", the sign not being counted. A
// precision of -1 (none given) or one already met leaves the text as it is.
QString ZeroPad(QString digits, int precision) {
    // The precision gives the least number of digits; a minus sign stays in front.
    const bool negative = digits.startsWith(QLatin1Char('-'));
    const qsizetype count = digits.size() - (negative ? 1 : 0);
    if (precision > count) {
        digits.insert(negative ? 1 : 0, QString(precision - count, QLatin1Char('0')));
    }
    return digits;
}

}  // namespace

// Walks the pattern once, copying literal text and expanding each specifier in the fixed order
// index, "-", width, precision, type. Width and precision stay -1 when absent.
QString Format(const QString& format, std::span<const FormatArg> args, const TFormatSettings& settings) {
    // Pascal passes floating-point arguments of an array of const as extended.
    constexpr int kExt = detail::kExtendedDigits;
    QString out;
    out.reserve(format.size() + 16);
    // Cursor shared by plain arguments and "*" values. An index moves it and later specifiers
    // carry on from there: "%1:s %s" prints arguments 1 and 2.
    size_t nextArg = 0;
    const qsizetype n = format.size();
    auto takeArg = [&]() -> const FormatArg& {
        if (nextArg >= args.size()) {
            Invalid(format);
        }
        return args[nextArg++];
    };
    // A "*" uses up an argument ahead of the one being formatted, so "%*d" needs two, width first.
    // A negative value becomes -1, the same as not given; large ones are capped before narrowing
    // to int.
    auto takeStar = [&]() -> int {
        const FormatArg& a = takeArg();
        if (a.kind() != FormatArg::Kind::Integer) {
            Invalid(format);
        }
        const int64_t v = a.asInteger();
        return v < 0 ? -1 : static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max() / 2));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        ++i;
        if (i >= n) {
            Invalid(format);
        }
        if (format[i] == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            continue;
        }
        // Index, or a width that is followed by something other than ":".
        bool leftJustify = false;
        int width = -1;
        int precision = -1;
        bool widthRead = false;
        // A leading "*" is ambiguous until the next character is seen: "%*:d" takes the index from
        // the arguments, "%*d" the width.
        if (format[i] == QLatin1Char('*')) {
            ++i;
            if (i < n && format[i] == QLatin1Char(':')) {
                nextArg = static_cast<size_t>(std::max(0, takeStar()));
                ++i;
            } else {
                width = takeStar();
                // Without this flag the width step below would read again, find no digits and
                // reset the width to -1.
                widthRead = true;
            }
        } else {
            qsizetype save = i;
            int number = ReadNumber(format, i);
            if (number >= 0 && i < n && format[i] == QLatin1Char(':')) {
                nextArg = static_cast<size_t>(number);
                ++i;
            } else {
                // The number was not an index, so step back and let the width step read it: in
                // "%8d" the 8 is read twice, in "%8:d" once.
                i = save;
            }
        }
        if (!widthRead) {
            if (i < n && format[i] == QLatin1Char('-')) {
                leftJustify = true;
                ++i;
            }
            if (i < n && format[i] == QLatin1Char('*')) {
                width = takeStar();
                ++i;
            } else {
                width = ReadNumber(format, i);
            }
        }
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            if (i < n && format[i] == QLatin1Char('*')) {
                precision = takeStar();
                ++i;
            } else {
                // A point with no digits after it means precision 0, not "none given": "%.s"
                // prints an empty text.
                precision = std::max(0, ReadNumber(format, i));
            }
        }
        if (i >= n) {
            Invalid(format);
        }
        const char16_t type = format[i].toLower().unicode();
        // Taken after any "*" values, so those must come before the formatted value in the
        // argument list.
        const FormatArg& a = takeArg();
        QString text;
        const bool isInt = a.kind() == FormatArg::Kind::Integer;
        const bool isFloat = a.kind() == FormatArg::Kind::Float;
        switch (type) {
        case u'd':
            if (!isInt) {
                Invalid(format);
            }
            text = ZeroPad(QString::number(a.asInteger()), precision);
            break;
        case u'u':
            if (!isInt) {
                Invalid(format);
            }
            text = ZeroPad(Unsigned(a.asInteger(), 10), precision);
            break;
        case u'x':
            if (!isInt) {
                Invalid(format);
            }
            text = ZeroPad(Unsigned(a.asInteger(), 16), precision);
            break;
        case u'p':
            if (a.kind() != FormatArg::Kind::Pointer && !isInt) {
                Invalid(format);
            }
            // Sixteen upper-case digits whatever precision was given; 255 prints as
            // 00000000000000FF.
            text = ZeroPad(QString::number(static_cast<quint64>(a.asInteger()), 16).toUpper(), 16);
            break;
        case u'e':
            if (!isFloat) {
                Invalid(format);
            }
            // The floating-point types accept Float arguments only. An integer is not converted,
            // so a caller must pass 3.0, not 3.
            text = detail::FloatToStrFProfile(a.asFloat(), TFloatFormat::ffExponent, precision, 3, settings, kExt);
            break;
        case u'f':
            if (!isFloat) {
                Invalid(format);
            }
            // For f, n and m the specifier's precision goes in as the number of decimals, the
            // fifth argument being settings; for e and g it goes in one place earlier, as
            // significant digits.
            text = detail::FloatToStrFProfile(a.asFloat(), TFloatFormat::ffFixed, 9999, precision, settings, kExt);
            break;
        case u'g':
            if (!isFloat) {
                Invalid(format);
            }
            text = detail::FloatToStrFProfile(a.asFloat(), TFloatFormat::ffGeneral, precision, 3, settings, kExt);
            break;
        case u'n':
            if (!isFloat) {
                Invalid(format);
            }
            text = detail::FloatToStrFProfile(a.asFloat(), TFloatFormat::ffNumber, 9999, precision, settings, kExt);
            break;
        case u'm':
            if (!isFloat) {
                Invalid(format);
            }
            text = detail::FloatToStrFProfile(a.asFloat(), TFloatFormat::ffCurrency, 9999, precision, settings, kExt);
            break;
        case u's':
            if (a.kind() != FormatArg::Kind::String) {
                Invalid(format);
            }
            text = a.asString();
            // For strings the precision is a maximum length: "%.3s" turns "abcdef" into "abc".
            if (precision >= 0 && text.size() > precision) {
                text.truncate(precision);
            }
            break;
        default: Invalid(format);
        }
        // Width only ever adds blanks; a longer text is written whole. "%5d" of 42 gives three
        // blanks and 42, "%-5d" puts them after it.
        if (width > text.size()) {
            const QString pad(width - text.size(), QLatin1Char(' '));
            text = leftJustify ? text + pad : pad + text;
        }
        out.append(text);
    }
    return out;
}

QString Format(const QString& format, std::initializer_list<FormatArg> args, const TFormatSettings& settings) {
    // The span views the list's own array without copying it, which is enough because the list
    // outlives this call.
    return Format(format, std::span<const FormatArg>(args.begin(), args.size()), settings);
}

}  // namespace vx::rtl
