// Error classes, codes and message texts of the crypto provider framework.
#pragma once

#include <cstdint>

#include "signing/foundation/core/errors.h"

namespace vr {

// Gives a provider failure three parts: an exception type to catch, a number to test and a text to
// show. Nothing here ties them together; the throwing code picks a code and a text and hands them
// to a constructor inherited from EVozavaRavazudeError. The other three classes derive from
// EVrCryptoProviderError, so a handler for that base must come after theirs or it takes their
// exceptions first. Codes and texts are inline constants, so many sources can include them and
// share one definition.
class EVrCryptoProviderError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};
// Adds no data or behaviour; the separate type alone lets a handler pick out these errors. It is
// built with the same arguments as its base.
class EVrCryptoKeyError : public EVrCryptoProviderError {
public:
    using EVrCryptoProviderError::EVrCryptoProviderError;
};
// A sibling of EVrCryptoKeyError, not a parent: catching one does not catch the other.
class EVrCryptoProviderManagerError : public EVrCryptoProviderError {
public:
    using EVrCryptoProviderError::EVrCryptoProviderError;
};
// Code that treats this outcome apart from other provider errors needs its own handler ahead of
// the one for the base class.
class EVrCryptoProviderInvalidSignatureError : public EVrCryptoProviderError {
public:
    using EVrCryptoProviderError::EVrCryptoProviderError;
};

// One code per kind of failure; the messages below pair with them where raised.
inline constexpr int32_t ERROR_CP_UNSUPPORTED_OPERATION = 0x15803;
inline constexpr int32_t ERROR_CP_NOT_IMPLEMENTED = 0x15804;
inline constexpr int32_t ERROR_CP_INVALID_PROPERTY = 0x15805;
inline constexpr int32_t ERROR_CP_INVALID_KEY_MATERIAL = 0x15806;
inline constexpr int32_t ERROR_CP_PUBLIC_KEY_TOO_LONG = 0x15807;
// 0x15808 is not assigned here. The values are written out instead of counted up, so adding or
// removing a constant leaves the others unchanged.
inline constexpr int32_t ERROR_CP_INVALID_ALGORITHM = 0x15809;
inline constexpr int32_t ERROR_CP_INVALID_CONTEXT = 0x1580A;
inline constexpr int32_t ERROR_CP_INVALID_PROVIDER = 0x1580B;
inline constexpr int32_t ERROR_CP_INVALID_MODE_OR_PADDING = 0x1580C;
// Property errors have separate codes for the property and for its value, each as invalid or
// unsupported, so a caller must test for the exact one.
inline constexpr int32_t ERROR_CP_INVALID_PROPERTY_VALUE = 0x1580D;
// The numbering jumps from 0x1580D to here, so a range check over these codes would also cover
// unassigned values.
inline constexpr int32_t ERROR_CP_BUFFER_TOO_SMALL = 0x15810;
inline constexpr int32_t ERROR_CP_UNSUPPORTED_ALGORITHM = 0x15811;
inline constexpr int32_t ERROR_CP_UNSUPPORTED_PROPERTY = 0x15812;
inline constexpr int32_t ERROR_CP_UNSUPPORTED_PROPERTY_VALUE = 0x15813;
inline constexpr int32_t ERROR_CP_UNSUPPORTED_PROVIDER = 0x15814;
inline constexpr int32_t ERROR_CP_CANNOT_INSTANTIATE = 0x15816;
inline constexpr int32_t ERROR_CP_CANNOT_UNREGISTER_DEFAULT = 0x15817;
inline constexpr int32_t ERROR_CP_NO_SUITABLE_PROVIDER = 0x15818;
inline constexpr int32_t ERROR_CP_ALGORITHM_CANNOT_CHANGE = 0x15819;
inline constexpr int32_t ERROR_CP_UNKNOWN_ALGORITHM_PROPERTY = 0x1581A;
inline constexpr int32_t ERROR_CP_READ_ONLY_PROPERTY = 0x1581B;
// One number for a context of the wrong kind; the texts from SNotASymmetricCipherContext to
// SNotAECDSAContext tell which kind was expected.
inline constexpr int32_t ERROR_CP_WRONG_CONTEXT_KIND = 0x1581C;
inline constexpr int32_t ERROR_CP_CANNOT_CLONE_CONTEXT = 0x1581D;
inline constexpr int32_t ERROR_CP_KEY_PRIMITIVE_FAILED = 0x1581E;
inline constexpr int32_t ERROR_CP_KEY_GENERATION_FAILED = 0x1581F;
inline constexpr int32_t ERROR_CP_KEY_ALREADY_PREPARED = 0x15820;
inline constexpr int32_t ERROR_CP_KEY_PART_MISSING = 0x15822;
inline constexpr int32_t ERROR_CP_IV_MISSING = 0x15823;
inline constexpr int32_t ERROR_CP_INVALID_INPUT_BLOCK_SIZE = 0x15824;
// The highest code in the list. A new one needs an unused value, because the compiler accepts two
// constants with the same number.
inline constexpr int32_t ERROR_CP_INTERRUPTED = 0x15825;

// The provider message table, in its order.
inline constexpr const char16_t* SInvalidPublicKey = u"Invalid public key";
// Each text is a constant pointer to a UTF-16 literal, so it needs no set-up at start and nobody
// may free it.
inline constexpr const char16_t* SInvalidSecretKey = u"Invalid secret key";
inline constexpr const char16_t* SBufferTooSmall = u"Buffer too small";
inline constexpr const char16_t* SPrimitiveOperationFailed = u"Primitive operation failed";
// The %d is a placeholder: this text must be formatted with an integer before it is shown, and the
// next one with a string. Raised as it stands, it would show the raw %d.
inline constexpr const char16_t* SUnsupportedAlgorithmInt = u"Unsupported algorithm (%d)";
inline constexpr const char16_t* SUnsupportedAlgorithmStr = u"Unsupported algorithm (%s)";
inline constexpr const char16_t* SUnsupportedPropertyStr = u"Unsupported property (%s)";
inline constexpr const char16_t* SUnknownAlgorithmPropertyStr = u"Unknown algorithm property (%s)";
inline constexpr const char16_t* SUnsupportedHashAlgorithmInt = u"Unsupported hash algorithm (%d)";
// Takes the offending value as a string, while SInvalidPropertyValue further down has no
// placeholder and can be raised unformatted.
inline constexpr const char16_t* SUnsupportedPropertyValueStr = u"Unsupported property value (%s)";
inline constexpr const char16_t* SHashAlgorithmMismatch = u"Hash algorithm mismatch (%d)";
inline constexpr const char16_t* SInvalidContext = u"Invalid context";
inline constexpr const char16_t* SInvalidAlgorithm = u"Invalid algorithm";
inline constexpr const char16_t* SCannotChangeAlgorithm = u"The algorithm cannot be changed";
// SCannotModifyReadOnlyProperty says nearly the same in other words, so callers should tell errors
// apart by code, not by text.
inline constexpr const char16_t* SCannotChangeROProperty = u"Cannot change read-only property";
inline constexpr const char16_t* SNotASymmetricCipherContext = u"Not a symmetric cipher context";
inline constexpr const char16_t* SNotAHashContext = u"Not a hash context";
inline constexpr const char16_t* SNotAPKIContext = u"Not a public key operation context";
inline constexpr const char16_t* SNotARC4Context = u"Not a RC4 context";
inline constexpr const char16_t* SNotAGOST2814789Context = u"Not a GOST 28147-89 context";
inline constexpr const char16_t* SNotAGOST341001Context = u"Not a GOST 34.10-2001 context";
inline constexpr const char16_t* SNotARSAContext = u"Not a RSA context";
inline constexpr const char16_t* SNotAECDSAContext = u"Not a ECDSA context";
inline constexpr const char16_t* SCannotCloneContext = u"Cannot clone a context";
inline constexpr const char16_t* SUnsupportedOperation = u"Unsupported operation";
// Concerns the choice of mode; SInvalidPadding below is worded for bad padding in symmetric cipher
// data.
inline constexpr const char16_t* SUnrecognizedPaddingMode = u"Unrecognized padding mode";
inline constexpr const char16_t* SInvalidKeyMaterial = u"Invalid key material";
inline constexpr const char16_t* SNoIVInKeyMaterial = u"Required IV not set in key material";
inline constexpr const char16_t* SInvalidCipherMode = u"Invalid cipher mode of operation";
inline constexpr const char16_t* SInvalidCryptoProvider = u"Invalid cryptographic provider";
inline constexpr const char16_t* SInterruptedByUser = u"Interrupted by user";
inline constexpr const char16_t* SUnsupportedCryptoProvider = u"Unsupported crypto provider";
// Means that no key was there, whereas SInvalidPublicKey speaks of a key that was present but
// unusable.
inline constexpr const char16_t* SPublicKeyNotFound = u"Public key not found";
inline constexpr const char16_t* SSecretKeyNotFound = u"Secret key not found";
inline constexpr const char16_t* SBadKeyMaterial = u"Bad key material";
inline constexpr const char16_t* SInvalidKeyMaterialType = u"Invalid key material type";
inline constexpr const char16_t* SSigningFailed = u"Signing failed";
inline constexpr const char16_t* SEncryptionFailed = u"Encryption failed";
inline constexpr const char16_t* SDecryptionFailed = u"Decryption failed";
inline constexpr const char16_t* SKEKDerivationFailed = u"KEK derivation failed";
// Reads as a label, not as a failure message like its neighbours.
inline constexpr const char16_t* SEncryptionType = u"Encryption type";
inline constexpr const char16_t* SOnlyDetachedSigningSupported = u"Only detached signing supported";
inline constexpr const char16_t* SInputTooLong = u"Input too long";
inline constexpr const char16_t* SBadSignatureFormatting = u"Bad signature formatting";
inline constexpr const char16_t* SInvalidSignature = u"Invalid signature";
inline constexpr const char16_t* SCannotModifyReadOnlyProperty = u"Cannot modify read-only property";
inline constexpr const char16_t* SKeyGenerationFailed = u"Key generation failed";
inline constexpr const char16_t* SNotASigningAlgorithm = u"Not a signing algorithm";
inline constexpr const char16_t* SInvalidPadding = u"Invalid symmetric cipher padding";
inline constexpr const char16_t* SKeyAlreadyPrepared = u"Key is already prepared";
inline constexpr const char16_t* SMethodNotImplemented = u"Method not implemented";
inline constexpr const char16_t* SPublicKeyTooLong = u"Public key is too long";
inline constexpr const char16_t* SInvalidECDomainParameters = u"Invalid elliptic curve domain parameters";
inline constexpr const char16_t* SUnknownECField = u"Unknown elliptic curve field";
inline constexpr const char16_t* SInvalidKeyProperty = u"Invalid key property";
inline constexpr const char16_t* SFailedToInstantiate = u"Failed to instantiate the type";
inline constexpr const char16_t* SInvalidPropertyValue = u"Invalid property value";
inline constexpr const char16_t* SCannotUnregisterDefaultProvider =
    u"Cannot unregister the default cryptographic provider";
// Needs three integers in this order: operation, algorithm, mode.
inline constexpr const char16_t* SUnsupportedCryptoOperation =
    u"Unsupported cryptographic operation. Operation: %d, Algorithm: %d, Mode: %d.";
// Needs four arguments: the operation as an integer, algorithm and parameters as strings, then the
// mode as an integer. Arguments prepared for the text above do not fit, since its second one is an
// integer.
inline constexpr const char16_t* SUnsupportedCryptoOperationOID =
    u"Unsupported cryptographic operation. Operation: %d, Algorithm: %s, Params: %s, Mode: %d.";
// Paired with 0x15824; not part of the table above but raised by the workers with this text.
inline constexpr const char16_t* SInvalidInputBlockSize = u"Invalid input block size";

}  // namespace vr
