// Distinguished names as the text of X509IssuerName and X509SubjectName, with the process-wide map of
// attribute types to short names.
#pragma once

#include "signing/crypto/names/rdn.h"
#include "signing/foundation/core/lists.h"

namespace vr {

enum TVrXMLRDNCompatibilityMode : uint8_t { cmRFC, cmDotNET, cmCustom };

class TVrXMLDescriptorMap {
public:
    TVrXMLDescriptorMap();
    void Add(const ByteArray& oid, const String& descriptor);
    void ClearOID(const ByteArray& oid);
    void RemoveAt(int32_t index);
    void ClearOIDs();
    void ClearOrders();
    String FindDescriptor(const ByteArray& oid) const;
    ByteArray FindOID(const String& descriptor) const;
    int32_t GetOrder(const ByteArray& oid) const;
    void SetOrder(int32_t index, const ByteArray& oid);
    void SetCompatibilityMode(TVrXMLRDNCompatibilityMode value);
    TVrXMLRDNCompatibilityMode CompatibilityMode() const { return FCompatibilityMode; }
    int32_t Count() const { return static_cast<int32_t>(FOIDs.size()); }
    const ByteArray& GetOID(int32_t index) const;
    const String& GetDescriptor(int32_t index) const;
    String Separator = u", ";
    bool ReverseOrder = true;

private:
    void Fill(TVrXMLRDNCompatibilityMode mode);
    std::vector<ByteArray> FOIDs;
    std::vector<ByteArray> FOrders;
    std::vector<String> FDescriptors;
    TVrXMLRDNCompatibilityMode FCompatibilityMode = cmCustom;
};

// The process-wide map; it has no lock and is only read while signing.
TVrXMLDescriptorMap& XMLDescriptorMap();

String FormatRDN(const TVrRelativeDistinguishedName& name);
void ExtractRDN(const String& text, TVrRelativeDistinguishedName& name);

}  // namespace vr
