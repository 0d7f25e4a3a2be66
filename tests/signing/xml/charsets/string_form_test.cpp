// The converter's string form against its stream form and against iconv(3): the string form runs
// through a table of every code for the code-page charsets and Shift_JIS, which must answer byte for
// byte what the stream form answers, bad characters and options included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "charset_test_util.h"
#include "signing/foundation/core/streams.h"

namespace vr::cstest {
namespace {

Bytes Said(const EPlConvError& e) {
    const ByteArray m = WideStrToUTF8(e.Message());
    return "!error! " + Bytes(m.begin(), m.end());
}

// The stream form, the reference: an error is answered as "!error!" with its message.
Bytes ThroughStreams(TPlConverter& conv, const Bytes& in, TPlConvertOptions options) {
    TMemoryStream src(ByteArray(in.begin(), in.end()));
    TMemoryStream dst;
    try {
        conv.Convert(&src, &dst, options, 0);
    } catch (const EPlConvError& e) {
        return Said(e);
    }
    const ByteArray& out = dst.Bytes();
    return Bytes(out.begin(), out.begin() + dst.GetSize());
}

Bytes ThroughString(TPlConverter& conv, const Bytes& in, TPlConvertOptions options) {
    AnsiString out;
    try {
        conv.Convert(AnsiString(in.begin(), in.end()), out, options);
    } catch (const EPlConvError& e) {
        EXPECT_TRUE(out.empty());
        return Said(e);
    }
    return Bytes(out.begin(), out.end());
}

// Text with every byte value, lead bytes at the end, CR and LF: what a damaged file holds.
std::vector<Bytes> Samples(uint32_t seed) {
    std::vector<Bytes> s;
    Bytes all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    s.push_back(all);
    for (int b = 0; b < 256; ++b) {
        s.push_back(Bytes("x") + char(b));  // a byte alone at the end
        s.push_back(Bytes(1, char(b)) + "\r\nA");
    }
    std::mt19937 rng(seed);
    for (int i = 0; i < 200; ++i) {
        Bytes r(size_t(rng() % 40), '\0');
        for (char& c : r)
            c = char(rng() % 4 == 0 ? 0x80 + rng() % 128 : rng() % 256);
        s.push_back(r);
    }
    return s;
}

// Both forms over every byte value and damaged text. The Shift_JIS pairs that decode to nothing also
// check the stream form itself: it once gave back more than the pair and wrote earlier text again.
TEST(ConverterStringForm, AnswersWhatTheStreamFormAnswers) {
    const char* sources[] = {"windows-1252", "shift_jis", "iso-8859-1", "windows-1251",
                             "iso-8859-5",   "us-ascii",  "ibm437",     "windows-1253"};
    const char* targets[] = {"utf-8", "iso-8859-1"};
    const TPlConvertOptions options[] = {0, coNoDefaultChar, coInvalidCharException,
                                         coNoDefaultChar | coInvalidCharException};
    for (const char* from : sources) {
        for (const char* to : targets) {
            TPlConverter fast(String(from, from + strlen(from)), String(to, to + strlen(to)));
            TPlConverter slow(String(from, from + strlen(from)), String(to, to + strlen(to)));
            for (TPlConvertOptions o : options) {
                int n = 0;
                for (const Bytes& in : Samples(uint32_t(o) * 7 + 1)) {
                    const Bytes a = ThroughString(fast, in, o), b = ThroughStreams(slow, in, o);
                    if (a != b && ++n <= 3) {
                        ADD_FAILURE() << from << " -> " << to << " options " << o << ": differs on "
                                      << ::testing::PrintToString(in) << "\n string " << ::testing::PrintToString(a)
                                      << "\n stream " << ::testing::PrintToString(b);
                    }
                }
            }
        }
    }
}

TEST(ConverterStringForm, AgreesWithIconvOnWholeTexts) {
    struct Case {
        const char* ours;
        const char* iconv;
        Bytes text;
    };
    const Case cases[] = {
        {"windows-1252", "CP1252",
         "Caf\xE9 \x93"
         "especial\x94 \x80 12,50 \x85\r\n\x9F\xFF"},
        {"shift_jis", "SHIFT_JIS",
         "\x97\xCE\x92\x83 \x83"
         "e\x83X\x83g \x93\xFA\x96{ \xB1\xB2\xB3 abc\r\n\x88\x9F"},
    };
    for (const Case& c : cases) {
        Bytes text;
        for (int i = 0; i < 500; ++i)
            text += c.text;
        TPlConverter conv(String(c.ours, c.ours + strlen(c.ours)), u"utf-8");
        AnsiString out;
        conv.Convert(AnsiString(text.begin(), text.end()), out, 0);
        const std::optional<Bytes> peer = Iconv("UTF-8", c.iconv, text);
        ASSERT_TRUE(peer.has_value()) << c.iconv;
        EXPECT_EQ(Bytes(out.begin(), out.end()), *peer) << c.ours;
    }
}

}  // namespace
}  // namespace vr::cstest
