// AES block cipher (FIPS 197) for 128-, 192- and 256-bit keys over caller-owned key schedules.
//
// Word convention: word i of a block or key is bytes 4i..4i+3 read little-endian (row 0 in the low
// byte). Decryption uses the equivalent inverse cipher: expand for encryption, convert once with
// ExpandKeyForDecryptionNNN (not idempotent), then call DecryptNNN.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vr {

using TAESBuffer = uint8_t[16];
using TAESExpandedKey128 = uint32_t[44];
using TAESExpandedKey192 = uint32_t[54];  // words 52 and 53 are written but never read
using TAESExpandedKey256 = uint32_t[64];  // words 60..63 are written but never read

void ExpandKeyForEncryption128(const void* Key, TAESExpandedKey128& ExpandedKey);
void ExpandKeyForEncryption192(const void* Key, TAESExpandedKey192& ExpandedKey);
void ExpandKeyForEncryption256(const void* Key, TAESExpandedKey256& ExpandedKey);
void ExpandKeyForDecryption128(TAESExpandedKey128& ExpandedKey);
void ExpandKeyForDecryption192(TAESExpandedKey192& ExpandedKey);
void ExpandKeyForDecryption256(TAESExpandedKey256& ExpandedKey);

void Encrypt128(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey128& ExpandedKey);
void Encrypt192(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey192& ExpandedKey);
void Encrypt256(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey256& ExpandedKey);
void Decrypt128(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey128& ExpandedKey);
void Decrypt192(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey192& ExpandedKey);
void Decrypt256(uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3, const TAESExpandedKey256& ExpandedKey);

void Encrypt128(const TAESBuffer& InBuffer, const TAESExpandedKey128& ExpandedKey, TAESBuffer& OutBuffer);
void AesBufferToUInts(const TAESBuffer& Buffer, uint32_t& B0, uint32_t& B1, uint32_t& B2, uint32_t& B3);
void UIntsToAesBuffer(uint32_t B0, uint32_t B1, uint32_t B2, uint32_t B3, TAESBuffer& Buffer);

// Whole buffers of Blocks 16-byte blocks under one schedule (Rounds = 10, 12 or 14; RoundKeys the first
// word of an encryption schedule, or of a converted one for the decryption forms). On AES-NI several
// blocks are in flight at once; CBC encryption and CFB stay serial by nature. In and Out may be the same
// buffer (not otherwise overlapping). Vector is the chaining value, Counter the counter block: both are
// read and left as the next block needs them. The counter is the whole 16-byte block taken as one
// number, big-endian or little-endian, wrapping at 2^128.
void AesEncryptECB(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks);
void AesDecryptECB(const uint32_t* RoundKeys, int Rounds, const uint8_t* In, uint8_t* Out, std::size_t Blocks);
void AesEncryptCBC(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                   std::size_t Blocks);
void AesDecryptCBC(const uint32_t* RoundKeys, int Rounds, uint8_t* Vector, const uint8_t* In, uint8_t* Out,
                   std::size_t Blocks);
void AesCTR(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, bool LittleEndian, const uint8_t* In, uint8_t* Out,
            std::size_t Blocks);
// GCM's counter mode: only the last four bytes of Counter count, big-endian, wrapping at 2^32 (inc32);
// the first twelve stay. On VAES with 512-bit registers sixteen blocks and more are in flight.
void AesCTR32(const uint32_t* RoundKeys, int Rounds, uint8_t* Counter, const uint8_t* In, uint8_t* Out,
              std::size_t Blocks);

// Spot checks of the constant tables for the tests.
uint32_t AesTe0(uint8_t x);
uint32_t AesTd0(uint8_t x);

}  // namespace vr
