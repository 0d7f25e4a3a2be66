/*
 * Opens and configures SQLite connections, runs SQL on them, and copies whole databases to and
 * from backup files. A connection owns a guard that is installed on its handle while it is open;
 * the scoped Limit and OwnStatements objects change that guard and put it back when they end. A
 * connection that is not a reader can also own a second, read-only one to the same file, opened on
 * demand. Failures surface as EDatabaseError, except in DescribeStatement, which reports SQL
 * errors in its result. Transaction adds scoped commit and rollback that can be nested.
 */
#include "platform/data/connection.h"

#include "platform/data/collation.h"
#include "platform/data/errors.h"
#include "platform/data/sql_guard.h"
#include "platform/data/sqlite_util.h"

#include <QFile>
#include <cstdio>
#include <sqlite3.h>

namespace vx {

static void RequireOpen(sqlite3* db) {
    if (!db) {
        throw EDatabaseError(QStringLiteral("La conexión con la base de datos no está abierta."));
    }
}

namespace {
// A statement a user or a file supplies gets this long on the reader unless its caller says otherwise.
constexpr int kReaderTimeLimitMs = 30000;
}  // namespace

Connection::Connection(ConnectionRole role) : guard_(std::make_unique<SqlGuard>()) {
    guard_->role = role;
    guard_->defaultLimitMs = role == ConnectionRole::Reader ? kReaderTimeLimitMs : 0;
}

// The body runs before the members are destroyed, so guard_ still exists while Close detaches it
// from the handle.
Connection::~Connection() { Close(); }

ConnectionRole Connection::Role() const { return guard_->role; }

int Connection::DefaultTimeLimit() const { return guard_->defaultLimitMs; }

void Connection::SetDefaultTimeLimit(int ms) { guard_->defaultLimitMs = ms; }

// A reader answers itself, so readers do not chain. Otherwise the reader is kept between calls and
// reopened only when it is closed or the database path has changed since.
Connection& Connection::Reader() {
    if (Role() == ConnectionRole::Reader) {
        return *this;
    }
    RequireOpen(db_);
    if (!reader_) {
        reader_ = std::make_unique<Connection>(ConnectionRole::Reader);
    }
    if (!reader_->Connected() || reader_->Database() != database_) {
        reader_->Close();
        reader_->SetDatabase(database_);
        reader_->SetBusyTimeout(busyTimeoutMs_);
        reader_->Open();
    }
    return *reader_;
}

void Connection::Open() {
    // Opening twice does nothing, and the two connect hooks are not run again.
    if (db_) {
        return;
    }
    // The hook runs before the path is checked, so it may still set the database.
    if (BeforeConnect) {
        BeforeConnect();
    }
    if (database_.isEmpty()) {
        throw EDatabaseError(QStringLiteral("No se ha indicado el archivo de la base de datos."));
    }
    sqlite3* db = nullptr;
    // Read-write without create: a missing file must not turn into an empty database.
    const bool reader = Role() == ConnectionRole::Reader;
    // FULLMUTEX puts the handle in SQLite's serialized mode, in which threads may share it.
    const int flags = (reader ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_FULLMUTEX;
    const int rc = ::sqlite3_open_v2(QFile::encodeName(database_).constData(), &db, flags, nullptr);
    // SQLite usually supplies a handle even when opening fails. Message and code must be read from
    // it before it is closed.
    if (rc != SQLITE_OK) {
        const QString msg = SqliteErrorText(db, rc);
        const int code = db ? ::sqlite3_extended_errcode(db) : rc;
        ::sqlite3_close_v2(db);
        throw EDatabaseError(QStringLiteral("No se puede abrir la base de datos \"%1\": %2").arg(database_, msg), code);
    }
    // Set before Configure, because the calls made there work on db_.
    db_ = db;
    ::sqlite3_extended_result_codes(db_, 1);
    ::sqlite3_busy_timeout(db_, busyTimeoutMs_);
    // The guard is in place before the first statement runs, so the configuration below already
    // passes through it.
    InstallGuard(db_, guard_.get());
    try {
        Configure();
    } catch (...) {
        // Undoes the half-made connection, so that db_ is null again and a later Open starts from
        // the beginning.
        RemoveGuard(db_);
        ::sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
    // Outside the try block: an exception from this hook leaves the connection open.
    if (AfterConnect) {
        AfterConnect();
    }
}

void Connection::Configure() {
    // SQLite keeps collations per handle, so each new connection registers it again. Without it,
    // statements that need the collation would fail.
    Check(RegisterVxCollation(db_), QStringLiteral("vxCollation"));
    if (Role() == ConnectionRole::Reader) {
        // Nothing beyond the one file, whatever the authorizer would let through.
        ::sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
        ::sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    } else {
        OwnStatements own(*this);
        // Normal locking, full sync; a rollback journal is kept so a failed write or a crash cannot
        // leave a half-written file.
        ExecSQL(QStringLiteral("PRAGMA locking_mode = NORMAL"));
        ExecSQL(QStringLiteral("PRAGMA synchronous = FULL"));
        const QVariant mode = ExecSQLScalar(QStringLiteral("PRAGMA journal_mode"));
        // Only "off" and "memory" are replaced, since neither keeps a journal on disk to recover
        // from after a crash. Another mode, such as "wal", stays as it is.
        if (mode.toString().compare(QLatin1String("off"), Qt::CaseInsensitive) == 0 ||
            mode.toString().compare(QLatin1String("memory"), Qt::CaseInsensitive) == 0) {
            ExecSQLScalar(QStringLiteral("PRAGMA journal_mode = DELETE"));
        }
    }
    // The first real read fails here on a file that is not a database.
    ExecSQLScalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
}

void Connection::Close() {
    // The reader is closed first, even if this connection is not open. Its object is kept, and
    // Reader opens it again.
    if (reader_) {
        reader_->Close();
    }
    if (!db_) {
        return;
    }
    RemoveGuard(db_);
    ::sqlite3_close_v2(db_);
    db_ = nullptr;
}

// Keeps the guard's present limit and installs a new one, so limits nest like a stack. The inner
// limit replaces the outer one even if it is longer.
Connection::Limit::Limit(Connection& connection, int timeLimitMs, std::function<bool()> cancelled)
    : connection_(connection),
      limited_(connection.guard_->limited),
      limitMs_(connection.guard_->limitMs),
      cancelled_(std::move(connection.guard_->cancelled)),
      deadline_(connection.guard_->deadline) {
    SqlGuard& g = *connection_.guard_;
    g.limited = true;
    g.limitMs = timeLimitMs;
    g.deadline = SqlGuard::Clock::now() + std::chrono::milliseconds(timeLimitMs);
    g.cancelled = std::move(cancelled);
    g.lastPoll = {};
}

Connection::Limit::~Limit() {
    SqlGuard& g = *connection_.guard_;
    g.limited = limited_;
    g.limitMs = limitMs_;
    // The deadline is a point in time, not a remainder: with an outer limit of 1000 ms and 400 ms
    // spent in an inner scope, at most 600 ms are left afterwards.
    g.deadline = deadline_;
    g.cancelled = std::move(cancelled_);
}

// A counter rather than a flag, so scopes can nest: an inner one goes from 1 to 2 and back to 1,
// and the outer one still holds.
Connection::OwnStatements::OwnStatements(Connection& connection) : connection_(connection) {
    ++connection_.guard_->own;
}

Connection::OwnStatements::~OwnStatements() { --connection_.guard_->own; }

void Connection::SetBusyTimeout(int ms) {
    busyTimeoutMs_ = ms;
    if (db_) {
        ::sqlite3_busy_timeout(db_, ms);
    }
}

QString Connection::LastErrorMessage() const { return db_ ? QString::fromUtf8(::sqlite3_errmsg(db_)) : QString(); }

// Must follow the failed call directly, because the text and extended code come from the handle
// and another call may overwrite them.
void Connection::Check(int rc, const QString& context) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) {
        return;
    }
    QString msg = SqliteErrorText(db_, rc);
    if (!context.isEmpty()) {
        msg = context + QStringLiteral(": ") + msg;
    }
    throw EDatabaseError(msg, db_ ? ::sqlite3_extended_errcode(db_) : rc);
}

// Runs the statements in the text one after another. Nothing here wraps them in a transaction: if
// the third fails, the first two keep their effect unless the caller opened one.
void Connection::ExecSQL(const QString& sql, const QVariantList& values) {
    RequireOpen(db_);
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    bool first = true;
    while (tail < end) {
        // Each statement is compiled only after the one before has run, so "CREATE TABLE t(a);
        // INSERT INTO t VALUES(1)" works in one call.
        Statement stmt;
        const char* next = nullptr;
        Check(::sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), stmt.out(), &next));
        if (!stmt && next == tail) {
            break;  // a NUL byte: the engine reads no further, as its own runner does
        }
        tail = next;
        if (!stmt) {
            continue;  // whitespace or a comment
        }
        // The values belong to the first real statement; later ones run without bound values.
        if (first) {
            for (int i = 0; i < values.size(); ++i) {
                BindValue(*this, stmt.get(), i + 1, values.at(i));
            }
            first = false;
        }
        int rc;
        // Rows are discarded, but stepping has to go on to the end for the statement to complete.
        while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        }
        Check(rc);
    }
}

// Reads the first column of the first row. Text after the first statement is ignored; empty SQL or
// a result without rows gives an invalid QVariant.
QVariant Connection::ExecSQLScalar(const QString& sql, const QVariantList& values) {
    RequireOpen(db_);
    Statement stmt;
    const QByteArray text = sql.toUtf8();
    Check(::sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), stmt.out(), nullptr));
    if (!stmt) {
        return {};
    }
    for (int i = 0; i < values.size(); ++i) {
        BindValue(*this, stmt.get(), i + 1, values.at(i));
    }
    const int rc = ::sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) {
        return ColumnValue(stmt.get(), 0);
    }
    Check(rc);
    return {};
}

qint64 Connection::LastInsertRowId() const { return db_ ? ::sqlite3_last_insert_rowid(db_) : 0; }

int Connection::Changes() const { return db_ ? ::sqlite3_changes(db_) : 0; }

// IMMEDIATE takes the write lock now, so a conflict with another writer shows up here and not
// halfway through the changes.
void Connection::StartTransaction() { ExecSQL(QStringLiteral("BEGIN IMMEDIATE")); }

void Connection::Commit() { ExecSQL(QStringLiteral("COMMIT")); }

void Connection::Rollback() {
    // SQLite ends a transaction by itself after some errors, such as a full disk, and a ROLLBACK
    // would then fail.
    if (InTransaction()) {
        ExecSQL(QStringLiteral("ROLLBACK"));
    }
}

// SQLite turns autocommit off between BEGIN and the end of the transaction.
bool Connection::InTransaction() const { return db_ && ::sqlite3_get_autocommit(db_) == 0; }

QStringList Connection::TableNames(bool includeViews) const {
    RequireOpen(db_);
    QStringList names;
    Statement stmt;
    const char* sql =
        includeViews
            ? "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' ORDER BY name"
            : "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
    Check(::sqlite3_prepare_v2(db_, sql, -1, stmt.out(), nullptr));
    int rc;
    while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        names << QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt.get(), 0)));
    }
    Check(rc);
    return names;
}

bool Connection::TableExists(const QString& table) const {
    for (const QString& name : TableNames()) {
        if (name.compare(table, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

bool Connection::ColumnExists(const QString& table, const QString& column) const {
    RequireOpen(db_);
    Statement stmt;
    Check(::sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info(?1)", -1, stmt.out(), nullptr));
    const QByteArray t = table.toUtf8();
    ::sqlite3_bind_text(stmt.get(), 1, t.constData(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt.get(), 0)));
        if (name.compare(column, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    Check(rc);
    return false;
}

// SQLite answers the single line "ok" for a sound database, otherwise one line per problem found.
QString Connection::IntegrityCheck() const {
    RequireOpen(db_);
    Statement stmt;
    Check(::sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, stmt.out(), nullptr));
    QStringList lines;
    int rc;
    while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
        lines << QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt.get(), 0)));
    }
    Check(rc);
    return lines.join(QLatin1Char('\n'));
}

// SQLite refuses VACUUM inside an open transaction.
void Connection::Sweep() {
    OwnStatements own(*this);
    ExecSQL(QStringLiteral("VACUUM"));
}

void Connection::Analyze() { ExecSQL(QStringLiteral("ANALYZE")); }

namespace {

void CopyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = ::sqlite3_backup_init(to, "main", from, "main");
    // SQLite reports a failed start of a backup on the destination handle.
    if (!backup) {
        throw EDatabaseError(SqliteErrorText(to, SQLITE_ERROR), ::sqlite3_extended_errcode(to));
    }
    int rc;
    do {
        // -1 asks for all remaining pages in one step. If either database is locked, the step is
        // tried again after 50 ms.
        rc = ::sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            ::sqlite3_sleep(50);
        }
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    ::sqlite3_backup_finish(backup);
    // Checked after the backup object has been finished, so throwing does not leak it.
    if (rc != SQLITE_DONE) {
        throw EDatabaseError(SqliteErrorText(nullptr, rc), rc);
    }
}

}  // namespace

void Connection::BackupTo(const QString& file) {
    RequireOpen(db_);
    // The copy is made beside the target and put in its place only when complete, so that a crash or a
    // full disk during the copy never leaves a half backup where an earlier good one stood.
    const QString partial = file + QStringLiteral(".partial");
    // A leftover from an interrupted run would otherwise be opened as the destination.
    QFile::remove(partial);
    sqlite3* dest = nullptr;
    const int rc = ::sqlite3_open_v2(QFile::encodeName(partial).constData(), &dest,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = SqliteErrorText(dest, rc);
        ::sqlite3_close_v2(dest);
        QFile::remove(partial);
        throw EDatabaseError(msg, rc);
    }
    try {
        CopyDatabase(db_, dest);
    } catch (...) {
        ::sqlite3_close_v2(dest);
        QFile::remove(partial);
        throw;
    }
    ::sqlite3_close_v2(dest);
    // The copy is closed before the rename. If the rename fails, the partial file is removed and
    // the error names the intended target.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(partial);
        throw EDatabaseError(QStringLiteral("No se puede guardar la copia de seguridad \"%1\".").arg(file));
    }
}

// Overwrites the contents of the open database through its own handle, so the connection stays
// open. A missing file is an error, as read-only opening creates none. If the copy breaks off,
// SQLite rolls back what it had written.
void Connection::RestoreFrom(const QString& file) {
    RequireOpen(db_);
    sqlite3* src = nullptr;
    const int rc = ::sqlite3_open_v2(QFile::encodeName(file).constData(), &src, SQLITE_OPEN_READONLY, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg = SqliteErrorText(src, rc);
        ::sqlite3_close_v2(src);
        throw EDatabaseError(msg, rc);
    }
    try {
        CopyDatabase(src, db_);
    } catch (...) {
        ::sqlite3_close_v2(src);
        throw;
    }
    ::sqlite3_close_v2(src);
}

// Inside a transaction already open it just joins in: owner_ stays false, and committing or
// rolling back is left to the outer one.
Transaction::Transaction(Connection& connection) : connection_(connection) {
    if (!connection_.InTransaction()) {
        connection_.StartTransaction();
        owner_ = true;
    }
}

Transaction::~Transaction() {
    if (owner_ && !done_) {
        try {
            connection_.Rollback();
        } catch (...) {
        }
    }
}

void Transaction::Commit() {
    if (owner_ && !done_) {
        // If this throws, done_ is still false and the destructor rolls back.
        connection_.Commit();
    }
    done_ = true;
}

// Compiles the SQL without stepping it, so no data is read or changed by the statement.
StatementShape Connection::DescribeStatement(const QString& sql) const {
    StatementShape shape;
    if (!db_) {
        shape.error = QStringLiteral("No hay conexión con la base de datos.");
        return shape;
    }
    const QByteArray text = sql.toUtf8();
    const char* end = text.constData() + text.size();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = ::sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &stmt, &tail);
    // Empty text or a lone comment compiles without error but yields no statement.
    if (rc != SQLITE_OK || !stmt) {
        shape.error = rc != SQLITE_OK ? SqliteErrorText(db_, rc) : QStringLiteral("La consulta está vacía.");
        ::sqlite3_finalize(stmt);
        return shape;
    }
    shape.valid = true;
    shape.readOnly = ::sqlite3_stmt_readonly(stmt) != 0;
    shape.columns = ::sqlite3_column_count(stmt);
    ::sqlite3_finalize(stmt);
    // What follows may hold only empty statements: compile it piece by piece, so a comment or a stray
    // ";" is no second statement and a second one is found whatever surrounds it.
    shape.single = true;
    while (tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        const char* after = nullptr;
        const int rc = ::sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next, &after);
        ::sqlite3_finalize(next);
        // "SELECT 1; -- x" stays single, since the rest compiles to nothing and tail reaches the
        // end. "SELECT 1; SELECT 2" does not, nor does a rest that fails to compile or, at a NUL
        // byte, makes no progress.
        if (rc != SQLITE_OK || next || after == tail) {
            shape.single = false;
            break;
        }
        tail = after;
    }
    return shape;
}

}  // namespace vx
