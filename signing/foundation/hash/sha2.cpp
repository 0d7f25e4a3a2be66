// SHA-2 (FIPS 180-4): initial values (5.3), constants (4.2.2, 4.2.3), padding (5.1), block functions
// (6.2, 6.4). The SHA-256 block function has an accelerated variant in sha2_x86.cpp, picked once at
// run time.
#include "signing/foundation/hash/sha2.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "signing/foundation/hash/sha2_internal.h"

namespace vr {

namespace {

inline uint32_t Rotr32(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}
inline uint64_t Rotr64(uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t LoadBE64(const uint8_t* p) {
    return (uint64_t(LoadBE32(p)) << 32) | LoadBE32(p + 4);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
    StoreBE32(p, uint32_t(v >> 32));
    StoreBE32(p + 4, uint32_t(v));
}

// FIPS 180-4, 4.2.3.
constexpr uint64_t kK512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};

std::atomic<bool> gForcePortable{false};

// One round with the working variables renamed instead of moved (FIPS 180-4, 6.2.2 and 6.4.2, step 3).
#define VR_SHA2_ROUND(a, b, c, d, e, f, g, h, k, w, S0, S1)                \
    do {                                                                  \
        const auto t1 = h + S1(e) + ((e & f) ^ (~e & g)) + (k) + (w);      \
        const auto t2 = S0(a) + ((a & b) ^ (a & c) ^ (b & c));             \
        d += t1;                                                          \
        h = t1 + t2;                                                      \
    } while (0)

#define VR_SHA2_8ROUNDS(i, K, W, S0, S1)                                   \
    VR_SHA2_ROUND(a, b, c, d, e, f, g, h, K[(i) + 0], W((i) + 0), S0, S1); \
    VR_SHA2_ROUND(h, a, b, c, d, e, f, g, K[(i) + 1], W((i) + 1), S0, S1); \
    VR_SHA2_ROUND(g, h, a, b, c, d, e, f, K[(i) + 2], W((i) + 2), S0, S1); \
    VR_SHA2_ROUND(f, g, h, a, b, c, d, e, K[(i) + 3], W((i) + 3), S0, S1); \
    VR_SHA2_ROUND(e, f, g, h, a, b, c, d, K[(i) + 4], W((i) + 4), S0, S1); \
    VR_SHA2_ROUND(d, e, f, g, h, a, b, c, K[(i) + 5], W((i) + 5), S0, S1); \
    VR_SHA2_ROUND(c, d, e, f, g, h, a, b, K[(i) + 6], W((i) + 6), S0, S1); \
    VR_SHA2_ROUND(b, c, d, e, f, g, h, a, K[(i) + 7], W((i) + 7), S0, S1)

inline uint32_t Big0_256(uint32_t x) {
    return Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22);
}
inline uint32_t Big1_256(uint32_t x) {
    return Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25);
}
inline uint32_t Small0_256(uint32_t x) {
    return Rotr32(x, 7) ^ Rotr32(x, 18) ^ (x >> 3);
}
inline uint32_t Small1_256(uint32_t x) {
    return Rotr32(x, 17) ^ Rotr32(x, 19) ^ (x >> 10);
}
inline uint64_t Small0_512(uint64_t x) {
    return Rotr64(x, 1) ^ Rotr64(x, 8) ^ (x >> 7);
}
inline uint64_t Small1_512(uint64_t x) {
    return Rotr64(x, 19) ^ Rotr64(x, 61) ^ (x >> 6);
}
inline uint64_t Big0_512(uint64_t x) {
    return Rotr64(x, 28) ^ Rotr64(x, 34) ^ Rotr64(x, 39);
}
inline uint64_t Big1_512(uint64_t x) {
    return Rotr64(x, 14) ^ Rotr64(x, 18) ^ Rotr64(x, 41);
}

void Sha256BlocksPortable(uint32_t* st, const uint8_t* p, std::size_t blocks) {
    const uint32_t* k = sha2k::kK256;
    while (blocks--) {
        // The message schedule in a ring of 16 words, extended as the rounds need it.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBE32(p + 4 * i);
        }
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
#define VR_W(i) w[(i) & 15]
        VR_SHA2_8ROUNDS(0, k, VR_W, Big0_256, Big1_256);
        VR_SHA2_8ROUNDS(8, k, VR_W, Big0_256, Big1_256);
#undef VR_W
#define VR_W(i) (w[(i) & 15] += Small1_256(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + Small0_256(w[((i) - 15) & 15]))
        for (int i = 16; i < 64; i += 16) {
            VR_SHA2_8ROUNDS(i, k, VR_W, Big0_256, Big1_256);
            VR_SHA2_8ROUNDS(i + 8, k, VR_W, Big0_256, Big1_256);
        }
#undef VR_W
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
        p += 64;
    }
}

void Sha512BlocksPortable(uint64_t* st, const uint8_t* p, std::size_t blocks) {
    while (blocks--) {
        uint64_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBE64(p + 8 * i);
        }
        uint64_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
#define VR_W(i) w[(i) & 15]
        VR_SHA2_8ROUNDS(0, kK512, VR_W, Big0_512, Big1_512);
        VR_SHA2_8ROUNDS(8, kK512, VR_W, Big0_512, Big1_512);
#undef VR_W
#define VR_W(i) (w[(i) & 15] += Small1_512(w[((i) - 2) & 15]) + w[((i) - 7) & 15] + Small0_512(w[((i) - 15) & 15]))
        for (int i = 16; i < 80; i += 16) {
            VR_SHA2_8ROUNDS(i, kK512, VR_W, Big0_512, Big1_512);
            VR_SHA2_8ROUNDS(i + 8, kK512, VR_W, Big0_512, Big1_512);
        }
#undef VR_W
        st[0] += a;
        st[1] += b;
        st[2] += c;
        st[3] += d;
        st[4] += e;
        st[5] += f;
        st[6] += g;
        st[7] += h;
        p += 128;
    }
}

#undef VR_SHA2_8ROUNDS
#undef VR_SHA2_ROUND

bool UseHardware() {
    static const bool available = sha2k::HaveX86Sha();
    return available && !gForcePortable.load(std::memory_order_relaxed);
}

void Sha256Blocks(uint32_t* st, const uint8_t* p, std::size_t blocks) {
    if (UseHardware()) {
        sha2k::Sha256BlocksX86(st, p, blocks);
    } else {
        Sha256BlocksPortable(st, p, blocks);
    }
}

template <class Ctx, class W>
void LoadState(const Ctx& c, W* st) {
    st[0] = c.A, st[1] = c.B, st[2] = c.C, st[3] = c.D, st[4] = c.E, st[5] = c.F, st[6] = c.G, st[7] = c.H;
}
template <class Ctx, class W>
void SaveState(Ctx& c, const W* st) {
    c.A = st[0], c.B = st[1], c.C = st[2], c.D = st[3], c.E = st[4], c.F = st[5], c.G = st[6], c.H = st[7];
}

template <class Ctx, class W>
void SetState(Ctx& c, const W (&iv)[8]) {
    c.Size = 0;
    c.BufSize = 0;
    std::memset(c.Buffer, 0, sizeof(c.Buffer));
    SaveState(c, iv);
}

// Feeds bytes: complete the waiting block, hash whole blocks in place, keep the rest.
template <std::size_t BlockSize, class Ctx, class Blocks>
void Feed(Ctx& c, const void* buffer, std::size_t size, Blocks blocks) {
    if (size == 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    c.Size += static_cast<int64_t>(size);
    if (c.BufSize > 0) {
        const std::size_t take = std::min<std::size_t>(BlockSize - c.BufSize, size);
        std::memcpy(c.Buffer + c.BufSize, p, take);
        c.BufSize += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        if (c.BufSize < BlockSize) {
            return;
        }
        blocks(c, c.Buffer, 1);
        c.BufSize = 0;
    }
    if (size >= BlockSize) {
        blocks(c, p, size / BlockSize);
        p += size - size % BlockSize;
        size %= BlockSize;
    }
    if (size > 0) {
        std::memcpy(c.Buffer, p, size);
        c.BufSize = static_cast<uint32_t>(size);
    }
}

// 0x80, zeros, the bit count big-endian in the last 8 bytes of the block (one or two blocks). The length
// field is 8 bytes for SHA-256 and 16 for SHA-512, whose upper 8 bytes stay zero.
template <std::size_t BlockSize, class Ctx, class Blocks>
void Pad(Ctx& c, Blocks blocks) {
    constexpr std::size_t kLengthField = BlockSize / 8;
    const uint64_t bits = static_cast<uint64_t>(c.Size) * 8;
    std::size_t n = c.BufSize;
    c.Buffer[n++] = 0x80;
    if (n > BlockSize - kLengthField) {
        std::memset(c.Buffer + n, 0, BlockSize - n);
        blocks(c, c.Buffer, 1);
        n = 0;
    }
    std::memset(c.Buffer + n, 0, BlockSize - 8 - n);
    StoreBE64(c.Buffer + BlockSize - 8, bits);
    blocks(c, c.Buffer, 1);
    c.BufSize = 0;
}

const auto kBlocks256 = [](TSHA256Context& c, const uint8_t* p, std::size_t n) { BlockSHA256(c, p, n); };
const auto kBlocks512 = [](TSHA512Context& c, const uint8_t* p, std::size_t n) { BlockSHA512(c, p, n); };

constexpr uint32_t kIV224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kIV256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint64_t kIV384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
constexpr uint64_t kIV512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};

}  // namespace

void BlockSHA256(TSHA256Context& Ctx, const uint8_t* Block, std::size_t Blocks) {
    uint32_t st[8];
    LoadState(Ctx, st);
    Sha256Blocks(st, Block, Blocks);
    SaveState(Ctx, st);
}

void BlockSHA512(TSHA512Context& Ctx, const uint8_t* Block, std::size_t Blocks) {
    uint64_t st[8];
    LoadState(Ctx, st);
    Sha512BlocksPortable(st, Block, Blocks);
    SaveState(Ctx, st);
}

void InitializeSHA224(TSHA256Context& Ctx) {
    SetState(Ctx, kIV224);
}
void InitializeSHA256(TSHA256Context& Ctx) {
    SetState(Ctx, kIV256);
}
void InitializeSHA384(TSHA512Context& Ctx) {
    SetState(Ctx, kIV384);
}
void InitializeSHA512(TSHA512Context& Ctx) {
    SetState(Ctx, kIV512);
}

void HashSHA224(TSHA256Context& Ctx, const void* Buffer, std::size_t Size) {
    Feed<64>(Ctx, Buffer, Size, kBlocks256);
}
void HashSHA256(TSHA256Context& Ctx, const void* Buffer, std::size_t Size) {
    Feed<64>(Ctx, Buffer, Size, kBlocks256);
}
void HashSHA384(TSHA512Context& Ctx, const void* Buffer, std::size_t Size) {
    Feed<128>(Ctx, Buffer, Size, kBlocks512);
}
void HashSHA512(TSHA512Context& Ctx, const void* Buffer, std::size_t Size) {
    Feed<128>(Ctx, Buffer, Size, kBlocks512);
}

TMessageDigest256 FinalizeSHA256(TSHA256Context& Ctx) {
    Pad<64>(Ctx, kBlocks256);
    uint32_t st[8];
    LoadState(Ctx, st);
    uint8_t out[32];
    for (int i = 0; i < 8; ++i) {
        StoreBE32(out + 4 * i, st[i]);
    }
    TMessageDigest256 d;
    std::memcpy(static_cast<void*>(&d), out, sizeof(d));
    return d;
}

TMessageDigest224 FinalizeSHA224(TSHA256Context& Ctx) {
    return SHADigest256To224(FinalizeSHA256(Ctx));
}

TMessageDigest512 FinalizeSHA512(TSHA512Context& Ctx) {
    Pad<128>(Ctx, kBlocks512);
    uint64_t st[8];
    LoadState(Ctx, st);
    uint8_t out[64];
    for (int i = 0; i < 8; ++i) {
        StoreBE64(out + 8 * i, st[i]);
    }
    TMessageDigest512 d;
    std::memcpy(static_cast<void*>(&d), out, sizeof(d));
    return d;
}

TMessageDigest384 FinalizeSHA384(TSHA512Context& Ctx) {
    const TMessageDigest512 full = FinalizeSHA512(Ctx);
    TMessageDigest384 d;
    std::memcpy(static_cast<void*>(&d), &full, sizeof(d));
    return d;
}

TMessageDigest224 SHADigest256To224(const TMessageDigest256& Digest256) {
    TMessageDigest224 d;
    std::memcpy(static_cast<void*>(&d), &Digest256, sizeof(d));
    return d;
}

TMessageDigest224 HashSHA224(const void* Buffer, std::size_t Size) {
    TSHA256Context c;
    InitializeSHA224(c);
    HashSHA224(c, Buffer, Size);
    return FinalizeSHA224(c);
}
TMessageDigest256 HashSHA256(const void* Buffer, std::size_t Size) {
    TSHA256Context c;
    InitializeSHA256(c);
    HashSHA256(c, Buffer, Size);
    return FinalizeSHA256(c);
}
TMessageDigest384 HashSHA384(const void* Buffer, std::size_t Size) {
    TSHA512Context c;
    InitializeSHA384(c);
    HashSHA384(c, Buffer, Size);
    return FinalizeSHA384(c);
}
TMessageDigest512 HashSHA512(const void* Buffer, std::size_t Size) {
    TSHA512Context c;
    InitializeSHA512(c);
    HashSHA512(c, Buffer, Size);
    return FinalizeSHA512(c);
}
TMessageDigest256 HashSHA256(const ByteArray& Data) {
    return HashSHA256(Data.data(), Data.size());
}

const char* SHA256Provider() {
    return UseHardware() ? "x86-sha" : "portable";
}

void SHA256ForcePortable(bool Force) {
    gForcePortable.store(Force, std::memory_order_relaxed);
}

}  // namespace vr
