// HMAC signatures: the symmetric key item and the MAC methods with their identifiers and lengths.
#pragma once

#include "signing/xmlsig/dsig/xmlsig_keyinfo.h"

namespace vr {

// A shared secret key. It is never written into KeyInfo: the verifier must have it already.
class TVrXMLKeyInfoSymmetricData : public TVrXMLKeyInfoData {
public:
    using TVrXMLKeyInfoData::TVrXMLKeyInfoData;
    const ByteArray& Key() const { return FKey; }
    void SetKey(const ByteArray& value) { FKey = value; }

private:
    ByteArray FKey;
};

struct TVrXMLMACMethodInfo {
    const char16_t* uri;
    int32_t outputLength;  // bits
    int32_t algorithm;     // the HMAC algorithm of the hash front end
};

// The identifier, output length and algorithm of a MAC method; false outside the table.
bool GetMACMethodInfo(int32_t macMethod, TVrXMLMACMethodInfo& info);

}  // namespace vr
