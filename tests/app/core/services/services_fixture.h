// Fixtures of the data-module service tests: a database with the delivered schema in a temporary
// folder, opened through our connection, and the sqlite3 CLI as the independent reader.
#pragma once

#include "platform/data/connection.h"
#include "platform/data/peer.h"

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

// One GUI application for the widget tests of this executable.
inline void EnsureApplication() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "app_services_tests";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Never destroyed: torn down among the exit handlers, after Qt's own statics, it crashes.
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
}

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
