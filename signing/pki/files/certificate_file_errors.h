// Why a certificate file cannot be used, told the same way by both signing libraries: the fault, the
// loader's code behind it and a text that names the file and says what to do.
#pragma once

#include <cstdint>

#include "signing/foundation/core/bytes.h"
#include "signing/foundation/core/errors.h"

namespace vr {

enum class TVrCertificateFileFault {
    Unopened,         // missing, unreadable or locked by another program
    WrongPassword,    // the file refuses the pass phrase
    NotACertificate,  // no certificate file of a kind the loaders read
    NoPrivateKey,     // a certificate without the private key to sign with
    KeyMismatch,      // a private key that belongs to another certificate
    Damaged,          // a certificate file whose contents cannot be read
};

// The text of a fault. fileName is empty for a certificate read from a stream; code is the loader's
// (shown for a damaged file); reason is the system's (for a file that could not be opened).
String CertificateFileFaultText(TVrCertificateFileFault fault, const String& fileName, int32_t code = 0,
                                const String& reason = String());

// The fault a non-zero result of the automatic loaders (LoadFromBufferAuto and its forms) stands for.
TVrCertificateFileFault CertificateFileFaultOf(int32_t loaderCode);

class EVrCertificateFileError : public EVozavaRavazudeError {
public:
    // code: the loader's result (0 for a fault without one).
    EVrCertificateFileError(TVrCertificateFileFault fault, int32_t code, const String& fileName = String(),
                            const String& reason = String());

    TVrCertificateFileFault Fault() const noexcept { return FFault; }
    // The same failure, told of the named file.
    EVrCertificateFileError Named(const String& fileName) const;

private:
    TVrCertificateFileFault FFault;
    String FReason;
};

// The error for a non-zero loader result.
[[noreturn]] void RaiseCertificateLoadError(int32_t loaderCode);

class TVrX509Certificate;

// The certificate and its key from a certificate file's bytes, with the pass phrase in any of its
// byte forms (LoadFromBufferAutoAnyPassphraseForm); a file that does not load raises its fault. The
// certificate may still come without a private key: each signer tells that itself.
void LoadCertificateFile(TVrX509Certificate& certificate, const ByteArray& data, const String& password);

}  // namespace vr
