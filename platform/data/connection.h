// The SQLite connection of the program, with its transaction guard and maintenance services.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

struct sqlite3;

namespace vx {

struct SqlGuard;

// The program's own connection, or the read-only one on the same file for the SQL a user or a file
// supplies (report templates, recipients, lookups): opened read-only, reading only is authorized,
// every statement stops after a time limit or when the user cancels.
enum class ConnectionRole { Program, Reader };

// What one SQL text is, without running it: whether it compiles, whether it only reads, how many
// columns it gives, and whether anything but blanks, comments and ";" follows its first statement.
struct StatementShape {
    bool valid = false;
    QString error;  // the engine's message when not valid
    bool readOnly = false;
    int columns = 0;
    bool single = false;
    // One statement that reads rows: what a query a user or template may give must be.
    bool IsSingleSelect() const { return valid && readOnly && columns > 0 && single; }
};

class Connection {
public:
    explicit Connection(ConnectionRole role = ConnectionRole::Program);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The database file; BeforeConnect may set it just before every connect.
    QString Database() const { return database_; }
    void SetDatabase(const QString& file) { database_ = file; }
    std::function<void()> BeforeConnect;
    std::function<void()> AfterConnect;

    ConnectionRole Role() const;
    // The reader on this connection's file, opened on first use and closed with this one; a reader
    // answers itself. Statements a user or a file supplies are checked and run there only.
    Connection& Reader();

    // Opens an existing file read-write (a reader: read-only); a missing file is an error, never a
    // new empty database.
    void Open();
    void Close();
    bool Connected() const { return db_ != nullptr; }
    void SetConnected(bool on) { on ? Open() : Close(); }

    // Milliseconds to wait for a lock held by another process before failing.
    int BusyTimeout() const { return busyTimeoutMs_; }
    void SetBusyTimeout(int ms);

    // Runs one statement (or several separated by ";") without result rows; values bind to ?1, ?2 ...
    void ExecSQL(const QString& sql, const QVariantList& values = {});
    // First column of the first row, or a null value.
    QVariant ExecSQLScalar(const QString& sql, const QVariantList& values = {});
    qint64 LastInsertRowId() const;
    int Changes() const;

    // BEGIN IMMEDIATE: the write lock is taken at once, so another program holding it makes this
    // wait for the busy timeout, never fail halfway through the transaction.
    void StartTransaction();
    void Commit();
    void Rollback();
    bool InTransaction() const;

    QStringList TableNames(bool includeViews = true) const;
    bool TableExists(const QString& table) const;
    bool ColumnExists(const QString& table, const QString& column) const;

    // Validation: "ok" for a sound file, otherwise the engine's findings one per line.
    QString IntegrityCheck() const;
    void Sweep();    // VACUUM
    void Analyze();  // ANALYZE
    // Online copies of the main database to and from another file.
    void BackupTo(const QString& file);
    void RestoreFrom(const QString& file);

    sqlite3* Handle() const { return db_; }
    // Throws EDatabaseError with the engine's message when rc is an error code.
    void Check(int rc, const QString& context = {}) const;
    QString LastErrorMessage() const;
    // Compiles sql on this connection and says what it is (nothing runs); not connected: not valid.
    StatementShape DescribeStatement(const QString& sql) const;

    // Statements run while a Limit lives stop after timeLimitMs (0: none) or as soon as cancelled
    // answers true (the progress window's "Cancelar"), with a Spanish message. Outside any Limit a
    // reader stops a statement after DefaultTimeLimit().
    class Limit {
    public:
        Limit(Connection& connection, int timeLimitMs, std::function<bool()> cancelled = {});
        ~Limit();
        Limit(const Limit&) = delete;
        Limit& operator=(const Limit&) = delete;

    private:
        Connection& connection_;
        bool limited_;
        int limitMs_;
        std::function<bool()> cancelled_;
        std::chrono::steady_clock::time_point deadline_;
    };
    int DefaultTimeLimit() const;
    void SetDefaultTimeLimit(int ms);

    // The program's own statements that others are refused (the journal set-up, VACUUM): scripts
    // and templates never reach this.
    class OwnStatements {
    public:
        explicit OwnStatements(Connection& connection);
        ~OwnStatements();
        OwnStatements(const OwnStatements&) = delete;
        OwnStatements& operator=(const OwnStatements&) = delete;

    private:
        Connection& connection_;
    };

private:
    void Configure();

    sqlite3* db_ = nullptr;
    QString database_;
    int busyTimeoutMs_ = 10000;
    std::unique_ptr<SqlGuard> guard_;
    std::unique_ptr<Connection> reader_;
};

// Commits on Commit(), rolls back when destroyed without it. A guard opened while a transaction
// runs joins the outer one and leaves commit and rollback to it.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& connection_;
    bool owner_ = false;
    bool done_ = false;
};

}  // namespace vx
