// X.509 general names: one name of any kind, and the ordered lists that alternative names, authority
// key identifiers and distribution points hold.
#pragma once

#include <memory>
#include <vector>

#include "signing/pki/extensions/extension_base.h"

namespace vr {

enum TSgGeneralName : uint8_t {
    gnRFC822Name,
    gnDNSName,
    gnDirectoryName,
    gnEdiPartyName,
    gnUniformResourceIdentifier,
    gnIPAddress,
    gnRegisteredID,
    gnOtherName,
    gnUnknown,
    gnPermanentIdentifier
};

struct TVrEDIPartyName {
    String NameAssigner;
    String PartyName;
};
struct TVrOtherName {
    ByteArray OID;
    ByteArray Value;  // complete DER of the value inside the explicit [0]
};
struct TVrPermanentIdentifier {
    ByteArray PermanentIdentifier;  // UTF-8 bytes
    ByteArray Assigner;             // identifier content octets
};

class TVrGeneralName : public TPersistent {
public:
    TVrGeneralName();
    ~TVrGeneralName() override;
    String ClassName() const override { return u"TVrGeneralName"; }
    void Assign(const TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) const override;

    bool LoadFromTag(TVrASN1CustomTag* Tag);
    // Builds the name's encoding (one element) into Tag, which the caller places.
    bool SaveToTag(TVrASN1ConstrainedTag* Parent) const;
    bool Equals(const TVrGeneralName& Other) const;
    bool IsEmpty() const;

    String RFC822Name, DNSName, UniformResourceIdentifier, IpAddress;
    ByteArray IpAddressBytes;
    ByteArray RegisteredID;
    std::unique_ptr<TVrRelativeDistinguishedName> DirectoryName;
    TVrEDIPartyName EdiPartyName;
    TVrOtherName OtherName;
    TVrPermanentIdentifier PermanentIdentifier;
    TSgGeneralName NameType = gnRFC822Name;
};

class TVrGeneralNames : public TPersistent {
public:
    TVrGeneralNames() = default;
    ~TVrGeneralNames() override = default;
    String ClassName() const override { return u"TVrGeneralNames"; }
    void Assign(const TPersistent* Source) override;
    void AssignTo(TPersistent* Dest) const override;

    int32_t Count() const { return static_cast<int32_t>(FNames.size()); }
    TVrGeneralName* Names(int32_t Index) const;
    int32_t Add();
    void Remove(int32_t Index);
    void Clear() { FNames.clear(); }
    // Every child a general name; with AllowRDN a bare distinguished name (SEQUENCE) counts as a directory
    // name. False at the first child that is not a name (what was read stays).
    bool LoadFromTag(TVrASN1ConstrainedTag* Tag, bool AllowRDN);
    bool SaveToTag(TVrASN1ConstrainedTag* Tag) const;
    int32_t FindNameByType(TSgGeneralName NameType, int32_t StartIndex = 0) const;
    bool ContainsEmailAddress(const String& Addr) const;
    bool Equals(const TVrGeneralNames& Other) const;
    bool HasCommon(const TVrGeneralNames& Other) const;

private:
    std::vector<std::unique_ptr<TVrGeneralName>> FNames;
};

// 4 bytes as dotted decimal, 16 as eight full groups of four hexadecimal digits; else empty.
String OctetsToIPAddress(const ByteArray& Octets);
// Dotted IPv4 (empty pieces dropped) or IPv6 with at most one "::"; empty for text that is neither.
ByteArray IPAddressToOctets(const String& Text);
// One IPv4 number (decimal, or "$" hexadecimal) in 0..255.
bool TryStrToIPv4Elem(const String& Piece, uint8_t& Value);
// One IPv6 group: hexadecimal in 0..65535.
bool TryStrToIPv6Elem(const String& Piece, int32_t& Value);

}  // namespace vr
