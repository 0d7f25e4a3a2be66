// The engine's messages in Spanish. The engine keeps Pascal's own texts ("Division by zero"), which a
// script reads in E.Message as a Pascal program would; what the user is shown goes through SpanishMessage.
#pragma once

#include <QString>

namespace vx::script {

// A compile or run-time message of the engine, with or without its position ("Expression expected but ';'
// found: 3:12", "Division by zero: 4:3"), in Spanish ("se esperaba una expresión y se ha encontrado «;»
// (línea 3, columna 12)"). A message that is not the engine's (a script's own raise, a host's error)
// keeps its words; a position is always put in Spanish.
QString SpanishMessage(const QString& text);

}  // namespace vx::script
