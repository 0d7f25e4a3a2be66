// MD2 (RFC 1319) over caller-owned contexts, incremental and one-shot.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct TMD2Context {
    uint64_t Size;         // message bytes fed so far
    uint8_t Checksum[16];  // running RFC 1319 checksum
    uint8_t Buffer[16];    // pending partial block
    uint32_t BufSize;      // valid bytes in Buffer (0..15)
    uint8_t State[16];     // first third of the 48-byte state X; the digest at the end
};

void InitializeMD2(TMD2Context& Context);
void HashMD2(TMD2Context& Context, const void* Chunk, int32_t Size);
TMessageDigest128 FinalizeMD2(TMD2Context& Context);
TMessageDigest128 HashMD2(const void* Buffer, uint32_t Size);
TMessageDigest128 HashMD2(const ByteArray& Buffer);

// One 16-byte block into the state and the checksum.
void MD2ProcessBlock(uint8_t (&State)[16], uint8_t (&Checksum)[16], const uint8_t* Block);

}  // namespace vr
