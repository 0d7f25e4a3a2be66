// Reading the signing certificate and its private key from the bytes of a certificate file of any
// kind the certificate layer reads (DER, PEM, PKCS#12, PKCS#7), into the signer's certificate.
#pragma once

#include <memory>

#include "signing/xmlsig/dsig/xmlsig_certificate.h"

namespace vr {

// The certificate, with its private key when the file holds one: a certificate without a usable key
// is left to the signer's key check. A file that does not load (wrong password, a key of another
// certificate, no certificate file, damaged) raises EVrCertificateFileError (signing/pki/files).
std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password);

}  // namespace vr
