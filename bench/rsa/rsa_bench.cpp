// RSA-2048 private-key signatures, ours against libcrypto on the same key, with the ratios printed
// after the table.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/fastest_of.h"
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

void SignOurs(benchmark::State& state, bool blinding) {
    Fixture& f = F();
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
        const bool ok = vr::SgRSA::Sign(f.digestInfo.data(), int32_t(f.digestInfo.size()), f.blob.data(),
                                        int32_t(f.blob.size()), sig.data(), size, blinding ? &at : nullptr);
        if (!ok) {
            state.SkipWithError("Sign failed");
            break;
        }
        benchmark::DoNotOptimize(sig.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
void BM_RSA2048Sign_Ours(benchmark::State& state) {
    SignOurs(state, true);
}
void BM_RSA2048Sign_OursNoBlinding(benchmark::State& state) {
    SignOurs(state, false);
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

BENCHMARK(BM_RSA2048Sign_Ours)->Apply(vxbench::FastestOf<5>);
BENCHMARK(BM_RSA2048Sign_OursNoBlinding)->Apply(vxbench::FastestOf<5>);
BENCHMARK(BM_RSA2048Sign_Libcrypto)->Apply(vxbench::FastestOf<5>);

void PrintRatio(const vxbench::FastestReporter& rep, const char* what, const char* ours, const char* peer) {
    double o = 0, p = 0;
    if (rep.Pair(ours, peer, o, p)) {
        std::printf("  %-44s %8.3f  (ours %.0f/s, peer %.0f/s)\n", what, p / o, 1.0 / o, 1.0 / p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!SameSignature()) {
        std::fprintf(stderr, "our signature differs from libcrypto's\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    vxbench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, ours / libcrypto in signatures per second, fastest of 5 repetitions each:\n");
    PrintRatio(reporter, "RSA-2048 SHA-1 sign, blinded", "BM_RSA2048Sign_Ours", "BM_RSA2048Sign_Libcrypto");
    PrintRatio(reporter, "RSA-2048 SHA-1 sign, no blinding", "BM_RSA2048Sign_OursNoBlinding",
               "BM_RSA2048Sign_Libcrypto");
    benchmark::Shutdown();
    return 0;
}
