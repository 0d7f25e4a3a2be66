// The key the built-in provider makes for every MAC identifier: a byte string with an optional nonce
// (served as the key's IV). HMAC workers borrow it; an over-long key is shortened in place once.
#pragma once

#include <cstdint>

#include "signing/crypto/builtin/builtin_key.h"

namespace vr {

class TVrBuiltInMACKey : public TVrBuiltInCryptoKey {
public:
    explicit TVrBuiltInMACKey(TVrCustomCryptoProvider* CryptoProvider);
    ~TVrBuiltInMACKey() override;

    bool GetIsPublic() override { return true; }
    bool GetIsSecret() override { return false; }
    bool GetIsExportable() override { return true; }
    bool GetIsPersistent() override { return false; }
    bool GetIsValid() override { return true; }
    int32_t GetBits() override { return static_cast<int32_t>(8 * FMACValue.size()); }
    int32_t GetAlgorithm() override { return 0; }
    TVrCustomCryptoKeyStorage* GetKeyStorage() override { return nullptr; }
    int32_t GetMode() override { return 0; }
    void SetMode(int32_t) override {}
    ByteArray GetIV() override { return FNonce; }
    void SetIV(const ByteArray& Value) override { FNonce = CloneArray(Value); }
    ByteArray GetValue() override { return FMACValue; }
    void SetValue(const ByteArray& Value) override;

    // Empties the value; the nonce stays.
    void Reset() override;
    // ((Bits - 1) div 8) + 1 random bytes from the process-wide generator.
    void Generate(int32_t Bits, TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc,
                  void* ProgressData) override;
    void ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) override;
    void ImportSecret(const void*, int32_t, TVrRelativeDistinguishedName*) override {}
    // Size query with a null buffer or Size 0; a smaller Size raises 0x15810 "Buffer too small".
    void ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) override;
    void ExportSecret(void*, int32_t& Size, TVrRelativeDistinguishedName*) override { Size = 0; }
    // Only for keys of a built-in provider, else 0x15814 "Unsupported crypto provider". The provider does
    // not list the clone; its CloneKey does.
    TVrCustomCryptoKey* Clone(TVrRelativeDistinguishedName* Params) override;
    TVrCustomCryptoKey* ClonePublic(TVrRelativeDistinguishedName* Params) override { return Clone(Params); }
    void ClearPublic() override { Reset(); }
    void ClearSecret() override {}
    ByteArray GetKeyProp(const ByteArray&, const ByteArray& Default) override { return Default; }
    void SetKeyProp(const ByteArray&, const ByteArray&) override {}
    void ChangeAlgorithm(int32_t) override {}
    // Same algorithm (0), same value, same nonce.
    bool Equals(TVrCustomCryptoKey* Source, bool PublicOnly, TVrRelativeDistinguishedName* Params) override;

private:
    ByteArray FMACValue;
    ByteArray FNonce;
};

}  // namespace vr
