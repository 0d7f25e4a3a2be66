// Locked PDF file, its update stream and the safe write-back.
#include "signing/pdf/export/pdf_locked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vr {

namespace {
[[noreturn]] void Fail(const std::string& what, int err) {
    throw EVrPDFFileError(kPDFErrorBase + 0x400, WidenOf(what + ": " + std::strerror(err)));
}

// A lock request the file system cannot serve counts as granted: such systems have no locks to honour.
bool LockUnsupported(int err) { return err == ENOLCK || err == EINVAL || err == EOPNOTSUPP; }

void WriteAll(int fd, const uint8_t* data, int64_t count, int64_t offset) {
    while (count > 0) {
        ssize_t n = ::pwrite(fd, data, static_cast<size_t>(std::min<int64_t>(count, 1 << 20)), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail("write", n < 0 ? errno : EIO);
        data += n;
        count -= n;
        offset += n;
    }
}

int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
    auto* p = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, p + done, static_cast<size_t>(count - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("read", errno);
        if (n == 0) break;
        done += n;
    }
    return done;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

// ----- update stream --------------------------------------------------------------------------------
TVrPdfUpdateStream::TVrPdfUpdateStream(int fd, int64_t baseSize, std::string siblingTemplate)
    : fd_(fd), baseSize_(baseSize), template_(std::move(siblingTemplate)) {}

TVrPdfUpdateStream::~TVrPdfUpdateStream() {
    if (spillFd_ >= 0) {
        ::close(spillFd_);
        if (!keepSpill_) ::unlink(spillPath_.c_str());
    }
}

void TVrPdfUpdateStream::Spill() {
    std::string name = template_;
    int fd = ::mkstemp(name.data());
    if (fd < 0) Fail("create " + name, errno);
    spillFd_ = fd;
    spillPath_ = name;
    // The current content, so that the rewrite can proceed as if it worked on the original.
    uint8_t buffer[1 << 16];
    int64_t off = 0;
    while (off < baseSize_) {
        int64_t n = ReadAt(fd_, buffer, std::min<int64_t>(sizeof buffer, baseSize_ - off), off);
        if (n <= 0) Fail("read", EIO);
        WriteAll(spillFd_, buffer, n, off);
        off += n;
    }
    if (!tail_.empty()) WriteAll(spillFd_, tail_.data(), static_cast<int64_t>(tail_.size()), baseSize_);
    spillSize_ = baseSize_ + static_cast<int64_t>(tail_.size());
    ByteArray().swap(tail_);
}

int64_t TVrPdfUpdateStream::GetSize() { return Spilled() ? spillSize_ : baseSize_ + static_cast<int64_t>(tail_.size()); }

int64_t TVrPdfUpdateStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : GetSize();
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

int64_t TVrPdfUpdateStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t size = GetSize();
    if (position_ >= size) return 0;
    count = std::min(count, size - position_);
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    if (Spilled()) {
        done = ReadAt(spillFd_, out, count, position_);
    } else {
        if (position_ < baseSize_) {
            int64_t n = std::min(count, baseSize_ - position_);
            done = ReadAt(fd_, out, n, position_);
            if (done < n) count = done;  // the original shrank: read no further
        }
        if (done < count) {
            int64_t from = position_ + done - baseSize_;
            int64_t n = count - done;
            std::memcpy(out + done, tail_.data() + from, static_cast<size_t>(n));
            done += n;
        }
    }
    position_ += done;
    return done;
}

int64_t TVrPdfUpdateStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (!Spilled() && position_ < baseSize_) Spill();
    auto* in = static_cast<const uint8_t*>(buffer);
    if (Spilled()) {
        WriteAll(spillFd_, in, count, position_);
        spillSize_ = std::max(spillSize_, position_ + count);
    } else {
        size_t from = static_cast<size_t>(position_ - baseSize_);
        if (tail_.size() < from + static_cast<size_t>(count)) tail_.resize(from + static_cast<size_t>(count));
        std::memcpy(tail_.data() + from, in, static_cast<size_t>(count));
    }
    position_ += count;
    return count;
}

void TVrPdfUpdateStream::SetSize(int64_t newSize) {
    if (!Spilled() && newSize < baseSize_) Spill();
    if (Spilled()) {
        if (::ftruncate(spillFd_, newSize) != 0) Fail("truncate", errno);
        spillSize_ = newSize;
    } else {
        tail_.resize(static_cast<size_t>(newSize - baseSize_));
    }
    if (position_ > newSize) position_ = newSize;
}

// ----- locked file ----------------------------------------------------------------------------------
TVrLockedPdfFile::TVrLockedPdfFile(const std::string& path) : path_(path) {
    // Another signer may have replaced the file between our open and our lock: then the lock holds an
    // old file, and the path is opened again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) Fail("open " + path, errno);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &fl) != 0 && !LockUnsupported(errno)) {
            int err = errno;
            ::close(fd);
            Fail("lock " + path, err);
        }
        struct stat byFd {}, byPath {};
        if (::fstat(fd, &byFd) != 0) {
            int err = errno;
            ::close(fd);
            Fail("stat " + path, err);
        }
        if (::stat(path.c_str(), &byPath) == 0 && byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino) {
            if (!S_ISREG(byFd.st_mode)) {
                ::close(fd);
                Fail("open " + path, EINVAL);
            }
            fd_ = fd;
            size_ = byFd.st_size;
            dev_ = byFd.st_dev;
            ino_ = byFd.st_ino;
            mode_ = byFd.st_mode & 07777;
            return;
        }
        ::close(fd);
    }
    Fail("lock " + path, EAGAIN);
}

TVrLockedPdfFile::~TVrLockedPdfFile() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TVrLockedPdfFile::Read(void* buffer, int64_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    int64_t n = ReadAt(fd_, buffer, std::min(count, size_ - position_), position_);
    position_ += n;
    return n;
}

int64_t TVrLockedPdfFile::Write(const void*, int64_t) {
    // Everything reaches the file through CommitFrom.
    throw EAssertionFailed(u"The locked PDF is written only by its commit");
}

int64_t TVrLockedPdfFile::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TVrLockedPdfFile::SetSize(int64_t) { throw EAssertionFailed(u"The locked PDF is written only by its commit"); }

TVrPdfUpdateStream* TVrLockedPdfFile::CreateUpdateStream() {
    std::string base = path_.substr(path_.rfind('/') == std::string::npos ? 0 : path_.rfind('/') + 1);
    update_ = new TVrPdfUpdateStream(fd_, size_, DirOf(path_) + "/." + base + ".signing-XXXXXX");
    return update_;
}

void TVrLockedPdfFile::CommitFrom(TStream& temporary) {
    if (&temporary != update_) throw EAssertionFailed(u"Commit from a foreign stream");
    TVrPdfUpdateStream& u = *update_;
    if (!u.Spilled()) {
        // The original stays a prefix: only the update is written after it.
        const ByteArray& tail = u.Tail();
        try {
            WriteAll(fd_, tail.data(), static_cast<int64_t>(tail.size()), size_);
            if (::fsync(fd_) != 0) Fail("sync " + path_, errno);
        } catch (...) {
            if (::ftruncate(fd_, size_) == 0) ::fsync(fd_);
            throw;
        }
        size_ += static_cast<int64_t>(tail.size());
        return;
    }
    // Rewritten whole: the file beside the original takes its place once it is durable.
    int sfd = u.SpillFd();
    if (::fchmod(sfd, mode_) != 0) Fail("chmod " + u.SpillPath(), errno);
    if (::fsync(sfd) != 0) Fail("sync " + u.SpillPath(), errno);
    struct stat byPath {};
    if (::stat(path_.c_str(), &byPath) != 0 || byPath.st_dev != dev_ || byPath.st_ino != ino_) {
        Fail("replace " + path_, ESTALE);
    }
    if (::rename(u.SpillPath().c_str(), path_.c_str()) != 0) Fail("rename " + u.SpillPath(), errno);
    u.KeepSpill();
    int dfd = ::open(DirOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

ByteArray ReadLockedCertificateFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("open " + path, errno);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLK, &fl) != 0 && !LockUnsupported(errno)) {
        int err = errno;
        ::close(fd);
        Fail("lock " + path, err);
    }
    ByteArray out;
    uint8_t buffer[1 << 14];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            Fail("read " + path, err);
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
        if (out.size() > (64u << 20)) {
            ::close(fd);
            Fail("read " + path, EFBIG);
        }
    }
    ::close(fd);
    return out;
}

}  // namespace vr
