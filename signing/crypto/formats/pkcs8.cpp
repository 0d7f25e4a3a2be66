// PKCS#8 PrivateKeyInfo and EncryptedPrivateKeyInfo (RFC 5208) and the key container.
#include "signing/crypto/formats/pkcs8.h"

#include <algorithm>

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/formats/pkcs12_pbe_keys.h"
#include "signing/crypto/formats/pkcs5.h"
#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/primitives/rc4.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/asn1/oids.h"

namespace vr {

namespace {

// The RC4 scheme: key = MD5 of the pass-phrase bytes, the whole data run through RC4.
ByteArray RC4WithPassphrase(const ByteArray& Passphrase, const ByteArray& Data) {
    // The digest is the whole RC4 key, 16 bytes for a pass phrase of any length. No salt or IV
    // enters, so the pass phrase alone fixes the key and the algorithm parameters can stay empty
    // on save.
    ByteArray key = TVrHashFunction::Hash(ALG_MD5, Passphrase.data(), static_cast<int32_t>(Passphrase.size()));
    TRC4Context ctx{};
    Initialize(ctx, key);
    ByteArray out(Data.size());
    // RC4 XORs a keystream over the data, so this one call serves both directions: DecryptWith
    // uses it to decrypt and the container's SaveToBuffer to encrypt. The output is as long as the
    // input. Empty data skips the call, because data() of an empty array may be null.
    if (!Data.empty()) {
        ::vr::Decrypt(ctx, Data.data(), out.data(), static_cast<int32_t>(Data.size()));
    }
    ReleaseArray(key, true);
    return out;
}

// Count of 0 or less means everything from the current position to the end of the stream. Returns
// false when nothing is left or nothing was read, which the callers report as 8962.
bool ReadAll(TStream& Stream, int32_t Count, ByteArray& Data) {
    int64_t n = Count;
    if (n <= 0) {
        n = Stream.Size() - Stream.Position();
    }
    if (n <= 0) {
        return false;
    }
    Data.resize(static_cast<size_t>(n));
    const int64_t got = Stream.Read(Data.data(), n);
    // A short read is not an error: asked for 100 bytes and given 40, Data shrinks to 40 and the
    // result is true. A negative count is taken as 0, since its cast to size_t would ask for a
    // huge array.
    Data.resize(static_cast<size_t>(got > 0 ? got : 0));
    return !Data.empty();
}

// Runs the size protocol shared by both info classes: a call with a null buffer sets size, a
// second call fills a buffer of that size. At least one byte is allocated so that the second call
// gets a real pointer. The stream is touched only after the second call succeeds, so a failed save
// writes nothing.
template <class T>
bool SaveWithSizeQuery(T& Object, TStream& Stream) {
    int32_t size = 0;
    Object.SaveToBuffer(nullptr, size);
    ByteArray buf(static_cast<size_t>(std::max(size, 1)));
    const bool ok = Object.SaveToBuffer(buf.data(), size);
    if (ok) {
        Stream.Write(buf.data(), size);
    }
    return ok;
}

}  // namespace

void RaisePKCS8Error(int32_t Code) {
    const char16_t* message = nullptr;
    switch (Code) {
    case 0: return;
    case SB_PKCS8_ERROR_INVALID_ASN_DATA: message = u"Invalid ASN.1 sequence"; break;
    case SB_PKCS8_ERROR_INVALID_FORMAT: message = u"Invalid format"; break;
    case SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM: message = u"Unsupported algorithm"; break;
    case SB_PKCS8_ERROR_INVALID_PASSWORD: message = u"Invalid password"; break;
    case SB_PKCS8_ERROR_INVALID_VERSION: message = u"Invalid version"; break;
    case SB_PKCS8_ERROR_INVALID_PARAMETER: message = u"Invalid internal parameters"; break;
    case SB_PKCS8_ERROR_UNKNOWN: message = u"Unknown error"; break;
    case SB_PKCS8_ERROR_BUFFER_TOO_SMALL: message = u"Buffer too small"; break;
    // Codes passed through from other units end up here, for example 7694 from the
    // AlgorithmIdentifier reader, which reads "PKCS8 error #7694".
    default: throw EVrPKCS8Error(Code, u"PKCS8 error #%d", Code);
    }
    throw EVrPKCS8Error(Code, String(message));
}

// ----- PrivateKeyInfo --------------------------------------------------------------------------------

TVrPKCS8PrivateKeyInfo::~TVrPKCS8PrivateKeyInfo() { ReleaseArray(FPrivateKey, true); }

// An empty algorithm identifier is also how the container's SaveToBuffer recognises that there is
// no key to write.
void TVrPKCS8PrivateKeyInfo::Clear() {
    FPrivateKeyAlgorithm.clear();
    FPrivateKeyAlgorithmParams.clear();
    ReleaseArray(FPrivateKey, true);
}

// The old key goes through ReleaseArray instead of being simply overwritten by the assignment, as
// in Clear and the destructor.
void TVrPKCS8PrivateKeyInfo::SetPrivateKey(const ByteArray& Value) {
    ReleaseArray(FPrivateKey, true);
    FPrivateKey = CloneArray(Value);
}

// PrivateKeyInfo ::= SEQUENCE { version INTEGER (0), privateKeyAlgorithm AlgorithmIdentifier,
//                               privateKey OCTET STRING, attributes [0] IMPLICIT Attributes OPTIONAL }
int32_t TVrPKCS8PrivateKeyInfo::LoadFromBuffer(const void* Buffer, int32_t Size) {
    // Clearing first means a failed load cannot leave the earlier key behind. A failure after the
    // algorithm identifier has been read can still leave the new identifier set, with an empty
    // key.
    Clear();
    TVrASN1ConstrainedTag root;
    if (Buffer == nullptr || Size <= 0 || !root.LoadFromBuffer(Buffer, Size)) {
        return SB_PKCS8_ERROR_INVALID_ASN_DATA;
    }
    // root holds the top-level elements of the input, so the count of 1 rejects a second element
    // after the SEQUENCE. CheckType must pass before the cast below, as static_cast checks nothing
    // itself.
    if (root.GetCount() != 1 || !root.GetField(0)->CheckType(0x30, true)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root.GetField(0));
    // The optional fourth element, the attributes, is accepted but not read, so saving after a
    // load writes three elements.
    if (seq->GetCount() != 3 && seq->GetCount() != 4) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    if (!seq->GetField(0)->CheckType(0x02, false)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    const ByteArray version = static_cast<TVrASN1SimpleTag*>(seq->GetField(0))->GetContent();
    // The INTEGER must be exactly 02 01 00. A content byte of 01 gives 8965, and so does a zero
    // padded to two bytes.
    if (version.size() != 1 || version[0] != 0) {
        return SB_PKCS8_ERROR_INVALID_VERSION;
    }
    const int32_t r = ProcessAlgorithmIdentifier(seq->GetField(1), FPrivateKeyAlgorithm, FPrivateKeyAlgorithmParams);
    if (r != 0) {
        return r;
    }
    if (!seq->GetField(2)->CheckType(0x04, false)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    // Only the content of the OCTET STRING is kept, without its tag and length; SaveToBuffer puts
    // them back.
    FPrivateKey = static_cast<TVrASN1SimpleTag*>(seq->GetField(2))->GetContent();
    return 0;
}

bool TVrPKCS8PrivateKeyInfo::SaveToBuffer(void* Buffer, int32_t& Size) {
    TVrASN1ConstrainedTag seq;
    seq.SetTagId(0x30);
    // AddField returns the index of the new element, and its argument chooses constructed (true)
    // or simple (false). That choice has to agree with the class in the cast.
    auto* version = static_cast<TVrASN1SimpleTag*>(seq.GetField(seq.AddField(false)));
    version->SetTagId(0x02);
    version->SetContent(ByteArray{0x00});
    // The default WriteNull applies, so empty parameters are written as 05 00. An identifier
    // loaded without parameters therefore gains a NULL when it is saved.
    SaveAlgorithmIdentifier(static_cast<TVrASN1ConstrainedTag*>(seq.GetField(seq.AddField(true))), FPrivateKeyAlgorithm,
                            FPrivateKeyAlgorithmParams);
    auto* key = static_cast<TVrASN1SimpleTag*>(seq.GetField(seq.AddField(false)));
    key->SetTagId(0x04);
    key->SetContent(FPrivateKey);
    const bool ok = seq.SaveToBuffer(Buffer, Size);
    // Takes the private key out of the temporary tree before the tree is destroyed. This has to
    // follow the save, which reads the content.
    key->SetContent(ByteArray{});
    return ok;
}

int32_t TVrPKCS8PrivateKeyInfo::LoadFromStream(TStream& Stream, int32_t Count) {
    ByteArray data;
    if (!ReadAll(Stream, Count, data)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    const int32_t r = LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
    // These bytes contain the unencrypted key, so the buffer is released on success and on failure
    // alike. The encrypted class below leaves its buffer to the destructor.
    ReleaseArray(data, true);
    return r;
}

bool TVrPKCS8PrivateKeyInfo::SaveToStream(TStream& Stream) { return SaveWithSizeQuery(*this, Stream); }

// ----- EncryptedPrivateKeyInfo -----------------------------------------------------------------------

int32_t TVrPKCS8EncryptedPrivateKeyInfo::LoadFromBuffer(const void* Buffer, int32_t Size) {
    // Unlike PrivateKeyInfo, nothing is cleared first: input rejected by the checks here leaves
    // the fields of an earlier load in place. Callers must go by the result code, not by whether
    // the fields are filled.
    TVrASN1ConstrainedTag root;
    if (Buffer == nullptr || Size <= 0 || !root.LoadFromBuffer(Buffer, Size)) {
        return SB_PKCS8_ERROR_INVALID_ASN_DATA;
    }
    if (root.GetCount() != 1 || !root.GetField(0)->CheckType(0x30, true)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    return LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(root.GetField(0)));
}

// EncryptedPrivateKeyInfo ::= SEQUENCE { encryptionAlgorithm AlgorithmIdentifier, encryptedData OCTET STRING }
int32_t TVrPKCS8EncryptedPrivateKeyInfo::LoadFromTag(TVrASN1ConstrainedTag* Tag) {
    // The order matters: the null test guards the count, and the count guards both GetField calls.
    // Exactly two elements are allowed, which also tells this form from a PrivateKeyInfo with its
    // three or four.
    if (Tag == nullptr || Tag->GetCount() != 2 || !Tag->GetField(0)->CheckType(0x30, true) ||
        !Tag->GetField(1)->CheckType(0x04, false)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    const int32_t r = ProcessAlgorithmIdentifier(Tag->GetField(0), FEncryptionAlgorithm, FEncryptionAlgorithmParams);
    if (r != 0) {
        return r;
    }
    FEncryptedData = static_cast<TVrASN1SimpleTag*>(Tag->GetField(1))->GetContent();
    return 0;
}

// Appends two elements to the caller's tag without removing existing ones, so Tag must arrive
// empty for LoadFromTag to accept the result.
bool TVrPKCS8EncryptedPrivateKeyInfo::SaveToTag(TVrASN1ConstrainedTag* Tag) {
    Tag->SetTagId(0x30);
    SaveAlgorithmIdentifier(static_cast<TVrASN1ConstrainedTag*>(Tag->GetField(Tag->AddField(true))),
                            FEncryptionAlgorithm, FEncryptionAlgorithmParams);
    auto* data = static_cast<TVrASN1SimpleTag*>(Tag->GetField(Tag->AddField(false)));
    data->SetTagId(0x04);
    data->SetContent(FEncryptedData);
    return true;
}

bool TVrPKCS8EncryptedPrivateKeyInfo::SaveToBuffer(void* Buffer, int32_t& Size) {
    TVrASN1ConstrainedTag seq;
    SaveToTag(&seq);
    return seq.SaveToBuffer(Buffer, Size);
}

int32_t TVrPKCS8EncryptedPrivateKeyInfo::LoadFromStream(TStream& Stream, int32_t Count) {
    ByteArray data;
    if (!ReadAll(Stream, Count, data)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    return LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
}

bool TVrPKCS8EncryptedPrivateKeyInfo::SaveToStream(TStream& Stream) { return SaveWithSizeQuery(*this, Stream); }

// ----- the container ---------------------------------------------------------------------------------

TVrPKCS8PrivateKey::TVrPKCS8PrivateKey()
    : FKeyInfo(std::make_unique<TVrPKCS8PrivateKeyInfo>()),
      FEncryptedKeyInfo(std::make_unique<TVrPKCS8EncryptedPrivateKeyInfo>()) {}

TVrPKCS8PrivateKey::~TVrPKCS8PrivateKey() = default;

// Peels off the layers in turn: PEM armour if present, then PrivateKeyInfo, then
// EncryptedPrivateKeyInfo, whose plaintext is again parsed as a PrivateKeyInfo. Either successful
// route ends with the key in FKeyInfo.
int32_t TVrPKCS8PrivateKey::LoadFromBuffer(const void* Buffer, int32_t Size, const String& Passphrase) {
    // Marks the algorithm as unknown until a route below recognises one, so the value of an
    // earlier load does not survive a failure.
    FAlgorithm = 0xFFFF;
    ByteArray data;
    String label;
    int32_t size = 0;
    int32_t rc = SgPEM::Decode(Buffer, Size, nullptr, Passphrase, size, label);
    // The first call has no output buffer, so this code means that PEM was recognised and size
    // holds the room needed. The second call may return a smaller size, hence the resize after it.
    if (rc == SgPEM::PEM_DECODE_RESULT_NOT_ENOUGH_SPACE) {
        data.resize(static_cast<size_t>(std::max(size, 1)));
        rc = SgPEM::Decode(Buffer, Size, data.data(), Passphrase, size, label);
        data.resize(static_cast<size_t>(rc == 0 ? size : 0));
    }
    // Not PEM, so the input itself is taken as DER. Other decoder codes go back to the caller
    // unchanged. A null Buffer becomes an empty array, which both parsers reject with 8961.
    if (rc == SgPEM::PEM_DECODE_RESULT_INVALID_FORMAT) {
        data = CloneArray(Buffer, Buffer == nullptr ? 0 : Size);
    } else if (rc != 0) {
        return rc;
    }
    const int32_t n = static_cast<int32_t>(data.size());
    // The code of this first attempt is dropped, and if both fail the caller sees the second
    // one's. A PrivateKeyInfo with version 1 fails here with 8965, then has three elements where
    // the encrypted form needs two, so 8962 is returned.
    if (FKeyInfo->LoadFromBuffer(data.data(), n) == 0) {
        FAlgorithm = ALG_IDENTITY;
        ReleaseArray(data, true);
        return 0;
    }
    const int32_t r = FEncryptedKeyInfo->LoadFromBuffer(data.data(), n);
    ReleaseArray(data, true);
    if (r != 0) {
        return r;
    }
    return ProcessEncryptedInfo(Passphrase);
}

// One pass-phrase form: 0 and the plaintext, or a result code.
int32_t TVrPKCS8PrivateKey::DecryptWith(const ByteArray& Passphrase, ByteArray& Plain) {
    const ByteArray& oid = FEncryptedKeyInfo->EncryptionAlgorithm();
    const ByteArray& data = FEncryptedKeyInfo->EncryptedData();
    // The object identifier selects the scheme: PKCS#5 first, then PKCS#12, then plain RC4. Each
    // successful branch records FAlgorithm, so that a later save with a pass phrase uses the same
    // cipher.
    if (TVrPKCS5PBE::IsAlgorithmSupported(oid)) {
        try {
            TVrPKCS5PBE pbe(oid, FEncryptedKeyInfo->EncryptionAlgorithmParams());
            int32_t size = 0;
            pbe.DecryptBytes(data.data(), static_cast<int32_t>(data.size()), nullptr, size, Passphrase);
            Plain.resize(static_cast<size_t>(std::max(size, 1)));
            pbe.DecryptBytes(data.data(), static_cast<int32_t>(data.size()), Plain.data(), size, Passphrase);
            // size is read again after the second call, which cuts Plain to the length actually
            // decrypted.
            Plain.resize(static_cast<size_t>(size));
            FAlgorithm = pbe.Algorithm();
            FUseNewFeatures = pbe.Version() == TSgPKCS5Version::sgP5v2;
            // The exceptions become codes because ProcessEncryptedInfo tells them apart:
            // unsupported algorithm and invalid parameter end its search, the others let it try
            // the next byte form.
            return 0;
        } catch (const EVrPKCS5UnsupportedError&) {
            return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
        } catch (const EVrPKCS5InvalidParameterError&) {
            return SB_PKCS8_ERROR_INVALID_PARAMETER;
        } catch (const EVrPKCS5InvalidPasswordError&) {
            return SB_PKCS8_ERROR_INVALID_PASSWORD;
        } catch (...) {
            RethrowIfNotRecoverable();
            return SB_PKCS8_ERROR_UNKNOWN;
        }
    }
    if (IsPKCS12PBEScheme(oid)) {
        const int32_t r =
            DecryptPKCS12PBE(oid, FEncryptedKeyInfo->EncryptionAlgorithmParams(), data, Passphrase, Plain);
        if (r == 0) {
            FAlgorithm = PKCS12PBECipher(oid);
            FUseNewFeatures = false;
        }
        return r;
    }
    if (GetAlgorithmByOID(oid, false) != ALG_RC4) {
        return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
    }
    // RC4 has no padding or checksum, so a wrong pass phrase also returns 0 here, with meaningless
    // bytes. It is noticed only when ProcessEncryptedInfo parses the plaintext.
    Plain = RC4WithPassphrase(Passphrase, data);
    FAlgorithm = ALG_RC4;
    return 0;
}

// Each byte form of the pass phrase is tried; codes that do not depend on the pass phrase end the
// search, and a wrong pass phrase in any form reports 8964.
int32_t TVrPKCS8PrivateKey::ProcessEncryptedInfo(const String& Passphrase) {
    int32_t first = 0;
    bool wrongPassword = false;
    // Taken by reference so that ReleaseArray acts on the list's own element and not on a copy.
    for (ByteArray& pw : PassphraseByteForms(Passphrase)) {
        ByteArray plain;
        int32_t r = DecryptWith(pw, plain);
        ReleaseArray(pw, true);
        if (r == 0) {
            r = FKeyInfo->LoadFromBuffer(plain.data(), static_cast<int32_t>(plain.size()));
            ReleaseArray(plain, true);
            if (r == 0) {
                return 0;
            }
            if (r == SB_PKCS8_ERROR_INVALID_ASN_DATA) {
                r = SB_PKCS8_ERROR_INVALID_PASSWORD;  // not DER at all: the key was wrong
            }
        }
        // Another byte form cannot change these two results, so trying further would be pointless.
        if (r == SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM || r == SB_PKCS8_ERROR_INVALID_PARAMETER) {
            return r;
        }
        wrongPassword = wrongPassword || r == SB_PKCS8_ERROR_INVALID_PASSWORD;
        if (first == 0) {
            first = r;
        }
    }
    // A wrong pass phrase outranks other failures: if one form gives 8962 and the next 8964, the
    // result is 8964. Without any 8964 the first failure is reported.
    return wrongPassword ? SB_PKCS8_ERROR_INVALID_PASSWORD : first;
}

// Builds the complete output in result first, and only then compares its length with Size. A size
// query therefore does all the work, encryption included.
int32_t TVrPKCS8PrivateKey::SaveToBuffer(void* Buffer, int32_t& Size, const String& Passphrase, bool UsePEMEnvelope) {
    if (FKeyInfo->PrivateKeyAlgorithm().empty()) {
        return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
    }
    int32_t n = 0;
    FKeyInfo->SaveToBuffer(nullptr, n);
    ByteArray der(static_cast<size_t>(n));
    FKeyInfo->SaveToBuffer(der.data(), n);
    ByteArray result;
    const char16_t* label = kPEMLabelPrivateKey;
    if (Passphrase.empty()) {
        result = std::move(der);
    } else {
        label = kPEMLabelEncryptedPrivateKey;
        // Written as UTF-8, as other tools read it.
        ByteArray pw = PassphraseByteForms(Passphrase).front();
        if (FAlgorithm == ALG_RC4) {
            FEncryptedKeyInfo->SetEncryptedData(RC4WithPassphrase(pw, der));
            // The empty parameters are written as a NULL by SaveAlgorithmIdentifier.
            FEncryptedKeyInfo->SetEncryptionAlgorithmParams(ByteArray{});
            FEncryptedKeyInfo->SetEncryptionAlgorithm(OID_RC4);
        } else {
            std::unique_ptr<TVrPKCS5PBE> pbe;
            // Construction throws when FAlgorithm has no usable PKCS#5 scheme. Both buffers are
            // released before RethrowIfNotRecoverable, because that call may leave the function.
            try {
                pbe = std::make_unique<TVrPKCS5PBE>(FAlgorithm, ALG_SHA1, FUseNewFeatures);
            } catch (...) {
                ReleaseArray(pw, true);
                ReleaseArray(der, true);
                RethrowIfNotRecoverable();
                return SB_PKCS8_ERROR_UNSUPPORTED_ALGORITHM;
            }
            int32_t size = 0;
            const auto dn = static_cast<int32_t>(der.size());
            pbe->EncryptBytes(der.data(), dn, nullptr, size, pw);
            ByteArray encrypted(static_cast<size_t>(size));
            pbe->EncryptBytes(der.data(), dn, encrypted.data(), size, pw);
            encrypted.resize(static_cast<size_t>(size));
            // Identifier and parameters must come from the same pbe object that encrypted the
            // data, since a reader derives the key from them.
            FEncryptedKeyInfo->SetEncryptionAlgorithm(pbe->EncryptionAlgorithmOID());
            FEncryptedKeyInfo->SetEncryptionAlgorithmParams(pbe->EncryptionAlgorithmParams());
            FEncryptedKeyInfo->SetEncryptedData(encrypted);
        }
        ReleaseArray(pw, true);
        ReleaseArray(der, true);
        int32_t en = 0;
        FEncryptedKeyInfo->SaveToBuffer(nullptr, en);
        result.resize(static_cast<size_t>(en));
        FEncryptedKeyInfo->SaveToBuffer(result.data(), en);
    }
    if (UsePEMEnvelope) {
        int32_t pn = 0;
        const auto rn = static_cast<int32_t>(result.size());
        // The PEM layer gets an empty pass phrase: any encryption is already inside the DER, and
        // label tells the reader which form follows.
        SgPEM::Encode(result.data(), rn, nullptr, pn, label, false, String());
        ByteArray pem(static_cast<size_t>(pn));
        SgPEM::Encode(result.data(), rn, pem.data(), pn, label, false, String());
        ReleaseArray(result, true);
        result = std::move(pem);
    }
    const auto need = static_cast<int32_t>(result.size());
    // Size is set to the need on this path and on success, so a caller can pass null, allocate
    // Size bytes and call again.
    if (Buffer == nullptr || Size < need) {
        Size = need;
        ReleaseArray(result, true);
        return SB_PKCS8_ERROR_BUFFER_TOO_SMALL;
    }
    std::copy(result.begin(), result.end(), static_cast<uint8_t*>(Buffer));
    Size = need;
    ReleaseArray(result, true);
    return 0;
}

int32_t TVrPKCS8PrivateKey::LoadFromStream(TStream& Stream, const String& Passphrase, int32_t Count) {
    ByteArray data;
    if (!ReadAll(Stream, Count, data)) {
        return SB_PKCS8_ERROR_INVALID_FORMAT;
    }
    const int32_t r = LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()), Passphrase);
    ReleaseArray(data, true);
    return r;
}

int32_t TVrPKCS8PrivateKey::SaveToStream(TStream& Stream, const String& Passphrase, bool UsePEMEnvelope) {
    int32_t size = 0;
    // The result can be ignored: without a key algorithm size stays 0, and the second call returns
    // the same 8963. Each call encrypts anew, and a second output larger than the first would give
    // 8968 with nothing written to the stream.
    SaveToBuffer(nullptr, size, Passphrase, UsePEMEnvelope);
    ByteArray buf(static_cast<size_t>(std::max(size, 1)));
    const int32_t r = SaveToBuffer(buf.data(), size, Passphrase, UsePEMEnvelope);
    if (r == 0) {
        Stream.Write(buf.data(), size);
    }
    ReleaseArray(buf, true);
    return r;
}

}  // namespace vr
