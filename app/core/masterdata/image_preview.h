// The preview of an image field: the picture at the path or address typed in the field.
#pragma once

#include <QPointer>
#include <QTextBrowser>

class QNetworkAccessManager;
class QNetworkReply;

namespace vx {

class TVxImagePreview : public QTextBrowser {
    Q_OBJECT

public:
    explicit TVxImagePreview(QWidget* parent = nullptr);
    ~TVxImagePreview() override;

    // Bounds of one web download: a slow or endless address leaves the preview blank instead of
    // holding memory or a connection.
    qint64 MaxBytes = 8 * 1024 * 1024;
    int TimeoutMs = 10000;

signals:
    // A web address has been shown or given up (the preview then stays blank).
    void Fetched(bool shown);

protected:
    void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;

private:
    void ShowPicture(const QUrl& name);
    void Finished(QNetworkReply* reply);

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> pending_;
};

}  // namespace vx
