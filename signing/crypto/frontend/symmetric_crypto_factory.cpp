// Class-level operations of the symmetric cipher front end, its AES/RC2/3DES/RC4 subclasses and the factory.
#include "signing/crypto/frontend/symmetric_crypto.h"

#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

using SgSymmetricCrypto::EVrSymmetricCryptoError;
using FMode_ = TSgSymmetricCryptoMode;

// ----- class-level operations ------------------------------------------------------------------------

bool TVrSymmetricCrypto::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProvider* CryptoProvider) {
    // The typed null selects the overload that also takes a manager. There it means that the
    // default manager answers when CryptoProvider is null too.
    return IsAlgorithmSupported(Algorithm, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

bool TVrSymmetricCrypto::IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProvider* CryptoProvider) {
    return IsAlgorithmSupported(AlgOID, static_cast<TVrCustomCryptoProviderManager*>(nullptr), CryptoProvider);
}

// An explicit provider answers alone: its refusal is final and no manager is asked. Only without a
// provider does the question go to Manager, or to the default manager if that is null as well. The
// trailing 0 stands where the factory passes a converted cipher mode, so the answer is not tied to
// the mode a caller will use later.
bool TVrSymmetricCrypto::IsAlgorithmSupported(int32_t Algorithm, TVrCustomCryptoProviderManager* Manager,
                                              TVrCustomCryptoProvider* CryptoProvider) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(Algorithm, 0);
    }
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(Algorithm, 0);
}

bool TVrSymmetricCrypto::IsAlgorithmSupported(const ByteArray& AlgOID, TVrCustomCryptoProviderManager* Manager,
                                              TVrCustomCryptoProvider* CryptoProvider) {
    if (CryptoProvider) {
        // The empty array fills the parameters slot that the OID form of the provider call has and
        // the integer form lacks.
        return CryptoProvider->IsAlgorithmSupported(AlgOID, ByteArray{}, 0);
    }
    return (Manager ? Manager : DefaultCryptoProviderManager())->IsAlgorithmSupported(AlgOID, ByteArray{}, 0);
}

// Fills KeyLen and BlockLen through the manager overload, with no manager given.
void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    GetDefaultKeyAndBlockLengths(Algorithm, KeyLen, BlockLen, static_cast<TVrCustomCryptoProviderManager*>(nullptr),
                                 CryptoProvider);
}

void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    GetDefaultKeyAndBlockLengths(AlgOID, KeyLen, BlockLen, static_cast<TVrCustomCryptoProviderManager*>(nullptr),
                                 CryptoProvider);
}

// Both lengths are read from one provider, chosen once, so they describe the same implementation.
// Precedence is CryptoProvider, then Manager, then the default manager.
void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(int32_t Algorithm, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProviderManager* Manager,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p =
        CryptoProvider ? CryptoProvider
                       : (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(Algorithm, 0);
    // Properties come back as byte buffers and have to be converted to integers. Both outputs are
    // overwritten, so values the caller put there beforehand do not survive.
    KeyLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(Algorithm, 0, ALGPROP_DEFAULT_KEY_SIZE), 0);
    BlockLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(Algorithm, 0, ALGPROP_BLOCK_SIZE), 0);
}

// Same lookup keyed by OID. The provider is chosen by the OID itself, with no translation to an
// integer algorithm first.
void TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(const ByteArray& AlgOID, int32_t& KeyLen, int32_t& BlockLen,
                                                      TVrCustomCryptoProviderManager* Manager,
                                                      TVrCustomCryptoProvider* CryptoProvider) {
    TVrCustomCryptoProvider* p =
        CryptoProvider
            ? CryptoProvider
            : (Manager ? Manager : DefaultCryptoProviderManager())->GetSuitableProvider(AlgOID, ByteArray{}, 0);
    KeyLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(AlgOID, ByteArray{}, 0, ALGPROP_DEFAULT_KEY_SIZE), 0);
    BlockLen = GetIntegerPropFromBuffer(p->GetAlgorithmProperty(AlgOID, ByteArray{}, 0, ALGPROP_BLOCK_SIZE), 0);
}

namespace {

// Runs a whole message through a temporary cipher. The cipher is called twice with the same input:
// first with a null output to learn the size, then with a buffer of that size. Both directions
// share this path, and Encrypting decides which method each pass calls.
ByteArray OneShot(bool Encrypting, int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                  TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    TVrSymmetricCryptoFactory factory;
    // Declared before the cipher, so it is destroyed after it. The cipher is handed a plain
    // pointer to this object, which must stay alive for as long as the cipher does.
    TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
    std::unique_ptr<TVrSymmetricCrypto> cipher = factory.CreateInstance(AlgID, Mode);
    // The factory reports an unsupported algorithm or mode with a null pointer. It is turned into
    // an exception here because an empty result is a possible normal return of this function.
    if (!cipher) {
        throw EVrSymmetricCryptoError(Format(u"Unsupported algorithm %d", {AlgID}));
    }
    // Key and IV are both set before the material is attached, so the cipher is given complete
    // material.
    material.SetKey(Key);
    material.SetIV(IV);
    cipher->SetKeyMaterial(&material);
    // Starts at zero with a null buffer, which makes the first call a size query. The variable is
    // passed by reference and carries the answer into the allocation below.
    int32_t size = 0;
    if (Encrypting) {
        cipher->Encrypt(Buffer, Size, nullptr, size);
    } else {
        cipher->Decrypt(Buffer, Size, nullptr, size);
    }
    // A size of zero or less gives an empty array. This also keeps a negative number from becoming
    // a huge size_t in the allocation.
    ByteArray out(static_cast<size_t>(size > 0 ? size : 0));
    if (size > 0) {
        if (Encrypting) {
            cipher->Encrypt(Buffer, Size, out.data(), size);
        } else {
            cipher->Decrypt(Buffer, Size, out.data(), size);
        }
        // The second call may report fewer bytes than the query did, as when padding is removed on
        // decryption. Cutting the array to the reported size keeps unused tail bytes out of the
        // result.
        out.resize(static_cast<size_t>(size));
    }
    return out;
}

}  // namespace

// Static one-call form that needs no cipher object from the caller. It throws
// EVrSymmetricCryptoError when the factory cannot supply the algorithm in the given mode.
ByteArray TVrSymmetricCrypto::Encrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                                      TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    return OneShot(true, AlgID, Key, IV, Mode, Buffer, Size);
}

ByteArray TVrSymmetricCrypto::Decrypt(int32_t AlgID, const ByteArray& Key, const ByteArray& IV,
                                      TSgSymmetricCryptoMode Mode, const void* Buffer, int32_t Size) {
    return OneShot(false, AlgID, Key, IV, Mode, Buffer, Size);
}

// ----- subclasses ------------------------------------------------------------------------------------

TVrAESSymmetricCrypto::TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    // The base constructor used here receives no algorithm, so the identifier is set once it has
    // finished. Code that runs inside the base constructor cannot rely on this value. 128-bit AES
    // is the starting choice.
    FAlgID = ALG_AES128;
}
TVrAESSymmetricCrypto::TVrAESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_AES128;
}
TVrRC2SymmetricCrypto::TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    // Set after the base constructor for the same reason as in the AES class; the overload with a
    // manager must assign the same value.
    FAlgID = ALG_RC2;
}
TVrRC2SymmetricCrypto::TVrRC2SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_RC2;
}
TVr3DESSymmetricCrypto::TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_3DES;
}
TVr3DESSymmetricCrypto::TVr3DESSymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                               TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_3DES;
}

// With an explicit algorithm the base constructor receives both the identifier and Mode, and
// nothing is overridden here. The constructors without an algorithm behave differently and replace
// the mode.
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, CryptoProvider) {
    FAlgID = ALG_RC4;
    // RC4 is a stream cipher and has no block chaining, so the Mode argument is replaced by the
    // default after the base constructor has seen it.
    FMode = FMode_::cmDefault;
}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(int32_t AlgID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgID, Mode, Manager, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(const ByteArray& AlgOID, TSgSymmetricCryptoMode Mode,
                                             TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(AlgOID, Mode, Manager, CryptoProvider) {}
TVrRC4SymmetricCrypto::TVrRC4SymmetricCrypto(TSgSymmetricCryptoMode Mode, TVrCustomCryptoProviderManager* Manager,
                                             TVrCustomCryptoProvider* CryptoProvider)
    : TVrSymmetricCrypto(Mode, Manager, CryptoProvider) {
    FAlgID = ALG_RC4;
    // Keeps this overload in step with the one without a manager: whatever Mode was passed, the
    // object ends up in the default mode.
    FMode = FMode_::cmDefault;
}

// ----- factory ---------------------------------------------------------------------------------------

std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(int32_t Alg,
                                                                              TSgSymmetricCryptoMode Mode) {
    // Providers take the mode as an integer, while the cipher constructors take the enum. Both
    // forms are therefore needed below.
    const int32_t mode = ConvertSymmetricCryptoMode(Mode);
    TVrCustomCryptoProvider* prov = CryptoProvider;
    TVrCustomCryptoProviderManager* manager = nullptr;
    // A provider set on the factory wins over its manager. In that case manager stays null and is
    // passed on as null.
    if (!prov) {
        manager = CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager();
        // The mode takes part in the choice, so the provider is picked for this algorithm and mode
        // together.
        prov = manager->GetSuitableProvider(Alg, mode);
    }
    // Also covers a provider fixed on the factory, which was not selected for this algorithm. The
    // factory does not look for a substitute and returns null, which callers must test for, as
    // OneShot does.
    if (!prov->IsAlgorithmSupported(Alg, mode)) {
        return nullptr;
    }
    // RC4 has its own class; the other algorithms share the general one, which learns its
    // algorithm from the constructor argument.
    if (Alg == ALG_RC4) {
        return std::make_unique<TVrRC4SymmetricCrypto>(Alg, Mode, manager, prov);
    }
    // Passes the provider that was just checked, so the instance does not have to select one
    // again.
    return std::make_unique<TVrSymmetricCrypto>(Alg, Mode, manager, prov);
}

// The unnamed second argument is ignored, so the result is the same as that of the two-argument
// form, including null for an unsupported algorithm.
std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(int32_t Alg, int32_t,
                                                                              TSgSymmetricCryptoMode Mode) {
    // No ChaCha20-Poly1305 class is built, so the MAC algorithm selects nothing else.
    return CreateInstance(Alg, Mode);
}

// OID form of the creation above. It likewise checks support for the algorithm and mode together
// before building anything and returns null on refusal.
std::unique_ptr<TVrSymmetricCrypto> TVrSymmetricCryptoFactory::CreateInstance(const ByteArray& OID,
                                                                              TSgSymmetricCryptoMode Mode) {
    const int32_t mode = ConvertSymmetricCryptoMode(Mode);
    TVrCustomCryptoProvider* prov = CryptoProvider;
    if (!prov) {
        prov = (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
                   ->GetSuitableProvider(OID, ByteArray{}, mode);
    }
    if (!prov->IsAlgorithmSupported(OID, ByteArray{}, mode)) {
        return nullptr;
    }
    // The OID is translated only to recognise RC4. The object itself is constructed from the OID,
    // so the general class receives the identifier as the caller gave it.
    if (GetAlgorithmByOID(OID, false) == ALG_RC4) {
        return std::make_unique<TVrRC4SymmetricCrypto>(OID, Mode, CryptoProvider);
    }
    return std::make_unique<TVrSymmetricCrypto>(OID, Mode, CryptoProvider);
}

// Asks with mode 0, while CreateInstance asks with the converted mode. A true result here can
// therefore still be followed by a null instance for a particular mode.
bool TVrSymmetricCryptoFactory::IsAlgorithmSupported(const ByteArray& OID) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(OID, ByteArray{}, 0);
    }
    return (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
        ->IsAlgorithmSupported(OID, ByteArray{}, 0);
}

// Integer form with the same precedence: the provider of the factory, then its manager, then the
// default manager.
bool TVrSymmetricCryptoFactory::IsAlgorithmSupported(int32_t Alg) {
    if (CryptoProvider) {
        return CryptoProvider->IsAlgorithmSupported(Alg, 0);
    }
    return (CryptoProviderManager ? CryptoProviderManager : DefaultCryptoProviderManager())
        ->IsAlgorithmSupported(Alg, 0);
}

// Hands the factory settings to the static lookup, so the lengths come from the provider that its
// precedence picks. The result is true whenever the call returns; a failure can only show itself
// as an exception.
bool TVrSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(int32_t Alg, int32_t& KeyLen, int32_t& BlockLen) {
    TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(Alg, KeyLen, BlockLen, CryptoProviderManager, CryptoProvider);
    return true;
}

bool TVrSymmetricCryptoFactory::GetDefaultKeyAndBlockLengths(const ByteArray& OID, int32_t& KeyLen, int32_t& BlockLen) {
    TVrSymmetricCrypto::GetDefaultKeyAndBlockLengths(OID, KeyLen, BlockLen, CryptoProviderManager, CryptoProvider);
    return true;
}

}  // namespace vr
