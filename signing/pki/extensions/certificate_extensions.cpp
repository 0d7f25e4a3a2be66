/*
 * Keeps a certificate's extensions as one set, fills it from parsed extensions and writes it back
 * as DER. The set owns one object for each extension it knows, found through Extension(), plus a
 * list of others that are held as identifier and raw value. The reader picks the object by
 * identifier, marks it as included and hands it the content; the writer later asks those include
 * marks what to put out. Most typed members are encoded anew from their fields, while the Netscape
 * members, the common name and the unlisted extensions go out with their stored value. The
 * distribution point, information access and directory attribute classes have their code in
 * access_extensions.cpp.
 */
#include "signing/pki/extensions/certificate_extensions.h"

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// Gives the content bytes of an identifier, without tag and length, which is the form
// CompareContent is given for the other identifiers too. The members of this family differ in the
// last byte only.
ByteArray Netscape(uint8_t last) { return ByteArray{0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, last}; }

// This and the next identifier are accepted as aliases on reading. The writer puts out the current
// identifiers instead.
const ByteArray kOldAuthorityKeyIdentifier{0x55, 0x1D, 0x01};  // 2.5.29.1
const ByteArray kOldBasicConstraints{0x55, 0x1D, 0x0A};        // 2.5.29.10

// Identifiers of the raw members, in the order of FRaw, with their set members.
struct RawMember {
    ByteArray OID;
    TSgCertificateExtension Member;
};
// Built once, on the first call. A row's position is also its index in FRaw: the constructor fills
// FRaw[i] from row i without growing it, and Extension() looks up by the same index, so a new row
// needs a slot there as well.
const std::vector<RawMember>& RawMembers() {
    static const std::vector<RawMember> v{
        {OID_CE_CERTIFICATE_POLICIES, ceCertificatePolicies},
        {OID_CE_POLICY_MAPPINGS, cePolicyMappings},
        {Netscape(0x01), ceNetscapeCertType},
        {Netscape(0x02), ceNetscapeBaseURL},
        {Netscape(0x03), ceNetscapeRevokeURL},
        {Netscape(0x04), ceNetscapeCARevokeURL},
        {Netscape(0x07), ceNetscapeRenewalURL},
        {Netscape(0x08), ceNetscapeCAPolicyURL},
        {Netscape(0x0C), ceNetscapeServerName},
        {Netscape(0x0D), ceNetscapeComment},
        {OID_AT_COMMON_NAME, ceCommonName},
        {OID_CE_SUBJECT_DIRECTORY_ATTRIBUTES, ceSubjectDirectoryAttributes},
        {OID_PKIX_OCSP_NOCHECK, ceOCSPNoCheck},
    };
    return v;
}

}  // namespace

// ----- alternative names ------------------------------------------------------------------------

TVrAlternativeNameExtension::TVrAlternativeNameExtension(bool IssuerAltName) : FIssuerAltName(IssuerAltName) {}

// An identifier stored by SetOID wins; until then the kind given to the constructor decides.
ByteArray TVrAlternativeNameExtension::GetOID() const {
    if (!FOID.empty()) {
        return FOID;
    }
    return FIssuerAltName ? OID_CE_ISSUER_ALT_NAME : OID_CE_SUBJECT_ALT_NAME;
}

// Accepts only the two alternative name identifiers and ignores any other value without an error,
// so GetOID can never return a foreign one.
void TVrAlternativeNameExtension::SetOID(const ByteArray& Value) {
    if (CompareContent(Value, OID_CE_ISSUER_ALT_NAME) || CompareContent(Value, OID_CE_SUBJECT_ALT_NAME)) {
        FOID = Value;
    }
}

void TVrAlternativeNameExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = der::ParseAll(Value, false);
    // The value must be exactly one constructed SEQUENCE. Trailing elements make the count differ
    // from 1 and are refused as well.
    if (!root || root->Count() != 1 || !root->GetField(0)->CheckType(0x30, true)) {
        RaiseInvalidExtensionError();
        // Keeps the code from touching a missing root if the call above returns instead of
        // throwing.
        return;
    }
    if (!FContent->LoadFromTag(static_cast<TVrASN1ConstrainedTag*>(root->GetField(0)), false)) {
        RaiseInvalidExtensionError();
    }
}

// Builds the value from FContent, so changes to the names are written even though the raw value
// was set earlier.
ByteArray TVrAlternativeNameExtension::Encode() const {
    auto t = TVrASN1ConstrainedTag::CreateInstance();
    FContent->SaveToTag(t.get());
    return SaveTagToBytes(*t);
}

// ----- the set ----------------------------------------------------------------------------------

TVrCertificateExtensions::TVrCertificateExtensions()
    : FAuthorityKeyIdentifier(std::make_unique<TVrAuthorityKeyIdentifierExtension>()),
      FSubjectKeyIdentifier(std::make_unique<TVrSubjectKeyIdentifierExtension>()),
      FKeyUsage(std::make_unique<TVrKeyUsageExtension>()),
      FPrivateKeyUsagePeriod(std::make_unique<TVrPrivateKeyUsagePeriodExtension>()),
      FSubjectAlternativeName(std::make_unique<TVrAlternativeNameExtension>(false)),
      FIssuerAlternativeName(std::make_unique<TVrAlternativeNameExtension>(true)),
      FBasicConstraints(std::make_unique<TVrBasicConstraintsExtension>()),
      FNameConstraints(std::make_unique<TVrNameConstraintsExtension>()),
      FPolicyConstraints(std::make_unique<TVrPolicyConstraintsExtension>()),
      FExtendedKeyUsage(std::make_unique<TVrExtendedKeyUsageExtension>()),
      FCRLDistributionPoints(std::make_unique<TVrCRLDistributionPointsExtension>()),
      FAuthorityInformationAccess(std::make_unique<TVrAuthorityInformationAccessExtension>()) {
    // Indexed by the distance from ceNetscapeBaseURL, so the names must follow the order of the
    // enumeration up to ceCommonName: that first member takes entry 0. A value inserted between
    // the two needs an entry here too.
    static const char16_t* kTextClasses[] = {
        u"TVrNetscapeBaseURL",  u"TVrNetscapeRevokeURL",  u"TVrNetscapeCARevokeURL", u"TVrNetscapeRenewalURL",
        u"TVrNetscapeCAPolicy", u"TVrNetscapeServerName", u"TVrNetscapeComment",     u"TVrCommonName"};
    const auto& raw = RawMembers();
    for (size_t i = 0; i < raw.size(); ++i) {
        const TSgCertificateExtension m = raw[i].Member;
        // The class is chosen by member and not by position, so rows can be reordered without
        // touching this chain.
        if (m == ceCertificatePolicies) {
            FRaw[i] = std::make_unique<TVrCertificatePoliciesExtension>();
        } else if (m == cePolicyMappings) {
            FRaw[i] = std::make_unique<TVrPolicyMappingsExtension>();
        } else if (m == ceNetscapeCertType) {
            FRaw[i] = std::make_unique<TVrNetscapeCertTypeExtension>();
        } else if (m >= ceNetscapeBaseURL && m <= ceCommonName) {
            FRaw[i] =
                std::make_unique<TVrNetscapeString>(raw[i].OID, kTextClasses[m - ceNetscapeBaseURL], m == ceCommonName);
        } else if (m == ceOCSPNoCheck) {
            FRaw[i] = std::make_unique<TVrOCSPNoCheckExtension>();
        } else if (m == ceSubjectDirectoryAttributes) {
            FRaw[i] = std::make_unique<TVrSubjectDirectoryAttributesExtension>();
        } else {
            // Fallback for a row that has no class of its own above.
            FRaw[i] = std::make_unique<TVrRawKnownExtension>(raw[i].OID);
        }
    }
}

TVrCertificateExtensions::~TVrCertificateExtensions() = default;

// Maps a member to its object: the switch covers those with a field of their own, the table search
// the rest. Returns null for a value that belongs to neither, so callers that walk a range must
// test for it. The set keeps ownership.
TVrCustomExtension* TVrCertificateExtensions::Extension(TSgCertificateExtension e) const {
    switch (e) {
    case ceAuthorityKeyIdentifier: return FAuthorityKeyIdentifier.get();
    case ceSubjectKeyIdentifier: return FSubjectKeyIdentifier.get();
    case ceKeyUsage: return FKeyUsage.get();
    case cePrivateKeyUsagePeriod: return FPrivateKeyUsagePeriod.get();
    case ceSubjectAlternativeName: return FSubjectAlternativeName.get();
    case ceIssuerAlternativeName: return FIssuerAlternativeName.get();
    case ceBasicConstraints: return FBasicConstraints.get();
    case ceNameConstraints: return FNameConstraints.get();
    case cePolicyConstraints: return FPolicyConstraints.get();
    case ceExtendedKeyUsage: return FExtendedKeyUsage.get();
    case ceCRLDistributionPoints: return FCRLDistributionPoints.get();
    case ceAuthorityInformationAccess: return FAuthorityInformationAccess.get();
    default: break;
    }
    const auto& raw = RawMembers();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i].Member == e) {
            return FRaw[i].get();
        }
    }
    return nullptr;
}

void TVrCertificateExtensions::ClearExtensions() {
    // Walks the enumeration by number, so a member must lie between these two ends to be cleared
    // here and to be found by ParseExtension. Values without an object give null and are skipped.
    for (int e = ceAuthorityKeyIdentifier; e <= ceOCSPNoCheck; ++e) {
        if (TVrCustomExtension* x = Extension(static_cast<TSgCertificateExtension>(e))) {
            // The known objects are emptied but not destroyed, so pointers to them stay valid.
            // Those in FOther are destroyed below.
            x->Clear();
            x->SetCritical(false);
        }
    }
    FOther.clear();
    FIncluded = 0;
}

// Clamps a negative count to zero, then trims or fills at the end. New entries are blank until
// their identifier and value are set.
void TVrCertificateExtensions::SetOtherCount(int32_t Value) {
    if (Value < 0) {
        Value = 0;
    }
    while (OtherCount() > Value) {
        FOther.pop_back();
    }
    while (OtherCount() < Value) {
        FOther.push_back(std::make_unique<TVrCustomExtension>());
    }
}

// Throws on a bad index, whereas RemoveOther reports it by returning false.
TVrCustomExtension* TVrCertificateExtensions::OtherExtensions(int32_t Index) const {
    if (Index < 0 || Index >= OtherCount()) {
        throw EListError(Format(kListIndexError, {Index}));
    }
    return FOther[static_cast<size_t>(Index)].get();
}

bool TVrCertificateExtensions::RemoveOther(int32_t Index) {
    if (Index < 0 || Index >= OtherCount()) {
        return false;
    }
    // Destroys the entry and moves the later ones down by one index.
    FOther.erase(FOther.begin() + Index);
    return true;
}

// The returned pointer stays owned by the set. It survives further additions, because the vector
// moves only the owning pointers and not the objects.
TVrCustomExtension* TVrCertificateExtensions::AddOther() {
    FOther.push_back(std::make_unique<TVrCustomExtension>());
    return FOther.back().get();
}

// ----- reader -----------------------------------------------------------------------------------

void TVrExtensionReader::ParseExtension(const ByteArray& OID, bool Critical, const ByteArray& Content) {
    // Finds the object for the identifier, marks it as included, then sets the critical flag, the
    // value and the identifier. A known identifier that occurs twice loads into the same object
    // again, while an unknown one adds a new entry each time.
    TVrCustomExtension* target = nullptr;
    TSgCertificateExtension member = ceAuthorityKeyIdentifier;
    bool known = false;
    // These two extensions are tested first because each has an older alias that the search below,
    // which compares with GetOID, is not relied on to find.
    if (CompareContent(OID, OID_CE_AUTHORITY_KEY_IDENTIFIER) || CompareContent(OID, kOldAuthorityKeyIdentifier)) {
        member = ceAuthorityKeyIdentifier;
        known = true;
    } else if (CompareContent(OID, OID_CE_BASIC_CONSTRAINTS) || CompareContent(OID, kOldBasicConstraints)) {
        member = ceBasicConstraints;
        known = true;
    } else {
        // Ends at the first match through the test of known. Values without an object are skipped.
        for (int e = ceAuthorityKeyIdentifier; e <= ceOCSPNoCheck && !known; ++e) {
            TVrCustomExtension* x = FExtensions->Extension(static_cast<TSgCertificateExtension>(e));
            if (x != nullptr && CompareContent(OID, x->GetOID())) {
                member = static_cast<TSgCertificateExtension>(e);
                known = true;
            }
        }
        // The search compares with the current GetOID, which SetOID can change on the alternative
        // name objects. This makes sure that the issuer identifier still reaches its own member if
        // no object answers to it at the moment.
        if (!known && CompareContent(OID, OID_CE_ISSUER_ALT_NAME)) {
            member = ceIssuerAlternativeName;
            known = true;
        }
    }
    if (known) {
        target = FExtensions->Extension(member);
        // Marked before the value is loaded, so an extension whose content fails to load still
        // counts as included.
        FExtensions->Include(member);
        const bool mustNotBeCritical = member == ceAuthorityKeyIdentifier || member == ceSubjectKeyIdentifier ||
                                       member == cePolicyMappings || member == ceAuthorityInformationAccess;
        // In strict mode a critical mark on one of these members ends the read before its flag or
        // value is touched. Otherwise the mark is accepted and stored.
        if (mustNotBeCritical && Critical && FStrictMode) {
            throw EVrCertificateError(String(kNonCriticalMarkedCritical));
        }
    } else {
        // An unknown extension is not refused, even when critical: it is kept in the list and
        // WriteExtensions writes it back.
        target = FExtensions->AddOther();
    }
    // Set ahead of the value, so the flag is right even if loading the content fails.
    target->SetCritical(Critical);
    try {
        target->SetValue(Content);
    } catch (...) {
        // Bad content is fatal only for a critical extension in strict mode. In the other cases
        // the error is dropped, unless RethrowIfNotRecoverable passes it on, and reading
        // continues.
        if (Critical && FStrictMode) {
            throw;
        }
        RethrowIfNotRecoverable();
    }
    // Comes after the load and is also reached when an error was dropped, so an entry added by
    // AddOther still gets its identifier.
    target->SetOID(OID);
}

// ----- writer -----------------------------------------------------------------------------------

ByteArray TVrExtensionWriter::WriteExtension(const ByteArray& OID, bool Critical, const ByteArray& Value) const {
    std::vector<ByteArray> items{WriteOID(OID)};
    // False is the default of this field, and DER leaves defaults out. A non-critical extension is
    // thus written as identifier and value only, unless FSaveDefaultASN1Tags asks for an explicit
    // false.
    if (Critical || FSaveDefaultASN1Tags) {
        items.push_back(WriteBoolean(Critical));
    }
    items.push_back(WriteOctetString(Value));
    return WriteArraySequence(items);
}

// This and the similar writers below pair a fixed identifier with a value encoded from the
// member's fields. An extension read under an older alias is therefore written under its current
// identifier.
ByteArray TVrExtensionWriter::WriteExtensionAuthorityKeyIdentifier() {
    auto* e = FExtensions->AuthorityKeyIdentifier();
    return WriteExtension(OID_CE_AUTHORITY_KEY_IDENTIFIER, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionSubjectKeyIdentifier() {
    auto* e = FExtensions->SubjectKeyIdentifier();
    return WriteExtension(OID_CE_SUBJECT_KEY_IDENTIFIER, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionBasicConstraints() {
    auto* e = FExtensions->BasicConstraints();
    // The flag is passed on because the content of this extension has a default field of its own,
    // to be treated like the critical flag.
    return WriteExtension(OID_CE_BASIC_CONSTRAINTS, e->Critical(), e->Encode(FSaveDefaultASN1Tags));
}
ByteArray TVrExtensionWriter::WriteExtensionKeyUsage() {
    auto* e = FExtensions->KeyUsage();
    return WriteExtension(OID_CE_KEY_USAGE, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionPrivateKeyUsagePeriod() {
    auto* e = FExtensions->PrivateKeyUsagePeriod();
    return WriteExtension(OID_CE_PRIVATE_KEY_USAGE_PERIOD, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionSubjectAltName() {
    auto* e = FExtensions->SubjectAlternativeName();
    // The identifier comes from the constant and not from GetOID, so what SetOID stored in the
    // member has no influence here.
    return WriteExtension(OID_CE_SUBJECT_ALT_NAME, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionIssuerAltName() {
    auto* e = FExtensions->IssuerAlternativeName();
    return WriteExtension(OID_CE_ISSUER_ALT_NAME, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionPolicyConstraints() {
    auto* e = FExtensions->PolicyConstraints();
    return WriteExtension(OID_CE_POLICY_CONSTRAINTS, e->Critical(), e->Encode());
}
ByteArray TVrExtensionWriter::WriteExtensionExtendedKeyUsage() {
    auto* e = FExtensions->ExtendedKeyUsage();
    return WriteExtension(OID_CE_EXT_KEY_USAGE, e->Critical(), e->Encode());
}

ByteArray TVrExtensionWriter::WriteExtensionNameConstraints() {
    auto* e = FExtensions->NameConstraints();
    return WriteExtension(OID_CE_NAME_CONSTRAINTS, e->Critical(), e->Encode());
}

ByteArray TVrExtensionWriter::WriteExtensionCertificatePolicies() {
    auto* e = FExtensions->CertificatePolicies();
    return WriteExtension(OID_CE_CERTIFICATE_POLICIES, e->Critical(), e->Encode());
}

ByteArray TVrExtensionWriter::WriteExtensionPolicyMappings() {
    auto* e = FExtensions->PolicyMappings();
    return WriteExtension(OID_CE_POLICY_MAPPINGS, e->Critical(), e->Encode());
}

// Writes the stored value as it is, without encoding any fields. The caller decides on the
// critical flag; the one in the object is not consulted.
ByteArray TVrExtensionWriter::WriteRaw(TVrCustomExtension* E, bool Critical) {
    return WriteExtension(E->GetOID(), Critical, E->GetValue());
}

// Puts the extensions out in a fixed order, whatever order they were read in. Known members go by
// their include mark, so filling in a member's fields is not enough to get it written.
ByteArray TVrExtensionWriter::WriteExtensions() {
    std::vector<ByteArray> items;
    auto inc = [this](TSgCertificateExtension e) {
        return FExtensions->IsIncluded(e);
    };
    if (inc(ceAuthorityKeyIdentifier)) items.push_back(WriteExtensionAuthorityKeyIdentifier());
    if (inc(ceSubjectKeyIdentifier)) items.push_back(WriteExtensionSubjectKeyIdentifier());
    if (inc(ceBasicConstraints)) items.push_back(WriteExtensionBasicConstraints());
    if (inc(ceKeyUsage)) items.push_back(WriteExtensionKeyUsage());
    if (inc(cePrivateKeyUsagePeriod)) items.push_back(WriteExtensionPrivateKeyUsagePeriod());
    if (inc(ceCertificatePolicies)) items.push_back(WriteExtensionCertificatePolicies());
    if (inc(cePolicyMappings)) items.push_back(WriteExtensionPolicyMappings());
    if (inc(ceSubjectAlternativeName)) items.push_back(WriteExtensionSubjectAltName());
    if (inc(ceIssuerAlternativeName)) items.push_back(WriteExtensionIssuerAltName());
    if (inc(ceNameConstraints)) items.push_back(WriteExtensionNameConstraints());
    if (inc(cePolicyConstraints)) items.push_back(WriteExtensionPolicyConstraints());
    if (inc(ceExtendedKeyUsage)) items.push_back(WriteExtensionExtendedKeyUsage());
    if (inc(ceCRLDistributionPoints)) items.push_back(WriteExtensionCRLDistributionPoints());
    if (inc(ceAuthorityInformationAccess)) items.push_back(WriteExtensionAuthorityInformationAccess());
    // These members are written from their stored value and always as non-critical.
    const TSgCertificateExtension netscape[] = {ceNetscapeCertType,    ceNetscapeBaseURL,    ceNetscapeRevokeURL,
                                                ceNetscapeCARevokeURL, ceNetscapeRenewalURL, ceNetscapeCAPolicyURL,
                                                ceNetscapeServerName,  ceNetscapeComment,    ceCommonName};
    for (TSgCertificateExtension e : netscape) {
        if (inc(e)) items.push_back(WriteRaw(FExtensions->Extension(e), false));
    }
    // Needs an entry as well as the mark, so that no empty attribute list is written.
    if (inc(ceSubjectDirectoryAttributes) && FExtensions->SubjectDirectoryAttributes()->Attributes()->Count() > 0) {
        items.push_back(WriteExtensionSubjectDirectoryAttributes());
    }
    // The other extensions have no include mark: being in the list is enough. They come last, in
    // list order, with their own identifier and critical flag.
    for (int32_t i = 0; i < FExtensions->OtherCount(); ++i) {
        TVrCustomExtension* o = FExtensions->OtherExtensions(i);
        items.push_back(WriteExtension(o->GetOID(), o->Critical(), o->GetValue()));
    }
    ByteArray seq = WriteArraySequence(items);
    if (FUseA3Prefix) {
        // Wraps the SEQUENCE in the explicit tag 3 that X.509 uses for extensions in a certificate
        // body. The length covers the whole SEQUENCE with its header: one of 100 bytes in all is
        // preceded by A3 64.
        return SgConcatArrays(0xA3, WriteSize(seq.size()), seq);
    }
    return seq;
}

}  // namespace vr
