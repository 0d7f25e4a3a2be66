// MD2, RFC 1319 section 3.
#include "signing/crypto/primitives/md2.h"

#include <array>
#include <cstring>

namespace vr {
namespace {

// RFC 1319 section 3.2: the permutation S built from the digits of pi.
constexpr uint8_t kMD2S[256] = {
    41,  46,  67,  201, 162, 216, 124, 1,   61,  54,  84,  161, 236, 240, 6,   19,  98,  167, 5,   243, 192, 199,
    115, 140, 152, 147, 43,  217, 188, 76,  130, 202, 30,  155, 87,  60,  253, 212, 224, 22,  103, 66,  111, 24,
    138, 23,  229, 18,  190, 78,  196, 214, 218, 158, 222, 73,  160, 251, 245, 142, 187, 47,  238, 122, 169, 104,
    121, 145, 21,  178, 7,   63,  148, 194, 16,  137, 11,  34,  95,  33,  128, 127, 93,  154, 90,  144, 50,  39,
    53,  62,  204, 231, 191, 247, 151, 3,   255, 25,  48,  179, 72,  165, 181, 209, 215, 94,  146, 42,  172, 86,
    170, 198, 79,  184, 56,  210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4,   241, 69,  157, 112, 89,
    100, 113, 135, 32,  134, 91,  207, 101, 230, 45,  168, 2,   27,  96,  37,  173, 174, 176, 185, 246, 28,  70,
    97,  105, 52,  64,  126, 15,  85,  71,  163, 35,  221, 81,  175, 58,  195, 92,  249, 206, 186, 197, 234, 38,
    44,  83,  13,  110, 133, 40,  132, 9,   211, 223, 205, 244, 65,  129, 77,  82,  106, 220, 55,  200, 108, 193,
    171, 250, 36,  225, 123, 8,   12,  189, 177, 74,  120, 136, 149, 139, 227, 99,  232, 109, 233, 203, 213, 254,
    59,  0,   29,  57,  242, 239, 183, 14,  102, 88,  208, 228, 166, 119, 114, 248, 235, 117, 75,  10,  49,  68,
    80,  180, 143, 237, 31,  26,  219, 153, 141, 51,  159, 17,  131, 20};

// 256 entries of 8 bits with no repeat must hit each value exactly once, so looking for a
// duplicate is enough. It runs at compile time, and a mistyped table entry that repeats another
// stops the build.
constexpr bool IsPermutation(const uint8_t (&t)[256]) {
    bool seen[256] = {};
    for (uint8_t v : t) {
        if (seen[v]) {
            return false;
        }
        seen[v] = true;
    }
    return true;
}
static_assert(IsPermutation(kMD2S), "MD2 S must be a permutation");

// Padding entry i (1..16): i bytes of value i (RFC 1319 section 3.1), built once as constant data.
constexpr std::array<std::array<uint8_t, 16>, 17> MakePadding() {
    std::array<std::array<uint8_t, 16>, 17> p{};
    // Entry 0 stays zero and is not used as padding: a message that ends on a block boundary gets
    // entry 16, a full block of sixteens.
    for (int i = 1; i <= 16; ++i) {
        for (int j = 0; j < i; ++j) {
            p[i][j] = uint8_t(i);
        }
    }
    return p;
}
constexpr auto kPadding = MakePadding();

TMessageDigest128 ToDigest(const uint8_t* s) {
    TMessageDigest128 d;
    std::memcpy(&d, s, 16);
    return d;
}

}  // namespace

// Updates the state first, then the checksum. The checksum never feeds back into the state here;
// it enters only when the caller passes it as a last block.
void MD2ProcessBlock(uint8_t (&State)[16], uint8_t (&Checksum)[16], const uint8_t* Block) {
    uint8_t X[48];
    for (int j = 0; j < 16; ++j) {
        X[j] = State[j];
        X[16 + j] = Block[j];
        X[32 + j] = uint8_t(State[j] ^ Block[j]);
    }
    uint8_t t = 0;
    // t carries over from byte to byte and from pass to pass, so each substitution depends on all
    // those before it. Adding the pass number, modulo 256, makes the passes differ.
    for (int pass = 0; pass < 18; ++pass) {
        for (int k = 0; k < 48; ++k) {
            t = X[k] ^= kMD2S[t];
        }
        t = uint8_t(t + pass);
    }
    // Only the first third of X survives; the other two are rebuilt from the next block.
    std::memcpy(State, X, 16);
    // Starting from the last checksum byte chains this block to the one before. In the loop, L
    // becomes each newly updated byte in turn.
    uint8_t L = Checksum[15];
    for (int j = 0; j < 16; ++j) {
        L = Checksum[j] ^= kMD2S[Block[j] ^ L];
    }
}

void InitializeMD2(TMD2Context& Context) { std::memset(&Context, 0, sizeof(Context)); }

// A zero or negative Size leaves the context unchanged. Otherwise a pending partial block is
// completed first, whole blocks are hashed straight from the input, and the remainder is buffered.
void HashMD2(TMD2Context& Context, const void* Chunk, int32_t Size) {
    if (Size <= 0) {
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(Chunk);
    uint32_t n = static_cast<uint32_t>(Size);
    Context.Size += n;
    if (Context.BufSize != 0) {
        // With 10 bytes pending and 30 arriving, 6 complete the buffer, 16 are hashed directly and
        // 8 are kept.
        const uint32_t need = 16 - Context.BufSize;
        const uint32_t take = n < need ? n : need;
        std::memcpy(Context.Buffer + Context.BufSize, p, take);
        Context.BufSize += take;
        p += take;
        n -= take;
        // The return must come before the last assignment, which would replace the pending count
        // with n, now 0.
        if (Context.BufSize < 16) {
            return;
        }
        MD2ProcessBlock(Context.State, Context.Checksum, Context.Buffer);
        Context.BufSize = 0;
    }
    for (; n >= 16; n -= 16, p += 16) {
        MD2ProcessBlock(Context.State, Context.Checksum, p);
    }
    if (n > 0) {
        std::memcpy(Context.Buffer, p, n);
    }
    Context.BufSize = n;
}

// Padding and checksum go through HashMD2, so they also add to Context.Size. The context is not
// reset; call InitializeMD2 before starting another message.
TMessageDigest128 FinalizeMD2(TMD2Context& Context) {
    // BufSize is 0..15, so pad is 1..16 and the buffer always ends up empty. With 5 bytes pending,
    // 11 bytes of value 11 are added.
    const uint32_t pad = 16 - Context.BufSize;
    HashMD2(Context, kPadding[pad].data(), static_cast<int32_t>(pad));
    uint8_t sum[16];
    // The checksum is taken after the padding, which it must cover, and copied out because
    // processing it as a block updates Context.Checksum.
    std::memcpy(sum, Context.Checksum, 16);
    HashMD2(Context, sum, 16);
    return ToDigest(Context.State);
}

TMessageDigest128 HashMD2(const void* Buffer, uint32_t Size) {
    const uint8_t* p = static_cast<const uint8_t*>(Buffer);
    // For Size 35, whole is 32 and rest is 3, so the last block holds 3 message bytes and 13 bytes
    // of value 13.
    const uint32_t whole = Size / 16 * 16;
    const uint32_t rest = Size - whole;
    uint8_t last[16];
    // When Size is 0 Buffer is not read at all, and the last block is pure padding.
    if (rest > 0) {
        std::memcpy(last, p + whole, rest);
    }
    std::memcpy(last + rest, kPadding[16 - rest].data(), 16 - rest);
    // The checksum only depends on the padded blocks, so it grows alongside the state in one pass.
    uint8_t state[16] = {};
    uint8_t sum[16] = {};
    for (uint32_t off = 0; off < whole; off += 16) {
        MD2ProcessBlock(state, sum, p + off);
    }
    MD2ProcessBlock(state, sum, last);
    uint8_t finalSum[16];
    std::memcpy(finalSum, sum, 16);
    MD2ProcessBlock(state, sum, finalSum);
    return ToDigest(state);
}

TMessageDigest128 HashMD2(const ByteArray& Buffer) {
    return HashMD2(Buffer.data(), static_cast<uint32_t>(Buffer.size()));
}

}  // namespace vr
