// The key files, certificates and CRL the key-file, PKCS#12 writer and storage-file tests read, made by
// make_key_files.sh (openssl, python3 cryptography) once per build folder.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "signing/foundation/core/streams.h"
#include "signing/pki/x509_certificate.h"
#include "support/peer_files.h"

namespace vxkeys {

using vr::ByteArray;
using vr::String;

inline const std::string& Dir() {
    static const std::string dir = [] {
        const std::string d = std::string(VX_BINARY_DIR) + "/tests/signing/pki/key-files";
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/pki/make_key_files.sh";
        const std::string py = std::string(VX_SOURCE_DIR) + "/tests/signing/pki/make_key_files.py";
        const std::string cmd = "mkdir -p " + d + ".parent && flock " + d +
                                ".lock sh -c '"
                                "sum=$(cat " +
                                script + " " + py +
                                " | md5sum | cut -d\" \" -f1); "
                                "if [ -n \"$(find " +
                                d + "/done -mmin -1440 2>/dev/null)\" ] && [ \"$(cat " + d +
                                "/done)\" = \"$sum\" ]; "
                                "then exit 0; fi; rm -rf " +
                                d + " && bash " + script + " " + d + " && echo $sum > " + d + "/done'";
        std::string out;
        const int rc = vxtest::RunCmd(cmd + " 2>&1", &out);
        EXPECT_EQ(rc, 0) << out;
        return d;
    }();
    return dir;
}

inline std::string F(const std::string& name) { return Dir() + "/" + name; }

inline ByteArray Bytes(const std::string& name) {
    const vxtest::Bytes b = vxtest::ReadFile(F(name));
    return ByteArray(b.begin(), b.end());
}

inline ByteArray ReadPath(const std::string& path) {
    const vxtest::Bytes b = vxtest::ReadFile(path);
    return ByteArray(b.begin(), b.end());
}

inline void WritePath(const std::string& path, const ByteArray& b) {
    vxtest::WriteFile(path, vxtest::Bytes(b.begin(), b.end()));
}

inline String S(const std::string& ascii) { return String(ascii.begin(), ascii.end()); }

// Standard output and exit code of a command run in the files folder.
inline int Sh(const std::string& cmd, std::string* out = nullptr) {
    std::string o;
    const int rc = vxtest::RunCmd("cd " + Dir() + " && " + cmd, &o);
    if (out != nullptr) *out = o;
    return rc;
}

inline std::unique_ptr<vr::TVrX509Certificate> Cert(const std::string& derName) {
    auto c = std::make_unique<vr::TVrX509Certificate>();
    const ByteArray b = Bytes(derName);
    c->LoadFromBuffer(b.data(), static_cast<int32_t>(b.size()));
    return c;
}

// The certificate with its key, loaded from the PKCS#1 DER openssl wrote.
inline std::unique_ptr<vr::TVrX509Certificate> CertWithKey(const std::string& derName = "ee.der",
                                                           const std::string& keyName = "ee_pkcs1.der") {
    auto c = Cert(derName);
    const ByteArray k = Bytes(keyName);
    c->LoadKeyFromBuffer(k.data(), static_cast<int32_t>(k.size()));
    return c;
}

// The raw key a certificate holds (PKCS#1 DER for RSA), empty without one.
inline ByteArray RawKey(vr::TVrX509Certificate& c) {
    int32_t n = 0;
    c.SaveKeyToBuffer(nullptr, n);
    ByteArray k(static_cast<size_t>(n > 0 ? n : 0));
    if (n <= 0 || !c.SaveKeyToBuffer(k.data(), n)) return {};
    k.resize(static_cast<size_t>(n));
    return k;
}

}  // namespace vxkeys
