// UTF-32, UTF-16, UTF-8 and UTF-7 encoders and decoders.
#include "signing/xml/charsets/unicode_charsets.h"

namespace vr {

namespace {
template <class T>
TPlCharset* NewOf() {
    return new T;
}
const TPlCharsetClassInfo kUTF32{"TPlUTF32", &NewOf<TPlUTF32>};
const TPlCharsetClassInfo kUTF32BE{"TPlUTF32BE", &NewOf<TPlUTF32BE>};
const TPlCharsetClassInfo kUTF16{"TPlUTF16", &NewOf<TPlUTF16>};
const TPlCharsetClassInfo kUTF16BE{"TPlUTF16BE", &NewOf<TPlUTF16BE>};
const TPlCharsetClassInfo kUTF8{"TPlUTF8", &NewOf<TPlUTF8>};
const TPlCharsetClassInfo kUTF7{"TPlUTF7", &NewOf<TPlUTF7>};
const TPlCharsetClassInfo kUTF7IMAP{"TPlUTF7_IMAP", &NewOf<TPlUTF7_IMAP>};
}  // namespace

TPlCharsetClass TPlUTF32Class() { return &kUTF32; }
TPlCharsetClass TPlUTF32BEClass() { return &kUTF32BE; }
TPlCharsetClass TPlUTF16Class() { return &kUTF16; }
TPlCharsetClass TPlUTF16BEClass() { return &kUTF16BE; }
TPlCharsetClass TPlUTF8Class() { return &kUTF8; }
TPlCharsetClass TPlUTF7Class() { return &kUTF7; }
TPlCharsetClass TPlUTF7_IMAPClass() { return &kUTF7IMAP; }

// Returns to little-endian, so an order learned from a byte order mark in one text does not carry
// over to the next.
void TPlCustomUTF::Reset() {
    TPlCharset::Reset();
    fByteOrderBE = false;
}

// ---------------------------------------------------------------------------------------------------
// UTF-32
// ---------------------------------------------------------------------------------------------------
void TPlUTF32::WriteChar(uint32_t value) {
    // The shifts fix the order as low byte first whatever the host's own order is: U+20AC becomes
    // AC 20 00 00.
    const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    fBuffer->Put(b, 4);
}

// Swapping the value before the little-endian writer gives big-endian output: U+20AC becomes 00 00
// 20 AC.
void TPlUTF32BE::WriteChar(uint32_t value) { TPlUTF32::WriteChar(SwapLong(value)); }

void TPlUTF32BE::Reset() {
    // The inherited Reset clears the flag, so it has to run before the flag is set; in the other
    // order this charset would decode as little-endian.
    TPlUTF32::Reset();
    fByteOrderBE = true;
}

int32_t TPlUTF32::WriteFileHeader() {
    // WriteChar is virtual, so the same call writes the mark in the byte order of the actual
    // class.
    WriteChar(0xFEFF);
    return 4;
}

int32_t TPlUTF32::ConvertFromUCS(UCS c) {
    if (c > 0x10FFFF) {
        return -1;
    }
    WriteChar(c);
    return 4;
}

int32_t TPlUTF32::ConvertToUCS(TStream* stream, UCS& c) {
    bool exists = false;
    uint32_t v = fBuffer->GetLong(stream, exists);
    if (!exists) {
        c = kUCSNoChar;
        return 0;
    }
    // The mark is tested on the value as read, before any swap, so it names an absolute order: FF
    // FE 00 00 reads as 0xFEFF and selects little-endian, 00 00 FE FF reads as 0xFFFE0000 and
    // selects big-endian, whatever was in force before. The four bytes are consumed and yield no
    // character.
    if (v == 0xFEFF) {
        fByteOrderBE = false;
        c = kUCSSkip;
    } else if (v == 0xFFFE0000u) {
        fByteOrderBE = true;
        c = kUCSSkip;
    } else {
        c = fByteOrderBE ? SwapLong(v) : v;
    }
    return 4;
}

int32_t TPlUTF32::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    if (count < 4) {
        c = kUCSNoChar;
        return 0;
    }
    uint32_t v = static_cast<uint32_t>(buf[0]) | (static_cast<uint32_t>(buf[1]) << 8) |
                 (static_cast<uint32_t>(buf[2]) << 16) | (static_cast<uint32_t>(buf[3]) << 24);
    // Here the swap comes before the mark test, unlike in ConvertToUCS, so the test is relative:
    // 0xFEFF means the current order is right, and 0xFFFE0000 means it is the opposite one. That
    // is why the flag is toggled below. In big-endian mode FF FE 00 00 swaps to 0xFFFE0000 and
    // switches to little-endian.
    if (fByteOrderBE) {
        v = SwapLong(v);
    }
    if (v == 0xFEFF) {
        c = kUCSSkip;
    } else if (v == 0xFFFE0000u) {
        fByteOrderBE = !fByteOrderBE;
        c = kUCSSkip;
    } else {
        c = v;
    }
    return 4;
}

// ---------------------------------------------------------------------------------------------------
// UTF-16
// ---------------------------------------------------------------------------------------------------
void TPlUTF16::WriteChar(uint16_t value) { fBuffer->PutWordLE(value); }
void TPlUTF16BE::WriteChar(uint16_t value) { fBuffer->PutWordLE(SwapWord(value)); }

void TPlUTF16BE::Reset() {
    TPlUTF16::Reset();
    fByteOrderBE = true;
}

int32_t TPlUTF16::WriteFileHeader() {
    WriteChar(0xFEFF);
    return 2;
}

int32_t TPlUTF16::ConvertFromUCS(UCS c) {
    if (c > 0x10FFFF) {
        return -1;
    }
    if (c < 0x10000) {
        WriteChar(static_cast<uint16_t>(c));
        return 2;
    }
    // Builds a surrogate pair. For U+1F600 the offset is 0xF600; its upper ten bits, 0x3D, give
    // D83D and the lower ten, 0x200, give DE00. The second line can use c without the subtraction
    // because the low ten bits of 0x10000 are zero.
    WriteChar(static_cast<uint16_t>(0xD800 | ((c - 0x10000) >> 10)));
    WriteChar(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
    return 4;
}

int32_t TPlUTF16::ConvertToUCS(TStream* stream, UCS& c) {
    bool exists = false;
    uint16_t u = fBuffer->GetWide(stream, exists);
    if (!exists) {
        c = kUCSNoChar;
        return 0;
    }
    // As in UTF-32, the stream form looks for the mark before swapping, so it sets the order
    // outright instead of toggling it.
    if (u == 0xFEFF) {
        fByteOrderBE = false;
        c = kUCSSkip;
        return 2;
    }
    if (u == 0xFFFE) {
        fByteOrderBE = true;
        c = kUCSSkip;
        return 2;
    }
    if (fByteOrderBE) {
        u = SwapWord(u);
    }
    if (u < 0xD800 || u > 0xDBFF) {
        c = u;
        return 2;
    }
    uint16_t lo = fBuffer->GetWide(stream, exists);
    if (!exists) {
        // The text ends after a high surrogate. Its two bytes go back, so the return of 0 agrees
        // with the state of the buffer.
        fBuffer->ReturnBytes(2);
        c = kUCSNoChar;
        return 0;
    }
    if (fByteOrderBE) {
        lo = SwapWord(lo);
    }
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // The reverse of the encoder: D83D DE00 gives 0x3D << 10 = 0xF400, plus 0x200, plus
        // 0x10000, which is U+1F600.
        c = 0x10000 + ((static_cast<UCS>(u) - 0xD800) << 10) + (lo - 0xDC00);
        return 4;
    }
    // Gives back just the second unit, which may be a character of its own: for D83D 0041 this
    // call skips the surrogate and the next one returns "A".
    fBuffer->ReturnBytes(2);
    c = kUCSSkip;  // an unpaired high surrogate is dropped
    return 2;
}

int32_t TPlUTF16::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    if (count < 2) {
        c = kUCSNoChar;
        return 0;
    }
    // Reads the unit at a byte offset in the current order; both bytes must lie inside the buffer,
    // hence the count checks before the two calls. As the swap is already done, the mark tests
    // below are relative and toggle the flag.
    auto unit = [&](int32_t at) {
        const uint16_t v = static_cast<uint16_t>(buf[at] | (buf[at + 1] << 8));
        return fByteOrderBE ? SwapWord(v) : v;
    };
    const uint16_t u = unit(0);
    if (u == 0xFEFF) {
        c = kUCSSkip;
        return 2;
    }
    if (u == 0xFFFE) {
        fByteOrderBE = !fByteOrderBE;
        c = kUCSSkip;
        return 2;
    }
    if (u < 0xD800 || u > 0xDBFF) {
        c = u;
        return 2;
    }
    // A high surrogate without room for its partner is reported like a half unit, with nothing
    // consumed.
    if (count < 4) {
        c = kUCSNoChar;
        return 0;
    }
    const uint16_t lo = unit(2);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((static_cast<UCS>(u) - 0xD800) << 10) + (lo - 0xDC00);
        return 4;
    }
    c = kUCSSkip;
    return 0;
}

// ---------------------------------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------------------------------
int32_t TPlUTF8::WriteFileHeader() {
    const uint8_t bom[3] = {0xEF, 0xBB, 0xBF};
    fBuffer->Put(bom, 3);
    return 3;
}

int32_t TPlUTF8::ConvertFromUCS(UCS c) {
    // Surrogate code points and values past U+10FFFF have no UTF-8 form; the caller writes "?".
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return -1;
    }
    uint8_t b[4];
    int32_t n;
    if (c < 0x80) {
        b[0] = static_cast<uint8_t>(c);
        n = 1;
    } else if (c < 0x800) {
        // U+00E9 splits into 00011 and 101001 and becomes C3 A9.
        b[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        b[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        // U+20AC splits into 0010, 000010 and 101100 and becomes E2 82 AC.
        b[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        b[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        // U+1F600 becomes F0 9F 98 80.
        b[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        b[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        n = 4;
    }
    fBuffer->Put(b, n);
    return n;
}

namespace {
// Length of the sequence a lead byte announces, 0 for a byte that cannot lead.
inline int32_t Utf8Length(uint8_t b) {
    if (b < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only spell values below 0x80 in an overlong form.
    // This is also why Utf8Decode has no minimum check for two bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        return 2;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        return 3;
    }
    // F5 and above would start values past U+10FFFF. F4 can still do so, which the range check in
    // Utf8Decode catches.
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    return 0;
}

// Decodes a complete sequence of n bytes; false when it is malformed (bad continuation, overlong,
// surrogate, past U+10FFFF).
inline bool Utf8Decode(const uint8_t* s, int32_t n, UCS& c) {
    switch (n) {
    case 1: c = s[0]; return true;
    case 2:
        if ((s[1] & 0xC0) != 0x80) {
            return false;
        }
        c = ((s[0] & 0x1Fu) << 6) | (s[1] & 0x3Fu);
        return true;
    case 3:
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) {
            return false;
        }
        c = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
        // E0 80 80 decodes to 0 and is refused as overlong; ED A0 80 decodes to 0xD800 and is
        // refused as a surrogate.
        return c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
    case 4:
        if ((s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80) {
            return false;
        }
        c = ((s[0] & 0x07u) << 18) | ((s[1] & 0x3Fu) << 12) | ((s[2] & 0x3Fu) << 6) | (s[3] & 0x3Fu);
        // The lower bound refuses overlong forms; the upper one refuses F4 90 80 80, which decodes
        // to 0x110000.
        return c >= 0x10000 && c <= 0x10FFFF;
    default: return false;
    }
}
}  // namespace

int32_t TPlUTF8::ConvertToUCS(TStream* stream, UCS& c) {
    bool exists = false;
    uint8_t s[4];
    s[0] = fBuffer->GetByte(stream, exists);
    if (!exists) {
        c = kUCSNoChar;
        return 0;
    }
    const int32_t n = Utf8Length(s[0]);
    int32_t got = 1;
    // Afterwards got is the number of bytes really taken, which may be less than n at the end of
    // the input. For a byte that cannot lead, n is 0, the loop does not run and got stays 1.
    for (; got < n; ++got) {
        s[got] = fBuffer->GetByte(stream, exists);
        if (!exists) {
            break;
        }
    }
    // The order of the tests matters: decoding needs all n bytes in s. On failure everything taken
    // goes back; for E2 82 at the end of the input that is two bytes. Utf8Decode may have stored a
    // refused value in c, so c is set again.
    if (n == 0 || got < n || !Utf8Decode(s, n, c)) {
        fBuffer->ReturnBytes(got);
        c = kUCSNoChar;
        return 0;
    }
    // Applies at any position in the text, not just at its start, so a U+FEFF in the middle is
    // dropped as well.
    if (c == 0xFEFF || c == 0xFFFE) {
        c = kUCSSkip;
    }
    return n;
}

int32_t TPlUTF8::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    c = kUCSNoChar;
    if (count <= 0) {
        return 0;
    }
    const int32_t n = Utf8Length(buf[0]);
    if (n == 0 || count < n) {
        return 0;
    }
    // Decoding goes into a local so that a malformed sequence leaves c at kUCSNoChar. Malformed
    // and cut-off sequences both return 0, and the last-chunk flag does not tell them apart.
    UCS v = 0;
    if (!Utf8Decode(buf, n, v)) {
        return 0;
    }
    c = (n == 3 && (v == 0xFEFF || v == 0xFFFE)) ? kUCSSkip : v;
    return n;
}

// ---------------------------------------------------------------------------------------------------
// UTF-7
// ---------------------------------------------------------------------------------------------------
namespace {
// The position of a character is its six-bit value. The two alphabets differ in the last one:
// value 63 is "/" here and "," for IMAP.
const char kB64Std[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kB64Imap[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int32_t B64Index(const char* alphabet, uint8_t c) {
    // Stops at 64, so the terminating zero of the string is not matched and a zero byte gives -1
    // like any other character outside the alphabet.
    for (int32_t i = 0; i < 64; ++i) {
        if (static_cast<uint8_t>(alphabet[i]) == c) {
            return i;
        }
    }
    return -1;
}
}  // namespace

// Characters that may stand for themselves outside a base64 run. "+" is missing because it opens a
// run. "-" can be here because WriteLineEnd closes a run with an explicit shift-out, so a literal
// "-" after it is not swallowed.
bool TPlUTF7::IsInDirectSet(uint8_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
    case 9:
    case 10:
    case 13:
    case ' ':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '-':
    case '.':
    case '/':
    case ':':
    case '?': return true;
    default: return false;
    }
}
int32_t TPlUTF7::GetBase64(uint8_t c) { return B64Index(kB64Std, c); }
uint8_t TPlUTF7::GetBase64Char(int32_t index) { return static_cast<uint8_t>(kB64Std[index & 63]); }

bool TPlUTF7_IMAP::IsInDirectSet(uint8_t c) { return c >= 0x20 && c <= 0x7E && c != '&'; }
int32_t TPlUTF7_IMAP::GetBase64(uint8_t c) { return B64Index(kB64Imap, c); }
uint8_t TPlUTF7_IMAP::GetBase64Char(int32_t index) { return static_cast<uint8_t>(kB64Imap[index & 63]); }

int32_t TPlCustomUTF7::WriteLineEnd() {
    if (fState != TPlUTF7State::usBase64) {
        fState = TPlUTF7State::usDirect;
        return 0;
    }
    int32_t written = 0;
    if (fTailBits > 0) {
        fBuffer->PutByte(GetBase64Char((fTail << (6 - fTailBits)) & 0x3F));
        ++written;
    }
    fBuffer->PutByte(fShiftOut);
    ++written;
    fTail = 0;
    fTailBits = 0;
    fState = TPlUTF7State::usDirect;
    return written;
}

// Encoder and decoder share fState and the tail, so one instance must not do both at the same
// time. Code points past U+FFFF are refused before anything is written or changed.
int32_t TPlCustomUTF7::ConvertFromUCS(UCS c) {
    if (c > 0xFFFF) {
        return -1;
    }
    // The range test has to come before the narrowing: cut to a byte, U+0141 would look like "A".
    const bool direct = c <= 0x7A && IsInDirectSet(static_cast<uint8_t>(c));
    int32_t written = 0;
    if (fState == TPlUTF7State::usDirect && !direct) {
        fBuffer->PutByte(fShiftIn);
        ++written;
        // The shift-in character itself is written as shift-in plus shift-out, and the state stays
        // direct because no run was opened.
        if (c == fShiftIn) {
            fBuffer->PutByte(fShiftOut);
            return written + 1;
        }
        fState = TPlUTF7State::usBase64;
    } else if (fState == TPlUTF7State::usBase64 && direct) {
        written += WriteLineEnd();
    }
    if (fState == TPlUTF7State::usBase64) {
        // At most four bits are left from the previous character, so the tail never holds more
        // than 20 and fits the integer. Successive characters write two, three and three digits,
        // leaving 4, 2 and 0 bits, after which the pattern repeats.
        fTail = (fTail << 16) | static_cast<int32_t>(c);
        fTailBits += 16;
        while (fTailBits >= 6) {
            fTailBits -= 6;
            fBuffer->PutByte(GetBase64Char((fTail >> fTailBits) & 0x3F));
            ++written;
        }
        fTail &= (1 << fTailBits) - 1;
        return written;
    }
    fBuffer->PutByte(static_cast<uint8_t>(c));
    return written + 1;
}

// Loops because some bytes change the state without yielding a character; consumed counts those
// too. State and tail outlive the call, since a digit can hold the end of one 16-bit unit and the
// start of the next.
int32_t TPlCustomUTF7::ConvertToUCS(TStream* stream, UCS& c) {
    int32_t consumed = 0;
    while (true) {
        bool exists = false;
        const uint8_t b = fBuffer->GetByte(stream, exists);
        if (!exists) {
            if (consumed > 0 && fState == TPlUTF7State::usDirect) {
                c = kUCSSkip;  // a run ended by a shift-out with nothing after it
                return consumed;
            }
            fBuffer->ReturnBytes(consumed);
            c = kUCSNoChar;
            return 0;
        }
        ++consumed;
        switch (fState) {
        case TPlUTF7State::usDirect:
            if (b == fShiftIn) {
                fState = TPlUTF7State::usShift;
                continue;
            }
            c = b;
            return consumed;
        case TPlUTF7State::usShift:
            if (b == fShiftOut) {
                fState = TPlUTF7State::usDirect;
                c = fShiftIn;
                return consumed;
            }
            // This byte is already the first digit of the run, so it must go through the base64
            // case as well.
            fState = TPlUTF7State::usBase64;
            [[fallthrough]];
        case TPlUTF7State::usBase64: {
            const int32_t v = GetBase64(b);
            // A byte outside the alphabet ends the run, and the bits still in the tail are
            // padding. A shift-out is swallowed; any other byte goes back and is read again in the
            // direct state. In "+IKw-" the third digit makes 18 bits, U+20AC is returned, and the
            // two bits left over are dropped at "-".
            if (v < 0) {
                fTail = 0;
                fTailBits = 0;
                fState = TPlUTF7State::usDirect;
                if (b != fShiftOut) {
                    fBuffer->ReturnByte();
                    --consumed;
                }
                continue;
            }
            fTail = (fTail << 6) | v;
            fTailBits += 6;
            if (fTailBits >= 16) {
                fTailBits -= 16;
                c = static_cast<UCS>((fTail >> fTailBits) & 0xFFFF);
                fTail &= (1 << fTailBits) - 1;
                return consumed;
            }
            continue;
        }
        }
    }
}

int32_t TPlCustomUTF7::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    int32_t i = 0;
    while (i < count) {
        const uint8_t b = buf[i++];
        switch (fState) {
        case TPlUTF7State::usDirect:
            if (b == fShiftIn) {
                fState = TPlUTF7State::usShift;
                continue;
            }
            c = b;
            return i;
        case TPlUTF7State::usShift:
            if (b == fShiftOut) {
                fState = TPlUTF7State::usDirect;
                c = fShiftIn;
                return i;
            }
            fState = TPlUTF7State::usBase64;
            [[fallthrough]];
        case TPlUTF7State::usBase64: {
            const int32_t v = GetBase64(b);
            if (v < 0) {
                fTail = 0;
                fTailBits = 0;
                fState = TPlUTF7State::usDirect;
                // The end of a run yields no character. Where the stream form goes on to the next
                // byte, this form returns a skip.
                c = kUCSSkip;
                return b == fShiftOut ? i : i - 1 > 0 ? i - 1 : i;
            }
            fTail = (fTail << 6) | v;
            fTailBits += 6;
            if (fTailBits >= 16) {
                fTailBits -= 16;
                c = static_cast<UCS>((fTail >> fTailBits) & 0xFFFF);
                fTail &= (1 << fTailBits) - 1;
                return i;
            }
            continue;
        }
        }
    }
    c = kUCSNoChar;
    return 0;
}

}  // namespace vr
