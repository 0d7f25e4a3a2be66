// The database survives a process killed at any write, a full disk and a folder that vanishes.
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

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace vx::test {
namespace {

constexpr int kLines = 60;
constexpr int kDocuments = 4;

const char* kSchema =
    "CREATE TABLE INGRESOS (ID_INGRESOS VARCHAR(10) PRIMARY KEY, Fecha DATE, Cliente VARCHAR(50), TOTAL REAL);"
    "CREATE TABLE INGRESOS_DATOS (ID_INGRESOS_DATOS INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  ID_INGRESOS VARCHAR(10) NOT NULL, Posicion INTEGER, Descripcion VARCHAR(100), Cantidad REAL, Precio REAL);"
    "INSERT INTO INGRESOS VALUES ('19FA00001', '2019-03-05', 'Ana', 121);"
    "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, Descripcion, Cantidad, Precio) VALUES"
    "  ('19FA00001', 0, 'Tornillo', 2, 10);";

// --- the killing VFS (child side only) ---------------------------------------------------------------

struct KillFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_vfs* gReal = nullptr;
sqlite3_vfs gVfs;
sqlite3_io_methods gMethods;
long gEvents = 0;
long gKillAt = 0;

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<KillFile*>(f)->real; }

void Event() {
    if (++gEvents == gKillAt) {
        ::raise(SIGKILL);
    }
}

int KClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int KRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), p, n, o); }
int KWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    Event();
    return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
int KTruncate(sqlite3_file* f, sqlite3_int64 size) {
    Event();
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int KSync(sqlite3_file* f, int flags) {
    Event();
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int KFileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int KLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int KUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int KCheck(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int KControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int KSector(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int KDevice(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

int KOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* k = reinterpret_cast<KillFile*>(f);
    k->real = reinterpret_cast<sqlite3_file*>(k + 1);
    const int rc = gReal->xOpen(gReal, name, k->real, flags, outFlags);
    k->base.pMethods = k->real->pMethods ? &gMethods : nullptr;
    return rc;
}

// Installs the VFS as the default one; killAt 0 only counts.
void InstallKillingVfs(long killAt) {
    gReal = ::sqlite3_vfs_find(nullptr);
    gVfs = *gReal;
    gVfs.zName = "vxkill";
    gVfs.szOsFile = static_cast<int>(sizeof(KillFile)) + gReal->szOsFile;
    gVfs.xOpen = KOpen;
    std::memset(&gMethods, 0, sizeof gMethods);
    gMethods.iVersion = 1;  // no shared memory and no memory mapping: the journal is a plain file
    gMethods.xClose = KClose;
    gMethods.xRead = KRead;
    gMethods.xWrite = KWrite;
    gMethods.xTruncate = KTruncate;
    gMethods.xSync = KSync;
    gMethods.xFileSize = KFileSize;
    gMethods.xLock = KLock;
    gMethods.xUnlock = KUnlock;
    gMethods.xCheckReservedLock = KCheck;
    gMethods.xFileControl = KControl;
    gMethods.xSectorSize = KSector;
    gMethods.xDeviceCharacteristics = KDevice;
    gKillAt = killAt;
    gEvents = 0;
    ::sqlite3_vfs_register(&gVfs, 1);
}

// --- the child's work ----------------------------------------------------------------------------

// The arrangement the list forms build over a document: a keyed query with its lines, a provider and
// nested client datasets; Save writes one new document with its lines in one apply.
struct DocumentWriter {
    explicit DocumentWriter(const QString& file) {
        connection.SetDatabase(file);
        connection.Open();
        QMaster.SetName(QStringLiteral("QMaster"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM INGRESOS WHERE ID_INGRESOS = :ID_INGRESOS"));
        QueryDetalles.SetName(QStringLiteral("QueryDetalles"));
        QueryDetalles.SetSQL(QStringLiteral("SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = :ID_INGRESOS ORDER BY Posicion"));
        QueryDetalles.SetMasterSource(&DSMaster);
        Provider.AddDetail(&QueryDetalles);
        Master.SetName(QStringLiteral("ClientDataSetMaster"));
        Master.SetProvider(&Provider);
        Lines.SetName(QStringLiteral("ClientDataSetDetalles"));
    }

    // 0 when applied; otherwise the apply's reason in *message.
    int Save(const QString& key, int lines, QString* message) {
        Master.Close();
        QMaster.Close();
        QMaster.ParamByName(QStringLiteral("ID_INGRESOS")).SetAsString(key);
        Master.Open();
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
            Lines.FieldByName(QStringLiteral("ID_INGRESOS_DATOS"))->SetAsInteger(-1 - i);
            Lines.FieldByName(QStringLiteral("ID_INGRESOS"))->SetAsString(key);
            Lines.FieldByName(QStringLiteral("Posicion"))->SetAsInteger(i);
            Lines.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Línea %1 con un texto largo").arg(i));
            Lines.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(1 + i);
            Lines.FieldByName(QStringLiteral("Precio"))->SetAsFloat(0.5);
            Lines.Post();
        }
        const int errors = Master.ApplyUpdates(0);
        if (message) {
            *message = Master.LastApplyError();
        }
        return errors;
    }

    Connection connection;
    Query QMaster{&connection};
    DataSource DSMaster{&QMaster};
    Query QueryDetalles{&connection};
    DataSetProvider Provider{&QMaster};
    ClientDataSet Master;
    ClientDataSet Lines;
};

QString Key(int i) { return QStringLiteral("26FA%1").arg(i, 5, 10, QLatin1Char('0')); }

void Report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// What a child said before it ended, and how it ended.
struct ChildResult {
    std::vector<std::string> lines;
    bool killed = false;
    int exitCode = -1;
};

template <class Work>
ChildResult RunChild(Work work) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        try {
            code = work(fds[1]);
        } catch (const std::exception& e) {
            Report(fds[1], std::string("exception ") + e.what());
            code = 3;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildResult r;
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        r.lines.push_back(text.substr(start, end - start));
    }
    return r;
}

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
        QFile::remove(file + QStringLiteral("-journal"));
        ASSERT_TRUE(QFile::copy(pristine, file));
    }
    // Integrity, and every document either whole or absent; answers the documents present.
    std::set<std::string> CheckWhole() {
        EXPECT_EQ(Sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        std::set<std::string> present;
        const QString rows = Sqlite3(file, QStringLiteral(
            "SELECT i.ID_INGRESOS, COUNT(d.ID_INGRESOS_DATOS) FROM INGRESOS i LEFT JOIN INGRESOS_DATOS d "
            "ON d.ID_INGRESOS = i.ID_INGRESOS WHERE i.ID_INGRESOS LIKE '26FA%' GROUP BY i.ID_INGRESOS"));
        for (const QString& row : rows.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList cols = row.split(QLatin1Char('|'));
            EXPECT_EQ(cols.value(1), QString::number(kLines)) << "half-written document " << cols.value(0).toStdString();
            present.insert(cols.value(0).toStdString());
        }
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
    return [file, killAt](int fd) {
        InstallKillingVfs(killAt);
        DocumentWriter writer(file);
        for (int i = 1; i <= kDocuments; ++i) {
            QString message;
            if (writer.Save(Key(i), kLines, &message) != 0) {
                Report(fd, "failed " + message.toStdString());
                return 2;
            }
            Report(fd, "committed " + Key(i).toStdString());
        }
        Report(fd, "events " + std::to_string(gEvents));
        return 0;
    };
}

// Spread points over [1, total], at least count of them.
std::vector<long> KillPoints(long total, int count) {
    std::vector<long> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(1 + (total - 1) * i / (count - 1));
    }
    return points;
}

TEST_F(DatabaseFaults, KilledWhileApplyingDocumentsLosesNoCommitAndHalvesNothing) {
    Fresh();
    const ChildResult calibration = RunChild(SaveDocuments(file, 0));
    ASSERT_EQ(calibration.exitCode, 0) << (calibration.lines.empty() ? "" : calibration.lines.back());
    ASSERT_FALSE(calibration.lines.empty());
    const long total = std::stol(calibration.lines.back().substr(7));
    ASSERT_GT(total, kDocuments * 2);
    EXPECT_EQ(CheckWhole().size(), static_cast<size_t>(kDocuments));

    int killedMidWay = 0;
    for (long at : KillPoints(total, 60)) {
        Fresh();
        const ChildResult r = RunChild(SaveDocuments(file, at));
        ASSERT_TRUE(r.killed) << "event " << at << " of " << total;
        std::set<std::string> committed;
        for (const std::string& line : r.lines) {
            ASSERT_EQ(line.rfind("committed ", 0), 0u) << line;
            committed.insert(line.substr(10));
        }
        const std::set<std::string> present = CheckWhole();
        for (const std::string& key : committed) {
            EXPECT_TRUE(present.count(key)) << "commit of " << key << " lost at event " << at;
        }
        // At most the document in flight may be there beyond what was reported (killed after its commit).
        EXPECT_LE(present.size(), committed.size() + 1) << "event " << at;
        killedMidWay += committed.size() < static_cast<size_t>(kDocuments) ? 1 : 0;
    }
    EXPECT_GT(killedMidWay, 50);
}

TEST_F(DatabaseFaults, KilledDuringABackupLeavesTheSourceAndNoHalfCopy) {
    Fresh();
    {
        const ChildResult seed = RunChild(SaveDocuments(file, 0));
        ASSERT_EQ(seed.exitCode, 0);
    }
    const QString backup = dir.filePath(QStringLiteral("copia.db"));
    auto copy = [this, backup](long killAt) {
        return [this, backup, killAt](int fd) {
            InstallKillingVfs(killAt);
            Connection c;
            c.SetDatabase(file);
            c.Open();
            c.BackupTo(backup);
            Report(fd, "events " + std::to_string(gEvents));
            return 0;
        };
    };
    const ChildResult calibration = RunChild(copy(0));
    ASSERT_EQ(calibration.exitCode, 0);
    const long total = std::stol(calibration.lines.back().substr(7));
    const QString before = Sqlite3(file, QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS"));
    for (long at : KillPoints(total, 12)) {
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
        const rlimit limit{static_cast<rlim_t>(QFile(file).size()), RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        QString message;
        const int errors = writer.Save(Key(1), 2000, &message);
        Report(fd, std::to_string(errors) + " " + message.toStdString());
        return 0;
    });
    ASSERT_EQ(r.exitCode, 0);
    ASSERT_EQ(r.lines.size(), 1u);
    const QString line = QString::fromStdString(r.lines[0]);
    EXPECT_FALSE(line.startsWith(QLatin1Char('0'))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("No queda espacio en el disco")) ||
                line.contains(QStringLiteral("Error de lectura o escritura")))
        << line.toStdString();
    EXPECT_EQ(Sqlite3(file, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(Sqlite3(file, QStringLiteral("SELECT * FROM INGRESOS; SELECT * FROM INGRESOS_DATOS")), before);
    Connection again;
    again.SetDatabase(file);
    EXPECT_NO_THROW(again.Open());
}

TEST_F(DatabaseFaults, AVanishedDataFolderFailsTheSaveInSpanish) {
    const QString folder = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(folder));
    file = folder + QStringLiteral("/DB.db");
    ASSERT_TRUE(QFile::copy(pristine, file));
    const ChildResult r = RunChild([folder, this](int fd) {
        DocumentWriter writer(file);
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
    EXPECT_TRUE(line.contains(QStringLiteral("No se puede abrir el archivo de la base de datos")) ||
                line.contains(QStringLiteral("Error de lectura o escritura")) ||
                line.contains(QStringLiteral("no admite cambios")))
        << line.toStdString();
}

}  // namespace
}  // namespace vx::test
