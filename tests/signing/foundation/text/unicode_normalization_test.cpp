// Normalisation of name values against ICU and the Unicode conformance file, limited to the characters
// assigned in Unicode 8.0 (the version of our tables); Hangul; prohibition against python3's stringprep;
// lower-casing against ICU.

#include "signing/foundation/text/unicode_normalization.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "signing/foundation/core/errors.h"
#include "text_test_util.h"

namespace vr {
namespace {

using test::HexUnits;
using test::Units;

// Tells whether c was already a character in Unicode 8.0, so that what a newer ICU knows about
// later characters does not count as a difference. The category test has to come first: ICU gives
// an unassigned code point the age 0.0, which would pass as older than 8. Surrogates have a
// category and an early age, so they pass, and callers that must not meet them skip their range
// themselves.
bool AssignedInTableVersion(UChar32 c) {
    if (u_charType(c) == U_UNASSIGNED) return false;
    UVersionInfo age;
    u_charAge(c, age);
    return age[0] < 8 || (age[0] == 8 && age[1] == 0);
}

// Encodes code points as UTF-16 units; U+1F600 becomes D83D DE00. A surrogate code point is not
// above 0xFFFF, so it goes in as a single unpaired unit, which the sweep over the prohibited set
// relies on.
String FromCodePoints(const std::vector<UChar32>& cps) {
    String s;
    for (UChar32 c : cps) {
        if (c <= 0xFFFF) {
            s.push_back(static_cast<char16_t>(c));
        } else {
            s.push_back(static_cast<char16_t>(U16_LEAD(c)));
            s.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return s;
}

enum class Form { NFC, NFD, NFKC, NFKD };

// The oracle side of each comparison: the same four forms as Ours, computed by ICU.
String IcuNormalize(Form form, const String& s) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* n = form == Form::NFC    ? unorm2_getNFCInstance(&status)
                            : form == Form::NFD  ? unorm2_getNFDInstance(&status)
                            : form == Form::NFKC ? unorm2_getNFKCInstance(&status)
                                                 : unorm2_getNFKDInstance(&status);
    // The longest compatibility decomposition, that of U+FDFA, turns one unit into 18, so this
    // size is enough for each of the four forms. The extra 16 units keep the buffer from being
    // empty when s is.
    std::vector<UChar> out(s.size() * 18 + 16);
    const int32_t len = unorm2_normalize(n, s.data(), static_cast<int32_t>(s.size()), out.data(),
                                         static_cast<int32_t>(out.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status));
    // EXPECT_TRUE lets the function go on after a failure, and after an overflow len would be the
    // length needed, beyond the end of out. A failed call therefore gives an empty string.
    return String(out.data(), out.data() + (U_SUCCESS(status) ? len : 0));
}

// Maps each form to the functions under test. NFC decomposes first, because composition needs the
// marks in canonical order and because some composed characters must not survive: U+0958 comes out
// as 0915 093C. The flag of DecompositionString selects compatibility mappings, so only NFKD
// passes true here.
String Ours(Form form, const String& s) {
    switch (form) {
    case Form::NFC: return CompositionString(DecompositionString(s, false));
    case Form::NFD: return DecompositionString(s, false);
    case Form::NFKC: return Normalize_NFKC(s);
    case Form::NFKD: return DecompositionString(s, true);
    }
    // Reached only by a value outside the enumeration; each named form returns from the switch.
    return String();
}

const char* FormName(Form f) {
    return f == Form::NFC ? "NFC" : f == Form::NFD ? "NFD" : f == Form::NFKC ? "NFKC" : "NFKD";
}

const Form kForms[] = {Form::NFC, Form::NFD, Form::NFKC, Form::NFKD};

// Each row is checked against our functions and against ICU, so a wrong expectation in the table
// shows up too. The row "long s with dots" takes every step: U+1E9B splits into 017F 0307, the
// compatibility mapping turns 017F into 0073, the dot below (class 220) moves before the dot above
// (class 230), and 0073 0323 0307 composes through 1E63 to 1E69.
TEST(UnicodeNormalization, KnownCases) {
    struct Case {
        const char* name;
        String input;
        Form form;
        String expected;
    } cases[] = {
        {"A + ring composes", Units({0x41, 0x30A}), Form::NFKC, Units({0xC5})},
        {"precomposed stays", Units({0xC5}), Form::NFKC, Units({0xC5})},
        {"fi ligature", Units({0xFB01}), Form::NFKC, Units({0x66, 0x69})},
        {"ohm sign", Units({0x2126}), Form::NFKC, Units({0x3A9})},
        {"long s with dots", Units({0x1E9B, 0x323}), Form::NFKC, Units({0x1E69})},
        {"dot below ordered before dot above", Units({0x1E69}), Form::NFD, Units({0x73, 0x323, 0x307})},
        {"marks reordered by class", Units({0x61, 0x301, 0x316}), Form::NFD, Units({0x61, 0x316, 0x301})},
        {"excluded pair stays decomposed", Units({0x915, 0x93C}), Form::NFKC, Units({0x915, 0x93C})},
        {"excluded composite decomposes", Units({0x958}), Form::NFC, Units({0x915, 0x93C})},
        {"supplementary pair composes", Units({0xD804, 0xDC99, 0xD804, 0xDCBA}), Form::NFC, Units({0xD804, 0xDC9A})},
        {"blocked by equal class", Units({0x61, 0x301, 0x301}), Form::NFC, Units({0xE1, 0x301})},
        {"empty", String(), Form::NFKC, String()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compared as hex text, so that a failure prints the code units and not combining marks
        // that look alike on a screen.
        EXPECT_EQ(HexUnits(Ours(c.form, c.input)), HexUnits(c.expected));
        EXPECT_EQ(HexUnits(IcuNormalize(c.form, c.input)), HexUnits(c.expected));  // the oracle agrees
    }
}

// Syllables are computed, not looked up: 1112 1175 11C2 has the indices 18, 20 and 27, and 18 *
// 588 + 20 * 28 + 27 = 11171, which added to AC00 gives D7A3. The two neighbours of the block are
// chosen for this arithmetic: ABE4 lies 28 before AC00 and D7A4 lies 11172 = 399 * 28 after it, so
// a test of the remainder by 28 without a range check would take both for syllables that can
// accept a trailing consonant.
TEST(UnicodeNormalization, Hangul) {
    struct Case {
        const char* name;
        String input;
        String nfc;
    } cases[] = {
        {"LV", Units({0x1100, 0x1161}), Units({0xAC00})},
        {"LVT", Units({0x1100, 0x1161, 0x11A8}), Units({0xAC01})},
        {"LV syllable + T", Units({0xAC00, 0x11A8}), Units({0xAC01})},
        {"last T", Units({0xAC00, 0x11C2}), Units({0xAC1B})},
        {"last syllable", Units({0x1112, 0x1175, 0x11C2}), Units({0xD7A3})},
        // U+11A7 is a vowel, not a trailing consonant: it must stay, not vanish into the syllable.
        {"U+11A7 is not a trailing consonant", Units({0x1100, 0x1161, 0x11A7}), Units({0xAC00, 0x11A7})},
        {"old trailing consonant does not compose", Units({0xAC00, 0x11C3}), Units({0xAC00, 0x11C3})},
        // Only syllables take a trailing consonant: the code points just outside the block stay as they are.
        {"before the block", Units({0xABE4, 0x11A8}), Units({0xABE4, 0x11A8})},
        {"after the block", Units({0xD7A4, 0x11A8}), Units({0xD7A4, 0x11A8})},
        {"LVT syllable takes no second T", Units({0xAC01, 0x11A8}), Units({0xAC01, 0x11A8})},
        {"L + V + mark", Units({0x1100, 0x1161, 0x302}), Units({0xAC00, 0x302})},
        {"L, mark, V is blocked", Units({0x1100, 0x302, 0x1161}), Units({0x1100, 0x302, 0x1161})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HexUnits(CompositionString(DecompositionString(c.input, false))), HexUnits(c.nfc));
        // None of the rows holds a character with a compatibility mapping, so NFKC has to give the
        // same result as NFC.
        EXPECT_EQ(HexUnits(Normalize_NFKC(c.input)), HexUnits(c.nfc));
        EXPECT_EQ(HexUnits(IcuNormalize(Form::NFC, c.input)), HexUnits(c.nfc));
    }
    EXPECT_EQ(HexUnits(DecompositionString(Units({0xAC01}), false)), "1100 1161 11A8");
    // For a syllable DecompositionChar gives all three jamo at once, not the pair AC00 11A8 that a
    // single canonical step would give.
    EXPECT_EQ(HexUnits(DecompositionChar(0xAC01, false)), "1100 1161 11A8");
    // Composition also works on jamo that did not come out of DecompositionString.
    EXPECT_EQ(HexUnits(CompositionString(Units({0x1100, 0x1161, 0x11A8}))), "AC01");
    // Every syllable decomposes and composes back, as ICU has it.
    for (char32_t s = 0xAC00; s <= 0xD7A3; ++s) {
        const String one(1, static_cast<char16_t>(s));
        const String d = DecompositionString(one, false);
        // ASSERT stops at the first wrong syllable; an error in the arithmetic would otherwise be
        // reported up to 11172 times.
        ASSERT_EQ(d, IcuNormalize(Form::NFD, one));
        ASSERT_EQ(CompositionString(d), one);
    }
}

TEST(UnicodeNormalization, UnpairedSurrogateRaises) {
    // A high surrogate alone, a low one after an ordinary character, and two surrogates in the
    // wrong order.
    for (const String& bad : {Units({0xD800}), Units({0x41, 0xDC00}), Units({0xDC00, 0xD800})}) {
        try {
            Normalize_NFKC(bad);
            // FAIL leaves the test at once. An exception of another type is not caught below and
            // fails the test as well.
            FAIL() << "no exception for " << HexUnits(bad);
        } catch (const EVozavaRavazudeError& e) {
            EXPECT_EQ(e.Message(), u"Invalid code sequence");
        }
        EXPECT_THROW(DecompositionString(bad, false), EVozavaRavazudeError);
    }
    // The counterpart: a proper pair is one character without a mapping and comes back unchanged.
    EXPECT_EQ(HexUnits(Normalize_NFKC(Units({0xD83D, 0xDE00}))), "D83D DE00");
}

TEST(UnicodeNormalization, PropertiesAndLookups) {
    // One struct serves all the calls, so GetProperty has to set its fields anew each time:
    // decomp_type is 0 after U+00C5 and must be back at -1 for U+0301. The values seen here are -1
    // for no decomposition, 0 for a canonical one and above 0 for a compatibility one.
    TDecompositionProperty p;
    GetProperty(0xC5, p);
    EXPECT_EQ(p.combining_class, 0);
    EXPECT_EQ(p.decomp_type, 0);
    // The mapping is kept as text, hexadecimal code points separated by spaces; UnicodeValue turns
    // such text into units.
    EXPECT_EQ(p.decomp_value, u"0041 030A");
    EXPECT_EQ(p.is_comp, 1);  // 00C5 + 0301 composes to 01FA
    GetProperty(0x301, p);
    EXPECT_EQ(p.combining_class, 230);
    EXPECT_EQ(p.decomp_type, -1);
    GetProperty(0xFB01, p);
    EXPECT_GT(p.decomp_type, 0);
    EXPECT_EQ(p.decomp_value, u"0066 0069");
    GetProperty(0x1D15E, p);
    EXPECT_EQ(p.decomp_value, u"1D157 1D165");
    GetProperty(0x41, p);
    // U+0041 has no decomposition but begins pairs such as 0041 030A, so is_comp is independent of
    // decomp_type.
    EXPECT_EQ(p.is_comp, 1);
    EXPECT_EQ(p.decomp_type, -1);
    GetProperty(0x30000, p);  // beyond the tables: defaults
    EXPECT_EQ(p.decomp_type, -1);
    EXPECT_EQ(p.combining_class, 0);

    // U+1E63 could be split further into 0073 0323. Only DecompositionString goes to the end, as
    // the NFD row for U+1E69 in KnownCases shows.
    EXPECT_EQ(HexUnits(DecompositionChar(0x1E69, false)), "1E63 0307");  // one step
    // Without the compatibility flag a ligature has nothing to decompose into, and the character
    // itself comes back, not an empty string.
    EXPECT_EQ(HexUnits(DecompositionChar(0xFB01, false)), "FB01");
    EXPECT_EQ(HexUnits(DecompositionChar(0xFB01, true)), "0066 0069");

    // GetComposition answers for a pair of code points, and an empty string means that there is no
    // composite: the pair is excluded, unknown or incomplete.
    EXPECT_EQ(HexUnits(GetComposition(Units({0x41, 0x30A}))), "00C5");
    EXPECT_EQ(GetComposition(Units({0x915, 0x93C})), u"");  // excluded
    EXPECT_EQ(GetComposition(Units({0x41, 0x42})), u"");
    EXPECT_EQ(GetComposition(Units({0x41})), u"");
    // Four units but two code points: the pair is counted in characters, not in UTF-16 units.
    EXPECT_EQ(HexUnits(GetComposition(Units({0xD804, 0xDC99, 0xD804, 0xDCBA}))), "D804 DC9A");
}

TEST(UnicodeNormalization, HexAndCodePointHelpers) {
    EXPECT_EQ(HexUnits(UnicodeValue(u"0041 030A")), "0041 030A");
    EXPECT_EQ(UnicodeValue(u""), u"");
    // Spaces at either end and repeated ones are skipped, lower-case digits are accepted, and a
    // value above FFFF becomes a surrogate pair.
    EXPECT_EQ(HexUnits(UnicodeValue(u"  1f600  41 ")), "D83D DE00 0041");
    // Bad input is reported by the text "-1", not by an exception: a character that is no hex
    // digit, a comma as separator, or a value past 10FFFF.
    EXPECT_EQ(UnicodeValue(u"00ZZ"), u"-1");
    EXPECT_EQ(UnicodeValue(u"0041,0042"), u"-1");
    EXPECT_EQ(UnicodeValue(u"110000"), u"-1");

    CharArray units;
    int32_t count = 0;
    // The two numbers are the first and the last position, counted from 1 and both included:
    // positions 2 to 6 of "x1F600y" are "1F600". With a start and a length, the final y would be
    // read too.
    HexToInt(u"x1F600y", 2, 6, count, units);
    EXPECT_EQ(count, 2);
    HexToInt(u"41", 1, 2, count, units);
    // Count and units go on from the previous call: two units for 1F600 and one for 41 make three.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(HexUnits(String(units.begin(), units.end())), "D83D DE00 0041");
    // Unlike UnicodeValue, HexToInt raises on a bad digit.
    EXPECT_THROW(HexToInt(u"4G", 1, 2, count, units), EConvertError);

    EXPECT_EQ(GetCharCode(u""), -1);
    // Only the first character counts. An empty string, or one that begins with an unpaired
    // surrogate, gives -1, which is no code point.
    EXPECT_EQ(GetCharCode(u"AB"), 0x41);
    EXPECT_EQ(GetCharCode(Units({0xD83D, 0xDE00})), 0x1F600);
    EXPECT_EQ(GetCharCode(Units({0xDC00, 0x41})), -1);
    EXPECT_EQ(GetCharCode(Units({0xD800, 0x41})), -1);
    EXPECT_EQ(GetCharCode(Units({0xD800})), -1);
    EXPECT_EQ(HexUnits(GetCharValue(0x1F600)), "D83D DE00");
    EXPECT_EQ(HexUnits(GetCharValue(0xE9)), "00E9");
    // Past the last code point there is nothing to encode, and the result is empty.
    EXPECT_EQ(GetCharValue(0x110000), u"");
}

TEST(UnicodeNormalization, ProhibitAndBidi) {
    // Prohibited characters are dropped and the rest is kept; nothing is raised. Here they are a
    // private-use character, a noncharacter, the replacement character and U+0221, which Unicode
    // 3.2 had not yet assigned.
    EXPECT_EQ(HexUnits(CheckProhibit(Units({0xE000, 0x41, 0xFDD0, 0xFFFD, 0x221}))), "0041");
    // Both units of the pair must go; dropping one would leave an unpaired surrogate behind.
    EXPECT_EQ(HexUnits(CheckProhibit(Units({0x41, 0xDB80, 0xDC00, 0x42}))), "0041 0042");  // U+F0000
    EXPECT_EQ(HexUnits(CheckProhibit(Units({0xD83C, 0xDFFE, 0x41}))), "0041");             // U+1FFFE
    // Unpaired surrogates are removed here, whereas Normalize_NFKC raises on them, so the order of
    // the two calls decides what happens to such a value.
    EXPECT_EQ(HexUnits(CheckProhibit(Units({0xD800, 0x41, 0xDC00}))), "0041");
    EXPECT_EQ(HexUnits(CheckProhibit(Units({0xD835, 0xDC00}))), "D835 DC00");  // assigned in 3.2
    EXPECT_EQ(CheckBidi(Units({0x41, 0x200E, 0x42})), u"AB");
    const String controls =
        Units({0x200E, 0x200F, 0x61C, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069});
    EXPECT_EQ(CheckBidi(controls + u"x"), u"x");
    // These lie right beside the removed ranges: 2029 before 202A, 2065 before 2066 and 206A after
    // 2069. All three must stay.
    EXPECT_EQ(CheckBidi(Units({0x2065, 0x206A, 0x2029})), Units({0x2065, 0x206A, 0x2029}));
}

// Every code point against python3's stringprep tables (RFC 3454 A.1 on Unicode 3.2, C.3, C.4, C.5,
// C.8) plus U+FFFD.
TEST(UnicodeNormalization, ProhibitedSetAgreesWithPythonStringprep) {
    if (!test::HaveCommand("python3")) GTEST_SKIP() << "python3 not available";
    const std::string script = test::TempPath("stringprep_oracle.py");
    // Prints each run of prohibited code points as an inclusive pair in hex. The loop goes one
    // past 10FFFF, where q is false, so that a run reaching the last code point is still closed
    // and printed; the comparison before p(c) keeps chr from being called with that value, on
    // which it would raise.
    test::WriteFile(script,
                    "import stringprep\n"
                    "def p(c):\n"
                    " u=chr(c)\n"
                    " return c==0xFFFD or stringprep.in_table_a1(u) or stringprep.in_table_c3(u) or "
                    "stringprep.in_table_c4(u) or stringprep.in_table_c5(u) or stringprep.in_table_c8(u)\n"
                    "s=None\n"
                    "for c in range(0x110001):\n"
                    " q=c<0x110000 and p(c)\n"
                    " if q and s is None: s=c\n"
                    " if not q and s is not None: print('%X %X'%(s,c-1)); s=None\n");
    bool ok;
    const std::string out = test::RunCommand("python3 " + script, ok);
    ASSERT_TRUE(ok);
    std::vector<bool> expected(0x110000, false);
    std::istringstream in(out);
    std::string lo, hi;
    int ranges = 0;
    while (in >> lo >> hi) {
        ++ranges;
        for (unsigned long c = std::stoul(lo, nullptr, 16); c <= std::stoul(hi, nullptr, 16); ++c)
            expected[c] = true;
    }
    // Short or empty output from the script stops the test here, before it could show up as a
    // great many false differences.
    ASSERT_GT(ranges, 300);
    int mismatches = 0;
    for (UChar32 c = 0; c < 0x110000; ++c) {
        // Surrogates are not skipped: each is tested as a string of one unpaired unit, and table
        // C.5 expects it to be removed.
        const String one = FromCodePoints({c});
        const bool removed = CheckProhibit(one).empty();
        // The count goes up for each difference, but only the first nine are printed.
        if (removed != expected[static_cast<size_t>(c)] && ++mismatches < 10) {
            ADD_FAILURE() << std::hex << "U+" << c << (removed ? " removed" : " kept");
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(UnicodeNormalization, LowerCase) {
    char16_t u = 0x130;
    WideLowerCase(u);
    EXPECT_EQ(u, 0x69);
    // U+10A0 stays although ICU has a lower-case letter for it, since page 10 is not among those
    // that are mapped. The surrogate passes through unchanged.
    EXPECT_EQ(WideLowerCase(Units({0x212A, 0x24B6, 0x10A0, 0x41, 0xFF21, 0xD800})),
              Units({0x6B, 0x24D0, 0x10A0, 0x61, 0xFF41, 0xD800}));
    // Within the listed pages every unit maps as ICU's simple lower-case mapping does (for characters of
    // our version); outside them nothing changes.
    const int pages[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x1E, 0x1F, 0x21, 0x24, 0xFF};
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
        char16_t unit = static_cast<char16_t>(c);
        WideLowerCase(unit);
        const bool listed = std::find(std::begin(pages), std::end(pages), c >> 8) != std::end(pages);
        if (!listed || !AssignedInTableVersion(c)) {
            ASSERT_EQ(unit, c) << std::hex << "U+" << c;
            continue;
        }
        UChar32 lower = u_tolower(c);
        // A target outside the 16-bit range, or one newer than 8.0, counts as no mapping, and the
        // unit has to stay as it is.
        if (lower > 0xFFFF || !AssignedInTableVersion(lower)) lower = c;
        ASSERT_EQ(unit, lower) << std::hex << "U+" << c;
    }
}

// Random strings over characters that exercise normalisation (marks of every class, decomposable and
// composable characters, Hangul jamo and syllables, supplementary characters), all assigned in 8.0.
TEST(UnicodeNormalization, AgreesWithIcuOnGeneratedStrings) {
    std::vector<UChar32> marks, decomposable, any, jamo;
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        // Unpaired surrogates would make our functions raise, so none may get into the pools.
        if ((c >= 0xD800 && c <= 0xDFFF) || !AssignedInTableVersion(c)) continue;
        UChar buf[32];
        UErrorCode st = U_ZERO_ERROR;
        if (u_getCombiningClass(c) != 0) marks.push_back(c);
        // Only the existence of a mapping matters here. ICU returns a negative length for a
        // character without one, and the compatibility instance also reports canonical mappings.
        if (unorm2_getRawDecomposition(nfkd, c, buf, 32, &st) > 0) decomposable.push_back(c);
        // All the jamo but only every seventh number among the syllables, about 1600 of 11172, so
        // that syllables do not crowd out the jamo.
        if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xAC00 && c <= 0xD7A3 && c % 7 == 0)) jamo.push_back(c);
        if (c < 0x30000 || c % 97 == 0) any.push_back(c);
    }
    // Besides showing that the data was found, these two checks keep the remainders below from
    // dividing by zero.
    ASSERT_GT(marks.size(), 500u);
    ASSERT_GT(decomposable.size(), 5000u);
    // Decomposed forms of decomposable characters, so that composition has work to do.
    std::vector<std::vector<UChar32>> pieces;
    for (UChar32 c : decomposable) {
        const String nfd = IcuNormalize(Form::NFD, FromCodePoints({c}));
        std::vector<UChar32> cps;
        for (size_t i = 0; i < nfd.size();) {
            UChar32 cp;
            // U16_NEXT moves i on by one or two units itself, which is why the loop header has no
            // increment.
            U16_NEXT(nfd.data(), i, nfd.size(), cp);
            cps.push_back(cp);
        }
        pieces.push_back(cps);
    }
    // The seed is fixed and the generator is defined by the standard, so with the same pools a
    // failing string comes back on the next run.
    std::mt19937 rng(8);
    size_t failures = 0;
    for (int iteration = 0; iteration < 60000 && failures < 10; ++iteration) {
        std::vector<UChar32> cps;
        const int length = 1 + static_cast<int>(rng() % 10);
        for (int k = 0; k < length; ++k) {
            switch (rng() % 6) {
            // Two of the six choices are marks, so runs of several marks that need sorting are
            // common.
            case 0:
            case 1: cps.push_back(marks[rng() % marks.size()]); break;
            case 2: cps.push_back(decomposable[rng() % decomposable.size()]); break;
            case 3: {
                const auto& p = pieces[rng() % pieces.size()];
                // A piece may hold several code points, so a string can be longer than the drawn
                // length of 1 to 10.
                cps.insert(cps.end(), p.begin(), p.end());
                break;
            }
            case 4: cps.push_back(jamo[rng() % jamo.size()]); break;
            default: cps.push_back(any[rng() % any.size()]); break;
            }
        }
        const String s = FromCodePoints(cps);
        for (Form f : kForms) {
            const String ours = Ours(f, s);
            const String icu = IcuNormalize(f, s);
            if (ours != icu) {
                ++failures;
                ADD_FAILURE() << FormName(f) << " of " << HexUnits(s) << ": ours " << HexUnits(ours) << ", ICU "
                              << HexUnits(icu);
            }
        }
    }
    EXPECT_EQ(failures, 0u);
}

// The conformance file of the Unicode Character Database, lines whose characters are all of 8.0.
TEST(UnicodeNormalization, ConformanceFile) {
    const std::string file = "/usr/share/unicode/NormalizationTest.txt.bz2";
    if (!test::HaveCommand("bzcat")) GTEST_SKIP() << "bzcat not available";
    bool ok;
    const std::string text = test::RunCommand("bzcat " + file + " 2>/dev/null", ok);
    if (!ok || text.empty()) GTEST_SKIP() << file << " not available";
    std::istringstream lines(text);
    std::string line;
    int checked = 0, failures = 0;
    std::vector<bool> inPart1(0x110000, false);
    bool part1 = false;
    while (std::getline(lines, line) && failures < 10) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '@') {
            // True only between the @Part1 heading and the next heading; the other parts must not
            // mark characters as listed.
            part1 = line.rfind("@Part1", 0) == 0;
            continue;
        }
        std::vector<String> columns;
        bool usable = true;
        // Drops the trailing comment; without a '#', find gives npos and substr keeps the whole
        // line.
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string field;
        // The five columns are the source, NFC, NFD, NFKC and NFKD, here numbered 0 to 4. Failure
        // messages count them from 1.
        for (int k = 0; k < 5 && std::getline(fields, field, ';'); ++k) {
            std::vector<UChar32> cps;
            std::istringstream hex(field);
            std::string h;
            while (hex >> h) {
                const UChar32 c = static_cast<UChar32>(std::stoul(h, nullptr, 16));
                // One newer character makes the whole line unusable, but the columns are still
                // read, so that the part 1 mark below does not depend on it.
                if (!AssignedInTableVersion(c)) usable = false;
                cps.push_back(c);
            }
            if (part1 && k == 0 && cps.size() == 1) inPart1[static_cast<size_t>(cps[0])] = true;
            columns.push_back(FromCodePoints(cps));
        }
        if (!usable || columns.size() != 5) continue;
        ++checked;
        auto expect = [&](Form f, int source, int target) {
            const String got = Ours(f, columns[static_cast<size_t>(source)]);
            if (got != columns[static_cast<size_t>(target)]) {
                ++failures;
                ADD_FAILURE() << line << ": " << FormName(f) << "(c" << source + 1 << ") = " << HexUnits(got);
            }
        };
        // Columns 0 to 2 are canonically equivalent and share one NFC and one NFD. Columns 3 and 4
        // have lost compatibility distinctions and lead to their own pair, while the compatibility
        // forms bring all five together. That makes 6 + 4 + 10 = 20 checks a line.
        for (int c : {0, 1, 2}) {
            expect(Form::NFC, c, 1);
            expect(Form::NFD, c, 2);
        }
        for (int c : {3, 4}) {
            expect(Form::NFC, c, 3);
            expect(Form::NFD, c, 4);
        }
        for (int c = 0; c < 5; ++c) {
            expect(Form::NFKC, c, 3);
            expect(Form::NFKD, c, 4);
        }
    }
    // Guards against a pass on next to nothing, should the parsing or the version filter drop most
    // of the lines.
    EXPECT_GT(checked, 10000);
    // Characters not listed in part 1 are left alone by every form.
    for (UChar32 c = 0; c < 0x110000 && failures < 10; ++c) {
        // Surrogates are left out because the functions raise on them when unpaired.
        if (inPart1[static_cast<size_t>(c)] || (c >= 0xD800 && c <= 0xDFFF) || !AssignedInTableVersion(c)) continue;
        const String one = FromCodePoints({c});
        for (Form f : kForms) {
            if (Ours(f, one) != one) {
                ++failures;
                ADD_FAILURE() << FormName(f) << " changes U+" << std::hex << c;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace vr
