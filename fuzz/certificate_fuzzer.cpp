// libFuzzer entry point for the DER certificate reader: any input ends in a certificate or a library
// exception; a loaded one is hashed, copied and asked for its key and extensions.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/x509_certificate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vr::TVrX509Certificate cert;
    try {
        cert.LoadFromBuffer(data, static_cast<int32_t>(size));
        cert.GetHashSHA1();
        cert.SelfSigned();
        cert.Validate();
        vr::TVrX509Certificate copy;
        cert.Clone(&copy, true);
        int32_t n = 0;
        cert.SaveKeyToBuffer(nullptr, n);
        (void)cert.WriteIssuer();
    } catch (const std::exception&) {
    }
    return 0;
}
