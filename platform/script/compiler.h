// The compile step: binds every name of a parsed program once (locals and globals to slots, calls
// to routines or host functions, constants folded) and checks what the parser cannot.
#pragma once

#include "platform/script/ast.h"
#include "platform/script/registry.h"

#include <QHash>

#include <functional>

namespace vx::script {

// Largest number of parameters a routine may declare (frames keep their references in a fixed array).
inline constexpr int kMaxParams = 32;

// Fills the binding fields of program; routines receives the script's own routines by lower-case
// name. Errors raise ECompileError.
void CompileProgram(Program& program, const Unit& unit, QHash<QString, Routine*>& routines);

// A constant expression's value (literals, constants, operators on them); ECompileError otherwise.
Value FoldConstant(const Expr& expr, const QHash<QString, Value>& constants, const Unit& unit);

// Calls fn for every expression node under the statements (each node once, children included).
void VisitExpressions(StmtList& statements, const std::function<void(Expr&)>& fn);
// Calls fn for every statement under the statements, nested ones included.
void VisitStatements(StmtList& statements, const std::function<void(Stmt&)>& fn);

// One line per bound name of the compiled program ("3:5 n -> local 1", "4:3 IntToStr -> host"),
// routine by routine and then the main block: what the compile step decided.
QString BindingListing(Program& program);

// The slot value a variable of this kind starts with (0, '', False, nil or unassigned).
Value DefaultValue(const TypeRef& type);

}  // namespace vx::script
