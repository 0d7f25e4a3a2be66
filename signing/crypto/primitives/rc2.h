// RC2 (RFC 2268) block cipher and the DER form of the RC2-CBC parameters.
//
// The effective key length is always 8 x the key length: RC2 with b effective bits is RC2 with a key
// of b/8 bytes. Block words: B0 = bytes 0..3, B1 = bytes 4..7, little-endian.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

// K[0..63]; in memory the byte array L[0..127] of RFC 2268.
using TRC2ExpandedKey = uint16_t[64];

// Key of 1..128 bytes, else EVrEncryptionError "Invalid key size [%d bits]".
void ExpandKey(const ByteArray& Key, TRC2ExpandedKey& ExpandedKey);
void Encrypt(uint32_t& B0, uint32_t& B1, const TRC2ExpandedKey& ExpandedKey);
void Decrypt(uint32_t& B0, uint32_t& B1, const TRC2ExpandedKey& ExpandedKey);

// RC2-CBC parameters (RFC 2268 section 6): SEQUENCE { version INTEGER OPTIONAL, iv OCTET STRING }.
// False for malformed input; KeyBits may be written even when the IV is then missing.
bool ParseASN1Params(const ByteArray& Params, ByteArray& IV, int32_t& KeyBits);
void WriteASN1Params(const ByteArray& IV, int32_t KeyBits, ByteArray& Params);

}  // namespace vr
