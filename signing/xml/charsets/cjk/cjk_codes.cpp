// The arithmetic code members (Shift_JIS, GB 18030 four-byte codes), the CNS 11643 planes behind their
// plane byte, and the write rule of the plain mixed charsets.
#include "signing/xml/charsets/cjk/cjk_charsets.h"

#include "signing/xml/charsets/table_charset.h"

namespace vr {

// ---------------------------------------------------------------------------------------------------
// Shift_JIS arithmetic on JIS row j1 and cell j2
// ---------------------------------------------------------------------------------------------------
void TPlShiftJISCode::ConvertFrom(int32_t& b1, int32_t& b2) {
    // Each result is computed from the original pair, so the inputs are copied before the
    // references are overwritten.
    const int32_t j1 = b1;
    const int32_t j2 = b2;
    // Two JIS rows share one lead byte. Rows 21-5E give 81-9F; from 5F on the larger offset jumps
    // over A0-DF, so that rows 5F-7E give E0-EF.
    const int32_t s1 = j1 <= 0x5E ? (j1 - 0x21) / 2 + 0x81 : (j1 - 0x21) / 2 + 0xC1;
    // An odd row fills positions 0-93 under its lead byte, an even row positions 94-187.
    const int32_t t = (j1 & 1) != 0 ? j2 - 0x21 : j2 - 0x21 + 94;
    b1 = s1;
    // The extra one from position 63 on skips 7F. Row 24, cell 22 has lead byte 82 and position
    // 95, which gives A0, so the code is 82 A0.
    b2 = t < 63 ? t + 0x40 : t + 0x41;
}

void TPlShiftJISCode::ConvertTo(int32_t& b1, int32_t& b2) {
    const int32_t s1 = b1;
    const int32_t s2 = b2;
    // Lead bytes are 81-9F and E0-EF, second bytes 40-FC without 7F: read as codes, the others would
    // alias their neighbours (83 7F would be 83 80, A0 40 would be E0 40).
    if (s1 < 0x81 || (s1 > 0x9F && s1 < 0xE0) || s1 > 0xEF || s2 < 0x40 || s2 == 0x7F || s2 > 0xFC) {
        b1 = -1;
        return;
    }
    // Yields the odd row of the pair; a position above 93 below moves on to the even one. For 82
    // A0 this is 23 with position 95, which becomes row 24 and cell 22, the inverse of
    // ConvertFrom.
    int32_t j1 = s1 < 0xE0 ? 2 * s1 - 0xE1 : 2 * s1 - 0x161;
    int32_t t = s2 < 0x80 ? s2 - 0x40 : s2 - 0x41;
    if (t > 93) {
        ++j1;
        t -= 94;
    }
    b1 = j1;
    b2 = t + 0x21;
    // A pair outside the byte range is no JIS code; the base table rejects the rest.
    if (b1 > 0xFF || b2 > 0xFF) {
        b1 = -1;
    }
}

// ---------------------------------------------------------------------------------------------------
// GB 18030 four-byte codes
// ---------------------------------------------------------------------------------------------------
const TPlGB18030Range* TPlGB_18030Code::GetRegion(uint32_t value, bool byIndex) {
    // Binary search over the half-open span lo to hi. Both lookups use the same table, so its
    // ranges must ascend without overlap by index and by code point alike. An empty table gives
    // nullptr.
    size_t count = 0;
    const TPlGB18030Range* r = GB18030Ranges(count);
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const uint32_t first = byIndex ? r[mid].FirstIndex : r[mid].FirstChar;
        const uint32_t last = byIndex ? r[mid].LastIndex : r[mid].LastChar;
        if (value < first) {
            hi = mid;
        } else if (value > last) {
            lo = mid + 1;
        } else {
            return &r[mid];
        }
    }
    return nullptr;
}

bool TPlGB_18030Code::Decode(const uint8_t b[4], UCS& c) {
    if (b[0] < 0x81 || b[0] > 0xFE || b[1] < 0x30 || b[1] > 0x39 || b[2] < 0x81 || b[2] > 0xFE || b[3] < 0x30 ||
        b[3] > 0x39) {
        return false;
    }
    int32_t d1 = b[0] - 0x81;
    const int32_t d2 = b[1] - 0x30;
    const int32_t d3 = b[2] - 0x81;
    const int32_t d4 = b[3] - 0x30;
    // Lead bytes 86-8F carry no four-byte codes here: 81-85 go through the range table, and 90 and
    // above are computed.
    if (d1 >= 5 && d1 <= 14) {
        return false;
    }
    const bool astral = d1 >= 15;
    if (astral) {
        d1 -= 15;
    }
    // The bytes are digits of a number with radices 10, 126 and 10 after the lead byte. 90 30 81
    // 30 gives 0, hence U+10000, and E3 32 9A 35 gives FFFFF, hence U+10FFFF.
    const uint32_t l = static_cast<uint32_t>(((d1 * 10 + d2) * 126 + d3) * 10 + d4);
    if (astral) {
        // A well-formed code beyond U+10FFFF is still true, so the callers consume its four bytes
        // as one unit instead of splitting them.
        c = l > 0xFFFFF ? kUCSNoChar : 0x10000 + l;
        return true;
    }
    const TPlGB18030Range* r = GetRegion(l, true);
    c = r == nullptr ? kUCSNoChar : l - r->FirstIndex + r->FirstChar;
    return true;
}

// Accepts what ConvertFromUCS can write: all code points from U+10000 to U+10FFFF, and below that
// just those inside a table range.
bool TPlGB_18030Code::CanConvert(UCS c) { return c <= 0x10FFFF && (c >= 0x10000 || GetRegion(c, false) != nullptr); }

int32_t TPlGB_18030Code::ConvertFromUCS(UCS c) {
    uint32_t l = 0;
    int32_t base = 0x81;
    if (c > 0x10FFFF) {
        return -1;
    }
    if (c < 0x10000) {
        const TPlGB18030Range* r = GetRegion(c, false);
        if (r == nullptr) {
            return -1;
        }
        // The distance from the start of the range is the same in characters and in linear
        // indexes.
        l = c - r->FirstChar + r->FirstIndex;
    } else {
        l = c - 0x10000;
        base = 0x90;
    }
    uint8_t b[4];
    // The digits come off from the right, so the bytes are filled from last to first and the
    // quotient left at the end belongs to the lead byte. The largest value, FFFFF, leaves 83, and
    // 90 plus 53 hex is E3.
    b[3] = static_cast<uint8_t>(0x30 + l % 10);
    l /= 10;
    b[2] = static_cast<uint8_t>(0x81 + l % 126);
    l /= 126;
    b[1] = static_cast<uint8_t>(0x30 + l % 10);
    l /= 10;
    b[0] = static_cast<uint8_t>(base + l);
    fBuffer->Put(b, 4);
    return 4;
}

int32_t TPlGB_18030Code::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    uint8_t b[4];
    int32_t read = 0;
    for (; read < 4; ++read) {
        bool exists = false;
        b[read] = fBuffer->GetByte(stream, exists);
        if (!exists) {
            break;
        }
    }
    UCS got = kUCSNoChar;
    if (read < 4 || !Decode(b, got)) {
        // Gives back exactly the bytes obtained, which may be fewer than four at the end of the
        // data, so the input stands where it was.
        fBuffer->ReturnBytes(read);
        return 0;
    }
    c = got;
    return 4;
}

int32_t TPlGB_18030Code::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool, UCS& c) {
    c = kUCSNoChar;
    UCS got = kUCSNoChar;
    // Too few bytes and a malformed code both give 0; the last-chunk flag makes no difference
    // here.
    if (count < 4 || !Decode(buf, got)) {
        return 0;
    }
    c = got;
    return 4;
}

// ---------------------------------------------------------------------------------------------------
// CNS 11643 behind a plane byte
// ---------------------------------------------------------------------------------------------------
namespace {
const int32_t kPlanes[8] = {1, 2, 3, 4, 5, 6, 7, 15};

// Inverse of the plane byte written below: A1-A7 give members 0-6 and AF gives 7, the slot of
// plane 15. Other bytes give -1.
int32_t MemberOfPlaneByte(int32_t p) {
    if (p >= 0xA1 && p <= 0xA7) {
        return p - 0xA1;
    }
    return p == 0xAF ? 7 : -1;
}
}  // namespace

TPlCharsetClass TPlCNS_11643::GetCharsetClass(int32_t i) { return TPlCNS_11643Plane(kPlanes[i]); }

int32_t TPlCNS_11643::ConvertFromUCS(UCS c) {
    for (int32_t i = 0; i < FCount; ++i) {
        if (FCharsets[i]->CanConvert(c)) {
            // The plane byte goes out ahead of the member's own bytes, so it has to be revoked
            // when the member then writes nothing. A plane 2 character gives A2 and its two bytes,
            // a result of 3.
            fBuffer->PutByte(static_cast<uint8_t>(0xA0 + kPlanes[i]));
            const int32_t r = FCharsets[i]->ConvertFromUCS(c);
            if (r <= 0) {
                fBuffer->RevokeByte();
                return 0;
            }
            return r + 1;
        }
    }
    return 0;
}

int32_t TPlCNS_11643::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    bool exists = false;
    const uint8_t p = fBuffer->GetByte(stream, exists);
    if (!exists) {
        return 0;
    }
    const int32_t m = MemberOfPlaneByte(p);
    if (m < 0) {
        fBuffer->ReturnByte();
        return 0;
    }
    const int32_t r = FCharsets[m]->ConvertToUCS(stream, c);
    // A code without a character counts as a failure too, so the plane byte goes back and the
    // caller gets 0.
    if (r <= 0 || c == kUCSNoChar) {
        fBuffer->ReturnByte();
        c = kUCSNoChar;
        return 0;
    }
    return r + 1;
}

int32_t TPlCNS_11643::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
    c = kUCSNoChar;
    if (count < 1) {
        return 0;
    }
    const int32_t m = MemberOfPlaneByte(buf[0]);
    if (m < 0) {
        return 0;
    }
    const int32_t r = FCharsets[m]->ConvertBufferToUCS(buf + 1, count - 1, isLastChunk, c);
    if (r <= 0 || c == kUCSNoChar) {
        c = kUCSNoChar;
        return 0;
    }
    return r + 1;
}

// ---------------------------------------------------------------------------------------------------
// Plain mixed charsets
// ---------------------------------------------------------------------------------------------------
// As the writing rule: a US-ASCII-family member does not answer for characters above 127.
bool TPlCJKMixedCharset::CanConvert(UCS c) {
    for (int32_t i = 0; i < FCount; ++i) {
        TPlCharset* m = FCharsets[i].get();
        // The cast also matches classes derived from TPlASCII. This tests whether a member holds
        // the character; the read-back test is made in ConvertFromUCS.
        if (!(c > 127 && dynamic_cast<TPlASCII*>(m) != nullptr) && m->CanConvert(c)) {
            return true;
        }
    }
    return false;
}

int32_t TPlCJKMixedCharset::ConvertFromUCS(UCS c) {
    for (int32_t i = 0; i < FCount; ++i) {
        TPlCharset* m = FCharsets[i].get();
        if (c > 127 && dynamic_cast<TPlASCII*>(m) != nullptr) {
            continue;
        }
        if (!m->CanConvert(c)) {
            continue;
        }
        // Remembers where this attempt begins, so that the bytes just written can be found and
        // decoded again.
        const int32_t start = fBuffer->Position();
        const int32_t r = m->ConvertFromUCS(c);
        if (r <= 0) {
            continue;
        }
        // Read the code back as this charset reads it: a member earlier in reading order may hold the
        // same bytes for another character.
        UCS back = kUCSNoChar;
        // The qualified call bypasses overrides and decodes from memory, leaving the input stream
        // alone. The code is complete, so it is passed as the last chunk.
        const int32_t n = TPlMixedCharset::ConvertBufferToUCS(fBuffer->Data() + start, r, true, back);
        // The length must match as well: a member that reads just the first byte would leave the
        // rest to be taken as another character.
        if (n == r && back == c) {
            return r;
        }
        // Withdraws the attempt before the next member is tried. In GB 18030 this lets a character
        // whose GBK code reads as another one fall through to the four-byte member.
        for (int32_t k = 0; k < r; ++k) {
            fBuffer->RevokeByte();
        }
    }
    return -1;
}

}  // namespace vr
