// What the start-up tests share: the delivered schema, whole or taken back to the state before a migration
// step, ZIP files of templates, and a start-up folder with the messages the program shows.
#pragma once

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vx::test {

inline QString SourceFile(const QString& relative) {
    QFile f(QStringLiteral(VX_SOURCE_DIR "/") + relative);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(f.readAll());
}

inline const QStringList kDocumentTables = {
    QStringLiteral("PRESUPUESTOS"), QStringLiteral("INGRESOS"),       QStringLiteral("INGRESOS_PROGRAMADOS"),
    QStringLiteral("GASTOS"),       QStringLiteral("ALBARANES"),      QStringLiteral("ALBARANES_COMPRA"),
    QStringLiteral("PEDIDOS"),      QStringLiteral("PEDIDOS_COMPRA"), QStringLiteral("TPV")};

// The delivered schema taken back to the state before migration step 2.
inline QString Version2Sql() {
    QString sql = SourceFile(QStringLiteral("app/resources/schema.sql")) +
                  SourceFile(QStringLiteral("app/resources/seed_base.sql")) +
                  SourceFile(QStringLiteral("app/resources/seed_reference.sql"));
    for (const QString& t : kDocumentTables) {
        sql += QStringLiteral("ALTER TABLE [%1] DROP COLUMN [NombreComercial];\n").arg(t);
    }
    sql += QStringLiteral(
        "ALTER TABLE CONFIGURACION DROP COLUMN RGPD;\n"
        "ALTER TABLE CONFIGURACION DROP COLUMN UpdateBlobs;\n"
        "DROP TABLE MAILINGS;\n"
        "UPDATE CONFIGURACION SET DBVersion = 2;\n");
    return sql;
}

// A ZIP file of the given entries (name, text, name, text …), written by python3.
inline void MakeZip(const QString& path, const QStringList& namesAndTexts) {
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile\n"
                                    "a = sys.argv[1:]\n"
                                    "with zipfile.ZipFile(a[0], 'w') as z:\n"
                                    "    for n, t in zip(a[1::2], a[2::2]):\n"
                                    "        z.writestr(n, t)\n"),
                     path};
    args += namesAndTexts;
    QProcess p;
    p.start(QStringLiteral("python3"), args);
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// A portable start-up folder beside a made-up executable, a home folder, and the messages the program
// shows, captured instead of shown.
class StartupFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env.exeDir = dir.filePath(QStringLiteral("bin"));
        env.homeDir = dir.filePath(QStringLiteral("home"));
        data = env.exeDir + QStringLiteral("/StartUp/");
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(QDir().mkpath(env.homeDir));
        db = data + QStringLiteral("DB.db");
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return mrOk;
        });
    }
    void TearDown() override { SetMessageBoxHandler(previous); }

    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    QString db;
    QStringList messages;
    MessageBoxHandler previous;
};

}  // namespace vx::test
