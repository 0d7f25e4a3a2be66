// DER element reader.
#include "signing/pdf/security/pdf_der_reader.h"

namespace vr {

// Decodes tag and length headers in place, checking each length against the bytes left, and splits
// a constructed element by reading one child after another.
bool ReadDer(const uint8_t* data, size_t size, DerElement& out) {
    if (size < 2) return false;
    if ((data[0] & 0x1F) == 0x1F) return false;  // high tag numbers do not occur in what we read
    size_t pos = 1;
    size_t len = data[pos++];
    if (len & 0x80) {
        size_t n = len & 0x7F;
        // The low bits count the length bytes that follow: 82 01 0A gives n = 2 and a length of
        // 266.
        if (n == 0 || n > 4 || pos + n > size) return false;
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = (len << 8) | data[pos++];
    }
    // Subtracting avoids a sum that could wrap.
    if (len > size - pos) return false;
    out.tag = data[0];
    out.start = data;
    out.content = data + pos;
    out.length = len;
    return true;
}

bool DerChildren(const DerElement& e, std::vector<DerElement>& out) {
    out.clear();
    if (!(e.tag & 0x20)) return false;
    size_t pos = 0;
    while (pos < e.length) {
        DerElement c;
        if (!ReadDer(e.content + pos, e.length - pos, c)) return false;
        pos += c.TotalSize();
        out.push_back(c);
    }
    return true;
}

}  // namespace vr
