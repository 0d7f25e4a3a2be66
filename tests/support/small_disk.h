// A folder on a file system of its own of a few kilobytes, so a test meets the kernel's own "no space
// left on device" in the middle of a write. The test process moves into a mount namespace of its own
// first (so nothing is mounted for anyone else, and the mount goes with the process); that needs the
// super-user, as the test machines run. Without it Mounted() is false and Why() says why.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace vx::test {

// Moves the test process into a mount namespace of its own, once; answers why it could not ("" when it did).
inline QString OwnMountNamespace() {
    static const QString why = []() -> QString {
        if (::geteuid() != 0) {
            return QStringLiteral("mounting needs the super-user");
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return QStringLiteral("no mount namespace of our own: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
        return QString();
    }();
    return why;
}

// A folder made read-only for everyone, the super-user included (a read-only bind mount of itself),
// for as long as the object lives.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& folder) : folder_(folder) {
        why_ = OwnMountNamespace();
        if (!why_.isEmpty()) {
            return;
        }
        const QByteArray path = QFile::encodeName(folder);
        if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
            why_ = QStringLiteral("bind mount failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            why_ = QStringLiteral("read-only remount failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool ReadOnly() const { return mounted_ && why_.isEmpty(); }
    QString Why() const { return why_; }

private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

class SmallDisk {
public:
    SmallDisk(const QString& folder, int kilobytes) : folder_(folder) {
        QDir().mkpath(folder);
        why_ = OwnMountNamespace();
        if (!why_.isEmpty()) {
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0777";
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
            why_ = QStringLiteral("tmpfs cannot be mounted: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    QString Why() const { return why_; }
    QString Folder() const { return folder_; }

    // Fills the file system with a hidden file until no more than left bytes are free.
    void Fill(qint64 left) {
        const QByteArray filler = QFile::encodeName(folder_ + QStringLiteral("/.relleno"));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            return;
        }
        const QByteArray block(4096, 'x');
        qint64 size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
            if (n <= 0) {
                break;
            }
            size += n;
        }
        if (::ftruncate(fd, size > left ? size - left : 0) != 0) {
            size = 0;
        }
        ::close(fd);
    }
    // Frees the space Fill took.
    void Empty() { QFile::remove(folder_ + QStringLiteral("/.relleno")); }

private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

}  // namespace vx::test
