// A stored script from elsewhere (a restored backup brings its own SCRIPTS) may read and write the
// books as the program's scripts do, but never reach another file or change the connection's
// settings: each hostile statement is refused in Spanish and the database stays as it was.
#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/script_host.h"
#include "app/core/script_watch.h"
#include "platform/data/peer.h"
#include "support/qt_test_app.h"

#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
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

// A stored script that never ends (a loop, or a recursion that catches its own overflow) brings up the
// stop window; "Detener el script" ends it with a Spanish message, what it wrote before stays as written,
// the database stays whole and the next script runs as usual.
TEST_F(UntrustedScriptTest, AScriptThatNeverEndsIsStoppedFromItsWindow) {
    const char* const bodies[] = {
        "while True do\n    try\n      while True do ;\n    except\n    end;",
        "Again;",
    };
    ScriptStopWindow watch(50);
    script::SetRunWatch(&watch);
    int n = 0;
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        script::TVxScript s;
        ASSERT_TRUE(s.CompileScript(
            QStringLiteral("procedure Again;\nbegin\n  try\n    Again;\n  except\n  end;\n  Again;\nend;\n"
                           "begin\n  Query.SQL.Text := 'INSERT INTO FAMILIAS (ID_FAMILIAS, Nombre) VALUES "
                           "(''BUCLE%1'', ''Bucle'')';\n  Query.ExecSQL;\n  %2\nend.\n")
                .arg(++n)
                .arg(QString::fromUtf8(body)),
            QStringLiteral("bucle.fs")));
        bool pressed = false;
        // Pressed once the window is up: the run keeps asking for the user's answer while it shows.
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (watch.Window() && watch.Window()->isVisible()) {
                EXPECT_EQ(watch.Window()->labelText(),
                          QStringLiteral("Un script está tardando más de lo normal en terminar."));
                watch.Window()->cancel();
                pressed = true;
            }
        });
        press.start(20);
        shown.clear();
        RunScript(s, QString(), QString());
        EXPECT_TRUE(pressed);
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].startsWith(
            QStringLiteral("Error en el script «bucle.fs»: se ha detenido el script antes de que terminara (línea ")))
            << shown[0].toStdString();
        EXPECT_FALSE(watch.Window()->isVisible());
    }
    script::SetRunWatch(nullptr);
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT group_concat(ID_FAMILIAS) FROM FAMILIAS WHERE Nombre = "
                                               "'Bucle' ORDER BY 1")),
              QStringLiteral("BUCLE1,BUCLE2"));
    script::TVxScript next;
    ASSERT_TRUE(next.CompileScript(QStringLiteral("function F: Integer;\nbegin\n  Result := 7;\nend;\n")));
    EXPECT_EQ(RunScript(next, QStringLiteral("F"), QString()).ToInt(), 7);
}

}  // namespace
}  // namespace vx
