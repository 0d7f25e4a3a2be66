/*
 * Turns failures of the two signing libraries into Spanish messages, and reads a certificate's
 * dates to warn when it has expired or is not valid yet. A failure arrives as a code and a text:
 * vxSigningCause tries the code, then a code inside the text, then known phrases, and
 * vxSigningErrorText words the message for that cause. The validity half is separate:
 * ReadCertificate decodes the bytes, vxCertificateValidity extracts the two dates, and
 * vxCertificateValidityWarning compares them with a time the caller supplies.
 */
#include "app/core/signing/signing_errors.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "signing/include/vx_signing.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

namespace vx {

namespace {

// Codes of the certificate layer that libraries before the shared error table passed on as they were.
constexpr int32_t kPemInvalidPassphrase = 7426;
constexpr int32_t kPkcs12InvalidMac = 7953;
constexpr int32_t kX509InvalidPassword = 20482;
// The XML library's code for a document that does not parse.
constexpr int32_t kXmlParseError = 725042;

// Both libraries answer the codes of signing/include/vx_signing.h (the XML library as its result, the
// PDF library through VxLastErrorCode).
std::optional<TSigningCause> CauseOfCode(int32_t code) {
    switch (code) {
    case kPemInvalidPassphrase:
    case kPkcs12InvalidMac:
    case kX509InvalidPassword:
    case VX_ERROR_WRONG_PASSWORD: return TSigningCause::WrongPassword;
    case VX_ERROR_KEY_MISMATCH:
    case VX_ERROR_NO_PRIVATE_KEY: return TSigningCause::NoKey;
    case VX_ERROR_NOT_A_CERTIFICATE:
    case VX_ERROR_NO_CERTIFICATE:
    case VX_ERROR_CERTIFICATE_DAMAGED: return TSigningCause::NotACertificate;
    case VX_ERROR_CANNOT_OPEN_FILE: return TSigningCause::MissingFile;
    case kXmlParseError: return TSigningCause::UnreadableInput;
    // Not a failure: it sends vxSigningCause on to look at the text.
    default: return std::nullopt;
    }
}

// The file a "cannot open" text names: «Cannot open file "x". reason» (XML) or «open x: reason» (PDF).
QString OpenedFile(const QString& text) {
    // Greedy, so a quote inside the file name does not cut it short; the name runs to the last
    // quote followed by a dot.
    static const QRegularExpression xml(QStringLiteral("^Cannot open file \"(.*)\"\\."));
    // The tail may hold no colon, so the name ends at the last ": ". From "open /tmp/a: b.pdf:
    // permission denied" it takes "/tmp/a: b.pdf".
    static const QRegularExpression pdf(QStringLiteral("^(?:open|lock|stat) (.*): [^:]*$"));
    for (const QRegularExpression* re : {&xml, &pdf}) {
        const QRegularExpressionMatch m = re->match(text);
        if (m.hasMatch()) {
            return m.captured(1);
        }
    }
    return {};
}

// Splits at either separator on every system. Without one, cut is -1 and the whole text is
// returned.
QString FileName(const QString& path) {
    const qsizetype cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Answers an invalid QDateTime for a missing or unreadable time. The null check is needed because
// ASN1_TIME_to_tm takes null as the current time.
QDateTime ToDateTime(const ASN1_TIME* t) {
    struct tm parts {};
    if (!t || ASN1_TIME_to_tm(t, &parts) != 1) {
        return {};
    }
    // struct tm counts years from 1900 and months from 0, so 125 and 0 mean January 2025.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Tries PKCS#12, then PEM, then DER, and returns null when none fits. The password serves PKCS#12
// only.
X509Ptr ReadCertificate(const QByteArray& bytes, const QString& password) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const QByteArray pass = password.toUtf8();
    {
        // d2i functions advance the pointer they are given, so each attempt starts from its own
        // copy of data.
        const unsigned char* p = data;
        if (PKCS12* p12 = d2i_PKCS12(nullptr, &p, bytes.size())) {
            EVP_PKEY* key = nullptr;
            X509* cert = nullptr;
            STACK_OF(X509)* extra = nullptr;
            // A failure, such as a wrong password, leaves cert null, and that null is the answer:
            // bytes that decoded as PKCS#12 are not tried as another format. The key and extra
            // certificates are freed because only cert passes to the caller.
            PKCS12_parse(p12, pass.constData(), &key, &cert, &extra);
            EVP_PKEY_free(key);
            sk_X509_pop_free(extra, X509_free);
            PKCS12_free(p12);
            return X509Ptr(cert);
        }
    }
    // The BIO reads the bytes in place without copying, so they must outlive it.
    if (BIO* bio = BIO_new_mem_buf(bytes.constData(), static_cast<int>(bytes.size()))) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (cert) {
            return X509Ptr(cert);
        }
    }
    const unsigned char* p = data;
    return X509Ptr(d2i_X509(nullptr, &p, bytes.size()));
}

}  // namespace

// The first match decides, so the order of the checks is part of the result: exact codes first,
// loose phrases last.
TSigningCause vxSigningCause(int32_t code, const QString& text) {
    if (const auto cause = CauseOfCode(code)) {
        return *cause;
    }
    // The PDF library carries the certificate layer's code in its text.
    static const QRegularExpression carried(QStringLiteral("\\(error (\\d+)\\)"));
    // A text with "(error 7953)" gives WrongPassword through the same table as a direct code.
    if (const QRegularExpressionMatch m = carried.match(text); m.hasMatch()) {
        if (const auto cause = CauseOfCode(m.captured(1).toInt())) {
            return *cause;
        }
        return TSigningCause::NotACertificate;  // the certificate file could not be read
    }
    if (text.contains(QLatin1String("Invalid password")) || text.contains(QLatin1String("Invalid passphrase"))) {
        return TSigningCause::WrongPassword;
    }
    // Stands before the looser phrases because a file name may contain them: "open /tmp/private
    // key.pdf: no such file" is a missing file, not a missing key.
    if (!OpenedFile(text).isEmpty()) {
        return TSigningCause::MissingFile;
    }
    if (text.contains(QLatin1String("neither PEM nor PKCS#12")) ||
        text.contains(QLatin1String("Unrecognized certificate"))) {
        return TSigningCause::NotACertificate;
    }
    if (text.contains(QLatin1String("No signing certificate")) ||
        text.contains(QLatin1String("private key"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("RSA key data expected"))) {
        return TSigningCause::NoKey;
    }
    if (text.contains(QLatin1String("XML parse error")) || text.contains(QLatin1String("trailer")) ||
        text.contains(QLatin1String("xref"), Qt::CaseInsensitive) || text.contains(QLatin1String("PDF"))) {
        return TSigningCause::UnreadableInput;
    }
    return TSigningCause::Other;
}

// Looks at the disk for a missing file, so call it while the files named in the text still stand;
// both signing functions do so before their private folder is removed.
QString vxSigningErrorText(int32_t code, const QString& text, const QString& sCertificate, const QString& sDocument) {
    const QString certificate = FileName(sCertificate);
    switch (vxSigningCause(code, text)) {
    case TSigningCause::WrongPassword:
        return QStringLiteral(
                   "La contraseña del certificado de firma «%1» no es correcta. Escríbala de nuevo en la "
                   "configuración.")
            .arg(certificate);
    case TSigningCause::MissingFile: {
        const QString file = OpenedFile(text);
        // Compared by last part because the library opens a copy of the certificate in another
        // folder: "/certs/a.p12" and "/tmp/x/a.p12" both give "a.p12". If the document shares that
        // name, the general message is used.
        const bool isCertificate = FileName(file) == certificate && FileName(file) != FileName(sDocument);
        if (QFileInfo::exists(file)) {
            return QStringLiteral(
                       "No se puede abrir el archivo «%1»: puede que otro programa lo tenga abierto o que no "
                       "tenga permiso para leerlo.")
                .arg(file);
        }
        return isCertificate ? QStringLiteral("No se encuentra el archivo del certificado de firma «%1».").arg(file)
                             : QStringLiteral("No se encuentra el archivo «%1».").arg(file);
    }
    case TSigningCause::NotACertificate:
        return QStringLiteral(
                   "El archivo «%1» no es un certificado de firma que se pueda leer. Elija en la configuración "
                   "el archivo .p12 o .pfx del certificado.")
            .arg(certificate);
    case TSigningCause::NoKey:
        return QStringLiteral(
                   "El certificado «%1» no contiene la clave privada con la que se firma. Elija en la "
                   "configuración el archivo .p12 o .pfx que incluye la clave.")
            .arg(certificate);
    case TSigningCause::UnreadableInput:
        return QStringLiteral("El archivo «%1» está dañado o no tiene el formato esperado, y no se puede firmar.")
            .arg(sDocument);
    case TSigningCause::Other: break;
    }
    // Reached by Other alone. Without a text, the code is shown in its place.
    return QStringLiteral("la biblioteca de firma ha respondido «%1».")
        .arg(text.isEmpty() ? QStringLiteral("error %1").arg(code) : text);
}

// Gives nothing for empty or unreadable bytes, a wrong PKCS#12 password or a date that does not
// convert, without telling which.
std::optional<TCertificateValidity> vxCertificateValidity(const QByteArray& bytes, const QString& password) {
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    const X509Ptr cert = ReadCertificate(bytes, password);
    if (!cert) {
        return std::nullopt;
    }
    // The get0 pointers belong to cert, so the dates are converted while it is alive.
    TCertificateValidity v{ToDateTime(X509_get0_notBefore(cert.get())), ToDateTime(X509_get0_notAfter(cert.get()))};
    if (!v.notBefore.isValid() || !v.notAfter.isValid()) {
        return std::nullopt;
    }
    return v;
}

// An empty answer means no warning. Both limits count as valid, so a time equal to notAfter or
// notBefore passes.
QString vxCertificateValidityWarning(const TCertificateValidity& validity, const QDateTime& now) {
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    auto day = [&spanish](const QDateTime& t) {
        // The local day can differ from the UTC one: 31 December 23:30 UTC is shown as 1 January
        // on a computer set to Madrid time.
        return spanish.toString(t.toLocalTime().date(), QStringLiteral("dd/MM/yyyy"));
    };
    if (now > validity.notAfter) {
        return QStringLiteral(
                   "El certificado de firma caducó el %1: los documentos firmados con él no tendrán una firma "
                   "válida. Renueve el certificado y elíjalo en la configuración.")
            .arg(day(validity.notAfter));
    }
    if (now < validity.notBefore) {
        return QStringLiteral(
                   "El certificado de firma no es válido hasta el %1: los documentos firmados con él antes de "
                   "esa fecha no tendrán una firma válida. Revise la fecha del equipo.")
            .arg(day(validity.notBefore));
    }
    return {};
}

}  // namespace vx
