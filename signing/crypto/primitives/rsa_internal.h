// Helpers shared by the RSA files; not for use outside primitives/rsa*.cpp.
#pragma once

#include <cstdint>

#include "signing/crypto/primitives/rsa.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/bigint/lint.h"

namespace vr::SgRSA::detail {

// The bytes of a (pointer, size) pair; empty for a null pointer or a size <= 0.
ByteArray Bytes(const void* p, int32_t size);
// Modulus length without leading zero bytes.
int32_t ModulusLength(const void* modulus, int32_t size);
// A number from big-endian bytes.
void LoadLInt(PLInt a, const ByteArray& bytes);
// The number as exactly len big-endian bytes (its low len bytes when longer).
ByteArray StoreLInt(PLInt a, int32_t len);
// Copies out into the caller's buffer.
void CopyOut(const ByteArray& src, void* dst);

// The nine INTEGER contents of a full RSAPrivateKey (index 0 the version), or false.
bool ReadFullBlob(const void* blob, int32_t size, ByteArray (&fields)[9]);

// x^e mod n with optional blinding around it.
void BlindedPower(PLInt x, PLInt e, PLInt n, PLInt result, TVrRSAAntiTimingParams* at);
// The CRT private-key operation on c with the blob's fields; result = c^d mod n.
void PrivateOperation(PLInt c, const ByteArray (&fields)[9], PLInt result, TVrRSAAntiTimingParams* at);
// The same with the key parsed.
void PrivateOperation(PLInt c, const TVrRSAPrivateKey& key, PLInt result, TVrRSAAntiTimingParams* at);

// Digest of data with a hash these routines support; false when the hash is not supported.
bool Digest(int32_t hashAlgorithm, const ByteArray& data, ByteArray& out);
// Digest size in bytes of a supported hash, 0 otherwise.
int32_t DigestLength(int32_t hashAlgorithm);

}  // namespace vr::SgRSA::detail
