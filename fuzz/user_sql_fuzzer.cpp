// The check of SQL a user or a file supplies: any text is described and then run on the reader of a
// small database, within a short time limit. Whatever it is, the database file's bytes stay as they
// were and the program's connection is left without a transaction.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

#include "platform/data/connection.h"

namespace {

QByteArray Digest(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

struct Fixture {
    QString file;
    vx::Connection connection;
    QByteArray digest;

    Fixture() {
        const QString dir = QDir::tempPath() + QStringLiteral("/vx-user-sql-fuzz-") +
                            QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(dir);
        file = dir + QStringLiteral("/DB.db");
        QFile::remove(file);
        QFile(file).open(QIODevice::WriteOnly);  // an empty file is an empty database
        connection.SetDatabase(file);
        connection.Open();
        connection.ExecSQL(QStringLiteral(
            "CREATE TABLE CLIENTES (ID_CLIENTES INTEGER PRIMARY KEY, Nombre TEXT COLLATE vxCollation, Email TEXT);"
            "CREATE INDEX IDX_CLIENTES_NOMBRE ON CLIENTES (Nombre);"
            "CREATE VIEW V AS SELECT Nombre FROM CLIENTES;"
            "INSERT INTO CLIENTES VALUES (1, 'Ana', 'ana@x.es'), (2, 'Luis', NULL);"
            "CREATE TABLE FAMILIAS (ID_FAMILIAS TEXT PRIMARY KEY, Nombre TEXT);"
            "INSERT INTO FAMILIAS VALUES ('A', 'Alimentos');"));
        connection.Reader();
        digest = Digest(file);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    vx::Connection& reader = fixture.connection.Reader();
    (void)reader.DescribeStatement(sql);
    try {
        vx::Connection::Limit limit(reader, 200);
        reader.ExecSQL(sql);
    } catch (const std::exception&) {
        // Refused, invalid or stopped: all answers the reader may give.
    }
    if (fixture.connection.InTransaction() || Digest(fixture.file) != fixture.digest) {
        std::abort();
    }
    return 0;
}
