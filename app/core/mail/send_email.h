// Sending through the configuration's mail account: the settings it reads, the message built from
// a body as the composer and the document senders hand it over, and the script host's mail service.
#pragma once

#include "platform/mail/mail_message.h"

#include <QString>

namespace vx {

class TDataModuleMain;

// The settings of the configuration record (SMTPServidor, SMTPPuerto, SMTPTLS, SMTPUsuario,
// SMTPPassword through vxRevealSecret) and of cfg.ini's section [SMTP]: CAFile, the trusted roots;
// AllowClearAuth, the accounts ("usuario@servidor", ";"-separated) that may authenticate without
// encryption. Throws (Spanish) when the port is not a number.
mail::SmtpSettings SmtpSettingsFromConfiguration(const TDataModuleMain& module);

// The message for a body: plain text unless it holds "</"; an HTML body's local pictures become
// related parts referred to as "cid:" + their path without "/". Lists are ";"-separated.
mail::MailMessage BuildMailMessage(const TDataModuleMain& module, const QString& sTo, const QString& sSubject,
                                   const QString& sBody, const QString& sFiles, const QString& sCC,
                                   const QString& sBCC);

// Hands the script host's (and the main window's) mail requests to TDataModuleMain::SendEmail.
void InstallMailServices();

}  // namespace vx
