// The certificate files the tests read, made by make_cert_files.sh with openssl (and pk12util and
// keytool when installed) into the build folder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "signing/foundation/text/unicode.h"
#include "signing/pki/x509_certificate.h"
#include "support/peer_files.h"

namespace vxpki {

using vr::ByteArray;
using vr::String;

// Made once for all test processes of a build (CTest runs each test in its own process): a lock keeps
// parallel processes from making them twice, and a day-old or differently made set is made again.
inline const std::string& Files() {
    static const std::string dir = [] {
        const std::string d = std::string(VX_BINARY_DIR) + "/tests/signing/pki/cert-files";
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/pki/make_cert_files.sh";
        const std::string cmd = "mkdir -p " + d + ".parent && flock " + d +
                                ".lock sh -c '"
                                "sum=$(md5sum < " +
                                script +
                                " | cut -d\" \" -f1); "
                                "if [ -n \"$(find " +
                                d + "/done -mmin -1440 2>/dev/null)\" ] && [ \"$(cat " + d +
                                "/done)\" = \"$sum\" ]; "
                                "then exit 0; fi; rm -rf " +
                                d + " && bash " + script + " " + d + " && echo $sum > " + d + "/done'";
        std::string out;
        const int rc = vxtest::RunCmd(cmd, &out);
        EXPECT_EQ(rc, 0) << out;
        return d;
    }();
    return dir;
}

inline std::string F(const std::string& name) { return Files() + "/" + name; }

inline String U16(const std::string& utf8) { return vr::UTF8ToWideStr(ByteArray(utf8.begin(), utf8.end())); }

inline ByteArray Bytes(const std::string& name) {
    const vxtest::Bytes b = vxtest::ReadFile(F(name));
    return ByteArray(b.begin(), b.end());
}

// Standard output of a command run in the files folder, trailing line ends dropped.
inline std::string Out(const std::string& cmd) {
    std::string out;
    vxtest::RunCmd("cd " + Files() + " && " + cmd, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

inline std::string HexUpper(const ByteArray& b) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += d[x >> 4];
        s += d[x & 15];
    }
    return s;
}

inline std::string Utf8(const String& s) {
    const ByteArray b = vr::WideStrToUTF8(s);
    return std::string(b.begin(), b.end());
}

inline std::unique_ptr<vr::TVrX509Certificate> LoadDER(const std::string& name) {
    auto c = std::make_unique<vr::TVrX509Certificate>();
    const ByteArray b = Bytes(name);
    c->LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
    return c;
}

inline std::unique_ptr<vr::TVrX509Certificate> LoadPEM(const std::string& name) {
    auto c = std::make_unique<vr::TVrX509Certificate>();
    const ByteArray b = Bytes(name);
    EXPECT_EQ(c->LoadFromBufferPEM(b.data(), static_cast<int32_t>(b.size()), String()), 0) << name;
    return c;
}

}  // namespace vxpki
