// RC4 stream cipher.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

struct TRC4Context {
    uint8_t L;        // second index (j)
    uint8_t K;        // first index (i)
    uint8_t TK[256];  // the permutation
};

// Key of 1..32 bytes, else EVrEncryptionError "Invalid key size [%d bits]".
void ExpandKey(const ByteArray& Key, uint8_t (&State)[256]);
void Initialize(TRC4Context& Context, const ByteArray& Key);
// XORs the next Size keystream bytes over InBuffer into OutBuffer (which may be InBuffer).
bool Encrypt(TRC4Context& Context, const void* InBuffer, void* OutBuffer, int32_t Size);
bool Decrypt(TRC4Context& Context, const void* InBuffer, void* OutBuffer, int32_t Size);

}  // namespace vr
