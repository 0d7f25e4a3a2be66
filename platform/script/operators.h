// Operator semantics on variants, shared by constant folding and the interpreter's slow paths.
#pragma once

#include "platform/script/lexer.h"
#include "platform/script/value.h"

namespace vx::script {

// The longest text a script can make (as StringOfChar allows): one longer raises "Out of memory"
// (EOutOfMemory), where a text doubled in a loop would otherwise take all the machine's memory.
inline constexpr qsizetype kMaxTextLength = 100000000;
// a + b, or EHostError "Out of memory" when the result would pass kMaxTextLength.
QString ConcatTexts(const QString& a, const QString& b);

// Arithmetic, string concatenation, bitwise/boolean and comparison operators. Failures raise
// EHostError (division by zero, types that do not combine) or EConvert.
Value BinaryOp(Tok op, const Value& a, const Value& b);
Value UnaryOp(Tok op, const Value& a);
// shl and shr as the machine does them: at 64 bits with the count taken modulo 64, or with
// narrow set (the left operand is of a kind narrower than 64 bits) at 32 bits with the count modulo
// 32, the result read unsigned when unsignedResult (Cardinal) and signed otherwise.
Value ShiftOp(Tok op, const Value& a, const Value& b, bool narrow, bool unsignedResult);

// Equality as "=" sees it (numbers by value, strings exactly, objects by identity).
bool ValuesEqual(const Value& a, const Value& b);
// <0, 0, >0; "unordered" (a null on either side) answers false from every ordering operator.
bool CompareValues(const Value& a, const Value& b, int& result);

// Membership of "x in [a, b..c]" for one element.
bool InRange(const Value& x, const Value& low, const Value& high);

}  // namespace vx::script
