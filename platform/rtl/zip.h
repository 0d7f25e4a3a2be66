// Reading ZIP archives (libzip) and installing chosen entries of one into a folder.
#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace vx {

class EZipError : public std::runtime_error {
public:
    explicit EZipError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// True for a relative entry name that stays inside the folder it is extracted to.
bool IsSafeZipEntryName(const QString& name);

// The entry names of an archive, in archive order.
QStringList ZipEntryNames(const QString& zipFile);

// Which entries of an archive may be installed: plain files directly inside one folder of the
// archive, with one of a few suffixes, up to a size.
struct TZipEntryRule {
    QString folder;        // "INFORMES": entries "INFORMES/<name>"
    QStringList suffixes;  // lower-case, without the dot
    qint64 maxSize = 16 * 1024 * 1024;
    // What one archive may install in all: an archive of many entries that each unpack to the most
    // (a ZIP bomb) would otherwise fill the disk.
    qint64 maxTotalSize = 64 * 1024 * 1024;
    int maxFiles = 2000;
};

// The file name (no folder) under which the entry is installed, or an empty text with the Spanish
// reason it is not in *why. unixMode is the entry's Unix mode (0 when the archive keeps none), size
// its announced uncompressed size. A directory entry answers empty with an empty reason.
QString ZipEntryTarget(const TZipEntryRule& rule, const QString& entryName, unsigned unixMode, qint64 size,
                       QString* why);

struct TZipInstall {
    QStringList installed;  // file names written, in archive order
    QStringList skipped;    // "entry (reason)", in archive order
};

// Writes the entries rule lets in into targetDir/rule.folder (made when missing, never through a
// link), each through a new file renamed into place, replacing a file of that name; every other
// entry is skipped and answered. Throws EZipError for an archive that cannot be read and EFileError
// for a file that cannot be written (the entries before it stay installed).
TZipInstall InstallZipEntries(const QString& zipFile, const QString& targetDir, const TZipEntryRule& rule);

}  // namespace vx
