// The PKCS#12 password-based schemes (RFC 7292 appendix C: SHA-1 with 3-key and 2-key triple DES,
// RC2 and RC4) as they protect an EncryptedPrivateKeyInfo; openssl pkcs8 -v1 PBE-SHA1-3DES writes them.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

// Whether the identifier names one of the six schemes.
bool IsPKCS12PBEScheme(const ByteArray& OID);
// The cipher of the scheme (ALG_3DES, ALG_RC2 or ALG_RC4), ALG_UNKNOWN for another identifier.
int32_t PKCS12PBECipher(const ByteArray& OID);

// Decrypts Data protected by the scheme with its pkcs-12PbeParams. The pass phrase is given as bytes
// (UTF-8 or one byte per character) and used as the scheme wants it, a BMPString with its terminator.
// 0 and the plaintext; 8964 when the padding does not fit (a wrong pass phrase), 8966 for parameters
// that cannot be read or an iteration count above kMaxPBEIterationCount, 8963 for another identifier.
int32_t DecryptPKCS12PBE(const ByteArray& OID, const ByteArray& Params, const ByteArray& Data,
                         const ByteArray& Passphrase, ByteArray& Plain);

}  // namespace vr
