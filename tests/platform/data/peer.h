// Helpers of the data tests: temporary databases and the sqlite3 command-line tool as a peer.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vx::test {

// Runs the sqlite3 CLI on a file and answers its output, trimmed.
inline QString Sqlite3(const QString& db, const QString& sql) {
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), db, sql});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Creates a database file with the given SQL through the sqlite3 CLI.
inline void MakeDatabase(const QString& db, const QString& sql) {
    QFile::remove(db);
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), db});
    p.waitForStarted();
    // One transaction without syncs: the fixture is built in a moment instead of a sync per row.
    p.write("PRAGMA synchronous = OFF;\nBEGIN;\n" + sql.toUtf8() + "\nCOMMIT;\n");
    p.closeWriteChannel();
    p.waitForFinished(60000);
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// Row counts of every table, the schema's names and the engine's own check, read by the sqlite3 tool:
// what a refused statement must leave as it was.
inline QString DatabaseState(const QString& db) {
    const QStringList tables =
        Sqlite3(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList counts;
    for (const QString& t : tables) {
        counts << QStringLiteral("SELECT '%1=' || count(*) FROM \"%1\"").arg(t);
    }
    QString state = counts.isEmpty() ? QString() : Sqlite3(db, counts.join(QStringLiteral(" UNION ALL ")));
    state += QLatin1Char('\n') +
             Sqlite3(db, QStringLiteral("SELECT group_concat(type || ' ' || name || ': ' || ifnull(sql, ''), ';') "
                                        "FROM (SELECT * FROM sqlite_master ORDER BY name)"));
    state += QLatin1Char('\n') + Sqlite3(db, QStringLiteral("PRAGMA integrity_check"));
    return state;
}

}  // namespace vx::test
