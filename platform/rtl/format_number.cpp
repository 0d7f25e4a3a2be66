// FormatFloat, FloatToStr/FloatToStrF and the number parsers.
#include "platform/rtl/format.h"
#include "platform/rtl/format_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vx::rtl {

using detail::DecimalDigits;

namespace {

// FormatFloat rounds to the pattern from 17 significant digits of its (extended) argument.
constexpr int kPatternDigits = 17;
// FloatToStr and the fall-back of FormatFloat use 15; the general and exponent forms print at most 17.
constexpr int kGeneralDigits = 15;
constexpr int kMaxMantissaDigits = 17;
// Beyond this many integer digits FormatFloat falls back to the general form.
constexpr int kPatternMaxIntegerDigits = 17;

// Digit strings are plain ASCII, so the Latin-1 conversion maps them one to one.
QString Digits(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// --- FormatFloat pattern ------------------------------------------------------------------------

struct PatternToken {
    // Zero and Hash are emitted identically by ApplyPattern; their difference has by then been
    // turned into the minimum counts in Pattern.
    enum Kind { Literal, Zero, Hash, Point, Exponent } kind;
    QString text;  // Literal text, or the exponent letter
    // Set by "E+", so that an exponent of zero or above gets a plus. With "E-" just a negative
    // exponent shows its sign.
    bool alwaysSign = false;
    // Least width of the exponent, padded with zeros on the left: the number of zeros after the
    // sign, capped at four.
    int exponentDigits = 0;
};

// The tokens keep the output order, while the counts summarise the whole section. ApplyPattern
// needs the counts first, because the value must be rounded and padded before the first token can
// be written.
struct Pattern {
    std::vector<PatternToken> tokens;
    bool thousands = false;
    int integerPlaces = 0;   // digit placeholders before the point
    // Placeholders after the first "0" count as zeros too: "#,##0" gives 1 and "0##" gives 3.
    int integerMinimum = 0;  // from the first "0" before the point to the point
    int fractionPlaces = 0;
    // A "#" before a later "0" is included: "0.0#0#" gives 3, so three decimals stay even when
    // they are zeros.
    int fractionMinimum = 0;  // up to the last "0" after the point
    bool scientific = false;
};

// Splits at ";" outside quotes; at most three sections are looked at.
std::vector<QString> SplitSections(const QString& format) {
    // Starting with one empty section guarantees that sections[0] exists even for an empty format,
    // which FormatFloat relies on.
    std::vector<QString> sections(1);
    QChar quote;
    for (QChar c : format) {
        // A null quote means the scan is outside quoted text. Inside it, only the same quote
        // character ends the run, so an apostrophe within double quotes is ordinary text. An
        // unclosed quote runs to the end and takes any ";" with it.
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
            // The quote characters stay in the section, because ParsePattern needs them to
            // recognise the literal text.
            sections.back().append(c);
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            sections.back().append(c);
        } else if (c == QLatin1Char(';')) {
            sections.emplace_back();
        } else {
            sections.back().append(c);
        }
    }
    return sections;
}

// Walks the section once, turning it into tokens and counting digit places on the way. The two
// flags decide how a character is read: after the point a placeholder belongs to the fraction, and
// after an exponent the format characters become plain text.
Pattern ParsePattern(const QString& section) {
    Pattern p;
    bool afterPoint = false;
    bool afterExponent = false;
    int firstZero = -1;
    int lastFractionZero = -1;
    // Neighbouring pieces of text are joined into one token.
    auto addLiteral = [&p](const QString& text) {
        if (!p.tokens.empty() && p.tokens.back().kind == PatternToken::Literal) {
            p.tokens.back().text += text;
        } else {
            p.tokens.push_back({PatternToken::Literal, text});
        }
    };
    const qsizetype n = section.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = section[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = section.indexOf(c, i + 1);
            if (end < 0) {
                // Without a closing quote the literal takes the rest of the section, and setting i
                // to n then ends the loop.
                end = n;
            }
            addLiteral(section.mid(i + 1, end - i - 1));
            i = end;
        } else if ((c == QLatin1Char('0') || c == QLatin1Char('#')) && !afterExponent) {
            const bool zero = c == QLatin1Char('0');
            p.tokens.push_back({zero ? PatternToken::Zero : PatternToken::Hash, {}});
            if (afterPoint) {
                ++p.fractionPlaces;
                if (zero) {
                    // This is a count, taken after the increment, whereas firstZero is an index
                    // taken before it. The formulas at the end of the function depend on that
                    // difference.
                    lastFractionZero = p.fractionPlaces;
                }
            } else {
                if (zero && firstZero < 0) {
                    firstZero = p.integerPlaces;
                }
                ++p.integerPlaces;
            }
        } else if (c == QLatin1Char('.') && !afterExponent) {
            // Further points are dropped without becoming text.
            if (!afterPoint) {
                afterPoint = true;
                p.tokens.push_back({PatternToken::Point, {}});
            }
        } else if (c == QLatin1Char(',') && !afterExponent) {
            // The position of the comma does not matter; one anywhere before the exponent turns on
            // grouping for the whole integer part.
            p.thousands = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !afterExponent && i + 1 < n &&
                   (section[i + 1] == QLatin1Char('+') || section[i + 1] == QLatin1Char('-'))) {
            PatternToken t{PatternToken::Exponent, QString(c)};
            t.alwaysSign = section[i + 1] == QLatin1Char('+');
            // Skips the letter and its sign to reach the zeros that set the width.
            i += 2;
            int zeros = 0;
            while (i < n && section[i] == QLatin1Char('0')) {
                ++zeros;
                ++i;
            }
            // The inner loop stopped on the first character that is not a zero; stepping back lets
            // the outer increment land on it.
            --i;
            t.exponentDigits = std::min(zeros, 4);
            p.tokens.push_back(t);
            p.scientific = true;
            afterExponent = true;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !afterExponent && i + 1 < n) {
            // An "E" without a sign is text, and so is the character after it.
            addLiteral(section.mid(i, 2));
            ++i;
        } else {
            addLiteral(QString(c));
        }
    }
    // For "#,##0.00" there are four integer places and the first zero has index 3, so the minimum
    // is 4 - 3 = 1 digit.
    p.integerMinimum = firstZero < 0 ? 0 : p.integerPlaces - firstZero;
    p.fractionMinimum = lastFractionZero < 0 ? 0 : lastFractionZero;
    return p;
}

// Both the size check in FormatFloat and ApplyPattern take their digits from here, so the two
// agree on the exponent even when narrowing to 17 digits carries into a new leading digit.
DecimalDigits PatternDigits(double magnitude) {
    DecimalDigits d = detail::ToDecimal(magnitude, detail::kExtendedDigits);
    detail::NarrowGenerated(d, kPatternDigits, detail::kExtendedDigits);
    return d;
}

// Prepares the integer and fraction strings completely, then walks the tokens and hands the digits
// out. The sign comes separately in `minus`, since `magnitude` is expected to be non-negative.
QString ApplyPattern(const Pattern& p, double magnitude, bool minus, const TFormatSettings& fs) {
    DecimalDigits d = PatternDigits(magnitude);
    std::string integer;
    std::string fraction;
    int exponent = 0;
    if (p.scientific) {
        // A pattern may have an exponent but no placeholders; rounding still needs at least one
        // digit.
        int total = std::max(1, p.integerPlaces + p.fractionPlaces);
        // Rounding has to come before the exponent is computed, because a carry changes it: 9.996
        // with "0.00E+00" becomes 10.0 and must print as 1.00E+01.
        detail::RoundToSignificant(d, total);
        if (!d.isZero()) {
            // Moves the point so that the mantissa fills the integer places. 12345 with "0.00E+00"
            // is 0.123 x 10^5 after rounding, so the exponent is 5 - 1 = 4 and the mantissa 1.23.
            exponent = d.exponent - p.integerPlaces;
            d.exponent = p.integerPlaces;
        }
    } else {
        detail::RoundToDecimals(d, p.fractionPlaces);
    }
    // Below one the integer part is left empty instead of the "0" that IntegerDigits would give,
    // so 0.5 prints as ".5" with "#.##". Where the pattern has a "0" before the point, the padding
    // below puts the zero back.
    integer = d.isZero() || d.exponent <= 0 ? std::string() : detail::IntegerDigits(d);
    if (p.scientific && integer.empty() && p.integerPlaces > 0) {
        integer.assign(1, '0');  // a mantissa always shows a digit before its point
    }
    fraction = detail::FractionDigits(d, p.fractionPlaces);
    if (static_cast<int>(integer.size()) < p.integerMinimum) {
        integer.insert(0, static_cast<size_t>(p.integerMinimum) - integer.size(), '0');
    }
    // FractionDigits filled all places with zeros; those beyond the minimum are removed again. 1.5
    // with "0.0##" goes from "500" to "5".
    while (static_cast<int>(fraction.size()) > p.fractionMinimum && fraction.back() == '0') {
        fraction.pop_back();
    }

    QString out;
    if (minus) {
        out.append(QLatin1Char('-'));
    }
    const int len = static_cast<int>(integer.size());
    // Writes one digit and, when grouping is on, a separator if a multiple of three digits is
    // still to come. In 1234567 that is after the 1 and after the 4.
    auto emitIntegerDigit = [&](int index) {
        out.append(QLatin1Char(integer[static_cast<size_t>(index)]));
        int remaining = len - 1 - index;
        if (p.thousands && remaining > 0 && remaining % 3 == 0) {
            out.append(fs.ThousandSeparator);
        }
    };
    int integerSeen = 0;
    int fractionSeen = 0;
    // With no placeholder before the point there is nothing to carry the integer digits, so the
    // Point token writes them: 12.5 with ".00" gives "12.50".
    bool integerWritten = p.integerPlaces > 0;
    for (const PatternToken& t : p.tokens) {
        switch (t.kind) {
        case PatternToken::Literal: out.append(t.text); break;
        case PatternToken::Zero:
        case PatternToken::Hash:
            // Integer placeholders precede fraction placeholders in the token list, so this count
            // alone tells which side of the point a token is on.
            if (integerSeen < p.integerPlaces) {
                const int position = p.integerPlaces - 1 - integerSeen;  // from the right
                // The first placeholder also takes the digits that have no place of their own.
                // 12345 with "00-00" has four places: the first prints "12", the others "3", "4"
                // and "5", giving "123-45".
                if (integerSeen == 0) {
                    for (int i = 0; i < len - position; ++i) {
                        emitIntegerDigit(i);
                    }
                } else if (position < len) {
                    emitIntegerDigit(len - 1 - position);
                }
                ++integerSeen;
            } else {
                if (fractionSeen < static_cast<int>(fraction.size())) {
                    out.append(QLatin1Char(fraction[static_cast<size_t>(fractionSeen)]));
                }
                ++fractionSeen;
            }
            break;
        case PatternToken::Point:
            if (!integerWritten) {
                for (int i = 0; i < len; ++i) {
                    emitIntegerDigit(i);
                }
                integerWritten = true;
            }
            // No separator is written when every decimal was trimmed, so 5 with "0.##" prints as
            // "5".
            if (!fraction.empty()) {
                out.append(fs.DecimalSeparator);
            }
            break;
        case PatternToken::Exponent: {
            out.append(t.text);
            if (exponent < 0) {
                out.append(QLatin1Char('-'));
            } else if (t.alwaysSign) {
                out.append(QLatin1Char('+'));
            }
            QString e = QString::number(std::abs(exponent));
            if (e.size() < t.exponentDigits) {
                e.prepend(QString(t.exponentDigits - e.size(), QLatin1Char('0')));
            }
            out.append(e);
            break;
        }
        }
    }
    return out;
}

// --- General, exponent, fixed and currency forms ----------------------------------------------------

// Mantissa digits of the general and exponent forms: -1 or too many is the most the run-time
// prints, and it never prints fewer than two.
int MantissaDigits(int precision) {
    if (precision == -1 || precision > kMaxMantissaDigits) {
        return kMaxMantissaDigits;
    }
    // Zero and negative values other than -1 end up as two digits. ExponentForm depends on this
    // minimum to have a digit after its separator.
    return std::max(precision, 2);
}

QString GeneralForm(double value, int precision, const TFormatSettings& fs, int generated) {
    precision = MantissaDigits(precision);
    DecimalDigits d = detail::ToDecimal(value, generated);
    detail::NarrowGenerated(d, precision, generated);
    // Returning here guarantees a first digit for the code below and also prints a negative zero
    // without its sign.
    if (d.isZero()) {
        return QStringLiteral("0");
    }
    QString out;
    if (d.negative) {
        out.append(QLatin1Char('-'));
    }
    // The stored form is 0.d1d2..., while the printed mantissa is d1.d2..., hence one less.
    const int sciExponent = d.exponent - 1;
    // With 15 digits, 1e14 is written out in full and 1e15 becomes "1E15"; at the small end
    // 0.00001 is written out and 0.000001 becomes "1E-6".
    if (sciExponent >= precision || sciExponent < -5) {
        out.append(QLatin1Char(d.digits[0]));
        if (d.digits.size() > 1) {
            out.append(fs.DecimalSeparator);
            out.append(Digits(d.digits.substr(1)));
        }
        out.append(QLatin1Char('E'));
        out.append(QString::number(sciExponent));
        return out;
    }
    out.append(Digits(detail::IntegerDigits(d)));
    // For 123.45 there are five digits and the exponent is 3, leaving two decimals. For 0.05 it is
    // 1 - (-1) = 2, which includes the zero after the point. For 1200 the result is negative and
    // no fraction is printed.
    const int fractionCount = static_cast<int>(d.digits.size()) - d.exponent;
    if (fractionCount > 0) {
        out.append(fs.DecimalSeparator);
        out.append(Digits(detail::FractionDigits(d, fractionCount)));
    }
    return out;
}

QString ExponentForm(double value, int precision, int digits, const TFormatSettings& fs, int generated) {
    precision = MantissaDigits(precision);
    DecimalDigits d = detail::ToDecimal(value, generated);
    detail::NarrowGenerated(d, precision, generated);
    QString out;
    if (d.negative && !d.isZero()) {
        out.append(QLatin1Char('-'));
    }
    std::string mantissa = d.digits;
    // Fills up the trailing zeros that the digit form drops. Zero has no digits at all, so this
    // also supplies the mantissa[0] read next.
    mantissa.resize(static_cast<size_t>(precision), '0');
    out.append(QLatin1Char(mantissa[0]));
    out.append(fs.DecimalSeparator);
    out.append(Digits(mantissa.substr(1)));
    // Zero needs its own case, since subtracting one from its stored exponent would not give 0.
    const int exponent = d.isZero() ? 0 : d.exponent - 1;
    // The exponent keeps at least `digits` digits (at most four); a zero exponent with no digits
    // asked for disappears together with its "E+".
    digits = std::clamp(digits, 0, 4);
    QString e = exponent == 0 ? QString() : QString::number(std::abs(exponent));
    if (e.size() < digits) {
        e.prepend(QString(digits - e.size(), QLatin1Char('0')));
    }
    if (!e.isEmpty()) {
        out.append(QLatin1Char('E'));
        out.append(exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'));
        out.append(e);
    }
    return out;
}

// Unsigned fixed text of |value| with `decimals` places, grouped when asked.
QString FixedMagnitude(double value, int decimals, bool grouped, const TFormatSettings& fs, int generated,
                       bool* isZero) {
    decimals = std::max(decimals, 0);
    DecimalDigits d = detail::ToDecimal(value, generated);
    // Converts a number of decimals into a number of digits counted from the first: 2.675 has
    // exponent 1, so two decimals keep three digits and give 2.68. For small values the count can
    // be zero or negative.
    detail::NarrowGenerated(d, static_cast<long>(d.exponent) + decimals, generated);
    // Reported after rounding, so that callers can drop the sign of a value such as -0.001 shown
    // with two decimals.
    if (isZero) {
        *isZero = d.isZero();
    }
    const std::string integer = detail::IntegerDigits(d);
    QString out = grouped ? detail::GroupThousands(integer, fs.ThousandSeparator) : Digits(integer);
    if (decimals > 0) {
        out.append(fs.DecimalSeparator);
        out.append(Digits(detail::FractionDigits(d, decimals)));
    }
    return out;
}

QString CurrencyForm(double value, int decimals, const TFormatSettings& fs, int generated) {
    bool zero = false;
    const QString n = FixedMagnitude(value, decimals, true, fs, generated, &zero);
    const QString& c = fs.CurrencyString;
    // A negative amount that rounds to zero is shown as a positive zero.
    if (!(value < 0) || zero) {
        switch (fs.CurrencyFormat) {
        case 0: return c + n;
        case 1: return n + c;
        case 2: return c + QLatin1Char(' ') + n;
        // Covers format 3 and also any value without a case of its own.
        default: return n + QLatin1Char(' ') + c;
        }
    }
    // The number text carries no sign, so the minus or the parentheses come entirely from the
    // chosen layout.
    switch (fs.NegCurrFormat) {
    case 0: return QLatin1Char('(') + c + n + QLatin1Char(')');
    case 1: return QLatin1Char('-') + c + n;
    case 2: return c + QLatin1Char('-') + n;
    case 3: return c + n + QLatin1Char('-');
    case 4: return QLatin1Char('(') + n + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + n + c;
    case 6: return n + QLatin1Char('-') + c;
    case 7: return n + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + n + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + n;
    case 10: return n + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + n + QLatin1Char('-');
    case 12: return c + QLatin1Char(' ') + QLatin1Char('-') + n;
    case 13: return n + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14: return QStringLiteral("(") + c + QLatin1Char(' ') + n + QLatin1Char(')');
    default: return QLatin1Char('(') + n + QLatin1Char(' ') + c + QLatin1Char(')');
    }
}

}  // namespace

QString FormatFloat(const QString& format, double value, const TFormatSettings& settings) {
    if (!std::isfinite(value)) {
        return detail::NonFiniteText(value);
    }
    const std::vector<QString> sections = SplitSections(format);
    // An empty or missing negative or zero section falls back to the positive one; the minus sign
    // is then written in front of it.
    size_t index = value < 0 ? 1 : (value == 0 ? 2 : 0);
    if (index >= sections.size() || sections[index].isEmpty()) {
        index = 0;
    }
    const QString& section = sections[index];
    // Only the first section can still be empty here. The general form receives the signed value
    // and writes the minus itself.
    if (section.isEmpty()) {
        return GeneralForm(value, kGeneralDigits, settings, detail::kExtendedDigits);
    }
    const Pattern pattern = ParsePattern(section);
    // A negative section is responsible for its own sign: -5 with "0;(0)" prints "(5)", with no
    // minus in front.
    const bool minus = value < 0 && index == 0;
    const double magnitude = std::fabs(value);
    // 1e17 has 18 integer digits and goes to the general form, while 99999999999999999 with 17
    // still follows the pattern. Scientific patterns are exempt because they rescale the value to
    // their own integer places.
    if (!pattern.scientific && magnitude != 0 && PatternDigits(magnitude).exponent > kPatternMaxIntegerDigits) {
        return GeneralForm(value, kGeneralDigits, settings, detail::kExtendedDigits);
    }
    return ApplyPattern(pattern, magnitude, minus, settings);
}

QString FloatToStr(double value, const TFormatSettings& settings) {
    return FloatToStrF(value, TFloatFormat::ffGeneral, kGeneralDigits, 0, settings);
}

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings) {
    return detail::FloatToStrFProfile(value, format, precision, digits, settings, detail::kDoubleDigits);
}

namespace detail {

QString FloatToStrFProfile(double value, TFloatFormat format, int precision, int digits,
                           const TFormatSettings& settings, int generated) {
    // NaN and infinities have no decimal digits, so they must be filtered out before any of the
    // forms generates them.
    if (!std::isfinite(value)) {
        return NonFiniteText(value);
    }
    switch (format) {
    case TFloatFormat::ffGeneral: return GeneralForm(value, precision, settings, generated);
    case TFloatFormat::ffExponent: return ExponentForm(value, precision, digits, settings, generated);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        // Minus one asks for the default: two decimals here, the settings' own count for currency.
        // Other negative values are raised to zero in FixedMagnitude.
        if (digits == -1) {
            digits = 2;
        }
        digits = std::min(digits, format == TFloatFormat::ffFixed ? 18 : 17);
        bool zero = false;
        QString n = FixedMagnitude(value, digits, format == TFloatFormat::ffNumber, settings, generated, &zero);
        return value < 0 && !zero ? QLatin1Char('-') + n : n;
    }
    case TFloatFormat::ffCurrency:
        if (digits == -1) {
            digits = settings.CurrencyDecimals;
        }
        return CurrencyForm(value, std::min(digits, 18), settings, generated);
    }
    // A format that matches none of the cases is printed in the general form.
    return GeneralForm(value, precision, settings, generated);
}

}  // namespace detail

// --- Parsing -----------------------------------------------------------------------------------------

bool TryStrToFloat(const QString& text, double& value, const TFormatSettings& settings) {
    // Like the Pascal run-time: no thousands separators, and with a decimal comma no point either.
    if (settings.ThousandSeparator != settings.DecimalSeparator && text.contains(settings.ThousandSeparator)) {
        return false;
    }
    if (settings.DecimalSeparator != QLatin1Char('.') && text.contains(QLatin1Char('.'))) {
        return false;
    }
    const QString trimmed = text.trimmed();
    std::string ascii;
    ascii.reserve(static_cast<size_t>(trimmed.size()));
    bool decimalSeen = false;
    // Copies the text into the ASCII form from_chars reads, with "." as the decimal separator.
    // Letting through only digits, signs and "e" also keeps out the words "inf" and "nan", which
    // from_chars would accept. A second decimal separator fails as well.
    for (QChar c : trimmed) {
        if (c == settings.DecimalSeparator && !decimalSeen) {
            ascii.push_back('.');
            decimalSeen = true;
        } else if (c.unicode() < 128 && (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                                         c == QLatin1Char('e') || c == QLatin1Char('E'))) {
            ascii.push_back(static_cast<char>(c.unicode()));
        } else {
            return false;
        }
    }
    if (ascii.empty()) {
        return false;
    }
    // from_chars takes no leading "+"; a sign before the mantissa is handled here.
    size_t start = 0;
    bool negative = false;
    if (ascii[0] == '+' || ascii[0] == '-') {
        negative = ascii[0] == '-';
        start = 1;
    }
    // Rejects a lone sign and a doubled one; without this "+-5" would pass, because from_chars
    // accepts a minus of its own.
    if (start >= ascii.size() || ascii[start] == '+' || ascii[start] == '-') {
        return false;
    }
    double parsed = 0;
    const char* first = ascii.data() + start;
    const char* last = ascii.data() + ascii.size();
    auto [ptr, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a number the run-time accepts.
        std::string_view rest(first, static_cast<size_t>(last - first));
        // The error code is the same for both directions, so the sign of the written exponent
        // decides: 1e-400 reads as zero and 1e400 is refused.
        const size_t e = rest.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < rest.size() && rest[e + 1] == '-') {
            value = negative ? -0.0 : 0.0;
            return true;
        }
        return false;
    }
    // Stopping before the end means leftover text, as in "1e" or "1-2", and the whole input is
    // refused.
    if (ec != std::errc() || ptr != last) {
        return false;
    }
    // The caller's variable is written only on success; every failing path leaves it as it was.
    value = negative ? -parsed : parsed;
    return true;
}

double StrToFloat(const QString& text, const TFormatSettings& settings) {
    double value = 0;
    if (!TryStrToFloat(text, value, settings)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    }
    return value;
}

double StrToFloatDef(const QString& text, double defaultValue, const TFormatSettings& settings) {
    double value = 0;
    return TryStrToFloat(text, value, settings) ? value : defaultValue;
}

QString IntToStr(int64_t value) { return QString::number(value); }

// The unsigned cast shows negative numbers in two's complement, so -1 gives sixteen F's. `digits`
// is a minimum width: 255 with 4 gives "00FF", and longer results are not cut.
QString IntToHex(int64_t value, int digits) {
    QString s = QString::number(static_cast<quint64>(value), 16).toUpper();
    if (s.size() < digits) {
        s.prepend(QString(digits - s.size(), QLatin1Char('0')));
    }
    return s;
}

// Accepts leading blanks, one sign, an optional "$" or "0x" prefix and then digits up to the very
// end; trailing blanks are refused. The sign stands before the prefix, so "-$10" is -16.
bool TryStrToInt64(const QString& text, int64_t& value) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Catches empty text as well as a sign or prefix with no digits after it.
    if (i >= n) {
        return false;
    }
    // Accumulate as a negative number so that the minimum value fits.
    const int64_t limit = std::numeric_limits<int64_t>::min();
    int64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return false;
        }
        // Checks before multiplying, because signed overflow is undefined. Division truncates
        // toward zero, which gives the exact bound: with acc at -922337203685477580 in base 10, a
        // digit 8 passes and yields the minimum, while a 9 is refused.
        if (acc < (limit + digit) / base) {
            return false;
        }
        acc = acc * base - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so negating it would overflow;
        // 9223372036854775808 without a minus is out of range.
        if (acc == limit) {
            return false;
        }
        acc = -acc;
    }
    value = acc;
    return true;
}

bool TryStrToInt(const QString& text, int32_t& value) {
    int64_t wide = 0;
    // Parsing in 64 bits first lets the range test see the real value, so 3000000000 is refused
    // instead of wrapping in the cast.
    if (!TryStrToInt64(text, wide) || wide < std::numeric_limits<int32_t>::min() ||
        wide > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    value = static_cast<int32_t>(wide);
    return true;
}

int64_t StrToInt64(const QString& text) {
    int64_t value = 0;
    if (!TryStrToInt64(text, value)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    return value;
}

int32_t StrToInt(const QString& text) {
    int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        detail::ThrowConvert(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    return value;
}

// The default also replaces well-formed numbers that do not fit into 32 bits.
int32_t StrToIntDef(const QString& text, int32_t defaultValue) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : defaultValue;
}

int64_t StrToInt64Def(const QString& text, int64_t defaultValue) {
    int64_t value = 0;
    return TryStrToInt64(text, value) ? value : defaultValue;
}

}  // namespace vx::rtl
