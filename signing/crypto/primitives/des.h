// DES (FIPS 46-3) and the EDE form of triple DES (NIST SP 800-67) over caller-owned key schedules.
//
// Block words: B0 = bytes 0..3 and B1 = bytes 4..7, loaded little-endian as the processor does; the
// routines work in the big-endian bit order of FIPS 46-3 internally. Encrypt with a decryption schedule
// decrypts. Keys are not checked: parity bits are ignored and weak keys are accepted.
#pragma once

#include <cstdint>

namespace vr {

// 16 round subkeys in application order, two pre-split words per round.
using TDESExpandedKey = uint32_t[32];

// Reads key bytes 0..7.
void ExpandKeyForEncryption(const void* Key, TDESExpandedKey& ExpandedKey);
void ExpandKeyForDecryption(const void* Key, TDESExpandedKey& ExpandedKey);
void Encrypt(uint32_t& B0, uint32_t& B1, const TDESExpandedKey& ExpandedKey);
// One IP, three 16-round passes with Key1, Key2, Key3, one FP.
void EncryptEDE(uint32_t& B0, uint32_t& B1, const TDESExpandedKey& Key1, const TDESExpandedKey& Key2,
                const TDESExpandedKey& Key3);

}  // namespace vr
