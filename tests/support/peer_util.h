// Helpers of the crypto front-end and name tests: run a peer tool, temporary files, hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "signing/foundation/core/bytes.h"
#include "support/peer_files.h"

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

// Files and hex text, as every peer test has them.
using vxtest::FromHex;
using vxtest::Hex;
using vxtest::ReadFile;
using vxtest::WriteFile;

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

inline std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}
}  // namespace vr::testpeer
