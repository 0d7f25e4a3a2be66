/*
 * Turns the cause of a certificate file failure into its public error code, and stops the build
 * when one of three codes no longer equals the certificate layer's own number.
 */
#include "signing/abi/abi_errors.h"

#include "signing/pki/x509_certificate.h"

namespace vr::abi {

// The certificate layer's own numbers where it has one for the cause.
static_assert(kNotACertificate == SB_X509_ERROR_UNRECOGNIZED_FORMAT);
static_assert(kKeyMismatch == SB_X509_ERROR_NO_PRIVATE_KEY);
static_assert(kNoCertificate == SB_X509_ERROR_NO_CERTIFICATE);

int32_t CodeOfCertificateFault(TVrCertificateFileFault fault) {
    switch (fault) {
    case TVrCertificateFileFault::Unopened: return kCannotOpenFile;
    case TVrCertificateFileFault::WrongPassword: return kWrongPassword;
    case TVrCertificateFileFault::NotACertificate: return kNotACertificate;
    case TVrCertificateFileFault::NoPrivateKey: return kNoPrivateKey;
    case TVrCertificateFileFault::KeyMismatch: return kKeyMismatch;
    case TVrCertificateFileFault::Damaged: return kCertificateDamaged;
    }
    // Reached only by a value outside the enumerators above; without a default label the compiler
    // can warn when a new one is left out.
    return kFailure;
}

}  // namespace vr::abi
