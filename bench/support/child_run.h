// Whole-process turns for the benchmarks that time a child: its processor time (user + system of the
// waited-for child, since the machine is shared), its wall time and its peak resident size; and the
// median with the fastest and slowest of a set of turns.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vxbench {

struct ChildRun {
    double cpu = 0;  // user + system, seconds
    double wall = 0;
    long peakKb = 0;
    bool ok = false;  // exited with status 0
};

// Runs argv (found on PATH) with its standard error, and its standard output when quietOutput, sent
// to /dev/null.
inline ChildRun RunChild(const std::vector<std::string>& argv, bool quietOutput = false) {
    ChildRun r;
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        const int null = ::open("/dev/null", O_WRONLY);
        if (quietOutput) {
            ::dup2(null, 1);
        }
        ::dup2(null, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || ::wait4(pid, &status, 0, &u) != pid) {
        return r;
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.peakKb = u.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

struct Stats {
    double median, fastest, slowest;
};

inline Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

}  // namespace vxbench
