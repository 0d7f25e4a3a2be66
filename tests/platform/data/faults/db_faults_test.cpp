// The database survives a process killed at any write, a full disk, and a folder that vanishes or turns
// read-only.
// Each case runs its work in a forked child. The child's file system calls go through a small VFS that
// kills the process (SIGKILL) just before its N-th write, sync or truncation, so every moment of a
// transaction is hit, deterministically; the child reports each committed document through a pipe.
// The parent then checks the file with the sqlite3 tool: integrity "ok", every reported commit there
// whole, no document half written.
#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/peer.h"
#include "platform/data/provider.h"
#include "platform/data/query.h"
#include "support/killing_vfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vx::test {
namespace {

// CheckWhole compares every 26FA document with this count, so a test that saves another number of
// lines has to check its file by other means.
constexpr int kLines = 60;
constexpr int kDocuments = 4;

// No foreign key ties the lines to their header, so the database itself would accept orphan lines;
// CheckWhole looks for them. The seeded key 19FA00001 lies outside the 26FA prefix and is not
// counted among the saved documents.
const char* kSchema =
    "CREATE TABLE INGRESOS (ID_INGRESOS VARCHAR(10) PRIMARY KEY, Fecha DATE, Cliente VARCHAR(50), TOTAL REAL);"
    "CREATE TABLE INGRESOS_DATOS (ID_INGRESOS_DATOS INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  ID_INGRESOS VARCHAR(10) NOT NULL, Posicion INTEGER, Descripcion VARCHAR(100), Cantidad REAL, Precio REAL);"
    "INSERT INTO INGRESOS VALUES ('19FA00001', '2019-03-05', 'Ana', 121);"
    "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, Descripcion, Cantidad, Precio) VALUES"
    "  ('19FA00001', 0, 'Tornillo', 2, 10);";

// --- the child's work ----------------------------------------------------------------------------

// The arrangement the list forms build over a document: a keyed query with its lines, a provider and
// nested client datasets; Save writes one new document with its lines in one apply.
struct DocumentWriter {
    // QueryDetalles takes its :ID_INGRESOS from the current row of QMaster through DSMaster, and
    // AddDetail makes the provider deliver those lines nested in the master's data. Lines is left
    // unbound here, since the nested field is only fetched from an open Master.
    explicit DocumentWriter(const QString& file) {
        connection.SetDatabase(file);
        connection.Open();
        QMaster.SetName(QStringLiteral("QMaster"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM INGRESOS WHERE ID_INGRESOS = :ID_INGRESOS"));
        QueryDetalles.SetName(QStringLiteral("QueryDetalles"));
        QueryDetalles.SetSQL(
            QStringLiteral("SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = :ID_INGRESOS ORDER BY Posicion"));
        QueryDetalles.SetMasterSource(&DSMaster);
        Provider.AddDetail(&QueryDetalles);
        Master.SetName(QStringLiteral("ClientDataSetMaster"));
        Master.SetProvider(&Provider);
        Lines.SetName(QStringLiteral("ClientDataSetDetalles"));
    }

    // 0 when applied; otherwise the apply's reason in *message.
    int Save(const QString& key, int lines, QString* message) {
        // Both datasets are closed so that the next Open runs with the new key. The tests pass
        // keys that are not stored yet, so Master opens without a row and Append creates the
        // header.
        Master.Close();
        QMaster.Close();
        QMaster.ParamByName(QStringLiteral("ID_INGRESOS")).SetAsString(key);
        Master.Open();
        // The first Save binds Lines to the nested field named after the detail query; later saves
        // find the link in place and skip this.
        if (!Lines.DataSetField()) {
            Lines.SetDataSetField(Master.FieldByName(QStringLiteral("QueryDetalles")));
        }
        Master.Append();
        Master.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(key);
        Master.FieldByName(QStringLiteral("Cliente"))->SetAsString(QStringLiteral("Cliente ñ"));
        Master.FieldByName(QStringLiteral("TOTAL"))->SetAsFloat(lines * 1.5);
        Master.Post();
        for (int i = 0; i < lines; ++i) {
            Lines.Append();
            // The numbers run -1, -2, -3 and so on, unique within one document and apart from the
            // positive keys AUTOINCREMENT hands out. Every document starts again at -1, and the
            // column is the primary key, so storing them unchanged would clash at the second
            // document.
            Lines.FieldByName(QStringLiteral("ID_INGRESOS_DATOS"))->SetAsInteger(-1 - i);
            Lines.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(key);
            Lines.FieldByName(QStringLiteral("Posicion"))->SetAsInteger(i);
            Lines.FieldByName(QStringLiteral("Descripcion"))
                ->SetAsString(QStringLiteral("Línea %1 con un texto largo").arg(i));
            Lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(1 + i);
            Lines.FieldByName(QStringLiteral("Precio"))->SetAsFloat(0.5);
            Lines.Post();
        }
        // Header and lines go to the database together here. The reason is read straight
        // afterwards, while it still belongs to this apply.
        const int errors = Master.ApplyUpdates(0);
        if (message) {
            *message = Master.LastApplyError();
        }
        return errors;
    }

    // The order of these members matters: the queries take the connection's address, and the data
    // source and provider take that of QMaster. Destruction runs backwards, so the client datasets
    // go first and the connection last.
    Connection connection;
    Query QMaster{&connection};
    DataSource DSMaster{&QMaster};
    Query QueryDetalles{&connection};
    DataSetProvider Provider{&QMaster};
    ClientDataSet Master;
    ClientDataSet Lines;
};

// Pads the number to five digits: Key(1) is 26FA00001, which fits VARCHAR(10) and matches the LIKE
// '26FA%' in CheckWhole.
QString Key(int i) { return QStringLiteral("26FA%1").arg(i, 5, 10, QLatin1Char('0')); }

// The schema is built once per test as a pristine file, and Fresh copies it over the working file,
// so many runs within one test can start from the same bytes.
class DatabaseFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        pristine = dir.filePath(QStringLiteral("pristine.db"));
        file = dir.filePath(QStringLiteral("DB.db"));
        MakeDatabase(pristine, QString::fromUtf8(kSchema));
    }
    void Fresh() {
        QFile::remove(file);
        // A killed child can leave its rollback journal behind. SQLite would take it as belonging
        // to the new copy of the same name and play old pages into it, so it has to go as well.
        QFile::remove(file + QStringLiteral("-journal"));
        ASSERT_TRUE(QFile::copy(pristine, file));
    }
    // Integrity, and every document either whole or absent; answers the documents present.
    std::set<std::string> CheckWhole() {
        // Reading comes after a possible kill, so this first access also makes SQLite roll back an
        // unfinished transaction from its journal; the queries below see the recovered state.
        EXPECT_EQ(Sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        std::set<std::string> present;
        // The LEFT JOIN keeps a header that has no lines, and COUNT over the line's key ignores
        // the null it yields. Such a document comes out as 26FA00002|0 and fails against kLines,
        // where an inner join would hide it.
        const QString rows = Sqlite3(
            file, QStringLiteral(
                      "SELECT i.ID_INGRESOS, COUNT(d.ID_INGRESOS_DATOS) FROM INGRESOS i LEFT JOIN INGRESOS_DATOS d "
                      "ON d.ID_INGRESOS = i.ID_INGRESOS WHERE i.ID_INGRESOS LIKE '26FA%' GROUP BY i.ID_INGRESOS"));
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The sqlite3 tool puts | between columns. value() answers an empty string for a
            // missing column, so a malformed row fails the comparison and does not index out of
            // range.
            const QStringList cols = row.split(QLatin1Char('|'));
            EXPECT_EQ(cols.value(1), QString::number(kLines))
                << "half-written document " << cols.value(0).toStdString();
            present.insert(cols.value(0).toStdString());
        }
        // The opposite half: lines whose header is missing, which the join above cannot show
        // because it starts from the headers.
        EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS NOT IN "
                                               "(SELECT ID_INGRESOS FROM INGRESOS)")),
                  QStringLiteral("0"));
        return present;
    }

    QTemporaryDir dir;
    QString pristine;
    QString file;
};

// Writes kDocuments documents, reporting each commit; the last line tells how many file events it took.
auto SaveDocuments(const QString& file, long killAt) {
    // Captures by value, because the returned function runs after the arguments of SaveDocuments
    // are gone.
    return [file, killAt](int fd) {
        // Has to come before the writer opens its connection, so that the database file goes
        // through the killing VFS. The callers pass 0 for a run that is meant to finish.
        InstallKillingVfs(killAt);
        DocumentWriter writer(file);
        for (int i = 1; i <= kDocuments; ++i) {
            QString message;
            if (writer.Save(Key(i), kLines, &message) != 0) {
                Report(fd, "failed " + message.toStdString());
                return 2;
            }
            // Sent only after Save has returned 0. A kill between the commit and this line leaves
            // a document that is in the file but unreported, hence the allowance of one in the
            // parent's check.
            Report(fd, "committed " + Key(i).toStdString());
        }
        Report(fd, "events " + std::to_string(KillingVfsEvents()));
        return 0;
    };
}

TEST_F(DatabaseFaults, KilledWhileApplyingDocumentsLosesNoCommitAndHalvesNothing) {
    Fresh();
    // An undisturbed run first proves that the work succeeds and measures how many file events it
    // takes; the kill points are then chosen from that total.
    const ChildResult calibration = RunChild(SaveDocuments(file, 0));
    ASSERT_EQ(calibration.exitCode, 0) << (calibration.lines.empty() ? "" : calibration.lines.back());
    ASSERT_FALSE(calibration.lines.empty());
    // Skips the seven characters of "events ", so "events 240" gives 240.
    const long total = std::stol(calibration.lines.back().substr(7));
    // With four documents this asks for more than eight events; fewer would suggest that the
    // writes are not passing through the VFS.
    ASSERT_GT(total, kDocuments * 2);
    EXPECT_EQ(CheckWhole().size(), static_cast<size_t>(kDocuments));

    int killedMidWay = 0;
    for (long at : KillPoints(total, 60)) {
        Fresh();
        const ChildResult r = RunChild(SaveDocuments(file, at));
        // Each run repeats the calibrated work from the same starting file, so an event within the
        // total must be reached. A child that finishes means the count has drifted.
        ASSERT_TRUE(r.killed) << "event " << at << " of " << total;
        std::set<std::string> committed;
        for (const std::string& line : r.lines) {
            // Any other line, such as "failed" or "events", means the child did something besides
            // committing before it died. The prefix is ten characters long, so substr(10) leaves
            // the bare key.
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            committed.insert(line.substr(10));
        }
        const std::set<std::string> present = CheckWhole();
        for (const std::string& key : committed) {
            EXPECT_TRUE(present.count(key)) << "commit of " << key << " lost at event " << at;
        }
        // At most the document in flight may be there beyond what was reported (killed after its commit).
        EXPECT_LE(present.size(), committed.size() + 1) << "event " << at;
        // Counts the runs killed before all four commits were reported. The check after the loop
        // wants more than 50 of these, so the test cannot pass with kills that mostly fall after
        // the work is done.
        killedMidWay += committed.size() < static_cast<size_t>(kDocuments) ? 1 : 0;
    }
    EXPECT_GT(killedMidWay, 50);
}

TEST_F(DatabaseFaults, KilledDuringABackupLeavesTheSourceAndNoHalfCopy) {
    Fresh();
    {
        // Fills the source with four whole documents, so the backup has more to copy than the
        // seeded rows.
        const ChildResult seed = RunChild(SaveDocuments(file, 0));
        ASSERT_EQ(seed.exitCode, 0);
    }
    const QString backup = dir.filePath(QStringLiteral("copia.db"));
    // Two levels: the outer function fixes the kill point, and the inner one is the work the child
    // runs with its pipe.
    auto copy = [this, backup](long killAt) {
        return [this, backup, killAt](int fd) {
            InstallKillingVfs(killAt);
            Connection c;
            c.SetDatabase(file);
            c.Open();
            c.BackupTo(backup);
            Report(fd, "events " + std::to_string(KillingVfsEvents()));
            return 0;
        };
    };
    const ChildResult calibration = RunChild(copy(0));
    ASSERT_EQ(calibration.exitCode, 0);
    const long total = std::stol(calibration.lines.back().substr(7));
    // One seeded line and 4 * 60 saved ones make 241; the source must still show this count after
    // every kill.
    const QString before = Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS"));
    for (long at : KillPoints(total, 12)) {
        // Removes the previous run's copy, so a file found afterwards comes from this run. The
        // source is not renewed, since a backup must leave it as it was.
        QFile::remove(backup);
        const ChildResult r = RunChild(copy(at));
        ASSERT_TRUE(r.killed) << at;
        CheckWhole();
        EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS")), before);
        // No copy at all, or a whole one.
        if (QFile::exists(backup)) {
            EXPECT_EQ(Sqlite3(backup, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS")), before) << at;
        }
    }
}

TEST_F(DatabaseFaults, AFullDiskFailsTheSaveInSpanishAndChangesNothing) {
    Fresh();
    const QString before = Sqlite3(file, QStringLiteral("SELECT * FROM INGRESOS; SELECT * FROM INGRESOS_DATOS"));
    const ChildResult r = RunChild([this](int fd) {
        DocumentWriter writer(file);
        // No file may grow past the database's present size: the big document cannot be written.
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error to SQLite and does not end
        // the process. The limit holds for each file the child writes, the journal included, and
        // as it is set in the child the parent's own checks are not bound by it.
        const rlimit limit{static_cast<rlim_t>(QFile(file).size()), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString message;
        // The 2000 lines need far more room than the single seeded document takes, so the file
        // would have to grow.
        const int errors = writer.Save(Key(1), 2000, &message);
        Report(fd, std::to_string(errors) + " " + message.toStdString());
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    const QString line = QString::fromStdString(r.lines[0]);
    // The line begins with the error count, so a leading 0 would mean that the save was reported
    // as applied.
    EXPECT_FALSE(line.startsWith(QLatin1Char('0'))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("No queda espacio en el disco")) ||
                line.contains(QStringLiteral("Error de lectura o escritura")))
        << line.toStdString();
    EXPECT_EQ(Sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT * FROM INGRESOS; SELECT * FROM INGRESOS_DATOS")), before);
    // The parent opens the same file without the limit, which shows that the failed save left
    // nothing that blocks a later start.
    Connection again;
    again.SetDatabase(file);
    EXPECT_NO_THROW(again.Open());
}

TEST_F(DatabaseFaults, AVanishedDataFolderFailsTheSaveInSpanish) {
    const QString folder = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The database moves into a subfolder, so the child can delete that folder while the fixture's
    // own folder and the pristine file stay.
    file = folder + QStringLiteral("/DB.db");
    ASSERT_TRUE(QFile::copy(pristine, file));
    const ChildResult r = RunChild([folder, this](int fd) {
        DocumentWriter writer(file);
        // Deleted after the writer has opened the database. On a POSIX system the open descriptor
        // outlives the deletion, so the trouble has to surface in the save and not in Open.
        QDir(folder).removeRecursively();
        QString message;
        const int errors = writer.Save(Key(1), 10, &message);
        Report(fd, std::to_string(errors) + " " + message.toStdString());
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0) << (r.lines.empty() ? "" : r.lines.back());
    ASSERT_EQ(r.lines.size(), 1u);
    const QString line = QString::fromStdString(r.lines[0]);
    EXPECT_FALSE(line.startsWith(QLatin1Char('0'))) << line.toStdString();
    // Which step notices the loss first is left open, so any of the three messages will do.
    EXPECT_TRUE(line.contains(QStringLiteral("No se puede abrir el archivo de la base de datos")) ||
                line.contains(QStringLiteral("Error de lectura o escritura")) ||
                line.contains(QStringLiteral("no admite cambios")))
        << line.toStdString();
}

TEST_F(DatabaseFaults, AFolderTurnedReadOnlyFailsTheSaveInSpanishAndKeepsTheData) {
    const QString folder = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    file = folder + QStringLiteral("/DB.db");
    ASSERT_TRUE(QFile::copy(pristine, file));
    const QString before = Sqlite3(file, QStringLiteral("SELECT * FROM INGRESOS; SELECT * FROM INGRESOS_DATOS"));
    // Permissions do not stop root: as root the child works as the user nobody, who owns the folder.
    const bool root = ::geteuid() == 0;
    // Being a constant with a literal value, it can be used inside the child's lambda without a
    // capture.
    const uid_t nobody = 65534;
    if (root) {
        // QTemporaryDir creates its folder for the owner alone; without this, nobody could not
        // pass through it to reach the subfolder.
        ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_EQ(::chown(folder.toLocal8Bit().constData(), nobody, nobody), 0);
        ASSERT_EQ(::chown(file.toLocal8Bit().constData(), nobody, nobody), 0);
    }
    const ChildResult r = RunChild([folder, root, this](int fd) {
        // The group has to change first: once setuid has given up root, the process may no longer
        // set its group.
        if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            Report(fd, "no setuid");
            return 4;
        }
        DocumentWriter writer(file);
        QString message;
        // This save must succeed, otherwise the second failure could come from wrong ownership and
        // not from the folder turning read-only. Exit code 2 keeps the two apart.
        if (writer.Save(Key(1), 3, &message) != 0) {
            Report(fd, "first save failed " + message.toStdString());
            return 2;
        }
        // The folder turns read-only while the program works: no journal can be made for the next save.
        ::chmod(folder.toLocal8Bit().constData(), 0555);
        // The database file itself stays writable; only the folder refuses new entries, so the
        // save fails when its journal has to be created.
        const int errors = writer.Save(Key(2), 10, &message);
        Report(fd, std::to_string(errors) + " " + message.toStdString());
        return 0;
    });
    ::chmod(folder.toLocal8Bit().constData(), 0755);
    ASSERT_EQ(r.exitCode, 0) << (r.lines.empty() ? "" : r.lines.back());
    ASSERT_EQ(r.lines.size(), 1u);
    const QString line = QString::fromStdString(r.lines[0]);
    EXPECT_FALSE(line.startsWith(QLatin1Char('0'))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("No se puede abrir el archivo de la base de datos")) ||
                line.contains(QStringLiteral("no admite cambios")))
        << line.toStdString();
    EXPECT_EQ(Sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // The first document is there whole, the second not at all.
    EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1'").arg(Key(1))),
              QStringLiteral("3"));
    EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(Key(2))),
              QStringLiteral("0"));
    // The content must differ from the start, because the first save was committed before the
    // folder was closed to changes.
    EXPECT_NE(Sqlite3(file, QStringLiteral("SELECT * FROM INGRESOS; SELECT * FROM INGRESOS_DATOS")), before);
}

}  // namespace
}  // namespace vx::test
