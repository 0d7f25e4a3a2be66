// Algorithm identifier tables and their lookups.
#include "signing/foundation/asn1/oids.h"

#include <cstring>
#include <initializer_list>

namespace vr {

namespace {

// One pairing of a number with an OID. The row only points at the OID, so the array it names has
// to live as long as the table; the OID constants at namespace scope do.
struct Row {
    int32_t value;
    const ByteArray* oid;
};
using Table = std::initializer_list<Row>;

// The first row whose OID matches decides.
int32_t ValueOf(Table table, const ByteArray& oid) {
    // A linear scan in table order, so when two rows carry the same OID the later one can never be
    // read. Keep that in mind when placing a row.
    for (const Row& r : table) {
        if (CompareContent(*r.oid, oid)) {
            return r.value;
        }
    }
    // ALG_UNKNOWN is the "not found" answer, and GetAlgorithmByOID relies on it to decide whether
    // to try its next table. No row may therefore use it as its value.
    return ALG_UNKNOWN;
}

// The first row of the value; writers list the OID they write first.
ByteArray OIDOf(Table table, int32_t value) {
    for (const Row& r : table) {
        if (r.value == value) {
            return *r.oid;
        }
    }
    // The empty array means that the number has no row in this table. Callers have to test for it
    // before they write the result as an identifier.
    return ByteArray();
}

// One row for each hash, so the same table serves reading and writing and a number survives the
// round trip. ALG_CRC32 has no row and therefore no OID.
const Table& HashRows() {
    // An initializer_list does not own its elements. Being static keeps both the list and its
    // backing array alive after the return; an automatic one would leave the returned reference
    // and the rows dangling. The other table functions depend on the same thing.
    static const Table rows = {
        {ALG_SHA1, &OID_SHA1},
        {ALG_MD5, &OID_MD5},
        {ALG_MD2, &OID_MD2},
        {ALG_SHA256, &OID_SHA256},
        {ALG_SHA384, &OID_SHA384},
        {ALG_SHA512, &OID_SHA512},
        {ALG_SHA224, &OID_SHA224},
        {ALG_MD4, &OID_MD4},
        {ALG_RIPEMD160, &OID_RIPEMD160},
        {ALG_SSL_HASH, &OID_ID_SSL_HASH},
        {ALG_GOST_R3411_94, &OID_GOST_R3411_94},
        {ALG_WHIRLPOOL, &OID_WHIRLPOOL},
        {ALG_PRIVATE_HASH, &OID_PRIVATE_HASH_710E},
        {ALG_SHA3_224, &OID_SHA3_224},
        {ALG_SHA3_384, &OID_SHA3_384},
        {ALG_SHA3_512, &OID_SHA3_512},
        {ALG_SHA3_256, &OID_SHA3_256},
        {ALG_BLAKE2S128, &OID_BLAKE2S128},
        {ALG_BLAKE2S160, &OID_BLAKE2S160},
        {ALG_BLAKE2S224, &OID_BLAKE2S224},
        {ALG_BLAKE2S256, &OID_BLAKE2S256},
        {ALG_BLAKE2B160, &OID_BLAKE2B160},
        {ALG_BLAKE2B256, &OID_BLAKE2B256},
        {ALG_BLAKE2B384, &OID_BLAKE2B384},
        {ALG_BLAKE2B512, &OID_BLAKE2B512},
    };
    return rows;
}

// Used in both directions by the PBE lookups only. Neither GetAlgorithmByOID nor GetOIDByAlgorithm
// searches this table, so 0x72xx numbers need the PBE functions.
const Table& PBERows() {
    static const Table rows = {
        {ALG_PBE_SHA1_3DES, &OID_PBE_SHA1_3DES},
        {ALG_PBE_SHA1_RC4_128, &OID_PBE_SHA1_RC4_128},
        {ALG_PBE_SHA1_RC4_40, &OID_PBE_SHA1_RC4_40},
        {ALG_PBE_SHA1_RC2_128, &OID_PBE_SHA1_RC2_128},
        {ALG_PBE_SHA1_RC2_40, &OID_PBE_SHA1_RC2_40},
        {ALG_PBE_MD2_DES, &OID_PBE_MD2_DES},
        {ALG_PBE_MD2_RC2, &OID_PBE_MD2_RC2},
        {ALG_PBE_MD5_DES, &OID_PBE_MD5_DES},
        {ALG_PBE_MD5_RC2, &OID_PBE_MD5_RC2},
        {ALG_PBE_SHA1_DES, &OID_PBE_SHA1_DES},
        {ALG_PBE_SHA1_RC2, &OID_PBE_SHA1_RC2},
        {ALG_PBES2, &OID_PBES2},
        {ALG_PBKDF2, &OID_PBKDF2},
    };
    return rows;
}

// Several OIDs collapse into one certificate number here: three name RSA keys and two name DSA
// keys. Writing needs a table of its own, because it accepts more numbers than reading ever
// returns.
const Table& PKReadRows() {
    static const Table rows = {
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_ENCRYPTION},
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_X509},
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_TELETRUST},
        {CERT_ALG_DSA, &OID_DSA},
        {CERT_ALG_DSA, &OID_DSA_OIW},
        {CERT_ALG_DH_PUBLIC, &OID_DH_PUBLIC_NUMBER},
        {CERT_ALG_RSA_PSS, &OID_RSASSA_PSS},
        {CERT_ALG_RSA_OAEP, &OID_RSAES_OAEP},
        {CERT_ALG_EC, &OID_EC_PUBLIC_KEY},
        {CERT_ALG_GOST_R3410_94, &OID_GOST_R3410_94},
        {CERT_ALG_GOST_R3410_2001, &OID_GOST_R3410_2001},
    };
    return rows;
}

// Accepts both numbering schemes, so 0 and 0x7401 write the same RSA OID. Reading that OID back
// through PKReadRows gives 0, so the 0x74xx form does not survive a round trip.
const Table& PKWriteRows() {
    static const Table rows = {
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_ENCRYPTION},
        {ALG_PK_RSA, &OID_RSA_ENCRYPTION},
        {CERT_ALG_DSA, &OID_DSA},
        {ALG_PK_DSA, &OID_DSA},
        {CERT_ALG_DH_PUBLIC, &OID_DH_PUBLIC_NUMBER},
        {ALG_PK_DH, &OID_DH_PUBLIC_NUMBER},
        {CERT_ALG_RSA_PSS, &OID_RSASSA_PSS},
        {CERT_ALG_RSA_OAEP, &OID_RSAES_OAEP},
        {CERT_ALG_EC, &OID_EC_PUBLIC_KEY},
        {ALG_PK_EC, &OID_EC_PUBLIC_KEY},
        {ALG_PK_ECDH, &OID_EC_PUBLIC_KEY},
        {CERT_ALG_GOST_R3410_94, &OID_GOST_R3410_94},
        {CERT_ALG_GOST_R3410_2001, &OID_GOST_R3410_2001},
    };
    return rows;
}

// Signature OIDs shared by GetSigAlgorithmByOID/GetOIDBySigAlgorithm and GetAlgorithmByOID: every number
// with its OIDs, the written one first.
#define VR_SIG_COMMON                                                                                                \
    {CERT_ALG_MD5_RSA, &OID_MD5_WITH_RSA}, {CERT_ALG_SHA1_RSA, &OID_SHA1_WITH_RSA},                                  \
        {CERT_ALG_SHA1_RSA, &OID_SHA1_WITH_RSA_OIW}, {CERT_ALG_DSA_SHA1, &OID_DSA_WITH_SHA1},                        \
        {CERT_ALG_DSA_SHA1, &OID_DSA_WITH_SHA1_OIW}, {CERT_ALG_SHA224_RSA, &OID_SHA224_WITH_RSA},                    \
        {CERT_ALG_SHA256_RSA, &OID_SHA256_WITH_RSA}, {CERT_ALG_SHA384_RSA, &OID_SHA384_WITH_RSA},                    \
        {CERT_ALG_SHA512_RSA, &OID_SHA512_WITH_RSA}, {CERT_ALG_RSA_PSS, &OID_RSASSA_PSS},                            \
        {CERT_ALG_RIPEMD160_RSA, &OID_RIPEMD160_WITH_RSA}, {CERT_ALG_ECDSA_SHA1, &OID_ECDSA_WITH_SHA1},              \
        {CERT_ALG_ECDSA_RECOMMENDED, &OID_ECDSA_WITH_RECOMMENDED}, {CERT_ALG_ECDSA_SHA224, &OID_ECDSA_WITH_SHA224},  \
        {CERT_ALG_ECDSA_SHA256, &OID_ECDSA_WITH_SHA256}, {CERT_ALG_ECDSA_SHA384, &OID_ECDSA_WITH_SHA384},            \
        {CERT_ALG_ECDSA_SHA512, &OID_ECDSA_WITH_SHA512}, {27, &OID_PLAIN_ECDSA_SHA1}, {28, &OID_PLAIN_ECDSA_SHA224}, \
        {29, &OID_PLAIN_ECDSA_SHA256}, {30, &OID_PLAIN_ECDSA_SHA384}, {31, &OID_PLAIN_ECDSA_SHA512},                 \
        {32, &OID_PLAIN_ECDSA_RIPEMD160}, {CERT_ALG_WHIRLPOOL_RSA, &OID_WHIRLPOOL_WITH_RSA},                         \
        {CERT_ALG_DSA_SHA224, &OID_DSA_WITH_SHA224}, {CERT_ALG_DSA_SHA256, &OID_DSA_WITH_SHA256},                    \
        {48, &OID_RSA_WITH_SHA3_224}, {49, &OID_RSA_WITH_SHA3_256}, {50, &OID_RSA_WITH_SHA3_384},                    \
        {51, &OID_RSA_WITH_SHA3_512}, {52, &OID_ECDSA_WITH_SHA3_224}, {53, &OID_ECDSA_WITH_SHA3_256},                \
        {54, &OID_ECDSA_WITH_SHA3_384}, {55, &OID_ECDSA_WITH_SHA3_512}, {56, &OID_SIG3_WITH_SHA3_224},               \
        {57, &OID_SIG3_WITH_SHA3_256}, {58, &OID_SIG3_WITH_SHA3_384}, {59, &OID_SIG3_WITH_SHA3_512},                 \
        {60, &OID_DSA_WITH_SHA3_224}, {61, &OID_DSA_WITH_SHA3_256}, {62, &OID_RSA_WITH_BLAKE2S128},                  \
        {63, &OID_RSA_WITH_BLAKE2S160}, {64, &OID_RSA_WITH_BLAKE2S224}, {65, &OID_RSA_WITH_BLAKE2S256},              \
        {66, &OID_RSA_WITH_BLAKE2B160}, {67, &OID_RSA_WITH_BLAKE2B256}, {68, &OID_RSA_WITH_BLAKE2B384},              \
        {69, &OID_RSA_WITH_BLAKE2B512}, {70, &OID_ECDSA_WITH_BLAKE2S128}, {71, &OID_ECDSA_WITH_BLAKE2S160},          \
        {72, &OID_ECDSA_WITH_BLAKE2S224}, {73, &OID_ECDSA_WITH_BLAKE2S256}, {74, &OID_ECDSA_WITH_BLAKE2B160},        \
        {75, &OID_ECDSA_WITH_BLAKE2B256}, {76, &OID_ECDSA_WITH_BLAKE2B384}, {77, &OID_ECDSA_WITH_BLAKE2B512},        \
        {78, &OID_SIG3_WITH_BLAKE2S128}, {79, &OID_SIG3_WITH_BLAKE2S160}, {80, &OID_SIG3_WITH_BLAKE2S224},           \
        {81, &OID_SIG3_WITH_BLAKE2S256}, {82, &OID_SIG3_WITH_BLAKE2B160}, {83, &OID_SIG3_WITH_BLAKE2B256},           \
        {84, &OID_SIG3_WITH_BLAKE2B384}, {85, &OID_SIG3_WITH_BLAKE2B512}, {86, &OID_DSA_WITH_BLAKE2S224}, {          \
        87, &OID_DSA_WITH_BLAKE2S256                                                                                 \
    }

// Key OIDs are accepted in place of signature OIDs. The two GOST key OIDs give the signature
// numbers 25 and 26 here, while PKReadRows gives 23 and 24 for them, so the choice of lookup
// changes the answer.
const Table& SigReadRows() {
    static const Table rows = {
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_ENCRYPTION},
        {CERT_ALG_MD2_RSA, &OID_MD2_WITH_RSA},
        {CERT_ALG_DSA, &OID_DSA},
        {CERT_ALG_ECDSA_SPECIFIED, &OID_ECDSA_WITH_SPECIFIED},
        {CERT_ALG_GOST_R3411_WITH_R3410_94, &OID_GOST_R3411_WITH_R3410_94},
        {CERT_ALG_GOST_R3411_WITH_R3410_94, &OID_GOST_R3410_94},
        {CERT_ALG_GOST_R3411_WITH_R3410_2001, &OID_GOST_R3411_WITH_R3410_2001},
        {CERT_ALG_GOST_R3411_WITH_R3410_2001, &OID_GOST_R3410_2001},
        VR_SIG_COMMON,
    };
    return rows;
}

// Numbers 0 and 4, which SigReadRows can return, have no row here, so GetOIDBySigAlgorithm answers
// them with an empty array. In the other direction, RSAES-OAEP can be written as a signature
// algorithm but is not read as one.
const Table& SigWriteRows() {
    static const Table rows = {
        {CERT_ALG_MD2_RSA, &OID_MD2_WITH_RSA},
        {CERT_ALG_RSA_OAEP, &OID_RSAES_OAEP},
        {CERT_ALG_ECDSA_SPECIFIED, &OID_ECDSA_WITH_SPECIFIED},
        {CERT_ALG_GOST_R3411_WITH_R3410_94, &OID_GOST_R3411_WITH_R3410_94},
        {CERT_ALG_GOST_R3411_WITH_R3410_2001, &OID_GOST_R3411_WITH_R3410_2001},
        VR_SIG_COMMON,
    };
    return rows;
}

const Table& CipherRows() {
    // 0x7011 (any Twofish) writes the 128-bit identifier, which reads back as 0x7016: the reader meets
    // 0x7016 first. SEED is read only.
    static const Table rows = {
        {ALG_RC4, &OID_RC4},
        {ALG_DES, &OID_DES_CBC},
        {ALG_3DES, &OID_DES_EDE3_CBC},
        {ALG_RC2, &OID_RC2_CBC},
        {ALG_AES128, &OID_AES128_CBC},
        {ALG_AES192, &OID_AES192_CBC},
        {ALG_AES256, &OID_AES256_CBC},
        {ALG_IDENTITY, &OID_IDENTITY_CIPHER},
        {ALG_BLOWFISH, &OID_BLOWFISH_CBC},
        {ALG_CAST128, &OID_CAST5_CBC},
        {ALG_TWOFISH128, &OID_TWOFISH128},
        {ALG_TWOFISH192, &OID_TWOFISH192},
        {ALG_TWOFISH256, &OID_TWOFISH256},
        {ALG_TWOFISH, &OID_TWOFISH128},
        {ALG_CAMELLIA128, &OID_CAMELLIA128_CBC},
        {ALG_CAMELLIA192, &OID_CAMELLIA192_CBC},
        {ALG_CAMELLIA256, &OID_CAMELLIA256_CBC},
        {ALG_SERPENT128, &OID_SERPENT128},
        {ALG_SERPENT192, &OID_SERPENT192},
        {ALG_SERPENT256, &OID_SERPENT256},
        {ALG_RABBIT, &OID_RABBIT},
        {ALG_GOST28147, &OID_GOST28147},
        {ALG_CHACHA20, &OID_CHACHA20},
    };
    return rows;
}

// HMAC-SHA1 has two OIDs. Both read as ALG_HMAC_SHA1, and the first row is the one written, so
// swapping the two would change the output.
const Table& MACRows() {
    static const Table rows = {
        {ALG_HMAC_SHA1, &OID_HMAC_SHA1},
        {ALG_HMAC_SHA1, &OID_HMAC_SHA1_PKCS5},
        {ALG_HMAC_SHA224, &OID_HMAC_SHA224},
        {ALG_HMAC_SHA256, &OID_HMAC_SHA256},
        {ALG_HMAC_SHA384, &OID_HMAC_SHA384},
        {ALG_HMAC_SHA512, &OID_HMAC_SHA512},
        {ALG_UMAC32, &OID_ID_UMAC32},
        {ALG_UMAC64, &OID_ID_UMAC64},
        {ALG_UMAC96, &OID_ID_UMAC96},
        {ALG_UMAC128, &OID_ID_UMAC128},
        {ALG_GOST28147_MAC, &OID_GOST28147_MAC},
        {ALG_HMAC_SHA3_224, &OID_HMAC_SHA3_224},
        {ALG_HMAC_SHA3_256, &OID_HMAC_SHA3_256},
        {ALG_HMAC_SHA3_384, &OID_HMAC_SHA3_384},
        {ALG_HMAC_SHA3_512, &OID_HMAC_SHA3_512},
        {ALG_MAC_BLAKE2S128, &OID_BLAKE2S128_MAC},
        {ALG_MAC_BLAKE2S160, &OID_BLAKE2S160_MAC},
        {ALG_MAC_BLAKE2S224, &OID_BLAKE2S224_MAC},
        {ALG_MAC_BLAKE2S256, &OID_BLAKE2S256_MAC},
        {ALG_MAC_BLAKE2B160, &OID_BLAKE2B160_MAC},
        {ALG_MAC_BLAKE2B256, &OID_BLAKE2B256_MAC},
        {ALG_MAC_BLAKE2B384, &OID_BLAKE2B384_MAC},
        {ALG_MAC_BLAKE2B512, &OID_BLAKE2B512_MAC},
    };
    return rows;
}

// Only the first row holds a registered OID. The others are text identifiers built by
// MakeTextIdentifier, because the standard MGF1 OID names its hash in separate parameters and not
// in the identifier.
const Table& MGF1Rows() {
    static const Table rows = {
        {ALG_MGF1, &OID_MGF1},
        {ALG_MGF1_SHA1, &OID_ID_MGF1_SHA1},
        {ALG_MGF1_SHA224, &OID_ID_MGF1_SHA224},
        {ALG_MGF1_SHA256, &OID_ID_MGF1_SHA256},
        {ALG_MGF1_SHA384, &OID_ID_MGF1_SHA384},
        {ALG_MGF1_SHA512, &OID_ID_MGF1_SHA512},
        {ALG_MGF1_RIPEMD160, &OID_ID_MGF1_RIPEMD160},
        {ALG_MGF1_WHIRLPOOL, &OID_ID_MGF1_WHIRLPOOL},
    };
    return rows;
}

// What GetAlgorithmByOID reads beyond the shared signature rows.
const Table& AnyAlgorithmExtraRows() {
    // This table is searched first by GetAlgorithmByOID, so its rows win over the later ones. Some
    // readings differ from the specialised lookups: the TeleTrusT RSA OID gives 13 here but 0 in
    // PKReadRows, and the GOST key OIDs give 23 and 24 instead of the 25 and 26 of SigReadRows.
    static const Table rows = {
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_ENCRYPTION},
        {CERT_ALG_DSA, &OID_DSA},
        {CERT_ALG_DH_PUBLIC, &OID_DH_PUBLIC_NUMBER},
        {CERT_ALG_RIPEMD160_RSA, &OID_RSA_TELETRUST},
        {CERT_ALG_GOST_R3410_94, &OID_GOST_R3410_94},
        {CERT_ALG_GOST_R3410_2001, &OID_GOST_R3410_2001},
        {CERT_ALG_GOST_R3411_WITH_R3410_94, &OID_GOST_R3411_WITH_R3410_94},
        {CERT_ALG_GOST_R3411_WITH_R3410_2001, &OID_GOST_R3411_WITH_R3410_2001},
        {ALG_SEED, &OID_SEED_CBC},
        {ALG_PRIVATE_7501, &OID_PRIVATE_ALGORITHM_7501},
        VR_SIG_COMMON,
    };
    return rows;
}

// What GetOIDByAlgorithm writes before falling back to GetOIDBySigAlgorithm.
const Table& AnyAlgorithmWriteRows() {
    // Elliptic-curve keys (21, ALG_PK_EC, ALG_PK_ECDH) have no row here or in SigWriteRows, so
    // GetOIDByAlgorithm gives an empty array for them. GetOIDByPKAlgorithm is the function that
    // writes their OID.
    static const Table rows = {
        {CERT_ALG_RSA_ENCRYPTION, &OID_RSA_ENCRYPTION},
        {CERT_ALG_DSA, &OID_DSA},
        {CERT_ALG_DH_PUBLIC, &OID_DH_PUBLIC_NUMBER},
        {CERT_ALG_RIPEMD160_RSA, &OID_RIPEMD160_WITH_RSA},
        {ALG_PK_RSA, &OID_RSA_ENCRYPTION},
        {ALG_PK_DSA, &OID_DSA},
        {ALG_PK_DH, &OID_DH_PUBLIC_NUMBER},
        {ALG_PK_GOST_R3410_94, &OID_GOST_R3410_94},
        {ALG_PK_ECDSA, &OID_ECDSA_WITH_RECOMMENDED},
        {ALG_PK_GOST_R3410_2001, &OID_GOST_R3410_2001},
        {ALG_PRIVATE_7501, &OID_PRIVATE_ALGORITHM_7501},
    };
    return rows;
}

#undef VR_SIG_COMMON

struct HashOfSig {
    int32_t sig;
    int32_t hash;
};

// Clears the low eight bits and the sign bit, so 0x7105 becomes 0x7100. Bits 8 to 30 all stay, so
// a value such as 0x17105 gives 0x17100 and matches no family.
int32_t Family(int32_t algorithm) { return static_cast<int32_t>(static_cast<uint32_t>(algorithm) & 0x7FFFFF00u); }

}  // namespace

// Copies the characters without their terminating zero. The suffix already starts with "@", so the
// name must not bring one. The constants in the header call this during start-up, which works
// because the suffix pointer is a constexpr and needs no earlier initialisation.
ByteArray MakeTextIdentifier(const char* name) {
    ByteArray r(name, name + std::strlen(name));
    r.insert(r.end(), kTextIdentifierSuffix, kTextIdentifierSuffix + std::strlen(kTextIdentifierSuffix));
    return r;
}

// An empty OID is answered before the table is searched, as in the PBE, key and signature lookups
// below. An absent identifier is thus reported as unknown and not compared with any row.
int32_t GetHashAlgorithmByOID(const ByteArray& oid) { return oid.empty() ? ALG_UNKNOWN : ValueOf(HashRows(), oid); }
ByteArray GetOIDByHashAlgorithm(int32_t algorithm) { return OIDOf(HashRows(), algorithm); }

int32_t GetPBEAlgorithmByOID(const ByteArray& oid) { return oid.empty() ? ALG_UNKNOWN : ValueOf(PBERows(), oid); }
ByteArray GetOIDByPBEAlgorithm(int32_t algorithm) { return OIDOf(PBERows(), algorithm); }

int32_t GetPKAlgorithmByOID(const ByteArray& oid) { return oid.empty() ? ALG_UNKNOWN : ValueOf(PKReadRows(), oid); }
ByteArray GetOIDByPKAlgorithm(int32_t algorithm) { return OIDOf(PKWriteRows(), algorithm); }

int32_t GetSigAlgorithmByOID(const ByteArray& oid) { return oid.empty() ? ALG_UNKNOWN : ValueOf(SigReadRows(), oid); }
ByteArray GetOIDBySigAlgorithm(int32_t algorithm) { return OIDOf(SigWriteRows(), algorithm); }

// Tries the key and signature rows first, then MGF1, ciphers, hashes and MACs, and stops at the
// first table that gives an answer. There is no test for an empty OID here, unlike in the
// specialised lookups, because the cipher table has a meaning for it.
int32_t GetAlgorithmByOID(const ByteArray& oid, bool normalize) {
    int32_t r = ValueOf(AnyAlgorithmExtraRows(), oid);
    for (const Table* t : {&MGF1Rows(), &CipherRows(), &HashRows(), &MACRows()}) {
        if (r != ALG_UNKNOWN) {
            break;
        }
        r = ValueOf(*t, oid);
    }
    // Normalising discards the hash: sha256WithRSA is found as 8 and becomes ALG_PK_RSA. Callers
    // that still need the hash have to pass false and ask GetHashAlgorithmBySigAlgorithm first.
    return normalize ? NormalizeAlgorithmConstant(r) : r;
}

// The number ranges of these tables do not overlap, so their order does not affect the result.
// Rows are scanned directly and not through OIDOf, so a matching row ends the search even if its
// OID is empty, which OIDOf could not tell from a miss.
ByteArray GetOIDByAlgorithm(int32_t algorithm) {
    for (const Table* t : {&CipherRows(), &HashRows(), &MACRows(), &MGF1Rows(), &AnyAlgorithmWriteRows()}) {
        for (const Row& r : *t) {
            if (r.value == algorithm) {
                return *r.oid;
            }
        }
    }
    return GetOIDBySigAlgorithm(algorithm);
}

// Numbers without a regular pattern are listed, and the two long runs after them are computed. A
// number missing from both gives ALG_UNKNOWN; RSASSA-PSS (11) and ecdsa-with-Specified (22) are
// such cases, since their hash is named in the algorithm parameters.
int32_t GetHashAlgorithmBySigAlgorithm(int32_t sigAlgorithm) {
    static constexpr HashOfSig kRows[] = {
        {1, ALG_MD2},         {2, ALG_MD5},        {3, ALG_SHA1},           {5, ALG_SHA1},
        {7, ALG_SHA224},      {8, ALG_SHA256},     {9, ALG_SHA384},         {10, ALG_SHA512},
        {13, ALG_RIPEMD160},  {15, ALG_SHA1},      {17, ALG_SHA224},        {18, ALG_SHA256},
        {19, ALG_SHA384},     {20, ALG_SHA512},    {25, ALG_GOST_R3411_94}, {26, ALG_GOST_R3411_94},
        {27, ALG_SHA1},       {28, ALG_SHA224},    {29, ALG_SHA256},        {30, ALG_SHA384},
        {31, ALG_SHA512},     {32, ALG_RIPEMD160}, {33, ALG_WHIRLPOOL},     {34, ALG_SHA224},
        {35, ALG_SHA256},     {60, ALG_SHA3_224},  {61, ALG_SHA3_256},      {86, ALG_BLAKE2S224},
        {87, ALG_BLAKE2S256},
    };
    for (const HashOfSig& r : kRows) {
        if (r.sig == sigAlgorithm) {
            return r.hash;
        }
    }
    // Listed by digest size because the ALG_SHA3 constants are not in that order: SHA3-256 has the
    // highest value, 0x7112. Adding an offset to ALG_SHA3_224 would pick the wrong hash.
    static constexpr int32_t kSha3[4] = {ALG_SHA3_224, ALG_SHA3_256, ALG_SHA3_384, ALG_SHA3_512};
    // Three runs of four, for RSA, ECDSA and SIG3, each going through the digest sizes in the same
    // order. For 54, (54 - 48) % 4 is 2, which selects SHA3-384.
    if (sigAlgorithm >= 48 && sigAlgorithm <= 59) {
        return kSha3[(sigAlgorithm - 48) % 4];
    }
    // Three runs of eight in the order of the ALG_BLAKE2 constants. For 75, (75 - 62) % 8 is 5,
    // and 0x7113 + 5 is 0x7118, BLAKE2b-256. Renumbering either side breaks this sum.
    if (sigAlgorithm >= 62 && sigAlgorithm <= 85) {
        return ALG_BLAKE2S128 + (sigAlgorithm - 62) % 8;
    }
    return ALG_UNKNOWN;
}

// The key has to be given as certificate number 21; ALG_PK_EC is refused. For each hash accepted
// here, GetHashAlgorithmBySigAlgorithm turns the returned number back into the same hash. The
// plain ECDSA numbers 27 to 32 are never returned.
int32_t GetSigAlgorithmByHashAlgorithm(int32_t pkAlgorithm, int32_t hashAlgorithm) {
    if (pkAlgorithm != CERT_ALG_EC) {
        return ALG_UNKNOWN;
    }
    switch (hashAlgorithm) {
    case ALG_SHA1: return CERT_ALG_ECDSA_SHA1;
    case ALG_SHA224: return CERT_ALG_ECDSA_SHA224;
    case ALG_SHA256: return CERT_ALG_ECDSA_SHA256;
    case ALG_SHA384: return CERT_ALG_ECDSA_SHA384;
    case ALG_SHA512: return CERT_ALG_ECDSA_SHA512;
    case ALG_SHA3_224: return 52;
    case ALG_SHA3_256: return 53;
    case ALG_SHA3_384: return 54;
    case ALG_SHA3_512: return 55;
    default: break;
    }
    // Both ranges hold eight consecutive numbers in the same order, so the offset carries over:
    // BLAKE2b-256 is 0x7118, five above the first, and gives 75.
    if (hashAlgorithm >= ALG_BLAKE2S128 && hashAlgorithm <= ALG_BLAKE2B512) {
        return 70 + (hashAlgorithm - ALG_BLAKE2S128);
    }
    return ALG_UNKNOWN;
}

// Applying this twice changes nothing more, because the 0x74xx results and ALG_UNKNOWN fall
// through to the last line. Other numbers that come back as they are include Diffie-Hellman (6),
// the GOST numbers 23 to 26, plain ECDSA (27 to 32) and the SIG3 runs, so a caller cannot assume
// that the result is a 0x74xx value.
int32_t NormalizeAlgorithmConstant(int32_t value) {
    switch (value) {
    case 0:
    case 2:
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 33: return ALG_PK_RSA;
    case 4:
    case 5:
    case 34:
    case 35:
    case 60:
    case 61:
    case 86:
    case 87: return ALG_PK_DSA;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22: return ALG_PK_EC;
    // There are two markers for "unknown", 0xFFFF among certificate numbers and 0x7FFF elsewhere.
    // Folding them here lets callers compare with ALG_UNKNOWN alone.
    case CERT_ALG_UNKNOWN: return ALG_UNKNOWN;
    default: break;
    }
    // The SHA-3 numbers 48 to 55 and the BLAKE2 numbers 62 to 77 are handled as ranges. The gaps
    // between them are SIG3 (56 to 59) and the DSA cases 60 and 61, which the switch has already
    // taken.
    if (value >= 48 && value <= 51) {
        return ALG_PK_RSA;
    }
    if (value >= 52 && value <= 55) {
        return ALG_PK_EC;
    }
    if (value >= 62 && value <= 69) {
        return ALG_PK_RSA;
    }
    if (value >= 70 && value <= 77) {
        return ALG_PK_EC;
    }
    return value;
}

// The fallback loses the hash: MD5 gives ALG_MGF1, and HashAlgorithmByMGF1 turns that into SHA-1.
// Callers that get ALG_MGF1 must keep the hash themselves.
int32_t MGF1AlgorithmByHash(int32_t hashAlgorithm) {
    switch (hashAlgorithm) {
    case ALG_SHA1: return ALG_MGF1_SHA1;
    case ALG_SHA224: return ALG_MGF1_SHA224;
    case ALG_SHA256: return ALG_MGF1_SHA256;
    case ALG_SHA384: return ALG_MGF1_SHA384;
    case ALG_SHA512: return ALG_MGF1_SHA512;
    case ALG_RIPEMD160: return ALG_MGF1_RIPEMD160;
    case ALG_WHIRLPOOL: return ALG_MGF1_WHIRLPOOL;
    default: return ALG_MGF1;
    }
}

// ALG_MGF1_SHA1 has no case of its own and is answered by the default. SHA-1 is also the default
// MGF1 hash in the PKCS#1 parameters, which suits a bare ALG_MGF1.
int32_t HashAlgorithmByMGF1(int32_t mgf1Algorithm) {
    switch (mgf1Algorithm) {
    case ALG_MGF1_SHA224: return ALG_SHA224;
    case ALG_MGF1_SHA256: return ALG_SHA256;
    case ALG_MGF1_SHA384: return ALG_SHA384;
    case ALG_MGF1_SHA512: return ALG_SHA512;
    case ALG_MGF1_RIPEMD160: return ALG_RIPEMD160;
    case ALG_MGF1_WHIRLPOOL: return ALG_WHIRLPOOL;
    default: return ALG_SHA1;
    }
}

// Hashes and MACs share one switch, grouped by size. Divide by 8 for bytes, but test for -1 first,
// because -1 / 8 is 0 in integer arithmetic and would look like an empty digest.
int32_t GetDigestSizeBits(int32_t algorithm) {
    switch (algorithm) {
    case ALG_SHA1:
    case ALG_RIPEMD160:
    case ALG_BLAKE2S160:
    case ALG_BLAKE2B160:
    case ALG_HMAC_SHA1:
    case ALG_HMAC_RIPEMD160:
    case ALG_MAC_BLAKE2S160:
    case ALG_MAC_BLAKE2B160: return 160;
    case ALG_MD5:
    case ALG_MD2:
    case ALG_BLAKE2S128:
    case ALG_HMAC_MD5:
    case ALG_UMAC128:
    case ALG_POLY1305:
    case ALG_MAC_BLAKE2S128: return 128;
    case ALG_SHA256:
    case ALG_GOST_R3411_94:
    case ALG_SHA3_256:
    case ALG_BLAKE2S256:
    case ALG_BLAKE2B256:
    case ALG_HMAC_SHA256:
    case ALG_HMAC_SHA3_256:
    case ALG_MAC_BLAKE2S256:
    case ALG_MAC_BLAKE2B256: return 256;
    case ALG_SHA384:
    case ALG_SHA3_384:
    case ALG_BLAKE2B384:
    case ALG_HMAC_SHA384:
    case ALG_HMAC_SHA3_384:
    case ALG_MAC_BLAKE2B384: return 384;
    case ALG_SHA512:
    case ALG_WHIRLPOOL:
    case ALG_SHA3_512:
    case ALG_BLAKE2B512:
    case ALG_HMAC_SHA512:
    case ALG_HMAC_SHA3_512:
    case ALG_MAC_BLAKE2B512: return 512;
    case ALG_SHA224:
    case ALG_SHA3_224:
    case ALG_BLAKE2S224:
    case ALG_HMAC_SHA224:
    case ALG_HMAC_SHA3_224:
    case ALG_MAC_BLAKE2S224: return 224;
    case ALG_CRC32:
    case ALG_UMAC32: return 32;
    // MD5 and SHA-1 side by side: 128 + 160 = 288 bits, or 36 bytes.
    case ALG_SSL_HASH: return 288;
    case ALG_UMAC64:
    case ALG_GOST28147_MAC: return 64;
    case ALG_UMAC96: return 96;
    default: return -1;
    }
}

// This and the next three test the range only, so a number in the family with no algorithm
// assigned also passes, as does ALG_IDENTITY here.
bool IsSymmetricKeyAlgorithm(int32_t algorithm) { return Family(algorithm) == 0x7000; }
bool IsHashAlgorithm(int32_t algorithm) { return Family(algorithm) == 0x7100; }
bool IsMACAlgorithm(int32_t algorithm) { return Family(algorithm) == 0x7300; }
// Certificate numbers fail this test, since 8 has family 0. Pass them through
// NormalizeAlgorithmConstant first: 8 becomes 0x7401, which belongs to family 0x7400.
bool IsPublicKeyAlgorithm(int32_t algorithm) { return Family(algorithm) == 0x7400; }

}  // namespace vr
