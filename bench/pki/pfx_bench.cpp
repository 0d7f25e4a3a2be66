// PKCS#12 loading, ours against libcrypto and the openssl command on the same files, with the ratios
// printed after the table.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/scratch.h"
#include "../support/fastest_of.h"
#include "signing/pki/x509_certificate.h"

namespace {

std::string Dir() {
    static const std::string d = vxbench::NewScratchDirWith(
        "vx-pfx-bench",
        "openssl req -x509 -newkey rsa:2048 -noenc -keyout k.pem -out c.pem -days 30"
        " -subj /CN=bench 2>/dev/null"
        " && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secreto -iter 2048"
        " -legacy -out legacy.p12"
        " && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:secreto -iter 2048"
        " -out modern.p12");
    return d;
}

std::vector<uint8_t> File(const char* name) {
    const std::string bytes = vxbench::ReadWholeFile(Dir() + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void Ours(benchmark::State& state, const char* name) {
    const std::vector<uint8_t> data = File(name);
    for (auto _ : state) {
        vr::TVrX509Certificate cert;
        if (cert.LoadFromBufferAuto(data.data(), static_cast<int32_t>(data.size()), u"secreto") != 0 ||
            !cert.PrivateKeyExists()) {
            state.SkipWithError("load failed");
            break;
        }
    }
}

void Libcrypto(benchmark::State& state, const char* name) {
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* def = OSSL_PROVIDER_load(nullptr, "default");
    (void)legacy;
    (void)def;
    const std::vector<uint8_t> data = File(name);
    for (auto _ : state) {
        const unsigned char* p = data.data();
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(data.size()));
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        if (p12 == nullptr || !PKCS12_parse(p12, "secreto", &key, &cert, nullptr)) {
            state.SkipWithError("PKCS12_parse failed");
            PKCS12_free(p12);
            break;
        }
        EVP_PKEY_free(key);
        X509_free(cert);
        PKCS12_free(p12);
    }
}

void Command(benchmark::State& state, const char* name) {
    const std::string cmd = "openssl pkcs12 -noout -legacy -passin pass:secreto -in " + Dir() + "/" + name;
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("openssl failed");
            break;
        }
    }
}

void BM_Legacy_Ours(benchmark::State& s) { Ours(s, "legacy.p12"); }
void BM_Legacy_Libcrypto(benchmark::State& s) { Libcrypto(s, "legacy.p12"); }
void BM_Legacy_Command(benchmark::State& s) { Command(s, "legacy.p12"); }
void BM_Modern_Ours(benchmark::State& s) { Ours(s, "modern.p12"); }
void BM_Modern_Libcrypto(benchmark::State& s) { Libcrypto(s, "modern.p12"); }
void BM_Modern_Command(benchmark::State& s) { Command(s, "modern.p12"); }

BENCHMARK(BM_Legacy_Ours)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Legacy_Libcrypto)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Legacy_Command)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Modern_Ours)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Modern_Libcrypto)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Modern_Command)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond);

void PrintRatio(const vxbench::FastestReporter& rep, const char* what, const char* ours, const char* peer) {
    double o = 0, p = 0;
    if (rep.Pair(ours, peer, o, p)) {
        std::printf("  %-40s %8.3f  (ours %.2f ms, peer %.2f ms)\n", what, p / o, o * 1e3, p * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Dir();
    benchmark::Initialize(&argc, argv);
    vxbench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios, peer time / our time, fastest repetition of each:\n");
    PrintRatio(reporter, "legacy, against PKCS12_parse", "BM_Legacy_Ours", "BM_Legacy_Libcrypto");
    PrintRatio(reporter, "legacy, against openssl pkcs12 -noout", "BM_Legacy_Ours", "BM_Legacy_Command");
    PrintRatio(reporter, "modern, against PKCS12_parse", "BM_Modern_Ours", "BM_Modern_Libcrypto");
    PrintRatio(reporter, "modern, against openssl pkcs12 -noout", "BM_Modern_Ours", "BM_Modern_Command");
    benchmark::Shutdown();
    std::system(("rm -rf " + Dir()).c_str());
    return 0;
}
