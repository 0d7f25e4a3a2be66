// The built-in operation context: owns one worker (hash/MAC, symmetric cipher or public-key), applies
// the property list to it, answers the context properties and estimates output sizes.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/crypto/builtin/builtin_cipher_engine.h"
#include "signing/crypto/builtin/builtin_hash.h"
#include "signing/crypto/builtin/builtin_key.h"
#include "signing/crypto/provider/crypto_key.h"

namespace vr {

// Only declared here, so includers do not pull in the public-key worker; code that calls it
// through PKICrypto() needs its full definition.
class TVrBuiltInPublicKeyCrypto;

// Tells which of the three worker pointers a context uses. A new context starts at cctUndefined,
// so check this before relying on a worker accessor.
enum class TSgBuiltInCryptoContextType : int32_t { cctUndefined = 0, cctSymCrypto = 1, cctPKICrypto = 2, cctHash = 3 };
enum class TSgBuiltInCryptoContextOperation : int32_t {
    ccoUndefined = 0,
    ccoEncrypt = 1,
    ccoDecrypt = 2,
    ccoSign = 3,
    ccoVerify = 4,
    ccoSignDetached = 5,
    ccoVerifyDetached = 6,
    ccoHash = 7,
};

// Provider mode and padding numbers <-> the cipher worker's enumerations; unknown numbers give
// cmDefault / cpNone.
int32_t ConvertSymmetricCipherMode(TSgBuiltInSymmetricCryptoMode Mode);
// The argument type picks the direction: a plain int32_t gives the enumeration, while an
// enumeration value gives the provider number.
TSgBuiltInSymmetricCryptoMode ConvertSymmetricCipherMode(int32_t Mode);
int32_t ConvertSymmetricCipherPadding(TSgBuiltInSymmetricCipherPadding Padding);
TSgBuiltInSymmetricCipherPadding ConvertSymmetricCipherPadding(int32_t Padding);

class TVrBuiltInCryptoContext : public TVrCustomCryptoContext {
public:
    TVrBuiltInCryptoContext(int32_t Algorithm, int32_t Mode, TVrCustomCryptoKey* Key, TVrCustomCryptoProvider* Prov,
                            TVrRelativeDistinguishedName* Params);
    TVrBuiltInCryptoContext(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t Mode, TVrCustomCryptoKey* Key,
                            TVrCustomCryptoProvider* Prov, TVrRelativeDistinguishedName* Params);
    // Must be defined where TVrBuiltInPublicKeyCrypto is complete. Defaulting it here would make
    // unique_ptr delete an incomplete type, which does not compile.
    ~TVrBuiltInCryptoContext() override;

    int32_t GetAlgorithm() override { return FAlgorithm; }
    int32_t GetAlgorithmClass() override;
    int32_t GetKeySize() override;
    void SetKeySize(int32_t Value) override;
    int32_t GetBlockSize() override;
    void SetBlockSize(int32_t Value) override;
    int32_t GetDigestSize() override;
    void SetDigestSize(int32_t Value) override;
    int32_t GetMode() override;
    void SetMode(int32_t Value) override;
    int32_t GetPadding() override;
    void SetPadding(int32_t Value) override;
    ByteArray GetContextProp(const ByteArray& PropID, const ByteArray& Default) override;
    void SetContextProp(const ByteArray& PropID, const ByteArray& Value) override;
    TVrCustomCryptoContext* Clone(TVrRelativeDistinguishedName* Params) override;
    int64_t EstimateOutputSize(int64_t InSize) override;

    TSgBuiltInCryptoContextType ContextType() const { return FContextType; }
    TSgBuiltInCryptoContextOperation Operation() const { return FOperation; }
    // Stores the value as it comes, with no check against the context type or the operation
    // already set.
    void SetOperation(TSgBuiltInCryptoContextOperation Value) { FOperation = Value; }
    // This and the next two accessors lend a pointer that the context still owns: it is null when
    // that worker is not held and dangles once the context is gone.
    TVrBuiltInHashFunction* HashFunction() const { return FHashFunction.get(); }
    TVrBuiltInSymmetricCrypto* SymCrypto() const { return FSymCrypto.get(); }
    TVrBuiltInPublicKeyCrypto* PKICrypto() const { return FPKICrypto.get(); }
    // Hands out the live buffer, not a copy, so what a caller appends or clears changes this
    // context.
    ByteArray& Spool() { return FSpool; }

private:
    void Init(int32_t Algorithm, int32_t Mode, TVrRelativeDistinguishedName* Params, TVrCustomCryptoKey* Key);
    void CheckKeyLength(TVrCustomCryptoKey* Key);
    // Returns a reference, so it has no null to give back when the context holds no cipher worker.
    TVrBuiltInSymmetricCrypto& Sym(bool rc4Error = false);

    TSgBuiltInCryptoContextType FContextType = TSgBuiltInCryptoContextType::cctUndefined;
    // The unique_ptr members rule out the implicit copy constructor, so a context is duplicated
    // through Clone.
    std::unique_ptr<TVrBuiltInHashFunction> FHashFunction;
    std::unique_ptr<TVrBuiltInSymmetricCrypto> FSymCrypto;
    std::unique_ptr<TVrBuiltInPublicKeyCrypto> FPKICrypto;  // complete type in the .cpp
    ByteArray FSpool;
    int32_t FAlgorithm = 0;
    // Kept apart from FAlgorithm; GetAlgorithm does not report it.
    int32_t FMacAlgorithm = 0;
    TSgBuiltInCryptoContextOperation FOperation = TSgBuiltInCryptoContextOperation::ccoUndefined;
};

}  // namespace vr
