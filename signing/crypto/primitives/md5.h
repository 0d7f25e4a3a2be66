// MD5 (RFC 1321) over caller-owned contexts, incremental and one-shot.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct TMD5Context {
    uint64_t Size;       // message bytes fed so far
    uint8_t Buffer[64];  // pending partial block
    uint32_t BufSize;    // valid bytes in Buffer (0..63)
    uint32_t A, B, C, D;
};

void InitializeMD5(TMD5Context& Context);
void HashMD5(TMD5Context& Context, const void* Chunk, uint32_t Size);
TMessageDigest128 FinalizeMD5(TMD5Context& Context);
// Without a context record: whole blocks straight from Buffer, only the tail is copied.
TMessageDigest128 HashMD5(const void* Buffer, uint32_t Size);
TMessageDigest128 HashMD5(const ByteArray& Buffer);

// One 64-byte block into the four chaining words.
void InternalMD5(uint32_t (&State)[4], const uint8_t* Block);

}  // namespace vr
