// SHA-1, SHA-256 and AES-128-CBC decryption and encryption next to libcrypto on the same 8 KiB buffers.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/repetitions.h"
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

// Both sides set the key up once, before the timed loop; each iteration is one message under that key
// (a new IV and an 8 KiB update), as a caller decrypting many blocks with one key sees it.
void AesCbcOurs(benchmark::State& state, bool decrypt) {
    const std::vector<uint8_t> ct = PeerCbcEncrypt();
    const std::vector<uint8_t>& in = decrypt ? ct : Buffer();
    const std::vector<uint8_t>& want = decrypt ? Buffer() : ct;
    vr::TVrBuiltInMACKey key(nullptr);
    key.SetValue(vr::ByteArray(kKey, kKey + 16));
    key.SetIV(vr::ByteArray(kIV, kIV + 16));
    vr::TVrBuiltInAESSymmetricCrypto w(vr::ALG_AES128, vr::TSgBuiltInSymmetricCryptoMode::cmCBC);
    w.SetKeyMaterial(&key);
    std::vector<uint8_t> out(kSize);
    decrypt ? w.InitializeDecryption() : w.InitializeEncryption();
    for (auto _ : state) {
        decrypt ? w.InitializeDecryption() : w.InitializeEncryption();
        int32_t room = int32_t(kSize);
        int32_t fin = 0;
        if (decrypt) {
            w.DecryptUpdate(in.data(), int32_t(kSize), out.data(), room);
            w.FinalizeDecryption(out.data() + room, fin);
        } else {
            w.EncryptUpdate(in.data(), int32_t(kSize), out.data(), room);
            w.FinalizeEncryption(out.data() + room, fin);
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (out != want) {
        state.SkipWithError("result differs from libcrypto's");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void AesCbcPeer(benchmark::State& state, bool decrypt) {
    const std::vector<uint8_t> ct = PeerCbcEncrypt();
    const std::vector<uint8_t>& in = decrypt ? ct : Buffer();
    std::vector<uint8_t> out(kSize + 16);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, nullptr, decrypt ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(c, 0);
    for (auto _ : state) {
        EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, kIV, -1);
        int n = 0;
        EVP_CipherUpdate(c, out.data(), &n, in.data(), int(kSize));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(c);
    if (!std::equal(out.begin(), out.begin() + kSize, (decrypt ? Buffer() : ct).begin())) {
        state.SkipWithError("libcrypto's result differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void AesCbcDecryptOurs(benchmark::State& s) { AesCbcOurs(s, true); }
void AesCbcDecryptOursPortable(benchmark::State& s) {
    vr::AESForcePortable(true);
    AesCbcOurs(s, true);
    vr::AESForcePortable(false);
}
void AesCbcDecryptPeer(benchmark::State& s) { AesCbcPeer(s, true); }
void AesCbcEncryptOurs(benchmark::State& s) { AesCbcOurs(s, false); }
void AesCbcEncryptOursPortable(benchmark::State& s) {
    vr::AESForcePortable(true);
    AesCbcOurs(s, false);
    vr::AESForcePortable(false);
}
void AesCbcEncryptPeer(benchmark::State& s) { AesCbcPeer(s, false); }

BENCHMARK(Sha1Ours)->Apply(vxbench::MedianOf<5>);
BENCHMARK(Sha1OursPortable)->Apply(vxbench::MedianOf<5>);
BENCHMARK(Sha1Peer)->Apply(vxbench::MedianOf<5>);
BENCHMARK(Sha256Ours)->Apply(vxbench::MedianOf<5>);
BENCHMARK(Sha256OursPortable)->Apply(vxbench::MedianOf<5>);
BENCHMARK(Sha256Peer)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcDecryptOurs)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcDecryptOursPortable)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcDecryptPeer)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcEncryptOurs)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcEncryptOursPortable)->Apply(vxbench::MedianOf<5>);
BENCHMARK(AesCbcEncryptPeer)->Apply(vxbench::MedianOf<5>);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vxbench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios ours / libcrypto in speed on 8 KiB buffers (above 1: faster than libcrypto):\n");
    struct Line {
        const char* label;
        const char* stem;
        const char* provider;
    };
    const Line lines[] = {{"SHA-1", "Sha1", vr::SHA1Provider()},
                          {"SHA-256", "Sha256", vr::SHA256Provider()},
                          {"AES-128-CBC decrypt, key set once", "AesCbcDecrypt", vr::AESProvider()},
                          {"AES-128-CBC encrypt, key set once", "AesCbcEncrypt", vr::AESProvider()}};
    for (const Line& l : lines) {
        for (const char* variant : {"Ours", "OursPortable"}) {
            const std::string what = std::string(l.label) + " (" + (variant[4] ? "portable" : l.provider) + ")";
            reporter.RatioLine(what.c_str(), std::string(l.stem) + variant, std::string(l.stem) + "Peer");
        }
    }
    benchmark::Shutdown();
    return 0;
}
