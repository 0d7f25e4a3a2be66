// The loopback SMTP server of the mail tests (smtp_peer.py, aiosmtpd) and what the tests read back:
// each stored message described by python's e-mail parser (inspect_mail.py), its envelope and the
// session log. Certificates are made by the openssl tool in the test's own folder.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx::test {

// The source folder is a string literal from the build, so scripts are found whatever folder the
// tests are started in.
inline QString PeerScript(const char* name) {
    return QStringLiteral(VX_SOURCE_DIR "/tests/platform/mail/") + QLatin1String(name);
}

// True only if the program started, ended by itself within 60 seconds and returned 0. The output
// is handed over after a failing exit code too, so callers can print it, but is left untouched
// when the wait fails.
inline bool RunTool(const QString& program, const QStringList& args, QString* output = nullptr,
                    const QString& dir = {}) {
    QProcess p;
    if (!dir.isEmpty()) {
        p.setWorkingDirectory(dir);
    }
    // Error output is merged in, so a failed tool explains itself. Inspect parses this same text
    // as JSON, so its script has to keep stderr quiet when it succeeds.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        return false;
    }
    if (output) {
        *output = QString::fromUtf8(p.readAll());
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A test CA with a server certificate for "localhost" (not for 127.0.0.1) and one that expired
// yesterday, and a self-signed certificate for "localhost" that no CA vouches for.
struct TestCertificates {
    QString dir, caFile, serverCert, serverKey, expiredCert, rogueCert, rogueKey;

    // Fills in the paths and makes the files with openssl. The folder must exist and be writable;
    // on failure some of the files may be missing.
    bool Make(const QString& folder) {
        dir = folder;
        caFile = dir + QStringLiteral("/ca.pem");
        serverCert = dir + QStringLiteral("/server.pem");
        serverKey = dir + QStringLiteral("/server.key");
        expiredCert = dir + QStringLiteral("/expired.pem");
        rogueCert = dir + QStringLiteral("/rogue.pem");
        rogueKey = dir + QStringLiteral("/rogue.key");
        // A new elliptic-curve key for each request. -nodes leaves it without a passphrase, so
        // neither openssl nor the server has to ask for one.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        QFile ext(dir + QStringLiteral("/server.ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=DNS:localhost\n") < 0) {
            return false;
        }
        // Closed here so that the line is flushed to disk before openssl reads it. It limits the
        // certificate to the DNS name localhost.
        ext.close();
        QString out;
        const QString openssl = QStringLiteral("openssl");
        // The order matters: the CA comes first because its key signs the others, and the one
        // request for localhost is signed twice, with -days -1 putting the end of the second
        // certificate in the past. The chain stops at the first failure, so out still holds the
        // output of the step that failed.
        const bool ok =
            RunTool(openssl,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{"-keyout", caFile + ".key", "-out", caFile, "-days", "2", "-subj",
                                    "/CN=Talvoran Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                    "keyUsage=critical,keyCertSign,cRLSign"},
                    &out) &&
            RunTool(openssl,
                    QStringList{QStringLiteral("req")} + ec +
                        QStringList{"-keyout", serverKey, "-out", dir + "/server.csr", "-subj", "/CN=localhost"},
                    &out) &&
            RunTool(openssl,
                    {"x509", "-req", "-in", dir + "/server.csr", "-CA", caFile, "-CAkey", caFile + ".key",
                     "-CAcreateserial", "-out", serverCert, "-days", "2", "-extfile", dir + "/server.ext"},
                    &out, dir) &&
            RunTool(openssl,
                    {"x509", "-req", "-in", dir + "/server.csr", "-CA", caFile, "-CAkey", caFile + ".key",
                     "-CAcreateserial", "-out", expiredCert, "-days", "-1", "-extfile", dir + "/server.ext"},
                    &out, dir) &&
            RunTool(openssl,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{"-keyout", rogueKey, "-out", rogueCert, "-days", "2", "-subj", "/CN=localhost",
                                    "-addext", "subjectAltName=DNS:localhost"},
                    &out);
        EXPECT_TRUE(ok) << out.toStdString();
        return ok;
    }
};

// Runs the server script in a temporary folder of its own and reads the results from the files it
// leaves there: n.eml and n.json for message n, and session.log. The folder is declared before the
// process, so it outlives it.
class SmtpPeer {
public:
    // args: "--starttls CERT KEY", "--implicit CERT KEY", "--auth USER:PASSWORD".
    explicit SmtpPeer(const QStringList& args = {}) {
        EXPECT_TRUE(dir_.isValid());
        // Errors of the script go straight to the test's output, which leaves its standard output
        // to the line with the port.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(VX_PYTHON), QStringList{PeerScript("smtp_peer.py"), dir_.path()} + args);
        if (!process_.waitForStarted(30000)) {
            ADD_FAILURE() << "smtp_peer.py did not start";
            return;
        }
        // Output can arrive in pieces, so this waits until a whole line is there.
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(30000)) {
                ADD_FAILURE() << "smtp_peer.py did not announce its port";
                return;
            }
        }
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("PORT ")) {
            // "PORT 2525" gives 2525, the text after the first five characters. With any other
            // line the port stays 0 and the check below reports what was read.
            port_ = line.mid(5).toInt();
        }
        EXPECT_GT(port_, 0) << line.toStdString();
    }
    ~SmtpPeer() {
        // The end of its standard input tells the script to finish. It is killed only if it has
        // not ended after 30 seconds, so no server outlives its test.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    int Port() const { return port_; }
    QString Dir() const { return dir_.path(); }

    int Count() const {
        return static_cast<int>(QDir(dir_.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    }
    QString MessageFile(int n) const { return dir_.path() + QStringLiteral("/%1.eml").arg(n); }
    // The n-th message (from 1) as python's parser sees it.
    QJsonObject Inspect(int n) const {
        QString out;
        // Not fatal: if the script fails, the text does not parse and the result is an empty
        // object, whose values all read as empty.
        EXPECT_TRUE(RunTool(QStringLiteral(VX_PYTHON), {PeerScript("inspect_mail.py"), MessageFile(n)}, &out))
            << out.toStdString();
        return QJsonDocument::fromJson(out.toUtf8()).object();
    }
    // Holds the sender and recipients as given to the server, so hidden recipients appear here
    // though the message does not show them.
    QJsonObject Envelope(int n) const {
        QFile f(dir_.path() + QStringLiteral("/%1.json").arg(n));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    QStringList EnvelopeRecipients(int n) const {
        QStringList out;
        for (const QJsonValue& v : Envelope(n).value(QStringLiteral("rcpt_tos")).toArray()) {
            out << v.toString();
        }
        return out;
    }
    // Empty if there is no log file, so a search for a word in it then simply finds nothing.
    QString SessionLog() const {
        QFile f(dir_.path() + QStringLiteral("/session.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// The leaves of a described MIME tree, depth first.
inline void Leaves(const QJsonObject& node, QList<QJsonObject>& out) {
    const QJsonArray parts = node.value(QStringLiteral("parts")).toArray();
    // toArray gives an empty array for a missing key as well, so the key itself is checked: a node
    // without "parts" is a leaf, while a multipart with no parts adds nothing.
    if (parts.isEmpty() && !node.contains(QStringLiteral("parts"))) {
        out << node;
        return;
    }
    for (const QJsonValue& p : parts) {
        Leaves(p.toObject(), out);
    }
}

// "multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/png),application/pdf)".
inline QString Shape(const QJsonObject& node) {
    QString s = node.value(QStringLiteral("type")).toString();
    // A multipart keeps its brackets even when it has no parts, so it cannot be mistaken for a
    // leaf of the same type.
    if (node.contains(QStringLiteral("parts"))) {
        QStringList inner;
        for (const QJsonValue& p : node.value(QStringLiteral("parts")).toArray()) {
            inner << Shape(p.toObject());
        }
        s += QLatin1Char('(') + inner.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    return s;
}

}  // namespace vx::test
