/*
 * Parses PKCS#7 / CMS SignedData trees into signer records, content parts and certificate, CRL and
 * OCSP storages, and writes them back as ASN.1. ProcessSignedDataContent drives reading and ends
 * in ReadSignerInfos; SaveSignedData drives writing and ends in WriteSignerInfo for each signer.
 * Reading keeps raw encodings beside the decoded objects, and the Preserve flags decide whether
 * writing reuses those bytes or encodes the objects again. Editing a decoded object does not
 * refresh the cached bytes, so a caller must recalculate or rebuild them. Malformed structure is
 * reported by return code in most readers, while Signers throws on a bad index.
 */
#include "signing/pki/pkcs7/pkcs7_signed_data.h"

#include <cstring>

#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"
#include "signing/pki/pkcs7/pkcs7_message.h"

namespace vr {

// Declared here because ReadEncapsulatedContent needs it to join the chunks of a constructed OCTET
// STRING.
ByteArray ConcatPrimitives(TVrASN1CustomTag* Tag);

namespace {

// id-ri-ocsp-response, 1.3.6.1.5.5.7.16.2.
const ByteArray kOCSPResponseInfo{0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x10, 0x02};

// Returns just the identifier and length octets of a tag, by encoding it whole and keeping the
// first TagHeaderSize bytes. The min keeps the range inside the encoding if the reported header
// size is larger.
ByteArray Header(TVrASN1CustomTag* t) {
    const ByteArray all = der::Encode(t);
    const auto h = static_cast<size_t>(t->TagHeaderSize());
    return ByteArray(all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min(h, all.size())));
}

}  // namespace

// ----- signer records -----------------------------------------------------------------------------

TVrPKCS7Signer::TVrPKCS7Signer()
    : FIssuer(std::make_unique<TVrPKCS7Issuer>()),
      FAuthenticatedAttributes(std::make_unique<TVrPKCS7Attributes>()),
      FUnauthenticatedAttributes(std::make_unique<TVrPKCS7Attributes>()) {}

TVrPKCS7Signer::~TVrPKCS7Signer() = default;

// Returns the record to its freshly constructed state, including the cached signed attributes,
// which would otherwise outlive the list they were built from. The issuer and attribute objects
// are emptied in place, so pointers handed out by the accessors stay valid.
void TVrPKCS7Signer::Reset() {
    Version = 0;
    FIssuer->Reset();
    DigestAlgorithm.clear();
    DigestAlgorithmParams.clear();
    DigestEncryptionAlgorithm.clear();
    DigestEncryptionAlgorithmParams.clear();
    EncryptedDigest.clear();
    Content.clear();
    EncodedValue.clear();
    ArchivalEncodedValue.clear();
    FAuthenticatedAttributesPlain.clear();
    FAuthenticatedAttributes->Clear();
    FUnauthenticatedAttributes->Clear();
    WriteNullInDigestEncryptionAlgID = true;
}

void TVrPKCS7Signer::Assign(const TVrPKCS7Signer* Source) {
    // The self check matters because the attribute lists are cleared before copying: assigning a
    // record to itself would empty its own source.
    if (Source == nullptr || Source == this) {
        return;
    }
    Version = Source->Version;
    FIssuer->Assign(Source->FIssuer.get());
    DigestAlgorithm = Source->DigestAlgorithm;
    DigestAlgorithmParams = Source->DigestAlgorithmParams;
    FAuthenticatedAttributes->Clear();
    Source->FAuthenticatedAttributes->Copy(FAuthenticatedAttributes.get());
    FUnauthenticatedAttributes->Clear();
    Source->FUnauthenticatedAttributes->Copy(FUnauthenticatedAttributes.get());
    DigestEncryptionAlgorithm = Source->DigestEncryptionAlgorithm;
    DigestEncryptionAlgorithmParams = Source->DigestEncryptionAlgorithmParams;
    EncryptedDigest = Source->EncryptedDigest;
    // The cache travels with the list it belongs to, so a copy of a parsed signer still yields the
    // signed attribute bytes as they were received.
    FAuthenticatedAttributesPlain = Source->FAuthenticatedAttributesPlain;
    Content = Source->Content;
    EncodedValue = Source->EncodedValue;
    ArchivalEncodedValue = Source->ArchivalEncodedValue;
    WriteNullInDigestEncryptionAlgID = Source->WriteNullInDigestEncryptionAlgID;
}

ByteArray TVrPKCS7Signer::AuthenticatedAttributesPlain() {
    // Builds the SET only when nothing is cached. Later edits to the attribute list therefore stay
    // invisible here until RecalculateAuthenticatedAttributes runs. For a parsed signer the cache
    // already holds the received bytes, placed there by ReadSignerInfo.
    if (FAuthenticatedAttributesPlain.empty()) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        SaveAttributes(t.get(), FAuthenticatedAttributes.get(), 0x31);
        FAuthenticatedAttributesPlain = SaveTagToBytes(*t);
    }
    return FAuthenticatedAttributesPlain;
}

void TVrPKCS7Signer::RecalculateAuthenticatedAttributes(bool Reorder) {
    // Sorting has to come before the rebuild, since the cached SET follows the order of the list.
    // Without Reorder the present order is kept.
    if (Reorder) {
        FAuthenticatedAttributes->SortLexicographically();
    }
    // Emptying the cache is what makes the next call encode again; its return value is not needed,
    // only the refilled cache.
    FAuthenticatedAttributesPlain.clear();
    AuthenticatedAttributesPlain();
}

void TVrPKCS7Signer::Recalculate() {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    // Besides filling the tree, this sets Version on the record itself, so Version can change even
    // if the read below fails.
    WriteSignerInfo(t.get(), this);
    const ByteArray enc = SaveTagToBytes(*t);
    auto root = der::ParseSingle(enc.data(), static_cast<int32_t>(enc.size()), false);
    if (root) {
        // Reading goes into a separate record because ReadSignerInfo resets its target first. This
        // record is overwritten only after a complete read, so a failure keeps its old encodings
        // and attributes.
        TVrPKCS7Signer copy;
        if (ReadSignerInfo(root->GetField(0), &copy) == 0) {
            Assign(&copy);
        }
    }
}

// ----- issuer and serial number -------------------------------------------------------------------

int32_t ReadIssuerAndSerialNumber(TVrASN1CustomTag* Tag, TVrPKCS7Issuer* Issuer) {
    // Expects a SEQUENCE of a Name and an INTEGER. Attributes are added to Issuer as they are met,
    // so an error return can leave it partly filled.
    if (Tag == nullptr || !Tag->CheckType(0x30, true)) {
        return SB_PKCS7_ERROR_INVALID_ISSUER;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag);
    auto* name = der::Constrained(seq, 0, 0x30);
    if (seq->Count() < 2 || name == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ISSUER;
    }
    for (int32_t s = 0; s < name->Count(); ++s) {
        auto* set = der::Constrained(name, s, 0x31);
        // An empty SET is rejected, as a relative distinguished name needs at least one attribute.
        if (set == nullptr || set->Count() < 1) {
            return SB_PKCS7_ERROR_INVALID_ISSUER;
        }
        for (int32_t a = 0; a < set->Count(); ++a) {
            auto* atv = der::AnyConstrained(set, a);
            if (atv == nullptr || !atv->CheckType(0x30, true) || atv->Count() != 2 ||
                der::Simple(atv, 0, 0x06) == nullptr) {
                return SB_PKCS7_ERROR_INVALID_ISSUER;
            }
            TVrASN1CustomTag* v = atv->GetField(1);
            // A constructed value cannot be held as plain content, so its whole encoding is stored
            // under tag 4. A primitive value is stored as content bytes with its own tag, which
            // lets the writer restore the string type.
            const int32_t i = v->GetConstrained()
                                  ? Issuer->Issuer()->Add(der::Content(atv->GetField(0)), der::Encode(v), 4)
                                  : Issuer->Issuer()->Add(der::Content(atv->GetField(0)), der::Content(v), v->TagId());
            // The group is the index of the enclosing SET and is the only record of which
            // attributes shared one. SETs holding 1 and 2 attributes give the groups 0, 1, 1, from
            // which WriteIssuerAndSerialNumber forms two SETs again.
            Issuer->Issuer()->SetGroup(i, s);
        }
    }
    auto* serial = der::Simple(seq, 1, 0x02);
    if (serial == nullptr) {
        return SB_PKCS7_ERROR_INVALID_ISSUER;
    }
    Issuer->SetSerialNumber(serial->GetContent());
    // The type is set only after both parts were read; WriteSignerInfo uses it to choose the form
    // of the signer identifier.
    Issuer->SetIssuerType(itIssuerAndSerialNumber);
    return 0;
}

void WriteIssuerAndSerialNumber(TVrASN1ConstrainedTag* Tag, const TVrPKCS7Issuer* Issuer) {
    // Clears the tag and sets its type itself, so the caller may pass any constructed tag,
    // whatever it held.
    Tag->Clear();
    Tag->SetTagId(0x30);
    auto* name = der::AddConstrained(Tag, 0x30);
    const TVrRelativeDistinguishedName& rdn = *Issuer->Issuer();
    TVrASN1ConstrainedTag* set = nullptr;
    for (int32_t i = 0; i < rdn.Count(); ++i) {
        // A new SET starts whenever the group number changes, so attributes of one group must be
        // adjacent in the list. For i = 0 the null test decides first, and GetGroup(-1) is not
        // called.
        if (set == nullptr || rdn.GetGroup(i) != rdn.GetGroup(i - 1)) {
            set = der::AddConstrained(name, 0x31);
        }
        auto* atv = der::AddConstrained(set, 0x30);
        der::AddSimple(atv, 0x06, rdn.GetOIDs(i));
        der::AddSimple(atv, rdn.GetTags(i), rdn.GetValues(i));
    }
    der::AddSimple(Tag, 0x02, Issuer->SerialNumber());
}

// ----- SignerInfo ---------------------------------------------------------------------------------

int32_t ReadSignerInfo(TVrASN1CustomTag* Tag, TVrPKCS7Signer* Signer) {
    // Starts from an empty record so nothing from an earlier read survives. Fields are filled as
    // parsing advances, so after a nonzero return the record may be partial and should not be
    // used.
    Signer->Reset();
    Signer->EncodedValue = der::Encode(Tag);
    if (Tag == nullptr || !Tag->CheckType(0x30, true)) {
        return SB_PKCS7_ERROR_INVALID_SIGNER_INFO;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag);
    // Five fields are mandatory: version, signer identifier, digest algorithm, signature algorithm
    // and signature. The two attribute sets are optional.
    if (seq->Count() < 5 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNER_INFO;
    }
    const ByteArray v = der::Content(seq->GetField(0));
    // The version must be a single byte of 0, 1 or 3, but it is only checked here. The stored
    // Version comes from the identifier form below: a record saying 0 with issuer and serial
    // number ends up with Version 1.
    if (v.size() != 1 || (v[0] != 1 && v[0] != 3 && v[0] != 0)) {
        return SB_PKCS7_ERROR_INVALID_SIGNER_INFO_VERSION;
    }
    Signer->Content = Signer->EncodedValue;
    // Collects the encodings of the fields from the version through the signature, in order. The
    // outer SEQUENCE header and the unsigned attributes are left out, so adding unsigned
    // attributes does not alter this value.
    ByteArray archival = der::Encode(seq->GetField(0));
    TVrASN1CustomTag* sid = seq->GetField(1);
    if (sid->CheckType(0x30, true)) {
        Signer->Version = 1;
        const int32_t r = ReadIssuerAndSerialNumber(sid, Signer->Issuer());
        if (r != 0) {
            return r;
        }
    } else if (sid->CheckType(0x80, false)) {
        Signer->Version = 3;
        Signer->Issuer()->SetSubjectKeyIdentifier(der::Content(sid));
        Signer->Issuer()->SetIssuerType(itSubjectKeyIdentifier);
    } else {
        // An identifier that is neither a SEQUENCE nor a primitive [0] gives -1 rather than an
        // error constant, which lets callers tell an unknown form from damaged data.
        return -1;
    }
    auto append = [&archival](TVrASN1CustomTag* t) {
        const ByteArray e = der::Encode(t);
        archival.insert(archival.end(), e.begin(), e.end());
    };
    append(sid);
    int32_t r = ProcessAlgorithmIdentifier(seq->GetField(2), Signer->DigestAlgorithm, Signer->DigestAlgorithmParams);
    if (r != 0) {
        return r;
    }
    append(seq->GetField(2));
    // Index of the signature algorithm, which moves by one when signed attributes are present.
    // Without them the algorithm, signature and unsigned attributes sit at 3, 4 and 5; with them
    // at 4, 5 and 6.
    int32_t i = 3;
    if (auto* attrs = der::Constrained(seq, 3, 0xA0)) {
        r = ProcessAttributes(attrs, Signer->AuthenticatedAttributes());
        if (r != 0) {
            return r;
        }
        ByteArray plain = der::Encode(attrs);
        // The signature covers the attributes as a SET, while the message carries them under [0].
        // Only the identifier octet differs, so 0xA0 becomes 0x31 and the length and attribute
        // bytes stay as received. Encoding from the list instead could change the bytes and break
        // verification.
        plain[0] = 0x31;
        Signer->SetAuthenticatedAttributesPlain(plain);
        append(attrs);
        i = 4;
    }
    TVrASN1CustomTag* sigAlg = seq->GetField(i);
    r = ProcessAlgorithmIdentifier(sigAlg, Signer->DigestEncryptionAlgorithm, Signer->DigestEncryptionAlgorithmParams);
    if (r != 0) {
        return r;
    }
    // Records whether the algorithm carried parameters, so that WriteSignerInfo can restore an
    // absent parameter as absent instead of adding a NULL. The cast relies on
    // ProcessAlgorithmIdentifier having accepted the field.
    Signer->WriteNullInDigestEncryptionAlgID = static_cast<TVrASN1ConstrainedTag*>(sigAlg)->Count() > 1;
    append(sigAlg);
    auto* sig = der::Simple(seq, i + 1, 0x04);
    if (sig == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNER_INFO;
    }
    Signer->EncryptedDigest = sig->GetContent();
    append(sig);
    // Stored before the unsigned attributes are looked at, as they are not part of it.
    Signer->ArchivalEncodedValue = archival;
    if (auto* unsigned_ = der::Constrained(seq, i + 2, 0xA1)) {
        r = ProcessAttributes(unsigned_, Signer->UnauthenticatedAttributes());
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

int32_t ReadSignerInfos(TVrASN1CustomTag* Tag, std::vector<std::unique_ptr<TVrPKCS7Signer>>* Signers) {
    if (Signers == nullptr) {
        return SB_PKCS7_ERROR_INTERNAL_ERROR;
    }
    // Any constructed tag is accepted here; checking for a SET is left to the caller. An empty set
    // succeeds and adds no signers.
    if (Tag == nullptr || !Tag->GetConstrained()) {
        return SB_PKCS7_ERROR_INVALID_SIGNER_INFOS;
    }
    auto* set = static_cast<TVrASN1ConstrainedTag*>(Tag);
    for (int32_t i = 0; i < set->Count(); ++i) {
        // Records are appended to what the list already holds. Each is added before it is read, so
        // on failure the incomplete signer remains as the last entry.
        Signers->push_back(std::make_unique<TVrPKCS7Signer>());
        const int32_t r = ReadSignerInfo(set->GetField(i), Signers->back().get());
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

void WriteSignerInfo(TVrASN1ConstrainedTag* Tag, TVrPKCS7Signer* Signer) {
    Tag->Clear();
    Tag->SetTagId(0x30);
    const bool ski = Signer->Issuer()->IssuerType() == itSubjectKeyIdentifier;
    // Version follows from the identifier form, 3 for a subject key identifier and 1 for issuer
    // and serial number, and overwrites whatever the caller had set.
    Signer->Version = ski ? 3 : 1;
    der::AddSimple(Tag, 0x02, ByteArray{static_cast<uint8_t>(Signer->Version)});
    if (ski) {
        der::AddSimple(Tag, 0x80, Signer->Issuer()->SubjectKeyIdentifier());
    } else {
        WriteIssuerAndSerialNumber(der::AddConstrained(Tag, 0x30), Signer->Issuer());
    }
    // DigestAlgorithmParams is not written; the digest algorithm goes out with a NULL, matching
    // WriteDigestAlgorithmSet.
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Signer->DigestAlgorithm, ByteArray{}, 0, true);
    // An empty attribute set is left out entirely instead of being written as an empty [0]. The
    // attributes are encoded from the list, not from the cached plain form, so the list must still
    // match what was signed.
    if (Signer->AuthenticatedAttributes()->Count() > 0) {
        SaveAttributes(der::AddConstrained(Tag, 0xA0), Signer->AuthenticatedAttributes(), 0xA0);
    }
    SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), Signer->DigestEncryptionAlgorithm,
                            Signer->DigestEncryptionAlgorithmParams, 0, Signer->WriteNullInDigestEncryptionAlgID);
    der::AddSimple(Tag, 0x04, Signer->EncryptedDigest);
    if (Signer->UnauthenticatedAttributes()->Count() > 0) {
        SaveAttributes(der::AddConstrained(Tag, 0xA1), Signer->UnauthenticatedAttributes(), 0xA1);
    }
}

// ----- certificate and CRL sets -------------------------------------------------------------------

void ReadCertificateSet(TVrASN1ConstrainedTag* Tag, TVrMemoryCertStorage* Storage) {
    // The storage is replaced, not extended. One work object is loaded again for each element.
    Storage->Clear();
    TVrX509Certificate work;
    for (int32_t i = 0; i < Tag->Count(); ++i) {
        try {
            const ByteArray enc = der::Encode(Tag->GetField(i));
            work.LoadFromBuffer(enc.data(), static_cast<int32_t>(enc.size()));
            Storage->Add(&work, true);
        } catch (...) {
            // A certificate that does not load is skipped; the others are still read.
            RethrowIfNotRecoverable();
        }
    }
}

void WriteCertificateSet(TVrASN1ConstrainedTag* Tag, TVrCustomCertStorage* Storage) {
    for (int32_t i = 0; i < Storage->Count(); ++i) {
        const TVrX509Certificate* c = Storage->Certificates(i);
        // Adds the bytes the certificate holds instead of encoding its fields again, so its own
        // signature still matches.
        der::AddEncoded(Tag, ByteArray(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize()));
    }
}

void ReadCRLSet(TVrASN1ConstrainedTag* Tag, TVrMemoryCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs) {
    CRLs->Clear();
    TVrCertificateRevocationList work;
    for (int32_t i = 0; i < Tag->Count(); ++i) {
        TVrASN1CustomTag* f = Tag->GetField(i);
        // The set mixes plain CRLs, which are SEQUENCEs, with other revocation data under [1].
        // Elements of another type are passed over without an error. Unlike in ReadCertificateSet,
        // loading is not guarded here, so an exception reaches the caller.
        if (f->CheckType(0x30, true)) {
            const ByteArray enc = der::Encode(f);
            work.LoadFromBuffer(enc.data(), static_cast<int32_t>(enc.size()));
            CRLs->Add(&work);
        } else if (f->CheckType(0xA1, true) && OCSPs != nullptr) {
            auto* c = static_cast<TVrASN1ConstrainedTag*>(f);
            if (c->Count() == 2 && der::Simple(c, 0, 0x06) != nullptr) {
                const ByteArray oid = der::Content(c->GetField(0));
                // Either identifier is accepted when reading, whereas WriteCRLSet writes only
                // kOCSPResponseInfo. Entries with another identifier are skipped.
                if (CompareContent(oid, kOCSPResponseInfo) || CompareContent(oid, OID_PKIX_OCSP_BASIC)) {
                    TVrOCSPResponse resp;
                    const ByteArray enc = der::Encode(c->GetField(1));
                    resp.LoadFromBuffer(enc.data(), static_cast<int32_t>(enc.size()));
                    OCSPs->Add(&resp);
                }
            }
        }
    }
}

void WriteCRLSet(TVrASN1ConstrainedTag* Tag, TVrCustomCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs) {
    for (int32_t i = 0; i < CRLs->Count(); ++i) {
        der::AddEncoded(Tag, CRLs->GetCRL(i)->Encoded());
    }
    // The null test sits in the loop condition, so a caller without OCSP responses may pass null.
    // Each response goes into its own [1], after all CRLs.
    for (int32_t i = 0; OCSPs != nullptr && i < OCSPs->Count(); ++i) {
        auto* c = der::AddConstrained(Tag, 0xA1);
        der::AddSimple(c, 0x06, kOCSPResponseInfo);
        der::AddEncoded(c, OCSPs->Responses(i)->Encoded());
    }
}

void WriteDigestAlgorithmSet(TVrASN1ConstrainedTag* Tag, const std::vector<std::unique_ptr<TVrPKCS7Signer>>& Signers) {
    std::vector<ByteArray> seen;
    for (const auto& s : Signers) {
        bool dup = false;
        for (const ByteArray& a : seen) {
            // Algorithms are compared by identifier alone. Signers using SHA-256, SHA-1 and
            // SHA-256 give two entries, SHA-256 first.
            dup = dup || CompareContent(a, s->DigestAlgorithm);
        }
        if (!dup) {
            seen.push_back(s->DigestAlgorithm);
            SaveAlgorithmIdentifier(der::AddConstrained(Tag, 0x30), s->DigestAlgorithm, ByteArray{}, 0, true);
        }
    }
}

void WriteCertificateAndCRLSets(TVrASN1ConstrainedTag* Tag, bool Preserve, const ByteArray& EncodedCertificates,
                                const ByteArray& EncodedCRLs, TVrCustomCertStorage* Certificates,
                                TVrCustomCRLStorage* CRLs, TVrOCSPResponseStorage* OCSPs) {
    // A cached encoding already includes its [0] or [1] tag and is added as it stands, whereas
    // storage contents need a new tag around them. The choice is made separately for each set, so
    // a cached certificate set can go with freshly written CRLs. All three storages must be
    // non-null.
    if (Preserve && !EncodedCertificates.empty()) {
        der::AddEncoded(Tag, EncodedCertificates);
    } else if (Certificates->Count() > 0) {
        WriteCertificateSet(der::AddConstrained(Tag, 0xA0), Certificates);
    }
    if (Preserve && !EncodedCRLs.empty()) {
        der::AddEncoded(Tag, EncodedCRLs);
    } else if (CRLs->Count() > 0 || OCSPs->Count() > 0) {
        WriteCRLSet(der::AddConstrained(Tag, 0xA1), CRLs, OCSPs);
    }
}

void EncodeCertificateAndCRLSets(bool Preserve, ByteArray& EncodedCertificates, ByteArray& EncodedCRLs,
                                 TVrCustomCertStorage* Certificates, TVrCustomCRLStorage* CRLs,
                                 TVrOCSPResponseStorage* OCSPs) {
    // One cached set is enough to leave both untouched: with certificates cached and no CRL
    // encoding, the CRL encoding stays empty even if the storage has CRLs.
    if (Preserve && !(EncodedCertificates.empty() && EncodedCRLs.empty())) {
        return;
    }
    // Both are emptied first so that a storage without entries ends with an empty encoding and not
    // a stale one.
    EncodedCertificates.clear();
    EncodedCRLs.clear();
    if (Certificates->Count() > 0) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        t->SetTagId(0xA0);
        WriteCertificateSet(t.get(), Certificates);
        EncodedCertificates = SaveTagToBytes(*t);
    }
    if (CRLs->Count() > 0) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        t->SetTagId(0xA1);
        WriteCRLSet(t.get(), CRLs, OCSPs);
        EncodedCRLs = SaveTagToBytes(*t);
    }
}

// ----- encapsulated content -----------------------------------------------------------------------

bool ReadEncapsulatedContent(TVrASN1ConstrainedTag* Tag, TVrContentParts* Parts, ByteArray& ContentType,
                             bool* IsMultipart, ByteArray* RawMultipartContent) {
    // Field 0 is the content type and field 1, if present, the content under [0]. ContentType is
    // assigned once this check passes, so it can be set even when the result is false.
    if (Tag == nullptr || !Tag->CheckType(0x30, true) || Tag->Count() < 1 || Tag->Count() > 2 ||
        der::Simple(Tag, 0, 0x06) == nullptr) {
        return false;
    }
    ContentType = der::Content(Tag->GetField(0));
    // Detached content: the type alone is valid, and no part is added.
    if (Tag->Count() == 1) {
        return true;
    }
    auto* wrapper = der::Constrained(Tag, 1, 0xA0);
    if (wrapper == nullptr || wrapper->Count() < 1) {
        return false;
    }
    TVrASN1CustomTag* x = wrapper->GetField(0);
    if (x->GetConstrained()) {
        const ByteArray raw = der::Encode(x);
        // A constructed OCTET STRING is split into chunks, which are joined into one part. Any
        // other constructed type is content in its own right and is passed on with its tag and
        // length.
        Parts->AddContentPart(x->TagNum() == 4 ? ConcatPrimitives(x) : raw);
        if (RawMultipartContent != nullptr) {
            *RawMultipartContent = raw;
        }
        if (IsMultipart != nullptr) {
            *IsMultipart = true;
        }
    } else {
        if (IsMultipart != nullptr) {
            *IsMultipart = false;
        }
        // Primitive content is handed over through its data source, without first being gathered
        // into a byte array here.
        Parts->AddContentPart(static_cast<TVrASN1SimpleTag*>(x)->DataSource());
    }
    return true;
}

void EncapsulatedPrefixPostfix(TVrASN1ConstrainedTag* E, ByteArray& Prefix, ByteArray& Postfix) {
    // Works out the bytes that surround the content, so they can be used without it. For a single
    // primitive content, prefix, content and postfix joined give the encapsulated structure. Both
    // start empty and stay so if the structure is not recognised.
    Prefix.clear();
    Postfix.clear();
    if (E == nullptr || E->Count() < 1 || der::Simple(E, 0, 0x06) == nullptr) {
        return;
    }
    // With no content there is nothing to surround, so the whole encoding becomes the prefix.
    if (E->Count() == 1) {
        Prefix = der::Encode(E);
        return;
    }
    auto* wrapper = der::Constrained(E, 1, 0xA0);
    if (wrapper == nullptr) {
        return;
    }
    auto append = [&Prefix](const ByteArray& b) {
        Prefix.insert(Prefix.end(), b.begin(), b.end());
    };
    // An indefinite length is written as 0x80 and needs two zero bytes at the end, which go to the
    // postfix. With both levels indefinite and 5 bytes of primitive OCTET STRING, the prefix is 30
    // 80, the identifier, A0 80 04 05, and the postfix is four zero bytes.
    if (E->UndefSize()) {
        Prefix = {E->TagId(), 0x80};
        Postfix = {0x00, 0x00};
    } else {
        Prefix = Header(E);
    }
    append(der::Encode(E->GetField(0)));
    if (wrapper->UndefSize()) {
        append({0xA0, 0x80});
        Postfix.insert(Postfix.begin(), {0x00, 0x00});
    } else {
        append(Header(wrapper));
    }
    if (wrapper->Count() < 1) {
        return;
    }
    TVrASN1CustomTag* x = wrapper->GetField(0);
    if (!x->UndefSize() && !x->GetConstrained()) {
        append(ByteArray{x->TagId()});
        // The length comes from the size of the data source, so the content itself need not be
        // encoded to obtain it.
        append(WriteSize(static_cast<uint64_t>(static_cast<TVrASN1SimpleTag*>(x)->DataSource().GetSize())));
    } else if (!x->UndefSize() && x->GetConstrained() && x->TagNum() == 4) {
        append(Header(x));
    } else if (x->UndefSize() && !x->GetConstrained()) {
        append({x->TagId(), 0x80});
        Postfix.insert(Postfix.begin(), {0x00, 0x00});
    }
}

// ----- SignedData ---------------------------------------------------------------------------------

TVrPKCS7SignedData::TVrPKCS7SignedData(TVrPKCS7Message* Owner)
    : FOwner(Owner),
      FCertStorage(std::make_unique<TVrMemoryCertStorage>()),
      FCRLStorage(std::make_unique<TVrMemoryCRLStorage>()),
      FOCSPStorage(std::make_unique<TVrOCSPResponseStorage>()) {}

TVrPKCS7SignedData::~TVrPKCS7SignedData() = default;

int32_t TVrPKCS7SignedData::AddSigner() {
    FSignerList.push_back(std::make_unique<TVrPKCS7Signer>());
    // The index of the signer just added. Records are held by pointer, so earlier results of
    // Signers stay valid while the list grows.
    return SignerCount() - 1;
}

bool TVrPKCS7SignedData::RemoveSigner(int32_t Index) {
    if (Index < 0 || Index >= SignerCount()) {
        return false;
    }
    // Destroys the record, so pointers to it become invalid, and later signers move down by one
    // index.
    FSignerList.erase(FSignerList.begin() + Index);
    return true;
}

TVrPKCS7Signer* TVrPKCS7SignedData::Signers(int32_t Index) const {
    // Throws on a bad index, while RemoveSigner answers false for the same case.
    if (Index < 0 || Index >= SignerCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FSignerList[static_cast<size_t>(Index)].get();
}

int32_t ProcessSignedDataContent(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1CustomTag* Tag) {
    Data->FEncodedCertificates.clear();
    Data->FEncodedCRLs.clear();
    if (Tag == nullptr || !Tag->CheckType(0x30, true)) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(Tag);
    // Version, digest algorithms, content and signer infos are mandatory; certificates and CRLs
    // may stand between the last two.
    if (seq->Count() < 4 || der::Simple(seq, 0, 0x02) == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    // The length form is carried over to the message, so that saving it later uses the same form
    // as the input.
    Message->UseUndefSize = seq->UndefSize();
    const ByteArray v = der::Content(seq->GetField(0));
    if (v.empty() || v.back() > 5) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA_VERSION;
    }
    // Taken from the last byte of the INTEGER: 03 gives Version 3, while 06 was already rejected
    // above.
    Data->Version = v.back();
    auto* encap = der::Constrained(seq, 2, 0x30);
    // The digest algorithm set must be present but its entries are not read; saving builds the set
    // again from the signers.
    if (der::Constrained(seq, 1, 0x31) == nullptr || encap == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    Data->ClearContentParts();
    if (!ReadEncapsulatedContent(encap, Data, Data->FContentType, &Data->FIsMultipart, &Data->FRawMultipartContent)) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    EncapsulatedPrefixPostfix(encap, Data->FEnvelopedContentPrefix, Data->FEnvelopedContentPostfix);
    TVrASN1CustomTag* signerInfos = nullptr;
    try {
        // The signer infos move with the optional sets before them. The count tests make sure a
        // field remains for them: with certificates and CRLs there are six fields and the signer
        // infos are at index 5, with certificates alone they are at 4.
        if (auto* certs = der::Constrained(seq, 3, 0xA0); certs != nullptr && seq->Count() >= 5) {
            ReadCertificateSet(certs, Data->FCertStorage.get());
            // The received encoding is kept beside the decoded certificates, which includes any
            // certificate that failed to load. PreserveCachedElements makes saving use it.
            Data->FEncodedCertificates = der::Encode(certs);
            if (auto* crls = der::Constrained(seq, 4, 0xA1); crls != nullptr && seq->Count() >= 6) {
                ReadCRLSet(crls, Data->FCRLStorage.get(), Data->FOCSPStorage.get());
                Data->FEncodedCRLs = der::Encode(crls);
                signerInfos = der::Constrained(seq, 5, 0x31);
            } else {
                signerInfos = der::Constrained(seq, 4, 0x31);
            }
        } else if (der::Constrained(seq, 3, 0xA1) != nullptr && seq->Count() >= 5) {
            signerInfos = der::Constrained(seq, 4, 0x31);
        } else {
            signerInfos = der::Constrained(seq, 3, 0x31);
        }
    } catch (...) {
        // An exception that is not rethrown here becomes an error code, so a CRL that fails to
        // load rejects the whole structure.
        RethrowIfNotRecoverable();
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    if (signerInfos == nullptr) {
        return SB_PKCS7_ERROR_INVALID_SIGNED_DATA;
    }
    return ReadSignerInfos(signerInfos, &Data->FSignerList);
}

namespace {

// Writes the content type and, when there is any, the content. An empty content type falls back to
// OID_PKCS7_DATA. contentTag, if given, receives the tag holding the content bytes, and is left
// unchanged when there is no content.
void WriteEncapsulated(TVrASN1ConstrainedTag* seq, TVrPKCS7SignedData* Data, bool undef, bool implicit,
                       TVrASN1SimpleTag** contentTag) {
    seq->SetUndefSize(undef);
    der::AddSimple(seq, 0x06, Data->ContentType().empty() ? OID_PKCS7_DATA : Data->ContentType());
    TVrASN1DataSource* part = Data->DataSource();
    // Empty content is written like detached content: only the identifier, with no [0] field.
    if (part->GetSize() == 0) {
        return;
    }
    TVrASN1SimpleTag* t;
    // The implicit form puts the bytes directly under a primitive [0]. The explicit form wraps an
    // OCTET STRING in a constructed [0], which then follows the chosen length form too.
    if (implicit) {
        t = der::AddSimple(seq, 0xA0, ByteArray{});
    } else {
        auto* wrapper = der::AddConstrained(seq, 0xA0);
        wrapper->SetUndefSize(undef);
        t = der::AddSimple(wrapper, 0x04, ByteArray{});
    }
    part->Clone(t->DataSource());
    if (contentTag != nullptr) {
        *contentTag = t;
    }
}

}  // namespace

void SaveSignedData(TVrPKCS7Message* Message, TVrPKCS7SignedData* Data, TVrASN1ConstrainedTag* Tag) {
    const bool undef = Message->UseUndefSize;
    Tag->Clear();
    Tag->SetTagId(0x30);
    Tag->SetUndefSize(undef);
    // The low byte of Data->Version is written as set by the caller or the last read; it is not
    // derived from the signers or certificates.
    der::AddSimple(Tag, 0x02, ByteArray{static_cast<uint8_t>(Data->Version & 0xFF)});
    WriteDigestAlgorithmSet(der::AddConstrained(Tag, 0x31), Data->FSignerList);
    if (Data->PreserveCachedContent && !Data->FRawMultipartContent.empty()) {
        der::AddEncoded(Tag, SgConcatArrays(Data->FEnvelopedContentPrefix, Data->FRawMultipartContent,
                                            Data->FEnvelopedContentPostfix));
    } else {
        WriteEncapsulated(der::AddConstrained(Tag, 0x30), Data, undef, Message->UseImplicitContent, nullptr);
    }
    // The order of these calls is the field order of SignedData: certificates and CRLs go after
    // the content and before the signer infos.
    WriteCertificateAndCRLSets(Tag, Data->PreserveCachedElements, Data->FEncodedCertificates, Data->FEncodedCRLs,
                               Data->FCertStorage.get(), Data->FCRLStorage.get(), Data->FOCSPStorage.get());
    auto* infos = der::AddConstrained(Tag, 0x31);
    for (const auto& s : Data->FSignerList) {
        // Writing also updates Version in each signer, so saving is not free of side effects on
        // the records.
        WriteSignerInfo(der::AddConstrained(infos, 0x30), s.get());
    }
}

void TVrPKCS7SignedData::SetWrittenCertificates(const std::vector<const TVrX509Certificate*>& List) {
    FEncodedCertificates.clear();
    // The flag covers the CRL set as well: a cached CRL encoding, if present, will now be written
    // in place of the contents of CRLs().
    PreserveCachedElements = true;
    if (List.empty()) {
        return;
    }
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    t->SetTagId(0xA0);
    for (const TVrX509Certificate* c : List) {
        der::AddEncoded(t.get(),
                        ByteArray(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize()));
    }
    // The set is encoded at once, so the certificates in List need not outlive this call.
    FEncodedCertificates = SaveTagToBytes(*t);
}

bool TVrPKCS7SignedData::SaveToBuffer(void* Buffer, int32_t& Size) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    // The length form and the implicit content setting come from the owning message, which must
    // therefore still exist.
    SaveSignedData(FOwner, this, t.get());
    return t->SaveToBuffer(Buffer, Size);
}

void TVrPKCS7SignedData::SaveToStream(TStream& Stream) {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    SaveSignedData(FOwner, this, t.get());
    t->SaveToStream(&Stream);
}

void TVrPKCS7SignedData::PreSerialize(bool SerializeContent, bool SerializeCertsAndCrls) {
    // Prepares the cached pieces read through the Encoded and EnvelopedContent accessors, so a
    // caller can output the structure around content it supplies itself. The two halves are
    // independent and either can be skipped.
    if (SerializeCertsAndCrls) {
        EncodeCertificateAndCRLSets(PreserveCachedElements, FEncodedCertificates, FEncodedCRLs, FCertStorage.get(),
                                    FCRLStorage.get(), FOCSPStorage.get());
    }
    if (!SerializeContent) {
        return;
    }
    const bool undef = FOwner->UseUndefSize;
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    t->SetTagId(0x30);
    TVrASN1SimpleTag* content = nullptr;
    WriteEncapsulated(t.get(), this, undef, FOwner->UseImplicitContent, &content);
    // WriteEncapsulated leaves this null when there is no content, and the whole encoding then
    // serves as the prefix.
    if (content == nullptr) {
        FEnvelopedContentPrefix = SaveTagToBytes(*t);
        FEnvelopedContentPostfix.clear();
        return;
    }
    TMemoryStream stream;
    int64_t start = 0, end = 0;
    // The size must be read before the data source is made virtual below. It is passed on so that
    // the enclosing lengths still count the real content, although its bytes are to be skipped.
    const int64_t size = content->DataSource().GetSize();
    content->DataSource().InitVirtual(size);
    content->DataSource().SetSkipVirtualData(true);
    // The handlers note the stream position just before and just after the content. They capture
    // locals by reference, so the tag must not be written again after this method returns.
    content->OnContentWriteBegin = [&](TObject*) {
        start = stream.GetPosition();
    };
    content->OnContentWriteEnd = [&](TObject*) {
        end = stream.GetPosition();
    };
    t->SaveToStream(&stream);
    const ByteArray& all = stream.Bytes();
    // Keeps the range valid if the end position was not recorded: with start at 20 and end still
    // 0, the postfix would otherwise repeat the prefix.
    if (end < start) {
        end = start;
    }
    // Everything before the content is the prefix and everything after it the postfix. With
    // definite lengths the postfix is empty; with indefinite ones and an explicit wrapper it is
    // four zero bytes, two for each open level.
    FEnvelopedContentPrefix.assign(all.begin(), all.begin() + start);
    FEnvelopedContentPostfix.assign(all.begin() + end, all.end());
}

}  // namespace vr
