/*
 * Parses DER revocation lists and OCSP responses into objects that keep the encoded bytes beside
 * the fields read from them, and stores and searches those objects. Copying goes through the
 * bytes: Assign reloads the source's encoding, and a storage's Add keeps such a copy, so a storage
 * owns its entries and the caller keeps its own object. CRL searches compare issuer names first,
 * then serial numbers or distribution point names. The in-memory CRL storage guards its list with
 * a shared read/write lock, reached through BeginRead and BeginWrite, while the OCSP storage takes
 * no lock.
 */
#include "signing/pki/crl.h"

#include <cstring>

#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// Holds a storage's read lock for one block, so EndRead also runs on an early return or when
// GetCRL throws. The storage must outlive the scope.
class ReadScope {
public:
    explicit ReadScope(TVrCustomCRLStorage& s) : s_(s) { s_.BeginRead(); }
    ~ReadScope() { s_.EndRead(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    TVrCustomCRLStorage& s_;
};

// Accepts UTCTime (0x17) or GeneralizedTime (0x18). Any other tag gives false and leaves value
// untouched, which lets the caller probe for an optional time and step forward only when one was
// there.
bool ReadTime(TVrASN1CustomTag* t, TDateTime& value) {
    if (t == nullptr) {
        return false;
    }
    const String text = StringOfBytes(der::Content(t));
    if (t->CheckType(0x17, false)) {
        value = UTCTimeToDateTime(text);
        return true;
    }
    if (t->CheckType(0x18, false)) {
        value = GeneralizedTimeToDateTime(text);
        return true;
    }
    return false;
}

// A non-negative INTEGER that fits 31 bits, or -1.
int32_t SmallInteger(const ByteArray& content) {
    if (content.empty() || (content[0] & 0x80) != 0) {
        return -1;
    }
    size_t i = 0;
    // Leading zero bytes add nothing to the value. The last byte is kept even when it is zero, so
    // a lone 00 still reads as 0.
    while (i + 1 < content.size() && content[i] == 0) {
        ++i;
    }
    // Four bytes fit only while the top bit is clear: 7F FF FF FF gives 2147483647, but 00 80 00
    // 00 00 is cut to 80 00 00 00 and gives -1.
    if (content.size() - i > 4 || (content.size() - i == 4 && content[i] > 0x7F)) {
        return -1;
    }
    int32_t value = 0;
    for (; i < content.size(); ++i) {
        value = (value << 8) | content[i];
    }
    return value;
}

}  // namespace

// ----- CRL ----------------------------------------------------------------------------------------

TVrCertificateRevocationList::TVrCertificateRevocationList(TVrComponent* Owner)
    : TVrComponent(Owner),
      FIssuer(std::make_unique<TVrRelativeDistinguishedName>()),
      FIDPNames(std::make_unique<TVrGeneralNames>()) {}

TVrCertificateRevocationList::~TVrCertificateRevocationList() = default;

void TVrCertificateRevocationList::Clear() {
    FData.clear();
    FTBSOffset = FTBSSize = 0;
    // A list without a version field is version 1, so this default stands unless the parse finds
    // one.
    FVersion = 1;
    FSignatureAlgorithm.clear();
    FSignature.clear();
    // Emptied in place rather than replaced, so a pointer obtained from Issuer() stays valid
    // across a reload.
    FIssuer->Clear();
    FThisUpdate = FNextUpdate = 0.0;
    FRevoked.clear();
    FHasIDP = false;
    FOnlyAttributeCerts = false;
    FIDPNames->Clear();
    FExtensions = TVrCRLExtensions();
}

int32_t TVrCertificateRevocationList::LoadFromBuffer(const void* Buffer, int32_t Size) {
    Clear();
    int32_t consumed = 0;
    // A CRL's signature covers its DER: refuse anything that does not parse whole.
    auto root = der::ParseSingle(Buffer, Size, true, &consumed);
    // Fields are filled while the parse is still going on, so a refusal has to empty the object
    // again or half a list would remain.
    auto fail = [this] {
        Clear();
        return kCRLErrorInvalidFormat;
    };
    if (!root || consumed != Size) {
        return fail();
    }
    auto* list = der::Constrained(root.get(), 0, 0x30);
    if (list == nullptr || list->Count() != 3) {
        return fail();
    }
    auto* tbs = der::Constrained(list, 0, 0x30);
    auto* alg = der::Constrained(list, 1, 0x30);
    auto* sig = der::Simple(list, 2, 0x03);
    // The algorithm's OID is checked here because its first field is read without a further test
    // once the rest has been accepted.
    if (tbs == nullptr || alg == nullptr || sig == nullptr || der::Simple(alg, 0, 0x06) == nullptr) {
        return fail();
    }
    // i is 1 when the optional version is present and 0 otherwise; it shifts the index of each
    // field that follows.
    int32_t i = 0;
    if (auto* v = der::Simple(tbs, 0, 0x02)) {
        const ByteArray c = v->GetContent();
        // The encoded number is one less than the version, so a content byte of 1 means version 2.
        // Content of any other length is recorded as version 0.
        FVersion = c.size() == 1 ? c[0] + 1 : 0;
        i = 1;
    }
    auto* inner = der::Constrained(tbs, i, 0x30);
    auto* issuer = der::Constrained(tbs, i + 1, 0x30);
    if (inner == nullptr || issuer == nullptr || !FIssuer->LoadFromTag(issuer) ||
        !ReadTime(tbs->GetField(i + 2), FThisUpdate)) {
        return fail();
    }
    // k walks over the optional fields and moves only past those found. With a version, the issuer
    // is field 2 and thisUpdate field 3, so k starts at 4; nextUpdate, revoked entries and
    // extensions then take it to 7, which must equal the field count.
    int32_t k = i + 3;
    if (ReadTime(tbs->GetField(k), FNextUpdate)) {
        ++k;
    }
    if (auto* revoked = der::Constrained(tbs, k, 0x30)) {
        for (int32_t r = 0; r < revoked->Count(); ++r) {
            auto* entry = der::Constrained(revoked, r, 0x30);
            TVrRevokedCertificate rc;
            if (entry == nullptr || der::Simple(entry, 0, 0x02) == nullptr ||
                !ReadTime(entry->GetField(1), rc.RevocationDate)) {
                return fail();
            }
            // Kept as the raw INTEGER content, since serial numbers may be longer than a native
            // integer and are compared as bytes.
            rc.SerialNumber = der::Content(entry->GetField(0));
            FRevoked.push_back(rc);
        }
        ++k;
    }
    if (auto* ext = der::Constrained(tbs, k, 0xA0)) {
        auto* exts = der::Constrained(ext, 0, 0x30);
        for (int32_t e = 0; exts != nullptr && e < exts->Count(); ++e) {
            auto* one = der::Constrained(exts, e, 0x30);
            if (one == nullptr || der::Simple(one, 0, 0x06) == nullptr) {
                return fail();
            }
            const ByteArray extOID = der::Content(one->GetField(0));
            if (CompareContent(extOID, OID_CE_CRL_NUMBER)) {
                // The value is taken as the last field because an optional critical flag may stand
                // between the OID and the OCTET STRING.
                auto* value = der::Simple(one, one->Count() - 1, 0x04);
                auto number = value ? der::ParseAll(value->GetContent(), true) : nullptr;
                auto* n = number && number->Count() == 1 ? der::Simple(number.get(), 0, 0x02) : nullptr;
                if (n == nullptr) {
                    return fail();
                }
                // Present is set even when the number does not fit, so -1 with Present means a
                // number too large or negative, while 0 without it means none was given.
                FExtensions.CRLNumber.Present = true;
                FExtensions.CRLNumber.Number = SmallInteger(n->GetContent());
                continue;
            }
            if (!CompareContent(extOID, OID_CE_ISSUING_DISTRIBUTION_POINT)) {
                continue;
            }
            auto* value = der::Simple(one, one->Count() - 1, 0x04);
            auto idp = value ? der::ParseAll(value->GetContent(), false) : nullptr;
            auto* seq = idp ? der::Constrained(idp.get(), 0, 0x30) : nullptr;
            if (seq == nullptr) {
                return fail();
            }
            FHasIDP = true;
            for (int32_t f = 0; f < seq->Count(); ++f) {
                TVrASN1CustomTag* field = seq->GetField(f);
                // The outer [0] is the distribution point and the inner [0] its full name form. A
                // point given in another form leaves FIDPNames empty, and FindMatchingCRLs then
                // does not compare names.
                if (field->CheckType(0xA0, true)) {
                    if (auto* full = der::Constrained(static_cast<TVrASN1ConstrainedTag*>(field), 0, 0xA0)) {
                        FIDPNames->LoadFromTag(full, false);
                    }
                } else if (field->CheckType(0x85, false)) {
                    // A BOOLEAN under context tag [5]: a non-zero first byte is true, and empty
                    // content counts as false.
                    const ByteArray c = der::Content(field);
                    FOnlyAttributeCerts = !c.empty() && c[0] != 0;
                }
            }
        }
        ++k;
    }
    // A field left over is either unknown or out of order, and the list is refused.
    if (k != tbs->Count()) {
        return fail();
    }
    const ByteArray s = sig->GetContent();
    // The first content byte of a BIT STRING counts its unused bits and is not part of the
    // signature.
    FSignature = s.size() > 1 ? ByteArray(s.begin() + 1, s.end()) : ByteArray{};
    FSignatureAlgorithm = der::Content(alg->GetField(0));
    // The offset counts from the start of Buffer. It holds for FData too, because FData is a copy
    // starting at the same byte.
    FTBSOffset = static_cast<int32_t>(tbs->TagOffset());
    FTBSSize = static_cast<int32_t>(tbs->TagSize());
    const auto* p = static_cast<const uint8_t*>(Buffer);
    FData.assign(p, p + consumed);
    return 0;
}

bool TVrCertificateRevocationList::SaveToBuffer(void* Buffer, int32_t& Size) const {
    const auto n = static_cast<int32_t>(FData.size());
    // A caller can ask for the size first: for a list of 500 bytes, a null buffer or a Size of 100
    // returns false with Size set to 500, and a second call with that much room copies the bytes.
    if (Buffer == nullptr || Size < n) {
        Size = n;
        return false;
    }
    std::memcpy(Buffer, FData.data(), FData.size());
    Size = n;
    return true;
}

void TVrCertificateRevocationList::Assign(const TVrCertificateRevocationList* Source) {
    // Loading starts with Clear, so assigning an object to itself would destroy the bytes about to
    // be read.
    if (Source == nullptr || Source == this) {
        return;
    }
    if (Source->FData.empty()) {
        Clear();
        return;
    }
    LoadFromBuffer(Source->FData.data(), static_cast<int32_t>(Source->FData.size()));
}

bool TVrCertificateRevocationList::SameCRL(const TVrCertificateRevocationList* Other, bool CheckUpdateTime) const {
    if (Other == nullptr || !CompareRDN(*FIssuer, *Other->FIssuer)) {
        return false;
    }
    if (CheckUpdateTime && (FThisUpdate != Other->FThisUpdate || FNextUpdate != Other->FNextUpdate)) {
        return false;
    }
    // Compares the whole encoding, signature included, so the same entries signed again count as a
    // different list.
    return CompareContent(FData, Other->FData);
}

bool TVrCertificateRevocationList::IsPresent(const TVrX509Certificate* Certificate) const {
    // A serial number is unique only within one issuer, so the names must agree before the entries
    // are worth comparing.
    if (Certificate == nullptr || !CompareRDN(*FIssuer, *Certificate->IssuerRDN())) {
        return false;
    }
    for (const auto& r : FRevoked) {
        if (SerialNumberCorresponds(Certificate, r.SerialNumber)) {
            return true;
        }
    }
    return false;
}

// ----- OCSP response ------------------------------------------------------------------------------

int32_t TVrOCSPResponse::LoadFromBuffer(const void* Buffer, int32_t Size) {
    // Clears first, so Buffer must not point into this object's own data.
    Clear();
    int32_t consumed = 0;
    if (!der::ParseSingle(Buffer, Size, false, &consumed) || consumed != Size) {
        return kCRLErrorInvalidFormat;
    }
    const auto* p = static_cast<const uint8_t*>(Buffer);
    FData.assign(p, p + Size);
    // The result is dropped on purpose: one whole DER element is kept even when it is not a
    // response that can be read.
    ReadResponseData();
    return 0;
}

void TVrOCSPResponse::Load(const void* Buffer, int32_t Size) {
    // LoadFromBuffer does not report whether the response data could be read, so it is read again
    // here for its result.
    if (LoadFromBuffer(Buffer, Size) != 0 || !ReadResponseData()) {
        Clear();
        throw EVrX509Error(kOCSPErrorInvalidResponse, u"Invalid OCSP response");
    }
}

void TVrOCSPResponse::Clear() {
    FData.clear();
    FProducedAt = 0.0;
    FResponderID.Name->Clear();
    FResponderID.SHA1KeyHash.clear();
}

void TVrOCSPResponse::Assign(const TVrOCSPResponse* Source) {
    if (Source == nullptr || Source == this) {
        return;
    }
    LoadFromBuffer(Source->FData.data(), static_cast<int32_t>(Source->FData.size()));
}

// OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED, responseBytes [0] EXPLICIT SEQUENCE { OID,
// OCTET STRING holding a BasicOCSPResponse } OPTIONAL }; BasicOCSPResponse ::= SEQUENCE { ResponseData,
// algorithm, BIT STRING, [0] certificates OPTIONAL }; ResponseData ::= SEQUENCE { [0] version OPTIONAL,
// responderID ([1] Name | [2] OCTET STRING), producedAt GeneralizedTime, ... } (RFC 6960, 4.2.1).
// True when the bytes are one of the two forms; a response without responseBytes has no data to read.
bool TVrOCSPResponse::ReadResponseData() {
    // Reset here as well as in Clear, because Load runs this method a second time on the same
    // object.
    FProducedAt = 0.0;
    FResponderID.Name->Clear();
    FResponderID.SHA1KeyHash.clear();
    auto root = der::ParseAll(FData, true);
    auto* top = root && root->Count() == 1 ? der::Constrained(root.get(), 0, 0x30) : nullptr;
    if (top == nullptr || top->Count() < 1) {
        return false;
    }
    std::unique_ptr<TVrASN1ConstrainedTag> inner;
    TVrASN1ConstrainedTag* basic = top;
    // An ENUMERATED status in front marks the full OCSPResponse; a bare BasicOCSPResponse begins
    // with a SEQUENCE and is read directly from top.
    if (der::Simple(top, 0, 0x0A) != nullptr) {
        // A status alone is well formed, so this succeeds with the responder and time left empty.
        if (top->Count() == 1) {
            return true;
        }
        auto* bytes = der::Constrained(top, 1, 0xA0);
        auto* seq = bytes ? der::Constrained(bytes, 0, 0x30) : nullptr;
        auto* octets = seq && seq->Count() == 2 && der::Simple(seq, 0, 0x06) ? der::Simple(seq, 1, 0x04) : nullptr;
        if (top->Count() != 2 || octets == nullptr) {
            return false;
        }
        if (!CompareContent(der::Content(seq->GetField(0)), OID_PKIX_OCSP_BASIC)) {
            return true;  // a response type of its own: kept, nothing read
        }
        // inner owns the parsed tree that basic points into, so it is declared outside this block
        // to live until the fields are read.
        inner = der::ParseAll(octets->GetContent(), true);
        basic = inner && inner->Count() == 1 ? der::Constrained(inner.get(), 0, 0x30) : nullptr;
        if (basic == nullptr) {
            return false;
        }
    }
    auto* data = der::Constrained(basic, 0, 0x30);
    if (data == nullptr || basic->Count() < 3) {
        return false;
    }
    // An explicit version moves the responder from field 0 to field 1, and the production time
    // from field 1 to field 2.
    int32_t i = der::Constrained(data, 0, 0xA0) != nullptr ? 1 : 0;
    if (auto* byName = der::Constrained(data, i, 0xA1)) {
        auto* name = der::Constrained(byName, 0, 0x30);
        if (name == nullptr || !FResponderID.Name->LoadFromTag(name)) {
            return false;
        }
    } else if (auto* byKey = der::Constrained(data, i, 0xA2)) {
        auto* hash = der::Simple(byKey, 0, 0x04);
        if (hash == nullptr) {
            return false;
        }
        FResponderID.SHA1KeyHash = hash->GetContent();
    } else {
        return false;
    }
    TVrASN1CustomTag* produced = data->GetField(i + 1);
    if (produced == nullptr || !produced->CheckType(0x18, false)) {
        return false;
    }
    try {
        FProducedAt = GeneralizedTimeToDateTime(StringOfBytes(der::Content(produced)));
    } catch (const std::exception&) {
        return false;  // an impossible date
    }
    return true;
}

bool TVrOCSPResponse::SaveToBuffer(void* Buffer, int32_t& Size) const {
    const auto n = static_cast<int32_t>(FData.size());
    if (Buffer == nullptr || Size < n) {
        Size = n;
        return false;
    }
    std::memcpy(Buffer, FData.data(), FData.size());
    Size = n;
    return true;
}

// ----- storages -----------------------------------------------------------------------------------

int32_t TVrCustomCRLStorage::FindFirst(TVrCRLLookup* Lookup) {
    if (!FEnabled) {
        return -1;
    }
    // Puts the cursor before the first entry, so a lookup used earlier starts over. A disabled
    // storage returns -1 before Lookup is touched.
    Lookup->SetLastIndex(-1);
    return FindNext(Lookup);
}

int32_t TVrCustomCRLStorage::FindNext(TVrCRLLookup* Lookup) { return Lookup->FindNext(this); }

void TVrCustomCRLStorage::ExportTo(TVrCustomCRLStorage* Storage) {
    // Exporting to itself would add an entry on each pass, and the loop would never reach the
    // growing count.
    if (Storage == nullptr || Storage == this) {
        return;
    }
    ReadScope lock(*this);
    for (int32_t i = 0; i < GetCount(); ++i) {
        Storage->Add(GetCRL(i));
    }
}

void TVrCustomCRLStorage::FindMatchingCRLs(const TVrX509Certificate* Certificate,
                                           const TVrDistributionPoint* DistributionPoint,
                                           std::vector<TVrCertificateRevocationList*>& List) {
    // Matches are appended and List is not cleared, so results of several storages can be gathered
    // in one vector. The pointers still belong to this storage and end with their entries.
    if (!FEnabled || Certificate == nullptr) {
        return;
    }
    ReadScope lock(*this);
    for (int32_t i = 0; i < GetCount(); ++i) {
        TVrCertificateRevocationList* crl = GetCRL(i);
        bool match;
        // A distribution point that names a CRL issuer replaces the certificate's issuer in the
        // comparison. Only its first directory name is used, and without one nothing matches.
        if (DistributionPoint != nullptr && DistributionPoint->CRLIssuer()->Count() > 0) {
            const int32_t d = DistributionPoint->CRLIssuer()->FindNameByType(gnDirectoryName, 0);
            match = d >= 0 && CompareRDN(*DistributionPoint->CRLIssuer()->Names(d)->DirectoryName, *crl->Issuer());
        } else {
            match = CompareRDN(*Certificate->IssuerRDN(), *crl->Issuer());
        }
        if (match && DistributionPoint != nullptr && crl->HasIssuingDistributionPoint() &&
            !crl->OnlyContainsAttributeCerts() && crl->DistributionPointNames()->Count() > 0) {
            // When the list names its own distribution points, one of them must be shared with the
            // point's name, or with its CRL issuer names if it has no name of its own.
            if (DistributionPoint->Included & (1u << dppName)) {
                match = crl->DistributionPointNames()->HasCommon(*DistributionPoint->Name());
            } else {
                match = crl->DistributionPointNames()->HasCommon(*DistributionPoint->CRLIssuer());
            }
        }
        if (match) {
            List.push_back(crl);
        }
    }
}

TVrMemoryCRLStorage::TVrMemoryCRLStorage(TVrComponent* Owner)
    : TVrCustomCRLStorage(Owner), FSharedResource(std::make_unique<TVrSharedResource>()) {}

TVrMemoryCRLStorage::~TVrMemoryCRLStorage() { Clear(); }

TVrCertificateRevocationList* TVrMemoryCRLStorage::GetCRL(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FList[static_cast<size_t>(Index)].get();
}

int32_t TVrMemoryCRLStorage::Add(const TVrCertificateRevocationList* CRL) {
    auto copy = std::make_unique<TVrCertificateRevocationList>();
    // Copied before the lock is taken, so parsing does not hold up other users of the storage. A
    // null CRL leaves the copy empty, and it is still appended.
    copy->Assign(CRL);
    BeginWrite();
    FList.push_back(std::move(copy));
    // Read while the write lock is held, since another writer could append before the index is
    // taken.
    const int32_t i = GetCount() - 1;
    EndWrite();
    return i;
}

void TVrMemoryCRLStorage::Remove(int32_t Index) {
    BeginWrite();
    // Checked under the lock so the count cannot change before the erase. No scope object is used
    // here, so the lock must be released by hand before throwing.
    if (Index < 0 || Index >= GetCount()) {
        EndWrite();
        throw EListError(Format(kListIndexError, {Index}));
    }
    FList.erase(FList.begin() + Index);
    EndWrite();
}

void TVrMemoryCRLStorage::Clear() {
    BeginWrite();
    FList.clear();
    EndWrite();
}

int32_t TVrMemoryCRLStorage::IndexOf(const TVrCertificateRevocationList* Crl) {
    ReadScope lock(*this);
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (FList[static_cast<size_t>(i)]->SameCRL(Crl, true)) {
            return i;
        }
    }
    return -1;
}

int32_t TVrOCSPResponseStorage::Add(const TVrOCSPResponse* Resp) {
    auto r = std::make_unique<TVrOCSPResponse>();
    // A null Resp appends an empty response, just as the overload without arguments does; that one
    // can be filled afterwards through Responses.
    if (Resp != nullptr) {
        r->Assign(Resp);
    }
    FList.push_back(std::move(r));
    return Count() - 1;
}

int32_t TVrOCSPResponseStorage::Add() {
    FList.push_back(std::make_unique<TVrOCSPResponse>());
    return Count() - 1;
}

void TVrOCSPResponseStorage::Remove(int32_t Index) {
    if (Index < 0 || Index >= Count()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    FList.erase(FList.begin() + Index);
}

int32_t TVrOCSPResponseStorage::IndexOf(const TVrOCSPResponse* Resp) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (FList[static_cast<size_t>(i)]->EqualsTo(Resp)) {
            return i;
        }
    }
    return -1;
}

void TVrOCSPResponseStorage::ExportTo(TVrOCSPResponseStorage* Storage) const {
    // Adding to the list being iterated could reallocate it and invalidate the loop's iterator.
    if (Storage == nullptr || Storage == this) {
        return;
    }
    for (const auto& r : FList) {
        Storage->Add(r.get());
    }
}

TVrOCSPResponse* TVrOCSPResponseStorage::Responses(int32_t Index) const {
    if (Index < 0 || Index >= Count()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FList[static_cast<size_t>(Index)].get();
}

TVrCRLLookup::TVrCRLLookup(TVrComponent* Owner)
    : TVrComponent(Owner), FIssuerRDN(std::make_unique<TVrRelativeDistinguishedName>()) {}

TVrCRLLookup::~TVrCRLLookup() = default;

int32_t TVrCRLLookup::FindNext(TVrCustomCRLStorage* Storage) {
    for (int32_t i = FLastIndex + 1; i < Storage->GetCount(); ++i) {
        // The cursor moves before the tests, so rejected entries are not visited again. With
        // matches at 1 and 3 of four lists, successive calls from the start return 1, 3 and then
        // -1.
        FLastIndex = i;
        TVrCertificateRevocationList* crl = Storage->GetCRL(i);
        // An issuer without entries puts no condition on the name, so an untouched lookup returns
        // each list in turn.
        if (FIssuerRDN->Count() > 0 && !CompareRDN(*FIssuerRDN, *crl->Issuer())) {
            continue;
        }
        if (!SerialNumber.empty()) {
            bool listed = false;
            for (int32_t r = 0; r < crl->Count() && !listed; ++r) {
                listed = CompareContent(crl->Revoked(r).SerialNumber, SerialNumber);
            }
            if (!listed) {
                continue;
            }
        }
        return i;
    }
    return -1;
}

}  // namespace vr
