/*
 * Converts a DSA-style signature between two big-endian byte strings and one ASN.1 blob. Encoding
 * reduces each number to its minimal form, collects both elements in a body buffer and wraps that
 * body last, because a length has to be written before its content. Decoding walks the headers
 * with one running position, keeps pointers into the caller's blob, and copies only once the whole
 * structure has been accepted.
 */
#include "signing/foundation/asn1/dsa_signature.h"

#include <cstring>
#include <vector>

namespace vr {

namespace {

using Bytes = std::vector<uint8_t>;

// Lengths under 128 take one byte; larger ones take a count byte, then the length with its high
// byte first. tmp fills from the low end, so the last loop reverses it: 300 is 0x012C and comes
// out as 82 01 2C.
void AppendLength(Bytes& out, size_t n) {
    if (n < 128) {
        out.push_back(static_cast<uint8_t>(n));
        return;
    }
    uint8_t tmp[8];
    int k = 0;
    while (n > 0) {
        tmp[k++] = static_cast<uint8_t>(n);
        n >>= 8;
    }
    out.push_back(static_cast<uint8_t>(0x80 | k));
    while (k > 0) {
        out.push_back(tmp[--k]);
    }
}

// Empty or all-zero input ends with i == n and yields the single byte 00. The input 00 00 80 skips
// two bytes and yields 00 80.
Bytes MinimalInteger(const uint8_t* p, int32_t n) {
    int32_t i = 0;
    while (i < n && p[i] == 0) {
        ++i;
    }
    const size_t lead = (i == n || (p[i] & 0x80) != 0) ? 1 : 0;
    Bytes content(lead + static_cast<size_t>(n - i), 0);
    for (int32_t k = i; k < n; ++k) {
        content[lead + static_cast<size_t>(k - i)] = p[k];
    }
    return content;
}

void AppendElement(Bytes& out, uint8_t id, const Bytes& content) {
    out.push_back(id);
    AppendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
}

// One BER element header at pos: identifier (low-number form only), length (definite up to four
// octets, or indefinite when allowed). Returns false for anything else.
struct Header {
    uint8_t id = 0;
    bool indefinite = false;
    size_t length = 0;
};

// On success a definite length is known to fit before end, so callers may add h.length to pos
// without another check. On failure pos may already have moved.
bool ReadHeader(const uint8_t* p, size_t end, size_t& pos, Header& h) {
    if (pos >= end) {
        return false;
    }
    h.id = p[pos++];
    if ((h.id & 0x1F) == 0x1F || pos >= end) {
        return false;
    }
    const uint8_t first = p[pos++];
    h.indefinite = false;
    if (first < 0x80) {
        h.length = first;
    } else if (first == 0x80) {
        if ((h.id & 0x20) == 0) {
            return false;
        }
        h.indefinite = true;
        h.length = 0;
    } else {
        const int n = first & 0x7F;
        if (n > 4 || end - pos < static_cast<size_t>(n)) {
            return false;
        }
        size_t len = 0;
        for (int i = 0; i < n; ++i) {
            len = (len << 8) | p[pos++];
        }
        h.length = len;
    }
    return h.indefinite || h.length <= end - pos;
}

}  // namespace

bool EncodeDSASignature(const void* r, int32_t rSize, const void* s, int32_t sSize, void* out, int32_t& outSize) {
    if (rSize < 0 || sSize < 0 || (rSize > 0 && !r) || (sSize > 0 && !s)) {
        return false;
    }
    const int64_t bound = int64_t(rSize) + sSize + 16;
    if (outSize < bound || !out) {
        outSize = static_cast<int32_t>(bound);
        return false;
    }
    Bytes body;
    AppendElement(body, 0x02, MinimalInteger(static_cast<const uint8_t*>(r), rSize));
    AppendElement(body, 0x02, MinimalInteger(static_cast<const uint8_t*>(s), sSize));
    Bytes blob;
    AppendElement(blob, 0x30, body);
    // The 16 spare bytes are not enough for very long parts: two of 65536 bytes with the top bit
    // set need 2 * 6 + 5 = 17 bytes of overhead. The real size is therefore compared before the
    // copy.
    if (static_cast<int64_t>(blob.size()) > outSize) {
        outSize = static_cast<int32_t>(blob.size());
        return false;
    }
    std::memcpy(out, blob.data(), blob.size());
    outSize = static_cast<int32_t>(blob.size());
    return true;
}

bool DecodeDSASignature(const void* blob, int32_t blobSize, void* r, int32_t& rSize, void* s, int32_t& sSize) {
    if (!blob || blobSize <= 0) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(blob);
    const size_t end = static_cast<size_t>(blobSize);
    size_t pos = 0;
    Header seq;
    if (!ReadHeader(p, end, pos, seq) || seq.id != 0x30) {
        return false;
    }
    // An indefinite SEQUENCE does not announce its end, so its children are bounded by the blob
    // and the trailer is checked after them.
    const size_t contentEnd = seq.indefinite ? end : pos + seq.length;
    const uint8_t* parts[2] = {nullptr, nullptr};
    size_t sizes[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        Header h;
        if (!ReadHeader(p, contentEnd, pos, h) || h.id != 0x02) {
            return false;
        }
        parts[k] = p + pos;
        sizes[k] = h.length;
        pos += h.length;
    }
    if (seq.indefinite) {
        // exactly the end-of-contents octets must follow
        if (end - pos != 2 || p[pos] != 0 || p[pos + 1] != 0) {
            return false;
        }
    } else if (pos != contentEnd || contentEnd != end) {
        return false;  // a third child, or bytes after the SEQUENCE
    }
    // An INTEGER with empty content reads as one zero byte.
    static const uint8_t kZero = 0;
    for (int k = 0; k < 2; ++k) {
        if (sizes[k] == 0) {
            parts[k] = &kZero;
            sizes[k] = 1;
        }
    }
    // Must be worked out before the next two lines, since rSize and sSize bring the capacities in
    // and take the content lengths out.
    const bool fits = r && s && static_cast<int64_t>(sizes[0]) <= rSize && static_cast<int64_t>(sizes[1]) <= sSize;
    rSize = static_cast<int32_t>(sizes[0]);
    sSize = static_cast<int32_t>(sizes[1]);
    if (!fits) {
        return false;
    }
    std::memcpy(r, parts[0], sizes[0]);
    std::memcpy(s, parts[1], sizes[1]);
    return true;
}

}  // namespace vr
