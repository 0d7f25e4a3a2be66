// Errors of the data-access layer.
#pragma once

#include <QString>
#include <stdexcept>

namespace vx {

// What kind of engine failure a result code stands for, so that callers can advise the user without
// knowing SQLite's numbers.
enum class DatabaseFault { Other, Busy, ReadOnly, Permission, IoError, Corrupt, Full, CantOpen };

// The kind of an SQLite result code, primary or extended.
DatabaseFault DatabaseFaultOf(int sqliteCode);

// A failure of the database engine or of a dataset operation. The message is what the user sees.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, int errorCode = 0)
        : std::runtime_error(message.toStdString()), message_(message), errorCode_(errorCode) {}
    const QString& Message() const { return message_; }
    // SQLite's extended result code, 0 when the error did not come from the engine.
    int ErrorCode() const { return errorCode_; }
    DatabaseFault Fault() const { return DatabaseFaultOf(errorCode_); }

private:
    QString message_;
    int errorCode_;
};

}  // namespace vx
