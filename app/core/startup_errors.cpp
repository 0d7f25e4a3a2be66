/*
 * Turns the exception that ended the start-up into advice for the user, and finds a database file
 * that was cut short before the engine reads it. The text is chosen by the database fault first,
 * then by what is on disk and by the engine's wording where the fault is too general. The length
 * check throws the same database error type that the text function sorts, so both meet in one
 * place. Nothing here writes to the database file.
 */
#include "app/core/startup_errors.h"

#include "app/core/dialogs.h"
#include "platform/data/errors.h"

#include <QFile>
#include <QFileInfo>

namespace vx {

namespace {

// An empty detail leaves out the heading too, so the message never ends in a bare "Detalle:".
QString WithDetail(const QString& text, const QString& detail) {
    return detail.isEmpty() ? text : text + QStringLiteral("\n\nDetalle: ") + detail;
}

// leadIn lets the advice start a sentence of its own or continue one, as the disk error does with
// "Si el error sigue, restaure". The folder is filled into the literal alone, because arg binds
// before the addition.
QString RestoreAdvice(const StartupErrorContext& c, const QString& leadIn = QStringLiteral("Restaure")) {
    QString advice = leadIn + QStringLiteral(
                                  " su última copia de seguridad: cierre el programa, guarde aparte este "
                                  "archivo y copie la copia de seguridad en «%1» con el nombre DB.db.")
                                  .arg(c.folder);
    // Removing the file is suggested only when the next start puts a new one there; otherwise the
    // user would be left with no database.
    if (c.freshCopyOnStart) {
        advice += QStringLiteral(
            " Si prefiere empezar con una base de datos nueva, quite el archivo de esa carpeta: "
            "el programa pondrá una nueva la próxima vez que se abra.");
    }
    return advice;
}

// Reads size bytes from offset, highest byte first: 0x10 0x00 gives 16 * 256 + 0 = 4096. The
// caller makes sure that the range lies inside bytes. The unsigned cast matters, since a byte
// above 127 could otherwise count as negative and spoil the higher bits.
qint64 BigEndian(const QByteArray& bytes, int offset, int size) {
    qint64 value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return value;
}

}  // namespace

QString vxStartupErrorText(const std::exception& error, const StartupErrorContext& c) {
    // Tested first because such a text is already complete and takes neither advice nor detail.
    if (const auto* own = dynamic_cast<const EStartupError*>(&error)) {
        return own->Text();
    }
    const QString detail = vxExceptionMessage(error);
    const auto* db = dynamic_cast<const EDatabaseError*>(&error);
    // An error from outside the database layer counts as Other and so reaches the general text at
    // the end.
    const DatabaseFault fault = db ? db->Fault() : DatabaseFault::Other;
    const QFileInfo file(c.database);
    switch (fault) {
    case DatabaseFault::Busy:
        return WithDetail(QStringLiteral("La base de datos «%1» está bloqueada por otro programa.\n\n"
                                         "Cierre el programa que la esté usando (puede ser otra ventana de Talvoran o "
                                         "una copia de seguridad en curso) y vuelva a abrir Talvoran.")
                              .arg(c.database),
                          detail);
    case DatabaseFault::Corrupt:
        return WithDetail(QStringLiteral("La base de datos «%1» está dañada y no se puede abrir. El programa no ha "
                                         "cambiado el archivo.\n\n")
                                  .arg(c.database) +
                              RestoreAdvice(c),
                          detail);
    case DatabaseFault::ReadOnly: return WithDetail(vxReadOnlyUpdateText(c), detail);
    case DatabaseFault::Full:
        return WithDetail(QStringLiteral("El disco donde está la base de datos «%1» está lleno.\n\n"
                                         "Libere espacio en el disco y vuelva a abrir el programa.")
                              .arg(c.database),
                          detail);
    case DatabaseFault::IoError:
        return WithDetail(QStringLiteral("No se puede leer la base de datos «%1»: el disco ha dado un error.\n\n"
                                         "Compruebe el disco o la memoria USB donde está y vuelva a abrir el "
                                         "programa. ")
                                  .arg(c.database) +
                              RestoreAdvice(c, QStringLiteral("Si el error sigue, restaure")),
                          detail);
    case DatabaseFault::CantOpen:
        // The same fault covers a missing file and one that is there but cannot be opened, so the
        // disk decides between the two texts.
        if (!file.exists()) {
            QString text = QStringLiteral("No se encuentra la base de datos «%1».\n\n").arg(c.database);
            // When a missing file is normally replaced at start, its absence now means that the
            // delivered one is missing as well, hence the advice to reinstall.
            text += c.freshCopyOnStart ? QStringLiteral(
                                             "Falta también la que trae el programa: vuelva a instalarlo. Si tiene una "
                                             "copia de seguridad, cópiela en «%1» con el nombre DB.db.")
                                             .arg(c.folder)
                                       : QStringLiteral(
                                             "Si tiene una copia de seguridad, cópiela en «%1» con el nombre DB.db; si "
                                             "la carpeta viene de cfg.ini, compruebe su clave Path.")
                                             .arg(c.folder);
            return WithDetail(text, detail);
        }
        return WithDetail(QStringLiteral("No se puede abrir la base de datos «%1».\n\n"
                                         "Compruebe que tiene permiso para leer el archivo y su carpeta «%2».")
                              .arg(c.database, c.folder),
                          detail);
    // These two leave the switch for the test of the missing table and, failing that, the general
    // text.
    case DatabaseFault::Permission:
    case DatabaseFault::Other: break;
    }
    // A wrong or empty file can open without complaint and fail only at the first query, so the
    // engine's own English text is what identifies it. The test depends on that exact wording and
    // table name.
    if (db && file.exists() && detail.contains(QLatin1String("no such table: CONFIGURACION"))) {
        // SQLite takes a file of zero bytes as a valid database without tables, which is why it
        // arrives here and not as a damaged one.
        if (file.size() == 0) {
            return WithDetail(QStringLiteral("La base de datos «%1» está vacía: el archivo no tiene ningún dato.\n\n")
                                      .arg(c.database) +
                                  RestoreAdvice(c),
                              detail);
        }
        return WithDetail(QStringLiteral("El archivo «%1» no es una base de datos de Talvoran (le falta la tabla de la "
                                         "configuración).\n\n")
                                  .arg(c.database) +
                              RestoreAdvice(c),
                          detail);
    }
    return QStringLiteral("Se ha producido un error al iniciar el programa:\n\n") + detail;
}

QString vxReadOnlyDatabaseText(const StartupErrorContext& c) {
    return QStringLiteral(
               "La base de datos «%1» es de solo lectura: puede consultar los datos, pero no se guardará "
               "ningún cambio.\n\nPara trabajar con ella, cierre el programa, dé permiso de escritura al "
               "archivo y a su carpeta «%2» y vuelva a abrirlo.")
        .arg(c.database, c.folder);
}

QString vxReadOnlyUpdateText(const StartupErrorContext& c) {
    return QStringLiteral(
               "La base de datos «%1» es de solo lectura y esta versión del programa tiene que "
               "actualizarla antes de usarla.\n\nDé permiso de escritura al archivo y a su carpeta «%2» y "
               "vuelva a abrir el programa. No se ha cambiado nada en el archivo.")
        .arg(c.database, c.folder);
}

void vxCheckDatabaseLength(const QString& file) {
    // With a journal or a write-ahead log beside it, the main file may rightly differ from its
    // header until the engine has played them back.
    if (QFileInfo::exists(file + QStringLiteral("-journal")) || QFileInfo::exists(file + QStringLiteral("-wal"))) {
        return;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return;  // the engine says why
    }
    const QByteArray header = f.read(100);
    // The explicit length of 16 makes the closing zero byte part of the comparison. Files too
    // short for a header, empty ones included, pass and are left to the engine.
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16))) {
        return;
    }
    // The page count is valid only while its change counter matches the one it was written with.
    if (BigEndian(header, 24, 4) != BigEndian(header, 92, 4)) {
        return;
    }
    // The field has two bytes and cannot hold 65536, so the format stores that size as 1.
    qint64 pageSize = BigEndian(header, 16, 2);
    if (pageSize == 1) {
        pageSize = 65536;
    }
    // With 10 pages of 4096 bytes the file must have at least 40960; one of 36864 is refused. A
    // page count of 0 gives 0 and passes, and so does a file longer than expected. The product
    // needs 64 bits, as a count of four bytes times 65536 exceeds 32.
    const qint64 expected = BigEndian(header, 28, 4) * pageSize;
    constexpr int kSqliteCorrupt = 11;  // the engine's own code for a damaged file
    if (expected > 0 && f.size() < expected) {
        throw EDatabaseError(QStringLiteral("El archivo mide %1 bytes y su cabecera dice que debería medir %2: se ha "
                                            "cortado.")
                                 .arg(f.size())
                                 .arg(expected),
                             kSqliteCorrupt);
    }
}

}  // namespace vx
