/*
 * Pins down the results of the byte-array, string, hexadecimal and integer helpers by comparing
 * them with literal hex, including how each one treats ranges that do not fit. Inputs and expected
 * values pass through the Hex helper, and failures through Raises, which is given the exception
 * type and the expected text. Range cases sit in tables whose rows run under SCOPED_TRACE, so a
 * failure names its row. The neighbouring helpers differ in what they clip, ignore or reject, and
 * these differences are the contract a change must keep. Within a test, buffers are often reused,
 * so later expectations can depend on earlier calls.
 */
#include "signing/foundation/core/bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "signing/foundation/core/errors.h"
#include "test_helpers.h"

namespace {

using vr::ByteArray;
using vr::EVozavaRavazudeError;
using vr::String;
using vrtest::Hex;
using vrtest::Raises;

// The three texts separate the failures: a bad position in an array, a bad length given with a raw
// pointer, and missing data where some was required.
const String kIndex = u"Array index is out of bounds";
const String kLength = u"Array length is out of bounds";
const String kEmpty = u"Buffer cannot be empty";

// ----- slicing: CloneArray / SubArray / StringOfBytes / BinaryToString ranges -------------------------

struct RangeCase {
    const char* name;
    std::string input;
    int32_t start;
    // The requested count, which may run past the end of the input; the rows show whether it is
    // clipped.
    int32_t count;
    std::string expected;  // hex; "!" = raises "Array index is out of bounds"
};

// A start equal to the length is still valid and gives an empty array, while one past it raises.
// The count is clipped instead: start 1 with count 10 on four bytes gives the three bytes that
// remain.
TEST(ByteArrays, CloneArrayRange) {
    const RangeCase cases[] = {
        {"middle", "01 02 03 04", 1, 2, "02 03"},
        {"count clipped", "01 02 03 04", 1, 10, "02 03 04"},
        {"start at length", "01 02 03 04", 4, 5, ""},
        {"start past length", "01 02 03 04", 5, 5, "!"},
        {"negative start", "01 02 03 04", -1, 1, "!"},
        {"zero count", "01 02 03 04", 0, 0, ""},
        {"empty input", "", 0, 3, ""},
        {"empty input start 1", "", 1, 3, "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray in = Hex(c.input);
        // "!" is not a hex digit, so the marker cannot be confused with expected bytes, and an
        // empty string stays free to mean an empty result.
        if (c.expected == "!") {
            EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::CloneArray(in, c.start, c.count); }, kIndex));
        } else {
            EXPECT_EQ(vr::CloneArray(in, c.start, c.count), Hex(c.expected));
        }
    }
}

// A negative count is reported with a different exception class and text from a bad start, so a
// caller that handles only EVozavaRavazudeError by type must not expect it here.
TEST(ByteArrays, CloneArrayNegativeCountIsRangeError) {
    EXPECT_TRUE(Raises<vr::ERangeError>([] { vr::CloneArray(Hex("01 02"), 0, -1); }, u"Range check error"));
}

// With a raw pointer the length cannot be checked against the data, so only impossible pairs are
// refused: null with a non-zero length, or a negative length. Null with length 0 is a valid empty
// array.
TEST(ByteArrays, CloneArrayFromBuffer) {
    const uint8_t raw[] = {9, 8, 7};
    EXPECT_EQ(vr::CloneArray(raw, 3), Hex("09 08 07"));
    EXPECT_EQ(vr::CloneArray(nullptr, 0), ByteArray());
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([] { vr::CloneArray(nullptr, 1); }, kLength));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::CloneArray(raw, -1); }, kLength));
}

TEST(ByteArrays, CloneIsIndependent) {
    ByteArray a = Hex("01 02");
    ByteArray b = vr::CloneArray(a);
    // Writing to the copy must leave the source alone; shared storage would turn the first byte of
    // a into FF.
    b[0] = 0xFF;
    EXPECT_EQ(a, Hex("01 02"));
    ByteArray c;
    vr::CloneArray(a, c);
    EXPECT_EQ(c, a);
    // The lone integer is a count from the beginning, not a start: read as a start, 1 would give
    // 02.
    EXPECT_EQ(vr::CloneArray(a, 1), Hex("01"));
}

// SubArray is more lenient than CloneArray: a start beyond the end and a negative count both give
// an empty array. A negative start still raises.
TEST(ByteArrays, SubArray) {
    const RangeCase cases[] = {
        {"middle", "01 02 03 04", 1, 2, "02 03"},      {"clipped", "01 02 03 04", 2, 100, "03 04"},
        {"start beyond end", "01 02 03 04", 9, 1, ""}, {"negative count", "01 02 03 04", 1, -3, ""},
        {"negative start", "01 02 03 04", -1, 2, "!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteArray in = Hex(c.input);
        if (c.expected == "!") {
            EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::SubArray(in, c.start, c.count); }, kIndex));
        } else {
            EXPECT_EQ(vr::SubArray(in, c.start, c.count), Hex(c.expected));
        }
    }
}

TEST(ByteArrays, StringOfBytesAndBack) {
    // One byte of each value from 0 to 255, so the round trip below covers the whole mapping, zero
    // and the upper half included.
    const ByteArray all = [] {
        ByteArray a(256);
        for (int i = 0; i < 256; ++i)
            a[i] = static_cast<uint8_t>(i);
        return a;
    }();
    const String s = vr::StringOfBytes(all);
    ASSERT_EQ(s.size(), 256u);
    // Each byte becomes the character with the same number. Decoding as UTF-8 would fail here,
    // since E9 followed by EA is not a valid sequence.
    EXPECT_EQ(s[0xE9], u'\u00E9');
    EXPECT_EQ(vr::BytesOfString(s), all);
    // The conversion back loses information above U+00FF: 0x0141 keeps only 0x41, the same byte as
    // the letter A.
    EXPECT_EQ(vr::BytesOfString(u"\u0141A"), Hex("41 41"));  // low 8 bits only
    EXPECT_EQ(vr::StringOfBytes(Hex("41 42 43"), 1, 5), u"BC");
    EXPECT_EQ(vr::StringOfBytes(Hex("41 42 43"), 3, 1), u"");
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([] { vr::StringOfBytes(Hex("41"), -1, 1); }, kIndex));
    // The explicit length 2 is needed because the leading zero would otherwise end the C string
    // and leave it empty.
    EXPECT_EQ(vr::AnsiStringOfBytes(Hex("00 FF")), std::string("\0\xFF", 2));
    EXPECT_EQ(vr::BytesOfAnsiString(std::string("\0\x01", 2)), Hex("00 01"));
    // The zero inside the literal is kept, but the terminator the language appends is not: the
    // literal occupies four chars and the result has three bytes.
    EXPECT_EQ(vr::CreateByteArrayConst("\x06\x00\x01"), Hex("06 00 01"));
}

TEST(ByteArrays, WideStrings) {
    // Characters are stored low byte first, so AC 20 below reads as 0x20AC. An odd number of bytes
    // gives an empty string, not the characters that were complete.
    EXPECT_EQ(vr::WideStringOf(Hex("41 00 42 00")), u"AB");
    EXPECT_EQ(vr::WideStringOf(Hex("41 00 42")), u"");
    EXPECT_EQ(vr::WideStringOf(Hex("AC 20")), u"\u20AC");
    EXPECT_EQ(vr::WideBytesOf(u"A\u20AC"), Hex("41 00 AC 20"));
}

// ----- hexadecimal ----------------------------------------------------------------------------------

TEST(Hexadecimal, BinaryToString) {
    // Digits are upper case and each byte takes exactly two, so 0A keeps its leading zero.
    EXPECT_EQ(vr::BinaryToString(Hex("00 0A FF 7B")), u"000AFF7B");
    EXPECT_EQ(vr::BinaryToString(ByteArray()), u"");
    const uint8_t raw[] = {0xDE, 0xAD};
    EXPECT_EQ(vr::BinaryToString(raw, 2), u"DEAD");
    EXPECT_EQ(vr::BinaryToString(nullptr, 0), u"");
    // Null is refused only when a non-zero size claims there is data behind it; with size 0 it
    // gives an empty string.
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([] { vr::BinaryToString(nullptr, 2); }, kEmpty));
    EXPECT_EQ(vr::BinaryToString(Hex("01 02 03"), 1, 9), u"0203");
    EXPECT_EQ(vr::BinaryToString(Hex("01 02 03"), 3, 1), u"");
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([] { vr::BinaryToString(Hex("01"), -1, 1); }, kIndex));
}

TEST(Hexadecimal, StringToBinary) {
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The size is read as the capacity of the buffer and overwritten with the number of bytes
    // produced or needed, so it has to be set again before each call.
    int32_t size = 4;
    EXPECT_TRUE(vr::StringToBinary(u"0a1B", out, size));
    EXPECT_EQ(size, 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x1B);
    // The 0xEE filler shows that bytes after the decoded ones are not touched, even though the
    // capacity would allow it.
    EXPECT_EQ(out[2], 0xEE);

    size = 4;
    EXPECT_FALSE(vr::StringToBinary(u"abc", out, size));  // odd
    EXPECT_EQ(size, 4);

    // Six digits need three bytes. With room for one the call returns false without raising and
    // leaves 3 in size, so a caller can allocate that much and try again.
    size = 1;
    EXPECT_FALSE(vr::StringToBinary(u"A1B2C3", out, size));  // too small: needed size
    EXPECT_EQ(size, 3);

    size = 4;
    std::memset(out, 0xEE, sizeof out);
    // The bad digit is in the last pair on purpose: a decoder that wrote as it read would already
    // have stored 00 in the first byte.
    EXPECT_TRUE(Raises<vr::EConvertError>([&] { vr::StringToBinary(u"000G", out, size); },
                                          u"String contains non-hexadecimal characters"));
    EXPECT_EQ(out[0], 0xEE);  // nothing written before the error
    EXPECT_EQ(size, 4);
}

TEST(Hexadecimal, Beautify) {
    // Separators go between pairs, never after the last. Text with an odd number of digits cannot
    // be split into pairs and comes back unchanged.
    EXPECT_EQ(vr::BeautifyBinaryString(u"0A1B2C", u' '), u"0A 1B 2C");
    EXPECT_EQ(vr::BeautifyBinaryString(u"0A1", u':'), u"0A1");
    EXPECT_EQ(vr::BeautifyBinaryString(u"", u':'), u"");
    EXPECT_EQ(vr::BeautifyBinaryString(u"AB", u':'), u"AB");
}

// ----- integers -------------------------------------------------------------------------------------

TEST(Integers, Packing) {
    EXPECT_EQ(vr::GetByteArrayFromByte(0x7F), Hex("7F"));
    // The GetBytes names without a suffix put the most significant byte first, like the BE
    // variants; only the names ending in LE reverse the order.
    EXPECT_EQ(vr::GetBytes8(0x80), Hex("80"));
    EXPECT_EQ(vr::GetByteArrayFromWordLE(0x1234), Hex("34 12"));
    EXPECT_EQ(vr::GetByteArrayFromWordBE(0x1234), Hex("12 34"));
    EXPECT_EQ(vr::GetBytes16(0x1234), Hex("12 34"));
    EXPECT_EQ(vr::GetByteArrayFromDWordBE(0x01020304), Hex("01 02 03 04"));
    EXPECT_EQ(vr::GetBytes32(0xA0B0C0D0), Hex("A0 B0 C0 D0"));
    EXPECT_EQ(vr::GetByteArrayFromInt64LE(0x0102030405060708), Hex("08 07 06 05 04 03 02 01"));
    EXPECT_EQ(vr::GetByteArrayFromInt64BE(0x0102030405060708), Hex("01 02 03 04 05 06 07 08"));
    EXPECT_EQ(vr::GetBytes64(-2), Hex("FF FF FF FF FF FF FF FE"));
}

// The result is big-endian with leading zero bytes dropped, but never empty: 0 gives one byte, and
// 65536 is the first value to need three. The negative rows keep just the low byte: -1 is FF and
// -256, whose low byte is zero, is 00.
TEST(Integers, SwapSomeInt) {
    const struct {
        int32_t v;
        const char* hex;
    } cases[] = {{0, "00"},
                 {255, "FF"},
                 {256, "01 00"},
                 {65535, "FF FF"},
                 {65536, "01 00 00"},
                 {16777215, "FF FF FF"},
                 {16777216, "01 00 00 00"},
                 {-1, "FF"},
                 {-256, "00"},
                 {0x7FFFFFFF, "7F FF FF FF"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(vr::SwapSomeInt(c.v), Hex(c.hex));
    }
}

TEST(Integers, InPlaceWritersAndReaders) {
    // One array is carried through all the writes, so each expected value also shows that bytes
    // outside the written range kept what the previous call left there.
    ByteArray a(8, 0);
    vr::GetBytes32(0x01020304, a, 2);
    EXPECT_EQ(a, Hex("00 00 01 02 03 04 00 00"));
    vr::GetByteArrayFromDWordLE(0x01020304, a, 4);
    EXPECT_EQ(a, Hex("00 00 01 02 04 03 02 01"));
    vr::GetBytes16(0xBEEF, a, 6);
    EXPECT_EQ(a, Hex("00 00 01 02 04 03 BE EF"));
    vr::GetBytes64(0x1122334455667788, a, 0);
    EXPECT_EQ(a, Hex("11 22 33 44 55 66 77 88"));
    vr::GetByteArrayFromInt64LE(0x1122334455667788, a, 0);
    EXPECT_EQ(a, Hex("88 77 66 55 44 33 22 11"));
    vr::GetByteArrayFromInt64BE(1, a, 0);
    EXPECT_EQ(a, Hex("00 00 00 00 00 00 00 01"));

    // Faults leave the array untouched and keep its length.
    const ByteArray before = a;
    // The whole field must fit: four bytes at offset 5 would end at 9 in an array of 8. The array
    // is neither grown nor partly written.
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetBytes32(1, a, 5); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetBytes16(1, a, -1); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetBytes64(1, a, 1); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetByteArrayFromInt64BE(1, a, 1); }, kIndex));
    EXPECT_EQ(a, before);

    const ByteArray r = Hex("01 02 03 04");
    EXPECT_EQ(vr::GetDWordBEFromByteArray(r, 0), 0x01020304u);
    EXPECT_EQ(vr::GetDWordLEFromByteArray(r, 0), 0x04030201u);
    EXPECT_EQ(vr::GetWordBEFromByteArray(r, 2), 0x0304u);
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetDWordBEFromByteArray(r, 1); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetWordBEFromByteArray(r, -1); }, kIndex));
    const ByteArray r8 = Hex("80 00 00 00 00 00 00 01");
    // The value has its top bit set, so it is written as an unsigned literal and cast; the reader
    // must return it as a negative number.
    EXPECT_EQ(vr::GetInt64BEFromByteArray(r8, 0), static_cast<int64_t>(0x8000000000000001ull));
    EXPECT_EQ(vr::GetInt64LEFromByteArray(r8, 0), static_cast<int64_t>(0x0100000000000080ull));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::GetInt64BEFromByteArray(r, 0); }, kIndex));
}

TEST(Integers, Swaps) {
    EXPECT_EQ(vr::SwapUInt32(0x01020304u), 0x04030201u);
    EXPECT_EQ(vr::SwapInt64(0x0102030405060708), 0x0807060504030201);
    uint8_t w[] = {1, 2, 3, 4, 5};
    // Only complete groups are swapped. The fifth byte has no partner and stays, as do the last
    // two of the six bytes in the four-byte case below.
    vr::SwapBigEndianWords(w, 5);
    EXPECT_EQ(ByteArray(w, w + 5), Hex("02 01 04 03 05"));
    uint8_t d[] = {1, 2, 3, 4, 5, 6};
    vr::SwapBigEndianDWords(d, 6);
    EXPECT_EQ(ByteArray(d, d + 6), Hex("04 03 02 01 05 06"));
    // A null pointer and a negative size are both ignored without an exception.
    vr::SwapBigEndianWords(nullptr, 4);
    vr::SwapBigEndianDWords(d, -4);
    EXPECT_EQ(ByteArray(d, d + 6), Hex("04 03 02 01 05 06"));
    EXPECT_EQ(vr::ChangeByteOrder(Hex("01 02 03")), Hex("03 02 01"));
}

// ----- join, trim, fill, move -----------------------------------------------------------------------

TEST(ByteArrays, Concat) {
    const ByteArray a = Hex("01"), b = Hex("02 03"), c = Hex("04");
    EXPECT_EQ(vr::SgConcatArrays(a, b), Hex("01 02 03"));
    EXPECT_EQ(vr::SgConcatArrays(a, b, c), Hex("01 02 03 04"));
    // A plain integer argument stands for a single byte placed in front, so tag and length bytes
    // can be joined to content without building arrays for them.
    EXPECT_EQ(vr::SgConcatArrays(0x30, b), Hex("30 02 03"));
    EXPECT_EQ(vr::SgConcatArrays(0x30, 0x02, b), Hex("30 02 02 03"));
    EXPECT_EQ(vr::SgConcatArrays(0x30, a, c), Hex("30 01 04"));
    EXPECT_EQ(vr::SgConcatMultipleArrays({a, ByteArray(), b, c}), Hex("01 02 03 04"));
    EXPECT_EQ(vr::SgConcatMultipleArrays({}), ByteArray());
}

TEST(ByteArrays, TrimPrefixSuffix) {
    // The two directions treat all-zero input differently: trimming from the front may leave
    // nothing, while trimming from the back keeps one zero byte. Zeros between other bytes are
    // kept by both.
    EXPECT_EQ(vr::TrimLeadingZeros(Hex("00 00")), ByteArray());
    EXPECT_EQ(vr::TrimLeadingZeros(Hex("00 01 00")), Hex("01 00"));
    EXPECT_EQ(vr::TrimZeros(Hex("00 80")), Hex("80"));
    EXPECT_EQ(vr::TrimTrailingZeros(Hex("00 00")), Hex("00"));
    EXPECT_EQ(vr::TrimTrailingZeros(Hex("01 00 02 00 00")), Hex("01 00 02"));
    EXPECT_EQ(vr::TrimTrailingZeros(ByteArray()), ByteArray());
    EXPECT_EQ(vr::PrefixByteArray(Hex("01"), 2, 0xAA), Hex("AA AA 01"));
    // A negative pad count means no padding and is not an error; the suffix version behaves the
    // same.
    EXPECT_EQ(vr::PrefixByteArray(Hex("01"), -2, 0xAA), Hex("01"));
    EXPECT_EQ(vr::SuffixByteArray(Hex("01"), 2, 0xAA), Hex("01 AA AA"));
    EXPECT_EQ(vr::SuffixByteArray(Hex("01"), -1, 0xAA), Hex("01"));
}

TEST(ByteArrays, Fill) {
    const struct {
        const char* name;
        std::string input;
        int32_t start, count;
        std::string expected;  // "!i" index error, "!e" empty-buffer error
    } cases[] = {
        {"middle", "00 00 00 00", 1, 2, "00 FF FF 00"}, {"clipped", "00 00 00 00", 2, 9, "00 00 FF FF"},
        {"zero count", "00 00", 0, 0, "00 00"},         {"negative count", "00 00", 0, -1, "00 00"},
        {"start beyond", "00 00", 5, 1, "00 00"},       {"empty array", "", 0, 1, "!e"},
        {"empty array zero count", "", 0, 0, ""},       {"negative start", "00 00", -1, 1, "!i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray a = Hex(c.input);
        // The order of the checks shows in the rows for an empty array: count 0 returns quietly,
        // and only a positive count raises the empty-buffer error. A start beyond the end fills
        // nothing, but a negative one raises.
        if (c.expected == "!e") {
            EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::FillByteArray(a, c.start, c.count, 0xFF); }, kEmpty));
        } else if (c.expected == "!i") {
            EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::FillByteArray(a, c.start, c.count, 0xFF); }, kIndex));
        } else {
            vr::FillByteArray(a, c.start, c.count, 0xFF);
            EXPECT_EQ(a, Hex(c.expected));
        }
    }
    ByteArray all = Hex("01 02 03");
    vr::FillByteArray(all, 0x5A);
    EXPECT_EQ(all, Hex("5A 5A 5A"));
}

TEST(ByteArrays, Move) {
    uint8_t buf[] = {1, 2, 3, 4, 5};
    // The target overlaps the source by two bytes. Copying forward byte by byte would spread the
    // first value and give 01 01 01 01 05.
    vr::SgMove(buf, buf + 1, 3);  // overlapping
    EXPECT_EQ(ByteArray(buf, buf + 5), Hex("01 01 02 03 05"));
    vr::SgMove(buf, buf + 1, 0);
    vr::SgMove(buf, buf + 1, -3);
    EXPECT_EQ(ByteArray(buf, buf + 5), Hex("01 01 02 03 05"));

    const ByteArray src = Hex("AA BB CC");
    ByteArray dst = Hex("00 00 00 00");
    // The arguments are source, source index, target, target index and count, so the two bytes
    // from index 1 land at index 2.
    vr::SgMove(src, 1, dst, 2, 2);
    EXPECT_EQ(dst, Hex("00 00 BB CC"));
    vr::SgMove(src, 0, dst, 9, 0);  // count 0: nothing, even out of range
    // Unlike the slicing helpers, a move is never clipped: two bytes from index 2 of a three-byte
    // source raise. The check after these calls confirms that the target was not partly written.
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::SgMove(src, 2, dst, 0, 2); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::SgMove(src, 0, dst, 3, 2); }, kIndex));
    EXPECT_TRUE(Raises<EVozavaRavazudeError>([&] { vr::SgMove(src, -1, dst, 0, 1); }, kIndex));
    EXPECT_EQ(dst, Hex("00 00 BB CC"));

    ByteArray self = Hex("01 02 03 04");
    // The same array may be source and target, so the overlap has to be handled here too.
    vr::SgMove(self, 0, self, 1, 3);
    EXPECT_EQ(self, Hex("01 01 02 03"));
}

TEST(ByteArrays, EmptyAndLength) {
    ByteArray a = Hex("01 02");
    EXPECT_EQ(vr::ConstLength(a), 2);
    vr::EmptyArray(a);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(vr::EmptyArray().empty());
}

// ----- comparison -----------------------------------------------------------------------------------

TEST(Comparison, ContentAndOrder) {
    EXPECT_TRUE(vr::CompareContent(ByteArray(), ByteArray()));
    EXPECT_FALSE(vr::CompareContent(ByteArray(), Hex("00")));
    EXPECT_TRUE(vr::CompareMem(Hex("01 02"), Hex("01 02")));
    EXPECT_FALSE(vr::CompareMem(Hex("01 02"), Hex("01 03")));

    const struct {
        const char *a, *b;
        int32_t expected;
    } order[] = {{"01", "01 00", -1}, {"02", "01 FF", 1},    {"", "", 0},        {"", "00", -1},
                 {"80", "7F", 1},     {"01 02", "01 02", 0}, {"00 FF", "01", -1}};
    // Order is decided by the first differing byte, so 02 is above 01 FF although it is shorter;
    // if one array is a prefix of the other, the shorter is lower. Bytes compare as unsigned: as
    // signed values, 80 would fall below 7F.
    for (const auto& c : order) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(vr::CompareArrays(Hex(c.a), Hex(c.b)), c.expected);
        // Swapping the operands must flip the sign, which a sort relies on.
        EXPECT_EQ(vr::CompareArrays(Hex(c.b), Hex(c.a)), -c.expected);
    }
}

TEST(Comparison, CompareMemRaw) {
    const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 4};
    EXPECT_TRUE(vr::CompareMem(a, b, 2));
    EXPECT_FALSE(vr::CompareMem(a, b, 3));
    EXPECT_TRUE(vr::CompareMem(nullptr, b, 0));
    // Two null pointers are equal whatever the size, while one null against data is not.
    EXPECT_TRUE(vr::CompareMem(nullptr, nullptr, 3));
    EXPECT_FALSE(vr::CompareMem(a, nullptr, 3));
    // A negative size counts as nothing to compare and gives true, though the arrays differ. The
    // overload with ranges answers false for a negative count.
    EXPECT_TRUE(vr::CompareMem(a, b, -5));
}

TEST(Comparison, CompareMemRanges) {
    const ByteArray a = Hex("00 01 02 03"), b = Hex("01 02");
    EXPECT_TRUE(vr::CompareMem(a, 1, b, 0, 2));
    EXPECT_FALSE(vr::CompareMem(a, 2, b, 0, 2));
    // A zero count matches before the indexes are looked at, so even positions past both ends give
    // true.
    EXPECT_TRUE(vr::CompareMem(a, 9, b, 9, 0));
    EXPECT_FALSE(vr::CompareMem(a, 3, b, 0, 2));  // beyond a
    EXPECT_FALSE(vr::CompareMem(a, 0, b, 1, 2));  // beyond b
    EXPECT_FALSE(vr::CompareMem(a, -1, b, 0, 1));
    EXPECT_FALSE(vr::CompareMem(a, 0, b, 0, -1));
}

// The first argument is the prefix and the second the array searched, so a longer first argument
// gives false. An empty prefix matches a non-empty array but not an empty one.
TEST(Comparison, StartsWithAndDigests) {
    EXPECT_FALSE(vr::ArrayStartsWith(ByteArray(), ByteArray()));
    EXPECT_TRUE(vr::ArrayStartsWith(ByteArray(), Hex("01")));
    EXPECT_FALSE(vr::ArrayStartsWith(Hex("01 02"), Hex("01")));
    EXPECT_TRUE(vr::ArrayStartsWith(Hex("01 02"), Hex("01 02 03")));
    EXPECT_FALSE(vr::ArrayStartsWith(Hex("01 03"), Hex("01 02 03")));

    vr::TMessageDigest160 x{1, 2, 3, 4, 5}, y{1, 2, 3, 4, 5};
    EXPECT_TRUE(vr::CompareMD160(x, y));
    // Changing only the last field catches a comparison that stops early.
    y.E = 6;
    EXPECT_FALSE(vr::CompareMD160(x, y));
}

// ----- release and wipe -----------------------------------------------------------------------------

TEST(Release, WipesBeforeClearing) {
    String s = u"secret";
    const char16_t* chars = s.data();  // a short string keeps its characters inside the object
    vr::ReleaseString(s, true);
    EXPECT_TRUE(s.empty());
    // Only when the text is stored inside the object is the old pointer still valid after the
    // release; for a heap buffer it might dangle, so the check is skipped. It starts at 1 because
    // index 0 now holds the terminator.
    if (s.data() == chars) {
        // The old characters (past the new terminator) read 0x4141: they were overwritten first.
        for (size_t i = 1; i < 6; ++i) {
            EXPECT_EQ(chars[i], 0x4141) << i;
        }
    }

    ByteArray a = Hex("01 02 03");
    ByteArray copy = a;
    vr::ReleaseArray(copy, true);
    EXPECT_TRUE(copy.empty());
    vr::ReleaseArray(a);
    EXPECT_TRUE(a.empty());

    String plain = u"x";
    vr::ReleaseString(plain);
    EXPECT_TRUE(plain.empty());
    String unwiped = u"keep";
    vr::ReleaseString(unwiped, false);
    EXPECT_TRUE(unwiped.empty());

    vr::IntegerArray ints{1, 2};
    vr::ArrayOfByteArray arrays{Hex("01"), Hex("02")};
    vr::StringArray strings{u"a"};
    vr::CharArray chars2{u'a'};
    vr::ReleaseArray(ints);
    vr::ReleaseArray(arrays);
    vr::ReleaseArray(strings);
    vr::ReleaseArray(chars2);
    EXPECT_TRUE(ints.empty() && arrays.empty() && strings.empty() && chars2.empty());

    ByteArray r1 = Hex("01"), r2 = Hex("02"), r3 = Hex("03");
    vr::ReleaseArrays(r1, r2, r3);
    EXPECT_TRUE(r1.empty() && r2.empty() && r3.empty());
}

TEST(Release, FreeAndNil) {
    struct Probe {
        // The flag lives outside the object, so it can still be read once the destructor has run.
        bool* destroyed;
        ~Probe() { *destroyed = true; }
    };
    bool destroyed = false;
    Probe* p = new Probe{&destroyed};
    vr::FreeAndNil(p);
    EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(destroyed);
    vr::FreeAndNil(p);  // null does nothing
}

// ----- digests and helpers --------------------------------------------------------------------------

TEST(Digests, FieldsLeastSignificantByteFirst) {
    // The field values are chosen so that correct output counts up from 00 to 0F; a swapped field
    // or byte order breaks the sequence.
    const vr::TMessageDigest128 d128{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C};
    EXPECT_EQ(vr::DigestToBinary(d128), Hex("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    const vr::TMessageDigest160 d160{0x11223344, 0, 0, 0, 0xAABBCCDD};
    EXPECT_EQ(vr::DigestToBinary(d160), Hex("44 33 22 11 00000000 00000000 00000000 DD CC BB AA"));
    EXPECT_EQ(vr::DigestToByteArray160(d160), vr::DigestToBinary(d160));
    const vr::TMessageDigest256 d256{1, 2, 3, 4, 5, 6, 7, 0x80000000};
    const ByteArray b = vr::DigestToByteArray256(d256);
    ASSERT_EQ(b.size(), 32u);
    EXPECT_EQ(vr::SubArray(b, 0, 4), Hex("01 00 00 00"));
    EXPECT_EQ(vr::SubArray(b, 28, 4), Hex("00 00 00 80"));
}

TEST(Helpers, MinMaxIncPtr) {
    EXPECT_EQ(vr::Min(int32_t{-1}, int32_t{2}), -1);
    // Each overload must compare in its own type: as a signed number 0xFFFFFFFF would be -1 and
    // win, and cut to 32 bits the 2^40 below would become 0.
    EXPECT_EQ(vr::Min(uint32_t{0xFFFFFFFF}, uint32_t{2}), 2u);
    EXPECT_EQ(vr::Min(int64_t{1} << 40, int64_t{3}), 3);
    EXPECT_EQ(vr::Max(int32_t{-1}, int32_t{2}), 2);
    EXPECT_EQ(vr::Max(int64_t{1} << 40, int64_t{3}), int64_t{1} << 40);
    const uint32_t words[2] = {1, 2};
    const uint32_t* p = words;
    // The step is in bytes, not elements: 4 moves a uint32_t pointer by one word, and a negative
    // step moves it back.
    vr::IncPtr(p, 4);
    EXPECT_EQ(*p, 2u);
    vr::IncPtr(p, -4);
    EXPECT_EQ(*p, 1u);
}

}  // namespace
