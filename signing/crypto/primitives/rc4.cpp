// RC4: the standard key schedule and keystream generator.
#include "signing/crypto/primitives/rc4.h"

#include <cstring>

#include "signing/foundation/core/errors.h"

namespace vr {

// Turns a key into a permutation of 256 bytes and XORs data with the byte stream drawn from it.
// Initialize has to run before Encrypt or Decrypt, as both advance the permutation and the two
// indices held in the context. Decryption is the same XOR, so it needs a context at the same
// stream position as encryption had.
void ExpandKey(const ByteArray& Key, uint8_t (&State)[256]) {
    const int T = static_cast<int>(Key.size());
    if (T < 1 || T > 32) {
        throw EVrEncryptionError(0, u"Invalid key size [%d bits]", 8 * T);
    }
    for (int i = 0; i < 256; ++i) {
        State[i] = uint8_t(i);
    }
    uint8_t j = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 256; ++i) {
        j = uint8_t(j + State[i] + Key[i % T]);
        const uint8_t t = State[i];
        State[i] = State[j];
        State[j] = t;
    }
}

void Initialize(TRC4Context& Context, const ByteArray& Key) {
    ExpandKey(Key, Context.TK);
    Context.L = 0;
    Context.K = 0;
}

bool Encrypt(TRC4Context& Context, const void* InBuffer, void* OutBuffer, int32_t Size) {
    const uint8_t* in = static_cast<const uint8_t*>(InBuffer);
    uint8_t* out = static_cast<uint8_t*>(OutBuffer);
    uint8_t i = Context.K, j = Context.L;
    uint8_t* S = Context.TK;
    for (int32_t n = 0; n < Size; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + S[i]);
        const uint8_t t = S[i];
        S[i] = S[j];
        S[j] = t;
        out[n] = uint8_t(in[n] ^ S[uint8_t(S[i] + S[j])]);
    }
    // Storing the indices lets a message be split: 10 bytes and then 6 give the same output as 16
    // at once.
    Context.K = i;
    Context.L = j;
    return true;
}

bool Decrypt(TRC4Context& Context, const void* InBuffer, void* OutBuffer, int32_t Size) {
    return Encrypt(Context, InBuffer, OutBuffer, Size);
}

}  // namespace vr
