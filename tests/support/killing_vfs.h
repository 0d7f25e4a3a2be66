// Killing a process at a chosen moment of its database work, and reading what it said before it died.
// InstallKillingVfs puts a VFS in front of SQLite's own that raises SIGKILL just before the N-th write,
// sync or truncation of any database file (0: only count), so every moment of a transaction can be hit
// deterministically. RunChild forks, runs the work in the child and collects the lines the child wrote
// to its pipe with Report, and how the child ended. Only ever install the VFS in a child.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace vx::test {

namespace killing_vfs_detail {

struct KillFile {
    sqlite3_file base;
    sqlite3_file* real;
};

inline sqlite3_vfs* gReal = nullptr;
inline sqlite3_vfs gVfs;
inline sqlite3_io_methods gMethods;
inline long gEvents = 0;
inline long gKillAt = 0;

inline sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<KillFile*>(f)->real; }

inline void Event() {
    if (++gEvents == gKillAt) {
        ::raise(SIGKILL);
    }
}

inline int KClose(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
inline int KRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
    return Real(f)->pMethods->xRead(Real(f), p, n, o);
}
inline int KWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
    Event();
    return Real(f)->pMethods->xWrite(Real(f), p, n, o);
}
inline int KTruncate(sqlite3_file* f, sqlite3_int64 size) {
    Event();
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
inline int KSync(sqlite3_file* f, int flags) {
    Event();
    return Real(f)->pMethods->xSync(Real(f), flags);
}
inline int KFileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
inline int KLock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
inline int KUnlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
inline int KCheck(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
inline int KControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
inline int KSector(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
inline int KDevice(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }

inline int KOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* k = reinterpret_cast<KillFile*>(f);
    k->real = reinterpret_cast<sqlite3_file*>(k + 1);
    const int rc = gReal->xOpen(gReal, name, k->real, flags, outFlags);
    k->base.pMethods = k->real->pMethods ? &gMethods : nullptr;
    return rc;
}

}  // namespace killing_vfs_detail

// Installs the VFS as the default one; killAt 0 only counts.
inline void InstallKillingVfs(long killAt) {
    using namespace killing_vfs_detail;
    gReal = ::sqlite3_vfs_find(nullptr);
    gVfs = *gReal;
    gVfs.zName = "vxkill";
    gVfs.szOsFile = static_cast<int>(sizeof(KillFile)) + gReal->szOsFile;
    gVfs.xOpen = KOpen;
    std::memset(&gMethods, 0, sizeof gMethods);
    gMethods.iVersion = 1;  // no shared memory and no memory mapping: the journal is a plain file
    gMethods.xClose = KClose;
    gMethods.xRead = KRead;
    gMethods.xWrite = KWrite;
    gMethods.xTruncate = KTruncate;
    gMethods.xSync = KSync;
    gMethods.xFileSize = KFileSize;
    gMethods.xLock = KLock;
    gMethods.xUnlock = KUnlock;
    gMethods.xCheckReservedLock = KCheck;
    gMethods.xFileControl = KControl;
    gMethods.xSectorSize = KSector;
    gMethods.xDeviceCharacteristics = KDevice;
    gKillAt = killAt;
    gEvents = 0;
    ::sqlite3_vfs_register(&gVfs, 1);
}

// The writes, syncs and truncations counted since InstallKillingVfs.
inline long KillingVfsEvents() { return killing_vfs_detail::gEvents; }

inline void Report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
}

// What a child said before it ended, and how it ended.
struct ChildResult {
    std::vector<std::string> lines;
    bool killed = false;
    int exitCode = -1;
};

// Runs work(fd) in a forked child; its result is the child's exit code, an exception exits 3.
template <class Work>
ChildResult RunChild(Work work) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int code = 0;
        try {
            code = work(fds[1]);
        } catch (const std::exception& e) {
            Report(fds[1], std::string("exception ") + e.what());
            code = 3;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildResult r;
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        r.lines.push_back(text.substr(start, end - start));
    }
    return r;
}

// count points spread over [1, total].
inline std::vector<long> KillPoints(long total, int count) {
    std::vector<long> points;
    for (int i = 0; i < count; ++i) {
        points.push_back(1 + (total - 1) * i / (count - 1));
    }
    return points;
}

}  // namespace vx::test
