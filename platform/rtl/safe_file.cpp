/*
 * Replaces files by way of a temporary file in the target's folder, and reads regular files
 * through a checked descriptor. A write goes through WriteBeside, which creates, fills, flushes
 * and closes the temporary file, and then RenameInto, which moves it over the target.
 * TFileSet::Commit runs the first step for its whole list before it starts the second. System
 * error numbers are turned into Spanish text and thrown as EFileError.
 */
#include "platform/rtl/safe_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

QByteArray Native(const QString& file) { return QFile::encodeName(file); }

mode_t Umask() {
    // umask can be read only by setting it, so the old mask goes straight back. It belongs to the
    // whole process, not to one thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writes all of bytes to fd; answers 0 or the error number.
int WriteAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // write may take fewer bytes than asked, so the loop moves on by what was taken and tries
        // again with the rest.
        p += n;
        left -= n;
    }
    return 0;
}

// A new file beside file, written whole and flushed; answers its name, or throws with nothing left.
QByteArray WriteBeside(const QString& file, const QByteArray& bytes, mode_t mode) {
    const QFileInfo info(file);
    const QByteArray target = Native(file);
    // For "dir/a.txt" the template is "dir/.a.txt.XXXXXX"; mkostemp fills in the X's in place, so
    // temp then holds the real name. The same folder means the same file system, which rename
    // requires.
    QByteArray temp = Native(info.path() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // made with mode 0600
    if (fd < 0) {
        throw EFileError(vxWriteErrorText(file, errno), errno);
    }
    struct stat st {};
    // A target with mode 0640 keeps 0640; a new file asked for with 0666 under umask 022 gets
    // 0644. lstat does not follow a link, so a link at the target counts as no regular file and
    // its own mode is not copied.
    const mode_t wanted =
        ::lstat(target.constData(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : (mode & ~Umask() & 07777);
    int error = ::fchmod(fd, wanted) == 0 ? 0 : errno;
    if (error == 0) {
        error = WriteAll(fd, bytes);
    }
    // The flush comes before the rename, so the target's name is not given to data the disk has
    // yet to accept.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;  // a delayed allocation failure shows here
    }
    // The descriptor is closed whatever happened before, but an earlier error is the one reported.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temp.constData());
        throw EFileError(vxWriteErrorText(file, error), error);
    }
    return temp;
}

void RenameInto(const QByteArray& temp, const QString& file) {
    if (::rename(temp.constData(), Native(file).constData()) != 0) {
        // Kept before unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(temp.constData());
        throw EFileError(vxWriteErrorText(file, error), error);
    }
}

}  // namespace

QString vxFileErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("No queda espacio en el disco");
    case EACCES:
    case EPERM: return QStringLiteral("No tiene permiso para escribir en esa ubicación");
    case EROFS: return QStringLiteral("La ubicación es de solo lectura");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("La carpeta no existe");
    case EISDIR: return QStringLiteral("Ya existe una carpeta con ese nombre");
    case ELOOP: return QStringLiteral("Es un enlace simbólico");
    case EFBIG: return QStringLiteral("El archivo es demasiado grande");
    case ENAMETOOLONG: return QStringLiteral("El nombre del archivo es demasiado largo");
    case EIO: return QStringLiteral("Error de lectura o escritura en el disco");
    // vxReadRegularFile passes EINVAL itself for a folder, pipe or device, and EFBIG for a file
    // above its limit.
    case EINVAL: return QStringLiteral("No es un archivo normal");
    default:
        return QStringLiteral("Error del sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString vxWriteErrorText(const QString& file, int error) {
    // Both texts go in with one arg call, so a "%2" inside the file name is left alone; chained
    // calls would replace it.
    return QStringLiteral("No se ha podido guardar el archivo «%1»: %2").arg(file, vxFileErrorText(error));
}

void vxWriteFileAtomic(const QString& file, const QByteArray& bytes, mode_t mode) {
    RenameInto(WriteBeside(file, bytes, mode), file);
}

void TFileSet::Commit(mode_t mode) {
    std::vector<QByteArray> temps;
    try {
        for (const auto& [file, bytes] : files_) {
            temps.push_back(WriteBeside(file, bytes, mode));
        }
    } catch (...) {
        for (const QByteArray& t : temps) {
            ::unlink(t.constData());
        }
        throw;
    }
    // A rename in its own folder needs no space; the first failure still removes what is left.
    for (std::size_t i = 0; i < temps.size(); ++i) {
        try {
            RenameInto(temps[i], files_[i].first);
        } catch (...) {
            // RenameInto has already removed temps[i], so the clean-up starts at the next one.
            for (std::size_t k = i + 1; k < temps.size(); ++k) {
                ::unlink(temps[k].constData());
            }
            throw;
        }
    }
    // Reached only on success; after a throw the list is still there for another Commit.
    files_.clear();
}

QByteArray vxReadRegularFile(const QString& file, qint64 maxSize) {
    auto fail = [&](int error) {
        const QString why = error == ENOENT ? QStringLiteral("No existe") : vxFileErrorText(error);
        return EFileError(QStringLiteral("No se puede leer el archivo «%1»: %2").arg(file, why), error);
    };
    // Non-blocking, so a named pipe in the way cannot hold the program.
    const int fd = ::open(Native(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw fail(errno);
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read. A file of exactly maxSize bytes passes.
    int error = ::fstat(fd, &st) != 0 ? errno : (!S_ISREG(st.st_mode) ? EINVAL : (st.st_size > maxSize ? EFBIG : 0));
    QByteArray bytes;
    if (error == 0) {
        bytes.resize(static_cast<qsizetype>(st.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0) {
                break;  // shrunk while read
            }
            done += n;
        }
        // The size taken by fstat is the upper bound: bytes added later are not read, and a file
        // that shrank gives only what was there.
        bytes.truncate(done);
    }
    ::close(fd);
    if (error != 0) {
        throw fail(error);
    }
    return bytes;
}

bool vxIsLink(const QString& file) {
    struct stat st {};
    // A path that cannot be examined, such as a missing one, answers false.
    return ::lstat(Native(file).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace vx
