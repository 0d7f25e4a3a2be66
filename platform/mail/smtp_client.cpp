/*
 * Sends one message through libcurl, turning each detected failure into an EMailError. SendMail
 * first has MessageHeaders validate and render the header lines, then checks the server settings,
 * the recipients and the files, so bad input is reported before any connection is opened. It then
 * configures a fresh curl handle and picks one of two routes: a plain text message is written into
 * an Upload buffer that ReadUpload feeds to curl, and other messages become a MIME tree from
 * BuildMime. Both routes end in one curl_easy_perform, whose error SpanishError translates.
 */
#include "platform/mail/smtp_client.h"

#include "platform/mail/mime_text.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace vx::mail {
namespace {

// One deleter with an overload per curl type, so each smart pointer below calls the matching
// release function, also when an exception unwinds SendMail.
struct CurlDeleter {
    void operator()(CURL* h) const { ::curl_easy_cleanup(h); }
    void operator()(curl_mime* m) const { ::curl_mime_free(m); }
    void operator()(curl_slist* l) const { ::curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using MimePtr = std::unique_ptr<curl_mime, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, CurlDeleter>;

// curl_global_init must run before any other use of curl and is not thread-safe in every build.
// call_once makes concurrent first sends wait for a single initialisation.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { ::curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Takes over list: on failure it is freed here before the throw, so the caller must no longer own
// it. On success the returned head replaces the old pointer. Passing null starts a new list.
curl_slist* Append(curl_slist* list, const QByteArray& line) {
    curl_slist* next = ::curl_slist_append(list, line.constData());
    if (!next) {
        ::curl_slist_free_all(list);
        throw EMailError(QStringLiteral("No hay memoria suficiente para preparar el mensaje."));
    }
    return next;
}

// what opens the error sentence, so callers pass a capitalised subject such as "El asunto".
void CheckHeaderField(const QString& text, const QString& what) {
    if (HasHeaderBreak(text)) {
        throw EMailError(
            QStringLiteral("%1 contiene un salto de línea o un carácter de control; no se envía el mensaje.")
                .arg(what));
    }
}

// An empty entry passes; JoinMailboxes and EnvelopeRecipients skip those later. "a@b>" has no
// opening bracket, so ParseMailbox returns it whole as the address and the bracket test rejects
// it.
void CheckAddress(const QString& entry) {
    // simplified() turns line breaks into spaces, so the error text quoting the bad entry stays on
    // one line.
    CheckHeaderField(entry, QStringLiteral("La dirección «%1»").arg(entry.simplified()));
    const Mailbox m = ParseMailbox(entry);
    // Angle brackets inside the address would end the envelope command early.
    if (m.Address.contains(QLatin1Char('<')) || m.Address.contains(QLatin1Char('>'))) {
        throw EMailError(QStringLiteral("La dirección «%1» no es válida.").arg(entry));
    }
}

// Returns an empty array when every entry is blank, which MessageHeaders uses to leave the header
// out.
QByteArray JoinMailboxes(const QStringList& entries) {
    QByteArray out;
    for (const QString& e : entries) {
        if (e.trimmed().isEmpty()) {
            continue;
        }
        // The blank after the CRLF makes the next mailbox a continuation of the same header
        // instead of a new line of its own.
        if (!out.isEmpty()) {
            out += ",\r\n ";
        }
        out += FormatMailbox(ParseMailbox(e));
    }
    return out;
}

// The random UUID makes the identifier unique, and the domain is whatever follows the last "@" of
// the sender. "Name <a@b>" yields "b>", which would close the identifier early, so it falls back
// to the fixed domain. The header-break test is needed here because SendMail evaluates this call
// before MessageHeaders validates the address.
QByteArray MessageId(const MailMessage& m) {
    QString domain = m.FromAddress.section(QLatin1Char('@'), -1).trimmed();
    if (!m.FromAddress.contains(QLatin1Char('@')) || domain.isEmpty() || HasHeaderBreak(domain) ||
        domain.contains(QLatin1Char('>'))) {
        domain = QStringLiteral("talvoran.localdomain");
    }
    return '<' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain.toUtf8() + '>';
}

QByteArray ContentTypeOf(const QString& path) {
    static const QMimeDatabase db;
    return db.mimeTypeForFile(path).name().toLatin1();
}

// isFile() is false for a missing path and for a directory, so both are refused here with the path
// in the message.
void CheckReadable(const QString& path, const QString& what) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        throw EMailError(QStringLiteral("No se puede leer %1 «%2».").arg(what, path));
    }
}

// A raw plain-text message read by the upload.
struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

// curl's read callback: copies the next piece and moves pos forward. With 100000 bytes and a
// 65536-byte buffer the calls return 65536, 34464 and then 0, which tells curl that the data has
// ended.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t n = std::min(size * count, static_cast<size_t>(up->data.size() - up->pos));
    std::memcpy(buffer, up->data.constData() + up->pos, n);
    up->pos += static_cast<qsizetype>(n);
    return n;
}

// For the calls that assemble the MIME tree. The result of the transfer itself goes to
// SpanishError instead, which knows the server and its reply.
void Check(CURLcode rc) {
    if (rc != CURLE_OK) {
        throw EMailError(
            QStringLiteral("No se ha podido preparar el envío: %1").arg(QString::fromUtf8(::curl_easy_strerror(rc))));
    }
}

// body may be a local because curl_mime_data copies the bytes. Line breaks are normalised first so
// that curl's quoted-printable encoder sees them as CRLF and keeps them as hard breaks.
curl_mimepart* TextPart(curl_mime* mime, const QByteArray& type, const QString& text) {
    curl_mimepart* part = ::curl_mime_addpart(mime);
    const QByteArray body = CrlfText(text);
    Check(::curl_mime_data(part, body.constData(), static_cast<size_t>(body.size())));
    Check(::curl_mime_type(part, type.constData()));
    Check(::curl_mime_encoder(part, "quoted-printable"));
    return part;
}

void FilePart(curl_mime* mime, const QString& path, const QByteArray& disposition, const QString& contentId) {
    curl_mimepart* part = ::curl_mime_addpart(mime);
    const QByteArray local = QFile::encodeName(path);
    // This call also sets the part's remote file name from the path, so clearing the name has to
    // come after it.
    Check(::curl_mime_filedata(part, local.constData()));
    // Our own Content-Disposition carries the name in RFC 2231 form, so curl's is not wanted.
    Check(::curl_mime_filename(part, nullptr));
    const QString name = QFileInfo(path).fileName();
    Check(::curl_mime_type(part, (ContentTypeOf(path) + "; " + MimeParameter("name", name)).constData()));
    Check(::curl_mime_encoder(part, "base64"));
    curl_slist* headers = nullptr;
    headers = Append(headers, "Content-Disposition: " + disposition + "; " + MimeParameter("filename", name));
    if (!contentId.isEmpty()) {
        headers = Append(headers, "Content-ID: <" + contentId.toUtf8() + '>');
    }
    // The final 1 hands the header list to the part, which frees it together with the MIME tree;
    // it must not be freed here as well.
    Check(::curl_mime_headers(part, headers, 1));
}

// mixed > [related >] alternative (text, html) [+ images] + attachments; or mixed > text + attachments.
MimePtr BuildMime(CURL* curl, const MailMessage& m) {
    // The root is always the outer multipart. Trees still being built stay in smart pointers, so
    // an exception from a part frees whatever has not yet been attached.
    MimePtr root(::curl_mime_init(curl));
    if (m.Html.isEmpty()) {
        TextPart(root.get(), "text/plain; charset=UTF-8", m.Text);
    } else {
        MimePtr alternative(::curl_mime_init(curl));
        TextPart(alternative.get(), "text/plain; charset=UTF-8", m.Text);
        // HTML goes last because readers of multipart/alternative choose the last form they can
        // show.
        TextPart(alternative.get(), "text/html; charset=UTF-8", m.Html);
        MimePtr body = std::move(alternative);
        const char* bodyType = "multipart/alternative";
        if (!m.Related.empty()) {
            MimePtr related(::curl_mime_init(curl));
            curl_mimepart* alt = ::curl_mime_addpart(related.get());
            // Once attached, the subtree belongs to its parent part, hence release(): keeping it
            // in the smart pointer would free it twice.
            Check(::curl_mime_subparts(alt, body.release()));
            Check(::curl_mime_type(alt, "multipart/alternative"));
            for (const RelatedFile& r : m.Related) {
                FilePart(related.get(), r.Path, "inline", r.ContentId);
            }
            // body now holds the related tree with the alternative inside it, so the code below
            // attaches either shape the same way. bodyType has to change along with it.
            body = std::move(related);
            bodyType = "multipart/related";
        }
        curl_mimepart* part = ::curl_mime_addpart(root.get());
        Check(::curl_mime_subparts(part, body.release()));
        Check(::curl_mime_type(part, bodyType));
    }
    for (const QString& a : m.Attachments) {
        FilePart(root.get(), a, "attachment", QString());
    }
    return root;
}

QString HostText(const SmtpSettings& s) { return s.Host; }

// The curl code selects the Spanish sentence, and the technical detail follows in parentheses
// after a blank line. response is the last reply code from the server, or 0 when there was none.
QString SpanishError(CURLcode rc, const char* detail, const SmtpSettings& s, long response) {
    const QString host = HostText(s);
    QString text;
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        text = QStringLiteral("No se encuentra el servidor de correo «%1».").arg(host);
        break;
    case CURLE_COULDNT_CONNECT:
        text = QStringLiteral("No se puede conectar con el servidor de correo «%1» en el puerto %2.")
                   .arg(host)
                   .arg(s.Port);
        break;
    case CURLE_OPERATION_TIMEDOUT: text = QStringLiteral("El servidor de correo «%1» no responde.").arg(host); break;
    // Raised when CURLUSESSL_ALL demands encryption and the server does not offer the upgrade;
    // curl stops before it sends credentials or the message.
    case CURLE_USE_SSL_FAILED:
        text = QStringLiteral(
                   "El servidor de correo «%1» no ofrece STARTTLS: no se puede cifrar la conexión y el "
                   "mensaje no se ha enviado.")
                   .arg(host);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        text = QStringLiteral(
                   "El certificado del servidor de correo «%1» no es válido o no es de confianza "
                   "(caducado, emitido para otro nombre o sin una autoridad reconocida).")
                   .arg(host);
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        text =
            QStringLiteral("No se ha podido establecer la conexión cifrada con el servidor de correo «%1».").arg(host);
        break;
    case CURLE_LOGIN_DENIED:
        text = QStringLiteral("El servidor de correo «%1» ha rechazado el usuario o la contraseña.").arg(host);
        break;
    // CheckReadable has already passed by then, but a file's contents are read during the transfer
    // and can still fail.
    case CURLE_READ_ERROR: text = QStringLiteral("No se ha podido leer un archivo del mensaje."); break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
        // These codes cover both a refusal and a lost connection, and the reply code tells them
        // apart: 550 is reported as a rejection, while 0 or 250 means that communication broke
        // off.
        text = response >= 400
                   ? QStringLiteral("El servidor de correo «%1» ha rechazado el mensaje (respuesta %2).")
                         .arg(host)
                         .arg(response)
                   : QStringLiteral("Se ha interrumpido la comunicación con el servidor de correo «%1».").arg(host);
        break;
    default:
        text = QStringLiteral("No se ha podido enviar el mensaje por el servidor de correo «%1».").arg(host);
        break;
    }
    // The error buffer is preferred as the more specific text; when curl left it empty, the
    // generic description of the code is used.
    QString why = QString::fromUtf8(detail && *detail ? detail : ::curl_easy_strerror(rc)).trimmed();
    if (!s.Password.isEmpty() && s.Password.size() >= 3) {
        why.replace(s.Password, QStringLiteral("****"));
    }
    return text + QStringLiteral("\n\n(") + why + QLatin1Char(')');
}

}  // namespace

// Keeps the order To, Cc, Bcc and does not remove duplicates. Display names are dropped because
// the envelope takes bare addresses, and an entry such as "Name <>" disappears too.
QStringList EnvelopeRecipients(const MailMessage& message) {
    QStringList out;
    for (const QStringList* list : {&message.To, &message.Cc, &message.Bcc}) {
        for (const QString& e : *list) {
            const QString a = ParseMailbox(e).Address;
            if (!a.isEmpty()) {
                out << a;
            }
        }
    }
    return out;
}

// Everything is validated before the first line is built, so a throw leaves no partial result.
// Returned lines have no final CRLF, though a long one may hold folds inside. No Bcc line is
// written, which keeps those recipients hidden from the others.
QList<QByteArray> MessageHeaders(const MailMessage& m, const QDateTime& date, const QByteArray& messageId) {
    CheckHeaderField(m.Subject, QStringLiteral("El asunto"));
    CheckHeaderField(m.FromName, QStringLiteral("El nombre del remitente"));
    CheckAddress(m.FromAddress);
    CheckAddress(m.ReadReceiptTo);
    // Bcc is checked as well, although it gets no header, because its addresses still go into the
    // envelope.
    for (const QStringList* list : {&m.To, &m.Cc, &m.Bcc}) {
        for (const QString& e : *list) {
            CheckAddress(e);
        }
    }
    QList<QByteArray> h;
    h << "Date: " + date.toString(Qt::RFC2822Date).toLatin1();
    h << "From: " + FormatMailbox({m.FromName, m.FromAddress.trimmed()});
    if (const QByteArray to = JoinMailboxes(m.To); !to.isEmpty()) {
        h << "To: " + to;
    }
    if (const QByteArray cc = JoinMailboxes(m.Cc); !cc.isEmpty()) {
        h << "Cc: " + cc;
    }
    h << "Subject: " + EncodeHeaderText(m.Subject);
    h << "Message-ID: " + messageId;
    if (!m.ReadReceiptTo.trimmed().isEmpty()) {
        h << "Disposition-Notification-To: " + FormatMailbox({QString(), m.ReadReceiptTo.trimmed()});
    }
    if (m.HighPriority) {
        h << "X-Priority: 1 (Highest)";
        h << "Importance: High";
    }
    return h;
}

void SendMail(const SmtpSettings& s, const MailMessage& m) {
    // Runs before the settings are looked at, so a bad name, address or subject is reported first.
    const QList<QByteArray> headerLines = MessageHeaders(m, QDateTime::currentDateTime(), MessageId(m));
    if (s.Host.trimmed().isEmpty()) {
        throw EMailError(
            QStringLiteral("No hay ningún servidor de correo configurado. Indíquelo en la configuración (Sistema, "
                           "Configuración email, «Servidor SMTP/Puerto»)."));
    }
    // The host is pasted into a URL below, where "/" would start the path and "@" would turn the
    // text before it into credentials.
    if (HasHeaderBreak(s.Host) || s.Host.contains(QLatin1Char('/')) || s.Host.contains(QLatin1Char('@'))) {
        throw EMailError(QStringLiteral("El servidor de correo «%1» no es un nombre de servidor válido.").arg(s.Host));
    }
    if (s.Port <= 0 || s.Port > 65535) {
        throw EMailError(QStringLiteral("El puerto %1 del servidor de correo no es válido.").arg(s.Port));
    }
    // StartTls needs no such test: CURLUSESSL_ALL below makes curl give up before logging in if
    // the connection cannot be upgraded.
    if (!s.User.isEmpty() && s.Security == SmtpSecurity::None && !s.AllowClearAuth) {
        throw EMailError(
            QStringLiteral("El mensaje no se ha enviado: la conexión con el servidor de correo «%1» no está "
                           "cifrada y la contraseña viajaría sin protección. Configure el cifrado TLS o SSL.")
                .arg(s.Host));
    }
    if (HasHeaderBreak(s.User) || HasHeaderBreak(s.Password)) {
        throw EMailError(QStringLiteral("El usuario o la contraseña del correo contienen saltos de línea."));
    }
    // Blank entries are already dropped, so lists holding nothing else count as having no
    // recipient.
    const QStringList recipients = EnvelopeRecipients(m);
    if (recipients.isEmpty()) {
        throw EMailError(QStringLiteral("El mensaje no tiene ningún destinatario."));
    }
    // Checked before connecting, so an unreadable file is reported by its path without contacting
    // the server.
    for (const RelatedFile& r : m.Related) {
        CheckReadable(r.Path, QStringLiteral("la imagen"));
    }
    for (const QString& a : m.Attachments) {
        CheckReadable(a, QStringLiteral("el archivo adjunto"));
    }

    GlobalInit();
    CurlPtr curl(::curl_easy_init());
    if (!curl) {
        throw EMailError(QStringLiteral("No se ha podido iniciar el envío de correo."));
    }
    CURL* h = curl.get();
    // Starts out empty so that SpanishError can tell whether curl wrote a detail. curl keeps the
    // pointer, so the buffer must stay valid during the transfer.
    char error[CURL_ERROR_SIZE] = {0};
    QString host = s.Host.trimmed();
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) {
        host = QLatin1Char('[') + host + QLatin1Char(']');
    }
    // Only Implicit uses smtps, which encrypts from the first byte. StartTls keeps the smtp scheme
    // and gets its encryption from CURLOPT_USE_SSL.
    const QByteArray url =
        ((s.Security == SmtpSecurity::Implicit ? QStringLiteral("smtps://") : QStringLiteral("smtp://")) + host +
         QLatin1Char(':') + QString::number(s.Port))
            .toUtf8();
    const QByteArray from = '<' + ParseMailbox(m.FromAddress).Address.toUtf8() + '>';
    const QByteArray user = s.User.toUtf8();
    const QByteArray password = s.Password.toUtf8();
    const QByteArray caFile = QFile::encodeName(s.CAFile);

    ::curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    ::curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    ::curl_easy_setopt(h, CURLOPT_URL, url.constData());
    ::curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    ::curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(s.ConnectTimeoutSeconds));
    // A stalled server ends the transfer after a minute without progress.
    ::curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    ::curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    ::curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    ::curl_easy_setopt(
        h, CURLOPT_USE_SSL,
        s.Security == SmtpSecurity::None ? static_cast<long>(CURLUSESSL_NONE) : static_cast<long>(CURLUSESSL_ALL));
    ::curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    ::curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.CAFile.isEmpty()) {
        ::curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    }
    if (!s.User.isEmpty()) {
        ::curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
        ::curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    }
    ::curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.constData());
    SlistPtr rcpt;
    for (const QString& r : recipients) {
        // release() gives up ownership before the call because Append frees the list itself when
        // it fails; with get() the list would be freed twice.
        rcpt.reset(Append(rcpt.release(), r.toUtf8()));
    }
    ::curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());

    // Declared outside the branches because curl stores only pointers to the list, the tree and
    // the upload, and reads them during curl_easy_perform.
    SlistPtr headers;
    MimePtr mime;
    Upload upload;
    if (m.Html.isEmpty() && m.Attachments.isEmpty() && m.Related.empty()) {
        // A single text/plain body: curl's MIME builder always makes a multipart, so it is written here.
        for (const QByteArray& line : headerLines) {
            // The lines come without their final break, so it is added here; in the other branch
            // curl does that.
            upload.data += line + "\r\n";
        }
        // MessageHeaders leaves these fields out, since curl generates them for a MIME tree, so
        // this route has to write them itself. The empty line at the end separates the headers
        // from the body.
        upload.data +=
            "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
            "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        // The SMTP layer ends the data with its own line break when the text has none.
        upload.data += QuotedPrintable(CrlfText(m.Text));
        ::curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
        ::curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadUpload);
        ::curl_easy_setopt(h, CURLOPT_READDATA, &upload);
        ::curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.data.size()));
    } else {
        for (const QByteArray& line : headerLines) {
            headers.reset(Append(headers.release(), line));
        }
        mime = BuildMime(h, m);
        ::curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        ::curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
        ::curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    }

    const CURLcode rc = ::curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // Stays 0 when the server never replied, which SpanishError reads as a broken connection
        // and not as a rejection.
        long response = 0;
        ::curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response);
        throw EMailError(SpanishError(rc, error, s, response));
    }
}

}  // namespace vx::mail
