// Writing files so that a failure never leaves a partial one, and reading files without following
// links. Every file goes to a new file in its target folder that is renamed over the target once
// it is whole: a full disk, a cut-off write or a crash leaves the target as it was.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace vx {

// A file that could not be written or read, in Spanish, with the system's error number.
class EFileError : public std::runtime_error {
public:
    EFileError(const QString& message, int error)
        : std::runtime_error(message.toStdString()), message_(message), error_(error) {}
    const QString& Message() const { return message_; }
    int Error() const { return error_; }

private:
    QString message_;
    int error_;
};

// The Spanish reason for a system error number; a full disk (or quota) is "No queda espacio en el disco".
QString vxFileErrorText(int error);

// The message of a file that could not be written: "No se ha podido guardar el archivo «file»: reason".
QString vxWriteErrorText(const QString& file, int error);

// Writes bytes to file through a new file in the same folder, flushed to disk and renamed over it.
// A link at file is replaced, never written through. The new file takes the mode of the file it
// replaces, else mode less the process's umask. Throws EFileError; the target is then unchanged
// and nothing of the attempt is left.
void vxWriteFileAtomic(const QString& file, const QByteArray& bytes, mode_t mode = 0666);

// Files that appear together or not at all (the pages of an image export): every one is written
// beside its target first, and only when all are whole are they renamed into place.
class TFileSet {
public:
    void Add(const QString& file, const QByteArray& bytes) { files_.emplace_back(file, bytes); }
    // Throws EFileError; on a failure no target has changed and no new file is left.
    void Commit(mode_t mode = 0666);

private:
    std::vector<std::pair<QString, QByteArray>> files_;
};

// The bytes of a regular file, opened without following a link at its last component. Throws
// EFileError (ELOOP for a link, EINVAL for what is not a regular file, EFBIG above maxSize).
QByteArray vxReadRegularFile(const QString& file, qint64 maxSize = qint64(1) << 30);

// True when a link (of any kind, also a dangling one) is at file itself.
bool vxIsLink(const QString& file);

}  // namespace vx
