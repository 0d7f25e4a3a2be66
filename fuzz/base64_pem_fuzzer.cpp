// Base64 and PEM: the one-call decoder in strict and liberal mode, the UTF-16 form, the streaming decoder
// fed in chunks whose size the first byte picks, and the PEM reader (size query, then the block, with and
// without a pass phrase so encrypted blocks reach the decryption). Every decoded buffer is re-encoded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "signing/crypto/formats/pem.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/text/base64.h"

namespace {

void Reencode(const uint8_t* bytes, int32_t n) {
    int32_t size = n * 2 + 16 + n / 32;
    std::vector<uint8_t> out(static_cast<size_t>(size));
    vr::Base64Encode(bytes, n, out.data(), size, (n & 1) != 0);
}

void OneCall(const uint8_t* data, int32_t n, bool liberal) {
    int32_t size = n;
    std::vector<uint8_t> out(static_cast<size_t>(std::max(n, 1)));
    if (vr::Base64Decode(data, n, out.data(), size, liberal) == vr::kBase64Ok) {
        Reencode(out.data(), size);
    }
    size = n;
    vr::Base64UnicodeDecode(data, n, out.data(), size);
}

void Streaming(const uint8_t* data, int32_t n, int32_t chunk, bool liberal) {
    vr::TSgBase64Context ctx;
    if (!vr::B64InitializeDecoding(ctx, liberal)) {
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(chunk) + 8);
    for (int32_t pos = 0; pos < n; pos += chunk) {
        int32_t size = static_cast<int32_t>(out.size());
        if (!vr::B64Decode(ctx, data + pos, std::min(chunk, n - pos), out.data(), size)) {
            return;
        }
    }
    int32_t size = static_cast<int32_t>(out.size());
    vr::B64FinalizeDecoding(ctx, out.data(), size);
}

void Pem(const uint8_t* data, int32_t n, const vr::String& passphrase) {
    int32_t size = 0;
    vr::String header;
    vr::SgPEM::Decode(data, n, nullptr, passphrase, size, header);
    if (size > 0 && size <= n + 64) {
        std::vector<uint8_t> out(static_cast<size_t>(size));
        vr::SgPEM::Decode(data, n, out.data(), passphrase, size, header);
    }
    vr::SgPEM::IsBase64Sequence(data, n);
    vr::SgPEM::IsBase64UnicodeSequence(data, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 18)) {
        return 0;
    }
    const int32_t chunk = 1 + data[0] % 97;
    const uint8_t* body = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);
    try {
        OneCall(body, n, false);
        OneCall(body, n, true);
        Streaming(body, n, chunk, (data[0] & 0x80) != 0);
        Pem(body, n, vr::String());
        Pem(body, n, u"contraseña");
    } catch (const std::exception&) {
        // Library exceptions are the refusals of malformed input.
    }
    return 0;
}
