/*
 * Turns a certificate file and its pass phrase into a signer source that makes CMS SignedData for
 * PDF signatures. LoadPKISignerSource detects the format, loads one certificate with its private
 * key and passes it to a TVrPKISignerSource, which holds it in a memory storage. Sizing and
 * signing both set up a fresh TVrMessageSigner over that storage, so no signer settings carry over
 * from one call to the next. Both start with a call that has no output buffer, to learn the size;
 * signing then calls again to fill a buffer of that size.
 */
#include "signing/pdf/security/pdf_pki_signer_source.h"

#include <algorithm>

#include "signing/pdf/pdf_errors.h"
#include "signing/pki/cms/message_signer.h"
#include "signing/pki/files/certificate_file_errors.h"

namespace vr {

namespace {

class TVrPKISignerSource : public TVrPDFSignerSource {
public:
    explicit TVrPKISignerSource(const TVrX509Certificate& Certificate) { FStorage.Add(&Certificate, true); }

    bool HasSigningCertificate() const override { return SigningIndex() >= 0; }

    ByteArray SigningCertificate() const override {
        const int32_t i = SigningIndex();
        return i < 0 ? ByteArray{} : Der(i);
    }

    std::vector<ByteArray> Certificates() const override {
        std::vector<ByteArray> r;
        for (int32_t i = 0; i < FStorage.Count(); ++i) {
            r.push_back(Der(i));
        }
        return r;
    }

    // The estimate of a signer with its defaults (indefinite lengths, message digest inserted, no
    // extra space), as the room reserved in the file is sized.
    int64_t CalculateEstimatedSize(const TVrPDFSignRequest& Request) override {
        // With no output buffer and a size of 0, buffer-too-small is the expected answer and
        // brings the needed size back in size. Another result, a failure included, is returned as
        // 0 and not as an error.
        TVrMessageSigner signer;
        signer.SetCertStorage(&FStorage);
        signer.IncludeCertificates = true;
        signer.HashAlgorithm = Request.HashAlgorithm;
        AddAttributes(signer, Request);
        int32_t size = 0;
        const int32_t r = signer.Sign(nullptr, 0, nullptr, size, Request.Detached);
        return r == SB_MESSAGE_ERROR_BUFFER_TOO_SMALL ? size : 0;
    }

    int32_t Sign(const TVrPDFSignRequest& Request, ByteArray& SignedData, String& ErrorInfo) override {
        TVrMessageSigner signer;
        signer.SetCertStorage(&FStorage);
        signer.UseUndefSize = Request.UseUndefSize;
        signer.IncludeCertificates = true;
        signer.HashAlgorithm = Request.HashAlgorithm;
        signer.SigningOptions = Request.InsertMessageDigests ? SigningOptionBit(soInsertMessageDigests) : 0;
        signer.ExtraSpace = Request.ExtraSpace;
        AddAttributes(signer, Request);
        const auto inSize = static_cast<int32_t>(Request.Input.size());
        int32_t size = 0;
        int32_t r = signer.Sign(Request.Input.data(), inSize, nullptr, size, Request.Detached);
        if (r == SB_MESSAGE_ERROR_BUFFER_TOO_SMALL) {
            // size is signed, so a negative value is raised to 0 first; cast directly, -1 would
            // ask for a huge allocation.
            SignedData.assign(static_cast<size_t>(std::max(size, 0)), 0);
            r = signer.Sign(Request.Input.data(), inSize, SignedData.data(), size, Request.Detached);
        }
        if (r != 0) {
            SignedData.clear();
            ErrorInfo = signer.ErrorInfo();
            return r;
        }
        // Trims the buffer to the size the second call left, so that unused zero bytes do not end
        // up in the result.
        SignedData.resize(static_cast<size_t>(size));
        return 0;
    }

private:
    // The first certificate with a private key signs, in storage order. -1 means there is none,
    // and callers test for it before using the index.
    int32_t SigningIndex() const {
        for (int32_t i = 0; i < FStorage.Count(); ++i) {
            if (FStorage.Certificates(i)->PrivateKeyExists()) {
                return i;
            }
        }
        return -1;
    }

    ByteArray Der(int32_t i) const {
        const TVrX509Certificate* c = FStorage.Certificates(i);
        return ByteArray(c->GetCertificateBinary(), c->GetCertificateBinary() + c->CertificateSize());
    }

    static void AddAttributes(TVrMessageSigner& Signer, const TVrPDFSignRequest& Request) {
        TVrPKCS7Attributes* a = Signer.AuthenticatedAttributes();
        for (const TVrPDFSignedAttribute& attr : Request.Attributes) {
            // The old count is the index of the new slot: with 2 attributes present the list grows
            // to 3 and slot 2 is filled. It has to grow before the slot is set.
            const int32_t i = a->Count();
            a->SetCount(i + 1);
            a->SetAttributes(i, attr.Type);
            a->Values(i)->Add(attr.Value);
        }
    }

    mutable TVrMemoryCertStorage FStorage;
};

}  // namespace

std::unique_ptr<TVrPDFSignerSource> LoadPKISignerSource(const ByteArray& CertificateFile, const String& Password) {
    const auto size = static_cast<int32_t>(CertificateFile.size());
    const TSgCertFileFormat format = TVrX509Certificate::DetectCertFileFormat(CertificateFile.data(), size);
    if (format == cfUnknown) {
        return nullptr;
    }
    // A DER certificate or a PKCS#7 set cannot carry a private key: only PEM and PKCS#12 are read.
    if (format != cfPEM && format != cfPFX) {
        throw EVrCertificateFileError(TVrCertificateFileFault::NoPrivateKey, 0);
    }
    TVrX509Certificate certificate;
    // The same reading of the host's pass phrase as the XML library's: a refused one is tried again in
    // the other byte forms the typed text takes.
    LoadCertificateFile(certificate, CertificateFile, Password);
    // PEM and PKCS#12 can carry a key but need not, so a file that loaded well may still hold just
    // a certificate.
    if (!certificate.PrivateKeyExists()) {
        throw EVrCertificateFileError(TVrCertificateFileFault::NoPrivateKey, 0);
    }
    return std::make_unique<TVrPKISignerSource>(certificate);
}

}  // namespace vr
