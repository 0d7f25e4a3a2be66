/*
 * Shows prepared report pages as a column of widgets in a scroll area, and edits a template's text
 * beside such a preview. ShowReport, Clear and SetZoom change the held report or the zoom and then
 * call Rebuild, which replaces the page widgets. Each page widget keeps a reference into the held
 * report and renders its picture while it is painted, so the report must not change without a
 * Rebuild. The editor dialog passes its text through the caller's function and hands the pages to
 * the preview, or puts the error in its status line.
 */
#include "platform/report/preview.h"

#include "platform/report/exporters.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vx::report {

namespace {

// One page of the preview, drawn only when it is painted on screen: a report of thousands of pages keeps
// no picture of each (at 96 dpi an A4 page is 3.5 MB, so 1000 pages took 3.5 GB).
class PreviewPage : public QFrame {
public:
    PreviewPage(const PreparedPage& page, double dpi) : page_(page), dpi_(dpi) {
        setFrameShape(QFrame::Box);
        // dpi counts device pixels while widget sizes are logical, hence the division by the
        // ratio. A 210 mm side at 96 dpi and ratio 1 gives 793.7, rounded to 794; at ratio 2
        // Rebuild passes 192 and the result is again 794.
        const double k = dpi / 25.4 / devicePixelRatioF();
        const auto side = [&](double mm) {
            return static_cast<int>(std::clamp(std::round(mm * k), 1.0, double(QWIDGETSIZE_MAX)));
        };
        setFixedSize(side(page.size.width()) + 2 * frameWidth(), side(page.size.height()) + 2 * frameWidth());
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // Drawn as the picture exports draw it (fonts at the picture's resolution), and let go at once.
            QImage image = RenderPage(page_, dpi_);
            // Without this, a picture rendered for a ratio of 2 would be drawn at twice the
            // widget's size.
            image.setDevicePixelRatio(devicePixelRatioF());
            QPainter p(this);
            p.setClipRect(event->rect());
            p.drawImage(contentsRect().topLeft(), image);
        }
        // The frame comes after the inner block because the painter there must have ended before
        // the base class opens its own on the same widget.
        QFrame::paintEvent(event);
    }

private:
    const PreparedPage& page_;
    double dpi_;
};

}  // namespace

TReportPreview::TReportPreview(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("frxPreview"));
    setWidgetResizable(true);
    setBackgroundRole(QPalette::Dark);
    pages_ = new QWidget;
    layout_ = new QVBoxLayout(pages_);
    layout_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    layout_->setSpacing(12);
    setWidget(pages_);
}

void TReportPreview::ShowReport(const PreparedReport& report) {
    report_ = report;
    Rebuild();
}

void TReportPreview::Clear() {
    report_ = PreparedReport();
    Rebuild();
}

void TReportPreview::SetZoom(double zoom) {
    zoom_ = std::clamp(zoom, 0.25, 4.0);
    Rebuild();
}

void TReportPreview::Rebuild() {
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted; null
    // from an empty layout ends the loop.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const double dpi = 96.0 * zoom_ * devicePixelRatioF();
    for (std::size_t i = 0; i < report_.pages.size(); ++i) {
        auto* page = new PreviewPage(report_.pages[i], dpi);
        page->setObjectName(QStringLiteral("Page%1").arg(i + 1));
        layout_->addWidget(page, 0, Qt::AlignHCenter);
        page->show();  // at once, also while the window is already on screen
    }
}

TReportDesigner::TReportDesigner(const QString& file, PreviewFunction preview, QWidget* parent)
    : QDialog(parent), file_(file), previewFn_(std::move(preview)) {
    setObjectName(QStringLiteral("frxDesigner1"));
    setWindowTitle(QStringLiteral("Diseñar informe"));
    setModal(true);
    resize(1100, 760);
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal);
    editor_ = new QPlainTextEdit;
    editor_->setObjectName(QStringLiteral("MemoTemplate"));
    editor_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFile f(file_);
    if (f.open(QIODevice::ReadOnly)) {
        editor_->setPlainText(QString::fromUtf8(f.readAll()));
    }
    preview_ = new TReportPreview;
    // At ratio 1 this makes an A4 page 476 pixels wide (210 * 57.6 / 25.4), within the 540 asked
    // for the preview below.
    preview_->SetZoom(0.6);
    splitter->addWidget(editor_);
    splitter->addWidget(preview_);
    splitter->setSizes({560, 540});
    layout->addWidget(splitter, 1);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("LabelStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    auto* bPreview = new QPushButton(QStringLiteral("Vista previa"));
    bPreview->setObjectName(QStringLiteral("ButtonVistaPrevia"));
    auto* bSave = new QPushButton(QStringLiteral("Guardar"));
    bSave->setObjectName(QStringLiteral("ButtonGuardar"));
    auto* bCancel = new QPushButton(QStringLiteral("Cancelar"));
    bCancel->setObjectName(QStringLiteral("ButtonCancelar"));
    buttons->addWidget(bPreview);
    buttons->addStretch(1);
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    connect(bPreview, &QPushButton::clicked, this, [this] { RunPreview(); });
    connect(bSave, &QPushButton::clicked, this, [this] {
        if (Save()) {
            accept();
        }
    });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Works on the editor's text, saved or not. Without a preview function the result is an empty
// report; on EReportError the pages are cleared, so the message does not stand beside those of an
// earlier run.
bool TReportDesigner::RunPreview() {
    try {
        preview_->ShowReport(previewFn_ ? previewFn_(editor_->toPlainText().toUtf8()) : PreparedReport());
        status_->setText(QStringLiteral("%1 página(s).").arg(preview_->PageCount()));
        return true;
    } catch (const EReportError& e) {
        preview_->Clear();
        status_->setText(e.Message());
        return false;
    }
}

// QSaveFile writes to a temporary file that replaces the target in commit, so a failure at any of
// the three steps leaves the former file as it was.
bool TReportDesigner::Save() {
    QSaveFile out(file_);
    const QByteArray bytes = editor_->toPlainText().toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        status_->setText(QStringLiteral("No se ha podido guardar el archivo «%1»: %2").arg(file_, out.errorString()));
        return false;
    }
    return true;
}

QString TReportDesigner::StatusText() const { return status_->text(); }

}  // namespace vx::report
