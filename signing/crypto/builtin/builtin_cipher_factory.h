// The list of built-in cipher worker classes and the creation of the worker that fits an algorithm.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "signing/crypto/builtin/builtin_cipher_engine.h"

namespace vr {

// A worker class reference: its class-level answers and its constructors.
struct TVrBuiltInSymmetricCryptoClass {
    // The factory calls these pointers without a null test, so a class registered by hand has to
    // fill them in; BuiltInSymmetricCryptoClassOf sets all seven.
    bool (*IsAlgorithmSupported)(int32_t AlgID) = nullptr;
    bool (*IsAlgorithmSupportedMac)(int32_t AlgID, int32_t MacAlgID) = nullptr;
    bool (*IsAlgorithmSupportedOID)(const ByteArray& OID) = nullptr;
    // Ask the matching support test first: the DES, triple DES, RC2 and RC4 versions ignore the
    // algorithm and return fixed lengths.
    void (*GetDefaultKeyAndBlockLengths)(int32_t AlgID, int32_t& KeyLen, int32_t& BlockLen) = nullptr;
    void (*GetDefaultKeyAndBlockLengthsOID)(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen) = nullptr;
    std::unique_ptr<TVrBuiltInSymmetricCrypto> (*Create)(int32_t AlgID, TSgBuiltInSymmetricCryptoMode Mode) = nullptr;
    std::unique_ptr<TVrBuiltInSymmetricCrypto> (*CreateOID)(const ByteArray& OID,
                                                            TSgBuiltInSymmetricCryptoMode Mode) = nullptr;
};

// Builds the table for worker T, which needs three static IsAlgorithmSupported overloads, two
// static GetDefaultKeyAndBlockLengths overloads, and constructors that take a number or an
// identifier together with a mode. The lambdas capture nothing, which is what lets them convert to
// plain function pointers.
template <class T>
TVrBuiltInSymmetricCryptoClass BuiltInSymmetricCryptoClassOf() {
    TVrBuiltInSymmetricCryptoClass c;
    c.IsAlgorithmSupported = [](int32_t a) {
        return T::IsAlgorithmSupported(a);
    };
    c.IsAlgorithmSupportedMac = [](int32_t a, int32_t m) {
        return T::IsAlgorithmSupported(a, m);
    };
    c.IsAlgorithmSupportedOID = [](const ByteArray& o) {
        return T::IsAlgorithmSupported(o);
    };
    c.GetDefaultKeyAndBlockLengths = [](int32_t a, int32_t& k, int32_t& b) {
        T::GetDefaultKeyAndBlockLengths(a, k, b);
    };
    c.GetDefaultKeyAndBlockLengthsOID = [](const ByteArray& o, int32_t& k, int32_t& b) {
        T::GetDefaultKeyAndBlockLengths(o, k, b);
    };
    // The return type is spelled out because make_unique<T> yields a pointer to T, and a lambda
    // returning that type would not convert to the field's function pointer type.
    c.Create = [](int32_t a, TSgBuiltInSymmetricCryptoMode m) -> std::unique_ptr<TVrBuiltInSymmetricCrypto> {
        return std::make_unique<T>(a, m);
    };
    c.CreateOID = [](const ByteArray& o,
                     TSgBuiltInSymmetricCryptoMode m) -> std::unique_ptr<TVrBuiltInSymmetricCrypto> {
        return std::make_unique<T>(o, m);
    };
    return c;
}

class TVrBuiltInSymmetricCryptoFactory : public TObject {
public:
    // Subclasses register more classes in their own constructors, after these defaults.
    TVrBuiltInSymmetricCryptoFactory();
    ~TVrBuiltInSymmetricCryptoFactory() override = default;

    void RegisterClass(const TVrBuiltInSymmetricCryptoClass& Cls);
    // Null when no registered class takes the algorithm; the caller owns the worker.
    std::unique_ptr<TVrBuiltInSymmetricCrypto> CreateInstance(int32_t Alg, TSgBuiltInSymmetricCryptoMode Mode);
    std::unique_ptr<TVrBuiltInSymmetricCrypto> CreateInstance(int32_t Alg, int32_t MacAlg,
                                                              TSgBuiltInSymmetricCryptoMode Mode);
    std::unique_ptr<TVrBuiltInSymmetricCrypto> CreateInstance(const ByteArray& OID, TSgBuiltInSymmetricCryptoMode Mode);
    bool IsAlgorithmSupported(int32_t Alg) const;
    bool IsAlgorithmSupported(int32_t Alg, int32_t MacAlg) const;
    bool IsAlgorithmSupported(const ByteArray& OID) const;
    bool GetDefaultKeyAndBlockLengths(int32_t Alg, int32_t& KeyLen, int32_t& BlockLen) const;
    bool GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen) const;

    const TVrBuiltInSymmetricCryptoClass& GetRegisteredClass(int32_t Index) const;
    // Signed, so that GetRegisteredClass can compare it with its int32_t index without a
    // mixed-sign comparison.
    int32_t GetRegisteredClassCount() const { return static_cast<int32_t>(FRegisteredClasses.size()); }

protected:
    // Appends without clearing the list, so a second call would enter the defaults twice.
    void RegisterDefaultClasses();

    // Vector order is search order: the first entry that accepts an algorithm serves it.
    std::vector<TVrBuiltInSymmetricCryptoClass> FRegisteredClasses;
};

}  // namespace vr
