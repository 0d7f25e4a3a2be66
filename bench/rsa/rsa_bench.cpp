// RSA-2048 private-key signatures and public-key verification, ours against libcrypto on the same key,
// timed in interleaved turns by the thread's processor time (interleaved.h), for each side's detected
// kernel and again without IFMA.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/interleaved.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/foundation/asn1/oids.h"

namespace {

struct Fixture {
    EVP_PKEY* key = nullptr;
    std::vector<uint8_t> blob;  // RSAPrivateKey DER of the same key
    std::vector<uint8_t> digest;
    vr::ByteArray digestInfo;
    vr::ByteArray n, e;

    Fixture() {
        key = EVP_RSA_gen(2048);
        unsigned char* der = nullptr;
        const int len = i2d_PrivateKey(key, &der);
        blob.assign(der, der + len);
        OPENSSL_free(der);
        digest.assign(20, 0);
        for (int i = 0; i < 20; ++i) {
            digest[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i * 11 + 5);
        }
        digestInfo = vr::SgRSA::EncodeDigestInfo(vr::ALG_SHA1, digest);
    }
    ~Fixture() { EVP_PKEY_free(key); }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The calls compared, each one signature or verification. With a loaded key the key is parsed once and
// signs every time, as a key object of the program does (and keeps what it builds for its primes and
// its blinding pair); otherwise every signature starts from the blob.
struct Calls {
    Fixture& f = F();
    vr::TVrRSAPrivateKey key;
    vr::TVrRSAAntiTimingParams at;
    std::vector<uint8_t> sig = std::vector<uint8_t>(256);
    EVP_PKEY_CTX* signCtx = EVP_PKEY_CTX_new(f.key, nullptr);
    EVP_PKEY_CTX* verifyCtx = EVP_PKEY_CTX_new(f.key, nullptr);
    vr::ByteArray n, e;
    int32_t ms = 0, es = 0;
    bool ok = true;

    Calls() {
        ok = key.Load(f.blob.data(), int32_t(f.blob.size()));
        int32_t ds = 0;
        vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), nullptr, ms, nullptr, es, nullptr, ds);
        n.resize(size_t(ms));
        e.resize(size_t(es));
        vr::ByteArray d(static_cast<std::size_t>(ds));
        vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), n.data(), ms, e.data(), es, d.data(), ds);
        at.Init(n, e);
        EVP_PKEY_sign_init(signCtx);
        EVP_PKEY_CTX_set_rsa_padding(signCtx, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(signCtx, EVP_sha1());
        EVP_PKEY_verify_init(verifyCtx);
        EVP_PKEY_CTX_set_rsa_padding(verifyCtx, RSA_PKCS1_PADDING);
        EVP_PKEY_CTX_set_signature_md(verifyCtx, EVP_sha1());
    }
    ~Calls() {
        EVP_PKEY_CTX_free(signCtx);
        EVP_PKEY_CTX_free(verifyCtx);
    }
    void Fail(const char* what) {
        if (ok) {
            std::fprintf(stderr, "%s failed\n", what);
        }
        ok = false;
    }
    void SignLoaded() {
        int32_t size = 256;
        if (!vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), key, sig.data(), size, &at)) {
            Fail("Sign with the loaded key");
        }
    }
    void SignFromBlob(bool blinding) {
        int32_t size = 256;
        if (!vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), f.blob.data(), int32_t(f.blob.size()),
                             sig.data(), size, blinding ? &at : nullptr)) {
            Fail("Sign from the key's bytes");
        }
    }
    void SignPeer() {
        std::size_t size = sig.size();
        if (EVP_PKEY_sign(signCtx, sig.data(), &size, f.digest.data(), f.digest.size()) != 1) {
            Fail("EVP_PKEY_sign");
        }
    }
    void VerifyOurs(const std::vector<uint8_t>& s) {
        if (!vr::SgRSA::ValidateSignature(f.digestInfo.data(), int32_t(f.digestInfo.size()), n.data(), ms, e.data(), es,
                                          s.data(), int32_t(s.size()))) {
            Fail("ValidateSignature");
        }
    }
    void VerifyPeer(const std::vector<uint8_t>& s) {
        if (EVP_PKEY_verify(verifyCtx, s.data(), s.size(), f.digest.data(), f.digest.size()) != 1) {
            Fail("EVP_PKEY_verify");
        }
    }
};

// Without IFMA: our kernel is forced off it; libcrypto's is masked by OPENSSL_ia32cap in the child run
// (see main), the only way to reach its own choice.
bool gWithoutIfma = false;

// Verification of one signature with the public key: ours by re-encoding the whole block, libcrypto's
// EVP_PKEY_verify on the same key and signature.
const std::vector<uint8_t>& Signature() {
    static const std::vector<uint8_t> sig = [] {
        Fixture& f = F();
        std::vector<uint8_t> s(256);
        int32_t size = 256;
        vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), f.blob.data(), int32_t(f.blob.size()),
                        s.data(), size);
        return s;
    }();
    return sig;
}

// Both produce the same bytes (checked once, so a broken build cannot report a speed).
bool SameSignature() {
    Fixture& f = F();
    std::vector<uint8_t> ours(256), theirs(256);
    int32_t size = 256;
    if (!vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), f.blob.data(), int32_t(f.blob.size()),
                         ours.data(), size)) {
        return false;
    }
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    std::size_t tsize = theirs.size();
    const bool ok = EVP_PKEY_sign(ctx, theirs.data(), &tsize, f.digest.data(), f.digest.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok && tsize == 256 && ours == theirs;
}

}  // namespace

// The masks of OPENSSL_ia32cap that hide AVX-512F and AVX-512 IFMA (CPUID leaf 7, EBX bits 16 and 21)
// from libcrypto.
constexpr const char* kNoIfmaMask = ":~0x210000";
constexpr const char* kChildFlag = "--vx-without-ifma";

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[argc - 1], kChildFlag) == 0) {
        gWithoutIfma = true;
        --argc;
    }
    if (!SameSignature()) {
        std::fprintf(stderr, "our signature differs from libcrypto's\n");
        return 1;
    }
    vr::LMModPowerForcePortable(gWithoutIfma);
    std::printf(
        "RSA-2048 SHA-1, ours (%s kernel) against libcrypto, %s; per call one signature or "
        "verification:\n",
        vr::LMModPowerProvider(1024),
        gWithoutIfma ? "without AVX-512 IFMA on either side" : "each side's detected kernel");
    const vxbench::Interleaved t;
    vxbench::Interleaved::Header(9);
    Calls c;
    const std::vector<uint8_t>& sig = Signature();
    const char* aim = gWithoutIfma ? "" : "<= 1.0";
    t.Compare(
        "sign, blinded, key loaded once", [&] { c.SignLoaded(); }, [&] { c.SignPeer(); }, 1000, aim,
        gWithoutIfma ? "RSA-2048 sign, key loaded once, no IFMA" : "RSA-2048 sign, key loaded once");
    const std::string suffix = gWithoutIfma ? ", no IFMA" : "";
    t.Compare(
        "sign, blinded, key parsed per signature", [&] { c.SignFromBlob(true); }, [&] { c.SignPeer(); }, 1000, "",
        ("RSA-2048 sign, key parsed per signature" + suffix).c_str());
    t.Compare(
        "sign, no blinding, key parsed per signature", [&] { c.SignFromBlob(false); }, [&] { c.SignPeer(); }, 1000, "",
        ("RSA-2048 sign, no blinding, key parsed per signature" + suffix).c_str());
    t.Compare(
        "verify (e = 65537)", [&] { c.VerifyOurs(sig); }, [&] { c.VerifyPeer(sig); }, 1000, "",
        gWithoutIfma ? "RSA-2048 verify, no IFMA" : "RSA-2048 verify");
    vr::LMModPowerForcePortable(false);
    std::printf("(MB/s columns: thousands of calls per second)\n");
    std::fflush(stdout);
    if (!c.ok) {
        return 1;
    }
    if (!gWithoutIfma) {
        // The same benchmarks again in a child whose libcrypto cannot see IFMA, with our kernel forced off
        // it too: what a processor without AVX-512 IFMA gets.
        std::printf("\n--- again without AVX-512 IFMA (OPENSSL_ia32cap=%s) ---\n", kNoIfmaMask);
        std::fflush(stdout);
        std::vector<char*> args(argv, argv + argc);
        args.push_back(const_cast<char*>(kChildFlag));
        args.push_back(nullptr);
        setenv("OPENSSL_ia32cap", kNoIfmaMask, 1);
        execv("/proc/self/exe", args.data());
        std::perror("execv");
        return 1;
    }
    return 0;
}
