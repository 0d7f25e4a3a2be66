// Public-key factory: registered operation classes in order, key materials by algorithm or blob.
#include "signing/crypto/publickey/public_key_factory.h"

#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/crypto/publickey/rsa_public_key_crypto.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/core/streams.h"

namespace vr {

// Finds an operation class by asking each registered one in turn, then has it build an object with
// the provider and manager stored here. Every constructor registers the built-in class first, so
// classes added later are asked after it and cannot take over an algorithm it already supports.
// Key loading goes another way: it ignores the registered classes and tries a blob as an RSA
// secret key, then as an RSA public key. A null result means that nothing matched or loaded, so
// callers must test for it.
TVrPublicKeyCryptoFactory::TVrPublicKeyCryptoFactory(TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider) {
    RegisterDefaultClasses();
}

TVrPublicKeyCryptoFactory::TVrPublicKeyCryptoFactory(TVrCustomCryptoProviderManager* Manager,
                                                     TVrCustomCryptoProvider* CryptoProvider)
    : FCryptoProvider(CryptoProvider), FCryptoProviderManager(Manager) {
    RegisterDefaultClasses();
}

void TVrPublicKeyCryptoFactory::RegisterDefaultClasses() { RegisterClass(TVrRSAPublicKeyCrypto::ClassRef()); }

void TVrPublicKeyCryptoFactory::RegisterClass(const TVrPublicKeyCryptoClass& Cls) { FRegisteredClasses.push_back(Cls); }

std::unique_ptr<TVrPublicKeyCrypto> TVrPublicKeyCryptoFactory::CreateInstance(const ByteArray& OID) {
    for (const TVrPublicKeyCryptoClass& cls : FRegisteredClasses) {
        // All pointers of a registered class are used unchecked, so a partly filled class
        // reference must not be registered.
        if (cls.IsAlgorithmSupportedOID(OID)) {
            // Either argument may be null; no default is filled in here.
            return cls.CreateByOID(OID, FCryptoProviderManager, FCryptoProvider);
        }
    }
    return nullptr;
}

std::unique_ptr<TVrPublicKeyCrypto> TVrPublicKeyCryptoFactory::CreateInstance(int32_t Alg) {
    for (const TVrPublicKeyCryptoClass& cls : FRegisteredClasses) {
        if (cls.IsAlgorithmSupportedAlg(Alg)) {
            return cls.CreateByAlg(Alg, FCryptoProviderManager, FCryptoProvider);
        }
    }
    return nullptr;
}

// Asks the same predicate in the same order as CreateInstance, so true means that CreateInstance
// will find a class for this OID.
bool TVrPublicKeyCryptoFactory::IsAlgorithmSupported(const ByteArray& OID) {
    for (const TVrPublicKeyCryptoClass& cls : FRegisteredClasses) {
        if (cls.IsAlgorithmSupportedOID(OID)) {
            return true;
        }
    }
    return false;
}

bool TVrPublicKeyCryptoFactory::IsAlgorithmSupported(int32_t Alg) {
    for (const TVrPublicKeyCryptoClass& cls : FRegisteredClasses) {
        if (cls.IsAlgorithmSupportedAlg(Alg)) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<TVrPublicKeyMaterial> TVrPublicKeyCryptoFactory::CreateKeyInstance(const void* Buffer, int32_t Size,
                                                                                   const String& Password) {
    // Only RSA key materials exist here; the DSA attempt of other builds counts as failed.
    auto key = std::make_unique<TVrRSAKeyMaterial>(static_cast<TVrCustomCryptoProvider*>(nullptr));
    // Set before the first attempt, because LoadSecret takes no password argument.
    key->SetPassphrase(Password);
    try {
        key->LoadSecret(Buffer, Size);
        return key;
    } catch (...) {
        // Recoverable errors mean "not this form" and lead on to the public attempt; others leave
        // the method at once.
        RethrowIfNotRecoverable();
    }
    try {
        // The same object is used again, so the passphrase is still set and whatever the failed
        // secret attempt left behind is the starting state.
        key->LoadPublic(Buffer, Size);
        return key;
    } catch (...) {
        RethrowIfNotRecoverable();
    }
    return nullptr;
}

std::unique_ptr<TVrPublicKeyMaterial> TVrPublicKeyCryptoFactory::CreateKeyInstance(TStream& Stream,
                                                                                   const String& Password,
                                                                                   int32_t Count) {
    int64_t count = Count;
    // With a 500-byte stream at position 120, count 0 becomes 380. At the end of the stream it
    // stays 0, and an empty array goes on to the loader.
    if (count == 0) {
        count = Stream.Size() - Stream.Position();
    }
    ByteArray bytes = count > 0 ? Stream.ReadBytes(count) : ByteArray{};
    auto key = CreateKeyInstance(bytes.data(), static_cast<int32_t>(bytes.size()), Password);
    // The blob may hold a secret key, so it is released explicitly and not left to the destructor.
    ReleaseArray(bytes, true);
    return key;
}

std::unique_ptr<TVrPublicKeyMaterial> TVrPublicKeyCryptoFactory::CreateKeyInstance(int32_t Alg) {
    // The constant is normalized first, so variants that map to ALG_PK_RSA are accepted too.
    // Unlike the blob forms, this one passes on the factory's manager and provider.
    if (NormalizeAlgorithmConstant(Alg) == ALG_PK_RSA) {
        return std::make_unique<TVrRSAKeyMaterial>(FCryptoProviderManager, FCryptoProvider);
    }
    return nullptr;
}

}  // namespace vr
