/*
 * Sends mail with the account held in the configuration record, either directly or through the
 * composer window. SendEmailIndy reads the settings, builds the message and passes both to the
 * SMTP client in one call, while SendEmail only opens a filled-in composer and returns at once.
 * The configuration query must be active for both, since every setting is read from its current
 * row, and problems with settings or pictures are reported as EMailError. InstallMailServices
 * connects the script host to the composer route.
 */
#include "app/core/mail/send_email.h"

#include "app/core/data_module_main.h"
#include "app/core/forms/window_placement.h"
#include "app/core/mail/form_html.h"
#include "app/core/mail/mail_text.h"
#include "app/core/placeholders.h"
#include "app/core/script_host.h"
#include "app/core/secret_store.h"
#include "platform/data/field.h"
#include "platform/mail/smtp_client.h"
#include "platform/rtl/ini.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace vx {
namespace {

const Field* ConfigField(const TDataModuleMain& module, const char* name) {
    const Query& config = module.QueryConfiguracion;
    // An inactive query is an error, whereas a column that cannot be found comes back as null and
    // is read by the helpers below as empty text or false.
    if (!config.Active()) {
        throw mail::EMailError(QStringLiteral("La configuración del correo no está disponible."));
    }
    return config.FindField(QLatin1String(name));
}

QString ConfigText(const TDataModuleMain& module, const char* name) {
    const Field* f = ConfigField(module, name);
    return f ? f->AsString() : QString();
}

bool ConfigBool(const TDataModuleMain& module, const char* name) {
    const Field* f = ConfigField(module, name);
    return f && !f->IsNull() && f->AsBoolean();
}

IniFile SettingsFile(const TDataModuleMain& module) {
    QString ini = module.Environment().exeDir + QStringLiteral("/cfg.ini");
    // The file beside the executable wins; the one under sPath is used only when that is absent.
    // sPath is joined without a slash, so it has to end in one.
    if (!QFileInfo::exists(ini)) {
        ini = module.sPath + QStringLiteral("cfg.ini");
    }
    return IniFile(ini);
}

// The ";"-separated pieces of a list, trimmed, the empty ones dropped.
QStringList Pieces(const QString& list) {
    QStringList out;
    for (const QString& p : list.split(QLatin1Char(';'))) {
        if (!p.trimmed().isEmpty()) {
            out << p.trimmed();
        }
    }
    return out;
}

}  // namespace

mail::SmtpSettings SmtpSettingsFromConfiguration(const TDataModuleMain& module) {
    mail::SmtpSettings s;
    s.Host = ConfigText(module, "SMTPServidor").trimmed();
    const QString port = ConfigText(module, "SMTPPuerto").trimmed();
    bool ok = false;
    s.Port = port.toInt(&ok);
    // An empty or missing port also fails the conversion, so there is no default port.
    if (!ok) {
        throw mail::EMailError(
            QStringLiteral("«%1» no es un número de puerto válido para el servidor de correo.").arg(port));
    }
    const QString tls = ConfigText(module, "SMTPTLS");
    // The comparison is exact and case-sensitive; whatever is neither "TLS" nor "SSL", an empty
    // setting included, selects None.
    s.Security = tls == QLatin1String("TLS")   ? mail::SmtpSecurity::StartTls
                 : tls == QLatin1String("SSL") ? mail::SmtpSecurity::Implicit
                                               : mail::SmtpSecurity::None;
    s.User = ConfigText(module, "SMTPUsuario");
    try {
        s.Password = vxRevealSecret(ConfigText(module, "SMTPPassword"));
    } catch (const ESecretError& e) {
        // A password sealed under a key this machine no longer has: the send fails as any other, in words.
        throw mail::EMailError(e.Message());
    }
    const IniFile ini = SettingsFile(module);
    s.CAFile = ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("CAFile"));
    // User "ventas" on host "correo" gives "ventas@correo". The user text is taken whole, so a
    // user name that already contains an @ must appear in AllowClearAuth with both signs. The
    // comparison below ignores case.
    const QString account = s.User + QLatin1Char('@') + s.Host;
    for (const QString& allowed : Pieces(ini.ReadString(QStringLiteral("SMTP"), QStringLiteral("AllowClearAuth")))) {
        if (allowed.compare(account, Qt::CaseInsensitive) == 0) {
            s.AllowClearAuth = true;
        }
    }
    return s;
}

mail::MailMessage BuildMailMessage(const TDataModuleMain& module, const QString& sTo, const QString& sSubject,
                                   const QString& sBody, const QString& sFiles, const QString& sCC,
                                   const QString& sBCC) {
    mail::MailMessage m;
    if (!vxIsHtmlBody(sBody)) {
        m.Text = sBody;
    } else {
        QString body = sBody;
        QStringList images;
        GetImagesHTML(body, images);
        QStringList seen;
        for (const QString& entry : images) {
            QString path = entry;
            path.remove(QLatin1Char('"'));
            const bool local = QFileInfo(path).isFile() || entry.contains(QLatin1String(":\\")) ||
                               entry.contains(QLatin1String("file:///"), Qt::CaseInsensitive);
            if (!local) {
                continue;
            }
            path = entry;
            path.replace(QStringLiteral("file:///"), QStringLiteral("/"), Qt::CaseInsensitive);
            path.remove(QLatin1Char('"'));
            if (!QFileInfo(path).isFile()) {
                throw mail::EMailError(QStringLiteral("No se puede leer la imagen «%1» del mensaje.").arg(path));
            }
            // Only pictures travel with the message: any other local file named as a source stays a reference.
            if (QImageReader::imageFormat(path).isEmpty()) {
                continue;
            }
            QString cid = path;
            cid.remove(QLatin1Char('/'));
            // The identifier goes into a header and a URL: characters outside printable ASCII are escaped.
            cid = QString::fromLatin1(cid.toUtf8().toPercentEncoding("!#$&'*+-.=?^_`{|}~@"));
            if (!seen.contains(path)) {
                m.Related.push_back({path, cid});
                seen << path;
            }
            // The entry includes its quotation marks, so only a complete quoted value is replaced,
            // never the start of a longer path. All its occurrences change at once, and a repeated
            // entry later in the list finds nothing left to replace.
            body.replace(entry, QStringLiteral("\"cid:") + cid + QLatin1Char('"'), Qt::CaseInsensitive);
        }
        m.Html = body;
        m.Text = body;
    }
    m.Attachments = Pieces(sFiles);
    m.FromName = ConfigText(module, "SMTPNombre");
    m.FromAddress = ConfigText(module, "SMTPEmail");
    m.Subject = sSubject;
    m.To = Pieces(sTo);
    m.Cc = Pieces(sCC);
    m.Bcc = Pieces(sBCC);
    // The receipt goes to the sender's own address, so FromAddress must be set before this.
    if (ConfigBool(module, "SMTPConfirmacion")) {
        m.ReadReceiptTo = m.FromAddress;
    }
    m.HighPriority = ConfigBool(module, "SMTPPrioridadAlta");
    return m;
}

QString TDataModuleMain::SendEmailIndy(const QString& sTo, const QString& sSubject, const QString& sBody,
                                       const QString& sFiles, const QString& sCC, const QString& sBCC) {
    // Settings are read first, so a bad port or an unreadable password throws before any picture
    // is examined. The returned text is always empty; failure is reported by exception.
    const mail::SmtpSettings settings = SmtpSettingsFromConfiguration(*this);
    mail::SendMail(settings, BuildMailMessage(*this, sTo, sSubject, sBody, sFiles, sCC, sBCC));
    return {};
}

QString TDataModuleMain::SendEmail(const QString& sPara, const QString& sAsunto, const QString& sEmail,
                                   const QString& sAdjuntos) {
    auto* form = new TFormHTML(nullptr);
    if (QWidget* active = QApplication::activeWindow()) {
        // setParent replaces the window flags, so the form's own are passed back together with
        // Qt::Window; without that flag the composer would be embedded inside the active window.
        // As its child, it is also destroyed with that window.
        form->setParent(active, form->windowFlags() | Qt::Window);
    }
    // Its design is wider than a 1024-point screen: held inside the screen, centred on the window
    // that asked for it.
    vxPlaceOnShow(*form, [form]() -> const QWidget* { return form->parentWidget(); });
    form->EditPara->setText(sPara);
    form->EditCC->setText(ConfigText(*this, "SMTPEmailCC"));
    form->EditBCC->setText(ConfigText(*this, "SMTPEmailBCC"));
    form->EditAsunto->setText(sAsunto);
    if (!sAdjuntos.isEmpty()) {
        form->AddAttachment(sAdjuntos, false);
    }
    form->setWindowTitle(vxLocalize(QStringLiteral("Enviar")));
    // A closing tag marks the body as HTML. Other text goes to the plain memo, where characters
    // such as < stay literal.
    if (sEmail.toUpper().contains(QLatin1String("</"))) {
        form->SetHTML(sEmail);
    } else {
        form->SetEditorMode(false);
        form->MemoHTML->setPlainText(sEmail);
    }
    // The keyboard starts where the user writes: the recipient while there is none, else the message
    // (it was left on the ribbon's tab, where typing goes nowhere).
    QWidget* first = sPara.trimmed().isEmpty() ? static_cast<QWidget*>(form->EditPara)
                     : form->bPlainText        ? static_cast<QWidget*>(form->MemoHTML)
                                               : static_cast<QWidget*>(form->HtmlEditor);
    first->setFocus();
    vxStayAboveWindowsOnTop(*form);
    form->show();
    return {};
}

void InstallMailServices() {
    // The script service takes the files second and SendEmail takes them last, so the arguments
    // are reordered here. DataModuleMain is looked up at each call, which lets the service be
    // installed before the module exists.
    ScriptServices().SendEmail = [](const QString& sTo, const QString& sFiles, const QString& sSubject,
                                    const QString& sBody) {
        if (!DataModuleMain) {
            throw mail::EMailError(QStringLiteral("El envío de correo no está disponible."));
        }
        DataModuleMain->SendEmail(sTo, sSubject, sBody, sFiles);
    };
}

}  // namespace vx
