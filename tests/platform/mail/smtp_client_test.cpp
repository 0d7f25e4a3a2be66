// Messages sent to a loopback aiosmtpd server and read back with python's e-mail parser.
#include "platform/mail/mime_text.h"
#include "platform/mail/smtp_client.h"

#include "platform/mail/smtp_peer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vx::mail {
namespace {

using test::SmtpPeer;

// A missing key gives an empty string, the same as an empty value. Where the difference matters
// the tests ask the object with contains.
QString Str(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
QString Header(const QJsonObject& d, const char* name) { return Str(d.value("headers").toObject(), name); }

// Certificates are made once for the suite and shared through static pointers, as they cost
// several runs of openssl. The folder for attachments is a plain member, so each test starts with
// an empty one.
class SmtpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certDir = new QTemporaryDir;
        certs = new test::TestCertificates;
        ASSERT_TRUE(certs->Make(certDir->path()));
    }
    // The certificate object holds only paths; deleting the temporary folder is what removes the
    // keys and certificates from the disk.
    static void TearDownTestSuite() {
        delete certs;
        delete certDir;
    }

    // Host and CA file fit the test certificates: the server's is issued for "localhost" by a CA
    // that only this file vouches for. Tests change single fields of the result to provoke a
    // failure.
    SmtpSettings Settings(const SmtpPeer& peer, SmtpSecurity security = SmtpSecurity::None) {
        SmtpSettings s;
        s.Host = QStringLiteral("localhost");
        s.Port = peer.Port();
        s.Security = security;
        s.CAFile = certs->caFile;
        return s;
    }
    // A message that can be delivered as it stands, with letters outside ASCII in the sender's
    // name, the subject and so on, so headers have to be encoded even in the simplest test.
    static MailMessage Message() {
        MailMessage m;
        m.FromName = QStringLiteral("José Peña");
        m.FromAddress = QStringLiteral("facturas@talvoran.example");
        m.To = {QStringLiteral("ana@cliente.example")};
        m.Subject = QStringLiteral("Factura nº 7 — Peña");
        m.Text = QStringLiteral("Hola,\nadjunto la factura.\n");
        return m;
    }
    // The file object is destroyed on return, which flushes and closes it, so the bytes are on
    // disk when the caller gets the path.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = files.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    static QString Sha(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    // The Spanish message of a failed send; empty when it went through.
    static QString Failure(const SmtpSettings& s, const MailMessage& m) {
        // Only EMailError becomes text. Anything else thrown by SendMail escapes and fails the
        // test.
        try {
            SendMail(s, m);
        } catch (const EMailError& e) {
            return e.Message();
        }
        return {};
    }

    QTemporaryDir files;
    static QTemporaryDir* certDir;
    static test::TestCertificates* certs;
};
QTemporaryDir* SmtpTest::certDir = nullptr;
test::TestCertificates* SmtpTest::certs = nullptr;

TEST_F(SmtpTest, PlainTextMessageIsOneTextPartWithDecodedHeaders) {
    SmtpPeer peer;
    MailMessage m = Message();
    // A long line, a dot at a line start, an equals sign and trailing blanks all survive the encoding.
    const QString longLine = QString(QStringLiteral("línea larga ")).repeated(12);
    // Each piece is a hazard of its own: SMTP gives a dot at a line start a special meaning, '='
    // is the escape sign of quoted-printable, and blanks at a line end are easily lost. The long
    // line has 12 × 12 = 144 characters, 156 bytes in UTF-8, well past the 76 that an encoded line
    // may have.
    m.Text = QStringLiteral("Hola,\n.punto al principio\nimporte = 12,50 €  \n") + longLine + QStringLiteral("\nfin\n");
    m.Subject =
        QStringLiteral("Factura nº 7 — Peña, con un asunto bastante largo para que se pliegue en varias palabras");
    SendMail(Settings(peer), m);

    // Stops the test here if nothing arrived, because the calls below read the files of message 1.
    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject d = peer.Inspect(1);
    // Python's parser notes malformed input as defects instead of failing, so an empty list is
    // what shows the message to be well formed.
    EXPECT_TRUE(d.value("defects").toArray().isEmpty());
    const QJsonObject tree = d.value("tree").toObject();
    EXPECT_EQ(test::Shape(tree), QStringLiteral("text/plain"));
    EXPECT_EQ(Str(tree, "charset"), QStringLiteral("utf-8"));
    // Works on a copy, because QString::replace changes the string it is called on.
    EXPECT_EQ(Str(tree, "text"), QString(m.Text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_EQ(Header(d, "Subject"), m.Subject);
    EXPECT_EQ(d.value("from_names").toArray().at(0).toString(), QStringLiteral("José Peña"));
    EXPECT_EQ(d.value("from_addresses").toArray().at(0).toString(), m.FromAddress);
    EXPECT_FALSE(Header(d, "Date").isEmpty());
    EXPECT_TRUE(Header(d, "Message-ID").endsWith(QStringLiteral("@talvoran.example>")));
    // The envelope is what was said in the SMTP dialogue, apart from the headers inside the
    // message, so both are checked.
    EXPECT_EQ(Str(peer.Envelope(1), "mail_from"), m.FromAddress);
    EXPECT_EQ(peer.EnvelopeRecipients(1), QStringList{QStringLiteral("ana@cliente.example")});
}

TEST_F(SmtpTest, HtmlWithRelatedImageAndAttachment) {
    SmtpPeer peer;
    QImage img(8, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QString png = files.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(img.save(png));
    QByteArray pdf("%PDF-1.4\n");
    // Since 7 and 256 share no factor, i * 7 runs through all 256 byte values before it repeats.
    // The data therefore holds NUL, CR and LF, which a transfer as text would damage.
    for (int i = 0; i < 5000; ++i) {
        pdf += static_cast<char>(i * 7);
    }
    // The blank and the ñ in the name make the filename parameter need quoting and encoding.
    const QString attachment = File(QStringLiteral("presupuesto año.pdf"), pdf);

    MailMessage m = Message();
    m.Html = QStringLiteral("<p>Hola <b>Peña</b></p><img src=\"cid:logo1\">");
    // Both bodies get the same string, tags included, so the plain part must arrive untouched and
    // not stripped of its markup.
    m.Text = m.Html;
    // The identifier has to match the cid: reference in the HTML. It is given bare here and
    // arrives in angle brackets as the Content-ID.
    m.Related.push_back({png, QStringLiteral("logo1")});
    m.Attachments = {attachment};
    SendMail(Settings(peer), m);

    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject d = peer.Inspect(1);
    EXPECT_TRUE(d.value("defects").toArray().isEmpty());
    const QJsonObject tree = d.value("tree").toObject();
    // From the inside out: the two bodies are alternatives, the image is related to them, and the
    // attachment is mixed in beside that whole. Depth first, the leaves are plain text, HTML,
    // image and PDF, the order of the indexes below.
    EXPECT_EQ(test::Shape(tree), QStringLiteral("multipart/mixed(multipart/related(multipart/alternative(text/plain,"
                                                "text/html),image/png),application/pdf)"));
    QList<QJsonObject> leaves;
    test::Leaves(tree, leaves);
    ASSERT_EQ(leaves.size(), 4);
    EXPECT_EQ(Str(leaves[0], "text"), m.Html);
    EXPECT_EQ(Str(leaves[1], "text"), m.Html);
    EXPECT_EQ(Str(leaves[1], "charset"), QStringLiteral("utf-8"));
    EXPECT_EQ(Str(leaves[2], "content_id"), QStringLiteral("<logo1>"));
    EXPECT_EQ(Str(leaves[2], "disposition"), QStringLiteral("inline"));
    EXPECT_EQ(Str(leaves[2], "sha256"), Sha(png));
    EXPECT_EQ(Str(leaves[3], "filename"), QStringLiteral("presupuesto año.pdf"));
    EXPECT_EQ(Str(leaves[3], "disposition"), QStringLiteral("attachment"));
    EXPECT_EQ(Str(leaves[3], "sha256"), Sha(attachment));
    // Each header once: curl adds none of its own beside ours.
    QFile raw(peer.MessageFile(1));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(raw.readAll());
    // One for the inline image and one for the attachment; the two bodies carry none. In the next
    // two searches the leading line break ties the match to the start of a header line.
    EXPECT_EQ(text.count(QStringLiteral("Content-Disposition:"), Qt::CaseInsensitive), 2);
    EXPECT_EQ(text.count(QStringLiteral("\nMime-Version:"), Qt::CaseInsensitive), 1);
    EXPECT_EQ(text.count(QStringLiteral("\nSubject:"), Qt::CaseInsensitive), 1);
}

TEST_F(SmtpTest, TextWithAttachmentIsMixed) {
    SmtpPeer peer;
    MailMessage m = Message();
    m.Attachments = {File(QStringLiteral("notas.txt"), "uno\ndos\n")};
    SendMail(Settings(peer), m);
    ASSERT_EQ(peer.Count(), 1);
    // Without HTML there is no alternative or related level: the body and the .txt file are direct
    // children of mixed.
    EXPECT_EQ(test::Shape(peer.Inspect(1).value("tree").toObject()),
              QStringLiteral("multipart/mixed(text/plain,text/plain)"));
}

TEST_F(SmtpTest, RecipientsAndOptionalHeaders) {
    struct Case {
        const char* name;
        bool receipt;
        bool priority;
    };
    // All four combinations, so that neither option can bring in or suppress the headers of the
    // other.
    for (const Case& c : {Case{"neither", false, false}, Case{"receipt", true, false}, Case{"priority", false, true},
                          Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        // A new server for each case, so its message is number 1 again.
        SmtpPeer peer;
        MailMessage m = Message();
        m.To = {QStringLiteral("ana@cliente.example"), QStringLiteral("Luis Núñez <luis@cliente.example>")};
        m.Cc = {QStringLiteral("copia@talvoran.example")};
        m.Bcc = {QStringLiteral("oculta@talvoran.example")};
        m.ReadReceiptTo = c.receipt ? m.FromAddress : QString();
        m.HighPriority = c.priority;
        SendMail(Settings(peer), m);
        ASSERT_EQ(peer.Count(), 1);
        const QJsonObject d = peer.Inspect(1);
        // The envelope takes bare addresses, without the display name of the second one, in the
        // order To, Cc, Bcc.
        EXPECT_EQ(peer.EnvelopeRecipients(1), (QStringList{"ana@cliente.example", "luis@cliente.example",
                                                           "copia@talvoran.example", "oculta@talvoran.example"}));
        EXPECT_EQ(d.value("to_addresses").toArray().size(), 2);
        EXPECT_TRUE(Header(d, "To").contains(QStringLiteral("Luis Núñez")));
        EXPECT_EQ(Header(d, "Cc"), QStringLiteral("copia@talvoran.example"));
        // Asked with contains, since an empty Bcc header would also give away that there were
        // hidden recipients and would look the same through Header.
        EXPECT_FALSE(d.value("headers").toObject().contains("Bcc"));
        QFile raw(peer.MessageFile(1));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // The raw bytes are searched too, in case the hidden address turned up under some other
        // header.
        EXPECT_FALSE(raw.readAll().contains("oculta@"));
        EXPECT_EQ(Header(d, "Disposition-Notification-To"), c.receipt ? m.FromAddress : QString());
        // A missing header reads as empty and does not start with 1, so one comparison covers both
        // cases.
        EXPECT_EQ(Header(d, "X-Priority").startsWith(QLatin1Char('1')), c.priority);
        EXPECT_EQ(Header(d, "Importance"), c.priority ? QStringLiteral("High") : QString());
    }
}

TEST_F(SmtpTest, EncryptedConnectionsVerifyThePeer) {
    const QStringList good = {QStringLiteral("--starttls"), certs->serverCert, certs->serverKey};
    const QStringList implicitGood = {QStringLiteral("--implicit"), certs->serverCert, certs->serverKey};
    const QStringList rogue = {QStringLiteral("--starttls"), certs->rogueCert, certs->rogueKey};
    struct Case {
        const char* name;
        QStringList server;
        SmtpSecurity security;
        QString host;
        QString failure;  // a part of the expected message; empty: delivered
    };
    const std::vector<Case> cases = {
        {"starttls", good, SmtpSecurity::StartTls, "localhost", {}},
        {"implicit", implicitGood, SmtpSecurity::Implicit, "localhost", {}},
        {"starttls missing", {}, SmtpSecurity::StartTls, "localhost", "no ofrece STARTTLS"},
        {"self-signed", rogue, SmtpSecurity::StartTls, "localhost", "certificado del servidor de correo «localhost»"},
        {"implicit self-signed",
         {"--implicit", certs->rogueCert, certs->rogueKey},
         SmtpSecurity::Implicit,
         "localhost",
         "certificado del servidor de correo «localhost»"},
        {"expired",
         {"--starttls", certs->expiredCert, certs->serverKey},
         SmtpSecurity::StartTls,
         "localhost",
         "certificado del servidor de correo «localhost»"},
        {"wrong host", good, SmtpSecurity::StartTls, "127.0.0.1", "certificado del servidor de correo «127.0.0.1»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer peer(c.server);
        SmtpSettings s = Settings(peer, c.security);
        // Replaces the "localhost" from Settings; the port still leads to the same server.
        s.Host = c.host;
        const QString failure = Failure(s, Message());
        if (c.failure.isEmpty()) {
            EXPECT_EQ(failure, QString());
            EXPECT_EQ(peer.Count(), 1);
        } else {
            EXPECT_TRUE(failure.contains(c.failure)) << failure.toStdString();
            // The refusal must come before the message is handed over, so nothing may be stored.
            EXPECT_EQ(peer.Count(), 0);
        }
    }
}

TEST_F(SmtpTest, AuthenticationAndItsRefusals) {
    // The ñ makes the password longer in UTF-8 than in characters, which both mechanisms have to
    // encode correctly.
    const QString secret = QStringLiteral("s3cr3t-Peña");
    const QStringList server = {QStringLiteral("--starttls"), certs->serverCert, certs->serverKey,
                                QStringLiteral("--auth"), QStringLiteral("ana:") + secret};
    // The server offers a single mechanism each time, so the client cannot fall back on the other
    // and each is really exercised.
    for (const char* mechanism : {"PLAIN", "LOGIN"}) {
        SCOPED_TRACE(mechanism);
        SmtpPeer peer(server + QStringList{QStringLiteral("--only-mechanism"), QLatin1String(mechanism)});
        SmtpSettings s = Settings(peer, SmtpSecurity::StartTls);
        s.User = QStringLiteral("ana");
        s.Password = secret;
        EXPECT_EQ(Failure(s, Message()), QString());
        EXPECT_EQ(peer.Count(), 1);
        EXPECT_TRUE(peer.SessionLog().contains(QStringLiteral("AUTH-RESULT %1 ok").arg(QLatin1String(mechanism))))
            << peer.SessionLog().toStdString();
    }
    {
        SmtpPeer peer(server);
        SmtpSettings s = Settings(peer, SmtpSecurity::StartTls);
        s.User = QStringLiteral("ana");
        s.Password = QStringLiteral("contraseña-mala");
        const QString failure = Failure(s, Message());
        EXPECT_TRUE(failure.contains(QStringLiteral("rechazado el usuario o la contraseña"))) << failure.toStdString();
        // Error messages are shown to the user, so they must not repeat the password.
        EXPECT_FALSE(failure.contains(s.Password));
        EXPECT_EQ(peer.Count(), 0);
    }
    {
        // A user name on a clear connection: refused before anything reaches the server.
        SmtpPeer peer;
        SmtpSettings s = Settings(peer, SmtpSecurity::None);
        s.User = QStringLiteral("ana");
        s.Password = secret;
        const QString failure = Failure(s, Message());
        EXPECT_TRUE(failure.contains(QStringLiteral("no está cifrada"))) << failure.toStdString();
        EXPECT_FALSE(failure.contains(secret));
        EXPECT_EQ(peer.Count(), 0);
        EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("AUTH")));
        // No connection was opened at all, so neither the user name nor the password can have gone
        // over the wire.
        EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("CONNECT")));
        // Explicitly allowed for the account, the server without AUTH takes the message unauthenticated.
        s.AllowClearAuth = true;
        // Same server and settings as the refused attempt, with only the permission added, so the
        // count goes from 0 to 1.
        EXPECT_EQ(Failure(s, Message()), QString());
        EXPECT_EQ(peer.Count(), 1);
        EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("AUTH")));
    }
}

TEST_F(SmtpTest, LineBreaksNeverReachTheProtocol) {
    SmtpPeer peer;
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*spoil)(MailMessage&);
    };
    // Each case aims at one field. A break in the subject or the sender's name would start a new
    // header, and one in an address would start a new SMTP command. The last has no line break:
    // its '>' would close the address early and leave NOTIFY=NEVER to be read as a parameter of
    // the recipient command.
    const Case cases[] = {
        {"subject",
         [](MailMessage& m) {
             m.Subject = QStringLiteral("Hola\r\nBcc: victima@otro.example");
         }},
        {"subject lf",
         [](MailMessage& m) {
             m.Subject = QStringLiteral("Hola\nX: y");
         }},
        {"sender name",
         [](MailMessage& m) {
             m.FromName = QStringLiteral("Ana\r\nX-Evil: 1");
         }},
        {"sender address",
         [](MailMessage& m) {
             m.FromAddress = QStringLiteral("a@b.example\r\nRCPT TO:<x@y>");
         }},
        {"recipient",
         [](MailMessage& m) {
             m.To = {QStringLiteral("ana@cliente.example\nDATA")};
         }},
        {"cc",
         [](MailMessage& m) {
             m.Cc = {QStringLiteral("x@y.example>\r\nRCPT TO:<z@w.example")};
         }},
        {"bcc brackets",
         [](MailMessage& m) {
             m.Bcc = {QStringLiteral("x@y.example> NOTIFY=NEVER")};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so only one field is spoilt at a time.
        MailMessage m = Message();
        c.spoil(m);
        const QString failure = Failure(Settings(peer), m);
        EXPECT_FALSE(failure.isEmpty());
    }
    EXPECT_EQ(peer.Count(), 0);
    // All cases share one server, so a log without CONNECT after the loop shows that every one was
    // turned down before a connection was made.
    EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("CONNECT")));
}

TEST_F(SmtpTest, FailuresBeforeAndAtTheServer) {
    SmtpPeer peer;
    MailMessage m = Message();
    // A path that was never created. The message has to name the file so the user knows which
    // attachment is meant.
    m.Attachments = {files.filePath(QStringLiteral("no-existe.pdf"))};
    EXPECT_TRUE(Failure(Settings(peer), m).contains(QStringLiteral("no-existe.pdf")));
    m = Message();
    m.To.clear();
    EXPECT_TRUE(Failure(Settings(peer), m).contains(QStringLiteral("destinatario")));
    m = Message();
    // The address in To is still the good one. One refused recipient fails the whole message, and
    // the count of 0 at the end shows that the other did not get it either.
    m.Cc = {QStringLiteral("rechazado@cliente.example")};
    const QString refused = Failure(Settings(peer), m);
    EXPECT_TRUE(refused.contains(QStringLiteral("ha rechazado el mensaje (respuesta 550)"))) << refused.toStdString();
    SmtpSettings s = Settings(peer);
    s.Port = 1;  // nothing listens there
    EXPECT_TRUE(Failure(s, Message()).contains(QStringLiteral("No se puede conectar")))
        << Failure(s, Message()).toStdString();
    // No server configured is told as such, not as a server named «».
    for (const char* host : {"", "   "}) {
        s.Host = QString::fromLatin1(host);
        EXPECT_EQ(
            Failure(s, Message()),
            QStringLiteral("No hay ningún servidor de correo configurado. Indíquelo en la configuración (Sistema, "
                           "Configuración email, «Servidor SMTP/Puerto»)."));
    }
    // A slash ends the host name in a URL, so such a setting is refused with its full text.
    s.Host = QStringLiteral("smtp.example/x");
    EXPECT_EQ(Failure(s, Message()),
              QStringLiteral("El servidor de correo «smtp.example/x» no es un nombre de servidor válido."));
    EXPECT_EQ(peer.Count(), 0);
}

TEST(MimeText, EncodedWordsStayShortAndWholeCharacters) {
    // The three characters take 2 + 3 + 4 = 9 bytes in UTF-8, 270 in all, and the last is a
    // surrogate pair in a QString. Cutting at a fixed number of bytes or of QChars could split one
    // of them.
    const QString text = QString(QStringLiteral("ñ€😀")).repeated(30);
    const QByteArray enc = EncodeHeaderText(text);
    for (const QByteArray& line : enc.split('\n')) {
        // 75 is the most RFC 2047 allows for an encoded word. Less 12 for the frame, 63 remain,
        // which hold 60 base64 characters or 45 bytes: five of the groups above.
        EXPECT_LE(line.trimmed().size(), 75);
    }
    QByteArray joined;
    for (QByteArray word : enc.split('\n')) {
        word = word.trimmed();
        ASSERT_TRUE(word.startsWith("=?UTF-8?B?") && word.endsWith("?="));
        // The opening mark is 10 characters long and the closing one 2, hence 10 and 12. Words are
        // decoded one by one because each may end in its own base64 padding.
        joined += QByteArray::fromBase64(word.mid(10, word.size() - 12));
        // Each word decodes on its own as whole UTF-8 characters.
        EXPECT_FALSE(QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12))).contains(QChar(0xFFFD)));
    }
    EXPECT_EQ(QString::fromUtf8(joined), text);
    // Plain ASCII needs no encoded word and must come through unchanged.
    EXPECT_EQ(EncodeHeaderText(QStringLiteral("Factura 7")), QByteArray("Factura 7"));
}

}  // namespace
}  // namespace vx::mail
