// Small pieces the file loaders and savers of this room share: stream ranges, PKCS#7 armour, the
// size-query-then-write pattern of the stream savers, little-endian words.
#pragma once

#include <algorithm>
#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/streams.h"

namespace vr::SgFiles {

// n = the rest of the stream for Count 0, else the smaller of Count and the rest; a negative Count is
// the platform's range error.
int64_t RestOf(TStream& Stream, int32_t Count);
// n bytes of the stream, all of them delivered; False for an empty or oversized range.
bool ReadRange(TStream& Stream, int64_t n, ByteArray& Out);
// The DER of a PKCS#7 file: PEM under any label (decoded by the PEM decoder), base64 text (8-bit or
// UTF-16) or DER as it is. 0, the PEM code, or InvalidCode for base64 that does not decode.
int32_t PKCS7Bytes(const void* Buffer, int32_t Size, int32_t InvalidCode, ByteArray& Out, bool PEMCodes);

uint32_t LE32(const uint8_t* p);
void PutLE32(ByteArray& out, uint32_t v);

// Asks save for the size (it answers SizeCode then), saves into a buffer of that size and writes the
// bytes to the stream when it answers 0; returns its code.
template <typename Save>
int32_t SaveCodeToStream(TStream& Stream, int32_t SizeCode, Save save) {
    int32_t size = 0;
    int32_t r = save(nullptr, size);
    if (r != SizeCode) {
        return r;
    }
    ByteArray out(static_cast<size_t>(std::max(size, 0)));
    r = save(out.data(), size);
    if (r == 0) {
        Stream.WriteBuffer(out.data(), size);
    }
    ReleaseArray(out, true);
    return r;
}

}  // namespace vr::SgFiles
