// Registration of the built-in cipher workers and worker creation by algorithm.
#include "signing/crypto/builtin/builtin_cipher_factory.h"

#include "signing/crypto/builtin/builtin_ciphers.h"
#include "signing/foundation/core/errors.h"
#include "signing/foundation/core/format.h"

namespace vr {

// Keeps a list of cipher worker classes and answers questions about algorithms by walking it from
// front to back. The constructor fills the list with the defaults, and RegisterClass appends more.
// A lookup by algorithm number, by number with a MAC, or by object identifier stops at the first
// entry whose support test says yes, then uses that entry's creation or length function.
// Registration order therefore decides between two classes that accept the same algorithm. An
// algorithm that no entry accepts gives null or false, not an exception.
TVrBuiltInSymmetricCryptoFactory::TVrBuiltInSymmetricCryptoFactory() { RegisterDefaultClasses(); }

// The signing road's ciphers; the other families are answered as unsupported.
void TVrBuiltInSymmetricCryptoFactory::RegisterDefaultClasses() {
    RegisterClass(BuiltInSymmetricCryptoClassOf<TVrBuiltInAESSymmetricCrypto>());
    RegisterClass(BuiltInSymmetricCryptoClassOf<TVrBuiltInRC2SymmetricCrypto>());
    RegisterClass(BuiltInSymmetricCryptoClassOf<TVrBuiltInRC4SymmetricCrypto>());
    RegisterClass(BuiltInSymmetricCryptoClassOf<TVrBuiltInDESSymmetricCrypto>());
    RegisterClass(BuiltInSymmetricCryptoClassOf<TVrBuiltIn3DESSymmetricCrypto>());
}

// Stores a copy at the end of the list with no test for duplicates, so a later class cannot
// displace an earlier one for the same algorithm. Growth of the vector can invalidate references
// handed out by GetRegisteredClass.
void TVrBuiltInSymmetricCryptoFactory::RegisterClass(const TVrBuiltInSymmetricCryptoClass& Cls) {
    FRegisteredClasses.push_back(Cls);
}

std::unique_ptr<TVrBuiltInSymmetricCrypto> TVrBuiltInSymmetricCryptoFactory::CreateInstance(
    int32_t Alg, TSgBuiltInSymmetricCryptoMode Mode) {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupported(Alg)) {
            // A mode that the worker refuses is thrown from its constructor and does not come back
            // as null, as when RC4 is asked for with cmCBC.
            return c.Create(Alg, Mode);
        }
    }
    return nullptr;
}

std::unique_ptr<TVrBuiltInSymmetricCrypto> TVrBuiltInSymmetricCryptoFactory::CreateInstance(
    int32_t Alg, int32_t MacAlg, TSgBuiltInSymmetricCryptoMode Mode) {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupportedMac(Alg, MacAlg)) {
            // MacAlg takes part in the choice of the class but is not handed to the worker.
            return c.Create(Alg, Mode);
        }
    }
    return nullptr;
}

std::unique_ptr<TVrBuiltInSymmetricCrypto> TVrBuiltInSymmetricCryptoFactory::CreateInstance(
    const ByteArray& OID, TSgBuiltInSymmetricCryptoMode Mode) {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupportedOID(OID)) {
            return c.CreateOID(OID, Mode);
        }
    }
    return nullptr;
}

bool TVrBuiltInSymmetricCryptoFactory::IsAlgorithmSupported(int32_t Alg) const {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupported(Alg)) {
            return true;
        }
    }
    return false;
}

bool TVrBuiltInSymmetricCryptoFactory::IsAlgorithmSupported(int32_t Alg, int32_t MacAlg) const {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupportedMac(Alg, MacAlg)) {
            return true;
        }
    }
    return false;
}

bool TVrBuiltInSymmetricCryptoFactory::IsAlgorithmSupported(const ByteArray& OID) const {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupportedOID(OID)) {
            return true;
        }
    }
    return false;
}

bool TVrBuiltInSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(int32_t Alg, int32_t& KeyLen,
                                                                    int32_t& BlockLen) const {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupported(Alg)) {
            c.GetDefaultKeyAndBlockLengths(Alg, KeyLen, BlockLen);
            return true;
        }
    }
    // KeyLen and BlockLen keep the caller's values when no class matches, so the result has to be
    // tested before they are used.
    return false;
}

bool TVrBuiltInSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen,
                                                                    int32_t& BlockLen) const {
    for (const auto& c : FRegisteredClasses) {
        if (c.IsAlgorithmSupportedOID(OID)) {
            c.GetDefaultKeyAndBlockLengthsOID(OID, KeyLen, BlockLen);
            return true;
        }
    }
    return false;
}

const TVrBuiltInSymmetricCryptoClass& TVrBuiltInSymmetricCryptoFactory::GetRegisteredClass(int32_t Index) const {
    // With just the five default classes, index 4 is the last valid one and 5 throws.
    if (Index < 0 || Index >= GetRegisteredClassCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FRegisteredClasses[static_cast<size_t>(Index)];
}

}  // namespace vr
