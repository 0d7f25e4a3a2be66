// The string form of the converter without a call per character: for a source charset whose codes
// are one or two bytes and depend on nothing before them (the code-page tables, Shift_JIS) and a
// destination without state (UTF-8, the code-page tables), every code the source can meet is decoded
// and encoded once, through the charsets themselves, into a table; the text then goes through the
// table. The table repeats what the charsets answer, so the output is the one of the stream form.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "signing/xml/charsets/charset.h"

namespace vr {

struct TPlDirectEntry {
    enum Kind : uint8_t {
        kOk,          // Bytes[0..Length) are the destination's encoding
        kBadSource,   // nothing decoded: the byte is a bad character of the source
        kBadDecoded,  // the source decoded its own "no character" mark
        kBadTarget,   // decoded, but the destination cannot encode it
        kSkip,        // bytes consumed, no character
        kLead,        // first byte of a two-byte code: see the pair table
    };
    uint8_t kind = kBadSource;
    uint8_t consumed = 1;  // source bytes this entry stands for
    uint8_t length = 0;
    uint8_t newline = 0;  // the character was CR or LF
    uint8_t bytes[4] = {};
};

class TPlDirectTable {
public:
    // A table for src → dst, or null when either charset is not of the kinds above (or the destination
    // writes something at line starts and ends).
    static std::shared_ptr<TPlDirectTable> Build(TPlCharset& src, TPlCharset& dst, TPlConvBuffer& outBuffer);

    const TPlDirectEntry& Single(uint8_t b) const { return fSingle[b]; }
    // The code of a lead byte at the end of the text, with nothing after it.
    const TPlDirectEntry& Alone(uint8_t b) const { return fAlone[b]; }
    const TPlDirectEntry& Pair(uint8_t lead, uint8_t trail) const { return fPairs[fLeadIndex[lead]][trail]; }
    // A bad source byte taken as the code point of its value (the converter's "no default character").
    const TPlDirectEntry& Raw(uint8_t b) const { return fRaw[b]; }
    const std::vector<uint8_t>& DefaultChar() const { return fDefault; }
    // Every byte below 0x80 stands for itself on both sides.
    bool AsciiUnchanged() const { return fAsciiUnchanged; }

private:
    std::array<TPlDirectEntry, 256> fSingle{}, fAlone{}, fRaw{};
    std::array<uint8_t, 256> fLeadIndex{};
    std::vector<std::array<TPlDirectEntry, 256>> fPairs;
    std::vector<uint8_t> fDefault;
    bool fAsciiUnchanged = false;
};

}  // namespace vr
