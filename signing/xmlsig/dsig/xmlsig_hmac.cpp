/*
 * Computes HMAC values for XML signatures. The signer's method takes the secret from its key data
 * and passes it to the processor's method, which looks up the hash algorithm in a table and runs
 * the keyed hash over the buffer.
 */
#include "signing/xmlsig/dsig/xmlsig_hmac.h"

#include "signing/crypto/frontend/hash_function.h"
#include "signing/foundation/asn1/oids.h"
#include "signing/xmlsig/dsig/xmlsig_signer.h"

namespace vr {

// The method number is the row index, so the order of the rows must not change: 3 gives
// hmac-sha256 with 256 bits. When the result is false, info is left untouched.
bool GetMACMethodInfo(int32_t macMethod, TVrXMLMACMethodInfo& info) {
    static const TVrXMLMACMethodInfo kTable[] = {
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-md5", 128, ALG_HMAC_MD5},
        {u"http://www.w3.org/2000/09/xmldsig#hmac-sha1", 160, ALG_HMAC_SHA1},
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-sha224", 224, ALG_HMAC_SHA224},
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-sha256", 256, ALG_HMAC_SHA256},
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-sha384", 384, ALG_HMAC_SHA384},
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512", 512, ALG_HMAC_SHA512},
        {u"http://www.w3.org/2001/04/xmldsig-more#hmac-ripemd160", 160, ALG_HMAC_RIPEMD160},
    };
    if (macMethod < 0 || macMethod >= static_cast<int32_t>(std::size(kTable))) return false;
    info = kTable[macMethod];
    return true;
}

ByteArray TVrXMLSigProcessor::CalculateHMAC(const void* buffer, int32_t size, TVrXMLMACMethod method,
                                            const ByteArray& key) {
    TVrXMLMACMethodInfo info;
    if (!GetMACMethodInfo(method, info)) {
        throw EVrXMLSecurityError(kXMLErrHMACNotSupported, u"HMAC method not supported.");
    }
    // Declared before the hash function that gets its address, so it is destroyed after it.
    TVrHMACKeyMaterial km(FCryptoProviderManager, nullptr);
    km.SetKey(key);
    TVrHashFunction h(info.algorithm, &km, FCryptoProviderManager, nullptr);
    // Empty input skips the update but still yields a MAC.
    if (size > 0) h.Update(buffer, size);
    return h.Finish();
}

ByteArray TVrXMLSigner::CalculateHMACValue(const ByteArray& data) {
    // The cast gives null for missing key data as well as for data of another kind, so both end in
    // the same error.
    auto* key = dynamic_cast<TVrXMLKeyInfoSymmetricData*>(FKeyData);
    if (key == nullptr) {
        throw EVrXMLSecurityError(kXMLErrHMACKeyExpected, u"HMAC key data expected.");
    }
    return CalculateHMAC(data.data(), static_cast<int32_t>(data.size()), FMACMethod, key->Key());
}

}  // namespace vr
