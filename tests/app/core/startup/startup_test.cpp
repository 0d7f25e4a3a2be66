// Start-up as a user meets it: the per-user data folder filled from the delivered files, and what the
// program says about a database it cannot use, without changing a byte of it.
#include "app/core/data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/form_splash.h"
#include "app/core/forms/main_form.h"
#include "platform/data/connection.h"
#include "platform/data/peer.h"
#include "support/qt_test_app.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QPixmap>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace vx {
namespace {

// A file that cannot be opened gives an empty array, not a test failure, so two missing files
// would compare as equal. The checks on the user's database therefore use it where a copy or a
// start has just put the file in place.
QByteArray FileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper: the
// test is marked as failed but its body goes on. Truncate replaces the old content whole, so
// nothing of a longer earlier file is left at the end.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives each test its own temporary tree and a StartupEnvironment that points into it. A test
// starts the program by building a TDataModuleMain from env, then looks at the folders and at the
// messages recorded meanwhile.
class StartupTest : public ::testing::Test {
protected:
    // Qt needs the application object before the first widget or QPixmap is made.
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env.exeDir = dir.filePath(QStringLiteral("bin"));
        env.homeDir = dir.filePath(QStringLiteral("home"));
        env.dataHome = dir.filePath(QStringLiteral("xdg-data"));
        env.cacheHome = dir.filePath(QStringLiteral("xdg-cache"));
        // Sandboxed use is the default here, which puts the data in the per-user folder. The
        // portable case turns it off to work in StartUpFolder() instead.
        env.sandboxed = true;
        env.busyTimeoutMs = 0;  // a lock is reported at once, not after the user's ten seconds
        // The folder must be there before the copies below, because QFile::copy makes no folders.
        // File names are appended straight to StartUpFolder(), so its path has to end with a
        // slash.
        ASSERT_TRUE(QDir().mkpath(env.StartUpFolder()));
        ASSERT_TRUE(QDir().mkpath(env.homeDir));
        for (const char* f : {"DB.db", "INFORMES.zip"}) {
            const QString name = QString::fromLatin1(f);
            ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/") + name, env.StartUpFolder() + name)) << f;
        }
        // A short known text, so that the first delivered help file can later be told from a newer
        // one.
        WriteFile(env.StartUpFolder() + QStringLiteral("Ayuda.pdf"), "%PDF-1.4 ayuda");
        // Records each message and its picture and answers OK at once, so no modal box waits for a
        // user. The handler that was set before is kept for TearDown.
        previous = SetMessageBoxHandler([this](MsgKind kind, const QString& title, const QString& text) {
            messages << text;
            pictures << vxMessagePicture(kind, title, text);
            return mrOk;
        });
    }
    // The recording handler captures this fixture, so it must not stay set once the fixture is
    // gone.
    void TearDown() override { SetMessageBoxHandler(previous); }

    QString UserDb() const { return env.DataFolder() + QStringLiteral("DB.db"); }
    QString Peer(const QString& sql) { return test::Sqlite3(UserDb(), sql); }
    // Keeps the last message box as a picture beside the test's other output when asked to.
    void KeepPicture(const QString& name) {
        // Taking the last item of an empty list is not allowed in Qt, so a missing message has to
        // stop here.
        ASSERT_FALSE(pictures.isEmpty());
        const QPixmap& picture = pictures.last();
        EXPECT_GT(picture.width(), 200);
        EXPECT_GT(picture.height(), 80);
        // With the variable unset only the size is checked and no file is written. With it set,
        // the folder must already exist, because saving a picture does not create it.
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(picture.save(QDir(folder).filePath(name + QStringLiteral(".png"))));
        }
    }

    QTemporaryDir dir;
    StartupEnvironment env;
    QStringList messages;
    QList<QPixmap> pictures;
    MessageBoxHandler previous;
};

TEST_F(StartupTest, FirstStartFillsThePrivateFolderAndLaterStartsKeepTheData) {
    {
        TDataModuleMain dm(nullptr, env);
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(dm.sPath, env.dataHome + QStringLiteral("/talvoran/"));
        EXPECT_TRUE(dm.QueryConfiguracion.Active());
        EXPECT_FALSE(dm.bReadOnly);
        EXPECT_EQ(dm.sBlankPage, dm.sPath + QStringLiteral("blank.html"));
        // The row ZZ marks the user's own data: later starts must still find it, and a fresh
        // database must not have it.
        dm.Connection.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS (ID_FAMILIAS, Nombre) VALUES ('ZZ', 'Mías')"));
    }
    // Qt keeps one hexadecimal digit for each class of user. The mask 0x0777 drops the owner digit
    // 0x7000 and keeps user, group and others, so the expected 0x0400 + 0x0200 + 0x0100 = 0x0700
    // also proves that group and others have no rights.
    EXPECT_EQ(QFileInfo(env.DataFolder()).permissions() & 0x0777,
              QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);  // 0700, nobody else reads the books
    // DB.db is left out because the inserted row has already made it differ from the delivered
    // file.
    for (const char* f : {"INFORMES.zip", "Ayuda.pdf"}) {
        const QString name = QString::fromLatin1(f);
        EXPECT_EQ(ReadFile(env.DataFolder() + name), ReadFile(env.StartUpFolder() + name)) << f;
    }
    EXPECT_FALSE(QFileInfo::exists(env.DataFolder() + QStringLiteral("DB.db.part")));
    // The start-up folder is only the source: the delivered file there is untouched.
    EXPECT_EQ(FileHash(env.StartUpFolder() + QStringLiteral("DB.db")),
              FileHash(QStringLiteral(VX_DELIVERED_DIR "/DB.db")));

    // A rebuild that delivers its files anew, even a different database, leaves the user's as it was.
    const QString dump = Peer(QStringLiteral(".dump"));
    // Without this check, two dumps that both lack the row could still be equal below and prove
    // nothing about the user's data.
    ASSERT_TRUE(dump.contains(QStringLiteral("'Mías'")))
        << Peer(QStringLiteral("SELECT * FROM FAMILIAS")).toStdString();
    WriteFile(env.StartUpFolder() + QStringLiteral("DB.db"), "not the user's data");
    WriteFile(env.StartUpFolder() + QStringLiteral("Ayuda.pdf"), "%PDF-1.4 nueva");
    {
        TDataModuleMain dm(nullptr, env);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(dm.QueryFamilias.Locate(QStringLiteral("ID_FAMILIAS"), QStringLiteral("ZZ")));
    }
    EXPECT_EQ(Peer(QStringLiteral(".dump")), dump);
    EXPECT_EQ(ReadFile(env.DataFolder() + QStringLiteral("Ayuda.pdf")), QByteArray("%PDF-1.4 ayuda"));

    // A user who removes DB.db starts afresh from the delivered one.
    ASSERT_TRUE(QFile::remove(UserDb()));
    // QFile::copy refuses to overwrite, so the text put here earlier has to go before the
    // delivered database can come back.
    QFile::remove(env.StartUpFolder() + QStringLiteral("DB.db"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/DB.db"), env.StartUpFolder() + QStringLiteral("DB.db")));
    {
        TDataModuleMain dm(nullptr, env);
        EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(dm.QueryFamilias.Locate(QStringLiteral("ID_FAMILIAS"), QStringLiteral("ZZ")));
    }
}

TEST_F(StartupTest, CfgIniAndPortableUseChooseTheFolder) {
    // The closing slash matters: file names are appended to this path, and sPath is compared with
    // it character for character.
    const QString other = dir.filePath(QStringLiteral("otra")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(other));
    for (const char* f : {"DB.db", "INFORMES.zip"}) {
        const QString name = QString::fromLatin1(f);
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/") + name, other + name)) << f;
    }
    WriteFile(env.exeDir + QStringLiteral("/cfg.ini"), QStringLiteral("[Directory]\nPath=%1\n").arg(other).toUtf8());
    {
        TDataModuleMain dm(nullptr, env);
        EXPECT_EQ(dm.sPath, other);
        EXPECT_TRUE(dm.QueryConfiguracion.Active());
        // The folder cfg.ini names is used as it is: no per-user folder is made or filled.
        EXPECT_FALSE(QFileInfo::exists(env.DataFolder()));
    }
    // A cfg.ini in the per-user folder counts too, when none is beside the executable.
    ASSERT_TRUE(QFile::remove(env.exeDir + QStringLiteral("/cfg.ini")));
    // The start above made no per-user folder, so the test makes it by hand to hold cfg.ini.
    ASSERT_TRUE(QDir().mkpath(env.DataFolder()));
    WriteFile(env.DataFolder() + QStringLiteral("cfg.ini"),
              QStringLiteral("[Directory]\nPath=%1\n").arg(other).toUtf8());
    {
        TDataModuleMain dm(nullptr, env);
        EXPECT_EQ(dm.sPath, other);
        // The per-user folder exists this time, but it must still not be filled with a database.
        EXPECT_FALSE(QFileInfo::exists(UserDb()));
    }
    // Portable use works in the start-up folder beside the executable.
    QFile::remove(env.DataFolder() + QStringLiteral("cfg.ini"));
    // Both cfg.ini files are gone by now, so only this flag decides the folder.
    env.sandboxed = false;
    TDataModuleMain dm(nullptr, env);
    EXPECT_EQ(dm.sPath, env.StartUpFolder());
    EXPECT_TRUE(dm.QueryConfiguracion.Active());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// A copy of the database the program cannot use: the user reads what happened and what to do, the
// engine's text comes below, the file keeps every byte, and the main window still opens.
TEST_F(StartupTest, DatabasesThatCannotBeUsed) {
    struct Case {
        const char* name;
        // A std::function rather than a plain function pointer, because the lock case captures
        // holder.
        std::function<void(const QString& db)> spoil;
        QString headline;
        QString detail;
    };
    // Lives outside the loop because the lock must outlast the call that takes it and last through
    // the whole start.
    std::unique_ptr<Connection> holder;
    const std::vector<Case> cases = {
        {"truncada", [](const QString& db) { ASSERT_TRUE(QFile::resize(db, QFileInfo(db).size() / 2)); },
         QStringLiteral("está dañada y no se puede abrir"), QStringLiteral("se ha cortado")},
        {"bytes-al-azar",
         [](const QString& db) {
             QByteArray noise(64 * 1024, '\0');
             for (char& c : noise) {
                 c = static_cast<char>(QRandomGenerator::global()->bounded(256));
             }
             WriteFile(db, noise);
         },
         QStringLiteral("está dañada y no se puede abrir"), QStringLiteral("no es una base de datos (código 26)")},
        {"vacia", [](const QString& db) { WriteFile(db, {}); }, QStringLiteral("está vacía"),
         QStringLiteral("no such table: CONFIGURACION")},
        {"bloqueada",
         [&holder](const QString& db) {
             // The transaction stays open after this function returns. BEGIN EXCLUSIVE takes the
             // lock at once, where a plain BEGIN would wait for the first read or write.
             holder = std::make_unique<Connection>();
             holder->SetDatabase(db);
             holder->Open();
             holder->ExecSQL(QStringLiteral("BEGIN EXCLUSIVE"));
         },
         QStringLiteral("está bloqueada por otro programa"), QStringLiteral("está en uso por otro programa")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case expects exactly one message, so those of the case before must not be counted.
        messages.clear();
        QDir(env.DataFolder()).removeRecursively();
        vxMakePrivateFolder(env.DataFolder());
        ASSERT_TRUE(QFile::copy(QStringLiteral(VX_DELIVERED_DIR "/DB.db"), UserDb()));
        c.spoil(UserDb());
        // Taken after the damage is done: the start must keep the spoiled file as it is, neither
        // repairing nor replacing it.
        const QByteArray before = FileHash(UserDb());
        {
            TDataModuleMain dm(nullptr, env);
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].startsWith(QStringLiteral("La base de datos «%1» ").arg(UserDb())))
                << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains(c.headline)) << messages[0].toStdString();
            // The position check also catches a missing detail: indexOf then gives -1, which is
            // never greater than the position of the label.
            EXPECT_TRUE(messages[0].contains(QStringLiteral("\n\nDetalle: ")) &&
                        messages[0].indexOf(c.detail) > messages[0].indexOf(QStringLiteral("Detalle: ")))
                << messages[0].toStdString();
            KeepPicture(QStringLiteral("arranque-") + QLatin1String(c.name));
            EXPECT_FALSE(dm.sStartupError.isEmpty());
            EXPECT_FALSE(dm.QueryClientes.Active());
            // Built while dm still exists and destroyed before it, since locals go in reverse
            // order.
            TMainForm window;
            EXPECT_EQ(window.statusBar()->currentMessage(), QStringLiteral("La base de datos no está disponible."));
        }
        // Ends the lock before the file is read again. In the other cases holder is empty and this
        // does nothing.
        holder.reset();
        EXPECT_EQ(FileHash(UserDb()), before);
        EXPECT_FALSE(QFileInfo::exists(UserDb() + QStringLiteral("-journal")));
    }
}

TEST_F(StartupTest, DataFolderThatCannotBeMadeIsSaid) {
    // A file where the folder should be: nobody, not even the super-user, makes a folder there.
    ASSERT_TRUE(QDir().mkpath(env.dataHome));
    // Cutting the last character turns ".../talvoran/" into ".../talvoran", a path that a plain
    // file can take.
    WriteFile(env.DataFolder().chopped(1), "a file, not a folder");
    TDataModuleMain dm(nullptr, env);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(
        QStringLiteral("No se ha podido preparar la carpeta de datos «%1».").arg(env.DataFolder())))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QLatin1String("Detalle: No se puede crear la carpeta de datos")))
        << messages[0].toStdString();
    EXPECT_FALSE(dm.Connection.Connected());
}

// Only without the super-user's rights can a file be read-only for the program.
TEST_F(StartupTest, ReadOnlyDatabaseIsSaidOnceAndChangesNothing) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes any file; the read-only start runs in the program's own test as another user";
    }
    {
        TDataModuleMain first(nullptr, env);  // fills the folder
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    }
    for (const char* f : {"DB.db", "blank.html"}) {
        ASSERT_TRUE(QFile::setPermissions(env.DataFolder() + QLatin1String(f), QFile::ReadOwner)) << f;
    }
    // Without write permission on the folder no new file, such as a SQLite journal, can be made in
    // it. The execute bit stays because files inside cannot be reached without it.
    ASSERT_TRUE(QFile::setPermissions(env.DataFolder(), QFile::ReadOwner | QFile::ExeOwner));
    const QByteArray before = FileHash(UserDb());
    {
        TDataModuleMain dm(nullptr, env);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String("es de solo lectura"))) << messages[0].toStdString();
        KeepPicture(QStringLiteral("arranque-solo-lectura"));
        EXPECT_TRUE(dm.bReadOnly);
        EXPECT_TRUE(dm.QueryClientes.Active());
        // On a normal start the blank page lies in the data folder; here that cannot be written,
        // so the cache folder is used.
        EXPECT_EQ(dm.sBlankPage, env.CacheFolder() + QStringLiteral("blank.html"));
        TMainForm window;
        EXPECT_EQ(window.statusBar()->currentMessage(),
                  QStringLiteral("La base de datos es de solo lectura: no se guardará ningún cambio."));
    }
    // Write permission comes back so that the temporary tree can be deleted at the end.
    QFile::setPermissions(env.DataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(FileHash(UserDb()), before);
}

// A message while the splash is up (scheduled invoices made at start-up) must not open under it.
TEST_F(StartupTest, AMessageAtStartUpIsNotHiddenUnderTheSplash) {
    const MessageBoxHandler recording = SetMessageBoxHandler(nullptr);  // the program's own boxes
    TFormSplash splash;
    splash.show();
    QCoreApplication::processEvents();
    ASSERT_TRUE(splash.isVisible());
    // Both flags start at the failing value, so if the timer finds no message box the checks below
    // fail instead of passing unnoticed.
    bool splashShown = true;
    bool onTop = false;
    QString text;
    // Must be queued before vxMessage, which does not return until the box is answered. The timer
    // fires inside the box's own event loop, looks at the screen and then presses the button.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        // Read before the click, while the box is still open, because that is the moment the user
        // sees.
        splashShown = splash.isVisible();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        text = box->text();
        box->buttons().first()->click();
    });
    EXPECT_EQ(vxMessage(MsgKind::Information, QStringLiteral("Se han realizado 2 facturas.")), mrOk);
    // The fixture's handler goes back before the checks, and TearDown then restores the one from
    // before the test.
    SetMessageBoxHandler(recording);
    EXPECT_EQ(text, QStringLiteral("Se han realizado 2 facturas.")) << "the box was shown and answered";
    EXPECT_FALSE(splashShown) << "the splash steps aside before the message";
    EXPECT_TRUE(onTop);
}

}  // namespace
}  // namespace vx
