// Errors of the script engine: compile errors and run-time errors, both with a source position.
#pragma once

#include <QString>

#include <stdexcept>

namespace vx::script {

struct SourcePos {
    int line = 0;  // 1-based; 0 when unknown
    int col = 0;
    QString Text() const { return QStringLiteral("%1:%2").arg(line).arg(col); }
};

// Base of both kinds: the engine's message and the position it refers to.
class EScriptError : public std::runtime_error {
public:
    EScriptError(const QString& message, SourcePos pos)
        : std::runtime_error((message + QStringLiteral(": ") + pos.Text()).toStdString()),
          message_(message),
          pos_(pos) {}
    const QString& Message() const { return message_; }
    SourcePos Pos() const { return pos_; }
    // "message: line:col", the text the host shows.
    QString FullText() const { return message_ + QStringLiteral(": ") + pos_.Text(); }

private:
    QString message_;
    SourcePos pos_;
};

class ECompileError : public EScriptError {
public:
    using EScriptError::EScriptError;
};

// A failure while a script runs: an exception the script raised and did not handle, or an error
// of the engine or a host function. ClassName is the script exception class ("Exception",
// "EConvertError", "EDivByZero" ...).
class ERuntimeError : public EScriptError {
public:
    ERuntimeError(const QString& message, SourcePos pos, const QString& className = QStringLiteral("Exception"))
        : EScriptError(message, pos), className_(className) {}
    const QString& ClassName() const { return className_; }

private:
    QString className_;
};

// Thrown by host code (and the engine's own library) to raise a script exception of a given class;
// the interpreter adds the position of the statement that called it.
class EHostError : public std::runtime_error {
public:
    explicit EHostError(const QString& message, const QString& className = QStringLiteral("Exception"))
        : std::runtime_error(message.toStdString()), message_(message), className_(className) {}
    const QString& Message() const { return message_; }
    const QString& ClassName() const { return className_; }

private:
    QString message_;
    QString className_;
};

}  // namespace vx::script
