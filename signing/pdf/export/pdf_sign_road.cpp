// The signature profile over a document: open, one new invisible signature, close with saving.
#include "signing/pdf/export/pdf_sign_road.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "signing/abi/certificate_file.h"
#include "signing/foundation/core/utf8_text.h"
#include "signing/pdf/export/pdf_locked_file.h"
#include "signing/pdf/security/pdf_pki_signer_source.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

namespace vr {

namespace {
constexpr double kUnixEpochDays = 25569.0;

int64_t SystemUnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t OffsetAt(int64_t t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    if (!localtime_r(&tt, &tm)) return 0;
    return tm.tm_gmtoff;
}

// Opens the document on the stream, adds the signature and closes it with saving.
void SignDocument(TStream& pdf, TVrPDFSignerSource* signer, const TVrPdfSignRequest& r, TVrLockedPdfFile* locked) {
    InitializeSecurityUnit();
    TVrPDFDocument doc;
    doc.OwnActivatedSecurityHandlers = true;
    if (locked) {
        doc.OnCreateTemporaryStream = [locked](TObject*, TStream*& stream, bool& freeOnClose) {
            stream = locked->CreateUpdateStream();
            freeOnClose = true;
        };
        doc.OnCreateRewriteStream = [locked](TObject*, TStream*& stream, bool& freeOnClose) {
            stream = locked->CreateScratchStream();
            freeOnClose = true;
        };
    }
    doc.Open(pdf);
    if (doc.Encrypted()) throw EVrPDFDocumentError(kPDFCannotSignEncryptedCode, sPDFCannotSignEncrypted);
    TVrPDFPublicKeySecurityHandler handler;
    TVrPDFSignature* sig = doc.GetSignatureEntry(doc.AddSignature());
    sig->SetHandler(&handler);
    sig->AuthorName = r.AuthorName;
    int64_t now = r.UnixNow ? r.UnixNow() : SystemUnixNow();
    sig->SigningTime = UnixToDateTime(now);
    sig->Reason = r.Reason;
    sig->SignatureName = r.SignatureName;
    sig->Location = r.Location;
    sig->SignatureType = TSgPDFSignatureType::stDocument;
    sig->Invisible = true;
    handler.SignatureType = TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
    handler.CertStorage = signer;
    handler.CustomName = u"Adobe.PPKMS";
    doc.Close(true);
}

std::unique_ptr<TVrPDFSignerSource> LoadSigner(const ByteArray& certificate, const TVrPdfSignRequest& r) {
    TVrPDFCertificateLoader loader = r.Loader ? r.Loader : DefaultCertificateLoader();
    if (!loader) {
        throw EVrPDFError(kPDFNoCertificateLoaderCode,
                          u"Certificate files cannot be read by this build of the library");
    }
    std::unique_ptr<TVrPDFSignerSource> s = loader(certificate, r.Password);
    if (!s) throw EVrCertificateFileError(TVrCertificateFileFault::NotACertificate, SB_X509_ERROR_UNRECOGNIZED_FORMAT);
    return s;
}
}  // namespace

TDateTime UnixToDateTime(int64_t seconds) { return kUnixEpochDays + static_cast<double>(seconds) / 86400.0; }

TDateTime LocalTimeToUTCTime(TDateTime local) {
    // The local value read as if it were UTC is off by the zone's offset. Around a change the offsets
    // of the day before and the day after give the candidates: the one whose own offset agrees wins;
    // a time that occurs twice takes its first occurrence, a skipped time the offset before the change.
    double secs = std::nearbyint((local - kUnixEpochDays) * 86400.0);
    double frac = (local - kUnixEpochDays) * 86400.0 - secs;
    int64_t asUtc = static_cast<int64_t>(secs);
    int64_t lo = OffsetAt(asUtc - 86400);
    int64_t hi = OffsetAt(asUtc + 86400);
    int64_t t = asUtc - lo;
    if (lo != hi) {
        int64_t cLo = asUtc - lo, cHi = asUtc - hi;
        bool okLo = OffsetAt(cLo) == lo, okHi = OffsetAt(cHi) == hi;
        if (okLo && okHi)
            t = std::min(cLo, cHi);
        else if (okHi)
            t = cHi;
        else
            t = cLo;
    } else if (OffsetAt(t) != lo) {
        // A change of the zone's rules within the day: follow the offset of the instant found.
        t = asUtc - OffsetAt(t);
    }
    return UnixToDateTime(t) + frac / 86400.0;
}

TVrPDFCertificateLoader DefaultCertificateLoader() { return LoadPKISignerSource; }

void SignPdfFile(const std::string& certFile, const std::string& pdfFile, const TVrPdfSignRequest& r) {
    TVrLockedPdfFile pdf(pdfFile);
    const String certName = detail::Utf8ToUtf16(certFile);
    const ByteArray cert = abi::ReadCertificateFile(certName);
    std::unique_ptr<TVrPDFSignerSource> signer =
        abi::NamingCertificateFile(certName, [&] { return LoadSigner(cert, r); });
    // A rewrite that reaches the file size limit fails and cleans up instead of ending the process.
    TVrFileSizeSignalBlock block;
    SignDocument(pdf, signer.get(), r, &pdf);
}

void SignPdfStream(TStream& certStream, TStream& pdfStream, const TVrPdfSignRequest& r) {
    certStream.SetPosition(0);
    ByteArray cert = certStream.ReadBytes(certStream.Size());
    std::unique_ptr<TVrPDFSignerSource> signer = LoadSigner(cert, r);
    SignDocument(pdfStream, signer.get(), r, nullptr);
}

}  // namespace vr
