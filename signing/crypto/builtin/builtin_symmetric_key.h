// The built-in provider's key for every symmetric cipher: key bytes, IV, mode number and algorithm,
// with a self-checking export blob (algorithm, key, IV, SHA-256 of what precedes it).
#pragma once

#include <cstdint>

#include "signing/crypto/builtin/builtin_key.h"

namespace vr {

class TVrBuiltInSymmetricCryptoKey : public TVrBuiltInCryptoKey {
public:
    explicit TVrBuiltInSymmetricCryptoKey(TVrCustomCryptoProvider* CryptoProvider);
    // The algorithm from the OID and, when the DER parameters carry one, the IV.
    TVrBuiltInSymmetricCryptoKey(TVrCustomCryptoProvider* CryptoProvider, const ByteArray& AlgOID,
                                 const ByteArray& AlgParams);

    bool GetIsPublic() override { return true; }
    bool GetIsSecret() override { return true; }
    bool GetIsExportable() override { return true; }
    bool GetIsPersistent() override { return false; }
    bool GetIsValid() override { return true; }
    int32_t GetBits() override { return static_cast<int32_t>(FValue.size()) * 8; }
    int32_t GetAlgorithm() override { return FAlgorithm; }
    TVrCustomCryptoKeyStorage* GetKeyStorage() override { return nullptr; }

    void Reset() override;
    void Generate(int32_t Bits, TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc,
                  void* ProgressData) override;
    virtual void GenerateIV(int32_t Bits);
    void ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) override;
    void ImportSecret(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) override;
    void ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) override;
    void ExportSecret(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) override;
    TVrCustomCryptoKey* Clone(TVrRelativeDistinguishedName* Params) override;
    TVrCustomCryptoKey* ClonePublic(TVrRelativeDistinguishedName* Params) override { return Clone(Params); }
    void ClearPublic() override {}
    void ClearSecret() override {}
    ByteArray GetKeyProp(const ByteArray& PropID, const ByteArray& Default) override;
    void SetKeyProp(const ByteArray&, const ByteArray&) override {}
    void ChangeAlgorithm(int32_t Algorithm) override { FAlgorithm = Algorithm; }
    bool Equals(TVrCustomCryptoKey* Source, bool PublicOnly, TVrRelativeDistinguishedName* Params) override;

private:
    int32_t FAlgorithm = 0;
};

}  // namespace vr
