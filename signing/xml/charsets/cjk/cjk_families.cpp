// The EUC, ISO-2022 and HZ families: prefixes, escape and shift sequences, and the shift state.
#include <cstring>

#include "signing/xml/charsets/cjk/cjk_charsets.h"
#include "signing/xml/charsets/table_charset.h"

namespace vr {

namespace {
bool IsASCIIFamily(TPlCharset* m) { return dynamic_cast<TPlASCII*>(m) != nullptr; }

void Revoke(const IPlConvBuffer& buf, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        buf->RevokeByte();
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------------
// EUC
// ---------------------------------------------------------------------------------------------------
int32_t TPlCustomEUCCharset::ConvertFromUCS(UCS c) {
    // For half-width katakana U+FF71 in EUC-JP, member 0 writes B1, which fails to read back
    // because a high byte belongs to member 1. B1 is revoked, and member 2 then writes 8E B1 and
    // returns 2.
    for (int32_t i = 0; i < FCount; ++i) {
        TPlCharset* m = FCharsets[i].get();
        if (!m->CanConvert(c)) {
            continue;
        }
        // A US-ASCII-family member takes a character above 127 only when the code reads back as it
        // (never a best-fit letter, never G0's katakana without its 8E): so EUC-JP writes half-width
        // katakana behind 8E, as it reads them, and the yen sign of its G0.
        const int32_t start = fBuffer->Position();
        const int32_t prefix = i == 2 ? 0x8E : (i >= 3 ? 0x8F : -1);
        if (prefix >= 0) {
            fBuffer->PutByte(static_cast<uint8_t>(prefix));
        }
        const int32_t r = ConvertFromUCSBy(i, c);
        // Counts what is in the buffer, prefix included, so a member that fails after its prefix
        // was put still has that one byte revoked.
        const int32_t n = (r > 0 ? r : 0) + (prefix >= 0 ? 1 : 0);
        UCS back = kUCSNoChar;
        if (r > 0 && (c <= 127 || !IsASCIIFamily(m) ||
                      (ConvertBufferToUCS(fBuffer->Data() + start, n, true, back) == n && back == c))) {
            return n;
        }
        Revoke(fBuffer, n);
    }
    return -1;
}

int32_t TPlCustomEUCCharset::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    bool exists = false;
    const uint8_t b = fBuffer->GetByte(stream, exists);
    if (!exists) {
        return 0;
    }
    // High bytes belong to G1 by default. 8E and 8F act as prefixes just when the charset has the
    // member for them; EUC-KR, with two members, passes them to G1.
    int32_t member = 1;
    if (b < 0x80) {
        member = 0;
    } else if (b == 0x8F && FCount >= 4) {
        member = 3;
    } else if (b == 0x8E && FCount >= 3) {
        member = 2;
    }
    if (member < 2) {
        // The byte was read to choose the member and is part of the character, so the member must
        // see it again. An 8E or 8F prefix stays consumed instead.
        fBuffer->ReturnByte();
        return ConvertToUCSBy(member, stream, c);
    }
    const int32_t r = ConvertToUCSBy(member, stream, c);
    // A prefix without a valid character behind it is no code: the prefix goes back and the result
    // is 0.
    if (r <= 0 || c == kUCSNoChar) {
        fBuffer->ReturnByte();
        c = kUCSNoChar;
        return 0;
    }
    return r + 1;
}

int32_t TPlCustomEUCCharset::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
    c = kUCSNoChar;
    if (count < 1) {
        return 0;
    }
    const uint8_t b = buf[0];
    if (b < 0x80) {
        return ConvertBufferToUCSBy(0, buf, count, isLastChunk, c);
    }
    const int32_t member = (b == 0x8F && FCount >= 4) ? 3 : ((b == 0x8E && FCount >= 3) ? 2 : 1);
    if (member == 1) {
        return ConvertBufferToUCSBy(1, buf, count, isLastChunk, c);
    }
    // The member sees the data behind the prefix, possibly zero bytes when the chunk ends there.
    // Its count excludes the prefix, hence the one added below.
    const int32_t r = ConvertBufferToUCSBy(member, buf + 1, count - 1, isLastChunk, c);
    if (r <= 0 || c == kUCSNoChar) {
        c = kUCSNoChar;
        return 0;
    }
    return r + 1;
}

// ---------------------------------------------------------------------------------------------------
// ISO-2022
// ---------------------------------------------------------------------------------------------------
void TPlCustomISO_2022Charset::Init() {
    // Must run first, since the loops below depend on the member count.
    TPlMixedCharset::Init();
    // FGroups has 16 slots, so the count is capped to that.
    FGroupsCount = std::min(GetGroupsCount(), 16);
    fDesignations.clear();
    fGroupOf.clear();
    for (int32_t i = 0; i < FCount; ++i) {
        fDesignations.push_back(GetCharsetDesignationString(i));
        fGroupOf.push_back(GetCharsetGroup(i));
    }
    fShifts.clear();
    fSingleShifts.clear();
    for (int32_t g = 0; g < FGroupsCount; ++g) {
        fShifts.push_back(GetGroupShiftString(g));
        fSingleShifts.push_back(GetGroupSingleShiftString(g));
    }
    // Depends on the designations and group numbers collected above.
    FillGroups();
    FActiveGroup = 0;
    FActiveIndex = -1;
    FActive = FNextActive = 0;
    FReadGroup = 0;
}

// Every group holds the member that needs no designation, the others none.
void TPlCustomISO_2022Charset::FillGroups() {
    for (int32_t& g : FGroups) {
        g = -1;
    }
    // Runs backwards so that the lowest index wins when several members without a designation
    // share a group.
    for (int32_t i = FCount - 1; i >= 0; --i) {
        if (fDesignations[static_cast<size_t>(i)].empty()) {
            FGroups[fGroupOf[static_cast<size_t>(i)]] = i;
        }
    }
}

// A new conversion starts from the state of a new charset: a shift state left by an earlier text
// would otherwise make the first character of this one skip its escape.
void TPlCustomISO_2022Charset::Reset() {
    TPlCharset::Reset();
    FillGroups();
    FActiveGroup = 0;
    FActiveIndex = -1;
    FActive = FNextActive = 0;
    FReadGroup = 0;
}

int32_t TPlCustomISO_2022Charset::WriteLineBegin() {
    // Forgets designations made on earlier lines, so in ISO-2022-CN the first GB 2312 character of
    // a line writes its escape again.
    FillGroups();
    return 0;
}

int32_t TPlCustomISO_2022Charset::Put(const AnsiString& s) {
    fBuffer->Put(s.data(), static_cast<int32_t>(s.size()));
    return static_cast<int32_t>(s.size());
}

int32_t TPlCustomISO_2022Charset::WriteLineEnd() {
    int32_t n = 0;
    // Brings the line back to group 0 before it ends: ISO-2022-JP writes 1B 28 42, ISO-2022-CN a
    // single 0F. Nothing is written when group 0 is already active.
    if (FActiveGroup != 0 && FGroupsCount > 0) {
        n = Put(fShifts[0]);
    }
    FActiveGroup = 0;
    FActiveIndex = 0;
    // No active member, so the next character is looked up from member 0 on.
    FActive = -1;
    return n;
}

int32_t TPlCustomISO_2022Charset::ConvertFromUCS(UCS c) {
    int32_t m = -1;
    int32_t g = 0;
    int32_t i = 0;
    // Staying in the active set avoids an escape, even when a member earlier in the list also
    // holds the character.
    if (FActive >= 0 && FCharsets[FActive]->CanConvert(c)) {
        m = FActive;
        g = FActiveGroup;
        i = FActiveIndex;
    } else {
        for (int32_t k = 0; k < FCount; ++k) {
            if (FCharsets[k]->CanConvert(c)) {
                m = k;
                break;
            }
        }
        if (m < 0) {
            return -1;
        }
        i = m;
        g = fGroupOf[static_cast<size_t>(m)];
    }
    int32_t written = 0;
    // The group does not hold this member yet, so its designation goes first. In ISO-2022-CN the
    // first GB 2312 character takes 4 bytes of designation, 1 of SO and 2 of code, 7 in all; the
    // next one takes 2.
    if (g >= 0 && FGroups[g] != m) {
        written += Put(fDesignations[static_cast<size_t>(m)]);
        FGroups[g] = m;
        FActiveIndex = i;
        const bool locking = !fShifts[g].empty() || fSingleShifts[g].empty();
        if (locking) {
            FActive = m;
            // -1 matches no group, so the test below also writes the locking shift after a new
            // designation. A group without any shift becomes active at once.
            FActiveGroup = fShifts[g].empty() ? g : -1;
        }
    }
    if (g != FActiveGroup) {
        if (!fShifts[g].empty() || fSingleShifts[g].empty()) {
            written += Put(fShifts[g]);
            FActive = m;
            FActiveGroup = g;
            FActiveIndex = i;
            FGroups[g] = m;
        } else {
            // A single shift covers one character, so the active member and group stay as they
            // were. A CNS plane 2 character in ISO-2022-CN takes 4 + 2 + 2 bytes at first, then 2
            // + 2 while its designation holds.
            written += Put(fSingleShifts[g]);
        }
    }
    const int32_t r = FCharsets[m]->ConvertFromUCS(c);
    return r < 0 ? r : written + r;
}

void TPlCustomISO_2022Charset::Designate(int32_t member) {
    const int32_t g = fGroupOf[static_cast<size_t>(member)];
    FGroups[g] = member;
    // A designation changes the set that reads only when its group is the one invoked now (a header
    // that designates G1 is followed by G0 text until SO).
    if (g == FReadGroup) {
        FActive = FNextActive = member;
    }
}

void TPlCustomISO_2022Charset::Invoke(int32_t group) {
    // Remembered so that a later designation into this group takes effect at once. The group may
    // still be empty, in which case the active member becomes -1.
    FReadGroup = group;
    FActive = FNextActive = FGroups[group];
}

int32_t TPlCustomISO_2022Charset::ConvertToUCS(TStream* stream, UCS& c) {
    // Sequences return their length with this value: bytes were consumed, but there is no
    // character to deliver.
    c = kUCSSkip;
    for (int32_t i = 0; i < FCount; ++i) {
        const AnsiString& d = fDesignations[static_cast<size_t>(i)];
        if (!d.empty() && fBuffer->CheckString(stream, d, 0)) {
            Designate(i);
            return static_cast<int32_t>(d.size());
        }
    }
    for (int32_t g = 0; g < FGroupsCount; ++g) {
        if (fBuffer->CheckString(stream, fShifts[g], 0)) {
            Invoke(g);
            return static_cast<int32_t>(fShifts[g].size());
        }
        if (fBuffer->CheckString(stream, fSingleShifts[g], 0)) {
            // Redirects just the next character; FActive keeps the locked set to come back to.
            FNextActive = FGroups[g];
            return static_cast<int32_t>(fSingleShifts[g].size());
        }
    }
    const int32_t reader = FNextActive;
    // Ends a single shift before the read, so the character after this one uses the locked set
    // again.
    FNextActive = FActive;
    c = kUCSNoChar;
    // A group invoked before any set was designated into it has nothing to read its bytes with.
    if (reader < 0) {
        return 0;
    }
    return FCharsets[reader]->ConvertToUCS(stream, c);
}

int32_t TPlCustomISO_2022Charset::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
    c = kUCSNoChar;
    if (count <= 0) {
        return 0;
    }
    const auto starts = [&](const AnsiString& s) {
        return !s.empty() && static_cast<size_t>(count) >= s.size() && std::memcmp(buf, s.data(), s.size()) == 0;
    };
    // A chunk that ends inside what may be a sequence waits for the next one.
    const auto cut = [&](const AnsiString& s) {
        // With 1B 24 at the end of a chunk, 1B 24 42 may still follow, so the answer is 0. In the
        // last chunk nothing can follow, and the bytes go to the reading set.
        return !isLastChunk && !s.empty() && static_cast<size_t>(count) < s.size() &&
               std::memcmp(buf, s.data(), static_cast<size_t>(count)) == 0;
    };
    // No sequence in the charset tables is the beginning of another one, so waiting on a partial
    // match cannot hide a complete sequence later in the list.
    for (int32_t i = 0; i < FCount; ++i) {
        const AnsiString& d = fDesignations[static_cast<size_t>(i)];
        if (starts(d)) {
            Designate(i);
            c = kUCSSkip;
            return static_cast<int32_t>(d.size());
        }
        if (cut(d)) {
            return 0;
        }
    }
    for (int32_t g = 0; g < FGroupsCount; ++g) {
        if (starts(fShifts[g])) {
            Invoke(g);
            c = kUCSSkip;
            return static_cast<int32_t>(fShifts[g].size());
        }
        if (starts(fSingleShifts[g])) {
            FNextActive = FGroups[g];
            c = kUCSSkip;
            return static_cast<int32_t>(fSingleShifts[g].size());
        }
        if (cut(fShifts[g]) || cut(fSingleShifts[g])) {
            return 0;
        }
    }
    const int32_t reader = FNextActive;
    // A single shift to an empty group is dropped here, so that the locked set reads what comes
    // next.
    if (reader < 0) {
        FNextActive = FActive;
        return 0;
    }
    const int32_t r = FCharsets[reader]->ConvertBufferToUCS(buf, count, isLastChunk, c);
    // A character cut by the end of the chunk is read again, with the same set, from the next one.
    if (r > 0) {
        FNextActive = FActive;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------
// HZ
// ---------------------------------------------------------------------------------------------------
TPlCharsetClass TPlHZ_GB_2312::GetCharsetClass(int32_t i) { return i == 0 ? TPlASCIIClass() : TPlGB_2312Class(); }

void TPlHZ_GB_2312::Init() {
    TPlMixedCharset::Init();
    FActive = 0;
}

void TPlHZ_GB_2312::Reset() {
    TPlCharset::Reset();
    // New text starts in US-ASCII, even if the last one ended after a "~{".
    FActive = 0;
}

int32_t TPlHZ_GB_2312::ConvertFromUCS(UCS c) {
    int32_t written = 0;
    if (!FCharsets[FActive]->CanConvert(c)) {
        // Neither set holds it: nothing is written, not even a switch.
        if (!FCharsets[1 - FActive]->CanConvert(c)) {
            return -1;
        }
        // Updated before the switch is written, because the second byte names the set being
        // entered. A GB 2312 character after US-ASCII takes 4 bytes: "~{" and its code.
        FActive = 1 - FActive;
        fBuffer->PutByte('~');
        fBuffer->PutByte(FActive == 1 ? '{' : '}');
        written = 2;
    }
    // The tilde introduces escapes, so a literal one is doubled. After GB 2312 text the switch
    // comes first, giving "~}~~" and a result of 4.
    if (c == '~' && FActive == 0) {
        fBuffer->PutByte('~');
        fBuffer->PutByte('~');
        return written + 2;
    }
    const int32_t r = FCharsets[FActive]->ConvertFromUCS(c);
    return r < 0 ? r : written + r;
}

int32_t TPlHZ_GB_2312::ConvertToUCS(TStream* stream, UCS& c) {
    c = kUCSNoChar;
    bool exists = false;
    const uint8_t b = fBuffer->GetByte(stream, exists);
    if (!exists) {
        return 0;
    }
    if (b == '~') {
        const uint8_t n = fBuffer->GetByte(stream, exists);
        // A tilde that ends the data is no escape; it is returned below and read by the active
        // set.
        if (exists) {
            switch (n) {
            case '{':
                FActive = 1;
                c = kUCSSkip;
                return 2;
            case '}':
                FActive = 0;
                c = kUCSSkip;
                return 2;
            case '~': c = '~'; return 2;
            // A tilde before a line break joins two lines: both bytes vanish from the text.
            case '\n': c = kUCSSkip; return 2;
            case '\r': {
                const uint8_t lf = fBuffer->GetByte(stream, exists);
                if (exists && lf == '\n') {
                    c = kUCSSkip;
                    return 3;
                }
                // Just a byte that was really read may go back; at the end of the data there is
                // none.
                if (exists) {
                    fBuffer->ReturnByte();
                }
                c = kUCSSkip;
                return 2;
            }
            // An unknown escape gives back its second byte here and the tilde below, so the active
            // set reads both from the start.
            default: fBuffer->ReturnByte(); break;
            }
        }
    }
    fBuffer->ReturnByte();
    return FCharsets[FActive]->ConvertToUCS(stream, c);
}

int32_t TPlHZ_GB_2312::ConvertBufferToUCS(const uint8_t* buf, int32_t count, bool isLastChunk, UCS& c) {
    c = kUCSNoChar;
    if (count <= 0) {
        return 0;
    }
    if (buf[0] == '~') {
        if (count == 1) {
            if (!isLastChunk) {
                return 0;  // the next chunk says what the tilde is
            }
        } else {
            switch (buf[1]) {
            case '{':
                FActive = 1;
                c = kUCSSkip;
                return 2;
            case '}':
                FActive = 0;
                c = kUCSSkip;
                return 2;
            case '~': c = '~'; return 2;
            case '\n': c = kUCSSkip; return 2;
            case '\r':
                // The third byte tells a CR LF, 3 bytes, from a lone CR, 2 bytes. When it is not
                // there yet, the code waits unless this is the last chunk.
                if (count >= 3) {
                    c = kUCSSkip;
                    return buf[2] == '\n' ? 3 : 2;
                }
                if (!isLastChunk) {
                    return 0;
                }
                c = kUCSSkip;
                return 2;
            default: break;
            }
        }
    }
    // Ordinary characters arrive here, and so do a final lone tilde and tildes before an unknown
    // byte.
    return FCharsets[FActive]->ConvertBufferToUCS(buf, count, isLastChunk, c);
}

}  // namespace vr
