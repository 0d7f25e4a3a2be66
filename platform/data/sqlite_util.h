// Internal helpers of the data layer: statement handle and value conversion.
#pragma once

#include <QVariant>
#include <sqlite3.h>

namespace vx {

class Connection;

// Owns one prepared statement.
class Statement {
public:
    Statement() = default;
    ~Statement() { ::sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** out() { return &stmt_; }
    sqlite3_stmt* get() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The reason of a failed SQLite call as the user reads it: in Spanish for the failures of the file and
// the disk (full, read-only, missing, damaged, input/output), SQLite's own text otherwise. db may be null.
QString SqliteErrorText(sqlite3* db, int rc);

// The text a date or date-time is stored as.
QString StorageText(const QVariant& value);
void BindValue(const Connection& connection, sqlite3_stmt* stmt, int index, const QVariant& value);
QVariant ColumnValue(sqlite3_stmt* stmt, int column);

}  // namespace vx
