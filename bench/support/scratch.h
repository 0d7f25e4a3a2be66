// What the benchmarks that run a peer tool share: a scratch folder of their own, shell commands with
// their exit status, and whole files read back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace vxbench {

// A new folder /tmp/<prefix>-XXXXXX (/tmp itself when none can be made). Each call makes another:
// a benchmark keeps the one it needs in a static.
inline std::string NewScratchDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    const char* p = ::mkdtemp(tmpl.data());
    return p ? std::string(p) : std::string("/tmp");
}

// The command's exit status through /bin/sh; -1 when it did not exit normally.
inline int Shell(const std::string& cmd) {
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// A new scratch folder in which `commands` have run (through /bin/sh, from inside it); a failure is
// said on stderr and the folder is answered all the same, so the benchmark reports what is missing.
inline std::string NewScratchDirWith(const std::string& prefix, const std::string& commands) {
    const std::string dir = NewScratchDir(prefix);
    if (Shell("cd '" + dir + "' && " + commands) != 0) {
        std::fprintf(stderr, "the files of the benchmark could not be made in %s\n", dir.c_str());
    }
    return dir;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace vxbench
