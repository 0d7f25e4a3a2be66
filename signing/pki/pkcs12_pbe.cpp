/*
 * Derives keys and IVs from passwords and uses them to encrypt and decrypt under the PKCS#12
 * schemes, with PBKDF2 and a general CBC decryption beside them. DecryptWithPassword is the full
 * path: identifier to algorithm constant, constant to key lengths, parameters to salt and
 * iteration count, then for each password encoding a key, an IV where the cipher needs one, a
 * trial decryption and the caller's check. The derivations share one process-wide counter and
 * otherwise keep no state between calls. Failures come back as false, an empty array or a numeric
 * code.
 */
#include "signing/pki/pkcs12_pbe.h"

#include <atomic>
#include <memory>

#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/hash/sha2.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr::SgPKCS12 {

namespace {

struct HashInfo {
    int32_t u;  // digest size
    int32_t v;  // block size
};

// Doubles as the check for supported hashes: DeriveKeyFromBytes stops when this returns false, so
// Digest is not reached with an unknown constant.
bool Info(int32_t alg, HashInfo& h) {
    switch (alg) {
    case ALG_SHA1: h = {20, 64}; return true;
    case ALG_MD5: h = {16, 64}; return true;
    case ALG_SHA224: h = {28, 64}; return true;
    case ALG_SHA256: h = {32, 64}; return true;
    case ALG_SHA384: h = {48, 128}; return true;
    case ALG_SHA512: h = {64, 128}; return true;
    default: return false;
    }
}

// Hashes n bytes at p into out, which needs room for the digest size that Info gives. The digest
// is complete in a local before out is written, so p and out may be the same buffer, as in the
// round loop of DeriveKeyFromBytes.
void Digest(int32_t alg, const uint8_t* p, size_t n, uint8_t* out) {
    switch (alg) {
    case ALG_SHA1: {
        // The derivation hashes thousands of times: no allocation per round. The digest words hold
        // the bytes in memory order.
        const TMessageDigest160 d = HashSHA1(p, static_cast<uint32_t>(n));
        const uint32_t w[5] = {d.A, d.B, d.C, d.D, d.E};
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 4; ++k) {
                out[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
            }
        }
        return;
    }
    case ALG_MD5: {
        const ByteArray d = DigestToBinary(HashMD5(p, static_cast<uint32_t>(n)));
        std::copy(d.begin(), d.end(), out);
        return;
    }
    case ALG_SHA224: {
        const auto d = HashSHA224(p, n);
        std::copy(SHA2DigestBytes(d), SHA2DigestBytes(d) + sizeof(d), out);
        return;
    }
    case ALG_SHA256: {
        const auto d = HashSHA256(p, n);
        std::copy(SHA2DigestBytes(d), SHA2DigestBytes(d) + sizeof(d), out);
        return;
    }
    case ALG_SHA384: {
        const auto d = HashSHA384(p, n);
        std::copy(SHA2DigestBytes(d), SHA2DigestBytes(d) + sizeof(d), out);
        return;
    }
    // SHA-512 has no label of its own, so this branch relies on Info having turned unknown
    // constants away.
    default: {
        const auto d = HashSHA512(p, n);
        std::copy(SHA2DigestBytes(d), SHA2DigestBytes(d) + sizeof(d), out);
        return;
    }
    }
}

// Repeated to the next multiple of v (an empty input stays empty).
ByteArray Stretch(const ByteArray& in, int32_t v) {
    if (in.empty()) {
        return {};
    }
    // Rounds up to whole blocks. With v = 64, an 8-byte salt gives 64 * ((8 + 63) / 64) = 64
    // bytes, eight copies; a 70-byte input gives 128, the second copy cut after 58 bytes.
    const size_t n = static_cast<size_t>(v) * ((in.size() + static_cast<size_t>(v) - 1) / static_cast<size_t>(v));
    ByteArray r(n);
    for (size_t i = 0; i < n; ++i) {
        r[i] = in[i % in.size()];
    }
    return r;
}

// Null for an unknown scheme, which DecryptContent and EncryptContent turn into false. The 128-bit
// and 40-bit variants share a class, because their key length comes from GetKeyAndIVLengths and
// the key itself.
std::unique_ptr<TVrSymmetricCrypto> CipherFor(int32_t alg) {
    switch (alg) {
    case ALG_PBE_SHA1_RC4_128:
    case ALG_PBE_SHA1_RC4_40:
        return std::make_unique<TVrRC4SymmetricCrypto>(TSgSymmetricCryptoMode::cmDefault,
                                                       static_cast<TVrCustomCryptoProvider*>(nullptr));
    case ALG_PBE_SHA1_3DES:
        return std::make_unique<TVr3DESSymmetricCrypto>(TSgSymmetricCryptoMode::cmCBC,
                                                        static_cast<TVrCustomCryptoProvider*>(nullptr));
    case ALG_PBE_SHA1_RC2_128:
    case ALG_PBE_SHA1_RC2_40:
        return std::make_unique<TVrRC2SymmetricCrypto>(TSgSymmetricCryptoMode::cmCBC,
                                                       static_cast<TVrCustomCryptoProvider*>(nullptr));
    default: return nullptr;
    }
}

}  // namespace

namespace {
// Atomic, so that derivations on several threads can count without a lock.
std::atomic<uint64_t> gDerivations{0};
}  // namespace

uint64_t DerivationCount() { return gDerivations.load(); }

ByteArray PasswordBytes(const String& Password) {
    ByteArray r;
    // Two bytes per unit plus the terminator: "A" becomes 00 41 00 00. Reserving the full size
    // also keeps the array from growing on the way, which would leave pieces of the password in
    // freed memory.
    r.reserve(Password.size() * 2 + 2);
    for (char16_t c : Password) {
        r.push_back(static_cast<uint8_t>(c >> 8));
        r.push_back(static_cast<uint8_t>(c & 0xFF));
    }
    r.push_back(0);
    r.push_back(0);
    return r;
}

namespace {

// A := SHA-256(A) `times` times, A being 32 bytes: each round is one compression of a block whose
// padding never changes (0x80, zeros, the length 256 bits), so the round is the compression alone.
void RepeatSHA256(uint8_t* A, uint32_t times) {
    uint8_t block[64] = {};
    std::copy(A, A + 32, block);
    block[32] = 0x80;
    // 256 is 0x0100, so the last byte but one is 01 and the last stays 00.
    block[62] = 0x01;  // 256 bits, big-endian in the last eight bytes
    TSHA256Context start;
    InitializeSHA256(start);
    TSHA256Context c = start;
    for (uint32_t r = 0; r < times; ++r) {
        // Each round is a hash of its own, so the state returns to the initial values. Only the
        // first 32 bytes of the block differ between rounds.
        c = start;
        BlockSHA256(c, block, 1);
        const uint32_t words[8] = {c.A, c.B, c.C, c.D, c.E, c.F, c.G, c.H};
        for (int i = 0; i < 8; ++i) {
            // SHA-256 defines its digest as the state words in big-endian order, so the start of
            // the block is now the message of the next round.
            block[4 * i] = static_cast<uint8_t>(words[i] >> 24);
            block[4 * i + 1] = static_cast<uint8_t>(words[i] >> 16);
            block[4 * i + 2] = static_cast<uint8_t>(words[i] >> 8);
            block[4 * i + 3] = static_cast<uint8_t>(words[i]);
        }
    }
    std::copy(block, block + 32, A);
    // The block still holds the last digest, which is key material.
    std::fill(std::begin(block), std::end(block), 0);
}

}  // namespace

ByteArray DeriveKeyFromBytes(const ByteArray& P0, const ByteArray& Salt, int32_t KeyLength, uint32_t Iterations,
                             int32_t HashAlgorithm, uint8_t ID) {
    HashInfo h{};
    if (!Info(HashAlgorithm, h) || KeyLength <= 0) {
        return {};
    }
    ++gDerivations;
    const size_t u = static_cast<size_t>(h.u);
    const size_t v = static_cast<size_t>(h.v);
    ByteArray I = Stretch(Salt, h.v);
    const ByteArray P = Stretch(P0, h.v);
    I.insert(I.end(), P.begin(), P.end());
    // What each pass hashes first: v bytes of ID, then the current I. The ID keeps outputs apart
    // for the same password and salt: DecryptWithPassword uses 1 for the key and 2 for the IV.
    ByteArray buf(v + I.size());
    std::fill(buf.begin(), buf.begin() + static_cast<ptrdiff_t>(v), ID);
    ByteArray out;
    ByteArray A(u), B(v);
    // A count of 0, which ProcessPBEAlgorithmParams can deliver, works as 1.
    const uint32_t rounds = Iterations < 1 ? 1 : Iterations;
    // A pass yields u bytes. A 24-byte key with SHA-1 takes two: out grows to 20, then to 40, and
    // is cut to 24 after the loop.
    while (out.size() < static_cast<size_t>(KeyLength)) {
        std::copy(I.begin(), I.end(), buf.begin() + static_cast<ptrdiff_t>(v));
        Digest(HashAlgorithm, buf.data(), buf.size(), A.data());
        // The hash of buf was round one, so rounds - 1 remain. That first round cannot go through
        // RepeatSHA256, which takes exactly 32 bytes, while buf is at least v long. Both branches
        // must give the same bytes; this one only saves work per round.
        if (HashAlgorithm == ALG_SHA256 && rounds > 1) {
            RepeatSHA256(A.data(), rounds - 1);
        } else {
            for (uint32_t r = 1; r < rounds; ++r) {
                Digest(HashAlgorithm, A.data(), u, A.data());
            }
        }
        out.insert(out.end(), A.begin(), A.end());
        if (out.size() >= static_cast<size_t>(KeyLength)) {
            break;
        }
        // B is the digest repeated to v bytes: for SHA-1, three whole copies and the first 4 bytes
        // of a fourth.
        for (size_t i = 0; i < v; ++i) {
            B[i] = A[i % u];
        }
        // Each v-byte block of I becomes (I_j + B + 1) mod 2^(8v).
        for (size_t j = 0; j < I.size(); j += v) {
            // Starting the carry at 1 supplies the + 1. The addition runs from the last byte, the
            // least significant, to the first: FF + 01 + 1 = 0x101 stores 01 and carries 1. A
            // carry out of the first byte is dropped, which is the modulus.
            unsigned carry = 1;
            for (size_t k = v; k-- > 0;) {
                const unsigned s = I[j + k] + B[k] + carry;
                I[j + k] = static_cast<uint8_t>(s);
                carry = s >> 8;
            }
        }
    }
    out.resize(static_cast<size_t>(KeyLength));
    ReleaseArray(I, true);
    ReleaseArray(buf, true);
    return out;
}

ByteArray DeriveKeyFromPassword(const String& Password, const ByteArray& Salt, bool WithTerminator, int32_t KeyLength,
                                uint32_t Iterations, int32_t HashAlgorithm, uint8_t ID) {
    ByteArray pw;
    // A non-empty password has its terminator whatever the flag says, since PasswordBytes appends
    // it.
    if (!Password.empty() || WithTerminator) {
        pw = PasswordBytes(Password);
    }
    ByteArray key = DeriveKeyFromBytes(pw, Salt, KeyLength, Iterations, HashAlgorithm, ID);
    ReleaseArray(pw, true);
    return key;
}

// Leaves both outputs untouched when it returns false. An IV length of 0 marks RC4, a stream
// cipher, and DecryptWithPassword then derives no IV. The other schemes have 8-byte blocks and so
// 8-byte IVs.
bool GetKeyAndIVLengths(int32_t Algorithm, int32_t& KeyLength, int32_t& IVLength) {
    switch (Algorithm) {
    case ALG_PBE_SHA1_RC4_128:
        KeyLength = 16;
        IVLength = 0;
        return true;
    case ALG_PBE_SHA1_RC4_40:
        KeyLength = 5;
        IVLength = 0;
        return true;
    case ALG_PBE_SHA1_3DES:
        KeyLength = 24;
        IVLength = 8;
        return true;
    case ALG_PBE_SHA1_RC2_128:
        KeyLength = 16;
        IVLength = 8;
        return true;
    case ALG_PBE_SHA1_RC2_40:
        KeyLength = 5;
        IVLength = 8;
        return true;
    default: return false;
    }
}

bool ProcessPBEAlgorithmParams(const ByteArray& Params, ByteArray& Salt, uint32_t& Iterations) {
    auto root = der::ParseAll(Params, false);
    // Exactly one top-level element is accepted, and below it exactly the two fields of the
    // SEQUENCE.
    if (!root || root->Count() != 1) {
        return false;
    }
    auto* seq = der::Constrained(root.get(), 0, 0x30);
    if (seq == nullptr || seq->Count() != 2 || der::Simple(seq, 0, 0x04) == nullptr ||
        der::Simple(seq, 1, 0x02) == nullptr) {
        return false;
    }
    Salt = der::Content(seq->GetField(0));
    const ByteArray n = der::Content(seq->GetField(1));
    // The content bytes are big-endian: 07 D0 gives (0x07 << 8) | 0xD0 = 2000. Four bytes just
    // fill the uint32_t. The upper limit is not applied here but in DecryptWithPassword.
    Iterations = 0;
    if (n.size() <= 4) {
        for (uint8_t b : n) {
            Iterations = (Iterations << 8) | b;
        }
    }
    return true;
}

ByteArray SavePBEAlgorithmParams(const ByteArray& Salt, uint32_t Iterations) {
    return WriteArraySequence({WriteOctetString(Salt), WriteInteger(Iterations)});
}

bool DecryptContent(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out) {
    auto cipher = CipherFor(Algorithm);
    if (!cipher) {
        return false;
    }
    // RC4 takes no IV and no padding and accepts any length, even none. The other ciphers work in
    // 8-byte blocks, so their ciphertext must be a positive multiple of 8.
    const bool block = Algorithm != ALG_PBE_SHA1_RC4_128 && Algorithm != ALG_PBE_SHA1_RC4_40;
    if (block && (In.empty() || In.size() % 8 != 0)) {
        return false;
    }
    try {
        TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
        material.SetKey(Key);
        if (block) {
            material.SetIV(IV);
        }
        cipher->SetKeyMaterial(&material);
        // The cipher leaves the padding in place so that the loop below can look at each byte of
        // it.
        cipher->SetPadding(TSgSymmetricCipherPadding::cpNone);
        Out.assign(In.size(), 0);
        int32_t n = static_cast<int32_t>(In.size());
        if (!In.empty()) {
            cipher->Decrypt(In.data(), n, Out.data(), n);
        }
        Out.resize(static_cast<size_t>(n));
        // The cipher outlives material, which ends with this block, so its pointer is dropped
        // first.
        cipher->SetKeyMaterial(nullptr);
    } catch (...) {
        RethrowIfNotRecoverable();
        ReleaseArray(Out, true);
        return false;
    }
    if (block) {
        // The last byte tells how many bytes to drop: an end of 03 03 03 loses three. A value of 0
        // or above 8 cannot come from PKCS#5 padding of 8-byte blocks. A single block of eight 08
        // bytes leaves an empty plaintext, which is still a success.
        const uint8_t pad = Out.empty() ? 0 : Out.back();
        bool ok = pad >= 1 && pad <= 8 && pad <= Out.size();
        for (size_t i = 0; ok && i < pad; ++i) {
            ok = Out[Out.size() - 1 - i] == pad;
        }
        if (!ok) {
            ReleaseArray(Out, true);
            return false;
        }
        Out.resize(Out.size() - pad);
    }
    return true;
}

bool EncryptContent(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out) {
    auto cipher = CipherFor(Algorithm);
    if (!cipher) {
        return false;
    }
    const bool block = Algorithm != ALG_PBE_SHA1_RC4_128 && Algorithm != ALG_PBE_SHA1_RC4_40;
    try {
        TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
        material.SetKey(Key);
        if (block) {
            material.SetIV(IV);
        }
        cipher->SetKeyMaterial(&material);
        cipher->SetPadding(block ? TSgSymmetricCipherPadding::cpPKCS5 : TSgSymmetricCipherPadding::cpNone);
        // PKCS#5 adds one to eight bytes, so the output is longer than the input: 5 bytes give 8,
        // and 16 give 24. RC4 output has the length of its input.
        int32_t n = static_cast<int32_t>(block ? 8 * (In.size() / 8 + 1) : In.size());
        Out.assign(static_cast<size_t>(n), 0);
        cipher->Encrypt(In.data(), static_cast<int32_t>(In.size()), Out.data(), n);
        Out.resize(static_cast<size_t>(n));
        cipher->SetKeyMaterial(nullptr);
    } catch (...) {
        RethrowIfNotRecoverable();
        return false;
    }
    return true;
}

int32_t PasswordTries(const String& Password, bool UseEmptyPasswordWorkaround) {
    return Password.empty() && UseEmptyPasswordWorkaround ? 2 : 1;
}

int32_t DecryptWithPassword(const ByteArray& OID, const ByteArray& Params, const ByteArray& In, const String& Password,
                            bool UseEmptyPasswordWorkaround, bool (*accept)(const ByteArray&), ByteArray& Out) {
    const int32_t alg = GetPBEAlgorithmByOID(OID);
    if (alg == ALG_UNKNOWN) {
        return 7947;
    }
    int32_t keyLen = 0, ivLen = 0;
    ByteArray salt;
    uint32_t iterations = 0;
    if (!GetKeyAndIVLengths(alg, keyLen, ivLen)) {
        return 7948;
    }
    // The file chooses the count, so it is limited before any derivation. A 3DES try runs it three
    // times: two SHA-1 passes for the 24-byte key and one for the IV.
    if (!ProcessPBEAlgorithmParams(Params, salt, iterations) || iterations > kMaxIterations) {
        return 7949;
    }
    const int32_t tries = PasswordTries(Password, UseEmptyPasswordWorkaround);
    for (int32_t t = 0; t < tries; ++t) {
        // Only an empty password gets to the second try, which differs from the first in hashing
        // 00 00 instead of no password bytes.
        const bool terminator = t == 1;
        ByteArray key = DeriveKeyFromPassword(Password, salt, terminator, keyLen, iterations, ALG_SHA1, 1);
        ByteArray iv =
            ivLen > 0 ? DeriveKeyFromPassword(Password, salt, terminator, ivLen, iterations, ALG_SHA1, 2) : ByteArray{};
        const bool ok = DecryptContent(alg, key, iv, In, Out);
        ReleaseArray(key, true);
        if (ok && (accept == nullptr || accept(Out))) {
            return 0;
        }
        // A rejected plaintext must not stay in Out, neither for the next try nor for the caller
        // after 7955.
        ReleaseArray(Out, true);
    }
    return 7955;
}

}  // namespace vr::SgPKCS12

namespace vr::SgPKCS12 {

namespace {

// Hash policy for PBKDF2With: a context type, the digest size and the three steps of incremental
// hashing. A further hash fits this pattern only if its block is 64 bytes, the size PBKDF2With
// builds its pads with.
struct Sha1 {
    using Ctx = TSHA1Context;
    static constexpr size_t kSize = 20;
    static void Init(Ctx& c) { InitializeSHA1(c); }
    static void Update(Ctx& c, const uint8_t* p, size_t n) { HashSHA1(c, p, static_cast<uint32_t>(n)); }
    static void Final(Ctx& c, uint8_t* out) {
        const TMessageDigest160 d = FinalizeSHA1(c);
        const uint32_t w[5] = {d.A, d.B, d.C, d.D, d.E};
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 4; ++k) {
                // Lowest byte of each word first, as in Digest.
                out[4 * i + k] = static_cast<uint8_t>(w[i] >> (8 * k));
            }
        }
    }
};

struct Sha256 {
    using Ctx = TSHA256Context;
    static constexpr size_t kSize = 32;
    static void Init(Ctx& c) { InitializeSHA256(c); }
    static void Update(Ctx& c, const uint8_t* p, size_t n) { HashSHA256(c, p, n); }
    static void Final(Ctx& c, uint8_t* out) {
        const TMessageDigest256 d = FinalizeSHA256(c);
        std::copy(SHA2DigestBytes(d), SHA2DigestBytes(d) + sizeof(d), out);
    }
};

template <class H>
ByteArray PBKDF2With(const ByteArray& P, const ByteArray& S, uint32_t c, int32_t dkLen) {
    // The HMAC key block. A password of up to 64 bytes is copied and followed by zeros; a longer
    // one is replaced by its hash, so 65 bytes under SHA-1 become 20 digest bytes and 44 zeros.
    uint8_t key[64] = {};
    if (P.size() > 64) {
        typename H::Ctx k;
        H::Init(k);
        H::Update(k, P.data(), P.size());
        H::Final(k, key);
    } else {
        std::copy(P.begin(), P.end(), key);
    }
    uint8_t pad[64];
    typename H::Ctx inner, outer;
    for (int i = 0; i < 64; ++i)
        pad[i] = static_cast<uint8_t>(key[i] ^ 0x36);
    H::Init(inner);
    H::Update(inner, pad, 64);
    for (int i = 0; i < 64; ++i)
        pad[i] = static_cast<uint8_t>(key[i] ^ 0x5C);
    H::Init(outer);
    H::Update(outer, pad, 64);
    // Both buffers give the password away, and from here on only the two states are needed.
    std::fill(std::begin(key), std::end(key), 0);
    std::fill(std::begin(pad), std::end(pad), 0);
    auto mac = [&](const uint8_t* msg, size_t n, uint8_t* out) {
        // Works on copies, so inner and outer stay ready for the next call. The message is
        // absorbed before out is written, which lets the round loop pass u as both input and
        // output.
        typename H::Ctx a = inner;
        H::Update(a, msg, n);
        uint8_t d[H::kSize];
        H::Final(a, d);
        typename H::Ctx b = outer;
        H::Update(b, d, H::kSize);
        H::Final(b, out);
    };
    ByteArray out;
    // Blocks are numbered from 1 and give kSize bytes each: 32 bytes with SHA-1 take blocks 1 and
    // 2, 40 bytes, cut to 32 after the loop.
    for (uint32_t block = 1; static_cast<int32_t>(out.size()) < dkLen; ++block) {
        ByteArray first = S;
        // The block number follows the salt as four big-endian bytes, 00 00 00 01 for the first,
        // so that the blocks differ.
        for (int s = 24; s >= 0; s -= 8)
            first.push_back(static_cast<uint8_t>(block >> s));
        uint8_t u[H::kSize], t[H::kSize];
        mac(first.data(), first.size(), u);
        std::copy(u, u + H::kSize, t);
        // t collects the XOR of all c results while u holds the latest. The loop starts at 1
        // because the first result is already in t.
        for (uint32_t r = 1; r < c; ++r) {
            mac(u, H::kSize, u);
            for (size_t i = 0; i < H::kSize; ++i)
                t[i] ^= u[i];
        }
        out.insert(out.end(), t, t + H::kSize);
    }
    out.resize(static_cast<size_t>(dkLen));
    return out;
}

}  // namespace

ByteArray PBKDF2(int32_t PRF, const ByteArray& Password, const ByteArray& Salt, uint32_t Iterations,
                 int32_t KeyLength) {
    // A count of 0 is refused here, whereas DeriveKeyFromBytes raises it to 1.
    if (Iterations == 0 || KeyLength <= 0) {
        return {};
    }
    ++gDerivations;
    if (PRF == ALG_HMAC_SHA1) {
        return PBKDF2With<Sha1>(Password, Salt, Iterations, KeyLength);
    }
    if (PRF == ALG_HMAC_SHA256) {
        return PBKDF2With<Sha256>(Password, Salt, Iterations, KeyLength);
    }
    return {};
}

bool DecryptCBC(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out) {
    // The IV length stands for the cipher's block size: a 16-byte IV asks for input in multiples
    // of 16 and allows 1 to 16 padding bytes.
    const size_t block = IV.size();
    if (block == 0 || In.empty() || In.size() % block != 0) {
        return false;
    }
    try {
        TVrSymmetricCryptoFactory factory;
        std::unique_ptr<TVrSymmetricCrypto> cipher = factory.CreateInstance(Algorithm, TSgSymmetricCryptoMode::cmCBC);
        if (!cipher) {
            return false;
        }
        TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
        material.SetKey(Key);
        material.SetIV(IV);
        cipher->SetKeyMaterial(&material);
        cipher->SetPadding(TSgSymmetricCipherPadding::cpNone);
        Out.assign(In.size(), 0);
        int32_t n = static_cast<int32_t>(In.size());
        cipher->Decrypt(In.data(), n, Out.data(), n);
        Out.resize(static_cast<size_t>(n));
        cipher->SetKeyMaterial(nullptr);
    } catch (...) {
        RethrowIfNotRecoverable();
        ReleaseArray(Out, true);
        return false;
    }
    const uint8_t pad = Out.empty() ? 0 : Out.back();
    // With 16-byte blocks, a last byte of 0x10 means that the whole final block is padding, and
    // 0x11 is refused. The loop ends at the first byte that differs.
    bool ok = pad >= 1 && pad <= block && pad <= Out.size();
    for (size_t i = 0; ok && i < pad; ++i) {
        ok = Out[Out.size() - 1 - i] == pad;
    }
    if (!ok) {
        ReleaseArray(Out, true);
        return false;
    }
    Out.resize(Out.size() - pad);
    return true;
}

}  // namespace vr::SgPKCS12
