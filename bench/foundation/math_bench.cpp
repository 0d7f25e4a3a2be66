// SHA-2 throughput and modular exponentiation against libcrypto and GMP, measured in one run, with the
// ratios printed after the table.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/repetitions.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/hash/sha2.h"

namespace {

constexpr std::size_t kBuffer = 8192;

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> v(kBuffer);
        std::mt19937 rng(8192);
        for (auto& b : v) {
            b = static_cast<uint8_t>(rng());
        }
        return v;
    }();
    return data;
}

void Sha256Ours(benchmark::State& state, bool portable) {
    vr::SHA256ForcePortable(portable);
    state.SetLabel(vr::SHA256Provider());
    const auto& buf = Buffer();
    for (auto _ : state) {
        auto d = vr::HashSHA256(buf.data(), buf.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
    vr::SHA256ForcePortable(false);
}
void BM_SHA256_Ours(benchmark::State& state) {
    Sha256Ours(state, false);
}
void BM_SHA256_OursPortable(benchmark::State& state) {
    Sha256Ours(state, true);
}

void Sha512Ours(benchmark::State& state, bool portable) {
    vr::SHA512ForcePortable(portable);
    state.SetLabel(vr::SHA512Provider());
    const auto& buf = Buffer();
    for (auto _ : state) {
        auto d = vr::HashSHA512(buf.data(), buf.size());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
    vr::SHA512ForcePortable(false);
}
void BM_SHA512_Ours(benchmark::State& state) {
    Sha512Ours(state, false);
}
void BM_SHA512_OursPortable(benchmark::State& state) {
    Sha512Ours(state, true);
}

void PeerDigest(benchmark::State& state, const EVP_MD* md) {
    const auto& buf = Buffer();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, buf.data(), buf.size());
        EVP_DigestFinal_ex(ctx, out, &n);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBuffer));
}
void BM_SHA256_Libcrypto(benchmark::State& state) {
    PeerDigest(state, EVP_sha256());
}
void BM_SHA512_Libcrypto(benchmark::State& state) {
    PeerDigest(state, EVP_sha512());
}

// One fixed set of operands per size: an odd modulus with its top bit set, a full-size exponent and a
// base below the modulus, the shape of an RSA private-key operation.
struct ModExpOperands {
    std::vector<uint32_t> n, e, a;
};
const ModExpOperands& Operands(int bits) {
    static std::map<int, ModExpOperands> cache;
    auto it = cache.find(bits);
    if (it != cache.end()) {
        return it->second;
    }
    std::mt19937 rng(static_cast<unsigned>(bits));
    const std::size_t words = static_cast<std::size_t>(bits / 32);
    ModExpOperands o;
    o.n.resize(words);
    o.e.resize(words);
    o.a.resize(words);
    for (std::size_t i = 0; i < words; ++i) {
        o.n[i] = rng();
        o.e[i] = rng();
        o.a[i] = rng();
    }
    o.n[0] |= 1;
    o.n[words - 1] |= 0x80000000u;
    o.e[words - 1] |= 0x80000000u;
    o.a[words - 1] &= 0x7FFFFFFFu;
    return cache.emplace(bits, o).first->second;
}

void Load(vr::PLInt x, const std::vector<uint32_t>& w) {
    std::memcpy(x->Digits, w.data(), w.size() * 4);
    x->Length = static_cast<int32_t>(w.size());
    x->Sign = true;
}

// level 0: the detected kernel; 1: without IFMA; 2: the plain C++ one.
void ModExpOurs(benchmark::State& state, int bits, int level = 0) {
    const auto& o = Operands(bits);
    vr::LIntOwner a = vr::LCreateOwned(), e = vr::LCreateOwned(), n = vr::LCreateOwned(), r = vr::LCreateOwned();
    Load(a.get(), o.a);
    Load(e.get(), o.e);
    Load(n.get(), o.n);
    vr::PLInt rp = r.get();
    vr::LMModPowerForcePortable(level >= 1);
    vr::LMModPowerForceScalar(level >= 2);
    state.SetLabel(vr::LMModPowerProvider(bits));
    for (auto _ : state) {
        vr::LMModPower(a.get(), e.get(), n.get(), rp);
        benchmark::DoNotOptimize(rp->Digits[0]);
    }
    vr::LMModPowerForcePortable(false);
    vr::LMModPowerForceScalar(false);
}

// Two exponentiations of the same size side by side (the two halves of an RSA signature); the time is
// per exponentiation, so it compares with the single form directly.
void ModExpPairOurs(benchmark::State& state, int bits) {
    const auto& o = Operands(bits);
    vr::LIntOwner a = vr::LCreateOwned(), e = vr::LCreateOwned(), n = vr::LCreateOwned();
    vr::LIntOwner r1 = vr::LCreateOwned(), r2 = vr::LCreateOwned();
    Load(a.get(), o.a);
    Load(e.get(), o.e);
    Load(n.get(), o.n);
    vr::PLInt p1 = r1.get(), p2 = r2.get();
    for (auto _ : state) {
        vr::LMModPowerPair(a.get(), e.get(), n.get(), p1, a.get(), e.get(), n.get(), p2);
        benchmark::DoNotOptimize(p2->Digits[0]);
    }
    state.SetItemsProcessed(2 * state.iterations());
}

void ModExpGmp(benchmark::State& state, int bits, bool sec) {
    const auto& o = Operands(bits);
    mpz_t a, e, n, r;
    mpz_inits(a, e, n, r, nullptr);
    mpz_import(a, o.a.size(), -1, 4, 0, 0, o.a.data());
    mpz_import(e, o.e.size(), -1, 4, 0, 0, o.e.data());
    mpz_import(n, o.n.size(), -1, 4, 0, 0, o.n.data());
    for (auto _ : state) {
        if (sec) {
            mpz_powm_sec(r, a, e, n);
        } else {
            mpz_powm(r, a, e, n);
        }
        benchmark::DoNotOptimize(mpz_getlimbn(r, 0));
    }
    mpz_clears(a, e, n, r, nullptr);
}

void BM_ModExp2048_Ours(benchmark::State& s) {
    ModExpOurs(s, 2048);
}
void BM_ModExp2048_GmpPowm(benchmark::State& s) {
    ModExpGmp(s, 2048, false);
}
void BM_ModExp2048_GmpPowmSec(benchmark::State& s) {
    ModExpGmp(s, 2048, true);
}
void BM_ModExp1024_Ours(benchmark::State& s) {
    ModExpOurs(s, 1024);
}
void BM_ModExp1024_GmpPowm(benchmark::State& s) {
    ModExpGmp(s, 1024, false);
}
void BM_ModExp1024_OursPortable(benchmark::State& s) {
    ModExpOurs(s, 1024, 1);
}
void BM_ModExp1024_OursScalar(benchmark::State& s) {
    ModExpOurs(s, 1024, 2);
}
void BM_ModExp1024_OursPair(benchmark::State& s) {
    ModExpPairOurs(s, 1024);
}

// Other work shares the machine: each benchmark runs five times; the median counts, the spread is shown.
BENCHMARK(BM_SHA256_Ours)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_SHA256_OursPortable)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_SHA256_Libcrypto)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_SHA512_Ours)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_SHA512_OursPortable)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_SHA512_Libcrypto)->Apply(vxbench::MedianOf<5>)->MinTime(0.2);
BENCHMARK(BM_ModExp2048_Ours)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_ModExp2048_GmpPowm)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_ModExp2048_GmpPowmSec)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.3);
BENCHMARK(BM_ModExp1024_Ours)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ModExp1024_GmpPowm)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ModExp1024_OursPortable)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ModExp1024_OursScalar)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_ModExp1024_OursPair)->Apply(vxbench::MedianOf<5>)->Unit(benchmark::kMillisecond)->MinTime(0.2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, ours / peer in speed, median of 5 repetitions each (above 1: faster than the peer):\n");
    std::printf("  SHA-256 provider detected here: %s\n", (vr::SHA256ForcePortable(false), vr::SHA256Provider()));
    reporter.RatioLine("SHA-256 8 KiB, detected vs libcrypto", "BM_SHA256_Ours", "BM_SHA256_Libcrypto");
    reporter.RatioLine("SHA-256 8 KiB, portable vs libcrypto", "BM_SHA256_OursPortable", "BM_SHA256_Libcrypto");
    std::printf("  SHA-512 provider detected here: %s\n", (vr::SHA512ForcePortable(false), vr::SHA512Provider()));
    reporter.RatioLine("SHA-512 8 KiB, detected vs libcrypto", "BM_SHA512_Ours", "BM_SHA512_Libcrypto");
    reporter.RatioLine("SHA-512 8 KiB, portable vs libcrypto", "BM_SHA512_OursPortable", "BM_SHA512_Libcrypto");
    reporter.RatioLine("modexp 2048-bit vs GMP mpz_powm", "BM_ModExp2048_Ours", "BM_ModExp2048_GmpPowm");
    reporter.RatioLine("modexp 2048-bit vs GMP mpz_powm_sec", "BM_ModExp2048_Ours", "BM_ModExp2048_GmpPowmSec");
    std::printf("  modexp kernel detected here for 1024 bits: %s\n", vr::LMModPowerProvider(1024));
    reporter.RatioLine("modexp 1024-bit (CRT half) vs GMP mpz_powm", "BM_ModExp1024_Ours", "BM_ModExp1024_GmpPowm");
    std::printf("  modexp kernel without IFMA for 1024 bits: %s\n",
                (vr::LMModPowerForcePortable(true), vr::LMModPowerProvider(1024)));
    vr::LMModPowerForcePortable(false);
    reporter.RatioLine("modexp 1024-bit, without IFMA vs GMP mpz_powm", "BM_ModExp1024_OursPortable",
                       "BM_ModExp1024_GmpPowm");
    reporter.RatioLine("modexp 1024-bit, plain C++ vs GMP mpz_powm", "BM_ModExp1024_OursScalar",
                       "BM_ModExp1024_GmpPowm");
    // The pair does two exponentiations per call: half its time per call is one of them.
    vxbench::Timing pair, gmp;
    if (reporter.Get("BM_ModExp1024_OursPair", pair) && reporter.Get("BM_ModExp1024_GmpPowm", gmp)) {
        std::printf("  %-48s %7.3f  (ours %.3g s ±%.1f%%, peer %.3g s ±%.1f%% per exponentiation)\n",
                    "modexp 1024-bit in pairs vs GMP mpz_powm", gmp.median / (pair.median / 2), pair.median / 2,
                    pair.SpreadPercent(), gmp.median, gmp.SpreadPercent());
    }
    benchmark::Shutdown();
    return 0;
}
