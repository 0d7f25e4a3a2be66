/*
 * Reads and writes certificate policies, with their CPS and user notice qualifiers, and policy
 * mappings. SetValue walks the parsed DER tree and appends one object per accepted element, while
 * Encode goes the other way and builds nested sequences from those objects. Reading is tolerant
 * inside a policy: qualifiers of an unexpected shape are passed over, and the rest is still taken.
 * Indexed access goes through a range check that throws, and the Remove methods reuse it before
 * they erase.
 */
#include "signing/pki/extensions/policy_extensions.h"

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {
// Does not return, so callers can index right after the check without another branch.
[[noreturn]] void OutOfBounds() { throw EVrCertificateError(String(kListIndexOutOfBounds)); }
}  // namespace

int32_t TVrUserNotice::NoticeNumbers(int32_t Index) const {
    if (Index < 0 || Index >= NoticeNumbersCount()) OutOfBounds();
    return FNumbers[static_cast<size_t>(Index)];
}

void TVrUserNotice::SetNoticeNumbers(int32_t Index, int32_t Value) {
    if (Index < 0 || Index >= NoticeNumbersCount()) OutOfBounds();
    FNumbers[static_cast<size_t>(Index)] = Value;
}

// Grows or shrinks at the end only, so the qualifiers that remain keep their contents and
// addresses; a negative count empties the list.
void TVrSinglePolicyInformation::SetQualifierCount(int32_t Value) {
    if (Value < 0) Value = 0;
    while (QualifierCount() > Value)
        FQualifiers.pop_back();
    while (QualifierCount() < Value)
        FQualifiers.push_back(std::make_unique<TVrSinglePolicyQualifier>());
}

TVrSinglePolicyQualifier* TVrSinglePolicyInformation::Qualifiers(int32_t Index) const {
    if (Index < 0 || Index >= QualifierCount()) OutOfBounds();
    return FQualifiers[static_cast<size_t>(Index)].get();
}

void ReadUserNotice(TVrASN1ConstrainedTag* Tag, TVrUserNotice* Notice) {
    // Index of the explicit text within the notice: 0 when the optional reference is absent, 1
    // when it comes first.
    int32_t k = 0;
    if (auto* ref = der::Constrained(Tag, 0, 0x30)) {
        TVrASN1CustomTag* org = ref->GetField(0);
        auto* numbers = der::Constrained(ref, 1, 0x30);
        // The reference is taken as a whole or not at all: an organization in UTF8String,
        // IA5String or VisibleString, followed by a sequence of numbers. Otherwise neither part is
        // stored.
        if (ref->Count() == 2 && org != nullptr && !org->GetConstrained() &&
            (org->TagId() == 0x0C || org->TagId() == 0x16 || org->TagId() == 0x1A) && numbers != nullptr) {
            Notice->Organization = ASN1ReadString(der::Content(org), org->TagId());
            for (int32_t i = 0; i < numbers->Count(); ++i) {
                // Elements that are not INTEGER are skipped, so 1, a string, 3 adds just the two
                // numbers 1 and 3.
                if (auto* n = der::Simple(numbers, i, 0x02)) {
                    Notice->SetNoticeNumbersCount(Notice->NoticeNumbersCount() + 1);
                    Notice->SetNoticeNumbers(Notice->NoticeNumbersCount() - 1,
                                             static_cast<int32_t>(ASN1ReadInteger(*n)));
                }
            }
        }
        // Set even when the reference was rejected, because it still occupies the first place and
        // the text can only follow it.
        k = 1;
    }
    // A notice without text gives null here and leaves ExplicitText unchanged.
    TVrASN1CustomTag* text = Tag->GetField(k);
    if (text != nullptr && !text->GetConstrained()) {
        Notice->ExplicitText = ASN1ReadString(der::Content(text), text->TagId());
    }
}

TVrCertificatePoliciesExtension::TVrCertificatePoliciesExtension()
    : TVrFixedOIDExtension(OID_CE_CERTIFICATE_POLICIES) {}

void TVrCertificatePoliciesExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    // The cast is unchecked and relies on ParseValue returning a root only for a value that is a
    // sequence.
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    for (int32_t i = 0; i < seq->Count(); ++i) {
        auto* p = der::Constrained(seq, i, 0x30);
        // An element that is not a sequence is reported, while a sequence that does not start with
        // an identifier is dropped silently below; in both cases the loop goes on with the next
        // policy.
        if (p == nullptr) {
            RaiseInvalidExtensionError();
            continue;
        }
        if (der::Simple(p, 0, 0x06) == nullptr) {
            continue;
        }
        FPolicies.push_back(std::make_unique<TVrSinglePolicyInformation>());
        TVrSinglePolicyInformation* info = FPolicies.back().get();
        info->PolicyIdentifier = der::Content(p->GetField(0));
        auto* qualifiers = der::Constrained(p, 1, 0x30);
        // Qualifiers are optional, so the null test sits in the loop condition and a policy with
        // just an identifier is kept with none.
        for (int32_t q = 0; qualifiers != nullptr && q < qualifiers->Count(); ++q) {
            auto* one = der::Constrained(qualifiers, q, 0x30);
            if (one == nullptr || one->Count() < 2 || der::Simple(one, 0, 0x06) == nullptr) {
                continue;
            }
            const ByteArray id = der::Content(one->GetField(0));
            // A slot is added only after the value has the expected type, so rejected qualifiers
            // leave no blank entry. A CPS qualifier that is not an IA5String fails here, does not
            // match the notice identifier either, and is dropped.
            if (CompareContent(id, OID_QT_CPS) && der::Simple(one, 1, 0x16) != nullptr) {
                info->SetQualifierCount(info->QualifierCount() + 1);
                info->Qualifiers(info->QualifierCount() - 1)->CPSURI = StringOfBytes(der::Content(one->GetField(1)));
            } else if (CompareContent(id, OID_QT_UNOTICE)) {
                if (auto* notice = der::Constrained(one, 1, 0x30)) {
                    info->SetQualifierCount(info->QualifierCount() + 1);
                    ReadUserNotice(notice, info->Qualifiers(info->QualifierCount() - 1)->UserNotice());
                }
            }
        }
    }
}

void TVrCertificatePoliciesExtension::SetCount(int32_t Value) {
    if (Value < 0) Value = 0;
    while (Count() > Value)
        FPolicies.pop_back();
    while (Count() < Value)
        FPolicies.push_back(std::make_unique<TVrSinglePolicyInformation>());
}

TVrSinglePolicyInformation* TVrCertificatePoliciesExtension::PolicyInformation(int32_t Index) const {
    if (Index < 0 || Index >= Count()) OutOfBounds();
    return FPolicies[static_cast<size_t>(Index)].get();
}

void TVrCertificatePoliciesExtension::Remove(int32_t Index) {
    // Called only for its range check, since erasing at an iterator outside the vector is
    // undefined.
    PolicyInformation(Index);
    FPolicies.erase(FPolicies.begin() + Index);
}

ByteArray TVrCertificatePoliciesExtension::WritePolicyInformation(const TVrSinglePolicyInformation& P) {
    std::vector<ByteArray> qualifiers;
    for (int32_t i = 0; i < P.QualifierCount(); ++i) {
        const TVrSinglePolicyQualifier* q = P.Qualifiers(i);
        const TVrUserNotice* n = q->UserNotice();
        // One qualifier is written as one kind: a CPS URI takes precedence over a notice in the
        // same object, and an object with neither is left out.
        if (!q->CPSURI.empty()) {
            qualifiers.push_back(WriteArraySequence({WriteOID(OID_QT_CPS), WriteStringPrimitive(0x16, q->CPSURI)}));
        } else if (!n->Organization.empty() || !n->ExplicitText.empty() || n->NoticeNumbersCount() > 0) {
            std::vector<ByteArray> numbers;
            for (int32_t k = 0; k < n->NoticeNumbersCount(); ++k) {
                numbers.push_back(WriteInteger(static_cast<uint32_t>(n->NoticeNumbers(k))));
            }
            // Written even when only ExplicitText is set, which puts the text at index 1, where
            // ReadUserNotice looks for it after a leading sequence.
            const ByteArray ref =
                WriteArraySequence({WriteStringPrimitive(0x16, n->Organization), WriteArraySequence(numbers)});
            qualifiers.push_back(WriteArraySequence(
                {WriteOID(OID_QT_UNOTICE), WriteArraySequence({ref, WriteStringPrimitive(0x1A, n->ExplicitText)})}));
        }
    }
    std::vector<ByteArray> items{WriteOID(P.PolicyIdentifier)};
    // The qualifier sequence is omitted when nothing was collected, so such a policy is encoded as
    // a sequence holding just its identifier.
    if (!qualifiers.empty()) {
        items.push_back(WriteArraySequence(qualifiers));
    }
    return WriteArraySequence(items);
}

ByteArray TVrCertificatePoliciesExtension::Encode() const {
    std::vector<ByteArray> items;
    for (const auto& p : FPolicies) {
        items.push_back(WritePolicyInformation(*p));
    }
    return WriteArraySequence(items);
}

TVrPolicyMappingsExtension::TVrPolicyMappingsExtension() : TVrFixedOIDExtension(OID_CE_POLICY_MAPPINGS) {}

void TVrPolicyMappingsExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    for (int32_t i = 0; i < seq->Count(); ++i) {
        auto* pair = der::Constrained(seq, i, 0x30);
        // A mapping needs exactly two identifiers, issuer first and subject second; anything else
        // is reported and skipped, so no half-filled pair enters the list.
        if (pair == nullptr || pair->Count() != 2 || der::Simple(pair, 0, 0x06) == nullptr ||
            der::Simple(pair, 1, 0x06) == nullptr) {
            RaiseInvalidExtensionError();
            continue;
        }
        FMappings.push_back({der::Content(pair->GetField(0)), der::Content(pair->GetField(1))});
    }
}

// Returns a reference into the vector itself, so a later SetCount, Remove or SetValue can
// invalidate it.
TVrPolicyMapping& TVrPolicyMappingsExtension::Policies(int32_t Index) {
    if (Index < 0 || Index >= Count()) OutOfBounds();
    return FMappings[static_cast<size_t>(Index)];
}

void TVrPolicyMappingsExtension::Remove(int32_t Index) {
    // The range check for the erase below; the returned reference is not needed.
    Policies(Index);
    FMappings.erase(FMappings.begin() + Index);
}

ByteArray TVrPolicyMappingsExtension::Encode() const {
    std::vector<ByteArray> items;
    for (const auto& m : FMappings) {
        items.push_back(WriteArraySequence({WriteOID(m.IssuerDomainPolicy), WriteOID(m.SubjectDomainPolicy)}));
    }
    return WriteArraySequence(items);
}

}  // namespace vr
