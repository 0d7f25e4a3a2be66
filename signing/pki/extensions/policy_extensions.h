// Certificate policies with their qualifiers, and policy mappings.
#pragma once

#include <memory>
#include <vector>

#include "signing/pki/extensions/key_extensions.h"

namespace vr {

// Object model for certificate policies and policy mappings. Ownership runs downward: the policies
// extension owns its policies, each policy its qualifiers, and each qualifier one user notice,
// while accessors hand out plain pointers that callers must not delete. To add an entry, raise the
// count by one and fill the last element. Mappings are simple pairs stored by value.
class TVrUserNotice : public TPersistent {
public:
    String ClassName() const override { return u"TVrUserNotice"; }
    String Organization;
    String ExplicitText;
    int32_t NoticeNumbersCount() const { return static_cast<int32_t>(FNumbers.size()); }
    // Numbers below the new count are kept and added ones start at 0; a negative count is treated
    // as 0.
    void SetNoticeNumbersCount(int32_t Value) { FNumbers.resize(static_cast<size_t>(Value < 0 ? 0 : Value), 0); }
    int32_t NoticeNumbers(int32_t Index) const;
    void SetNoticeNumbers(int32_t Index, int32_t Value);

private:
    std::vector<int32_t> FNumbers;
};

// Has room for both a URI and a notice, but WritePolicyInformation writes the notice only when
// CPSURI is empty.
class TVrSinglePolicyQualifier : public TPersistent {
public:
    String ClassName() const override { return u"TVrSinglePolicyQualifier"; }
    String CPSURI;
    TVrUserNotice* UserNotice() const { return FUserNotice.get(); }

private:
    std::unique_ptr<TVrUserNotice> FUserNotice = std::make_unique<TVrUserNotice>();
};

class TVrSinglePolicyInformation : public TPersistent {
public:
    String ClassName() const override { return u"TVrSinglePolicyInformation"; }
    ByteArray PolicyIdentifier;
    int32_t QualifierCount() const { return static_cast<int32_t>(FQualifiers.size()); }
    void SetQualifierCount(int32_t Value);
    TVrSinglePolicyQualifier* Qualifiers(int32_t Index) const;

private:
    // Stored by pointer, so a qualifier returned earlier stays valid while the list grows.
    std::vector<std::unique_ptr<TVrSinglePolicyQualifier>> FQualifiers;
};

class TVrCertificatePoliciesExtension : public TVrFixedOIDExtension {
public:
    TVrCertificatePoliciesExtension();
    String ClassName() const override { return u"TVrCertificatePoliciesExtension"; }
    void Clear() override { FPolicies.clear(); }
    void SetValue(const ByteArray& Value) override;
    int32_t Count() const { return static_cast<int32_t>(FPolicies.size()); }
    void SetCount(int32_t Value);
    TVrSinglePolicyInformation* PolicyInformation(int32_t Index) const;
    void Remove(int32_t Index);
    ByteArray Encode() const;
    static ByteArray WritePolicyInformation(const TVrSinglePolicyInformation& P);

private:
    std::vector<std::unique_ptr<TVrSinglePolicyInformation>> FPolicies;
};

struct TVrPolicyMapping {
    ByteArray IssuerDomainPolicy;
    ByteArray SubjectDomainPolicy;
};

class TVrPolicyMappingsExtension : public TVrFixedOIDExtension {
public:
    TVrPolicyMappingsExtension();
    String ClassName() const override { return u"TVrPolicyMappingsExtension"; }
    void Clear() override { FMappings.clear(); }
    void SetValue(const ByteArray& Value) override;
    int32_t Count() const { return static_cast<int32_t>(FMappings.size()); }
    // Added mappings have two empty identifiers, to be filled in before encoding.
    void SetCount(int32_t Value) { FMappings.resize(static_cast<size_t>(Value < 0 ? 0 : Value)); }
    TVrPolicyMapping& Policies(int32_t Index);
    void Remove(int32_t Index);
    ByteArray Encode() const;

private:
    std::vector<TVrPolicyMapping> FMappings;
};

// Tag must not be null. Numbers found are appended to those already in Notice, and fields absent
// from the tag keep their values.
void ReadUserNotice(TVrASN1ConstrainedTag* Tag, TVrUserNotice* Notice);

}  // namespace vr
