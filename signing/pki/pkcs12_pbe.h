// PKCS#12 password-based key derivation (RFC 7292 appendix B.2) and the five PKCS#12 encryption
// schemes, shared by the PKCS#12 reader and the key loaders that meet PKCS#8 keys encrypted with them.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr::SgPKCS12 {

// Iteration counts above this are refused before anything is derived: a crafted file would otherwise
// keep the program busy for minutes.
inline constexpr uint32_t kMaxIterations = 10000000;

// Key derivations run so far in this process (each call of DeriveKeyFromBytes and PBKDF2): what a
// test reads to see how many passes over a file's iteration count a load made.
uint64_t DerivationCount();

// The password as a BMPString with its two-byte terminator (UTF-16 big-endian units, then 00 00).
ByteArray PasswordBytes(const String& Password);

// KeyLength bytes by the derivation with the given hash (SHA-1, MD5, SHA-224/256/384/512; v is the
// hash's block size). An empty password contributes nothing unless WithTerminator is set, in which case
// it contributes the terminator alone. Another hash gives an empty key.
ByteArray DeriveKeyFromPassword(const String& Password, const ByteArray& Salt, bool WithTerminator, int32_t KeyLength,
                                uint32_t Iterations, int32_t HashAlgorithm, uint8_t ID);
// The same over password bytes given as they are (P = the bytes repeated).
ByteArray DeriveKeyFromBytes(const ByteArray& PasswordBytes, const ByteArray& Salt, int32_t KeyLength,
                             uint32_t Iterations, int32_t HashAlgorithm, uint8_t ID);

// Key and IV lengths of the five schemes (0x7201..0x7205); False for any other constant.
bool GetKeyAndIVLengths(int32_t Algorithm, int32_t& KeyLength, int32_t& IVLength);

// pkcs-12PbeParams: SEQUENCE { OCTET STRING salt, INTEGER iterations }; the count is read from at most
// four content bytes (a longer INTEGER reads as 0).
bool ProcessPBEAlgorithmParams(const ByteArray& Params, ByteArray& Salt, uint32_t& Iterations);
ByteArray SavePBEAlgorithmParams(const ByteArray& Salt, uint32_t Iterations);

// Decrypts with a scheme, key and IV: False for a refused key, a wrong size or a bad padding (every
// padding byte is checked, so a wrong key is rarely taken for the right one).
bool DecryptContent(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out);
bool EncryptContent(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out);

// The password encodings to try: one, or two for an empty password with the work-around on (no bytes
// first, then the terminator alone).
int32_t PasswordTries(const String& Password, bool UseEmptyPasswordWorkaround);

// Decrypts data protected by a PKCS#12 scheme (identifier and parameters as in an AlgorithmIdentifier)
// with each password encoding in turn; accept tells whether a plaintext is plausible (for instance DER)
// so that a wrong first encoding whose padding happened to fit is not taken. Codes: 0, 7947 (not one of
// the schemes), 7948 (known but without key sizes), 7949 (parameters), 7955 (no encoding fits).
int32_t DecryptWithPassword(const ByteArray& OID, const ByteArray& Params, const ByteArray& In, const String& Password,
                            bool UseEmptyPasswordWorkaround, bool (*accept)(const ByteArray&), ByteArray& Out);

}  // namespace vr::SgPKCS12

namespace vr::SgPKCS12 {

// PBKDF2 (RFC 8018 section 5.2) with HMAC-SHA1 or HMAC-SHA256 as PRF; empty for another PRF. The HMAC
// states are prepared once, so each of the many rounds is two compressions.
ByteArray PBKDF2(int32_t PRF, const ByteArray& Password, const ByteArray& Salt, uint32_t Iterations, int32_t KeyLength);
// CBC decryption with the cipher constant, checking every PKCS#5 padding byte; False when it does not fit.
bool DecryptCBC(int32_t Algorithm, const ByteArray& Key, const ByteArray& IV, const ByteArray& In, ByteArray& Out);

}  // namespace vr::SgPKCS12
