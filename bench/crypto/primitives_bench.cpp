// SHA-1, SHA-256 and AES-128-CBC decryption next to libcrypto on the same 8 KiB buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/primitives/cpu_features.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/hash/sha2.h"

namespace {

constexpr size_t kSize = 8192;

const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> b = [] {
        std::vector<uint8_t> v(kSize);
        uint32_t x = 12345;
        for (auto& c : v) {
            x = x * 1103515245u + 12345u;
            c = uint8_t(x >> 16);
        }
        return v;
    }();
    return b;
}
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIV[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

void OursDigest(benchmark::State& state, int32_t alg) {
    vr::TVrBuiltInHashFunction h(alg, nullptr, nullptr);
    const auto& buf = Buffer();
    for (auto _ : state) {
        h.Reset();
        h.Update(buf.data(), int32_t(buf.size()));
        benchmark::DoNotOptimize(h.Finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void PeerDigest(benchmark::State& state, const EVP_MD* md) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char out[64];
    unsigned int len = 0;
    const auto& buf = Buffer();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, buf.data(), buf.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void Sha1Ours(benchmark::State& s) { OursDigest(s, vr::ALG_SHA1); }
void Sha1OursPortable(benchmark::State& s) {
    vr::SHA1ForcePortable(true);
    OursDigest(s, vr::ALG_SHA1);
    vr::SHA1ForcePortable(false);
}
void Sha1Peer(benchmark::State& s) { PeerDigest(s, EVP_sha1()); }
void Sha256Ours(benchmark::State& s) { OursDigest(s, vr::ALG_SHA256); }
void Sha256OursPortable(benchmark::State& s) {
    vr::SHA256ForcePortable(true);
    OursDigest(s, vr::ALG_SHA256);
    vr::SHA256ForcePortable(false);
}
void Sha256Peer(benchmark::State& s) { PeerDigest(s, EVP_sha256()); }

std::vector<uint8_t> PeerCbcEncrypt() {
    std::vector<uint8_t> out(kSize);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIV);
    EVP_CIPHER_CTX_set_padding(c, 0);
    int n = 0;
    EVP_EncryptUpdate(c, out.data(), &n, Buffer().data(), int(kSize));
    EVP_CIPHER_CTX_free(c);
    return out;
}

void AesCbcDecryptOurs(benchmark::State& state) {
    const std::vector<uint8_t> ct = PeerCbcEncrypt();
    vr::TVrBuiltInMACKey key(nullptr);
    key.SetValue(vr::ByteArray(kKey, kKey + 16));
    key.SetIV(vr::ByteArray(kIV, kIV + 16));
    vr::TVrBuiltInAESSymmetricCrypto w(vr::ALG_AES128, vr::TSgBuiltInSymmetricCryptoMode::cmCBC);
    w.SetKeyMaterial(&key);
    std::vector<uint8_t> out(kSize);
    for (auto _ : state) {
        w.InitializeDecryption();
        int32_t room = int32_t(kSize);
        w.DecryptUpdate(ct.data(), int32_t(kSize), out.data(), room);
        int32_t fin = 0;
        w.FinalizeDecryption(out.data() + room, fin);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != Buffer()) {
        state.SkipWithError("decryption differs from libcrypto's plaintext");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void AesCbcDecryptOursPortable(benchmark::State& state) {
    vr::AESForcePortable(true);
    AesCbcDecryptOurs(state);
    vr::AESForcePortable(false);
}

void AesCbcDecryptPeer(benchmark::State& state) {
    const std::vector<uint8_t> ct = PeerCbcEncrypt();
    std::vector<uint8_t> out(kSize + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_DecryptInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIV);
        EVP_CIPHER_CTX_set_padding(c, 0);
        int n = 0;
        EVP_DecryptUpdate(c, out.data(), &n, ct.data(), int(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(c);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(Sha1Ours);
BENCHMARK(Sha1OursPortable);
BENCHMARK(Sha1Peer);
BENCHMARK(Sha256Ours);
BENCHMARK(Sha256OursPortable);
BENCHMARK(Sha256Peer);
BENCHMARK(AesCbcDecryptOurs);
BENCHMARK(AesCbcDecryptOursPortable);
BENCHMARK(AesCbcDecryptPeer);

// Keeps each run's bytes per second so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) {
                rates[r.benchmark_name()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios ours / libcrypto on 8 KiB buffers (higher is better):\n");
    const std::pair<const char*, const char*> pairs[] = {{"SHA-1", "Sha1"}, {"SHA-256", "Sha256"},
                                                         {"AES-128-CBC decrypt", "AesCbcDecrypt"}};
    const char* providers[] = {vr::SHA1Provider(), vr::SHA256Provider(), vr::AESProvider()};
    int i = 0;
    for (const auto& [label, stem] : pairs) {
        const double peer = reporter.rates[std::string(stem) + "Peer"];
        for (const char* variant : {"Ours", "OursPortable"}) {
            const double ours = reporter.rates[std::string(stem) + variant];
            if (peer > 0 && ours > 0) {
                std::printf("  %-20s %-9s %6.3f  (ours %8.1f MB/s, libcrypto %8.1f MB/s)\n", label,
                            variant[4] ? "portable" : providers[i], ours / peer, ours / 1e6, peer / 1e6);
            }
        }
        ++i;
    }
    benchmark::Shutdown();
    return 0;
}
