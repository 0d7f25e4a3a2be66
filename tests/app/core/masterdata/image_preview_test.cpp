/*
 * Checks how the image preview fills itself from a web address, using a small HTTP server inside
 * the test process. The preview and the server share one thread, so requests are answered while
 * QSignalSpy::wait runs the event loop. A test hands an address to setSource, waits for Fetched,
 * whose argument tells whether something is shown, and then inspects the preview's document. The
 * spy has to exist before setSource is called, or an early signal would go uncounted.
 */
#include "app/core/masterdata/image_preview.h"

#include "support/qt_test_app.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextDocument>
#include <QUrl>

#include <gtest/gtest.h>

namespace vx {
namespace {

// A web server on a loopback port: "/foto.png" is a picture, "/pagina.html" a page, "/datos.bin"
// something else, any other path is missing.
class LoopbackServer {
public:
    LoopbackServer() {
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        // One newConnection signal can stand for several waiting connections, so the loop takes
        // sockets until nextPendingConnection returns null.
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
            }
        });
        // Port 0 lets the system choose a free port, which Url reads back with serverPort, so
        // parallel runs do not collide.
        server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl Url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
    }
    QByteArray png;
    QTcpServer server;

private:
    void Answer(QTcpSocket* socket) {
        QByteArray& request = requests[socket];
        request += socket->readAll();
        // A request may arrive in pieces, and readyRead fires for each. Nothing is answered until
        // the blank line that ends the headers is in the collected bytes.
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        // The request line "GET /foto.png HTTP/1.1" split at spaces gives the path at index 1.
        const QByteArray path = request.split(' ').value(1);
        QByteArray status = "200 OK", type, body;
        if (path == "/foto.png") {
            type = "image/png";
            body = png;
        } else if (path == "/pagina.html") {
            type = "text/html; charset=utf-8";
            body = "<p>Catálogo</p>";
        } else if (path == "/datos.bin") {
            type = "application/octet-stream";
            body = "no es una imagen";
        } else {
            status = "404 Not Found";
            type = "text/plain";
            body = "falta";
        }
        // The length counts bytes, not letters: the page has 15 characters but 16 bytes, because
        // "á" takes two in UTF-8.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
    QHash<QTcpSocket*, QByteArray> requests;
};

// A web address typed into an image field shows the picture it serves; a missing address, one that
// serves no picture or one larger than the preview accepts leaves the preview blank.
TEST(ImagePreview, WebAddresses) {
    test::EnsureQtApplication();
    LoopbackServer server;
    ASSERT_TRUE(server.server.isListening());
    struct Case {
        const char* path;
        qint64 maxBytes;
        bool shown;
        const char* text;
    };
    const Case cases[] = {
        {"/foto.png", 1 << 20, true, nullptr},   {"/pagina.html", 1 << 20, true, "Catálogo"},
        {"/falta.png", 1 << 20, false, nullptr}, {"/datos.bin", 1 << 20, false, nullptr},
        {"/foto.png", 10, false, nullptr},
    };
    for (const Case& c : cases) {
        TVxImagePreview preview;
        preview.resize(300, 200);
        // 1 << 20 is 1048576 bytes, ample for the small picture. With 10 the same picture is too
        // large, as a PNG's signature and header chunk alone take 33 bytes.
        preview.MaxBytes = c.maxBytes;
        // Earlier content makes the blank cases meaningful: a preview that merely ignored a failed
        // download would still show "antes".
        preview.setHtml(QStringLiteral("antes"));
        QSignalSpy fetched(&preview, &TVxImagePreview::Fetched);
        // The field navigates to what the user typed, as a browser's address bar reads it.
        preview.setSource(QUrl::fromUserInput(server.Url(QString::fromLatin1(c.path)).toString()));
        // The count is looked at first because wait needs a new signal; if Fetched had already
        // come, wait alone would run out its five seconds and fail.
        ASSERT_TRUE(fetched.count() == 1 || fetched.wait(5000)) << c.path;
        EXPECT_EQ(fetched.at(0).at(0).toBool(), c.shown) << c.path;
        const QString html = preview.toHtml();
        if (c.text) {
            EXPECT_TRUE(preview.toPlainText().contains(QString::fromUtf8(c.text))) << c.path;
        } else if (c.shown) {
            EXPECT_TRUE(html.contains(QStringLiteral("<img"))) << html.toStdString();
            const QVariant picture =
                preview.document()->resource(QTextDocument::ImageResource, server.Url(QStringLiteral("/foto.png")));
            EXPECT_EQ(picture.value<QImage>().size(), QSize(40, 20));
            if (const QString shots = qEnvironmentVariable("VX_SCREENSHOT_DIR"); !shots.isEmpty()) {
                preview.grab().save(shots + QStringLiteral("/image-field-web-preview.png"));
            }
        } else {
            EXPECT_FALSE(html.contains(QStringLiteral("<img"))) << c.path;
            EXPECT_TRUE(preview.toPlainText().trimmed().isEmpty()) << c.path << preview.toPlainText().toStdString();
        }
    }
}

// Typing an address letter by letter starts a new download at every step: only the last one shows.
TEST(ImagePreview, LaterAddressWins) {
    test::EnsureQtApplication();
    LoopbackServer server;
    TVxImagePreview preview;
    QSignalSpy fetched(&preview, &TVxImagePreview::Fetched);
    preview.setSource(server.Url(QStringLiteral("/pagina.html")));
    // No event loop runs between the two calls, so the page cannot have been answered yet. Fetched
    // would be true for either address, which is why the content is checked as well.
    preview.setSource(server.Url(QStringLiteral("/foto.png")));
    ASSERT_TRUE(fetched.wait(5000));
    EXPECT_TRUE(fetched.at(0).at(0).toBool());
    EXPECT_TRUE(preview.toHtml().contains(QStringLiteral("<img")));
    EXPECT_FALSE(preview.toPlainText().contains(QStringLiteral("Catálogo")));
}

}  // namespace
}  // namespace vx
