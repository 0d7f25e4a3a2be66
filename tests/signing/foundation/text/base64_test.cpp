// Base64 and hexadecimal decoding: fixed cases, then agreement with python3's base64 module and the
// coreutils base64 command on random data.

#include "signing/foundation/text/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "text_test_util.h"

namespace vr {
namespace {

using test::RunCommand;

// Encodes in two calls: one with a null buffer to learn the size, one to write. The sizing call
// has to fail for non-empty input; for empty input it may succeed, as there is nothing to write.
// The size argument goes in as room and comes out as characters written.
std::string EncodeOneCall(const std::string& in, bool wrap) {
    int32_t size = 0;
    EXPECT_FALSE(Base64Encode(in.data(), static_cast<int32_t>(in.size()), nullptr, size, wrap) && !in.empty());
    std::string out(static_cast<size_t>(size), '\0');
    int32_t capacity = size;
    EXPECT_TRUE(Base64Encode(in.data(), static_cast<int32_t>(in.size()), out.data(), capacity, wrap));
    out.resize(static_cast<size_t>(capacity));
    return out;
}

// size is the last value the decoder reported, also after an error, so tests can check it; bytes
// stays empty unless the result is kBase64Ok.
struct Decoded {
    int32_t result;
    int32_t size;
    std::string bytes;
};

Decoded DecodeOneCall(const std::string& in, bool liberal) {
    int32_t size = 0;
    int32_t r = Base64Decode(in.data(), static_cast<int32_t>(in.size()), nullptr, size, liberal);
    // An error found by the sizing call ends here with its own code and size. Too small is the
    // normal answer for real data, and Ok comes for input that decodes to nothing; both go on to
    // the second call.
    if (r != kBase64BufferTooSmall && r != kBase64Ok) return {r, size, ""};
    std::string out(static_cast<size_t>(size), '\0');
    r = Base64Decode(in.data(), static_cast<int32_t>(in.size()), out.data(), size, liberal);
    out.resize(static_cast<size_t>(r == kBase64Ok ? size : 0));
    return {r, size, out};
}

// Streams `in` through the encoder in chunks of the given sizes (cycled).
std::string EncodeStreaming(const std::string& in, int lineSize, int separator, bool trailing,
                            const std::vector<size_t>& chunks) {
    TSgBase64Context ctx;
    B64InitializeEncoding(ctx, lineSize, separator, trailing);
    std::string out;
    size_t pos = 0, c = 0;
    while (pos < in.size()) {
        // The chunk sizes are used in turn and the last piece is cut to what remains. A size of 0
        // must not be the only one in the list, or the loop would never advance.
        const size_t n = std::min(chunks[c++ % chunks.size()], in.size() - pos);
        // Room for the worst case: with lines of 4 characters and CR LF, 3 input bytes become 6
        // characters, which is 2 * n. The other 16 cover bytes held over from the last chunk and a
        // line end still owed.
        std::string piece(2 * n + 16, '#');  // '#' is not written by the encoder
        int32_t cap = static_cast<int32_t>(piece.size());
        EXPECT_TRUE(B64Encode(ctx, in.data() + pos, static_cast<int32_t>(n), piece.data(), cap));
        // Exactly the reported size is written.
        EXPECT_EQ(piece.find('#'), static_cast<size_t>(cap));
        piece.resize(static_cast<size_t>(cap));
        out += piece;
        pos += n;
    }
    // Enough for the most that finishing can add: an owed CR LF, a padded group of 4 and a
    // trailing CR LF make 8.
    int32_t size = 8;
    char last[8];
    EXPECT_TRUE(B64FinalizeEncoding(ctx, last, size));
    out.append(last, static_cast<size_t>(size));
    return out;
}

// Mirrors EncodeStreaming. ok is set on every path, so the caller need not initialise it; on
// failure the bytes decoded so far are returned, and ok must be checked before they are used.
std::string DecodeStreaming(const std::string& in, const std::vector<size_t>& chunks, bool& ok) {
    TSgBase64Context ctx;
    B64InitializeDecoding(ctx);
    std::string out;
    size_t pos = 0, c = 0;
    ok = true;
    while (pos < in.size()) {
        const size_t n = std::min(chunks[c++ % chunks.size()], in.size() - pos);
        std::string piece(n + 3, '\0');  // always enough: 3 bytes per 4 characters, tail included
        int32_t size = static_cast<int32_t>(piece.size());
        if (!B64Decode(ctx, in.data() + pos, static_cast<int32_t>(n), piece.data(), size)) {
            ok = false;
            return out;
        }
        out.append(piece.data(), static_cast<size_t>(size));
        pos += n;
    }
    // A group that is not full carries at most two bytes, so no larger buffer is needed for
    // finishing.
    char last[2];
    int32_t size = 2;
    if (!B64FinalizeDecoding(ctx, last, size)) {
        ok = false;
        return out;
    }
    out.append(last, static_cast<size_t>(size));
    return out;
}

TEST(Base64, EncodesShortTextsWithPadding) {
    // 'M' is 0x4D, 01001101: the first six bits give 19, 'T', and the last two, filled with zeros,
    // give 16, 'Q'. Two pads complete the group.
    EXPECT_EQ(EncodeOneCall("M", false), "TQ==");
    EXPECT_EQ(EncodeOneCall("Ma", false), "TWE=");
    EXPECT_EQ(EncodeOneCall("Man", false), "TWFu");
    EXPECT_EQ(EncodeOneCall("", false), "");
    EXPECT_EQ(EncodeOneCall("", true), "");
}

TEST(Base64, WrapsAt64CharactersWithoutFinalSeparator) {
    // 48 bytes make 64 characters, exactly one line with no separator after it. The 49th adds CR
    // LF and a padded group: 64 + 2 + 4 = 70.
    const std::string b48(48, '\xAB'), b49(49, '\xAB');
    const std::string e48 = EncodeOneCall(b48, true);
    EXPECT_EQ(e48.size(), 64u);
    EXPECT_EQ(e48.find('\r'), std::string::npos);
    const std::string e49 = EncodeOneCall(b49, true);
    ASSERT_EQ(e49.size(), 70u);
    EXPECT_EQ(e49.substr(0, 64), e48);
    EXPECT_EQ(e49.substr(64), "\r\nqw==");
}

TEST(Base64, EncodeReportsNeededSizeAndWritesNothingWhenTooSmall) {
    char out[8] = "xxxxxxx";
    int32_t size = 3;
    // On failure size changes from the room offered to the room needed, 3 to 4, and the buffer
    // must stay untouched.
    EXPECT_FALSE(Base64Encode("Man", 3, out, size, false));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::string(out), "xxxxxxx");
    size = 4;
    EXPECT_TRUE(Base64Encode("Man", 3, out, size, false));
    EXPECT_EQ(std::string(out, 4), "TWFu");
}

TEST(Base64, StreamingLineEndIsOwedUntilMoreCharactersFollow) {
    TSgBase64Context ctx;
    ASSERT_TRUE(B64InitializeEncoding(ctx, 4, kB64SeparatorLF, false));
    char out[16];
    int32_t size = sizeof(out);
    ASSERT_TRUE(B64Encode(ctx, "Man", 3, out, size));
    EXPECT_EQ(std::string(out, static_cast<size_t>(size)), "TWFu");
    size = sizeof(out);
    // The first three bytes filled a line of 4, but its LF was held back; now that characters
    // follow, it comes out in front of them.
    ASSERT_TRUE(B64Encode(ctx, "Man", 3, out, size));
    EXPECT_EQ(std::string(out, static_cast<size_t>(size)), "\nTWFu");
    size = sizeof(out);
    ASSERT_TRUE(B64FinalizeEncoding(ctx, out, size));
    // No trailing separator was asked for, so finishing drops the line end owed after the second
    // group.
    EXPECT_EQ(size, 0);
    // An empty chunk writes nothing, not even the owed line end.
    size = sizeof(out);
    ASSERT_TRUE(B64Encode(ctx, "", 0, out, size));
    EXPECT_EQ(size, 0);
}

TEST(Base64, StreamingStepTooSmallConsumesNothing) {
    TSgBase64Context ctx;
    B64InitializeEncoding(ctx, 64, kB64SeparatorCRLF, true);
    char out[16];
    int32_t size = 2;
    EXPECT_FALSE(B64Encode(ctx, "Many", 4, out, size));
    EXPECT_EQ(size, 4);
    // A tail of 0 shows that 'y' was not taken in by the failed call, so the caller repeats the
    // step with all four bytes, not with the rest.
    EXPECT_EQ(ctx.TailBytes, 0);
    size = 4;
    ASSERT_TRUE(B64Encode(ctx, "Many", 4, out, size));
    size = 3;
    // 'y' is still in the context and becomes "eQ==", plus CR LF makes 6. The failed call sets
    // size to 6 and keeps the state, so the same call then succeeds.
    EXPECT_FALSE(B64FinalizeEncoding(ctx, out + 4, size));
    EXPECT_EQ(size, 6);  // last group and the trailing CR LF
    ASSERT_TRUE(B64FinalizeEncoding(ctx, out + 4, size));
    EXPECT_EQ(std::string(out, 10), "TWFueQ==\r\n");
}

TEST(Base64, InitializeEncodingRefusesShortLines) {
    TSgBase64Context ctx;
    // A line of 3 could not hold one group of four; 4, tried next, is accepted.
    EXPECT_FALSE(B64InitializeEncoding(ctx, 3, kB64SeparatorCRLF, false));
    EXPECT_EQ(ctx.EOLSize, 0);
    EXPECT_TRUE(B64InitializeEncoding(ctx, 4, 7, false));  // unknown kind: no separator
    EXPECT_EQ(ctx.EOLSize, 0);
    EXPECT_TRUE(B64InitializeEncoding(ctx, 76, kB64SeparatorCR, false));
    EXPECT_EQ(ctx.EOLSize, 1);
    EXPECT_EQ(ctx.fEOL[0], 0x0D);
}

TEST(Base64, EstimateMatchesWhatIsWritten) {
    std::mt19937 rng(7);
    for (int lineSize : {0, 4, 64, 76}) {
        for (bool trailing : {false, true}) {
            for (int n = 0; n < 200; ++n) {
                std::string in(static_cast<size_t>(n), '\0');
                for (char& ch : in)
                    ch = static_cast<char>(rng());
                TSgBase64Context ctx;
                // This context is never fed. It gets the same settings as the one inside
                // EncodeStreaming, so the estimate rests on the settings and n alone.
                B64InitializeEncoding(ctx, lineSize, kB64SeparatorCRLF, trailing);
                // A chunk of 1000 is larger than any input here, so each one is encoded in a
                // single step; n = 0 goes straight to finishing.
                const std::string out = EncodeStreaming(in, lineSize, kB64SeparatorCRLF, trailing, {1000});
                EXPECT_EQ(B64EstimateEncodedSize(ctx, n), static_cast<int32_t>(out.size()))
                    << "line " << lineSize << " trailing " << trailing << " n " << n;
            }
        }
    }
}

// Line sizes that split groups: every line holds exactly lineSize characters except the last, and the
// padded last group is never split (it may make the last line longer).
TEST(Base64, OddLineSizesSplitGroups) {
    std::mt19937 rng(3);
    for (int lineSize : {5, 6, 7, 9}) {
        for (int n = 1; n < 40; ++n) {
            std::string in(static_cast<size_t>(n), '\0');
            for (char& ch : in)
                ch = static_cast<char>(rng());
            const std::string flat = EncodeOneCall(in, false);
            // Counts the characters of full groups. For n = 4 the flat text has 8 characters, of
            // which 4 are body and 4 the padded group.
            const size_t bodyLength = n % 3 == 0 ? flat.size() : flat.size() - 4;
            std::string expected;
            for (size_t k = 0; k < bodyLength; k += static_cast<size_t>(lineSize)) {
                if (k) expected += "\n";
                expected += flat.substr(k, std::min(static_cast<size_t>(lineSize), bodyLength - k));
            }
            if (n % 3 != 0) {
                // The padded group starts a new line just when the body ends on a full one. With
                // lines of 5, n = 16 has a body of 20 and gets an LF first; n = 4 has a body of 4,
                // so the group joins it in a line of 8.
                if (bodyLength > 0 && bodyLength % static_cast<size_t>(lineSize) == 0) expected += "\n";
                expected += flat.substr(bodyLength);
            }
            SCOPED_TRACE("line " + std::to_string(lineSize) + ", " + std::to_string(n) + " bytes");
            // Chunks of 1, 2 and 4 bytes leave groups unfinished between calls; the next check
            // feeds everything at once, and both must give the same text.
            EXPECT_EQ(EncodeStreaming(in, lineSize, kB64SeparatorLF, false, {1, 2, 4}), expected);
            EXPECT_EQ(EncodeStreaming(in, lineSize, kB64SeparatorLF, false, {100}), expected);
        }
    }
}

struct DecodeCase {
    const char* name;
    std::string input;
    int32_t strictResult;
    int32_t liberalResult;
    std::string bytes;  // when the result is 0
};

TEST(Base64, DecodeResultCodes) {
    // Strict mode gives 2 when the length, not counting CR, LF and NUL, is no multiple of 4:
    // "TQ===" counts 5. Liberal mode has no such check, so that input fails on its content with 1,
    // while "TW Fu" decodes.
    const DecodeCase cases[] = {
        {"plain", "TWFu", 0, 0, "Man"},
        {"crlf inside", "TW\r\nFu", 0, 0, "Man"},
        {"nul inside", std::string("TW\0Fu", 5), 0, 0, "Man"},
        {"blank counts toward the length", "TW Fu", 2, 0, "Man"},
        {"one pad", "TWE=", 0, 0, "Ma"},
        {"two pads", "TQ==", 0, 0, "M"},
        {"three pads", "TQ===", 2, 1, ""},
        {"half group", "TQ", 2, 1, ""},
        {"invalid character", "TW!u", 1, 1, ""},
        {"url-safe alphabet is invalid", "TW-_", 1, 1, ""},
        {"pad without enough characters", "T===", 1, 1, ""},
        {"pad count wrong for the tail", "TWE==", 2, 1, ""},
        {"empty", "", 0, 0, ""},
        {"only line ends", "\r\n", 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded strict = DecodeOneCall(c.input, false);
        EXPECT_EQ(strict.result, c.strictResult);
        if (strict.result == 0) {
            EXPECT_EQ(strict.bytes, c.bytes);
        }
        if (strict.result == 1 || strict.result == 2) {
            // Strict errors must report size 0, so a caller that goes by the size alone takes no
            // bytes; this is not checked for liberal mode.
            EXPECT_EQ(strict.size, 0);
        }
        const Decoded liberal = DecodeOneCall(c.input, true);
        EXPECT_EQ(liberal.result, c.liberalResult);
        if (liberal.result == 0) {
            EXPECT_EQ(liberal.bytes, c.bytes);
        }
    }
}

TEST(Base64, StreamingDecodeSkipsBlanksAndSplitsAnywhere) {
    bool ok;
    // With one character per call the context has to carry the unfinished group from call to call.
    EXPECT_EQ(DecodeStreaming("TW Fu", {1}, ok), "Man");
    EXPECT_TRUE(ok);
    // The chunks are "T\t", "W\n", "E " and "=", so the pad arrives in a call of its own, after
    // its group has been left open.
    EXPECT_EQ(DecodeStreaming("T\tW\nE =", {2}, ok), "Ma");
    EXPECT_TRUE(ok);
    DecodeStreaming("TWF", {4}, ok);
    EXPECT_FALSE(ok);  // incomplete group without padding fails at finishing

    // Liberal mode skips the stray character, and the three characters left fail at finishing.
    TSgBase64Context ctx;
    B64InitializeDecoding(ctx, true);
    char out[8];
    int32_t size = sizeof(out);
    // The one-call decoder rejects this same text with code 1 even in liberal mode; the streaming
    // step accepts it and writes nothing, because no group is complete.
    EXPECT_TRUE(B64Decode(ctx, "TW!u", 4, out, size));
    EXPECT_EQ(size, 0);
    size = sizeof(out);
    EXPECT_FALSE(B64FinalizeDecoding(ctx, out, size));
    EXPECT_EQ(size, 0);
}

TEST(Base64, DecodeBufferOneByteTooSmall) {
    char out[3];
    int32_t size = 2;
    // The failed call stores 3 in size, so the next one can pass the same variable and succeed.
    EXPECT_EQ(Base64Decode("TWFu", 4, out, size), kBase64BufferTooSmall);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(Base64Decode("TWFu", 4, out, size), kBase64Ok);
    EXPECT_EQ(std::string(out, 3), "Man");

    // The streaming step leaves the context as it was, so the step can be repeated.
    TSgBase64Context ctx;
    B64InitializeDecoding(ctx);
    size = 2;
    EXPECT_FALSE(B64Decode(ctx, "TWFu", 4, out, size));
    EXPECT_EQ(size, 3);
    EXPECT_EQ(ctx.TailBytes, 0);
    EXPECT_TRUE(B64Decode(ctx, "TWFu", 4, out, size));
    EXPECT_EQ(std::string(out, 3), "Man");
}

TEST(Base64, UnicodeDecode) {
    const String text = u"TW\r\nFu";
    const ByteArray wide = WideBytesOf(text);
    char out[4];
    int32_t size = sizeof(out);
    // The length is given in bytes, not characters, so these six characters count as 12.
    EXPECT_EQ(Base64UnicodeDecode(wide.data(), static_cast<int32_t>(wide.size()), out, size), kBase64Ok);
    EXPECT_EQ(std::string(out, static_cast<size_t>(size)), "Man");

    size = 77;
    // 5 bytes cannot be a whole number of 16-bit characters. This is refused before size is
    // touched, hence the 77 that must survive.
    EXPECT_EQ(Base64UnicodeDecode(wide.data(), 5, out, size), kBase64WrongLength);
    EXPECT_EQ(size, 77);

    size = 2;
    EXPECT_EQ(Base64UnicodeDecode(wide.data(), static_cast<int32_t>(wide.size()), out, size), kBase64BufferTooSmall);
    // The size asked for is a bound, one more than the 3 bytes really written, so a caller must
    // use the size from the successful call as the length.
    EXPECT_EQ(size, 4);  // (4 characters * 3) div 4, plus one

    const ByteArray bad = WideBytesOf(u"TW!u");
    size = sizeof(out);
    EXPECT_EQ(Base64UnicodeDecode(bad.data(), static_cast<int32_t>(bad.size()), out, size), kBase64InvalidData);
}

TEST(Base64, HexDigitsAndBase16) {
    EXPECT_EQ(GetHexNum(u'0'), 0);
    EXPECT_EQ(GetHexNum(u'9'), 9);
    EXPECT_EQ(GetHexNum(u'a'), 10);
    EXPECT_EQ(GetHexNum(u'F'), 15);
    // 0 also stands for a character that is no hex digit, so the result cannot tell it from a real
    // '0'.
    EXPECT_EQ(GetHexNum(u'g'), 0);
    EXPECT_EQ(GetHexNum(u'\x0660'), 0);  // not an ASCII digit
    EXPECT_EQ(Base16DecodeString(u"0aFf"), test::Bytes({0x0A, 0xFF}));
    // Bad digits raise no error: 'g' counts as 0. In the next case the unpaired last digit is
    // dropped, so "abc" gives one byte.
    EXPECT_EQ(Base16DecodeString(u"0g"), test::Bytes({0x00}));
    EXPECT_EQ(Base16DecodeString(u"abc"), test::Bytes({0xAB}));
    EXPECT_TRUE(Base16DecodeString(u"").empty());
}

// Random data of every length from 0 to 300 and a few long ones, against python3's base64 module:
// unwrapped and in 64-character CR LF lines, both decoded back (also in random pieces).
TEST(Base64, AgreesWithPython) {
    if (!test::HaveCommand("python3")) GTEST_SKIP() << "python3 not available";
    std::mt19937 rng(20240611);
    std::vector<std::string> inputs;
    for (int n = 0; n <= 300; ++n)
        inputs.emplace_back(static_cast<size_t>(n), '\0');
    for (int n : {1000, 4095, 4096, 4097, 65537})
        inputs.emplace_back(static_cast<size_t>(n), '\0');
    for (auto& in : inputs) {
        for (char& ch : in)
            ch = static_cast<char>(rng());
    }
    std::string blob;
    for (const auto& in : inputs) {
        const uint32_t n = static_cast<uint32_t>(in.size());
        // Each record is a 4-byte length and then the data. The script unpacks the length as
        // little-endian, so copying n's memory presumes a little-endian machine.
        blob.append(reinterpret_cast<const char*>(&n), 4);
        blob += in;
    }
    const std::string path = test::TempPath("b64_inputs.bin");
    test::WriteFile(path, blob);
    // python prints each encoding on one line, the wrapped form with "|" where CR LF goes.
    const std::string scriptPath = test::TempPath("b64_oracle.py");
    test::WriteFile(scriptPath,
                    "import base64,struct,sys\n"
                    "d=open(sys.argv[1],'rb').read();i=0\n"
                    "while i<len(d):\n"
                    " n=struct.unpack('<I',d[i:i+4])[0];b=d[i+4:i+4+n];i+=4+n\n"
                    " e=base64.b64encode(b).decode()\n"
                    " print(e);print('|'.join(e[k:k+64] for k in range(0,len(e),64)))\n");
    bool ok;
    const std::string out = RunCommand("python3 " + scriptPath + " " + path, ok);
    ASSERT_TRUE(ok);
    std::istringstream lines(out);
    std::vector<size_t> pieces = {1, 2, 3, 5, 7, 64, 100};
    for (const auto& in : inputs) {
        std::string plain, wrapped;
        // The script prints two lines per input in the same order, empty ones for empty input, so
        // both must be read each time to stay in step.
        ASSERT_TRUE(std::getline(lines, plain));
        ASSERT_TRUE(std::getline(lines, wrapped));
        std::string w;
        for (char ch : wrapped) {
            // '|' is not in the Base64 alphabet, so it can stand for the line break without being
            // mistaken for data.
            if (ch == '|') {
                w += "\r\n";
            } else {
                w += ch;
            }
        }
        SCOPED_TRACE(in.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing texts of up to 87384
        // characters; the trace gives the input length instead.
        EXPECT_TRUE(EncodeOneCall(in, false) == plain);
        EXPECT_TRUE(EncodeOneCall(in, true) == w);
        EXPECT_TRUE(EncodeStreaming(in, 64, kB64SeparatorCRLF, false, pieces) == w);
        const Decoded d1 = DecodeOneCall(plain, false);
        EXPECT_EQ(d1.result, 0);
        EXPECT_TRUE(d1.bytes == in);
        const Decoded d2 = DecodeOneCall(w, false);
        EXPECT_EQ(d2.result, 0);
        EXPECT_TRUE(d2.bytes == in);
        EXPECT_TRUE(DecodeStreaming(w, pieces, ok) == in);
        EXPECT_TRUE(ok);
    }
}

// The coreutils tool writes LF-separated lines with a final LF: the streaming encoder with a trailing
// separator must produce the same bytes, and the decoder must read them back.
TEST(Base64, AgreesWithCoreutilsBase64) {
    if (!test::HaveCommand("base64")) GTEST_SKIP() << "base64 not available";
    std::mt19937 rng(99);
    // 57 bytes make exactly 76 characters, one full line at that width; 56 fill it with a pad, and
    // 58 spill over into a second line.
    for (int n : {1, 2, 3, 56, 57, 58, 76, 1000, 3000}) {
        std::string in(static_cast<size_t>(n), '\0');
        for (char& ch : in)
            ch = static_cast<char>(rng());
        const std::string path = test::TempPath("b64_coreutils.bin");
        test::WriteFile(path, in);
        for (int width : {64, 76}) {
            bool ok;
            const std::string expected = RunCommand("base64 -w " + std::to_string(width) + " " + path, ok);
            ASSERT_TRUE(ok);
            SCOPED_TRACE(std::to_string(n) + " bytes, width " + std::to_string(width));
            EXPECT_TRUE(EncodeStreaming(in, width, kB64SeparatorLF, true, {3, 11, 50}) == expected);
            const Decoded d = DecodeOneCall(expected, false);
            EXPECT_EQ(d.result, 0);
            EXPECT_TRUE(d.bytes == in);
        }
        // And the tool reads what we write.
        const std::string ours = EncodeOneCall(in, true);
        const std::string encPath = test::TempPath("b64_ours.txt");
        test::WriteFile(encPath, ours);
        bool ok;
        // The wrapped text has CR LF line ends, and the tool ignores line feeds but rejects CR
        // when decoding, so the CRs are removed first.
        const std::string back = RunCommand("tr -d '\\r' < " + encPath + " | base64 -d", ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(back == in);
    }
}

}  // namespace
}  // namespace vr
