// What the tests against command-line peers share: a scratch folder per test program (removed when it
// ends), whole-file reads and writes, running a command with its output, and hex text.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

// Whether this program has made its scratch folder yet.
inline std::atomic<bool>& ScratchMade() {
    static std::atomic<bool> made{false};
    return made;
}

inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vx-test-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        ScratchMade() = d != nullptr;
        return std::string(d != nullptr ? d : "/tmp");
    }();
    return dir;
}

class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        if (ScratchMade()) {
            std::filesystem::remove_all(ScratchDir(), ec);
        }
    }
};
inline const bool kScratchCleanupRegistered = (::testing::AddGlobalTestEnvironment(new ScratchCleanup), true);

inline std::string Path(const std::string& name) { return ScratchDir() + "/" + name; }

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// Runs a shell command (fixed strings of the tests); returns its exit status, -1 when it did not exit
// normally, with standard output and standard error joined into *output.
inline int RunCmd(const std::string& cmd, std::string* output = nullptr) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    if (output != nullptr) {
        *output = out;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The bytes of hex text; characters other than hex digits (spaces, colons, line breaks) are skipped.
inline Bytes FromHex(const std::string& h) {
    std::string clean;
    for (char c : h) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            clean += c;
        }
    }
    Bytes out;
    for (size_t i = 0; i + 1 < clean.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(clean.substr(i, 2), nullptr, 16)));
    }
    return out;
}

}  // namespace vxtest
