/*
 * Converts an RSA private key between the little-endian blob layout and PKCS#1 DER, in both
 * directions. BlobToRaw checks the header, turns each field into a big-endian integer and has
 * TVrRSAKeyMaterial encode them; RawToBlob decodes the DER into eight integers and writes them
 * back as reversed fields of fixed width. Both call the key material twice, first without buffers
 * to learn sizes and then to fill them. Field widths follow from the modulus length: n bytes for
 * the modulus and private exponent, h = n / 2 for the other five values.
 */
#include "signing/pki/files/ms_key_blob.h"

#include <algorithm>

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/pki/files/file_helpers.h"
#include "signing/pki/x509_certificate.h"

namespace vr::SgMSKeyBlob {

using SgFiles::LE32;
using SgFiles::PutLE32;

namespace {

// A little-endian field of n bytes as a big-endian integer.
ByteArray Reversed(const uint8_t* p, size_t n) {
    ByteArray r(p, p + n);
    std::reverse(r.begin(), r.end());
    return r;
}

// A value of zero comes back empty, which is how callers recognise a zero exponent or modulus.
ByteArray StripZeros(const ByteArray& v) {
    size_t i = 0;
    while (i < v.size() && v[i] == 0) {
        ++i;
    }
    return ByteArray(v.begin() + static_cast<ptrdiff_t>(i), v.end());
}

// A big-endian integer as a little-endian field of exactly n bytes; False when it does not fit.
bool PutField(ByteArray& out, const ByteArray& value, size_t n) {
    const ByteArray v = StripZeros(value);
    if (v.size() > n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        // Bytes are taken from the end and zeros fill the top: 01 02 in a 4-byte field goes out as
        // 02 01 00 00.
        out.push_back(i < v.size() ? v[v.size() - 1 - i] : 0);
    }
    return true;
}

}  // namespace

int32_t BlobToRaw(const uint8_t* Blob, int32_t Size, ByteArray& Raw) {
    if (Blob == nullptr || Size < 20 || Blob[0] != kPrivateKeyBlob) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    const uint32_t alg = LE32(Blob + 4);
    if (alg != kAlgRSAKeyExchange && alg != kAlgRSASign) {
        return SB_MSKEYBLOB_ERROR_UNSUPPORTED_ALGORITHM;
    }
    if (LE32(Blob + 8) != kMagicRSA2) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    const uint32_t bits = LE32(Blob + 12);
    // A multiple of 16 makes both divisions below exact, and the upper bound keeps the size sum
    // small.
    if (bits < 64 || bits > 16384 || bits % 16 != 0) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    const size_t n = bits / 8, h = bits / 16;
    // For 1024 bits this is 20 + 128 + 5 * 64 + 128 = 596; bytes beyond it are ignored.
    const size_t need = 20 + n + 5 * h + n;
    if (static_cast<size_t>(Size) < need) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    const uint8_t e[4] = {Blob[19], Blob[18], Blob[17], Blob[16]};
    const uint8_t* p = Blob + 20;
    const ByteArray N = Reversed(p, n), P = Reversed(p + n, h), Q = Reversed(p + n + h, h),
                    DP = Reversed(p + n + 2 * h, h), DQ = Reversed(p + n + 3 * h, h), QInv = Reversed(p + n + 4 * h, h),
                    D = Reversed(p + n + 5 * h, n);
    const ByteArray E = StripZeros(ByteArray(e, e + 4));
    if (E.empty()) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    int32_t size = 0;
    // Both calls share size by reference, so the second starts from what the sizing call left
    // there.
    auto encode = [&](void* out) {
        return TVrRSAKeyMaterial::EncodePrivateKey(
            N.data(), static_cast<int32_t>(N.size()), E.data(), static_cast<int32_t>(E.size()), D.data(),
            static_cast<int32_t>(D.size()), P.data(), static_cast<int32_t>(P.size()), Q.data(),
            static_cast<int32_t>(Q.size()), DP.data(), static_cast<int32_t>(DP.size()), DQ.data(),
            static_cast<int32_t>(DQ.size()), QInv.data(), static_cast<int32_t>(QInv.size()), out, size);
    };
    encode(nullptr);
    if (size <= 0) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    Raw.assign(static_cast<size_t>(size), 0);
    if (!encode(Raw.data())) {
        return SB_MSKEYBLOB_ERROR_INVALID_FORMAT;
    }
    Raw.resize(static_cast<size_t>(size));
    return 0;
}

int32_t RawToBlob(const ByteArray& Raw, ByteArray& Blob) {
    int32_t sz[8] = {0};
    const auto* raw = Raw.data();
    const auto rawSize = static_cast<int32_t>(Raw.size());
    TVrRSAKeyMaterial::DecodePrivateKey(raw, rawSize, nullptr, sz[0], nullptr, sz[1], nullptr, sz[2], nullptr, sz[3],
                                        nullptr, sz[4], nullptr, sz[5], nullptr, sz[6], nullptr, sz[7]);
    for (int32_t s : sz) {
        if (s <= 0) {
            return SB_MSKEYBLOB_ERROR_CONVERSION;
        }
    }
    ByteArray v[8];
    for (int i = 0; i < 8; ++i) {
        v[i].assign(static_cast<size_t>(sz[i]), 0);
    }
    if (!TVrRSAKeyMaterial::DecodePrivateKey(raw, rawSize, v[0].data(), sz[0], v[1].data(), sz[1], v[2].data(), sz[2],
                                             v[3].data(), sz[3], v[4].data(), sz[4], v[5].data(), sz[5], v[6].data(),
                                             sz[6], v[7].data(), sz[7])) {
        return SB_MSKEYBLOB_ERROR_CONVERSION;
    }
    for (int i = 0; i < 8; ++i) {
        v[i].resize(static_cast<size_t>(sz[i]));
    }
    // DER puts a zero byte before a high top bit. Left in, it would make a 128-byte modulus count
    // as 1032 bits, which is no multiple of 16.
    const ByteArray N = StripZeros(v[0]), E = StripZeros(v[1]);
    // The blob states its length in bits and sizes every field from it: whole 16-bit units.
    size_t bits = N.size() * 8;
    if (N.empty() || E.empty() || E.size() > 4 || bits % 16 != 0) {
        return SB_MSKEYBLOB_ERROR_CONVERSION;
    }
    const size_t n = bits / 8, h = bits / 16;
    Blob.assign({kPrivateKeyBlob, 0x02, 0x00, 0x00});
    // Reserving the final length keeps the pushes below from reallocating and leaving copies of
    // key bytes in freed memory.
    Blob.reserve(20 + 2 * n + 5 * h);
    PutLE32(Blob, kAlgRSAKeyExchange);
    PutLE32(Blob, kMagicRSA2);
    PutLE32(Blob, static_cast<uint32_t>(bits));
    uint32_t e = 0;
    for (uint8_t b : E) {
        e = (e << 8) | b;
    }
    PutLE32(Blob, e);
    // The private exponent sits third among the decoded values but goes last in the blob.
    const bool ok = PutField(Blob, N, n) && PutField(Blob, v[3], h) && PutField(Blob, v[4], h) &&
                    PutField(Blob, v[5], h) && PutField(Blob, v[6], h) && PutField(Blob, v[7], h) &&
                    PutField(Blob, v[2], n);
    // Done before the result is checked, so both outcomes release the decoded key values.
    for (auto& x : v) {
        ReleaseArray(x, true);
    }
    if (!ok) {
        ReleaseArray(Blob, true);
        return SB_MSKEYBLOB_ERROR_CONVERSION;
    }
    return 0;
}

}  // namespace vr::SgMSKeyBlob
