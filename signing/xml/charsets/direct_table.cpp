#include "signing/xml/charsets/direct_table.h"

#include <cstring>
#include <string>

#include "signing/xml/charsets/table_charset.h"

namespace vr {
namespace {

// Charsets whose decoding of a code depends only on its bytes (no shift states, no escapes) and whose
// codes are at most two bytes.
bool StatelessSource(TPlCharset& c) {
    return dynamic_cast<TPlTableCharset*>(&c) != nullptr || std::string(c.ClassName()) == "TPlShiftJIS";
}
bool StatelessTarget(TPlCharset& c) {
    return dynamic_cast<TPlTableCharset*>(&c) != nullptr || std::string(c.ClassName()) == "TPlUTF8";
}

// What the destination writes for c, through its own encoder and the converter's output buffer.
void Encode(TPlCharset& dst, TPlConvBuffer& out, UCS c, TPlDirectEntry& e) {
    e.newline = (c == 13 || c == 10) ? 1 : 0;
    if (c == kUCSSkip) {
        e.kind = TPlDirectEntry::kSkip;
        return;
    }
    if (c == kUCSNoChar) {
        e.kind = TPlDirectEntry::kBadDecoded;
        return;
    }
    out.Clear(false);
    const int32_t r = dst.ConvertFromUCS(c);
    if (r < 0) {
        e.kind = TPlDirectEntry::kBadTarget;
    } else if (out.Size() > int32_t(sizeof e.bytes)) {
        e.kind = TPlDirectEntry::kBadSource;  // never the case for the targets above; refused in Build
        e.length = 0xFF;
    } else {
        e.kind = TPlDirectEntry::kOk;
        e.length = uint8_t(out.Size());
        std::memcpy(e.bytes, out.Data(), size_t(out.Size()));
    }
    out.Clear(false);
}

// Decodes count bytes as the stream form would at the end of its input.
TPlDirectEntry Probe(TPlCharset& src, TPlCharset& dst, TPlConvBuffer& out, const uint8_t* b, int32_t count) {
    TPlDirectEntry e;
    UCS c = kUCSNoChar;
    const int32_t n = src.ConvertBufferToUCS(b, count, true, c);
    if (n <= 0 && c == kUCSNoChar) {
        e.kind = TPlDirectEntry::kBadSource;
        e.consumed = 1;
        return e;
    }
    e.consumed = uint8_t(n > 0 ? n : 1);
    Encode(dst, out, c, e);
    return e;
}

}  // namespace

std::shared_ptr<TPlDirectTable> TPlDirectTable::Build(TPlCharset& src, TPlCharset& dst, TPlConvBuffer& out) {
    if (!StatelessSource(src) || !StatelessTarget(dst)) {
        return nullptr;
    }
    out.Clear(false);
    dst.WriteLineBegin();
    dst.WriteLineEnd();
    if (out.Size() != 0) {
        out.Clear(false);
        return nullptr;
    }
    auto t = std::make_shared<TPlDirectTable>();
    dst.WriteDefaultChar();
    t->fDefault.assign(out.Data(), out.Data() + out.Size());
    out.Clear(false);
    for (int b = 0; b < 256; ++b) {
        const uint8_t one = uint8_t(b);
        t->fAlone[b] = Probe(src, dst, out, &one, 1);
        TPlDirectEntry raw;
        Encode(dst, out, UCS(b), raw);
        t->fRaw[b] = raw;
        // A lead byte is one that some byte after it makes a two-byte code with.
        std::array<TPlDirectEntry, 256> pairs;
        bool lead = false;
        for (int trail = 0; trail < 256; ++trail) {
            const uint8_t two[2] = {one, uint8_t(trail)};
            pairs[trail] = Probe(src, dst, out, two, 2);
            if (pairs[trail].consumed > 2 || pairs[trail].length == 0xFF) {
                return nullptr;
            }
            lead = lead || pairs[trail].consumed == 2;
        }
        if (lead) {
            if (t->fPairs.size() >= 255) {
                return nullptr;
            }
            t->fLeadIndex[b] = uint8_t(t->fPairs.size());
            t->fPairs.push_back(pairs);
            t->fSingle[b].kind = TPlDirectEntry::kLead;
        } else {
            // Not a lead: what it decodes to must not depend on the byte after it.
            for (const TPlDirectEntry& p : pairs) {
                if (std::memcmp(&p, &pairs[0], sizeof p) != 0) {
                    return nullptr;
                }
            }
            t->fSingle[b] = t->fAlone[b];
        }
    }
    t->fAsciiUnchanged = true;
    for (int b = 0; b < 0x80; ++b) {
        const TPlDirectEntry& e = t->fSingle[b];
        t->fAsciiUnchanged = t->fAsciiUnchanged && e.kind == TPlDirectEntry::kOk && e.length == 1 && e.bytes[0] == b;
    }
    return t;
}

}  // namespace vr
