// PKCS#12 loading, ours against libcrypto's PKCS12_parse on the same files, timed in interleaved turns
// by the thread's processor time (bench/support/interleaved.h): files of 2,048 iterations in the legacy
// and the current form, and one of 600,000 iterations in the current form (as browsers export them),
// with the right password and with a wrong one.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/scratch.h"
#include "bench/support/interleaved.h"
#include "signing/pki/x509_certificate.h"

namespace {

std::string Dir() {
    // The three files hold the same certificate and key, so only the form and the iteration count
    // differ between them. The password set here must stay the one main uses for its right cases.
    static const std::string d = vxbench::NewScratchDirWith(
        "vx-pfx-bench",
        "openssl req -x509 -newkey rsa:2048 -noenc -keyout k.pem -out c.pem -days 30"
        " -subj /CN=bench 2>/dev/null"
        " && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secreto -iter 2048"
        " -legacy -out legacy.p12"
        " && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secreto -iter 2048"
        " -out modern.p12"
        " && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secreto -iter 600000"
        " -out slow.p12");
    return d;
}

std::vector<uint8_t> File(const char* name) {
    const std::string bytes = vxbench::ReadWholeFile(Dir() + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Both answer whether the file opened with its key.
bool Ours(const std::vector<uint8_t>& data, const char16_t* password) {
    // A new certificate object for each call, so that no turn gains from what an earlier one
    // loaded.
    vr::TVrX509Certificate cert;
    return cert.LoadFromBufferAuto(data.data(), static_cast<int32_t>(data.size()), password) == 0 &&
           cert.PrivateKeyExists();
}

bool Libcrypto(const std::vector<uint8_t>& data, const char* password) {
    // Loading a provider explicitly stops libcrypto from loading the default one by itself, so
    // both are loaded. The statics do this once, in main's check before the timing, so no timed
    // turn pays for it.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)def;
    // d2i_PKCS12 moves the pointer it is given past what it read, so it gets a copy.
    const unsigned char* p = data.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // A wrong password makes PKCS12_parse fail and leaves key and cert null, which the free calls
    // below accept.
    const bool ok = p12 != nullptr && PKCS12_parse(p12, password, &key, &cert, nullptr) && key != nullptr;
    EVP_PKEY_free(key);
    X509_free(cert);
    PKCS12_free(p12);
    // A failed parse leaves entries in the thread's error queue; they are dropped so that one turn
    // does not carry them into the next.
    ERR_clear_error();
    return ok;
}

}  // namespace

int main() {
    Dir();
    std::printf("PKCS#12 loading against PKCS12_parse (MB/s columns: loads a second):\n");
    vxbench::Interleaved::Header(9);
    int failures = 0;
    // right does two jobs: it picks the password and is also the answer both sides must give.
    // turns is lower for the slow file, where one load already takes long.
    struct Case {
        const char* file;
        const char* what;
        const char* row;
        bool right;
        const char* aim;
        int turns;
    };
    const Case cases[] = {
        {"legacy.p12", "legacy form, 2,048 iterations", "", true, "", 9},
        {"modern.p12", "current form, 2,048 iterations", "", true, "", 9},
        {"slow.p12", "current form, 600,000 iterations", "PKCS#12 of 600,000 iterations vs PKCS12_parse", true,
         "<= 1.0", 3},
        {"slow.p12", "600,000 iterations, wrong password", "PKCS#12 of 600,000 iterations, wrong password", false,
         "<= 1.0", 3},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = File(c.file);
        const char16_t* ourPassword = c.right ? u"secreto" : u"otra";
        const char* peerPassword = c.right ? "secreto" : "otra";
        // With the wrong password both sides must answer false. If either one opens the file then,
        // or fails to open it with the right one, the case is counted as a failure and skipped,
        // since the times would not be of the same work.
        if (Ours(data, ourPassword) != c.right || Libcrypto(data, peerPassword) != c.right) {
            std::printf("  %s: the two sides do not agree on the file; not timed\n", c.what);
            ++failures;
            continue;
        }
        const vxbench::Interleaved t(c.turns, 0.03);
        // A load is passed as 1e6 bytes, so the MB/s column reads as loads a second: a load of
        // 0.25 s shows as 4.
        t.Compare(
            c.what, [&] { Ours(data, ourPassword); }, [&] { Libcrypto(data, peerPassword); }, 1e6, c.aim, c.row);
    }
    std::system(("rm -rf " + Dir()).c_str());
    return failures == 0 ? 0 : 1;
}
