// The text forms of message headers and bodies: encoded words for non-ASCII header text, mailbox
// formatting, RFC 2231 file-name parameters and quoted-printable bodies.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx::mail {

// Whether text holds a line break or another control character that would end or split a header.
bool HasHeaderBreak(const QString& text);

// Header text as it goes on the wire: printable ASCII stays as it is, anything else becomes UTF-8
// base64 encoded words, folded so that no word exceeds 75 characters.
QByteArray EncodeHeaderText(const QString& text);

struct Mailbox {
    QString Name;
    QString Address;
};
// "Name <address>" or a bare address, as typed; quotes around the name are dropped.
Mailbox ParseMailbox(const QString& text);
// The mailbox for a From, To or Cc header: a bare address, or the name (quoted or encoded) and the
// address in angle brackets.
QByteArray FormatMailbox(const Mailbox& mailbox);

// A parameter of Content-Type or Content-Disposition: name="value" for plain ASCII values, the
// RFC 2231 form name*=UTF-8''percent-encoded otherwise.
QByteArray MimeParameter(const QByteArray& name, const QString& value);

// Line breaks as CRLF, whatever the input used.
QByteArray CrlfText(const QString& text);
// Quoted-printable body (lines of at most 76 characters, CRLF line breaks kept as hard breaks).
QByteArray QuotedPrintable(const QByteArray& crlfText);

}  // namespace vx::mail
