// SHA-1 (FIPS 180-4) over caller-owned contexts, incremental and one-shot.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct TSHA1Context {
    uint64_t Size;        // message bytes fed so far
    uint8_t Buffer[64];   // pending partial block
    uint32_t LChunk[80];  // message schedule of the block being compressed
    uint32_t BufSize;     // valid bytes in Buffer (0..63)
    uint32_t A, B, C, D, E;
};

void InitializeSHA1(TSHA1Context& Context);
// Whole blocks are compressed straight from Chunk; only a partial block is copied.
void HashSHA1(TSHA1Context& Context, const void* Chunk, uint32_t Size);
// The context is not cleared; initialise it again before reuse.
TMessageDigest160 FinalizeSHA1(TSHA1Context& Context);
TMessageDigest160 HashSHA1(const void* Buffer, uint32_t Size);
TMessageDigest160 HashSHA1(const ByteArray& Buffer);

// Compresses Blocks consecutive 64-byte blocks into the chaining value.
void ProcessBlockSHA1(TSHA1Context& Context, const uint8_t* Block, std::size_t Blocks = 1);

}  // namespace vr
