// The base of every key the built-in provider makes, and the built-in provider's error class.
#pragma once

#include <cstdint>

#include "signing/crypto/provider/crypto_key.h"

namespace vr {

// Errors of the built-in provider, its keys, contexts and workers.
class EVrBuiltInCryptoProviderError : public EVrCryptoProviderError {
public:
    using EVrCryptoProviderError::EVrCryptoProviderError;
};

class TVrBuiltInCryptoKey : public TVrCustomCryptoKey {
public:
    explicit TVrBuiltInCryptoKey(TVrCustomCryptoProvider* CryptoProvider) : TVrCustomCryptoKey(CryptoProvider) {}
    ~TVrBuiltInCryptoKey() override;

    int32_t GetMode() override { return FMode; }
    void SetMode(int32_t Value) override { FMode = Value; }
    ByteArray GetIV() override { return FIV; }
    void SetIV(const ByteArray& Value) override { FIV = CloneArray(Value); }
    ByteArray GetValue() override { return FValue; }
    void SetValue(const ByteArray& Value) override { FValue = CloneArray(Value); }

    void Reset() override {}
    // Raises 0x15819 "The algorithm cannot be changed".
    void ChangeAlgorithm(int32_t Algorithm) override;
    // Raise 0x15803 "Unsupported operation".
    void PrepareForEncryption(bool MultiUse) override;
    void PrepareForSigning(bool MultiUse) override;
    void CancelPreparation() override {}
    bool AsyncOperationFinished() override { return false; }
    // Raises 0x15804 "Method not implemented" unless the key class compares its content.
    bool Equals(TVrCustomCryptoKey* Source, bool PublicOnly, TVrRelativeDistinguishedName* Params) override;
    void Persistentiate() override {}

protected:
    int32_t FMode = 0;
    ByteArray FIV;
    ByteArray FValue;
};

}  // namespace vr
