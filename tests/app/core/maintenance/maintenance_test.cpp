/*
 * Drives the backup, restore, compact and stock-reset actions of a real main window over a copy of
 * the delivered database in a temporary folder. A test queues the file the chooser will return,
 * fills the list of answers and triggers an action by its name; the message box handler records
 * what was shown and hands back the answers in order. Outcomes are then read through the program's
 * own connection and, where the file itself matters, by test::Sqlite3 or as raw bytes. The
 * recorded messages pile up from one trigger to the next, so a test that triggers again clears
 * them first.
 */
#include "app/core/data_module_main.h"
#include "app/core/delivered_schema.h"
#include "app/core/dialogs.h"
#include "app/core/forms/main_form.h"
#include "app/core/maintenance/database_maintenance.h"
#include "app/core/maintenance/maintenance_actions.h"
#include "platform/data/connection.h"
#include "platform/data/peer.h"
#include "platform/rtl/format.h"
#include "platform/ui/dialog_service.h"

#include "support/qt_test_app.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>

namespace vx {
namespace {

const QString kSuccess = QStringLiteral("Se ha completado el proceso con éxito.");
const QString kSameFile = QStringLiteral("Error: No se puede usar el archivo origen como destino.");
// Compared with startsWith, because the message goes on with the reason of the failure. The
// success, same-file and question texts are compared whole.
const QString kRestoreFailed = QStringLiteral("Error: No ha sido posible restaurar la copia de seguridad.");
const QString kAskRestore = QStringLiteral("¿Está seguro que desea reemplazar la base de datos actual?");
const QString kAskStock1 =
    QStringLiteral("Este proceso inicializa el stock a cero (0) de todos sus productos.Pulse Aceptar para continuar.");
const QString kAskStock2 = QStringLiteral("Este proceso no es reversible. ¿Desea continuar?.");

// One message box as the handler received it. The title is not kept, so no test can check it from
// here.
struct Shown {
    MsgKind kind;
    QString text;
};

// A portable program over a copy of the delivered database, its main window with the maintenance
// actions installed, the file choosers and message boxes answered by the test.
class MaintenanceTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The actions are installed before SetUp builds
    // a main window, where Trigger later looks them up.
    static void SetUpTestSuite() {
        test::EnsureQtApplication();
        InstallMaintenanceActions();
    }

    // Order matters: folders, then the delivered files, then the message box handler, then the
    // data module that opens the database, and the main window last. A failed ASSERT here ends
    // SetUp and the test body is skipped.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env.exeDir = dir.filePath(QStringLiteral("bin"));
        env.homeDir = dir.filePath(QStringLiteral("home"));
        env.busyTimeoutMs = 200;
        ASSERT_TRUE(QDir().mkpath(env.StartUpFolder()));
        ASSERT_TRUE(QDir().mkpath(env.homeDir));
        for (const char* f : {"DB.db", "INFORMES.zip"}) {
            const QString name = QString::fromLatin1(f);
            ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/") + name, env.StartUpFolder() + name)) << f;
            // QFile::copy takes over the permissions of the source, so a read-only delivered file
            // would give a database that cannot be written. Owner read and write alone is also the
            // mode that the backup and the restored file are later expected to have.
            QFile(env.StartUpFolder() + name).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
        // Installed before the data module and the window are built, so that a message they raise
        // reaches this handler too. It records the box first, then takes a picture if one is
        // wanted, then chooses the result.
        previous = SetMessageBoxHandler([this](MsgKind kind, const QString& title, const QString& text) {
            shown.push_back({kind, text});
            // The counter moves only while a picture name is set. With pictureSkip = 1 the first
            // box finds 1, which is not <= 0, and lowers it to 0; the second box finds 0 and is
            // pictured. KeepPicture then empties the name, so later boxes are left alone.
            if (!pictureName.isEmpty() && pictureSkip-- <= 0) {
                KeepPicture(vxMessagePicture(kind, title, text));
            }
            // Plain messages and errors get mrOk and take nothing from the answers, so a test
            // lists answers for its questions only.
            if (kind != MsgKind::Confirmation && kind != MsgKind::Question) {
                return static_cast<int>(mrOk);
            }
            // A question the test did not foresee is answered No, so a missing answer cannot let a
            // replacement or a reset go ahead.
            if (answers.empty()) {
                return static_cast<int>(mrNo);
            }
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        // Whatever was shown while starting is dropped here and again after the window is built,
        // because the tests compare the whole list of messages with what their own trigger should
        // show.
        shown.clear();
        main = std::make_unique<TMainForm>();
        shown.clear();
        live = dm->sPath + QStringLiteral("DB.db");
        // The tests count on these being the only products: 3 rows with a stock sum of 40 - 3 +
        // 2.5 = 39.5. A negative and a fractional value are included so that a copy that rounds or
        // clips would be noticed.
        Exec(
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) VALUES ('P1', 'Tornillo', 40), "
            "('P2', 'Tuerca', -3), ('P3', 'Arandela', 2.5)");
    }
    // The window goes before the data module it was built on. The handler is put back last: it
    // holds a pointer to this fixture, which must not be called after the test, yet it still
    // serves boxes shown while the two are destroyed.
    void TearDown() override {
        main.reset();
        dm.reset();
        SetMessageBoxHandler(previous);
    }

    // Runs on the program's own connection, so it takes part in a transaction that a test has
    // opened there.
    void Exec(const char* sql) { dm->Connection.ExecSQL(QString::fromUtf8(sql)); }
    // Reads on the same connection as Exec and therefore also sees changes not yet committed.
    // test::Sqlite3 is used instead when the question is what the file holds.
    QString Scalar(const QString& sql) { return dm->Connection.ExecSQLScalar(sql).toString(); }
    // The ASSERT returns from this helper only: if the action is not found, the test is marked as
    // failed but its remaining lines still run.
    void Trigger(const char* action) {
        QAction* a = main->findChild<QAction*>(QString::fromLatin1(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    QStringList Texts() const {
        QStringList t;
        for (const Shown& s : shown) {
            t << s.text;
        }
        return t;
    }
    // The message box as the user sees it, beside the test's output when VX_SCREENSHOT_DIR names a folder.
    void KeepPicture(const QPixmap& picture) {
        // Checked even when no folder is set, so that drawing the message box is tested in every
        // run and not only when pictures are wanted.
        EXPECT_GT(picture.width(), 200);
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(folder).filePath(pictureName + QStringLiteral(".png"))));
        }
        // One name gives one picture. A loop that wants a picture in each pass has to set the name
        // again.
        pictureName.clear();
    }
    // Lists files in the same folder whose name is the given one plus a dot and more: for DB.db it
    // would find DB.db.tmp, but neither DB.db itself nor DB.db-journal. An empty list means that
    // no working copy of that form was left behind.
    QStringList LeftoversBeside(const QString& file) const {
        return QDir(QFileInfo(file).absolutePath())
            .entryList({QFileInfo(file).fileName() + QStringLiteral(".*")}, QDir::Files);
    }

    // Declared first and so destroyed last: the folder is removed after the members that use files
    // in it are gone.
    QTemporaryDir dir;
    StartupEnvironment env;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TMainForm> main;
    QString live;
    ui::ScriptedDialogService files;
    // Holds a reference to the scripted service above, so it must stay declared after it: it is
    // then destroyed first, while the service still exists.
    ui::ScopedDialogService filesInstalled{files};
    std::vector<Shown> shown;
    // Taken from the front, one for each question or confirmation. Loops assign the whole list
    // anew, which also drops answers left over from the pass before.
    std::deque<int> answers;
    QString pictureName;
    int pictureSkip = 0;
    MessageBoxHandler previous;
};

// The proposed name is day, month and year with leading zeros, so 5 March 2019 gives
// 05-03-2019.db. The target gets .db only if the last part of the path has no dot at all.
TEST(MaintenanceNames, ProposedBackupNameAndExtension) {
    EXPECT_EQ(vxBackupFileName(QDate(2019, 3, 5)), QStringLiteral("05-03-2019.db"));
    EXPECT_EQ(vxBackupFileName(QDate(2026, 12, 31)), QStringLiteral("31-12-2026.db"));
    const std::vector<std::pair<QString, QString>> cases = {
        {"/home/ana/copia", "/home/ana/copia.db"},
        {"/home/ana/copia.db", "/home/ana/copia.db"},
        {"/home/ana/copia.bak", "/home/ana/copia.bak"},  // any dot: as typed
        {"/home/ana/copia.", "/home/ana/copia."},
        {"/home/ana/copias.2019/lunes", "/home/ana/copias.2019/lunes.db"},  // the folder's dot does not count
    };
    for (const auto& [chosen, target] : cases) {
        EXPECT_EQ(vxBackupTarget(chosen), target) << chosen.toStdString();
    }
}

TEST_F(MaintenanceTest, BackupThenChangeThenRestoreGivesTheBackedUpData) {
    // Fixes the date of the program, since the chooser is expected to propose a name made from it.
    const rtl::ScopedClock clock(rtl::EncodeDate(2019, 3, 5));
    const QString chosen = dir.filePath(QStringLiteral("copia"));  // typed without a dot
    files.QueueFileName(chosen);
    // With this mask a file created in the usual way would end up readable by everyone (0666
    // becomes 0644), so the permission check below can tell whether the backup was narrowed. The
    // mask belongs to the whole process and is put back afterwards.
    const mode_t mask = ::umask(022);
    Trigger("ActionBackup");
    EXPECT_EQ(Texts(), QStringList{kSuccess});
    ASSERT_EQ(files.Calls().size(), 1u);
    EXPECT_EQ(files.Calls()[0].Kind, ui::ScriptedDialogService::CallKind::SaveFile);
    EXPECT_EQ(files.Calls()[0].Text, QStringLiteral("Crear copia de seguridad"));
    EXPECT_EQ(files.Calls()[0].Path, QStringLiteral("05-03-2019.db"));
    EXPECT_EQ(files.Calls()[0].Filter, QStringLiteral("Archivos DB (.db) (*.db)"));
    const QString backup = chosen + QStringLiteral(".db");
    EXPECT_EQ(test::Sqlite3(backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(LeftoversBeside(backup).isEmpty()) << LeftoversBeside(backup).join(' ').toStdString();
    // As private as the database it copies, although the umask lets others read new files.
    ::umask(mask);
    // Qt reports the rights of the owner twice when the owner is the current user, as Owner and as
    // User. The four flags together therefore mean mode 0600.
    EXPECT_EQ(QFile::permissions(backup), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_TRUE(dm->Connection.Connected());  // the backup leaves the connection open

    // One update, one delete and one insert: the restore has to undo all three kinds of change to
    // give the list expected at the end.
    Exec("UPDATE PRODUCTOS SET Stock = 99 WHERE ID_PRODUCTOS = 'P1'");
    Exec("DELETE FROM PRODUCTOS WHERE ID_PRODUCTOS = 'P2'");
    Exec("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) VALUES ('P9', 'Nuevo', 1)");

    // The question offers Yes, No and Cancel; only Yes replaces the database.
    for (const int answer : {int(mrCancel), int(mrNo)}) {
        shown.clear();
        files.QueueFileName(backup);
        answers = {answer};
        Trigger("ActionRestaurar");
        EXPECT_EQ(Texts(), QStringList{kAskRestore});
        // P9 was added after the backup, so finding it proves that the changed database is still
        // in place.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS WHERE ID_PRODUCTOS = 'P9'")),
                  QStringLiteral("1"));
    }
    shown.clear();
    files.QueueFileName(backup);
    answers = {mrYes};
    pictureName = QStringLiteral("restaurar-pregunta");
    Trigger("ActionRestaurar");
    EXPECT_EQ(Texts(), (QStringList{kAskRestore, kSuccess}));
    EXPECT_EQ(shown[0].kind, MsgKind::Question);
    EXPECT_EQ(files.Calls().back().Kind, ui::ScriptedDialogService::CallKind::OpenFile);
    EXPECT_EQ(files.Calls().back().Text, QStringLiteral("Restaurar copia de seguridad"));
    EXPECT_EQ(files.Calls().back().Filter, QStringLiteral("Archivos DB (.db) (*.db)"));

    // Connected again over the restored data, the configuration and the lookups open.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(ID_PRODUCTOS || '=' || Stock, ';') FROM "
                                    "(SELECT * FROM PRODUCTOS ORDER BY ID_PRODUCTOS)")),
              QStringLiteral("P1=40.0;P2=-3.0;P3=2.5"));
    EXPECT_TRUE(dm->QueryConfiguracion.Active());
    EXPECT_TRUE(dm->QueryProductos.Active());
    // P2 is back and P9 is gone, so a count of 3 alone would not tell the two states apart; the
    // list of ids and stocks above does.
    EXPECT_EQ(dm->QueryProductos.RecordCount(), 3);
    EXPECT_TRUE(LeftoversBeside(live).isEmpty()) << LeftoversBeside(live).join(' ').toStdString();
    EXPECT_EQ(QFile::permissions(live), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    // The restored file is ours to write, and the backup was not touched by the restore.
    Exec("UPDATE PRODUCTOS SET Stock = 7 WHERE ID_PRODUCTOS = 'P3'");
    // The write to P3 went to the current database. The backup still showing 2.5 proves that the
    // two are separate files.
    EXPECT_EQ(test::Sqlite3(backup, QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = 'P3'")),
              QStringLiteral("2.5"));
}

// The changes pending on the connection must not reach the backup. If they did, the last query
// would give 4 rows and 3 * 1000 + 5 = 3005 instead of 3 and 39.5.
TEST_F(MaintenanceTest, BackupTakenDuringAnOpenTransactionHoldsTheCommittedData) {
    const QString backup = dir.filePath(QStringLiteral("durante.db"));
    QFile old(backup);  // an earlier file of that name is replaced
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("anterior");
    old.close();
    dm->Connection.StartTransaction();
    Exec("UPDATE PRODUCTOS SET Stock = 1000");
    Exec("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) VALUES ('P4', 'A medias', 5)");
    files.QueueFileName(backup);
    Trigger("ActionBackup");
    dm->Connection.Rollback();
    EXPECT_EQ(Texts(), QStringList{kSuccess});
    EXPECT_EQ(test::Sqlite3(backup, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(test::Sqlite3(backup, QStringLiteral("SELECT count(*), sum(Stock) FROM PRODUCTOS")),
              QStringLiteral("3|39.5"));
}

TEST_F(MaintenanceTest, BackupOntoTheLiveFileOrAnUnwritableFolderIsRefused) {
    files.QueueFileName(live);
    Trigger("ActionBackup");
    EXPECT_EQ(Texts(), QStringList{kSameFile});

    // The folder does not exist, so the file cannot be created. The message has to be an error,
    // and its text is checked only at the start because a reason may follow.
    shown.clear();
    files.QueueFileName(dir.filePath(QStringLiteral("no-existe/copia.db")));
    Trigger("ActionBackup");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Error: No ha sido posible crear la copia de seguridad.")))
        << shown[0].text.toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("3"));

    shown.clear();
    Trigger("ActionBackup");  // cancelled chooser: nothing happens
    EXPECT_TRUE(shown.empty());
}

TEST_F(MaintenanceTest, RestoreRefusesWhatIsNotABackupOfThisProgramAndKeepsTheCurrentData) {
    const QString text = dir.filePath(QStringLiteral("texto.db"));
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    // About 11 KB of text, far longer than the 100-byte header of an SQLite file, so it is the
    // content and not the length that gives it away.
    t.write(QByteArray("Esto no es una base de datos, sino una nota cualquiera.\n").repeated(200));
    t.close();
    const QString empty = dir.filePath(QStringLiteral("vacio.db"));
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    const QString foreign = dir.filePath(QStringLiteral("ajena.db"));
    // A valid SQLite file with a table of the right name but without the rest of the program's
    // tables: opening it and finding PRODUCTOS must not be enough.
    test::MakeDatabase(foreign, QStringLiteral("CREATE TABLE PRODUCTOS (ID_PRODUCTOS TEXT, Stock REAL);"
                                               "INSERT INTO PRODUCTOS VALUES ('X', 1);"));
    const QString cut = dir.filePath(QStringLiteral("cortada.db"));
    {
        // The first half of the real database: its header is intact but pages are missing. The
        // enclosing block closes both files, which writes out the buffered data before the restore
        // reads it.
        QFile whole(live);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile half(cut);
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write(whole.read(whole.size() / 2));
    }
    // The bytes of the current database before the refusals. Comparing the whole file catches
    // changes that a row count would miss.
    const QByteArray before = [&] {
        QFile f(live);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    for (const QString& source : {text, empty, foreign, cut, dir.filePath(QStringLiteral("falta.db"))}) {
        SCOPED_TRACE(source.toStdString());
        shown.clear();
        files.QueueFileName(source);
        answers = {mrYes};
        pictureName = QStringLiteral("restaurar-rechazo");
        pictureSkip = 1;  // the picture of the refusal, after the question
        Trigger("ActionRestaurar");
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].kind, MsgKind::Error);
        EXPECT_TRUE(shown[1].text.startsWith(kRestoreFailed)) << shown[1].text.toStdString();
        // The current database is the same file, still connected and usable.
        QFile f(live);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        EXPECT_TRUE(dm->Connection.Connected());
        EXPECT_TRUE(dm->QueryConfiguracion.Active());
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("3"));
        EXPECT_TRUE(LeftoversBeside(live).isEmpty()) << LeftoversBeside(live).join(' ').toStdString();
    }
    // After five refusals the connection must still be able to write, not only to read.
    Exec("UPDATE PRODUCTOS SET Stock = 1 WHERE ID_PRODUCTOS = 'P1'");
}

// A copy of this program's database that was changed afterwards: code that would run by itself on the
// program's writes, a version no program wrote, a table missing or turned into a view. None replaces the
// current database, and nothing in it runs.
TEST_F(MaintenanceTest, RestoreRefusesABackupThatWouldRunCodeOrCannotBeUsedAndKeepsTheCurrentData) {
    struct Case {
        const char* name;
        const char* change;  // run by sqlite3 on a backup of the live database
        const char* reason;  // what the refusal names
    };
    // Each change spoils one thing. The renamed table is the subtle case: the view PRODUCTOS
    // answers the same SELECT as the table did, so the check has to look at the kind of object and
    // not just at its name. The quotes around Stock tie the match to the column as the message
    // names it.
    const Case cases[] = {
        {"disparador.db",
         "CREATE TRIGGER borrar AFTER INSERT ON INGRESOS BEGIN DELETE FROM CLIENTES; DELETE FROM PRODUCTOS; END;",
         "borrar"},
        {"disparador-vista.db",
         "CREATE VIEW V AS SELECT * FROM PRODUCTOS;"
         "CREATE TRIGGER cambiar INSTEAD OF UPDATE ON V BEGIN UPDATE PRODUCTOS SET Stock = 0; END;",
         "cambiar"},
        {"version-negativa.db", "UPDATE CONFIGURACION SET DBVersion = -1;", "-1"},
        {"version-texto.db", "UPDATE CONFIGURACION SET DBVersion = 'seis';", "seis"},
        {"sin-clientes.db", "DROP TABLE CLIENTES;", "CLIENTES"},
        {"sin-stock.db", "ALTER TABLE PRODUCTOS DROP COLUMN Stock;", "«Stock»"},
        {"vista-productos.db", "ALTER TABLE PRODUCTOS RENAME TO P2; CREATE VIEW PRODUCTOS AS SELECT * FROM P2;",
         "PRODUCTOS"},
    };
    const QByteArray before = [&] {
        QFile f(live);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        // Every case starts from a fresh backup, so the change under test is its only difference.
        // The direct call shows no chooser and adds no message.
        vxBackupDatabase(dm->Connection, file);
        test::Sqlite3(file, QString::fromUtf8(c.change));
        shown.clear();
        files.QueueFileName(file);
        answers = {mrYes};
        Trigger("ActionRestaurar");
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].kind, MsgKind::Error);
        EXPECT_TRUE(shown[1].text.startsWith(kRestoreFailed)) << shown[1].text.toStdString();
        EXPECT_TRUE(shown[1].text.contains(QString::fromUtf8(c.reason))) << shown[1].text.toStdString();
        QFile f(live);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        EXPECT_TRUE(dm->Connection.Connected());
        // Read from the file rather than through the program, to show that no trigger came in with
        // the refused copy.
        EXPECT_EQ(test::Sqlite3(live, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'")),
                  QStringLiteral("0"));
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("3"));
        EXPECT_TRUE(LeftoversBeside(live).isEmpty()) << LeftoversBeside(live).join(' ').toStdString();
    }
    // An untouched backup of the same database is restored as before.
    const QString plain = dir.filePath(QStringLiteral("buena.db"));
    // The backup is taken before the rows are deleted, so the three products found at the end can
    // only come from it.
    vxBackupDatabase(dm->Connection, plain);
    Exec("DELETE FROM PRODUCTOS");
    shown.clear();
    files.QueueFileName(plain);
    answers = {mrYes};
    Trigger("ActionRestaurar");
    EXPECT_EQ(Texts(), (QStringList{kAskRestore, kSuccess}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("3"));
}

TEST_F(MaintenanceTest, RestoreOfTheLiveFileOrWithoutYesDoesNothing) {
    // No answer is queued and none is needed: the same-file message is the only box, so the
    // refusal comes before the question.
    files.QueueFileName(live);
    Trigger("ActionRestaurar");
    EXPECT_EQ(Texts(), QStringList{kSameFile});

    const QString backup = dir.filePath(QStringLiteral("otra.db"));
    vxBackupDatabase(dm->Connection, backup);
    // Makes the two databases differ: the backup has three products and the current one none, so a
    // count of 0 proves that nothing was replaced.
    Exec("DELETE FROM PRODUCTOS");
    for (int answer : {int(mrNo), int(mrCancel)}) {
        shown.clear();
        files.QueueFileName(backup);
        answers = {answer};
        Trigger("ActionRestaurar");
        EXPECT_EQ(Texts(), QStringList{kAskRestore});
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("0"));
    }
}

TEST_F(MaintenanceTest, RestoringABackupFromBeforeAMigrationBringsItUpToDate) {
    const QString older = dir.filePath(QStringLiteral("version2.db"));
    test::MakeDatabase(older,
                       test::Version2Sql() + QStringLiteral("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) "
                                                            "VALUES ('V2', 'Antiguo', 12);"));
    // Makes sure the test starts from version 2; otherwise reaching version 6 below would prove
    // nothing about the migrations.
    ASSERT_EQ(test::Sqlite3(older, QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("2"));
    files.QueueFileName(older);
    answers = {mrYes};
    Trigger("ActionRestaurar");
    EXPECT_EQ(Texts(), (QStringList{kAskRestore, kSuccess}));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("6"));
    EXPECT_TRUE(dm->Connection.ColumnExists(QStringLiteral("INGRESOS"), QStringLiteral("NombreComercial")));
    EXPECT_TRUE(dm->Connection.TableExists(QStringLiteral("MAILINGS")));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(ID_PRODUCTOS) FROM PRODUCTOS")), QStringLiteral("V2"));
    // The open query must know the column too, not just the table on disk.
    EXPECT_NE(dm->QueryConfiguracion.FindField(QStringLiteral("UpdateBlobs")), nullptr);
}

// A copy that passes every check but cannot be brought up to this version (an index holds the name of a
// table a later version creates): the current database stays byte for byte, and the user is told why.
TEST_F(MaintenanceTest, RestoreWhoseMigrationFailsKeepsTheCurrentDatabaseWhole) {
    const QString file = dir.filePath(QStringLiteral("indice-mailings.db"));
    vxBackupDatabase(dm->Connection, file);
    // SQLite keeps tables and indexes in one set of names, so CREATE TABLE MAILINGS fails while
    // this index exists. DBVersion 4 makes the program attempt the migration, and the emptied
    // PRODUCTOS would show if this copy ever took the place of the current database.
    test::Sqlite3(file, QStringLiteral("DROP TABLE MAILINGS; CREATE INDEX MAILINGS ON PRODUCTOS (Nombre);"
                                       "DELETE FROM PRODUCTOS; UPDATE CONFIGURACION SET DBVersion = 4;"));
    // The copy has to pass the check, so that the failure comes later, while migrating, and not
    // from the refusals tested above.
    ASSERT_TRUE(vxCheckProgramDatabase(file).isEmpty()) << vxCheckProgramDatabase(file).toStdString();
    // Added after the copy was made, so P4 exists only in the current database and must survive
    // the failed restore.
    Exec("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) VALUES ('P4', 'Clavo', 7)");
    dm->QueryProductos.Close();
    dm->QueryProductos.Open();
    const QByteArray before = [&] {
        QFile f(live);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    files.QueueFileName(file);
    answers = {mrYes};
    Trigger("ActionRestaurar");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, MsgKind::Error);
    EXPECT_TRUE(shown[1].text.startsWith(kRestoreFailed)) << shown[1].text.toStdString();
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("la base de datos actual sigue como estaba")))
        << shown[1].text.toStdString();
    QFile f(live);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(dm->Connection.Connected());
    // The connection has to be back on the current file, not on a working copy used for the
    // attempt.
    EXPECT_EQ(dm->Connection.Database(), live);
    EXPECT_TRUE(dm->QueryConfiguracion.Active());
    EXPECT_TRUE(dm->QueryProductos.Active());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(ID_PRODUCTOS) FROM PRODUCTOS")),
              QStringLiteral("P1,P2,P3,P4"));
    EXPECT_EQ(test::Sqlite3(live, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'MAILINGS' AND "
                                                 "type = 'table'")),
              QStringLiteral("1"));
    EXPECT_TRUE(LeftoversBeside(live).isEmpty()) << LeftoversBeside(live).join(' ').toStdString();
    // The program goes on writing to its own database.
    Exec("UPDATE PRODUCTOS SET Stock = 8 WHERE ID_PRODUCTOS = 'P4'");
    // Read by another program from the path itself. A connection still attached to a file that had
    // been replaced would accept the update, but it would not show up here.
    EXPECT_EQ(test::Sqlite3(live, QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = 'P4'")),
              QStringLiteral("8.0"));
}

TEST_F(MaintenanceTest, CompactKeepsEveryRowAndGathersStatistics) {
    // Room to reclaim: many rows written and most taken away again.
    dm->Connection.StartTransaction();
    // Some 400 KB of names in one transaction, which spares a commit to disk for each row. The
    // delete that follows leaves T7 alone of the 2000, so there are free pages to give back and
    // still one row among them to keep.
    for (int i = 0; i < 2000; ++i) {
        dm->Connection.ExecSQL(QStringLiteral("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre, Stock) VALUES (?1, ?2, 1)"),
                               {QStringLiteral("T%1").arg(i), QString(200, QLatin1Char('x'))});
    }
    dm->Connection.Commit();
    Exec("DELETE FROM PRODUCTOS WHERE ID_PRODUCTOS LIKE 'T%' AND ID_PRODUCTOS <> 'T7'");
    auto counts = [&] {
        QStringList c;
        for (const QString& table : dm->Connection.TableNames(false)) {
            // SQLite's own tables are left out because compacting fills the statistics table,
            // which would make the lists before and after differ.
            if (!table.startsWith(QLatin1String("sqlite_"))) {
                c << table + QLatin1Char('=') + Scalar(QStringLiteral("SELECT count(*) FROM [%1]").arg(table));
            }
        }
        return c;
    };
    const QStringList before = counts();
    const QString dump = test::Sqlite3(live, QStringLiteral(".dump PRODUCTOS"));
    const qint64 sizeBefore = QFileInfo(live).size();

    // With a list open in a tab nothing is done.
    main->TabControlContainer->addTab(new QWidget, QStringLiteral("Productos"));
    Trigger("ActionCompactar");
    EXPECT_EQ(Texts(), QStringList{QStringLiteral("Debe cerrar todas las ventanas antes de proceder.")});
    EXPECT_EQ(QFileInfo(live).size(), sizeBefore);
    // Deleting the page also takes its tab out of the control, so the second attempt finds no
    // window open.
    delete main->TabControlContainer->widget(0);

    shown.clear();
    Trigger("ActionCompactar");
    EXPECT_EQ(Texts(), QStringList{kSuccess});
    EXPECT_LT(QFileInfo(live).size(), sizeBefore);
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(test::Sqlite3(live, QStringLiteral(".dump PRODUCTOS")), dump);
    // SQLite fills sqlite_stat1 when it analyses a database, so rows here show that the statistics
    // were gathered and not only the space reclaimed.
    EXPECT_NE(Scalar(QStringLiteral("SELECT count(*) FROM sqlite_stat1")), QStringLiteral("0"));
    EXPECT_EQ(test::Sqlite3(live, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_TRUE(dm->QueryConfiguracion.Active());
    EXPECT_TRUE(dm->QueryProductos.Active());
}

TEST_F(MaintenanceTest, CompactFailureIsToldAndTheQueriesOpenAgain) {
    // VACUUM cannot finish while another program holds a read lock on the file.
    Connection peer;
    peer.SetDatabase(live);
    peer.Open();
    peer.StartTransaction();
    // The read inside the transaction is what takes the lock, and it is held until the rollback.
    // Starting the transaction alone may not lock the file.
    peer.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS"));
    // Without waiting for the lock the action fails at once and the test does not stall.
    dm->Connection.SetBusyTimeout(0);
    Trigger("ActionCompactar");
    peer.Rollback();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MsgKind::Error);
    EXPECT_TRUE(shown[0].text.startsWith(QStringLiteral("Se ha producido un error al compactar la base de datos.")))
        << shown[0].text.toStdString();
    EXPECT_TRUE(dm->Connection.Connected());
    EXPECT_TRUE(dm->QueryConfiguracion.Active());
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM PRODUCTOS")), QStringLiteral("3"));
}

TEST_F(MaintenanceTest, StockResetAsksTwiceAndOnlyYesTwiceSetsEveryStockToZero) {
    // The order of the cases counts: the first two must leave the stocks as they were, and the
    // third changes them for good, so it has to stay last.
    struct Case {
        std::deque<int> answers;
        QStringList asked;
        QString stock;
    };
    const std::vector<Case> cases = {
        {{mrNo}, {kAskStock1}, QStringLiteral("-3.0;2.5;40.0")},
        {{mrYes, mrNo}, {kAskStock1, kAskStock2}, QStringLiteral("-3.0;2.5;40.0")},
        {{mrYes, mrYes}, {kAskStock1, kAskStock2}, QStringLiteral("0.0;0.0;0.0")},
    };
    for (const Case& c : cases) {
        shown.clear();
        answers = c.answers;
        // Set in each pass because taking the picture clears it. The first question is pictured,
        // and later passes write over the same file.
        pictureName = QStringLiteral("stock-pregunta");
        Trigger("ActionInicializarStock");
        EXPECT_EQ(Texts(), c.asked);  // no message after the reset
        for (const Shown& s : shown) {
            EXPECT_EQ(s.kind, MsgKind::Confirmation);
        }
        // Sorted by stock, so the expected text does not depend on the order of the rows: -3, 2.5
        // and 40 before the reset, three zeros after it.
        EXPECT_EQ(
            Scalar(QStringLiteral("SELECT group_concat(Stock, ';') FROM (SELECT Stock FROM PRODUCTOS ORDER BY Stock)")),
            c.stock);
    }
}

}  // namespace
}  // namespace vx
