// DSA-style signature blobs: a DER SEQUENCE of two INTEGERs, r then s.
#pragma once

#include <cstdint>

namespace vr {

// Encodes (r, s). When outSize is below rSize + sSize + 16 (an upper bound), sets it to that and answers
// False, so a caller can ask with size 0 first; otherwise writes the SEQUENCE, sets outSize to the bytes
// written and answers True. r and s are big-endian magnitudes; each INTEGER is written in its minimal
// non-negative form (leading zero bytes dropped, one 0x00 added when the top bit is set), so that
// fixed-width values with a high first byte still encode positive numbers.
bool EncodeDSASignature(const void* r, int32_t rSize, const void* s, int32_t sSize, void* out, int32_t& outSize);

// Splits a blob that is exactly one constructed SEQUENCE holding exactly two primitive INTEGERs.
// When both outputs are large enough, copies both contents (as encoded), sets both sizes and answers
// True. When the structure is right but an output is missing or too small, sets both sizes to the
// content lengths and answers False. Any other input answers False with the sizes unchanged.
bool DecodeDSASignature(const void* blob, int32_t blobSize, void* r, int32_t& rSize, void* s, int32_t& sSize);

}  // namespace vr
