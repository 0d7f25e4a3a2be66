// Base behaviour of provider keys.
#include "signing/crypto/provider/crypto_key.h"

#include "signing/crypto/provider/crypto_provider.h"

namespace vr {

// Ties each key to the provider that made it by pointer and by a copied unique ID, and supplies
// throwing defaults for object properties and key comparison.
TVrCustomCryptoKey::TVrCustomCryptoKey(TVrCustomCryptoProvider* CryptoProvider) : FCryptoProvider(CryptoProvider) {
    if (CryptoProvider) {
        // OwnsObject later compares this copy with the provider's ID. A null provider leaves it
        // empty.
        FOwnerUniqueID = CloneArray(CryptoProvider->UniqueID());
    }
}

TObject* TVrCustomCryptoKey::GetKeyObjectProp(const ByteArray&, TObject*) {
    throw EVrCryptoProviderError(ERROR_CP_INVALID_PROPERTY, SInvalidKeyProperty);
}

void TVrCustomCryptoKey::SetKeyObjectProp(const ByteArray&, TObject*) {
    throw EVrCryptoProviderError(ERROR_CP_INVALID_PROPERTY, SInvalidKeyProperty);
}

bool TVrCustomCryptoKey::Equals(TVrCustomCryptoKey*, bool, TVrRelativeDistinguishedName*) {
    throw EVrCryptoProviderError(ERROR_CP_UNSUPPORTED_OPERATION, SUnsupportedOperation);
}

}  // namespace vr
