// GHASH, the universal hash of GCM (NIST SP 800-38D), over whole 16-byte blocks. Two paths: the 4-bit
// table method, portable, and carry-less multiplication (PCLMULQDQ) where the processor has it, which
// folds four blocks into one reduction. The accumulator and the subkey are held as two big-endian
// 64-bit halves (bytes 0-7 and 8-15 of the block), so both paths share the state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

struct TGhashKey {
    uint64_t H0 = 0, H1 = 0;      // the subkey E(K, 0^128)
    uint64_t Table[16][2] = {};   // the portable path: H times every 4-bit value
    alignas(16) uint8_t Powers[4][16] = {};  // the carry-less path: H^1..H^4, byte-reversed
    bool Clmul = false;           // the path chosen when the key was set
};

// Sets the subkey and what the chosen path needs of it.
void GhashSetKey(TGhashKey& Key, uint64_t H0, uint64_t H1);
// Y = (...((Y ^ X1)·H ^ X2)·H ...)·H over Blocks blocks of Data.
void GhashBlocks(const TGhashKey& Key, uint64_t& Y0, uint64_t& Y1, const uint8_t* Data, std::size_t Blocks);

// Tests and benchmarks: true forces the table path for keys set afterwards; false restores what the CPU
// offers. "x86-pclmul" or "portable": the path the next key takes.
bool CpuHasPclmul();
void GHASHForcePortable(bool Force);
const char* GHASHProvider();

}  // namespace vr
