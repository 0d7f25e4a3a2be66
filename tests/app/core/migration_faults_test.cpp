// A start-up killed at any moment of the migration and the template seeding leaves a sound database,
// and the next start finishes the work: the file it ends with is the one an uninterrupted start makes.
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "delivered_schema.h"
#include "platform/data/peer.h"
#include "support/killing_vfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vx {
namespace {

class MigrationFaults : public test::StartupFolderTest {
protected:
    void SetUp() override {
        test::StartupFolderTest::SetUp();
        pristine = dir.filePath(QStringLiteral("pristine.db"));
        // A database from before every step, with a document script to replace and templates to seed.
        test::MakeDatabase(pristine, test::SourceFile(QStringLiteral("app/resources/schema.sql")) +
                                         test::SourceFile(QStringLiteral("app/resources/seed_base.sql")) +
                                         QStringLiteral("UPDATE CONFIGURACION SET DBVersion = NULL, UpdateBlobs = 0;"
                                                        "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) "
                                                        "VALUES (1, 'f.fs', 'x');"));
        test::MakeZip(data + QStringLiteral("INFORMES.zip"),
                      {QStringLiteral("INFORMES/1.fr3"), QStringLiteral("uno"), QStringLiteral("INFORMES/16.fr3"),
                       QStringLiteral("recibo"), QStringLiteral("INFORMES/5.txt"), QStringLiteral("params")});
    }

    void Fresh() {
        QFile::remove(db);
        QFile::remove(db + QStringLiteral("-journal"));
        ASSERT_TRUE(QFile::copy(pristine, db));
    }
    // A start in a child, killed before its killAt-th database write (0: never); the child's last line
    // gives the writes it made.
    test::ChildResult Start(long killAt) {
        return test::RunChild([this, killAt](int fd) {
            test::InstallKillingVfs(killAt);
            TDataModuleMain dm(nullptr, env);
            test::Report(
                fd, (dm.sStartupError.isEmpty() ? "started " : "failed ") + std::to_string(test::KillingVfsEvents()));
            return 0;
        });
    }
    QString Dump() { return test::Sqlite3(db, QStringLiteral(".dump")); }

    QString pristine;
};

TEST_F(MigrationFaults, KilledStartsLeaveASoundFileAndTheNextStartFinishes) {
    Fresh();
    const test::ChildResult calibration = Start(0);
    ASSERT_EQ(calibration.exitCode, 0);
    ASSERT_EQ(calibration.lines.size(), 1u);
    ASSERT_EQ(calibration.lines[0].rfind("started ", 0), 0u) << calibration.lines[0];
    const long total = std::stol(calibration.lines[0].substr(8));
    ASSERT_GT(total, 20);
    const QString finished = Dump();
    ASSERT_TRUE(finished.contains(QStringLiteral("NombreComercial")));
    ASSERT_TRUE(finished.contains(QStringLiteral("'16.fr3'")));

    for (long at : test::KillPoints(total, 50)) {
        Fresh();
        const test::ChildResult killed = Start(at);
        ASSERT_TRUE(killed.killed) << "write " << at << " of " << total;
        ASSERT_EQ(test::Sqlite3(db, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok")) << at;
        const test::ChildResult again = Start(0);
        ASSERT_EQ(again.exitCode, 0) << at;
        ASSERT_EQ(again.lines.size(), 1u) << at;
        EXPECT_EQ(again.lines[0].rfind("started ", 0), 0u) << "killed at write " << at << ": " << again.lines[0];
        EXPECT_EQ(Dump(), finished) << "killed at write " << at << " of " << total;
    }
}

}  // namespace
}  // namespace vx
