/*
 * Translates between SQLite's C interface and Qt: result codes become Spanish messages, QVariants
 * become bound parameters, and result columns become QVariants. The two value directions are not
 * mirror images. A bool goes in as 0 or 1 and a date as text, and they come back as a plain
 * integer and a plain string, so whoever reads them must know the field's type.
 */
#include "platform/data/sqlite_util.h"

#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/sql_guard.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace vx {

DatabaseFault DatabaseFaultOf(int sqliteCode) {
    // For example 778, a failed write, is 10 + 3 * 256; its low byte 10 is SQLITE_IOERR.
    switch (sqliteCode & 0xff) {  // the primary code is the low byte of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DatabaseFault::Busy;
    case SQLITE_READONLY: return DatabaseFault::ReadOnly;
    case SQLITE_PERM: return DatabaseFault::Permission;
    case SQLITE_IOERR: return DatabaseFault::IoError;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return DatabaseFault::Corrupt;
    case SQLITE_FULL: return DatabaseFault::Full;
    case SQLITE_CANTOPEN: return DatabaseFault::CantOpen;
    default: return DatabaseFault::Other;
    }
}

QString SqliteErrorText(sqlite3* db, int rc) {
    // Asked first, because a statement the guard refused or stopped would otherwise get only the
    // engine's general text. Asking also uses up what the guard had stored, so a second call for
    // the same failure can give a different text.
    const QString guarded = GuardMessage(db, rc);
    if (!guarded.isEmpty()) {
        return guarded;
    }
    // The connection remembers only its latest failure, so this must run before another SQLite
    // call on db replaces it; rc counts only when there is no connection.
    const int code = db ? ::sqlite3_extended_errcode(db) : rc;
    const char* text = nullptr;
    switch (DatabaseFaultOf(code)) {
    case DatabaseFault::Full: text = "No queda espacio en el disco para guardar los datos"; break;
    case DatabaseFault::ReadOnly:
        text = "La base de datos no admite cambios: el archivo o su carpeta son de solo lectura";
        break;
    case DatabaseFault::CantOpen:
        text = "No se puede abrir el archivo de la base de datos o su carpeta no existe";
        break;
    case DatabaseFault::Permission: text = "No hay permiso para acceder al archivo de la base de datos"; break;
    case DatabaseFault::IoError: text = "Error de lectura o escritura en el archivo de la base de datos"; break;
    case DatabaseFault::Corrupt: text = "El archivo de la base de datos está dañado o no es una base de datos"; break;
    case DatabaseFault::Busy:
        text =
            "La base de datos está en uso por otro programa (puede ser otra ventana de Talvoran); espere a que "
            "termine e inténtelo de nuevo";
        break;
    case DatabaseFault::Other: break;
    }
    if (text) {
        return QString::fromUtf8(text) + QStringLiteral(" (código %1)").arg(code);
    }
    return QString::fromUtf8(db ? ::sqlite3_errmsg(db) : ::sqlite3_errstr(rc));
}

// The parts run from year down to millisecond with fixed widths, so comparing the texts compares
// the times: "2024-03-05" sorts before "2024-03-05 08:15:00", and that before "2024-03-05
// 08:15:00.250". No time zone is written; the value's own clock time is stored as it stands.
QString StorageText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDate: return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (dt.time() == QTime(0, 0)) {
            return dt.date().toString(QStringLiteral("yyyy-MM-dd"));  // compares equal to the bare date
        }
        if (dt.time().msec() != 0) {
            return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        }
        return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case QMetaType::QTime: return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    default: return value.toString();
    }
}

// Parameter indexes start at 1, unlike the columns of ColumnValue, which start at 0. The result
// code of whichever bind was made goes to connection.Check.
void BindValue(const Connection& connection, sqlite3_stmt* stmt, int index, const QVariant& value) {
    int rc;
    if (!value.isValid() || value.isNull()) {
        rc = ::sqlite3_bind_null(stmt, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool: rc = ::sqlite3_bind_int64(stmt, index, value.toBool() ? 1 : 0); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULongLong:
        case QMetaType::ULong: rc = ::sqlite3_bind_int64(stmt, index, value.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = ::sqlite3_bind_double(stmt, index, value.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite take its own copy; bytes is gone at the end of this
            // block, long before the statement runs. The text below needs it for the same reason.
            rc = ::sqlite3_bind_blob64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                       SQLITE_TRANSIENT);
            break;
        }
        // Strings, dates and times come here, as does any type not listed above, in the form
        // StorageText gives it.
        default: {
            const QByteArray text = StorageText(value).toUtf8();
            rc = ::sqlite3_bind_text64(stmt, index, text.constData(), static_cast<sqlite3_uint64>(text.size()),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    connection.Check(rc);
}

// Needs a statement whose last step returned a row. The type is asked before the value is read,
// since reading may convert the column and leave its type undefined.
QVariant ColumnValue(sqlite3_stmt* stmt, int column) {
    switch (::sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(::sqlite3_column_int64(stmt, column)));
    case SQLITE_FLOAT: return QVariant(::sqlite3_column_double(stmt, column));
    case SQLITE_TEXT: {
        // Fetched before its length, so that sqlite3_column_bytes counts the UTF-8 form. The
        // pointer lasts only until the next step or conversion, hence the copy into a QString.
        const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(stmt, column));
        return QVariant(QString::fromUtf8(text, ::sqlite3_column_bytes(stmt, column)));
    }
    case SQLITE_BLOB: {
        // Null for a blob of no bytes, which QByteArray accepts and turns into an empty array.
        const auto* data = static_cast<const char*>(::sqlite3_column_blob(stmt, column));
        return QVariant(QByteArray(data, ::sqlite3_column_bytes(stmt, column)));
    }
    default: return QVariant();
    }
}

}  // namespace vx
