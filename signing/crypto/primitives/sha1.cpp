// SHA-1, FIPS 180-4 section 6.1.
#include "signing/crypto/primitives/sha1.h"

#include <cstring>

#include "signing/crypto/primitives/cpu_paths.h"

namespace vr {
namespace {

// Hashes a byte stream with SHA-1 in 64-byte blocks, keeping the state in a context owned by the
// caller. InitializeSHA1 must come first; HashSHA1 then compresses whole blocks and buffers the
// rest, and FinalizeSHA1 pads that rest and returns the digest. All compression goes through
// ProcessBlockSHA1, which picks the SHA instructions or portable rounds by a run-time flag, both
// giving the same chaining value.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t LoadBE32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

}  // namespace

void ProcessBlockSHA1(TSHA1Context& Context, const uint8_t* Block, std::size_t Blocks) {
    if (gSha1UseNi.load(std::memory_order_relaxed)) {
        // The array order A to E is what SHA1BlocksShaNi expects. This path leaves LChunk
        // untouched.
        uint32_t st[5] = {Context.A, Context.B, Context.C, Context.D, Context.E};
        SHA1BlocksShaNi(st, Block, Blocks);
        Context.A = st[0];
        Context.B = st[1];
        Context.C = st[2];
        Context.D = st[3];
        Context.E = st[4];
        return;
    }
    uint32_t* W = Context.LChunk;
    for (; Blocks > 0; --Blocks, Block += 64) {
        for (int t = 0; t < 16; ++t) {
            W[t] = LoadBE32(Block + 4 * t);
        }
        for (int t = 16; t < 80; ++t) {
            W[t] = Rol(W[t - 3] ^ W[t - 8] ^ W[t - 14] ^ W[t - 16], 1);
        }
        uint32_t a = Context.A, b = Context.B, c = Context.C, d = Context.D, e = Context.E;
        // FIPS 180-4 4.1.1 and 4.2.1: four groups of 20 rounds, written out five at a time with the
        // variables renamed instead of moved.
#define VR_SHA1_R(f, k, a, b, c, d, e, t) \
    e += Rol(a, 5) + (f) + k + W[t];      \
    b = Rol(b, 30)
// Picks c where a bit of b is 1 and d where it is 0, with no separate NOT of b.
#define VR_SHA1_F1(b, c, d) (d ^ (b & (c ^ d)))
#define VR_SHA1_F2(b, c, d) (b ^ c ^ d)
#define VR_SHA1_F3(b, c, d) ((b & c) | (d & (b | c)))
#define VR_SHA1_FIVE(F, k, t)                       \
    VR_SHA1_R(F(b, c, d), k, a, b, c, d, e, t);     \
    VR_SHA1_R(F(a, b, c), k, e, a, b, c, d, t + 1); \
    VR_SHA1_R(F(e, a, b), k, d, e, a, b, c, t + 2); \
    VR_SHA1_R(F(d, e, a), k, c, d, e, a, b, t + 3); \
    VR_SHA1_R(F(c, d, e), k, b, c, d, e, a, t + 4)
        // Five rounds rotate the names once around, so a to e are back in their own roles at each
        // step; the step must stay 5.
        for (int t = 0; t < 20; t += 5) {
            VR_SHA1_FIVE(VR_SHA1_F1, 0x5A827999u, t);
        }
        for (int t = 20; t < 40; t += 5) {
            VR_SHA1_FIVE(VR_SHA1_F2, 0x6ED9EBA1u, t);
        }
        for (int t = 40; t < 60; t += 5) {
            VR_SHA1_FIVE(VR_SHA1_F3, 0x8F1BBCDCu, t);
        }
        for (int t = 60; t < 80; t += 5) {
            VR_SHA1_FIVE(VR_SHA1_F2, 0xCA62C1D6u, t);
        }
#undef VR_SHA1_FIVE
#undef VR_SHA1_F1
#undef VR_SHA1_F2
#undef VR_SHA1_F3
#undef VR_SHA1_R
        Context.A += a;
        Context.B += b;
        Context.C += c;
        Context.D += d;
        Context.E += e;
    }
}

void InitializeSHA1(TSHA1Context& Context) {
    Context.Size = 0;
    std::memset(Context.Buffer, 0, sizeof(Context.Buffer));
    Context.BufSize = 0;
    // FIPS 180-4 5.3.1
    Context.A = 0x67452301u;
    Context.B = 0xEFCDAB89u;
    Context.C = 0x98BADCFEu;
    Context.D = 0x10325476u;
    Context.E = 0xC3D2E1F0u;
}

void HashSHA1(TSHA1Context& Context, const void* Chunk, uint32_t Size) {
    // Returns before Chunk is touched, so an empty input may come with a null pointer.
    if (Size == 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(Chunk);
    Context.Size += Size;
    if (Context.BufSize != 0) {
        // With 60 bytes pending and 10 new ones, need is 4: those complete the block and the other
        // 6 go on below.
        const uint32_t need = 64 - Context.BufSize;
        if (Size < need) {
            std::memcpy(Context.Buffer + Context.BufSize, p, Size);
            Context.BufSize += Size;
            return;
        }
        std::memcpy(Context.Buffer + Context.BufSize, p, need);
        ProcessBlockSHA1(Context, Context.Buffer);
        Context.BufSize = 0;
        p += need;
        Size -= need;
    }
    if (Size >= 64) {
        ProcessBlockSHA1(Context, p, Size / 64);
        p += (Size / 64) * 64;
        Size %= 64;
    }
    if (Size > 0) {
        std::memcpy(Context.Buffer, p, Size);
    }
    // Size is now below 64, so a full block never stays in the buffer, which FinalizeSHA1 relies
    // on.
    Context.BufSize = Size;
}

TMessageDigest160 FinalizeSHA1(TSHA1Context& Context) {
    uint8_t tail[128] = {};
    std::memcpy(tail, Context.Buffer, Context.BufSize);
    tail[Context.BufSize] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the data. With 55 pending bytes the
    // length lands at 56 in a single block; with 56 it moves to 120 in a second one.
    const bool two = Context.BufSize >= 56;
    // Context.Size counts bytes, while the padding holds the message length in bits.
    StoreBE64(tail + (two ? 120 : 56), Context.Size * 8);
    ProcessBlockSHA1(Context, tail, two ? 2 : 1);
    TMessageDigest160 d;
    // SHA-1 emits its words big-endian, so each is byte-swapped for the digest to read correctly
    // in memory.
    d.A = SwapUInt32(Context.A);
    d.B = SwapUInt32(Context.B);
    d.C = SwapUInt32(Context.C);
    d.D = SwapUInt32(Context.D);
    d.E = SwapUInt32(Context.E);
    return d;
}

TMessageDigest160 HashSHA1(const void* Buffer, uint32_t Size) {
    TSHA1Context ctx;
    InitializeSHA1(ctx);
    HashSHA1(ctx, Buffer, Size);
    return FinalizeSHA1(ctx);
}

TMessageDigest160 HashSHA1(const ByteArray& Buffer) {
    return HashSHA1(Buffer.data(), static_cast<uint32_t>(Buffer.size()));
}

}  // namespace vr
