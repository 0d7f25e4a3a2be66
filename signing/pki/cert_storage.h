// Certificate storages: an ordered, lock-guarded collection of private certificate copies, with issuer
// search, chains (end certificate first) and criteria lookups.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "signing/foundation/core/shared_resource.h"
#include "signing/foundation/core/lists.h"
#include "signing/pki/x509_chain.h"

namespace vr {

// A declaration is enough because this header only handles pointers to the list; the source file
// includes its header to call it.
class TVrCertificateRevocationList;
class TVrCertificateLookup;

class EVrCertStorageError : public EVozavaRavazudeError {
public:
    using EVozavaRavazudeError::EVozavaRavazudeError;
};

// The values are bit positions, not masks; OptionBit has to turn them into set members.
enum TSgCertStorageOption : uint8_t { csoStrictChainBuilding, csoIgnoreInvalidCertificates };
using TSgCertStorageOptions = uint8_t;
// csoIgnoreInvalidCertificates has position 1 and becomes 1 << 1 = 2. The set type has eight bits,
// so positions above 7 would be lost in the cast.
inline constexpr TSgCertStorageOptions OptionBit(TSgCertStorageOption o) { return static_cast<uint8_t>(1u << o); }

// The issuer test: Candidate's subject holds every attribute value of Certificate's issuer (same count,
// order and string tags aside); with Strict, key identifiers must agree when both are present.
bool IsIssuerCertificate(const TVrX509Certificate* Certificate, const TVrX509Certificate* Candidate, bool Strict);

// Asks for another password of a JKS key entry (False: give up); names a certificate written to a JKS
// store (False: the running default name).
using TVrJKSPasswordEvent = std::function<bool(const String& Alias, String& Password)>;
using TVrJKSAliasNeededEvent = std::function<bool(TVrX509Certificate* Cert, String& Alias)>;

// Base for storages of any kind. A subclass supplies GetCount, GetCertificates, Add and Remove,
// and must call MarkChainsStale whenever its contents or their order change; issuer search,
// validation, chains and lookups then work unaltered.
class TVrCustomCertStorage : public TVrBaseCertStorage {
public:
    explicit TVrCustomCertStorage(TVrComponent* Owner = nullptr);
    ~TVrCustomCertStorage() override;

    // These two defaults describe an empty storage. Override them together, since the searches ask
    // for each index from 0 to GetCount() - 1 and several use the result without a null test.
    virtual int32_t GetCount() const { return 0; }
    // The pointer stays the property of the storage and is not to be deleted by the caller.
    virtual TVrX509Certificate* GetCertificates(int32_t /*Index*/) const { return nullptr; }
    int32_t Count() const { return GetCount(); }
    TVrX509Certificate* Certificates(int32_t Index) const { return GetCertificates(Index); }

    // A moment of 0 stands for the current UTC time. This form forwards to the virtual one below
    // with CheckCACertDates off, so overriding that one changes both. Overriding just one in a
    // subclass hides the other by name there.
    virtual TSgCertificateValidity Validate(const TVrX509Certificate* Certificate, TSgCertificateValidityReason& Reason,
                                            TDateTime ValidityMoment = 0);
    virtual TSgCertificateValidity Validate(const TVrX509Certificate* Certificate, TSgCertificateValidityReason& Reason,
                                            bool CheckCACertDates, TDateTime ValidityMoment);
    virtual void Add(const TVrX509Certificate* Certificate, bool CopyPrivateKey = true) = 0;
    virtual void Remove(int32_t Index) = 0;
    virtual void ExportTo(TVrCustomCertStorage* Storage);
    virtual int32_t IndexOf(const TVrX509Certificate* Certificate) const;
    virtual void Clear();
    // Gives a storage index, or -1 when no other certificate here fits as the issuer.
    virtual int32_t GetIssuerCertificate(const TVrX509Certificate* Certificate);
    virtual void GetIssuerCertificates(const TVrX509Certificate* Certificate, std::vector<TVrX509Certificate*>& List,
                                       bool ExcludeDuplicates);
    virtual bool IsReadOnly() const { return false; }
    virtual void ImportFrom(TVrX509CertificateChain* Chain);
    virtual void ImportFrom(TVrX509CertificateChain* Chain, bool ImportEndEntity);
    void AssignTo(TVrCustomCertStorage* Dest) const;

    // Compares the encoded bytes with every entry, whereas Contains below goes by SHA-1 hash and
    // then Equals.
    bool IsPresent(const TVrX509Certificate* Certificate) const { return IndexOf(Certificate) >= 0; }
    int32_t FindByHash(const TMessageDigest160& Digest) const;
    int32_t FindByHash(const TMessageDigest128& Digest) const;
    bool Contains(const TVrX509Certificate* Certificate) const;

    // Not const, as it may first have to rebuild the list of chains.
    int32_t GetChainCount();
    int32_t ChainCount() { return GetChainCount(); }
    // Turns a chain number into the storage index of that chain's end certificate, or -1 when out
    // of range. With FChains {2, 5}, chain 1 is the certificate at index 5.
    int32_t GetChain(int32_t Index);
    int32_t Chains(int32_t Index) { return GetChain(Index); }
    // A new chain owned by the caller.
    std::unique_ptr<TVrX509CertificateChain> BuildChain(const TVrX509Certificate* Certificate);
    std::unique_ptr<TVrX509CertificateChain> BuildChain(int32_t ChainIndex);

    // The search position lives in the lookup, not in the storage. Separate lookups can therefore
    // walk one storage independently, but one lookup cannot serve two searches at once.
    int32_t FindFirst(TVrCertificateLookup* Lookup);
    int32_t FindNext(TVrCertificateLookup* Lookup);

    // ----- whole collections in files: imports add copies after what the storage holds ---------------
    int32_t LoadFromBufferPFX(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadFromStreamPFX(TStream& Stream, const String& Password, int32_t Count = 0);
    int32_t SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password, int32_t KeyEncryptionAlgorithm,
                            int32_t CertEncryptionAlgorithm);
    int32_t SaveToBufferPFX(void* Buffer, int32_t& Size, const String& Password);
    int32_t SaveToStreamPFX(TStream& Stream, const String& Password, int32_t KeyEncryptionAlgorithm,
                            int32_t CertEncryptionAlgorithm);
    int32_t SaveToStreamPFX(TStream& Stream, const String& Password);
    // DER, its base64 text, or PEM under any label; raises "No signed data found" for another content.
    int32_t LoadFromBufferPKCS7(const void* Buffer, int32_t Size);
    int32_t LoadFromStreamPKCS7(TStream& Stream, int32_t Count = 0);
    // A certificate set (SignedData, version 1, no signers) of every certificate in index order.
    bool SaveToBufferPKCS7(void* Buffer, int32_t& Size);
    bool SaveToStreamPKCS7(TStream& Stream);
    int32_t LoadFromBufferPEM(const void* Buffer, int32_t Size, const String& Password);
    int32_t LoadFromStreamPEM(TStream& Stream, const String& Password, int32_t Count = 0);
    bool SaveToBufferPEM(void* Buffer, int32_t& Size, const String& Password, int32_t EncryptionAlgorithm,
                         TSgSymmetricCryptoMode EncryptionMode);
    bool SaveToBufferPEM(void* Buffer, int32_t& Size, const String& Password);
    bool SaveToStreamPEM(TStream& Stream, const String& Password, int32_t EncryptionAlgorithm,
                         TSgSymmetricCryptoMode EncryptionMode);
    bool SaveToStreamPEM(TStream& Stream, const String& Password);
    bool LoadFromBufferPkiPath(const void* Buffer, int32_t Size);
    bool LoadFromStreamPkiPath(TStream& Stream, int32_t Count = 0);
    bool SaveToBufferPkiPath(void* Buffer, int32_t& Size);
    bool SaveToStreamPkiPath(TStream& Stream);
    bool LoadFromBufferJKS(const void* Buffer, const String& Pass, int32_t Size,
                           const TVrJKSPasswordEvent& OnPasswordNeeded = nullptr);
    bool LoadFromStreamJKS(TStream& Stream, const String& Pass, int32_t Count = 0,
                           const TVrJKSPasswordEvent& OnPasswordNeeded = nullptr);
    bool SaveToBufferJKS(void* Buffer, const String& Pass, int32_t& Size);
    bool SaveToBufferJKSEx(void* Buffer, const String& Pass, int32_t& Size,
                           const TVrJKSAliasNeededEvent& OnAliasNeeded);
    bool SaveToStreamJKS(TStream& Stream, const String& Pass);
    bool SaveToStreamJKSEx(TStream& Stream, const String& Pass, const TVrJKSAliasNeededEvent& OnAliasNeeded);

    // Brackets a caller's own walk over the certificates; every BeginRead needs one EndRead. The
    // memory storage's Add and Remove ask for the write side of this same resource.
    void BeginRead() { FSharedResource->WaitToRead(); }
    void EndRead() { FSharedResource->Done(); }

    TVrCertificateRevocationList* CRL() const { return FCRL; }
    // Only the pointer is kept: the list must outlive its use here, and the caller still owns it.
    // With null, Validate leaves out the revocation test.
    void SetCRL(TVrCertificateRevocationList* Value) { FCRL = Value; }
    TVrCustomCryptoProviderManager* CryptoProviderManager() const { return FCryptoProviderManager; }
    // The pointer is not owned. The memory storage hands it to copies made by later Add calls;
    // certificates already held are not touched.
    void SetCryptoProviderManager(TVrCustomCryptoProviderManager* Value) { FCryptoProviderManager = Value; }
    TSgCertStorageOptions Options() const { return FOptions; }
    void SetOptions(TSgCertStorageOptions Value) { FOptions = Value; }

protected:
    // Sets a flag and does no work itself, so many changes in a row cost one rebuild at the next
    // chain query.
    void MarkChainsStale() { FRebuildChains = true; }
    TVrSharedResource& Lock() { return *FSharedResource; }

private:
    void RebuildChains();
    bool Strict() const { return (FOptions & OptionBit(csoStrictChainBuilding)) != 0; }

    TSgCertStorageOptions FOptions = OptionBit(csoStrictChainBuilding) | OptionBit(csoIgnoreInvalidCertificates);
    // Starts true so that the first chain query builds the list.
    bool FRebuildChains = true;
    // Storage indexes of the certificates that issued no other one here. They can be relied on
    // only while FRebuildChains is false, because a removal shifts the indexes.
    std::vector<int32_t> FChains;
    TVrCertificateRevocationList* FCRL = nullptr;
    std::unique_ptr<TVrSharedResource> FSharedResource;
    TVrCustomCryptoProviderManager* FCryptoProviderManager = nullptr;
};

// Owns its certificates: Add stores a clone, so the caller keeps the original and may free it
// afterwards.
class TVrMemoryCertStorage : public TVrCustomCertStorage {
public:
    explicit TVrMemoryCertStorage(TVrComponent* Owner = nullptr);
    ~TVrMemoryCertStorage() override;

    int32_t GetCount() const override { return static_cast<int32_t>(FCertificateList.size()); }
    TVrX509Certificate* GetCertificates(int32_t Index) const override;
    void Add(const TVrX509Certificate* Certificate, bool CopyPrivateKey = true) override;
    void Remove(int32_t Index) override;

private:
    // Holding pointers keeps each certificate at its address while the vector grows or shifts, so
    // a pointer from GetCertificates lasts until that certificate is removed or the storage is
    // destroyed.
    std::vector<std::unique_ptr<TVrX509Certificate>> FCertificateList;
};

// ----- lookups ------------------------------------------------------------------------------------

enum TSgLookupCriterion : uint8_t {
    // FindNext runs from this value to lcCertificateHash in numeric order, which is also the order
    // in which the criteria are tested.
    lcIssuer,
    lcSubject,
    lcValidity,
    lcPublicKeyAlgorithm,
    lcSignatureAlgorithm,
    lcPublicKeySize,
    lcAuthorityKeyIdentifier,
    lcSubjectKeyIdentifier,
    lcKeyUsage,
    lcEmail,
    lcSerialNumber,
    lcPublicKeyHash,
    // Upper bound of the loop in FindNext: a criterion added after it would not be tested unless
    // that bound moves too. It has position 12, and the 16-bit set leaves room up to 15.
    lcCertificateHash
};
using TSgLookupCriteria = uint16_t;
// lcSubject gives 1 << 1 = 2 and lcCertificateHash gives 1 << 12 = 4096.
inline constexpr TSgLookupCriteria CriterionBit(TSgLookupCriterion c) { return static_cast<uint16_t>(1u << c); }

enum TSgLookupOption : uint8_t { loExactMatch, loMatchAll, loCompareRDNAsStrings };
using TSgLookupOptions = uint8_t;
inline constexpr TSgLookupOptions LookupOptionBit(TSgLookupOption o) { return static_cast<uint8_t>(1u << o); }

// These are positions in a set and may be combined, while the key size option below is a single
// choice.
enum TSgDateLookupOption : uint8_t { dloBefore, dloAfter, dloBetween };
using TSgDateLookupOptions = uint8_t;
enum TSgKeySizeLookupOption : uint8_t { ksloSmaller, ksloGreater, ksloBetween };
enum TSgKeyUsageLookupOption : uint8_t { kuloMatchAll };
using TSgKeyUsageLookupOptions = uint8_t;

// Describes a search and carries its progress. Set the criteria, fill the fields that belong to
// them, then call FindFirst and FindNext on the storage until -1; fields whose criterion is not
// set are ignored.
class TVrCertificateLookup : public TVrComponent {
public:
    explicit TVrCertificateLookup(TVrComponent* Owner = nullptr);
    ~TVrCertificateLookup() override;

    virtual int32_t FindNext(TVrCustomCertStorage* Storage);

    TSgLookupCriteria Criteria() const { return FCriteria; }
    // New criteria restart the search. Changing the options or any field does not, so a reused
    // lookup needs FindFirst or SetLastIndex(-1).
    void SetCriteria(TSgLookupCriteria Value) {
        FCriteria = Value;
        FLastIndex = -1;
    }
    TSgLookupOptions Options() const { return FOptions; }
    void SetOptions(TSgLookupOptions Value) { FOptions = Value; }
    TVrRelativeDistinguishedName* IssuerRDN() const { return FIssuerRDN.get(); }
    TVrRelativeDistinguishedName* SubjectRDN() const { return FSubjectRDN.get(); }
    TDateTime ValidFrom = 0, ValidTo = 0;
    int32_t PublicKeyAlgorithm = 0;
    int32_t SignatureAlgorithm = 0;
    int32_t PublicKeySizeMin = 0, PublicKeySizeMax = 0;
    // Like the subject identifier below, it can match only certificates that carry the extension.
    ByteArray AuthorityKeyIdentifier;
    ByteArray SubjectKeyIdentifier;
    // At least one bit must be set; 0 matches no certificate in either mode.
    TSgKeyUsage KeyUsage = 0;
    // One address that fits is enough, and an empty list matches nothing.
    TVrStringList* EmailAddresses() const { return FEmailAddresses.get(); }
    ByteArray SerialNumber;
    ByteArray PublicKeyHash;
    // Has to be the algorithm PublicKeyHash was made with, since the certificate's key blob is
    // hashed with it before the comparison.
    int32_t PublicKeyHashAlgorithm = 0x7101;
    ByteArray CertificateHash;
    int32_t CertificateHashAlgorithm = 0;
    // With no flag set, the validity criterion accepts every certificate, whatever ValidFrom and
    // ValidTo hold.
    TSgDateLookupOptions DateLookupOptions = 0;
    TSgKeySizeLookupOption KeySizeLookupOption = ksloSmaller;
    TSgKeyUsageLookupOptions KeyUsageLookupOptions = 0;

    int32_t LastIndex() const { return FLastIndex; }
    // The next search begins one past this value: -1 starts at index 0, and 4 starts at index 5.
    void SetLastIndex(int32_t Value) { FLastIndex = Value; }

protected:
    bool Matches(TSgLookupCriterion Criterion, TVrX509Certificate* C);
    int32_t FLastIndex = -1;

private:
    bool NameMatches(TVrRelativeDistinguishedName* Wanted, TVrRelativeDistinguishedName* Name);

    // An empty set finds nothing, so at least one criterion must be given before a search.
    TSgLookupCriteria FCriteria = 0;
    TSgLookupOptions FOptions = 0;
    std::unique_ptr<TVrRelativeDistinguishedName> FIssuerRDN;
    std::unique_ptr<TVrRelativeDistinguishedName> FSubjectRDN;
    std::unique_ptr<TVrStringList> FEmailAddresses;
};

}  // namespace vr
