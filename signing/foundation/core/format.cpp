/*
 * Builds one UTF-16 string from a template and a list of text or integer arguments. Format walks
 * the template once from left to right, copies literal characters and takes the next argument for
 * each placeholder it recognises. Integers go through IntegerText, which settles sign and base,
 * and end in UnsignedToText; precision is applied before width. The functions share no state.
 */
#include "signing/foundation/core/format.h"

#include <cstdint>

namespace vr {

namespace {

// Digits come out lowest first, so they are collected in buf and copied out backwards. The do loop
// runs once even for 0, which gives "0". Bases 10 and 16 need at most 20 characters for 64 bits,
// which fits buf.
String UnsignedToText(uint64_t v, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[32];
    int n = 0;
    do {
        buf[n++] = digits[v % base];
        v /= base;
    } while (v != 0);
    String out;
    out.reserve(n);
    while (n > 0) {
        out.push_back(static_cast<char16_t>(buf[--n]));
    }
    return out;
}

String SignedToText(int64_t v) {
    if (v < 0) {
        // Negate in unsigned arithmetic so INT64_MIN works.
        return u"-" + UnsignedToText(0 - static_cast<uint64_t>(v), 10, false);
    }
    return UnsignedToText(static_cast<uint64_t>(v), 10, false);
}

// The argument must hold an integer, as Integer() throws on a text. Negative values under u, x or
// X show their 64-bit pattern, so -1 with x gives sixteen f digits.
String IntegerText(const FormatArg& a, char16_t conv) {
    const int64_t v = a.Integer();
    switch (conv) {
    case u'u': return UnsignedToText(static_cast<uint64_t>(v), 10, false);
    case u'x': return UnsignedToText(static_cast<uint64_t>(v), 16, false);
    case u'X': return UnsignedToText(static_cast<uint64_t>(v), 16, true);
    default:
        // Such a value is stored as a negative int64_t; the cast back restores it.
        if (a.IsLargeUnsigned()) {
            return UnsignedToText(static_cast<uint64_t>(v), 10, false);
        }
        return SignedToText(v);
    }
}

}  // namespace

String IntToStr(int64_t value) { return SignedToText(value); }

String Format(const String& format, std::initializer_list<FormatArg> args) {
    String out;
    out.reserve(format.size() + 16);
    auto next = args.begin();
    const size_t n = format.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 < n && format[i + 1] == u'%') {
            out.push_back(u'%');
            i += 2;
            continue;
        }
        // %[-][width][.precision]conv
        size_t j = i + 1;
        bool left = false;
        if (j < n && format[j] == u'-') {
            left = true;
            ++j;
        }
        size_t width = 0;
        while (j < n && format[j] >= u'0' && format[j] <= u'9') {
            width = width * 10 + (format[j] - u'0');
            ++j;
        }
        bool hasPrecision = false;
        size_t precision = 0;
        if (j < n && format[j] == u'.') {
            hasPrecision = true;
            ++j;
            while (j < n && format[j] >= u'0' && format[j] <= u'9') {
                precision = precision * 10 + (format[j] - u'0');
                ++j;
            }
        }
        // The template ended inside a placeholder, so "50%" keeps its percent sign.
        if (j >= n) {
            out.append(format, i, String::npos);
            break;
        }
        const char16_t conv = format[j];
        const bool known = conv == u's' || conv == u'd' || conv == u'u' || conv == u'x' || conv == u'X';
        // No argument is consumed here, so "%q %d" with 5 gives "%q 5".
        if (!known || next == args.end()) {
            out.append(format, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        const FormatArg& arg = *next++;
        String piece;
        if (arg.IsText()) {
            piece = arg.Text();
            if (conv == u's' && hasPrecision && piece.size() > precision) {
                piece.resize(precision);
            }
        } else if (conv == u's') {
            piece = IntegerText(arg, u'd');
        } else {
            piece = IntegerText(arg, conv);
            // Zeros go after the sign: -5 under "%.3d" has one digit, gets two zeros and becomes
            // -005.
            if (hasPrecision) {
                const bool negative = !piece.empty() && piece[0] == u'-';
                const size_t digits = piece.size() - (negative ? 1 : 0);
                if (digits < precision) {
                    piece.insert(negative ? 1 : 0, precision - digits, u'0');
                }
            }
        }
        // Width only pads and never cuts: -005 at width 6 gets two spaces.
        if (piece.size() < width) {
            if (left) {
                piece.append(width - piece.size(), u' ');
            } else {
                piece.insert(0, width - piece.size(), u' ');
            }
        }
        out += piece;
        i = j + 1;
    }
    return out;
}

}  // namespace vr
