/*
 * Turns loader codes into certificate file errors with a text for the user. LoadCertificateFile
 * runs the loader, a non-zero result goes through RaiseCertificateLoadError,
 * CertificateFileFaultOf picks the fault, and the exception's constructor builds the text. That
 * path knows no file name, so a caller that does can use Named to get the same failure with the
 * name in it.
 */
#include "signing/pki/files/certificate_file_errors.h"

#include "signing/pki/files/passphrase_forms.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

namespace {

// "the certificate file "…"" or, for a stream, "the certificate file".
String TheFile(const String& fileName) {
    return fileName.empty() ? String(u"the certificate file") : u"the certificate file \"" + fileName + u"\"";
}

// Changes only an ASCII a to z in first place. It is needed where TheFile, which starts in lower
// case, opens a sentence.
String Capital(String s) {
    if (!s.empty() && s[0] >= u'a' && s[0] <= u'z') s[0] = static_cast<char16_t>(s[0] - u'a' + u'A');
    return s;
}

}  // namespace

String CertificateFileFaultText(TVrCertificateFileFault fault, const String& fileName, int32_t code,
                                const String& reason) {
    switch (fault) {
    case TVrCertificateFileFault::Unopened:
        // The platform's own file-open text, as every file of the libraries is reported.
        return u"Cannot open file \"" + fileName + u"\". " + reason;
    case TVrCertificateFileFault::WrongPassword:
        return u"The password does not open " + TheFile(fileName) + u". Type the certificate's password again.";
    case TVrCertificateFileFault::NotACertificate:
        return (fileName.empty() ? String(u"What was given as the certificate") : u"The file \"" + fileName + u"\"") +
               u" is not a certificate file. Choose the .p12, .pfx or .pem file that holds the certificate "
               u"with its private key.";
    case TVrCertificateFileFault::NoPrivateKey:
        // The signers' text for a certificate without a key to sign with, kept as it always read.
        return u"RSA key data expected.";
    case TVrCertificateFileFault::KeyMismatch:
        return u"The private key in " + TheFile(fileName) +
               u" belongs to another certificate. Choose the file that holds the certificate with its own "
               u"private key.";
    // The only text that shows the code: for a stream and code 7 it begins "The certificate file
    // is damaged and cannot be read (error 7)".
    case TVrCertificateFileFault::Damaged:
        return Capital(TheFile(fileName)) + u" is damaged and cannot be read (error " + IntToStr(code) +
               u"). Export the certificate with its private key again.";
    }
    // Reached only for a value outside the enumeration, as each fault returns above.
    return String();
}

TVrCertificateFileFault CertificateFileFaultOf(int32_t loaderCode) {
    // Asked before the switch, so a code that counts as a refused password is never classed as one
    // of the faults below.
    if (IsPasswordRefused(loaderCode)) return TVrCertificateFileFault::WrongPassword;
    switch (loaderCode) {
    case SB_X509_ERROR_UNRECOGNIZED_FORMAT: return TVrCertificateFileFault::NotACertificate;
    // The PEM loader's answer for a key that does not fit the certificate beside it.
    case SB_X509_ERROR_NO_PRIVATE_KEY: return TVrCertificateFileFault::KeyMismatch;
    // Any other code counts as damage, 0 included, so this must be called only after a failure.
    // Unopened and NoPrivateKey never come from here; code that finds those faults has to name
    // them itself.
    default: return TVrCertificateFileFault::Damaged;
    }
}

// The base class is built first, so the text is made from the parameters and not from the members.
// FFault and FReason are kept for Named, which needs them to build the text again.
EVrCertificateFileError::EVrCertificateFileError(TVrCertificateFileFault fault, int32_t code, const String& fileName,
                                                 const String& reason)
    : EVozavaRavazudeError(code, CertificateFileFaultText(fault, fileName, code, reason)),
      FFault(fault),
      FReason(reason) {}

// Returns a new exception and leaves this one as it is; the code is carried over through
// ErrorCode().
EVrCertificateFileError EVrCertificateFileError::Named(const String& fileName) const {
    return EVrCertificateFileError(FFault, ErrorCode(), fileName, FReason);
}

void RaiseCertificateLoadError(int32_t loaderCode) {
    throw EVrCertificateFileError(CertificateFileFaultOf(loaderCode), loaderCode);
}

void LoadCertificateFile(TVrX509Certificate& certificate, const ByteArray& data, const String& password) {
    const int32_t rc =
        LoadFromBufferAutoAnyPassphraseForm(certificate, data.data(), static_cast<int32_t>(data.size()), password);
    // Zero is the loader's success; any other result leaves by exception, so a normal return means
    // the certificate was loaded.
    if (rc != 0) RaiseCertificateLoadError(rc);
}

}  // namespace vr
