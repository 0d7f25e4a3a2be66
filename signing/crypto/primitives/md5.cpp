// MD5, RFC 1321 section 3.4: 64 steps written out with their constants and shifts.
#include "signing/crypto/primitives/md5.h"

#include <cstring>

namespace vr {
namespace {

// n must be 1..31, since a shift by 32 is undefined; the steps below use 4 to 23.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
// Building the word from single bytes gives the same result on any host byte order and needs no
// alignment.
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Low byte first: a length of 24 bits is stored as 18 hex followed by seven zero bytes.
inline void StoreLE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

// F is a bitwise choice: where x has a 1 the result takes y, elsewhere z. G makes the same kind of
// choice with z as the selector, between x and y.
#define VR_MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define VR_MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define VR_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VR_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Relies on a local array named X at the point of use. Only the register passed as a is written,
// and b is both an input of f and the final addend.
#define VR_MD5_STEP(f, a, b, c, d, k, s, t) a = b + Rol(a + f(b, c, d) + X[k] + t, s)

// Zero blocks leave st unchanged and p unread, so callers need no check for short input.
void FeedBlocks(uint32_t (&st)[4], const uint8_t* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) {
        InternalMD5(st, p);
    }
}

}  // namespace

// Compresses one 64-byte block into State. Padding and length are left to the callers.
void InternalMD5(uint32_t (&State)[4], const uint8_t* Block) {
    uint32_t X[16];
    for (int i = 0; i < 16; ++i) {
        X[i] = LoadLE32(Block + 4 * i);
    }
    // The steps work on copies because the old State is needed again for the additions at the end.
    uint32_t a = State[0], b = State[1], c = State[2], d = State[3];
    // Instead of moving values between registers, the arguments rotate: the register just written
    // becomes b in the next step. After four steps the roles are back where they began. This round
    // reads the words in order, 0 to 15.
    VR_MD5_STEP(VR_MD5_F, a, b, c, d, 0, 7, 0xd76aa478u);
    VR_MD5_STEP(VR_MD5_F, d, a, b, c, 1, 12, 0xe8c7b756u);
    VR_MD5_STEP(VR_MD5_F, c, d, a, b, 2, 17, 0x242070dbu);
    VR_MD5_STEP(VR_MD5_F, b, c, d, a, 3, 22, 0xc1bdceeeu);
    VR_MD5_STEP(VR_MD5_F, a, b, c, d, 4, 7, 0xf57c0fafu);
    VR_MD5_STEP(VR_MD5_F, d, a, b, c, 5, 12, 0x4787c62au);
    VR_MD5_STEP(VR_MD5_F, c, d, a, b, 6, 17, 0xa8304613u);
    VR_MD5_STEP(VR_MD5_F, b, c, d, a, 7, 22, 0xfd469501u);
    VR_MD5_STEP(VR_MD5_F, a, b, c, d, 8, 7, 0x698098d8u);
    VR_MD5_STEP(VR_MD5_F, d, a, b, c, 9, 12, 0x8b44f7afu);
    VR_MD5_STEP(VR_MD5_F, c, d, a, b, 10, 17, 0xffff5bb1u);
    VR_MD5_STEP(VR_MD5_F, b, c, d, a, 11, 22, 0x895cd7beu);
    VR_MD5_STEP(VR_MD5_F, a, b, c, d, 12, 7, 0x6b901122u);
    VR_MD5_STEP(VR_MD5_F, d, a, b, c, 13, 12, 0xfd987193u);
    VR_MD5_STEP(VR_MD5_F, c, d, a, b, 14, 17, 0xa679438eu);
    VR_MD5_STEP(VR_MD5_F, b, c, d, a, 15, 22, 0x49b40821u);

    // Word index rises by 5 modulo 16 from 1: 1, 6, 11, 0. Each round still uses each word once.
    VR_MD5_STEP(VR_MD5_G, a, b, c, d, 1, 5, 0xf61e2562u);
    VR_MD5_STEP(VR_MD5_G, d, a, b, c, 6, 9, 0xc040b340u);
    VR_MD5_STEP(VR_MD5_G, c, d, a, b, 11, 14, 0x265e5a51u);
    VR_MD5_STEP(VR_MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aau);
    VR_MD5_STEP(VR_MD5_G, a, b, c, d, 5, 5, 0xd62f105du);
    VR_MD5_STEP(VR_MD5_G, d, a, b, c, 10, 9, 0x02441453u);
    VR_MD5_STEP(VR_MD5_G, c, d, a, b, 15, 14, 0xd8a1e681u);
    VR_MD5_STEP(VR_MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8u);
    VR_MD5_STEP(VR_MD5_G, a, b, c, d, 9, 5, 0x21e1cde6u);
    VR_MD5_STEP(VR_MD5_G, d, a, b, c, 14, 9, 0xc33707d6u);
    VR_MD5_STEP(VR_MD5_G, c, d, a, b, 3, 14, 0xf4d50d87u);
    VR_MD5_STEP(VR_MD5_G, b, c, d, a, 8, 20, 0x455a14edu);
    VR_MD5_STEP(VR_MD5_G, a, b, c, d, 13, 5, 0xa9e3e905u);
    VR_MD5_STEP(VR_MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8u);
    VR_MD5_STEP(VR_MD5_G, c, d, a, b, 7, 14, 0x676f02d9u);
    VR_MD5_STEP(VR_MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8au);

    // Word index rises by 3 modulo 16 from 5: 5, 8, 11, 14, 1.
    VR_MD5_STEP(VR_MD5_H, a, b, c, d, 5, 4, 0xfffa3942u);
    VR_MD5_STEP(VR_MD5_H, d, a, b, c, 8, 11, 0x8771f681u);
    VR_MD5_STEP(VR_MD5_H, c, d, a, b, 11, 16, 0x6d9d6122u);
    VR_MD5_STEP(VR_MD5_H, b, c, d, a, 14, 23, 0xfde5380cu);
    VR_MD5_STEP(VR_MD5_H, a, b, c, d, 1, 4, 0xa4beea44u);
    VR_MD5_STEP(VR_MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9u);
    VR_MD5_STEP(VR_MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60u);
    VR_MD5_STEP(VR_MD5_H, b, c, d, a, 10, 23, 0xbebfbc70u);
    VR_MD5_STEP(VR_MD5_H, a, b, c, d, 13, 4, 0x289b7ec6u);
    VR_MD5_STEP(VR_MD5_H, d, a, b, c, 0, 11, 0xeaa127fau);
    VR_MD5_STEP(VR_MD5_H, c, d, a, b, 3, 16, 0xd4ef3085u);
    VR_MD5_STEP(VR_MD5_H, b, c, d, a, 6, 23, 0x04881d05u);
    VR_MD5_STEP(VR_MD5_H, a, b, c, d, 9, 4, 0xd9d4d039u);
    VR_MD5_STEP(VR_MD5_H, d, a, b, c, 12, 11, 0xe6db99e5u);
    VR_MD5_STEP(VR_MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8u);
    VR_MD5_STEP(VR_MD5_H, b, c, d, a, 2, 23, 0xc4ac5665u);

    // Word index rises by 7 modulo 16 from 0: 0, 7, 14, 5.
    VR_MD5_STEP(VR_MD5_I, a, b, c, d, 0, 6, 0xf4292244u);
    VR_MD5_STEP(VR_MD5_I, d, a, b, c, 7, 10, 0x432aff97u);
    VR_MD5_STEP(VR_MD5_I, c, d, a, b, 14, 15, 0xab9423a7u);
    VR_MD5_STEP(VR_MD5_I, b, c, d, a, 5, 21, 0xfc93a039u);
    VR_MD5_STEP(VR_MD5_I, a, b, c, d, 12, 6, 0x655b59c3u);
    VR_MD5_STEP(VR_MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92u);
    VR_MD5_STEP(VR_MD5_I, c, d, a, b, 10, 15, 0xffeff47du);
    VR_MD5_STEP(VR_MD5_I, b, c, d, a, 1, 21, 0x85845dd1u);
    VR_MD5_STEP(VR_MD5_I, a, b, c, d, 8, 6, 0x6fa87e4fu);
    VR_MD5_STEP(VR_MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0u);
    VR_MD5_STEP(VR_MD5_I, c, d, a, b, 6, 15, 0xa3014314u);
    VR_MD5_STEP(VR_MD5_I, b, c, d, a, 13, 21, 0x4e0811a1u);
    VR_MD5_STEP(VR_MD5_I, a, b, c, d, 4, 6, 0xf7537e82u);
    VR_MD5_STEP(VR_MD5_I, d, a, b, c, 11, 10, 0xbd3af235u);
    VR_MD5_STEP(VR_MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bbu);
    VR_MD5_STEP(VR_MD5_I, b, c, d, a, 9, 21, 0xeb86d391u);
    // Adding the input state, modulo 2^32, keeps the block step from being undone by running the
    // steps backwards.
    State[0] += a;
    State[1] += b;
    State[2] += c;
    State[3] += d;
}

#undef VR_MD5_F
#undef VR_MD5_G
#undef VR_MD5_H
#undef VR_MD5_I
#undef VR_MD5_STEP

// Must run before the first HashMD5 on a context, since the chaining values start from these
// constants and not from zero.
void InitializeMD5(TMD5Context& Context) {
    Context.Size = 0;
    std::memset(Context.Buffer, 0, sizeof(Context.Buffer));
    Context.BufSize = 0;
    Context.A = 0x67452301u;
    Context.B = 0xefcdab89u;
    Context.C = 0x98badcfeu;
    Context.D = 0x10325476u;
}

// Works on a local copy of the chaining values and writes it back at the end. The early return
// skips that write because no block has been processed by then.
void HashMD5(TMD5Context& Context, const void* Chunk, uint32_t Size) {
    if (Size == 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(Chunk);
    uint32_t st[4] = {Context.A, Context.B, Context.C, Context.D};
    Context.Size += Size;
    if (Context.BufSize != 0) {
        // With 60 bytes pending and 100 arriving, 4 complete the buffer, 64 are hashed straight
        // from the input and 32 are kept.
        const uint32_t need = 64 - Context.BufSize;
        if (Size < need) {
            std::memcpy(Context.Buffer + Context.BufSize, p, Size);
            Context.BufSize += Size;
            return;
        }
        std::memcpy(Context.Buffer + Context.BufSize, p, need);
        InternalMD5(st, Context.Buffer);
        Context.BufSize = 0;
        p += need;
        Size -= need;
    }
    FeedBlocks(st, p, Size / 64);
    // The pointer must advance before Size is cut down to the remainder, as both steps use the
    // full count.
    p += (Size / 64) * 64;
    Size %= 64;
    if (Size > 0) {
        std::memcpy(Context.Buffer, p, Size);
    }
    // BufSize is therefore always 0..63 between calls, which leaves FinalizeMD5 room for the 0x80
    // byte.
    Context.BufSize = Size;
    Context.A = st[0];
    Context.B = st[1];
    Context.C = st[2];
    Context.D = st[3];
}

// Pads in a local buffer but stores the final chaining values in the context, while Size and
// BufSize stay as they were. Initialize the context again before reusing it; a second call would
// hash the tail on top of the finished digest.
TMessageDigest128 FinalizeMD5(TMD5Context& Context) {
    uint8_t tail[128] = {};
    std::memcpy(tail, Context.Buffer, Context.BufSize);
    tail[Context.BufSize] = 0x80;
    // The 0x80 byte and the 8-byte length need 9 bytes. With 55 pending they just fill one block;
    // from 56 on a second is needed, and the length moves to its end at offset 120.
    const bool two = Context.BufSize >= 56;
    StoreLE64(tail + (two ? 120 : 56), Context.Size * 8);
    uint32_t st[4] = {Context.A, Context.B, Context.C, Context.D};
    FeedBlocks(st, tail, two ? 2 : 1);
    Context.A = st[0];
    Context.B = st[1];
    Context.C = st[2];
    Context.D = st[3];
    return TMessageDigest128{st[0], st[1], st[2], st[3]};
}

// Gives the same digest as the incremental calls, but hashes whole blocks in place and copies only
// the tail.
TMessageDigest128 HashMD5(const void* Buffer, uint32_t Size) {
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    uint32_t st[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
    const uint32_t rest = Size % 64;
    uint8_t tail[128] = {};
    if (rest > 0) {
        // For Size 130, rest is 2 and bytes 128 and 129 are copied.
        std::memcpy(tail, p + (Size - rest), rest);
    }
    tail[rest] = 0x80;
    const bool two = rest >= 56;
    // Widened before multiplying, because the bit count passes 32 bits from 512 MiB on.
    StoreLE64(tail + (two ? 120 : 56), uint64_t(Size) * 8);
    FeedBlocks(st, p, Size / 64);
    // The tail must follow the whole blocks, since each block starts from the state left by the
    // one before.
    FeedBlocks(st, tail, two ? 2 : 1);
    return TMessageDigest128{st[0], st[1], st[2], st[3]};
}

TMessageDigest128 HashMD5(const ByteArray& Buffer) {
    return HashMD5(Buffer.data(), static_cast<uint32_t>(Buffer.size()));
}

}  // namespace vr
