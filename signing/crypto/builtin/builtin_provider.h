// The software provider: sorts algorithms into classes, answers the support questions, makes keys
// and contexts, and hands every Init/Update/Final step to the worker its context owns.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/crypto/builtin/builtin_key.h"
#include "signing/crypto/provider/crypto_provider.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/core/shared_resource.h"

namespace vr {

// Forward declarations are enough here because the class uses both types only behind pointers and
// a unique_ptr return type. A caller that receives the unique_ptr needs the full factory
// definition, since destroying the pointer deletes the object.
class TVrBuiltInSymmetricCryptoFactory;
class TVrBuiltInCryptoContext;

class TVrBuiltInCryptoProviderOptions : public TVrCustomCryptoProviderOptions {
public:
    // The qualified call pins this class's Init, which is also as far as virtual dispatch reaches
    // inside a constructor. It runs after the field initialisers below, so a value Init assigns
    // wins over the one written beside the field; change a default in both places.
    TVrBuiltInCryptoProviderOptions() { TVrBuiltInCryptoProviderOptions::Init(); }
    void Init() override;
    // The source comes in as the base type, so a plain member copy can't see the five flags below.
    // An override has to find out whether the source really carries them.
    void Assign(const TVrCustomCryptoProviderOptions& Options) override;

    bool UsePlatformKeyGeneration = false;
    bool RollbackToBuiltInKeyGeneration = true;
    bool UseTimingAttackProtection = true;
    bool AutoVerifyCreatedSignatures = true;
    bool AlignEncryptedDataToKeyLength = true;
};

// Property values the contexts exchange ("pkcs#1", "pkcs#5", "ansix923", "oaep", "pss").
extern const ByteArray BUILTIN_SCHEME_PKCS1;
// These constants are objects defined once elsewhere, not literals. A static initialiser in
// another source file shouldn't read them, since the order of initialisation between source files
// isn't fixed.
extern const ByteArray BUILTIN_PADDING_PKCS5;
extern const ByteArray BUILTIN_PADDING_ANSIX923;
extern const ByteArray BUILTIN_SCHEME_OAEP;
extern const ByteArray BUILTIN_SCHEME_PSS;

// An operation runs as Init, then Updates, then Final, and ends with ReleaseCryptoContext. The
// context pointer is the only link between these calls, so the steps of one operation must all get
// the same one, and its Update and Final must match the Init that made it. Keys and contexts
// travel as raw pointers and go back through the provider's own release methods.
class TVrBuiltInCryptoProvider : public TVrDiduvadeCryptoProvider {
public:
    TVrBuiltInCryptoProvider();
    // Marked explicit so that a bare options pointer never turns into a provider by implicit
    // conversion.
    explicit TVrBuiltInCryptoProvider(const TVrCustomCryptoProviderOptions* Options);
    // Members are destroyed after the destructor body, last declared first: FLock goes before
    // FRandomAccess, FRandom, FContexts and FKeys. Cleanup that needs a lock therefore has to
    // happen in the body. The two vectors hold raw pointers, so their own destruction frees no key
    // or context.
    ~TVrBuiltInCryptoProvider() override;

    // The cast is unchecked. It holds only while FOptions points to a
    // TVrBuiltInCryptoProviderOptions or a class derived from it, which CreateOptions has to
    // guarantee. The reference is into the provider's own object, so it must not outlive the
    // provider.
    TVrBuiltInCryptoProviderOptions& BuiltInOptions() {
        return static_cast<TVrBuiltInCryptoProviderOptions&>(*FOptions);
    }

    // A new factory with the default cipher classes registered; the caller frees it.
    virtual std::unique_ptr<TVrBuiltInSymmetricCryptoFactory> CreateSymmetricCryptoFactory();

    // While a constructor or destructor of this class runs, virtual calls to Init or Deinit stop
    // at this class. A subclass with its own setup or teardown has to call it from its own
    // constructor or destructor.
    void Init() override;
    void Deinit() override;
    void SetAsDefault() override;
    TVrCustomCryptoProvider* GetDefaultInstance() override;

    // Most questions and factory calls come in pairs, one naming the algorithm by number and one
    // by OID plus parameter bytes. A subclass that overrides just one of a pair hides the other by
    // name, unless it adds a using declaration.
    bool IsAlgorithmSupported(int32_t Algorithm, int32_t Mode) override;
    bool IsAlgorithmSupported(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode) override;
    bool IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                              TVrRelativeDistinguishedName* Params) override;
    bool IsOperationSupported(int32_t Operation, const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                              TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params) override;
    ByteArray GetAlgorithmProperty(int32_t Algorithm, int32_t Mode, const ByteArray& PropID) override;
    ByteArray GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                   const ByteArray& PropID) override;
    int32_t GetAlgorithmClass(int32_t Algorithm) override;
    int32_t GetAlgorithmClass(const ByteArray& AlgOID, const ByteArray& AlgParams) override;

    TVrCustomCryptoKey* CreateKey(int32_t Algorithm, int32_t Mode, TVrRelativeDistinguishedName* Params) override;
    // Unlike the numeric form, this one takes no Mode, so a caller who needs a particular mode
    // must use the other overload or express it through the OID and parameters.
    TVrCustomCryptoKey* CreateKey(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                  TVrRelativeDistinguishedName* Params) override;
    TVrCustomCryptoKey* CloneKey(TVrCustomCryptoKey* Key) override;
    // The pointer is taken by reference, so the caller's variable can be changed by the call.
    // Other copies of the same pointer are not touched and must not be used once the key is gone.
    // The same holds for DeleteKey, the two key storage methods and ReleaseCryptoContext.
    void ReleaseKey(TVrCustomCryptoKey*& Key) override;
    void DeleteKey(TVrCustomCryptoKey*& Key) override;
    // Two algorithm pairs meet here, one for the encrypted blob and one for the key that comes out
    // of it. All four arguments are ByteArray, so the compiler won't notice when the pairs are
    // swapped.
    TVrCustomCryptoKey* DecryptKey(const void* EncKey, int32_t EncKeySize, const ByteArray& EncKeyAlgOID,
                                   const ByteArray& EncKeyAlgParams, TVrCustomCryptoKey* Key,
                                   const ByteArray& KeyAlgOID, const ByteArray& KeyAlgParams,
                                   TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc = {},
                                   void* ProgressData = nullptr) override;
    TVrCustomCryptoKeyStorage* CreateKeyStorage(bool Persistent, TVrRelativeDistinguishedName* Params) override;
    void ReleaseKeyStorage(TVrCustomCryptoKeyStorage*& KeyStorage) override;
    void DeleteKeyStorage(TVrCustomCryptoKeyStorage*& KeyStorage) override;

    using TVrCustomCryptoProvider::DecryptInit;
    using TVrCustomCryptoProvider::EncryptInit;
    using TVrCustomCryptoProvider::HashInit;
    using TVrCustomCryptoProvider::SignInit;
    using TVrCustomCryptoProvider::VerifyInit;
    // The using declarations above keep the base class overloads of these names visible; without
    // them the overrides here would hide every form not redeclared. Default arguments are chosen
    // by the static type at the call, not by the override that runs, so they have to stay equal to
    // those of the base class.
    TVrCustomCryptoContext* EncryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                        TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc = {},
                                        void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* EncryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                        TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                        const TSgProgressFunc& ProgressFunc = {},
                                        void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* DecryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                        TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc = {},
                                        void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* DecryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                        TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                        const TSgProgressFunc& ProgressFunc = {},
                                        void* ProgressData = nullptr) override;
    // Detached is fixed here for the whole operation; SignUpdate and SignFinal have no parameter
    // to change it.
    TVrCustomCryptoContext* SignInit(int32_t Algorithm, TVrCustomCryptoKey* Key, bool Detached,
                                     TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc = {},
                                     void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* SignInit(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                     bool Detached, TVrRelativeDistinguishedName* Params,
                                     const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    // The signature is handed over at the start, and the signed data follows through VerifyUpdate.
    // This is the order the public-key workers need, as their VerifyInit takes the signature too.
    TVrCustomCryptoContext* VerifyInit(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* SigBuffer,
                                       int32_t SigSize, TVrRelativeDistinguishedName* Params,
                                       const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* VerifyInit(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                       const void* SigBuffer, int32_t SigSize, TVrRelativeDistinguishedName* Params,
                                       const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    // OutSize is a reference and may come back changed, so a caller that loops over input should
    // set it again before each call.
    void EncryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                       int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                       const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    void DecryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                       int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                       const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    void SignUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                    int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                    const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    void VerifyUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                      int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                      const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    void EncryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                      TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                      void* ProgressData = nullptr) override;
    void DecryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                      TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                      void* ProgressData = nullptr) override;
    void SignFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                   TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                   void* ProgressData = nullptr) override;
    // The verdict is the return value, and a call that returns without raising has not thereby
    // confirmed the signature. Compare the result with the named result codes and don't treat it
    // as a bool.
    int32_t VerifyFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                        TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                        void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* HashInit(int32_t Algorithm, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                     const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    TVrCustomCryptoContext* HashInit(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                                     TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc = {},
                                     void* ProgressData = nullptr) override;
    // The digest is returned by value, so hashing needs no size query and no output buffer, unlike
    // the other Final steps.
    ByteArray HashFinal(TVrCustomCryptoContext* Context, TVrRelativeDistinguishedName* Params = nullptr,
                        const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr) override;
    void HashUpdate(TVrCustomCryptoContext* Context, const void* Buffer, int32_t Size,
                    TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                    void* ProgressData = nullptr) override;
    void ReleaseCryptoContext(TVrCustomCryptoContext*& Context) override;

    void RandomInit(const void* BaseData, int32_t BaseDataSize, TVrRelativeDistinguishedName* Params) override;
    void RandomSeed(const void* Data, int32_t DataSize) override;
    void RandomGenerate(void* Buffer, int32_t Size) override;
    int32_t RandomGenerate(int32_t MaxValue) override;

protected:
    // An override in a subclass must return TVrBuiltInCryptoProviderOptions or a type derived from
    // it, or the cast in BuiltInOptions becomes undefined behaviour.
    TVrCustomCryptoProviderOptions* CreateOptions() override;

    // AlgParams comes before AlgOID here, the reverse of the public methods. Both are ByteArray,
    // so passing them in the usual order still compiles.
    TVrCustomCryptoKey* InternalCreateKey(int32_t Algorithm, int32_t Mode, TVrRelativeDistinguishedName* Params,
                                          const ByteArray& AlgParams, const ByteArray& AlgOID);
    // Records (StoreKeys), announces and returns a context made by an Init step, or frees it when the
    // preparation raises.
    TVrCustomCryptoContext* FinishInit(TVrBuiltInCryptoContext* Context, int32_t Operation, bool Detached,
                                       const void* SigBuffer, int32_t SigSize);
    void ClearKeys();
    void ClearContexts();
    void RandomSeedTime();
    // The context as a built-in context of this provider, else 0x1580A "Invalid context".
    TVrBuiltInCryptoContext* CheckContext(TVrCustomCryptoContext* Context) const;

    // Raw pointers: erasing an entry or clearing the vector frees nothing, so each key has to be
    // deleted explicitly. FContexts follows the same rule.
    std::vector<TVrCustomCryptoKey*> FKeys;
    std::vector<TVrBuiltInCryptoContext*> FContexts;
    std::unique_ptr<TVrRandom> FRandom;
    std::unique_ptr<TVrSharedResource> FRandomAccess;
    // A second lock beside FRandomAccess. Code that ever needs both must take them in one fixed
    // order, or two threads can block each other.
    std::unique_ptr<TVrSharedResource> FLock;

private:
    // Private, while the state above is protected, so a subclass can't read or reset it directly.
    bool deinitialized_ = false;
};

// The process-wide plain built-in provider (the default provider is the extended one).
TVrBuiltInCryptoProvider* BuiltInCryptoProvider();

}  // namespace vr
