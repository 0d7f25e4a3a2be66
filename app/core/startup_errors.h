// What the user reads when the program cannot start on its database: what happened and what to do,
// in Spanish, with the engine's own text below as the detail.
#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace vx {

// An error whose text is already the whole message for the user.
class EStartupError : public std::runtime_error {
public:
    explicit EStartupError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& Text() const { return text_; }

private:
    QString text_;
};

struct StartupErrorContext {
    QString database;               // the database file the program tried
    QString folder;                 // the data folder it lives in
    bool freshCopyOnStart = false;  // a missing DB.db is replaced by the delivered one at the next start
};

// The message for an error that ended the start-up.
QString vxStartupErrorText(const std::exception& error, const StartupErrorContext& context);

// The message that the database opens read-only, shown once at start.
QString vxReadOnlyDatabaseText(const StartupErrorContext& context);
// The message that a read-only database would need its pending update steps first.
QString vxReadOnlyUpdateText(const StartupErrorContext& context);

// Fails with a damaged-database error (SQLite's code for a corrupt file) when the file is shorter
// than its own header says: such a copy was cut off, and the engine would read zeros past its end.
// Files whose header cannot tell, or with a journal beside them that the engine still has to play
// back, pass.
void vxCheckDatabaseLength(const QString& file);

}  // namespace vx
