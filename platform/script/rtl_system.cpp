// The standard routines scripts may call: text, numbers, dates and variants. Each is registered by
// its declaration text, as host code registers its own. Formatting and date arithmetic come from
// the shared run-time library. Nothing here reads or writes files, starts processes or opens
// network connections.
#include "platform/rtl/format.h"
#include "platform/script/operators.h"
#include "platform/script/registry.h"
#include "platform/script/rtl.h"

#include <cmath>
#include <limits>

namespace vx::script {

namespace {

using Args = CallContext;

// Pascal's Trim family strips every character up to the blank.
bool IsTrimmed(QChar c) { return c.unicode() <= ' '; }

// Changes only a to z, which lie 32 above A to Z ('a' 97 becomes 'A' 65). Accented and other
// letters stay as they are; the Ansi routines use Qt's Unicode case mapping instead.
QString AsciiUpper(const QString& s) {
    QString r = s;
    for (QChar& c : r) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    }
    return r;
}

// Counterpart of AsciiUpper: only A to Z move, by adding 32, and the length never changes.
QString AsciiLower(const QString& s) {
    QString r = s;
    for (QChar& c : r) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    }
    return r;
}

// QString::compare promises only a negative, zero or positive result, so its size is reduced to
// -1, 0 or 1 before scripts see it.
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Raises the failure under the script class EConvertError, so handlers can single it out. Being
// noreturn, it can end a switch branch or a check without a return after it.
[[noreturn]] void ConvertError(const QString& message) { throw EHostError(message, QStringLiteral("EConvertError")); }

// Translates script values into the argument list of rtl::Format. The value must already be an
// array, which the Format routine checks beforehand. Unassigned becomes empty text; types without
// a case here raise EConvertError, whereas Exception.CreateFmt turns them into text.
std::vector<rtl::FormatArg> FormatArgs(const Value& array) {
    std::vector<rtl::FormatArg> args;
    for (const Value& v : array.RawArray()) {
        switch (v.Type()) {
        case ValueType::Integer: args.emplace_back(static_cast<long long>(v.RawInt())); break;
        case ValueType::Float: args.emplace_back(v.RawFloat()); break;
        case ValueType::String: args.emplace_back(v.RawString()); break;
        case ValueType::Empty: args.emplace_back(QString()); break;
        // Only the address is passed on; the argument does not keep the object alive.
        case ValueType::Object: args.emplace_back(static_cast<const void*>(v.ToObject())); break;
        default: ConvertError(QStringLiteral("Invalid argument of type %1 for Format").arg(v.TypeName()));
        }
    }
    return args;
}

int64_t RoundHalfEven(double x) {
    // The check must come before the cast, because converting NaN, an infinity or a value beyond
    // Int64 is undefined in C++. The bound 9.2e18 lies a little under the Int64 limit of about
    // 9.22e18.
    if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
        throw EHostError(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
    return static_cast<int64_t>(std::nearbyint(x));
}

// Script positions count from 1 and QString positions from 0, so routines taking or returning a
// position shift by one. Lengths and positions are in UTF-16 units, so a character outside the
// basic plane counts as two.
void Strings(Unit& u) {
    u.AddFunction(QStringLiteral("function Length(const S: Variant): Integer"), [](Args& a) -> Value {
        const Value& v = a.Arg(0);
        // Arrays report their element count; any other value reports the length of its text form.
        if (v.Type() == ValueType::Array) return Value(static_cast<int64_t>(v.RawArray().size()));
        return Value(static_cast<int64_t>(v.ToString().size()));
    });
    u.AddFunction(QStringLiteral("function Copy(const S: string; Index: Integer; Count: Integer = 2147483647): string"),
                  [](Args& a) -> Value {
                      const QString& s = a.Arg(0).RawString();
                      // An index below 1 is raised to 1 without shortening the count: Copy('abc',
                      // 0, 2) gives 'ab'.
                      int64_t index = std::max<int64_t>(a.Arg(1).RawInt(), 1);
                      int64_t count = a.Arg(2).RawInt();
                      if (count <= 0 || index > s.size()) return Value(QString());
                      // The count is capped at the text length before narrowing to qsizetype,
                      // which also covers the large default that means "to the end". mid itself
                      // stops at the end of the text.
                      return Value(s.mid(static_cast<qsizetype>(index - 1),
                                         static_cast<qsizetype>(std::min<int64_t>(count, s.size()))));
                  });
    u.AddFunction(QStringLiteral("function Pos(const SubStr, S: string): Integer"), [](Args& a) -> Value {
        const QString& sub = a.Arg(0).RawString();
        // indexOf finds an empty text at 0, which would come out as position 1; Pos reports 0, not
        // found, instead.
        if (sub.isEmpty()) return Value(0);
        // A miss is -1 in Qt, so adding one gives both the 1-based position and the 0 for not
        // found.
        return Value(static_cast<int64_t>(a.Arg(1).RawString().indexOf(sub) + 1));
    });
    u.AddFunction(
        QStringLiteral("function PosEx(const SubStr, S: string; Offset: Integer = 1): Integer"), [](Args& a) -> Value {
            const QString& sub = a.Arg(0).RawString();
            int64_t offset = a.Arg(2).RawInt();
            // Offsets below 1 are refused here because indexOf would take a negative start as
            // counted from the end of the text.
            if (sub.isEmpty() || offset < 1) return Value(0);
            return Value(
                static_cast<int64_t>(a.Arg(1).RawString().indexOf(sub, static_cast<qsizetype>(offset - 1)) + 1));
        });
    u.AddFunction(QStringLiteral("function LeftStr(const S: string; Count: Integer): string"), [](Args& a) -> Value {
        // A negative count becomes 0 and gives empty text; passed on as it is, left would return
        // the whole string.
        return Value(a.Arg(0).RawString().left(static_cast<qsizetype>(std::max<int64_t>(a.Arg(1).RawInt(), 0))));
    });
    u.AddFunction(QStringLiteral("function RightStr(const S: string; Count: Integer): string"), [](Args& a) -> Value {
        // Same guard as in LeftStr: right, too, returns the whole text for a negative count.
        return Value(a.Arg(0).RawString().right(static_cast<qsizetype>(std::max<int64_t>(a.Arg(1).RawInt(), 0))));
    });
    u.AddFunction(QStringLiteral("procedure Delete(var S: string; Index, Count: Integer)"), [](Args& a) -> Value {
        QString s = a.Arg(0).ToString();
        int64_t index = a.Arg(1).RawInt(), count = a.Arg(2).RawInt();
        // An index outside the text or a count of zero or less removes nothing. Unlike Copy, an
        // index of 0 is not raised to 1. A count past the end removes the rest: Delete on 'abcd'
        // with 3 and 10 leaves 'ab'.
        if (index >= 1 && index <= s.size() && count > 0) {
            s.remove(static_cast<qsizetype>(index - 1), static_cast<qsizetype>(std::min<int64_t>(count, s.size())));
        }
        // S is a var parameter, so the result goes back through the argument slot. This happens
        // even if nothing was removed, and the variable then holds a string.
        a.Arg(0) = Value(s);
        return Value();
    });
    u.AddFunction(QStringLiteral("procedure Insert(const Source: string; var S: string; Index: Integer)"),
                  [](Args& a) -> Value {
                      QString s = a.Arg(1).ToString();
                      // Unlike Delete, a position out of range is moved to the nearest valid one:
                      // for 'abc', 0 inserts in front and 10 becomes 4, which appends.
                      int64_t index = std::clamp<int64_t>(a.Arg(2).RawInt(), 1, s.size() + 1);
                      s.insert(static_cast<qsizetype>(index - 1), a.Arg(0).RawString());
                      a.Arg(1) = Value(s);
                      return Value();
                  });
    u.AddFunction(QStringLiteral("function Trim(const S: string): string"), [](Args& a) -> Value {
        const QString& s = a.Arg(0).RawString();
        qsizetype b = 0, e = s.size();
        while (b < e && IsTrimmed(s[b]))
            ++b;
        // The lower bound b, already moved past the leading blanks, keeps the two scans from
        // crossing, so text made up of blanks ends with b equal to e and gives empty text.
        while (e > b && IsTrimmed(s[e - 1]))
            --e;
        return Value(s.mid(b, e - b));
    });
    u.AddFunction(QStringLiteral("function TrimLeft(const S: string): string"), [](Args& a) -> Value {
        const QString& s = a.Arg(0).RawString();
        qsizetype b = 0;
        while (b < s.size() && IsTrimmed(s[b]))
            ++b;
        return Value(s.mid(b));
    });
    u.AddFunction(QStringLiteral("function TrimRight(const S: string): string"), [](Args& a) -> Value {
        const QString& s = a.Arg(0).RawString();
        qsizetype e = s.size();
        while (e > 0 && IsTrimmed(s[e - 1]))
            --e;
        return Value(s.left(e));
    });
    u.AddFunction(QStringLiteral("function UpperCase(const S: string): string"),
                  [](Args& a) -> Value { return Value(AsciiUpper(a.Arg(0).RawString())); });
    u.AddFunction(QStringLiteral("function LowerCase(const S: string): string"),
                  [](Args& a) -> Value { return Value(AsciiLower(a.Arg(0).RawString())); });
    u.AddFunction(QStringLiteral("function AnsiUpperCase(const S: string): string"),
                  [](Args& a) -> Value { return Value(a.Arg(0).RawString().toUpper()); });
    u.AddFunction(QStringLiteral("function AnsiLowerCase(const S: string): string"),
                  [](Args& a) -> Value { return Value(a.Arg(0).RawString().toLower()); });
    u.AddFunction(QStringLiteral("function UpCase(const C: Char): Char"),
                  [](Args& a) -> Value { return Value(AsciiUpper(a.Arg(0).RawString())); });
    // Folds A to Z only, so 'É' and 'é' count as different here but as equal in AnsiSameText.
    u.AddFunction(QStringLiteral("function SameText(const S1, S2: string): Boolean"), [](Args& a) -> Value {
        return Value(AsciiUpper(a.Arg(0).RawString()) == AsciiUpper(a.Arg(1).RawString()));
    });
    // Folds to capitals, which places '_' (95) after 'Z' (90). The Sort method of TStrings folds
    // to small letters and places it before 'a' (97), so the two orders differ for such names.
    u.AddFunction(QStringLiteral("function CompareText(const S1, S2: string): Integer"), [](Args& a) -> Value {
        return Value(Sign(AsciiUpper(a.Arg(0).RawString()).compare(AsciiUpper(a.Arg(1).RawString()))));
    });
    // Compares UTF-16 codes with case counting, so 'B' (66) comes before 'a' (97).
    u.AddFunction(QStringLiteral("function CompareStr(const S1, S2: string): Integer"),
                  [](Args& a) -> Value { return Value(Sign(a.Arg(0).RawString().compare(a.Arg(1).RawString()))); });
    u.AddFunction(QStringLiteral("function AnsiSameText(const S1, S2: string): Boolean"), [](Args& a) -> Value {
        return Value(a.Arg(0).RawString().compare(a.Arg(1).RawString(), Qt::CaseInsensitive) == 0);
    });
    u.AddFunction(QStringLiteral("function QuotedStr(const S: string): string"), [](Args& a) -> Value {
        QString s = a.Arg(0).RawString();
        // Doubling comes before the outer quotes are added, so these stay single: it's becomes
        // 'it''s'.
        s.replace(QLatin1String("'"), QLatin1String("''"));
        return Value(QLatin1Char('\'') + s + QLatin1Char('\''));
    });
    u.AddFunction(QStringLiteral("function StringOfChar(const C: Char; Count: Integer): string"), [](Args& a) -> Value {
        const QString& c = a.Arg(0).RawString();
        int64_t n = a.Arg(1).RawInt();
        if (c.isEmpty() || n <= 0) return Value(QString());
        // The length is checked before the string is built, so an excessive count raises a script
        // exception instead of a huge allocation.
        if (n > kMaxTextLength) throw EHostError(QStringLiteral("Out of memory"), QStringLiteral("EOutOfMemory"));
        // Only the first UTF-16 unit of C is repeated, even if the text passed is longer.
        return Value(QString(static_cast<qsizetype>(n), c[0]));
    });
    u.AddFunction(
        QStringLiteral("function StringReplace(const S, OldPattern, NewPattern: string; Flags: Variant): string"),
        [](Args& a) -> Value {
            QString s = a.Arg(0).RawString();
            const QString& oldP = a.Arg(1).RawString();
            const QString& newP = a.Arg(2).RawString();
            bool all = false, ignoreCase = false;
            // Flags come either as an array such as [rfReplaceAll, rfIgnoreCase], with each
            // element compared to 1 or 2, or as one number read as bits, where 3 sets both.
            // Without flags, only the first match is replaced and case counts.
            if (a.Arg(3).Type() == ValueType::Array) {
                for (const Value& f : a.Arg(3).RawArray()) {
                    int64_t flag = f.ToInt();
                    if (flag == 1) all = true;
                    if (flag == 2) ignoreCase = true;
                }
            } else if (!a.Arg(3).IsEmpty()) {
                int64_t flags = a.Arg(3).ToInt();
                all = flags & 1;
                ignoreCase = flags & 2;
            }
            // An empty pattern leaves the text unchanged; it must not reach the search, where it
            // would match at each position.
            if (oldP.isEmpty()) return Value(s);
            Qt::CaseSensitivity cs = ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
            // A replacement that makes the text longer is measured before it is made.
            if (all && newP.size() > oldP.size() &&
                (kMaxTextLength - s.size()) / (newP.size() - oldP.size()) < s.count(oldP, cs)) {
                throw EHostError(QStringLiteral("Out of memory"), QStringLiteral("EOutOfMemory"));
            }
            if (all) return Value(s.replace(oldP, newP, cs));
            // Without rfReplaceAll just the first match is exchanged, found with the same case
            // rule as above.
            qsizetype p = s.indexOf(oldP, 0, cs);
            if (p >= 0) s.replace(p, oldP.size(), newP);
            return Value(s);
        });
    // These values serve both as array elements and as bits in StringReplace, so they have to stay
    // distinct powers of two that agree with the tests there.
    u.AddConstant(QStringLiteral("rfReplaceAll"), Value(1));
    u.AddConstant(QStringLiteral("rfIgnoreCase"), Value(2));
    u.AddFunction(QStringLiteral("function Chr(X: Integer): Char"), [](Args& a) -> Value {
        int64_t x = a.Arg(0).RawInt();
        // A Char is one UTF-16 unit, so the range ends at 65535; without the check the cast would
        // keep the low 16 bits and turn 65601 into 'A' (65).
        if (x < 0 || x > 0xFFFF) throw EHostError(QStringLiteral("Range check error"), QStringLiteral("ERangeError"));
        return Value(QString(QChar(static_cast<char16_t>(x))));
    });
    u.AddFunction(QStringLiteral("function Ord(const X: Variant): Integer"), [](Args& a) -> Value {
        const Value& v = a.Arg(0);
        if (v.IsString()) {
            // Text of any other length, empty included, has no ordinal and raises EConvertError.
            // The check also protects the access to the first character below.
            if (v.RawString().size() != 1) ConvertError(QStringLiteral("Ord needs a single character"));
            return Value(static_cast<int64_t>(v.RawString()[0].unicode()));
        }
        if (v.Type() == ValueType::Boolean) return Value(v.RawBool() ? 1 : 0);
        return Value(v.ToInt());
    });
    // Works with Low for loops: an array runs from 0 to size - 1 and text from 1 to its length. An
    // empty array gives -1 and empty text 0, so a loop from Low to High does not run.
    u.AddFunction(QStringLiteral("function High(const X: Variant): Integer"), [](Args& a) -> Value {
        const Value& v = a.Arg(0);
        if (v.Type() == ValueType::Array) return Value(static_cast<int64_t>(v.RawArray().size()) - 1);
        return Value(static_cast<int64_t>(v.ToString().size()));
    });
    u.AddFunction(QStringLiteral("function Low(const X: Variant): Integer"),
                  [](Args& a) -> Value { return Value(a.Arg(0).Type() == ValueType::Array ? 0 : 1); });
}

void Numbers(Unit& u) {
    u.AddFunction(QStringLiteral("function IntToStr(Value: Int64): string"),
                  [](Args& a) -> Value { return Value(rtl::IntToStr(a.Arg(0).RawInt())); });
    u.AddFunction(QStringLiteral("function StrToInt(const S: string): Integer"),
                  [](Args& a) -> Value { return Value(static_cast<int64_t>(rtl::StrToInt(a.Arg(0).RawString()))); });
    u.AddFunction(QStringLiteral("function StrToInt64(const S: string): Int64"),
                  [](Args& a) -> Value { return Value(rtl::StrToInt64(a.Arg(0).RawString())); });
    // The text is parsed into 32 bits, but Default is passed back as the 64-bit value it came in
    // as.
    u.AddFunction(QStringLiteral("function StrToIntDef(const S: string; Default: Integer): Integer"),
                  [](Args& a) -> Value {
                      int64_t def = a.Arg(1).RawInt();
                      int32_t v = 0;
                      if (rtl::TryStrToInt(a.Arg(0).RawString(), v)) return Value(static_cast<int64_t>(v));
                      return Value(def);
                  });
    u.AddFunction(QStringLiteral("function FloatToStr(Value: Extended): string"),
                  [](Args& a) -> Value { return Value(rtl::FloatToStr(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function StrToFloat(const S: string): Extended"),
                  [](Args& a) -> Value { return Value(rtl::StrToFloat(a.Arg(0).RawString())); });
    u.AddFunction(
        QStringLiteral("function StrToFloatDef(const S: string; Default: Extended): Extended"),
        [](Args& a) -> Value { return Value(rtl::StrToFloatDef(a.Arg(0).RawString(), a.Arg(1).RawFloat())); });
    u.AddFunction(QStringLiteral("function FormatFloat(const Format: string; Value: Extended): string"),
                  [](Args& a) -> Value { return Value(rtl::FormatFloat(a.Arg(0).RawString(), a.Arg(1).RawFloat())); });
    u.AddFunction(QStringLiteral("function Format(const Format: string; const Args: array of const): string"),
                  [](Args& a) -> Value {
                      // FormatArgs reads its argument as an array without asking, so the type has
                      // to be settled first.
                      if (a.Arg(1).Type() != ValueType::Array)
                          ConvertError(QStringLiteral("Format needs an array of arguments"));
                      std::vector<rtl::FormatArg> args = FormatArgs(a.Arg(1));
                      return Value(rtl::Format(a.Arg(0).RawString(), std::span<const rtl::FormatArg>(args)));
                  });
    u.AddFunction(QStringLiteral("function IntToHex(Value: Int64; Digits: Integer): string"), [](Args& a) -> Value {
        // A negative value that fits Pascal's 32-bit Integer is written as one, as
        // Pascal's overload for Integer arguments does: IntToHex(-1, 8) is FFFFFFFF.
        int64_t v = a.Arg(0).RawInt();
        // The detour through uint32_t drops the upper sign bits: -1 becomes 4294967295. Values
        // below INT32_MIN keep all 64 bits.
        if (v < 0 && v >= INT32_MIN) v = static_cast<int64_t>(static_cast<uint32_t>(v));
        return Value(rtl::IntToHex(v, static_cast<int>(a.Arg(1).RawInt())));
    });
    u.AddFunction(QStringLiteral("function Abs(const X: Variant): Variant"), [](Args& a) -> Value {
        const Value& v = a.Arg(0);
        if (v.Type() == ValueType::Integer) {
            int64_t x = v.RawInt();
            // Negating in unsigned arithmetic avoids signed overflow for the lowest Int64, which
            // has no positive counterpart and comes back unchanged. Integers stay integers;
            // everything else goes through Float.
            return Value(x < 0 ? static_cast<int64_t>(0ULL - static_cast<uint64_t>(x)) : x);
        }
        return Value(std::fabs(v.ToFloat()));
    });
    u.AddFunction(QStringLiteral("function Round(X: Extended): Int64"),
                  [](Args& a) -> Value { return Value(RoundHalfEven(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function Trunc(X: Extended): Int64"), [](Args& a) -> Value {
        double x = a.Arg(0).RawFloat();
        // Same limits as RoundHalfEven, and for the same reason: the cast below is defined only
        // for values that fit Int64.
        if (!std::isfinite(x) || std::fabs(x) >= 9.2e18)
            throw EHostError(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
        // Cuts toward zero: 2.7 gives 2 and -2.7 gives -2. Int does the same but returns a float,
        // so it needs no range check.
        return Value(static_cast<int64_t>(std::trunc(x)));
    });
    u.AddFunction(QStringLiteral("function Int(X: Extended): Extended"),
                  [](Args& a) -> Value { return Value(std::trunc(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function Frac(X: Extended): Extended"), [](Args& a) -> Value {
        double x = a.Arg(0).RawFloat();
        // The sign follows X, because trunc cuts toward zero: Frac(-2.25) is -0.25, and Int(X) +
        // Frac(X) gives X again.
        return Value(x - std::trunc(x));
    });
    u.AddFunction(QStringLiteral("function Sqrt(X: Extended): Extended"), [](Args& a) -> Value {
        double x = a.Arg(0).RawFloat();
        // Raised here because std::sqrt would quietly return NaN for a negative number.
        if (x < 0) throw EHostError(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
        return Value(std::sqrt(x));
    });
    u.AddFunction(QStringLiteral("function Power(Base, Exponent: Extended): Extended"),
                  [](Args& a) -> Value { return Value(std::pow(a.Arg(0).RawFloat(), a.Arg(1).RawFloat())); });
    u.AddFunction(QStringLiteral("function Min(const A, B: Variant): Variant"), [](Args& a) -> Value {
        // Two integers are compared as integers, since large Int64 values lose digits as doubles.
        // If either one is something else, both are converted and the result is a float: Min(1,
        // 2.5) gives 1 as a float.
        if (a.Arg(0).Type() == ValueType::Integer && a.Arg(1).Type() == ValueType::Integer) {
            return Value(std::min(a.Arg(0).RawInt(), a.Arg(1).RawInt()));
        }
        return Value(std::min(a.Arg(0).ToFloat(), a.Arg(1).ToFloat()));
    });
    u.AddFunction(QStringLiteral("function Max(const A, B: Variant): Variant"), [](Args& a) -> Value {
        if (a.Arg(0).Type() == ValueType::Integer && a.Arg(1).Type() == ValueType::Integer) {
            return Value(std::max(a.Arg(0).RawInt(), a.Arg(1).RawInt()));
        }
        return Value(std::max(a.Arg(0).ToFloat(), a.Arg(1).ToFloat()));
    });
    u.AddFunction(QStringLiteral("function Odd(X: Int64): Boolean"),
                  [](Args& a) -> Value { return Value((a.Arg(0).RawInt() & 1) != 0); });
    // Of an ordinal: an integer, or a character (one-character text), as Pascal has them. A character
    // is one UTF-16 unit and wraps at 16 bits.
    auto step = [](const Value& x, int64_t by) -> Value {
        if (x.Type() == ValueType::String) {
            const QString s = x.RawString();
            if (s.size() != 1) ConvertError(QStringLiteral("'%1' is not an ordinal value").arg(s));
            // A negative step works through unsigned wrap-around: for Pred('b'), 98 plus 2^64 - 1
            // wraps to 97, 'a'. The cast then keeps 16 bits, so Succ of character 65535 is
            // character 0.
            const auto code = static_cast<uint64_t>(s.at(0).unicode()) + static_cast<uint64_t>(by);
            return Value(QString(QChar(static_cast<char16_t>(code))));
        }
        // Unsigned addition makes passing the end of Int64 wrap instead of being undefined, so
        // Succ of the highest value gives the lowest.
        return Value(static_cast<int64_t>(static_cast<uint64_t>(x.ToInt()) + static_cast<uint64_t>(by)));
    };
    // step is captured by copy because the registered function runs after Numbers has returned,
    // when a reference to the local would dangle.
    u.AddFunction(QStringLiteral("function Succ(const X: Variant): Variant"),
                  [step](Args& a) -> Value { return step(a.Arg(0), 1); });
    u.AddFunction(QStringLiteral("function Pred(const X: Variant): Variant"),
                  [step](Args& a) -> Value { return step(a.Arg(0), -1); });
    // Inc and Dec step a character; any other text held in a Variant counts as the number it reads as.
    auto stepVar = [step](Value& x, int64_t by) {
        // One-character text is always stepped as a character, even a digit: '9' (57) becomes ':'
        // (58). Text of another length is converted first, so '12' becomes the integer 13, and
        // text that is no number fails in ToInt. The result replaces the caller's variable.
        x = x.Type() == ValueType::String && x.RawString().size() != 1 ? step(Value(x.ToInt()), by) : step(x, by);
    };
    u.AddFunction(QStringLiteral("procedure Inc(var X: Variant; N: Int64 = 1)"), [stepVar](Args& a) -> Value {
        stepVar(a.Arg(0), a.Arg(1).RawInt());
        return Value();
    });
    u.AddFunction(QStringLiteral("procedure Dec(var X: Variant; N: Int64 = 1)"), [stepVar](Args& a) -> Value {
        // N is negated in unsigned arithmetic, as in Abs, so the lowest Int64 does not overflow.
        // An N of 3 arrives in stepVar as -3.
        stepVar(a.Arg(0), static_cast<int64_t>(0 - static_cast<uint64_t>(a.Arg(1).RawInt())));
        return Value();
    });
    u.AddConstant(QStringLiteral("MaxInt"), Value(int64_t{2147483647}));
    u.AddConstant(QStringLiteral("Pi"), Value(3.14159265358979323846));
}

// TDateTime values travel as plain floats: whole days before the point, the time of day behind it,
// so adding 1 moves a date by one day and 0.5 stands for noon.
void Dates(Unit& u) {
    u.AddFunction(QStringLiteral("function Date: TDateTime"), [](Args&) -> Value { return Value(rtl::Date()); });
    u.AddFunction(QStringLiteral("function Now: TDateTime"), [](Args&) -> Value { return Value(rtl::Now()); });
    u.AddFunction(QStringLiteral("function Time: TDateTime"), [](Args&) -> Value { return Value(rtl::Time()); });
    u.AddFunction(QStringLiteral("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word)"),
                  [](Args& a) -> Value {
                      // The shared library fills plain ints, which are then copied into the var
                      // arguments one by one. Slot 0 is the input, so the results start at slot 1.
                      int y = 0, m = 0, d = 0;
                      rtl::DecodeDate(a.Arg(0).RawFloat(), y, m, d);
                      a.Arg(1) = Value(y);
                      a.Arg(2) = Value(m);
                      a.Arg(3) = Value(d);
                      return Value();
                  });
    u.AddFunction(QStringLiteral("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word)"),
                  [](Args& a) -> Value {
                      int h = 0, m = 0, s = 0, ms = 0;
                      rtl::DecodeTime(a.Arg(0).RawFloat(), h, m, s, ms);
                      a.Arg(1) = Value(h);
                      a.Arg(2) = Value(m);
                      a.Arg(3) = Value(s);
                      a.Arg(4) = Value(ms);
                      return Value();
                  });
    auto asInt = [](const Value& v) {
        // Narrows to int without wrapping. A month of 4294967297 might otherwise be cut to 1 and
        // pass as January; here it becomes 1000000. The clamp does not validate anything, it only
        // keeps absurd numbers absurd for the date routine that receives them.
        return static_cast<int>(std::clamp<int64_t>(v.RawInt(), -1000000, 1000000));
    };
    // asInt is captured by copy, like step in Numbers, as the function outlives this call.
    u.AddFunction(QStringLiteral("function EncodeDate(Year, Month, Day: Word): TDateTime"), [asInt](Args& a) -> Value {
        return Value(rtl::EncodeDate(asInt(a.Arg(0)), asInt(a.Arg(1)), asInt(a.Arg(2))));
    });
    u.AddFunction(QStringLiteral("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime"),
                  [asInt](Args& a) -> Value {
                      return Value(rtl::EncodeTime(asInt(a.Arg(0)), asInt(a.Arg(1)), asInt(a.Arg(2)), asInt(a.Arg(3))));
                  });
    u.AddFunction(QStringLiteral("function DaysInAMonth(const AYear, AMonth: Word): Word"),
                  [asInt](Args& a) -> Value { return Value(rtl::DaysInAMonth(asInt(a.Arg(0)), asInt(a.Arg(1)))); });
    u.AddFunction(QStringLiteral("function IsLeapYear(Year: Word): Boolean"),
                  [asInt](Args& a) -> Value { return Value(rtl::IsLeapYear(asInt(a.Arg(0)))); });
    u.AddFunction(QStringLiteral("function DayOfWeek(const DateTime: TDateTime): Word"),
                  [](Args& a) -> Value { return Value(rtl::DayOfWeek(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function YearOf(const AValue: TDateTime): Word"),
                  [](Args& a) -> Value { return Value(rtl::YearOf(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function MonthOf(const AValue: TDateTime): Word"),
                  [](Args& a) -> Value { return Value(rtl::MonthOf(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function DayOf(const AValue: TDateTime): Word"),
                  [](Args& a) -> Value { return Value(rtl::DayOf(a.Arg(0).RawFloat())); });
    u.AddFunction(
        QStringLiteral("function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer = 1): TDateTime"),
        [asInt](Args& a) -> Value { return Value(rtl::IncMonth(a.Arg(0).RawFloat(), asInt(a.Arg(1)))); });
    u.AddFunction(
        QStringLiteral("function FormatDateTime(const Format: string; DateTime: TDateTime): string"),
        [](Args& a) -> Value { return Value(rtl::FormatDateTime(a.Arg(0).RawString(), a.Arg(1).RawFloat())); });
    u.AddFunction(QStringLiteral("function DateToStr(const DateTime: TDateTime): string"),
                  [](Args& a) -> Value { return Value(rtl::DateToStr(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function TimeToStr(const DateTime: TDateTime): string"),
                  [](Args& a) -> Value { return Value(rtl::TimeToStr(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function DateTimeToStr(const DateTime: TDateTime): string"),
                  [](Args& a) -> Value { return Value(rtl::DateTimeToStr(a.Arg(0).RawFloat())); });
    u.AddFunction(QStringLiteral("function StrToDate(const S: string): TDateTime"),
                  [](Args& a) -> Value { return Value(rtl::StrToDate(a.Arg(0).RawString())); });
    u.AddFunction(QStringLiteral("function StrToDateTime(const S: string): TDateTime"),
                  [](Args& a) -> Value { return Value(rtl::StrToDateTime(a.Arg(0).RawString())); });
}

void Variants(Unit& u) {
    // These have to precede BoolToStr further down, whose declaration uses False as a default
    // value.
    u.AddConstant(QStringLiteral("True"), Value(true));
    u.AddConstant(QStringLiteral("False"), Value(false));
    // Null and Unassigned are two different values: the first is tested with VarIsNull, the second
    // with VarIsEmpty.
    u.AddConstant(QStringLiteral("Null"), Value::Null());
    u.AddConstant(QStringLiteral("Unassigned"), Value());
    u.AddFunction(QStringLiteral("function VarIsNull(const V: Variant): Boolean"),
                  [](Args& a) -> Value { return Value(a.Arg(0).IsNull()); });
    u.AddFunction(QStringLiteral("function VarIsEmpty(const V: Variant): Boolean"),
                  [](Args& a) -> Value { return Value(a.Arg(0).IsEmpty()); });
    // Null is caught before ToString is asked, so it gives empty text; any other value gives its
    // usual text form.
    u.AddFunction(QStringLiteral("function VarToStr(const V: Variant): string"),
                  [](Args& a) -> Value { return a.Arg(0).IsNull() ? Value(QString()) : Value(a.Arg(0).ToString()); });
    u.AddFunction(QStringLiteral("function Assigned(const P: Variant): Boolean"), [](Args& a) -> Value {
        const Value& v = a.Arg(0);
        // An object reference counts as assigned unless it is nil. Routines and classes always
        // count; numbers, text, Null and Unassigned never do.
        if (v.Type() == ValueType::Object) return Value(v.ToObject() != nullptr);
        return Value(v.Type() == ValueType::Routine || v.Type() == ValueType::Class);
    });
    u.AddFunction(QStringLiteral("function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): string"),
                  [](Args& a) -> Value {
                      bool b = a.Arg(0).RawBool();
                      // UseBoolStrs selects the words; by default the result is the Pascal number
                      // form, with -1 for true, so scripts should not expect '1'.
                      if (a.Arg(1).RawBool()) return Value(b ? QStringLiteral("True") : QStringLiteral("False"));
                      return Value(b ? QStringLiteral("-1") : QStringLiteral("0"));
                  });
    // The open array already arrives as one array value, so it can be returned as the Variant
    // without being rebuilt.
    u.AddFunction(QStringLiteral("function VarArrayOf(const Values: array of const): Variant"),
                  [](Args& a) -> Value { return a.Arg(0); });
    // Does not return to the script: it raises EAbort, a class of its own in the exception tree,
    // so a handler can tell a deliberate stop from an error.
    u.AddFunction(QStringLiteral("procedure Abort"), [](Args&) -> Value {
        throw EHostError(QStringLiteral("Operation aborted"), QStringLiteral("EAbort"));
    });
    // The text goes to the hook function, so this library holds no user interface code itself.
    u.AddFunction(QStringLiteral("procedure ShowMessage(const Msg: string)"), [](Args& a) -> Value {
        ShowMessageThroughHook(a.Arg(0).RawString());
        return Value();
    });
    const char* const modal[][2] = {{"mrNone", "0"},  {"mrOk", "1"},     {"mrCancel", "2"}, {"mrAbort", "3"},
                                    {"mrRetry", "4"}, {"mrIgnore", "5"}, {"mrYes", "6"},    {"mrNo", "7"}};
    // The numbers stand as text so that name and value share one array of C strings; atoi turns
    // them back. A value that is not a number would silently become 0, the same as mrNone.
    for (const auto& m : modal)
        u.AddConstant(QString::fromLatin1(m[0]), Value(int64_t{std::atoi(m[1])}));
}

}  // namespace

void RegisterSystemLibrary(Unit& unit) {
    Variants(unit);  // True/False/Null first: declarations below may use them as defaults
    Strings(unit);
    Numbers(unit);
    Dates(unit);
}

}  // namespace vx::script
