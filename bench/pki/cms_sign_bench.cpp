// A detached CMS signature of a 1 MB file, as the PDF signature handler makes it (SHA-1 digest of the
// data, then Sign with the messageDigest and contentType attributes), with the key loaded once on both
// sides, against libcrypto's CMS_sign on the same file with the same key, timed in interleaved turns by
// the thread's processor time (bench/support/interleaved.h).
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/scratch.h"
#include "bench/support/interleaved.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/pki/cms/message_signer.h"

namespace {

// The static makes the commands run on the first call only; later calls return the same path.
// full.pem joins the certificate and the key, so one buffer gives our loader both, while libcrypto
// reads c.pem and k.pem apart.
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

// One DER element: tag, length, content. A SHA-1 digest under tag 0x04 becomes 04 14 and its 20
// bytes, 22 in all.
vr::ByteArray Element(uint8_t tag, const vr::ByteArray& c) {
    return vr::SgConcatArrays(tag, vr::WriteSize(c.size()), c);
}

// The inputs and keys both sides share, loaded before any timing. The files are read by the member
// initialisers, so the constructor body already has them. storage is declared after cert and so is
// destroyed first, while the certificate it was given by address still exists.
struct Sides {
    std::vector<uint8_t> data = File("data.bin");
    std::vector<uint8_t> pem = File("full.pem");
    vr::TVrX509Certificate cert;
    vr::TVrMemoryCertStorage storage;
    X509* x = nullptr;
    EVP_PKEY* k = nullptr;
    bool ok = true;
    std::vector<uint8_t> last;

    // A file that cannot be opened leaves its pointer null, which clears ok; main then stops
    // before either side uses x or k.
    Sides() {
        ok = cert.LoadFromBufferPEM(pem.data(), static_cast<int32_t>(pem.size()), u"") == 0;
        storage.Add(&cert, true);
        FILE* f = std::fopen((Dir() + "/c.pem").c_str(), "r");
        x = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) std::fclose(f);
        f = std::fopen((Dir() + "/k.pem").c_str(), "r");
        k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
        if (f) std::fclose(f);
        ok = ok && x && k;
    }
    ~Sides() {
        X509_free(x);
        EVP_PKEY_free(k);
    }
    // Digests the data, sets the two signed attributes and leaves the signature in last, where
    // Verifies picks it up. A failure only clears ok, so a timed run goes on and main reports it
    // in its exit code.
    void Ours() {
        const vr::ByteArray digest =
            vr::TVrHashFunction::Hash(vr::ALG_SHA1, data.data(), static_cast<int32_t>(data.size()));
        vr::TVrMessageSigner s;
        s.SetCertStorage(&storage);
        s.UseUndefSize = false;
        s.SigningOptions = 0;
        s.ExtraSpace = 0x20000;
        vr::TVrPKCS7Attributes* a = s.AuthenticatedAttributes();
        // The count comes first, because the slots are then filled by index.
        a->SetCount(2);
        a->SetAttributes(0, vr::OID_MESSAGE_DIGEST);
        a->Values(0)->Add(Element(0x04, digest));
        a->SetAttributes(1, vr::OID_CONTENT_TYPE);
        a->Values(1)->Add(Element(0x06, vr::OID_PKCS7_DATA));
        int32_t size = 0;
        // The first call has no output buffer and only yields the size to allocate; the second one
        // signs into last, and its result is the one that counts. 20 is the length of a SHA-1
        // digest.
        s.Sign(digest.data(), 20, nullptr, size, true);
        last.resize(static_cast<size_t>(size));
        if (s.Sign(digest.data(), 20, last.data(), size, true) != 0) {
            ok = false;
        }
        // The second call may report a smaller size than was reserved, so last is cut to the bytes
        // really written.
        last.resize(static_cast<size_t>(size));
    }
    void Peer() {
        BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        // No signer is given here: CMS_PARTIAL keeps the structure open so that CMS_add1_signer
        // can name SHA-1 explicitly, and CMS_final then digests the data and signs.
        CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, in, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL);
        CMS_add1_signer(cms, x, k, EVP_sha1(), CMS_BINARY | CMS_NOSMIMECAP);
        BIO_reset(in);
        if (cms == nullptr || !CMS_final(cms, in, nullptr, CMS_DETACHED | CMS_BINARY)) {
            ok = false;
        }
        unsigned char* der = nullptr;
        // With der null, libcrypto allocates the output itself, hence the OPENSSL_free below.
        const int n = i2d_CMS_ContentInfo(cms, &der);
        (void)n;
        OPENSSL_free(der);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
    }
};

// Our signature must verify with openssl against the data before its time means anything.
bool Verifies(Sides& s) {
    // Runs our side once and hands the result to openssl. The signature is detached, so the data
    // goes in through -content; the certificate is self-signed, so c.pem is also its own root.
    s.Ours();
    const std::string sig = Dir() + "/ours.der";
    std::FILE* f = std::fopen(sig.c_str(), "wb");
    if (!f) return false;
    std::fwrite(s.last.data(), 1, s.last.size(), f);
    std::fclose(f);
    return vxbench::Shell("cd " + Dir() +
                          " && openssl cms -verify -binary -inform DER -in ours.der -content data.bin"
                          " -CAfile c.pem -purpose any -out /dev/null 2>/dev/null") == 0;
}

}  // namespace

int main() {
    Dir();
    Sides s;
    if (!s.ok || !Verifies(s)) {
        std::fprintf(stderr, "the signature of the benchmark could not be made or does not verify\n");
        return 1;
    }
    std::printf("Detached signature of 1 MB, key loaded once on both sides (MB/s: of data signed):\n");
    vxbench::Interleaved::Header(9);
    const vxbench::Interleaved t;
    t.Compare(
        "ours against CMS_sign", [&] { s.Ours(); }, [&] { s.Peer(); }, double(s.data.size()), "<= 0.9",
        "CMS detached 1 MB, key loaded once vs CMS_sign");
    // Times the digest by itself, to show how much of the first comparison is hashing and how much
    // is the signature.
    t.Compare(
        "SHA-1 of the 1 MB alone, ours against EVP",
        [&] {
            auto d = vr::TVrHashFunction::Hash(vr::ALG_SHA1, s.data.data(), static_cast<int32_t>(s.data.size()));
            (void)d;
        },
        [&] {
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned int len = 0;
            EVP_Digest(s.data.data(), s.data.size(), out, &len, EVP_sha1(), nullptr);
        },
        double(s.data.size()), "", "SHA-1 1 MB vs EVP");
    std::system(("rm -rf " + Dir()).c_str());
    // ok may have been cleared during the timed turns, so a signature that failed there still
    // makes the program fail.
    return s.ok ? 0 : 1;
}
