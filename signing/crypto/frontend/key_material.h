// Bases of the front ends: the key material that wraps one provider key, and the operation object.
#pragma once

#include <cstdint>

#include "signing/crypto/provider/crypto_key.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"

namespace vr {

class TStream;

class TVrKeyMaterial : public TObject {
public:
    TVrKeyMaterial() = default;
    ~TVrKeyMaterial() override = default;
    TVrKeyMaterial(const TVrKeyMaterial&) = delete;
    TVrKeyMaterial& operator=(const TVrKeyMaterial&) = delete;

    virtual bool GetValid() { return false; }
    virtual int32_t GetBits() { return 0; }
    virtual bool GetExportable() { return false; }
    virtual int32_t GetAlgorithm();
    virtual void Generate(int32_t /*Bits*/) {}
    virtual void Save(TStream& /*Stream*/) {}
    virtual void Load(TStream& /*Stream*/, int32_t /*Count*/) {}
    // Raise "Not implemented" unless a key material class supplies them.
    virtual void Assign(TVrKeyMaterial* Source);
    virtual bool Equals(TVrKeyMaterial* Source, bool PublicOnly);
    virtual TVrKeyMaterial* Clone();
    virtual void AssignCryptoKey(TVrCustomCryptoKey* Key);
    virtual void Persistentiate();

    bool Valid() { return GetValid(); }
    int32_t Bits() { return GetBits(); }
    bool Exportable() { return GetExportable(); }
    int32_t Algorithm() { return GetAlgorithm(); }
    TVrCustomCryptoKey* ProviderKey() const { return FKey; }

    // The key identifier ("p11-id", else "win32-containername") and subject ("p11-subject").
    ByteArray GetKeyID() const;
    void SetKeyID(const ByteArray& Value);
    ByteArray GetKeySubject() const;
    void SetKeySubject(const ByteArray& Value);

protected:
    // The provider key; subclasses that fill it release it through its own provider.
    TVrCustomCryptoKey* FKey = nullptr;
};

// Common ancestor of the operation objects.
class TVrCustomCrypto : public TObject {};

}  // namespace vr
