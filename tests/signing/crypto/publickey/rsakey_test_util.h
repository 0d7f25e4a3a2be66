// Test helpers: a scratch folder, files, hex, and running openssl / python3 as peers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"
#include "support/peer_files.h"

namespace rsakeytest {

// Scratch files, peer commands, hex and Bytes.
using namespace vxtest;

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
