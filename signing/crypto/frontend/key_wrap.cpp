// AES key wrap (RFC 3394 section 2.2.1 and 2.2.2, the index-based form) through an ECB cipher object.
#include <cstring>

#include "signing/crypto/frontend/symmetric_crypto.h"

namespace vr {

using SgSymmetricCrypto::EVrSymmetricCryptoError;

namespace {

// Wraps a key under another key, and unwraps it again, with an 8-byte register A and an array R of
// n 8-byte blocks. Wrapping makes six passes over R, each step encrypting A and one block
// together; unwrapping undoes these steps in reverse order. The wrapped form is A followed by R, 8
// bytes longer than the key. After unwrapping, A must equal the IV, and a mismatch throws before
// any key bytes are returned.
const char16_t* kWrongIV = u"Provided initialization vector has wrong size";
const char16_t* kWrapLength = u"The length of the data in Key Wrap must be 8, 16, 24 and etc. bytes.";
const char16_t* kUnwrapLength = u"The length of the encrypted data in Key Wrap must be 16, 24, 32 and etc. bytes.";
const char16_t* kCorrupted = u"The encrypted data in Key Wrap is corrupted or Key Encryption Key (KEK) is incorrect.";

// XORs t into A as a big-endian number: the lowest byte goes to A[7]. For t = 258 (0x0102), A[7]
// is XORed with 2 and A[6] with 1.
void XorIndex(uint8_t* A, uint64_t t) {
    for (int i = 7; i >= 0; --i) {
        A[i] ^= static_cast<uint8_t>(t);
        t >>= 8;
    }
}

}  // namespace

ByteArray TVrAESSymmetricCrypto::GetDefaultKeyWrapIV() { return ByteArray(8, 0xA6); }

ByteArray TVrAESSymmetricCrypto::KeyWrapEncrypt(int32_t Algorithm, const ByteArray& WrappedKey,
                                                const ByteArray& KeyEncryptionKey, const ByteArray& IV,
                                                TVrCustomCryptoProviderManager* Manager) {
    if (IV.size() != 8) {
        throw EVrSymmetricCryptoError(kWrongIV);
    }
    const size_t n = WrappedKey.size() / 8;
    // An empty key passes the remainder test, so n < 1 is what refuses it. A 24-byte key gives n =
    // 3 and a 32-byte result.
    if (WrappedKey.size() % 8 != 0 || n < 1) {
        throw EVrSymmetricCryptoError(kWrapLength);
    }
    TVrAESSymmetricCrypto cipher(Algorithm, TSgSymmetricCryptoMode::cmECB, Manager,
                                 static_cast<TVrCustomCryptoProvider*>(nullptr));
    // Each call must turn 16 bytes into exactly 16, which is all that out can hold; padding would
    // add to that.
    cipher.SetPadding(TSgSymmetricCipherPadding::cpNone);
    TVrSymmetricKeyMaterial material(Manager, nullptr);
    material.SetKey(KeyEncryptionKey);
    cipher.SetKeyMaterial(&material);
    uint8_t block[16];
    uint8_t out[16];
    // A single block needs no passes: IV and key fill one cipher block, which is encrypted once
    // with no step number mixed in. KeyWrapDecrypt has the matching branch.
    if (n == 1) {
        std::memcpy(block, IV.data(), 8);
        std::memcpy(block + 8, WrappedKey.data(), 8);
        int32_t size = 16;
        cipher.Encrypt(block, 16, out, size);
        return ByteArray(out, out + 16);
    }
    uint8_t A[8];
    std::memcpy(A, IV.data(), 8);
    ByteArray R = WrappedKey;
    // One initialization serves all steps, since ECB carries nothing over from one block to the
    // next.
    cipher.InitializeEncryption();
    for (uint64_t j = 0; j <= 5; ++j) {
        for (size_t i = 1; i <= n; ++i) {
            std::memcpy(block, A, 8);
            std::memcpy(block + 8, R.data() + 8 * (i - 1), 8);
            int32_t size = 16;
            cipher.EncryptUpdate(block, 16, out, size);
            std::memcpy(A, out, 8);
            // The step number runs from 1 to 6n without repeating: for n = 2 the first pass uses 1
            // and 2, the last 11 and 12.
            XorIndex(A, n * j + i);
            std::memcpy(R.data() + 8 * (i - 1), out + 8, 8);
        }
    }
    ByteArray result(A, A + 8);
    result.insert(result.end(), R.begin(), R.end());
    return result;
}

ByteArray TVrAESSymmetricCrypto::KeyWrapDecrypt(int32_t Algorithm, const ByteArray& EncryptedWrappedKey,
                                                const ByteArray& KeyEncryptionKey, const ByteArray& IV,
                                                TVrCustomCryptoProviderManager* Manager) {
    if (IV.size() != 8) {
        throw EVrSymmetricCryptoError(kWrongIV);
    }
    if (EncryptedWrappedKey.size() % 8 != 0 || EncryptedWrappedKey.size() < 16) {
        throw EVrSymmetricCryptoError(kUnwrapLength);
    }
    // One block of the input is A, so 24 bytes give n = 2. The length check above ensures that n
    // is at least 1.
    const size_t n = EncryptedWrappedKey.size() / 8 - 1;
    TVrAESSymmetricCrypto cipher(Algorithm, TSgSymmetricCryptoMode::cmECB, Manager,
                                 static_cast<TVrCustomCryptoProvider*>(nullptr));
    cipher.SetPadding(TSgSymmetricCipherPadding::cpNone);
    TVrSymmetricKeyMaterial material(Manager, nullptr);
    material.SetKey(KeyEncryptionKey);
    cipher.SetKeyMaterial(&material);
    uint8_t block[16];
    uint8_t out[16];
    if (n == 1) {
        int32_t size = 16;
        cipher.Decrypt(EncryptedWrappedKey.data(), 16, out, size);
        if (std::memcmp(out, IV.data(), 8) != 0) {
            throw EVrSymmetricCryptoError(kCorrupted);
        }
        return ByteArray(out + 8, out + 16);
    }
    uint8_t A[8];
    std::memcpy(A, EncryptedWrappedKey.data(), 8);
    ByteArray R(EncryptedWrappedKey.begin() + 8, EncryptedWrappedKey.end());
    cipher.InitializeDecryption();
    // j is signed so that the test j >= 0 can end the loop; i may be unsigned because it stops at
    // 1.
    for (int64_t j = 5; j >= 0; --j) {
        for (size_t i = n; i >= 1; --i) {
            std::memcpy(block, A, 8);
            // Wrapping mixed the step number in after encrypting, so it has to come out before
            // decrypting. For n = 2 the numbers run from 12 down to 1.
            XorIndex(block, n * static_cast<uint64_t>(j) + i);
            std::memcpy(block + 8, R.data() + 8 * (i - 1), 8);
            int32_t size = 16;
            cipher.DecryptUpdate(block, 16, out, size);
            std::memcpy(A, out, 8);
            std::memcpy(R.data() + 8 * (i - 1), out + 8, 8);
        }
    }
    // The only integrity check: altered data, a wrong key or a different IV all show up here as
    // the same error.
    if (std::memcmp(A, IV.data(), 8) != 0) {
        throw EVrSymmetricCryptoError(kCorrupted);
    }
    return R;
}

}  // namespace vr
