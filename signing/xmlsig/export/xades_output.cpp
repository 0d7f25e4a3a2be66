#include "signing/xmlsig/export/xades_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "signing/foundation/core/streams.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

namespace {

std::string Native(const String& name) {
    const ByteArray b = WideStrToUTF8(name);
    return std::string(b.begin(), b.end());
}

String Reason(int err) {
    const std::string r = std::strerror(err);
    return UTF8ToWideStr(ByteArray(r.begin(), r.end()));
}

[[noreturn]] void CannotCreate(const String& name, int err) {
    throw EFCreateError(u"Cannot create file \"" + name + u"\". " + Reason(err));
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() {
        const int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
};

// The temporary file as a stream for the document's writer; a failed write reports the file name and
// the system's reason like the rest of the replacing write.
class TVrFdStream : public TStream {
public:
    TVrFdStream(int fd, const String& fileName) : fFd(fd), fFileName(fileName) {}
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        int64_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(fFd, p + done, static_cast<size_t>(count - done));
            if (n < 0) {
                if (errno == EINTR) continue;
                CannotCreate(fFileName, errno);
            }
            done += n;
        }
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        const off_t r = ::lseek(fFd, static_cast<off_t>(offset), whence);
        if (r < 0) {
            CannotCreate(fFileName, errno);
        }
        return static_cast<int64_t>(r);
    }

private:
    int fFd;
    String fFileName;
};

}  // namespace

void ReplaceFileAtomically(const String& fileName, const ByteArray& bytes) {
    ReplaceFileAtomically(fileName, [&bytes](TStream& out) { out.WriteBuffer(bytes); });
}

namespace {

std::string DirOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The file a name stands for: a symbolic link is followed to its target (which may not exist yet), so
// that the link stays and its target gets the signed document, as an open for writing would do.
std::string FollowLinks(const String& fileName, std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) CannotCreate(fileName, errno);
        target.resize(static_cast<size_t>(n));
        path = !target.empty() && target[0] == '/' ? target : DirOf(path) + "/" + target;
    }
    CannotCreate(fileName, ELOOP);
}

}  // namespace

void ReplaceFileAtomically(const String& fileName, const std::function<void(TStream&)>& write) {
    const std::string path = FollowLinks(fileName, Native(fileName));
    // An existing output is written only where it could be opened for writing: a read-only file or a
    // folder is refused as an open would refuse it, not replaced behind its back.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (probe < 0) CannotCreate(fileName, errno);
        ::close(probe);
        if (!S_ISREG(st.st_mode)) {
            // A device or pipe is written into, never replaced by a file of the same name.
            Fd out(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
            if (out.get() < 0) CannotCreate(fileName, errno);
            TVrFdStream stream(out.get(), fileName);
            write(stream);
            return;
        }
    }
    const std::string dir = DirOf(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmpl = dir + "/." + base + ".XXXXXX";
    Fd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        CannotCreate(fileName, errno);
    }
    auto fail = [&](int err) {
        ::unlink(tmpl.c_str());
        CannotCreate(fileName, err);
    };
    // The new file takes the mode of the one it replaces, else the usual mode under the umask.
    mode_t mode = 0666;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd.get(), mode) != 0) fail(errno);
    try {
        TVrFdStream stream(fd.get(), fileName);
        write(stream);
    } catch (...) {
        ::unlink(tmpl.c_str());
        throw;
    }
    if (::fsync(fd.get()) != 0) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
    if (::rename(tmpl.c_str(), path.c_str()) != 0) fail(errno);
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) {
        ::fsync(dfd.get());
    }
}

}  // namespace vr
