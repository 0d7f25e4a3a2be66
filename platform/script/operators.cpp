/*
 * Applies script operators to variants by looking at the types the values have at run time.
 * BinaryOp settles Null first, computes arithmetic and logic itself, and hands shifts to ShiftOp
 * and comparisons to ValuesEqual or CompareValues. UnaryOp goes back through BinaryOp to negate a
 * text, so both follow one set of conversion rules. The functions share no state, and an operation
 * that cannot be done leaves as an exception instead of a result.
 */
#include "platform/script/operators.h"

#include "platform/script/errors.h"
#include "platform/script/registry.h"

#include <cmath>

namespace vx::script {

namespace {

// Marked noreturn so that a case in BinaryOp may end with this call and need neither a break nor a
// return.
[[noreturn]] void BadOperands(Tok op, const Value& a, const Value& b) {
    throw EHostError(
        QStringLiteral("Invalid operands for %1: %2 and %3").arg(TokenName(op), a.TypeName(), b.TypeName()),
        QStringLiteral("EVariantError"));
}

[[noreturn]] void DivByZero() { throw EHostError(QStringLiteral("Division by zero"), QStringLiteral("EDivByZero")); }

// Integer arithmetic wraps like the machine does instead of being undefined.
int64_t Wrap(uint64_t v) { return static_cast<int64_t>(v); }

// Empty and Boolean count as numbers here, but a text does not, so callers that also take texts
// test IsString beside this.
bool IsNumeric(const Value& v) {
    return v.Type() == ValueType::Integer || v.Type() == ValueType::Float || v.Type() == ValueType::Boolean ||
           v.Type() == ValueType::Empty;
}

// A string taking part in arithmetic converts to a number, as variants do.
bool BothIntegers(const Value& a, const Value& b) {
    // A Boolean is left out on purpose of the rule: True + 1 is not a pair of integers and is
    // added as doubles.
    auto isInt = [](const Value& v) {
        if (v.Type() == ValueType::Integer || v.Type() == ValueType::Empty) return true;
        if (v.Type() == ValueType::String) {
            bool ok = false;
            // The whole trimmed text must be a 64-bit integer: ' 12 ' passes, while '1.5', '' and
            // a number too large for 64 bits fail and send the operation to the double path.
            v.RawString().trimmed().toLongLong(&ok);
            return ok;
        }
        return false;
    };
    return isInt(a) && isInt(b);
}

}  // namespace

QString ConcatTexts(const QString& a, const QString& b) {
    // Subtracting from the limit keeps the test itself from overflowing. Lengths of 60,000,000 and
    // 40,000,000 just fit, and one more character on either side raises the error before anything
    // is allocated.
    if (a.size() > kMaxTextLength - b.size()) {
        throw EHostError(QStringLiteral("Out of memory"), QStringLiteral("EOutOfMemory"));
    }
    return a + b;
}

Value BinaryOp(Tok op, const Value& a, const Value& b) {
    // Handled ahead of the switch so that no case below has to think about Null. Null = Null is
    // True, Null <> 5 is True, Null < 5 is False, and Null + 5 is Null.
    if (a.IsNull() || b.IsNull()) {
        switch (op) {
        case Tok::Equal: return Value(a.IsNull() && b.IsNull());
        case Tok::NotEqual: return Value(!(a.IsNull() && b.IsNull()));
        case Tok::Less:
        case Tok::LessEqual:
        case Tok::Greater:
        case Tok::GreaterEqual: return Value(false);
        default: return Value::Null();  // Null propagates through arithmetic
        }
    }
    switch (op) {
    case Tok::Plus:
        // Two texts join, so '12' + '3' is '123'. A text with a number falls through to arithmetic
        // instead, so '12' + 3 is 15.
        if (a.IsString() && (b.IsString() || b.IsEmpty())) return Value(ConcatTexts(a.RawString(), b.RawString()));
        if (b.IsString() && a.IsEmpty()) return b;
        [[fallthrough]];
    case Tok::Minus:
    case Tok::Star: {
        if (!IsNumeric(a) && !a.IsString()) BadOperands(op, a, b);
        if (!IsNumeric(b) && !b.IsString()) BadOperands(op, a, b);
        // The result stays an integer when neither side is a Float and both read as integers, so
        // '2' * '3' is the integer 6. Otherwise both sides become doubles, and '2.5' * 2 is 5.0.
        // The unsigned operands make an overflow wrap: the largest integer plus 1 is the smallest.
        if (a.Type() != ValueType::Float && b.Type() != ValueType::Float && BothIntegers(a, b)) {
            uint64_t x = static_cast<uint64_t>(a.ToInt()), y = static_cast<uint64_t>(b.ToInt());
            if (op == Tok::Plus) return Value(Wrap(x + y));
            if (op == Tok::Minus) return Value(Wrap(x - y));
            return Value(Wrap(x * y));
        }
        double x = a.ToFloat(), y = b.ToFloat();
        if (op == Tok::Plus) return Value(x + y);
        if (op == Tok::Minus) return Value(x - y);
        return Value(x * y);
    }
    // This division gives a float even for two integers: 7 / 2 is 3.5.
    case Tok::Slash: {
        if ((!IsNumeric(a) && !a.IsString()) || (!IsNumeric(b) && !b.IsString())) BadOperands(op, a, b);
        double y = b.ToFloat();
        // A zero divisor is caught before dividing, since the hardware would quietly give an
        // infinity or NaN. 0 / 0 raises EInvalidOp and 1 / 0 raises EZeroDivide.
        if (y == 0) {
            double x = a.ToFloat();
            if (x == 0 || std::isnan(x)) {
                throw EHostError(QStringLiteral("Invalid floating point operation"), QStringLiteral("EInvalidOp"));
            }
            throw EHostError(QStringLiteral("Floating point division by zero"), QStringLiteral("EZeroDivide"));
        }
        return Value(a.ToFloat() / y);
    }
    case Tok::Div:
    case Tok::Mod: {
        if (a.Type() == ValueType::Float || b.Type() == ValueType::Float) BadOperands(op, a, b);
        int64_t x = a.ToInt(), y = b.ToInt();
        if (y == 0) DivByZero();
        // The smallest 64-bit integer divided by -1 does not fit and is undefined in C++, for the
        // remainder too. Negating as unsigned wraps instead, and a remainder by -1 is 0 anyway.
        if (y == -1) return op == Tok::Div ? Value(Wrap(0 - static_cast<uint64_t>(x))) : Value(int64_t{0});
        // C++ truncates toward zero, so -7 div 2 is -3 and -7 mod 2 is -1.
        return op == Tok::Div ? Value(x / y) : Value(x % y);
    }
    case Tok::And:
    case Tok::Or:
    case Tok::Xor:
        // One Boolean operand is enough to make the operation logical. Otherwise it works on bits:
        // 6 and 3 is 2. Both operands arrive already evaluated, so nothing is short-circuited
        // here.
        if (a.Type() == ValueType::Boolean || b.Type() == ValueType::Boolean) {
            bool x = a.ToBool(), y = b.ToBool();
            if (op == Tok::And) return Value(x && y);
            if (op == Tok::Or) return Value(x || y);
            return Value(x != y);
        } else {
            if (a.Type() == ValueType::Float || b.Type() == ValueType::Float) BadOperands(op, a, b);
            int64_t x = a.ToInt(), y = b.ToInt();
            if (op == Tok::And) return Value(x & y);
            if (op == Tok::Or) return Value(x | y);
            return Value(x ^ y);
        }
    case Tok::Shl:
    // No declared width reaches this function, so the shift is done at 64 bits.
    case Tok::Shr: return ShiftOp(op, a, b, false, false);
    case Tok::Equal: return Value(ValuesEqual(a, b));
    case Tok::NotEqual: return Value(!ValuesEqual(a, b));
    case Tok::Less:
    case Tok::LessEqual:
    case Tok::Greater:
    case Tok::GreaterEqual: {
        int c = 0;
        // Unordered values answer False to all four operators, so with a NaN both a < b and a >= b
        // are False.
        if (!CompareValues(a, b, c)) return Value(false);
        if (op == Tok::Less) return Value(c < 0);
        if (op == Tok::LessEqual) return Value(c <= 0);
        if (op == Tok::Greater) return Value(c > 0);
        return Value(c >= 0);
    }
    default: BadOperands(op, a, b);
    }
}

Value ShiftOp(Tok op, const Value& a, const Value& b, bool narrow, bool unsignedResult) {
    if (a.Type() == ValueType::Float || b.Type() == ValueType::Float) BadOperands(op, a, b);
    const int64_t n = b.ToInt();
    // At 32 bits, 1 shl 33 shifts by 1 and gives 2. 1 shl 31 gives 2147483648 read unsigned and
    // -2147483648 read signed. Shifting an unsigned value fills with zeros, so -1 shr 28 is 15.
    if (narrow) {
        const uint32_t x = static_cast<uint32_t>(a.ToInt());
        const uint32_t r = op == Tok::Shl ? x << (n & 31) : x >> (n & 31);
        return unsignedResult ? Value(static_cast<int64_t>(r)) : Value(static_cast<int64_t>(static_cast<int32_t>(r)));
    }
    const uint64_t x = static_cast<uint64_t>(a.ToInt());
    return op == Tok::Shl ? Value(Wrap(x << (n & 63))) : Value(Wrap(x >> (n & 63)));
}

Value UnaryOp(Tok op, const Value& a) {
    if (a.IsNull()) return a;
    if (op == Tok::Minus) {
        // Negating as unsigned avoids overflow: the smallest integer negates to itself.
        if (a.Type() == ValueType::Integer) return Value(Wrap(0 - static_cast<uint64_t>(a.RawInt())));
        if (a.Type() == ValueType::Float) return Value(-a.RawFloat());
        if (a.Type() == ValueType::String || a.Type() == ValueType::Empty) {
            // Subtracting from zero reuses the text conversion of BinaryOp, so minus '5' is the
            // integer -5 and minus '1.5' is a float.
            Value zero(int64_t{0});
            return BinaryOp(Tok::Minus, zero, a);
        }
    } else if (op == Tok::Not) {
        if (a.Type() == ValueType::Boolean) return Value(!a.RawBool());
        // On an integer this flips the bits, so not 5 is -6. A Boolean, text or Empty gets a
        // logical answer.
        if (a.Type() == ValueType::Integer) return Value(~a.RawInt());
        if (a.Type() == ValueType::String || a.Type() == ValueType::Empty) return Value(!a.ToBool());
    }
    throw EHostError(QStringLiteral("Invalid operand for %1: %2").arg(TokenName(op), a.TypeName()),
                     QStringLiteral("EVariantError"));
}

// The address that stands for a reference. A wrapped native object is known by its native pointer,
// so two wrappers around the same one are equal. Nil gives nullptr.
static const void* Identity(const Value& v) {
    if (v.Type() == ValueType::Object) {
        ScriptObject* o = v.ToObject();
        return o ? (o->Native() ? o->Native() : static_cast<const void*>(o)) : nullptr;
    }
    if (v.Type() == ValueType::Routine) return v.RawRoutine().get();
    if (v.Type() == ValueType::Class) return v.RawClass();
    return nullptr;
}

bool ValuesEqual(const Value& a, const Value& b) {
    if (a.Type() == ValueType::Integer && b.Type() == ValueType::Integer) return a.RawInt() == b.RawInt();
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    bool aRef = a.Type() == ValueType::Object || a.Type() == ValueType::Routine || a.Type() == ValueType::Class;
    bool bRef = b.Type() == ValueType::Object || b.Type() == ValueType::Routine || b.Type() == ValueType::Class;
    // References must be settled before CompareValues, which throws for them. A reference against
    // a plain value is simply unequal, except that nil equals an unassigned value.
    if (aRef || bRef) {
        if (aRef && bRef) return Identity(a) == Identity(b);
        return (a.IsEmpty() && b.IsNil()) || (b.IsEmpty() && a.IsNil());
    }
    int c = 0;
    // Unordered counts as unequal, so a NaN does not equal itself. An array gets this far and
    // makes CompareValues throw.
    return CompareValues(a, b, c) && c == 0;
}

bool CompareValues(const Value& a, const Value& b, int& result) {
    // A false return leaves result untouched, so callers must check the return value before
    // reading it.
    if (a.IsNull() || b.IsNull()) return false;
    ValueType ta = a.Type(), tb = b.Type();
    if (ta == ValueType::String && tb == ValueType::String) {
        int c = a.RawString().compare(b.RawString(), Qt::CaseSensitive);
        result = c < 0 ? -1 : (c > 0 ? 1 : 0);
        return true;
    }
    if (ta == ValueType::Array || tb == ValueType::Array || ta == ValueType::Object || tb == ValueType::Object ||
        ta == ValueType::Routine || tb == ValueType::Routine || ta == ValueType::Class || tb == ValueType::Class) {
        throw EHostError(QStringLiteral("Invalid comparison: %1 and %2").arg(a.TypeName(), b.TypeName()),
                         QStringLiteral("EVariantError"));
    }
    // An unassigned value compares as '' with a text.
    if ((ta == ValueType::String && tb == ValueType::Empty) || (ta == ValueType::Empty && tb == ValueType::String)) {
        const QString& s = ta == ValueType::String ? a.RawString() : b.RawString();
        int c = s.isEmpty() ? 0 : 1;
        // A non-empty text is greater than Empty, and the sign flips when the text is on the
        // right: Empty against 'abc' gives -1.
        result = ta == ValueType::String ? c : -c;
        return true;
    }
    if (ta == ValueType::Boolean && tb == ValueType::Boolean) {
        result = static_cast<int>(a.RawBool()) - static_cast<int>(b.RawBool());
        return true;
    }
    // Whole numbers are compared as 64-bit integers because doubles would merge large neighbours
    // such as 2^53 and 2^53 + 1. A Boolean counts as 1 or 0, so True equals 1.
    if (ta != ValueType::Float && tb != ValueType::Float && ta != ValueType::String && tb != ValueType::String) {
        int64_t x = ta == ValueType::Boolean ? (a.RawBool() ? 1 : 0) : a.ToInt();
        int64_t y = tb == ValueType::Boolean ? (b.RawBool() ? 1 : 0) : b.ToInt();
        result = x < y ? -1 : (x > y ? 1 : 0);
        return true;
    }
    // A text against a number is compared by value, so '10' is greater than 9 although it sorts
    // before '9' as text.
    double x = a.ToFloat(), y = b.ToFloat();
    if (std::isnan(x) || std::isnan(y)) return false;
    result = x < y ? -1 : (x > y ? 1 : 0);
    return true;
}

// Both ends belong to the range: 5 is in 3..5. A reversed range such as 5..3 holds nothing, and an
// unordered comparison with either end gives false.
bool InRange(const Value& x, const Value& low, const Value& high) {
    int c = 0;
    if (!CompareValues(x, low, c) || c < 0) return false;
    return CompareValues(x, high, c) && c <= 0;
}

}  // namespace vx::script
