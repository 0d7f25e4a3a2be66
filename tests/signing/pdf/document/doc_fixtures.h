// Helpers of the document tests: a folder of their own per test process, and a new invisible
// PKCS#7 signature on an open document, signed through the libcrypto stand-in.
#pragma once

#include <unistd.h>

#include <string>

#include "../export/sign_fixtures.h"
#include "signing/pdf/document/pdf_document.h"
#include "signing/pdf/security/pdf_publickey_handler.h"

namespace pdftest {

inline std::string ProcessDir(const std::string& prefix) {
    std::string p = TempDir() + "/" + prefix + "-" + std::to_string(::getpid());
    Run("rm -rf '" + p + "' && mkdir -p '" + p + "'");
    return p;
}

// The handler must outlive the document's Close.
inline vr::TVrPDFSignature* AddTestSignature(vr::TVrPDFDocument& doc, vr::TVrPDFPublicKeySecurityHandler& h,
                                             vr::TVrPDFSignerSource* signer) {
    vr::InitializeSecurityUnit();
    h.SignatureType = vr::TSgPDFPublicKeySignatureType::pstPKCS7SHA1;
    h.CertStorage = signer;
    vr::TVrPDFSignature* s = doc.GetSignatureEntry(doc.AddSignature());
    s->SetHandler(&h);
    s->Invisible = true;
    s->SigningTime = 46000.5;  // 2025-12-09 12:00, so that equal inputs sign into equal bytes
    return s;
}

}  // namespace pdftest
