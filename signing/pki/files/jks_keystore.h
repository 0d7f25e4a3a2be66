// A JKS key store in its published layout: FEEDFEED, version 2, entries (private keys with their
// certificate chain, trusted certificates), then the store digest, checked on load. Private keys are
// PKCS#8 PrivateKeyInfo protected by the store's SHA-1 key-stream scheme with its integrity check.
#pragma once

#include <cstdint>
#include <vector>

#include "signing/foundation/core/bytes.h"

namespace vr {

class TVrJKSKeyStore {
public:
    struct Entry {
        bool IsKey = false;
        String Alias;
        int64_t Timestamp = 0;         // milliseconds since 1970
        ByteArray ProtectedKey;        // EncryptedPrivateKeyInfo DER (key entries)
        std::vector<ByteArray> Chain;  // certificate DER: the chain of a key entry, the certificate of a trusted one
    };

    // 0 on success; 1 not a key store or malformed, 2 the store digest does not fit the password.
    int32_t LoadFromBuffer(const uint8_t* Buffer, int32_t Size, const String& Password);
    int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
    const Entry& Entries(int32_t Index) const { return FEntries.at(static_cast<size_t>(Index)); }
    // The PrivateKeyInfo DER of a key entry; False for a wrong password or a damaged key.
    bool ExtractPrivateKey(int32_t Index, const String& Password, ByteArray& PrivateKeyInfo) const;

    // Both answer the new entry count.
    int32_t AddKeyEntry(const ByteArray& PrivateKeyInfo, const String& Password, const std::vector<ByteArray>& Chain);
    int32_t AddTrustedCertificate(const ByteArray& Certificate);
    void SetAlias(int32_t Index, const String& Alias) { FEntries.at(static_cast<size_t>(Index)).Alias = Alias; }
    int32_t SaveSize() const;
    // 0 on success, 1 when Size is below SaveSize.
    int32_t SaveToBuffer(uint8_t* Buffer, int32_t& Size, const String& Password) const;

private:
    ByteArray Image(const String& Password) const;
    std::vector<Entry> FEntries;
};

}  // namespace vr
