// SendEmailIndy with the configuration's account against a loopback aiosmtpd server, each message
// read back by python's e-mail parser; and the text rules the sender and the composer rest on.
#include "app/core/mail/mail_text.h"
#include "app/core/mail/send_email.h"

#include "mail_fixture.h"

#include <QCryptographicHash>
#include <QImage>

namespace vx {
namespace {

using test::SmtpPeer;
using test::Str;

// Lower-case hex digest, compared with the one the peer reports for a received part. EXPECT is
// used because ASSERT cannot return from a function with a result; a file that fails to open is
// recorded as a failure and hashed as empty data.
QString Sha(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// An empty result means that nothing was thrown, so comparing with QString() asserts success.
// Exceptions not derived from std::exception pass through to the test framework.
QString Failure(const std::function<void()>& send) {
    try {
        send();
    } catch (const std::exception& e) {
        return vxExceptionMessage(e);
    }
    return {};
}

// Adds makers for files to embed or attach. They are written under dir, so they vanish with the
// fixture.
class SendEmailTest : public test::MailModuleTest {
protected:
    // The extension in the name selects the image format that save writes.
    QString MakePng(const QString& name) {
        QImage img(10, 4, QImage::Format_RGB32);
        img.fill(Qt::blue);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(img.save(path));
        return path;
    }
    // The QFile closes as it leaves scope, so the bytes are on disk before the caller uses the
    // path.
    QString MakeFile(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(SendEmailTest, BodiesRecipientsAndParts) {
    SmtpPeer peer;
    Account(peer.Port());
    const QString png = MakePng(QStringLiteral("logo.png"));
    const QString text = MakeFile(QStringLiteral("secreto.txt"), "no es una imagen\n");
    QByteArray pdf("%PDF-1.4\n");
    // With the 9-byte header line this makes 3009 bytes. Only the bytes and the name matter here,
    // not whether the content is a valid PDF.
    pdf += QByteArray(3000, 'x');
    const QString attachment = MakeFile(QStringLiteral("presupuesto año.pdf"), pdf);
    // The expected content id is the picture's path without slashes: /tmp/x/logo.png gives
    // tmpxlogo.png.
    const QString cid = QString(png).remove(QLatin1Char('/'));

    // 1: plain text; "a; ;b" gives two recipients, an empty file list no attachment.
    dm->SendEmailIndy(QStringLiteral("ana@cliente.example; ;luis@cliente.example"),
                      QStringLiteral("Factura nº 7 — Peña"), QStringLiteral("Hola, adjunto 2 < 3"), QString(),
                      QString(), QStringLiteral("oculta@talvoran.example"));
    // 2: HTML with a local picture (file URL, upper-case tag), a web picture and an attachment.
    const QString html =
        QStringLiteral("<P>Hola</P><IMG SRC=\"file://%1\"><img alt=x src=\"https://web.example/a.png\">").arg(png);
    // The file list carries blanks around the path and an empty last entry; both must be dropped,
    // leaving one attachment.
    dm->SendEmailIndy(QStringLiteral("ana@cliente.example"), QStringLiteral("Con imagen"), html,
                      QStringLiteral(" ") + attachment + QStringLiteral(" ; "), QStringLiteral("cc@cliente.example"),
                      QString());
    // 3: a text file named as a picture stays a reference and is never attached.
    const QString leak = QStringLiteral("<p>x</p><img src=\"file://%1\">").arg(text);
    dm->SendEmailIndy(QStringLiteral("ana@cliente.example"), QStringLiteral("Sin adjunto"), leak, QString(), QString(),
                      QString());
    // Fatal, because the inspections below address messages 1 to 3 by number.
    ASSERT_EQ(peer.Count(), 3);

    QJsonObject d = peer.Inspect(1);
    EXPECT_TRUE(d.value("defects").toArray().isEmpty())
        << QJsonDocument(d.value("defects").toArray()).toJson().toStdString();
    EXPECT_EQ(test::Shape(d.value("tree").toObject()), QStringLiteral("text/plain"));
    // The body comes back with a line end added. Its "<" must not make the sender treat the text
    // as HTML, which the single text/plain part confirms.
    EXPECT_EQ(Str(d.value("tree").toObject(), "text"), QStringLiteral("Hola, adjunto 2 < 3\n"));
    EXPECT_EQ(Str(d.value("headers").toObject(), "Subject"), QStringLiteral("Factura nº 7 — Peña"));
    EXPECT_EQ(d.value("from_names").toArray().at(0).toString(), QStringLiteral("Peña Distribuciones"));
    // The blind copy travels in the envelope only: three recipients here, two To addresses and no
    // Bcc header below. The copy addresses stored by Account are absent too, so SendEmailIndy uses
    // only those passed to it.
    EXPECT_EQ(peer.EnvelopeRecipients(1),
              (QStringList{"ana@cliente.example", "luis@cliente.example", "oculta@talvoran.example"}));
    EXPECT_EQ(d.value("to_addresses").toArray().size(), 2);
    EXPECT_FALSE(d.value("headers").toObject().contains("Bcc"));
    EXPECT_FALSE(d.value("headers").toObject().contains("Disposition-Notification-To"));
    EXPECT_FALSE(d.value("headers").toObject().contains("X-Priority"));

    d = peer.Inspect(2);
    // Related binds the HTML to its embedded picture, and mixed adds the attachment outside it.
    // The web picture yields no part.
    EXPECT_EQ(test::Shape(d.value("tree").toObject()),
              QStringLiteral("multipart/mixed(multipart/related(multipart/alternative(text/plain,text/html),image/png),"
                             "application/pdf)"));
    QList<QJsonObject> leaves;
    test::Leaves(d.value("tree").toObject(), leaves);
    // Guards the fixed indexes below: 0 is the plain text, 1 the HTML, 2 the picture, 3 the PDF.
    ASSERT_EQ(leaves.size(), 4);
    const QString sentHtml = Str(leaves[1], "text");
    // The local source was rewritten to the content id that leaf 2 must carry between angle
    // brackets. If the two differed, a mail reader could not find the picture.
    EXPECT_TRUE(sentHtml.contains(QStringLiteral("\"cid:") + cid + QLatin1Char('"'))) << sentHtml.toStdString();
    EXPECT_TRUE(sentHtml.contains(QStringLiteral("src=\"https://web.example/a.png\"")));
    EXPECT_FALSE(sentHtml.contains(QStringLiteral("file:")));
    // The plain alternative holds the same markup as the HTML part, not a version stripped of
    // tags.
    EXPECT_EQ(Str(leaves[0], "text"), sentHtml);
    EXPECT_EQ(Str(leaves[2], "content_id"), QLatin1Char('<') + cid + QLatin1Char('>'));
    EXPECT_EQ(Str(leaves[2], "sha256"), Sha(png));
    EXPECT_EQ(Str(leaves[3], "filename"), QStringLiteral("presupuesto año.pdf"));
    EXPECT_EQ(Str(leaves[3], "sha256"), Sha(attachment));
    EXPECT_EQ(Str(d.value("headers").toObject(), "Cc"), QStringLiteral("cc@cliente.example"));

    d = peer.Inspect(3);
    // With no picture embedded the related level disappears, while mixed stays even without an
    // attachment.
    EXPECT_EQ(test::Shape(d.value("tree").toObject()),
              QStringLiteral("multipart/mixed(multipart/alternative(text/plain,text/html))"));
    QFile raw(peer.MessageFile(3));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The shape above rules out an additional part; this search of the raw message also rules out
    // the file's text being copied into the body.
    EXPECT_FALSE(raw.readAll().contains("no es una imagen"));
}

TEST_F(SendEmailTest, ReadReceiptAndPriorityFollowTheConfiguration) {
    SmtpPeer peer;
    Account(peer.Port(), QString(), QString(), QString(), true, true);
    dm->SendEmailIndy(QStringLiteral("ana@cliente.example"), QStringLiteral("A"), QStringLiteral("b"), QString(),
                      QString(), QString());
    ASSERT_EQ(peer.Count(), 1);
    const QJsonObject h = peer.Inspect(1).value("headers").toObject();
    // The receipt is requested for the configured sender address.
    EXPECT_EQ(Str(h, "Disposition-Notification-To"), QStringLiteral("facturas@talvoran.example"));
    // Only the leading digit is checked, so descriptive text may follow it.
    EXPECT_TRUE(Str(h, "X-Priority").startsWith(QLatin1Char('1')));
    EXPECT_EQ(Str(h, "Importance"), QStringLiteral("High"));
}

TEST_F(SendEmailTest, AccountFailuresAreSpanishAndSendNothing) {
    const QStringList starttls = {QStringLiteral("--starttls"), certs->serverCert, certs->serverKey,
                                  QStringLiteral("--auth"), QStringLiteral("ana:clave-buena")};
    // Reads the account afresh at each call, so one lambda serves all the cases below after each
    // change of settings.
    auto send = [this] {
        dm->SendEmailIndy(QStringLiteral("ana@cliente.example"), QStringLiteral("A"), QStringLiteral("b"), QString(),
                          QString(), QString());
    };
    {
        SmtpPeer peer(starttls);
        Account(peer.Port(), QStringLiteral("TLS"), QStringLiteral("ana"), QStringLiteral("clave-buena"));
        EXPECT_EQ(Failure(send), QString());
        EXPECT_EQ(peer.Count(), 1);
        // Only the password changes, so the refusal comes from the login and not from the
        // encryption or the port. The count must stay at the 1 message sent before.
        Account(peer.Port(), QStringLiteral("TLS"), QStringLiteral("ana"), QStringLiteral("clave-mala"));
        const QString failure = Failure(send);
        EXPECT_TRUE(failure.contains(QStringLiteral("rechazado el usuario o la contraseña"))) << failure.toStdString();
        // The error may be shown to a user, so it must not repeat the password.
        EXPECT_FALSE(failure.contains(QStringLiteral("clave-mala")));
        EXPECT_EQ(peer.Count(), 1);
    }
    {
        // "TLS" against a server without STARTTLS.
        SmtpPeer peer;
        Account(peer.Port(), QStringLiteral("TLS"));
        // The sender must give up rather than continue on the unencrypted connection.
        EXPECT_TRUE(Failure(send).contains(QStringLiteral("STARTTLS")));
        // A user name on a clear connection: nothing reaches the server ...
        Account(peer.Port(), QString(), QStringLiteral("ana"), QStringLiteral("clave"));
        EXPECT_TRUE(Failure(send).contains(QStringLiteral("no está cifrada")));
        // The refusal has to come before the login command, since that would already carry the
        // password in the clear.
        EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("AUTH")));
        EXPECT_EQ(peer.Count(), 0);
        // ... unless cfg.ini allows it for this very account.
        WriteIni(QStringLiteral("AllowClearAuth=otro@localhost; ana@localhost\n"));
        // Entries have the form user@server: the first names another user and is passed over,
        // while "ana@localhost" matches the account. The module was not rebuilt, so the new
        // cfg.ini takes effect at the next send.
        EXPECT_EQ(Failure(send), QString());
        EXPECT_EQ(peer.Count(), 1);
        // This peer was started without --auth, and the message goes through without a login being
        // attempted.
        EXPECT_FALSE(peer.SessionLog().contains(QStringLiteral("AUTH")));
    }
    {
        // A certificate outside the CA file.
        SmtpPeer peer({QStringLiteral("--implicit"), certs->rogueCert, certs->rogueKey});
        // TLS starts with the connection here, so an untrusted certificate has to stop the send
        // before any message is handed over.
        Account(peer.Port(), QStringLiteral("SSL"));
        EXPECT_TRUE(Failure(send).contains(QStringLiteral("certificado del servidor de correo «localhost»")));
        EXPECT_EQ(peer.Count(), 0);
    }
    // Written directly because Account takes the port as an int and cannot store NULL. The query
    // is reopened for the same reason as there.
    dm->Connection.ExecSQL(QStringLiteral("UPDATE CONFIGURACION SET SMTPPuerto = NULL"));
    dm->QueryConfiguracion.Close();
    dm->QueryConfiguracion.Open();
    EXPECT_TRUE(Failure(send).contains(QStringLiteral("puerto")));
}

// Sources are listed in document order with their quotation marks kept, and tag and attribute
// names match in either case. An image without a source adds nothing.
TEST(MailText, ImageSources) {
    struct Case {
        const char* html;
        QStringList sources;
    };
    const Case cases[] = {
        {"<p>x</p>", {}},
        {"<img src=\"a.png\">", {"\"a.png\""}},
        {"<IMG alt=\"\" SRC=\"file:///tmp/b.png\" /><img src=\"c.gif\">", {"\"file:///tmp/b.png\"", "\"c.gif\""}},
        {"<img alt=\"sin fuente\">", {}},
        {"<img src='simple.png'>", {}},  // only double quotation marks delimit a source
    };
    for (const Case& c : cases) {
        QStringList list;
        GetImagesHTML(QString::fromUtf8(c.html), list);
        EXPECT_EQ(list, c.sources) << c.html;
    }
}

// A bare table name becomes a full SELECT, a condition in parentheses after it becomes the WHERE
// clause, and text already starting with select in either case passes through unchanged.
TEST(MailText, RecipientsQueries) {
    const std::pair<const char*, const char*> cases[] = {
        {"CLIENTES", "SELECT * FROM CLIENTES"},
        {"CLIENTES (Provincia = 'Madrid')", "SELECT * FROM CLIENTES WHERE (Provincia = 'Madrid')"},
        {"select Nombre, Email from CLIENTES", "select Nombre, Email from CLIENTES"},
        {"SELECT * FROM CLIENTES WHERE (Ciudad = 'Toledo')", "SELECT * FROM CLIENTES WHERE (Ciudad = 'Toledo')"},
    };
    for (const auto& [text, query] : cases) {
        EXPECT_EQ(RecipientsQuery(QString::fromUtf8(text)), QString::fromUtf8(query)) << text;
    }
}

// The expected values fit 96 pixels to 72 points, rounded to nearest: 11 points are 14.67 pixels,
// hence 15, and 15 pixels are 11.25 points, hence 11. Likewise 17 pixels are 12.75 points, hence
// 13.
TEST(MailText, SizesInPointsAndPixels) {
    EXPECT_EQ(PointsToPixels(11), 15);
    EXPECT_EQ(PixelsToPoints(15), 11);
    EXPECT_EQ(PixelsToPoints(17), 13);
    EXPECT_EQ(PointsToPixels(7), 9);
    EXPECT_EQ(PointsToPixels(48), 64);
    const QList<int> sizes = FontSizeChoices();
    EXPECT_EQ(sizes.first(), 7);
    EXPECT_EQ(sizes.last(), 48);
    // The choices leave gaps, so a size in range such as 21 need not be offered.
    EXPECT_TRUE(sizes.contains(20) && sizes.contains(22) && !sizes.contains(21) && sizes.contains(42));
}

TEST(MailText, InnerBody) {
    // The head goes together with its style rules, the body tag is recognised despite its
    // attribute, and the line break after it is trimmed.
    EXPECT_EQ(InnerBodyHtml(
                  QStringLiteral("<html><head><style>p{}</style></head><body style=\"x\">\n<p>a</p></body></html>")),
              QStringLiteral("<p>a</p>"));
    // Without a body tag the fragment comes back as it is.
    EXPECT_EQ(InnerBodyHtml(QStringLiteral("<p>sin cuerpo</p>")), QStringLiteral("<p>sin cuerpo</p>"));
}

}  // namespace
}  // namespace vx
