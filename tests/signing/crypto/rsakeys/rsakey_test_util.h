// Test helpers: a scratch folder, files, hex, and running openssl / python3 as peers.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/foundation/bytes.h"
#include "signing/foundation/errors.h"

namespace rsakeytest {

using Bytes = std::vector<uint8_t>;

// Gives tests a scratch folder, binary file access and a way to run peer commands, plus the hex,
// zero-stripping and string conversions used to compare results. The first call creates the folder
// and later calls return the same path, so files written through Path can be handed to a command
// and read back. If mkdtemp fails, the tests fall back to /tmp itself, and the cleanup leaves that
// folder alone.
inline std::string ScratchDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vx-rsakey-test-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    return dir;
}

class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        if (ScratchDir() != "/tmp") {
            std::filesystem::remove_all(ScratchDir(), ec);
        }
    }
};
// An inline variable is initialised once per program however many sources include this header, so
// the cleanup is registered once. GoogleTest owns the environment and deletes it.
inline const bool kScratchCleanupRegistered = (::testing::AddGlobalTestEnvironment(new ScratchCleanup), true);

inline std::string Path(const std::string& name) { return ScratchDir() + "/" + name; }

// A file that cannot be opened yields empty Bytes, the same as an empty file.
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline int RunCmd(const std::string& cmd, std::string* output = nullptr) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::string out;
    char buf[4096];
    size_t n;
    // Drains the pipe to its end before pclose, so a talkative command cannot block on a full
    // pipe.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    if (output != nullptr) {
        *output = out;
    }
    // -1 covers both a failed popen and a shell that did not exit normally.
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

inline Bytes FromHex(const std::string& h) {
    Bytes out;
    std::string clean;
    for (char c : h) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            clean += c;
        }
    }
    // Separators are gone by now, and an odd last digit is dropped: "0A 1" gives the single byte
    // 0x0A.
    for (size_t i = 0; i + 1 < clean.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(clean.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Drops leading zeros only: {0, 0, 5, 0} becomes {5, 0}, and an all-zero input becomes empty.
inline Bytes StripZeros(Bytes b) {
    size_t i = 0;
    while (i < b.size() && b[i] == 0) {
        ++i;
    }
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
}

inline std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }  // ASCII only
inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The message of the exception a call raises ("" when it raises none).
template <class F>
std::string MessageOf(F&& f) {
    try {
        f();
    } catch (const vr::Exception& e) {
        return Utf8(e.Message());
    }
    return "";
}

}  // namespace rsakeytest
