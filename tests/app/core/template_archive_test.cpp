// Seeding report templates from a doctored INFORMES.zip: whatever else the archive carries (a database,
// a cfg.ini, libraries, links, entries climbing out of the folder) is skipped and named in a Spanish
// warning, and the database and the data folder are as they were but for the one good template.
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "delivered_schema.h"
#include "platform/data/peer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>

namespace vx {
namespace {

using test::Version2Sql;

// Entries as (name, Unix mode or 0, text); Python's zipfile keeps names and modes as given.
struct Entry {
    // The name goes into the archive exactly as written, so "../cfg.ini" or "/tmp/..." reaches the
    // reader without being tidied up.
    QString name;
    // The file type bits count as well as the permissions: 0100644 is a regular file, 040755 a
    // folder and 0120777 a symbolic link.
    int mode;
    // For a symbolic link this is the path it points at, since a zip stores a link's target as the
    // entry's content.
    QString text;
};

// Several archives in one run of Python (each run costs a start).
void MakeArchives(const std::vector<std::pair<QString, std::vector<Entry>>>& archives) {
    // The JSON has the form [[path, [[name, mode, text], ...]], ...], which the script unpacks
    // with the same nesting. A failed ASSERT here ends only this helper; the calling test runs on.
    QJsonArray all;
    for (const auto& [path, entries] : archives) {
        QJsonArray list;
        for (const Entry& e : entries) {
            list.append(QJsonArray{e.name, e.mode, e.text});
        }
        all.append(QJsonArray{path, list});
    }
    QProcess p;
    // Each ZipInfo is built by hand so that nothing is taken from a real file. create_system 3
    // marks the entry as made on Unix, which is what gives the upper 16 bits of external_attr
    // their meaning as a mode; hence the shift by 16.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral("import json, sys, zipfile\n"
                                                  "for path, entries in json.loads(sys.stdin.read()):\n"
                                                  "    with zipfile.ZipFile(path, 'w') as z:\n"
                                                  "        for n, m, t in entries:\n"
                                                  "            i = zipfile.ZipInfo(n)\n"
                                                  "            i.create_system = 3\n"
                                                  "            i.external_attr = m << 16\n"
                                                  "            z.writestr(i, t)\n")});
    // The list travels over standard input, so names and texts need no shell or Python quoting.
    // The channel must then be closed, because sys.stdin.read() returns only at end of input and
    // the wait below would run into its timeout.
    p.write(QJsonDocument(all).toJson());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

void Copy(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite, so the target goes first. The result of the removal is
    // ignored because the target may not exist yet.
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

// Each test makes its archives, prepares a database with Migrated, puts the archive under test in
// place as INFORMES.zip and starts the data module again. The checks then read the database
// through the sqlite3 peer, not through the module being tested.
class TemplateArchiveTest : public test::StartupFolderTest {
protected:
    QString Peer(const QString& sql) { return test::Sqlite3(db, sql); }
    // Rows of every table, one line each (two runs of the peer, whatever the number of tables).
    QString RowCounts() {
        // The first run lists the tables and the second counts them in one statement. Tables A and
        // B give "SELECT 'A=' || count(*) FROM [A] UNION ALL SELECT 'B=' || count(*) FROM [B]".
        // The result shows added or lost rows, not changed values.
        QStringList parts;
        for (const QString& table :
             Peer(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            parts << QStringLiteral("SELECT '%1=' || count(*) FROM [%1]").arg(table);
        }
        return Peer(parts.join(QStringLiteral(" UNION ALL ")));
    }
    // A database brought up to date by an ordinary start, asking for its templates again; kept aside.
    void Migrated(const QString& keep) {
        // Needs bueno.zip in the test's folder, so MakeArchives has to run first. It also leaves
        // that archive in place as INFORMES.zip and its template already in the database.
        test::MakeDatabase(db, Version2Sql());
        Copy(dir.filePath(QStringLiteral("bueno.zip")), data + QStringLiteral("INFORMES.zip"));
        { TDataModuleMain dm(nullptr, env); }
        // The good archive alone must cause no message; otherwise a later warning could not be put
        // down to the extra entries.
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        // The start above has used up the request for templates, so it is set again. The module is
        // already destroyed here, so the peer writes and the file is copied with no module open on
        // it.
        Peer(QStringLiteral("UPDATE CONFIGURACION SET UpdateBlobs = 1"));
        Copy(db, keep);
    }
    // Every file under the test's folder but the database and the templates folder, with its bytes.
    QMap<QString, QByteArray> Files() {
        // Keyed by full path, so comparing two maps shows files that were added, removed or
        // rewritten.
        QMap<QString, QByteArray> files;
        // Hidden and System widen the listing to dot files and to links whose target is missing,
        // which a plain listing leaves out.
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The prefix covers both the INFORMES folder and INFORMES.zip. The database is left
            // out by its exact path only, so a stray file beside it still counts.
            if (path == db || path.startsWith(data + QStringLiteral("INFORMES")) || QFileInfo(path).isDir()) {
                continue;
            }
            QFile f(path);
            // A file that cannot be opened keeps an entry with a marker, so its presence is still
            // compared.
            files.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
        return files;
    }
};

TEST_F(TemplateArchiveTest, HostileEntriesAreSkippedNamedAndChangeNothing) {
    // The link row points at this file. It lies inside the test's folder, so Files() also compares
    // its bytes before and after.
    const QString secret = dir.filePath(QStringLiteral("secreto.txt"));
    // Each row adds one bad entry to an otherwise good archive, so a failure points at a single
    // kind of entry.
    const struct Row {
        const char* what;
        Entry entry;
        // Matched as a part of the message, so a row may give only the start of the reason, as the
        // library in the folder does.
        const char* named;  // what the warning says of it
    } rows[] = {
        {"database at the root",
         {QStringLiteral("DB.db"), 0100644, QStringLiteral("no soy una base de datos")},
         "DB.db (fuera de la carpeta INFORMES)"},
        {"cfg.ini moving the data folder",
         {QStringLiteral("cfg.ini"), 0100644, QStringLiteral("[Directory]\nPath=%1/otra/").arg(dir.path())},
         "cfg.ini (fuera de la carpeta INFORMES)"},
        {"library at the root",
         {QStringLiteral("libvxXades.so"), 0100755,
          QStringLiteral("\x7f"
                         "ELF")},
         "libvxXades.so (fuera de la carpeta INFORMES)"},
        {"library in the folder",
         {QStringLiteral("INFORMES/libvxPDF.so"), 0100755,
          QStringLiteral("\x7f"
                         "ELF")},
         "INFORMES/libvxPDF.so (no es una plantilla"},
        {"climbing to the database",
         {QStringLiteral("INFORMES/../DB.db"), 0100644, QStringLiteral("x")},
         "INFORMES/../DB.db (ruta no permitida)"},
        {"climbing out of the data folder",
         {QStringLiteral("../cfg.ini"), 0100644, QStringLiteral("[Directory]")},
         "../cfg.ini (ruta no permitida)"},
        {"absolute path",
         {QStringLiteral("/tmp/talvoran-fuera.fr3"), 0100644, QStringLiteral("x")},
         "/tmp/talvoran-fuera.fr3 (ruta no permitida)"},
        {"link to a secret",
         {QStringLiteral("INFORMES/enlace.fr3"), 0120777, secret},
         "INFORMES/enlace.fr3 (enlace simbólico)"},
        {"subfolder",
         {QStringLiteral("INFORMES/sub/9.fr3"), 0100644, QStringLiteral("x")},
         "INFORMES/sub/9.fr3 (dentro de una subcarpeta de INFORMES)"},
    };
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("clave privada");
    }
    // Every archive carries this template, which shows that a bad entry does not stop the good one
    // from being installed.
    const Entry good{QStringLiteral("INFORMES/16.fr3"), 0100644, QStringLiteral("recibo")};
    // Index 0 is the good archive that Migrated needs, so the archive for rows[i] is archives[i +
    // 1].
    std::vector<std::pair<QString, std::vector<Entry>>> archives{{dir.filePath(QStringLiteral("bueno.zip")), {good}}};
    for (const Row& row : rows) {
        // The size is read before the new element is added: rows[0] becomes malo1.zip, rows[1]
        // malo2.zip.
        archives.push_back({dir.filePath(QStringLiteral("malo%1.zip").arg(archives.size())),
                            {{QStringLiteral("INFORMES/"), 040755, QString()}, good, row.entry}});
    }
    MakeArchives(archives);
    const QString migrated = dir.filePath(QStringLiteral("migrada.db"));
    Migrated(migrated);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.what);
        // Database, templates folder and archive are all put back for every row, so nothing
        // installed by one row can satisfy the checks of the next.
        Copy(migrated, db);
        QDir(data + QStringLiteral("INFORMES")).removeRecursively();
        Copy(archives[i + 1].first, data + QStringLiteral("INFORMES.zip"));
        // Taken after the reset and before the start. The migrated database already holds 16.fr3,
        // so installing it again must leave the row count of INFORMES unchanged.
        const QString countsBefore = RowCounts();
        const auto filesBefore = Files();
        messages.clear();
        {
            // The inner block destroys the module before the peer and the file checks look at the
            // result.
            TDataModuleMain dm(nullptr, env);
            EXPECT_TRUE(dm.sStartupError.isEmpty()) << dm.sStartupError.toStdString();
            // Had the archive's cfg.ini been obeyed, the data folder would now be the one named
            // "otra".
            EXPECT_EQ(dm.sPath, data);
        }
        // ASSERT, because the lines below index messages[0].
        ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(messages[0].startsWith(
            QStringLiteral("Se ha instalado 1 plantilla de informe de «%1INFORMES.zip».\nNo se ha instalado nada más")
                .arg(data)))
            << messages[0].toStdString();
        // The leading line break and dash tie the match to the start of a list line, so the name
        // cannot be found by chance elsewhere in the message.
        EXPECT_TRUE(messages[0].contains(QStringLiteral("\n- ") + QString::fromUtf8(row.named)))
            << messages[0].toStdString();
        // A database overwritten by the text of a DB.db entry would fail here.
        EXPECT_EQ(Peer(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // The peer prints one line per row, so equality also rules out a second template.
        EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '=' || CAST(Informe AS TEXT) FROM INFORMES")),
                  QStringLiteral("16.fr3=recibo"));
        // The request is cleared even though part of the archive was skipped.
        EXPECT_EQ(Peer(QStringLiteral("SELECT UpdateBlobs FROM CONFIGURACION")), QStringLiteral("0"));
        // No row and no file outside the templates folder changed.
        EXPECT_EQ(RowCounts(), countsBefore);
        EXPECT_EQ(Files(), filesBefore);
        // The folder was removed before the start, so its content comes from this archive alone:
        // no link, library or subfolder may stand beside the template.
        EXPECT_EQ(
            QDir(data + QStringLiteral("INFORMES")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList{QStringLiteral("16.fr3")});
    }
    // This path lies outside the test's folder, where Files() cannot see it, so it is checked
    // separately.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/talvoran-fuera.fr3")));
}

// An archive of very many entries that are no templates: the warning names the first twenty and counts
// the rest, so the message stays shorter than a screen.
TEST_F(TemplateArchiveTest, AWarningOverManySkippedEntriesNamesTheFirstTwentyAndCountsTheRest) {
    std::vector<Entry> entries{{QStringLiteral("INFORMES/16.fr3"), 0100644, QStringLiteral("recibo")}};
    // Three digits with leading zeros make name order and archive order the same: relleno000.bin
    // to relleno299.bin.
    for (int i = 0; i < 300; ++i) {
        entries.push_back(
            {QStringLiteral("relleno%1.bin").arg(i, 3, 10, QLatin1Char('0')), 0100644, QStringLiteral("x")});
    }
    // The good archive is made as well because Migrated starts from it.
    MakeArchives({{dir.filePath(QStringLiteral("bueno.zip")), {entries.front()}},
                  {dir.filePath(QStringLiteral("muchas.zip")), entries}});
    const QString migrated = dir.filePath(QStringLiteral("migrada.db"));
    Migrated(migrated);
    Copy(dir.filePath(QStringLiteral("muchas.zip")), data + QStringLiteral("INFORMES.zip"));
    messages.clear();
    { TDataModuleMain dm(nullptr, env); }
    ASSERT_EQ(messages.size(), 1);
    const QStringList lines = messages[0].split(QLatin1Char('\n'));
    // Two opening lines, twenty names and one closing line make 23, so the names stand at indexes
    // 2 to 21.
    ASSERT_EQ(lines.size(), 2 + 20 + 1) << messages[0].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("- relleno000.bin (fuera de la carpeta INFORMES)"));
    EXPECT_EQ(lines[21], QStringLiteral("- relleno019.bin (fuera de la carpeta INFORMES)"));
    // 300 skipped entries less the 20 named leave 280; the good template is not counted among
    // them.
    EXPECT_EQ(lines.last(), QStringLiteral("- y 280 más."));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Nombre) FROM INFORMES")), QStringLiteral("16.fr3"));
}

// A link already standing in the templates folder is not read through: the secret it points at never
// becomes a template row, and the warning names it.
TEST_F(TemplateArchiveTest, LinksInTheTemplatesFolderAreNotRead) {
    MakeArchives({{dir.filePath(QStringLiteral("bueno.zip")),
                   {{QStringLiteral("INFORMES/16.fr3"), 0100644, QStringLiteral("recibo")}}}});
    // Leaves bueno.zip in place, the request for templates set and no messages, so the next start
    // seeds again and whatever it reports is new.
    Migrated(dir.filePath(QStringLiteral("migrada.db")));
    const QString secret = dir.filePath(QStringLiteral("secreto.txt"));
    {
        QFile f(secret);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("clave privada");
    }
    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("INFORMES")));
    // The .fr3 ending makes the link look like a template by name, so only the check for links
    // keeps the secret out.
    ASSERT_TRUE(QFile::link(secret, data + QStringLiteral("INFORMES/secreto.fr3")));
    // The target does not exist and the name is no template's, yet the warning must still name it
    // as a link.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("no-existe")), data + QStringLiteral("INFORMES/roto.txt")));
    { TDataModuleMain dm(nullptr, env); }
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("\n- INFORMES/secreto.fr3 (es un enlace simbólico)")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("\n- INFORMES/roto.txt (es un enlace simbólico)")))
        << messages[0].toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Nombre) FROM INFORMES")), QStringLiteral("16.fr3"));
    // Looks at the content, so the secret would be found under whatever name it had been stored.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INFORMES WHERE CAST(Informe AS TEXT) LIKE '%clave%'")),
              QStringLiteral("0"));
}

}  // namespace
}  // namespace vx
