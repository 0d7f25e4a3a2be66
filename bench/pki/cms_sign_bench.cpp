// A detached CMS signature of a 1 MB file, as the PDF signature handler makes it (SHA-1 digest of the
// data, then Sign with the messageDigest and contentType attributes), against libcrypto's CMS_sign and
// the `openssl cms -sign` command on the same file with the same key, in the same run.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/scratch.h"
#include "../support/fastest_of.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/cms/message_signer.h"

namespace {

std::string Dir() {
    static const std::string d = vxbench::NewScratchDirWith(
        "vx-cms-bench",
        "openssl req -x509 -newkey rsa:2048 -noenc -keyout k.pem -out c.pem -days 30"
        " -subj /CN=bench 2>/dev/null && openssl rsa -in k.pem -traditional -out k1.pem"
        " 2>/dev/null && cat c.pem k1.pem > full.pem && head -c 1048576 /dev/urandom > data.bin");
    return d;
}

std::vector<uint8_t> File(const char* name) {
    const std::string bytes = vxbench::ReadWholeFile(Dir() + "/" + name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

vr::ByteArray Element(uint8_t tag, const vr::ByteArray& c) {
    return vr::SgConcatArrays(tag, vr::WriteSize(c.size()), c);
}

void BM_Ours(benchmark::State& state) {
    const std::vector<uint8_t> data = File("data.bin");
    const std::vector<uint8_t> pem = File("full.pem");
    vr::TVrX509Certificate cert;
    if (cert.LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u"") != 0) {
        state.SkipWithError("certificate");
        return;
    }
    vr::TVrMemoryCertStorage storage;
    storage.Add(&cert, true);
    for (auto _ : state) {
        const vr::ByteArray digest = vr::TVrHashFunction::Hash(vr::ALG_SHA1, data.data(), static_cast<int32_t>(data.size()));
        vr::TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.UseUndefSize = false;
        s.SigningOptions = 0;
        s.ExtraSpace = 0x20000;
        vr::TVrPKCS7Attributes* a = s.AuthenticatedAttributes();
        a->SetCount(2);
        a->SetAttributes(0, vr::OID_MESSAGE_DIGEST);
        a->Values(0)->Add(Element(0x04, digest));
        a->SetAttributes(1, vr::OID_CONTENT_TYPE);
        a->Values(1)->Add(Element(0x06, vr::OID_PKCS7_DATA));
        int32_t size = 0;
        s.Sign(digest.data(), 20, nullptr, size, true);
        std::vector<uint8_t> out(static_cast<size_t>(size));
        if (s.Sign(digest.data(), 20, out.data(), size, true) != 0) {
            state.SkipWithError("sign");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Libcrypto(benchmark::State& state) {
    const std::vector<uint8_t> data = File("data.bin");
    FILE* f = std::fopen((Dir() + "/c.pem").c_str(), "r");
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    f = std::fopen((Dir() + "/k.pem").c_str(), "r");
    EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    for (auto _ : state) {
        BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, in, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL);
        CMS_add1_signer(cms, x, k, EVP_sha1(), CMS_BINARY | CMS_NOSMIMECAP);
        BIO_reset(in);
        if (cms == nullptr || !CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY)) {
            state.SkipWithError("CMS_sign");
        }
        unsigned char* der = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &der);
        benchmark::DoNotOptimize(n);
        OPENSSL_free(der);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
    X509_free(x);
    EVP_PKEY_free(k);
}

void BM_Command(benchmark::State& state) {
    const std::string cmd = "cd " + Dir() +
                            " && openssl cms -sign -binary -md sha1 -nosmimecap -outform DER -in data.bin"
                            " -signer c.pem -inkey k.pem -out sig.der";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("openssl failed");
            break;
        }
    }
}

BENCHMARK(BM_Ours)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libcrypto)->Apply(vxbench::FastestOf<5>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Command)->Apply(vxbench::FastestOf<3>)->Unit(benchmark::kMillisecond);

void PrintRatio(const vxbench::FastestReporter& rep, const char* what, const char* peer) {
    double o = 0, p = 0;
    if (rep.Pair("BM_Ours", peer, o, p)) {
        std::printf("  %-36s our time / peer time %6.3f  (ours %.2f ms, peer %.2f ms)\n", what, o / p, o * 1e3,
                    p * 1e3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Dir();
    benchmark::Initialize(&argc, argv);
    vxbench::FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nDetached signature of 1 MB, fastest repetition of each (aim: at most 1.0):\n");
    PrintRatio(reporter, "against CMS_sign", "BM_Libcrypto");
    PrintRatio(reporter, "against openssl cms -sign", "BM_Command");
    benchmark::Shutdown();
    std::system(("rm -rf " + Dir()).c_str());
    return 0;
}
