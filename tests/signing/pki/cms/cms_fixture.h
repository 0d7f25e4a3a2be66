// What the CMS tests share: the keys and certificates make_cms_files.sh makes with openssl (once per
// build, shared by the test processes), loading a signer with its key, running openssl there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "signing/foundation/text/unicode.h"
#include "signing/pki/cert_storage.h"
#include "signing/pki/x509_certificate.h"
#include "support/peer_files.h"

namespace vxcms {

using vr::ByteArray;

inline const std::string& Files() {
    static const std::string dir = [] {
        const std::string d = std::string(VX_BINARY_DIR) + "/tests/signing/pki/cms/files";
        const std::string script = std::string(VX_SOURCE_DIR) + "/tests/signing/pki/cms/make_cms_files.sh";
        const std::string cmd = "mkdir -p " + d + ".parent && flock " + d +
                                ".lock sh -c '"
                                "sum=$(md5sum < " +
                                script +
                                " | cut -d\" \" -f1); "
                                "if [ -n \"$(find " +
                                d + "/done -mmin -1440 2>/dev/null)\" ] && [ \"$(cat " + d +
                                "/sum)\" = \"$sum\" ]; "
                                "then exit 0; fi; rm -rf " +
                                d + " && bash " + script + " " + d + " && echo $sum > " + d + "/sum'";
        std::string out;
        const int rc = vxtest::RunCmd(cmd, &out);
        EXPECT_EQ(rc, 0) << out;
        return d;
    }();
    return dir;
}

inline std::string F(const std::string& name) { return Files() + "/" + name; }

inline ByteArray Bytes(const std::string& path) {
    const vxtest::Bytes b = vxtest::ReadFile(path);
    return ByteArray(b.begin(), b.end());
}

inline void Write(const std::string& path, const ByteArray& b) {
    vxtest::WriteFile(path, vxtest::Bytes(b.begin(), b.end()));
}

// Runs a command in the files folder; exit status, output in *out.
inline int Sh(const std::string& cmd, std::string* out = nullptr) {
    return vxtest::RunCmd("cd " + Files() + " && " + cmd, out);
}

// A certificate with its private key from <name>_full.pem.
inline std::unique_ptr<vr::TVrX509Certificate> Signer(const std::string& name) {
    auto c = std::make_unique<vr::TVrX509Certificate>();
    const ByteArray pem = Bytes(F(name + "_full.pem"));
    EXPECT_EQ(c->LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u""), 0) << name;
    EXPECT_TRUE(c->PrivateKeyExists()) << name;
    return c;
}

// A certificate without key.
inline std::unique_ptr<vr::TVrX509Certificate> Certificate(const std::string& name) {
    auto c = std::make_unique<vr::TVrX509Certificate>();
    const ByteArray pem = Bytes(F(name + ".pem"));
    EXPECT_EQ(c->LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u""), 0) << name;
    return c;
}

inline std::string Utf8(const vr::String& s) {
    const ByteArray b = vr::WideStrToUTF8(s);
    return std::string(b.begin(), b.end());
}

inline std::string Scratch(const std::string& name) { return vxtest::Path(name); }

}  // namespace vxcms
