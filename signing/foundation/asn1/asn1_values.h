// Single values out of, and single elements around, ASN.1 tag-tree elements: small INTEGERs, BOOLEANs,
// strings in the ASN.1 string types, and the DER encoding of one primitive element.
#pragma once

#include <cstdint>

#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/bytes.h"

namespace vr {

// The unsigned big-endian number of the last (at most four) content bytes; no sign extension, longer
// contents are not an error (their high bytes are ignored), empty content gives 0. The value is not
// bounded: callers that loop or allocate by it (iteration counts, sizes) must cap it.
uint32_t ASN1ReadInteger(TVrASN1SimpleTag& tag);
// Identifier 2 and the minimal INTEGER content of value taken as unsigned (0x80000000 and up take five
// bytes).
void ASN1WriteInteger(TVrASN1SimpleTag& tag, uint32_t value);
// Identifier 2 and the size bytes as they are (leading zeros kept), 00 in front of a first byte of 80 or
// more.
void asymWriteInteger(TVrASN1SimpleTag& tag, const void* buffer, int32_t size);

// True only for the one-byte content FF.
bool ASN1ReadBoolean(TVrASN1SimpleTag& tag);
void ASN1WriteBoolean(TVrASN1SimpleTag& tag, bool value);

// When data is exactly one primitive element: its content and identifier; otherwise empty and 0.
ByteArray ASN1ReadSimpleValue(const ByteArray& data, int32_t& tagId);
// The text of string content by its identifier: 12 UTF-8, 28 UTF-32 (big-endian unless it starts with
// FF FE 00 00), 30 UTF-16 (big-endian unless it starts with FF FE; a FE FF or FF FE mark is dropped, an
// odd last byte ignored), anything else one character per byte.
String ASN1ReadString(const ByteArray& data, int32_t tagId);

// The identifier followed by the DER length octets of length.
ByteArray ASN1WriteTagAndLength(uint8_t tag, int64_t length);
// The DER encoding of one primitive element with that identifier and content.
ByteArray FormatAttributeValue(int32_t tagId, const ByteArray& value);
void FormatAttributeValue(int32_t tagId, const ByteArray& value, ByteArray& result);
// The first element of value without its header (its content, or its children's encodings) and its
// identifier; value unchanged and 0 when it does not parse or holds no element.
ByteArray UnformatAttributeValue(const ByteArray& value, int32_t& tagId);

}  // namespace vr
