#include "platform/report/preview.h"

#include "platform/report/exporters.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>

namespace vx::report {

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
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const double dpi = 96.0 * zoom_ * devicePixelRatioF();
    for (std::size_t i = 0; i < report_.pages.size(); ++i) {
        auto* label = new QLabel;
        label->setObjectName(QStringLiteral("Page%1").arg(i + 1));
        QPixmap pixmap = QPixmap::fromImage(RenderPage(report_.pages[i], dpi));
        pixmap.setDevicePixelRatio(devicePixelRatioF());
        label->setPixmap(pixmap);
        label->setFrameShape(QFrame::Box);
        layout_->addWidget(label, 0, Qt::AlignHCenter);
        label->show();  // at once, also while the window is already on screen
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
