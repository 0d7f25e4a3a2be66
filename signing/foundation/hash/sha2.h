// SHA-224, SHA-256, SHA-384 and SHA-512 (FIPS 180-4), incremental and one-shot.
//
// Digest records hold the digest bytes in output order: their words are stored so that memory shows the
// bytes one after the other (SHA2DigestBytes gives that view). A finalised context is spent; initialise
// it again before reuse. Full blocks are hashed straight from the caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct TSHA256Context {
    int64_t Size;        // bytes fed so far
    uint8_t Buffer[64];  // a partly filled block
    uint32_t BufSize;    // bytes waiting in Buffer
    uint32_t A, B, C, D, E, F, G, H;
};

struct TSHA512Context {
    int64_t Size;
    uint8_t Buffer[128];
    uint32_t BufSize;
    uint64_t A, B, C, D, E, F, G, H;
};

// TMessageDigest256 (eight 32-bit words) comes from bytes.h.
struct TMessageDigest224 {
    uint32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0;
};
struct TMessageDigest384 {
    uint64_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};
struct TMessageDigest512 {
    uint64_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, H = 0;
};
static_assert(sizeof(TMessageDigest224) == 28 && sizeof(TMessageDigest256) == 32);
static_assert(sizeof(TMessageDigest384) == 48 && sizeof(TMessageDigest512) == 64);

// The digest bytes of a record, in output order.
template <class Digest>
const uint8_t* SHA2DigestBytes(const Digest& d) {
    return reinterpret_cast<const uint8_t*>(&d);
}
template <class Digest>
ByteArray SHA2DigestToBytes(const Digest& d) {
    const uint8_t* p = SHA2DigestBytes(d);
    return ByteArray(p, p + sizeof(Digest));
}

void InitializeSHA224(TSHA256Context& Ctx);
void InitializeSHA256(TSHA256Context& Ctx);
void InitializeSHA384(TSHA512Context& Ctx);
void InitializeSHA512(TSHA512Context& Ctx);

// Feeding: complete the waiting block, hash whole blocks from Buffer, keep the rest. Size 0 does nothing.
void HashSHA224(TSHA256Context& Ctx, const void* Buffer, std::size_t Size);
void HashSHA256(TSHA256Context& Ctx, const void* Buffer, std::size_t Size);
void HashSHA384(TSHA512Context& Ctx, const void* Buffer, std::size_t Size);
void HashSHA512(TSHA512Context& Ctx, const void* Buffer, std::size_t Size);

TMessageDigest224 FinalizeSHA224(TSHA256Context& Ctx);
TMessageDigest256 FinalizeSHA256(TSHA256Context& Ctx);
TMessageDigest384 FinalizeSHA384(TSHA512Context& Ctx);
TMessageDigest512 FinalizeSHA512(TSHA512Context& Ctx);

// One-shot digests.
TMessageDigest224 HashSHA224(const void* Buffer, std::size_t Size);
TMessageDigest256 HashSHA256(const void* Buffer, std::size_t Size);
TMessageDigest384 HashSHA384(const void* Buffer, std::size_t Size);
TMessageDigest512 HashSHA512(const void* Buffer, std::size_t Size);
TMessageDigest256 HashSHA256(const ByteArray& Data);

// The first 28 bytes of a SHA-256-sized result.
TMessageDigest224 SHADigest256To224(const TMessageDigest256& Digest256);

// The compression functions on Blocks consecutive blocks of 64 or 128 bytes.
void BlockSHA256(TSHA256Context& Ctx, const uint8_t* Block, std::size_t Blocks = 1);
void BlockSHA512(TSHA512Context& Ctx, const uint8_t* Block, std::size_t Blocks = 1);

// Which SHA-256 block function runs: "x86-sha" (SHA extensions, chosen at run time) or "portable".
const char* SHA256Provider();
// Tests and benchmarks: force the portable block function (true) or go back to the detected one.
void SHA256ForcePortable(bool Force);
// The SHA-512 block function, chosen at run time: "x86-avx512vl" (two blocks' schedules in 256-bit
// registers with AVX-512VL's rotates, BMI1/BMI2 rounds), "x86-avx2" (the same on AVX2 alone) or
// "portable"; the first switch forces the portable one as above, the second keeps to "x86-avx2" where
// the CPU has AVX-512VL too (tests and benchmarks).
const char* SHA512Provider();
void SHA512ForcePortable(bool Force);
void SHA512ForceAvx2(bool Force);

}  // namespace vr
