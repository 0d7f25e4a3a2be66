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

// n must lie between 1 and 31; 0 would shift by the full width of 32, which is undefined.
inline uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// Assembled byte by byte, so p needs no alignment and the result does not depend on the host's
// byte order.
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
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

std::atomic<bool> gForcePortable{false};
// The SHA-512 family has its own switch, so forcing one family to portable code leaves the other
// alone.
std::atomic<bool> gForcePortable512{false};
// Hides only the AVX-512 variant; UseAvx512For512 also asks UseBmi2For512, so the portable switch
// overrides this one.
std::atomic<bool> gForceAvx2For512{false};

// One round with the working variables renamed instead of moved (FIPS 180-4, 6.2.2 and 6.4.2, step 3).
#define VR_SHA2_ROUND(a, b, c, d, e, f, g, h, k, w, S0, S1)           \
    do {                                                              \
        const auto t1 = h + S1(e) + ((e & f) ^ (~e & g)) + (k) + (w); \
        const auto t2 = S0(a) + ((a & b) ^ (a & c) ^ (b & c));        \
        d += t1;                                                      \
        h = t1 + t2;                                                  \
    } while (0)

// The names shift by one place per round and are back in their first places after eight, so groups
// can follow one another directly. W must be evaluated exactly once per round and in rising order,
// because one form of it changes the schedule as it is read.
#define VR_SHA2_8ROUNDS(i, K, W, S0, S1)                                   \
    VR_SHA2_ROUND(a, b, c, d, e, f, g, h, K[(i) + 0], W((i) + 0), S0, S1); \
    VR_SHA2_ROUND(h, a, b, c, d, e, f, g, K[(i) + 1], W((i) + 1), S0, S1); \
    VR_SHA2_ROUND(g, h, a, b, c, d, e, f, K[(i) + 2], W((i) + 2), S0, S1); \
    VR_SHA2_ROUND(f, g, h, a, b, c, d, e, K[(i) + 3], W((i) + 3), S0, S1); \
    VR_SHA2_ROUND(e, f, g, h, a, b, c, d, K[(i) + 4], W((i) + 4), S0, S1); \
    VR_SHA2_ROUND(d, e, f, g, h, a, b, c, K[(i) + 5], W((i) + 5), S0, S1); \
    VR_SHA2_ROUND(c, d, e, f, g, h, a, b, K[(i) + 6], W((i) + 6), S0, S1); \
    VR_SHA2_ROUND(b, c, d, e, f, g, h, a, K[(i) + 7], W((i) + 7), S0, S1)

inline uint32_t Big0_256(uint32_t x) { return Rotr32(x, 2) ^ Rotr32(x, 13) ^ Rotr32(x, 22); }
inline uint32_t Big1_256(uint32_t x) { return Rotr32(x, 6) ^ Rotr32(x, 11) ^ Rotr32(x, 25); }
// The last term of the two Small functions is a plain shift, not a rotation. They extend the
// message schedule, while the Big ones work on the variables a and e within a round.
inline uint32_t Small0_256(uint32_t x) { return Rotr32(x, 7) ^ Rotr32(x, 18) ^ (x >> 3); }
inline uint32_t Small1_256(uint32_t x) { return Rotr32(x, 17) ^ Rotr32(x, 19) ^ (x >> 10); }
// Reads blocks * 64 bytes from p and updates st in place; with blocks 0 the state stays as it was.
void Sha256BlocksPortable(uint32_t* st, const uint8_t* p, std::size_t blocks) {
    const uint32_t* k = sha2k::kK256;
    while (blocks--) {
        // The message schedule in a ring of 16 words, extended as the rounds need it.
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = LoadBE32(p + 4 * i);
        }
        uint32_t a = st[0], b = st[1], c = st[2], d = st[3], e = st[4], f = st[5], g = st[6], h = st[7];
// Rounds 0 to 15 use the message words as loaded.
#define VR_W(i) w[(i)&15]
        VR_SHA2_8ROUNDS(0, k, VR_W, Big0_256, Big1_256);
        VR_SHA2_8ROUNDS(8, k, VR_W, Big0_256, Big1_256);
#undef VR_W
// Turns the slot of word i - 16 into word i, the old content being the fourth term of the sum. For
// i = 16, slot 0 gets slots 14, 9 and 1 mixed in.
#define VR_W(i) (w[(i)&15] += Small1_256(w[((i)-2) & 15]) + w[((i)-7) & 15] + Small0_256(w[((i)-15) & 15]))
        for (int i = 16; i < 64; i += 16) {
            VR_SHA2_8ROUNDS(i, k, VR_W, Big0_256, Big1_256);
            VR_SHA2_8ROUNDS(i + 8, k, VR_W, Big0_256, Big1_256);
        }
#undef VR_W
        // Must come before the next pass, which starts its working variables from st.
        sha2k::AddState(st, a, b, c, d, e, f, g, h);
        p += 64;
    }
}

#undef VR_SHA2_8ROUNDS
#undef VR_SHA2_ROUND

// The processor is asked once, at the first call, while the switch is read on each call and so
// takes effect from the next one.
bool UseHardware() {
    static const bool available = sha2k::HaveX86Sha();
    return available && !gForcePortable.load(std::memory_order_relaxed);
}

bool UseBmi2For512() {
    static const bool available = sha2k::HaveSha512X86();
    return available && !gForcePortable512.load(std::memory_order_relaxed);
}

bool UseAvx512For512() {
    static const bool available = sha2k::HaveSha512Avx512();
    // Going through UseBmi2For512 makes SHA512ForcePortable turn off both accelerated variants.
    return available && UseBmi2For512() && !gForceAvx2For512.load(std::memory_order_relaxed);
}

void Sha256Blocks(uint32_t* st, const uint8_t* p, std::size_t blocks) {
    if (UseHardware()) {
        sha2k::Sha256BlocksX86(st, p, blocks);
    } else {
        Sha256BlocksPortable(st, p, blocks);
    }
}

// The contexts keep the state as named fields A to H, while the block functions want an array;
// LoadState and SaveState keep the two in the same order.
template <class Ctx, class W>
void LoadState(const Ctx& c, W* st) {
    st[0] = c.A, st[1] = c.B, st[2] = c.C, st[3] = c.D, st[4] = c.E, st[5] = c.F, st[6] = c.G, st[7] = c.H;
}
template <class Ctx, class W>
void SaveState(Ctx& c, const W* st) {
    c.A = st[0], c.B = st[1], c.C = st[2], c.D = st[3], c.E = st[4], c.F = st[5], c.G = st[6], c.H = st[7];
}

// Must run before the first Feed on a context, since it resets the byte count, the waiting bytes
// and the chaining state together.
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
    // Returns before the pointer is used, so an empty input may come with a null buffer.
    if (size == 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Counts the bytes of the message itself; Pad derives the length field from this and does not
    // add its own bytes.
    c.Size += static_cast<int64_t>(size);
    if (c.BufSize > 0) {
        // Takes what the block still lacks or what there is, whichever is less. With 60 bytes
        // waiting in a 64-byte block and 10 new ones, 4 complete the block and 6 go on to the
        // steps below.
        const std::size_t take = std::min<std::size_t>(BlockSize - c.BufSize, size);
        std::memcpy(c.Buffer + c.BufSize, p, take);
        c.BufSize += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        // The input was too short to fill the block, so all of it is now waiting in Buffer.
        if (c.BufSize < BlockSize) {
            return;
        }
        blocks(c, c.Buffer, 1);
        c.BufSize = 0;
    }
    // Whole blocks are hashed straight from the caller's memory. For 200 bytes and 64-byte blocks,
    // 3 blocks are hashed, p moves by 192 and 8 bytes remain.
    if (size >= BlockSize) {
        blocks(c, p, size / BlockSize);
        p += size - size % BlockSize;
        size %= BlockSize;
    }
    // Nothing is waiting at this point, so the rest goes to the start of Buffer. It is shorter
    // than a block, which keeps BufSize below BlockSize between calls.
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
    // There is room for this byte because Feed does not leave a full block waiting.
    c.Buffer[n++] = 0x80;
    // Without room for the length field, this block is filled with zeros and the length goes into
    // another. With 64-byte blocks, 55 waiting bytes give n = 56 and fit in one block; 56 give n =
    // 57 and need two.
    if (n > BlockSize - kLengthField) {
        std::memset(c.Buffer + n, 0, BlockSize - n);
        blocks(c, c.Buffer, 1);
        n = 0;
    }
    // Clears everything up to the last 8 bytes, which for 128-byte blocks includes the upper half
    // of the length field.
    std::memset(c.Buffer + n, 0, BlockSize - 8 - n);
    StoreBE64(c.Buffer + BlockSize - 8, bits);
    blocks(c, c.Buffer, 1);
    c.BufSize = 0;
}

// Gives Feed and Pad a callable for each context type; SHA-224 shares the one for SHA-256, and
// SHA-384 the one for SHA-512.
const auto kBlocks256 = [](TSHA256Context& c, const uint8_t* p, std::size_t n) {
    BlockSHA256(c, p, n);
};
const auto kBlocks512 = [](TSHA512Context& c, const uint8_t* p, std::size_t n) {
    BlockSHA512(c, p, n);
};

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

// Takes whole blocks only and changes just the chaining state; the byte count and the waiting
// bytes are left to Feed and Pad.
void BlockSHA256(TSHA256Context& Ctx, const uint8_t* Block, std::size_t Blocks) {
    uint32_t st[8];
    LoadState(Ctx, st);
    Sha256Blocks(st, Block, Blocks);
    SaveState(Ctx, st);
}

void BlockSHA512(TSHA512Context& Ctx, const uint8_t* Block, std::size_t Blocks) {
    uint64_t st[8];
    LoadState(Ctx, st);
    // The AVX-512 test must come first: whenever it holds, the next test holds as well and would
    // hide it.
    if (UseAvx512For512()) {
        sha2k::Sha512BlocksAvx512(st, Block, Blocks);
    } else if (UseBmi2For512()) {
        sha2k::Sha512BlocksX86(st, Block, Blocks);
    } else {
        sha2k::Sha512BlocksPortable(st, Block, Blocks);
    }
    SaveState(Ctx, st);
}

// SHA-224 runs on the SHA-256 context and differs in its starting values and the shortened result,
// so each Initialize must be paired with the Finalize of the same name.
void InitializeSHA224(TSHA256Context& Ctx) { SetState(Ctx, kIV224); }
void InitializeSHA256(TSHA256Context& Ctx) { SetState(Ctx, kIV256); }
void InitializeSHA384(TSHA512Context& Ctx) { SetState(Ctx, kIV384); }
void InitializeSHA512(TSHA512Context& Ctx) { SetState(Ctx, kIV512); }

void HashSHA224(TSHA256Context& Ctx, const void* Buffer, std::size_t Size) { Feed<64>(Ctx, Buffer, Size, kBlocks256); }
void HashSHA256(TSHA256Context& Ctx, const void* Buffer, std::size_t Size) { Feed<64>(Ctx, Buffer, Size, kBlocks256); }
void HashSHA384(TSHA512Context& Ctx, const void* Buffer, std::size_t Size) { Feed<128>(Ctx, Buffer, Size, kBlocks512); }
void HashSHA512(TSHA512Context& Ctx, const void* Buffer, std::size_t Size) { Feed<128>(Ctx, Buffer, Size, kBlocks512); }

// Padding goes through the context and changes its state, so the context must be initialized again
// before it hashes another message.
TMessageDigest256 FinalizeSHA256(TSHA256Context& Ctx) {
    Pad<64>(Ctx, kBlocks256);
    uint32_t st[8];
    LoadState(Ctx, st);
    uint8_t out[32];
    for (int i = 0; i < 8; ++i) {
        // The digest is the state words in order, each with its high byte first whatever the
        // host's byte order.
        StoreBE32(out + 4 * i, st[i]);
    }
    TMessageDigest256 d;
    std::memcpy(static_cast<void*>(&d), out, sizeof(d));
    return d;
}

// Finishes as SHA-256 and then shortens the digest.
TMessageDigest224 FinalizeSHA224(TSHA256Context& Ctx) { return SHADigest256To224(FinalizeSHA256(Ctx)); }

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
    // Copies only as many leading bytes as the shorter type holds; the tail of the full digest is
    // dropped.
    std::memcpy(static_cast<void*>(&d), &full, sizeof(d));
    return d;
}

// Only cuts the digest. Applied to an ordinary SHA-256 digest it does not give the SHA-224 of the
// same data, because the starting values differ.
TMessageDigest224 SHADigest256To224(const TMessageDigest256& Digest256) {
    TMessageDigest224 d;
    std::memcpy(static_cast<void*>(&d), &Digest256, sizeof(d));
    return d;
}

// The one-call forms run initialize, feed and finalize on a local context, so calls share no hash
// state.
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
TMessageDigest256 HashSHA256(const ByteArray& Data) { return HashSHA256(Data.data(), Data.size()); }

// Reports the choice in force now, so the answer can change after SHA256ForcePortable.
const char* SHA256Provider() { return UseHardware() ? "x86-sha" : "portable"; }

// Can change between blocks of one message, because each BlockSHA256 call picks its variant afresh
// and the state between calls is kept in the context.
void SHA256ForcePortable(bool Force) { gForcePortable.store(Force, std::memory_order_relaxed); }

// Tests in the same order as BlockSHA512, so the name matches the variant that would run.
const char* SHA512Provider() { return UseAvx512For512() ? "x86-avx512vl" : UseBmi2For512() ? "x86-avx2" : "portable"; }

void SHA512ForceAvx2(bool Force) { gForceAvx2For512.store(Force, std::memory_order_relaxed); }

// Takes precedence over SHA512ForceAvx2: while it is set, neither accelerated variant is chosen.
void SHA512ForcePortable(bool Force) { gForcePortable512.store(Force, std::memory_order_relaxed); }

}  // namespace vr
