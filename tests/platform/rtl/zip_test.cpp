#include "platform/rtl/zip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vx {
namespace {

// Archives are written by Python's zipfile, which stores entry names as given.
void MakeZip(const QString& path, const QStringList& namesAndTexts) {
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
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(ZipTest, ExtractsFoldersAndReplacesFiles) {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("INFORMES.zip"));
    MakeZip(zip, {QStringLiteral("INFORMES/"), QString(), QStringLiteral("INFORMES/16.fr3"), QStringLiteral("recibo"),
                  QStringLiteral("INFORMES/sub/3.Español.fr3"), QStringLiteral("ñ")});
    const QString target = dir.filePath(QStringLiteral("datos"));
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/INFORMES")));
    QFile old(target + QStringLiteral("/INFORMES/16.fr3"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content that is longer");
    old.close();

    ExtractZip(zip, target);
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/16.fr3")), QByteArray("recibo"));
    EXPECT_EQ(Read(target + QStringLiteral("/INFORMES/sub/3.Español.fr3")), QByteArray("ñ"));
    EXPECT_EQ(ZipEntryNames(zip).size(), 3);
}

TEST(ZipTest, EntriesLeavingTheTargetAreRefused) {
    for (const char* name : {"../evil.txt", "INFORMES/../../evil.txt", "/tmp/evil-abs.txt", "..\\evil.txt",
                             "C:/evil.txt", "INFORMES/.."}) {
        QTemporaryDir dir;
        const QString zip = dir.filePath(QStringLiteral("bad.zip"));
        MakeZip(zip, {QStringLiteral("INFORMES/ok.txt"), QStringLiteral("ok"), QString::fromUtf8(name),
                      QStringLiteral("evil")});
        const QString target = dir.filePath(QStringLiteral("a/b"));
        ASSERT_TRUE(QDir().mkpath(target));
        EXPECT_THROW(ExtractZip(zip, target), EZipError) << name;
        // Refused as a whole: not even the harmless entry is written.
        EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/INFORMES/ok.txt"))) << name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a/evil.txt")))) << name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("evil.txt")))) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil-abs.txt")));
    EXPECT_TRUE(IsSafeZipEntryName(QStringLiteral("INFORMES/a..b.fr3")));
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
    MakeZip(zip, {QStringLiteral(":arpeta/"), QString(), QStringLiteral(":x.txt"), QStringLiteral("x"),
                  QStringLiteral(":d/y.txt"), QStringLiteral("y")});
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    ExtractZip(zip, target);
    QDir::setCurrent(before);
    EXPECT_TRUE(QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QFileInfo(target + QStringLiteral("/:arpeta")).isDir());
    EXPECT_EQ(Read(target + QStringLiteral("/:x.txt")), QByteArray("x"));
    EXPECT_EQ(Read(target + QStringLiteral("/:d/y.txt")), QByteArray("y"));
}

TEST(ZipTest, LinkInsideTheTargetDoesNotCarryEntriesOut) {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("outside"));
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(outside, target + QStringLiteral("/INFORMES")));
    const QString zip = dir.filePath(QStringLiteral("x.zip"));
    MakeZip(zip, {QStringLiteral("INFORMES/a.txt"), QStringLiteral("a")});
    EXPECT_THROW(ExtractZip(zip, target), EZipError);
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/a.txt")));
}

TEST(ZipTest, MissingOrDamagedArchiveIsAnError) {
    QTemporaryDir dir;
    try {
        ExtractZip(dir.filePath(QStringLiteral("INFORMES.zip")), dir.path());
        FAIL();
    } catch (const EZipError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("INFORMES.zip"))) << e.Message().toStdString();
    }
    QFile f(dir.filePath(QStringLiteral("bad.zip")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK not really a zip");
    f.close();
    EXPECT_THROW(ExtractZip(f.fileName(), dir.path()), EZipError);
}

}  // namespace
}  // namespace vx
