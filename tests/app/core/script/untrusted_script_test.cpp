// A stored script from elsewhere (a restored backup brings its own SCRIPTS) may read and write the
// books as the program's scripts do, but never reach another file or change the connection's
// settings: each hostile statement is refused in Spanish and the database stays as it was.
#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/script_host.h"
#include "platform/data/peer.h"
#include "support/qt_test_app.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx {
namespace {

class UntrustedScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::EnsureQtApplication();
        ASSERT_TRUE(dir.isValid());
        data = test::MakeDeliveredDataFolder(dir, env);
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            shown << text;
            return mrOk;
        });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        db = data + QStringLiteral("DB.db");
        test::MakeDatabase(dir.filePath(QStringLiteral("ajena.db")),
                           QStringLiteral("CREATE TABLE X (a); INSERT INTO X VALUES (1);"));
    }
    void TearDown() override {
        dm.reset();
        SetMessageBoxHandler(previous);
    }

    // Runs the main block of a script that executes sql through a query it creates, and through the
    // module's general query; answers what the user was shown.
    QStringList Run(const QString& sql) {
        shown.clear();
        QString quoted = sql;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        script::TVxScript s;
        EXPECT_TRUE(s.CompileScript(QStringLiteral("var q: TFDQuery;\nbegin\n  q := TFDQuery.Create(nil);\n"
                                                   "  q.SQL.Text := '%1';\n  q.ExecSQL;\nend.\n")
                                        .arg(quoted)));
        RunScript(s, QString(), QString());
        script::TVxScript t;
        EXPECT_TRUE(
            t.CompileScript(QStringLiteral("begin\n  Query.SQL.Text := '%1';\n  Query.ExecSQL;\nend.\n").arg(quoted)));
        RunScript(t, QString(), QString());
        return shown;
    }

    QTemporaryDir dir;
    StartupEnvironment env;
    QString data, db;
    std::unique_ptr<TDataModuleMain> dm;
    QStringList shown;
    MessageBoxHandler previous;
};

TEST_F(UntrustedScriptTest, AStoredScriptCannotReachOtherFilesNorChangeTheConnection) {
    const QString other = dir.filePath(QStringLiteral("ajena.db"));
    const QString copy = dir.filePath(QStringLiteral("copia.db"));
    struct Case {
        QString sql;
        const char* says;
    };
    const Case cases[] = {
        {QStringLiteral("ATTACH '%1' AS o").arg(other), "No se permite «ATTACH»"},
        {QStringLiteral("ATTACH '%1' AS o").arg(db), "No se permite «ATTACH»"},
        {QStringLiteral("VACUUM INTO '%1'").arg(copy), "No se permite «ATTACH» (o «VACUUM INTO»)"},
        {QStringLiteral("DETACH o"), "No se permite «DETACH»"},
        {QStringLiteral("SELECT load_extension('libc.so.6')"), "No se permite «load_extension»"},
        {QStringLiteral("PRAGMA query_only = 1"), "No se permite «PRAGMA query_only»"},
        {QStringLiteral("PRAGMA writable_schema = 1"), "No se permite «PRAGMA writable_schema»"},
        {QStringLiteral("PRAGMA journal_mode = OFF"), "No se permite «PRAGMA journal_mode»"},
        {QStringLiteral("PRAGMA synchronous = OFF"), "No se permite «PRAGMA synchronous»"},
        {QStringLiteral("PRAGMA user_version = 1"), "No se permite «PRAGMA user_version»"},
    };
    const QString before = test::DatabaseState(db);
    for (const Case& c : cases) {
        const QStringList messages = Run(c.sql);
        ASSERT_EQ(messages.size(), 2) << c.sql.toStdString();
        for (const QString& m : messages) {
            EXPECT_TRUE(m.startsWith(QStringLiteral("Error en el script: "))) << m.toStdString();
            EXPECT_TRUE(m.contains(QString::fromUtf8(c.says))) << c.sql.toStdString() << ": " << m.toStdString();
        }
        EXPECT_FALSE(dm->Connection.InTransaction()) << c.sql.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(test::DatabaseState(db), before);
    EXPECT_EQ(test::Sqlite3(other, QStringLiteral("SELECT count(*) FROM X")), QStringLiteral("1"));
    EXPECT_EQ(dm->Connection.ExecSQLScalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);

    // What the delivered scripts do with the books still works: writing rows, reading the schema.
    EXPECT_TRUE(Run(QStringLiteral("UPDATE PRODUCTOS SET Stock = COALESCE(Stock, 0) + 1")).isEmpty());
    EXPECT_TRUE(Run(QStringLiteral("SELECT * FROM pragma_table_info('CLIENTES')")).isEmpty());
}

}  // namespace
}  // namespace vx
