// UTF-8 / UTF-16 / UTF-32 conversions and the process-wide string converter.

#include "signing/foundation/text/unicode.h"

#include <atomic>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/globals.h"

namespace vr {

namespace {

// Converts text between UTF-16 strings and UTF-8, UTF-16 or UTF-32 bytes, and keeps one converter
// object for the whole process. The conversion routines report a result code and take a lenient
// flag: strict mode stops at the first illegal sequence, lenient mode substitutes or passes it
// through. The converter class wraps these routines in lenient mode and drops their codes. The
// short global functions go through the shared converter, which is created on first use, published
// through an atomic pointer and registered with the global object registry. Creating or replacing
// it happens under the global lock, while ordinary reads take no lock.
constexpr char32_t kReplacementChar = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Trailing bytes announced by a lead byte. 80-BF met as a lead byte count as a single byte.
int TrailingBytes(uint8_t lead) {
    // Five- and six-byte forms are recognised although they cannot encode a legal character, so
    // the decoder consumes such a sequence whole and handles it as one error.
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// The smallest value that needs a sequence with that many trailing bytes; anything less is overlong.
constexpr uint32_t kMinimumValue[6] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Expects a value of at most 0x10FFFF. Surrogates are not refused but get the three-byte form,
// which is how lenient conversion writes unpaired ones: D800 becomes ED A0 80.
void AppendUTF8(ByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<uint8_t>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<uint8_t>(0xC0 | (c >> 6)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else if (c <= 0xFFFF) {
        out.push_back(static_cast<uint8_t>(0xE0 | (c >> 12)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<uint8_t>(0xF0 | (c >> 18)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
    }
}

// Subtracting 0x10000 leaves at most 20 bits, split evenly over the two units; 0x10000 itself
// gives D800 DC00.
void AppendUTF16(String& out, char32_t c) {
    if (c <= 0xFFFF) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// A decoded scalar value (UTF-8 or UTF-32) into UTF-16: false when it is illegal in strict mode.
bool AppendDecodedValue(String& out, uint32_t value, bool lenient) {
    // In lenient mode a value above the Unicode range is replaced, but a surrogate is kept as it
    // is. Unpaired surrogates written by the lenient UTF-8 encoder therefore survive the way back.
    if (value > kMaxCodePoint) {
        if (!lenient) return false;
        out.push_back(static_cast<char16_t>(kReplacementChar));
    } else if (IsSurrogate(value)) {
        if (!lenient) return false;
        out.push_back(static_cast<char16_t>(value));
    } else {
        AppendUTF16(out, value);
    }
    return true;
}

void PrependUTF16Mark(String& text) {
    // Leaves a text that already starts with the mark alone, so it is never doubled.
    if (text.empty() || text[0] != 0xFEFF) text.insert(text.begin(), char16_t(0xFEFF));
}

// Appends to target without clearing it; callers pass an empty string. On an error return, target
// keeps what was decoded before the bad sequence.
int32_t DecodeUTF8(const uint8_t* src, size_t n, String& target, bool lenient) {
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = src[i];
        if (lead < 0x80) {
            target.push_back(lead);
            ++i;
            continue;
        }
        if (lead < 0xC0) {
            // A continuation byte without a lead byte.
            if (!lenient) return sourceIllegal;
            // Lenient mode takes the stray byte's value as a character, so 85 becomes U+0085
            // rather than the replacement character.
            target.push_back(lead);
            ++i;
            continue;
        }
        const int trailing = TrailingBytes(lead);
        int present = 0;
        // Counts the continuation bytes really present and stops at the end of the input or at the
        // first byte of another kind. The test below tells these two cases apart.
        while (present < trailing && i + 1 + present < n && IsContinuation(src[i + 1 + present]))
            ++present;
        if (present < trailing) {
            // Truncated input is reported in lenient mode too, without a replacement character for
            // the incomplete sequence.
            if (i + 1 + present >= n) return sourceExhausted;  // cut short by the end of the input
            // A byte that should continue the sequence does not: the bytes so far are one bad sequence and
            // decoding resumes at the offending byte, which may start a good one.
            if (!lenient) return sourceIllegal;
            target.push_back(static_cast<char16_t>(kReplacementChar));
            // Skips the lead and the continuation bytes that did match. E2 82 41 therefore gives
            // one replacement character followed by "A".
            i += 1 + present;
            continue;
        }
        // The shift keeps just the payload bits of the lead byte: 0x1F for one trailing byte, 0x0F
        // for two, 0x07 for three. E2 82 AC starts with 2, grows to 0x82 and ends as 0x20AC.
        uint32_t value = lead & (0xFFu >> (trailing + 2));
        for (int k = 1; k <= trailing; ++k)
            value = (value << 6) | (src[i + k] & 0x3Fu);
        // Advances before the checks below, so that their continue statements resume after this
        // sequence instead of looping on it.
        i += 1 + trailing;
        // C1 81 decodes to 0x41, which is below the 0x80 a two-byte form must reach, so it is not
        // accepted as "A".
        if (value < kMinimumValue[trailing]) {
            // Overlong: taking it would let different bytes stand for the same character.
            if (!lenient) return sourceIllegal;
            target.push_back(static_cast<char16_t>(kReplacementChar));
            continue;
        }
        if (!AppendDecodedValue(target, value, lenient)) return sourceIllegal;
    }
    return conversionOK;
}

// Points to the shared converter, or is null before first use and after its destruction. The
// pointer does not own the object; the global registry holds it for release at unload.
std::atomic<TVrStringConverter*> gGlobalConverter{nullptr};

}  // namespace

// ----- converters ------------------------------------------------------------------------------------

void TVrStringConverter::SetDefCharset(const String& /*charset*/) {
    // The base-class bodies only throw, so a converter class that leaves one of them without an
    // override fails loudly instead of returning empty text.
    throw EVrUnicodeError(String(kUnicodeNotInitialized));
}
ByteArray TVrStringConverter::StrToUtf8(const String& /*source*/) {
    throw EVrUnicodeError(String(kUnicodeNotInitialized));
}
String TVrStringConverter::Utf8ToStr(const ByteArray& /*source*/) {
    throw EVrUnicodeError(String(kUnicodeNotInitialized));
}
ByteArray TVrStringConverter::StrToWideStr(const String& /*source*/) {
    throw EVrUnicodeError(String(kUnicodeNotInitialized));
}
String TVrStringConverter::WideStrToStr(const ByteArray& /*source*/) {
    throw EVrUnicodeError(String(kUnicodeNotInitialized));
}

TVrUnicodeConverter::TVrUnicodeConverter() { FDefCharset = u"iso-8859-1"; }
TVrUnicodeConverter::~TVrUnicodeConverter() {
    // The registry frees the process-wide converter when the library unloads; a late caller then gets a
    // new one instead of a dangling pointer.
    TVrStringConverter* self = this;
    // Clears the global pointer only if it still refers to this object. Destroying a separately
    // created converter leaves the shared one in place.
    gGlobalConverter.compare_exchange_strong(self, nullptr);
}

void TVrUnicodeConverter::SetDefCharset(const String& charset) { FDefCharset = charset; }

// In lenient mode the UTF-16 conversion cannot fail, so ignoring the result code loses nothing.
// Unpaired surrogates come out as three bytes each.
ByteArray TVrUnicodeConverter::StrToUtf8(const String& source) {
    ByteArray result;
    ConvertUTF16toUTF8(source, result, true, false);
    return result;
}

// The result code is dropped: input that ends in the middle of a sequence yields the text decoded
// up to that point, without an error.
String TVrUnicodeConverter::Utf8ToStr(const ByteArray& source) {
    String result;
    ConvertUTF8toUTF16(source, result, true, false);
    return result;
}

// Writes the low byte first whatever the byte order of the machine, so 0x20AC becomes AC 20.
// Surrogates are copied unit by unit without checking.
ByteArray TVrUnicodeConverter::StrToWideStr(const String& source) {
    ByteArray result;
    result.reserve(source.size() * 2);
    for (char16_t u : source) {
        result.push_back(static_cast<uint8_t>(u & 0xFF));
        result.push_back(static_cast<uint8_t>(u >> 8));
    }
    return result;
}

String TVrUnicodeConverter::WideStrToStr(const ByteArray& source) {
    String result;
    result.reserve(source.size() / 2);
    // The bound demands a complete pair, so an odd last byte is ignored.
    for (size_t i = 0; i + 1 < source.size(); i += 2) {
        result.push_back(static_cast<char16_t>(source[i] | (source[i + 1] << 8)));
    }
    return result;
}

// Hands ownership to the caller; the object is neither registered nor made the shared converter
// here.
TVrStringConverter* CreateUnicodeStringConverter() { return new TVrUnicodeConverter(); }

// Replaces the shared converter even if one exists. The old object is deleted, so a pointer
// obtained earlier from GetGlobalStringConverter must no longer be used after this call.
void CreateGlobalStringConverter() {
    GlobalLockGuard guard;
    TVrStringConverter* old = gGlobalConverter.load();
    if (old) {
        // Unregistering comes before the delete so that the registry does not keep a pointer to a
        // freed object and release it again.
        UnregisterGlobalObject(old);
        gGlobalConverter.store(nullptr);
        delete old;
    }
    TVrStringConverter* created = CreateUnicodeStringConverter();
    RegisterGlobalObject(created);
    gGlobalConverter.store(created);
}

TVrStringConverter* GetGlobalStringConverter() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees a fully constructed converter. This path avoids the lock once the object exists.
    TVrStringConverter* current = gGlobalConverter.load(std::memory_order_acquire);
    if (current) return current;
    GlobalLockGuard guard;
    // Looks again under the lock, because another thread may have created the converter between
    // the first load and acquiring it. Without this a second one would be made and registered.
    current = gGlobalConverter.load();
    if (!current) {
        current = CreateUnicodeStringConverter();
        RegisterGlobalObject(current);
        gGlobalConverter.store(current, std::memory_order_release);
    }
    return current;
}

ByteArray StrToUTF8(const String& source) { return GetGlobalStringConverter()->StrToUtf8(source); }
String UTF8ToStr(const ByteArray& source) { return GetGlobalStringConverter()->Utf8ToStr(source); }
ByteArray StrToWideStr(const String& source) { return GetGlobalStringConverter()->StrToWideStr(source); }
String WideStrToStr(const ByteArray& source) { return GetGlobalStringConverter()->WideStrToStr(source); }

// ----- conversion routines ---------------------------------------------------------------------------

String UTF8ToWideStr(const ByteArray& source) {
    String result;
    if (!source.empty()) ConvertUTF8toUTF16(source, result, true, false);
    return result;
}

String UTF8ToWideStr(const void* buffer, int32_t length) {
    String result;
    // A null buffer or a length of 0 or less gives an empty text. The decoder is called directly,
    // without the shared converter, and its result code is not reported.
    if (buffer && length > 0)
        DecodeUTF8(static_cast<const uint8_t*>(buffer), static_cast<size_t>(length), result, true);
    return result;
}

ByteArray WideStrToUTF8(const String& source) { return ConvertToUTF8String(source); }

ByteArray ConvertToUTF8String(const String& source) {
    ByteArray result;
    // Converts strictly, so an illegal surrogate is noticed. The partly built UTF-8 is then
    // discarded and the whole source goes through BytesOfString instead of returning a truncated
    // text.
    if (ConvertUTF16toUTF8(source, result, false, false) == sourceIllegal) result = BytesOfString(source);
    return result;
}

int32_t ConvertUTF16toUTF8(const String& source, ByteArray& target, bool lenient, bool byteOrderMark) {
    target.clear();
    // Three bytes per unit is the worst case, since a surrogate pair needs four bytes for two
    // units.
    target.reserve(source.size() * 3);
    int32_t result = conversionOK;
    const size_t n = source.size();
    for (size_t i = 0; i < n; ++i) {
        char32_t c = source[i];
        if (IsHighSurrogate(c)) {
            if (i + 1 < n) {
                const char32_t next = source[i + 1];
                if (IsLowSurrogate(next)) {
                    // Each half contributes ten bits: D83D DE00 gives 0xF400 + 0x200 + 0x10000 =
                    // 0x1F600. The increment then skips the second half.
                    c = ((c - 0xD800) << 10) + (next - 0xDC00) + 0x10000;
                    ++i;
                } else if (!lenient) {
                    result = sourceIllegal;
                    break;
                }
            }
            // A high surrogate that ends the text is written as its own value in both modes.
        } else if (IsLowSurrogate(c) && !lenient) {
            result = sourceIllegal;
            break;
        }
        AppendUTF8(target, c);
    }
    // Runs after a strict failure as well, so the converted prefix also gets its mark. A source
    // starting with U+FEFF already produced these three bytes and is not given a second mark.
    if (byteOrderMark) {
        static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
        if (!(target.size() >= 3 && target[0] == kMark[0] && target[1] == kMark[1] && target[2] == kMark[2])) {
            target.insert(target.begin(), kMark, kMark + 3);
        }
    }
    return result;
}

int32_t ConvertUTF8toUTF16(const ByteArray& source, String& target, bool lenient, bool byteOrderMark) {
    target.clear();
    // Each decoded sequence yields no more units than it has bytes, so this reservation is enough
    // for the decoded text.
    target.reserve(source.size());
    const int32_t result = DecodeUTF8(source.data(), source.size(), target, lenient);
    if (byteOrderMark) PrependUTF16Mark(target);
    return result;
}

int32_t ConvertUTF32toUTF16(const void* buffer, int32_t size, String& target, bool lenient, bool byteOrderMark) {
    target.clear();
    // size counts bytes, not characters, and must be a multiple of 4. A size of 0 is valid even
    // with a null buffer and converts to an empty text.
    if (size < 0 || size % 4 != 0) return sourceExhausted;
    if (size > 0 && !buffer) return sourceExhausted;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int32_t result = conversionOK;
    for (int32_t i = 0; i < size; i += 4) {
        // Assembles the value from single bytes, lowest first, so neither the alignment of the
        // buffer nor the machine's byte order matters. A leading mark in the input is decoded like
        // other characters.
        const uint32_t value =
            uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8) | (uint32_t(p[i + 2]) << 16) | (uint32_t(p[i + 3]) << 24);
        if (!AppendDecodedValue(target, value, lenient)) {
            result = sourceIllegal;
            break;
        }
    }
    if (byteOrderMark) PrependUTF16Mark(target);
    return result;
}

void ConvertFromUTF32String(const ByteArray& source, bool checkByteOrderMark, String& target) {
    const bool hasMark =
        source.size() >= 4 && source[0] == 0xFF && source[1] == 0xFE && source[2] == 0 && source[3] == 0;
    // When the mark is asked for but absent, the bytes are not treated as UTF-32 at all. With
    // checkByteOrderMark off they are decoded whether or not a mark is present.
    if (checkByteOrderMark && !hasMark) {
        target = StringOfBytes(source);
        return;
    }
    target.clear();
    const int32_t code = ConvertUTF32toUTF16(source.data(), static_cast<int32_t>(source.size()), target, false, false);
    // The two failures end differently: an illegal value falls back to the raw bytes as text,
    // while a length that is not a multiple of 4 gives an empty text.
    if (code == sourceIllegal) {
        target = StringOfBytes(source);
    } else if (code != conversionOK) {
        target.clear();
    } else if (target.size() > 1 && target[0] == 0xFEFF) {
        target.erase(0, 1);
    }
}

// Tests only whether length covers the sequence announced by the first byte: E2 needs 3, so a
// length of 2 gives false. The bytes after the first are not read.
bool isLegalUTF8(const void* buffer, int32_t length) {
    if (!buffer || length <= 0) return false;
    return length >= TrailingBytes(*static_cast<const uint8_t*>(buffer)) + 1;
}

ByteArray UnicodeChangeEndianness(const ByteArray& source) {
    ByteArray result(source);
    // Swaps whole pairs only; with an odd count the last byte keeps its place, so FF FE 41 becomes
    // FE FF 41.
    for (size_t i = 0; i + 1 < result.size(); i += 2)
        std::swap(result[i], result[i + 1]);
    return result;
}

}  // namespace vr
