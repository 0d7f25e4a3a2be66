// Reading the signing certificate and its private key from the bytes of a certificate file of any
// kind the certificate layer reads (DER, PEM, PKCS#12, PKCS#7), into the signer's certificate.
#pragma once

#include <memory>

#include "signing/xmlsig/dsig/xmlsig_certificate.h"

namespace vr {

// Result codes of the loader (as the certificate layer numbers them).
inline constexpr int32_t kCertLoadUnrecognised = 20489;

struct TVrCertLoadResult {
    int32_t code = 0;      // 0: loaded (the certificate may still lack a private key)
    String message;        // the loader's text when code is not 0
    bool keyError = false; // a private key was present but could not be opened (wrong pass phrase, ...)
};

// The certificate (nil when none was read) and what happened.
std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password,
                                                              TVrCertLoadResult& result);

}  // namespace vr
