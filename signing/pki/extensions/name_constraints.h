// The name constraints extension of a CA certificate: permitted and excluded subtrees and the test of
// a subject name and its alternative names against them.
#pragma once

#include <memory>
#include <vector>

#include "signing/pki/extensions/key_extensions.h"

namespace vr {

// Models the name constraints of a CA certificate as two lists of subtrees, permitted and
// excluded, against which a subject and its alternative names are tested. SetValue takes the
// encoded form, and ReadGeneralSubtrees can serve both lists because its target is a parameter.
// The static Corresponds functions compare one constraint with one name and use no object state.
// Each subtree creates its base name on construction and owns it, so Base() is filled in place
// rather than assigned.
class TVrNameConstraint : public TPersistent {
public:
    String ClassName() const override { return u"TVrNameConstraint"; }
    TVrGeneralName* Base() const { return FBase.get(); }
    int32_t Minimum = 0;
    int32_t Maximum = 0;

private:
    std::unique_ptr<TVrGeneralName> FBase = std::make_unique<TVrGeneralName>();
};

class TVrNameConstraintsExtension : public TVrFixedOIDExtension {
public:
    TVrNameConstraintsExtension();
    String ClassName() const override { return u"TVrNameConstraintsExtension"; }
    void Clear() override;
    void SetValue(const ByteArray& Value) override;
    // A stored raw value wins over the lists: while FValue is non-empty it is returned as it is,
    // and edits to the subtrees show only when it is empty and Encode runs.
    ByteArray GetValue() const override { return FValue.empty() ? Encode() : FValue; }
    ByteArray Encode() const;

    int32_t PermittedCount() const { return static_cast<int32_t>(FPermitted.size()); }
    void SetPermittedCount(int32_t Value);
    int32_t ExcludedCount() const { return static_cast<int32_t>(FExcluded.size()); }
    void SetExcludedCount(int32_t Value);
    // The list keeps ownership, so the pointer must not be used after its subtree is removed.
    TVrNameConstraint* PermittedSubtrees(int32_t Index) const;
    TVrNameConstraint* ExcludedSubtrees(int32_t Index) const;
    void RemovePermitted(int32_t Index);
    void RemoveExcluded(int32_t Index);

    // SubjAltName may be null: the subject's e-mail attributes then stand for the alternative names.
    bool AreNamesAcceptable(TVrRelativeDistinguishedName* Subj, TVrGeneralNames* SubjAltName) const;

    static bool NameSubtreeCorresponds(const TVrGeneralName& Constraint, const TVrGeneralName& Name);
    static bool URICorresponds(const String& Constraint, const String& URI);
    static bool EMailAddressCorresponds(const String& Constraint, const String& Address);
    static bool DNSNameCorresponds(const String& Constraint, const String& Name);
    static bool DirectoryNameCorresponds(const TVrRelativeDistinguishedName& Constraint,
                                         const TVrRelativeDistinguishedName& Name);
    static bool IPAddressCorresponds(const ByteArray& Constraint, const ByteArray& Address);

private:
    void ReadGeneralSubtrees(TVrASN1ConstrainedTag* Tag, std::vector<std::unique_ptr<TVrNameConstraint>>& List);

    // Held by pointer so that growth of the vector leaves subtrees already handed out at the same
    // address.
    std::vector<std::unique_ptr<TVrNameConstraint>> FPermitted;
    std::vector<std::unique_ptr<TVrNameConstraint>> FExcluded;
};

}  // namespace vr
