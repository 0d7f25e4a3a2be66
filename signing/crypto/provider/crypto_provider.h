// The abstract crypto provider: support questions, keys, contexts, Init/Update/Final steps, random
// numbers, and the one-shot operations built on the steps. Output buffers follow one protocol: a null
// pointer asks for the size (stored in the in-out size, no input consumed); otherwise the size is the
// room on entry and the bytes written on return.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "signing/crypto/provider/crypto_errors.h"
#include "signing/crypto/provider/crypto_key.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/object.h"
#include "signing/foundation/core/progress.h"

namespace vr {

// Gives callers one interface to encrypt, sign, verify, hash and draw random numbers, whichever
// provider does the work. An Init step returns a context, Update steps feed data through it, a
// Final step ends the job, and ReleaseCryptoContext takes the context back. The one-shot calls are
// not virtual, so a provider shapes them through the virtual steps beneath. Algorithms are named
// either by number or by an OID with parameters, and the overloads come in such pairs. Support
// questions let a manager choose among providers, while a class reference lets it recognise or
// create a provider of a given type.
class TVrCustomCryptoProviderManager;
class TVrRelativeDistinguishedName;
class TVrCustomCryptoProvider;

// Progress function stored by a provider (never called by the framework).
using TSgMathProgressFunc = std::function<bool(void* Data)>;
using TSgCryptoProviderObjectEvent = std::function<void(TObject* Sender, TObject* Obj)>;

// Operation codes.
inline constexpr int32_t CRYPTO_OP_NOOP = 0;
// These codes are the Operation argument of IsOperationSupported, so a provider can accept an
// algorithm for one operation and refuse it for another.
inline constexpr int32_t CRYPTO_OP_ENCRYPT = 1;
inline constexpr int32_t CRYPTO_OP_DECRYPT = 2;
// Detached signing and verifying have codes of their own (3 and 4 for signing, 5 and 6 for
// verifying), so support for one form does not imply support for the other.
inline constexpr int32_t CRYPTO_OP_SIGN = 3;
inline constexpr int32_t CRYPTO_OP_SIGN_DETACHED = 4;
inline constexpr int32_t CRYPTO_OP_VERIFY = 5;
inline constexpr int32_t CRYPTO_OP_VERIFY_DETACHED = 6;
inline constexpr int32_t CRYPTO_OP_HASH = 7;
inline constexpr int32_t CRYPTO_OP_KEY_DRIVEN_OTHER = 8;
inline constexpr int32_t CRYPTO_OP_DECRYPT_KEY = 9;
inline constexpr int32_t CRYPTO_OP_INDEPENDENT_10 = 10;
inline constexpr int32_t CRYPTO_OP_CREATE_KEY = 11;
inline constexpr int32_t CRYPTO_OP_INDEPENDENT_12 = 12;

// Algorithm classes.
inline constexpr int32_t CRYPTO_CLASS_UNKNOWN = 0;
// Results of GetAlgorithmClass. The manager returns 0, the value of CRYPTO_CLASS_UNKNOWN, when no
// enabled provider claims the algorithm, so 0 must stay free of any real class.
inline constexpr int32_t CRYPTO_CLASS_BLOCK = 1;
inline constexpr int32_t CRYPTO_CLASS_STREAM = 2;
inline constexpr int32_t CRYPTO_CLASS_PUBLICKEY = 3;
inline constexpr int32_t CRYPTO_CLASS_HASH = 4;

// Symmetric mode numbers of the provider interface (5 is not used).
inline constexpr int32_t CRYPTO_MODE_DEFAULT = 0;
// Callers that have no particular mode in mind pass 0, as the manager does when it asks for an
// algorithm's class. A provider has to accept 0 in its support answer for such a query to reach
// it.
inline constexpr int32_t CRYPTO_MODE_ECB = 1;
inline constexpr int32_t CRYPTO_MODE_CBC = 2;
inline constexpr int32_t CRYPTO_MODE_CFB8 = 3;
inline constexpr int32_t CRYPTO_MODE_CTR = 4;
// From here on the modes are authenticated. The tag covers the whole ciphertext, so it cannot be
// checked before the last byte has been seen, and plaintext obtained earlier is not yet
// authenticated.
inline constexpr int32_t CRYPTO_MODE_CCM = 6;
inline constexpr int32_t CRYPTO_MODE_GCM = 7;
inline constexpr int32_t CRYPTO_MODE_AEAD_CHACHA20_POLY1305 = 8;

// Padding numbers.
inline constexpr int32_t CRYPTO_PADDING_NONE = 0;
// PKCS#5 style padding fills with the pad length, while ANSI X9.23 fills with zeros and puts the
// length last. With 16-byte blocks and 13 bytes of data, the first adds 03 03 03 and the second 00
// 00 03. Data that already fills its last block gets a whole extra block, so 16 bytes become 32
// and the output needs more room than the input.
inline constexpr int32_t CRYPTO_PADDING_PKCS5 = 1;
inline constexpr int32_t CRYPTO_PADDING_ANSIX923 = 2;

// Verification results.
inline constexpr int32_t VERIFY_VALID = 0;
// Success is 0, so a verification result must be compared with VERIFY_VALID and not tested as a
// boolean: a plain if (result) is true for the three outcomes that are not valid.
inline constexpr int32_t VERIFY_INVALID = 1;
inline constexpr int32_t VERIFY_KEY_NOT_FOUND = 2;
inline constexpr int32_t VERIFY_FAILURE = 3;

// Settings owned by a provider through FOptions. The class is polymorphic, so a provider can keep
// a derived options object behind the same pointer.
class TVrCustomCryptoProviderOptions : public TObject {
public:
    // The qualified call runs this class's Init even while a derived options object is being
    // built. A derived class must therefore set its own fields in its own constructor.
    TVrCustomCryptoProviderOptions() { TVrCustomCryptoProviderOptions::Init(); }
    virtual void Init();
    // An override still receives a reference to the base type, so it has to test the real type of
    // the source before reading fields that only the derived class has.
    virtual void Assign(const TVrCustomCryptoProviderOptions& Options);

    int32_t MaxPublicKeySize() const { return FMaxPublicKeySize; }
    // The value is stored as given, with no range check, so zero and negative numbers are kept
    // too.
    void SetMaxPublicKeySize(int32_t Value) { FMaxPublicKeySize = Value; }
    bool StoreKeys() const { return FStoreKeys; }
    void SetStoreKeys(bool Value) { FStoreKeys = Value; }

protected:
    int32_t FMaxPublicKeySize = 8192;
    bool FStoreKeys = false;
};

// A provider class reference: an instance test and a factory, standing in for the class itself.
struct TVrCustomCryptoProviderClass {
    // Both pointers start as null and the manager calls them without a test, so a class reference
    // must have both set before it is passed on.
    bool (*IsInstance)(const TVrCustomCryptoProvider* Prov) = nullptr;
    // The caller owns the new provider; nothing registers it on the way.
    std::unique_ptr<TVrCustomCryptoProvider> (*Create)() = nullptr;
};

// Builds the class reference for T. The lambdas capture nothing, which is what lets them convert
// to plain function pointers. T must derive from TVrCustomCryptoProvider and have a default
// constructor. The provider class is still incomplete here, but the bodies depend on T and are
// checked on instantiation, when both types must be complete.
template <class T>
TVrCustomCryptoProviderClass CryptoProviderClassOf() {
    TVrCustomCryptoProviderClass c;
    c.IsInstance = [](const TVrCustomCryptoProvider* p) {
        // The cast also succeeds for classes derived from T, so a specialised provider counts as
        // an instance of its base. A null pointer gives null and therefore false.
        return dynamic_cast<const T*>(p) != nullptr;
    };
    c.Create = []() -> std::unique_ptr<TVrCustomCryptoProvider> {
        return std::make_unique<T>();
    };
    return c;
}

// The base of all providers. A manager refers to providers by address and does not own them, so an
// object of this type must stay alive for as long as it is registered.
class TVrCustomCryptoProvider : public TObject {
public:
    // A subclass that brings its own options or Init replaces them in its own constructor (C++ does
    // not dispatch virtual calls from a base constructor).
    TVrCustomCryptoProvider();
    explicit TVrCustomCryptoProvider(const TVrCustomCryptoProviderOptions* Options);
    // Overrides a virtual destructor, which lets a unique_ptr to this base, such as the one
    // returned by Create, destroy a derived provider completely.
    ~TVrCustomCryptoProvider() override;
    // Copying is barred because a provider is identified by its address, in the manager's list and
    // in its comparisons, and because FOptions has a single owner.
    TVrCustomCryptoProvider(const TVrCustomCryptoProvider&) = delete;
    TVrCustomCryptoProvider& operator=(const TVrCustomCryptoProvider&) = delete;

    virtual void Init() {}
    virtual void Deinit() {}
    virtual void SetAsDefault();
    // The manager calls this on a temporary provider and destroys that temporary before it
    // registers the result. An override must therefore return a longer-lived object and not this.
    virtual TVrCustomCryptoProvider* GetDefaultInstance();
    virtual TVrCustomCryptoProvider* Clone();

    // The manager asks the support questions while it holds its lock and walks its list. An answer
    // must not register or unregister providers, since that would invalidate the iteration in
    // progress.
    virtual bool IsAlgorithmSupported(int32_t Algorithm, int32_t Mode);
    // Overriding one overload in a derived class hides the others of that name for calls made
    // through the derived type, unless a using declaration brings them back. Calls through the
    // base are not affected.
    virtual bool IsAlgorithmSupported(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode);
    virtual bool IsOperationSupported(int32_t Operation, int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                      TVrRelativeDistinguishedName* Params);
    virtual bool IsOperationSupported(int32_t Operation, const ByteArray& AlgOID, const ByteArray& AlgParams,
                                      int32_t Mode, TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params);
    // The manager asks for a property after IsAlgorithmSupported has said yes for the same
    // algorithm and mode, so the two answers have to agree.
    virtual ByteArray GetAlgorithmProperty(int32_t Algorithm, int32_t Mode, const ByteArray& PropID);
    virtual ByteArray GetAlgorithmProperty(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                           const ByteArray& PropID);
    // This question carries no mode. The manager first checks support with mode 0 and then takes
    // the class from the provider that agreed.
    virtual int32_t GetAlgorithmClass(int32_t Algorithm);
    virtual int32_t GetAlgorithmClass(const ByteArray& AlgOID, const ByteArray& AlgParams);
    virtual ByteArray GetProviderProp(const ByteArray& PropID, const ByteArray& Default);
    virtual void SetProviderProp(const ByteArray& PropID, const ByteArray& Value);

    virtual TVrCustomCryptoKey* CreateKey(int32_t Algorithm, int32_t Mode, TVrRelativeDistinguishedName* Params);
    virtual TVrCustomCryptoKey* CreateKey(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                          TVrRelativeDistinguishedName* Params);
    virtual TVrCustomCryptoKey* CloneKey(TVrCustomCryptoKey* Key);
    // The parameter refers to the caller's own pointer, so the provider can change that variable.
    // It must be a plain TVrCustomCryptoKey* variable: a temporary or a pointer variable of a
    // derived key type does not bind. Other copies of the pointer are not updated.
    virtual void ReleaseKey(TVrCustomCryptoKey*& Key);
    virtual void DeleteKey(TVrCustomCryptoKey*& Key);
    // Two OID and parameter pairs of the same type stand on either side of Key, one for the
    // encrypted key's algorithm and one for the key's. Swapping them still compiles, so check the
    // order at each call.
    virtual TVrCustomCryptoKey* DecryptKey(const void* EncKey, int32_t EncKeySize, const ByteArray& EncKeyAlgOID,
                                           const ByteArray& EncKeyAlgParams, TVrCustomCryptoKey* Key,
                                           const ByteArray& KeyAlgOID, const ByteArray& KeyAlgParams,
                                           TVrRelativeDistinguishedName* Params, const TSgProgressFunc& ProgressFunc,
                                           void* ProgressData);
    virtual TVrCustomCryptoKeyStorage* CreateKeyStorage(bool Persistent, TVrRelativeDistinguishedName* Params);
    virtual void ReleaseKeyStorage(TVrCustomCryptoKeyStorage*& KeyStorage);
    virtual void DeleteKeyStorage(TVrCustomCryptoKeyStorage*& KeyStorage);

    // Starts the sequence EncryptInit, EncryptUpdate for each piece of data, EncryptFinal,
    // ReleaseCryptoContext. Code that drives the steps itself must also release the context when a
    // step throws, as the one-shot calls do.
    virtual TVrCustomCryptoContext* EncryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                                TVrRelativeDistinguishedName* Params,
                                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* EncryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                                TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // Default arguments are taken from the static type of the object, not from the override that
    // runs. An override that changes them would behave differently through a base pointer, so keep
    // them the same.
    virtual TVrCustomCryptoContext* DecryptInit(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key,
                                                TVrRelativeDistinguishedName* Params,
                                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* DecryptInit(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode,
                                                TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* SignInit(int32_t Algorithm, TVrCustomCryptoKey* Key, bool Detached,
                                             TVrRelativeDistinguishedName* Params,
                                             const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* SignInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                             TVrCustomCryptoKey* Key, bool Detached,
                                             TVrRelativeDistinguishedName* Params,
                                             const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // The signature is passed at the start, because in detached verification the later updates
    // carry the signed data. The one-shot Verify has no separate signature parameter;
    // VerifyDetached has one.
    virtual TVrCustomCryptoContext* VerifyInit(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* SigBuffer,
                                               int32_t SigSize, TVrRelativeDistinguishedName* Params,
                                               const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* VerifyInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                               TVrCustomCryptoKey* Key, const void* SigBuffer, int32_t SigSize,
                                               TVrRelativeDistinguishedName* Params,
                                               const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // OutSize carries two meanings, so a loop over several updates must reset it before each call.
    // With 100 bytes of room and 32 written by the first call, OutSize comes back as 32; the next
    // call needs the pointer moved on by 32 and OutSize set to 68. Sizes are int32_t, so input
    // above 2147483647 bytes has to be split over several updates.
    virtual void EncryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                               int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                               const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual void DecryptUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                               int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                               const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual void SignUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                            int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                            const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual void VerifyUpdate(TVrCustomCryptoContext* Context, const void* InBuffer, int32_t InSize, void* OutBuffer,
                              int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                              const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // Writes what is still due after the updates, such as a padded last block, so the total output
    // is the sum of the update sizes and this one.
    virtual void EncryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                              TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                              void* ProgressData = nullptr);
    virtual void DecryptFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                              TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                              void* ProgressData = nullptr);
    virtual void SignFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                           TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                           void* ProgressData = nullptr);
    // The verdict is the return value, one of the VERIFY_ codes. Size reports only output bytes
    // and says nothing about whether the signature holds.
    virtual int32_t VerifyFinal(TVrCustomCryptoContext* Context, void* Buffer, int32_t& Size,
                                TVrRelativeDistinguishedName* Params = nullptr,
                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);

    // One-shot operations over the steps; the context is released also when a step raises.
    void Encrypt(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize,
                 void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                 const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // The type of the first argument picks the overload: an integer selects the numbered
    // algorithm, a ByteArray the OID form. Since neither is virtual, a provider changes the result
    // by overriding the matching step.
    void Encrypt(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode, TVrCustomCryptoKey* Key,
                 const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                 TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                 void* ProgressData = nullptr);
    void Decrypt(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize,
                 void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                 const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    void Decrypt(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode, TVrCustomCryptoKey* Key,
                 const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                 TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                 void* ProgressData = nullptr);
    void Sign(int32_t Algorithm, TVrCustomCryptoKey* Key, bool Detached, const void* InBuffer, int32_t InSize,
              void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
              const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    void Sign(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key, bool Detached,
              const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
              TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
              void* ProgressData = nullptr);
    // Output may have been written before the verdict is known, so use it only after the result
    // has been compared with VERIFY_VALID.
    int32_t Verify(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize, void* OutBuffer,
                   int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                   const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    int32_t Verify(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key, const void* InBuffer,
                   int32_t InSize, void* OutBuffer, int32_t& OutSize, TVrRelativeDistinguishedName* Params = nullptr,
                   const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // There is no output buffer, because the caller already has the signed data. Data and
    // signature are both an untyped pointer with a size, so the compiler cannot notice if they are
    // swapped.
    int32_t VerifyDetached(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* InBuffer, int32_t InSize,
                           const void* SigBuffer, int32_t SigSize, TVrRelativeDistinguishedName* Params = nullptr,
                           const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    int32_t VerifyDetached(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key,
                           const void* InBuffer, int32_t InSize, const void* SigBuffer, int32_t SigSize,
                           TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                           void* ProgressData = nullptr);

    virtual TVrCustomCryptoContext* HashInit(int32_t Algorithm, TVrCustomCryptoKey* Key,
                                             TVrRelativeDistinguishedName* Params,
                                             const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    virtual TVrCustomCryptoContext* HashInit(const ByteArray& AlgOID, const ByteArray& AlgParams,
                                             TVrCustomCryptoKey* Key, TVrRelativeDistinguishedName* Params,
                                             const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // Returns the digest by value, so the size question of the other Final steps does not arise
    // and one call is enough.
    virtual ByteArray HashFinal(TVrCustomCryptoContext* Context, TVrRelativeDistinguishedName* Params = nullptr,
                                const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // Produces no output, unlike the other Update steps; the result appears in HashFinal alone.
    virtual void HashUpdate(TVrCustomCryptoContext* Context, const void* Buffer, int32_t Size,
                            TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                            void* ProgressData = nullptr);
    ByteArray Hash(int32_t Algorithm, TVrCustomCryptoKey* Key, const void* Buffer, int32_t Size,
                   TVrRelativeDistinguishedName* Params = nullptr, const TSgProgressFunc& ProgressFunc = {},
                   void* ProgressData = nullptr);
    ByteArray Hash(const ByteArray& AlgOID, const ByteArray& AlgParams, TVrCustomCryptoKey* Key, const void* Buffer,
                   int32_t Size, TVrRelativeDistinguishedName* Params = nullptr,
                   const TSgProgressFunc& ProgressFunc = {}, void* ProgressData = nullptr);
    // Takes the caller's pointer by reference, like ReleaseKey, so the provider can change that
    // variable.
    virtual void ReleaseCryptoContext(TVrCustomCryptoContext*& Context);

    virtual void RandomInit(const void* BaseData, int32_t BaseDataSize, TVrRelativeDistinguishedName* Params);
    virtual void RandomSeed(const void* Data, int32_t DataSize);
    virtual void RandomGenerate(void* Buffer, int32_t Size);
    // Told apart from the buffer form by its argument count: this one returns a number, the other
    // fills memory and returns nothing.
    virtual int32_t RandomGenerate(int32_t MaxValue);

    virtual bool OwnsObject(const TObject* Obj) const;

    // Properties.
    TVrCustomCryptoProviderOptions& Options() { return *FOptions; }
    bool Enabled() const { return FEnabled; }
    // A disabled provider stays registered but is skipped when the manager walks its list. The
    // default provider is the exception: GetSuitableProvider asks it first without looking at this
    // flag.
    void SetEnabled(bool Value) { FEnabled = Value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    // Sets the back pointer and nothing more; it does not register the provider. The manager calls
    // it with itself on registration and with null on removal.
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    // The reference points into this object and is valid only while the provider lives.
    const ByteArray& UniqueID() const { return FUniqueID; }
    // An empty std::function throws std::bad_function_call when invoked, so these handlers must be
    // tested before they are called.
    TSgCryptoProviderObjectEvent OnCreateObject;
    TSgCryptoProviderObjectEvent OnDestroyObject;
    TSgMathProgressFunc OnProgress;

protected:
    virtual TVrCustomCryptoProviderOptions* CreateOptions();
    void DoCreateObject(TObject* Obj);
    void DoDestroyObject(TObject* Obj);
    void DoSetAsDefault(const TVrCustomCryptoProviderClass& Value);
    // Stands in for the abstract slots: a provider that does not implement one raises 0x15804.
    [[noreturn]] void NotImplemented() const;

    // Not owned. It names the manager that registered the provider most recently and is null
    // before registration and after removal.
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
    ByteArray FUniqueID;
    // Options() dereferences this without a test, so a constructor must fill it before anyone asks
    // for the options.
    std::unique_ptr<TVrCustomCryptoProviderOptions> FOptions;
    bool FEnabled = true;
};

// An intermediate class between the interface and the built-in provider; it adds nothing.
class TVrDiduvadeCryptoProvider : public TVrCustomCryptoProvider {
public:
    using TVrCustomCryptoProvider::TVrCustomCryptoProvider;
};

}  // namespace vr
