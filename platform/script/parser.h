// Recursive-descent parser: script text to the syntax tree of ast.h.
#pragma once

#include "platform/script/ast.h"

#include <memory>

namespace vx::script {

// A whole script: "program X;" or "unit X;" text, or bare declarations with an optional main block.
// Anything outside the supported language raises ECompileError with its position.
std::unique_ptr<Program> ParseProgram(const QString& text);

// A routine heading as host code registers it, e.g.
// "function vxRound(dValue: double; nDigits: integer = 2): double". The text may end with ";".
std::unique_ptr<Routine> ParseDeclaration(const QString& text);

// The kind a type name gives (Integer, Double, String ...); Object for any other name.
TypeRef TypeFromName(const QString& name);

// Largest nesting of statements and expressions the parser accepts.
inline constexpr int kMaxNesting = 200;

// Most operators, member accesses and indexes one expression may chain ("1 + 1 + ..."): a chain is read
// in a loop but makes a tree as deep as it is long, which compiling and running walk by recursion.
inline constexpr int kMaxExpressionLinks = 2000;

}  // namespace vx::script
