// Extracting ZIP archives (libzip).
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

// Extracts every entry into targetDir, replacing existing files. An archive with an entry that would
// land outside targetDir (absolute name, "..") is refused as a whole before anything is written.
void ExtractZip(const QString& zipFile, const QString& targetDir);

}  // namespace vx
