/*
 * Converts between big-endian byte buffers and big integers whose 32-bit words are stored least
 * significant first, so both directions reverse words as well as bytes. Loading checks its
 * arguments before touching the target, then fills the whole digit array and sets length and sign.
 * Writing takes size as the capacity on entry and returns the bytes written through it, either as
 * full words or in the shortest form.
 */
#include "signing/foundation/bigint/lint_buffers.h"

#include <cstring>

#include "signing/foundation/core/errors.h"

namespace vr {

namespace {

int32_t BitLength(uint32_t v) {
    int32_t n = 0;
    while (v != 0) {
        ++n;
        v >>= 1;
    }
    return n;
}

void CheckTarget(PLInt A) {
    if (!A) {
        throw EVozavaRavazudeError(kBufferCannotBeEmpty);
    }
}

// Bytes of the shortest big-endian form.
int32_t TruncatedLength(PLInt A) {
    int32_t top = A->Length;
    while (top > 0 && A->Digits[top - 1] == 0) {
        --top;
    }
    if (top == 0) {
        return 0;
    }
    // Full words below the top one count 4 bytes each, and the top word's bits are rounded up to
    // bytes: a single word 0x00012345 has 17 bits, so 3 bytes.
    return (top - 1) * 4 + (BitLength(A->Digits[top - 1]) + 7) / 8;
}

}  // namespace

void PointerToLInt(PLInt& A, const void* buffer, int32_t size) {
    if (size < 0 || size > kLIntMaxBufferBytes || (!buffer && size > 0)) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    CheckTarget(A);
    const auto* p = static_cast<const uint8_t*>(buffer);
    int32_t count = size / 4;
    for (int32_t k = 0; k < count; ++k) {
        // Words are taken from the end of the buffer, so an odd-sized head is left over: with size
        // 6, word 0 starts at byte 2 and bytes 0 and 1 remain.
        const uint8_t* w = p + size - 4 * (k + 1);
        A->Digits[k] = (uint32_t(w[0]) << 24) | (uint32_t(w[1]) << 16) | (uint32_t(w[2]) << 8) | w[3];
    }
    const int32_t rest = size % 4;
    if (rest > 0) {
        uint32_t d = 0;
        for (int32_t i = 0; i < rest; ++i) {
            d |= uint32_t(p[rest - 1 - i]) << (8 * i);
        }
        A->Digits[count++] = d;
    }
    // Clears what a longer earlier value left above the new one.
    for (int32_t k = count; k < kLIntMaxWords; ++k) {
        A->Digits[k] = 0;
    }
    // Stops at one word, so a non-empty buffer of zeros gives Length 1, not 0.
    while (count > 1 && A->Digits[count - 1] == 0) {
        --count;
    }
    A->Length = count;
    A->Sign = true;
}

void PointerToLIntP(PLInt& A, const void* buffer, int32_t size) {
    if (!buffer) {
        throw EVozavaRavazudeError(kBufferCannotBeEmpty);
    }
    // Computed in 64 bits because size + 3 could overflow near the top of int32_t.
    const int64_t padded = size < 0 ? int64_t(kLIntMaxBufferBytes) + 1 : (int64_t(size) + 3) / 4 * 4;
    if (padded > kLIntMaxBufferBytes) {
        throw EVrMathException(kMathNumberTooLarge);
    }
    // Left padding with zero bytes does not change the value.
    PointerToLInt(A, buffer, size);
}

void LIntToPointer(PLInt A, void* buffer, int32_t& size) {
    if (!buffer) {
        throw EVozavaRavazudeError(kBufferCannotBeEmpty);
    }
    CheckTarget(A);
    const int32_t length = A->Length < 0 ? 0 : A->Length;
    const int64_t needed = int64_t(length) * 4;
    if (size < needed) {
        throw EVrMathException(kMathOutputBufferTooSmall);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t k = 0; k < length; ++k) {
        const uint32_t d = A->Digits[length - 1 - k];
        out[4 * k] = uint8_t(d >> 24);
        out[4 * k + 1] = uint8_t(d >> 16);
        out[4 * k + 2] = uint8_t(d >> 8);
        out[4 * k + 3] = uint8_t(d);
    }
    size = static_cast<int32_t>(needed);
}

void LIntToPointerP(PLInt A, void* buffer, int32_t& size) { LIntToPointer(A, buffer, size); }

void LIntToPointerTrunc(PLInt A, void* buffer, int32_t& size) {
    CheckTarget(A);
    const int32_t needed = TruncatedLength(A);
    // Zero returns before both checks below, so it needs neither capacity nor a buffer.
    if (needed == 0) {
        size = 0;
        return;
    }
    if (size < needed) {
        throw EVrMathException(kMathOutputBufferTooSmall);
    }
    if (!buffer) {
        throw EVozavaRavazudeError(kBufferCannotBeEmpty);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < needed; ++i) {
        const int32_t bit = 8 * (needed - 1 - i);  // position of this byte's lowest bit
        out[i] = uint8_t(A->Digits[bit / 32] >> (bit % 32));
    }
    size = needed;
}

int32_t BufferBitCount(const void* buffer, int32_t size) {
    if (size <= 0) {
        return 0;
    }
    if (!buffer) {
        throw EVozavaRavazudeError(kBufferCannotBeEmpty);
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    int32_t i = 0;
    // Stops at the last byte so that p[i] stays readable for an all-zero buffer, which then gives
    // 0. For 00 01 FF, i ends at 1 and the result is 8 + 1 = 9.
    while (i < size - 1 && p[i] == 0) {
        ++i;
    }
    return 8 * (size - 1 - i) + BitLength(p[i]);
}

}  // namespace vr
