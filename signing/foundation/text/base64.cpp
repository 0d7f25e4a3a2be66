// Base64 coding over caller buffers (RFC 4648, section 4) and hexadecimal text decoding.

#include "signing/foundation/text/base64.h"

#include <cstring>
#include <vector>

namespace vr {

namespace {

// The position of a character is its six-bit value; EncodeGroup indexes this string and
// DecodeTable inverts it, so one order serves both directions.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Markers for bytes that carry no value. They start right above the largest six-bit value, 63, so
// a single comparison with 64 tells data from everything else.
constexpr uint8_t kPad = 64;
constexpr uint8_t kSkip = 65;
constexpr uint8_t kInvalid = 66;

// Maps every possible input byte to its six-bit value or to a marker, so a lookup needs no range
// check.
struct DecodeTable {
    uint8_t value[256];
    DecodeTable() {
        // Everything begins as invalid, then the known bytes overwrite their entries. memset can
        // do this because each entry is a single byte.
        std::memset(value, kInvalid, sizeof(value));
        for (int i = 0; i < 64; ++i)
            value[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
        value[static_cast<uint8_t>('=')] = kPad;
        for (uint8_t c : {0x00, 0x09, 0x0A, 0x0D, 0x20})
            value[c] = kSkip;
    }
};

const DecodeTable kDecode;

// Both sizes matter: B64InitializeEncoding keeps a line size of 1 to 3 in the context but leaves
// EOLSize at 0, and that zero is what turns wrapping off.
bool Wraps(const TSgBase64Context& ctx) { return ctx.LineSize > 0 && ctx.EOLSize > 0; }

// Folds a null buffer and a zero or negative size into capacity 0, so callers compare one number,
// and a step that needs 0 bytes passes even with a null buffer.
int32_t Capacity(const void* output, int32_t outputSize) { return output && outputSize > 0 ? outputSize : 0; }

// Writes the context's line separator at out; returns the position after it.
uint8_t* PutEol(const TSgBase64Context& ctx, uint8_t* out) {
    // The caller must already have counted EOLSize bytes in its capacity check; nothing is checked
    // here.
    std::memcpy(out, ctx.fEOL, static_cast<size_t>(ctx.EOLSize));
    return out + ctx.EOLSize;
}

// Packs count bytes (1 to 3) into 24 bits, high byte first, and cuts them into four six-bit
// indexes. Absent bytes count as zero and their characters become "=". For the single byte 0x4D, v
// is 0x4D0000, the indexes are 19 and 16, and the result is "TQ==".
void EncodeGroup(const uint8_t in[3], int count, uint8_t out[4]) {
    const uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(count > 1 ? in[1] : 0) << 8) | (count > 2 ? in[2] : 0);
    out[0] = static_cast<uint8_t>(kAlphabet[(v >> 18) & 0x3F]);
    out[1] = static_cast<uint8_t>(kAlphabet[(v >> 12) & 0x3F]);
    out[2] = count > 1 ? static_cast<uint8_t>(kAlphabet[(v >> 6) & 0x3F]) : uint8_t('=');
    out[3] = count > 2 ? static_cast<uint8_t>(kAlphabet[v & 0x3F]) : uint8_t('=');
}

}  // namespace

int32_t B64EstimateEncodedSize(const TSgBase64Context& context, int32_t inputSize) {
    if (inputSize <= 0) {
        // Finishing an empty encoding still writes the trailing separator when one is asked for.
        return Wraps(context) && context.TrailingEol ? context.EOLSize : 0;
    }
    // Rounds up to whole groups of three, as the last group is padded to four characters. The sum
    // is done in 64 bits because the text is longer than the input.
    int64_t chars = 4 * ((int64_t(inputSize) + 2) / 3);
    if (Wraps(context)) {
        // One separator for each started line, the last one removed unless a trailing one is
        // wanted. With 49 bytes, lines of 64 and CR LF: 68 characters, 2 lines, 72 bytes, or 70
        // without the trailing separator.
        chars += ((chars + context.LineSize - 1) / context.LineSize) * context.EOLSize;
        if (!context.TrailingEol) chars -= context.EOLSize;
    }
    return static_cast<int32_t>(chars);
}

bool B64InitializeEncoding(TSgBase64Context& context, int32_t lineSize, int32_t separatorKind, bool trailingEol) {
    context.TailBytes = 0;
    context.LineWritten = 0;
    context.EQUCount = 0;
    context.PutFirstEol = false;
    context.LineSize = lineSize;
    context.TrailingEol = trailingEol;
    context.EOLSize = 0;
    std::memset(context.fEOL, 0, sizeof(context.fEOL));
    // By now EOLSize is 0, so this early return leaves a usable context that neither wraps nor
    // writes a trailing separator, even when trailingEol is set.
    if (lineSize < 4) return false;
    switch (separatorKind) {
    case kB64SeparatorCRLF:
        context.fEOL[0] = 0x0D;
        context.fEOL[1] = 0x0A;
        context.EOLSize = 2;
        break;
    case kB64SeparatorCR:
        context.fEOL[0] = 0x0D;
        context.EOLSize = 1;
        break;
    case kB64SeparatorLF:
        context.fEOL[0] = 0x0A;
        context.EOLSize = 1;
        break;
    default: break;
    }
    return true;
}

// Works in two phases: the exact output size is computed from the context and input first, and the
// context changes only once the buffer is known to be large enough. That order is what lets a
// refused call be repeated.
bool B64Encode(TSgBase64Context& context, const void* input, int32_t inputSize, void* output, int32_t& outputSize) {
    if (inputSize <= 0 || !input) {
        // Nothing to encode: not even an owed separator is written, so an empty chunk cannot leave a line
        // end that no character follows.
        outputSize = 0;
        return true;
    }
    // Bytes kept from the previous step count as input, so two kept bytes and one new one make a
    // full group.
    const int64_t total = int64_t(context.TailBytes) + inputSize;
    const int64_t groups = total / 3;
    const int64_t chars = 4 * groups;
    const bool wrap = Wraps(context);
    // True when the output stops exactly at a line end and no byte is left over. The separator is
    // then postponed, since more input may never come. From a fresh context with 64-character
    // lines, 48 bytes give 64 characters and postpone it; 49 bytes write it at once, because the
    // kept byte is sure to produce more characters.
    const bool endsAtLineEnd =
        wrap && groups > 0 && (chars + context.LineWritten) % context.LineSize == 0 && total % 3 == 0;
    int64_t needed = chars;
    if (wrap) {
        // Counts the line ends crossed, including the part of the line already filled by earlier
        // steps.
        needed += ((chars + context.LineWritten) / context.LineSize) * context.EOLSize;
        if (endsAtLineEnd) needed -= context.EOLSize;
    }
    if (context.PutFirstEol) needed += context.EOLSize;
    if (Capacity(output, outputSize) < needed) {
        outputSize = static_cast<int32_t>(needed);
        return false;
    }
    outputSize = static_cast<int32_t>(needed);

    uint8_t* out = static_cast<uint8_t*>(output);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    // An owed separator goes out before any new character, even if this step only stores its input
    // in Tail.
    if (context.PutFirstEol) {
        out = PutEol(context, out);
        context.PutFirstEol = false;
    }
    // Too little for a group: the input is appended behind the kept bytes, and the total of at
    // most 2 fits in Tail.
    if (total <= 2) {
        std::memcpy(context.Tail + context.TailBytes, in, static_cast<size_t>(inputSize));
        context.TailBytes = static_cast<int32_t>(total);
        return true;
    }

    int64_t consumed = 0;  // bytes of `in` taken so far
    int64_t charsLeft = chars;
    for (int64_t g = 0; g < groups; ++g) {
        uint8_t bytes[3];
        for (int k = 0; k < 3; ++k) {
            // Kept bytes come before new input to preserve the byte order. Tail holds at most two,
            // so moving one entry down is enough, and the first group empties it.
            if (context.TailBytes > 0) {
                bytes[k] = context.Tail[0];
                context.Tail[0] = context.Tail[1];
                --context.TailBytes;
            } else {
                bytes[k] = in[consumed++];
            }
        }
        EncodeGroup(bytes, 3, context.OutBuf);
        for (int k = 0; k < 4; ++k) {
            *out++ = context.OutBuf[k];
            --charsLeft;
            // The line is counted by character rather than by group, so a separator can also fall
            // inside a group when the line size is not a multiple of 4.
            if (wrap && ++context.LineWritten == context.LineSize) {
                context.LineWritten = 0;
                if (charsLeft == 0 && endsAtLineEnd) {
                    context.PutFirstEol = true;  // only when more characters follow
                } else {
                    out = PutEol(context, out);
                }
            }
        }
    }
    // What remains is total modulo 3, so 0 to 2 bytes. Tail is empty at this point, so they are
    // stored from its start.
    const int64_t rest = inputSize - consumed;
    std::memcpy(context.Tail, in + consumed, static_cast<size_t>(rest));
    context.TailBytes = static_cast<int32_t>(rest);
    return true;
}

bool B64FinalizeEncoding(TSgBase64Context& context, void* output, int32_t& outputSize) {
    // An owed separator needs no handling of its own here: it is owed only when Tail is empty, and
    // it is either replaced by the trailing one or dropped.
    const bool trailing = context.TrailingEol && context.EOLSize > 0;
    const int32_t needed = (context.TailBytes > 0 ? 4 : 0) + (trailing ? context.EOLSize : 0);
    if (Capacity(output, outputSize) < needed) {
        outputSize = needed;
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(output);
    if (context.TailBytes > 0) {
        // Tail[1] may be a leftover from earlier when only one byte is kept; EncodeGroup ignores
        // it because of the count.
        uint8_t bytes[3] = {context.Tail[0], context.Tail[1], 0};
        EncodeGroup(bytes, context.TailBytes, context.OutBuf);
        std::memcpy(out, context.OutBuf, 4);
        out += 4;
        context.TailBytes = 0;
    }
    if (trailing) PutEol(context, out);
    // Clearing these along with TailBytes lets the same context begin another encoding with the
    // same line settings.
    context.PutFirstEol = false;
    context.LineWritten = 0;
    outputSize = needed;
    return true;
}

bool B64InitializeDecoding(TSgBase64Context& context) { return B64InitializeDecoding(context, false); }

bool B64InitializeDecoding(TSgBase64Context& context, bool liberalMode) {
    // Zero counts are enough to discard old state, since Tail is read only up to TailBytes. The
    // line settings used for encoding are left alone.
    context.TailBytes = 0;
    context.EQUCount = 0;
    context.LiberalMode = liberalMode;
    return true;
}

// Scans the input twice: first to validate and count, then to write. A failure in the first pass
// or a short buffer therefore leaves both the context and the output untouched.
bool B64Decode(TSgBase64Context& context, const void* input, int32_t inputSize, void* output, int32_t& outputSize) {
    if (inputSize <= 0 || !input) {
        outputSize = 0;
        return true;
    }
    const uint8_t* in = static_cast<const uint8_t*>(input);
    // Starts from the values already kept, so that groups split between steps are counted. With 3
    // kept and 6 new characters, count is 9 and 6 bytes are written, leaving 1 value in Tail.
    int64_t count = context.TailBytes;
    int32_t equ = context.EQUCount;
    for (int32_t i = 0; i < inputSize; ++i) {
        const uint8_t v = kDecode.value[in[i]];
        if (v < 64) {
            ++count;
        } else if (v == kPad) {
            if (equ >= 2) {
                outputSize = 0;
                return false;
            }
            ++equ;
        } else if (v == kInvalid && !context.LiberalMode) {
            outputSize = 0;
            return false;
        }
    }
    const int64_t needed = (count / 4) * 3;
    if (Capacity(output, outputSize) < needed) {
        outputSize = static_cast<int32_t>(needed);
        return false;
    }
    // Stored only after the capacity check; otherwise a repeated call would count the same "="
    // twice.
    context.EQUCount = equ;
    outputSize = static_cast<int32_t>(needed);
    uint8_t* out = static_cast<uint8_t*>(output);
    for (int32_t i = 0; i < inputSize; ++i) {
        const uint8_t v = kDecode.value[in[i]];
        // Drops padding and skipped characters alike; the first pass has already rejected what
        // must fail.
        if (v >= 64) continue;
        context.Tail[context.TailBytes++] = v;
        if (context.TailBytes == 4) {
            const uint32_t g = (uint32_t(context.Tail[0]) << 18) | (uint32_t(context.Tail[1]) << 12) |
                               (uint32_t(context.Tail[2]) << 6) | context.Tail[3];
            *out++ = static_cast<uint8_t>(g >> 16);
            *out++ = static_cast<uint8_t>(g >> 8);
            *out++ = static_cast<uint8_t>(g);
            context.TailBytes = 0;
        }
    }
    return true;
}

bool B64FinalizeDecoding(TSgBase64Context& context, void* output, int32_t& outputSize) {
    int32_t needed = 0;
    // Without padding the characters must have ended on a group boundary.
    if (context.EQUCount == 0) {
        outputSize = 0;
        return context.TailBytes == 0;
    }
    // Three values hold 18 bits, enough for two bytes, and two values hold 12 bits, enough for
    // one. "TWE=" leaves 19, 22 and 4, which give 0x4D and 0x61.
    if (context.EQUCount == 1 && context.TailBytes == 3) {
        needed = 2;
    } else if (context.EQUCount == 2 && context.TailBytes == 2) {
        needed = 1;
    } else {
        outputSize = 0;
        return false;
    }
    if (Capacity(output, outputSize) < needed) {
        outputSize = needed;
        return false;
    }
    const uint32_t g = (uint32_t(context.Tail[0]) << 18) | (uint32_t(context.Tail[1]) << 12) |
                       (uint32_t(needed == 2 ? context.Tail[2] : 0) << 6);
    uint8_t* out = static_cast<uint8_t*>(output);
    out[0] = static_cast<uint8_t>(g >> 16);
    if (needed == 2) out[1] = static_cast<uint8_t>(g >> 8);
    context.TailBytes = 0;
    context.EQUCount = 0;
    outputSize = needed;
    return true;
}

bool Base64Encode(const void* input, int32_t inputSize, void* output, int32_t& outputSize, bool wrapLines) {
    TSgBase64Context ctx;
    if (wrapLines) {
        B64InitializeEncoding(ctx, 64, kB64SeparatorCRLF, false);
    } else {
        B64InitializeEncoding(ctx, 0, -1, false);
    }
    // Checking the whole size up front means a short buffer is reported before anything is
    // written.
    const int32_t estimate = B64EstimateEncodedSize(ctx, inputSize);
    const int32_t capacity = Capacity(output, outputSize);
    if (capacity < estimate) {
        outputSize = estimate;
        return false;
    }
    uint8_t* out = static_cast<uint8_t*>(output);
    int32_t written = capacity;
    if (!B64Encode(ctx, input, inputSize, out, written)) {
        outputSize = written;
        return false;
    }
    // B64Encode has replaced written with the bytes used, so the final step gets only the space
    // behind them. For 49 wrapped bytes the two steps write 66 and 4, matching the estimate of 70.
    int32_t last = capacity - written;
    if (!B64FinalizeEncoding(ctx, out ? out + written : nullptr, last)) {
        outputSize = written + last;
        return false;
    }
    outputSize = written + last;
    return true;
}

int32_t Base64Decode(const void* input, int32_t inputSize, void* output, int32_t& outputSize) {
    return Base64Decode(input, inputSize, output, outputSize, false);
}

int32_t Base64Decode(const void* input, int32_t inputSize, void* output, int32_t& outputSize, bool liberalMode) {
    // A null input or negative size is treated as empty, which decodes successfully to 0 bytes.
    if (inputSize < 0 || !input) inputSize = 0;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    int32_t ignored = 0;
    for (int32_t i = 0; i < inputSize; ++i) {
        if (in[i] == 0x0D || in[i] == 0x0A || in[i] == 0x00) ++ignored;
    }
    const int32_t length = inputSize - ignored;
    // Blanks and TABs are counted here although B64Decode skips them, so in strict mode they can
    // make the length wrong.
    if (!liberalMode && length % 4 != 0) {
        outputSize = 0;
        return kBase64WrongLength;
    }
    // Counts three bytes per group, padded or not: "TQ==" asks for 3 bytes of space but yields 1.
    // This upper bound also means that a failure of the two steps below comes from the data, not
    // from the space.
    const int32_t needed = (length / 4) * 3;
    const int32_t capacity = Capacity(output, outputSize);
    if (capacity < needed) {
        outputSize = needed;
        return kBase64BufferTooSmall;
    }
    TSgBase64Context ctx;
    B64InitializeDecoding(ctx, liberalMode);
    uint8_t* out = static_cast<uint8_t*>(output);
    int32_t written = capacity;
    if (!B64Decode(ctx, input, inputSize, out, written)) {
        outputSize = 0;
        return kBase64InvalidData;
    }
    int32_t last = capacity - written;
    if (!B64FinalizeDecoding(ctx, out ? out + written : nullptr, last)) {
        outputSize = 0;
        return kBase64InvalidData;
    }
    outputSize = written + last;
    return kBase64Ok;
}

int32_t Base64UnicodeDecode(const void* input, int32_t inputSize, void* output, int32_t& outputSize) {
    if (inputSize < 0 || inputSize % 2 != 0) return kBase64WrongLength;
    if (!input) inputSize = 0;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const int32_t chars = inputSize / 2;
    int64_t lineEnds = 0;
    // Narrowed copy of the text, one byte per unit, so the byte decoder can be reused.
    std::vector<uint8_t> low(static_cast<size_t>(chars));
    for (int32_t i = 0; i < chars; ++i) {
        const uint16_t unit = static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8));
        if (unit == 0x0D || unit == 0x0A) ++lineEnds;
        low[static_cast<size_t>(i)] = static_cast<uint8_t>(unit & 0xFF);
    }
    // Line ends produce no output and are left out of the estimate. With 8 other characters it is
    // 6, and a buffer of 6 is accepted, while a smaller one is answered with 7.
    const int64_t needed = ((chars - lineEnds) * 3) / 4;
    if (Capacity(output, outputSize) < needed) {
        outputSize = static_cast<int32_t>(needed + 1);
        return kBase64BufferTooSmall;
    }
    return Base64Decode(low.data(), chars, output, outputSize);
}

int32_t GetHexNum(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return 0;
}

ByteArray Base16DecodeString(const String& text) {
    // Rounding down here keeps index 2 * j + 1 inside the text for each j. "4D" gives 16 * 4 + 13
    // = 77.
    ByteArray result(text.size() / 2);
    for (size_t j = 0; j < result.size(); ++j) {
        result[j] = static_cast<uint8_t>(16 * GetHexNum(text[2 * j]) + GetHexNum(text[2 * j + 1]));
    }
    return result;
}

}  // namespace vr
