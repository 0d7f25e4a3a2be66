// A small reader of DER elements over a byte range, for the parts of a SignedData and a certificate
// that the public-key handler looks at. Definite lengths only; nothing is copied.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct DerElement {
    uint8_t tag = 0;
    const uint8_t* start = nullptr;    // the tag byte
    const uint8_t* content = nullptr;  // the first content byte
    size_t length = 0;                 // content length
    size_t TotalSize() const { return static_cast<size_t>(content - start) + length; }
    ByteArray Content() const { return ByteArray(content, content + length); }
    ByteArray Encoded() const { return ByteArray(start, content + length); }
};

// The element at data[0..size); false when it is not one well-formed definite-length element.
bool ReadDer(const uint8_t* data, size_t size, DerElement& out);
// The direct children of a constructed element; false when they do not exactly fill it.
bool DerChildren(const DerElement& e, std::vector<DerElement>& out);

}  // namespace vr
