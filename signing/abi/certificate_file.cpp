/*
 * Reads a whole certificate file through one descriptor: open it, check its kind, lock it, then
 * read to the end. A step that fails raises through CannotOpen with the system's text for the
 * error. The descriptor is closed on every way out, which also gives up the locks.
 */
#include "signing/abi/certificate_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signing/foundation/core/utf8_text.h"

namespace vr::abi {

namespace {

// A certificate file is small; anything larger is no certificate and is not read into memory.
constexpr size_t kMaxCertificateFile = 64u << 20;

// Owns the descriptor; a copy would close it a second time.
class Fd {
public:
    explicit Fd(int fd) : FFd(fd) {}
    ~Fd() {
        if (FFd >= 0) ::close(FFd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return FFd; }

private:
    int FFd;
};

[[noreturn]] void CannotOpen(const String& fileName, int err) {
    throw EVrCertificateFileError(TVrCertificateFileFault::Unopened, 0, fileName,
                                  detail::Utf8ToUtf16(std::strerror(err)));
}

}  // namespace

ByteArray ReadCertificateFile(const String& fileName) {
    const std::string path = detail::Utf16ToUtf8(fileName);
    // Not blocked by a pipe or a device standing where the file should be.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) CannotOpen(fileName, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) CannotOpen(fileName, errno);
    if (!S_ISREG(st.st_mode)) CannotOpen(fileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    // Neither lock waits: F_SETLK and LOCK_NB fail at once when a writer holds the file. The zero
    // start and length in fl cover the file to its end, however far it grows.
    if (::fcntl(fd.get(), F_SETLK, &fl) != 0 && !LockUnsupported(errno)) CannotOpen(fileName, errno);
    if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && !LockUnsupported(errno)) CannotOpen(fileName, errno);
    ByteArray data;
    uint8_t buffer[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) CannotOpen(fileName, errno);
        if (n == 0) break;
        data.insert(data.end(), buffer, buffer + n);
        // Checked after each piece, so the data passes the limit by at most one buffer of 16 KiB.
        if (data.size() > kMaxCertificateFile) CannotOpen(fileName, EFBIG);
    }
    return data;
}

}  // namespace vr::abi
