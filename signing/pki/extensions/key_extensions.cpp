/*
 * Converts seven key-related certificate extensions between DER bytes and plain fields. Each
 * SetValue hands the raw bytes to the base class, lets ParseValue check the outer element, and
 * then copies the parts into fields; each Encode works in the other direction from the fields
 * alone. Optional members are located by position: an index advances only when the expected tag
 * was present, so a missing member does not shift the search for the next one. Extended key usage
 * also depends on two tables, one of identifiers and one of flags, that must stay in the same
 * order.
 */
#include "signing/pki/extensions/key_extensions.h"

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

// Identifier content octets without tag and length, the form that CompareContent and WriteOID are
// given here. Arcs above 127 take several base-128 bytes: 311 is 2 * 128 + 55, hence 0x82 0x37.
const ByteArray& OIDSmartCardLogon() {
    static const ByteArray v{0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x14, 0x02, 0x02};  // 1.3.6.1.4.1.311.20.2.2
    return v;
}
const ByteArray& OIDKeyPurposeClientAuth() {
    static const ByteArray v{0x2B, 0x06, 0x01, 0x05, 0x02, 0x03, 0x04};  // 1.3.6.1.5.2.3.4
    return v;
}
const ByteArray& OIDKeyPurposeKDC() {
    static const ByteArray v{0x2B, 0x06, 0x01, 0x05, 0x02, 0x03, 0x05};  // 1.3.6.1.5.2.3.5
    return v;
}

// Checks only the outer shape: one top-level element with the given identifier octet and form. The
// callers' casts to a constrained tag depend on this check, so a caller that passes 0x30 must also
// pass true for Constructed.
std::unique_ptr<TVrASN1ConstrainedTag> TVrFixedOIDExtension::ParseValue(const ByteArray& Value, uint8_t TagId,
                                                                        bool Constructed) {
    auto root = der::ParseAll(Value, false);
    if (!root || root->Count() != 1 || !root->GetField(0)->CheckType(TagId, Constructed)) {
        // The code allows for this call returning instead of throwing, so callers must test the
        // result for null before they touch any field.
        RaiseInvalidExtensionError();
        return nullptr;
    }
    return root;
}

// ----- subject key identifier -------------------------------------------------------------------

TVrSubjectKeyIdentifierExtension::TVrSubjectKeyIdentifierExtension()
    : TVrFixedOIDExtension(OID_CE_SUBJECT_KEY_IDENTIFIER) {}

// The value is a bare OCTET STRING whose content is the identifier. A value that ParseValue
// rejects never reaches FKeyIdentifier.
void TVrSubjectKeyIdentifierExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    if (auto root = ParseValue(Value, 0x04, false)) {
        FKeyIdentifier = der::Content(root->GetField(0));
    }
}

ByteArray TVrSubjectKeyIdentifierExtension::Encode() const { return WriteOctetString(FKeyIdentifier); }

// ----- authority key identifier -----------------------------------------------------------------

TVrAuthorityKeyIdentifierExtension::TVrAuthorityKeyIdentifierExtension()
    : TVrFixedOIDExtension(OID_CE_AUTHORITY_KEY_IDENTIFIER) {}

// The issuer list is replaced by a new empty one instead of being reset to null, because SetValue
// and Encode dereference it without a check. Pointers obtained earlier from AuthorityCertIssuer()
// dangle after this.
void TVrAuthorityKeyIdentifierExtension::Clear() {
    FKeyIdentifier.clear();
    FAuthorityCertSerial.clear();
    FAuthorityCertIssuer = std::make_unique<TVrGeneralNames>();
}

// All three members are optional and context-tagged: [0] key identifier, [1] issuer names, [2]
// serial number. With all present, i goes 0, 1, 2; with only a serial number it stays 0 and the
// 0x82 test looks at the first child.
void TVrAuthorityKeyIdentifierExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    int32_t i = 0;
    if (auto* p = der::Simple(seq, 0, 0x80)) {
        FKeyIdentifier = p->GetContent();
        i = 1;
    } else if (auto* c = der::Constrained(seq, 0, 0xA0)) {
        // Also accepts the key identifier as an OCTET STRING wrapped in a constructed [0], besides
        // the primitive form above. The child counts as consumed even if the wrapper holds
        // something else.
        if (auto* o = der::Simple(c, 0, 0x04)) {
            FKeyIdentifier = o->GetContent();
        }
        i = 1;
    }
    if (auto* c = der::Constrained(seq, i, 0xA1)) {
        // The result is not examined: names read before a bad child stay in the list, and the
        // serial number after it is still looked for.
        FAuthorityCertIssuer->LoadFromTag(c, true);
        ++i;
    }
    if (auto* s = der::Simple(seq, i, 0x82)) {
        FAuthorityCertSerial = s->GetContent();
    }
}

// Members go out in tag order 0x80, 0xA1, 0x82, the order in which SetValue looks for them. An
// empty issuer list or serial number is left out entirely.
ByteArray TVrAuthorityKeyIdentifierExtension::Encode() const {
    std::vector<ByteArray> items{WritePrimitive(0x80, FKeyIdentifier)};
    if (FAuthorityCertIssuer->Count() > 0) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        FAuthorityCertIssuer->SaveToTag(t.get());
        ByteArray names = SaveTagToBytes(*t);
        // The names were serialized as a standalone element. Overwriting its identifier octet
        // turns it into the constructed [1]; length and content are unaffected because both
        // identifiers take one byte.
        names[0] = 0xA1;
        items.push_back(names);
    }
    if (!FAuthorityCertSerial.empty()) {
        items.push_back(WritePrimitive(0x82, FAuthorityCertSerial));
    }
    return WriteArraySequence(items);
}

// ----- key usage --------------------------------------------------------------------------------

TVrKeyUsageExtension::TVrKeyUsageExtension() : TVrFixedOIDExtension(OID_CE_KEY_USAGE) {}

void TVrKeyUsageExtension::Clear() {
    DigitalSignature = NonRepudiation = KeyEncipherment = DataEncipherment = KeyAgreement = KeyCertSign = CRLSign =
        EncipherOnly = DecipherOnly = false;
}

// BIT STRING bit 0 is the most significant bit of the first data byte, so flag b is tested with
// 0x80 >> b. For content 05 A0, the data byte 1010 0000 sets DigitalSignature and KeyEncipherment.
void TVrKeyUsageExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x03, false);
    if (!root) {
        return;
    }
    // The tree keeps the unused-bits octet of a BIT STRING as the first content byte.
    const ByteArray c = der::Content(root->GetField(0));
    if (c.size() >= 2) {
        bool* flags[8] = {&DigitalSignature, &NonRepudiation, &KeyEncipherment, &DataEncipherment,
                          &KeyAgreement,     &KeyCertSign,    &CRLSign,         &EncipherOnly};
        for (int b = 0; b < 8; ++b) {
            *flags[b] = (c[1] & (0x80 >> b)) != 0;
        }
    }
    // The ninth usage no longer fits into the first data byte and lands in the top bit of the
    // second, which encoders may omit when it is not set.
    if (c.size() >= 3) {
        DecipherOnly = (c[2] & 0x80) != 0;
    }
}

// Writes a fixed five-byte form: tag, length 3, zero unused bits, then two data bytes.
// DigitalSignature with KeyEncipherment gives 03 03 00 A0 00; DecipherOnly alone gives 03 03 00 00
// 80.
ByteArray TVrKeyUsageExtension::Encode() const {
    const bool flags[8] = {DigitalSignature, NonRepudiation, KeyEncipherment, DataEncipherment,
                           KeyAgreement,     KeyCertSign,    CRLSign,         EncipherOnly};
    uint8_t c1 = 0;
    for (int b = 0; b < 8; ++b) {
        if (flags[b]) {
            c1 = static_cast<uint8_t>(c1 | (0x80 >> b));
        }
    }
    return ByteArray{0x03, 0x03, 0x00, c1, static_cast<uint8_t>(DecipherOnly ? 0x80 : 0x00)};
}

// Numbers the bits from the least significant end, the reverse of the encoded BIT STRING.
// DigitalSignature with KeyEncipherment is 0xA0 on the wire but 1 + 4 = 5 here, so the two forms
// must not be mixed.
TSgKeyUsage TVrKeyUsageExtension::Usages() const {
    const bool flags[9] = {DigitalSignature, NonRepudiation, KeyEncipherment, DataEncipherment, KeyAgreement,
                           KeyCertSign,      CRLSign,        EncipherOnly,    DecipherOnly};
    TSgKeyUsage r = 0;
    for (int b = 0; b < 9; ++b) {
        if (flags[b]) {
            r = static_cast<TSgKeyUsage>(r | (1u << b));
        }
    }
    return r;
}

// ----- extended key usage -----------------------------------------------------------------------

namespace {
// Entry i belongs to the flag that Flag(i) returns. Adding or moving a purpose means changing both
// tables and each loop bound of 9. No range check is made, so i must be 0 to 8.
const ByteArray& PurposeOID(int32_t i) {
    static const ByteArray* table[9] = {&OID_KP_SERVER_AUTH,      &OID_KP_CLIENT_AUTH,        &OID_KP_CODE_SIGNING,
                                        &OID_KP_EMAIL_PROTECTION, &OID_KP_TIME_STAMPING,      &OID_KP_OCSP_SIGNING,
                                        &OIDSmartCardLogon(),     &OIDKeyPurposeClientAuth(), &OIDKeyPurposeKDC()};
    return *table[i];
}
}  // namespace

TVrExtendedKeyUsageExtension::TVrExtendedKeyUsageExtension() : TVrFixedOIDExtension(OID_CE_EXT_KEY_USAGE) {}

// Lets the loops treat the public bool members as an array. The order has to match PurposeOID,
// otherwise reading would set, and Encode would write, the wrong purpose.
bool* TVrExtendedKeyUsageExtension::Flag(int32_t i) {
    bool* f[9] = {&ServerAuthentication, &ClientAuthentication, &CodeSigning,          &EmailProtection, &TimeStamping,
                  &OCSPSigning,          &SmartCardLogon,       &KeyPurposeClientAuth, &KeyPurposeKDC};
    return f[i];
}
// The cast only reuses the table of the other overload; the result is const again, so the object
// is not modified through it.
const bool* TVrExtendedKeyUsageExtension::Flag(int32_t i) const {
    return const_cast<TVrExtendedKeyUsageExtension*>(this)->Flag(i);
}

void TVrExtendedKeyUsageExtension::Clear() {
    for (int32_t i = 0; i < 9; ++i) {
        *Flag(i) = false;
    }
    FCustomUsages.Clear();
}

// Each child is compared with the nine known purposes: a match sets its flag, anything else goes
// to the custom list. A known purpose that occurs twice simply sets the same flag again.
void TVrExtendedKeyUsageExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    for (int32_t k = 0; k < seq->Count(); ++k) {
        auto* oid = der::Simple(seq, k, 0x06);
        if (oid == nullptr) {
            // A child that is not an object identifier is reported and, if that call returns,
            // skipped, so the remaining purposes are still read.
            RaiseInvalidExtensionError();
            continue;
        }
        const ByteArray id = oid->GetContent();
        bool known = false;
        for (int32_t i = 0; i < 9 && !known; ++i) {
            if (CompareContent(id, PurposeOID(i))) {
                *Flag(i) = true;
                known = true;
            }
        }
        if (!known) {
            FCustomUsages.Add(id);
        }
    }
}

// Known purposes come first in table order, then the custom ones. The order of a parsed value is
// therefore not kept: a custom purpose followed by server authentication is written back with
// server authentication first.
ByteArray TVrExtendedKeyUsageExtension::Encode() const {
    std::vector<ByteArray> items;
    for (int32_t i = 0; i < 9; ++i) {
        if (*Flag(i)) {
            items.push_back(WriteOID(PurposeOID(i)));
        }
    }
    for (int32_t i = 0; i < FCustomUsages.Count(); ++i) {
        items.push_back(WriteOID(FCustomUsages.Item(i)));
    }
    return WriteArraySequence(items);
}

// The index is checked before the list is touched, so a bad one throws and leaves the list as it
// was. The two accessors below follow the same rule.
void TVrExtendedKeyUsageExtension::RemoveCustomUsage(int32_t Index) {
    if (Index < 0 || Index >= FCustomUsages.Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    FCustomUsages.Delete(Index);
}

ByteArray TVrExtendedKeyUsageExtension::CustomUsages(int32_t Index) const {
    if (Index < 0 || Index >= FCustomUsages.Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return FCustomUsages.Item(Index);
}

void TVrExtendedKeyUsageExtension::SetCustomUsages(int32_t Index, const ByteArray& Value) {
    if (Index < 0 || Index >= FCustomUsages.Count()) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    FCustomUsages.SetItem(Index, Value);
}

// Adds the set flags to the custom entries; server authentication plus two custom identifiers
// gives 3.
int32_t TVrExtendedKeyUsageExtension::TotalUsageCount() const {
    int32_t n = FCustomUsages.Count();
    for (int32_t i = 0; i < 9; ++i) {
        n += *Flag(i) ? 1 : 0;
    }
    return n;
}

// ----- basic constraints ------------------------------------------------------------------------

TVrBasicConstraintsExtension::TVrBasicConstraintsExtension() : TVrFixedOIDExtension(OID_CE_BASIC_CONSTRAINTS) {}

// Both members are optional. For a sequence of TRUE and 2, i becomes 1 and the path length is read
// as 2; if the boolean is absent, the integer is looked for at position 0.
void TVrBasicConstraintsExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    int32_t i = 0;
    if (auto* b = der::Simple(seq, 0, 0x01)) {
        const ByteArray c = b->GetContent();
        // DER encodes TRUE as 0xFF only, so any other content byte, as well as empty content,
        // reads as false.
        CA = !c.empty() && c[0] == 0xFF;
        i = 1;
    }
    if (auto* n = der::Simple(seq, i, 0x02)) {
        PathLenConstraint = static_cast<int32_t>(ASN1ReadInteger(*n));
    } else {
        // -1 marks an absent limit and has to differ from 0, which permits no further intermediate
        // CA below this one. Encode omits negative values.
        PathLenConstraint = -1;
    }
}

// FALSE is the default of the CA member, and DER leaves defaults out; SaveDefaultASN1Tags forces
// it to be written. The path length depends on the same condition, so without the CA flag and
// without that option the result is an empty sequence.
ByteArray TVrBasicConstraintsExtension::Encode(bool SaveDefaultASN1Tags) const {
    std::vector<ByteArray> items;
    if (SaveDefaultASN1Tags || CA) {
        items.push_back(WriteBoolean(CA));
        if (PathLenConstraint >= 0) {
            items.push_back(WriteInteger(static_cast<uint32_t>(PathLenConstraint)));
        }
    }
    return WriteArraySequence(items);
}

// ----- policy constraints -----------------------------------------------------------------------

TVrPolicyConstraintsExtension::TVrPolicyConstraintsExtension() : TVrFixedOIDExtension(OID_CE_POLICY_CONSTRAINTS) {}

// Reads two optional counters with implicit tags [0] and [1]; when the first is missing, the
// second is looked for at position 0.
void TVrPolicyConstraintsExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    int32_t i = 0;
    if (auto* a = der::Simple(seq, 0, 0x80)) {
        RequireExplicitPolicy = static_cast<int32_t>(ASN1ReadInteger(*a));
        i = 1;
    }
    if (auto* b = der::Simple(seq, i, 0x81)) {
        InhibitPolicyMapping = static_cast<int32_t>(ASN1ReadInteger(*b));
    }
}

ByteArray TVrPolicyConstraintsExtension::Encode() const {
    // The second argument supplies the context tag in place of the INTEGER tag, matching the 0x80
    // and 0x81 that SetValue tests.
    return WriteArraySequence({WriteInteger(static_cast<uint32_t>(RequireExplicitPolicy), 0x80),
                               WriteInteger(static_cast<uint32_t>(InhibitPolicyMapping), 0x81)});
}

// ----- private key usage period -----------------------------------------------------------------

TVrPrivateKeyUsagePeriodExtension::TVrPrivateKeyUsagePeriodExtension()
    : TVrFixedOIDExtension(OID_CE_PRIVATE_KEY_USAGE_PERIOD) {}

// The dates carry implicit tags, so their content is bare GeneralizedTime text and can go straight
// to the converter. Either date may be absent, in which case its field is not assigned.
void TVrPrivateKeyUsagePeriodExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    int32_t i = 0;
    if (auto* a = der::Simple(seq, 0, 0x80)) {
        NotBefore = GeneralizedTimeToDateTime(StringOfBytes(a->GetContent()));
        i = 1;
    }
    if (auto* b = der::Simple(seq, i, 0x81)) {
        NotAfter = GeneralizedTimeToDateTime(StringOfBytes(b->GetContent()));
    }
}

ByteArray TVrPrivateKeyUsagePeriodExtension::Encode() const {
    ByteArray a = WriteGeneralizedTime(NotBefore);
    ByteArray b = WriteGeneralizedTime(NotAfter);
    // Replaces the GeneralizedTime identifier with the implicit tags [0] and [1]; the text and its
    // length byte stay valid.
    a[0] = 0x80;
    b[0] = 0x81;
    return WriteArraySequence({a, b});
}

}  // namespace vr
