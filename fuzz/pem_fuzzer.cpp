// libFuzzer entry point for the PEM loaders and file detection.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "signing/pki/x509_certificate.h"

// Loads the same bytes as certificate, then as key, into one object; a throw from the first skips
// the second.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vr::TVrX509Certificate cert;
    try {
        cert.LoadFromBufferPEM(data, static_cast<int32_t>(size), u"secreto");
        cert.LoadKeyFromBufferPEM(data, static_cast<int32_t>(size), u"secreto");
    } catch (const std::exception&) {
    }
    // Separate try block, so detection still runs on input the loaders threw on.
    try {
        vr::TVrX509Certificate::DetectCertFileFormat(data, static_cast<int32_t>(size));
    } catch (const std::exception&) {
    }
    return 0;
}
