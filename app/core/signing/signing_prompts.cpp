/*
 * Two steps around a signature that is about to be used: a check that only informs, then the
 * attempt to sign, whose failure ends in one yes or no question. A stored password that cannot be
 * revealed is silent in the check and becomes the reason shown in the question.
 */
#include "app/core/signing/signing_prompts.h"

#include "app/core/dialogs.h"
#include "app/core/secret_store.h"
#include "app/core/signing/signing_errors.h"

#include <QFileInfo>

namespace vx {

bool vxWarnCertificateValidity(const TSignatureSettings& settings, const QString& sLibraryFile, const QDateTime& now) {
    // Without certificate or library no signature follows, so its dates do not matter.
    if (settings.bBlobNull || !QFileInfo::exists(sLibraryFile)) {
        return false;
    }
    QString password;
    try {
        password = vxRevealSecret(settings.sStoredPassword);
    } catch (const ESecretError&) {
        return false;  // the signature itself reports it
    }
    const std::optional<TCertificateValidity> validity = vxCertificateValidity(settings.FirmaCertificadoBlob, password);
    if (!validity) {
        return false;
    }
    const QString warning = vxCertificateValidityWarning(*validity, now);
    if (warning.isEmpty()) {
        return false;
    }
    vxMessage(MsgKind::Warning, warning);
    return true;
}

bool vxSignPDFBeforeUse(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut,
                        const QDateTime& now) {
    // The answer is not used: an expired certificate warns, yet the signing is still tried.
    vxWarnCertificateValidity(settings, vxPDFLibraryFile(settings.sLibraryFolder), now);
    QString why;
    try {
        // Only NotSigned leads to the question, with why filled by this call or by a handler
        // below.
        if (vxSignPDFFile(settings, sFileIn, sFileOut, &why) != TSignatureOutcome::NotSigned) {
            return true;
        }
    } catch (const ESigningError& e) {
        why = e.Message();
    } catch (const ESecretError& e) {
        why = e.Message();
    }
    const QString question = QStringLiteral(
                                 "No se ha podido firmar el documento PDF «%1».\n\n%2\n\n¿Desea continuar con "
                                 "el documento sin firmar?")
                                 .arg(QFileInfo(sFileOut).fileName(), why);
    // Any answer but yes stops the caller.
    return vxMessage(MsgKind::Confirmation, question) == mrYes;
}

}  // namespace vx
