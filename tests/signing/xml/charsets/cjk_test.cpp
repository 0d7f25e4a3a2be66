// The East-Asian charsets: every code against glibc iconv(3) or python3, the bytes they write for a
// table of texts, their shift states, and the faults a text in one of them could run into.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "signing/xml/charsets/cjk/cjk_charsets.h"
#include "tests/signing/xml/charsets/charset_test_util.h"

namespace vr {
namespace {

using namespace cstest;

// A text written by the converter from UTF-8, with the line end it adds at the end.
Bytes Write(const char* charset, const std::u32string& text, TPlConvertOptions options = coWriteLineEnd) {
    TPlConverter conv(u"utf-8", String(charset, charset + strlen(charset)));
    AnsiString out;
    conv.Convert(Utf8(text), out, options);
    return out;
}

std::u32string Read(const char* charset, const Bytes& bytes) {
    TPlConverter conv(String(charset, charset + strlen(charset)), u"utf-8");
    AnsiString out;
    conv.Convert(bytes, out, 0);
    return FromUtf8(out);
}

Bytes Hex(const char* h) {
    Bytes out;
    for (const char* p = h; *p != '\0';) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// Every code of one lead/trail grid, read here and by an oracle, must agree unless `allowed` says why
// not; every character read here must be written back as a code that reads as it.
struct Grid {
    const char* ours;
    Bytes prefix;
    int leadLo, leadHi, trailLo, trailHi;
    std::function<std::optional<char32_t>(const Bytes&)> oracle;
    std::function<bool(const Bytes&, long ours, long theirs)> allowed;
    int minAgree;
};

std::function<std::optional<char32_t>(const Bytes&)> Glibc(const char* name) {
    return [name](const Bytes& b) -> std::optional<char32_t> {
        auto d = IconvDecode(name, b);
        if (!d || d->size() != 1) {
            return std::nullopt;
        }
        return (*d)[0];
    };
}

// python3's reading of every code of a grid, asked once.
std::function<std::optional<char32_t>(const Bytes&)> PythonGrid(const char* codec, const Bytes& prefix, int leadLo,
                                                                int leadHi, int trailLo, int trailHi) {
    std::string script = "import sys\nout=[]\np=bytes([";
    for (char c : prefix) {
        script += std::to_string(static_cast<uint8_t>(c)) + ",";
    }
    script += "])\nfor l in range(" + std::to_string(leadLo) + "," + std::to_string(leadHi + 1) +
              "):\n"
              " for t in range(" +
              std::to_string(trailLo) + "," + std::to_string(trailHi + 1) +
              "):\n"
              "  try:\n   s = (p + bytes([l, t])).decode('" +
              codec +
              "')\n  except UnicodeDecodeError:\n   s = ''\n"
              "  out.append(str(ord(s)) if len(s) == 1 else '-1')\nprint(' '.join(out))\n";
    auto values = std::make_shared<std::vector<long>>();
    std::istringstream in(Python(script));
    long v = 0;
    while (in >> v) {
        values->push_back(v);
    }
    const size_t width = static_cast<size_t>(trailHi - trailLo + 1);
    const size_t pre = prefix.size();
    return [values, width, pre, leadLo, trailLo](const Bytes& b) -> std::optional<char32_t> {
        const size_t i = static_cast<size_t>(static_cast<uint8_t>(b[pre]) - leadLo) * width +
                         static_cast<size_t>(static_cast<uint8_t>(b[pre + 1]) - trailLo);
        if (i >= values->size() || (*values)[i] < 0) {
            return std::nullopt;
        }
        return static_cast<char32_t>((*values)[i]);
    };
}

void CheckGrid(const Grid& g) {
    SCOPED_TRACE(g.ours);
    IPlCharset cs = Make(g.ours);
    int agree = 0;
    for (int l = g.leadLo; l <= g.leadHi; ++l) {
        for (int t = g.trailLo; t <= g.trailHi; ++t) {
            const Bytes b = g.prefix + Bytes{static_cast<char>(l), static_cast<char>(t)};
            auto [n, c] = DecodeOne(cs, b);
            const long ours = n == static_cast<int32_t>(b.size()) ? static_cast<long>(c) : -1;
            const auto o = g.oracle(b);
            const long theirs = o ? static_cast<long>(*o) : -1;
            if (ours == theirs) {
                agree += ours >= 0 ? 1 : 0;
            } else if (!g.allowed || !g.allowed(b, ours, theirs)) {
                ADD_FAILURE() << std::hex << "code " << l << " " << t << ": ours " << ours << ", oracle " << theirs;
            }
            if (ours >= 0) {
                const auto back = EncodeOne(cs, static_cast<UCS>(ours));
                ASSERT_TRUE(back.has_value()) << std::hex << ours;
                const auto [m, again] = DecodeOne(cs, *back);
                EXPECT_EQ(again, static_cast<UCS>(ours)) << std::hex << "U+" << ours;
            }
        }
    }
    EXPECT_GE(agree, g.minAgree);
}

bool IsPUA(long c) { return c >= 0xE000 && c <= 0xF8FF; }

bool KsAdditions(const Bytes& b, long ours, long theirs) {
    return ours == -1 && ((b == "\xA2\xE8" && theirs == 0x327E) || (b == "\xA4\xD4" && theirs == 0x3164));
}

TEST(EastAsian, EveryCodeAgreesWithTheOraclesExceptWhereListed) {
    const Grid grids[] = {
        // KS X 1001 as python3 has it: without the circled hangul ieung u (A2E8) and the hangul filler
        // (A4D4), which glibc holds.
        {"euc-kr", "", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-KR"), KsAdditions, 8000},
        // Windows-949 reads a byte that begins no code as ISO-8859-1, where glibc rejects it.
        {"cp949", "", 0x81, 0xFE, 0x41, 0xFE, Glibc("UHC"),
         [](const Bytes& b, long ours, long theirs) {
             return (theirs == -1 && ours != -1 && ours < 0x100) || KsAdditions(b, ours, theirs);
         },
         17000},
        {"euc-jp", "", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-JP"), nullptr, 6800},
        // JIS X 0212's tilde (2237) is U+007E in python3's table, U+FF5E in glibc's.
        {"euc-jp", "\x8F", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-JP"),
         [](const Bytes& b, long ours, long theirs) { return b == "\x8F\xA2\xB7" && ours == 0x7E && theirs == 0xFF5E; },
         6000},
        {"euc-jp", "", 0x8E, 0x8E, 0xA1, 0xDF, Glibc("EUC-JP"), nullptr, 63},
        // Shift_JIS: the JIS rows follow JIS X 0208 where code page 932 has its own choices.
        {"shift_jis", "", 0x81, 0xFC, 0x40, 0xFC, Glibc("CP932"),
         [](const Bytes& b, long ours, long theirs) {
             const int code = static_cast<uint8_t>(b[0]) << 8 | static_cast<uint8_t>(b[1]);
             const bool jisChoice = (code == 0x815F || code == 0x8160 || code == 0x8161 || code == 0x817C ||
                                     code == 0x8191 || code == 0x8192 || code == 0x81CA);
             // A pair no code holds reads as two single bytes (ISO-8859-1 for the lead).
             return jisChoice || (theirs == -1 && ours < 0x100) || (ours == -1 && theirs == -1);
         },
         9000},
        // GBK with the user-defined rows, which glibc leaves out.
        {"gbk", "", 0x81, 0xFE, 0x40, 0xFE, Glibc("GBK"),
         [](const Bytes&, long ours, long theirs) { return theirs == -1 && IsPUA(ours); }, 21000},
        {"gb18030", "", 0x81, 0xFE, 0x40, 0xFE, PythonGrid("gb18030", "", 0x81, 0xFE, 0x40, 0xFE), nullptr, 23000},
        {"Big5-HKSCS", "", 0x87, 0xFE, 0x40, 0xFE, PythonGrid("big5hkscs", "", 0x87, 0xFE, 0x40, 0xFE),
         // Big5 is the first member: where HKSCS redefines a Big5 code (the kana rows C6A1-C8xx), the
         // Big5 reading stands. Codes python reads as two code points are undefined here.
         [](const Bytes& b, long ours, long theirs) {
             static IPlCharset big5 = Make("big5");
             return ours == -1 || theirs == -1 || static_cast<long>(DecodeOne(big5, b).second) == ours;
         },
         17000},
        {"cp950", "", 0x81, 0xFE, 0x40, 0xFE, PythonGrid("cp950", "", 0x81, 0xFE, 0x40, 0xFE),
         // The user-defined area of the code page (ICU's table, our source, maps it, C6A1-C8FE included,
         // to private use; python leaves it out or reads kana there) and the duplicates Big5 leaves out.
         [](const Bytes&, long ours, long) { return IsPUA(ours) || ours == -1; }, 13000},
        {"euc-tw", "", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 5400},
        {"euc-tw", "\x8E\xA2", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 7600},
        {"euc-tw", "\x8E\xA3", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 6300},
        {"euc-tw", "\x8E\xA4", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 7200},
        {"euc-tw", "\x8E\xA5", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 8500},
        {"euc-tw", "\x8E\xA6", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 6300},
        {"euc-tw", "\x8E\xA7", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 6500},
        {"euc-tw", "\x8E\xAF", 0xA1, 0xFE, 0xA1, 0xFE, Glibc("EUC-TW"), nullptr, 6700},
    };
    for (const Grid& g : grids) {
        CheckGrid(g);
    }
}

// GB 18030 (2000 edition, python3's): every code point of the Basic Multilingual Plane and a sample of
// the others is written as python writes it, and reads back.
TEST(EastAsian, GB18030WritesEveryCodePointAsPythonDoes) {
    const std::string out = Python(
        "import sys\n"
        "cps = [c for c in range(0x80, 0x10000) if not 0xD800 <= c < 0xE000] + list(range(0x10000, 0x110000, 0x1111))\n"
        "sys.stdout.write(' '.join('%x:%s' % (c, chr(c).encode('gb18030').hex()) for c in cps))\n");
    std::istringstream in(out);
    IPlCharset cs = Make("gb18030");
    std::string item;
    int count = 0;
    while (in >> item) {
        const size_t colon = item.find(':');
        const UCS c = static_cast<UCS>(std::stoul(item.substr(0, colon), nullptr, 16));
        const auto got = EncodeOne(cs, c);
        ASSERT_TRUE(got.has_value()) << std::hex << c;
        EXPECT_EQ(*got, Hex(item.substr(colon + 1).c_str())) << std::hex << "U+" << c;
        EXPECT_EQ(DecodeOne(cs, *got), std::make_pair(static_cast<int32_t>(got->size()), c)) << std::hex << c;
        ++count;
    }
    EXPECT_GT(count, 63000);
}

struct Text {
    const char* charset;
    const char* iconvName;  // nullptr: python3 codec below
    const char* pyCodec;
    std::u32string text;
};

TEST(EastAsian, WriteThePeersBytesForTextsAndReadThemBack) {
    const std::u32string kana = U"a\u3042b \u30C6\u30AD\u30B9\u30C8 \u65E5\u672C\u8A9E\n";
    const std::u32string hangul = U"\uD55C\uAD6D\uC5B4 text \uD14D\uC2A4\uD2B8\r\nend";
    const std::u32string hanzi = U"\u4E2D\u6587 ascii \u6587\u672C\n~\n";
    const Text texts[] = {
        {"shift_jis", "CP932", nullptr, kana + U"\uFF71\uFF72 x"},
        {"euc-jp", "EUC-JP", nullptr, U"\u3042\uFF71 abc \u4E9C\n"},
        {"iso-2022-jp", "ISO-2022-JP", nullptr, kana},
        {"iso-2022-jp-1", nullptr, "iso2022_jp_1", kana + U"\u4E02 x"},
        {"iso-2022-jp-2", "ISO-2022-JP-2", nullptr, kana + U"\uD55C x"},
        {"gbk", "GBK", nullptr, hanzi},
        {"hz-gb-2312", nullptr, "hz", hanzi + U"~~ \u4E2D~x"},
        {"gb18030", "GB18030", nullptr, hanzi + U"\u00E9\U00010000\u20AC"},
        {"iso-2022-cn", "ISO-2022-CN", nullptr, hanzi},
        {"iso-2022-cn-ext", "ISO-2022-CN-EXT", nullptr, hanzi},
        {"Big5-HKSCS", "BIG5-HKSCS", nullptr, U"\u4E2D\u6587 x \U00027267\n"},
        {"cp950", "CP950", nullptr, U"\u4E2D\u6587 x\n"},
        {"euc-tw", "EUC-TW", nullptr, U"\u4E2D\u6587 x \u4E42\n"},
        {"cp949", "UHC", nullptr, hangul + U"\uAC02"},
        {"euc-kr", "EUC-KR", nullptr, hangul},
        {"iso-2022-kr", "ISO-2022-KR", nullptr, U"\uD55C\uAD6D\uC5B4 text\n"},
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.charset);
        const Bytes ours = Write(t.charset, t.text);
        std::optional<Bytes> theirs;
        if (t.iconvName != nullptr) {
            theirs = IconvEncode(t.iconvName, t.text);
        } else {
            std::string script = "import sys\ns = bytes.fromhex('" +
                                 [&] {
                                     std::string h;
                                     char buf[3];
                                     for (char c : Utf8(t.text)) {
                                         std::snprintf(buf, sizeof buf, "%02x", static_cast<uint8_t>(c));
                                         h += buf;
                                     }
                                     return h;
                                 }() +
                                 "').decode('utf-8')\nsys.stdout.write(s.encode('" + t.pyCodec + "').hex())\n";
            const std::string out = Python(script);
            theirs = Hex(out.c_str());
        }
        ASSERT_TRUE(theirs.has_value());
        // ISO-2022-KR's text begins with hangul: glibc writes the designation once at the start of a
        // text, this charset before the first Korean character of a line, the same place here.
        EXPECT_EQ(ours, *theirs);
        EXPECT_EQ(Read(t.charset, ours), t.text);
        EXPECT_EQ(Read(t.charset, *theirs), t.text);
    }
}

TEST(EastAsian, CodesOfTheirOwn) {
    const struct {
        const char* charset;
        std::u32string text;
        const char* hex;
    } cases[] = {
        {"shift_jis", U"\uFF71", "B1"},
        {"shift_jis", U"\u4E9C", "889F"},
        {"gb18030", U"\u0080", "81308130"},
        {"gb18030", U"\u00A5", "81308436"},
        {"gb18030", U"\U00010000", "90308130"},
        {"gb18030", U"\U0010FFFF", "E3329A35"},
        {"iso-2022-jp", U"a\u3042b", "61 1B2442 2422 1B2842 62"},
        {"iso-2022-cn", U"\u4E42\u4E42", "1B242A48 1B4E 2121 1B4E 2121"},
        {"hz-gb-2312", U"~", "7E7E"},
        {"euc-tw", U"\u4E42", "8EA2A1A1"},
        {"euc-jp", U"\uFF71", "8EB1"},
        {"euc-jp", U"\u00A5\u203E", "5C7E"},
        {"iso-2022-jp-1", U"\uFF71\u00A5", "1B2849 31 1B284A 5C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        IPlCharset cs = Make(c.charset);
        Bytes out;
        for (char32_t ch : c.text) {
            const auto b = EncodeOne(cs, ch);
            ASSERT_TRUE(b.has_value());
            out += *b;
        }
        EXPECT_EQ(out, Hex(c.hex));
        EXPECT_EQ(DecodeStream(Make(c.charset), out), c.text);
        EXPECT_EQ(DecodeAll(Make(c.charset), out), c.text);
    }
}

TEST(EastAsian, ReadingEdgeCases) {
    const struct {
        const char* charset;
        const char* hex;
        std::u32string text;
    } cases[] = {
        {"shift_jis", "80", U"\u0080"},
        {"euc-jp", "5C 7E 8EB1", U"\u00A5\u203E\uFF71"},
        {"hz-gb-2312", "7E7B 2121 7E7D", U"\u3000"},
        {"hz-gb-2312", "61 7E0D0A 62 7E0A 63", U"abc"},
        {"gb18030", "813A8130", U"\uFFFD:\uFFFD0"},
        {"gb18030", "8431A530", U"\uFFFD"},  // past the last range: four bytes, no character
        {"euc-kr", "8EA1", U"\uFFFD\uFFFD"},
        {"iso-2022-kr", "1B242943 61 0E 2121 0F 62", U"a\u3000b"},
        // A group invoked before any set was designated into it has nothing to read with.
        {"iso-2022-kr", "0E 2121 0F 61", U"\uFFFD\uFFFDa"},
        {"iso-2022-cn", "1B4E 2122 61", U"\uFFFD\"a"},  // the single shift lasts one byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + c.hex);
        EXPECT_EQ(DecodeStream(Make(c.charset), Hex(c.hex)), c.text);
        EXPECT_EQ(DecodeAll(Make(c.charset), Hex(c.hex)), c.text);
    }
}

TEST(EastAsian, ACharacterNoMemberHoldsIsReportedNotDropped) {
    for (const char* name : {"shift_jis", "gbk", "gb18030", "Big5-HKSCS", "cp950", "cp949", "euc-kr", "euc-jp",
                             "euc-tw", "iso-2022-jp", "iso-2022-cn", "iso-2022-kr", "hz-gb-2312"}) {
        SCOPED_TRACE(name);
        IPlCharset cs = Make(name);
        const UCS c = std::string(name) == "gb18030" ? 0xD800 : 0x0E01;  // a surrogate; a Thai letter
        EXPECT_FALSE(EncodeOne(cs, c).has_value());
        EXPECT_FALSE(cs->CanConvert(0x00E9) && !EncodeOne(cs, 0x00E9).has_value());  // says what it writes
        EXPECT_EQ(cs->Buffer()->Position(), 0);
    }
    // HZ writes no switch for it: the text reads back as written.
    EXPECT_EQ(Write("hz-gb-2312", U"a\u0E01b", 0), "a?b");
    EXPECT_EQ(Write("shift_jis", U"a\u0E01b", 0), "a?b");
    // GBK's FE50 is U+E815 there, another character here: GB 18030 writes its four-byte code.
    EXPECT_EQ(Write("gb18030", U"a\uE815b", 0), Bytes("a\x83\x36\xC9\x34"
                                                      "b"));
}

TEST(EastAsian, ShiftSequencesCutByTheEndOfAChunkWaitForTheNext) {
    IPlCharset jp = Make("iso-2022-jp");
    EXPECT_EQ(DecodeOne(jp, Hex("1B24"), false).first, 0);
    EXPECT_EQ(DecodeOne(jp, Hex("1B"), false).first, 0);
    auto [n, c] = DecodeOne(jp, Hex("1B2442"), false);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(c, kUCSSkip);
    EXPECT_EQ(DecodeOne(jp, Hex("24"), false).first, 0);  // half a kanji
    EXPECT_EQ(DecodeOne(jp, Hex("2422"), false), std::make_pair(2, static_cast<UCS>(0x3042)));
    // At the end of the text the bytes are what they are.
    IPlCharset jp2 = Make("iso-2022-jp");
    EXPECT_EQ(DecodeOne(jp2, Hex("1B24"), true).first, 1);
    IPlCharset hz = Make("hz-gb-2312");
    EXPECT_EQ(DecodeOne(hz, Hex("7E0D"), false).first, 0);
    EXPECT_EQ(DecodeOne(hz, Hex("7E"), false).first, 0);
    // Whole-buffer decoding stops before the cut sequence and consumes it with the next chunk.
    IPlCharset kr = Make("iso-2022-kr");
    char16_t out[16];
    int32_t count = 16;
    const Bytes first = Hex("1B242943 61 1B24");
    EXPECT_EQ(kr->ConvertBufferToUTF16(reinterpret_cast<const uint8_t*>(first.data()), 7, false, out, count), 5);
    EXPECT_EQ(count, 1);
}

TEST(EastAsian, LineEndsCloseTheShiftState) {
    IPlCharset jp = Make("iso-2022-jp");
    ASSERT_TRUE(EncodeOne(jp, 0x65E5).has_value());
    jp->Buffer()->Clear(false);
    EXPECT_EQ(jp->WriteLineEnd(), 3);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(jp->Buffer()->Data()), 3), Hex("1B2842"));
    jp->Buffer()->Clear(false);
    ASSERT_TRUE(EncodeOne(jp, 'a').has_value());
    EXPECT_EQ(jp->WriteLineEnd(), 0);
    // A new conversion after a text that ended in kanji starts from ASCII again.
    TPlConverter conv(u"utf-8", u"iso-2022-jp");
    AnsiString a;
    AnsiString b;
    conv.Convert(Utf8(U"\u65E5"), a, 0);
    conv.Convert("x", b, 0);
    EXPECT_EQ(b, "x");
}

}  // namespace
}  // namespace vr
