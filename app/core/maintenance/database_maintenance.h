// The maintenance of the database file: back up, restore, compact with the planner's statistics, and
// the stock of every product set to zero. No dialogs here; the main window's actions ask the user.
#pragma once

#include <QDate>
#include <QString>

#include <stdexcept>

namespace vx {

class Connection;
class TDataModuleMain;

// A maintenance step that did not happen; Reason() is the cause in Spanish (the engine's text or ours).
class EMaintenanceError : public std::runtime_error {
public:
    explicit EMaintenanceError(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& Reason() const { return reason_; }

private:
    QString reason_;
};

// The backup name proposed for a day: "dd-mm-yyyy.db".
QString vxBackupFileName(const QDate& day);
// The path a backup is written to: ".db" appended when the file name (not its folders) has no ".".
QString vxBackupTarget(const QString& chosen);

// Writes a complete, consistent copy of the database of the live connection to target, replacing a
// file of that name only once the copy is whole. Only committed data is copied, also while a
// transaction is open (the copy waits for the connection's busy timeout at most). Throws
// EMaintenanceError.
void vxBackupDatabase(const Connection& live, const QString& target);

// Why file cannot become this program's database; empty when it can: it opens as a database, passes
// the engine's integrity check and has the configuration table with its version column.
QString vxCheckProgramDatabase(const QString& file);

// Puts a copy of source in place of the module's database (sPath + "DB.db") and reconnects: the
// configuration is opened, the migration brings the copy up to date, the shared queries are opened.
// The copy is made and checked beside the database first; a source that is no database of this program,
// or a copy that fails, throws EMaintenanceError and leaves the current database in place and connected.
void vxRestoreDatabase(TDataModuleMain& dm, const QString& source);

// Compacts the module's database (VACUUM) and gathers the planner's statistics (ANALYZE), then opens
// the shared queries again; the queries are reopened also when the compaction fails, which then throws.
void vxCompactDatabase(TDataModuleMain& dm);

// Stock 0 for every product, in one statement.
void vxResetStock(Connection& connection);

}  // namespace vx
