// Base64 (RFC 4648 standard alphabet, "=" padding) over caller-supplied buffers, in one call or as a
// stream of calls over a context, and hexadecimal text to bytes.
//
// No routine allocates its output. On entry an output-size parameter holds the capacity of the output
// buffer; a null buffer counts as capacity 0. A call that reports a too-small buffer (False, or result
// kBase64BufferTooSmall) stores the needed size, consumes nothing and may be repeated with a larger
// buffer. A streaming step that needs no output space (input kept for the next step) succeeds and
// consumes its input even with a null buffer: check the answer before feeding the same input again.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

// State of a streaming encoder or decoder; the caller owns it.
struct TSgBase64Context {
    uint8_t Tail[4] = {};      // encoding: up to 2 bytes not yet encoded; decoding: up to 3 six-bit values
    int32_t TailBytes = 0;     // entries used in Tail
    int32_t LineWritten = 0;   // characters on the current output line
    int32_t LineSize = 0;      // characters per line; lines are wrapped only when it is 4 or more
    bool TrailingEol = false;  // write a separator after the last character
    bool PutFirstEol = false;  // a separator is owed and is written first by the next step
    bool LiberalMode = false;  // decoding skips characters outside the alphabet instead of failing
    uint8_t fEOL[5] = {};      // the line separator
    int32_t EOLSize = 0;       // its length (0 = none)
    uint8_t OutBuf[4] = {};    // scratch for one encoded group
    int32_t EQUCount = 0;      // "=" seen while decoding
};

// Line separator kinds.
inline constexpr int32_t kB64SeparatorCRLF = 0;
inline constexpr int32_t kB64SeparatorCR = 1;
inline constexpr int32_t kB64SeparatorLF = 2;

// Result codes of the one-call decoders.
inline constexpr int32_t kBase64Ok = 0;
inline constexpr int32_t kBase64InvalidData = 1;
inline constexpr int32_t kBase64WrongLength = 2;
inline constexpr int32_t kBase64BufferTooSmall = 3;

// Size of the complete encoding of inputSize bytes with the context's line settings, for a fresh context.
int32_t B64EstimateEncodedSize(const TSgBase64Context& context, int32_t inputSize);

// Resets the context for encoding. A line size below 4 means no wrapping: no separator is stored and the
// answer is False. Otherwise the separator of the kind is stored (any kind but 0-2 gives none) and the
// answer is True.
bool B64InitializeEncoding(TSgBase64Context& context, int32_t lineSize, int32_t separatorKind, bool trailingEol);
// One encoding step; keeps up to two bytes for the next step.
bool B64Encode(TSgBase64Context& context, const void* input, int32_t inputSize, void* output, int32_t& outputSize);
// The padded last group and the trailing separator.
bool B64FinalizeEncoding(TSgBase64Context& context, void* output, int32_t& outputSize);

// Resets the context for strict decoding; always True.
bool B64InitializeDecoding(TSgBase64Context& context);
bool B64InitializeDecoding(TSgBase64Context& context, bool liberalMode);
// One decoding step. Blanks, TAB, CR, LF and NUL are skipped; a character outside the alphabet fails the
// step unless in liberal mode (then it is skipped); a third "=" fails.
bool B64Decode(TSgBase64Context& context, const void* input, int32_t inputSize, void* output, int32_t& outputSize);
// The last one or two bytes of a padded group; fails when the characters left do not match the "=" seen.
bool B64FinalizeDecoding(TSgBase64Context& context, void* output, int32_t& outputSize);

// One-call encoding; wrapped output is lines of 64 characters separated by CR LF, none after the last.
bool Base64Encode(const void* input, int32_t inputSize, void* output, int32_t& outputSize, bool wrapLines);
// One-call decoding. CR, LF and NUL are ignored (and not counted); strict mode also requires the
// remaining length to be a multiple of 4. Results: kBase64Ok (outputSize = bytes written),
// kBase64InvalidData and kBase64WrongLength (outputSize 0), kBase64BufferTooSmall (outputSize = needed).
int32_t Base64Decode(const void* input, int32_t inputSize, void* output, int32_t& outputSize);
int32_t Base64Decode(const void* input, int32_t inputSize, void* output, int32_t& outputSize, bool liberalMode);
// Strict decoding of base64 held as UTF-16 text (inputSize in bytes): the low byte of every unit is
// decoded. An odd byte count gives kBase64WrongLength with outputSize untouched.
int32_t Base64UnicodeDecode(const void* input, int32_t inputSize, void* output, int32_t& outputSize);

// "0"-"9", "a"-"f", "A"-"F" give 0 to 15; any other character gives 0.
int32_t GetHexNum(char16_t c);
// (length div 2) bytes, two digits each, high digit first; a last unpaired digit is ignored and a
// character that is not a digit counts as 0.
ByteArray Base16DecodeString(const String& text);

}  // namespace vr
