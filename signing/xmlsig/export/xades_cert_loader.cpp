#include "signing/xmlsig/export/xades_cert_loader.h"

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/publickey/public_key_material.h"
#include "signing/pki/files/passphrase_forms.h"
#include "signing/pki/files/pkcs12_message.h"
#include "signing/pki/x509_certificate.h"

namespace vr {

namespace {

// The text kept for the caller when the certificate layer answers a code.
String LoadErrorText(int32_t code) {
    switch (code) {
    case SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE:
        return u"Invalid passphrase";
    case SB_PKCS12_ERROR_INVALID_PASSWORD:
    case SB_PKCS12_ERROR_INVALID_MAC:
    case SB_X509_ERROR_INVALID_PASSWORD:
        return u"Invalid password for the certificate file";
    case SB_X509_ERROR_NO_PRIVATE_KEY:
        return u"The private key does not belong to the certificate";
    case SB_X509_ERROR_UNRECOGNIZED_FORMAT:
        return u"Unrecognized certificate format";
    default:
        return u"The certificate file cannot be read (code " + IntToStr(code) + u")";
    }
}

// Codes that mean a key was there but could not be opened: the signature must fail with them rather
// than with the signer's missing-key error.
bool IsKeyError(int32_t code) {
    return code == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE || code == SB_PKCS12_ERROR_INVALID_PASSWORD ||
           code == SB_PKCS12_ERROR_INVALID_MAC || code == SB_X509_ERROR_INVALID_PASSWORD ||
           code == SB_X509_ERROR_NO_PRIVATE_KEY;
}

}  // namespace

std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password,
                                                              TVrCertLoadResult& result) {
    result = TVrCertLoadResult();
    // DER, PEM (certificate and key), PKCS#12 and PKCS#7 sets, as the certificate layer detects them.
    TVrX509Certificate loaded;
    const int32_t size = static_cast<int32_t>(data.size());
    // A refused pass phrase is tried again in the other byte forms the same typed text takes.
    const int32_t rc = LoadFromBufferAutoAnyPassphraseForm(loaded, data.data(), size, password);
    if (rc != 0) {
        result.code = rc;
        result.message = LoadErrorText(rc);
        result.keyError = IsKeyError(rc);
        return nullptr;
    }
    auto cert = std::make_unique<TVrXMLDERCertificate>();
    const uint8_t* der = loaded.GetCertificateBinary();
    if (der == nullptr || !cert->LoadFromBuffer(ByteArray(der, der + loaded.CertificateSize()))) {
        result.code = SB_X509_ERROR_UNRECOGNIZED_FORMAT;
        result.message = LoadErrorText(result.code);
        return nullptr;
    }
    if (loaded.PrivateKeyExists() && loaded.KeyMaterial() != nullptr) {
        std::unique_ptr<TVrKeyMaterial> copy(loaded.KeyMaterial()->Clone());
        if (auto* key = dynamic_cast<TVrPublicKeyMaterial*>(copy.get())) {
            copy.release();
            cert->SetPrivateKey(std::unique_ptr<TVrPublicKeyMaterial>(key));
        }
    }
    return cert;
}

}  // namespace vr
