// The signer source of the shipped library: the certificate file read by the certificate layer (PEM
// or PKCS#12, detected), kept in a memory storage with its private key, and the certificate layer's
// CMS signer making the detached SignedData.
#pragma once

#include <memory>

#include "signing/pdf/security/pdf_signer_source.h"

namespace vr {

// Null for a file that is neither PEM nor PKCS#12 (a DER certificate, a PKCS#7 set, anything else);
// raises EVrPDFError with the loader's code when such a file does not load.
std::unique_ptr<TVrPDFSignerSource> LoadPKISignerSource(const ByteArray& CertificateFile, const String& Password);

}  // namespace vr
