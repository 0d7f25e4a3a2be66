// The signer source of the shipped library: the certificate file read by the certificate layer (PEM
// or PKCS#12, detected), kept in a memory storage with its private key, and the certificate layer's
// CMS signer making the detached SignedData.
#pragma once

#include <memory>

#include "signing/pdf/security/pdf_signer_source.h"

namespace vr {

// Null for a file that is no certificate file at all. Raises EVrCertificateFileError
// (signing/pki/files) for a file that does not load (wrong password, a key of another certificate,
// damaged) and for a certificate without its private key (also every DER certificate and PKCS#7 set,
// which cannot carry one).
std::unique_ptr<TVrPDFSignerSource> LoadPKISignerSource(const ByteArray& CertificateFile, const String& Password);

}  // namespace vr
