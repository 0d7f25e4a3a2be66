// Helpers of the key-format tests: a scratch folder, files, hex, and keys made by the openssl command line.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "signing/foundation/bytes.h"

namespace keyformats {

using vr::ByteArray;

// Keeps the test program's files in one folder, made by mkdtemp on first use, with /tmp itself as
// the fallback when that fails. Path builds names inside it, Shell runs the openssl commands that
// write there, and ReadFile brings the results back as bytes. Key chains these steps once and
// hands the same object to later callers. The folder lasts until the registered environment's
// TearDown.
inline const std::string& ScratchDir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/vx-keyformats-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    return dir;
}

class ScratchCleanup : public ::testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        // The fallback folder is shared with the whole system, so it must not be removed
        // recursively.
        if (ScratchDir() != "/tmp") {
            std::filesystem::remove_all(ScratchDir(), ec);
        }
    }
};
// The comma expression registers the environment before main and yields true. googletest owns the
// pointer, and the inline variable is one object however many sources include the header, so it is
// registered once.
inline const bool kScratchCleanupRegistered = (::testing::AddGlobalTestEnvironment(new ScratchCleanup), true);

inline std::string Path(const std::string& name) { return ScratchDir() + "/" + name; }

inline ByteArray ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ByteArray(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const ByteArray& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    WriteFile(path, ByteArray(text.begin(), text.end()));
}

// Exit status of a shell command (fixed strings of the tests); output joined into *out.
inline int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) {
        text.append(buf, n);
    }
    const int status = ::pclose(p);
    if (out != nullptr) {
        *out = text;
    }
    // A shell ended by a signal gives -1, which no real exit status (0 to 255) can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline const char* kLegacy = " -provider legacy -provider default";

inline std::string Hex(const ByteArray& a) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (uint8_t b : a) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

inline ByteArray FromHex(const std::string& h) {
    ByteArray out;
    // Stops before an unpaired last digit: "abc" gives the single byte 0xab. A pair that starts
    // with no hex digit makes stoi throw.
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline ByteArray Bytes(const std::string& s) { return ByteArray(s.begin(), s.end()); }

// One RSA key for the whole test program: the PEM file made by openssl genrsa, its PKCS#1 DER and its
// PrivateKeyInfo DER as openssl writes them.
struct TestKey {
    std::string pem;
    ByteArray pkcs1;
    ByteArray pkcs8;
};

inline const TestKey& Key() {
    static const TestKey key = [] {
        TestKey k;
        k.pem = Path("key.pem");
        // EXPECT_EQ is needed because ASSERT_EQ can't be used where a value is returned. After a
        // failure the key is still stored, and later calls don't retry.
        EXPECT_EQ(0, Shell("openssl genrsa -out " + k.pem + " 1024"));
        EXPECT_EQ(0, Shell("openssl rsa -in " + k.pem + " -traditional -outform DER -out " + Path("key.p1.der")));
        EXPECT_EQ(0, Shell("openssl pkcs8 -topk8 -nocrypt -in " + k.pem + " -outform DER -out " + Path("key.p8.der")));
        k.pkcs1 = ReadFile(Path("key.p1.der"));
        k.pkcs8 = ReadFile(Path("key.p8.der"));
        return k;
    }();
    return key;
}

}  // namespace keyformats
