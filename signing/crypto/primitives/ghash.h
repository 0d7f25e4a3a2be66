// GHASH, the universal hash of GCM (NIST SP 800-38D), over whole 16-byte blocks. Three paths: the 4-bit
// table method, portable; carry-less multiplication (PCLMULQDQ) where the processor has it, which
// folds four blocks into one reduction; and the same on 512-bit registers (VPCLMULQDQ), four blocks
// per instruction and sixteen per reduction. The accumulator and the subkey are held as two big-endian
// 64-bit halves (bytes 0-7 and 8-15 of the block), so both paths share the state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

struct TGhashKey {
    uint64_t H0 = 0, H1 = 0;     // the subkey E(K, 0^128)
    uint64_t Table[16][2] = {};  // the portable path: H times every 4-bit value
    // The carry-less paths: H^16..H^1 (entry i is H^(16-i)), each byte-reversed.
    alignas(64) uint8_t Powers[16][16] = {};
    bool Clmul = false;  // the path chosen when the key was set
    bool Wide = false;   // with 512-bit registers
};

// Sets the subkey and what the chosen path needs of it.
void GhashSetKey(TGhashKey& Key, uint64_t H0, uint64_t H1);
// Y = (...((Y ^ X1)·H ^ X2)·H ...)·H over Blocks blocks of Data.
void GhashBlocks(const TGhashKey& Key, uint64_t& Y0, uint64_t& Y1, const uint8_t* Data, std::size_t Blocks);

// Tests and benchmarks: true forces the table path for keys set afterwards, or keeps the carry-less
// path to 128-bit registers; false restores what the CPU offers. "x86-vpclmul512", "x86-pclmul" or
// "portable": the path the next key takes.
bool CpuHasPclmul();
void GHASHForcePortable(bool Force);
void GHASHForceNarrow(bool Force);
const char* GHASHProvider();

}  // namespace vr
