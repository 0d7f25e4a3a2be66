// Internal: the hardware block functions and the switches that select them (cpu_features.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vr {

extern std::atomic<bool> gSha1UseNi;
extern std::atomic<bool> gAesUseNi;
extern std::atomic<bool> gAesUseVaes;  // only where gAesUseNi is set

// State is A..E; Blocks consecutive 64-byte blocks.
void SHA1BlocksShaNi(uint32_t* State, const uint8_t* Data, std::size_t Blocks);
// Round keys in the portable schedule layout (FIPS 197 byte order in memory); decryption takes the
// equivalent-inverse schedule and reads it from round Nr down to 0.
void AesEncryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds);
void AesDecryptNi(uint32_t* Block, const uint32_t* RoundKeys, int Rounds);
// The whole-buffer forms of aes.h on AES-NI.
void AesEncryptECBNi(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks);
void AesDecryptECBNi(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks);
void AesEncryptCBCNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                     std::size_t Blocks);
void AesDecryptCBCNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                     std::size_t Blocks);
void AesCTRNi(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, bool LittleEndian, const uint8_t* In,
              uint8_t* Out, std::size_t Blocks);
// AesCTR32 of aes.h: on AES-NI, and on VAES with 512-bit registers (aes_vaes.cpp).
void AesCTR32Ni(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                std::size_t Blocks);
void AesCTR32Vaes(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
                  std::size_t Blocks);

}  // namespace vr
