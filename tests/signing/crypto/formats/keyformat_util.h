// Helpers of the key-format tests: a scratch folder, files, hex, and keys made by the openssl command line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "signing/foundation/core/bytes.h"
#include "support/peer_files.h"

namespace keyformats {

using vr::ByteArray;
// Scratch files, peer commands and hex (Bytes here is the text-to-bytes helper below).
using vxtest::FromHex;
using vxtest::Hex;
using vxtest::Path;
using vxtest::ReadFile;
using vxtest::RunCmd;
using vxtest::ScratchDir;
using vxtest::WriteFile;
using vxtest::WriteText;

inline const char* kLegacy = " -provider legacy -provider default";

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
        EXPECT_EQ(0, RunCmd("openssl genrsa -out " + k.pem + " 1024"));
        EXPECT_EQ(0, RunCmd("openssl rsa -in " + k.pem + " -traditional -outform DER -out " + Path("key.p1.der")));
        EXPECT_EQ(0, RunCmd("openssl pkcs8 -topk8 -nocrypt -in " + k.pem + " -outform DER -out " + Path("key.p8.der")));
        k.pkcs1 = ReadFile(Path("key.p1.der"));
        k.pkcs8 = ReadFile(Path("key.p8.der"));
        return k;
    }();
    return key;
}

}  // namespace keyformats
