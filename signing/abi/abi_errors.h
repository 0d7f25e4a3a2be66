// The error codes both signing libraries answer, one per cause, and the texts of those the guard
// words itself. The numbers are the public ones of signing/include/vx_signing.h; where a code comes
// from a layer below (the certificate layer, the XML signer) it keeps that layer's number.
#pragma once

#include <cstdint>

#include "signing/foundation/core/errors.h"
#include "signing/include/vx_signing.h"
#include "signing/pki/files/certificate_file_errors.h"

namespace vr::abi {

//  code                              cause                                          text
//  VX_ERROR_NONE                     success                                        (empty)
//  VX_ERROR_FAILURE                  a failure without a code of its own            the failure's own
//  VX_ERROR_CANNOT_OPEN_FILE         a file missing, unreadable or locked           Cannot open file "…". <reason>
//  VX_ERROR_CANNOT_CREATE_FILE       an output that cannot be written               Cannot create file "…". <reason>
//  VX_ERROR_WRONG_PASSWORD           the certificate file refuses the password      signing/pki/files
//  VX_ERROR_NOT_A_CERTIFICATE        no certificate file at all                     signing/pki/files
//  VX_ERROR_NO_PRIVATE_KEY           a certificate without its private key          RSA key data expected.
//  VX_ERROR_KEY_MISMATCH             a private key of another certificate           signing/pki/files
//  VX_ERROR_CERTIFICATE_DAMAGED      a certificate file that cannot be read         signing/pki/files
//  VX_ERROR_NO_CERTIFICATE           a PKCS#12 file without a certificate           No certificate found
// Any other code is the one the failing layer raised with (the XML or PDF layer's own).
inline constexpr int32_t kNone = VX_ERROR_NONE;
inline constexpr int32_t kFailure = VX_ERROR_FAILURE;
inline constexpr int32_t kCannotOpenFile = VX_ERROR_CANNOT_OPEN_FILE;
inline constexpr int32_t kCannotCreateFile = VX_ERROR_CANNOT_CREATE_FILE;
inline constexpr int32_t kWrongPassword = VX_ERROR_WRONG_PASSWORD;
inline constexpr int32_t kNotACertificate = VX_ERROR_NOT_A_CERTIFICATE;
inline constexpr int32_t kNoPrivateKey = VX_ERROR_NO_PRIVATE_KEY;
inline constexpr int32_t kKeyMismatch = VX_ERROR_KEY_MISMATCH;
inline constexpr int32_t kCertificateDamaged = VX_ERROR_CERTIFICATE_DAMAGED;
inline constexpr int32_t kNoCertificate = VX_ERROR_NO_CERTIFICATE;

inline constexpr const char16_t* kOutOfMemoryText = u"Out of memory";
inline constexpr const char16_t* kInternalErrorText = u"Internal error";

// The code of a certificate file's fault.
int32_t CodeOfCertificateFault(TVrCertificateFileFault fault);

}  // namespace vr::abi
