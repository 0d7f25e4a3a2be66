// Helpers of the framework tests: run a peer tool, temporary files, hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "signing/foundation/bytes.h"

namespace vr::testpeer {

// Standard output of a shell command (the commands are fixed strings of the tests).
inline std::string Shell(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

inline std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/vx_crypto_framework_" + std::to_string(::getpid()) + "_" + name;
}

inline void WriteFile(const std::string& path, const ByteArray& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline ByteArray ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return ByteArray(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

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
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Deterministic test bytes.
inline ByteArray Pattern(size_t n, uint32_t seed = 1) {
    ByteArray a(n);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : a) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return a;
}

}  // namespace vr::testpeer

namespace vr::testpeer {
inline std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}
}  // namespace vr::testpeer
