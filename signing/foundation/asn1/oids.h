// Algorithm identifiers and the lookups between them and their object identifiers.
//
// Every algorithm is named by a 32-bit integer: 0x70xx ciphers, 0x71xx hashes, 0x72xx password-based
// schemes, 0x73xx MACs, 0x74xx public-key algorithms, 0x201..0x208 MGF1 variants, and the small
// "certificate algorithm" numbers (0..87) by which certificates and CMS name key and signature
// algorithms. These values travel through every crypto interface, so they never change.
//
// The object identifiers themselves are the OID_* constants of oid_constants.h (content octets of a DER
// OBJECT IDENTIFIER); lookups compare with CompareContent and answer ALG_UNKNOWN (0x7FFF) or an empty
// array when they find nothing. Everything here is immutable after start-up, so no lookup locks.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/asn1/oid_constants.h"

namespace vr {

// ----- algorithm identifiers -------------------------------------------------------------------------

inline constexpr int32_t ALG_UNKNOWN = 0x7FFF;

// symmetric ciphers
inline constexpr int32_t ALG_RC4 = 0x7001;
inline constexpr int32_t ALG_DES = 0x7002;
inline constexpr int32_t ALG_3DES = 0x7003;
inline constexpr int32_t ALG_RC2 = 0x7004;
inline constexpr int32_t ALG_AES128 = 0x7005;
inline constexpr int32_t ALG_AES192 = 0x7006;
inline constexpr int32_t ALG_AES256 = 0x7007;
inline constexpr int32_t ALG_IDENTITY = 0x700A;  // data passes unchanged
inline constexpr int32_t ALG_BLOWFISH = 0x7010;
inline constexpr int32_t ALG_TWOFISH = 0x7011;
inline constexpr int32_t ALG_CAMELLIA = 0x7012;
inline constexpr int32_t ALG_CAST128 = 0x7013;
inline constexpr int32_t ALG_IDEA = 0x7014;
inline constexpr int32_t ALG_SERPENT = 0x7015;
inline constexpr int32_t ALG_TWOFISH128 = 0x7016;
inline constexpr int32_t ALG_TWOFISH192 = 0x7017;
inline constexpr int32_t ALG_TWOFISH256 = 0x7018;
inline constexpr int32_t ALG_CAMELLIA128 = 0x7019;
inline constexpr int32_t ALG_CAMELLIA192 = 0x701A;
inline constexpr int32_t ALG_CAMELLIA256 = 0x701B;
inline constexpr int32_t ALG_SERPENT128 = 0x701C;
inline constexpr int32_t ALG_SERPENT192 = 0x701D;
inline constexpr int32_t ALG_SERPENT256 = 0x701E;
inline constexpr int32_t ALG_SEED = 0x7020;
inline constexpr int32_t ALG_RABBIT = 0x7021;
inline constexpr int32_t ALG_SYMMETRIC_GENERIC = 0x7022;  // key material not yet bound to a cipher
inline constexpr int32_t ALG_GOST28147 = 0x7023;
inline constexpr int32_t ALG_CHACHA20 = 0x7024;

// hash functions
inline constexpr int32_t ALG_SHA1 = 0x7101;
inline constexpr int32_t ALG_MD5 = 0x7102;
inline constexpr int32_t ALG_MD2 = 0x7103;
inline constexpr int32_t ALG_SHA256 = 0x7104;
inline constexpr int32_t ALG_SHA384 = 0x7105;
inline constexpr int32_t ALG_SHA512 = 0x7106;
inline constexpr int32_t ALG_SHA224 = 0x7107;
inline constexpr int32_t ALG_MD4 = 0x7108;
inline constexpr int32_t ALG_RIPEMD160 = 0x7109;
inline constexpr int32_t ALG_CRC32 = 0x710A;
inline constexpr int32_t ALG_SSL_HASH = 0x710B;  // MD5 and SHA-1 together, the TLS handshake hash
inline constexpr int32_t ALG_GOST_R3411_94 = 0x710C;
inline constexpr int32_t ALG_WHIRLPOOL = 0x710D;
inline constexpr int32_t ALG_PRIVATE_HASH = 0x710E;
inline constexpr int32_t ALG_SHA3_224 = 0x710F;
inline constexpr int32_t ALG_SHA3_384 = 0x7110;
inline constexpr int32_t ALG_SHA3_512 = 0x7111;
inline constexpr int32_t ALG_SHA3_256 = 0x7112;
inline constexpr int32_t ALG_BLAKE2S128 = 0x7113;
inline constexpr int32_t ALG_BLAKE2S160 = 0x7114;
inline constexpr int32_t ALG_BLAKE2S224 = 0x7115;
inline constexpr int32_t ALG_BLAKE2S256 = 0x7116;
inline constexpr int32_t ALG_BLAKE2B160 = 0x7117;
inline constexpr int32_t ALG_BLAKE2B256 = 0x7118;
inline constexpr int32_t ALG_BLAKE2B384 = 0x7119;
inline constexpr int32_t ALG_BLAKE2B512 = 0x711A;

// password-based encryption and key derivation
inline constexpr int32_t ALG_PBE_SHA1_RC4_128 = 0x7201;
inline constexpr int32_t ALG_PBE_SHA1_RC4_40 = 0x7202;
inline constexpr int32_t ALG_PBE_SHA1_3DES = 0x7203;
inline constexpr int32_t ALG_PBE_SHA1_RC2_128 = 0x7204;
inline constexpr int32_t ALG_PBE_SHA1_RC2_40 = 0x7205;
inline constexpr int32_t ALG_PBE_MD2_DES = 0x7221;
inline constexpr int32_t ALG_PBE_MD2_RC2 = 0x7222;
inline constexpr int32_t ALG_PBE_MD5_DES = 0x7223;
inline constexpr int32_t ALG_PBE_MD5_RC2 = 0x7224;
inline constexpr int32_t ALG_PBE_SHA1_DES = 0x7225;
inline constexpr int32_t ALG_PBE_SHA1_RC2 = 0x7226;
inline constexpr int32_t ALG_PBES2 = 0x7242;
inline constexpr int32_t ALG_PBKDF2 = 0x7252;

// message authentication codes
inline constexpr int32_t ALG_HMAC_SHA1 = 0x7301;
inline constexpr int32_t ALG_HMAC_SHA224 = 0x7302;
inline constexpr int32_t ALG_HMAC_SHA256 = 0x7303;
inline constexpr int32_t ALG_HMAC_SHA384 = 0x7304;
inline constexpr int32_t ALG_HMAC_SHA512 = 0x7305;
inline constexpr int32_t ALG_HMAC_MD5 = 0x7306;
inline constexpr int32_t ALG_HMAC_RIPEMD160 = 0x7307;
inline constexpr int32_t ALG_HMAC_GENERIC = 0x7308;  // key material not yet bound to a hash
inline constexpr int32_t ALG_UMAC32 = 0x7310;
inline constexpr int32_t ALG_UMAC64 = 0x7311;
inline constexpr int32_t ALG_UMAC96 = 0x7312;
inline constexpr int32_t ALG_UMAC128 = 0x7313;
inline constexpr int32_t ALG_GOST28147_MAC = 0x7314;
inline constexpr int32_t ALG_POLY1305 = 0x7316;
inline constexpr int32_t ALG_HMAC_SHA3_224 = 0x7317;
inline constexpr int32_t ALG_HMAC_SHA3_256 = 0x7318;
inline constexpr int32_t ALG_HMAC_SHA3_384 = 0x7319;
inline constexpr int32_t ALG_HMAC_SHA3_512 = 0x731A;
inline constexpr int32_t ALG_MAC_BLAKE2S128 = 0x731B;
inline constexpr int32_t ALG_MAC_BLAKE2S160 = 0x731C;
inline constexpr int32_t ALG_MAC_BLAKE2S224 = 0x731D;
inline constexpr int32_t ALG_MAC_BLAKE2S256 = 0x731E;
inline constexpr int32_t ALG_MAC_BLAKE2B160 = 0x731F;
inline constexpr int32_t ALG_MAC_BLAKE2B256 = 0x7320;
inline constexpr int32_t ALG_MAC_BLAKE2B384 = 0x7321;
inline constexpr int32_t ALG_MAC_BLAKE2B512 = 0x7322;

// public-key algorithms
inline constexpr int32_t ALG_PK_RSA = 0x7401;
inline constexpr int32_t ALG_PK_DSA = 0x7402;
inline constexpr int32_t ALG_PK_ELGAMAL = 0x7403;
inline constexpr int32_t ALG_PK_GOST_R3410_94 = 0x7404;
inline constexpr int32_t ALG_PK_EC = 0x7405;
inline constexpr int32_t ALG_PK_ECDSA = 0x7406;
inline constexpr int32_t ALG_PK_DH = 0x7407;
inline constexpr int32_t ALG_PK_ECDH = 0x7409;
inline constexpr int32_t ALG_PK_GOST_R3410_2001 = 0x740A;

inline constexpr int32_t ALG_PRIVATE_7501 = 0x7501;

// MGF1 (RSASSA-PSS, RSAES-OAEP)
inline constexpr int32_t ALG_MGF1 = 0x201;  // hash given elsewhere
inline constexpr int32_t ALG_MGF1_SHA1 = 0x202;
inline constexpr int32_t ALG_MGF1_SHA224 = 0x203;
inline constexpr int32_t ALG_MGF1_SHA256 = 0x204;
inline constexpr int32_t ALG_MGF1_SHA384 = 0x205;
inline constexpr int32_t ALG_MGF1_SHA512 = 0x206;
inline constexpr int32_t ALG_MGF1_RIPEMD160 = 0x207;
inline constexpr int32_t ALG_MGF1_WHIRLPOOL = 0x208;

// certificate algorithm numbers (keys and signatures as certificates and CMS name them)
inline constexpr int32_t CERT_ALG_RSA_ENCRYPTION = 0;
inline constexpr int32_t CERT_ALG_MD2_RSA = 1;
inline constexpr int32_t CERT_ALG_MD5_RSA = 2;
inline constexpr int32_t CERT_ALG_SHA1_RSA = 3;
inline constexpr int32_t CERT_ALG_DSA = 4;
inline constexpr int32_t CERT_ALG_DSA_SHA1 = 5;
inline constexpr int32_t CERT_ALG_DH_PUBLIC = 6;
inline constexpr int32_t CERT_ALG_SHA224_RSA = 7;
inline constexpr int32_t CERT_ALG_SHA256_RSA = 8;
inline constexpr int32_t CERT_ALG_SHA384_RSA = 9;
inline constexpr int32_t CERT_ALG_SHA512_RSA = 10;
inline constexpr int32_t CERT_ALG_RSA_PSS = 11;
inline constexpr int32_t CERT_ALG_RSA_OAEP = 12;
inline constexpr int32_t CERT_ALG_RIPEMD160_RSA = 13;
inline constexpr int32_t CERT_ALG_ECDSA_SHA1 = 15;
inline constexpr int32_t CERT_ALG_ECDSA_RECOMMENDED = 16;
inline constexpr int32_t CERT_ALG_ECDSA_SHA224 = 17;
inline constexpr int32_t CERT_ALG_ECDSA_SHA256 = 18;
inline constexpr int32_t CERT_ALG_ECDSA_SHA384 = 19;
inline constexpr int32_t CERT_ALG_ECDSA_SHA512 = 20;
inline constexpr int32_t CERT_ALG_EC = 21;
inline constexpr int32_t CERT_ALG_ECDSA_SPECIFIED = 22;
inline constexpr int32_t CERT_ALG_GOST_R3410_94 = 23;
inline constexpr int32_t CERT_ALG_GOST_R3410_2001 = 24;
inline constexpr int32_t CERT_ALG_GOST_R3411_WITH_R3410_94 = 25;
inline constexpr int32_t CERT_ALG_GOST_R3411_WITH_R3410_2001 = 26;
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_SHA1 = 27;  // .. 32: SHA-224, -256, -384, -512, RIPEMD-160
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_SHA224 = 28;
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_SHA256 = 29;
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_SHA384 = 30;
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_SHA512 = 31;
inline constexpr int32_t CERT_ALG_PLAIN_ECDSA_RIPEMD160 = 32;
inline constexpr int32_t CERT_ALG_WHIRLPOOL_RSA = 33;
inline constexpr int32_t CERT_ALG_DSA_SHA224 = 34;
inline constexpr int32_t CERT_ALG_DSA_SHA256 = 35;
inline constexpr int32_t CERT_ALG_SHA3_224_RSA = 48;    // .. 51: SHA3-256, -384, -512
inline constexpr int32_t CERT_ALG_SHA3_224_ECDSA = 52;  // .. 55
inline constexpr int32_t CERT_ALG_SHA3_224_SIG3 = 56;   // .. 59
inline constexpr int32_t CERT_ALG_SHA3_224_DSA = 60;
inline constexpr int32_t CERT_ALG_SHA3_256_DSA = 61;
inline constexpr int32_t CERT_ALG_BLAKE2S128_RSA = 62;    // .. 69: BLAKE2s-160/224/256, BLAKE2b-160/256/384/512
inline constexpr int32_t CERT_ALG_BLAKE2S128_ECDSA = 70;  // .. 77
inline constexpr int32_t CERT_ALG_BLAKE2S128_SIG3 = 78;   // .. 85
inline constexpr int32_t CERT_ALG_BLAKE2S224_DSA = 86;
inline constexpr int32_t CERT_ALG_BLAKE2S256_DSA = 87;
inline constexpr int32_t CERT_ALG_UNKNOWN = 0xFFFF;

// ----- identifiers without an OID --------------------------------------------------------------------

// The libraries' own identifiers for algorithms that have no OID: a name, "@" and this suffix, as bytes.
// Providers compare property values with these constants, so the suffix is fixed once, here.
inline constexpr const char* kTextIdentifierSuffix = "@talvoran.invalid";
ByteArray MakeTextIdentifier(const char* name);

inline const ByteArray OID_ID_IDENTITY = MakeTextIdentifier("identity");
inline const ByteArray OID_ID_MGF1_SHA1 = MakeTextIdentifier("mgf1-sha1");
inline const ByteArray OID_ID_MGF1_SHA224 = MakeTextIdentifier("mgf1-sha224");
inline const ByteArray OID_ID_MGF1_SHA256 = MakeTextIdentifier("mgf1-sha256");
inline const ByteArray OID_ID_MGF1_SHA384 = MakeTextIdentifier("mgf1-sha384");
inline const ByteArray OID_ID_MGF1_SHA512 = MakeTextIdentifier("mgf1-sha512");
inline const ByteArray OID_ID_MGF1_RIPEMD160 = MakeTextIdentifier("mgf1-ripemd160");
inline const ByteArray OID_ID_MGF1_WHIRLPOOL = MakeTextIdentifier("mgf1-whirlpool");
inline const ByteArray OID_ID_SSL_HASH = MakeTextIdentifier("ssl-hash");
inline const ByteArray OID_ID_UMAC32 = MakeTextIdentifier("umac32");
inline const ByteArray OID_ID_UMAC64 = MakeTextIdentifier("umac64");
inline const ByteArray OID_ID_UMAC96 = MakeTextIdentifier("umac96");
inline const ByteArray OID_ID_UMAC128 = MakeTextIdentifier("umac128");
inline const ByteArray OID_ID_FLD_CUSTOM = MakeTextIdentifier("fld-custom");
inline const ByteArray OID_ID_EC_CUSTOM = MakeTextIdentifier("ec-custom");
// Rabbit has no identifier at all: the empty array, which only GetAlgorithmByOID maps (to ALG_RABBIT).
inline const ByteArray OID_RABBIT{};

// ----- byte strings of the text formats --------------------------------------------------------------

inline const ByteArray BYTES_SPACE{' '};
inline const ByteArray BYTES_COMMA{','};
inline const ByteArray BYTES_SLASH{'/'};
inline const ByteArray BYTES_COLON{':'};
inline const ByteArray BYTES_EQUAL{'='};
inline const ByteArray BYTES_DASH{'-'};
inline const ByteArray BYTES_LF{'\n'};
inline const ByteArray BYTES_CR{'\r'};
inline const ByteArray BYTES_LFLF{'\n', '\n'};
inline const ByteArray BYTES_CRLF{'\r', '\n'};
inline const ByteArray BYTES_CRLFCRLF{'\r', '\n', '\r', '\n'};
inline const ByteArray BYTES_CRCRLF{'\r', '\r', '\n'};
inline const ByteArray BYTES_CRLFTAB{'\r', '\n', '\t'};
inline const ByteArray BYTES_CRLFSPACE{'\r', '\n', ' '};
inline const ByteArray BYTES_CRCRLFCRCRLF{'\r', '\r', '\n', '\r', '\r', '\n'};
inline const ByteArray BYTES_TWO_DASHES{'-', '-'};
inline const ByteArray BYTES_FIVE_DASHES{'-', '-', '-', '-', '-'};
inline const ByteArray BYTES_PEM_BEGIN{'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' '};
inline const ByteArray BYTES_PEM_LF_END{'\n', '-', '-', '-', '-', '-', 'E', 'N', 'D', ' '};
inline const ByteArray BYTES_PEM_CRLF_END{'\r', '\n', '-', '-', '-', '-', '-', 'E', 'N', 'D', ' '};
inline const ByteArray BYTES_UTF8_BOM{0xEF, 0xBB, 0xBF};

// ----- lookups ---------------------------------------------------------------------------------------

int32_t GetHashAlgorithmByOID(const ByteArray& oid);
ByteArray GetOIDByHashAlgorithm(int32_t algorithm);
// PKCS#12 schemes first, then PKCS#5; the PKCS#12 two-key triple DES identifier is not recognised.
int32_t GetPBEAlgorithmByOID(const ByteArray& oid);
ByteArray GetOIDByPBEAlgorithm(int32_t algorithm);
// Key OIDs of a SubjectPublicKeyInfo as certificate numbers (0, 4, 6, 11, 12, 21, 23, 24); the writer
// also takes ALG_PK_RSA, ALG_PK_DSA, ALG_PK_DH, ALG_PK_EC and ALG_PK_ECDH.
int32_t GetPKAlgorithmByOID(const ByteArray& oid);
ByteArray GetOIDByPKAlgorithm(int32_t algorithm);
// Signature OIDs as certificate numbers; the writer writes the first OID of each number.
int32_t GetSigAlgorithmByOID(const ByteArray& oid);
ByteArray GetOIDBySigAlgorithm(int32_t algorithm);
// Any algorithm; normalize passes the answer through NormalizeAlgorithmConstant. md2WithRSA, RSAES-OAEP,
// id-ecPublicKey and ecdsa-with-Specified are not mapped here. The empty OID gives ALG_RABBIT.
int32_t GetAlgorithmByOID(const ByteArray& oid, bool normalize);
ByteArray GetOIDByAlgorithm(int32_t algorithm);

int32_t GetHashAlgorithmBySigAlgorithm(int32_t sigAlgorithm);
// Only for the elliptic-curve key (CERT_ALG_EC): the ECDSA signature number of a hash.
int32_t GetSigAlgorithmByHashAlgorithm(int32_t pkAlgorithm, int32_t hashAlgorithm);
// Certificate numbers to the public-key identifier of their family (md2WithRSA stays 1; 0xFFFF gives
// ALG_UNKNOWN); any other value comes back unchanged.
int32_t NormalizeAlgorithmConstant(int32_t value);
int32_t MGF1AlgorithmByHash(int32_t hashAlgorithm);  // ALG_MGF1 for a hash without its own variant
int32_t HashAlgorithmByMGF1(int32_t mgf1Algorithm);  // SHA-1 for ALG_MGF1 and anything unknown

// Digest or MAC size in bits; -1 for any other value.
int32_t GetDigestSizeBits(int32_t algorithm);

// Family tests ignore the low eight bits and the sign bit.
bool IsSymmetricKeyAlgorithm(int32_t algorithm);
bool IsHashAlgorithm(int32_t algorithm);
bool IsMACAlgorithm(int32_t algorithm);
bool IsPublicKeyAlgorithm(int32_t algorithm);

}  // namespace vr
