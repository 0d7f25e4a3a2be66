/*
 * Keeps certificates in an indexed, lockable collection and answers questions about them: who
 * issued one, whether it validates, which chains exist and which entries meet given criteria. The
 * base storage reads its entries through GetCount and GetCertificates, so its searches work over
 * whatever a subclass holds; the memory storage holds clones and changes them under the write
 * lock. A change to the contents marks the chain list stale, and the next chain query rebuilds it.
 * Searches run in the lookup object, which tests one certificate at a time and remembers the last
 * index so that a search can resume. Chain building uses that same search, taking each issuer name
 * as the next subject to find.
 */
#include "signing/pki/cert_storage.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/pki/crl.h"

namespace vr {

namespace {

// Holds a read or write lock of a storage for one scope.
class LockScope {
public:
    // The lock is taken here and given back by the destructor, so early returns and exceptions
    // inside the scope release it too. A scope holds either the read or the write side, never
    // both.
    LockScope(TVrSharedResource& lock, bool write) : lock_(lock) {
        if (write) {
            lock_.WaitToWrite();
        } else {
            lock_.WaitToRead();
        }
    }
    ~LockScope() { lock_.Done(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    TVrSharedResource& lock_;
};

// Folds only A to Z; other characters, accented letters included, stay as they are. The argument
// is a copy, so the caller's string is not changed.
String LowerAscii(String s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return s;
}

}  // namespace

bool IsIssuerCertificate(const TVrX509Certificate* Certificate, const TVrX509Certificate* Candidate, bool Strict) {
    const TVrRelativeDistinguishedName& issuer = *Certificate->IssuerRDN();
    const TVrRelativeDistinguishedName& subject = *Candidate->SubjectRDN();
    // The loop below looks only from the issuer's side, so without equal counts a subject with
    // extra attributes would pass: issuer CN=B would match subject CN=B, O=A.
    if (issuer.Count() != subject.Count()) {
        return false;
    }
    for (int32_t i = 0; i < issuer.Count(); ++i) {
        TVrByteArrayList values;
        // A name may hold several values under one identifier, such as two OU entries, so all of
        // them are gathered and searched. Issuer O=A, CN=B matches subject CN=B, O=A; against
        // subject CN=B, OU=A it fails, since nothing is found under O.
        subject.GetValuesByOID(issuer.GetOIDs(i), &values);
        if (values.IndexOf(issuer.GetValues(i)) < 0) {
            return false;
        }
    }
    // When both identifiers are present they decide the outcome, which tells apart two CA
    // certificates that share a name but not a key. If either is absent, the name match alone
    // stands.
    if (Strict && Candidate->Extensions()->IsIncluded(ceSubjectKeyIdentifier) &&
        Certificate->Extensions()->IsIncluded(ceAuthorityKeyIdentifier)) {
        return CompareContent(Candidate->Extensions()->SubjectKeyIdentifier()->KeyIdentifier(),
                              Certificate->Extensions()->AuthorityKeyIdentifier()->KeyIdentifier());
    }
    return true;
}

// ----- custom storage ---------------------------------------------------------------------------

TVrCustomCertStorage::TVrCustomCertStorage(TVrComponent* Owner)
    : TVrBaseCertStorage(Owner), FSharedResource(std::make_unique<TVrSharedResource>()) {}

TVrCustomCertStorage::~TVrCustomCertStorage() = default;

int32_t TVrCustomCertStorage::IndexOf(const TVrX509Certificate* Certificate) const {
    if (Certificate == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TVrX509Certificate* c = GetCertificates(i);
        // Sizes are compared first because std::equal takes its length from c alone; with a
        // shorter Certificate it would read past the end of that buffer.
        if (c != nullptr && c->CertificateSize() == Certificate->CertificateSize() &&
            std::equal(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize(),
                       Certificate->GetCertificateBinary())) {
            return i;
        }
    }
    return -1;
}

// Gives the lowest index whose SHA-1 hash agrees, or -1.
int32_t TVrCustomCertStorage::FindByHash(const TMessageDigest160& Digest) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (CompareMD160(GetCertificates(i)->GetHashSHA1(), Digest)) {
            return i;
        }
    }
    return -1;
}

int32_t TVrCustomCertStorage::FindByHash(const TMessageDigest128& Digest) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const TMessageDigest128 d = GetCertificates(i)->GetHashMD5();
        if (d.A == Digest.A && d.B == Digest.B && d.C == Digest.C && d.D == Digest.D) {
            return i;
        }
    }
    return -1;
}

bool TVrCustomCertStorage::Contains(const TVrX509Certificate* Certificate) const {
    if (Certificate == nullptr) {
        return false;
    }
    // The hash only picks a candidate; Equals then confirms it. Unlike IndexOf, this does not
    // compare the encoded bytes itself.
    const int32_t i = FindByHash(Certificate->GetHashSHA1());
    return i >= 0 && Certificate->Equals(GetCertificates(i));
}

void TVrCustomCertStorage::Clear() {
    // Removing from the end keeps the remaining indexes unchanged. The loop ends only if Remove
    // really lowers GetCount, which a subclass has to ensure.
    while (GetCount() > 0) {
        Remove(GetCount() - 1);
    }
    MarkChainsStale();
}

void TVrCustomCertStorage::ExportTo(TVrCustomCertStorage* Storage) {
    // Exporting a storage into itself is refused: each Add would raise GetCount, and the loop
    // would never reach its end. Otherwise copies are appended with their private keys; what the
    // target already holds stays, and duplicates are not filtered here.
    if (Storage == nullptr || Storage == this) {
        return;
    }
    for (int32_t i = 0; i < GetCount(); ++i) {
        Storage->Add(GetCertificates(i), true);
    }
}

void TVrCustomCertStorage::AssignTo(TVrCustomCertStorage* Dest) const {
    if (Dest == nullptr || Dest == this) {
        return;
    }
    for (int32_t i = 0; i < GetCount(); ++i) {
        Dest->Add(GetCertificates(i), true);
    }
}

void TVrCustomCertStorage::ImportFrom(TVrX509CertificateChain* Chain) { ImportFrom(Chain, true); }

void TVrCustomCertStorage::ImportFrom(TVrX509CertificateChain* Chain, bool ImportEndEntity) {
    if (Chain == nullptr) {
        return;
    }
    // Position 0 of a chain is its end certificate, so leaving it out means starting at 1: a chain
    // of three then yields entries 1 and 2. Certificates already held are skipped, so importing
    // the same chain twice adds nothing the second time.
    for (int32_t i = ImportEndEntity ? 0 : 1; i < Chain->Count(); ++i) {
        if (!Contains(Chain->Certificates(i))) {
            Add(Chain->Certificates(i), true);
        }
    }
}

TSgCertificateValidity TVrCustomCertStorage::Validate(const TVrX509Certificate* Certificate,
                                                      TSgCertificateValidityReason& Reason, TDateTime ValidityMoment) {
    return Validate(Certificate, Reason, false, ValidityMoment);
}

TSgCertificateValidity TVrCustomCertStorage::Validate(const TVrX509Certificate* Certificate,
                                                      TSgCertificateValidityReason& Reason, bool CheckCACertDates,
                                                      TDateTime ValidityMoment) {
    constexpr auto notUnknown = static_cast<TSgCertificateValidityReason>(~vrUnknownCA);
    // Starts from the assumption that no issuer is known; the bit is cleared once one is found or
    // the certificate proves to be self-signed. A null certificate therefore returns
    // cvStorageError with this bit still set.
    Reason = vrUnknownCA;
    TSgCertificateValidity result = cvOk;
    // Certificate times are UTC; so is the moment compared with them.
    const TDateTime moment = ValidityMoment == 0 ? UTCNow() : ValidityMoment;
    try {
        if (Certificate == nullptr) {
            return cvStorageError;
        }
        if (Certificate->ValidFrom() > moment) {
            Reason |= vrNotYetValid;
            result = cvInvalid;
        }
        if (Certificate->ValidTo() < moment) {
            Reason |= vrExpired;
            result = cvInvalid;
        }
        if (Certificate->SelfSigned()) {
            // A date failure found above outweighs the self-signed outcome: an expired self-signed
            // certificate stays cvInvalid, with vrExpired in Reason.
            if (result != cvInvalid) {
                result = cvSelfSigned;
            }
            Reason &= notUnknown;
            // A self-signed certificate is checked against its own key, and success ends the work
            // before the storage is searched.
            if (Certificate->Validate()) {
                return result;
            }
            Reason |= vrInvalidSignature;
            result = cvInvalid;
        }
        if (FCRL != nullptr && FCRL->IsPresent(Certificate)) {
            Reason |= vrRevoked;
            result = cvInvalid;
        }
        // The read lock is held for the whole search, so that a writer cannot remove a certificate
        // while c still points to it.
        LockScope lock(*FSharedResource, false);
        for (int32_t i = 0; i < GetCount(); ++i) {
            TVrX509Certificate* c = GetCertificates(i);
            if (CheckCACertDates) {
                if (c->ValidFrom() > moment) {
                    Reason |= vrNotYetValid;
                    result = cvInvalid;
                }
                if (c->ValidTo() < moment) {
                    Reason |= vrExpired;
                    result = cvInvalid;
                }
            }
            if (IsIssuerCertificate(Certificate, c, Strict())) {
                if (Certificate->ValidateWithCA(c)) {
                    Reason &= static_cast<TSgCertificateValidityReason>(~(vrInvalidSignature | vrUnknownCA));
                    return result;
                }
                Reason |= vrInvalidSignature;
                Reason &= notUnknown;
                result = cvInvalid;
            } else if (c->CertificateSize() == Certificate->CertificateSize() &&
                       std::equal(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize(),
                                  Certificate->GetCertificateBinary())) {
                Reason &= static_cast<TSgCertificateValidityReason>(~(vrInvalidSignature | vrUnknownCA));
                return result;
            }
        }
        // With vrUnknownCA still set, no issuer was found, and that alone makes the certificate
        // invalid. One within its dates but without an issuer here arrives with result cvOk and
        // leaves as cvInvalid.
        return (Reason & vrUnknownCA) ? cvInvalid : result;
    } catch (...) {
        RethrowIfNotRecoverable();
        return cvStorageError;
    }
}

int32_t TVrCustomCertStorage::GetIssuerCertificate(const TVrX509Certificate* Certificate) {
    if (Certificate == nullptr) {
        return -1;
    }
    const TMessageDigest128 own = Certificate->GetHashMD5();
    for (int32_t i = 0; i < GetCount(); ++i) {
        TVrX509Certificate* c = GetCertificates(i);
        if (!IsIssuerCertificate(Certificate, c, Strict())) {
            continue;
        }
        const TMessageDigest128 d = c->GetHashMD5();
        // A self-signed certificate passes the issuer test against itself. Comparing MD5 hashes
        // skips that copy and any identical one, so a root gets -1 unless another certificate also
        // fits as its issuer.
        if (d.A != own.A || d.B != own.B || d.C != own.C || d.D != own.D) {
            return i;
        }
    }
    return -1;
}

// Appends to List without clearing it, so the duplicate test also covers entries the caller put
// there. The pointers still belong to the storage and must not be deleted.
void TVrCustomCertStorage::GetIssuerCertificates(const TVrX509Certificate* Certificate,
                                                 std::vector<TVrX509Certificate*>& List, bool ExcludeDuplicates) {
    for (int32_t i = 0; i < GetCount(); ++i) {
        TVrX509Certificate* c = GetCertificates(i);
        if (!IsIssuerCertificate(Certificate, c, Strict()) || c->SameCertificate(Certificate)) {
            continue;
        }
        bool dup = false;
        for (TVrX509Certificate* l : List) {
            dup = dup || (ExcludeDuplicates && l->SameCertificate(c));
        }
        if (!dup) {
            List.push_back(c);
        }
    }
}

void TVrCustomCertStorage::RebuildChains() {
    LockScope lock(*FSharedResource, false);
    // Marks the certificates that issued another one; those left unmarked are the ends from which
    // chains start. With a root at 0, an intermediate at 1 and a leaf at 2, the issuers found are
    // -1, 0 and 1, so entries 0 and 1 are marked and FChains becomes {2}.
    std::vector<bool> child(static_cast<size_t>(GetCount()), false);
    for (int32_t j = 0; j < GetCount(); ++j) {
        const int32_t a = GetIssuerCertificate(GetCertificates(j));
        if (a >= 0) {
            child[static_cast<size_t>(a)] = true;
        }
    }
    FChains.clear();
    for (int32_t i = 0; i < GetCount(); ++i) {
        if (!child[static_cast<size_t>(i)]) {
            FChains.push_back(i);
        }
    }
    FRebuildChains = false;
}

int32_t TVrCustomCertStorage::GetChainCount() {
    if (FRebuildChains) {
        RebuildChains();
    }
    return static_cast<int32_t>(FChains.size());
}

int32_t TVrCustomCertStorage::GetChain(int32_t Index) {
    if (FRebuildChains) {
        RebuildChains();
    }
    if (Index < 0 || Index >= static_cast<int32_t>(FChains.size())) {
        return -1;
    }
    return FChains[static_cast<size_t>(Index)];
}

// Climbs from the given certificate by searching for its issuer's name among the stored subjects,
// taking the first match in storage order each time. The certificate need not be in the storage
// itself. The result holds at least that certificate, or nothing when the argument is null.
std::unique_ptr<TVrX509CertificateChain> TVrCustomCertStorage::BuildChain(const TVrX509Certificate* Certificate) {
    auto chain = std::make_unique<TVrX509CertificateChain>();
    if (Certificate == nullptr) {
        return chain;
    }
    AddToChain(chain.get(), Certificate);
    std::vector<const TVrX509Certificate*> visited{Certificate};
    TVrCertificateLookup lookup;
    lookup.SetCriteria(CriterionBit(lcSubject));
    lookup.SetOptions(LookupOptionBit(loExactMatch) | LookupOptionBit(loMatchAll));
    lookup.SubjectRDN()->Assign(Certificate->IssuerRDN());
    int32_t k = FindFirst(&lookup);
    while (k != -1) {
        TVrX509Certificate* c = GetCertificates(k);
        bool seen = false;
        for (const TVrX509Certificate* v : visited) {
            // A root names itself as issuer, so the search finds it again; this test ends the
            // climb there and also breaks longer loops of certificates that name each other.
            // SameCertificate is needed beside the pointer test because the caller's object may be
            // a separate copy of a stored one.
            seen = seen || v == c || v->SameCertificate(c);
        }
        if (seen) {
            break;
        }
        AddToChain(chain.get(), c);
        visited.push_back(c);
        lookup.SubjectRDN()->Assign(c->IssuerRDN());
        // The search must start over from index 0, since an issuer may be stored before the
        // certificate it issued. FindFirst resets the position for that.
        k = FindFirst(&lookup);
    }
    return chain;
}

std::unique_ptr<TVrX509CertificateChain> TVrCustomCertStorage::BuildChain(int32_t ChainIndex) {
    // An index past the end gives nullptr, while a negative one passes this test, gets -1 from
    // GetChain and yields an empty chain. Callers have to handle both.
    if (ChainIndex >= GetChainCount()) {
        return nullptr;
    }
    const int32_t i = GetChain(ChainIndex);
    return BuildChain(i >= 0 ? GetCertificates(i) : nullptr);
}

int32_t TVrCustomCertStorage::FindFirst(TVrCertificateLookup* Lookup) {
    Lookup->SetLastIndex(-1);
    return FindNext(Lookup);
}

int32_t TVrCustomCertStorage::FindNext(TVrCertificateLookup* Lookup) { return Lookup->FindNext(this); }

// ----- memory storage ---------------------------------------------------------------------------

TVrMemoryCertStorage::TVrMemoryCertStorage(TVrComponent* Owner) : TVrCustomCertStorage(Owner) {}

TVrMemoryCertStorage::~TVrMemoryCertStorage() {
    // The certificates were given a pointer to this storage in Add, so they are destroyed here,
    // first to last, before the members and the base class go.
    while (!FCertificateList.empty()) {
        FCertificateList.erase(FCertificateList.begin());
    }
}

TVrX509Certificate* TVrMemoryCertStorage::GetCertificates(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) {
        return nullptr;
    }
    return FCertificateList[static_cast<size_t>(Index)].get();
}

void TVrMemoryCertStorage::Add(const TVrX509Certificate* Certificate, bool CopyPrivateKey) {
    if (Certificate == nullptr) {
        return;
    }
    MarkChainsStale();
    LockScope lock(Lock(), true);
    // The clone is finished before it enters the list, so a failure on the way leaves the contents
    // as they were. A provider manager is set only when the storage has one.
    auto copy = std::make_unique<TVrX509Certificate>();
    Certificate->Clone(copy.get(), CopyPrivateKey);
    if (CryptoProviderManager() != nullptr) {
        copy->SetCryptoProviderManager(CryptoProviderManager());
    }
    copy->SetCertStorage(this);
    FCertificateList.push_back(std::move(copy));
}

void TVrMemoryCertStorage::Remove(int32_t Index) {
    if (Index < 0) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    LockScope lock(Lock(), true);
    // The upper bound is tested under the lock, where the count cannot shift. An index past the
    // end removes nothing, whereas a negative one has already raised EListError. Erasing moves
    // later certificates down by one, so indexes kept by callers and in FChains no longer fit.
    if (Index < GetCount()) {
        FCertificateList.erase(FCertificateList.begin() + Index);
    }
    MarkChainsStale();
}

// ----- lookup -----------------------------------------------------------------------------------

TVrCertificateLookup::TVrCertificateLookup(TVrComponent* Owner)
    : TVrComponent(Owner),
      FIssuerRDN(std::make_unique<TVrRelativeDistinguishedName>()),
      FSubjectRDN(std::make_unique<TVrRelativeDistinguishedName>()),
      FEmailAddresses(std::make_unique<TVrStringList>()) {}

TVrCertificateLookup::~TVrCertificateLookup() = default;

bool TVrCertificateLookup::NameMatches(TVrRelativeDistinguishedName* Wanted, TVrRelativeDistinguishedName* Name) {
    const bool exact = (FOptions & LookupOptionBit(loExactMatch)) != 0;
    // Two independent options give four comparisons: one picks the string form or the attribute
    // form, the other the exact or the non-strict variant.
    if (FOptions & LookupOptionBit(loCompareRDNAsStrings)) {
        return exact ? CompareRDNAsStrings(*Wanted, *Name) : NonstrictCompareRDNAsStrings(*Wanted, *Name);
    }
    return exact ? CompareRDN(*Wanted, *Name) : NonstrictCompareRDN(*Wanted, *Name);
}

bool TVrCertificateLookup::Matches(TSgLookupCriterion Criterion, TVrX509Certificate* C) {
    TVrCertificateExtensions* ext = C->Extensions();
    switch (Criterion) {
    case lcIssuer: return NameMatches(FIssuerRDN.get(), C->IssuerRDN());
    case lcSubject: return NameMatches(FSubjectRDN.get(), C->SubjectRDN());
    case lcValidity: {
        const TDateTime F = C->ValidFrom(), T = C->ValidTo(), LF = ValidFrom, LT = ValidTo;
        // The flags combine into different tests on the range F to T. With ValidFrom 100 and
        // ValidTo 200, before and after together accept ranges wholly outside: 20 to 90 passes
        // because 90 <= 100, 210 to 300 because 210 >= 200, and 90 to 150 fails both. All three
        // flags accept a range that covers the window, such as 50 to 250.
        const bool b = DateLookupOptions & (1u << dloBefore), a = DateLookupOptions & (1u << dloAfter),
                   w = DateLookupOptions & (1u << dloBetween);
        if (!b && !a && !w) return true;
        if (b && !a && !w) return F <= LF && T <= LF;
        if (!b && a && !w) return F >= LT && T >= LT;
        if (!b && !a && w) return F >= LF && T <= LT;
        if (b && a && !w) return T <= LF || F >= LT;
        if (b && !a && w) return F <= LF && T >= LF;
        if (!b && a && w) return F >= LF && T >= LT;
        return F <= LF && T >= LT;
    }
    case lcPublicKeyAlgorithm: return C->GetPublicKeyAlgorithm() == PublicKeyAlgorithm;
    case lcSignatureAlgorithm: return C->SignatureAlgorithm() == SignatureAlgorithm;
    case lcPublicKeySize: {
        const int32_t s = C->GetPublicKeySize();
        // Each one-sided test uses the bound nearest to it. With a minimum of 1024 and a maximum
        // of 2048, smaller accepts up to 1024, greater accepts from 2048, and between accepts both
        // ends.
        switch (KeySizeLookupOption) {
        case ksloSmaller: return s <= PublicKeySizeMin;
        case ksloGreater: return s >= PublicKeySizeMax;
        default: return PublicKeySizeMin <= s && s <= PublicKeySizeMax;
        }
    }
    case lcAuthorityKeyIdentifier:
        return ext->IsIncluded(ceAuthorityKeyIdentifier) &&
               CompareContent(ext->AuthorityKeyIdentifier()->KeyIdentifier(), AuthorityKeyIdentifier);
    case lcSubjectKeyIdentifier:
        return ext->IsIncluded(ceSubjectKeyIdentifier) &&
               CompareContent(ext->SubjectKeyIdentifier()->KeyIdentifier(), SubjectKeyIdentifier);
    case lcKeyUsage: {
        // Without the extension no usage is granted; digitalSignature in particular needs it.
        const TSgKeyUsage granted = ext->IsIncluded(ceKeyUsage) ? ext->KeyUsage()->Usages() : 0;
        if (KeyUsageLookupOptions & (1u << kuloMatchAll)) {
            // Every requested usage must be granted.
            return KeyUsage != 0 && (granted & KeyUsage) == KeyUsage;
        }
        // One shared bit is enough here. Requested bits 101 against granted 001 match on this line
        // but fail under kuloMatchAll.
        return (granted & KeyUsage) != 0;
    }
    case lcEmail: {
        // The address in the subject is tried first, then the mail entries of the alternative
        // name. Empty addresses are passed over, so a certificate without mail cannot match an
        // empty string in the list.
        const String mail = LowerAscii(C->SubjectName().EMailAddress);
        for (int32_t i = 0; i < FEmailAddresses->Count(); ++i) {
            if (!mail.empty() && LowerAscii(FEmailAddresses->Strings(i)) == mail) {
                return true;
            }
        }
        if (ext->IsIncluded(ceSubjectAlternativeName)) {
            TVrGeneralNames* names = ext->SubjectAlternativeName()->Content();
            for (int32_t i = 0; i < FEmailAddresses->Count(); ++i) {
                for (int32_t n = 0; n < names->Count(); ++n) {
                    TVrGeneralName* g = names->Names(n);
                    if (g->NameType == gnRFC822Name && !g->RFC822Name.empty() &&
                        LowerAscii(g->RFC822Name) == LowerAscii(FEmailAddresses->Strings(i))) {
                        return true;
                    }
                }
            }
        }
        return false;
    }
    case lcSerialNumber: return SerialNumberCorresponds(C, SerialNumber);
    case lcPublicKeyHash: {
        ByteArray d;
        try {
            const ByteArray blob = C->GetPublicKeyBlob();
            // If hashing fails and the error is not raised again, d stays empty and is compared as
            // such, so one unusual key does not stop the whole search.
            d = TVrHashFunction::Hash(PublicKeyHashAlgorithm, blob.data(), static_cast<int32_t>(blob.size()));
        } catch (...) {
            RethrowIfNotRecoverable();
        }
        return CompareContent(d, PublicKeyHash);
    }
    case lcCertificateHash: {
        ByteArray d;
        try {
            d = C->GetCertificateHash(CertificateHashAlgorithm);
        } catch (...) {
            RethrowIfNotRecoverable();
        }
        return CompareContent(d, CertificateHash);
    }
    }
    return false;
}

int32_t TVrCertificateLookup::FindNext(TVrCustomCertStorage* Storage) {
    const bool all = (FOptions & LookupOptionBit(loMatchAll)) != 0;
    for (int32_t i = FLastIndex + 1; i < Storage->GetCount(); ++i) {
        // The position is stored before the test, so after a hit the next call goes on with the
        // following index. If the hit at 2 is removed in between, its successor moves to 2 and the
        // search continues at 3, past it.
        FLastIndex = i;
        TVrX509Certificate* c = Storage->GetCertificates(i);
        if (c == nullptr) {
            continue;
        }
        bool matched = false;
        bool failed = false;
        for (int k = lcIssuer; k <= lcCertificateHash && !failed; ++k) {
            if (!(FCriteria & (1u << k))) {
                continue;
            }
            const bool holds = Matches(static_cast<TSgLookupCriterion>(k), c);
            if (!holds && all) {
                // Under loMatchAll the first criterion that does not hold rejects the certificate
                // and ends the inner loop; otherwise one that holds is enough.
                failed = true;
            } else {
                matched = matched || holds;
            }
        }
        // The matched flag also covers an empty criteria set: nothing is tested, nothing fails,
        // and still no certificate is returned.
        if (!failed && matched) {
            return i;
        }
    }
    return -1;
}

}  // namespace vr
