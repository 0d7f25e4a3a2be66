// Pieces of the engine's standard library that the interpreter itself needs.
#pragma once

#include "platform/script/registry.h"

namespace vx::script {

// A new exception object of the named class (Exception when the unit chain does not know it).
ObjectRef MakeException(const Unit& unit, const QString& className, const QString& message);
// The Message of an exception object; empty for other objects.
QString ExceptionMessage(const ScriptObject& object);
void ShowMessageThroughHook(const QString& text);
void ReportCompileError(const QString& scriptName, const QString& text);

}  // namespace vx::script
