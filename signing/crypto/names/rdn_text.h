// The text form of a distinguished name: short-name=value pieces joined by a separator, by default
// "/C=ES/O=Acme/CN=Name".
#pragma once

#include "signing/crypto/names/rdn.h"

namespace vr {

class TVrRDNConverter : public TObject {
public:
    TVrRDNConverter();

    String SaveToDNString(const TVrRelativeDistinguishedName& RDN) const;
    // Replaces the content of RDN; every value read is stored with the OCTET STRING tag.
    void LoadFromDNString(TVrRelativeDistinguishedName& RDN, const String& S, bool LiberalMode) const;

    String Separator = u"/";
    bool InsertSeparatorPrefix = true;

private:
    void SetupKnownOIDs();
    void AddPair(const String& Prefix, const ByteArray& OID);
    // The short name of a type (first row), or empty.
    String PrefixOf(const ByteArray& OID) const;
    // The type of a short name (first row, ignoring case), or empty.
    ByteArray OIDOf(const String& Prefix) const;

    TVrStringList FPrefixes;
    TVrByteArrayList FOIDs;
};

}  // namespace vr
