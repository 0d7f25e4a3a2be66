// The symmetric front end: key material (a provider key holding key bytes and IV), the cipher object
// that runs an operation as a provider context (Initialize, Update..., Finalize, one-shot, streams,
// authenticated forms), the per-algorithm subclasses, the factory, AES key wrap (RFC 3394) and
// password-derived keys (PBKDF2).
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/frontend/key_material.h"
#include "signing/crypto/provider/crypto_provider.h"
#include "signing/crypto/provider/provider_manager.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/progress.h"

namespace vr {

// Declares the objects a caller combines to encrypt data: key material, a cipher object, and a
// factory that creates cipher objects. The cipher object borrows the key material and finds a
// provider through its own settings, its manager or the key, then opens a context there for each
// operation. Subclasses mostly add constructors for one algorithm family, and the RC4 one also
// feeds an extra setting into the start of an operation. Providers, managers and key material are
// held as raw pointers, so they must outlive the cipher objects that use them.
class TStream;

namespace SgSymmetricCrypto {
// Errors of the symmetric front end (code 0); the cipher workers have their own class of this name.
class EVrSymmetricCryptoError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
}  // namespace SgSymmetricCrypto

// The front end's numbering (GCM before CCM, unlike the worker's); translated, never cast.
enum class TSgSymmetricCryptoMode : int32_t {
    // Passes the choice of mode to the provider, except in the mode-only constructors, which store
    // cmCBC in its place.
    cmDefault = 0,
    cmECB = 1,
    cmCBC = 2,
    cmCTR = 3,
    cmCFB8 = 4,
    // From here on the modes are authenticated ones. StartContext sends a nonce and tag size for
    // these three, and for cmCCM the two data lengths as well.
    cmGCM = 5,
    cmCCM = 6,
    cmAEADChaCha20Poly1305 = 7,
};
// The numbers match the provider's and pass through unchanged after a range check, so renumbering
// these would select the wrong padding.
enum class TSgSymmetricCipherPadding : int32_t { cpNone = 0, cpPKCS5 = 1, cpANSIX923 = 2 };

int32_t ConvertSymmetricCryptoMode(TSgSymmetricCryptoMode Mode);
TSgSymmetricCryptoMode ConvertSymmetricCryptoMode(int32_t Mode);
int32_t ConvertSymmetricCipherPadding(TSgSymmetricCipherPadding Padding);
TSgSymmetricCipherPadding ConvertSymmetricCipherPaddingBack(int32_t Padding);

// Wraps a provider key, FKey, and keeps no second copy of the key bytes or IV. The inline
// accessors dereference FKey without a test, so it must be set for as long as the object is in
// use.
class TVrSymmetricKeyMaterial : public TVrKeyMaterial {
public:
    explicit TVrSymmetricKeyMaterial(TVrCustomCryptoProvider* Prov = nullptr);
    TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov);
    TVrSymmetricKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    TVrSymmetricKeyMaterial(TVrCustomCryptoKey* Key, TVrCustomCryptoProviderManager* Manager,
                            TVrCustomCryptoProvider* Prov);
    TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProvider* Prov);
    TVrSymmetricKeyMaterial(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov);
    ~TVrSymmetricKeyMaterial() override;

    // Answers true without looking at the key, so it does not tell whether key bytes have been set
    // or have a fitting length.
    bool GetValid() override { return true; }
    int32_t GetBits() override { return FKey->GetBits(); }
    int32_t GetAlgorithm() override { return FKey->GetAlgorithm(); }
    void Generate(int32_t Bits) override;
    virtual void GenerateIV(int32_t Bits);
    void Save(TStream& Stream) override;
    void Load(TStream& Stream, int32_t Count) override;
    virtual void Load(const void* Buffer, int32_t Size);
    virtual void Save(void* Buffer, int32_t& Size);
    void Persistentiate() override;

    // PBKDF2 with HMAC-SHA1 over the UTF-8 password; 2048 iterations unless given.
    void DeriveKey(int32_t Bits, const String& Password);
    void DeriveKey(int32_t Bits, const String& Password, const String& Salt);
    void DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt);
    // The result depends on the password, salt, iteration count and length together, so all four
    // must be kept the same to get the key back. HMAC-SHA1 yields 20 bytes per block, so a 256-bit
    // key (32 bytes) takes two blocks, each running the full iteration count.
    void DeriveKey(int32_t Bits, const String& Password, const ByteArray& Salt, int32_t Iterations);

    ByteArray GetKey() const { return FKey->GetValue(); }
    // The key receives its own copy, so the caller can overwrite or clear its array afterwards
    // without changing the key.
    void SetKey(const ByteArray& Value) { FKey->SetValue(CloneArray(Value)); }
    ByteArray GetIV() const { return FKey->GetIV(); }
    // Copied for the same reason as the key bytes.
    void SetIV(const ByteArray& Value) { FKey->SetIV(CloneArray(Value)); }
    void SetAlgorithm(int32_t Value) { FKey->ChangeAlgorithm(Value); }
    // The cipher object reads this when no provider was set on it directly. Null makes it fall
    // back to a default provider.
    TVrCustomCryptoProvider* CryptoProvider() const { return FProvider; }

private:
    void CreateOn(TVrCustomCryptoProvider* Prov, TVrCustomCryptoProviderManager* Manager, int32_t Algorithm);

    TVrCustomCryptoProvider* FProvider = nullptr;
};

// Runs one operation at a time through a single context. The same object can be used for several
// messages, since each Initialize call drops the old context and builds a new one from the stored
// settings.
class TVrSymmetricCrypto : public TVrCustomCrypto {
public:
    // Forms 1-8: algorithm identifier, object identifier or mode alone; with or without a manager;
    // with a MAC algorithm for authenticated ciphers.
    TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                       TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                       TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                       TVrCustomCryptoProvider* CryptoProvider);
    // MacAlgID is handed to the provider when an operation starts. The type of the second argument
    // tells this form apart from the one with a manager.
    TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                       TVrCustomCryptoProvider* CryptoProvider);
    TVrSymmetricCrypto(int32_t AlgID, int32_t MacAlgID, TSgSymmetricCryptoMode Mode,
                       TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* CryptoProvider);
    ~TVrSymmetricCrypto() override;
    // Copying is ruled out because both objects would hold the same context pointer and release it
    // twice.
    TVrSymmetricCrypto(const TVrSymmetricCrypto&) = delete;
    TVrSymmetricCrypto& operator=(const TVrSymmetricCrypto&) = delete;

    // Stores the pointer without taking ownership. Set it before Initialize: it supplies the key
    // and can also change which provider is chosen, and an open context does not notice the
    // change.
    virtual void SetKeyMaterial(TVrSymmetricKeyMaterial* Value) { FKeyMaterial = Value; }
    virtual bool GetNetIsStreamCipher();
    // Virtual, but a call made from the base constructor runs the base version, so a subclass
    // override has no say in the support check.
    virtual TVrCustomCryptoProvider* GetSuitableCryptoProvider();

    virtual void InitializeEncryption();
    virtual void InitializeDecryption();
    // OutSize is the available room on entry and the bytes produced on return. The result may be 0
    // while a partial block is held back, so callers must add up the returned sizes instead of
    // assuming they equal InSize.
    void EncryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void DecryptUpdate(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    virtual void FinalizeEncryption(void* OutBuffer, int32_t& OutSize);
    // Raises when the provider reports failure, so plain text from earlier updates should not be
    // relied on until this has returned.
    virtual void FinalizeDecryption(void* OutBuffer, int32_t& OutSize);

    // OutSize 0 asks for the size; a smaller non-zero OutSize raises "Output buffer too small".
    void Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize);
    void Encrypt(TStream& InStream, TStream& OutStream);
    // InCount limits how much is read from the current position; 0 means everything that is left.
    void Decrypt(TStream& InStream, TStream& OutStream, int64_t InCount);
    // A failed authentication raises (it is never reported as output).
    virtual void EncryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer, int32_t InSize,
                             void* OutBuffer, int32_t& OutSize);
    // InBuffer holds the encrypted data together with the tag, and InSize counts both. The
    // associated data must be byte for byte what was given when encrypting.
    virtual void DecryptAEAD(const void* AssociatedData, int32_t ADataSize, const void* InBuffer, int32_t InSize,
                             void* OutBuffer, int32_t& OutSize);
    // Used for size queries and buffer checks in the plain one-shot forms. The authenticated forms
    // do not use it; they add or subtract the tag size themselves.
    int32_t EstimatedOutputSize(int32_t InSize, bool Encrypt);

    static bool IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider);
    static bool IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProvider* CryptoProvider);
    static bool IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);
    static bool IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProviderManager* Manager,
                                     TVrCustomCryptoProvider* CryptoProvider);
    static void GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                             TVrCustomCryptoProvider* CryptoProvider);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                             TVrCustomCryptoProvider* CryptoProvider);
    static void GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider);
    static void GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider);
    static ByteArray Encrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV, TSgSymmetricCryptoMode Mode,
                             const void* Buffer, int32_t Size);
    static ByteArray Decrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV, TSgSymmetricCryptoMode Mode,
                             const void* Buffer, int32_t Size);

    // Properties.
    int32_t AlgID() const { return FAlgID; }
    const ByteArray& AlgOID() const { return FAlgOID; }
    int32_t MACAlgorithm() const { return FMACAlgorithm; }
    TVrSymmetricKeyMaterial* KeyMaterial() const { return FKeyMaterial; }
    // This getter and those that follow, up to AssociatedData, prefer the open context to the
    // stored field. A context outlives Finalize, so they go on describing the last operation until
    // the next one starts.
    TSgSymmetricCryptoMode Mode();
    int32_t BlockSize();
    int32_t KeySize();
    TSgSymmetricCipherPadding Padding();
    // Changes the open context if there is one, otherwise the stored setting, but not both.
    void SetPadding(TSgSymmetricCipherPadding Value);
    bool CTRLittleEndian();
    void SetCTRLittleEndian(bool Value);
    ByteArray Nonce();
    void SetNonce(const ByteArray& Value);
    int32_t TagSize();
    // Changes the stored setting and any open context. The authenticated forms use the stored one
    // for their size arithmetic.
    void SetTagSize(int32_t Value);
    int32_t AssociatedDataSize();
    void SetAssociatedDataSize(int32_t Value);
    int32_t PayloadSize();
    void SetPayloadSize(int32_t Value);
    bool AssociatedData();
    void SetAssociatedData(bool Value);
    bool IsStreamCipher() { return GetNetIsStreamCipher(); }
    TVrCustomCryptoProvider* CryptoProvider() const { return FCryptoProvider; }
    // Takes effect at the next provider call, even in the middle of an operation, so change it
    // only between operations.
    void SetCryptoProvider(TVrCustomCryptoProvider* Value) { FCryptoProvider = Value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    // Called during the loops with total and current byte counts. Setting the cancel flag raises
    // "Interrupted by user" from the method that is running.
    TSgProgressEvent OnProgress;

protected:
    // Settings made by every constructor (RC4 adds its skip count).
    virtual void Init();
    void DoProgress(int64_t Total, int64_t Current);
    // Mode-only forms: the stored mode before a subclass fixes the algorithm.
    void SetModeOnlyDefaults(TSgSymmetricCryptoMode Mode);
    // A count of 0 means that no skip property is sent to the provider at all.
    virtual int32_t SkipKeystreamCount() const { return 0; }

    // Borrowed; the destructor does not delete it.
    TVrSymmetricKeyMaterial* FKeyMaterial = nullptr;
    TVrCustomCryptoProvider* FCryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    int32_t FAlgID = 0x7FFF;
    // Non-empty means the algorithm is named by object identifier, and FAlgID is then ignored in
    // provider calls.
    ByteArray FAlgOID;
    int32_t FMACAlgorithm = 0x7FFF;
    TSgSymmetricCryptoMode FMode = TSgSymmetricCryptoMode::cmDefault;
    // Owned by this object and released through the provider that created it. Null means no
    // operation has been started, or the last start failed.
    TVrCustomCryptoContext* FContext = nullptr;
    TSgSymmetricCipherPadding FPadding = TSgSymmetricCipherPadding::cpPKCS5;
    bool FCTRLittleEndian = false;
    // Kept across operations, so it must be replaced before another message is encrypted with the
    // same key.
    ByteArray FNonce;
    // Counted in bytes, since the authenticated forms add it to or subtract it from buffer sizes.
    int32_t FTagSize = 0;
    // Used for CCM alone, like FPayloadSize. EncryptAEAD and DecryptAEAD fill both in; a caller
    // driving Update calls by hand must set them before Initialize.
    int32_t FAssociatedDataSize = 0;
    int32_t FPayloadSize = 0;

private:
    void CheckSupportInt();
    void CheckSupportOID();
    void StartContext(bool Encrypting);
    void ReleaseContext();
};

class TVrAESSymmetricCrypto : public TVrSymmetricCrypto {
public:
    using TVrSymmetricCrypto::TVrSymmetricCrypto;
    // The mode-only forms are declared again because a constructor with the same parameters
    // replaces the inherited one. The other inherited forms still take whatever identifier the
    // provider supports.
    TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);

    // RFC 3394 key wrap (section 2.2, index-based) with AES in ECB.
    static ByteArray GetDefaultKeyWrapIV();
    // Works on 8-byte units and returns one unit more than it is given: by the RFC, a 16-byte key
    // wraps to 24 bytes. The extra unit carries the integrity value seeded by IV.
    static ByteArray KeyWrapEncrypt(int32_t Algorithm, const ByteArray& WrappedKey, const ByteArray& KeyEncryptionKey,
                                    const ByteArray& IV, TVrCustomCryptoProviderManager* Manager);
    // Needs the same IV as the wrapping call, because the RFC detects a wrong key or altered data
    // by comparing the recovered value with it.
    static ByteArray KeyWrapDecrypt(int32_t Algorithm, const ByteArray& EncryptedWrappedKey,
                                    const ByteArray& KeyEncryptionKey, const ByteArray& IV,
                                    TVrCustomCryptoProviderManager* Manager);
};

class TVrRC2SymmetricCrypto : public TVrSymmetricCrypto {
public:
    using TVrSymmetricCrypto::TVrSymmetricCrypto;
    TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);
};

class TVr3DESSymmetricCrypto : public TVrSymmetricCrypto {
public:
    using TVrSymmetricCrypto::TVrSymmetricCrypto;
    TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                           TVrCustomCryptoProvider* CryptoProvider);
};

// Lists its constructors instead of inheriting them, so the forms with a MAC algorithm are not
// available here.
class TVrRC4SymmetricCrypto : public TVrSymmetricCrypto {
public:
    TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                          TVrCustomCryptoProvider* CryptoProvider);
    TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider);
    TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);
    TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);
    TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                          TVrCustomCryptoProvider* CryptoProvider);

    int32_t SkipKeystreamBytes() const { return FSkipKeystreamBytes; }
    // Read when an operation starts, so a change made during one has no effect until the next
    // Initialize. Both sides must use the same count, or the keystreams will not line up.
    void SetSkipKeystreamBytes(int32_t Value) { FSkipKeystreamBytes = Value; }

protected:
    int32_t SkipKeystreamCount() const override { return FSkipKeystreamBytes; }

private:
    // Initialized after the base constructor has finished, so nothing the base does during
    // construction can set it.
    int32_t FSkipKeystreamBytes = 0;
};

class TVrSymmetricCryptoFactory : public TObject {
public:
    TVrSymmetricCryptoFactory() = default;

    // Null when the provider does not support the algorithm; the caller owns the object.
    std::unique_ptr<TVrSymmetricCrypto> CreateInstance(int32_t Alg, TSgSymmetricCryptoMode Mode);
    std::unique_ptr<TVrSymmetricCrypto> CreateInstance(int32_t Alg, int32_t Mac, TSgSymmetricCryptoMode Mode);
    std::unique_ptr<TVrSymmetricCrypto> CreateInstance(const ByteArray& OID, TSgSymmetricCryptoMode Mode);
    bool IsAlgorithmSupported(const ByteArray& OID);
    bool IsAlgorithmSupported(int32_t Alg);
    bool GetDefaultKeyAndBlockLengths(int32_t Alg, int32_t& KeyLen, int32_t& BlockLen);
    bool GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen);

    // Plain pointers that the factory does not delete; they must stay valid while it is in use.
    TVrCustomCryptoProvider* CryptoProvider = nullptr;
    TVrCustomCryptoProviderManager* CryptoProviderManager = nullptr;
};

}  // namespace vr
