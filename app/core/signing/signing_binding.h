// The program's side of the two signing libraries: each signature loads the library from the
// executable's folder, looks up its one function, calls it with the configured certificate and
// releases the library again. Nothing of them stays loaded between signatures, and the program
// never links them.
#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vx {

class TDataModuleMain;

// A signature that failed on the program's side: the XML library's own failure (its text carried
// in the message), or the certificate or copy file that could not be written. Spanish messages.
class ESigningError : public std::runtime_error {
public:
    explicit ESigningError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// What happened to one signature, for the callers that care (the data module's operations do not).
enum class TSignatureOutcome {
    LibraryMissing,   // no library file beside the executable, or it cannot be loaded
    FunctionMissing,  // the library lacks the sign function
    NoCertificate,    // the configuration holds no certificate bytes
    Signed,
    NotSigned,  // the PDF library answered that it did not sign
};

// The library file names in a folder (the executable's, without a trailing "/").
QString vxPDFLibraryFile(const QString& sFolder);
QString vxXadesLibraryFile(const QString& sFolder);

// The configuration a signature reads. The password stays in its stored (sealed) form until the
// moment of the call, so a missing library never needs the key file.
struct TSignatureSettings {
    QString sLibraryFolder;  // folder of the executable
    QString sFirmaCertificado;
    QByteArray FirmaCertificadoBlob;
    bool bBlobNull = true;
    QString sStoredPassword;  // FirmaCertificadoPassword as the database keeps it
    QString sFirmaCampo, sFirmaRazon, sFirmaLocalizacion, sFirmaContacto;
};

// From the data module: its executable folder, its data folder and the configuration record. An
// inactive or empty configuration gives no certificate.
TSignatureSettings vxSignatureSettings(const TDataModuleMain& module);

// The name the certificate file takes for the library: the last part of sFirmaCertificado's path
// (either separator). Empty when that part cannot name a file of its own: empty, "." or "..", a
// control character, or one of the program's own file names.
QString vxCertificateFileName(const QString& sFirmaCertificado);

// Every signature works in a folder of its own under the temporary folder (mode 0700): the
// certificate (mode 0600), the ".t" copy of a document signed onto itself and the library's output
// go there, and the folder goes with everything in it when the call ends, also on an error. The
// signed result replaces the document through a new file renamed over it.

// The PDF signature in place: sFileOut is signed from sFileIn (its ".t" copy when both are the same
// name). The library's answer is only reported back (with NotSigned, its cause in Spanish into
// sFailure when given); missing pieces answer without doing anything, and an unsigned answer leaves
// sFileOut as it was. Throws ESigningError when a file cannot be read or written, ESecretError when
// the stored password cannot be opened.
TSignatureOutcome vxSignPDFFile(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut,
                                QString* sFailure = nullptr);

// The XML signature: sFileOut becomes the signed form of sFileIn (read from its ".t" copy when both
// are the same name). A script names sFileOut, so it must be an ".xml" or ".xsig" file that is no
// link, no program file and, when it exists, XML already (vxCheckOutsideOutput); else ESigningError
// before anything is done. The library's failure is thrown as ESigningError with its cause in
// Spanish, after the library is released; the other failures as for vxSignPDFFile.
TSignatureOutcome vxSignXMLFile(const TSignatureSettings& settings, const QString& sFileIn, const QString& sFileOut);

}  // namespace vx
