/*
 * Keeps one RSA key in a provider key, FKey, and converts between it and its outside forms. A load
 * strips PEM if present, unwraps PKCS#8 for private keys, and hands the remaining DER to FKey,
 * which parses it. A save runs the other way: export from FKey, optional PKCS#8 wrapping, then
 * delivery as DER or PEM. XML values are first built into a DER blob and then imported the same
 * way. FKeyFormat, FStoreFormat, FPEMEncode and FPassphrase steer the saves, and loads reset the
 * first three, so set them after loading. Scheme settings such as hash and salt live in FKey as
 * properties.
 */
#include "signing/crypto/publickey/rsa_key_material.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "signing/crypto/formats/algorithm_identifier.h"
#include "signing/crypto/formats/pem.h"
#include "signing/crypto/formats/pkcs8.h"
#include "signing/crypto/publickey/key_xml.h"
#include "signing/crypto/primitives/rsa.h"
#include "signing/crypto/provider/provider_props.h"
#include "signing/foundation/bigint/lint.h"
#include "signing/foundation/bigint/lint_buffers.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/string_utils.h"

namespace vr {

namespace {

// Being noreturn, it lets callers such as Assign use a pointer after the null check that raises,
// with no return statement in between.
[[noreturn]] void Raise(const char16_t* Message) { throw EVrPublicKeyCryptoError(Message); }

// Runs a size-query-then-write builder into a byte array; False when either call fails.
template <class Builder>
bool BuildBlob(Builder&& Build, ByteArray& Blob) {
    // Build is called twice with the same inputs, so it must give the same answer both times and
    // have no other effect. On failure Blob ends up released instead of holding a half-written
    // encoding.
    int32_t size = 0;
    // The return value is ignored: with a null buffer only the size that comes back matters, and a
    // size of zero or less is what marks bad input.
    Build(nullptr, size);
    if (size <= 0) {
        return false;
    }
    Blob.assign(static_cast<size_t>(size), 0);
    if (!Build(Blob.data(), size)) {
        ReleaseArray(Blob, true);
        return false;
    }
    // Cuts the blob to the size reported by the writing call, which may be smaller than the one
    // from the query.
    Blob.resize(static_cast<size_t>(size));
    return true;
}

// An empty array becomes a null pointer, so an absent number looks the same everywhere as null
// with size 0, which is what EncodePrivateKey tests for P, Q and D.
const void* DataOf(const ByteArray& A) { return A.empty() ? nullptr : A.data(); }
int32_t SizeOf(const ByteArray& A) { return static_cast<int32_t>(A.size()); }

// The big-endian bytes of a number without leading zeros (one 00 byte for zero).
ByteArray LIntBytes(PLInt A) {
    // size goes in as the buffer's capacity and comes back as the number of bytes used. The buffer
    // holds numbers up to 3076 * 8 = 24608 bits.
    ByteArray out(3076, 0);
    int32_t size = static_cast<int32_t>(out.size());
    LIntToPointerTrunc(A, out.data(), size);
    out.resize(static_cast<size_t>(size));
    // A DER INTEGER needs at least one content byte, so an empty result can't be passed on as it
    // is.
    if (out.empty()) {
        out.push_back(0);
    }
    return out;
}

// Owns one big number for the length of a scope, so the early returns in EncodePrivateKey release
// what was created before them. Copying is deleted because two owners would destroy the same
// number twice.
struct LIntScope {
    PLInt V = nullptr;
    LIntScope() { LCreate(V); }
    ~LIntScope() { LDestroy(V); }
    LIntScope(const LIntScope&) = delete;
    LIntScope& operator=(const LIntScope&) = delete;
};

}  // namespace

// ----- construction ---------------------------------------------------------------------------------

TVrRSAKeyMaterial::TVrRSAKeyMaterial(TVrCustomCryptoProvider* Prov) : TVrPublicKeyMaterial(Prov) { InitKey(); }

TVrRSAKeyMaterial::TVrRSAKeyMaterial(TVrCustomCryptoProviderManager* Manager, TVrCustomCryptoProvider* Prov)
    : TVrPublicKeyMaterial(Manager, Prov) {
    // The base constructor has to run first: InitKey creates the key through FProvider, which is
    // chosen there.
    InitKey();
}

TVrRSAKeyMaterial::~TVrRSAKeyMaterial() = default;

// Meant for constructors only: FKey is overwritten without releasing a key it may already hold.
void TVrRSAKeyMaterial::InitKey() {
    FKeyFormat = TSgRSAKeyFormat::rsaPKCS1;
    FStoreFormat = TSgKeyStoreFormat::ksfRaw;
    FPEMEncode = false;
    FPassphrase.clear();
    FKey = FProvider->CreateKey(ALG_PK_RSA, 0, nullptr);
}

// FPassphrase is left alone on purpose of order: callers set it before a load, and the load needs
// it for decryption. Key properties such as salt size are not touched either.
void TVrRSAKeyMaterial::ResetLoadState() {
    FPEMEncode = false;
    FKeyFormat = TSgRSAKeyFormat::rsaPKCS1;
    FStoreFormat = TSgKeyStoreFormat::ksfRaw;
}

bool TVrRSAKeyMaterial::GetValid() { return FKey->IsValid(); }
int32_t TVrRSAKeyMaterial::GetBits() { return FKey->Bits(); }
void TVrRSAKeyMaterial::ClearSecret() { FKey->ClearSecret(); }
void TVrRSAKeyMaterial::ClearPublic() { FKey->ClearPublic(); }

void TVrRSAKeyMaterial::InternalGenerate(int32_t Bits) {
    // A working thread exists when generation was started in the background. Its handler then sets
    // Cancel after Terminate, so the provider can stop at a progress report; without a thread the
    // call blocks and can't be cancelled. The handler keeps a plain pointer to the thread object,
    // which must therefore outlive Generate.
    TVrPublicKeyWorkingThread* thread = WorkingThread();
    if (thread != nullptr) {
        FKey->Generate(Bits, nullptr, thread->ProgressHandler(), thread);
    } else {
        FKey->Generate(Bits, nullptr, nullptr, nullptr);
    }
}

// ----- plain properties -----------------------------------------------------------------------------

void TVrRSAKeyMaterial::SetPassphrase(const String& Value) {
    // While FBusy is set the new value is dropped without an error, so a caller that must be sure
    // has to read it back.
    if (!FBusy) {
        FPassphrase = Value;
    }
}

void TVrRSAKeyMaterial::SetPEMEncode(bool Value) {
    if (!FBusy) {
        FPEMEncode = Value;
    }
}

// Key properties are byte arrays, so these accessors convert in both directions: text to bytes
// here, integers and booleans through buffers, algorithm numbers through their OIDs.
String TVrRSAKeyMaterial::GetStrLabel() { return StringOfBytes(FKey->GetKeyProp(KEYPROP_STRLABEL, {})); }
void TVrRSAKeyMaterial::SetStrLabel(const String& Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_STRLABEL, BytesOfString(Value));
    }
}

int32_t TVrRSAKeyMaterial::GetSaltSize() {
    // The 0 is the value given when the property can't be read as an integer.
    return GetIntegerPropFromBuffer(FKey->GetKeyProp(KEYPROP_SALT_SIZE, {}), 0);
}
void TVrRSAKeyMaterial::SetSaltSize(int32_t Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_SALT_SIZE, GetBufferFromInteger(Value));
    }
}

int32_t TVrRSAKeyMaterial::GetHashAlgorithm() {
    // The key stores the OID, not the number, so a value survives a round trip only if both lookup
    // functions know the algorithm.
    return GetHashAlgorithmByOID(FKey->GetKeyProp(KEYPROP_HASH_ALGORITHM, {}));
}
void TVrRSAKeyMaterial::SetHashAlgorithm(int32_t Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_HASH_ALGORITHM, GetOIDByHashAlgorithm(Value));
    }
}

int32_t TVrRSAKeyMaterial::GetMGFAlgorithm() {
    return GetAlgorithmByOID(FKey->GetKeyProp(KEYPROP_MGF_ALGORITHM, {}), false);
}
void TVrRSAKeyMaterial::SetMGFAlgorithm(int32_t Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_MGF_ALGORITHM, GetOIDByAlgorithm(Value));
    }
}

int32_t TVrRSAKeyMaterial::GetTrailerField() {
    return GetIntegerPropFromBuffer(FKey->GetKeyProp(KEYPROP_TRAILER_FIELD, {}), 0);
}
void TVrRSAKeyMaterial::SetTrailerField(int32_t Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_TRAILER_FIELD, GetBufferFromInteger(Value));
    }
}

bool TVrRSAKeyMaterial::GetRawPublicKey() {
    // This flag decides how public key blobs are read. Code that builds a blob for import, such as
    // LoadPublic from modulus and exponent, must ask it first or the key would get a form it
    // doesn't expect.
    return GetBoolFromBuffer(FKey->GetKeyProp(KEYPROP_RSA_RAW_KEY, {}), false);
}
void TVrRSAKeyMaterial::SetRawPublicKey(bool Value) {
    if (!FBusy) {
        FKey->SetKeyProp(KEYPROP_RSA_RAW_KEY, GetBufferFromBool(Value));
    }
}

ByteArray TVrRSAKeyMaterial::GetPublicModulus() { return FKey->GetKeyProp(KEYPROP_RSA_M, {}); }
ByteArray TVrRSAKeyMaterial::GetPublicExponent() { return FKey->GetKeyProp(KEYPROP_RSA_E, {}); }
// The result is a copy of private key data in the caller's hands; SaveToXML releases its copy
// explicitly after use.
ByteArray TVrRSAKeyMaterial::GetPrivateExponent() { return FKey->GetKeyProp(KEYPROP_RSA_D, {}); }

// ----- loading and saving ---------------------------------------------------------------------------

// PEM text of any label becomes its DER content (decrypted with the pass phrase); False for other input.
bool TVrRSAKeyMaterial::DecodePEM(const void* Buffer, int32_t Size, bool PassphraseErrors, ByteArray& Der) {
    // Input that isn't PEM leaves Der untouched and is no error, so the caller can go on and treat
    // the buffer as DER.
    if (!IsPEM(Buffer, Size)) {
        return false;
    }
    String header;
    int32_t size = 0;
    // A null output asks for the size. The expected answer is "not enough space"; another failure
    // at this point, such as a wrong pass phrase, skips the second call and is reported below.
    int32_t result = SgPEM::Decode(Buffer, Size, nullptr, FPassphrase, size, header);
    if (result == SgPEM::PEM_DECODE_RESULT_NOT_ENOUGH_SPACE && size > 0) {
        Der.assign(static_cast<size_t>(size), 0);
        result = SgPEM::Decode(Buffer, Size, Der.data(), FPassphrase, size, header);
    }
    if (result != SgPEM::PEM_DECODE_RESULT_OK) {
        ReleaseArray(Der, true);
        // LoadSecret asks for the separate pass phrase message, while LoadPublic passes False and
        // reports such a failure as invalid PEM data.
        if (PassphraseErrors && result == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE) {
            Raise(u"Invalid passphrase");
        }
        Raise(u"Invalid PEM data");
    }
    Der.resize(static_cast<size_t>(size));
    return true;
}

void TVrRSAKeyMaterial::LoadPublic(const void* Buffer, int32_t Size) {
    // The reset comes before parsing, so a failed load still leaves the format fields at their
    // defaults. It also means that a key read from PEM is saved as DER until PEMEncode is set
    // again.
    ResetLoadState();
    ByteArray der;
    if (DecodePEM(Buffer, Size, false, der)) {
        FKey->ImportPublic(der.data(), SizeOf(der), nullptr);
        return;
    }
    FKey->ImportPublic(Buffer, Size, nullptr);
}

void TVrRSAKeyMaterial::LoadPublic(const void* Modulus, int32_t ModulusSize, const void* Exponent,
                                   int32_t ExponentSize) {
    // The key reads the bare form when "rsa-raw-key" is set, so the blob is built in that form then.
    const bool bare = GetRawPublicKey();
    ByteArray blob;
    const bool ok = BuildBlob(
        [&](void* Out, int32_t& OutSize) {
            return SgRSA::EncodePublicKey(Modulus, ModulusSize, Exponent, ExponentSize, OID_RSA_ENCRYPTION, Out,
                                          OutSize, bare);
        },
        blob);
    if (!ok) {
        Raise(u"Invalid public key");
    }
    // The blob starts with the SEQUENCE byte 30 hex instead of PEM dashes, so the buffer overload
    // passes it straight to the key after resetting the format fields.
    LoadPublic(blob.data(), SizeOf(blob));
}

// Tries the forms from the outside in: PEM, then PKCS#8, then PKCS#1. The order matters because
// PEM may contain either of the other two.
void TVrRSAKeyMaterial::LoadSecret(const void* Buffer, int32_t Size) {
    ResetLoadState();
    ByteArray data;
    // Input that isn't PEM is copied so that both cases continue with one array, released on
    // success and on failure alike. A null or empty buffer leaves it empty, and the parsers below
    // then get null with size 0.
    if (!DecodePEM(Buffer, Size, true, data)) {
        if (Size > 0 && Buffer != nullptr) {
            data.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Size);
        }
    }
    try {
        TVrPKCS8PrivateKey pkcs8;
        const int32_t result = pkcs8.LoadFromBuffer(DataOf(data), SizeOf(data), FPassphrase);
        // A wrong password has to be caught before the PKCS#1 fallback. Otherwise the still
        // encrypted container would be tried as an RSAPrivateKey and the caller would see a
        // misleading import error.
        if (result == SB_PKCS8_ERROR_INVALID_PASSWORD) {
            Raise(u"Invalid passphrase");
        }
        if (result != 0) {
            // Not PKCS#8: taken for a PKCS#1 RSAPrivateKey, which the key checks itself.
            FKey->ImportSecret(DataOf(data), SizeOf(data), nullptr);
        } else {
            const int32_t algorithm = GetPKAlgorithmByOID(pkcs8.KeyAlgorithm());
            // PKCS#8 can hold keys of other kinds, such as elliptic curve keys, so the OID is
            // checked before the inner bytes are imported as RSA.
            if (algorithm != CERT_ALG_RSA_ENCRYPTION && algorithm != CERT_ALG_RSA_PSS &&
                algorithm != CERT_ALG_RSA_OAEP) {
                throw EVrPublicKeyCryptoError(0, u"Unsupported algorithm: %s", OIDToStr(pkcs8.KeyAlgorithm()));
            }
            const ByteArray& key = pkcs8.KeyMaterial();
            FKey->ImportSecret(DataOf(key), SizeOf(key), nullptr);
            const ByteArray& params = pkcs8.KeyAlgorithmParams();
            if (algorithm == CERT_ALG_RSA_PSS) {
                int32_t hash = 0, salt = 0, mgf = 0, mgfHash = 0, trailer = 0;
                ReadPSSParams(DataOf(params), SizeOf(params), hash, salt, mgf, mgfHash, trailer);
                SetSaltSize(salt);
                SetHashAlgorithm(hash);
                FKeyFormat = TSgRSAKeyFormat::rsaPSS;
            } else if (algorithm == CERT_ALG_RSA_OAEP) {
                int32_t hash = 0, mgfHash = 0;
                String label;
                ReadOAEPParams(DataOf(params), SizeOf(params), hash, mgfHash, label);
                SetStrLabel(label);
                SetHashAlgorithm(hash);
                FKeyFormat = TSgRSAKeyFormat::rsaOAEP;
            }
            // Makes a later SaveSecret wrap the key in PKCS#8 again. The PKCS#1 branch keeps
            // ksfRaw from the reset, so a key is written back in the container it came in.
            FStoreFormat = TSgKeyStoreFormat::ksfPKCS8;
        }
    } catch (...) {
        // Import and algorithm errors leave from inside the block, so the private bytes are
        // released here before the exception goes on.
        ReleaseArray(data, true);
        throw;
    }
    ReleaseArray(data, true);
}

void TVrRSAKeyMaterial::DeliverBlob(const ByteArray& Blob, void* Buffer, int32_t& Size, const String& Label,
                                    bool Encrypt) {
    // The length of PEM text depends on the label, line breaks and encryption, so the encoder is
    // asked for it first; for DER the blob's own size is exact.
    if (FPEMEncode) {
        int32_t needed = 0;
        SgPEM::Encode(DataOf(Blob), SizeOf(Blob), nullptr, needed, Label, Encrypt, FPassphrase);
        // If 1700 bytes are needed, Size 0 or a null buffer returns with Size = 1700, a real
        // buffer with Size 1000 raises, and one with Size 2000 goes on to the encoder.
        if (Size < needed || Buffer == nullptr) {
            if (Size == 0 || Buffer == nullptr) {
                Size = needed;
                return;
            }
            Raise(u"Output buffer is too small");
        }
        if (!SgPEM::Encode(DataOf(Blob), SizeOf(Blob), Buffer, Size, Label, Encrypt, FPassphrase)) {
            Raise(u"PEM write error");
        }
        return;
    }
    const int32_t needed = SizeOf(Blob);
    // A null buffer counts as a size query whatever Size says, so this test must come before the
    // check for a buffer that is too small.
    if (Size == 0 || Buffer == nullptr) {
        Size = needed;
        return;
    }
    if (Size < needed) {
        Raise(u"Output buffer is too small");
    }
    std::memcpy(Buffer, Blob.data(), Blob.size());
    // Tells the caller the real length, which may be less than the capacity passed in.
    Size = needed;
}

void TVrRSAKeyMaterial::SavePublic(void* Buffer, int32_t& Size) {
    ByteArray blob;
    int32_t size = 0;
    // A size query by the caller runs the whole export as well, because the final length is known
    // only from the finished blob.
    FKey->ExportPublic(nullptr, size, nullptr);
    // A negative size would turn into a huge unsigned length in the cast, hence the lower bound of
    // 0.
    blob.resize(static_cast<size_t>(std::max(size, 0)));
    FKey->ExportPublic(blob.data(), size, nullptr);
    blob.resize(static_cast<size_t>(size));
    // Encryption is off even when a pass phrase is set, since it belongs to the private key alone.
    DeliverBlob(blob, Buffer, Size, u"PUBLIC KEY", false);
}

// Blob stays the same PKCS#1 key for the three schemes; only the algorithm OID and its parameters
// tell a reader how the key is to be used. They must match what LoadSecret accepts.
ByteArray TVrRSAKeyMaterial::WrapPKCS8(const ByteArray& Blob) {
    TVrPKCS8PrivateKey pkcs8;
    pkcs8.SetUseNewFeatures(true);
    // Applies when FPassphrase isn't empty and the container is encrypted.
    pkcs8.SetSymmetricAlgorithm(ALG_3DES);
    pkcs8.SetKeyMaterial(Blob);
    switch (FKeyFormat) {
    case TSgRSAKeyFormat::rsaOAEP:
        pkcs8.SetKeyAlgorithm(OID_RSAES_OAEP);
        // The hash is passed twice because the mask generation function uses the same hash as the
        // message; SaveParameters keeps the same rule.
        pkcs8.SetKeyAlgorithmParams(WriteOAEPParams(GetHashAlgorithm(), GetHashAlgorithm(), GetStrLabel()));
        break;
    case TSgRSAKeyFormat::rsaPSS:
        pkcs8.SetKeyAlgorithm(OID_RSASSA_PSS);
        // MGF1 and trailer field 1 are fixed here; 1 is the value PKCS#1 defines for the usual BC
        // trailer byte.
        pkcs8.SetKeyAlgorithmParams(WritePSSParams(GetHashAlgorithm(), GetSaltSize(), ALG_MGF1, 1));
        break;
    default:
        pkcs8.SetKeyAlgorithm(OID_RSA_ENCRYPTION);
        // The rsaEncryption identifier requires an explicit NULL as its parameters, not an absent
        // field.
        pkcs8.SetKeyAlgorithmParams(WriteNULL());
        break;
    }
    int32_t size = 0;
    int32_t result = pkcs8.SaveToBuffer(nullptr, size, FPassphrase, false);
    ByteArray out;
    // "Buffer too small" is the normal answer to the size query. Other codes are real failures and
    // fall through to the raise below, after the partly written output is released.
    if (result == SB_PKCS8_ERROR_BUFFER_TOO_SMALL && size > 0) {
        out.assign(static_cast<size_t>(size), 0);
        result = pkcs8.SaveToBuffer(out.data(), size, FPassphrase, false);
    }
    if (result != 0) {
        ReleaseArray(out, true);
        RaisePKCS8Error(result);
    }
    out.resize(static_cast<size_t>(size));
    return out;
}

void TVrRSAKeyMaterial::SaveSecret(void* Buffer, int32_t& Size) {
    ByteArray blob;
    int32_t size = 0;
    FKey->ExportSecret(nullptr, size, nullptr);
    blob.resize(static_cast<size_t>(std::max(size, 0)));
    FKey->ExportSecret(blob.data(), size, nullptr);
    blob.resize(static_cast<size_t>(size));
    try {
        if (FStoreFormat == TSgKeyStoreFormat::ksfPKCS8) {
            // The wrapped form goes into its own array so that blob still holds the plain key if
            // wrapping throws, and the handler can release it. After the move, blob is again the
            // one array left to release.
            ByteArray wrapped = WrapPKCS8(blob);
            ReleaseArray(blob, true);
            blob = std::move(wrapped);
        }
        DeliverBlob(blob, Buffer, Size, u"RSA PRIVATE KEY", !FPassphrase.empty());
    } catch (...) {
        ReleaseArray(blob, true);
        throw;
    }
    ReleaseArray(blob, true);
}

// ----- XML ------------------------------------------------------------------------------------------

String TVrRSAKeyMaterial::SaveToXML(bool IncludePrivateKey) {
    // Asking for the private part of a key that has none is no error: the call falls through to
    // the public form.
    if (IncludePrivateKey && FKey->IsSecret()) {
        ByteArray blob;
        int32_t size = 0;
        FKey->ExportSecret(nullptr, size, nullptr);
        blob.resize(static_cast<size_t>(std::max(size, 0)));
        if (size > 0) {
            FKey->ExportSecret(blob.data(), size, nullptr);
        }
        blob.resize(static_cast<size_t>(std::max(size, 0)));
        if (blob.empty()) {
            Raise(u"Invalid secret key");
        }
        // The index order n, e, d, p, q, dp, dq, qinv is shared by the sizes, the pointers and the
        // XML elements below, so a change in one place must be made in all of them.
        std::array<int32_t, 8> sizes{};
        // Called with null it only fills sizes; called with arrays it allocates from those sizes
        // and decodes into them. The extra byte keeps the pointer non-null for a field of size 0,
        // which would otherwise look like a size query.
        const auto query = [&](std::array<ByteArray, 8>* out) {
            void* p[8] = {};
            if (out != nullptr) {
                for (size_t i = 0; i < 8; ++i) {
                    (*out)[i].assign(static_cast<size_t>(sizes[i]) + 1, 0);
                    p[i] = (*out)[i].data();
                }
            }
            return SgRSA::DecodePrivateKey(blob.data(), SizeOf(blob), p[0], sizes[0], p[1], sizes[1], p[2], sizes[2],
                                           p[3], sizes[3], p[4], sizes[4], p[5], sizes[5], p[6], sizes[6], p[7],
                                           sizes[7]);
        };
        query(nullptr);
        std::array<ByteArray, 8> v;
        String result;
        if (sizes[0] > 0 && query(&v)) {
            for (size_t i = 0; i < 8; ++i) {
                // Removes the spare byte and anything beyond the decoded length, so that it
                // doesn't end up in the Base64 text.
                v[i].resize(static_cast<size_t>(sizes[i]));
            }
            result = u"<RSAKeyValue><Modulus>" + key_xml::ConvertToBase64String(v[0]) + u"</Modulus><Exponent>" +
                     key_xml::ConvertToBase64String(v[1]) + u"</Exponent><D>" + key_xml::ConvertToBase64String(v[2]) +
                     u"</D><P>" + key_xml::ConvertToBase64String(v[3]) + u"</P><Q>" +
                     key_xml::ConvertToBase64String(v[4]) + u"</Q><DP>" + key_xml::ConvertToBase64String(v[5]) +
                     u"</DP><DQ>" + key_xml::ConvertToBase64String(v[6]) + u"</DQ><InverseQ>" +
                     key_xml::ConvertToBase64String(v[7]) + u"</InverseQ></RSAKeyValue>";
        } else {
            // Used when the eight fields can't be read from the exported blob. Modulus, exponent
            // and D still describe a complete private key, and LoadFromXML accepts that short
            // form.
            ByteArray d = GetPrivateExponent();
            result = u"<RSAKeyValue><Modulus>" + key_xml::ConvertToBase64String(GetPublicModulus()) +
                     u"</Modulus><Exponent>" + key_xml::ConvertToBase64String(GetPublicExponent()) + u"</Exponent><D>" +
                     key_xml::ConvertToBase64String(d) + u"</D></RSAKeyValue>";
            ReleaseArray(d, true);
        }
        // Runs after both branches because a failed decode may already have written some of the
        // fields.
        for (auto& a : v) {
            ReleaseArray(a, true);
        }
        ReleaseArray(blob, true);
        return result;
    }
    if (FKey->IsPublic()) {
        return u"<RSAKeyValue><Modulus>" + key_xml::ConvertToBase64String(GetPublicModulus()) +
               u"</Modulus><Exponent>" + key_xml::ConvertToBase64String(GetPublicExponent()) +
               u"</Exponent></RSAKeyValue>";
    }
    // A key without even a public part gives an empty string instead of an exception.
    return String();
}

void TVrRSAKeyMaterial::LoadFromXML(const String& Str) {
    Clear();
    key_xml::TXMLParamValues v;
    // The position of a name in this list is its index in v, so the references below depend on the
    // order.
    key_xml::ParseXmlString(Str, u"RSAKeyValue", {u"Modulus", u"Exponent", u"D", u"P", u"Q", u"DP", u"DQ", u"InverseQ"},
                            v);
    const ByteArray& n = v[0];
    const ByteArray& e = v[1];
    const ByteArray& d = v[2];
    const ByteArray& p = v[3];
    const ByteArray& q = v[4];
    const ByteArray& dp = v[5];
    const ByteArray& dq = v[6];
    const ByteArray& qinv = v[7];
    // Modulus and exponent are needed in each of the forms below, the public one included.
    if (n.empty() || e.empty()) {
        Raise(u"Invalid XML string");
    }
    ByteArray blob;
    try {
        // The branches go from the fullest form to the smallest. One CRT value is enough to choose
        // the first, which encodes the values as given. P and Q without CRT values lead to the
        // second, which computes the rest, even when D is absent. Only Modulus and Exponent make a
        // public key, and adding D alone gives the short private form.
        if (!dp.empty() || !dq.empty() || !qinv.empty()) {
            if (!BuildBlob(
                    [&](void* Out, int32_t& OutSize) {
                        return EncodePrivateKey(DataOf(n), SizeOf(n), DataOf(e), SizeOf(e), DataOf(d), SizeOf(d),
                                                DataOf(p), SizeOf(p), DataOf(q), SizeOf(q), DataOf(dp), SizeOf(dp),
                                                DataOf(dq), SizeOf(dq), DataOf(qinv), SizeOf(qinv), Out, OutSize);
                    },
                    blob)) {
                Raise(u"Invalid secret key");
            }
            FKey->ImportSecret(blob.data(), SizeOf(blob), nullptr);
        } else if (!p.empty() || !q.empty()) {
            if (!BuildBlob(
                    [&](void* Out, int32_t& OutSize) {
                        return EncodePrivateKey(DataOf(n), SizeOf(n), DataOf(e), SizeOf(e), DataOf(d), SizeOf(d),
                                                DataOf(p), SizeOf(p), DataOf(q), SizeOf(q), Out, OutSize);
                    },
                    blob)) {
                Raise(u"Invalid secret key");
            }
            FKey->ImportSecret(blob.data(), SizeOf(blob), nullptr);
        } else if (d.empty()) {
            // As in LoadPublic, the blob must have the form that FKey is set to read.
            const bool bare = GetRawPublicKey();
            if (!BuildBlob(
                    [&](void* Out, int32_t& OutSize) {
                        return SgRSA::EncodePublicKey(DataOf(n), SizeOf(n), DataOf(e), SizeOf(e), OID_RSA_ENCRYPTION,
                                                      Out, OutSize, bare);
                    },
                    blob)) {
                Raise(u"Invalid public key");
            }
            FKey->ImportPublic(blob.data(), SizeOf(blob), nullptr);
        } else {
            if (!BuildBlob(
                    [&](void* Out, int32_t& OutSize) {
                        return EncodePrivateKey(DataOf(n), SizeOf(n), DataOf(e), SizeOf(e), DataOf(d), SizeOf(d), Out,
                                                OutSize);
                    },
                    blob)) {
                Raise(u"Invalid secret key");
            }
            FKey->ImportSecret(blob.data(), SizeOf(blob), nullptr);
        }
    } catch (...) {
        ReleaseArray(blob, true);
        for (auto& a : v) {
            ReleaseArray(a, true);
        }
        throw;
    }
    ReleaseArray(blob, true);
    for (auto& a : v) {
        ReleaseArray(a, true);
    }
}

// ----- scheme parameters ----------------------------------------------------------------------------

void TVrRSAKeyMaterial::LoadParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) {
    // A null identifier fails the three casts and raises. FKeyFormat follows the identifier's
    // type, and the settings go to the key through the setters, which ignore them while the object
    // is busy.
    if (auto* pss = dynamic_cast<TVrRSAPSSAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        FKeyFormat = TSgRSAKeyFormat::rsaPSS;
        SetHashAlgorithm(pss->FHashAlgorithm);
        SetMGFAlgorithm(pss->FMGF);
        SetSaltSize(pss->FSaltSize);
        SetTrailerField(pss->FTrailerField);
    } else if (auto* oaep = dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        FKeyFormat = TSgRSAKeyFormat::rsaOAEP;
        SetHashAlgorithm(oaep->FHashAlgorithm);
        SetMGFAlgorithm(oaep->FMGF);
        SetStrLabel(oaep->FStrLabel);
    } else if (dynamic_cast<TVrRSAAlgorithmIdentifier*>(AlgorithmIdentifier) != nullptr) {
        // Plain RSA carries no scheme settings, so hash, salt and label properties from an earlier
        // load stay in the key.
        FKeyFormat = TSgRSAKeyFormat::rsaPKCS1;
    } else {
        Raise(u"Invalid key parameters");
    }
}

void TVrRSAKeyMaterial::SaveParameters(TVrAlgorithmIdentifier* AlgorithmIdentifier) {
    // The type of the object passed in decides which fields are written, not FKeyFormat, so the
    // caller must choose an identifier that fits the key.
    if (auto* pss = dynamic_cast<TVrRSAPSSAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        pss->FHashAlgorithm = GetHashAlgorithm();
        pss->FMGF = GetMGFAlgorithm();
        pss->FMGFHashAlgorithm = pss->FHashAlgorithm;
        pss->FSaltSize = GetSaltSize();
        pss->FTrailerField = GetTrailerField();
    } else if (auto* oaep = dynamic_cast<TVrRSAOAEPAlgorithmIdentifier*>(AlgorithmIdentifier)) {
        oaep->FHashAlgorithm = GetHashAlgorithm();
        oaep->FMGF = GetMGFAlgorithm();
        oaep->FMGFHashAlgorithm = oaep->FHashAlgorithm;
        oaep->FStrLabel = GetStrLabel();
    } else if (dynamic_cast<TVrRSAAlgorithmIdentifier*>(AlgorithmIdentifier) == nullptr) {
        Raise(u"Invalid key parameters");
    }
}

// ----- object operations ----------------------------------------------------------------------------

void TVrRSAKeyMaterial::Assign(TVrKeyMaterial* Source) {
    // The cast also gives null for a null Source, which therefore raises the same error.
    auto* src = dynamic_cast<TVrRSAKeyMaterial*>(Source);
    if (src == nullptr) {
        Raise(u"Invalid key material type");
    }
    if (src == this) {
        return;  // releasing the own key first would clone a released key
    }
    FPassphrase = src->FPassphrase;
    FPEMEncode = src->FPEMEncode;
    FKeyFormat = src->FKeyFormat;
    FStoreFormat = src->FStoreFormat;
    // The source's provider makes the copy, because the key belongs to it. Cloning comes before
    // the release below, so if it throws this object still has its old key.
    TVrCustomCryptoKey* clone = src->FKey->CryptoProvider()->CloneKey(src->FKey);
    if (FKey != nullptr) {
        // The old key must go back to the provider that created it, so FProvider may be replaced
        // only after this call.
        FProvider->ReleaseKey(FKey);
    }
    FKey = clone;
    FProvider = src->FProvider;
    FProviderManager = src->FProviderManager;
}

TVrKeyMaterial* TVrRSAKeyMaterial::Clone() {
    // The new object starts with an empty key that Assign replaces. The unique_ptr frees the
    // object if Assign throws; on success the caller owns the returned pointer.
    auto result = std::make_unique<TVrRSAKeyMaterial>(FProviderManager, FProvider);
    result->Assign(this);
    return result.release();
}

bool TVrRSAKeyMaterial::Equals(TVrKeyMaterial* Source, bool PublicOnly) {
    auto* src = dynamic_cast<TVrRSAKeyMaterial*>(Source);
    if (src == nullptr || FKey->IsPublic() != src->FKey->IsPublic()) {
        return false;
    }
    // The private parts are compared only when both sides have one. With a private key on one side
    // and its public key on the other, the result comes from the public values below.
    if (!PublicOnly && FKey->IsSecret() && src->FKey->IsSecret()) {
        return FKey->Equals(src->FKey, false, nullptr);
    }
    // The scheme counts too: the same modulus and exponent marked PKCS#1 on one side and PSS on
    // the other are not equal.
    return GetMGFAlgorithm() == src->GetMGFAlgorithm() && FKeyFormat == src->FKeyFormat &&
           CompareContent(GetPublicModulus(), src->GetPublicModulus()) &&
           CompareContent(GetPublicExponent(), src->GetPublicExponent());
}

// ----- blob forwarders ------------------------------------------------------------------------------

bool TVrRSAKeyMaterial::EncodePublicKey(const void* PublicModulus, int32_t PublicModulusSize,
                                        const void* PublicExponent, int32_t PublicExponentSize, const ByteArray& AlgID,
                                        void* OutBuffer, int32_t& OutSize, bool InnerValuesOnly) {
    return SgRSA::EncodePublicKey(PublicModulus, PublicModulusSize, PublicExponent, PublicExponentSize, AlgID,
                                  OutBuffer, OutSize, InnerValuesOnly);
}

bool TVrRSAKeyMaterial::EncodePrivateKey(const void* PublicModulus, int32_t PublicModulusSize,
                                         const void* PublicExponent, int32_t PublicExponentSize,
                                         const void* PrivateExponent, int32_t PrivateExponentSize, void* OutBuffer,
                                         int32_t& OutSize) {
    return SgRSA::EncodePrivateKey(PublicModulus, PublicModulusSize, PublicExponent, PublicExponentSize,
                                   PrivateExponent, PrivateExponentSize, OutBuffer, OutSize);
}

bool TVrRSAKeyMaterial::EncodePrivateKey(const void* N, int32_t NSize, const void* E, int32_t ESize, const void* D,
                                         int32_t DSize, const void* P, int32_t PSize, const void* Q, int32_t QSize,
                                         const void* DP, int32_t DPSize, const void* DQ, int32_t DQSize,
                                         const void* QInv, int32_t QInvSize, void* OutBuffer, int32_t& OutSize) {
    return SgRSA::EncodePrivateKey(N, NSize, E, ESize, D, DSize, P, PSize, Q, QSize, DP, DPSize, DQ, DQSize, QInv,
                                   QInvSize, OutBuffer, OutSize);
}

bool TVrRSAKeyMaterial::EncodePrivateKey(const void* N, int32_t NSize, const void* E, int32_t ESize, const void* D,
                                         int32_t DSize, const void* P, int32_t PSize, const void* Q, int32_t QSize,
                                         void* OutBuffer, int32_t& OutSize) {
    // D isn't checked here because it may be absent; it is then derived from the two primes and e.
    if (P == nullptr || PSize <= 0 || Q == nullptr || QSize <= 0 || E == nullptr || ESize <= 0) {
        return false;
    }
    LIntScope p, q, e, d, p1, q1, phi, g, t, qinv, dp, dq;
    PointerToLInt(p.V, P, PSize);
    PointerToLInt(q.V, Q, QSize);
    PointerToLInt(e.V, E, ESize);
    if (LNull(p.V) || LNull(q.V) || LNull(e.V)) {
        return false;
    }
    LCopy(p1.V, p.V);
    LDec(p1.V);
    LCopy(q1.V, q.V);
    LDec(q1.V);
    // A prime given as 1 would make p-1 or q-1 zero, and both are used as a modulus below.
    if (LNull(p1.V) || LNull(q1.V)) {
        return false;
    }
    // A supplied D is taken as it is, without checking that it matches e.
    if (DSize > 0 && D != nullptr) {
        PointerToLInt(d.V, D, DSize);
    } else {
        LMult(p1.V, q1.V, phi.V);
        // Gives the gcd in g and the inverse of e modulo phi in d. With p = 11, q = 3 and e = 3,
        // phi is 20 and d is 7, as 3 * 7 = 21 leaves 1. With e = 5 the gcd is 5, so the call
        // returns False.
        LGCD(e.V, phi.V, g.V, d.V);
        LZero(t.V);
        LInc(t.V);
        if (!LEqual(g.V, t.V)) {
            return false;  // e has no inverse: no private exponent exists
        }
    }
    // The order of the arguments matters: PKCS#1 stores the inverse of q modulo p. For p = 11 and
    // q = 3 that is 4, as 3 * 4 = 12 leaves 1, while swapping them would give 2.
    LGCD(q.V, p.V, g.V, qinv.V);
    // These are the reduced exponents for the two halves of a CRT operation; with d = 7 in the
    // same example, dp = 7 mod 10 = 7 and dq = 7 mod 2 = 1.
    LMod(d.V, p1.V, dp.V);
    LMod(d.V, q1.V, dq.V);
    ByteArray bd = LIntBytes(d.V), bp = LIntBytes(p.V), bq = LIntBytes(q.V), bdp = LIntBytes(dp.V),
              bdq = LIntBytes(dq.V), bqinv = LIntBytes(qinv.V);
    // The caller's buffer and size pass straight through, so a size query works here too, but it
    // repeats the whole calculation. BuildBlob therefore computes the values twice.
    const bool ok = SgRSA::EncodePrivateKey(N, NSize, E, ESize, bd.data(), SizeOf(bd), bp.data(), SizeOf(bp), bq.data(),
                                            SizeOf(bq), bdp.data(), SizeOf(bdp), bdq.data(), SizeOf(bdq), bqinv.data(),
                                            SizeOf(bqinv), OutBuffer, OutSize);
    // The temporary byte forms hold private values and are released whether or not the encoding
    // succeeded.
    for (ByteArray* a : {&bd, &bp, &bq, &bdp, &bdq, &bqinv}) {
        ReleaseArray(*a, true);
    }
    return ok;
}

bool TVrRSAKeyMaterial::DecodePrivateKey(const void* Blob, int32_t BlobSize, void* N, int32_t& NSize, void* E,
                                         int32_t& ESize, void* D, int32_t& DSize) {
    return SgRSA::DecodePrivateKey(Blob, BlobSize, N, NSize, E, ESize, D, DSize);
}

bool TVrRSAKeyMaterial::DecodePrivateKey(const void* Blob, int32_t BlobSize, void* N, int32_t& NSize, void* E,
                                         int32_t& ESize, void* D, int32_t& DSize, void* P, int32_t& PSize, void* Q,
                                         int32_t& QSize, void* DP, int32_t& DPSize, void* DQ, int32_t& DQSize,
                                         void* QInv, int32_t& QInvSize) {
    // SaveToXML calls the underlying routine with null outputs to learn the field sizes, and then
    // again with buffers of at least those sizes.
    return SgRSA::DecodePrivateKey(Blob, BlobSize, N, NSize, E, ESize, D, DSize, P, PSize, Q, QSize, DP, DPSize, DQ,
                                   DQSize, QInv, QInvSize);
}

}  // namespace vr
