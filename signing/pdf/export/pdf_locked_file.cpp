// Locked PDF file, its update stream and the safe write-back.
#include "signing/pdf/export/pdf_locked_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signing/abi/certificate_file.h"
#include "signing/foundation/core/utf8_text.h"

namespace vr {

namespace {
// Paths and the system's reasons are UTF-8.
String Text(const std::string& s) { return detail::Utf8ToUtf16(s); }

[[noreturn]] void Fail(const std::string& what, int err) {
    throw EVrPDFFileError(kPDFFileErrorCode, Text(what + ": " + std::strerror(err)));
}

// The document cannot be opened or locked: told as every file of the libraries is.
[[noreturn]] void CannotOpen(const std::string& path, int err) {
    throw EFOpenError(u"Cannot open file \"" + Text(path) + u"\". " + Text(std::strerror(err)));
}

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

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A rewrite needs room beside the document; a folder that refuses it is said so in plain words.
[[noreturn]] void FailFolder(const std::string& dir, int err) {
    if (err == EACCES || err == EPERM || err == EROFS) {
        throw EVrPDFFileError(kPDFFolderNotWritableCode,
                              Text("This document has to be rewritten whole to be signed, which needs write "
                                   "permission on its folder \"" +
                                   dir + "\": " + std::strerror(err)));
    }
    Fail("create a file in " + dir, err);
}

// A scratch file in dir that has no name, so that nothing is left behind whatever ends the process;
// where the file system cannot make one, a named file from tmpl (its path returned in named).
int MakeScratchFile(const std::string& dir, std::string tmpl, std::string* named) {
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) FailFolder(dir, errno);
#endif
    int nfd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (nfd < 0) FailFolder(dir, errno);
    *named = tmpl;
    return nfd;
}

// Gives the unnamed file fd a fresh name in dir beginning with prefix; the name is returned.
std::string LinkScratchFile(int fd, const std::string& dir, const std::string& prefix) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string proc = "/proc/self/fd/" + std::to_string(fd);
    uint64_t seed = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        std::string name = dir + "/" + prefix;
        for (int i = 0; i < 6; ++i)
            name += digits[(seed >> (10 + 5 * i)) % 36];
        int rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) rc = ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (rc == 0) return name;
        if (errno != EEXIST) Fail("link " + name, errno);
    }
    Fail("link in " + dir, EEXIST);
}

// Scratch files a crash left beside the document (the named fallback, or the instant between naming
// the rewritten file and putting it in place). Called under the document's lock: every signer that
// could still use one would hold that lock.
void RemoveStaleScratchFiles(const std::string& path) {
    const std::string dir = DirOf(path);
    for (const char* kind : {".signing-", ".scratch-"}) {
        std::string pattern = "." + BaseOf(path) + kind;
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() != pattern.size() + 6 || n.compare(0, pattern.size(), pattern) != 0) continue;
            struct stat st {};
            std::string full = dir + "/" + n;
            if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
        }
        ::closedir(d);
    }
}
}  // namespace

// ----- update stream --------------------------------------------------------------------------------
TVrPdfUpdateStream::TVrPdfUpdateStream(int fd, int64_t baseSize, std::string dir, std::string siblingTemplate)
    : fd_(fd), baseSize_(baseSize), dir_(std::move(dir)), template_(std::move(siblingTemplate)) {}

TVrPdfUpdateStream::~TVrPdfUpdateStream() {
    if (spillFd_ >= 0) {
        ::close(spillFd_);
        if (!keepSpill_ && !spillPath_.empty()) ::unlink(spillPath_.c_str());
    }
}

// From here on the content lives in a file beside the original. Bytes below the watermark are in that
// file; the original's bytes above it are still read through the descriptor until something writes
// over them, so a full rewrite (which writes from the start up) never copies the original first.
void TVrPdfUpdateStream::Spill() {
    spillFd_ = MakeScratchFile(dir_, template_, &spillPath_);
    watermark_ = 0;
    if (!tail_.empty()) WriteAll(spillFd_, tail_.data(), static_cast<int64_t>(tail_.size()), baseSize_);
    spillSize_ = baseSize_ + static_cast<int64_t>(tail_.size());
    ByteArray().swap(tail_);
}

// Copies the original's bytes [watermark, upTo) into the file beside it.
void TVrPdfUpdateStream::Materialize(int64_t upTo) {
    upTo = std::min(upTo, baseSize_);
    uint8_t buffer[1 << 16];
    while (watermark_ < upTo) {
        int64_t n = ReadAt(fd_, buffer, std::min<int64_t>(sizeof buffer, upTo - watermark_), watermark_);
        if (n <= 0) Fail("read", EIO);
        WriteAll(spillFd_, buffer, n, watermark_);
        watermark_ += n;
    }
}

void TVrPdfUpdateStream::Complete() {
    if (Spilled()) Materialize(baseSize_);
}

int64_t TVrPdfUpdateStream::GetSize() {
    return Spilled() ? spillSize_ : baseSize_ + static_cast<int64_t>(tail_.size());
}

int64_t TVrPdfUpdateStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : GetSize();
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

// The original's bytes do not change while the document is signed (the file is locked and written only
// by the commit): small reads, one object each, are served from a cached block instead of a system call.
int64_t TVrPdfUpdateStream::ReadBase(uint8_t* out, int64_t count, int64_t at) {
    constexpr int64_t kBlock = 1 << 16;
    if (count > kBlock / 4) return ReadAt(fd_, out, count, at);
    if (at < cacheStart_ || at >= cacheStart_ + cacheLen_) {
        if (cache_.empty()) cache_.resize(kBlock);
        cacheStart_ = at & ~(kBlock - 1);
        cacheLen_ = ReadAt(fd_, cache_.data(), std::min(kBlock, baseSize_ - cacheStart_), cacheStart_);
        if (at >= cacheStart_ + cacheLen_) return 0;
    }
    const int64_t n = std::min(count, cacheStart_ + cacheLen_ - at);
    std::memcpy(out, cache_.data() + (at - cacheStart_), static_cast<size_t>(n));
    return n;
}

int64_t TVrPdfUpdateStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t size = GetSize();
    if (position_ >= size) return 0;
    count = std::min(count, size - position_);
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
        int64_t at = position_ + done;
        int64_t want = count - done;
        int64_t got = 0;
        if (Spilled()) {
            bool fromBase = at >= watermark_ && at < baseSize_;
            if (fromBase)
                want = std::min(want, baseSize_ - at);
            else if (at < watermark_)
                want = std::min(want, watermark_ - at);
            got = fromBase ? ReadBase(out + done, want, at) : ReadAt(spillFd_, out + done, want, at);
        } else if (at < baseSize_) {
            got = ReadBase(out + done, std::min(want, baseSize_ - at), at);
        } else {
            std::memcpy(out + done, tail_.data() + (at - baseSize_), static_cast<size_t>(want));
            got = want;
        }
        if (got <= 0) break;  // the original shrank under us: read no further
        done += got;
    }
    position_ += done;
    return done;
}

int64_t TVrPdfUpdateStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (!Spilled() && position_ < baseSize_) Spill();
    auto* in = static_cast<const uint8_t*>(buffer);
    if (Spilled()) {
        if (position_ > watermark_) Materialize(position_);
        WriteAll(spillFd_, in, count, position_);
        if (position_ <= watermark_) watermark_ = std::max(watermark_, position_ + count);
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
        // The original's bytes past the new end are gone from the content.
        baseSize_ = std::min(baseSize_, newSize);
        watermark_ = std::min(watermark_, newSize);
        cacheLen_ = std::min(cacheLen_, std::max<int64_t>(0, baseSize_ - cacheStart_));
    } else {
        tail_.resize(static_cast<size_t>(newSize - baseSize_));
    }
    if (position_ > newSize) position_ = newSize;
}

// A scratch file nobody sees: unlinked as soon as it is made, gone when it is closed. A full rewrite
// writes it one object at a time: the writes go out in large pieces, kept back until a read, a seek
// elsewhere, a change of size or the hand-over of the file.
class TVrAnonymousFile : public TStream {
public:
    TVrAnonymousFile(const std::string& dir, const std::string& tmpl) {
        std::string named;
        fd_ = MakeScratchFile(dir, tmpl, &named);
        unnamed_ = named.empty();
        if (!unnamed_) ::unlink(named.c_str());
    }
    ~TVrAnonymousFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // The descriptor, handed over with everything written, when the file never had a name (one made
    // with a name and unlinked could not be given one again); -1 otherwise, the file kept.
    int Release() {
        if (!unnamed_) return -1;
        Flush();
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int64_t Read(void* buffer, int64_t count) override {
        Flush();
        if (count <= 0 || position_ >= size_) return 0;
        int64_t n = ReadAt(fd_, buffer, std::min(count, size_ - position_), position_);
        position_ += n;
        return n;
    }
    int64_t Write(const void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        constexpr size_t kPending = 1 << 20;
        const auto* in = static_cast<const uint8_t*>(buffer);
        if (!pending_.empty() && pendingAt_ + static_cast<int64_t>(pending_.size()) != position_) Flush();
        if (pending_.size() + static_cast<size_t>(count) > kPending) Flush();
        if (static_cast<size_t>(count) >= kPending) {
            WriteAll(fd_, in, count, position_);
            WroteUpTo(position_ + count);
        } else {
            if (pending_.empty()) {
                pending_.reserve(kPending);
                pendingAt_ = position_;
            }
            pending_.insert(pending_.end(), in, in + count);
        }
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
        position_ = std::max<int64_t>(0, base + offset);
        return position_;
    }
    int64_t GetSize() override { return size_; }
    void SetSize(int64_t n) override {
        Flush();
        if (::ftruncate(fd_, n) != 0) Fail("truncate", errno);
        size_ = n;
        position_ = std::min(position_, n);
    }

private:
    void Flush() {
        if (pending_.empty()) return;
        WriteAll(fd_, pending_.data(), static_cast<int64_t>(pending_.size()), pendingAt_);
        WroteUpTo(pendingAt_ + static_cast<int64_t>(pending_.size()));
        pending_.clear();
    }
    // The commit waits for every byte of this file to be on the disk: hand each large piece to the disk
    // as soon as it is written, so that the wait at the end is for the last piece only. Asks for the
    // write-out and never waits for it.
    void WroteUpTo(int64_t end) {
#ifdef SYNC_FILE_RANGE_WRITE
        constexpr int64_t kPiece = 16 << 20;
        if (end < startedTo_ + kPiece) return;
        ::sync_file_range(fd_, startedTo_, end - startedTo_, SYNC_FILE_RANGE_WRITE);
        startedTo_ = end;
#else
        (void)end;
#endif
    }

    int fd_ = -1;
    int64_t startedTo_ = 0;
    bool unnamed_ = false;
    int64_t position_ = 0;
    int64_t size_ = 0;
    ByteArray pending_;
    int64_t pendingAt_ = 0;
};

// The rewritten file replaces whatever the content was: the original's bytes are no longer part of it.
bool TVrPdfUpdateStream::TakeRewrite(TStream& rewritten, int64_t size) {
    auto* scratch = dynamic_cast<TVrAnonymousFile*>(&rewritten);
    if (!scratch || size != scratch->GetSize()) return false;
    int fd = scratch->Release();
    if (fd < 0) return false;
    if (spillFd_ >= 0) {
        ::close(spillFd_);
        if (!spillPath_.empty()) ::unlink(spillPath_.c_str());
        spillPath_.clear();
    }
    spillFd_ = fd;
    // The commit makes this file durable: start writing it out now, while the signature is computed.
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    ByteArray().swap(tail_);
    spillSize_ = size;
    watermark_ = size;
    baseSize_ = std::min(baseSize_, size);
    cacheLen_ = std::min(cacheLen_, std::max<int64_t>(0, baseSize_ - cacheStart_));
    position_ = size;
    return true;
}

// ----- file size signal -----------------------------------------------------------------------------
TVrFileSizeSignalBlock::TVrFileSizeSignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    sigemptyset(&old_);
    active_ = ::pthread_sigmask(SIG_BLOCK, &set, &old_) == 0;
}

TVrFileSizeSignalBlock::~TVrFileSizeSignalBlock() {
    if (!active_) return;
    if (!sigismember(&old_, SIGXFSZ)) {
        // A signal raised by our own writes is answered by their failure (EFBIG): drop it.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGXFSZ);
        struct timespec zero {};
        while (::sigtimedwait(&set, nullptr, &zero) > 0) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

// ----- locked file ----------------------------------------------------------------------------------
TVrLockedPdfFile::TVrLockedPdfFile(const std::string& path) : path_(path) {
    // Another signer may have replaced the file between our open and our lock: then the lock holds an
    // old file, and the path is opened again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) CannotOpen(path, errno);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_SETLK, &fl) != 0 && !abi::LockUnsupported(errno)) {
            int err = errno;
            ::close(fd);
            CannotOpen(path, err);
        }
        struct stat byFd {
        }, byPath{};
        if (::fstat(fd, &byFd) != 0) {
            int err = errno;
            ::close(fd);
            CannotOpen(path, err);
        }
        if (::stat(path.c_str(), &byPath) == 0 && byPath.st_dev == byFd.st_dev && byPath.st_ino == byFd.st_ino) {
            if (!S_ISREG(byFd.st_mode)) {
                ::close(fd);
                CannotOpen(path, EINVAL);
            }
            RemoveStaleScratchFiles(path);
            fd_ = fd;
            size_ = byFd.st_size;
            dev_ = byFd.st_dev;
            ino_ = byFd.st_ino;
            mode_ = byFd.st_mode & 07777;
            return;
        }
        ::close(fd);
    }
    CannotOpen(path, EAGAIN);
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

TStream* TVrLockedPdfFile::CreateScratchStream() {
    return new TVrAnonymousFile(DirOf(path_), DirOf(path_) + "/." + BaseOf(path_) + ".scratch-XXXXXX");
}

TVrPdfUpdateStream* TVrLockedPdfFile::CreateUpdateStream() {
    update_ = new TVrPdfUpdateStream(fd_, size_, DirOf(path_), DirOf(path_) + "/." + BaseOf(path_) + ".signing-XXXXXX");
    return update_;
}

void TVrLockedPdfFile::CommitFrom(TStream& temporary) {
    if (&temporary != update_) throw EAssertionFailed(u"Commit from a foreign stream");
    TVrPdfUpdateStream& u = *update_;
    if (!u.Spilled()) {
        // The original stays a prefix: only the update is written after it.
        const ByteArray& tail = u.Tail();
        // Over the file size limit the write would stop part way, or the signal would end the process
        // before the truncate-back: refuse first, and keep the signal from ending it regardless.
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
            static_cast<uint64_t>(size_) + tail.size() > static_cast<uint64_t>(rl.rlim_cur)) {
            Fail("write " + path_, EFBIG);
        }
        TVrFileSizeSignalBlock block;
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
    u.Complete();
    int sfd = u.SpillFd();
    if (::fchmod(sfd, mode_) != 0) Fail("chmod the rewritten " + path_, errno);
    if (::fsync(sfd) != 0) Fail("sync the rewritten " + path_, errno);
    struct stat byPath {};
    if (::stat(path_.c_str(), &byPath) != 0 || byPath.st_dev != dev_ || byPath.st_ino != ino_) {
        Fail("replace " + path_, ESTALE);
    }
    // An unnamed file gets its name only now, for the instant before it takes the original's place.
    std::string from = u.SpillPath();
    if (from.empty()) from = LinkScratchFile(sfd, DirOf(path_), "." + BaseOf(path_) + ".signing-");
    if (::rename(from.c_str(), path_.c_str()) != 0) {
        int err = errno;
        if (u.SpillPath().empty()) ::unlink(from.c_str());
        Fail("rename " + from, err);
    }
    u.KeepSpill();
    int dfd = ::open(DirOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace vr
