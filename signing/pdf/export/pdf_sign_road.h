// The fixed signature profile of the PDF signing library: one invisible detached PKCS#7 signature with
// a SHA-1 digest, added to a PDF by incremental update, from a PEM or PKCS#12 certificate file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_signer_source.h"

namespace vr {

// Reads the signing certificate and its private key from a certificate file's bytes with the
// password. Answers null for a file that is neither PEM nor PKCS#12; raises on other failures.
using TVrPDFCertificateLoader =
    std::function<std::unique_ptr<TVrPDFSignerSource>(const ByteArray& certificateFile, const String& password)>;

struct TVrPdfSignRequest {
    String Password, SignatureName, Reason, Location, AuthorName;
    TVrPDFCertificateLoader Loader;
    // The current instant in seconds since 1970 (UTC); the system clock when not set.
    std::function<int64_t()> UnixNow;
};

// Date-time values: days since 1899-12-30, the fraction being the time of day.
TDateTime UnixToDateTime(int64_t seconds);
// A local date-time of the process's time zone as UTC, in 64-bit time (right after 2038 too); a local
// time that a change to summer time skips is taken with the offset before the change.
TDateTime LocalTimeToUTCTime(TDateTime local);

// A build without a certificate loader.
inline constexpr int32_t kPDFNoCertificateLoaderCode = kPDFErrorBase + 0x401;

// The loader of the certificate layer (PEM and PKCS#12 files).
TVrPDFCertificateLoader DefaultCertificateLoader();

// Both sign in place and raise on every failure, leaving the PDF as it was.
void SignPdfFile(const std::string& certFile, const std::string& pdfFile, const TVrPdfSignRequest& request);
void SignPdfStream(TStream& certStream, TStream& pdfStream, const TVrPdfSignRequest& request);

}  // namespace vr
