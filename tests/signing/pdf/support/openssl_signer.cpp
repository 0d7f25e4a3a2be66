// libcrypto stand-in for the certificate layer (tests only).
#include "openssl_signer.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "signing/foundation/core/utf8_text.h"
#include "signing/pdf/pdf_errors.h"

namespace pdftest {

namespace {
// Only the identifier's content bytes, without tag 06 and length, because Sign compares them with
// an attribute's Type in that form.
const vr::ByteArray kMessageDigest{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
const vr::ByteArray kContentType{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};

// Takes the oldest entry off libcrypto's error queue, so a second call reports the next one.
std::string OpenSSLError() {
    unsigned long e = ERR_get_error();
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// A code outside the table gives null, which Sign turns into result 8197.
const EVP_MD* Digest(int32_t alg) {
    switch (alg) {
    case 0x7101: return EVP_sha1();
    case 0x7102: return EVP_md5();
    case 0x7104: return EVP_sha256();
    case 0x7105: return EVP_sha384();
    case 0x7106: return EVP_sha512();
    default: return nullptr;
    }
}

// Owns the certificate and key it is given and frees them in the destructor; libcrypto takes its
// own references when Sign passes them on.
class OpenSSLSigner : public vr::TVrPDFSignerSource {
public:
    OpenSSLSigner(X509* cert, EVP_PKEY* key) : cert_(cert), key_(key) {}
    ~OpenSSLSigner() override {
        X509_free(cert_);
        EVP_PKEY_free(key_);
    }
    bool HasSigningCertificate() const override { return cert_ && key_; }
    vr::ByteArray SigningCertificate() const override { return Der(); }
    std::vector<vr::ByteArray> Certificates() const override { return {Der()}; }
    // A 900-byte certificate with a 2048-bit RSA key gives 900 + 256 + 600 = 1756. The request is
    // not read, so its attributes do not change the estimate.
    int64_t CalculateEstimatedSize(const vr::TVrPDFSignRequest&) override {
        return static_cast<int64_t>(Der().size()) + EVP_PKEY_size(key_) + 600;
    }
    int32_t Sign(const vr::TVrPDFSignRequest& r, vr::ByteArray& out, vr::String& errorInfo) override {
        const EVP_MD* md = Digest(r.HashAlgorithm);
        if (!md) {
            errorInfo = u"digest not supported";
            return 8197;
        }
        // CMS_PARTIAL keeps the structure open, so that the attributes can still be added before
        // the signature is made. No content is passed: the document's digest arrives as the
        // messageDigest attribute.
        CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL | CMS_DETACHED);
        CMS_SignerInfo* si =
            cms ? CMS_add1_signer(cms, cert_, key_, md, CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP) : nullptr;
        bool ok = si != nullptr;
        for (const vr::TVrPDFSignedAttribute& a : r.Attributes) {
            if (!ok || a.Value.size() < 2) continue;
            if (a.Type == kMessageDigest) {
                // Skips the two bytes of tag and length, since libcrypto writes its own OCTET
                // STRING header: a SHA-256 value of 34 bytes passes on 32.
                ok = CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, a.Value.data() + 2,
                                                 static_cast<int>(a.Value.size() - 2)) == 1;
            } else if (a.Type == kContentType) {
                // The length -1 tells libcrypto that the pointer is an object, not raw bytes. The
                // type written is always pkcs7-data, whatever the attribute's value says.
                ok = CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_pkcs7_data),
                                                 -1) == 1;
            } else if (a.Value[0] == 0x30 && a.Type.size() < 128) {
                // Any other attribute whose value is a SEQUENCE goes in as its DER bytes.
                vr::ByteArray oid{0x06, static_cast<uint8_t>(a.Type.size())};
                // Rebuilds the full DER identifier: nine content bytes get 06 09 in front. The
                // one-byte length is why Type must stay below 128 bytes.
                oid.insert(oid.end(), a.Type.begin(), a.Type.end());
                const unsigned char* p = oid.data();
                ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(oid.size()));
                // Unlike the digest, a SEQUENCE is handed over with its own tag and length. A
                // value that starts with another tag is left out without an error.
                ok = obj && CMS_signed_add1_attr_by_OBJ(si, obj, V_ASN1_SEQUENCE, a.Value.data(),
                                                        static_cast<int>(a.Value.size())) == 1;
                ASN1_OBJECT_free(obj);
            }
        }
        // Must follow the loop, because the signature covers the signed attributes as they stand
        // now. libcrypto adds a signing time here if none is present.
        ok = ok && CMS_SignerInfo_sign(si) == 1;
        unsigned char* der = nullptr;
        int n = ok ? i2d_CMS_ContentInfo(cms, &der) : -1;
        if (n <= 0) {
            errorInfo = vr::detail::Utf8ToUtf16(OpenSSLError());
            CMS_ContentInfo_free(cms);
            return 8198;
        }
        out.assign(der, der + n);
        OPENSSL_free(der);
        CMS_ContentInfo_free(cms);
        return 0;
    }

private:
    vr::ByteArray Der() const {
        unsigned char* der = nullptr;
        int n = i2d_X509(cert_, &der);
        vr::ByteArray b(der, der + (n > 0 ? n : 0));
        OPENSSL_free(der);
        return b;
    }
    X509* cert_;
    EVP_PKEY* key_;
};

// Does not return, so callers free their certificate and key first and never build a signer from
// null pointers.
[[noreturn]] void Refuse(const std::string& what) {
    throw vr::EVrPDFError(vr::kPDFErrorBase + 0x500, vr::detail::Utf8ToUtf16(what));
}
}  // namespace

std::unique_ptr<vr::TVrPDFSignerSource> LoadWithOpenSSL(const vr::ByteArray& file, const vr::String& password) {
    std::string pass = vr::detail::Utf16ToUtf8(password);
    std::string text(file.begin(), file.end());
    if (text.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
        BIO* b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
        X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        // Reads from the start again with a new BIO, so the key may stand before or after the
        // certificate.
        b = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
        // Without a callback, libcrypto takes the last argument as the null-terminated password.
        EVP_PKEY* key = PEM_read_bio_PrivateKey(b, nullptr, nullptr, pass.data());
        BIO_free(b);
        if (!cert || !key) {
            X509_free(cert);
            EVP_PKEY_free(key);
            Refuse("PEM without a usable key: " + OpenSSLError());
        }
        return std::make_unique<OpenSSLSigner>(cert, key);
    }
    const unsigned char* p = file.data();
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(file.size()));
    if (!p12) return nullptr;  // DER certificates, PKCS#7 sets, anything else
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    // Further certificates in the file are not asked for. Parsing can succeed without a key or
    // certificate, so both are checked as well as the result.
    int ok = PKCS12_parse(p12, pass.c_str(), &key, &cert, nullptr);
    PKCS12_free(p12);
    if (!ok || !cert || !key) {
        X509_free(cert);
        EVP_PKEY_free(key);
        Refuse("PKCS#12 not opened: " + OpenSSLError());
    }
    return std::make_unique<OpenSSLSigner>(cert, key);
}

}  // namespace pdftest
