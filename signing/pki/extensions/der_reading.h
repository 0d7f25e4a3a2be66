// Small helpers for reading and building tag trees, shared by every room of the certificate layer.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"

namespace vr::der {

// The child at index when it has that identifier and is primitive / constructed; null otherwise.
TVrASN1SimpleTag* Simple(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId);
TVrASN1ConstrainedTag* Constrained(TVrASN1ConstrainedTag* tag, int32_t index, uint8_t tagId);
// Any constructed child at index.
TVrASN1ConstrainedTag* AnyConstrained(TVrASN1ConstrainedTag* tag, int32_t index);

TVrASN1SimpleTag* AddSimple(TVrASN1ConstrainedTag* tag, uint8_t tagId, const ByteArray& content);
TVrASN1ConstrainedTag* AddConstrained(TVrASN1ConstrainedTag* tag, uint8_t tagId);
// A primitive child without header of its own: already-encoded bytes inserted as they are.
void AddEncoded(TVrASN1ConstrainedTag* tag, const ByteArray& encoding);

// True when every definite-length constructed element below root holds children that fill its content
// exactly: the tree reader drops a truncated child or stray bytes silently, which would change the
// bytes a signature or digest covers. With derOnly, indefinite lengths are refused as well.
bool IsWhole(TVrASN1ConstrainedTag* root, bool derOnly);

// Exactly one well-formed element at the start of data, as the only child of the returned root, and the
// number of bytes it took. Null when the data do not parse or the element is not whole.
std::unique_ptr<TVrASN1ConstrainedTag> ParseSingle(const void* data, int32_t size, bool derOnly,
                                                   int32_t* consumed = nullptr);
// Every top-level element of the data must parse whole and the data must hold nothing else.
std::unique_ptr<TVrASN1ConstrainedTag> ParseAll(const void* data, int32_t size, bool derOnly);
inline std::unique_ptr<TVrASN1ConstrainedTag> ParseAll(const ByteArray& data, bool derOnly) {
    return ParseAll(data.data(), static_cast<int32_t>(data.size()), derOnly);
}

// The number of input bytes an element took, indefinite-length ones included.
int64_t RealSize(TVrASN1CustomTag* tag);

// The complete encoding of an element as read or built.
ByteArray Encode(TVrASN1CustomTag* tag);
// The content octets of a primitive element.
ByteArray Content(TVrASN1CustomTag* tag);

}  // namespace vr::der
