/*
 * Exercises writing, replacing and reading files on a real file system, with failures provoked by
 * a full disk, links, a FIFO and a missing folder. The tests prepare files with plain Qt calls, so
 * that the setup does not depend on the functions under test, and then compare bytes, folder
 * listings and the EFileError that was thrown. vxWriteFileAtomic handles a single file, while
 * TFileSet gathers files with Add and replaces them together in Commit.
 */
#include "platform/rtl/safe_file.h"

#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT leaves this helper only; the calling test goes on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Hidden and System are included so that dot files, dangling links and other special entries show
// up too; a leftover temporary file would add a name to the list.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// A full disk in the middle of a file, from the kernel's own tmpfs: the message says so in Spanish, the
// file that was there keeps its bytes, and no half-written new file stays. For a set of pages, a page
// that no longer fits leaves every page as it was, also those that did fit.
TEST(SafeFile, FullDiskLeavesNoPartialOrMixedFile) {
    QTemporaryDir dir;
    test::SmallDisk disk(dir.filePath(QStringLiteral("disk")), 64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why().toStdString();
    }
    const QString file = disk.Folder() + QStringLiteral("/export.csv");
    Write(file, "old export");
    disk.Fill(8 * 1024);
    try {
        // 40 KiB must be more than the disk has left after Fill, while the 2 KiB page further down
        // must still fit.
        vxWriteFileAtomic(file, QByteArray(40 * 1024, 'n'));
        ADD_FAILURE() << "a file larger than the free space was written";
    } catch (const EFileError& e) {
        EXPECT_EQ(e.Error(), ENOSPC);
        EXPECT_EQ(e.Message(),
                  QStringLiteral("No se ha podido guardar el archivo «%1»: No queda espacio en el disco").arg(file));
    }
    EXPECT_EQ(Read(file), QByteArray("old export"));
    EXPECT_EQ(Entries(disk.Folder()), (QStringList{".relleno", "export.csv"}));

    const QString page1 = disk.Folder() + QStringLiteral("/exp.jpg");
    const QString page2 = disk.Folder() + QStringLiteral("/exp_2.jpg");
    Write(page1, "old page 1");
    Write(page2, "old page 2");
    TFileSet pages;
    pages.Add(page1, QByteArray(2 * 1024, '1'));
    // The page that fits is added first, so its old bytes survive only if no target is replaced
    // before the whole set has been written.
    pages.Add(page2, QByteArray(40 * 1024, '2'));
    try {
        pages.Commit();
        ADD_FAILURE() << "pages larger than the free space were written";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("No queda espacio en el disco"))) << e.Message().toStdString();
    }
    EXPECT_EQ(Read(page1), QByteArray("old page 1"));
    EXPECT_EQ(Read(page2), QByteArray("old page 2"));
    EXPECT_EQ(Entries(disk.Folder()), (QStringList{".relleno", "exp.jpg", "exp_2.jpg", "export.csv"}));

    // With room again both are written.
    disk.Empty();
    TFileSet again;
    again.Add(page1, "new 1");
    again.Add(page2, "new 2");
    again.Commit();
    EXPECT_EQ(Read(page1), QByteArray("new 1"));
    EXPECT_EQ(Read(page2), QByteArray("new 2"));
}

// A link at the target is replaced, never written through; an existing file keeps its mode; other
// failures say what they are.
TEST(SafeFile, LinksAreReplacedAndModesKept) {
    QTemporaryDir dir;
    const QString outside = dir.filePath(QStringLiteral("ajeno"));
    Write(outside, "no tocar");
    const QString link = dir.filePath(QStringLiteral("enlace.xml"));
    ASSERT_TRUE(QFile::link(outside, link));
    vxWriteFileAtomic(link, "<nuevo/>");
    EXPECT_EQ(Read(outside), QByteArray("no tocar"));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(link), QByteArray("<nuevo/>"));

    const QString kept = dir.filePath(QStringLiteral("privado.txt"));
    Write(kept, "x");
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a replacement
    // that forgot the mode would show.
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    vxWriteFileAtomic(kept, "y");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    const struct {
        QString file;
        const char* reason;
    } failures[] = {
        {dir.filePath(QStringLiteral("no/existe.txt")), "La carpeta no existe"},
        {dir.path(), "Ya existe una carpeta con ese nombre"},
    };
    for (const auto& f : failures) {
        try {
            vxWriteFileAtomic(f.file, "z");
            ADD_FAILURE() << f.file.toStdString();
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().endsWith(QString::fromUtf8(f.reason))) << e.Message().toStdString();
        }
    }
    // The two failed writes must not have added an entry either.
    EXPECT_EQ(Entries(dir.path()), (QStringList{"ajeno", "enlace.xml", "privado.txt"}));
}

// Each row breaks one condition of vxReadRegularFile and expects its own errno value. The link
// points to a readable template, so ELOOP comes from the link itself and not from its target.
TEST(SafeFile, ReadingRefusesLinksAndWhatIsNoFile) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plantilla.fr3"));
    Write(file, "plantilla");
    EXPECT_EQ(vxReadRegularFile(file), QByteArray("plantilla"));
    const QString link = dir.filePath(QStringLiteral("enlace.fr3"));
    ASSERT_TRUE(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("tubo.fr3"));
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
    // of giving EINVAL.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        QString file;
        // Largest size accepted, in bytes: "plantilla" has 9, so a limit of 4 gives EFBIG.
        qint64 max;
        int error;
    } rows[] = {{link, 1024, ELOOP},
                {fifo, 1024, EINVAL},
                {dir.path(), 1024, EINVAL},
                {file, 4, EFBIG},
                {dir.filePath(QStringLiteral("no")), 1024, ENOENT}};
    for (const auto& r : rows) {
        try {
            vxReadRegularFile(r.file, r.max);
            ADD_FAILURE() << r.file.toStdString();
        } catch (const EFileError& e) {
            EXPECT_EQ(e.Error(), r.error) << r.file.toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se puede leer el archivo «%1»: ").arg(r.file)))
                << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(vxIsLink(link));
    EXPECT_FALSE(vxIsLink(file));
}

}  // namespace
}  // namespace vx
