// The code-page charsets against the tools their tables come from (python3 codecs, glibc iconv(3),
// ICU uconv, Perl Encode, recode), their round trips, best fits and registration.
#include <gtest/gtest.h>

#include <barrier>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "signing/foundation/text/string_utils.h"
#include "signing/xml/charsets/table_charset.h"
#include "signing/xml/charsets/tables/code_pages.h"
#include "tests/signing/xml/charsets/charset_test_util.h"

namespace vr {
namespace {

using namespace cstest;

// Compares the code-page charsets, driven through DecodeOne and EncodeOne, with what outside tools
// make of the same bytes. OracleTables turns kOracles into one Python script, runs it once and
// returns a map from class name to 256 code points, which the first test holds against Ours byte
// by byte. kGlibc drives a second comparison through iconv in process. The other tests pin
// hand-picked codes, Big5, best fits, names and the building of the reverse table under threads.
// Both sides write -1 for a byte that gives no single character, so the two can be compared as
// plain numbers.
std::string Narrow(const String& s) { return std::string(s.begin(), s.end()); }

// Where each table comes from: the oracle that must agree with it byte for byte.
struct Oracle {
    // Passed to FindCodePageClass and also printed as the first word of the script's output line,
    // so it must hold no white space.
    const char* cls;
    // Pasted into the script as the name of the Python function to call, except that glibc becomes
    // charmap. A new kind therefore needs a function of that name in OracleTables.
    const char* kind;  // py, glibc, icu, perl, recode
    // The name as the tool itself spells it: a Python codec, a charmap file, a uconv or recode
    // converter, or a Perl encoding. It goes between single quotes in the script.
    const char* name;
};
// Big5 has no row, since its codes take two bytes and a table of 256 entries cannot describe them;
// its own test covers it. Two rows may share a source, as TPlISO_8859_8 and TPlISO_8859_8i do,
// which then requires both to decode alike.
const Oracle kOracles[] = {
    {"TPlISO_8859_2", "py", "iso8859_2"},
    {"TPlISO_8859_3", "py", "iso8859_3"},
    {"TPlISO_8859_4", "py", "iso8859_4"},
    {"TPlISO_8859_5", "py", "iso8859_5"},
    {"TPlISO_8859_6", "py", "iso8859_6"},
    {"TPlISO_8859_7", "py", "iso8859_7"},
    {"TPlISO_8859_8", "py", "iso8859_8"},
    {"TPlISO_8859_8i", "py", "iso8859_8"},
    {"TPlISO_8859_9", "py", "iso8859_9"},
    {"TPlISO_8859_10", "py", "iso8859_10"},
    {"TPlISO_8859_11", "py", "iso8859_11"},
    {"TPlISO_8859_13", "py", "iso8859_13"},
    {"TPlISO_8859_14", "py", "iso8859_14"},
    {"TPlISO_8859_15", "py", "iso8859_15"},
    {"TPlISO_8859_16", "py", "iso8859_16"},
    {"TPlCP1250", "py", "cp1250"},
    {"TPlCP1251", "py", "cp1251"},
    {"TPlCP1252", "py", "cp1252"},
    {"TPlCP1253", "py", "cp1253"},
    {"TPlCP1254", "py", "cp1254"},
    {"TPlCP1255", "py", "cp1255"},
    {"TPlCP1256", "py", "cp1256"},
    {"TPlCP1257", "py", "cp1257"},
    {"TPlCP1258", "py", "cp1258"},
    {"TPlCP437", "py", "cp437"},
    {"TPlCP500", "py", "cp500"},
    {"TPlCP737", "py", "cp737"},
    {"TPlCP775", "py", "cp775"},
    {"TPlCP850", "py", "cp850"},
    {"TPlCP852", "py", "cp852"},
    {"TPlCP857", "py", "cp857"},
    {"TPlCP861", "py", "cp861"},
    {"TPlCP862", "py", "cp862"},
    {"TPlCP866", "py", "cp866"},
    {"TPlCP869", "py", "cp869"},
    {"TPlCP874", "py", "cp874"},
    {"TPlCP037", "py", "cp037"},
    {"TPlCP424", "py", "cp424"},
    {"TPlCP855", "py", "cp855"},
    {"TPlCP856", "py", "cp856"},
    {"TPlCP860", "py", "cp860"},
    {"TPlCP863", "py", "cp863"},
    {"TPlCP864", "py", "cp864"},
    {"TPlCP865", "py", "cp865"},
    {"TPlCP875", "py", "cp875"},
    {"TPlCP1006", "py", "cp1006"},
    {"TPlCP1131", "icu", "ibm-1131_P100-1997"},
    {"TPlCP1133", "glibc", "IBM1133"},
    {"TPlKOI8R", "py", "koi8_r"},
    {"TPlKOI8U", "py", "koi8_u"},
    {"TPlKOI8RU", "glibc", "KOI8-RU"},
    {"TPlKOI8T", "py", "koi8_t"},
    {"TPlGeorgianAcademy", "glibc", "GEORGIAN-ACADEMY"},
    {"TPlGeorgianPS", "glibc", "GEORGIAN-PS"},
    {"TPlARMSCII_8", "glibc", "ARMSCII-8"},
    {"TPlVISCII", "glibc", "VISCII"},
    {"TPlAtariST", "recode", "AtariST"},
    {"TPlHPRoman8", "py", "hp_roman8"},
    {"TPlNextStep", "glibc", "NEXTSTEP"},
    {"TPlMacCentralEuropean", "py", "mac_latin2"},
    {"TPlMacCroatian", "py", "mac_croatian"},
    {"TPlMacCyrillic", "py", "mac_cyrillic"},
    {"TPlMacGreek", "py", "mac_greek"},
    {"TPlMacHebrew", "perl", "MacHebrew"},
    {"TPlMacIcelandic", "py", "mac_iceland"},
    {"TPlMacRoman", "py", "mac_roman"},
    {"TPlMacRomanian", "py", "mac_romanian"},
    {"TPlMacThai", "perl", "MacThai"},
    {"TPlMacTurkish", "py", "mac_turkish"},
};

// The glibc names of the tables glibc holds too, and why some of them differ from ours.
const std::map<std::string, std::pair<const char*, const char*>> kGlibc = {
    {"TPlCP424", {"IBM424", "glibc follows IBM's own table, ours the vendor mapping of the other tools"}},
    {"TPlCP856", {"IBM856", "glibc follows IBM's own table"}},
    {"TPlCP875", {"IBM875", "glibc maps only 3F to U+001A; the vendor table maps seven bytes"}},
    {"TPlMacRoman", {"MACINTOSH", "glibc's Mac pages predate the euro and the vendor's later revisions"}},
    {"TPlMacCyrillic", {"MAC-CYRILLIC", "glibc's Mac pages predate the vendor's later revisions"}},
    {"TPlMacIcelandic", {"MAC-IS", "glibc's Mac pages predate the vendor's later revisions"}},
    // CP1255 and CP1258 compose letters with following marks; one byte with a flush agrees.
    {"TPlCP1255", {"CP1255", nullptr}},
    {"TPlCP1258", {"CP1258", nullptr}},
    {"TPlCP1250", {"CP1250", nullptr}},
    {"TPlCP1251", {"CP1251", nullptr}},
    {"TPlCP1252", {"CP1252", nullptr}},
    {"TPlCP1253", {"CP1253", nullptr}},
    {"TPlCP1254", {"CP1254", nullptr}},
    {"TPlCP1256", {"CP1256", nullptr}},
    {"TPlCP1257", {"CP1257", nullptr}},
    {"TPlCP437", {"IBM437", nullptr}},
    {"TPlCP850", {"IBM850", nullptr}},
    {"TPlCP852", {"IBM852", nullptr}},
    {"TPlCP866", {"IBM866", nullptr}},
    {"TPlKOI8R", {"KOI8-R", nullptr}},
    {"TPlKOI8U", {"KOI8-U", nullptr}},
    {"TPlISO_8859_2", {"ISO-8859-2", nullptr}},
    {"TPlISO_8859_5", {"ISO-8859-5", nullptr}},
    {"TPlISO_8859_7", {"ISO-8859-7", nullptr}},
    {"TPlISO_8859_15", {"ISO-8859-15", nullptr}},
    {"TPlCP1133", {"IBM1133", "IBM 1133's A0 stands for itself"}},
    {"TPlKOI8RU", {"KOI8-RU", nullptr}},
    {"TPlGeorgianAcademy", {"GEORGIAN-ACADEMY", nullptr}},
    {"TPlGeorgianPS", {"GEORGIAN-PS", nullptr}},
    {"TPlARMSCII_8", {"ARMSCII-8", nullptr}},
    {"TPlVISCII", {"VISCII", nullptr}},
    {"TPlCP037", {"IBM037", nullptr}},
    {"TPlCP500", {"IBM500", nullptr}},
};

// The oracles' decoding of every byte, "-" where the tool has no single character.
std::map<std::string, std::vector<long>> OracleTables() {
    // Each helper returns 256 numbers. The icu and recode helpers first send all 256 bytes through
    // one process; if the answer is not exactly 256 characters, or holds U+FFFD, the position of a
    // character no longer tells its byte, so they start one process per byte. The charmap helper
    // reads glibc's charmap file instead of calling iconv, and keeps the first line that names a
    // byte.
    std::ostringstream py;
    py << "import subprocess\n"
          "def py(n):\n"
          "    out = []\n"
          "    for b in range(256):\n"
          "        try:\n"
          "            s = bytes([b]).decode(n)\n"
          "        except UnicodeDecodeError:\n"
          "            s = ''\n"
          "        out.append(ord(s) if len(s) == 1 else -1)\n"
          "    return out\n"
          "def tool(cmd, b, enc):\n"
          "    p = subprocess.run(cmd, input=bytes([b]), capture_output=True)\n"
          "    s = p.stdout.decode(enc, 'replace') if p.returncode == 0 else ''\n"
          "    return ord(s) if len(s) == 1 and s != '\\ufffd' else -1\n"
          "def perl(n):\n"
          "    code = 'use Encode; for my $b (0..255) { my $s = decode(\"%s\", chr($b), Encode::FB_QUIET); "
          "print((length($s) == 1 ? ord($s) : -1), \" \"); }' % n\n"
          "    return [int(v) for v in subprocess.run(['perl', '-e', code], capture_output=True, "
          "text=True).stdout.split()]\n"
          "def charmap(n):\n"
          "    import gzip, re\n"
          "    m = {}\n"
          "    for line in gzip.open('/usr/share/i18n/charmaps/%s.gz' % n, 'rt', encoding='latin-1'):\n"
          "        r = re.match(r'<U([0-9A-F]+)>\\s+/x([0-9a-f]{2})\\s', line)\n"
          "        if r:\n"
          "            m.setdefault(int(r.group(2), 16), int(r.group(1), 16))\n"
          "    return [m.get(b, -1) for b in range(256)]\n"
          "def whole(cmd):\n"
          "    p = subprocess.run(cmd, input=bytes(range(256)), capture_output=True)\n"
          "    s = p.stdout.decode('utf-8', 'replace') if p.returncode == 0 else ''\n"
          "    if len(s) == 256 and '\\ufffd' not in s:\n"
          "        return [ord(c) for c in s]\n"
          "    return [tool(cmd, b, 'utf-8') for b in range(256)]\n"
          "def icu(n):\n"
          "    return whole(['uconv', '-f', n, '-t', 'UTF-8', '--from-callback', 'stop'])\n"
          "def recode(n):\n"
          "    return whole(['recode', n + '..UTF-8'])\n";
    for (const Oracle& o : kOracles) {
        const std::string kind = o.kind;
        // The star spreads the list over print's arguments, so the row for TPlCP437 becomes
        // print('TPlCP437', *py('cp437')) and yields one line: the class name, then 256 numbers
        // separated by spaces.
        py << "print('" << o.cls << "', *" << (kind == "glibc" ? std::string("charmap") : kind) << "('" << o.name
           << "'))\n";
    }
    std::map<std::string, std::vector<long>> res;
    // All tables come from one child process, and Python() returns nothing when that process
    // fails. A missing uconv or recode raises an exception in the script and so loses the python
    // codecs' tables as well, not just its own.
    std::istringstream in(Python(py.str()));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string cls;
        ls >> cls;
        long v = 0;
        while (ls >> v) {
            // The entry is created by the first number read, so a tool that printed nothing leaves
            // its class out of the map and the caller's find fails.
            res[cls].push_back(v);
        }
    }
    return res;
}

// Goes by class name, the key of both kOracles and kGlibc, not by the names a document would use.
// The new object gets its own buffer because EncodeOne collects the written bytes from there.
IPlCharset MakeClass(const char* cls) {
    TPlCharsetClass c = FindCodePageClass(cls);
    EXPECT_NE(c, nullptr) << cls;
    IPlCharset cs = TPlCharset::Create(c);
    cs->SetBuffer(std::make_shared<TPlConvBuffer>());
    return cs;
}

// Takes b from 0 to 255. A result counts as a character when exactly one byte was consumed;
// anything else becomes -1, the same mark the oracles use.
long Ours(const IPlCharset& cs, int b) {
    auto [n, c] = DecodeOne(cs, Bytes(1, static_cast<char>(b)));
    return n == 1 ? static_cast<long>(c) : -1;
}

TEST(CodePages, EveryByteAgreesWithItsSourceAndRoundTrips) {
    const auto oracle = OracleTables();
    for (const Oracle& o : kOracles) {
        SCOPED_TRACE(o.cls);
        const auto it = oracle.find(o.cls);
        // The size check also keeps the indexing by byte below within range.
        ASSERT_TRUE(it != oracle.end() && it->second.size() == 256) << "no oracle output for " << o.name;
        IPlCharset cs = MakeClass(o.cls);
        TPlTableCharset* t = dynamic_cast<TPlTableCharset*>(cs.get());
        ASSERT_NE(t, nullptr);
        for (int b = 0; b < 256; ++b) {
            const long want = it->second[static_cast<size_t>(b)];
            const long got = Ours(cs, b);
            // Bytes that stand for themselves do so even where the source leaves one undefined (IBM
            // 1133's A0, Mac Hebrew's neutral ASCII characters and Mac Thai's 7F).
            if (want == -1 && got == b) {
                // Skips the round trip too. With no source character, byte A0 read as U+00A0
                // passes here, while A0 read as anything else goes on to fail the comparison.
                continue;
            }
            EXPECT_EQ(got, want) << "byte " << b;
            if (got >= 0) {
                // The round trip compares characters, not bytes, because several bytes may share
                // one character. The CP875 table maps seven bytes to U+001A but writes it as FD,
                // so the other six come back as a different byte that still reads as U+001A.
                const auto enc = EncodeOne(cs, static_cast<UCS>(got));
                ASSERT_TRUE(enc.has_value()) << "U+" << std::hex << got;
                ASSERT_EQ(enc->size(), 1u);
                EXPECT_EQ(Ours(cs, static_cast<uint8_t>((*enc)[0])), got) << "round trip of byte " << b;
            }
        }
    }
}

// The list is held to in both directions: a row without a reason must agree on all 256 bytes, and
// a row with a reason must differ at least once, so an outdated excuse fails the test.
TEST(CodePages, AgreeWithGlibcIconvExceptWhereListed) {
    for (const auto& [cls, g] : kGlibc) {
        SCOPED_TRACE(cls);
        IPlCharset cs = MakeClass(cls.c_str());
        int differences = 0;
        for (int b = 0; b < 256; ++b) {
            // Iconv opens a new descriptor for each byte, so a combining mark cannot join a letter
            // left over from the byte before it.
            auto d = IconvDecode(g.first, Bytes(1, static_cast<char>(b)));
            const long want = d && d->size() == 1 ? static_cast<long>((*d)[0]) : -1;
            const long got = Ours(cs, b);
            // A byte that glibc rejects and that stands for itself here is not counted, so it
            // neither fails an agreeing row nor justifies a listed difference.
            if (want != got && !(want == -1 && got == b)) {
                ++differences;
                if (g.second == nullptr) {
                    ADD_FAILURE() << "byte " << b << ": glibc " << want << ", ours " << got;
                }
            }
        }
        if (g.second != nullptr) {
            EXPECT_GT(differences, 0) << "listed as different (" << g.second << ") but agrees: drop it from the list";
        }
    }
}

struct EdgeCase {
    // A name for CreateCharset, unlike the class names in the tables above.
    const char* charset;
    // The whole input. A case that decodes must consume all of it, so a Big5 code read as a single
    // byte would fail.
    Bytes bytes;
    long decoded;  // -1: no character
};

TEST(CodePages, DecodingEdgeCases) {
    // The Big5 rows set a good pair, A4 40, beside a lead byte with nothing after it, pairs that
    // hold no character, and a byte that cannot stand alone. The viscii row shows that a byte
    // below 20 need not be a control character.
    const EdgeCase cases[] = {
        {"iso-8859-2", "\xA1", 0x0104}, {"us-ascii", "\x80", -1},         {"iso-8859-3", "\xA5", -1},
        {"armscii-8", "\xA4", 0x0029},  {"big5", "\xA4\x40", 0x4E00},     {"big5", "\xA4", -1},
        {"big5", "\xA2\xCC", -1},       {"big5", "\xA1\x5A", -1},         {"big5", "\x80", -1},
        {"big5", "\xA4\x7F", -1},       {"windows-1252", "\x80", 0x20AC}, {"koi8-r", "\xC1", 0x0430},
        {"ibm037", "\xC1", 'A'},        {"viscii", "\x02", 0x1EB2},       {"iso-8859-15", "\xA4", 0x20AC},
    };
    for (const EdgeCase& e : cases) {
        IPlCharset cs = Make(e.charset);
        auto [n, c] = DecodeOne(cs, e.bytes);
        SCOPED_TRACE(std::string(e.charset) + " " + std::to_string(static_cast<uint8_t>(e.bytes[0])));
        if (e.decoded < 0) {
            // Failure has two signs, zero bytes consumed and kUCSNoChar as the character;
            // DecodeAll and DecodeStream depend on the first to step over the bad byte.
            EXPECT_EQ(n, 0);
            EXPECT_EQ(c, kUCSNoChar);
        } else {
            EXPECT_EQ(n, static_cast<int32_t>(e.bytes.size()));
            EXPECT_EQ(static_cast<long>(c), e.decoded);
        }
        // The stream form gives the bytes back on failure and agrees otherwise.
        std::u32string s = DecodeStream(cs, e.bytes);
        // Looks at the first character alone: after a failed pair such as A4 7F, the stream form
        // skips one byte and reads the trail byte by itself, which adds a second entry.
        EXPECT_EQ(s[0], e.decoded < 0 ? kUCSNoChar : static_cast<char32_t>(e.decoded));
    }
}

TEST(CodePages, EncodingEdgeCases) {
    // Exact codes, best fits and refusals are mixed on purpose of contrast: koi8-r writes U+00E9
    // as a plain e, while us-ascii refuses U+00E8. In armscii-8 both A4 and 29 read as U+0029, and
    // the ASCII byte is the one written.
    const struct {
        const char* charset;
        UCS c;
        const char* bytes;  // nullptr: -1
    } cases[] = {
        {"iso-8859-2", 0x0104, "\xA1"},   {"iso-8859-2", 0x4E00, nullptr}, {"us-ascii", 0x00E8, nullptr},
        {"iso-8859-1", 0x0100, nullptr},  {"ibm875", 0x001A, "\xFD"},      {"cp1006", 0xFE8E, "\xB2"},
        {"armscii-8", 0x0029, "\x29"},    {"big5", 0x4E00, "\xA4\x40"},    {"koi8-r", 0x00E9, "e"},
        {"windows-1251", 0x201C, "\x93"}, {"windows-1251", 0xFF21, "A"},   {"iso-8859-9", 0x00CF, "\xCF"},
        {"ibm500", 0x00E9, "\x51"},       {"ibm500", 0x0101, nullptr},     {"iso-8859-5", 0x0141, "L"},
    };
    for (const auto& e : cases) {
        SCOPED_TRACE(std::string(e.charset) + " U+" + std::to_string(e.c));
        IPlCharset cs = Make(e.charset);
        const auto got = EncodeOne(cs, e.c);
        if (e.bytes == nullptr) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            // Built from a C string, so an expected zero byte cannot be expressed in this table.
            EXPECT_EQ(*got, Bytes(e.bytes));
        }
    }
}

TEST(CodePages, BigFiveHoldsItsCodesAndEveryOneRoundTrips) {
    IPlCharset cs = Make("big5");
    int codes = 0;
    for (int l = 0x81; l <= 0xFE; ++l) {
        for (int t = 0x40; t <= 0xFE; ++t) {
            const Bytes b{static_cast<char>(l), static_cast<char>(t)};
            auto [n, c] = DecodeOne(cs, b);
            // Of the 126 by 191 pairs tried, those that do not decode as one two-byte code are
            // passed over and left out of the count.
            if (n != 2) {
                continue;
            }
            ++codes;
            const auto back = EncodeOne(cs, c);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(DecodeOne(cs, *back).second, c);
        }
    }
    // An exact count, so a table that gains or loses a single code fails even if the remaining
    // codes still round trip.
    EXPECT_EQ(codes, 13703);
    // Every pair glibc's Big5 reads in the rows we hold reads the same here, except its additions.
    int agree = 0;
    for (int l = 0xA4; l <= 0xC6; ++l) {
        for (int t = 0x40; t <= 0x7E; ++t) {
            const Bytes b{static_cast<char>(l), static_cast<char>(t)};
            auto want = IconvDecode("BIG5", b);
            auto [n, c] = DecodeOne(cs, b);
            // A pair that just one side can read is passed over; the comparison covers codes known
            // to both.
            if (want && want->size() == 1 && n == 2) {
                EXPECT_EQ(c, (*want)[0]);
                ++agree;
            }
        }
    }
    // The loops try 35 by 63, that is 2205 pairs. The floor keeps the test from passing without
    // comparing anything, as it would if iconv could not open BIG5 and returned nullopt
    // throughout.
    EXPECT_GT(agree, 2000);
}

// No best fit may turn a character into markup: a saved document would change its structure.
TEST(CodePages, BestFitsAreLettersAndPunctuationNeverMarkup) {
    int bestFits = 0;
    for (TPlCharsetClass cls : CodePageClasses()) {
        IPlCharset cs = TPlCharset::Create(cls);
        cs->SetBuffer(std::make_shared<TPlConvBuffer>());
        // The check below reads the written byte as ASCII, which would mean nothing in a page like
        // ibm037, where C1 is the letter A. Big5 is left out by name because the cast alone does
        // not exclude it.
        if (dynamic_cast<TPlASCII*>(cs.get()) == nullptr || cls == TPlBigFiveClass()) {
            continue;
        }
        for (UCS c = 0x80; c < 0x10000; ++c) {
            const auto b = EncodeOne(cs, c);
            if (!b || b->size() != 1) {
                continue;
            }
            const auto [n, back] = DecodeOne(cs, *b);
            // A character that reads back as itself has a code of its own. In windows-1251, U+201C
            // is written as 93 and returns, so it is skipped; U+FF21 is written as 41 and returns
            // as U+0041, so it counts as a best fit.
            if (back == c) {
                continue;
            }
            ++bestFits;
            const uint8_t ch = static_cast<uint8_t>((*b)[0]);
            // A best fit must land on printable ASCII other than the five characters XML gives a
            // meaning. Writing the fullwidth sign U+FF1C as 3C, for instance, would open a tag
            // that the document did not have.
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F &&
                        std::string("<>&\"'").find(static_cast<char>(ch)) == std::string::npos)
                << cls->className << " U+" << std::hex << c << " -> " << int(ch);
        }
    }
    // Keeps the test from passing with no best fit examined, for example if the cast above
    // rejected all classes.
    EXPECT_GT(bestFits, 1000);
}

TEST(CodePages, RegisteredInOrderUnderTheirNames) {
    InitCharsets();
    const auto& classes = CodePageClasses();
    // The count and both ends of the list are pinned, so adding a code page means changing this
    // number, and the names below if it goes first or last.
    ASSERT_EQ(classes.size(), 70u);
    EXPECT_STREQ(classes.front()->className, "TPlISO_8859_2");
    EXPECT_STREQ(classes.back()->className, "TPlMacTurkish");
    for (TPlCharsetClass cls : classes) {
        std::unique_ptr<TPlCharset> probe(cls->New());
        const String aliases = probe->GetAliases();
        size_t start = 0;
        // Walks a comma-separated list. For "a,bc", of length 4, start 0 finds the comma at 1 and
        // takes "a"; start 2 finds none, is capped at 4 and takes "bc"; start then becomes 5 and
        // ends the loop.
        while (start <= aliases.size()) {
            const size_t comma = std::min(aliases.find(u',', start), aliases.size());
            IPlCharset cs = CreateCharset(aliases.substr(start, comma - start));
            // An alias claimed by two charsets leads to one class, so the other one fails here.
            EXPECT_STREQ(cs->ClassName(), cls->className) << Narrow(aliases.substr(start, comma - start));
            start = comma + 1;
        }
        // Looks the name up in capitals, which requires names to be matched without regard to
        // case.
        EXPECT_EQ(Narrow(CreateCharset(StringToUpper(probe->GetName()))->GetDescription()),
                  Narrow(probe->GetDescription()));
    }
    // The tables no tool here holds are not registered: their names read as ISO-8859-1.
    for (const char* name : {"ibm853", "geostd8", "x-mac-celtic", "x-mac-gaelic"}) {
        EXPECT_EQ(Narrow(Make(name)->GetName()), "iso-8859-1") << name;
    }
}

TEST(CodePages, TwoThreadsFirstCreatingOneCharsetBuildItsTableOnce) {
    Make("koi8-u")->FinalizeCharset();  // start from no reverse table, whatever ran before
    // Read after the reverse table was dropped and compared as a difference, since other tables
    // may already have been built in this process.
    const uint32_t before = ReverseTableBuildCount();
    // Holds both threads until the second arrives, so that their first uses of the charset overlap
    // as closely as possible.
    std::barrier start(2);
    // Each thread writes its own element and the results are read after both joins, so no lock is
    // needed.
    std::optional<Bytes> got[2];
    auto run = [&](int i) {
        start.arrive_and_wait();
        IPlCharset cs = Make("koi8-u");
        // Writing a character needs the reverse table, from code point to byte, so this makes sure
        // it has been built by now.
        got[i] = EncodeOne(cs, 0x0491);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    // Two charset objects but one build: the reverse table is shared between objects of the class,
    // and the second thread must use the first one's work.
    EXPECT_EQ(ReverseTableBuildCount() - before, 1u);
    // An empty optional is unequal to any bytes, so a failed encoding is reported here instead of
    // being dereferenced.
    EXPECT_EQ(got[0], Bytes("\xAD"));
    EXPECT_EQ(got[1], Bytes("\xAD"));
}

}  // namespace
}  // namespace vr
