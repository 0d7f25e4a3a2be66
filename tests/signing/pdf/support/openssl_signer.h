// A certificate loader and CMS signer on libcrypto, for the tests only: it stands where the
// certificate layer's loader and message signer go, so the whole signing road can be checked now.
// Never linked into the signing libraries.
#pragma once

#include <memory>
#include <string>

#include "signing/pdf/export/pdf_sign_road.h"
#include "signing/pdf/security/pdf_signer_source.h"

namespace pdftest {

// PEM (certificate and key, the key possibly encrypted) or PKCS#12; null for any other format; raises
// EVrPDFError for a wrong password or a file without key.
std::unique_ptr<vr::TVrPDFSignerSource> LoadWithOpenSSL(const vr::ByteArray& file, const vr::String& password);
inline vr::TVrPDFCertificateLoader OpenSSLLoader() { return &LoadWithOpenSSL; }

}  // namespace pdftest
