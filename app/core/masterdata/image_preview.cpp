/*
 * Shows in a text browser the picture an address names, be it a local file or a web download.
 * doSetSource sorts the address by kind: http and https start a request whose end is handled in
 * Finished, while a local picture or .html file is shown at once and anything else blanks the
 * view. pending_ holds the one download that still counts, and Finished drops the result of any
 * other.
 */
#include "app/core/masterdata/image_preview.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScrollBar>

namespace vx {

TVxImagePreview::TVxImagePreview(QWidget* parent) : QTextBrowser(parent) {}

TVxImagePreview::~TVxImagePreview() {
    if (pending_) {
        pending_->abort();
    }
}

void TVxImagePreview::ShowPicture(const QUrl& name) {
    setHtml(QStringLiteral("<img src=\"%1\" width=\"%2\">")
                .arg(name.toString().toHtmlEscaped())
                .arg(qMax(50, viewport()->width() - 20)));
}

void TVxImagePreview::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
    // A new address replaces one still loading (the field navigates at every keystroke).
    if (pending_) {
        QNetworkReply* old = pending_;
        // Cleared before abort(), which makes the old reply emit finished at once: Finished then
        // sees a reply that is not pending_ and only deletes it, without blanking the view or
        // emitting Fetched.
        pending_ = nullptr;
        old->abort();
    }
    const QString scheme = name.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        clear();
        if (!network_) {
            network_ = new QNetworkAccessManager(this);
        }
        QNetworkRequest request(name);
        request.setTransferTimeout(TimeoutMs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply* reply = network_->get(request);
        pending_ = reply;
        const qint64 limit = MaxBytes;
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
            if (received > limit || total > limit) {
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply] { Finished(reply); });
        return;
    }
    const QString path = name.isLocalFile() ? name.toLocalFile() : QString();
    if (!path.isEmpty() && !QImageReader::imageFormat(path).isEmpty()) {
        ShowPicture(name);
        return;
    }
    if (path.endsWith(QLatin1String(".html"))) {
        QTextBrowser::doSetSource(name, type);
        return;
    }
    clear();  // not a picture, or an address of a kind the preview does not fetch
}

void TVxImagePreview::Finished(QNetworkReply* reply) {
    reply->deleteLater();
    if (reply != pending_) {
        return;  // replaced by a later address
    }
    pending_ = nullptr;
    bool shown = false;
    if (reply->error() == QNetworkReply::NoError) {
        // One byte past the limit is read, so a body of exactly MaxBytes still passes while a
        // longer one gives size MaxBytes + 1 and is refused.
        const QByteArray body = reply->read(MaxBytes + 1);
        QImage picture;
        if (body.size() <= MaxBytes && picture.loadFromData(body)) {
            // Stored under the same address that ShowPicture writes into the img tag, so the
            // document finds the picture without loading it again.
            document()->addResource(QTextDocument::ImageResource, reply->url(), picture);
            ShowPicture(reply->url());
            shown = true;
        } else if (body.size() <= MaxBytes && reply->header(QNetworkRequest::ContentTypeHeader)
                                                  .toString()
                                                  .startsWith(QLatin1String("text/html"))) {
            setHtml(QString::fromUtf8(body));
            shown = true;
        }
    }
    if (!shown) {
        clear();
    }
    emit Fetched(shown);
}

}  // namespace vx
