/*
 * Reads and writes the permitted and excluded name subtrees of a CA certificate and decides
 * whether a subject's names fall inside them. SetValue fills the two lists through
 * ReadGeneralSubtrees, and Encode rebuilds both through WriteSubtrees. AreNamesAcceptable runs the
 * names against the lists, excluded before permitted, with NameSubtreeCorresponds choosing the
 * comparison for the kind of name. The lists own their entries; the accessors hand out plain
 * pointers that last only until the entry is removed.
 */
#include "signing/pki/extensions/name_constraints.h"

#include "signing/foundation/asn1/asn1_parser.h"
#include "signing/foundation/asn1/asn1_values.h"
#include "signing/foundation/asn1/oid_constants.h"
#include "signing/foundation/text/string_utils.h"
#include "signing/pki/extensions/der_reading.h"

namespace vr {

namespace {

// Folds ASCII letters only and leaves other characters as they are, so the result does not depend
// on the locale. The argument is a copy, so the caller's string keeps its case.
String Lower(String s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return s;
}

// The size test has to come first: with a suffix longer than the text, the unsigned subtraction
// would wrap and substr would throw.
bool EndsWithNoCase(const String& text, const String& suffix) {
    return text.size() >= suffix.size() && Lower(text.substr(text.size() - suffix.size())) == Lower(suffix);
}

// Shrinking destroys entries from the end, growing appends default ones, and existing entries keep
// their position. A negative size counts as 0.
void Resize(std::vector<std::unique_ptr<TVrNameConstraint>>& list, int32_t n) {
    if (n < 0) {
        n = 0;
    }
    while (static_cast<int32_t>(list.size()) > n) {
        list.pop_back();
    }
    while (static_cast<int32_t>(list.size()) < n) {
        list.push_back(std::make_unique<TVrNameConstraint>());
    }
}

// Shared bounds check for both lists. The returned pointer is still owned by the list.
TVrNameConstraint* At(const std::vector<std::unique_ptr<TVrNameConstraint>>& list, int32_t i) {
    if (i < 0 || i >= static_cast<int32_t>(list.size())) {
        throw EVrCertificateError(String(kListIndexOutOfBounds));
    }
    return list[static_cast<size_t>(i)].get();
}

// Each entry becomes a SEQUENCE of base name, [0] minimum and [1] maximum. The wrapping sequence
// then takes the caller's tag, 0xA0 or 0xA1, in place of 0x30.
ByteArray WriteSubtrees(const std::vector<std::unique_ptr<TVrNameConstraint>>& list, uint8_t tag) {
    std::vector<ByteArray> items;
    for (const auto& c : list) {
        auto t = TVrASN1ConstrainedTag::CreateInstance();
        t->SetTagId(0x30);
        c->Base()->SaveToTag(t.get());
        ByteArray min = WriteInteger(static_cast<uint32_t>(c->Minimum));
        ByteArray max = WriteInteger(static_cast<uint32_t>(c->Maximum));
        // Turns the INTEGER identifiers into implicit context tags, the ones ReadGeneralSubtrees
        // tests for.
        min[0] = 0x80;
        max[0] = 0x81;
        der::AddEncoded(t.get(), min);
        der::AddEncoded(t.get(), max);
        items.push_back(SaveTagToBytes(*t));
    }
    ByteArray seq = WriteArraySequence(items);
    seq[0] = tag;
    return seq;
}

}  // namespace

TVrNameConstraintsExtension::TVrNameConstraintsExtension() : TVrFixedOIDExtension(OID_CE_NAME_CONSTRAINTS) {}

void TVrNameConstraintsExtension::Clear() {
    FPermitted.clear();
    FExcluded.clear();
}

// Appends to List. A child that is not a SEQUENCE is reported and, if that call returns, skipped
// without adding an entry.
void TVrNameConstraintsExtension::ReadGeneralSubtrees(TVrASN1ConstrainedTag* Tag,
                                                      std::vector<std::unique_ptr<TVrNameConstraint>>& List) {
    for (int32_t i = 0; i < Tag->Count(); ++i) {
        auto* seq = der::Constrained(Tag, i, 0x30);
        if (seq == nullptr) {
            RaiseInvalidExtensionError();
            continue;
        }
        List.push_back(std::make_unique<TVrNameConstraint>());
        TVrNameConstraint* c = List.back().get();
        if (seq->Count() == 0) {
            continue;
        }
        if (!c->Base()->LoadFromTag(seq->GetField(0))) {
            // The entry stays in the list with a kind for which NameSubtreeCorresponds has no
            // comparison.
            c->Base()->NameType = gnUnknown;
        }
        // Position 0 is the base name, so the optional distances start at 1. If the minimum is
        // omitted, k stays 1 and the maximum is looked for there.
        int32_t k = 1;
        if (auto* min = der::Simple(seq, 1, 0x80)) {
            c->Minimum = static_cast<int32_t>(ASN1ReadInteger(*min));
            k = 2;
        }
        if (auto* max = der::Simple(seq, k, 0x81)) {
            c->Maximum = static_cast<int32_t>(ASN1ReadInteger(*max));
        }
    }
}

// Both lists are optional: when [0] is absent, k stays 0 and [1] is expected as the first child.
void TVrNameConstraintsExtension::SetValue(const ByteArray& Value) {
    TVrCustomExtension::SetValue(Value);
    auto root = ParseValue(Value, 0x30, true);
    if (!root) {
        return;
    }
    auto* seq = static_cast<TVrASN1ConstrainedTag*>(root->GetField(0));
    int32_t k = 0;
    if (auto* p = der::Constrained(seq, 0, 0xA0)) {
        ReadGeneralSubtrees(p, FPermitted);
        k = 1;
    }
    if (auto* e = der::Constrained(seq, k, 0xA1)) {
        ReadGeneralSubtrees(e, FExcluded);
    }
}

ByteArray TVrNameConstraintsExtension::Encode() const {
    return WriteArraySequence({WriteSubtrees(FPermitted, 0xA0), WriteSubtrees(FExcluded, 0xA1)});
}

void TVrNameConstraintsExtension::SetPermittedCount(int32_t Value) { Resize(FPermitted, Value); }
void TVrNameConstraintsExtension::SetExcludedCount(int32_t Value) { Resize(FExcluded, Value); }
TVrNameConstraint* TVrNameConstraintsExtension::PermittedSubtrees(int32_t Index) const { return At(FPermitted, Index); }
TVrNameConstraint* TVrNameConstraintsExtension::ExcludedSubtrees(int32_t Index) const { return At(FExcluded, Index); }
void TVrNameConstraintsExtension::RemovePermitted(int32_t Index) {
    // Called only for its bounds check, which throws before erase could be given an iterator
    // outside the list.
    At(FPermitted, Index);
    FPermitted.erase(FPermitted.begin() + Index);
}
void TVrNameConstraintsExtension::RemoveExcluded(int32_t Index) {
    At(FExcluded, Index);
    FExcluded.erase(FExcluded.begin() + Index);
}

bool TVrNameConstraintsExtension::URICorresponds(const String& Constraint, const String& URI) {
    String protocol, user, password, host, path, parameters, anchor;
    uint16_t port = 0;
    try {
        ParseURL(URI, protocol, user, password, host, port, path, parameters, anchor);
    } catch (...) {
        // Has to run inside the handler, where the current exception can still be rethrown. Other
        // parse failures leave an empty host to compare.
        RethrowIfNotRecoverable();
        host.clear();
    }
    if (!Constraint.empty() && Constraint[0] == u'.') {
        return EndsWithNoCase(host, Constraint);
    }
    return Lower(host) == Lower(Constraint);
}

bool TVrNameConstraintsExtension::EMailAddressCorresponds(const String& Constraint, const String& Address) {
    if (Constraint.find(u'@') != String::npos) {
        return Lower(Address) == Lower(Constraint);
    }
    const size_t at = Address.find(u'@');
    if (at == String::npos) {
        return false;
    }
    const String domain = Address.substr(at + 1);
    if (!Constraint.empty() && Constraint[0] == u'.') {
        return EndsWithNoCase(domain, Constraint);
    }
    return Lower(domain) == Lower(Constraint);
}

bool TVrNameConstraintsExtension::DNSNameCorresponds(const String& Constraint, const String& Name) {
    return Name == Constraint || EndsWithNoCase(Name, u"." + Constraint);
}

bool TVrNameConstraintsExtension::DirectoryNameCorresponds(const TVrRelativeDistinguishedName& Constraint,
                                                           const TVrRelativeDistinguishedName& Name) {
    return NonstrictCompareRDN(Constraint, Name);
}

bool TVrNameConstraintsExtension::IPAddressCorresponds(const ByteArray& Constraint, const ByteArray& Address) {
    if (!((Constraint.size() == 8 && Address.size() == 4) || (Constraint.size() == 32 && Address.size() == 16))) {
        return false;
    }
    const size_t n = Address.size();
    for (size_t i = 0; i < n; ++i) {
        if ((Constraint[i] & Constraint[n + i]) != (Address[i] & Constraint[n + i])) {
            return false;
        }
    }
    return true;
}

// Names of different kinds never match, and neither do kinds without a rule here, such as
// registered identifiers.
bool TVrNameConstraintsExtension::NameSubtreeCorresponds(const TVrGeneralName& C, const TVrGeneralName& N) {
    if (C.NameType != N.NameType) {
        return false;
    }
    switch (C.NameType) {
    case gnUniformResourceIdentifier: return URICorresponds(C.UniformResourceIdentifier, N.UniformResourceIdentifier);
    case gnRFC822Name: return EMailAddressCorresponds(C.RFC822Name, N.RFC822Name);
    case gnDNSName: return DNSNameCorresponds(C.DNSName, N.DNSName);
    case gnDirectoryName: return DirectoryNameCorresponds(*C.DirectoryName, *N.DirectoryName);
    case gnIPAddress: return IPAddressCorresponds(C.IpAddressBytes, N.IpAddressBytes);
    default: return false;
    }
}

bool TVrNameConstraintsExtension::AreNamesAcceptable(TVrRelativeDistinguishedName* Subj,
                                                     TVrGeneralNames* SubjAltName) const {
    // Searches the subject for e-mail attributes, which may occur more than once; one match is
    // enough. A null subject gives false.
    auto emailMatches = [Subj](const TVrGeneralName& base) {
        for (int32_t i = 0; Subj != nullptr && i < Subj->Count(); ++i) {
            if (CompareContent(Subj->GetOIDs(i), OID_EMAIL_ADDRESS) &&
                EMailAddressCorresponds(base.RFC822Name, GetRDNStringValue(*Subj, i))) {
                return true;
            }
        }
        return false;
    };
    auto anyName = [&](const TVrGeneralName& base) {
        // Once a list of alternative names is passed, even an empty one, it alone decides here;
        // e-mail attributes in the subject are consulted only when there is no such list.
        if (SubjAltName != nullptr) {
            for (int32_t i = 0; i < SubjAltName->Count(); ++i) {
                if (NameSubtreeCorresponds(base, *SubjAltName->Names(i))) {
                    return true;
                }
            }
            return false;
        }
        return base.NameType == gnRFC822Name && emailMatches(base);
    };
    // The subject itself is a directory name, so it is compared in addition to any alternative
    // names.
    auto directory = [Subj](const TVrGeneralName& base) {
        return base.NameType == gnDirectoryName && Subj != nullptr &&
               DirectoryNameCorresponds(*base.DirectoryName, *Subj);
    };
    // Exclusions are tested first, so a name in both an excluded and a permitted subtree is
    // rejected.
    for (const auto& c : FExcluded) {
        if (anyName(*c->Base()) || directory(*c->Base())) {
            return false;
        }
    }
    // Without permitted subtrees there is nothing to be inside of, and passing the exclusions is
    // enough.
    if (FPermitted.empty()) {
        return true;
    }
    for (const auto& c : FPermitted) {
        if (anyName(*c->Base()) || directory(*c->Base())) {
            return true;
        }
    }
    return false;
}

}  // namespace vr
