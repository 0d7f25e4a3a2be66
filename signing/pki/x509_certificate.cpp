/*
 * Turns one DER certificate, or its base64 text, into a filled certificate object, and answers
 * questions about its bytes, public key, names and serial number. LoadFromBuffer copies the DER
 * into FPData; ReadCertificate then walks the ASN.1 tree and hands the signed part to
 * ReadTBSCertificate, which fills names, validity, key data and extensions. SetupKeyMaterial runs
 * last, because it needs the algorithm, key bytes and subject name read before it. Digests and the
 * save methods work on the first FAllSize bytes of FPData, not on the parsed fields. Both Clone
 * overloads reload those bytes into the destination instead of copying the parsed fields.
 */
#include "signing/pki/x509_certificate.h"

#include <algorithm>
#include <cstring>

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/frontend/hash_function.h"
#include "signing/crypto/primitives/md5.h"
#include "signing/crypto/primitives/sha1.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/foundation/text/base64.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// Being noreturn, it ends the reading path at a failed null check, so the lines after the check
// may use the pointer. The type thrown is EVrCertificateError, while the length limit in
// LoadFromBuffer and RaiseX509Error throw EVrX509Error.
[[noreturn]] void InvalidData() {
    throw EVrCertificateError(SB_X509_ERROR_INVALID_CERTIFICATE_DATA, String(u"Invalid certificate data"));
}

// An RSA key can be announced under the plain, PSS or OAEP identifier, and all three load into the
// same TVrRSAKeyMaterial.
bool IsRSAFamily(int32_t alg) {
    return alg == CERT_ALG_RSA_ENCRYPTION || alg == CERT_ALG_RSA_PSS || alg == CERT_ALG_RSA_OAEP;
}

}  // namespace

// Base64 text (UTF-16 or 8-bit) decoded, anything else unchanged; ok is False when base64 decoding failed.
ByteArray UnwrapBase64(const void* Buffer, int32_t Size, bool& ok) {
    ok = true;
    const auto* p = static_cast<const uint8_t*>(Buffer);
    // Empty or null input is no decoding failure: it gives an empty array with ok left true, so
    // rejecting emptiness is up to the caller.
    if (Size <= 0 || Buffer == nullptr) {
        return {};
    }
    const bool wide = SgPEM::IsBase64UnicodeSequence(Buffer, Size);
    const bool narrow = !wide && SgPEM::IsBase64Sequence(Buffer, Size);
    if (!wide && !narrow) {
        return ByteArray(p, p + Size);
    }
    // Decoding shrinks the data, so Size bytes are room enough: four characters give at most three
    // bytes, and in UTF-16 those four characters already take eight. outSize goes in as the room
    // and comes back as the decoded length used by the resize.
    ByteArray out(static_cast<size_t>(Size));
    int32_t outSize = Size;
    const int32_t r =
        wide ? Base64UnicodeDecode(Buffer, Size, out.data(), outSize) : Base64Decode(Buffer, Size, out.data(), outSize);
    if (r != kBase64Ok) {
        ok = false;
        return {};
    }
    out.resize(static_cast<size_t>(outSize));
    return out;
}

void RaiseX509Error(int32_t ErrorCode) {
    const char16_t* m = nullptr;
    switch (ErrorCode) {
    case 20481: m = u"Invalid file format (possibly not a PVK?)"; break;
    case 20482: m = u"Incorrect password"; break;
    case 20483: m = u"Private key not found"; break;
    case 20484: m = u"Unknown algorithm"; break;
    case 20485: m = u"No private key found"; break;
    case 20486: m = u"Internal Error. Please contact Quarn support for details."; break;
    case 20487: m = u"Not enough buffer space"; break;
    // A code without a text returns normally, so the caller's next line still runs; 20488, for
    // example, raises nothing.
    default: return;
    }
    throw EVrX509Error(ErrorCode, String(m));
}

// ----- parts --------------------------------------------------------------------------------------

int32_t TVrSubjectPublicKeyInfo::GetPublicKeyAlgorithm() const {
    // FAlgorithm is null until a key has been read or set, and callers then see ALG_UNKNOWN
    // instead of a crash.
    return FAlgorithm ? FAlgorithm->Algorithm() : ALG_UNKNOWN;
}

void TVrTBSCertificate::Clear() {
    FVersion = 3;
    FSerialNumber.clear();
    FIssuerUniqueID.clear();
    FSubjectUniqueID.clear();
    FSignatureIdentifier.reset();
    FSubjectPublicKeyInfo.Clear();
}

// ----- life ---------------------------------------------------------------------------------------

TVrX509Certificate::TVrX509Certificate(TVrComponent* Owner)
    : TVrComponent(Owner),
      FtbsCertificate(std::make_unique<TVrTBSCertificate>()),
      FPData(4096),
      FCertificateExtensions(std::make_unique<TVrCertificateExtensions>()),
      FIssuerRDN(std::make_unique<TVrRelativeDistinguishedName>()),
      FSubjectRDN(std::make_unique<TVrRelativeDistinguishedName>()) {}

// Inside a destructor the virtual call resolves to this class's own ClearData, so an override in a
// derived class does not run here.
TVrX509Certificate::~TVrX509Certificate() { ClearData(); }

// Empties the names, the key and the signature and marks the DER as absent through FAllSize; the
// bytes in FPData stay. The signed part, the extensions and the signature algorithm are not
// touched, which is why LoadFromBuffer clears those separately when it fails.
void TVrX509Certificate::ClearData() {
    FIssuerName = TName{};
    FSubjectName = TName{};
    FNewIssuer = TName{};
    FNewSubject = TName{};
    FAllSize = 0;
    // The two name lists are emptied in place, so pointers handed out by IssuerRDN and SubjectRDN
    // stay valid across a load.
    FIssuerRDN->Clear();
    FSubjectRDN->Clear();
    FKeyMaterial.reset();
    FSignatureValue.clear();
    FPKCS11Label.clear();
    FPKCS11Handle = 0;
}

void TVrX509Certificate::SetSerialNumber(const ByteArray& Value) { FtbsCertificate->FSerialNumber = Value; }

void TVrX509Certificate::AssignTo(TVrX509Certificate* Dest) const { Clone(Dest, true); }

// ----- DER reading --------------------------------------------------------------------------------

void TVrX509Certificate::LoadFromBuffer(const void* Buffer, int32_t Size) {
    bool ok = true;
    // Decoding touches no member, so it can come before the clearing. Its result is judged only
    // inside the try block, which sends bad base64 through the same cleanup as bad DER.
    ByteArray data = UnwrapBase64(Buffer, Size, ok);
    ClearData();
    FCertificateExtensions->ClearExtensions();
    try {
        if (!ok) {
            InvalidData();
        }
        if (data.size() > static_cast<size_t>(kMaxCertificateSize)) {
            throw EVrX509Error(SB_X509_ERROR_CERTIFICATE_TOO_LONG, String(u"Certificate is too long"));
        }
        // The buffer is grown here but not shrunk. A 1500-byte certificate loaded after one of
        // 6000 bytes leaves 4500 old bytes behind it, so only FAllSize tells where the data ends.
        if (data.size() > FPData.size()) {
            FPData.assign(data.size(), 0);
        }
        std::copy(data.begin(), data.end(), FPData.begin());
        FAllSize = static_cast<int32_t>(data.size());
        FErrorCode = 255;
        ReadCertificate();
        FErrorCode = 0;
    } catch (...) {
        // A failed load leaves nothing half read behind.
        ClearData();
        // ClearData leaves these three parts alone, so they are emptied by hand before the
        // exception travels on.
        FCertificateExtensions->ClearExtensions();
        FtbsCertificate->Clear();
        FSignatureAlgorithm.reset();
        throw;
    }
}

void TVrX509Certificate::LoadFromStream(TStream& Stream, int32_t Count) {
    const int64_t rest = Stream.GetSize() - Stream.GetPosition();
    // A Count of 0 means everything up to the end, and a larger Count is cut to what is left: 500
    // asked with 300 remaining reads 300. A negative Count fails the range check below. That check
    // comes before LoadFromBuffer, so a certificate loaded earlier survives it.
    const int64_t n = Count == 0 ? rest : std::min<int64_t>(Count, rest);
    if (n < 0 || n > MaxASN1BufferLength) {
        throw EVrCertificateError(SB_X509_ERROR_CERTIFICATE_TOO_LONG, String(u"Certificate is too long"));
    }
    ByteArray buf(static_cast<size_t>(n));
    Stream.ReadBuffer(buf.data(), n);
    LoadFromBuffer(buf.data(), static_cast<int32_t>(n));
}

void TVrX509Certificate::ReadCertificate() {
    FCertificateOffset = 0;
    FCertificateSize = 0;
    FBelongsTo = 0;
    int32_t consumed = 0;
    // Certificates are DER: a tree that does not cover its bytes exactly would change what the digests see.
    auto root = der::ParseSingle(FPData.data(), FAllSize, true, &consumed);
    if (!root) {
        InvalidData();
    }
    FAllSize = consumed;
    auto* cert = der::Constrained(root.get(), 0, 0x30);
    // A certificate is a SEQUENCE of exactly three elements: the signed part, the signature
    // algorithm and the signature as a BIT STRING.
    if (cert == nullptr || cert->Count() != 3) {
        InvalidData();
    }
    auto* tbs = der::Constrained(cert, 0, 0x30);
    auto* sigAlg = der::Constrained(cert, 1, 0x30);
    auto* sig = der::Simple(cert, 2, 0x03);
    if (tbs == nullptr || sigAlg == nullptr || sig == nullptr) {
        InvalidData();
    }
    ReadTBSCertificate(tbs);
    FSignatureAlgorithm = TVrAlgorithmIdentifier::CreateFromTag(sigAlg);
    const ByteArray s = sig->GetContent();
    // The first content byte of a BIT STRING counts its unused bits and is no part of the
    // signature: 257 content bytes leave a signature of 256. Content of one byte or none gives an
    // empty signature rather than an error.
    FSignatureValue = s.size() > 1 ? ByteArray(s.begin() + 1, s.end()) : ByteArray{};
    SetupKeyMaterial();
}

void TVrX509Certificate::ReadTBSCertificate(TVrASN1ConstrainedTag* Tag) {
    TVrTBSCertificate& t = *FtbsCertificate;
    t.Clear();
    FCertificateOffset = static_cast<int32_t>(Tag->TagOffset());
    FCertificateSize = static_cast<int32_t>(Tag->TagSize());
    FNegativeSerial = false;
    int32_t i = 0;
    // The optional [0] element holds the version less one: content 02 is stored as 3. Without it
    // the version is 1 and i stays 0, which moves each later field one place forward, so the
    // public key sits at index 5 instead of 6.
    auto* v = der::Constrained(Tag, 0, 0xA0);
    if (v != nullptr && v->Count() == 1 && der::Simple(v, 0, 0x02) != nullptr) {
        const ByteArray c = der::Content(v->GetField(0));
        t.FVersion = static_cast<uint8_t>(c.empty() ? 1 : c[0] + 1);
        i = 1;
    } else {
        t.FVersion = 1;
    }
    auto* serial = der::Simple(Tag, i, 0x02);
    if (serial == nullptr) {
        InvalidData();
    }
    // An INTEGER whose top bit is set is negative. A 00 is put in front so that the stored bytes
    // read as positive, and FNegativeSerial remembers it: FF 12 is kept as 00 FF 12. Empty content
    // becomes a single 00.
    ByteArray sn = serial->GetContent();
    if (sn.empty()) {
        sn = {0x00};
    } else if (sn[0] & 0x80) {
        sn.insert(sn.begin(), 0x00);
        FNegativeSerial = true;
    }
    t.FSerialNumber = sn;
    auto* sigId = der::Constrained(Tag, i + 1, 0x30);
    auto* issuer = der::Constrained(Tag, i + 2, 0x30);
    auto* validity = der::Constrained(Tag, i + 3, 0x30);
    auto* subject = der::Constrained(Tag, i + 4, 0x30);
    auto* spki = der::Constrained(Tag, i + 5, 0x30);
    if (sigId == nullptr || issuer == nullptr || validity == nullptr || subject == nullptr || spki == nullptr) {
        InvalidData();
    }
    t.FSignatureIdentifier = TVrAlgorithmIdentifier::CreateFromTag(sigId);
    ReadName(issuer, FIssuerRDN.get(), FIssuerName);
    if (validity->Count() != 2) {
        InvalidData();
    }
    // Each end of the period may be UTCTime (0x17) or GeneralizedTime (0x18), independently of the
    // other. FValidity is written only after both have been parsed.
    TDateTime times[2] = {0, 0};
    for (int32_t k = 0; k < 2; ++k) {
        TVrASN1CustomTag* f = validity->GetField(k);
        const String text = StringOfBytes(der::Content(f));
        if (f->CheckType(0x17, false)) {
            times[k] = UTCTimeToDateTime(text);
        } else if (f->CheckType(0x18, false)) {
            times[k] = GeneralizedTimeToDateTime(text);
        } else {
            InvalidData();
        }
    }
    t.FValidity.NotBefore = times[0];
    t.FValidity.NotAfter = times[1];
    ReadName(subject, FSubjectRDN.get(), FSubjectName);
    ReadSubjectPublicKeyInfo(spki);
    // k is the next unread element. Version 1 must end right after the key, and versions up to 2
    // must end after the unique identifiers, since extensions came with version 3. FIgnoreVersion
    // lifts both rules but not the shape checks on the extensions.
    int32_t k = i + 6;
    if (!FIgnoreVersion && t.FVersion == 1 && k != Tag->Count()) {
        InvalidData();
    }
    if (auto* u = der::Simple(Tag, k, 0x81)) {
        ByteArray c = u->GetContent();
        // These identifiers are BIT STRINGs too, so a leading zero count of unused bits is
        // dropped; a nonzero count stays in the stored bytes.
        if (!c.empty() && c[0] == 0) {
            c.erase(c.begin());
        }
        t.FIssuerUniqueID = c;
        ++k;
    }
    if (auto* u = der::Simple(Tag, k, 0x82)) {
        ByteArray c = u->GetContent();
        if (!c.empty() && c[0] == 0) {
            c.erase(c.begin());
        }
        t.FSubjectUniqueID = c;
        ++k;
    }
    if (!FIgnoreVersion && t.FVersion <= 2 && k != Tag->Count()) {
        InvalidData();
    }
    if (k == Tag->Count()) {
        return;
    }
    auto* ext = der::Constrained(Tag, k, 0xA3);
    // Extensions have to be the last element: with k + 1 different from the count, something
    // follows them and the certificate is refused.
    if (ext == nullptr || ext->Count() != 1 || k + 1 != Tag->Count()) {
        InvalidData();
    }
    auto* list = der::Constrained(ext, 0, 0x30);
    if (list == nullptr) {
        InvalidData();
    }
    TVrExtensionReader reader(FCertificateExtensions.get(), FStrictMode);
    for (int32_t e = 0; e < list->Count(); ++e) {
        auto* one = der::Constrained(list, e, 0x30);
        if (one == nullptr || one->Count() < 1 || der::Simple(one, 0, 0x06) == nullptr) {
            InvalidData();
        }
        // An extension is an OID, an optional BOOLEAN and an OCTET STRING, so the value sits at
        // index 1, or at 2 when the BOOLEAN is present. DER writes TRUE as the single byte FF, and
        // only that marks the extension critical.
        int32_t j = 1;
        bool critical = false;
        if (auto* b = der::Simple(one, 1, 0x01)) {
            const ByteArray c = b->GetContent();
            critical = c.size() == 1 && c[0] == 0xFF;
            j = 2;
        }
        auto* value = der::Simple(one, j, 0x04);
        if (value == nullptr) {
            InvalidData();
        }
        reader.ParseExtension(der::Content(one->GetField(0)), critical, value->GetContent());
    }
}

// Fills two views of one name: RDN keeps each attribute with its order and grouping, while Name is
// a flat summary derived from RDN afterwards.
void TVrX509Certificate::ReadName(TVrASN1ConstrainedTag* Tag, TVrRelativeDistinguishedName* RDN, TName& Name) {
    RDN->Clear();
    for (int32_t s = 0; s < Tag->Count(); ++s) {
        auto* set = der::Constrained(Tag, s, 0x31);
        if (set == nullptr) {
            InvalidData();
        }
        for (int32_t a = 0; a < set->Count(); ++a) {
            auto* atv = der::Constrained(set, a, 0x30);
            if (atv == nullptr || atv->Count() != 2 || der::Simple(atv, 0, 0x06) == nullptr) {
                InvalidData();
            }
            TVrASN1CustomTag* value = atv->GetField(1);
            int32_t idx;
            // A constructed value has no plain content, so its whole encoding is stored with tag
            // number 0; a primitive value keeps its content and its own string tag.
            if (value->GetConstrained()) {
                idx = RDN->Add(der::Content(atv->GetField(0)), der::Encode(value), 0);
            } else {
                idx = RDN->Add(der::Content(atv->GetField(0)), der::Content(value), value->TagNum());
            }
            // Attributes from one SET share the SET's index as group, so two attributes in the
            // third SET both get group 2 and can be told apart from attributes in separate SETs.
            RDN->SetGroup(idx, s);
        }
    }
    Name = TName{};
    // Later attributes overwrite earlier ones: with the units A and then B, OrganizationUnit ends
    // as B. Attributes with other OIDs appear only in the RDN.
    for (int32_t i = 0; i < RDN->Count(); ++i) {
        const ByteArray& oid = RDN->GetOIDs(i);
        const String text = GetRDNStringValue(*RDN, i);
        if (CompareContent(oid, OID_AT_COMMON_NAME)) {
            Name.CommonName = text;
        } else if (CompareContent(oid, OID_AT_COUNTRY_NAME)) {
            Name.Country = text;
        } else if (CompareContent(oid, OID_AT_LOCALITY_NAME)) {
            Name.Locality = text;
        } else if (CompareContent(oid, OID_AT_STATE_OR_PROVINCE_NAME)) {
            Name.StateOrProvince = text;
        } else if (CompareContent(oid, OID_AT_ORGANIZATION_NAME)) {
            Name.Organization = text;
        } else if (CompareContent(oid, OID_AT_ORGANIZATIONAL_UNIT_NAME)) {
            Name.OrganizationUnit = text;
        } else if (CompareContent(oid, OID_EMAIL_ADDRESS)) {
            Name.EMailAddress = text;
        }
    }
}

void TVrX509Certificate::ReadSubjectPublicKeyInfo(TVrASN1ConstrainedTag* Tag) {
    TVrSubjectPublicKeyInfo& info = FtbsCertificate->FSubjectPublicKeyInfo;
    auto* alg = der::Constrained(Tag, 0, 0x30);
    auto* key = der::Simple(Tag, 1, 0x03);
    if (Tag->Count() != 2 || alg == nullptr || key == nullptr) {
        InvalidData();
    }
    info.FAlgorithm = TVrAlgorithmIdentifier::CreateFromTag(alg);
    info.FFullData = der::Encode(Tag);
    const ByteArray raw = key->GetContent();
    // Key data must fill whole bytes, so the count of unused bits has to be 0. FRawData keeps that
    // byte and the blob starts after it.
    if (raw.empty() || raw[0] != 0) {
        InvalidData();
    }
    info.FRawData = raw;
    ByteArray blob(raw.begin() + 1, raw.end());
    const int32_t a = info.GetPublicKeyAlgorithm();
    // An EC public key is a bare point and not DER, and nothing is known about the layout under an
    // unknown algorithm. Under the remaining algorithms the blob must parse as one DER element.
    if (a != CERT_ALG_EC && a != CERT_ALG_UNKNOWN) {
        if (blob.empty() || !der::ParseSingle(blob.data(), static_cast<int32_t>(blob.size()), false)) {
            InvalidData();
        }
    }
    FPublicKeyBlob = blob;
}

void TVrX509Certificate::SetupKeyMaterial() {
    // Without key bytes there is nothing to build from, and the key material already attached is
    // kept.
    if (FtbsCertificate->FSubjectPublicKeyInfo.FRawData.empty()) {
        return;
    }
    FKeyMaterial.reset();
    const int32_t a = GetPublicKeyAlgorithm();
    if (!IsRSAFamily(a)) {
        // DSA, EC, DH and GOST keys have no key material here: such certificates load without one.
        return;
    }
    try {
        auto rsa = std::make_unique<TVrRSAKeyMaterial>(FCryptoProviderManager, FCryptoProvider);
        rsa->SetRawPublicKey(true);
        rsa->LoadParameters(GetPublicKeyAlgorithmIdentifier());
        rsa->LoadPublic(FPublicKeyBlob.data(), static_cast<int32_t>(FPublicKeyBlob.size()));
        FKeyMaterial = std::move(rsa);
    } catch (...) {
        RethrowIfNotRecoverable();
        FKeyMaterial.reset();
        EVrX509Error e(SB_X509_ERROR_INVALID_PUBLIC_KEY,
                       String(u"Invalid or unsupported public key in certificate <%s>"), FSubjectRDN->SaveToDNString());
        // DefaultExceptionHandler decides whether a bad key ends the load. When it returns false
        // the certificate stays loaded with FKeyMaterial null, and the methods that need key
        // material give their empty answers.
        if (DefaultExceptionHandler(e)) {
            throw e;
        }
    }
}

// ----- DER writing and digests --------------------------------------------------------------------

bool TVrX509Certificate::SaveToBuffer(void* Buffer, int32_t& Size) const {
    // A null Buffer counts as too small unless there is nothing to copy. The test precedes the
    // copy, so a refused call writes nothing but the needed size.
    if (Size < FAllSize || (Buffer == nullptr && FAllSize > 0)) {
        Size = FAllSize;
        return false;
    }
    if (FAllSize > 0) {
        std::memcpy(Buffer, FPData.data(), static_cast<size_t>(FAllSize));
    }
    Size = FAllSize;
    return true;
}

void TVrX509Certificate::SaveToStream(TStream& Stream) const { Stream.WriteBuffer(FPData.data(), FAllSize); }

// The digests cover the complete DER, signature included, so a certificate loaded from base64
// hashes the same as its binary form.
TMessageDigest128 TVrX509Certificate::GetHashMD5() const {
    return HashMD5(FPData.data(), static_cast<uint32_t>(FAllSize));
}

TMessageDigest160 TVrX509Certificate::GetHashSHA1() const {
    return HashSHA1(FPData.data(), static_cast<uint32_t>(FAllSize));
}

ByteArray TVrX509Certificate::GetCertificateHash(int32_t Alg) const {
    return TVrHashFunction::Hash(Alg, FPData.data(), FAllSize);
}

// Hashes the whole SubjectPublicKeyInfo element, algorithm included, unlike GetKeyHashSHA1, which
// takes only key bytes.
TMessageDigest160 TVrX509Certificate::GetZIPCertIdentifier() const {
    const ByteArray& d = FtbsCertificate->FSubjectPublicKeyInfo.FFullData;
    return HashSHA1(d.data(), static_cast<uint32_t>(d.size()));
}

TMessageDigest160 TVrX509Certificate::GetKeyHashSHA1() const {
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get());
    if (rsa != nullptr) {
        // The modulus is hashed without leading zeros, so a sign byte in front of it does not
        // change the result. Keys without RSA material use the BIT STRING content instead, with
        // its unused-bits byte.
        const ByteArray m = TrimLeadingZeros(rsa->GetPublicModulus());
        return HashSHA1(m.data(), static_cast<uint32_t>(m.size()));
    }
    const ByteArray& raw = FtbsCertificate->FSubjectPublicKeyInfo.FRawData;
    return HashSHA1(raw.data(), static_cast<uint32_t>(raw.size()));
}

int32_t TVrX509Certificate::SignatureAlgorithm() const {
    return FSignatureAlgorithm ? FSignatureAlgorithm->Algorithm() : ALG_UNKNOWN;
}

// The size comes from the key material, so a loaded EC or DSA certificate answers 0 although its
// public key is present as a blob.
int32_t TVrX509Certificate::GetPublicKeySize() const { return FKeyMaterial ? FKeyMaterial->GetBits() : 0; }

bool TVrX509Certificate::GetPublicKeyBlob(void* Buffer, int32_t& Size) const {
    const auto n = static_cast<int32_t>(FPublicKeyBlob.size());
    // An empty blob fits even a null Buffer. Size is set to the blob length on success and on
    // failure alike.
    const bool fits = Size >= n && (Buffer != nullptr || n == 0);
    if (fits && n > 0) {
        std::memcpy(Buffer, FPublicKeyBlob.data(), static_cast<size_t>(n));
    }
    Size = n;
    return fits;
}

bool TVrX509Certificate::GetRSAParams(void* RSAModulus, int32_t& RSAModulusSize, void* RSAPublicKey,
                                      int32_t& RSAPublicKeySize) const {
    auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get());
    if (rsa == nullptr) {
        return false;
    }
    const ByteArray m = rsa->GetPublicModulus();
    const ByteArray e = rsa->GetPublicExponent();
    // Both buffers must be large enough before either is written, so a caller does not get a
    // modulus without its exponent.
    const bool fits = RSAModulusSize >= static_cast<int32_t>(m.size()) &&
                      RSAPublicKeySize >= static_cast<int32_t>(e.size()) && RSAModulus != nullptr &&
                      RSAPublicKey != nullptr;
    if (fits) {
        std::memcpy(RSAModulus, m.data(), m.size());
        std::memcpy(RSAPublicKey, e.data(), e.size());
    }
    RSAModulusSize = static_cast<int32_t>(m.size());
    RSAPublicKeySize = static_cast<int32_t>(e.size());
    return fits;
}

void TVrX509Certificate::SetKeyMaterial(TVrPublicKeyMaterial* Value) {
    FKeyMaterial.reset();
    FtbsCertificate->FSubjectPublicKeyInfo.FRawData.clear();
    if (Value == nullptr) {
        return;
    }
    FKeyMaterial.reset(static_cast<TVrPublicKeyMaterial*>(Value->Clone()));
    if (auto* rsa = dynamic_cast<TVrRSAKeyMaterial*>(FKeyMaterial.get())) {
        rsa->SetRawPublicKey(true);
    }
    // The identifier follows the new key so that GetPublicKeyAlgorithm, CanSign and CanEncrypt
    // answer for it. With a null Value the method has already returned, and the old identifier
    // stays.
    FtbsCertificate->FSubjectPublicKeyInfo.FAlgorithm =
        TVrAlgorithmIdentifier::CreateByAlgorithm(NormalizeAlgorithmConstant(FKeyMaterial->GetAlgorithm()));
}

bool TVrX509Certificate::PrivateKeyExists() const { return FKeyMaterial && FKeyMaterial->GetIsSecretKey(); }

bool TVrX509Certificate::PrivateKeyExtractable() const { return FKeyMaterial && FKeyMaterial->GetExportable(); }

// Judges by the algorithm of the public key alone; whether a private key is attached or a key
// usage extension allows it is not looked at. The same holds for CanSign.
bool TVrX509Certificate::CanEncrypt() const {
    const int32_t a = GetPublicKeyAlgorithm();
    return a == CERT_ALG_RSA_ENCRYPTION || a == CERT_ALG_RSA_OAEP;
}

bool TVrX509Certificate::CanSign() const {
    const int32_t a = GetPublicKeyAlgorithm();
    return a == CERT_ALG_RSA_ENCRYPTION || a == CERT_ALG_DSA || a == CERT_ALG_RSA_PSS || a == CERT_ALG_EC;
}

// ----- copies -------------------------------------------------------------------------------------

void TVrX509Certificate::Clone(TVrX509Certificate* Dest, bool CopyPrivateKey) const {
    // An empty source returns without clearing Dest, which then keeps whatever it held before.
    if (Dest == nullptr || FAllSize == 0 || Dest == this) {
        return;
    }
    // The destination parses the DER again under its own strict and version settings, so it can
    // refuse a certificate this object accepted, and the exception then reaches the caller.
    Dest->LoadFromBuffer(FPData.data(), FAllSize);
    Dest->FStorageName = FStorageName;
    Dest->FChain = FChain;
    Dest->FKeyMaterial.reset();
    if (FKeyMaterial) {
        Dest->FKeyMaterial.reset(static_cast<TVrPublicKeyMaterial*>(FKeyMaterial->Clone()));
        if (CopyPrivateKey) {
            Dest->FBelongsTo = FBelongsTo;
        } else {
            // The key is cloned whole and its secret is wiped in the copy only, so this
            // certificate keeps its private key.
            Dest->FKeyMaterial->ClearSecret();
            Dest->FBelongsTo = 0;
        }
    }
}

void TVrX509Certificate::Clone(TVrX509Certificate* Dest, TVrCustomCryptoProvider* CryptoProvider) const {
    if (Dest == nullptr || FAllSize == 0 || Dest == this) {
        return;
    }
    // The provider has to be in place before the load, because SetupKeyMaterial passes it to the
    // new key. That key is built from the certificate, so the copy carries no private key.
    Dest->FCryptoProvider = CryptoProvider;
    Dest->LoadFromBuffer(FPData.data(), FAllSize);
    Dest->FStorageName = FStorageName;
}

bool TVrX509Certificate::Equals(const TVrX509Certificate* Other) const {
    // Cheap fields go first, so most unequal pairs are settled without hashing. Attached private
    // keys play no part: a certificate equals its copy without one.
    if (Other == nullptr || FAllSize != Other->FAllSize || !CompareContent(SerialNumber(), Other->SerialNumber()) ||
        ValidFrom() != Other->ValidFrom() || ValidTo() != Other->ValidTo()) {
        return false;
    }
    return CompareMD160(GetHashSHA1(), Other->GetHashSHA1()) && CompareRDN(*FIssuerRDN, *Other->FIssuerRDN) &&
           CompareRDN(*FSubjectRDN, *Other->FSubjectRDN);
}

bool TVrX509Certificate::SameCertificate(const TVrX509Certificate* Other) const {
    if (Other == nullptr || FCertificateSize != Other->FCertificateSize || FAllSize == 0 || Other->FAllSize == 0) {
        return false;
    }
    // The signed parts are compared: the first TBS-length bytes of both encodings.
    return std::memcmp(FPData.data(), Other->FPData.data(), static_cast<size_t>(FCertificateSize)) == 0;
}

// ----- serial numbers -----------------------------------------------------------------------------

void GetOriginalSerialNumber(const TVrX509Certificate* Certificate, ByteArray& Serial) {
    Serial = Certificate->SerialNumber();
    // Undoes the byte added while reading: 00 FF 12 becomes FF 12 again. A positive serial such as
    // 00 FF 12 keeps its 00, which belongs to the certificate itself; only the flag tells the two
    // apart.
    if (Certificate->NegativeSerial() && !Serial.empty()) {
        Serial.erase(Serial.begin());
    }
}

bool SerialNumberCorresponds(const TVrX509Certificate* Certificate, const ByteArray& Serial) {
    // Serial is expected in its original form, so it gets the same 00 that reading put in front:
    // FF 12 matches a stored 00 FF 12. Passing the stored form of a negative serial gives 00 00 FF
    // 12 and does not match.
    if (Certificate->NegativeSerial()) {
        return CompareContent(Certificate->SerialNumber(), SgConcatArrays(0x00, Serial));
    }
    return CompareContent(Certificate->SerialNumber(), Serial);
}

ByteArray TVrX509Certificate::WriteSerialNumber() const {
    // A DER INTEGER needs at least one content byte, so an empty serial is written as zero. Other
    // serials go out byte for byte, with a stored leading 00 included.
    if (SerialNumber().empty()) {
        return WriteInteger(0u);
    }
    return WritePrimitive(0x02, SerialNumber());
}

}  // namespace vr
