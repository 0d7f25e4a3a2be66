// Fixtures of the data-module service tests: a database with the delivered schema in a temporary
// folder, opened through our connection, and the sqlite3 CLI as the independent reader.
#pragma once

#include "platform/data/connection.h"
#include "platform/data/peer.h"

#include "support/qt_test_app.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace vx::test {

inline QString ReadSource(const QString& relative) {
    QFile f(QStringLiteral(VX_SOURCE_DIR "/") + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(f.readAll());
}

inline void EnsureApplication() { test::EnsureQtApplication(); }

class SchemaDatabase : public ::testing::Test {
protected:
    // extraSql runs after the schema, in the same transaction.
    void Build(const QString& extraSql = {}) {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        MakeDatabase(file, ReadSource(QStringLiteral("app/resources/schema.sql")) + extraSql);
        connection.SetDatabase(file);
        connection.Open();
    }
    QString Peer(const QString& sql) { return Sqlite3(file, sql); }

    QTemporaryDir dir;
    QString file;
    vx::Connection connection;
};

}  // namespace vx::test
