// Drawing prepared pages on any paint device, and the back ends that draw: PDF, printer, JPEG.
#include "platform/report/exporters.h"

#include "platform/rtl/safe_file.h"

#include <QBuffer>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <cmath>

namespace vx::report {

QString DrawingFamily(const QString& family) {
    static const std::pair<const char*, const char*> faces[] = {
        {"arial", "Liberation Sans"},  {"helvetica", "Liberation Sans"},   {"times new roman", "Liberation Serif"},
        {"times", "Liberation Serif"}, {"courier new", "Liberation Mono"}, {"courier", "Liberation Mono"}};
    const QString key = family.trimmed().toLower();
    for (const auto& [name, face] : faces) {
        if (key == QLatin1String(name)) {
            return QString::fromLatin1(face);
        }
    }
    return family;
}

namespace {

QFont MakeFont(const FontSpec& spec) {
    QFont f(DrawingFamily(spec.family));
    f.setPointSizeF(spec.size > 0 ? spec.size : 10.0);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

// The inner margin a drawn text keeps off its box's sides, in mm.
constexpr double kTextMargin = 0.5;

[[noreturn]] void WriteFailed(const QString& file, const QString& why) {
    throw EReportError(QStringLiteral("No se ha podido guardar el archivo «%1»: %2").arg(file, why));
}

// The whole file made in memory first: a full disk then fails in one place, with its own words,
// and leaves nothing under the target's name.
void WriteFile(const QString& file, const QByteArray& bytes) {
    try {
        vxWriteFileAtomic(file, bytes);
    } catch (const EFileError& e) {
        throw EReportError(e.Message());
    }
}

}  // namespace

double WrappedTextHeight(const FontSpec& font, double w, const QString& text) {
    // Measured at a fine resolution, a little narrower than drawn, so a line the page breaks is
    // never one the measure kept.
    static const double kDpi = 1200;
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(static_cast<int>(kDpi / 0.0254));
        image.setDotsPerMeterY(static_cast<int>(kDpi / 0.0254));
        return image;
    }();
    const double k = kDpi / 25.4;
    const QFontMetricsF metrics(MakeFont(font), &device);
    const double width = std::max((w - 2 * kTextMargin - 0.3) * k, 1.0);
    const QRectF box = metrics.boundingRect(QRectF(0, 0, width, 1e9), Qt::TextWordWrap | Qt::AlignLeft, text);
    return box.height() / k + 0.3;
}

void PaintPage(QPainter& painter, const PreparedPage& page, double dpi) {
    const double k = dpi / 25.4;
    auto px = [k](const QRectF& r) {
        return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k);
    };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const PageItem& item : page.items) {
        const QRectF r = px(item.rect);
        QPen pen(item.color);
        pen.setWidthF(std::max(item.lineWidth * k, 1.0));
        switch (item.kind) {
        case ObjectKind::Text: {
            if (item.fill.isValid()) {
                painter.fillRect(r, item.fill);
            }
            if (item.frame) {
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(r);
            }
            if (item.text.isEmpty()) {
                break;
            }
            painter.setFont(MakeFont(item.font));
            painter.setPen(item.color);
            // A small inner margin keeps framed text off its frame.
            const QRectF inner = r.adjusted(kTextMargin * k, 0, -kTextMargin * k, 0);
            const int flags = static_cast<int>(item.align) | (item.wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
            painter.drawText(inner, flags, item.text);
            break;
        }
        case ObjectKind::Line:
            painter.setPen(pen);
            painter.drawLine(r.topLeft(), r.bottomRight());
            break;
        case ObjectKind::Rect:
            painter.setPen(item.lineWidth > 0 ? pen : QPen(Qt::NoPen));
            painter.setBrush(item.fill.isValid() ? QBrush(item.fill) : QBrush(Qt::NoBrush));
            painter.drawRect(r);
            break;
        case ObjectKind::Image: {
            if (item.image.isNull()) {
                break;
            }
            QSizeF s = item.image.size();
            s.scale(r.size(), Qt::KeepAspectRatio);
            const QRectF target(r.topLeft(), s);
            painter.drawImage(target, item.image);
            break;
        }
        case ObjectKind::Chart: break;
        }
    }
    painter.restore();
}

QImage RenderPage(const PreparedPage& page, double dpi) {
    // A template may give any page size: a picture of more than 64 million pixels (256 MB; an A4 page at
    // 600 dpi has 35 million) is drawn at the resolution that fits, never allocated whole.
    constexpr double kMaxPixels = 64.0 * 1024 * 1024;
    const double mm2 = std::abs(page.size.width() * page.size.height());
    if (!std::isfinite(mm2)) {
        return QImage();
    }
    if (const double pixels = mm2 * (dpi / 25.4) * (dpi / 25.4); pixels > kMaxPixels) {
        dpi *= std::sqrt(kMaxPixels / pixels);
    }
    const double k = dpi / 25.4;
    QImage image(QSize(static_cast<int>(std::lround(page.size.width() * k)),
                       static_cast<int>(std::lround(page.size.height() * k))),
                 QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    QPainter p(&image);
    PaintPage(p, page, dpi);
    p.end();
    return image;
}

void ExportPDF(const PreparedReport& report, const QString& file, const PdfOptions& options) {
    // Drawn in memory first: the cross-reference entries are put into their appendable form before
    // the file is written.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(options.resolution);
        writer.setTitle(report.title);
        writer.setCreator(options.author);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        const QSizeF first = report.pages.empty() ? QSizeF(210, 297) : report.pages.front().size;
        writer.setPageSize(QPageSize(first, QPageSize::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer)) {
            WriteFailed(file, QStringLiteral("no se puede crear el PDF"));
        }
        for (std::size_t i = 0; i < report.pages.size(); ++i) {
            if (i > 0) {
                writer.setPageSize(QPageSize(report.pages[i].size, QPageSize::Millimeter));
                writer.newPage();
            }
            PaintPage(painter, report.pages[i], options.resolution);
        }
        painter.end();
    }
    WriteFile(file, AppendableCrossReference(buffer.data()));
}

void PrintReport(const PreparedReport& report, QPrinter& printer) {
    printer.setFullPage(true);
    if (!report.pages.empty()) {
        printer.setPageSize(QPageSize(report.pages.front().size, QPageSize::Millimeter));
    }
    printer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    if (!painter.begin(&printer)) {
        throw EReportError(QStringLiteral("No se puede imprimir en «%1».").arg(printer.printerName()));
    }
    const double dpi = printer.resolution();
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0) {
            printer.newPage();
        }
        PaintPage(painter, report.pages[i], dpi);
    }
    painter.end();
}

QStringList ExportJPEG(const PreparedReport& report, const QString& file, int quality, double dpi) {
    QStringList files;
    QString base = file;
    QString ext = QStringLiteral(".jpg");
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > file.lastIndexOf(QLatin1Char('/'))) {
        base = file.left(dot);
        ext = file.mid(dot);
    }
    // Every page is made before any file is written, and the pages appear together or not at all:
    // a full disk never leaves a mix of new pages and an older export's.
    TFileSet pages;
    for (std::size_t i = 0; i < report.pages.size(); ++i) {
        const QString name = i == 0 ? file : QStringLiteral("%1_%2%3").arg(base).arg(i + 1).arg(ext);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpg");
        writer.setQuality(quality);
        if (!writer.write(RenderPage(report.pages[i], dpi))) {
            WriteFailed(name, writer.errorString());
        }
        pages.Add(name, out.data());
        files << name;
    }
    try {
        pages.Commit();
    } catch (const EFileError& e) {
        throw EReportError(e.Message());
    }
    return files;
}

}  // namespace vx::report
