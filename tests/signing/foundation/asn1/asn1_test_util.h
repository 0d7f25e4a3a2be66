// Helpers of the ASN.1 tests: running peer tools (openssl, python3) and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "signing/foundation/core/bytes.h"
#include "support/peer_files.h"

namespace asn1test {

// Runs a shell command built only from the test's own constant text and scratch paths; answers its
// standard output and sets status to the exit code.
inline std::string Run(const std::string& command, int* status = nullptr) {
    std::string out;
    // Captures standard output only, so commands add 2>&1 where the error text is wanted.
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr) {
            *status = -1;
        }
        return out;
    }
    std::array<char, 4096> buf{};
    size_t n = 0;
    // Reads until the output ends before closing, so that a command with much output is not cut
    // off by a closed pipe.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) {
        out.append(buf.data(), n);
    }
    // Waits for the command; its result is a wait status that has to be decoded. A command ended
    // by a signal gives -1.
    const int rc = ::pclose(p);
    if (status != nullptr) {
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    return out;
}

inline bool HaveTool(const char* name) {
    int status = 0;
    Run(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

// GTEST_SKIP returns from the current function, so this belongs directly in a test body or SetUp.
#define ASN1_REQUIRE_TOOL(name)                          \
    do {                                                 \
        if (!::asn1test::HaveTool(name)) {               \
            GTEST_SKIP() << name << " is not installed"; \
        }                                                \
    } while (0)

// A file that cannot be opened gives an empty array and no error, so callers should check for
// that.
inline vr::ByteArray ReadFile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return vr::ByteArray((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const vr::ByteArray& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vx-asn1-XXXXXX").string();
        // mkdtemp replaces the X characters in place, hence the writable buffer. If it fails,
        // path_ stays empty.
        if (::mkdtemp(tmpl.data()) != nullptr) {
            path_ = tmpl;
        }
    }
    ~ScratchDir() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline vr::ByteArray Hex(const std::string& hex) { return vxtest::FromHex(hex); }

inline std::string ToHex(const vr::ByteArray& a) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : a) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

// For messages and comparisons in ASCII: any other code unit becomes '?', so a surrogate pair
// gives two.
inline std::string U8(const vr::String& s) {
    std::string r;
    for (char16_t c : s) {
        r.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return r;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII text only.
inline vr::String U16(const std::string& s) { return vr::String(s.begin(), s.end()); }

}  // namespace asn1test
