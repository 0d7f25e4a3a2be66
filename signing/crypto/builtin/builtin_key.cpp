// Shared answers of the built-in keys.
#include "signing/crypto/builtin/builtin_key.h"

namespace vr {

// Covers the base buffers only; a key class with buffers of its own releases them in its own
// destructor, as TVrBuiltInMACKey does.
TVrBuiltInCryptoKey::~TVrBuiltInCryptoKey() {
    ReleaseArray(FIV, true);
    ReleaseArray(FValue, true);
}

void TVrBuiltInCryptoKey::ChangeAlgorithm(int32_t) {
    throw EVrCryptoProviderError(ERROR_CP_ALGORITHM_CANNOT_CHANGE, SCannotChangeAlgorithm);
}

// Refuses whatever the flag says, so a key class that can encrypt has to override this.
void TVrBuiltInCryptoKey::PrepareForEncryption(bool) {
    throw EVrBuiltInCryptoProviderError(ERROR_CP_UNSUPPORTED_OPERATION, SUnsupportedOperation);
}

void TVrBuiltInCryptoKey::PrepareForSigning(bool) {
    throw EVrBuiltInCryptoProviderError(ERROR_CP_UNSUPPORTED_OPERATION, SUnsupportedOperation);
}

bool TVrBuiltInCryptoKey::Equals(TVrCustomCryptoKey*, bool, TVrRelativeDistinguishedName*) {
    throw EVrBuiltInCryptoProviderError(ERROR_CP_NOT_IMPLEMENTED, SMethodNotImplemented);
}

}  // namespace vr
