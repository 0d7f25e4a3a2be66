// Digests and AES-128-CBC next to libcrypto, timed in interleaved turns (interleaved.h): SHA-1,
// SHA-256, SHA-384 and SHA-512 through the built-in hash worker on 8 KiB and 1 MiB messages, the
// portable block functions, SHA-1 through the hash front end on short messages and in small pieces (the
// per-call costs a signature's many small digests pay), and AES-128-CBC with the key set up once.
#include <cpuid.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/interleaved.h"
#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_mac_key.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/primitives/cpu_features.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/hash/sha2.h"

namespace {

// Must stay a multiple of 16. The CBC comparison turns libcrypto's padding off and gives our side
// an output buffer of exactly kSize, so 8192 bytes are 512 whole AES blocks with nothing left
// over.
constexpr size_t kSize = 8192;
// Also the threshold by which CompareAesGcm labels its rows: an input of at least this size is
// printed as "1 MiB", a smaller one as "8 KiB".
constexpr size_t kLarge = 1 << 20;

// Repeatable filler from a linear congruential generator, so the same seed gives the same message
// on each run. The state wraps modulo 2^32, and the byte comes from bits 16 to 23 because the low
// bits of such a generator repeat after short periods. Seed 12345 steps to 3554416254, whose first
// byte is 220.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& c : v) {
        x = x * 1103515245u + 12345u;
        c = uint8_t(x >> 16);
    }
    return v;
}
// Built on the first call and then shared by reference. Each comparison touches it before its
// timed turns start, so filling it is not measured.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> b = Bytes(kSize, 12345);
    return b;
}
const std::vector<uint8_t>& Large() {
    static const std::vector<uint8_t> b = Bytes(kLarge, 777);
    return b;
}
const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kIV[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Raised only by Check; main turns a non-zero count into exit code 1.
int gFailures = 0;

// The SHA-512 instructions (CPUID leaf 7, sub-leaf 1, EAX bit 0): the block function has no form for them
// yet, so the benchmark says whether this processor would have one to offer.
bool CpuHasSha512Instructions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid_count returns 0 when the processor does not offer leaf 7, so that result is
    // tested before the EAX bit is read.
    return __get_cpuid_count(7, 1, &a, &b, &c, &d) && (a & 1u) != 0;
}

// Only reports and counts. It returns nothing, so a caller must itself skip the timing after a
// mismatch.
void Check(bool same, const char* what) {
    if (!same) {
        std::printf("  %s: our result differs from libcrypto's; not timed\n", what);
        ++gFailures;
    }
}

// One message through the built-in worker (Reset, one Update, Finish) and through EVP.
struct DigestPair {
    vr::TVrBuiltInHashFunction ours;
    // Allocated once per pair and reused by each Peer call, which keeps the allocation out of the
    // timed turns, just as the single worker does for our side.
    EVP_MD_CTX* peer = EVP_MD_CTX_new();
    const EVP_MD* md;
    std::vector<uint8_t> last;
    DigestPair(int32_t alg, const EVP_MD* m) : ours(alg, nullptr, nullptr), md(m) {}
    ~DigestPair() { EVP_MD_CTX_free(peer); }
    vr::ByteArray Ours(const std::vector<uint8_t>& in) {
        // The worker has already finished a message on the calls after the first, so each message
        // starts from a reset state.
        ours.Reset();
        ours.Update(in.data(), int32_t(in.size()));
        return ours.Finish();
    }
    std::vector<uint8_t> Peer(const std::vector<uint8_t>& in) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // Passing the digest again restarts the reused context, the counterpart of Reset on our
        // side.
        EVP_DigestInit_ex(peer, md, nullptr);
        EVP_DigestUpdate(peer, in.data(), in.size());
        EVP_DigestFinal_ex(peer, out, &len);
        return std::vector<uint8_t>(out, out + len);
    }
};

// Both sides hash the message once untimed, and only equal digests go on to be timed. The caller
// must choose the block function form first, because the workers are created in here and the
// provider name is just text for the label.
void CompareDigest(const vxbench::Interleaved& t, const char* label, int32_t alg, const EVP_MD* md,
                   const std::vector<uint8_t>& in, const char* provider) {
    DigestPair d(alg, md);
    const std::string what = std::string(label) + " (" + provider + ")";
    const vr::ByteArray a = d.Ours(in);
    const std::vector<uint8_t> b = d.Peer(in);
    if (a != vr::ByteArray(b.begin(), b.end())) {
        Check(false, what.c_str());
        return;
    }
    t.Compare(
        what.c_str(), [&] { d.Ours(in); }, [&] { d.Peer(in); }, double(in.size()));
}

// SHA-1 through the hash front end on the default provider, as the signing code calls it: a new hash
// object per short message, and one message fed in small pieces.
void CompareFrontEnd(const vxbench::Interleaved& t) {
    const std::vector<uint8_t> shortMsg = Bytes(200, 99);
    auto oursShort = [&] {
        return vr::TVrHashFunction::Hash(vr::ALG_SHA1, shortMsg.data(), int32_t(shortMsg.size()));
    };
    auto peerShort = [&] {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // The one-shot call sets up and releases its own context for each message, which matches
        // the new hash object on our side.
        EVP_Digest(shortMsg.data(), shortMsg.size(), out, &len, EVP_sha1(), nullptr);
        return std::vector<uint8_t>(out, out + len);
    };
    const vr::ByteArray a = oursShort();
    const std::vector<uint8_t> b = peerShort();
    Check(a == vr::ByteArray(b.begin(), b.end()), "SHA-1 front end, 200-byte messages");
    // Repeats the condition because Check gives no result back. A mismatch here skips only this
    // row; the pieces below are still compared.
    if (a == vr::ByteArray(b.begin(), b.end())) {
        t.Compare(
            "SHA-1 front end, new object per 200-byte message", [&] { oursShort(); }, [&] { peerShort(); },
            double(shortMsg.size()));
    }

    // 24 does not divide SHA-1's 64-byte block, so the buffering of partial blocks is exercised:
    // the third piece completes the first block with 16 bytes and carries 8 over. The 8 KiB
    // message takes 342 updates, 341 full pieces and a last one of 8 bytes, hence the std::min in
    // both loops.
    constexpr size_t kPiece = 24;
    const std::vector<uint8_t>& in = Buffer();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    auto oursPieces = [&] {
        // Our side builds a new object for each message here, while the peer reuses ctx; spread
        // over 342 updates, that cost weighs little.
        vr::TVrHashFunction h(vr::ALG_SHA1, static_cast<vr::TVrCustomCryptoProvider*>(nullptr));
        for (size_t i = 0; i < in.size(); i += kPiece) {
            h.Update(in.data() + i, int32_t(std::min(kPiece, in.size() - i)));
        }
        return h.Finish();
    };
    auto peerPieces = [&] {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        for (size_t i = 0; i < in.size(); i += kPiece) {
            EVP_DigestUpdate(ctx, in.data() + i, std::min(kPiece, in.size() - i));
        }
        EVP_DigestFinal_ex(ctx, out, &len);
        return std::vector<uint8_t>(out, out + len);
    };
    const vr::ByteArray c = oursPieces();
    const std::vector<uint8_t> d = peerPieces();
    Check(c == vr::ByteArray(d.begin(), d.end()), "SHA-1 front end, 24-byte pieces");
    if (c == vr::ByteArray(d.begin(), d.end())) {
        t.Compare(
            "SHA-1 front end, 8 KiB in 24-byte pieces", [&] { oursPieces(); }, [&] { peerPieces(); },
            double(in.size()));
    }
    EVP_MD_CTX_free(ctx);
}

// The reference ciphertext. CompareAesCbc uses it as the input when decrypting and as the expected
// output when encrypting.
std::vector<uint8_t> PeerCbcEncrypt() {
    std::vector<uint8_t> out(kSize);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, kIV);
    // Without padding the ciphertext is exactly as long as the plaintext and fits out; the update
    // emits all 512 blocks, so no final call is needed.
    EVP_CIPHER_CTX_set_padding(c, 0);
    int n = 0;
    EVP_EncryptUpdate(c, out.data(), &n, Buffer().data(), int(kSize));
    EVP_CIPHER_CTX_free(c);
    return out;
}

// Both sides set the key up once, before the timed turns; each call is one message under that key (a new
// IV and an 8 KiB update), as a caller decrypting many messages with one key sees it.
void CompareAesCbc(const vxbench::Interleaved& t, bool decrypt, const char* provider) {
    const std::vector<uint8_t> ct = PeerCbcEncrypt();
    const std::vector<uint8_t>& in = decrypt ? ct : Buffer();
    const std::vector<uint8_t>& want = decrypt ? Buffer() : ct;
    vr::TVrBuiltInMACKey key(nullptr);
    key.SetValue(vr::ByteArray(kKey, kKey + 16));
    // Our worker gets its IV through the key object, so ours() passes none, whereas peer() hands
    // kIV over on each call.
    key.SetIV(vr::ByteArray(kIV, kIV + 16));
    vr::TVrBuiltInAESSymmetricCrypto w(vr::ALG_AES128, vr::TSgBuiltInSymmetricCryptoMode::cmCBC);
    w.SetKeyMaterial(&key);
    // EVP may ask for up to a block more than the input length when it updates, hence the 16 spare
    // bytes on the peer's side.
    std::vector<uint8_t> out(kSize), peerOut(kSize + 16);
    auto ours = [&] {
        decrypt ? w.InitializeDecryption() : w.InitializeEncryption();
        // Goes in as the space available and comes back as the bytes written, which then serve as
        // the offset for the finalizing call. fin starts at 0 because a full 8192-byte update
        // leaves no space in out.
        int32_t room = int32_t(kSize);
        int32_t fin = 0;
        if (decrypt) {
            w.DecryptUpdate(in.data(), int32_t(kSize), out.data(), room);
            w.FinalizeDecryption(out.data() + room, fin);
        } else {
            w.EncryptUpdate(in.data(), int32_t(kSize), out.data(), room);
            w.FinalizeEncryption(out.data() + room, fin);
        }
    };
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, kKey, nullptr, decrypt ? 0 : 1);
    EVP_CIPHER_CTX_set_padding(c, 0);
    auto peer = [&] {
        // Null cipher and key keep the key schedule set up above, and -1 keeps the direction; only
        // the IV is renewed.
        EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, kIV, -1);
        int n = 0;
        EVP_CipherUpdate(c, peerOut.data(), &n, in.data(), int(kSize));
    };
    const std::string what =
        std::string("AES-128-CBC ") + (decrypt ? "decrypt" : "encrypt") + ", key set once (" + provider + ")";
    // One untimed run each fills both outputs for the check. The peer's is compared over the
    // length of want only, since its buffer is 16 bytes longer.
    ours();
    peer();
    if (out != want || !std::equal(want.begin(), want.end(), peerOut.begin())) {
        Check(false, what.c_str());
    } else {
        t.Compare(what.c_str(), ours, peer, double(kSize));
    }
    EVP_CIPHER_CTX_free(c);
}

// AES-GCM sealing of one message (12-byte nonce, no associated data, 16-byte tag) with the key set up
// once on both sides, as a caller encrypting many messages under one key sees it.
void CompareAesGcm(const vxbench::Interleaved& t, int keyBits, const std::vector<uint8_t>& in, const char* provider) {
    const uint8_t key32[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                               17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    // Twelve bytes is EVP's default GCM nonce length, so the peer needs no call to set it. The
    // nonce stays fixed so that both sides give the same bytes on each run.
    const vr::ByteArray nonce(kIV, kIV + 12);
    vr::TVrBuiltInMACKey key(nullptr);
    // Takes the first 16 or 32 bytes of key32; for 128 bits libcrypto likewise reads only the
    // first 16.
    key.SetValue(vr::ByteArray(key32, key32 + keyBits / 8));
    vr::TVrBuiltInAESSymmetricCrypto w(keyBits == 128 ? vr::ALG_AES128 : vr::ALG_AES256,
                                       vr::TSgBuiltInSymmetricCryptoMode::cmGCM);
    w.SetKeyMaterial(&key);
    w.SetNonce(nonce);
    w.SetTagSize(16);
    // peerOut is exactly ciphertext plus tag, 8208 bytes for an 8 KiB message, and its size is the
    // expected total below. Ours has 16 bytes more, so a wrong length can show up in written.
    std::vector<uint8_t> out(in.size() + 32), peerOut(in.size() + 16);
    size_t written = 0;
    auto ours = [&] {
        w.InitializeEncryption();
        w.SetAssociatedData(false);
        int32_t room = int32_t(out.size());
        w.EncryptUpdate(in.data(), int32_t(in.size()), out.data(), room);
        // The space left after the update goes in, the bytes written by the finalizing call come
        // out; both counts together give the sealed length.
        int32_t fin = int32_t(out.size()) - room;
        w.FinalizeEncryption(out.data() + room, fin);
        written = size_t(room) + size_t(fin);
    };
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, keyBits == 128 ? EVP_aes_128_gcm() : EVP_aes_256_gcm(), nullptr, key32, nullptr);
    auto peer = [&] {
        EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce.data());
        int n = 0, f = 0;
        EVP_EncryptUpdate(c, peerOut.data(), &n, in.data(), int(in.size()));
        // GCM adds no ciphertext here, but the call completes the tag, so it must come before the
        // tag is fetched. The tag is then placed right after the ciphertext, the layout our side
        // is compared with.
        EVP_EncryptFinal_ex(c, peerOut.data() + n, &f);
        EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, peerOut.data() + in.size());
    };
    const std::string size = in.size() >= kLarge ? "1 MiB" : "8 KiB";
    const std::string what =
        "AES-" + std::to_string(keyBits) + "-GCM seal " + size + ", key set once (" + provider + ")";
    ours();
    peer();
    // The length is checked first; the contents are then compared over peerOut's size, leaving out
    // the spare bytes of our buffer.
    if (written != peerOut.size() || !std::equal(peerOut.begin(), peerOut.end(), out.begin())) {
        Check(false, what.c_str());
    } else {
        const std::string row = "AES-" + std::to_string(keyBits) + "-GCM " + size + " (" + provider + ") vs EVP";
        t.Compare(what.c_str(), ours, peer, double(in.size()), "<= 1.5", row.c_str());
    }
    EVP_CIPHER_CTX_free(c);
}

}  // namespace

int main(int argc, char** argv) {
    // Optional argument: only the lines whose label contains it.
    const std::string only = argc > 1 ? argv[1] : "";
    // A case-sensitive substring test against the group names passed below. For example "SHA-1"
    // selects both the SHA-1 digest rows and the front end rows.
    auto want = [&](const char* label) {
        return only.empty() || std::strstr(label, only.c_str()) != nullptr;
    };
    const vxbench::Interleaved t;
    std::printf("SHA-512 instructions on this processor: %s\n", CpuHasSha512Instructions() ? "present" : "absent");
    std::printf("Ours / libcrypto in speed (above 1: faster than libcrypto):\n");
    vxbench::Interleaved::Header(9);

    struct Digest {
        const char* label;
        int32_t alg;
        const EVP_MD* md;
        // A function rather than a fixed name, because main asks again after each force call so
        // that the label names the form then in use.
        const char* (*provider)();
        void (*force)(bool);
        void (*forceAvx2)(bool);  // the AVX2 form where the detected one is wider; null when there is none
    };
    const Digest digests[] = {
        {"SHA-1", vr::ALG_SHA1, EVP_sha1(), vr::SHA1Provider, vr::SHA1ForcePortable, nullptr},
        {"SHA-256", vr::ALG_SHA256, EVP_sha256(), vr::SHA256Provider, vr::SHA256ForcePortable, nullptr},
        {"SHA-384", vr::ALG_SHA384, EVP_sha384(), vr::SHA512Provider, vr::SHA512ForcePortable, vr::SHA512ForceAvx2},
        {"SHA-512", vr::ALG_SHA512, EVP_sha512(), vr::SHA512Provider, vr::SHA512ForcePortable, vr::SHA512ForceAvx2},
    };
    for (const Digest& d : digests) {
        if (!want(d.label)) {
            continue;
        }
        CompareDigest(t, (std::string(d.label) + " 8 KiB").c_str(), d.alg, d.md, Buffer(), d.provider());
        CompareDigest(t, (std::string(d.label) + " 1 MiB").c_str(), d.alg, d.md, Large(), d.provider());
        if (d.forceAvx2) {
            // Kept before the switch so the names can be compared. If forcing AVX2 leaves the name
            // unchanged, the rows would only repeat those above and are skipped.
            const std::string detected = d.provider();
            d.forceAvx2(true);
            if (detected != d.provider()) {
                CompareDigest(t, (std::string(d.label) + " 8 KiB").c_str(), d.alg, d.md, Buffer(), d.provider());
                CompareDigest(t, (std::string(d.label) + " 1 MiB").c_str(), d.alg, d.md, Large(), d.provider());
            }
            d.forceAvx2(false);
        }
        d.force(true);
        CompareDigest(t, (std::string(d.label) + " 8 KiB").c_str(), d.alg, d.md, Buffer(), d.provider());
        // The switches outlive the loop turn, and SHA-384 and SHA-512 share theirs, so a setting
        // left on would carry over into the next digest's rows.
        d.force(false);
    }
    if (want("SHA-1 front end")) {
        CompareFrontEnd(t);
    }
    if (want("AES")) {
        for (bool decrypt : {true, false}) {
            CompareAesCbc(t, decrypt, vr::AESProvider());
            vr::AESForcePortable(true);
            CompareAesCbc(t, decrypt, vr::AESProvider());
            // Restored before the next direction and before the GCM rows, which are meant to run
            // on the detected form.
            vr::AESForcePortable(false);
        }
    }
    if (want("GCM")) {
        for (int bits : {128, 256}) {
            CompareAesGcm(t, bits, Buffer(), vr::AESProvider());
            CompareAesGcm(t, bits, Large(), vr::AESProvider());
        }
    }
    // Only differing results fail the run; a slow ratio does not raise the count.
    return gFailures == 0 ? 0 : 1;
}
