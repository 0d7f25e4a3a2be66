// The on-screen preview of prepared pages, and the template editor with its own preview.
#pragma once

#include "platform/report/report_model.h"

#include <QDialog>
#include <QScrollArea>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace vx::report {

// Pages one under the other at a zoom, as they will print.
class TReportPreview : public QScrollArea {
    Q_OBJECT

public:
    explicit TReportPreview(QWidget* parent = nullptr);
    // Shows a copy of the pages; an empty report shows nothing.
    void ShowReport(const PreparedReport& report);
    void Clear();
    int PageCount() const { return static_cast<int>(report_.pages.size()); }
    const PreparedReport& Shown() const { return report_; }
    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);

private:
    void Rebuild();

    PreparedReport report_;
    double zoom_ = 1.0;
    QWidget* pages_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
};

// "Diseñar": the template's text in an editor, "Vista previa" runs it through preview (which
// prepares the text with the window's datasets and raises EReportError when it cannot), and
// "Guardar" writes the file; "Cancelar" leaves the file untouched.
class TReportDesigner : public QDialog {
    Q_OBJECT

public:
    using PreviewFunction = std::function<PreparedReport(const QByteArray& text)>;
    TReportDesigner(const QString& file, PreviewFunction preview, QWidget* parent = nullptr);

    QPlainTextEdit* Editor() const { return editor_; }
    TReportPreview* Preview() const { return preview_; }
    // Runs the preview of the text as it stands; answers false and shows why in the status line.
    bool RunPreview();
    // Writes the text to the file; answers false when it could not (the reason in the status line).
    bool Save();
    QString StatusText() const;

private:
    QString file_;
    PreviewFunction previewFn_;
    QPlainTextEdit* editor_ = nullptr;
    TReportPreview* preview_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace vx::report
