/*
 * Holds the secret of a MAC as a byte string that can be set, generated, imported, exported,
 * copied and compared. Setting, generating and importing each replace the whole value.
 * TVrBuiltInHashFunction reads it when an HMAC starts and again when it finishes, and writes a
 * shortened value back through SetValue if the key is longer than the hash block.
 */
#include "signing/crypto/builtin/builtin_mac_key.h"

#include <cstring>

#include "signing/crypto/builtin/builtin_provider.h"
#include "signing/crypto/provider/crypto_errors.h"
#include "signing/foundation/bigint/random.h"

namespace vr {

TVrBuiltInMACKey::TVrBuiltInMACKey(TVrCustomCryptoProvider* CryptoProvider) : TVrBuiltInCryptoKey(CryptoProvider) {}

TVrBuiltInMACKey::~TVrBuiltInMACKey() {
    ReleaseArray(FMACValue, true);
    ReleaseArray(FNonce, true);
}

// Copies before releasing, so a reference to the key's own FMACValue is a valid argument.
void TVrBuiltInMACKey::SetValue(const ByteArray& Value) {
    ByteArray copy = CloneArray(Value);
    ReleaseArray(FMACValue, true);
    FMACValue = std::move(copy);
}

// Drops the MAC value only; FNonce stays.
void TVrBuiltInMACKey::Reset() { ReleaseArray(FMACValue, true); }

// Rounds up to whole bytes: 160 bits give 20 bytes, 161 give 21. The old value is released after
// the random bytes are made, so an exception there leaves the key as it was.
void TVrBuiltInMACKey::Generate(int32_t Bits, TVrRelativeDistinguishedName*, const TSgProgressFunc&, void*) {
    // Bits of 0 or less give an empty key.
    const int32_t bytes = Bits > 0 ? (Bits - 1) / 8 + 1 : 0;
    ByteArray v(static_cast<std::size_t>(bytes));
    if (bytes > 0) {
        SgRndGenerate(v.data(), static_cast<uint32_t>(bytes));
    }
    ReleaseArray(FMACValue, true);
    FMACValue = std::move(v);
}

void TVrBuiltInMACKey::ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName*) {
    SetValue(CloneArray(Buffer, Size));
}

// Call with Size 0 or a null buffer to learn the length, then again with room for it. For a
// 20-byte key and Size 64, Size comes back as 20; when the buffer is too small, Size is left
// unchanged.
void TVrBuiltInMACKey::ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName*) {
    const int32_t len = static_cast<int32_t>(FMACValue.size());
    if (Size == 0 || Buffer == nullptr) {
        Size = len;
        return;
    }
    if (Size < len) {
        throw EVrBuiltInCryptoProviderError(ERROR_CP_BUFFER_TOO_SMALL, String(SBufferTooSmall));
    }
    if (len > 0) {
        std::memcpy(Buffer, FMACValue.data(), static_cast<std::size_t>(len));
    }
    Size = len;
}

// The copy has its own buffers, so an HMAC that shortens one key's value does not touch the other.
// The caller owns the returned object.
TVrCustomCryptoKey* TVrBuiltInMACKey::Clone(TVrRelativeDistinguishedName*) {
    if (dynamic_cast<TVrBuiltInCryptoProvider*>(CryptoProvider()) == nullptr) {
        throw EVrBuiltInCryptoProviderError(ERROR_CP_UNSUPPORTED_PROVIDER, String(SUnsupportedCryptoProvider));
    }
    auto* k = new TVrBuiltInMACKey(CryptoProvider());
    k->FMACValue = CloneArray(FMACValue);
    k->FNonce = CloneArray(FNonce);
    return k;
}

// A null Source compares as unequal instead of raising, and the public-only flag is ignored.
bool TVrBuiltInMACKey::Equals(TVrCustomCryptoKey* Source, bool, TVrRelativeDistinguishedName*) {
    if (Source == nullptr || Source->GetAlgorithm() != GetAlgorithm()) {
        return false;
    }
    return CompareContent(Source->GetValue(), FMACValue) && CompareContent(Source->GetIV(), FNonce);
}

}  // namespace vr
