// The extensions of one certificate: an object for each extension the system knows, the set of those
// present, the other extensions kept raw; the reader that fills it and the writer that encodes it.
#pragma once

#include <memory>
#include <vector>

#include "signing/crypto/formats/pkcs7_attributes.h"
#include "signing/pki/extensions/key_extensions.h"
#include "signing/pki/extensions/name_constraints.h"
#include "signing/pki/extensions/netscape_extensions.h"
#include "signing/pki/extensions/policy_extensions.h"

namespace vr {

// The ordinal of a member is also its bit position in TSgCertificateExtensions: ceKeyUsage,
// ordinal 2, is bit 0x4 and ceOCSPNoCheck, ordinal 24, is 0x1000000. Inserting or moving a member
// shifts the bits of those after it, and the 32-bit set has room for ordinals up to 31.
enum TSgCertificateExtension : uint8_t {
    ceAuthorityKeyIdentifier,
    ceSubjectKeyIdentifier,
    ceKeyUsage,
    cePrivateKeyUsagePeriod,
    ceCertificatePolicies,
    cePolicyMappings,
    ceSubjectAlternativeName,
    ceIssuerAlternativeName,
    ceBasicConstraints,
    ceNameConstraints,
    cePolicyConstraints,
    ceExtendedKeyUsage,
    ceCRLDistributionPoints,
    ceAuthorityInformationAccess,
    ceNetscapeCertType,
    ceNetscapeBaseURL,
    ceNetscapeRevokeURL,
    ceNetscapeCARevokeURL,
    ceNetscapeRenewalURL,
    ceNetscapeCAPolicyURL,
    ceNetscapeServerName,
    ceNetscapeComment,
    ceCommonName,
    ceSubjectDirectoryAttributes,
    ceOCSPNoCheck
};
// Bit n set: the member of ordinal n is present.
using TSgCertificateExtensions = uint32_t;
// Results are combined with | into a set; ceBasicConstraints, ordinal 8, gives 0x100.
inline constexpr TSgCertificateExtensions ExtensionBit(TSgCertificateExtension e) { return 1u << e; }

// One class serves both alternative names, told apart by FIssuerAltName; the container keeps one
// object for the subject and another for the issuer.
class TVrAlternativeNameExtension : public TVrCustomExtension {
public:
    explicit TVrAlternativeNameExtension(bool IssuerAltName);
    String ClassName() const override { return u"TVrAlternativeNameExtension"; }
    void Clear() override { FContent->Clear(); }
    ByteArray GetOID() const override;
    // Keeps the identifier only when it is one of the two alternative-name identifiers.
    void SetOID(const ByteArray& Value) override;
    void SetValue(const ByteArray& Value) override;
    // Stored bytes win over the decoded names, so a value that was read is handed back byte for
    // byte. The names are encoded only while FValue is empty, as when they were filled in through
    // Content().
    ByteArray GetValue() const override { return FValue.empty() ? Encode() : FValue; }
    ByteArray Encode() const;
    // The list stays owned by the extension; callers edit it in place and must not delete it.
    TVrGeneralNames* Content() const { return FContent.get(); }
    bool IssuerAltName() const { return FIssuerAltName; }

private:
    bool FIssuerAltName;
    std::unique_ptr<TVrGeneralNames> FContent = std::make_unique<TVrGeneralNames>();
};

// As with the extension set, ordinals are bit positions: dppName is 0x1, dppCRLIssuer 0x2 and
// dppReasonFlags 0x4.
enum TSgDistributionPointParameter : uint8_t { dppName, dppCRLIssuer, dppReasonFlags };
using TSgDistributionPointParameters = uint8_t;
// Works out to 0x07. A new member in the enum has to be added here too, or new points would leave
// it out.
inline constexpr TSgDistributionPointParameters kAllDistributionPointParameters =
    (1u << dppName) | (1u << dppCRLIssuer) | (1u << dppReasonFlags);

// Revocation reasons as a set: bit n for the member of ordinal n.
enum TSgCRLReasonFlag : uint8_t {
    rfUnspecified,
    rfKeyCompromise,
    rfCACompromise,
    rfAffiliationChanged,
    rfSuperseded,
    rfCessationOfOperation,
    rfCertificateHold,
    rfObsolete1,
    rfRemoveFromCRL,
    rfPrivilegeWithdrawn,
    rfAACompromise
};
using TSgCRLReasonFlags = uint16_t;
// The shift yields an unsigned int, hence the cast back to 16 bits. The highest member,
// rfAACompromise, has ordinal 10 and gives 0x400, so nothing is cut off.
inline constexpr TSgCRLReasonFlags ReasonBit(TSgCRLReasonFlag f) { return static_cast<uint16_t>(1u << f); }
// Every reason but rfObsolete1: what a new point holds.
inline constexpr TSgCRLReasonFlags kDefaultReasonFlags = 0x077F;

// Both name lists are allocated with the point, whether or not the field is used. Included, not an
// empty list, is what marks a field as absent.
class TVrDistributionPoint : public TPersistent {
public:
    String ClassName() const override { return u"TVrDistributionPoint"; }
    void Assign(const TPersistent* Source) override;
    TVrGeneralNames* Name() const { return FName.get(); }
    TVrGeneralNames* CRLIssuer() const { return FCRLIssuer.get(); }
    // Which fields the writer writes; a point read from a certificate has all three.
    TSgDistributionPointParameters Included = kAllDistributionPointParameters;
    // The default 0x077F is bits 0 to 6 (0x7F) plus bits 8 to 10 (0x700); the gap is bit 7, 0x80.
    TSgCRLReasonFlags ReasonFlags = kDefaultReasonFlags;
    bool LoadFromTag(TVrASN1ConstrainedTag* Tag);
    // The DistributionPoint SEQUENCE.
    ByteArray Encode() const;

private:
    std::unique_ptr<TVrGeneralNames> FName = std::make_unique<TVrGeneralNames>();
    std::unique_ptr<TVrGeneralNames> FCRLIssuer = std::make_unique<TVrGeneralNames>();
};

// Points are held through unique_ptr, so a pointer to one stays good while the list grows, because
// only the owning pointers move. It dangles once that point is removed, the list is cleared or the
// count is cut below it.
class TVrCRLDistributionPointsExtension : public TVrFixedOIDExtension {
public:
    TVrCRLDistributionPointsExtension();
    String ClassName() const override { return u"TVrCRLDistributionPointsExtension"; }
    void Clear() override { FPoints.clear(); }
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;
    int32_t Count() const { return static_cast<int32_t>(FPoints.size()); }
    // Fewer frees points from the end; more appends new points with the defaults.
    void SetCount(int32_t Value);
    TVrDistributionPoint* DistributionPoints(int32_t Index) const;
    void Remove(int32_t Index);

private:
    std::vector<std::unique_ptr<TVrDistributionPoint>> FPoints;
};

// Access descriptions: method identifier and location.
struct TVrAccessDescription {
    ByteArray AccessMethod;
    // Each new description gets its own blank location, so the pointer starts non-null. Copying
    // the struct copies only this shared pointer: original and copy then refer to one location
    // object, and a change through either shows in both.
    std::shared_ptr<TVrGeneralName> AccessLocation = std::make_shared<TVrGeneralName>();
};
class TVrAuthorityInformationAccessExtension : public TVrFixedOIDExtension {
public:
    TVrAuthorityInformationAccessExtension();
    String ClassName() const override { return u"TVrAuthorityInformationAccessExtension"; }
    void Clear() override { FDescriptions.clear(); }
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;
    int32_t Count() const { return static_cast<int32_t>(FDescriptions.size()); }
    // Fewer drops descriptions from the end; more appends empty ones.
    void SetCount(int32_t Value);
    const TVrAccessDescription& AccessDescriptions(int32_t Index) const;
    // Descriptions lie directly in the vector, so unlike the distribution points a reference from
    // here is invalidated when the list grows or an earlier entry is removed. Fetch it again after
    // SetCount or Remove.
    TVrAccessDescription& AccessDescriptions(int32_t Index);
    void Remove(int32_t Index);

private:
    std::vector<TVrAccessDescription> FDescriptions;
};

// Subject directory attributes: attribute types with their values (each the complete DER of one value).
// Malformed content is ignored, never an error.
class TVrSubjectDirectoryAttributesExtension : public TVrRawKnownExtension {
public:
    TVrSubjectDirectoryAttributesExtension();
    String ClassName() const override { return u"TVrSubjectDirectoryAttributesExtension"; }
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;
    TVrPKCS7Attributes* Attributes() const { return FAttributes.get(); }

private:
    std::unique_ptr<TVrPKCS7Attributes> FAttributes = std::make_unique<TVrPKCS7Attributes>();
};

// Presence is kept apart from content: the extension objects live here, while FIncluded says which
// of them the certificate has. A pointer from an accessor therefore proves nothing about presence;
// ask IsIncluded. Filling an object through its accessor does not set its bit either, so call
// Include as well.
class TVrCertificateExtensions : public TObject {
public:
    TVrCertificateExtensions();
    ~TVrCertificateExtensions() override;
    // Declaring the copy operations deleted also suppresses the implicit moves, so the object
    // keeps its address. The reader and writer depend on that, as they hold a plain pointer to it.
    TVrCertificateExtensions(const TVrCertificateExtensions&) = delete;
    TVrCertificateExtensions& operator=(const TVrCertificateExtensions&) = delete;

    void ClearExtensions();

    TVrAuthorityKeyIdentifierExtension* AuthorityKeyIdentifier() const { return FAuthorityKeyIdentifier.get(); }
    TVrSubjectKeyIdentifierExtension* SubjectKeyIdentifier() const { return FSubjectKeyIdentifier.get(); }
    TVrKeyUsageExtension* KeyUsage() const { return FKeyUsage.get(); }
    TVrPrivateKeyUsagePeriodExtension* PrivateKeyUsagePeriod() const { return FPrivateKeyUsagePeriod.get(); }
    // The slots of FRaw have the base type, and static_cast does not check the real one. The slot
    // number here must match the class stored there; a mismatch is undefined behaviour, not a null
    // result.
    TVrCertificatePoliciesExtension* CertificatePolicies() const {
        return static_cast<TVrCertificatePoliciesExtension*>(FRaw[0].get());
    }
    TVrPolicyMappingsExtension* PolicyMappings() const {
        return static_cast<TVrPolicyMappingsExtension*>(FRaw[1].get());
    }
    TVrAlternativeNameExtension* SubjectAlternativeName() const { return FSubjectAlternativeName.get(); }
    TVrAlternativeNameExtension* IssuerAlternativeName() const { return FIssuerAlternativeName.get(); }
    TVrBasicConstraintsExtension* BasicConstraints() const { return FBasicConstraints.get(); }
    TVrNameConstraintsExtension* NameConstraints() const { return FNameConstraints.get(); }
    TVrPolicyConstraintsExtension* PolicyConstraints() const { return FPolicyConstraints.get(); }
    TVrExtendedKeyUsageExtension* ExtendedKeyUsage() const { return FExtendedKeyUsage.get(); }
    TVrCRLDistributionPointsExtension* CRLDistributionPoints() const { return FCRLDistributionPoints.get(); }
    TVrAuthorityInformationAccessExtension* AuthorityInformationAccess() const {
        return FAuthorityInformationAccess.get();
    }
    // From this slot on, the index is the enum ordinal minus 12: ceNetscapeCertType is 14 and sits
    // in slot 2, ceOCSPNoCheck is 24 and sits in slot 12. Policies and mappings, ordinals 4 and 5,
    // take slots 0 and 1.
    TVrNetscapeCertTypeExtension* NetscapeCertType() const {
        return static_cast<TVrNetscapeCertTypeExtension*>(FRaw[2].get());
    }
    // Slots 3 to 10 share one class, so a wrong index among them would still have the right type
    // and would silently return another text.
    TVrNetscapeString* NetscapeBaseURL() const { return static_cast<TVrNetscapeString*>(FRaw[3].get()); }
    TVrNetscapeString* NetscapeRevokeURL() const { return static_cast<TVrNetscapeString*>(FRaw[4].get()); }
    TVrNetscapeString* NetscapeCARevokeURL() const { return static_cast<TVrNetscapeString*>(FRaw[5].get()); }
    TVrNetscapeString* NetscapeRenewalURL() const { return static_cast<TVrNetscapeString*>(FRaw[6].get()); }
    TVrNetscapeString* NetscapeCAPolicy() const { return static_cast<TVrNetscapeString*>(FRaw[7].get()); }
    TVrNetscapeString* NetscapeServerName() const { return static_cast<TVrNetscapeString*>(FRaw[8].get()); }
    TVrNetscapeString* NetscapeComment() const { return static_cast<TVrNetscapeString*>(FRaw[9].get()); }
    TVrNetscapeString* CommonName() const { return static_cast<TVrNetscapeString*>(FRaw[10].get()); }
    TVrSubjectDirectoryAttributesExtension* SubjectDirectoryAttributes() const {
        return static_cast<TVrSubjectDirectoryAttributesExtension*>(FRaw[11].get());
    }
    // Slot 12 is the last of the 13.
    TVrOCSPNoCheckExtension* OCSPNoCheck() const { return static_cast<TVrOCSPNoCheckExtension*>(FRaw[12].get()); }

    // The object that holds member e.
    TVrCustomExtension* Extension(TSgCertificateExtension e) const;

    TSgCertificateExtensions Included() const { return FIncluded; }
    // Replaces the whole set and touches no object: SetIncluded(0) marks everything absent but
    // leaves the decoded contents where they are.
    void SetIncluded(TSgCertificateExtensions Value) { FIncluded = Value; }
    bool IsIncluded(TSgCertificateExtension e) const { return (FIncluded & ExtensionBit(e)) != 0; }
    // Only adds: with 0x1 already set, including ceKeyUsage gives 0x5. To drop one member, pass
    // Included() & ~ExtensionBit(e) to SetIncluded.
    void Include(TSgCertificateExtension e) { FIncluded |= ExtensionBit(e); }

    // Raw extensions have no bit in FIncluded; being in this list is what makes them present.
    int32_t OtherCount() const { return static_cast<int32_t>(FOther.size()); }
    void SetOtherCount(int32_t Value);
    // The list keeps ownership, so the pointer is good only until that entry is removed.
    TVrCustomExtension* OtherExtensions(int32_t Index) const;
    bool RemoveOther(int32_t Index);
    // Appends a new raw extension and answers it (for the reader).
    TVrCustomExtension* AddOther();

private:
    std::unique_ptr<TVrAuthorityKeyIdentifierExtension> FAuthorityKeyIdentifier;
    std::unique_ptr<TVrSubjectKeyIdentifierExtension> FSubjectKeyIdentifier;
    std::unique_ptr<TVrKeyUsageExtension> FKeyUsage;
    std::unique_ptr<TVrPrivateKeyUsagePeriodExtension> FPrivateKeyUsagePeriod;
    std::unique_ptr<TVrAlternativeNameExtension> FSubjectAlternativeName;
    std::unique_ptr<TVrAlternativeNameExtension> FIssuerAlternativeName;
    std::unique_ptr<TVrBasicConstraintsExtension> FBasicConstraints;
    std::unique_ptr<TVrNameConstraintsExtension> FNameConstraints;
    std::unique_ptr<TVrPolicyConstraintsExtension> FPolicyConstraints;
    std::unique_ptr<TVrExtendedKeyUsageExtension> FExtendedKeyUsage;
    std::unique_ptr<TVrCRLDistributionPointsExtension> FCRLDistributionPoints;
    std::unique_ptr<TVrAuthorityInformationAccessExtension> FAuthorityInformationAccess;
    // Policies, mappings, subject directory attributes (kept as a raw value), the Netscape and
    // common-name texts and the OCSP marker, in the order of the accessors above.
    std::unique_ptr<TVrCustomExtension> FRaw[13];
    // Nothing counts as present until a bit is set.
    TSgCertificateExtensions FIncluded = 0;
    std::vector<std::unique_ptr<TVrCustomExtension>> FOther;
};

// Borrows the container, which must outlive the reader. The strict mode is fixed at construction,
// as there is no setter for it.
class TVrExtensionReader : public TObject {
public:
    TVrExtensionReader(TVrCertificateExtensions* Exts, bool StrictMode) : FExtensions(Exts), FStrictMode(StrictMode) {}
    // Takes a single extension already split into identifier, critical flag and value bytes, so
    // the caller walks the surrounding list.
    void ParseExtension(const ByteArray& OID, bool Critical, const ByteArray& Content);

private:
    TVrCertificateExtensions* FExtensions;
    bool FStrictMode;
};

// Borrows the container as well and reads its current state, so finish filling it before writing.
class TVrExtensionWriter : public TObject {
public:
    // X.509 wraps a certificate's extension list in an explicit [3] tag, whose byte is 0xA3.
    // CertExtensions gives the first value of the flag named after it; SetUseA3Prefix can change
    // it before writing.
    TVrExtensionWriter(TVrCertificateExtensions* Exts, bool CertExtensions)
        : FExtensions(Exts), FUseA3Prefix(CertExtensions) {}
    ByteArray WriteExtensions();
    ByteArray WriteExtension(const ByteArray& OID, bool Critical, const ByteArray& Value) const;
    ByteArray WriteExtensionAuthorityKeyIdentifier();
    ByteArray WriteExtensionSubjectKeyIdentifier();
    ByteArray WriteExtensionBasicConstraints();
    ByteArray WriteExtensionKeyUsage();
    ByteArray WriteExtensionPrivateKeyUsagePeriod();
    ByteArray WriteExtensionSubjectAltName();
    ByteArray WriteExtensionIssuerAltName();
    ByteArray WriteExtensionPolicyConstraints();
    ByteArray WriteExtensionExtendedKeyUsage();
    ByteArray WriteExtensionNameConstraints();
    ByteArray WriteExtensionCertificatePolicies();
    ByteArray WriteExtensionPolicyMappings();
    ByteArray WriteExtensionCRLDistributionPoints();
    ByteArray WriteDistributionPoint(const TVrDistributionPoint* P) const;
    ByteArray WriteExtensionAuthorityInformationAccess();
    ByteArray WriteExtensionSubjectDirectoryAttributes();

    bool UseA3Prefix() const { return FUseA3Prefix; }
    void SetUseA3Prefix(bool Value) { FUseA3Prefix = Value; }
    bool SaveDefaultASN1Tags() const { return FSaveDefaultASN1Tags; }
    void SetSaveDefaultASN1Tags(bool Value) { FSaveDefaultASN1Tags = Value; }

private:
    ByteArray WriteRaw(TVrCustomExtension* E, bool Critical);
    TVrCertificateExtensions* FExtensions;
    bool FUseA3Prefix;
    // DER leaves out a field that equals its default, such as a critical flag of FALSE, so the
    // initial false matches DER.
    bool FSaveDefaultASN1Tags = false;
};

}  // namespace vr
