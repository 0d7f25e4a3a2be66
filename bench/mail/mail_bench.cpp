// 200 messages with a 100 KB attachment to the loopback aiosmtpd server of the mail tests: ours
// (SendMail, libcurl) against python's smtplib in the same run, each message on its own connection.
#include "platform/mail/smtp_client.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

namespace {

// Sends the same number of messages through our client and through a Python script, and prints
// both times and their ratio. Each side gets a freshly started server whose block ends before the
// next one begins, so the two never share a server process. Both attach the same generated file,
// which is written and closed before either side starts.
constexpr int kMessages = 200;

// Owns the server process and its directory. Members are destroyed in reverse order, so the
// process object goes before the directory it was given.
struct Server {
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
    bool Start() {
        // The server's error output goes straight to ours, while its standard output stays
        // readable here for the port line.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(VX_PYTHON),
                      {QStringLiteral(VX_SOURCE_DIR "/tests/platform/mail/smtp_peer.py"), dir.path()});
        if (!process.waitForStarted(30000)) {
            return false;
        }
        // Output may arrive in pieces, so this waits for a whole line. The 30 seconds apply to
        // each wait, not to the total.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(30000)) {
                return false;
            }
        }
        const QByteArray line = process.readLine().trimmed();
        // "PORT 8025" gives 8025. Another prefix or a text that is no number gives 0, which Start
        // reports as failure.
        port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return port > 0;
    }
    ~Server() {
        // Closing the channel gives the child end-of-file on its standard input; the wait then
        // allows it up to 30 seconds to exit.
        process.closeWriteChannel();
        process.waitForFinished(30000);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString attachment = work.filePath(QStringLiteral("factura año.pdf"));
    {
        QFile f(attachment);
        if (!f.open(QIODevice::WriteOnly)) {
            return 1;
        }
        QByteArray data(100 * 1024, '\0');
        for (int i = 0; i < data.size(); ++i) {
            // The unsigned product wraps at 32 bits and its top byte is kept: i = 1 gives 0x9E, i
            // = 2 gives 0x3C.
            data[i] = static_cast<char>((i * 2654435761u) >> 24);
        }
        f.write(data);
    }

    double ours = 0;
    {
        Server server;
        if (!server.Start()) {
            std::fprintf(stderr, "mail_bench: the loopback server did not start\n");
            return 1;
        }
        vx::mail::SmtpSettings s;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = server.port;
        vx::mail::MailMessage m;
        m.FromName = QStringLiteral("Peña Distribuciones");
        m.FromAddress = QStringLiteral("facturas@talvoran.example");
        m.To = {QStringLiteral("ana@cliente.example")};
        m.Text = QStringLiteral("Hola,\nadjunto la factura.\n");
        m.Attachments = {attachment};
        // The clock starts once the server is listening and the message is filled in, so neither
        // is counted.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kMessages; ++i) {
            m.Subject = QStringLiteral("Factura nº %1 — Peña").arg(i);
            vx::mail::SendMail(s, m);
        }
        ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double peer = 0;
    {
        Server server;
        if (!server.Start()) {
            return 1;
        }
        QProcess loop;
        loop.start(QStringLiteral(VX_PYTHON), {QStringLiteral(VX_SOURCE_DIR "/bench/mail/smtplib_loop.py"),
                                               QString::number(server.port), QString::number(kMessages), attachment});
        // Ten minutes cover the whole loop of messages, not each one.
        if (!loop.waitForFinished(600000) || loop.exitCode() != 0) {
            std::fprintf(stderr, "mail_bench: smtplib loop failed: %s\n", loop.readAllStandardError().constData());
            return 1;
        }
        // The script's output is taken as a number of seconds; text that does not parse becomes 0,
        // and the ratio is then printed as 0.
        peer = loop.readAllStandardOutput().trimmed().toDouble();
    }
    // The ratio is our time over the peer's, so lower is better for us: 3 s against 2 s prints
    // 1.50. The aim is only printed and does not affect the exit code.
    std::printf(
        "mail_bench: %d messages with a 100 KB attachment: ours (libcurl) %.3f s, python smtplib %.3f s, "
        "ratio %.2f (aim <= 1.5)\n",
        kMessages, ours, peer, peer > 0 ? ours / peer : 0.0);
    return 0;
}
