// UTF-8 / UTF-16 / UTF-32 conversions in both modes, checked case by case and against ICU on random
// input, and the process-wide converter.

#include "signing/foundation/text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/globals.h"
#include "text_test_util.h"

namespace vr {
namespace {

using test::Bytes;
using test::Hex;
using test::HexUnits;
using test::Units;

// One input with the result expected in each mode. A code of 0 means success and 3 means an
// unpaired surrogate was refused; the bytes are checked in both cases, because a refused
// conversion still delivers what came before the bad unit.
struct ToUtf8Case {
    const char* name;
    String input;
    int32_t strictCode;
    ByteArray strictBytes;
    int32_t lenientCode;
    ByteArray lenientBytes;
};

// The pair D83D DE00 joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which takes four bytes.
// Lenient mode encodes an unpaired surrogate as an ordinary three-byte value, so DC00 becomes ED
// B0 80. Strict mode is not symmetric: a high surrogate followed by a letter gives 3, but one that
// ends the input is encoded and gives 0.
TEST(UnicodeConversion, Utf16ToUtf8Cases) {
    const ToUtf8Case cases[] = {
        {"e acute", Units({0xE9}), 0, Bytes({0xC3, 0xA9}), 0, Bytes({0xC3, 0xA9})},
        {"euro", Units({0x20AC}), 0, Bytes({0xE2, 0x82, 0xAC}), 0, Bytes({0xE2, 0x82, 0xAC})},
        {"pair joins into one code point", Units({0xD83D, 0xDE00}), 0, Bytes({0xF0, 0x9F, 0x98, 0x80}), 0,
         Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"highest code point", Units({0xDBFF, 0xDFFF}), 0, Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0,
         Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"boundaries", Units({0x00, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}), 0,
         Bytes({0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF}), 0,
         Bytes({0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
        {"lone low surrogate", Units({0xDC00}), 3, {}, 0, Bytes({0xED, 0xB0, 0x80})},
        {"stops after what was converted", Units({0x41, 0xDC00, 0x42}), 3, Bytes({0x41}), 0,
         Bytes({0x41, 0xED, 0xB0, 0x80, 0x42})},
        {"high surrogate before a letter", Units({0xD800, 0x41}), 3, {}, 0, Bytes({0xED, 0xA0, 0x80, 0x41})},
        {"high surrogate at the end", Units({0x41, 0xD800}), 0, Bytes({0x41, 0xED, 0xA0, 0x80}), 0,
         Bytes({0x41, 0xED, 0xA0, 0x80})},
        {"swapped pair", Units({0xDE00, 0xD83D}), 3, {}, 0, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        {"empty", String(), 0, {}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale byte shows whether the converter replaces the output or appends to it; the
        // lenient call below reuses the strict result to the same effect.
        ByteArray out = Bytes({0x99});
        EXPECT_EQ(ConvertUTF16toUTF8(c.input, out, false, false), c.strictCode);
        EXPECT_EQ(Hex(out), Hex(c.strictBytes));
        EXPECT_EQ(ConvertUTF16toUTF8(c.input, out, true, false), c.lenientCode);
        EXPECT_EQ(Hex(out), Hex(c.lenientBytes));
    }
}

TEST(UnicodeConversion, Utf8ByteOrderMark) {
    ByteArray out;
    // The last argument asks for a byte order mark, which is U+FEFF encoded as EF BB BF.
    EXPECT_EQ(ConvertUTF16toUTF8(u"A", out, false, true), 0);
    EXPECT_EQ(Hex(out), "EF BB BF 41");
    EXPECT_EQ(ConvertUTF16toUTF8(Units({0xFEFF, 0x41}), out, false, true), 0);
    EXPECT_EQ(Hex(out), "EF BB BF 41");  // not doubled

    String text;
    EXPECT_EQ(ConvertUTF8toUTF16(Bytes({0x41}), text, false, true), 0);
    EXPECT_EQ(HexUnits(text), "FEFF 0041");
    // The mark already in the input counts as the requested one, so the text still starts with a
    // single FEFF.
    EXPECT_EQ(ConvertUTF8toUTF16(Bytes({0xEF, 0xBB, 0xBF, 0x41}), text, false, true), 0);
    EXPECT_EQ(HexUnits(text), "FEFF 0041");
}

TEST(UnicodeConversion, ConvertToUTF8StringFallsBackToLowBytes) {
    EXPECT_EQ(Hex(ConvertToUTF8String(Units({0x41, 0xE9}))), "41 C3 A9");
    // One unpaired surrogate switches the whole string to low bytes, not just the bad unit: E9 is
    // now written as E9 instead of C3 A9, and DC00 is cut to 00.
    EXPECT_EQ(Hex(ConvertToUTF8String(Units({0x41, 0xE9, 0xDC00}))), "41 E9 00");
    EXPECT_EQ(Hex(WideStrToUTF8(Units({0xD83D, 0xDE00}))), "F0 9F 98 80");
}

// The decoding counterpart of the table above. Code 1 stands for a sequence cut off by the end of
// the input and is expected in lenient mode too; code 3 stands for ill-formed bytes and is
// expected in strict mode only.
struct FromUtf8Case {
    const char* name;
    ByteArray input;
    int32_t strictCode;
    String strictText;
    int32_t lenientCode;
    String lenientText;
};

// Lenient mode treats bad input in three ways. A stray continuation byte becomes the unit of the
// same value, an encoded surrogate passes through as that unit, and an overlong or out-of-range
// sequence becomes one FFFD however many bytes it has. C0 BC, for instance, would decode to 0x3C
// but gives FFFD. After a bad continuation, decoding resumes at the offending byte, so E2 82 41 42
// gives FFFD 0041 0042 and no letter is swallowed.
TEST(UnicodeConversion, Utf8ToUtf16Cases) {
    const FromUtf8Case cases[] = {
        {"two bytes", Bytes({0xC3, 0xA9}), 0, Units({0xE9}), 0, Units({0xE9})},
        {"four bytes become a pair", Bytes({0xF0, 0x9F, 0x98, 0x80}), 0, Units({0xD83D, 0xDE00}), 0,
         Units({0xD83D, 0xDE00})},
        {"noncharacter is a character", Bytes({0xEF, 0xBF, 0xBF}), 0, Units({0xFFFF}), 0, Units({0xFFFF})},
        {"truncated", Bytes({0xC3}), 1, String(), 1, String()},
        {"truncated after text", Bytes({0x41, 0xE2, 0x82}), 1, Units({0x41}), 1, Units({0x41})},
        {"truncated five-byte lead", Bytes({0x41, 0xFF}), 1, Units({0x41}), 1, Units({0x41})},
        {"stray continuation byte", Bytes({0xA9}), 3, String(), 0, Units({0xA9})},
        {"stray continuation keeps text before", Bytes({0x41, 0x80, 0x42}), 3, Units({0x41}), 0,
         Units({0x41, 0x80, 0x42})},
        {"above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), 3, String(), 0, Units({0xFFFD})},
        {"overlong slash-like <", Bytes({0xC0, 0xBC}), 3, String(), 0, Units({0xFFFD})},
        {"overlong C1", Bytes({0xC1, 0xBF}), 3, String(), 0, Units({0xFFFD})},
        {"overlong three bytes", Bytes({0xE0, 0x80, 0xAF}), 3, String(), 0, Units({0xFFFD})},
        {"overlong four bytes", Bytes({0xF0, 0x80, 0x80, 0xAF}), 3, String(), 0, Units({0xFFFD})},
        {"overlong NUL", Bytes({0xC0, 0x80, 0x41}), 3, String(), 0, Units({0xFFFD, 0x41})},
        {"five-byte form", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), 3, String(), 0, Units({0xFFFD})},
        {"six-byte form", Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), 3, String(), 0, Units({0xFFFD})},
        {"encoded high surrogate", Bytes({0xED, 0xA0, 0x80}), 3, String(), 0, Units({0xD800})},
        {"encoded low surrogate", Bytes({0xED, 0xB0, 0x80}), 3, String(), 0, Units({0xDC00})},
        {"encoded pair stays two units", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}), 3, String(), 0,
         Units({0xD83D, 0xDE00})},
        {"bad continuation resumes at the byte", Bytes({0xC3, 0x41}), 3, String(), 0, Units({0xFFFD, 0x41})},
        {"bad third byte", Bytes({0xE2, 0x82, 0x41, 0x42}), 3, String(), 0, Units({0xFFFD, 0x41, 0x42})},
        {"lead byte after lead byte", Bytes({0xE2, 0xC3, 0xA9}), 3, String(), 0, Units({0xFFFD, 0xE9})},
        {"empty", ByteArray(), 0, String(), 0, String()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leftover text must be gone after each call, also when nothing could be decoded.
        String text = u"junk";
        EXPECT_EQ(ConvertUTF8toUTF16(c.input, text, false, false), c.strictCode);
        EXPECT_EQ(HexUnits(text), HexUnits(c.strictText));
        EXPECT_EQ(ConvertUTF8toUTF16(c.input, text, true, false), c.lenientCode);
        EXPECT_EQ(HexUnits(text), HexUnits(c.lenientText));
    }
}

TEST(UnicodeConversion, Utf8ToWideStrForms) {
    EXPECT_EQ(UTF8ToWideStr(ByteArray()), u"");
    EXPECT_EQ(UTF8ToWideStr(Bytes({0xC3, 0xA9})), u"\u00E9");
    // The pointer form takes a byte count, not a character count: three bytes here give two units.
    // A zero or negative count, or a null pointer, gives an empty string.
    const uint8_t buf[] = {0xC3, 0xA9, 0x41};
    EXPECT_EQ(UTF8ToWideStr(buf, 3), u"\u00E9A");
    EXPECT_EQ(UTF8ToWideStr(buf, 0), u"");
    EXPECT_EQ(UTF8ToWideStr(buf, -1), u"");
    EXPECT_EQ(UTF8ToWideStr(nullptr, 3), u"");
}

// Every code point of every plane (surrogates aside) survives UTF-16 -> UTF-8 -> UTF-16, agrees with
// ICU's bytes, and a character above U+FFFF stays one code point.
TEST(UnicodeConversion, AllScalarValuesRoundTripAndAgreeWithIcu) {
    String text;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values, and in ascending order DBFF followed by DC00 would
        // join into a pair and spoil the comparison.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c <= 0xFFFF) {
            text.push_back(static_cast<char16_t>(c));
        } else {
            // For example, U+10000 is split into D800 and DC00.
            text.push_back(static_cast<char16_t>(U16_LEAD(c)));
            text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    ByteArray ours;
    ASSERT_EQ(ConvertUTF16toUTF8(text, ours, false, false), 0);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    // Called without a buffer, ICU only reports the length needed and sets an overflow error in
    // status.
    u_strToUTF8(nullptr, 0, &needed, text.data(), static_cast<int32_t>(text.size()), &status);
    std::string icu(static_cast<size_t>(needed), '\0');
    // ICU functions return at once when status already holds a failure, so the overflow from the
    // sizing call must be cleared first.
    status = U_ZERO_ERROR;
    // The buffer has no room for a terminator; ICU reports that as a warning, which U_SUCCESS
    // accepts.
    u_strToUTF8(icu.data(), needed, nullptr, text.data(), static_cast<int32_t>(text.size()), &status);
    ASSERT_TRUE(U_SUCCESS(status));
    // Must stop the test on a mismatch, since std::equal below reads as many bytes from icu as
    // ours holds.
    ASSERT_EQ(ours.size(), icu.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reinterpret_cast<const uint8_t*>(icu.data())));

    String back;
    ASSERT_EQ(ConvertUTF8toUTF16(ours, back, false, false), 0);
    // Compared as a plain condition, so a failure does not print a string of over two million
    // units.
    EXPECT_TRUE(back == text);
    // Four-byte sequences decode to exactly one pair each.
    String one;
    // F0 90 80 80 is U+10000, the lowest code point that needs a pair.
    ConvertUTF8toUTF16(Bytes({0xF0, 0x90, 0x80, 0x80}), one, false, false);
    EXPECT_EQ(one.size(), 2u);
}

// Random byte strings, biased towards UTF-8 lead and continuation bytes: strict decoding succeeds exactly
// when ICU finds the bytes well-formed, with the same text; lenient decoding never gives up on them.
TEST(UnicodeConversion, StrictDecodingAcceptsExactlyWellFormedUtf8) {
    // The fixed seed repeats the same inputs on each run, so a reported failure can be reproduced.
    std::mt19937 rng(1234);
    // The table gathers values at the edges of the UTF-8 rules: after ED, for example, 9F is the
    // last valid continuation and A0 starts the encoded surrogates.
    const uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                   0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xF8, 0xFC, 0xFF};
    int accepted = 0;
    for (int iteration = 0; iteration < 200000; ++iteration) {
        // Lengths run from 0 to 7, which covers empty input and leaves room for a four-byte
        // sequence with neighbours.
        ByteArray in(rng() % 8);
        for (auto& b : in)
            b = (rng() % 4 == 0) ? static_cast<uint8_t>(rng()) : interesting[rng() % sizeof(interesting)];
        String ours;
        const int32_t code = ConvertUTF8toUTF16(in, ours, false, false);
        UErrorCode status = U_ZERO_ERROR;
        // Seven bytes decode to at most seven units, so the buffer cannot overflow and a failure
        // status can only mean ill-formed input.
        UChar icu[32];
        int32_t length = 0;
        u_strFromUTF8(icu, 32, &length, reinterpret_cast<const char*>(in.data()), static_cast<int32_t>(in.size()),
                      &status);
        const bool icuOk = U_SUCCESS(status);
        ASSERT_EQ(code == 0, icuOk) << Hex(in);
        if (icuOk) {
            ++accepted;
            ASSERT_EQ(HexUnits(ours), HexUnits(String(icu, icu + length))) << Hex(in);
        }
        String lenient;
        const int32_t lenientCode = ConvertUTF8toUTF16(in, lenient, true, false);
        // Code 1 remains possible because a random string may end inside a sequence; code 3 would
        // mean lenient mode had refused the bytes.
        ASSERT_TRUE(lenientCode == 0 || lenientCode == 1) << Hex(in);
    }
    EXPECT_GT(accepted, 1000);  // the generator does produce well-formed input
}

// Lenient UTF-16 -> UTF-8 -> UTF-16 gives back any unit sequence, unpaired surrogates included.
TEST(UnicodeConversion, LenientRoundTripKeepsUnpairedSurrogates) {
    std::mt19937 rng(5);
    // Random order yields real pairs as well as lone halves: D800 DC00 travels as one four-byte
    // sequence, DC00 D800 as two three-byte ones. FFFD is included because a genuine one must come
    // back unchanged.
    const char16_t pick[] = {0x41, 0xE9, 0x20AC, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFD, 0xFFFF};
    for (int iteration = 0; iteration < 20000; ++iteration) {
        String in(rng() % 6, u'\0');
        for (auto& u : in)
            u = pick[rng() % (sizeof(pick) / sizeof(pick[0]))];
        ByteArray bytes;
        ASSERT_EQ(ConvertUTF16toUTF8(in, bytes, true, false), 0);
        String back;
        ASSERT_EQ(ConvertUTF8toUTF16(bytes, back, true, false), 0);
        ASSERT_EQ(HexUnits(back), HexUnits(in));
    }
}

TEST(UnicodeConversion, Utf32) {
    String text;
    // Values are stored low byte first, so 00 F6 01 00 is 0x1F600.
    const ByteArray smile = Bytes({0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0x00});
    EXPECT_EQ(ConvertUTF32toUTF16(smile.data(), 8, text, false, false), 0);
    EXPECT_EQ(HexUnits(text), "0041 D83D DE00");
    // Five bytes are not a whole number of four-byte values. That gives code 1 and empty text even
    // in lenient mode, although the first four bytes hold a complete letter.
    EXPECT_EQ(ConvertUTF32toUTF16(smile.data(), 5, text, true, false), 1);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(ConvertUTF32toUTF16(smile.data(), 4, text, false, true), 0);
    EXPECT_EQ(HexUnits(text), "FEFF 0041");

    // The second value is 0xD800: strict mode stops there and keeps the letter, lenient mode
    // passes the surrogate on as a unit.
    const ByteArray surrogate = Bytes({0x41, 0, 0, 0, 0x00, 0xD8, 0, 0});
    EXPECT_EQ(ConvertUTF32toUTF16(surrogate.data(), 8, text, false, false), 3);
    EXPECT_EQ(HexUnits(text), "0041");
    EXPECT_EQ(ConvertUTF32toUTF16(surrogate.data(), 8, text, true, false), 0);
    EXPECT_EQ(HexUnits(text), "0041 D800");
    // 0x110000 is the first value past the Unicode range; having no UTF-16 form, it turns into
    // FFFD in lenient mode.
    const ByteArray tooLarge = Bytes({0x00, 0x00, 0x11, 0x00});
    EXPECT_EQ(ConvertUTF32toUTF16(tooLarge.data(), 4, text, false, false), 3);
    EXPECT_EQ(ConvertUTF32toUTF16(tooLarge.data(), 4, text, true, false), 0);
    EXPECT_EQ(HexUnits(text), "FFFD");
}

// With the flag true, the bytes count as UTF-32 only if they start with the mark FF FE 00 00,
// which is then dropped when text follows. With the flag false they are tried as UTF-32 straight
// away.
TEST(UnicodeConversion, FromUtf32String) {
    String text;
    ConvertFromUTF32String(Bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), true, text);
    EXPECT_EQ(text, u"A");
    ConvertFromUTF32String(Bytes({0x41, 0, 0, 0}), true, text);
    EXPECT_EQ(HexUnits(text), "0041 0000 0000 0000");  // no mark: one character per byte
    ConvertFromUTF32String(Bytes({0x41, 0, 0, 0}), false, text);
    EXPECT_EQ(text, u"A");
    ConvertFromUTF32String(Bytes({0x00, 0x00, 0x11, 0x00}), false, text);
    EXPECT_EQ(HexUnits(text), "0000 0000 0011 0000");  // not UTF-32: one character per byte
    ConvertFromUTF32String(Bytes({0xFF, 0xFE, 0, 0}), true, text);
    EXPECT_EQ(HexUnits(text), "FEFF");  // a lone mark stays
    // Six bytes are not a multiple of four. Here the result is empty text, not the
    // byte-per-character form used for the out-of-range value above.
    ConvertFromUTF32String(Bytes({0xFF, 0xFE, 0, 0, 0x41, 0}), true, text);
    EXPECT_EQ(text, u"");
}

TEST(UnicodeConversion, WideBytesAndEndianness) {
    TVrUnicodeConverter conv;
    EXPECT_EQ(Hex(conv.StrToWideStr(u"AB")), "41 00 42 00");
    EXPECT_EQ(Hex(UnicodeChangeEndianness(conv.StrToWideStr(u"AB"))), "00 41 00 42");
    // Bytes are swapped in twos, and an odd last byte stays where it is.
    EXPECT_EQ(Hex(UnicodeChangeEndianness(Bytes({1, 2, 3}))), "02 01 03");
    // Units are read low byte first; the unpaired third byte is dropped.
    EXPECT_EQ(conv.WideStrToStr(Bytes({0x41, 0x00, 0x42})), u"A");
    EXPECT_EQ(conv.DefCharset(), u"iso-8859-1");
    conv.SetDefCharset(u"utf-8");
    EXPECT_EQ(conv.DefCharset(), u"utf-8");
}

// The count must cover the sequence its lead byte announces: C3 needs two bytes and F0 needs four,
// so one byte less is refused, as is a count of zero.
TEST(UnicodeConversion, LegalUtf8LeadLength) {
    const uint8_t two[] = {0xC3, 0xA9};
    const uint8_t four[] = {0xF0, 0x9F, 0x98, 0x80};
    EXPECT_TRUE(isLegalUTF8(two, 2));
    EXPECT_FALSE(isLegalUTF8(two, 1));
    EXPECT_TRUE(isLegalUTF8(four, 4));
    EXPECT_FALSE(isLegalUTF8(four, 3));
    EXPECT_TRUE(isLegalUTF8("A", 1));
    EXPECT_FALSE(isLegalUTF8(two, 0));
}

// The base class offers the interface without a working conversion, so the calls below must throw
// instead of returning empty results.
TEST(UnicodeConversion, BaseConverterRaises) {
    TVrStringConverter base;
    try {
        base.StrToUtf8(u"A");
        // Without this the test would pass silently if the call returned normally, since the
        // message check sits in the handler.
        FAIL() << "no exception";
    } catch (const EVrUnicodeError& e) {
        EXPECT_EQ(e.Message(), String(kUnicodeNotInitialized));
    }
    EXPECT_THROW(base.Utf8ToStr(Bytes({0x41})), EVrUnicodeError);
    EXPECT_THROW(base.StrToWideStr(u"A"), EVrUnicodeError);
    EXPECT_THROW(base.WideStrToStr(Bytes({0x41, 0})), EVrUnicodeError);
    EXPECT_THROW(base.SetDefCharset(u"x"), EVrUnicodeError);
}

TEST(UnicodeConversion, GlobalConverter) {
    std::vector<std::thread> threads;
    // Sized up front so that each thread writes its own element; no lock is needed and the storage
    // does not move while threads run.
    std::vector<TVrStringConverter*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop changes it while threads may still be
        // starting.
        threads.emplace_back([&seen, i] { seen[i] = GetGlobalStringConverter(); });
    }
    // All threads must finish before their results are read, and a std::thread destroyed while
    // joinable ends the process.
    for (auto& t : threads)
        t.join();
    // Concurrent callers must get the same object, even if the converter is first created during
    // this race.
    for (auto* p : seen)
        EXPECT_EQ(p, seen[0]);
    ASSERT_NE(seen[0], nullptr);
    EXPECT_TRUE(IsGlobalObjectRegistered(seen[0]));

    // The free functions go through lenient conversion; strict mode would have stopped after 41.
    EXPECT_EQ(Hex(StrToUTF8(Units({0x41, 0xDC00}))), "41 ED B0 80");  // lenient
    EXPECT_EQ(UTF8ToStr(Bytes({0xC3, 0xA9})), u"\u00E9");
    EXPECT_EQ(Hex(StrToWideStr(u"A")), "41 00");
    EXPECT_EQ(WideStrToStr(Bytes({0x41, 0x00})), u"A");

    // From here on the pointers in seen are not used again; the converter is fetched anew and must
    // be registered and able to convert.
    CreateGlobalStringConverter();
    TVrStringConverter* replaced = GetGlobalStringConverter();
    EXPECT_TRUE(IsGlobalObjectRegistered(replaced));
    EXPECT_EQ(Hex(StrToUTF8(u"\u20AC")), "E2 82 AC");
}

}  // namespace
}  // namespace vr
