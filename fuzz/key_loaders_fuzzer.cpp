// Private-key and key loaders: PKCS#8 (PEM or DER, encrypted ones with and without the pass phrase),
// the RSA key material's secret and public loaders (PKCS#1, PKCS#8, PEM, SubjectPublicKeyInfo) and its
// XML key form read from the input as UTF-8. The first byte picks the pass phrase; a loaded key is
// saved again. Loading never crashes or hangs: it ends in a key, a result code or a library exception.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "signing/crypto/formats/pkcs8.h"
#include "signing/crypto/publickey/rsa_key_material.h"
#include "signing/foundation/core/bytes.h"
#include "signing/foundation/text/unicode.h"

namespace {

const char16_t* const kPassphrases[] = {u"", u"secreto", u"contraseña", u"password"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16)) {
        return 0;
    }
    const vr::String passphrase = kPassphrases[data[0] % 4];
    const uint8_t* body = data + 1;
    const int32_t n = static_cast<int32_t>(size - 1);
    try {
        vr::TVrPKCS8PrivateKey pkcs8;
        if (pkcs8.LoadFromBuffer(body, n, passphrase) == 0) {
            int32_t needed = 0;
            pkcs8.SaveToBuffer(nullptr, needed, passphrase, (data[0] & 4) != 0);
        }
    } catch (const std::exception&) {
    }
    try {
        vr::TVrRSAKeyMaterial key;
        key.SetPassphrase(passphrase);
        key.LoadSecret(body, n);
        int32_t needed = 0;
        key.SaveSecret(nullptr, needed);
    } catch (const std::exception&) {
    }
    try {
        vr::TVrRSAKeyMaterial key;
        key.LoadPublic(body, n);
    } catch (const std::exception&) {
    }
    try {
        vr::TVrRSAKeyMaterial key;
        key.LoadFromXML(vr::UTF8ToStr(vr::ByteArray(body, body + n)));
    } catch (const std::exception&) {
    }
    return 0;
}
