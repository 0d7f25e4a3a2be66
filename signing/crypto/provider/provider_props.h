// Provider property identifiers (key, algorithm and context properties), the packing of property
// values, the classification of operation codes and the symmetric-parameter reader.
//
// An identifier is its name's ASCII bytes followed by one fixed suffix; identifiers compare as byte
// strings. Property lists are TVrRelativeDistinguishedName entries (type = identifier, value = bytes),
// applied in list order so that a later entry wins.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"

namespace vr {

// A forward declaration is enough because AddProperty takes the list by reference. Code that
// builds or reads a list needs the full type from signing/crypto/names/rdn.h.
class TVrRelativeDistinguishedName;

// Declared ahead of the constants because their initialisers call it. The suffix is the same for
// each identifier, so two identifiers are equal exactly when their names are: "dsa-p" and "dsa-q"
// differ in the fifth byte and match in all the others.
ByteArray MakePropertyIdentifier(const char* name);

// The constants are inline, so every source file that includes this header shares one array for
// each name instead of holding its own copy. They are filled by code that runs during static
// initialisation, not by the compiler, so they cannot serve as case labels or in constant
// expressions; a property is picked by comparing arrays.
inline const ByteArray KEYPROP_DLL_PATH = MakePropertyIdentifier("dll-path");
inline const ByteArray KEYPROP_SESSION_HANDLE = MakePropertyIdentifier("session-handle");
inline const ByteArray KEYPROP_WINDOW_HANDLE = MakePropertyIdentifier("window-handle");
inline const ByteArray KEYPROP_KEY_FORMAT = MakePropertyIdentifier("key-format");
// This name and the next three (mgf-algorithm, trailer-field, salt-size) are spelled the same in
// the CTXPROP group. The arrays are therefore equal, and a list entry added under the key constant
// also matches the context constant.
inline const ByteArray KEYPROP_HASH_ALGORITHM = MakePropertyIdentifier("hash-algorithm");
inline const ByteArray KEYPROP_MGF_ALGORITHM = MakePropertyIdentifier("mgf-algorithm");
inline const ByteArray KEYPROP_TRAILER_FIELD = MakePropertyIdentifier("trailer-field");
inline const ByteArray KEYPROP_SALT_SIZE = MakePropertyIdentifier("salt-size");
// Unlike its neighbours above, this one has no equal among the context properties:
// CTXPROP_STR_LABEL is built from "str-label", with a hyphen, so an entry stored under one is not
// found under the other.
inline const ByteArray KEYPROP_STRLABEL = MakePropertyIdentifier("strlabel");
inline const ByteArray KEYPROP_RSA_M = MakePropertyIdentifier("rsa-m");
inline const ByteArray KEYPROP_RSA_E = MakePropertyIdentifier("rsa-e");
inline const ByteArray KEYPROP_RSA_D = MakePropertyIdentifier("rsa-d");
// Stands between RSA names, yet its bytes start with "dsa-". The order of these declarations plays
// no part in matching, so moving a line changes nothing.
inline const ByteArray KEYPROP_DSA_STRICT = MakePropertyIdentifier("dsa-strict");
inline const ByteArray KEYPROP_RSA_RAW_KEY = MakePropertyIdentifier("rsa-raw-key");
// The family prefix is what keeps components with the same letter apart: dsa-p, elg-p, dh-p, ec-p
// and gost-R3410-1994_p are five different identifiers. A value stored for one family is not seen
// by code that looks for another.
inline const ByteArray KEYPROP_DSA_P = MakePropertyIdentifier("dsa-p");
inline const ByteArray KEYPROP_DSA_Q = MakePropertyIdentifier("dsa-q");
inline const ByteArray KEYPROP_DSA_G = MakePropertyIdentifier("dsa-g");
inline const ByteArray KEYPROP_DSA_X = MakePropertyIdentifier("dsa-x");
inline const ByteArray KEYPROP_DSA_Y = MakePropertyIdentifier("dsa-y");
inline const ByteArray KEYPROP_DSA_QBITS = MakePropertyIdentifier("dsa-qbits");
inline const ByteArray KEYPROP_ELG_P = MakePropertyIdentifier("elg-p");
inline const ByteArray KEYPROP_ELG_G = MakePropertyIdentifier("elg-g");
inline const ByteArray KEYPROP_ELG_X = MakePropertyIdentifier("elg-x");
inline const ByteArray KEYPROP_ELG_Y = MakePropertyIdentifier("elg-y");
inline const ByteArray KEYPROP_DH_P = MakePropertyIdentifier("dh-p");
inline const ByteArray KEYPROP_DH_G = MakePropertyIdentifier("dh-g");
inline const ByteArray KEYPROP_DH_X = MakePropertyIdentifier("dh-x");
inline const ByteArray KEYPROP_DH_Y = MakePropertyIdentifier("dh-y");
// Distinct from dh-y, so one list can carry both values without the later entry replacing the
// earlier one.
inline const ByteArray KEYPROP_DH_PEER_Y = MakePropertyIdentifier("dh-peer-y");
inline const ByteArray KEYPROP_DH_PRESERVE_GROUP = MakePropertyIdentifier("dh-preserve-group");
// No platform condition surrounds the win32 names, so these identifiers exist in builds for other
// systems too and can be compared there.
inline const ByteArray KEYPROP_WIN32_CERTCONTEXT = MakePropertyIdentifier("win32-certcontext");
inline const ByteArray KEYPROP_WIN32_CONTAINERNAME = MakePropertyIdentifier("win32-containername");
inline const ByteArray KEYPROP_WIN32_PROVNAME = MakePropertyIdentifier("win32-provname");
inline const ByteArray KEYPROP_WIN32_KEYPROVINFO = MakePropertyIdentifier("win32-keyprovinfo");
inline const ByteArray KEYPROP_WIN32_KEYEXCHANGEPIN = MakePropertyIdentifier("win32-keyexchangepin");
inline const ByteArray KEYPROP_WIN32_SIGNATUREPIN = MakePropertyIdentifier("win32-signaturepin");
inline const ByteArray KEYPROP_WIN32_CNGKEYHANDLE = MakePropertyIdentifier("win32-cngkeyhandle");
inline const ByteArray KEYPROP_WIN32_CNGPROVHANDLE = MakePropertyIdentifier("win32-cngprovhandle");
inline const ByteArray KEYPROP_EFFECTIVE_KEY_LENGTH = MakePropertyIdentifier("effective-key-length");
inline const ByteArray KEYPROP_P11_KEY_HANDLE = MakePropertyIdentifier("p11-key-handle");
// Not the same identifier as KEYPROP_SESSION_HANDLE: the "p11-" prefix is part of the bytes
// compared.
inline const ByteArray KEYPROP_P11_SESSION_HANDLE = MakePropertyIdentifier("p11-session-handle");
inline const ByteArray KEYPROP_P11_PUBKEY_HANDLE = MakePropertyIdentifier("p11-pubkey-handle");
inline const ByteArray KEYPROP_P11_PERSISTENT = MakePropertyIdentifier("p11-persistent");
inline const ByteArray KEYPROP_P11_LABEL = MakePropertyIdentifier("p11-label");
inline const ByteArray KEYPROP_P11_SUBJECT = MakePropertyIdentifier("p11-subject");
inline const ByteArray KEYPROP_P11_ID = MakePropertyIdentifier("p11-id");
inline const ByteArray KEYPROP_P11_SENSITIVE = MakePropertyIdentifier("p11-sensitive");
inline const ByteArray KEYPROP_P11_PRIVATE = MakePropertyIdentifier("p11-private");
inline const ByteArray KEYPROP_P11_CREATE_PUBLIC = MakePropertyIdentifier("p11-create-public");
inline const ByteArray KEYPROP_P11_ADD_PRIVATE_FLAG = MakePropertyIdentifier("p11-add-private-flag");
inline const ByteArray KEYPROP_P11_FORCE_OBJECT_CREATION = MakePropertyIdentifier("p11-force-object-creation");
inline const ByteArray KEYPROP_EC_CURVE = MakePropertyIdentifier("ec-curve");
// The "-int" spelling makes a separate identifier here and again for ec-field-type and ec-field.
// Storing a value under one of a pair does not set the other, so a reader has to look for the
// spelling the writer used.
inline const ByteArray KEYPROP_EC_CURVE_INT = MakePropertyIdentifier("ec-curve-int");
inline const ByteArray KEYPROP_EC_FIELD_TYPE = MakePropertyIdentifier("ec-field-type");
inline const ByteArray KEYPROP_EC_FIELD_TYPE_INT = MakePropertyIdentifier("ec-field-type-int");
inline const ByteArray KEYPROP_EC_FIELD_BITS = MakePropertyIdentifier("ec-field-bits");
inline const ByteArray KEYPROP_EC_SUBGROUP_BITS = MakePropertyIdentifier("ec-subgroup-bits");
// Compare whole arrays, not just their beginnings: ec-field, ec-field-type and ec-field-bits share
// their first eight bytes and would be confused by a prefix test.
inline const ByteArray KEYPROP_EC_FIELD = MakePropertyIdentifier("ec-field");
inline const ByteArray KEYPROP_EC_FIELD_INT = MakePropertyIdentifier("ec-field-int");
inline const ByteArray KEYPROP_EC_P = MakePropertyIdentifier("ec-p");
inline const ByteArray KEYPROP_EC_M = MakePropertyIdentifier("ec-m");
inline const ByteArray KEYPROP_EC_K1 = MakePropertyIdentifier("ec-k1");
inline const ByteArray KEYPROP_EC_K2 = MakePropertyIdentifier("ec-k2");
inline const ByteArray KEYPROP_EC_K3 = MakePropertyIdentifier("ec-k3");
inline const ByteArray KEYPROP_EC_A = MakePropertyIdentifier("ec-a");
inline const ByteArray KEYPROP_EC_B = MakePropertyIdentifier("ec-b");
inline const ByteArray KEYPROP_EC_N = MakePropertyIdentifier("ec-n");
inline const ByteArray KEYPROP_EC_H = MakePropertyIdentifier("ec-h");
inline const ByteArray KEYPROP_EC_SEED = MakePropertyIdentifier("ec-seed");
inline const ByteArray KEYPROP_EC_X = MakePropertyIdentifier("ec-x");
inline const ByteArray KEYPROP_EC_Y = MakePropertyIdentifier("ec-y");
inline const ByteArray KEYPROP_EC_BP = MakePropertyIdentifier("ec-bp");
inline const ByteArray KEYPROP_EC_D = MakePropertyIdentifier("ec-d");
inline const ByteArray KEYPROP_EC_QX = MakePropertyIdentifier("ec-qx");
inline const ByteArray KEYPROP_EC_QY = MakePropertyIdentifier("ec-qy");
// ec-q, ec-qx and ec-qy are three independent entries; nothing here derives one from another.
inline const ByteArray KEYPROP_EC_Q = MakePropertyIdentifier("ec-q");
inline const ByteArray KEYPROP_EC_COMPRESS = MakePropertyIdentifier("ec-compress");
inline const ByteArray KEYPROP_EC_HYBRID = MakePropertyIdentifier("ec-hybrid");
// The names go into the identifier byte for byte, so the capital R and the underscore before the
// last part matter. A lower-case "gost-r3410-1994_t" would make a different identifier that
// matches nothing in this list.
inline const ByteArray KEYPROP_GOST_R3410_1994_T = MakePropertyIdentifier("gost-R3410-1994_t");
inline const ByteArray KEYPROP_GOST_R3410_1994_P = MakePropertyIdentifier("gost-R3410-1994_p");
inline const ByteArray KEYPROP_GOST_R3410_1994_Q = MakePropertyIdentifier("gost-R3410-1994_q");
inline const ByteArray KEYPROP_GOST_R3410_1994_A = MakePropertyIdentifier("gost-R3410-1994_a");
inline const ByteArray KEYPROP_GOST_R3410_1994_X0 = MakePropertyIdentifier("gost-R3410-1994_x0");
inline const ByteArray KEYPROP_GOST_R3410_1994_C = MakePropertyIdentifier("gost-R3410-1994_c");
inline const ByteArray KEYPROP_GOST_R3410_1994_D = MakePropertyIdentifier("gost-R3410-1994_d");
inline const ByteArray KEYPROP_GOST_R3410_1994_X = MakePropertyIdentifier("gost-R3410-1994_x");
inline const ByteArray KEYPROP_GOST_R3410_1994_Y = MakePropertyIdentifier("gost-R3410-1994_y");
inline const ByteArray KEYPROP_GOST_R3410_PARAMSET = MakePropertyIdentifier("gost-R3410_paramset");
inline const ByteArray KEYPROP_GOST_R3410_DIGEST_PARAMSET = MakePropertyIdentifier("gost-R3410_digest_paramset");
inline const ByteArray KEYPROP_GOST_R3410_ENCRYPTION_PARAMSET =
    MakePropertyIdentifier("gost-R3410_encryption_paramset");
inline const ByteArray KEYPROP_ENVELOPE_VALUE = MakePropertyIdentifier("envelope-value");
inline const ByteArray KEYPROP_SG_KEYID = MakePropertyIdentifier("sg-keyid");
// The ALGPROP and CTXPROP prefixes exist in the C++ names alone; the bytes do not record the
// group. A new name therefore has to be checked against all three groups, or it will silently
// equal an existing identifier.
inline const ByteArray ALGPROP_DIGEST_SIZE = MakePropertyIdentifier("digest-size");
inline const ByteArray ALGPROP_BLOCK_SIZE = MakePropertyIdentifier("block-size");
inline const ByteArray ALGPROP_DEFAULT_KEY_SIZE = MakePropertyIdentifier("default-key-size");
inline const ByteArray CTXPROP_SKIP_KEYSTREAM_BYTES = MakePropertyIdentifier("skip-keystream-bytes");
inline const ByteArray CTXPROP_USE_ALGORITHM_PREFIX = MakePropertyIdentifier("use-algorithm-prefix");
// Equal to KEYPROP_HASH_ALGORITHM. The salt-size, trailer-field and mgf-algorithm constants below
// repeat their key counterparts in the same way, so changing the string on one side alone would
// split the pair.
inline const ByteArray CTXPROP_HASH_ALGORITHM = MakePropertyIdentifier("hash-algorithm");
inline const ByteArray CTXPROP_INPUT_IS_HASH = MakePropertyIdentifier("input-is-hash");
inline const ByteArray CTXPROP_HASH_FUNC_OID = MakePropertyIdentifier("hash-func-oid");
inline const ByteArray CTXPROP_ALG_SCHEME = MakePropertyIdentifier("alg-scheme");
inline const ByteArray CTXPROP_SALT_SIZE = MakePropertyIdentifier("salt-size");
inline const ByteArray CTXPROP_STR_LABEL = MakePropertyIdentifier("str-label");
inline const ByteArray CTXPROP_TRAILER_FIELD = MakePropertyIdentifier("trailer-field");
inline const ByteArray CTXPROP_MGF_ALGORITHM = MakePropertyIdentifier("mgf-algorithm");
inline const ByteArray CTXPROP_PADDING_TYPE = MakePropertyIdentifier("padding-type");
// "paramset" and "parameters" are separate identifiers, here and for gost-28147-1989 below. They
// part after "param", which makes them easy to swap by mistake.
inline const ByteArray CTXPROP_GOST_R3411_1994_PARAMSET = MakePropertyIdentifier("gost-R3411-1994-paramset");
inline const ByteArray CTXPROP_GOST_R3411_1994_PARAMETERS = MakePropertyIdentifier("gost-R3411-1994-parameters");
inline const ByteArray CTXPROP_GOST_28147_1989_PARAMSET = MakePropertyIdentifier("gost-28147-1989-paramset");
inline const ByteArray CTXPROP_GOST_28147_1989_PARAMETERS = MakePropertyIdentifier("gost-28147-1989-parameters");
// This name leaves out the "-1989" that the two above it carry, so a spelling cannot be worked out
// from the neighbouring names; use the constant.
inline const ByteArray CTXPROP_GOST_28147_USE_KEY_MESHING = MakePropertyIdentifier("gost-28147-use-key-meshing");
inline const ByteArray CTXPROP_GOST_3410_UKM = MakePropertyIdentifier("gost-3410-ukm");
inline const ByteArray CTXPROP_GOST_3410_EPHEMERAL_KEY = MakePropertyIdentifier("gost-3410-ephemeral-key");
inline const ByteArray CTXPROP_GOST_3410_CEK_MAC = MakePropertyIdentifier("gost-3410-cek-mac");
inline const ByteArray CTXPROP_AEAD_NONCE = MakePropertyIdentifier("aead-nonce");
inline const ByteArray CTXPROP_AEAD_TAG_SIZE = MakePropertyIdentifier("aead-tag-size");
inline const ByteArray CTXPROP_AEAD_ASSOCIATED_DATA = MakePropertyIdentifier("aead-associated-data");
inline const ByteArray CTXPROP_CCM_A_SIZE = MakePropertyIdentifier("ccm-a-size");
inline const ByteArray CTXPROP_CCM_PAYLOAD_SIZE = MakePropertyIdentifier("ccm-payload-size");
inline const ByteArray CTXPROP_CTR_LITTLE_ENDIAN = MakePropertyIdentifier("ctr-little-endian");
inline const ByteArray CTXPROP_ECDSA_PLAIN = MakePropertyIdentifier("ecdsa-plain");
inline const ByteArray CTXPROP_CHACHA20_COUNTER = MakePropertyIdentifier("chacha20-counter");
// Separate from the general aead-associated-data and aead-tag-size entries above: a value stored
// under those is not found under the aeadchacha20poly1305 names, nor the other way round.
inline const ByteArray CTXPROP_AEADCHACHA20POLY1305_AAD = MakePropertyIdentifier("aeadchacha20poly1305-aad");
inline const ByteArray CTXPROP_AEADCHACHA20POLY1305_TAG = MakePropertyIdentifier("aeadchacha20poly1305-tag");
inline const ByteArray CTXPROP_AEADCHACHA20POLY1305_MODE = MakePropertyIdentifier("aeadchacha20poly1305-mode");
// Written as one word, unlike hash-algorithm and mgf-algorithm.
inline const ByteArray CTXPROP_MACALGORITHM = MakePropertyIdentifier("macalgorithm");

// ----- packing of values -----------------------------------------------------------------------------
ByteArray GetBufferFromInteger(int32_t Value);                              // 4 bytes, big-endian
// An entry does not record how its value was packed, so the reader must use the matching function.
// A wrong width raises no error: 00 00 01 00 reads as 256, while the single byte 01 written by
// GetBufferFromBool gives Default. Passing an unlikely Default is the way to notice a mismatch.
int32_t GetIntegerPropFromBuffer(const ByteArray& Value, int32_t Default);  // exactly 4 bytes, else Default
ByteArray GetBufferFromInt64(int64_t Value);                                // 8 bytes, big-endian
// A value packed by GetBufferFromInteger has 4 bytes and so yields Default here. Default itself is
// widened from 32 bits with its sign, so -1 stays -1.
int64_t GetInt64PropFromBuffer(const ByteArray& Value, int32_t Default);    // exactly 8 bytes, else Default
ByteArray GetBufferFromBool(bool Value);                                    // one byte 1 or 0
// An empty value also gives Default, so a caller can pass the array of an absent property straight
// in.
bool GetBoolFromBuffer(const ByteArray& Value, bool Default);               // 1 / 0; anything else Default

// ----- operation classification ----------------------------------------------------------------------
bool IsKeyDrivenOperation(int32_t Operation);             // 1-6, 8, 9
// Each of these codes is also key-driven, so a true result here implies true from
// IsKeyDrivenOperation.
bool IsSecretKeyOperation(int32_t Operation);             // 2, 3, 4, 9
// Shares no code with the two tests above. Codes 7 and 11, and anything negative or above 12, are
// in none of the three groups, so a false result from one test does not imply true from another.
bool IsAlgorithmIndependentOperation(int32_t Operation);  // 0, 10, 12

// ----- symmetric parameters --------------------------------------------------------------------------
// The IV (and for RC2 the effective key bits) carried in a cipher's DER parameters; False for a
// malformed block (the IV is then left alone).
bool ExtractSymmetricCipherParams(const ByteArray& AlgOID, const ByteArray& AlgParams, int32_t& KeyLen, ByteArray& IV);
// RC2 effective key bits for a parameter version (RFC 2268 section 6): the last content byte indexes
// the table.
int32_t GetRC2KeyLengthByIdentifier(const ByteArray& Ver);

// Appends (identifier, value) to a property list, tag 0 (stored as OCTET STRING).
void AddProperty(TVrRelativeDistinguishedName& List, const ByteArray& PropID, const ByteArray& Value);

}  // namespace vr
