/*
 * Turns whatever LoadCertificateFile reads into a TVrXMLDERCertificate: the certificate passes
 * over as its DER bytes and the private key as a clone, so the key does not depend on the
 * intermediate object, which ends with the call.
 */
#include "signing/xmlsig/export/xades_cert_loader.h"

#include "signing/crypto/publickey/public_key_material.h"
#include "signing/pki/files/certificate_file_errors.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password) {
    // DER, PEM (certificate and key), PKCS#12 and PKCS#7 sets, as the certificate layer detects them.
    TVrX509Certificate loaded;
    LoadCertificateFile(loaded, data, password);
    auto cert = std::make_unique<TVrXMLDERCertificate>();
    const uint8_t* der = loaded.GetCertificateBinary();
    if (der == nullptr || !cert->LoadFromBuffer(ByteArray(der, der + loaded.CertificateSize()))) {
        throw EVrCertificateFileError(TVrCertificateFileFault::NotACertificate, SB_X509_ERROR_UNRECOGNIZED_FORMAT);
    }
    if (loaded.PrivateKeyExists() && loaded.KeyMaterial() != nullptr) {
        std::unique_ptr<TVrKeyMaterial> copy(loaded.KeyMaterial()->Clone());
        // The cast is checked before release, so key material of another type stays owned by copy
        // and is freed, and the certificate is returned without a key.
        if (auto* key = dynamic_cast<TVrPublicKeyMaterial*>(copy.get())) {
            copy.release();
            cert->SetPrivateKey(std::unique_ptr<TVrPublicKeyMaterial>(key));
        }
    }
    return cert;
}

}  // namespace vr
