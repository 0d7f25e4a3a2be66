// Tokens of the Pascal dialect: case-insensitive words, the three comment forms, '' and #nn in strings.
#pragma once

#include "platform/script/errors.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vx::script {

// Reserved words, in one list so the enum and the spelling table cannot drift apart.
// clang-format off
#define VX_SCRIPT_KEYWORDS(X)                                                                      \
    X(And, "and") X(Array, "array") X(Begin, "begin") X(Case, "case") X(Const, "const")            \
    X(Div, "div") X(Do, "do") X(Downto, "downto") X(Else, "else") X(End, "end")                    \
    X(Except, "except") X(Finally, "finally") X(For, "for") X(Function, "function")                \
    X(Goto, "goto") X(If, "if") X(In, "in") X(Label, "label") X(Mod, "mod") X(Nil, "nil")          \
    X(Not, "not") X(Of, "of") X(On, "on") X(Or, "or") X(Procedure, "procedure")                    \
    X(Program, "program") X(Raise, "raise") X(Record, "record") X(Repeat, "repeat")                \
    X(Set, "set") X(Shl, "shl") X(Shr, "shr") X(Then, "then") X(To, "to") X(Try, "try")            \
    X(Type, "type") X(Unit, "unit") X(Until, "until") X(Uses, "uses") X(Var, "var")                \
    X(While, "while") X(With, "with") X(Xor, "xor") X(Class, "class") X(Out, "out")                \
    X(Interface, "interface") X(Implementation, "implementation") X(Initialization, "initialization") \
    X(Is, "is") X(As, "as")

#define VX_SCRIPT_SYMBOLS(X)                                                                       \
    X(Plus, "+") X(Minus, "-") X(Star, "*") X(Slash, "/") X(Equal, "=") X(NotEqual, "<>")          \
    X(Less, "<") X(LessEqual, "<=") X(Greater, ">") X(GreaterEqual, ">=") X(Assign, ":=")          \
    X(Colon, ":") X(Semicolon, ";") X(Comma, ",") X(Dot, ".") X(DotDot, "..") X(LParen, "(")       \
    X(RParen, ")") X(LBracket, "[") X(RBracket, "]") X(Caret, "^") X(At, "@")
// clang-format on

enum class Tok : uint8_t {
    EndOfText,
    Identifier,
    IntegerLit,
    FloatLit,
    StringLit,
#define X(name, text) name,
    VX_SCRIPT_SYMBOLS(X) VX_SCRIPT_KEYWORDS(X)
#undef X
};

struct Token {
    Tok kind = Tok::EndOfText;
    QString text;   // identifier as written, string literal's value
    QString lower;  // identifier folded to lower case
    int64_t intValue = 0;
    double floatValue = 0;
    SourcePos pos;
};

// Spelling of a token kind for messages ("'then'", "identifier", "end of text").
QString TokenName(Tok kind);

// Splits a whole text into tokens; a malformed token raises ECompileError.
std::vector<Token> Tokenize(const QString& text);

}  // namespace vx::script
