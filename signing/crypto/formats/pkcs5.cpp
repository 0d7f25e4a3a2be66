// PKCS#5 password-based encryption (RFC 8018 sections 6.1 and 6.2, key derivation in section 5).
#include "signing/crypto/formats/pkcs5.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/frontend/symmetric_crypto.h"
#include "signing/crypto/primitives/rc2.h"
#include "signing/foundation/asn1/asn1_tags.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/bigint/random.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/foundation/text/unicode.h"

namespace vr {

namespace {

// Encrypts and decrypts under keys derived from a password, by PBES1 or PBES2. One constructor
// reads an existing identifier and its DER parameters into the fields; the other chooses new
// values, and WriteParams encodes them. Encrypt and Decrypt turn the password into bytes,
// EncryptBytes and DecryptBytes derive key and IV according to FVersion, and RunCipher does the
// CBC work. Changes to salt, iteration count or PRF must come before encryption, and the encoded
// parameters must be taken after them, or the reader derives another key.
constexpr const char16_t* kUnsupportedAlgorithm = u"Unsupported algorithm: %s";
constexpr const char16_t* kInvalidParameters = u"Invalid parameters";

// The row number is kept in FIndex, and the constructors use some rows by number, so rows must
// keep their places. Hash and Cipher are ALG_UNKNOWN for PBES2 because its parameters name them.
struct SchemeRow {
    const ByteArray* OID;
    int32_t Algorithm;
    int32_t Hash;
    int32_t Cipher;
};

// The index is the row number; row 6 is PBES2.
const SchemeRow kSchemes[] = {
    {&OID_PBE_MD2_DES, ALG_PBE_MD2_DES, ALG_MD2, ALG_DES},    {&OID_PBE_MD5_DES, ALG_PBE_MD5_DES, ALG_MD5, ALG_DES},
    {&OID_PBE_SHA1_DES, ALG_PBE_SHA1_DES, ALG_SHA1, ALG_DES}, {&OID_PBE_MD2_RC2, ALG_PBE_MD2_RC2, ALG_MD2, ALG_RC2},
    {&OID_PBE_MD5_RC2, ALG_PBE_MD5_RC2, ALG_MD5, ALG_RC2},    {&OID_PBE_SHA1_RC2, ALG_PBE_SHA1_RC2, ALG_SHA1, ALG_RC2},
    {&OID_PBES2, ALG_PBES2, ALG_UNKNOWN, ALG_UNKNOWN},
};
constexpr int32_t kPBES2Row = 6;

// The PRFs of PBKDF2-params (RFC 8018 appendix B.1.2), by their PKCS#5 identifiers.
struct PRFRow {
    int32_t Mac;
    const ByteArray* OID;
    int32_t Size;
};
// Reading accepts these five PRFs. Writing looks here first, so they are written with the
// identifiers that ReadPBKDF2Params knows.
const PRFRow kPRFs[] = {
    {ALG_HMAC_SHA1, &OID_HMAC_SHA1_PKCS5, 20},     {ALG_HMAC_SHA224, &OID_HMAC_SHA224_PKCS5, 28},
    {ALG_HMAC_SHA256, &OID_HMAC_SHA256_PKCS5, 32}, {ALG_HMAC_SHA384, &OID_HMAC_SHA384_PKCS5, 48},
    {ALG_HMAC_SHA512, &OID_HMAC_SHA512_PKCS5, 64},
};

// What IsPRFSupported accepts. With 17 entries it is wider than kPRFs, so the setter can select a
// PRF for which WriteParams has to get the identifier from GetOIDByAlgorithm.
const int32_t kSupportedPRFs[] = {0x7301, 0x7302, 0x7303, 0x7304, 0x7305, 0x7317, 0x7318, 0x7319, 0x731A,
                                  0x731B, 0x731C, 0x731D, 0x731E, 0x731F, 0x7320, 0x7321, 0x7322};

struct CipherRow {
    int32_t Algorithm;
    const ByteArray* OID;
    int32_t KeyLength;
    int32_t BlockSize;
};
// BlockSize is also the IV length that ReadCipherParams demands and the upper limit of the
// padding. KeyLength is what PBES2 derives, except for RC2 parameters that are read, which state
// their own key size. DES and RC2 must stay in the table: the PBES1 code uses the result of
// FindCipher without a null test.
const CipherRow kCiphers[] = {
    {ALG_DES, &OID_DES_CBC, 8, 8},         {ALG_3DES, &OID_DES_EDE3_CBC, 24, 8},  {ALG_RC2, &OID_RC2_CBC, 16, 8},
    {ALG_AES128, &OID_AES128_CBC, 16, 16}, {ALG_AES192, &OID_AES192_CBC, 24, 16}, {ALG_AES256, &OID_AES256_CBC, 32, 16},
};

const CipherRow* FindCipher(int32_t Algorithm) {
    for (const CipherRow& row : kCiphers) {
        if (row.Algorithm == Algorithm) {
            return &row;
        }
    }
    return nullptr;
}

int32_t FindScheme(const ByteArray& OID) {
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kSchemes)); ++i) {
        if (CompareContent(*kSchemes[i].OID, OID)) {
            return i;
        }
    }
    return -1;
}

// [[noreturn]] tells the compiler that a failed check ends here, so code after the check can rely
// on pointers such as seq or found being set.
[[noreturn]] void RaiseInvalidParameters() { throw EVrPKCS5InvalidParameterError(String(kInvalidParameters)); }

[[noreturn]] void RaiseUnsupportedOID(const ByteArray& OID) {
    throw EVrPKCS5UnsupportedError(0, kUnsupportedAlgorithm, OIDToStr(OID));
}

[[noreturn]] void RaiseUnsupportedNumber(int32_t Value) {
    throw EVrPKCS5UnsupportedError(0, kUnsupportedAlgorithm, IntToStr(Value));
}

[[noreturn]] void RaiseIterationCountTooLarge() {
    throw EVrPKCS5InvalidParameterError(0, u"Iteration count exceeds the limit of %d", kMaxPBEIterationCount);
}

// A non-negative INTEGER read whole (ASN1ReadInteger keeps only the last four bytes, which would let
// a long encoding pass the cap): -1 when negative or empty, INT64_MAX when longer than 8 bytes.
int64_t ReadCount(TVrASN1SimpleTag& Tag) {
    const ByteArray c = Tag.GetContent();
    if (c.empty() || (c[0] & 0x80) != 0) {
        return -1;
    }
    // Leading zeros carry no value, so 00 80 00 is read as 80 00 = 32768. At most seven bytes go
    // on, which is 56 bits, so the shifts below cannot reach the sign bit.
    const ByteArray v = TrimLeadingZeros(c);
    if (v.size() > 7) {
        return INT64_MAX;
    }
    int64_t r = 0;
    for (uint8_t b : v) {
        r = (r << 8) | b;
    }
    return r;
}

// Below 1 counts as a malformed parameter, while a count above the limit gets its own message.
// Both tests run on the 64-bit value; narrowing it first could wrap a huge count into the valid
// range.
int32_t CheckedCount(TVrASN1SimpleTag& Tag) {
    const int64_t n = ReadCount(Tag);
    if (n < 1) {
        RaiseInvalidParameters();
    }
    if (n > kMaxPBEIterationCount) {
        RaiseIterationCountTooLarge();
    }
    return static_cast<int32_t>(n);
}

// The single top-level element of a DER buffer, or null.
TVrASN1CustomTag* SingleElement(TVrASN1ConstrainedTag& Root, const ByteArray& Data) {
    // The element returned is a field of Root, so callers keep their root in scope while they read
    // from it. Asking for exactly one element refuses a second one after it.
    if (Data.empty() || !Root.LoadFromBuffer(Data) || Root.GetCount() != 1) {
        return nullptr;
    }
    return Root.GetField(0);
}

TVrASN1ConstrainedTag* SingleSequence(TVrASN1ConstrainedTag& Root, const ByteArray& Data) {
    TVrASN1CustomTag* t = SingleElement(Root, Data);
    if (t == nullptr || !t->CheckType(0x30, true)) {
        return nullptr;
    }
    return static_cast<TVrASN1ConstrainedTag*>(t);
}

TVrASN1SimpleTag* AddSimple(TVrASN1ConstrainedTag& Parent, uint8_t TagId, const ByteArray& Content) {
    // AddField returns the index of the new field, which GetField turns into a pointer. false asks
    // for a primitive element; WriteParams passes true for a constructed one.
    auto* t = static_cast<TVrASN1SimpleTag*>(Parent.GetField(Parent.AddField(false)));
    t->SetTagId(TagId);
    t->SetContent(Content);
    return t;
}

ByteArray RandomBytes(int32_t Count) {
    ByteArray r(static_cast<size_t>(Count));
    SgRndGenerate(r.data(), static_cast<uint32_t>(Count));
    return r;
}

}  // namespace

ArrayOfByteArray PassphraseByteForms(const String& Passphrase) {
    // UTF-8 goes first because encryption takes front(). "é" (U+00E9) gives two forms, C3 A9 and
    // E9, while ASCII text gives one, as both forms are then equal. The list is not empty on
    // return, since the 8-bit form is added when there is no other.
    ArrayOfByteArray forms;
    try {
        forms.push_back(StrToUTF8(Passphrase));
    } catch (...) {
        RethrowIfNotRecoverable();  // text that has no UTF-8 form: only the 8-bit form is left
    }
    ByteArray low = BytesOfString(Passphrase);
    if (forms.empty() || !CompareContent(forms[0], low)) {
        forms.push_back(std::move(low));
    }
    return forms;
}

// ----- construction ----------------------------------------------------------------------------------

TVrPKCS5PBE::TVrPKCS5PBE(const ByteArray& OID, const ByteArray& Params) {
    // FIndex is set before the readers run, because ReadPBES1Params takes hash and cipher from
    // that row. Bad parameters leave by an exception, so no half-read object comes to exist.
    FIndex = FindScheme(OID);
    if (FIndex < 0) {
        throw EVrPKCS5UnsupportedError(kPKCS5ErrorUnsupported, kUnsupportedAlgorithm, OIDToStr(OID));
    }
    FEncryptionAlgorithm = CloneArray(OID);
    FEncryptionAlgorithmParams = CloneArray(Params);
    if (FIndex == kPBES2Row) {
        ReadPBES2Params(Params);
        FVersion = TSgPKCS5Version::sgP5v2;
    } else {
        ReadPBES1Params(Params);
        FVersion = TSgPKCS5Version::sgP5v1;
    }
}

TVrPKCS5PBE::TVrPKCS5PBE(int32_t StreamAlg, int32_t /*HashAlg*/, bool UseNewVersion) {
    if (UseNewVersion) {
        const CipherRow* c = FindCipher(StreamAlg);
        if (c == nullptr) {
            throw EVrPKCS5UnsupportedError(kPKCS5ErrorUnsupported, u"Unsupported algorithm: %d", StreamAlg);
        }
        FIndex = kPBES2Row;
        FAlgorithm = c->Algorithm;
        FKeyLength = c->KeyLength;
        FSymmetricAlgorithm = *c->OID;
        FKeyDerivationFunction = ALG_PBKDF2;
        FPseudoRandomFunction = ALG_HMAC_SHA1;
        FPseudoRandomFunctionSize = 20;
        FHashFunction = ALG_SHA1;
        FIV = RandomBytes(c->BlockSize);
        FVersion = TSgPKCS5Version::sgP5v2;
    } else {
        // Rows 2 and 5 are the SHA-1 schemes with DES and RC2. No IV is drawn on this branch,
        // since PBES1 derives it together with the key.
        if (StreamAlg == ALG_DES) {
            FIndex = 2;
            FKeyLength = 8;
        } else if (StreamAlg == ALG_RC2) {
            FIndex = 5;
            FKeyLength = 16;
        } else {
            RaiseUnsupportedNumber(StreamAlg);
        }
        FSymmetricAlgorithm = *FindCipher(StreamAlg)->OID;
        FAlgorithm = StreamAlg;
        FKeyDerivationFunction = ALG_PBKDF1;
        FHashFunction = ALG_SHA1;
        FVersion = TSgPKCS5Version::sgP5v1;
    }
    FEncryptionAlgorithm = *kSchemes[FIndex].OID;
    FIterationCount = 2048;
    FSalt = RandomBytes(8);
    // Comes last because it encodes the fields set above.
    WriteParams();
}

TVrPKCS5PBE::~TVrPKCS5PBE() {
    ReleaseArray(FSalt, true);
    ReleaseArray(FIV, true);
}

// ----- parameters read -------------------------------------------------------------------------------

// PBEParameter ::= SEQUENCE { salt OCTET STRING (SIZE(8)), iterationCount INTEGER }
void TVrPKCS5PBE::ReadPBES1Params(const ByteArray& Params) {
    TVrASN1ConstrainedTag root;
    TVrASN1ConstrainedTag* seq = SingleSequence(root, Params);
    if (seq == nullptr || seq->GetCount() != 2 || !seq->GetField(0)->CheckType(0x04, false) ||
        !seq->GetField(1)->CheckType(0x02, false)) {
        RaiseInvalidParameters();
    }
    FSalt = static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent();
    // PBES1 fixes the salt at 8 bytes. DeriveKeyKDF1 tests this again because SetSalt takes a
    // value of any length.
    if (FSalt.size() != 8) {
        RaiseInvalidParameters();
    }
    FIterationCount = CheckedCount(*static_cast<TVrASN1SimpleTag*>(seq->GetField(1)));
    FHashFunction = kSchemes[FIndex].Hash;
    FAlgorithm = kSchemes[FIndex].Cipher;
    FKeyDerivationFunction = ALG_PBKDF1;
    FKeyLength = 8;
    FSymmetricAlgorithm = *FindCipher(FAlgorithm)->OID;
}

// PBES2-params ::= SEQUENCE { keyDerivationFunc AlgorithmIdentifier, encryptionScheme AlgorithmIdentifier }
void TVrPKCS5PBE::ReadPBES2Params(const ByteArray& Params) {
    TVrASN1ConstrainedTag root;
    TVrASN1ConstrainedTag* seq = SingleSequence(root, Params);
    if (seq == nullptr || seq->GetCount() != 2 || !seq->GetField(0)->CheckType(0x30, true) ||
        !seq->GetField(1)->CheckType(0x30, true)) {
        RaiseInvalidParameters();
    }
    ByteArray kdfOID, kdfParams, encOID, encParams;
    if (ProcessAlgorithmIdentifier(seq->GetField(0), kdfOID, kdfParams) != 0 ||
        ProcessAlgorithmIdentifier(seq->GetField(1), encOID, encParams) != 0) {
        RaiseInvalidParameters();
    }
    if (!CompareContent(kdfOID, OID_PBKDF2)) {
        RaiseUnsupportedOID(kdfOID);
    }
    ReadPBKDF2Params(kdfParams);
    ReadCipherParams(encOID, encParams);
}

// PBKDF2-params ::= SEQUENCE { salt OCTET STRING (the otherSource choice is not taken), iterationCount
// INTEGER, keyLength INTEGER OPTIONAL, prf AlgorithmIdentifier DEFAULT hmacWithSHA1 }
void TVrPKCS5PBE::ReadPBKDF2Params(const ByteArray& Params) {
    TVrASN1ConstrainedTag root;
    TVrASN1ConstrainedTag* seq = SingleSequence(root, Params);
    if (seq == nullptr || seq->GetCount() < 2 || !seq->GetField(0)->CheckType(0x04, false) ||
        !seq->GetField(1)->CheckType(0x02, false)) {
        RaiseInvalidParameters();
    }
    FSalt = static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent();
    FIterationCount = CheckedCount(*static_cast<TVrASN1SimpleTag*>(seq->GetField(1)));
    // next walks over the optional fields in their order. With salt, count, key length and PRF
    // present it goes 2, 3, 4 and ends equal to the field count; a field left over, unknown or out
    // of order, is refused at the end.
    int32_t next = 2;
    if (next < seq->GetCount() && seq->GetField(next)->CheckType(0x02, false)) {
        ++next;  // the key length follows from the cipher
    }
    // The default has to be in place before the PRF field is looked for, because DER leaves out a
    // field that holds its default value.
    FPseudoRandomFunction = ALG_HMAC_SHA1;
    FPseudoRandomFunctionSize = 20;
    if (next < seq->GetCount() && seq->GetField(next)->CheckType(0x30, true)) {
        ByteArray prfOID, prfParams;
        if (ProcessAlgorithmIdentifier(seq->GetField(next), prfOID, prfParams) != 0) {
            RaiseInvalidParameters();
        }
        const PRFRow* found = nullptr;
        for (const PRFRow& row : kPRFs) {
            if (CompareContent(*row.OID, prfOID)) {
                found = &row;
            }
        }
        if (found == nullptr) {
            RaiseUnsupportedOID(prfOID);
        }
        FPseudoRandomFunction = found->Mac;
        FPseudoRandomFunctionSize = found->Size;
        ++next;
    }
    if (next < seq->GetCount()) {
        RaiseInvalidParameters();
    }
    FKeyDerivationFunction = ALG_PBKDF2;
}

void TVrPKCS5PBE::ReadCipherParams(const ByteArray& OID, const ByteArray& Params) {
    // The leading :: is needed: inside the class the plain name means the member function, which
    // knows the password schemes and not the ciphers.
    const int32_t alg = ::vr::GetAlgorithmByOID(OID, false);
    const CipherRow* c = FindCipher(alg);
    if (alg == ALG_UNKNOWN || c == nullptr) {
        RaiseUnsupportedOID(OID);
    }
    ByteArray iv;
    // RC2 parameters carry a key size along with the IV; for the other ciphers they are just the
    // IV as an OCTET STRING. 128 bits give a key of 16 bytes and 40 bits one of 5, in place of the
    // table's length.
    if (alg == ALG_RC2) {
        int32_t bits = 0;
        // RFC 8018 B.2.3; a malformed parameter would otherwise only show as "unsupported" at decryption
        if (!ParseASN1Params(Params, iv, bits) || bits < 8 || bits > 1024) {
            RaiseInvalidParameters();
        }
        FRC2KeyBits = bits;
        FKeyLength = bits / 8;
    } else {
        TVrASN1ConstrainedTag root;
        TVrASN1CustomTag* t = SingleElement(root, Params);
        if (t == nullptr || !t->CheckType(0x04, false)) {
            throw EVrPKCS5UnsupportedError(String(kInvalidParameters));
        }
        iv = static_cast<TVrASN1SimpleTag*>(t)->GetContent();
        FKeyLength = c->KeyLength;
    }
    // The IV has to fill exactly one block: 8 bytes for DES, triple DES and RC2, 16 for AES.
    if (static_cast<int32_t>(iv.size()) != c->BlockSize) {
        RaiseInvalidParameters();
    }
    FIV = iv;
    FSymmetricAlgorithm = CloneArray(OID);
    FAlgorithm = alg;
}

// ----- parameters written ----------------------------------------------------------------------------

void TVrPKCS5PBE::WriteParams() {
    TVrASN1ConstrainedTag seq;
    seq.SetTagId(0x30);
    // PBES1 parameters name neither cipher nor IV: the scheme identifier settles the first, and
    // the key derivation yields the second.
    if (FVersion == TSgPKCS5Version::sgP5v1) {
        AddSimple(seq, 0x04, FSalt);
        ASN1WriteInteger(*static_cast<TVrASN1SimpleTag*>(seq.GetField(seq.AddField(false))),
                         static_cast<uint32_t>(FIterationCount));
        FEncryptionAlgorithmParams = SaveTagToBytes(seq);
        return;
    }
    if (FKeyDerivationFunction != ALG_PBKDF2) {
        RaiseUnsupportedNumber(FKeyDerivationFunction);
    }
    ByteArray prfOID;
    for (const PRFRow& row : kPRFs) {
        if (row.Mac == FPseudoRandomFunction) {
            prfOID = *row.OID;
        }
    }
    if (prfOID.empty()) {
        prfOID = GetOIDByAlgorithm(FPseudoRandomFunction);
    }
    if (prfOID.empty()) {
        RaiseUnsupportedNumber(FPseudoRandomFunction);
    }
    // PBKDF2-params, with the PRF written although it may be the default
    TVrASN1ConstrainedTag kdfParams;
    kdfParams.SetTagId(0x30);
    AddSimple(kdfParams, 0x04, FSalt);
    ASN1WriteInteger(*static_cast<TVrASN1SimpleTag*>(kdfParams.GetField(kdfParams.AddField(false))),
                     static_cast<uint32_t>(FIterationCount));
    SaveAlgorithmIdentifier(static_cast<TVrASN1ConstrainedTag*>(kdfParams.GetField(kdfParams.AddField(true))), prfOID,
                            ByteArray{});
    SaveAlgorithmIdentifier(static_cast<TVrASN1ConstrainedTag*>(seq.GetField(seq.AddField(true))), OID_PBKDF2,
                            SaveTagToBytes(kdfParams));
    ByteArray encParams;
    // The reverse of ReadCipherParams: RC2 states its key size in bits, so 16 bytes are written as
    // 128.
    if (FAlgorithm == ALG_RC2) {
        WriteASN1Params(FIV, FKeyLength * 8, encParams);
    } else {
        encParams = FormatAttributeValue(0x04, FIV);
    }
    SaveAlgorithmIdentifier(static_cast<TVrASN1ConstrainedTag*>(seq.GetField(seq.AddField(true))), FSymmetricAlgorithm,
                            encParams);
    FEncryptionAlgorithmParams = SaveTagToBytes(seq);
}

void TVrPKCS5PBE::SetSalt(const ByteArray& Value) {
    // The parameters are encoded again at once; otherwise data encrypted with the new salt would
    // travel with the old one and could not be decrypted.
    FSalt = CloneArray(Value);
    WriteParams();
}

void TVrPKCS5PBE::SetIterationCount(int32_t Value) {
    // The range is tested at derivation, where DeriveKeyKDF1 and DeriveKeyKDF2 both throw for a
    // count below 1 or above the limit.
    FIterationCount = Value;
    WriteParams();
}

void TVrPKCS5PBE::SetPseudoRandomFunction(int32_t Value) {
    if (Value == FPseudoRandomFunction) {
        return;
    }
    if (!IsPRFSupported(Value)) {
        throw EVrPKCS5UnsupportedError(0, u"Unsupported pseudorandom function: %s", IntToStr(Value));
    }
    FPseudoRandomFunction = Value;
    FPseudoRandomFunctionSize = TVrHashFunction::GetDigestSizeBits(Value) / 8;
    if (FVersion == TSgPKCS5Version::sgP5v2) {
        WriteParams();
    }
}

// ----- key derivation --------------------------------------------------------------------------------

void TVrPKCS5PBE::CheckIterationCount() const {
    // The parameter readers apply the limit too, but a count given to SetIterationCount is first
    // tested here. Both callers reject counts below 1 before this call.
    if (FIterationCount > kMaxPBEIterationCount) {
        RaiseIterationCountTooLarge();
    }
}

// PBKDF1, RFC 8018 section 5.1.
ByteArray TVrPKCS5PBE::DeriveKeyKDF1(const ByteArray& Password, int32_t Length) {
    // PBKDF1 cannot stretch: its result is a prefix of one digest. The 16 bytes PBES1 needs fit
    // MD2 and MD5 exactly and leave 4 of SHA-1 unused, while a request for 24 throws.
    if (TVrHashFunction::GetDigestSizeBits(FHashFunction) / 8 < Length) {
        throw EVrPKCS5InternalError(String(u"Digest too short"));
    }
    if (FSalt.size() != 8 || FIterationCount <= 0) {
        throw EVrPKCS5InvalidParameterError(String(u"Invalid salt or iteration count"));
    }
    CheckIterationCount();
    ByteArray t = SgConcatArrays(Password, FSalt);
    // Password and salt enter only the first hash; each later one takes the digest before it.
    for (int32_t i = 0; i < FIterationCount; ++i) {
        ByteArray next = TVrHashFunction::Hash(FHashFunction, t.data(), static_cast<int32_t>(t.size()));
        ReleaseArray(t, true);
        t = std::move(next);
    }
    t.resize(static_cast<size_t>(Length));
    return t;
}

// PBKDF2, RFC 8018 section 5.2.
ByteArray TVrPKCS5PBE::DeriveKeyKDF2(const ByteArray& Password, int32_t Length) {
    if (!IsPRFSupported(FPseudoRandomFunction)) {
        RaiseUnsupportedNumber(FPseudoRandomFunction);
    }
    // A count of 0 would give a key of zero bytes whatever the password.
    if (FIterationCount <= 0) {
        throw EVrPKCS5InvalidParameterError(String(u"Invalid salt or iteration count"));
    }
    CheckIterationCount();
    TVrHMACKeyMaterial mac(static_cast<TVrCustomCryptoProvider*>(nullptr));
    mac.SetKey(Password);
    TVrHashFunction prf(FPseudoRandomFunction, &mac);
    ByteArray out;
    // Blocks count from 1, and each adds one PRF output. For a 32-byte key with HMAC-SHA1, two
    // blocks make 40 bytes and the resize cuts them to 32.
    for (uint32_t block = 1; static_cast<int32_t>(out.size()) < Length; ++block) {
        ByteArray u = SgConcatArrays(FSalt, GetBytes32(block));
        ByteArray t;
        // u runs along the chain, each value being the PRF of the one before, while t gathers
        // their XOR. An empty t marks the first round, where u is copied. Reset readies the keyed
        // object for the next message.
        for (int32_t j = 0; j < FIterationCount; ++j) {
            prf.Update(u);
            u = prf.Finish();
            prf.Reset();
            if (t.empty()) {
                t = u;
            } else {
                for (size_t i = 0; i < t.size(); ++i) {
                    t[i] ^= u[i];
                }
            }
        }
        out.insert(out.end(), t.begin(), t.end());
        ReleaseArray(t, true);
        ReleaseArray(u, true);
    }
    out.resize(static_cast<size_t>(Length));
    return out;
}

ByteArray TVrPKCS5PBE::DeriveKey(const String& Password, int32_t Bits) {
    if (Bits <= 0) {
        throw EVrPKCS5InvalidParameterError(String(u"Invalid key length"));
    }
    // Rounds up to whole bytes: 8 bits give 1, 9 give 2 and 128 give 16. The password is used in
    // its UTF-8 form alone, without the second try that Decrypt makes.
    const int32_t length = ((Bits - 1) >> 3) + 1;
    ByteArray pw = StrToUTF8(Password);
    ByteArray key = FKeyDerivationFunction == ALG_PBKDF2 ? DeriveKeyKDF2(pw, length) : DeriveKeyKDF1(pw, length);
    ReleaseArray(pw, true);
    return key;
}

// ----- encryption and decryption ---------------------------------------------------------------------

void TVrPKCS5PBE::RunCipher(bool Encrypting, const ByteArray& Key, const ByteArray& IV, const void* InBuffer,
                            int32_t InSize, void* OutBuffer, int32_t& OutSize) {
    TVrSymmetricCryptoFactory factory;
    std::unique_ptr<TVrSymmetricCrypto> cipher = factory.CreateInstance(FAlgorithm, TSgSymmetricCryptoMode::cmCBC);
    if (!cipher) {
        RaiseUnsupportedNumber(FAlgorithm);
    }
    TVrSymmetricKeyMaterial material(static_cast<TVrCustomCryptoProvider*>(nullptr));
    material.SetKey(Key);
    material.SetIV(IV);
    cipher->SetKeyMaterial(&material);
    if (Encrypting) {
        cipher->Encrypt(InBuffer, InSize, OutBuffer, OutSize);
        return;
    }
    // The padding is checked here, every byte of it, so that a wrong password is told apart from
    // damaged data.
    const int32_t block = FindCipher(FAlgorithm)->BlockSize;
    if (InSize <= 0 || InSize % block != 0) {
        throw EVrPKCS5Error(String(u"Invalid encrypted data size"));
    }
    cipher->SetPadding(TSgSymmetricCipherPadding::cpNone);
    // The plaintext goes to a buffer of its own, so a failed padding check leaves OutBuffer and
    // OutSize as they were. Decrypt depends on this when it tries the next form with the same
    // buffer.
    ByteArray plain(static_cast<size_t>(InSize));
    int32_t n = InSize;
    cipher->Decrypt(InBuffer, InSize, plain.data(), n);
    plain.resize(static_cast<size_t>(n));
    const uint8_t pad = plain.empty() ? 0 : plain.back();
    // A final byte of 05 needs five bytes of 05 at the end; 32 input bytes then give 27, and an
    // output buffer of 27 is enough.
    bool ok = pad >= 1 && pad <= block && pad <= n;
    for (int32_t i = 0; ok && i < pad; ++i) {
        ok = plain[static_cast<size_t>(n - 1 - i)] == pad;
    }
    if (!ok) {
        ReleaseArray(plain, true);
        throw EVrPKCS5InvalidPasswordError(String(u"Invalid password"));
    }
    n -= pad;
    if (OutSize < n) {
        ReleaseArray(plain, true);
        throw EVrPKCS5Error(String(u"Output buffer too small"));
    }
    std::copy(plain.begin(), plain.begin() + n, static_cast<uint8_t*>(OutBuffer));
    OutSize = n;
    ReleaseArray(plain, true);
}

void TVrPKCS5PBE::EncryptBytes(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                               const ByteArray& Password) {
    if (OutSize == 0 || OutBuffer == nullptr) {
        // An upper bound, as CBC padding adds at most one block, which is 16 bytes for AES.
        OutSize = InSize + 32;
        return;
    }
    ByteArray key, iv;
    if (FVersion == TSgPKCS5Version::sgP5v1) {
        // One derivation gives both values: bytes 0 to 7 are the key and bytes 8 to 15 the IV.
        // DecryptBytes must split them the same way.
        ByteArray dk = DeriveKeyKDF1(Password, 16);
        key = CloneArray(dk, 0, 8);
        iv = CloneArray(dk, 8, 8);
        ReleaseArray(dk, true);
    } else {
        if (FKeyDerivationFunction != ALG_PBKDF2) {
            RaiseUnsupportedNumber(FKeyDerivationFunction);
        }
        key = DeriveKeyKDF2(Password, FKeyLength);
        iv = FIV;
    }
    RunCipher(true, key, iv, InBuffer, InSize, OutBuffer, OutSize);
    ReleaseArray(key, true);
}

void TVrPKCS5PBE::DecryptBytes(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                               const ByteArray& Password) {
    if (OutSize == 0 || OutBuffer == nullptr) {
        OutSize = InSize;
        return;
    }
    ByteArray key, iv;
    if (FVersion == TSgPKCS5Version::sgP5v1) {
        ByteArray dk = DeriveKeyKDF1(Password, 16);
        key = CloneArray(dk, 0, 8);
        iv = CloneArray(dk, 8, 8);
        ReleaseArray(dk, true);
    } else {
        if (FKeyDerivationFunction != ALG_PBKDF2) {
            RaiseUnsupportedNumber(FKeyDerivationFunction);
        }
        key = DeriveKeyKDF2(Password, FKeyLength);
        iv = FIV;
    }
    // A wrong password arrives here as an exception, so the key is released on that path too
    // before Decrypt gets to see it.
    try {
        RunCipher(false, key, iv, InBuffer, InSize, OutBuffer, OutSize);
    } catch (...) {
        ReleaseArray(key, true);
        throw;
    }
    ReleaseArray(key, true);
}

void TVrPKCS5PBE::Encrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                          const String& Password) {
    ByteArray pw = PassphraseByteForms(Password).front();
    EncryptBytes(InBuffer, InSize, OutBuffer, OutSize, pw);
    ReleaseArray(pw, true);
}

void TVrPKCS5PBE::Decrypt(const void* InBuffer, int32_t InSize, void* OutBuffer, int32_t& OutSize,
                          const String& Password) {
    ArrayOfByteArray forms = PassphraseByteForms(Password);
    for (size_t i = 0; i < forms.size(); ++i) {
        // Only the wrong-password error moves on to the next form; other errors do not depend on
        // the form and leave at once. For "é" the bytes C3 A9 are tried first, then E9, each with
        // a full key derivation. The error of the last form goes to the caller.
        try {
            DecryptBytes(InBuffer, InSize, OutBuffer, OutSize, forms[i]);
            return;
        } catch (const EVrPKCS5InvalidPasswordError&) {
            if (i + 1 == forms.size()) {
                throw;
            }
        }
    }
}

// ----- class functions -------------------------------------------------------------------------------

bool TVrPKCS5PBE::IsPRFSupported(int32_t Alg) {
    for (int32_t a : kSupportedPRFs) {
        if (a == Alg) {
            return true;
        }
    }
    return false;
}

// Answers for the scheme as a whole, PBES2 included; the cipher and PRF inside PBES2 parameters
// are judged when those are read.
bool TVrPKCS5PBE::IsAlgorithmSupported(int32_t Alg) {
    for (const SchemeRow& row : kSchemes) {
        if (row.Algorithm == Alg) {
            return true;
        }
    }
    return false;
}

bool TVrPKCS5PBE::IsAlgorithmSupported(const ByteArray& OID) { return FindScheme(OID) >= 0; }

// Knows just the seven schemes of kSchemes, so the identifier of a plain cipher gives ALG_UNKNOWN.
int32_t TVrPKCS5PBE::GetAlgorithmByOID(const ByteArray& OID) {
    const int32_t i = FindScheme(OID);
    return i < 0 ? ALG_UNKNOWN : kSchemes[i].Algorithm;
}

}  // namespace vr
