// Byte arrays, their sibling array types and the helpers that build, slice, join, compare, convert and
// release them. Positions in byte arrays count from 0; searches answer -1 when nothing is found.
//
// Every routine that returns an array returns a value the caller owns. Range and argument faults raise
// EVozavaRavazudeError with code 0 and one of the fixed messages of errors.h (kArrayIndexOutOfBounds,
// kArrayLengthOutOfBounds, kBufferCannotBeEmpty); a routine that raises leaves its outputs untouched.
// Where a routine "clips" a count, a count larger than what remains from the start becomes that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace vr {

// ----- types -----------------------------------------------------------------------------------------
using Byte = uint8_t;
using String = std::u16string;   // the libraries' text type: UTF-16, counted in code units
using AnsiString = std::string;  // an 8-bit string: a string of single bytes

using ByteArray = std::vector<uint8_t>;
using CharArray = std::vector<char16_t>;  // UTF-16 code units
using IntegerArray = std::vector<int32_t>;
using UInt32Array = std::vector<uint32_t>;
using Int64Array = std::vector<int64_t>;
using UInt64Array = std::vector<uint64_t>;
using ArrayOfByteArray = std::vector<ByteArray>;
using BooleanArray = std::vector<bool>;
using StringArray = std::vector<String>;

// A 128-bit digest as its hash function leaves it.
struct TMessageDigest128 {
    uint32_t A = 0, B = 0, C = 0, D = 0;
};
// A 160-bit digest.
struct TMessageDigest160 {
    uint32_t A = 0, B = 0, C = 0, D = 0, E = 0;
};
// A 256-bit digest as eight 32-bit words.
struct TMessageDigest256 {
    uint32_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0, G = 0, H = 0;
};

// ----- text and bytes --------------------------------------------------------------------------------
// One code unit per byte, of the same value.
String StringOfBytes(const ByteArray& a);
// The same for a range: start < 0 raises kArrayIndexOutOfBounds; count is clipped.
String StringOfBytes(const ByteArray& a, int32_t start, int32_t count);
// Each code unit becomes its low 8 bits.
ByteArray BytesOfString(const String& s);
AnsiString AnsiStringOfBytes(const ByteArray& a);
ByteArray BytesOfAnsiString(const AnsiString& s);
ByteArray CreateByteArrayConst(const AnsiString& s);
// For literals: takes every byte of the literal, embedded zeros included, without the final NUL
// (CreateByteArrayConst("\x06\x00\x01") gives 06 00 01).
template <std::size_t N>
ByteArray CreateByteArrayConst(const char (&literal)[N]) {
    return ByteArray(reinterpret_cast<const uint8_t*>(literal), reinterpret_cast<const uint8_t*>(literal) + N - 1);
}
// length/2 code units, each from two bytes low byte first; an odd length gives the empty string.
String WideStringOf(const ByteArray& a);
// Each code unit as two bytes, low byte first.
ByteArray WideBytesOf(const String& s);

// Upper-case hexadecimal, two digits per byte.
String BinaryToString(const ByteArray& a);
// A raw buffer: size 0 (or less) gives ""; a null buffer with a positive size raises kBufferCannotBeEmpty.
String BinaryToString(const void* buffer, int32_t size);
// From start, count clipped; "" when start is not below the length; start < 0 raises kArrayIndexOutOfBounds.
String BinaryToString(const ByteArray& a, int32_t start, int32_t count);
// Hexadecimal text to bytes. Odd length: False, size unchanged. size < length/2: False, size = length/2.
// Otherwise writes length/2 bytes, sets size and answers True. A non-hexadecimal character raises
// EConvertError(kNonHexadecimalCharacters).
bool StringToBinary(const String& s, void* buffer, int32_t& size);
// "0A1B2C" with ' ' gives "0A 1B 2C"; an odd-length text is returned unchanged.
String BeautifyBinaryString(const String& s, char16_t separator);

// ----- integers and bytes (BE = most significant byte first) -------------------------------------------
ByteArray GetByteArrayFromByte(uint8_t v);
ByteArray GetBytes8(uint8_t v);
ByteArray GetByteArrayFromWordLE(uint16_t v);
ByteArray GetByteArrayFromWordBE(uint16_t v);
ByteArray GetBytes16(uint16_t v);  // 2 bytes BE (same as GetByteArrayFromWordBE)
ByteArray GetByteArrayFromDWordBE(uint32_t v);
ByteArray GetBytes32(uint32_t v);
ByteArray GetByteArrayFromInt64LE(int64_t v);
ByteArray GetByteArrayFromInt64BE(int64_t v);
ByteArray GetBytes64(int64_t v);
// Shortest BE form: 1 byte up to 255 (a negative value gives its low byte), 2 up to 65535, 3 up to
// 16777215, else 4.
ByteArray SwapSomeInt(int32_t v);

// In-place writers: write at pos; the array keeps its length; pos < 0 or a write past the end raises
// kArrayIndexOutOfBounds.
void GetByteArrayFromDWordLE(uint32_t v, ByteArray& a, int32_t pos);
void GetByteArrayFromInt64LE(int64_t v, ByteArray& a, int32_t pos);
void GetByteArrayFromInt64BE(int64_t v, ByteArray& a, int32_t pos);
void GetBytes64(int64_t v, ByteArray& a, int32_t pos);
void GetBytes32(uint32_t v, ByteArray& a, int32_t pos);
void GetBytes16(uint16_t v, ByteArray& a, int32_t pos);

// Readers: pos < 0 or a read past the end raises kArrayIndexOutOfBounds.
uint16_t GetWordBEFromByteArray(const ByteArray& a, int32_t pos);
uint32_t GetDWordLEFromByteArray(const ByteArray& a, int32_t pos);
uint32_t GetDWordBEFromByteArray(const ByteArray& a, int32_t pos);
int64_t GetInt64LEFromByteArray(const ByteArray& a, int32_t pos);
int64_t GetInt64BEFromByteArray(const ByteArray& a, int32_t pos);

uint32_t SwapUInt32(uint32_t v);
int64_t SwapInt64(int64_t v);
// Swap the bytes of each of the size/2 16-bit words (size/4 32-bit groups) in place; a null buffer or
// size <= 0 does nothing.
void SwapBigEndianWords(void* buffer, int32_t size);
void SwapBigEndianDWords(void* buffer, int32_t size);
// A copy with the bytes in reverse order.
ByteArray ChangeByteOrder(const ByteArray& a);

// ----- copy, slice, join, trim, fill -----------------------------------------------------------------
ByteArray CloneArray(const ByteArray& a);
// size < 0, or a null buffer with size > 0, raises kArrayLengthOutOfBounds.
ByteArray CloneArray(const void* buffer, int32_t size);
// start < 0 or > length raises kArrayIndexOutOfBounds; count < 0 raises ERangeError(kRangeCheckError);
// count is clipped; start == length gives the empty array.
ByteArray CloneArray(const ByteArray& a, int32_t start, int32_t count);
// The first count bytes: CloneArray(a, 0, count).
ByteArray CloneArray(const ByteArray& a, int32_t count);
// Fills dst with an independent copy of src.
void CloneArray(const ByteArray& src, ByteArray& dst);
// start < 0 raises kArrayIndexOutOfBounds; count is clipped; nothing left gives the empty array.
ByteArray SubArray(const ByteArray& a, int32_t start, int32_t count);

ByteArray SgConcatArrays(const ByteArray& a, const ByteArray& b);
ByteArray SgConcatArrays(const ByteArray& a, const ByteArray& b, const ByteArray& c);
ByteArray SgConcatArrays(uint8_t b1, const ByteArray& a);
ByteArray SgConcatArrays(uint8_t b1, uint8_t b2, const ByteArray& a);
ByteArray SgConcatArrays(uint8_t b1, const ByteArray& a, const ByteArray& b);
ByteArray SgConcatMultipleArrays(const ArrayOfByteArray& arrays);

// Without leading zero bytes; all zeros give the empty array.
ByteArray TrimLeadingZeros(const ByteArray& a);
ByteArray TrimZeros(const ByteArray& a);
// Without trailing zero bytes but never shorter than one byte; the empty array stays empty.
ByteArray TrimTrailingZeros(const ByteArray& a);
// count copies of value, then the array (a negative count counts as 0).
ByteArray PrefixByteArray(const ByteArray& a, int32_t count, uint8_t value);
// The array, then count copies of value (a negative count counts as 0).
ByteArray SuffixByteArray(const ByteArray& a, int32_t count, uint8_t value);
// Sets count bytes from start: count <= 0 or start beyond the length does nothing; an empty array with
// count > 0 raises kBufferCannotBeEmpty; start < 0 raises kArrayIndexOutOfBounds; count is clipped.
void FillByteArray(ByteArray& a, int32_t start, int32_t count, uint8_t value);
void FillByteArray(ByteArray& a, uint8_t value);

// Copies count bytes (overlap allowed); count <= 0 copies nothing.
void SgMove(const void* source, void* dest, int32_t count);
// count <= 0 does nothing; a negative offset or a range past either end raises kArrayIndexOutOfBounds.
void SgMove(const ByteArray& source, int32_t sourceOffset, ByteArray& dest, int32_t destOffset, int32_t count);

void EmptyArray(ByteArray& a);
// The empty byte array, as a value.
ByteArray EmptyArray();
int32_t ConstLength(const ByteArray& a);

// ----- comparison ------------------------------------------------------------------------------------
bool CompareContent(const ByteArray& a, const ByteArray& b);
bool CompareMem(const ByteArray& a, const ByteArray& b);
// size 0: True; a null address: True when both are null; a negative size counts as equal.
bool CompareMem(const void* p1, const void* p2, int32_t size);
// size 0: True; a negative offset or size, or a range past either end: False.
bool CompareMem(const ByteArray& a, int32_t offsetA, const ByteArray& b, int32_t offsetB, int32_t size);
// -1, 0 or 1 in unsigned lexicographic order; a proper prefix is smaller.
int32_t CompareArrays(const ByteArray& a, const ByteArray& b);
// False when the prefix is longer or both are empty; an empty prefix of a non-empty array is True.
bool ArrayStartsWith(const ByteArray& prefix, const ByteArray& a);
bool CompareMD160(const TMessageDigest160& a, const TMessageDigest160& b);

// ----- release and wipe ------------------------------------------------------------------------------
void ReleaseString(String& s);
// With wipe: first overwrites every byte of the characters with 0x41 (each unit reads 0x4141).
void ReleaseString(String& s, bool wipe);
void ReleaseString(AnsiString& s);
void ReleaseString(AnsiString& s, bool wipe);  // wipes with 0x41 too
void ReleaseArray(ByteArray& a);
// With wipe: first overwrites every byte with 0x00.
void ReleaseArray(ByteArray& a, bool wipe);
void ReleaseArray(IntegerArray& a);
void ReleaseArray(UInt32Array& a);
void ReleaseArray(Int64Array& a);
void ReleaseArray(UInt64Array& a);
void ReleaseArray(ArrayOfByteArray& a);
void ReleaseArray(CharArray& a);
void ReleaseArray(StringArray& a);
void ReleaseArray(BooleanArray& a);
// Clears 2 to 9 byte arrays given together.
template <class... Rest>
void ReleaseArrays(ByteArray& a, ByteArray& b, Rest&... rest) {
    static_assert(sizeof...(Rest) <= 7, "ReleaseArrays takes 2 to 9 arrays");
    ReleaseArray(a);
    ReleaseArray(b);
    (ReleaseArray(static_cast<ByteArray&>(rest)), ...);
}
// Sets the variable to null first, then destroys the object; a null variable does nothing.
template <class T>
void FreeAndNil(T*& p) {
    T* q = p;
    p = nullptr;
    delete q;
}
template <class T>
void FreeAndNil(std::unique_ptr<T>& p) {
    std::unique_ptr<T> q(std::move(p));
    q.reset();
}

// ----- digests ---------------------------------------------------------------------------------------
// Fields in order, each least significant byte first.
ByteArray DigestToBinary(const TMessageDigest128& d);
ByteArray DigestToBinary(const TMessageDigest160& d);
ByteArray DigestToByteArray160(const TMessageDigest160& d);
ByteArray DigestToByteArray256(const TMessageDigest256& d);

// ----- small helpers ---------------------------------------------------------------------------------
int32_t Min(int32_t a, int32_t b);
uint32_t Min(uint32_t a, uint32_t b);
int64_t Min(int64_t a, int64_t b);
int32_t Max(int32_t a, int32_t b);
int64_t Max(int64_t a, int64_t b);
// Adds offset bytes to the pointer variable.
template <class T>
void IncPtr(T*& p, std::ptrdiff_t offset) {
    using Raw = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    p = reinterpret_cast<T*>(reinterpret_cast<Raw*>(p) + offset);
}

// The multi-precision conversions (PointerToLInt, PointerToLIntP, LIntToPointer, LIntToPointerP,
// LIntToPointerTrunc, BufferBitCount) are declared in signing/foundation/bigint/lint_buffers.h; the DSA
// signature blobs (EncodeDSASignature, DecodeDSASignature) in signing/foundation/asn1/dsa_signature.h.

}  // namespace vr
