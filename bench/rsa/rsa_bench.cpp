// RSA-2048 private-key signatures and public-key verification, ours against libcrypto on the same key,
// with the ratios printed after the table, for each side's detected kernel and again without IFMA.
#include <benchmark/benchmark.h>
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

#include "bench/support/repetitions.h"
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

// With loadedKey the key is parsed once and signs every time, as a key object of the program does (and
// keeps what it builds for its primes); otherwise every signature starts from the blob.
void SignOurs(benchmark::State& state, bool blinding, bool loadedKey = false) {
    Fixture& f = F();
    vr::TVrRSAPrivateKey key;
    if (loadedKey && !key.Load(f.blob.data(), int32_t(f.blob.size()))) {
        state.SkipWithError("Load failed");
        return;
    }
    vr::TVrRSAAntiTimingParams at;
    if (blinding) {
        int32_t ms = 0, es = 0, ds = 0;
        vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), nullptr, ms, nullptr, es, nullptr, ds);
        vr::ByteArray n(static_cast<std::size_t>(ms)), e(static_cast<std::size_t>(es)), d(static_cast<std::size_t>(ds));
        vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), n.data(), ms, e.data(), es, d.data(), ds);
        at.Init(n, e);
    }
    std::vector<uint8_t> sig(256);
    for (auto _ : state) {
        int32_t size = 256;
        vr::TVrRSAAntiTimingParams* pat = blinding ? &at : nullptr;
        const bool ok = loadedKey ? vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), key, sig.data(),
                                                    size, pat)
                                  : vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), f.blob.data(),
                                                    int32_t(f.blob.size()), sig.data(), size, pat);
        if (!ok) {
            state.SkipWithError("Sign failed");
            break;
        }
        benchmark::DoNotOptimize(sig.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
// Without IFMA: our kernel is forced off it; libcrypto's is masked by OPENSSL_ia32cap in the child run
// (see main), the only way to reach its own choice.
bool gWithoutIfma = false;

void BM_RSA2048Sign_Ours(benchmark::State& state) {
    vr::LMModPowerForcePortable(gWithoutIfma);
    state.SetLabel(vr::LMModPowerProvider(1024));
    SignOurs(state, true);
    vr::LMModPowerForcePortable(false);
}
void BM_RSA2048Sign_OursLoadedKey(benchmark::State& state) {
    vr::LMModPowerForcePortable(gWithoutIfma);
    SignOurs(state, true, true);
    vr::LMModPowerForcePortable(false);
}
void BM_RSA2048Sign_OursNoBlinding(benchmark::State& state) {
    vr::LMModPowerForcePortable(gWithoutIfma);
    SignOurs(state, false);
    vr::LMModPowerForcePortable(false);
}

void BM_RSA2048Sign_Libcrypto(benchmark::State& state) {
    Fixture& f = F();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.key, nullptr);
    EVP_PKEY_sign_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    std::vector<uint8_t> sig(256);
    for (auto _ : state) {
        std::size_t size = sig.size();
        if (EVP_PKEY_sign(ctx, sig.data(), &size, f.digest.data(), f.digest.size()) != 1) {
            state.SkipWithError("EVP_PKEY_sign failed");
            break;
        }
        benchmark::DoNotOptimize(sig.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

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

void BM_RSA2048Verify_Ours(benchmark::State& state) {
    Fixture& f = F();
    vr::LMModPowerForcePortable(gWithoutIfma);
    int32_t ms = 0, es = 0, ds = 0;
    vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), nullptr, ms, nullptr, es, nullptr, ds);
    vr::ByteArray n(static_cast<std::size_t>(ms)), e(static_cast<std::size_t>(es)), d(static_cast<std::size_t>(ds));
    vr::SgRSA::DecodePrivateKey(f.blob.data(), int32_t(f.blob.size()), n.data(), ms, e.data(), es, d.data(), ds);
    const auto& sig = Signature();
    for (auto _ : state) {
        const bool ok = vr::SgRSA::ValidateSignature(f.digestInfo.data(), int32_t(f.digestInfo.size()), n.data(), ms,
                                                     e.data(), es, sig.data(), int32_t(sig.size()));
        if (!ok) {
            state.SkipWithError("ValidateSignature failed");
            break;
        }
    }
    vr::LMModPowerForcePortable(false);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_RSA2048Verify_Libcrypto(benchmark::State& state) {
    Fixture& f = F();
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(f.key, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    const auto& sig = Signature();
    for (auto _ : state) {
        if (EVP_PKEY_verify(ctx, sig.data(), sig.size(), f.digest.data(), f.digest.size()) != 1) {
            state.SkipWithError("EVP_PKEY_verify failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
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

BENCHMARK(BM_RSA2048Sign_Ours)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_RSA2048Sign_OursLoadedKey)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_RSA2048Sign_OursNoBlinding)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_RSA2048Sign_Libcrypto)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_RSA2048Verify_Ours)->Apply(vxbench::MedianOf<5>);
BENCHMARK(BM_RSA2048Verify_Libcrypto)->Apply(vxbench::MedianOf<5>);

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
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, ours / libcrypto in signatures per second, median of 5 repetitions each (%s):\n",
                gWithoutIfma ? "without AVX-512 IFMA on either side" : "each side's detected kernel");
    reporter.RatioLine("RSA-2048 SHA-1 sign, blinded", "BM_RSA2048Sign_Ours", "BM_RSA2048Sign_Libcrypto");
    reporter.RatioLine("RSA-2048 SHA-1 sign, blinded, key loaded once", "BM_RSA2048Sign_OursLoadedKey",
                       "BM_RSA2048Sign_Libcrypto");
    reporter.RatioLine("RSA-2048 SHA-1 sign, no blinding", "BM_RSA2048Sign_OursNoBlinding", "BM_RSA2048Sign_Libcrypto");
    reporter.RatioLine("RSA-2048 SHA-1 verify (e = 65537)", "BM_RSA2048Verify_Ours", "BM_RSA2048Verify_Libcrypto");
    benchmark::Shutdown();
    std::fflush(stdout);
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
