// The extensions about a certificate's key and its place in a chain: subject and authority key
// identifiers, key usage, extended key usage, basic constraints, policy constraints, private key usage
// period.
#pragma once

#include <memory>

#include "signing/foundation/asn1/asn1_time.h"
#include "signing/foundation/core/lists.h"
#include "signing/pki/extensions/extension_base.h"
#include "signing/pki/extensions/general_names.h"

namespace vr {

// Fixed identifier: GetOID answers it, SetOID ignores its argument.
class TVrFixedOIDExtension : public TVrCustomExtension {
public:
    // Derived constructors pass their identifier here once; with SetOID doing nothing, it stays
    // the same for the life of the object.
    explicit TVrFixedOIDExtension(ByteArray FixedOID) : FFixedOID(std::move(FixedOID)) {}
    ByteArray GetOID() const override { return FFixedOID; }
    void SetOID(const ByteArray& /*Value*/) override {}

protected:
    // The value parsed to exactly one top-level element of that identifier, or null after
    // RaiseInvalidExtensionError.
    std::unique_ptr<TVrASN1ConstrainedTag> ParseValue(const ByteArray& Value, uint8_t TagId, bool Constructed);

private:
    ByteArray FFixedOID;
};

// Holds the identifier as raw octets, without the OCTET STRING header that Encode adds and
// SetValue strips.
class TVrSubjectKeyIdentifierExtension : public TVrFixedOIDExtension {
public:
    TVrSubjectKeyIdentifierExtension();
    String ClassName() const override { return u"TVrSubjectKeyIdentifierExtension"; }
    void Clear() override { FKeyIdentifier.clear(); }
    void SetValue(const ByteArray& Value) override;
    const ByteArray& KeyIdentifier() const { return FKeyIdentifier; }
    // Changes only the decoded field. Call Encode to get bytes that reflect it.
    void SetKeyIdentifier(const ByteArray& Value) { FKeyIdentifier = Value; }
    ByteArray Encode() const;

private:
    ByteArray FKeyIdentifier;
};

// Points to the issuer's key by its key identifier, by the issuer's names and serial number, or by
// both.
class TVrAuthorityKeyIdentifierExtension : public TVrFixedOIDExtension {
public:
    TVrAuthorityKeyIdentifierExtension();
    String ClassName() const override { return u"TVrAuthorityKeyIdentifierExtension"; }
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    // Stored bytes take precedence: as long as FValue is not empty it is returned unchanged, and
    // the fields are encoded only when there is none.
    ByteArray GetValue() const override { return FValue.empty() ? Encode() : FValue; }
    const ByteArray& KeyIdentifier() const { return FKeyIdentifier; }
    void SetKeyIdentifier(const ByteArray& Value) { FKeyIdentifier = Value; }
    // The extension keeps ownership. The pointer is not null, but Clear replaces the list, so
    // fetch it again afterwards.
    TVrGeneralNames* AuthorityCertIssuer() const { return FAuthorityCertIssuer.get(); }
    const ByteArray& AuthorityCertSerial() const { return FAuthorityCertSerial; }
    void SetAuthorityCertSerial(const ByteArray& Value) { FAuthorityCertSerial = Value; }
    ByteArray Encode() const;

private:
    ByteArray FKeyIdentifier;
    // Created along with the object so that SetValue can load into it and Encode can ask for its
    // count without a null check.
    std::unique_ptr<TVrGeneralNames> FAuthorityCertIssuer = std::make_unique<TVrGeneralNames>();
    ByteArray FAuthorityCertSerial;
};

// The order follows the bit numbers of the X.509 KeyUsage BIT STRING. KeyUsageBit shifts by these
// ordinals and Usages() builds its result in the same order, so entries must not be rearranged.
enum TSgKeyUsageType : uint8_t {
    kuDigitalSignature,
    kuNonRepudiation,
    kuKeyEncipherment,
    kuDataEncipherment,
    kuKeyAgreement,
    kuKeyCertSign,
    kuCRLSign,
    kuEncipherOnly,
    kuDecipherOnly
};
// A set of key usages, bit n for the usage of ordinal n.
using TSgKeyUsage = uint16_t;
// kuKeyCertSign has ordinal 5 and gives 0x20. kuDecipherOnly has ordinal 8 and gives 0x100, which
// is why the set needs 16 bits.
inline constexpr TSgKeyUsage KeyUsageBit(TSgKeyUsageType t) { return static_cast<TSgKeyUsage>(1u << t); }

// The flags are independent of each other; no combination is checked when they are read or
// written.
class TVrKeyUsageExtension : public TVrFixedOIDExtension {
public:
    TVrKeyUsageExtension();
    String ClassName() const override { return u"TVrKeyUsageExtension"; }
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;
    // The nine flags as a set.
    TSgKeyUsage Usages() const;

    bool DigitalSignature = false, NonRepudiation = false, KeyEncipherment = false, DataEncipherment = false,
         KeyAgreement = false, KeyCertSign = false, CRLSign = false, EncipherOnly = false, DecipherOnly = false;
};

// Purposes with a known identifier are kept as flags and the rest as raw identifiers in
// FCustomUsages. Encode and TotalUsageCount combine both.
class TVrExtendedKeyUsageExtension : public TVrFixedOIDExtension {
public:
    TVrExtendedKeyUsageExtension();
    String ClassName() const override { return u"TVrExtendedKeyUsageExtension"; }
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;

    // Expects identifier content octets without tag and length, since Encode adds these. The
    // identifier is not compared with the known purposes; for those, set the flag instead.
    int32_t AddCustomUsage(const ByteArray& UsageOID) { return FCustomUsages.Add(UsageOID); }
    void RemoveCustomUsage(int32_t Index);
    void ClearCustomUsages() { FCustomUsages.Clear(); }
    ByteArray CustomUsages(int32_t Index) const;
    void SetCustomUsages(int32_t Index, const ByteArray& Value);
    int32_t CustomUsageCount() const { return FCustomUsages.Count(); }
    int32_t TotalUsageCount() const;

    bool ServerAuthentication = false, ClientAuthentication = false, CodeSigning = false, EmailProtection = false,
         TimeStamping = false, OCSPSigning = false, SmartCardLogon = false, KeyPurposeClientAuth = false,
         KeyPurposeKDC = false;

private:
    // Index runs from 0 to 8 in the order of the bool members above and is not checked.
    bool* Flag(int32_t Index);
    const bool* Flag(int32_t Index) const;
    TVrByteArrayList FCustomUsages;
};

// Tells whether the certificate belongs to a CA and how many intermediate CA certificates may
// follow below it.
class TVrBasicConstraintsExtension : public TVrFixedOIDExtension {
public:
    TVrBasicConstraintsExtension();
    String ClassName() const override { return u"TVrBasicConstraintsExtension"; }
    void Clear() override {
        CA = false;
        PathLenConstraint = 0;
    }
    void SetValue(const ByteArray& Value) override;
    // With SaveDefaultASN1Tags the CA boolean is written even when false; otherwise a non-CA
    // certificate yields an empty sequence.
    ByteArray Encode(bool SaveDefaultASN1Tags) const;

    bool CA = false;
    // A negative value means no limit; SetValue stores -1 when the member is absent. 0 is a real
    // limit.
    int32_t PathLenConstraint = 0;
};

// Each field counts the further certificates in the path after which its restriction takes effect,
// so 0 means at once.
class TVrPolicyConstraintsExtension : public TVrFixedOIDExtension {
public:
    TVrPolicyConstraintsExtension();
    String ClassName() const override { return u"TVrPolicyConstraintsExtension"; }
    void Clear() override { RequireExplicitPolicy = InhibitPolicyMapping = 0; }
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;

    int32_t RequireExplicitPolicy = 0;
    int32_t InhibitPolicyMapping = 0;
};

// Limits when the private key may be used for signing, which can be a shorter span than the
// certificate's own validity.
class TVrPrivateKeyUsagePeriodExtension : public TVrFixedOIDExtension {
public:
    TVrPrivateKeyUsagePeriodExtension();
    String ClassName() const override { return u"TVrPrivateKeyUsagePeriodExtension"; }
    void Clear() override { NotBefore = NotAfter = 0.0; }
    void SetValue(const ByteArray& Value) override;
    ByteArray Encode() const;

    TDateTime NotBefore = 0.0;
    TDateTime NotAfter = 0.0;
};

// Key purposes this system recognises beyond the six of the PKIX arc: smart-card logon and the two
// Kerberos (PKINIT) purposes.
const ByteArray& OIDSmartCardLogon();
// Returned by reference to a function-local static, so the identifier is built on first use and
// can be used during the start-up of other units. PurposeOID keeps its address.
const ByteArray& OIDKeyPurposeClientAuth();
const ByteArray& OIDKeyPurposeKDC();

}  // namespace vr
