#include "signing/xmlsig/export/xades_cert_loader.h"

#include "signing/foundation/text/unicode.h"

#include "signing/crypto/formats/pem.h"
#include "signing/crypto/publickey/public_key_material.h"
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

// A pass phrase that the certificate file refused (as opposed to a damaged or foreign file).
bool IsPasswordRefused(int32_t code) {
    return code == SgPEM::PEM_DECODE_RESULT_INVALID_PASSPHRASE || code == SB_PKCS12_ERROR_INVALID_PASSWORD ||
           code == SB_PKCS12_ERROR_INVALID_MAC || code == SB_X509_ERROR_INVALID_PASSWORD;
}

// The text whose UTF-8 bytes are `s`, one byte per code unit, when `s` is such a byte string holding at
// least one multi-byte sequence: a host that hands its UTF-8 C string over widened byte by byte.
bool DecodeWidenedUTF8(const String& s, String& out) {
    ByteArray bytes;
    bytes.reserve(s.size());
    bool high = false;
    for (char16_t c : s) {
        if (c > 0xFF) {
            return false;
        }
        high = high || c >= 0x80;
        bytes.push_back(static_cast<uint8_t>(c));
    }
    if (!high) {
        return false;
    }
    out = UTF8ToWideStr(bytes);
    // Bytes that are not UTF-8 (a Latin-1 "ñ" on its own) do not survive the round trip.
    return WideStrToUTF8(out) == bytes;
}

// The pass phrase's UTF-8 bytes, each taken as one character: what tools that read the bytes of the
// typed text as Latin-1 sealed the file with.
bool WidenUTF8Bytes(const String& s, String& out) {
    const ByteArray bytes = WideStrToUTF8(s);
    if (bytes.size() == s.size()) {
        return false;  // plain ASCII: the same text
    }
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace

std::unique_ptr<TVrXMLDERCertificate> LoadSigningCertificate(const ByteArray& data, const String& password,
                                                              TVrCertLoadResult& result) {
    result = TVrCertLoadResult();
    // DER, PEM (certificate and key), PKCS#12 and PKCS#7 sets, as the certificate layer detects them.
    TVrX509Certificate loaded;
    const int32_t size = static_cast<int32_t>(data.size());
    int32_t rc = loaded.LoadFromBufferAuto(data.data(), size, password);
    // The same typed text reaches this library and the file's maker in more than one byte form; a
    // refused pass phrase is tried again in the other forms before the refusal stands.
    String other;
    if (IsPasswordRefused(rc) && DecodeWidenedUTF8(password, other) &&
        loaded.LoadFromBufferAuto(data.data(), size, other) == 0) {
        rc = 0;
    } else if (IsPasswordRefused(rc) && WidenUTF8Bytes(password, other) &&
               loaded.LoadFromBufferAuto(data.data(), size, other) == 0) {
        rc = 0;
    }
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
