// The interpreter's typed fast paths: arithmetic and comparisons on numbers without a trip through
// the variant operators, and the assignment rule applied in place. Every path gives exactly what
// BinaryOp and CoerceTo give; anything that is not a plain number goes to them.
#pragma once

#include "platform/script/ast.h"
#include "platform/script/operators.h"
#include "platform/script/registry.h"

#include <cstdint>

namespace vx::script::fast {

inline int64_t Wrap32(int64_t v) { return static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(v))); }

inline bool IsNumber(ValueType t) { return t == ValueType::Integer || t == ValueType::Float; }

template <Tok op>
inline constexpr bool kComparison = op == Tok::Equal || op == Tok::NotEqual || op == Tok::Less ||
                                    op == Tok::LessEqual || op == Tok::Greater || op == Tok::GreaterEqual;

// A comparison operator on two numbers of one type.
template <Tok op, class T>
[[gnu::always_inline]] inline bool Ordered(T x, T y) {
    if constexpr (op == Tok::Equal) return x == y;
    if constexpr (op == Tok::NotEqual) return x != y;
    if constexpr (op == Tok::Less) return x < y;
    if constexpr (op == Tok::LessEqual) return x <= y;
    if constexpr (op == Tok::Greater) return x > y;
    return x >= y;
}

// One operator on two numbers in floating point; false when the operator is not one of these or
// the division is by zero (BinaryOp raises the error).
template <Tok op>
[[gnu::always_inline]] inline bool FloatOp(double x, double y, Value& out) {
    if constexpr (kComparison<op>) {
        out.SetBool(Ordered<op>(x, y));
    } else if constexpr (op == Tok::Plus) {
        out.SetFloat(x + y);
    } else if constexpr (op == Tok::Minus) {
        out.SetFloat(x - y);
    } else if constexpr (op == Tok::Star) {
        out.SetFloat(x * y);
    } else if constexpr (op == Tok::Slash) {
        if (y == 0) return false;
        out.SetFloat(x / y);
    } else {
        return false;
    }
    return true;
}

// The same on two 64-bit integers (wrapping, as Pascal's 64-bit expressions do); "/" is not here:
// it always gives a float and BinaryOp decides.
template <Tok op>
[[gnu::always_inline]] inline bool IntOp(int64_t x, int64_t y, Value& out) {
    const auto ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
    if constexpr (kComparison<op>) {
        out.SetBool(Ordered<op>(x, y));
    } else if constexpr (op == Tok::Plus) {
        out.SetInt(static_cast<int64_t>(ux + uy));
    } else if constexpr (op == Tok::Minus) {
        out.SetInt(static_cast<int64_t>(ux - uy));
    } else if constexpr (op == Tok::Star) {
        out.SetInt(static_cast<int64_t>(ux * uy));
    } else {
        return false;
    }
    return true;
}

// l op r for an operator known when the script compiled.
template <Tok op>
[[gnu::always_inline]] inline Value Arith(const Value& l, const Value& r) {
    const ValueType tl = l.Type(), tr = r.Type();
    Value out;
    if (tl == ValueType::Float && tr == ValueType::Float) {
        if (FloatOp<op>(l.RawFloat(), r.RawFloat(), out)) return out;
    } else if (tl == ValueType::Integer && tr == ValueType::Integer) {
        if (IntOp<op>(l.RawInt(), r.RawInt(), out)) return out;
        if constexpr (op == Tok::Slash) {
            if (r.RawInt() != 0) {
                out.SetFloat(static_cast<double>(l.RawInt()) / static_cast<double>(r.RawInt()));
                return out;
            }
        }
    } else if (IsNumber(tl) && IsNumber(tr)) {
        const double x = tl == ValueType::Float ? l.RawFloat() : static_cast<double>(l.RawInt());
        const double y = tr == ValueType::Float ? r.RawFloat() : static_cast<double>(r.RawInt());
        if (FloatOp<op>(x, y, out)) return out;
    }
    return BinaryOp(op, l, r);
}

// A comparison as a condition: what Truth of the Boolean it gives would answer.
template <Tok op>
[[gnu::always_inline]] inline bool Compare(const Value& l, const Value& r) {
    const ValueType tl = l.Type(), tr = r.Type();
    if (tl == ValueType::Integer && tr == ValueType::Integer) return Ordered<op>(l.RawInt(), r.RawInt());
    if (IsNumber(tl) && IsNumber(tr)) {
        return Ordered<op>(tl == ValueType::Float ? l.RawFloat() : static_cast<double>(l.RawInt()),
                           tr == ValueType::Float ? r.RawFloat() : static_cast<double>(r.RawInt()));
    }
    const Value v = BinaryOp(op, l, r);
    return v.Type() == ValueType::Boolean ? v.RawBool() : v.ToBool();
}

// The assignment and parameter rule (CoerceTo, for a kind without a class) applied to v itself.
[[gnu::always_inline]] inline void CoerceInPlace(Value& v, BaseType t) {
    switch (t) {
    case BaseType::Variant:
    case BaseType::ArrayOfConst: return;
    case BaseType::Integer:
        if (v.Type() != ValueType::Integer) v.SetInt(v.ToInt());
        return;
    case BaseType::Int32: v.SetInt(Wrap32(v.ToInt())); return;
    case BaseType::UInt32:
    case BaseType::Int16:
    case BaseType::UInt16:
    case BaseType::Int8:
    case BaseType::UInt8: v.SetInt(WrapInt(t, v.ToInt())); return;
    case BaseType::Float:
        if (v.Type() != ValueType::Float) v.SetFloat(v.ToFloat());
        return;
    case BaseType::Char:
    case BaseType::String:
        if (v.Type() != ValueType::String) v = Value(v.ToString());
        return;
    case BaseType::Boolean:
        if (v.Type() != ValueType::Boolean) v.SetBool(v.ToBool());
        return;
    case BaseType::Object: {
        TypeRef ref;
        ref.base = BaseType::Object;
        v = CoerceTo(v, ref);
        return;
    }
    }
}

// dst := v under the declared kind t; dst keeps its value when the conversion fails.
[[gnu::always_inline]] inline void StoreAs(Value& dst, Value&& v, BaseType t) {
    switch (t) {
    case BaseType::Integer: dst.SetInt(v.ToInt()); return;
    case BaseType::Int32: dst.SetInt(Wrap32(v.ToInt())); return;
    case BaseType::Float: dst.SetFloat(v.ToFloat()); return;
    case BaseType::Boolean: dst.SetBool(v.ToBool()); return;
    case BaseType::Variant:
    case BaseType::ArrayOfConst: dst = std::move(v); return;
    default:
        CoerceInPlace(v, t);
        dst = std::move(v);
        return;
    }
}

}  // namespace vx::script::fast
