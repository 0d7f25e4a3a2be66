// What the signing libraries' failures mean to the user, and the certificate's period of validity:
// the libraries answer codes and English texts; the user reads one Spanish sentence per cause.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vx {

enum class TSigningCause {
    WrongPassword,    // the certificate file refuses the configured password
    MissingFile,      // the certificate or the document cannot be opened
    NotACertificate,  // the certificate file holds no certificate the libraries read
    NoKey,            // a certificate without the private key to sign with
    UnreadableInput,  // the document is no PDF or XML the library can read
    Other,
};

// The cause of a failure: code is the library's (VxSignXML's result, VxLastErrorCode after
// VxSignFile); 0 for a PDF library without VxLastErrorCode, whose text names the cause and carries the
// certificate layer's code as "(error N)".
TSigningCause vxSigningCause(int32_t code, const QString& libraryText);

// The Spanish sentence for a failure, naming the certificate (its file name as configured) or the
// document it concerns; an unknown cause keeps the library's own text after a Spanish lead.
QString vxSigningErrorText(int32_t code, const QString& libraryText, const QString& sCertificate,
                           const QString& sDocument);

// The validity period of the certificate in the configured file's bytes (PKCS#12 opened with
// password, or PEM/DER); nothing when the bytes cannot be read (the library reports that itself).
struct TCertificateValidity {
    QDateTime notBefore, notAfter;  // UTC
};
std::optional<TCertificateValidity> vxCertificateValidity(const QByteArray& bytes, const QString& password);

// The warning for a certificate used at `now` outside its validity, empty while it is valid.
QString vxCertificateValidityWarning(const TCertificateValidity& validity, const QDateTime& now);

}  // namespace vx
