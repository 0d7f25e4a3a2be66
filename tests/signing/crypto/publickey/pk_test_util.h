// Test helpers: a scratch folder, openssl-made RSA keys and signatures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "signing/crypto/publickey/public_key_material.h"
#include "support/peer_files.h"

namespace pktest {

// Scratch files, peer commands, hex and Bytes.
using namespace vxtest;

// An openssl-generated key: PEM, PKCS#1 DER and SubjectPublicKeyInfo DER.
struct Key {
    std::string pem;
    Bytes secretDer;
    Bytes publicDer;
};

inline const Key& GetKey(int bits) {
    static std::map<int, Key> keys;
    auto it = keys.find(bits);
    if (it != keys.end()) {
        return it->second;
    }
    const std::string base = Path("k" + std::to_string(bits));
    Key k;
    k.pem = base + ".pem";
    EXPECT_EQ(RunCmd("openssl genrsa -out " + k.pem + " " + std::to_string(bits)), 0);
    EXPECT_EQ(RunCmd("openssl rsa -in " + k.pem + " -traditional -outform DER -out " + base + ".der"), 0);
    EXPECT_EQ(RunCmd("openssl rsa -in " + k.pem + " -pubout -outform DER -out " + base + ".pub.der"), 0);
    k.secretDer = ReadFile(base + ".der");
    k.publicDer = ReadFile(base + ".pub.der");
    return keys.emplace(bits, k).first->second;
}

// The digest of data by openssl ("sha1", "sha256").
inline Bytes Digest(const std::string& md, const Bytes& data) {
    const std::string in = Path("data-" + md + ".bin");
    const std::string out = Path("digest-" + md + ".bin");
    WriteFile(in, data);
    EXPECT_EQ(RunCmd("openssl dgst -" + md + " -binary -out " + out + " " + in), 0);
    return ReadFile(out);
}

// openssl's PKCS#1 v1.5 signature of a digest.
inline Bytes OpensslSign(const Key& k, const std::string& md, const Bytes& digest) {
    const std::string in = Path("h-" + md + ".bin");
    const std::string out = Path("sig-" + md + ".bin");
    WriteFile(in, digest);
    EXPECT_EQ(
        RunCmd("openssl pkeyutl -sign -inkey " + k.pem + " -in " + in + " -out " + out + " -pkeyopt digest:" + md), 0);
    return ReadFile(out);
}

inline std::string Base64(const Bytes& data) {
    const std::string in = Path("b64-in.bin");
    WriteFile(in, data);
    std::string out;
    EXPECT_EQ(RunCmd("openssl base64 -A -in " + in, &out), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

// The message of the error of type E that f raises, "(no error)" when it raises none.
template <class E = vr::EVrPublicKeyCryptoError, class F>
std::u16string MessageOf(F f) {
    try {
        f();
    } catch (const E& e) {
        return e.Message();
    }
    return u"(no error)";
}

}  // namespace pktest
