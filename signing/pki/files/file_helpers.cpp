/*
 * Turns streams and armoured buffers into the plain bytes that the key and certificate loaders
 * parse, limits how much is read, and moves 32-bit little-endian words into and out of byte
 * arrays.
 */
#include "signing/pki/files/file_helpers.h"

#include "signing/crypto/formats/pem.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/core/errors.h"

namespace vr {

ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok);

namespace SgFiles {

int64_t RestOf(TStream& Stream, int32_t Count) {
    if (Count < 0) {
        throw ERangeError(String(kRangeCheckError));
    }
    const int64_t rest = std::max<int64_t>(Stream.GetSize() - Stream.GetPosition(), 0);
    return Count == 0 ? rest : std::min<int64_t>(Count, rest);
}

bool ReadRange(TStream& Stream, int64_t n, ByteArray& Out) {
    // A refused length leaves both Out and the stream position as they were.
    if (n <= 0 || n > MaxASN1BufferLength) {
        return false;
    }
    Out.assign(static_cast<size_t>(n), 0);
    Stream.ReadBuffer(Out.data(), n);
    return true;
}

int32_t PKCS7Bytes(const void* Buffer, int32_t Size, int32_t InvalidCode, ByteArray& Out, bool PEMCodes) {
    if (SgPEM::IsPEMSequence(Buffer, Size)) {
        Out.assign(static_cast<size_t>(Size), 0);
        // n goes in as the room in Out and comes back as the decoded length. Size bytes are enough
        // because base64 shrinks, 4 characters giving at most 3 bytes.
        int32_t n = Size;
        String header;
        const int32_t r = SgPEM::Decode(Buffer, Size, Out.data(), String(), n, header);
        if (r != 0) {
            return PEMCodes ? r : InvalidCode;
        }
        Out.resize(static_cast<size_t>(n));
        return 0;
    }
    bool ok = true;
    Out = UnwrapBase64(Buffer, Size, ok);
    return ok ? 0 : InvalidCode;
}

uint32_t LE32(const uint8_t* p) {
    // The bytes 1E F1 B5 B0 give 0xB0B5F11E.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutLE32(ByteArray& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

}  // namespace SgFiles
}  // namespace vr
