// libFuzzer entry point for the certificate's private-key file loaders (automatic detection, PKCS#8,
// key blob, PVK, NET, PKCS#15). The input is a 16-bit big-endian length, a DER certificate of that
// length (whose public key the loaders need), then the key file.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/x509_certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const size_t certSize = static_cast<size_t>(data[0]) << 8 | data[1];
    if (certSize > size - 2) {
        return 0;
    }
    const uint8_t* key = data + 2 + certSize;
    const auto keySize = static_cast<int32_t>(size - 2 - certSize);
    vr::TVrX509Certificate::DetectKeyFileFormat(key, keySize, u"secreto");
    for (int loader = 0; loader < 6; ++loader) {
        try {
            vr::TVrX509Certificate c;
            c.LoadFromBuffer(data + 2, static_cast<int32_t>(certSize));
            switch (loader) {
            case 0: c.LoadKeyFromBufferAuto(key, keySize, u"secreto"); break;
            case 1: c.LoadKeyFromBufferPKCS8(key, keySize, u"secreto"); break;
            case 2: c.LoadKeyFromBufferMS(key, keySize); break;
            case 3: c.LoadKeyFromBufferPVK(key, keySize, u"secreto"); break;
            case 4: c.LoadKeyFromBufferNET(key, keySize, u"secreto"); break;
            default: c.LoadKeyFromBufferPKCS15(key, keySize, u"secreto"); break;
            }
        } catch (const std::exception&) {
        }
    }
    return 0;
}
