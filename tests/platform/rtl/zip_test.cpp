/*
 * Builds ZIP archives with Python and checks what InstallZipEntries does with them under a
 * TZipEntryRule. Accepted entries land in the rule's folder below the target, and TZipInstall
 * lists them as installed by bare file name; refused ones are listed as skipped, with their stored
 * name and a reason in brackets. Trouble with the archive as a whole, or with the templates
 * folder, comes as an EZipError instead. The tests therefore look at both lists and also at the
 * disk, since a correct list alone would not show a stray file.
 */
#include "platform/rtl/zip.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vx {
namespace {

// Archives are written by Python's zipfile, which stores entry names as given.
void MakeZip(const QString& path, const QStringList& namesAndTexts) {
    // After the archive path the arguments alternate between name and text, and the two slices
    // pair them up again. Python's zip stops at the shorter slice, so a last name without a text
    // would be dropped silently. On Linux ZipInfo keeps backslashes as they are, which the tests
    // with such names need.
    QStringList args{QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile\n"
                                    "a = sys.argv[1:]\n"
                                    "with zipfile.ZipFile(a[0], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                    "    for n, t in zip(a[1::2], a[2::2]):\n"
                                    "        z.writestr(zipfile.ZipInfo(n), t)\n"),
                     path};
    args += namesAndTexts;
    QProcess p;
    p.start(QStringLiteral("python3"), args);
    // This is also false when python3 cannot be started, not just after 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Several archives in one run of Python (each run costs a start): archives maps a path to its
// entries as name and text pairs.
void MakeZips(const std::vector<std::pair<QString, QStringList>>& archives) {
    // The JSON is a list of [path, [name, text, ...]] items, which the script unpacks in the same
    // order.
    QJsonArray all;
    for (const auto& [path, entries] : archives) {
        all.append(QJsonArray{path, QJsonArray::fromStringList(entries)});
    }
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"), QStringLiteral("import json, sys, zipfile\n"
                                                  "for path, e in json.loads(sys.stdin.read()):\n"
                                                  "    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                  "        for n, t in zip(e[0::2], e[1::2]):\n"
                                                  "            z.writestr(zipfile.ZipInfo(n), t)\n")});
    p.write(QJsonDocument(all).toJson());
    // The script reads standard input to its end before it does anything. Without closing the
    // channel it would wait for more until the 30 seconds run out.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// The limit of 1024 bytes is kept small so that a 2048 byte entry is already too large. Limits not
// set here, such as maxFiles, keep the defaults of TZipEntryRule.
TZipEntryRule Templates() {
    TZipEntryRule rule;
    rule.folder = QStringLiteral("INFORMES");
    rule.suffixes = {QStringLiteral("fr3"), QStringLiteral("txt")};
    rule.maxSize = 1024;
    return rule;
}

// Every file beside the target folder, with its bytes: what an installation must leave alone.
QMap<QString, QByteArray> Snapshot(const QString& root) {
    // Keys are paths relative to root with a leading slash, such as "/a/b/INFORMES/ok.fr3".
    // Folders and links get a marker instead of bytes, so a new empty folder or a redirected link
    // also makes two snapshots differ.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // The link test has to come first: isDir follows a link, so a link to a folder would
        // otherwise be recorded as a plain folder.
        files.insert(path.mid(root.size()), info.isSymLink() ? "link:" + info.symLinkTarget().toUtf8()
                                            : info.isDir()   ? QByteArray("dir")
                                                             : Read(path));
    }
    return files;
}

TEST(ZipTest, InstallsTemplatesAndReplacesThem) {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("INFORMES.zip"));
    // Four entries: the folder itself, which ends up in neither list, and three templates. One of
    // them uses a backslash as separator and is still taken as a file inside INFORMES; another has
    // a name and text outside ASCII.
    MakeZip(zip, {QStringLiteral("INFORMES/"), QString(), QStringLiteral("INFORMES/16.fr3"), QStringLiteral("recibo"),
                  QStringLiteral("INFORMES\\5.txt"), QStringLiteral("LABEL"), QStringLiteral("INFORMES/3.Español.fr3"),
                  QStringLiteral("ñ")});
    const QString target = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/INFORMES")));
    QFile old(target + QStringLiteral("/INFORMES/16.fr3"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new text "recibo", so overwriting in place without truncating would leave a
    // visible tail.
    old.write("old content that is longer");
    old.close();

    const TZipInstall done = InstallZipEntries(zip, target, Templates());
    // The order is that of the archive, not alphabetical.
    EXPECT_EQ(done.installed, (QStringList{"16.fr3", "5.txt", "3.Español.fr3"}));
    EXPECT_TRUE(done.skipped.isEmpty()) << done.skipped.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/16.fr3")), QByteArray("recibo"));
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/5.txt")), QByteArray("LABEL"));
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/3.Español.fr3")), QByteArray("ñ"));
    // The folder entry counts here, which makes four names for three files.
    EXPECT_EQ(ZipEntryNames(zip).size(), 4);
    // No temporary file is left beside the templates.
    EXPECT_EQ(QDir(target + QStringLiteral("/INFORMES")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Each row an entry a hostile archive could carry: none is written anywhere, each is named with its
// reason, and the one good template beside it is still installed.
TEST(ZipTest, EveryOtherEntryIsSkippedAndNamed) {
    // The reason is matched as a part of the message, so a row needs just its distinctive words.
    // Suffixes are compared with case, as 1.FR3 shows, and a name that starts with a dot is
    // refused even if its suffix fits.
    const struct {
        const char* name;
        const char* reason;
    } rows[] = {
        {"DB.db", "fuera de la carpeta INFORMES"},
        {"cfg.ini", "fuera de la carpeta INFORMES"},
        {"libvxXades.so", "fuera de la carpeta INFORMES"},
        {"INFORMES/libvxPDF.so", "no es una plantilla"},
        {"INFORMES/DB.db", "no es una plantilla"},
        {"INFORMES/1.FR3", "no es una plantilla"},
        {"INFORMES/.fr3", "no es una plantilla"},
        {"INFORMES/.oculto.fr3", "no es una plantilla"},
        {"INFORMES/sub/3.fr3", "dentro de una subcarpeta"},
        {"informes/3.fr3", "fuera de la carpeta INFORMES"},
        {"../evil.txt", "ruta no permitida"},
        {"INFORMES/../../evil.txt", "ruta no permitida"},
        {"INFORMES/../cfg.ini", "ruta no permitida"},
        {"/tmp/evil-abs.txt", "ruta no permitida"},
        {"..\\evil.txt", "ruta no permitida"},
        {"C:/evil.txt", "ruta no permitida"},
        {"INFORMES/grande.fr3", "demasiado grande"},
    };
    QTemporaryDir dir;
    std::vector<std::pair<QString, QStringList>> archives;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // Only this row is refused for its size: 2048 bytes against the 1024 that Templates
        // allows.
        const QByteArray body =
            QByteArray(rows[i].name) == "INFORMES/grande.fr3" ? QByteArray(2048, 'x') : QByteArray("evil");
        // One archive per row, with the good template ahead of the entry under test. The index i
        // ties archive and row together in the second loop.
        archives.push_back({dir.filePath(QStringLiteral("bad%1.zip").arg(i)),
                            {QStringLiteral("INFORMES/ok.fr3"), QStringLiteral("ok"), QString::fromUtf8(rows[i].name),
                             QString::fromLatin1(body)}});
    }
    MakeZips(archives);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        const QString zip = archives[i].first;
        // Two levels below the temporary folder, so that a path climbing out, such as
        // "../evil.txt", would end in "a" and still be inside the snapshot.
        const QString target = dir.filePath(QStringLiteral("a/b"));
        // Every row starts from an empty target; otherwise ok.fr3 from the row before would
        // already be in the first snapshot.
        QDir(target).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(target));
        const auto before = Snapshot(dir.path());
        const TZipInstall done = InstallZipEntries(zip, target, Templates());
        EXPECT_EQ(done.installed, QStringList{QStringLiteral("ok.fr3")});
        ASSERT_EQ(done.skipped.size(), 1);
        EXPECT_TRUE(done.skipped[0].startsWith(QString::fromUtf8(row.name) + QStringLiteral(" (")))
            << done.skipped[0].toStdString();
        EXPECT_TRUE(done.skipped[0].contains(QString::fromUtf8(row.reason))) << done.skipped[0].toStdString();
        auto after = Snapshot(dir.path());
        // take returns the bytes and removes the entry. Once the INFORMES folder is removed as
        // well, whatever else the installation created or changed is left over and breaks the
        // comparison with before.
        EXPECT_EQ(after.take(QStringLiteral("/a/b/INFORMES/ok.fr3")), QByteArray("ok"));
        after.remove(QStringLiteral("/a/b/INFORMES"));
        EXPECT_EQ(after, before);
    }
    // This absolute path lies outside the snapshots, so it needs a check of its own.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil-abs.txt")));
}

// Archive entries that are links or devices (Unix modes in the external attributes) are skipped; a
// link standing in the data folder is neither written through nor read through.
// A ZIP bomb: entries that each unpack to the most a template may be, or very many small ones. The
// archive installs up to its total and its count of files; the rest is skipped and named.
TEST(ZipTest, AnArchiveInstallsNoMoreThanItsTotalAndItsCountOfFiles) {
    QTemporaryDir dir;
    const QString bomb = dir.filePath(QStringLiteral("bomba.zip"));
    QProcess p;
    // Five entries of 1 MiB of zeros come first, then nine of a single byte. The names are passed
    // as plain strings, so writestr applies the archive's deflate compression to them.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile\n"
                            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                            "    for i in range(5):\n"
                            "        z.writestr('INFORMES/%d.fr3' % i, bytes(1024 * 1024))\n"
                            "    for i in range(9):\n"
                            "        z.writestr('INFORMES/p%d.txt' % i, 'x')\n"),
             bomb});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Confirms that the archive really is tiny compared with the 5 MiB it unpacks to.
    ASSERT_LT(QFileInfo(bomb).size(), 64 * 1024);

    TZipEntryRule rule = Templates();
    rule.maxSize = 1024 * 1024;
    // Three large entries use 3 MiB and leave 3 bytes. 3.fr3 and 4.fr3 no longer fit, but skipping
    // them uses up nothing, so p0 to p2 still go in and bring the count to 6. At p3 both limits
    // are reached, and the count is the one reported.
    rule.maxTotalSize = 3 * 1024 * 1024 + 3;
    rule.maxFiles = 6;
    const QString target = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(target));
    const TZipInstall done = InstallZipEntries(bomb, target, rule);
    EXPECT_EQ(done.installed, (QStringList{"0.fr3", "1.fr3", "2.fr3", "p0.txt", "p1.txt", "p2.txt"}));
    EXPECT_EQ(done.skipped,
              (QStringList{"INFORMES/3.fr3 (demasiados datos en total)", "INFORMES/4.fr3 (demasiados datos en total)",
                           "INFORMES/p3.txt (demasiados archivos)", "INFORMES/p4.txt (demasiados archivos)",
                           "INFORMES/p5.txt (demasiados archivos)", "INFORMES/p6.txt (demasiados archivos)",
                           "INFORMES/p7.txt (demasiados archivos)", "INFORMES/p8.txt (demasiados archivos)"}));
    qint64 written = 0;
    for (const QFileInfo& f : QDir(target + QStringLiteral("/INFORMES")).entryInfoList(QDir::Files | QDir::Hidden)) {
        written += f.size();
    }
    EXPECT_EQ(written, 3 * 1024 * 1024 + 3);
    // The program's own rule has limits of the same kind.
    const TZipEntryRule defaults;
    // Upper bounds only, so the defaults may be lowered without touching this test.
    EXPECT_LE(defaults.maxTotalSize, 64 * 1024 * 1024);
    EXPECT_LE(defaults.maxFiles, 2000);
}

// Covers links from both sides: entries that claim to be a link or a FIFO, and links that already
// stand on disk where a template or the templates folder should be.
TEST(ZipTest, LinksAreNeverFollowed) {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("links.zip"));
    QProcess p;
    // The Unix mode sits in the upper 16 bits of external_attr, and create_system 3 marks the
    // entry as made on Unix. 0o120777 is a symbolic link whose text is its target, 0o010644 a FIFO
    // and 0o100644 a regular file.
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                 "    for n, mode, t in (('INFORMES/enlace.fr3', 0o120777, '/etc/passwd'),\n"
                 "                       ('INFORMES/fifo.txt', 0o010644, ''), ('INFORMES/ok.txt', 0o100644, 'ok')):\n"
                 "        i = zipfile.ZipInfo(n); i.create_system = 3; i.external_attr = mode << 16\n"
                 "        z.writestr(i, t)\n"),
             zip});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/INFORMES")));
    const QString outside = dir.filePath(QStringLiteral("ajeno.txt"));
    QFile f(outside);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no tocar");
    f.close();
    // The link has the name of the one entry that will be installed, so writing through it would
    // change ajeno.txt.
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/INFORMES/ok.txt")));

    const TZipInstall done = InstallZipEntries(zip, target, Templates());
    EXPECT_EQ(done.installed, QStringList{QStringLiteral("ok.txt")});
    EXPECT_EQ(done.skipped,
              (QStringList{"INFORMES/enlace.fr3 (enlace simbólico)", "INFORMES/fifo.txt (no es un archivo normal)"}));
    EXPECT_EQ(Read(outside), QByteArray("no tocar"));  // the link was replaced, not written through
    EXPECT_FALSE(QFileInfo(target + QStringLiteral("/INFORMES/ok.txt")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/INFORMES/enlace.fr3")));

    // The templates folder itself a link out of the data folder: nothing is installed.
    const QString other = dir.filePath(QStringLiteral("other"));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/in")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("elsewhere")), other + QStringLiteral("/INFORMES")));
    // Created after the link, so that it leads to an existing folder and a write through it could
    // succeed.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
    try {
        // Unlike a link in the place of a single file, which is replaced, a link in the place of
        // the folder stops the whole call with an exception.
        InstallZipEntries(zip, other, Templates());
        ADD_FAILURE() << "installed through a link";
    } catch (const EZipError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("es un enlace simbólico"))) << e.Message().toStdString();
    }
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("elsewhere"))).isEmpty());
}

// Names starting with ':' are ordinary file names here, but Qt's path helpers read them as resource
// paths: they once left folders such as ":arpeta" in the working folder.
TEST(ZipTest, NamesStartingWithAColonStayInTheTarget) {
    QTemporaryDir dir;
    const QString work = dir.filePath(QStringLiteral("work"));
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(work));
    ASSERT_TRUE(QDir().mkpath(target));
    const QString zip = dir.filePath(QStringLiteral("colon.zip"));
    MakeZip(zip, {QStringLiteral("INFORMES/:x.txt"), QStringLiteral("x")});
    const QString before = QDir::currentPath();
    // With an empty working folder, a path wrongly taken as relative leaves something that can be
    // seen there. The working folder belongs to the whole process, so it is set back before the
    // checks.
    ASSERT_TRUE(QDir::setCurrent(work));
    InstallZipEntries(zip, target, Templates());
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    // The full path begins with a slash, so the colon is not at its start and Read opens the
    // ordinary file.
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/:x.txt")), QByteArray("x"));
}

TEST(ZipTest, MissingOrDamagedArchiveIsAnError) {
    QTemporaryDir dir;
    try {
        InstallZipEntries(dir.filePath(QStringLiteral("INFORMES.zip")), dir.path(), Templates());
        // FAIL is enough here because it returns from the test, while ADD_FAILURE would go on to
        // the next part.
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("INFORMES.zip"))) << e.Message().toStdString();
    }
    QFile f(dir.filePath(QStringLiteral("bad.zip")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Starts with the letters PK like a real archive, but has no valid structure behind them, so a
    // look at the first two bytes would not be enough to reject it.
    f.write("PK not really a zip");
    f.close();
    EXPECT_THROW(InstallZipEntries(f.fileName(), dir.path(), Templates()), EZipError);
    // Neither failed call may leave the templates folder behind, not even an empty one.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("INFORMES"))));
}

}  // namespace
}  // namespace vx
