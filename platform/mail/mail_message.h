// One outgoing e-mail message and the settings of the server it goes through.
#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace vx::mail {

// Every failure of building or sending a message; the text is Spanish and never holds the password.
class EMailError : public std::runtime_error {
public:
    explicit EMailError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// A picture the HTML part refers to as "cid:" + ContentId.
struct RelatedFile {
    QString Path;
    QString ContentId;
};

struct MailMessage {
    QString FromName;
    QString FromAddress;
    // Each entry one address, optionally "Name <address>"; Bcc goes to the envelope only.
    QStringList To;
    QStringList Cc;
    QStringList Bcc;
    QString Subject;
    QString Text;  // the plain-text part (the alternative of the HTML one when Html is set)
    QString Html;  // empty: a plain-text message
    std::vector<RelatedFile> Related;
    QStringList Attachments;  // full paths
    QString ReadReceiptTo;    // empty: no read receipt is asked for
    bool HighPriority = false;
};

enum class SmtpSecurity {
    None,      // no encryption
    StartTls,  // upgraded after the greeting; the server must offer it
    Implicit,  // encrypted from the start
};

struct SmtpSettings {
    QString Host;
    int Port = 25;
    SmtpSecurity Security = SmtpSecurity::None;
    QString User;  // empty: no authentication
    QString Password;
    // Trusted roots in one PEM file; empty: the system's.
    QString CAFile;
    // Whether user and password may cross a connection without encryption.
    bool AllowClearAuth = false;
    int ConnectTimeoutSeconds = 30;
};

}  // namespace vx::mail
