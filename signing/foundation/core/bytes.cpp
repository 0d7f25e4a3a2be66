/*
 * Converts byte arrays to and from text, hexadecimal, integers of either byte order and message
 * digests, and slices, joins, trims, compares and wipes them. Integer access at a position goes
 * through ReadAt and WriteAt, which raise an index error unless the whole value fits. Slices go
 * through ClipRange, which shortens a count that runs past the end instead of raising. The
 * functions share no mutable state; results are new arrays or are written into the caller's
 * buffer.
 */
#include "signing/foundation/core/bytes.h"

#include <algorithm>
#include <cstring>

#include "signing/foundation/core/errors.h"

namespace vr {

namespace {

// The noreturn mark lets callers continue after the check without a dummy return.
[[noreturn]] void RaiseIndex() { throw EVozavaRavazudeError(kArrayIndexOutOfBounds); }
[[noreturn]] void RaiseLength() { throw EVozavaRavazudeError(kArrayLengthOutOfBounds); }
[[noreturn]] void RaiseEmptyBuffer() { throw EVozavaRavazudeError(kBufferCannotBeEmpty); }

// Signed 64-bit, so comparing with a negative int32_t position does not turn it into a huge
// unsigned value.
int64_t Len(const ByteArray& a) { return static_cast<int64_t>(a.size()); }

// Bytes [start, start+count) of a, with count clipped to what remains; the caller checked start >= 0.
std::pair<size_t, size_t> ClipRange(const ByteArray& a, int32_t start, int32_t count) {
    // For 10 bytes, start 7 and count 5 give (7, 3). A start at or past the end gives (0, 0), so
    // callers can still form a.begin() + from.
    const int64_t len = Len(a);
    if (start >= len || count <= 0) {
        return {0, 0};
    }
    const int64_t n = std::min<int64_t>(count, len - start);
    return {static_cast<size_t>(start), static_cast<size_t>(n)};
}

// True when [pos, pos+width) lies inside a.
bool InRange(const ByteArray& a, int32_t pos, int32_t width) {
    // Widened before the addition, so a position near the int32_t maximum cannot overflow.
    return pos >= 0 && static_cast<int64_t>(pos) + width <= Len(a);
}

// Stores the low width bytes of v, highest first, and drops the rest: 0x0102 with width 2 gives 01
// 02.
void PutBE(uint64_t v, uint8_t* p, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}
// The same with the lowest byte first: 0x0102 gives 02 01.
void PutLE(uint64_t v, uint8_t* p, int width) {
    for (int i = 0; i < width; ++i) {
        p[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}
// Each step moves the value up one byte: 01 02 gives 0x01, then 0x0102.
uint64_t ReadBE(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}
uint64_t ReadLE(const uint8_t* p, int width) {
    uint64_t v = 0;
    // Runs from the last byte down, because that one is the most significant.
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}
ByteArray BE(uint64_t v, int width) {
    ByteArray a(width);
    PutBE(v, a.data(), width);
    return a;
}
ByteArray LE(uint64_t v, int width) {
    ByteArray a(width);
    PutLE(v, a.data(), width);
    return a;
}

// The range is checked before the first byte is written, so a failure leaves the array unchanged.
// The array is not enlarged.
void WriteAt(ByteArray& a, int32_t pos, uint64_t v, int width, bool bigEndian) {
    if (!InRange(a, pos, width)) {
        RaiseIndex();
    }
    if (bigEndian) {
        PutBE(v, a.data() + pos, width);
    } else {
        PutLE(v, a.data() + pos, width);
    }
}
uint64_t ReadAt(const ByteArray& a, int32_t pos, int width, bool bigEndian) {
    if (!InRange(a, pos, width)) {
        RaiseIndex();
    }
    return bigEndian ? ReadBE(a.data() + pos, width) : ReadLE(a.data() + pos, width);
}

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

String HexOf(const uint8_t* p, size_t n) {
    String s(n * 2, u'0');
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0x3F gives "3F".
        s[2 * i] = kHexDigits[p[i] >> 4];
        s[2 * i + 1] = kHexDigits[p[i] & 0x0F];
    }
    return s;
}

// Accepts both letter cases; -1 marks anything else and lets StringToBinary check its input.
int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

void WipeThenClear(ByteArray& a) {
    if (!a.empty()) {
        // volatile writes so the wipe is not optimised away before the release
        volatile uint8_t* p = a.data();
        for (size_t i = 0; i < a.size(); ++i) {
            p[i] = 0;
        }
    }
    // Swapping with an empty array releases the storage; clear() would keep the capacity.
    ByteArray().swap(a);
}

}  // namespace

// ----- text and bytes --------------------------------------------------------------------------------

String StringOfBytes(const ByteArray& a) { return String(a.begin(), a.end()); }

// Each byte becomes one character, U+0000 to U+00FF, without decoding. A negative start raises;
// one past the end gives an empty string.
String StringOfBytes(const ByteArray& a, int32_t start, int32_t count) {
    if (start < 0) {
        RaiseIndex();
    }
    const auto [from, n] = ClipRange(a, start, count);
    return String(a.begin() + from, a.begin() + from + n);
}

ByteArray BytesOfString(const String& s) {
    ByteArray a(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // Keeps the low byte only: U+0141 becomes 0x41. Text up to U+00FF survives the way back
        // through StringOfBytes.
        a[i] = static_cast<uint8_t>(s[i]);
    }
    return a;
}

AnsiString AnsiStringOfBytes(const ByteArray& a) { return AnsiString(a.begin(), a.end()); }

ByteArray BytesOfAnsiString(const AnsiString& s) { return ByteArray(s.begin(), s.end()); }

ByteArray CreateByteArrayConst(const AnsiString& s) { return BytesOfAnsiString(s); }

String WideStringOf(const ByteArray& a) {
    // Two bytes make one UTF-16 unit, so an odd length has no reading and gives an empty string.
    if (a.size() % 2 != 0) {
        return String();
    }
    String s(a.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) {
        // Low byte first: 41 00 gives "A". WideBytesOf is the inverse.
        s[i] = static_cast<char16_t>(a[2 * i] | (a[2 * i + 1] << 8));
    }
    return s;
}

ByteArray WideBytesOf(const String& s) {
    ByteArray a(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        a[2 * i] = static_cast<uint8_t>(s[i]);
        a[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
    return a;
}

String BinaryToString(const ByteArray& a) { return HexOf(a.data(), a.size()); }

String BinaryToString(const void* buffer, int32_t size) {
    // Tested before the pointer, so a null buffer of size 0 gives an empty string.
    if (size <= 0) {
        return String();
    }
    if (!buffer) {
        RaiseEmptyBuffer();
    }
    return HexOf(static_cast<const uint8_t*>(buffer), static_cast<size_t>(size));
}

String BinaryToString(const ByteArray& a, int32_t start, int32_t count) {
    // A start at or past the end is an empty result, while a negative one raises.
    if (start >= 0 && start >= Len(a)) {
        return String();
    }
    if (start < 0) {
        RaiseIndex();
    }
    const auto [from, n] = ClipRange(a, start, count);
    return HexOf(a.data() + from, n);
}

// On entry size is the capacity of buffer, on success the number of bytes written. A caller can
// pass size 0 to learn the length: "0AFF" returns false with size 2. An odd number of characters
// returns false and leaves size alone; a character that is not hexadecimal raises.
bool StringToBinary(const String& s, void* buffer, int32_t& size) {
    if (s.size() % 2 != 0) {
        return false;
    }
    const int64_t needed = static_cast<int64_t>(s.size() / 2);
    if (size < needed) {
        size = static_cast<int32_t>(needed);
        return false;
    }
    const ByteArray chars = BytesOfString(s);
    // Validate everything before writing, so a bad character leaves the output untouched.
    for (uint8_t c : chars) {
        if (HexValue(c) < 0) {
            throw EConvertError(kNonHexadecimalCharacters);
        }
    }
    // Reached with a null buffer only if the caller claimed enough room for it.
    if (needed > 0 && !buffer) {
        RaiseEmptyBuffer();
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < needed; ++i) {
        // "3F" gives (3 << 4) | 15 = 63.
        out[i] = static_cast<uint8_t>((HexValue(chars[2 * i]) << 4) | HexValue(chars[2 * i + 1]));
    }
    size = static_cast<int32_t>(needed);
    return true;
}

String BeautifyBinaryString(const String& s, char16_t separator) {
    // An odd length cannot be split into pairs, so the text comes back unchanged.
    if (s.size() % 2 != 0 || s.empty()) {
        return s;
    }
    String out;
    out.reserve(s.size() + s.size() / 2);
    for (size_t i = 0; i < s.size(); i += 2) {
        if (i > 0) {
            // The separator goes before each pair but the first: "0AFF12" with ':' gives
            // "0A:FF:12".
            out.push_back(separator);
        }
        out.push_back(s[i]);
        out.push_back(s[i + 1]);
    }
    return out;
}

// ----- integers and bytes ----------------------------------------------------------------------------

ByteArray GetByteArrayFromByte(uint8_t v) { return ByteArray{v}; }
ByteArray GetBytes8(uint8_t v) { return ByteArray{v}; }
ByteArray GetByteArrayFromWordLE(uint16_t v) { return LE(v, 2); }
ByteArray GetByteArrayFromWordBE(uint16_t v) { return BE(v, 2); }
// The GetBytes16, 32 and 64 functions write the highest byte first, like the functions ending in
// BE.
ByteArray GetBytes16(uint16_t v) { return BE(v, 2); }
ByteArray GetByteArrayFromDWordBE(uint32_t v) { return BE(v, 4); }
ByteArray GetBytes32(uint32_t v) { return BE(v, 4); }
ByteArray GetByteArrayFromInt64LE(int64_t v) { return LE(static_cast<uint64_t>(v), 8); }
ByteArray GetByteArrayFromInt64BE(int64_t v) { return BE(static_cast<uint64_t>(v), 8); }
ByteArray GetBytes64(int64_t v) { return BE(static_cast<uint64_t>(v), 8); }

ByteArray SwapSomeInt(int32_t v) {
    if (v <= 255) {
        return ByteArray{static_cast<uint8_t>(v)};
    }
    // Big-endian in as few bytes as the value needs: 256 gives 01 00 and 65536 gives 01 00 00.
    if (v <= 65535) {
        return BE(static_cast<uint32_t>(v), 2);
    }
    if (v <= 16777215) {
        return BE(static_cast<uint32_t>(v), 3);
    }
    return BE(static_cast<uint32_t>(v), 4);
}

// This form and the ones below overwrite bytes inside an existing array; the whole width must fit
// from pos on, or an index error is raised.
void GetByteArrayFromDWordLE(uint32_t v, ByteArray& a, int32_t pos) { WriteAt(a, pos, v, 4, false); }
void GetByteArrayFromInt64LE(int64_t v, ByteArray& a, int32_t pos) {
    WriteAt(a, pos, static_cast<uint64_t>(v), 8, false);
}
void GetByteArrayFromInt64BE(int64_t v, ByteArray& a, int32_t pos) {
    WriteAt(a, pos, static_cast<uint64_t>(v), 8, true);
}
void GetBytes64(int64_t v, ByteArray& a, int32_t pos) { WriteAt(a, pos, static_cast<uint64_t>(v), 8, true); }
void GetBytes32(uint32_t v, ByteArray& a, int32_t pos) { WriteAt(a, pos, v, 4, true); }
void GetBytes16(uint16_t v, ByteArray& a, int32_t pos) { WriteAt(a, pos, v, 2, true); }

// The readers raise an index error, too, when fewer bytes than the width remain from pos.
uint16_t GetWordBEFromByteArray(const ByteArray& a, int32_t pos) {
    return static_cast<uint16_t>(ReadAt(a, pos, 2, true));
}
uint32_t GetDWordLEFromByteArray(const ByteArray& a, int32_t pos) {
    return static_cast<uint32_t>(ReadAt(a, pos, 4, false));
}
uint32_t GetDWordBEFromByteArray(const ByteArray& a, int32_t pos) {
    return static_cast<uint32_t>(ReadAt(a, pos, 4, true));
}
int64_t GetInt64LEFromByteArray(const ByteArray& a, int32_t pos) {
    // The bits are gathered unsigned and then reinterpreted, so eight FF bytes read as -1.
    return static_cast<int64_t>(ReadAt(a, pos, 8, false));
}
int64_t GetInt64BEFromByteArray(const ByteArray& a, int32_t pos) {
    return static_cast<int64_t>(ReadAt(a, pos, 8, true));
}

uint32_t SwapUInt32(uint32_t v) {
    // 0x01020304 becomes 0x04030201.
    return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) | ((v & 0x00FF0000u) >> 8) | ((v & 0xFF000000u) >> 24);
}

int64_t SwapInt64(int64_t v) {
    // Unsigned, so the right shift brings in zeros. Each half is reversed and the halves trade
    // places.
    const auto u = static_cast<uint64_t>(v);
    const uint64_t r = (static_cast<uint64_t>(SwapUInt32(static_cast<uint32_t>(u))) << 32) |
                       SwapUInt32(static_cast<uint32_t>(u >> 32));
    return static_cast<int64_t>(r);
}

void SwapBigEndianWords(void* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    // Swaps within complete pairs; for size 5 the last byte stays as it is.
    for (int32_t i = 0; i + 1 < size; i += 2) {
        std::swap(p[i], p[i + 1]);
    }
}

void SwapBigEndianDWords(void* buffer, int32_t size) {
    if (!buffer || size <= 0) {
        return;
    }
    auto* p = static_cast<uint8_t*>(buffer);
    // Reverses complete groups of four; for size 10 the last two bytes stay as they are.
    for (int32_t i = 0; i + 3 < size; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

ByteArray ChangeByteOrder(const ByteArray& a) { return ByteArray(a.rbegin(), a.rend()); }

// ----- copy, slice, join, trim, fill -----------------------------------------------------------------

ByteArray CloneArray(const ByteArray& a) { return a; }

ByteArray CloneArray(const void* buffer, int32_t size) {
    // A null buffer is accepted only together with size 0.
    if (size < 0 || (!buffer && size > 0)) {
        RaiseLength();
    }
    if (size == 0) {
        return ByteArray();
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    return ByteArray(p, p + size);
}

ByteArray CloneArray(const ByteArray& a, int32_t start, int32_t count) {
    // Stricter than SubArray: a start past the end raises, and so does a negative count. A start
    // equal to the length is allowed and gives an empty array, and a count beyond the end is
    // clipped.
    if (start < 0 || start > Len(a)) {
        RaiseIndex();
    }
    if (count < 0) {
        throw ERangeError(kRangeCheckError);
    }
    const auto [from, n] = ClipRange(a, start, count);
    return ByteArray(a.begin() + from, a.begin() + from + n);
}

ByteArray CloneArray(const ByteArray& a, int32_t count) { return CloneArray(a, 0, count); }

void CloneArray(const ByteArray& src, ByteArray& dst) {
    // Copying an array onto itself is skipped.
    if (&src != &dst) {
        dst = src;
    }
}

// The lenient slice: only a negative start raises; a start past the end or a count of 0 or less
// gives an empty array.
ByteArray SubArray(const ByteArray& a, int32_t start, int32_t count) {
    if (start < 0) {
        RaiseIndex();
    }
    const auto [from, n] = ClipRange(a, start, count);
    return ByteArray(a.begin() + from, a.begin() + from + n);
}

// The result is built apart from the inputs, so both arguments may be the same array. Reserving
// first keeps it to one allocation.
ByteArray SgConcatArrays(const ByteArray& a, const ByteArray& b) {
    ByteArray r;
    r.reserve(a.size() + b.size());
    r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

ByteArray SgConcatArrays(const ByteArray& a, const ByteArray& b, const ByteArray& c) {
    ByteArray r;
    r.reserve(a.size() + b.size() + c.size());
    r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), b.begin(), b.end());
    r.insert(r.end(), c.begin(), c.end());
    return r;
}

ByteArray SgConcatArrays(uint8_t b1, const ByteArray& a) {
    ByteArray r;
    r.reserve(a.size() + 1);
    r.push_back(b1);
    r.insert(r.end(), a.begin(), a.end());
    return r;
}

ByteArray SgConcatArrays(uint8_t b1, uint8_t b2, const ByteArray& a) {
    ByteArray r;
    r.reserve(a.size() + 2);
    r.push_back(b1);
    r.push_back(b2);
    r.insert(r.end(), a.begin(), a.end());
    return r;
}

ByteArray SgConcatArrays(uint8_t b1, const ByteArray& a, const ByteArray& b) {
    ByteArray r;
    r.reserve(a.size() + b.size() + 1);
    r.push_back(b1);
    r.insert(r.end(), a.begin(), a.end());
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

ByteArray SgConcatMultipleArrays(const ArrayOfByteArray& arrays) {
    // Totals the sizes first, so joining many arrays does not reallocate along the way.
    size_t total = 0;
    for (const auto& a : arrays) {
        total += a.size();
    }
    ByteArray r;
    r.reserve(total);
    for (const auto& a : arrays) {
        r.insert(r.end(), a.begin(), a.end());
    }
    return r;
}

ByteArray TrimLeadingZeros(const ByteArray& a) {
    // 00 00 05 gives 05; an array of zeros gives an empty one.
    auto it = std::find_if(a.begin(), a.end(), [](uint8_t b) { return b != 0; });
    return ByteArray(it, a.end());
}

ByteArray TrimZeros(const ByteArray& a) { return TrimLeadingZeros(a); }

ByteArray TrimTrailingZeros(const ByteArray& a) {
    if (a.empty()) {
        return ByteArray();
    }
    size_t n = a.size();
    // Unlike TrimLeadingZeros, one byte always remains of an array that was not empty: 00 00 gives
    // 00.
    while (n > 1 && a[n - 1] == 0) {
        --n;
    }
    return ByteArray(a.begin(), a.begin() + n);
}

// Puts count extra bytes in front; it does not pad up to a length. 05 with count 3 and value 0
// gives 00 00 00 05. A count of 0 or less adds nothing.
ByteArray PrefixByteArray(const ByteArray& a, int32_t count, uint8_t value) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    ByteArray r;
    r.reserve(n + a.size());
    r.assign(n, value);
    r.insert(r.end(), a.begin(), a.end());
    return r;
}

ByteArray SuffixByteArray(const ByteArray& a, int32_t count, uint8_t value) {
    const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    ByteArray r;
    r.reserve(n + a.size());
    r.assign(a.begin(), a.end());
    r.insert(r.end(), n, value);
    return r;
}

void FillByteArray(ByteArray& a, int32_t start, int32_t count, uint8_t value) {
    // The order of the checks matters: a count of 0 is accepted even for an empty array, which
    // otherwise raises.
    if (count <= 0) {
        return;
    }
    if (a.empty()) {
        RaiseEmptyBuffer();
    }
    if (start < 0) {
        RaiseIndex();
    }
    // A start past the end is ignored and an overlong count is clipped; the array does not grow.
    if (start >= Len(a)) {
        return;
    }
    const auto [from, n] = ClipRange(a, start, count);
    std::fill_n(a.begin() + from, n, value);
}

void FillByteArray(ByteArray& a, uint8_t value) { std::fill(a.begin(), a.end(), value); }

void SgMove(const void* source, void* dest, int32_t count) {
    if (count <= 0 || !source || !dest) {
        return;
    }
    // memmove, since the two regions may overlap.
    std::memmove(dest, source, static_cast<size_t>(count));
}

void SgMove(const ByteArray& source, int32_t sourceOffset, ByteArray& dest, int32_t destOffset, int32_t count) {
    if (count <= 0) {
        return;
    }
    // Both ranges are checked before anything moves, and neither is clipped, so the copy is
    // complete or an index error is raised. Source and destination may be the same array.
    if (!InRange(source, sourceOffset, count) || !InRange(dest, destOffset, count)) {
        RaiseIndex();
    }
    std::memmove(dest.data() + destOffset, source.data() + sourceOffset, static_cast<size_t>(count));
}

void EmptyArray(ByteArray& a) { ByteArray().swap(a); }

ByteArray EmptyArray() { return ByteArray(); }

int32_t ConstLength(const ByteArray& a) { return static_cast<int32_t>(a.size()); }

// ----- comparison ------------------------------------------------------------------------------------

bool CompareContent(const ByteArray& a, const ByteArray& b) { return a == b; }

bool CompareMem(const ByteArray& a, const ByteArray& b) { return a == b; }

bool CompareMem(const void* p1, const void* p2, int32_t size) {
    if (size == 0) {
        return true;
    }
    // For a size other than 0, two null pointers count as equal, and a null and a valid pointer as
    // different.
    if (!p1 || !p2) {
        return !p1 && !p2;
    }
    if (size < 0) {
        return true;
    }
    return std::memcmp(p1, p2, static_cast<size_t>(size)) == 0;
}

bool CompareMem(const ByteArray& a, int32_t offsetA, const ByteArray& b, int32_t offsetB, int32_t size) {
    if (size == 0) {
        return true;
    }
    // A range outside either array makes the answer false; nothing is raised.
    if (size < 0 || !InRange(a, offsetA, size) || !InRange(b, offsetB, size)) {
        return false;
    }
    return std::memcmp(a.data() + offsetA, b.data() + offsetB, static_cast<size_t>(size)) == 0;
}

// Orders by the first differing byte, taken as unsigned, and only then by length: 02 comes after
// 01 FF, and 01 02 comes before 01 02 00.
int32_t CompareArrays(const ByteArray& a, const ByteArray& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

bool ArrayStartsWith(const ByteArray& prefix, const ByteArray& a) {
    // An empty a matches nothing, not even an empty prefix; an empty prefix matches any other
    // array.
    if (a.empty() || prefix.size() > a.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), a.begin());
}

bool CompareMD160(const TMessageDigest160& a, const TMessageDigest160& b) {
    return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.E == b.E;
}

// ----- release and wipe ------------------------------------------------------------------------------

void ReleaseString(String& s) { String().swap(s); }

void ReleaseString(String& s, bool wipe) {
    if (wipe && !s.empty()) {
        // Volatile, so the overwriting is not dropped as dead stores before the release.
        volatile char16_t* p = s.data();
        for (size_t i = 0; i < s.size(); ++i) {
            p[i] = 0x4141;
        }
    }
    // The swap gives up the storage, whether or not it was overwritten.
    String().swap(s);
}

void ReleaseString(AnsiString& s) { AnsiString().swap(s); }

void ReleaseString(AnsiString& s, bool wipe) {
    if (wipe && !s.empty()) {
        volatile char* p = s.data();
        for (size_t i = 0; i < s.size(); ++i) {
            p[i] = 0x41;
        }
    }
    AnsiString().swap(s);
}

void ReleaseArray(ByteArray& a) { ByteArray().swap(a); }

void ReleaseArray(ByteArray& a, bool wipe) {
    // WipeThenClear also releases the storage, so both branches leave the array empty.
    if (wipe) {
        WipeThenClear(a);
    } else {
        ByteArray().swap(a);
    }
}

// The typed overloads from here on release their storage without overwriting it.
void ReleaseArray(IntegerArray& a) { IntegerArray().swap(a); }
void ReleaseArray(UInt32Array& a) { UInt32Array().swap(a); }
void ReleaseArray(Int64Array& a) { Int64Array().swap(a); }
void ReleaseArray(UInt64Array& a) { UInt64Array().swap(a); }
void ReleaseArray(ArrayOfByteArray& a) { ArrayOfByteArray().swap(a); }
void ReleaseArray(CharArray& a) { CharArray().swap(a); }
void ReleaseArray(StringArray& a) { StringArray().swap(a); }
void ReleaseArray(BooleanArray& a) { BooleanArray().swap(a); }

// ----- digests ---------------------------------------------------------------------------------------

ByteArray DigestToBinary(const TMessageDigest128& d) {
    ByteArray r(16);
    const uint32_t f[4] = {d.A, d.B, d.C, d.D};
    for (int i = 0; i < 4; ++i) {
        // Each word goes out lowest byte first: A = 0x67452301 gives 01 23 45 67 at offset 0, and
        // B follows at offset 4.
        PutLE(f[i], r.data() + 4 * i, 4);
    }
    return r;
}

ByteArray DigestToBinary(const TMessageDigest160& d) { return DigestToByteArray160(d); }

ByteArray DigestToByteArray160(const TMessageDigest160& d) {
    ByteArray r(20);
    const uint32_t f[5] = {d.A, d.B, d.C, d.D, d.E};
    for (int i = 0; i < 5; ++i) {
        // Five words at offsets 0, 4, 8, 12 and 16 make the 20 bytes.
        PutLE(f[i], r.data() + 4 * i, 4);
    }
    return r;
}

ByteArray DigestToByteArray256(const TMessageDigest256& d) {
    ByteArray r(32);
    const uint32_t f[8] = {d.A, d.B, d.C, d.D, d.E, d.F, d.G, d.H};
    for (int i = 0; i < 8; ++i) {
        // Also lowest byte first within each word, so on a little-endian host the result matches
        // the words as they lie in memory.
        PutLE(f[i], r.data() + 4 * i, 4);
    }
    return r;
}

// ----- small helpers ---------------------------------------------------------------------------------

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// A separate unsigned overload compares in the arguments' own type: 0xFFFFFFFF is larger than 1
// here, while as int32_t it would be -1.
uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

}  // namespace vr
