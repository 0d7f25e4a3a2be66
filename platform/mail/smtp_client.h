// Sending one message over one SMTP connection (libcurl), with the server's certificate and host
// name always verified when the connection is encrypted.
#pragma once

#include "platform/mail/mail_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace vx::mail {

// Builds the message, connects, authenticates when a user is set and the server offers it, sends
// and disconnects. Throws EMailError (Spanish) when anything fails; nothing is retried.
void SendMail(const SmtpSettings& settings, const MailMessage& message);

// The header lines of the message as they go on the wire (without MIME-Version and Content-Type).
// Throws EMailError for a line break in a name, address or the subject.
QList<QByteArray> MessageHeaders(const MailMessage& message, const QDateTime& date, const QByteArray& messageId);

// The envelope address of an entry ("Name <a@b>" gives "a@b"); empty entries are dropped.
QStringList EnvelopeRecipients(const MailMessage& message);

}  // namespace vx::mail
