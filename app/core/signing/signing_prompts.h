// What the user is told around a signature of a document that is about to be saved or sent: a
// certificate outside its validity before signing, and a PDF that could not be signed, with the choice
// to go on with it unsigned or to stop.
#pragma once

#include "app/core/signing/signing_binding.h"

#include <QDateTime>

namespace vx {

// A Spanish warning when the configured certificate is expired or not yet valid at now, when the
// library that would sign is there; nothing otherwise (also when the certificate cannot be read: the
// library tells that). Answers whether it warned.
bool vxWarnCertificateValidity(const TSignatureSettings& settings, const QString& sLibraryFile,
                               const QDateTime& now = QDateTime::currentDateTimeUtc());

// Signs the PDF sFileOut (from sFileIn) as vxSignPDFFile does. A PDF that could not be signed, for the
// library's cause or the program's, is said in one question: true when the user goes on with it
// unsigned (or when nothing was to be signed), false when the user stops.
bool vxSignPDFBeforeUse(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut,
                        const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace vx
