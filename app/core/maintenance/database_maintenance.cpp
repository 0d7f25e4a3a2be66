#include "app/core/maintenance/database_maintenance.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/schema_columns.h"
#include "platform/data/collation.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/sqlite_util.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace vx {

// The texts of app/resources compiled into the program (resource_texts.cpp, generated).
const char* FindResourceText(const char* name);

namespace {

// The tables and columns every database of this program has had since its first version: those of the
// schema that no migration step creates or adds, by upper-case table name.
const QMap<QString, QStringList>& ColumnsOfEveryVersion() {
    static const QMap<QString, QStringList> columns = [] {
        QMap<QString, QStringList> map = vxSchemaColumns();
        static const QRegularExpression create(QStringLiteral("CREATE TABLE \\[?(\\w+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression add(QStringLiteral("ALTER TABLE \\[?(\\w+)\\]? ADD COLUMN \\[?(\\w+)"),
                                            QRegularExpression::CaseInsensitiveOption);
        for (const char* step : {"migrations/2.sql", "migrations/3.sql", "migrations/4.sql", "migrations/5.sql"}) {
            const char* text = FindResourceText(step);
            const QString sql = QString::fromUtf8(text ? text : "");
            for (auto it = create.globalMatch(sql); it.hasNext();) {
                map.remove(it.next().captured(1).toUpper());
            }
            for (auto it = add.globalMatch(sql); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                map[m.captured(1).toUpper()].removeIf(
                    [&](const QString& c) { return c.compare(m.captured(2), Qt::CaseInsensitive) == 0; });
            }
        }
        return map;
    }();
    return columns;
}

// A connection of our own to a file other than the live one, opened read-only so that neither a
// backup source nor a file the user picked is ever written (not even a journal played back).
class ReadOnlyDatabase {
public:
    ReadOnlyDatabase(const QString& file, int busyTimeoutMs) {
        if (!QFileInfo(file).isFile()) {
            throw EMaintenanceError(QStringLiteral("El archivo \"%1\" no existe.").arg(file));
        }
        const int rc = ::sqlite3_open_v2(QFile::encodeName(file).constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            const QString reason = SqliteErrorText(db_, rc);
            ::sqlite3_close_v2(db_);
            db_ = nullptr;
            throw EMaintenanceError(reason);
        }
        ::sqlite3_extended_result_codes(db_, 1);
        ::sqlite3_busy_timeout(db_, busyTimeoutMs);
        // Indexes built on the program's collation are rebuilt by a copy.
        RegisterVxCollation(db_);
    }
    ~ReadOnlyDatabase() { ::sqlite3_close_v2(db_); }
    ReadOnlyDatabase(const ReadOnlyDatabase&) = delete;
    ReadOnlyDatabase& operator=(const ReadOnlyDatabase&) = delete;

    // Rows of a statement, their columns as text; text binds to ?1.
    QList<QStringList> Rows(const char* sql, const QString& text = {}) {
        Statement stmt;
        Check(::sqlite3_prepare_v2(db_, sql, -1, stmt.out(), nullptr));
        if (!text.isNull()) {
            const QByteArray utf8 = text.toUtf8();
            Check(
                ::sqlite3_bind_text(stmt.get(), 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT));
        }
        QList<QStringList> rows;
        int rc;
        while ((rc = ::sqlite3_step(stmt.get())) == SQLITE_ROW) {
            QStringList row;
            for (int i = 0; i < ::sqlite3_column_count(stmt.get()); ++i) {
                row << QString::fromUtf8(reinterpret_cast<const char*>(::sqlite3_column_text(stmt.get(), i)));
            }
            rows << row;
        }
        Check(rc);
        return rows;
    }

    // A complete, consistent copy in a new file: one read transaction, so only committed data.
    void CopyTo(const QString& file) { Rows("VACUUM INTO ?1", file); }

private:
    void Check(int rc) const {
        if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
            throw EMaintenanceError(SqliteErrorText(db_, rc));
        }
    }
    sqlite3* db_ = nullptr;
};

// The copy is on the disk before it takes the place of anything.
void FlushFile(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        throw EMaintenanceError(QStringLiteral("No se puede guardar el archivo \"%1\": %2").arg(file, reason));
    }
    ::close(fd);
}

void ReplaceFile(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw EMaintenanceError(QStringLiteral("No se puede reemplazar el archivo \"%1\": %2").arg(to, reason));
    }
}

// A copy of source at partial, checked; partial is removed when anything fails.
void MakeCheckedCopy(const QString& source, const QString& partial, int busyTimeoutMs, bool programDatabase) {
    QFile::remove(partial);
    // Made empty and private first: the copy is written into it and keeps its mode, so a backup is
    // as private as the database, whatever the umask.
    const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        throw EMaintenanceError(QStringLiteral("No se puede guardar el archivo \"%1\": %2").arg(partial, reason));
    }
    ::close(fd);
    try {
        {
            ReadOnlyDatabase db(source, busyTimeoutMs);
            db.CopyTo(partial);
        }
        FlushFile(partial);
        const QString why = programDatabase ? vxCheckProgramDatabase(partial) : QString();
        if (!why.isEmpty()) {
            throw EMaintenanceError(why);
        }
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

bool SameFile(const QString& a, const QString& b) {
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) {
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    }
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

}  // namespace

QString vxBackupFileName(const QDate& day) {
    return day.toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".db");
}

QString vxBackupTarget(const QString& chosen) {
    // A dot in a folder name ("/home/ana/copias.2019/lunes") says nothing about the file's extension.
    return QFileInfo(chosen).fileName().contains(QLatin1Char('.')) ? chosen : chosen + QStringLiteral(".db");
}

void vxBackupDatabase(const Connection& live, const QString& target) {
    if (SameFile(live.Database(), target)) {
        throw EMaintenanceError(QStringLiteral("El destino es la propia base de datos."));
    }
    const QString partial = target + QStringLiteral(".partial");
    MakeCheckedCopy(live.Database(), partial, live.BusyTimeout(), false);
    try {
        ReplaceFile(partial, target);
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
}

QString vxCheckProgramDatabase(const QString& file) {
    try {
        ReadOnlyDatabase db(file, 0);
        const QList<QStringList> check = db.Rows("PRAGMA integrity_check");
        if (check.size() != 1 || check.first().value(0) != QLatin1String("ok")) {
            return QStringLiteral("El archivo está dañado.");
        }
        const bool ours =
            !db.Rows("SELECT 1 FROM pragma_table_info('CONFIGURACION') WHERE name = 'DBVersion'").isEmpty() &&
            !db.Rows("SELECT 1 FROM CONFIGURACION LIMIT 1").isEmpty();
        if (!ours) {
            return QStringLiteral("El archivo no es una base de datos de este programa.");
        }
        // A table or column missing, or a view in a table's place, would leave the program unusable once the
        // copy replaced the database it has.
        const QMap<QString, QStringList>& every = ColumnsOfEveryVersion();
        for (auto it = every.constBegin(); it != every.constEnd(); ++it) {
            const QString& table = it.key();
            if (db.Rows("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", table)
                    .isEmpty()) {
                return QStringLiteral("El archivo no es una base de datos de este programa: le falta la tabla «%1».")
                    .arg(table);
            }
            QStringList present;
            for (const QStringList& row : db.Rows("SELECT lower(name) FROM pragma_table_info(?1)", table)) {
                present << row.value(0);
            }
            for (const QString& column : it.value()) {
                if (!present.contains(column.toLower())) {
                    return QStringLiteral(
                               "El archivo no es una base de datos de este programa: a la tabla «%1» le falta el "
                               "campo «%2».")
                        .arg(table, column);
                }
            }
        }
        // The migration counts its steps from the version: only a whole number from 0 up (or none) is one.
        const QList<QStringList> bad = db.Rows(
            "SELECT DBVersion FROM CONFIGURACION WHERE DBVersion IS NOT NULL AND "
            "(typeof(DBVersion) <> 'integer' OR DBVersion < 0) LIMIT 1");
        if (!bad.isEmpty()) {
            return QStringLiteral("El archivo tiene una versión de base de datos que no es válida («%1»).")
                .arg(bad.first().value(0));
        }
        // The program makes no triggers: one in the file would run by itself at the program's writes.
        QStringList triggers;
        for (const QStringList& row : db.Rows("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")) {
            triggers << QStringLiteral("«%1»").arg(row.value(0));
        }
        if (!triggers.isEmpty()) {
            return QStringLiteral(
                       "El archivo contiene disparadores (%1), órdenes que cambiarían los datos por su cuenta; una "
                       "copia de este programa no los tiene.")
                .arg(triggers.join(QStringLiteral(", ")));
        }
    } catch (const EMaintenanceError& e) {
        return e.Reason();
    }
    return {};
}

namespace {

// Brings the checked copy up to this program's version and opens on it what the program reads at once,
// while it is still a file aside: a step that fails leaves the current database as it was. The module's
// queries and connection are closed again in any case; the connection names the live file afterwards.
QString MigrateCopy(TDataModuleMain& dm, const QString& copy) {
    const std::function<void()> beforeConnect = dm.Connection.BeforeConnect;
    dm.Connection.BeforeConnect = [&dm, copy] {
        dm.Connection.SetDatabase(copy);
    };
    QString failure;
    try {
        dm.Connection.Open();
        dm.QueryConfiguracion.Open();
        dm.vxUpdateDatabase();
        dm.OpenQueries();
    } catch (const std::exception& e) {
        failure = QStringLiteral(
                      "La copia no se puede usar con esta versión del programa y no se ha restaurado; la base de "
                      "datos actual sigue como estaba.\n") +
                  vxExceptionMessage(e);
    }
    for (auto& [name, query] : dm.Queries()) {
        query->Close();
    }
    dm.Connection.Close();
    dm.Connection.BeforeConnect = beforeConnect;
    dm.Connection.SetDatabase(dm.sPath + QStringLiteral("DB.db"));
    if (failure.isEmpty()) {
        try {
            FlushFile(copy);
        } catch (const EMaintenanceError& e) {
            failure = e.Reason();
        }
    }
    return failure;
}

}  // namespace

void vxRestoreDatabase(TDataModuleMain& dm, const QString& source) {
    const QString target = dm.sPath + QStringLiteral("DB.db");
    if (SameFile(source, target)) {
        throw EMaintenanceError(QStringLiteral("El origen es la propia base de datos."));
    }
    // Made and checked beside the database, so that the replacement is one rename on the same disk.
    const QString partial = target + QStringLiteral(".restaurar");
    MakeCheckedCopy(source, partial, dm.Connection.BusyTimeout(), true);

    // The module's open queries hold rows of the database in place; they are read again afterwards.
    std::vector<vx::Query*> reopen;
    for (auto& [name, query] : dm.Queries()) {
        if (query->Active()) {
            reopen.push_back(query);
            query->Close();
        }
    }
    dm.Connection.Close();
    QString failure;
    // A journal left beside the database belongs to the file in place and would be played into the copy.
    if (QFileInfo::exists(target + QStringLiteral("-journal"))) {
        failure = QStringLiteral("La base de datos actual tiene cambios pendientes de recuperar.");
    } else {
        failure = MigrateCopy(dm, partial);
    }
    if (failure.isEmpty()) {
        try {
            // The restored file is as private as the one it replaces.
            QFile::setPermissions(partial, QFile::permissions(target));
            ReplaceFile(partial, target);
        } catch (const EMaintenanceError& e) {
            failure = e.Reason();
        }
    }
    QFile::remove(partial);
    QFile::remove(partial + QStringLiteral("-journal"));
    // Connected again in any case: to the restored copy, already migrated, or to the database still in place.
    dm.Connection.Open();
    dm.OpenQueries();
    for (vx::Query* query : reopen) {
        query->Open();
    }
    if (!failure.isEmpty()) {
        throw EMaintenanceError(failure);
    }
}

void vxCompactDatabase(TDataModuleMain& dm) {
    QString failure;
    dm.Connection.Close();
    try {
        dm.Connection.Open();
        dm.Connection.Sweep();
        dm.Connection.Analyze();
    } catch (const std::exception& e) {
        failure = vxExceptionMessage(e);
    }
    dm.Connection.Open();
    dm.OpenQueries();
    if (!failure.isEmpty()) {
        throw EMaintenanceError(failure);
    }
}

void vxResetStock(Connection& connection) { connection.ExecSQL(QStringLiteral("UPDATE PRODUCTOS SET Stock=0")); }

}  // namespace vx
