#include "platform/data/sql_guard.h"

#include <QHash>
#include <QMutex>
#include <sqlite3.h>

namespace vx {

namespace {

QMutex& RegistryLock() {
    static QMutex lock;
    return lock;
}

QHash<sqlite3*, SqlGuard*>& Registry() {
    static QHash<sqlite3*, SqlGuard*> guards;
    return guards;
}

SqlGuard* GuardOf(sqlite3* db) {
    if (!db) {
        return nullptr;
    }
    QMutexLocker locker(&RegistryLock());
    return Registry().value(db, nullptr);
}

QString Lower(const char* s) { return s ? QString::fromUtf8(s).toLower() : QString(); }

// Pragmas that only tell something. Those of the first list take a table or index name (or a
// number) that is no setting; those of the second are settings, readable only without a value.
bool PragmaAllowed(const QString& name, const char* value) {
    static const QStringList withObject = {
        QStringLiteral("table_info"),      QStringLiteral("table_xinfo"), QStringLiteral("index_info"),
        QStringLiteral("index_xinfo"),     QStringLiteral("index_list"),  QStringLiteral("foreign_key_list"),
        QStringLiteral("integrity_check"), QStringLiteral("quick_check"), QStringLiteral("table_list"),
    };
    static const QStringList readOnly = {
        QStringLiteral("user_version"),   QStringLiteral("schema_version"),  QStringLiteral("data_version"),
        QStringLiteral("application_id"), QStringLiteral("encoding"),        QStringLiteral("page_count"),
        QStringLiteral("page_size"),      QStringLiteral("freelist_count"),  QStringLiteral("journal_mode"),
        QStringLiteral("synchronous"),    QStringLiteral("foreign_keys"),    QStringLiteral("collation_list"),
        QStringLiteral("database_list"),  QStringLiteral("compile_options"),
    };
    if (withObject.contains(name)) {
        return true;
    }
    return readOnly.contains(name) && value == nullptr;
}

QString Quoted(const QString& s) { return QStringLiteral("«%1»").arg(s); }

// What the reader allows: reading rows and the pragmas that only tell something.
QString ReaderRefusal(int action, const char* a1, const char* a2) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE: return {};
    case SQLITE_FUNCTION:
        return Lower(a2) == QLatin1String("load_extension") ? Quoted(QStringLiteral("load_extension")) : QString();
    case SQLITE_PRAGMA: {
        const QString name = Lower(a1);
        return PragmaAllowed(name, a2) ? QString() : Quoted(QStringLiteral("PRAGMA ") + name);
    }
    case SQLITE_UPDATE:
        // A table-valued pragma's first use declares its table through the schema table; the file is
        // open read-only, so nothing can be written whatever is allowed here.
        if (Lower(a1) == QLatin1String("sqlite_master") || Lower(a1) == QLatin1String("sqlite_schema")) {
            return {};
        }
        return QStringLiteral("modificar la tabla %1").arg(Quoted(QString::fromUtf8(a1)));
    case SQLITE_INSERT:
    case SQLITE_DELETE:
        if (Lower(a1).startsWith(QLatin1String("sqlite_"))) {
            break;  // the schema table: a table created or dropped
        }
        return (action == SQLITE_INSERT ? QStringLiteral("añadir filas a la tabla %1")
                                        : QStringLiteral("borrar filas de la tabla %1"))
            .arg(Quoted(QString::fromUtf8(a1)));
    case SQLITE_TRANSACTION: return Quoted(QString::fromUtf8(a1 ? a1 : "BEGIN"));
    case SQLITE_SAVEPOINT: return Quoted(QStringLiteral("SAVEPOINT"));
    case SQLITE_ATTACH: return Quoted(a1 && *a1 ? QStringLiteral("ATTACH") : QStringLiteral("VACUUM"));
    case SQLITE_DETACH: return Quoted(QStringLiteral("DETACH"));
    case SQLITE_ANALYZE: return Quoted(QStringLiteral("ANALYZE"));
    case SQLITE_REINDEX: return Quoted(QStringLiteral("REINDEX"));
    default: break;
    }
    return QStringLiteral("cambiar la estructura de la base de datos");
}

// What the program's connection refuses to any statement but the program's own set-up: reaching
// other files (ATTACH, and VACUUM INTO, which attaches its target), loading code and changing the
// connection's settings. Everything else the program and its scripts do stays as it was.
QString ProgramRefusal(int action, const char* a1, const char* a2) {
    switch (action) {
    case SQLITE_ATTACH:
        // Plain VACUUM attaches an unnamed temporary file; VACUUM INTO and ATTACH name theirs.
        return a1 && *a1 ? Quoted(QStringLiteral("ATTACH")) + QStringLiteral(" (o «VACUUM INTO»)") : QString();
    case SQLITE_DETACH: return Quoted(QStringLiteral("DETACH"));
    case SQLITE_FUNCTION:
        return Lower(a2) == QLatin1String("load_extension") ? Quoted(QStringLiteral("load_extension")) : QString();
    case SQLITE_PRAGMA: {
        const QString name = Lower(a1);
        return PragmaAllowed(name, a2) ? QString() : Quoted(QStringLiteral("PRAGMA ") + name);
    }
    default: return {};
    }
}

int Authorize(void* data, int action, const char* a1, const char* a2, const char*, const char*) {
    auto* guard = static_cast<SqlGuard*>(data);
    if (guard->own > 0) {
        return SQLITE_OK;
    }
    if (guard->role == ConnectionRole::Reader) {
        guard->lastCompile = SqlGuard::Clock::now();
    }
    const QString refusal =
        guard->role == ConnectionRole::Reader ? ReaderRefusal(action, a1, a2) : ProgramRefusal(action, a1, a2);
    if (refusal.isEmpty()) {
        return SQLITE_OK;
    }
    guard->refusal = refusal;
    return SQLITE_DENY;
}

int Progress(void* data) {
    auto* guard = static_cast<SqlGuard*>(data);
    const auto now = SqlGuard::Clock::now();
    const auto deadline =
        guard->limited ? guard->deadline : guard->lastCompile + std::chrono::milliseconds(guard->defaultLimitMs);
    const int limit = guard->limited ? guard->limitMs : guard->defaultLimitMs;
    if (limit > 0 && now > deadline) {
        guard->stopped = SqlGuard::Stop::Time;
        guard->stoppedAfterMs = limit;
        return 1;
    }
    // The progress window's answer is asked for a few times a second, not at every step.
    if (guard->cancelled && now - guard->lastPoll > std::chrono::milliseconds(50)) {
        guard->lastPoll = now;
        if (guard->cancelled()) {
            guard->stopped = SqlGuard::Stop::Cancel;
            return 1;
        }
    }
    return 0;
}

}  // namespace

void InstallGuard(sqlite3* db, SqlGuard* guard) {
    {
        QMutexLocker locker(&RegistryLock());
        Registry().insert(db, guard);
    }
    ::sqlite3_set_authorizer(db, Authorize, guard);
    // Without a limit (the program's connection outside a Limit) the handler only compares a time.
    ::sqlite3_progress_handler(db, 1000, Progress, guard);
}

void RemoveGuard(sqlite3* db) {
    QMutexLocker locker(&RegistryLock());
    Registry().remove(db);
}

QString GuardMessage(sqlite3* db, int rc) {
    SqlGuard* guard = GuardOf(db);
    if (!guard) {
        return {};
    }
    const int primary = (db ? ::sqlite3_extended_errcode(db) : rc) & 0xff;
    if (primary == SQLITE_INTERRUPT || (rc & 0xff) == SQLITE_INTERRUPT) {
        const SqlGuard::Stop stop = guard->stopped;
        guard->stopped = SqlGuard::Stop::None;
        if (stop == SqlGuard::Stop::Cancel) {
            return QStringLiteral("La consulta se ha cancelado.");
        }
        if (stop == SqlGuard::Stop::Time) {
            return QStringLiteral("La consulta ha tardado más de %1 segundos y se ha detenido.")
                .arg((guard->stoppedAfterMs + 999) / 1000);
        }
        return {};
    }
    if (guard->refusal.isEmpty()) {
        return {};
    }
    const bool denied = primary == SQLITE_AUTH || (rc & 0xff) == SQLITE_AUTH ||
                        (db && QString::fromUtf8(::sqlite3_errmsg(db)).contains(QLatin1String("not authorized")));
    if (!denied) {
        return {};
    }
    const QString what = guard->refusal;
    guard->refusal.clear();
    if (guard->role == ConnectionRole::Reader) {
        return QStringLiteral("Solo se admiten consultas de lectura: no se permite %1.").arg(what);
    }
    return QStringLiteral(
               "No se permite %1 en la base de datos: solo el propio programa puede hacerlo, no un "
               "script ni un informe.")
        .arg(what);
}

}  // namespace vx
