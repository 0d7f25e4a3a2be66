// The base of every asymmetric key material: one provider key, its public and secret parts, the
// load/save/XML hooks that an algorithm subclass implements, background generation and the PKCS#11
// handles kept as key properties.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "signing/crypto/frontend/key_material.h"
#include "signing/crypto/publickey/public_key_worker.h"
#include "signing/crypto/provider/crypto_provider.h"
#include "signing/crypto/provider/provider_manager.h"
#include "signing/foundation/core/errors.h"

namespace vr {

class TStream;
class TVrAlgorithmIdentifier;

// Errors of the public-key front end (code 0).
class EVrPublicKeyCryptoError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

enum class TSgKeyStoreFormat : int32_t { ksfRaw = 0, ksfPKCS8 = 1 };

// Completion of a background operation; runs on the worker thread.
using TSgAsyncOperationFinishedEvent = std::function<void(TObject* Sender, bool Success)>;

// Subclasses that override one overload of LoadPublic/LoadSecret/SavePublic/SaveSecret bring the
// others back into scope with `using TVrPublicKeyMaterial::LoadPublic;` (and so on).
class TVrPublicKeyMaterial : public TVrKeyMaterial {
public:
    // No provider: the default provider of the default provider manager (or of Manager).
    explicit TVrPublicKeyMaterial(TVrCustomCryptoProvider* Prov = nullptr);
    TVrPublicKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    // Returns the key to its provider; a running generation is stopped and waited for first. A subclass
    // whose InternalGenerate uses its own fields calls CancelAsyncOperation in its own destructor.
    ~TVrPublicKeyMaterial() override;

    bool GetValid() override { return false; }
    bool GetExportable() override;
    void Generate(int32_t Bits) override;
    void Save(TStream& Stream) override;
    // The secret form first; on a recoverable failure the stream is rewound and the public form tried.
    void Load(TStream& Stream, int32_t Count) override;
    bool Equals(TVrKeyMaterial* Source, bool PublicOnly) override;
    TVrKeyMaterial* Clone() override;
    // Takes a clone of Key made by Key's own provider; Key stays the caller's.
    void AssignCryptoKey(TVrCustomCryptoKey* Key) override;

    virtual void InternalGenerate(int32_t Bits);
    virtual bool GetAsyncOperationFinished();
    virtual void LoadPublic(const void* Buffer, int32_t Size);
    virtual void LoadSecret(const void* Buffer, int32_t Size);
    // A nil Buffer or a too small Size stores the needed size in Size.
    virtual void SavePublic(void* Buffer, int32_t& Size);
    virtual void SaveSecret(void* Buffer, int32_t& Size);
    virtual void LoadParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier);
    virtual void SaveParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier);
    virtual void SavePublic(TStream& Stream);
    virtual void SaveSecret(TStream& Stream);
    virtual void LoadFromXML(const String& Str);
    virtual String SaveToXML(bool IncludePrivateKey);
    virtual void ClearSecret() {}
    virtual void ClearPublic() {}
    virtual void PrepareForEncryption(bool MultiUse);
    virtual void PrepareForSigning(bool MultiUse);

    static int32_t GetMaxPublicKeySize(TVrCustomCryptoProvider* Prov);
    // Count 0: from the current position to the end.
    void LoadPublic(TStream& Stream, int32_t Count);
    void LoadSecret(TStream& Stream, int32_t Count);
    void Clear();

    // Background generation: one worker thread per request.
    void BeginGenerate(int32_t Bits);
    void EndGenerate();
    void CancelAsyncOperation();

    bool GetIsPublicKey();
    bool GetIsSecretKey();
    uint32_t GetKeyHandle();
    void SetKeyHandle(uint32_t Value);
    uint32_t GetPublicKeyHandle();
    void SetPublicKeyHandle(uint32_t Value);
    uint32_t GetSessionHandle();
    void SetSessionHandle(uint32_t Value);
    void SetOnAsyncOperationFinished(const TSgAsyncOperationFinishedEvent& Value);

    // Properties.
    bool PublicKey() { return GetIsPublicKey(); }
    bool SecretKey() { return GetIsSecretKey(); }
    uint32_t KeyHandle() { return GetKeyHandle(); }
    uint32_t PublicKeyHandle() { return GetPublicKeyHandle(); }
    uint32_t SessionHandle() { return GetSessionHandle(); }
    bool Busy() const { return FBusy.load(); }
    TSgKeyStoreFormat StoreFormat() const { return FStoreFormat; }
    void SetStoreFormat(TSgKeyStoreFormat Value) { FStoreFormat = Value; }
    bool AsyncOperationFinished() { return GetAsyncOperationFinished(); }
    const TSgAsyncOperationFinishedEvent& OnAsyncOperationFinished() const { return FOnAsyncOperationFinished; }
    // The message of the exception that ended the last background generation, else empty.
    const String& AsyncOperationError() const { return FAsyncOperationError; }
    TVrCustomCryptoProvider* CryptoProvider() const { return FProvider; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FProviderManager; }

protected:
    // PEM text (after leading blanks and line ends) rather than DER.
    static bool IsPEM(const void* Buffer, int32_t Size);
    // Runs on the worker thread when the generation has ended.
    void OnThreadTerminate(bool Success, const String& Error);
    // The running worker, else nil; InternalGenerate hands its ProgressHandler() to the key's generation.
    TVrPublicKeyWorkingThread* WorkingThread() const { return FWorkingThread.load(); }

    std::atomic<bool> FBusy{false};
    TVrCustomCryptoProvider* FProvider = nullptr;
    TVrCustomCryptoProviderManager* FProviderManager = nullptr;
    TSgKeyStoreFormat FStoreFormat = TSgKeyStoreFormat::ksfRaw;
    TVrAsyncFinishedFlag FAsyncOperationFinished;
    bool FAsyncOperationSucceeded = false;
    String FAsyncOperationError;
    TSgAsyncOperationFinishedEvent FOnAsyncOperationFinished;
    std::atomic<TVrPublicKeyWorkingThread*> FWorkingThread{nullptr};

private:
    // Kept (and joined) after the work ends, until the next request or destruction.
    std::unique_ptr<TVrPublicKeyWorkingThread> FThread;
};

}  // namespace vr
