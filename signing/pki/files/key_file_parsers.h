// The key-file formats read into the raw key (for RSA a PKCS#1 RSAPrivateKey) without a certificate:
// what the certificate's loaders and key-file detection share.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr::SgKeyFiles {

// PKCS#8 (plain or encrypted, PKCS#5 or PKCS#12 schemes): 0, 8964 (wrong password) or another PKCS#8 code.
int32_t ParsePKCS8(const ByteArray& Data, const String& Password, ByteArray& Raw);
// PVK (binary or its base64 text): 0, 20481 (not PVK), 20482 (wrong password) or a key-blob code.
int32_t ParsePVK(const ByteArray& Data, const String& Password, ByteArray& Raw);
// SEQUENCE { OCTET STRING "private-key", PKCS#8 }: 0, 8961, 8962 or the PKCS#8 codes.
int32_t ParseNET(const ByteArray& Data, const String& Password, ByteArray& Raw);
// Whether the data (or its base64 text) is one DER RSAPrivateKey.
bool ParseRawKey(const ByteArray& Data);

}  // namespace vr::SgKeyFiles
