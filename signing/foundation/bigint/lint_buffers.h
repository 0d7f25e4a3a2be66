// Multi-precision integers to and from big-endian byte buffers.
#pragma once

#include <cstdint>

#include "signing/foundation/bigint/lint.h"

namespace vr {

// The largest buffer a TLInt can hold: 768 words of 4 bytes.
inline constexpr int32_t kLIntMaxBufferBytes = kLIntMaxWords * 4;

// Loads the big-endian number in the buffer (sign non-negative, leading zero words dropped; an empty
// buffer gives Length 0). A size above 3072 bytes (a negative size counts as above), or a null buffer
// with a positive size, raises EVrMathException(kMathNumberTooLarge).
void PointerToLInt(PLInt& A, const void* buffer, int32_t size);
// A null buffer raises EVozavaRavazudeError(kBufferCannotBeEmpty); the size padded on the left to a
// multiple of 4 must not exceed 3072 bytes (kMathNumberTooLarge); then as PointerToLInt.
void PointerToLIntP(PLInt& A, const void* buffer, int32_t size);
// Writes every word in use big-endian, most significant first, 4 bytes each (leading zero bytes kept)
// and sets size to 4 x Length. A null output raises kBufferCannotBeEmpty; a size below 4 x Length raises
// EVrMathException(kMathOutputBufferTooSmall).
void LIntToPointer(PLInt A, void* buffer, int32_t& size);
void LIntToPointerP(PLInt A, void* buffer, int32_t& size);
// The shortest big-endian form (no leading zero bytes); zero writes nothing and sets size 0. A size
// below the needed length raises kMathOutputBufferTooSmall.
void LIntToPointerTrunc(PLInt A, void* buffer, int32_t& size);
// Significant bits of the big-endian number in the buffer; size <= 0 gives 0; a null buffer raises
// kBufferCannotBeEmpty.
int32_t BufferBitCount(const void* buffer, int32_t size);

}  // namespace vr
