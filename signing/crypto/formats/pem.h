// PEM armour: DER as base64 text between "-----BEGIN label-----" and "-----END label-----" lines,
// optionally encrypted under a pass phrase with RFC 1421 style headers ("Proc-Type: 4,ENCRYPTED" and
// "DEK-Info: cipher,IV") and the MD5 key derivation OpenSSL uses for such blocks.
//
// Decode answers result codes; RaisePEMError turns one into EVrPEMError. Pass phrases are written as
// their UTF-8 bytes and read as UTF-8 first, then as the low 8 bits of each UTF-16 unit (see
// PassphraseByteForms in pkcs5.h). An empty pass phrase never produces an encrypted block.
#pragma once

#include <cstdint>

#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr::SgPEM {

class EVrPEMError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

inline constexpr int32_t PEM_DECODE_RESULT_OK = 0;
inline constexpr int32_t PEM_DECODE_RESULT_INVALID_FORMAT = 7425;      // 0x1D01
inline constexpr int32_t PEM_DECODE_RESULT_INVALID_PASSPHRASE = 7426;  // 0x1D02
inline constexpr int32_t PEM_DECODE_RESULT_NOT_ENOUGH_SPACE = 7427;    // 0x1D03
inline constexpr int32_t PEM_DECODE_RESULT_UNKNOWN_CIPHER = 7428;      // 0x1D04

// OutSize 0 (or a null OutBuffer) asks for the size: False and the needed size. Encrypt selects
// DES-EDE3-CBC, otherwise the block is plain.
bool Encode(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header, bool Encrypt,
            const String& Passphrase);
// EncryptionAlgorithm 0x700A (identity) writes a plain block; CBC with DES, triple DES or AES.
bool EncodeEx(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header,
              int32_t EncryptionAlgorithm, const String& Passphrase);
// Also cmCFB8 with triple DES ("DES-EDE3-CFB", 64-bit feedback). An unsupported cipher or mode gives
// False with OutSize 0.
bool EncodeEx(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize, const String& Header,
              int32_t EncryptionAlgorithm, TSgSymmetricCryptoMode Mode, const String& Passphrase);
// The first block of the input. OutSize 0 asks for the size (7427 with an upper bound). Header receives
// the label.
int32_t Decode(const void* InBuffer, int32_t InSize, void* OutBuffer, const String& Passphrase, int32_t& OutSize,
               String& Header);

// CR and LF anywhere, base64 letters until the first "=", at most two "=", NUL only after an "=".
bool IsBase64Sequence(const void* Buffer, int32_t Size);
// The same over 16-bit little-endian units with a zero high byte.
bool IsBase64UnicodeSequence(const void* Buffer, int32_t Size);
// Begins with "-----BEGIN ".
bool IsPEMSequence(const void* Buffer, int32_t Size);
// Raises EVrPEMError for 7425 to 7428 (the code appended to the message); returns for any other code.
void RaisePEMError(int32_t Code);

const ByteArray& PEMDEKInfo();           // "DEK-Info:"
const ByteArray& PEMCertificateBegin();  // "-----BEGIN CERTIFICATE-----"
const ByteArray& PEMCertificateEnd();    // "-----END CERTIFICATE-----"

}  // namespace vr::SgPEM
