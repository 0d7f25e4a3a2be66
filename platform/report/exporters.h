// Back ends of prepared pages: drawing (screen, printer, PDF, pictures) and the text exports.
// Every file is written beside its target and renamed into place, so a failed export leaves no
// partial file under the target's name; failures raise EReportError in Spanish.
#pragma once

#include "platform/report/report_model.h"

#include <QStringList>

class QPainter;
class QPrinter;

namespace vx::report {

// The family a template's font name is drawn with: the metric-compatible free face for the
// usual office names, so layouts measured for them hold.
QString DrawingFamily(const QString& family);

// The height in mm that text needs when wrapped into a box w mm wide in that font, as the pages
// draw it.
double WrappedTextHeight(const FontSpec& font, double w, const QString& text);

// Draws one page at dpi dots per inch, from the painter's origin.
void PaintPage(QPainter& painter, const PreparedPage& page, double dpi);
QImage RenderPage(const PreparedPage& page, double dpi);

struct PdfOptions {
    QString author = QStringLiteral("Talvoran");
    QString subject = QStringLiteral("Talvoran PDF");
    int resolution = 1200;
};

// Written so that a signature can be appended to it without rewriting the file: one cross-reference
// subsection whose entries end in CR LF, and a binary comment after the header.
void ExportPDF(const PreparedReport& report, const QString& file, const PdfOptions& options = {});
// The PDF writer's bytes with every cross-reference entry ending in CR LF (offsets unchanged). A
// file not in the writer's layout (no binary comment, several subsections, entries of another
// form) comes back as it is.
QByteArray AppendableCrossReference(QByteArray pdf);
// Prints every page on printer, which the caller has set up (dialog, PDF output in tests).
void PrintReport(const PreparedReport& report, QPrinter& printer);
// One JPEG file per page: file itself for the first, "<base>_<n>.jpg" for page n from 2 on.
// Answers the files written.
QStringList ExportJPEG(const PreparedReport& report, const QString& file, int quality = 95, double dpi = 150);
// Fixed-width pages of absolutely placed blocks; pictures as PNG inside the file.
void ExportHTML(const PreparedReport& report, const QString& file);
// One line per band instance with text, cells in left-to-right order, ";" between them; page
// headers on the first page only, page footers left out.
void ExportCSV(const PreparedReport& report, const QString& file);
// Plain text on a character grid: no frames, no empty lines.
void ExportText(const PreparedReport& report, const QString& file);
// The pages and their objects in the engine's own XML schema.
void ExportXML(const PreparedReport& report, const QString& file);

}  // namespace vx::report
