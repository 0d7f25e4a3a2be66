// The Microsoft private-key blob (BLOBHEADER, RSAPUBKEY "RSA2", then the key values little-endian) and
// the PKCS#1 RSAPrivateKey it carries, both ways. Only RSA blobs are converted: DSA keys have no key
// material in this system.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr::SgMSKeyBlob {

inline constexpr uint32_t kMagicRSA2 = 0x32415352;
inline constexpr uint8_t kPrivateKeyBlob = 0x07;
inline constexpr uint32_t kAlgRSAKeyExchange = 0x0000A400;
inline constexpr uint32_t kAlgRSASign = 0x00002400;
inline constexpr uint32_t kAlgDSASign = 0x00002200;

// Blob to RSAPrivateKey DER: 0, 8449 (not a private-key blob or wrong lengths), 8454 (DSA or another
// algorithm).
int32_t BlobToRaw(const uint8_t* Blob, int32_t Size, ByteArray& Raw);
// RSAPrivateKey DER to blob (key exchange algorithm): 0, or 8450 when the key does not read or does not
// fit the blob's fixed field sizes.
int32_t RawToBlob(const ByteArray& Raw, ByteArray& Blob);

}  // namespace vr::SgMSKeyBlob
