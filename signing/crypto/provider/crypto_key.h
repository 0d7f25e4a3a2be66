// The objects a crypto provider hands out: keys, running operations (contexts) and key storages.
// They are created and released through their provider, never freed directly.
#pragma once

#include <cstdint>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/progress.h"

namespace vr {

// Declares the abstract interfaces through which callers work with keys, running operations and
// storages without knowing the implementing class. Each object keeps a plain pointer to its
// provider, and a key also holds a copy of that provider's unique ID so that ownership can be
// tested by content. A context is what a provider's Init step returns; the Update and Final steps
// take it, and the provider releases it at the end.
class TVrCustomCryptoProvider;
class TVrCustomCryptoKeyStorage;
class TVrRelativeDistinguishedName;

// A concrete key has to implement nearly the whole interface. Just the object property pair and
// Equals have a default body, and those defaults throw, so a caller must expect an exception from
// a key class that does not override them.
class TVrCustomCryptoKey : public TObject {
public:
    explicit TVrCustomCryptoKey(TVrCustomCryptoProvider* CryptoProvider);
    ~TVrCustomCryptoKey() override = default;

    virtual bool GetIsPublic() = 0;
    virtual bool GetIsSecret() = 0;
    virtual bool GetIsExportable() = 0;
    virtual bool GetIsPersistent() = 0;
    virtual bool GetIsValid() = 0;
    virtual int32_t GetBits() = 0;
    virtual int32_t GetAlgorithm() = 0;
    virtual TVrCustomCryptoKeyStorage* GetKeyStorage() = 0;
    virtual int32_t GetMode() = 0;
    virtual void SetMode(int32_t Value) = 0;
    virtual ByteArray GetIV() = 0;
    virtual void SetIV(const ByteArray& Value) = 0;
    virtual ByteArray GetValue() = 0;
    virtual void SetValue(const ByteArray& Value) = 0;

    virtual void Reset() = 0;
    virtual void Generate(int32_t Bits, TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc,
                          void* ProgressData) = 0;
    virtual void ImportPublic(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) = 0;
    virtual void ImportSecret(const void* Buffer, int32_t Size, TVrRelativeDistinguishedName* Params) = 0;
    // Size is a reference here, unlike in the imports, so an implementation can hand a length back
    // to the caller.
    virtual void ExportPublic(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) = 0;
    virtual void ExportSecret(void* Buffer, int32_t& Size, TVrRelativeDistinguishedName* Params) = 0;
    virtual TVrCustomCryptoKey* Clone(TVrRelativeDistinguishedName* Params) = 0;
    virtual TVrCustomCryptoKey* ClonePublic(TVrRelativeDistinguishedName* Params) = 0;
    virtual void ClearPublic() = 0;
    virtual void ClearSecret() = 0;
    virtual ByteArray GetKeyProp(const ByteArray& PropID, const ByteArray& Default) = 0;
    virtual void SetKeyProp(const ByteArray& PropID, const ByteArray& Value) = 0;
    // Raise 0x15805 "Invalid key property" unless a key class knows object properties.
    virtual TObject* GetKeyObjectProp(const ByteArray& PropID, TObject* Default);
    virtual void SetKeyObjectProp(const ByteArray& PropID, TObject* Value);
    virtual void ChangeAlgorithm(int32_t Algorithm) = 0;
    virtual void PrepareForEncryption(bool MultiUse) = 0;
    virtual void PrepareForSigning(bool MultiUse) = 0;
    virtual void CancelPreparation() = 0;
    virtual bool AsyncOperationFinished() = 0;
    // Raises 0x15803 "Unsupported operation" unless a key class compares its content.
    virtual bool Equals(TVrCustomCryptoKey* Key, bool PublicOnly, TVrRelativeDistinguishedName* Params);
    virtual void Persistentiate() = 0;

    // Properties.
    bool IsPublic() { return GetIsPublic(); }
    bool IsSecret() { return GetIsSecret(); }
    bool IsExportable() { return GetIsExportable(); }
    bool IsPersistent() { return GetIsPersistent(); }
    bool IsValid() { return GetIsValid(); }
    int32_t Bits() { return GetBits(); }
    int32_t Algorithm() { return GetAlgorithm(); }
    TVrCustomCryptoKeyStorage* KeyStorage() { return GetKeyStorage(); }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    // Returns a reference into the key, valid only while the key lives; copy the array to keep it
    // longer.
    const ByteArray& OwnerUniqueID() const { return FOwnerUniqueID; }

protected:
    // Filled by the constructor from the provider's ID, and empty if the provider was null.
    // OwnsObject relies on it, so a key whose ID is changed no longer counts as belonging to its
    // provider.
    ByteArray FOwnerUniqueID;
    // Borrowed, not owned: the destructor leaves the provider alone, so the provider has to
    // outlive any use of this pointer.
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
};

class TVrCustomCryptoContext : public TObject {
public:
    explicit TVrCustomCryptoContext(TVrCustomCryptoProvider* Provider) : FProvider(Provider) {}
    ~TVrCustomCryptoContext() override = default;

    virtual int32_t GetAlgorithm() = 0;
    virtual int32_t GetAlgorithmClass() = 0;
    virtual int32_t GetKeySize() = 0;
    virtual void SetKeySize(int32_t Value) = 0;
    virtual int32_t GetBlockSize() = 0;
    virtual void SetBlockSize(int32_t Value) = 0;
    virtual int32_t GetDigestSize() = 0;
    virtual void SetDigestSize(int32_t Value) = 0;
    virtual int32_t GetMode() = 0;
    virtual void SetMode(int32_t Value) = 0;
    virtual int32_t GetPadding() = 0;
    virtual void SetPadding(int32_t Value) = 0;
    virtual ByteArray GetContextProp(const ByteArray& PropID, const ByteArray& Default) = 0;
    virtual void SetContextProp(const ByteArray& PropID, const ByteArray& Value) = 0;
    virtual TVrCustomCryptoContext* Clone(TVrRelativeDistinguishedName* Params) = 0;
    // Answers the size query of the one-shot operations. When they get a null output buffer they
    // call this right after Init, before any data is processed, and return the result as the
    // output size.
    virtual int64_t EstimateOutputSize(int64_t InSize) = 0;

    TVrCustomCryptoProvider* CryptoProvider() const { return FProvider; }

protected:
    // Borrowed like the provider pointer of a key; destroying the context does not touch the
    // provider.
    TVrCustomCryptoProvider* FProvider = nullptr;
};

// Declared interface only: no provider of this system keeps key storages.
class TVrCustomCryptoKeyStorage : public TObject {
public:
    explicit TVrCustomCryptoKeyStorage(TVrCustomCryptoProvider* CryptoProvider) : FCryptoProvider(CryptoProvider) {}

    virtual bool GetIsPersistent() = 0;
    virtual int32_t GetCount() = 0;
    virtual int32_t AddKey(TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params) = 0;
    // A literal 0 as first argument selects this overload, because an integer match beats the
    // conversion to a null pointer.
    virtual void RemoveKey(int32_t Index, TVrRelativeDistinguishedName* Params) = 0;
    virtual void RemoveKey(TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params) = 0;
    virtual void Clear() = 0;
    virtual TVrCustomCryptoKeyStorage* Clone(TVrRelativeDistinguishedName* Params) = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual ByteArray GetStorageProp(const ByteArray& PropID, const ByteArray& Default) = 0;
    virtual void SetStorageProp(const ByteArray& PropID, const ByteArray& Value) = 0;

    // Non-virtual front for the protected GetKey. The index is passed on unchecked, so range
    // handling is up to the storage class.
    TVrCustomCryptoKey* Keys(int32_t Index) { return GetKey(Index); }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }

protected:
    virtual TVrCustomCryptoKey* GetKey(int32_t Index) = 0;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
};

}  // namespace vr
