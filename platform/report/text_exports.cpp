// The exports that write text: HTML, CSV, plain text, XML.
#include "platform/report/exporters.h"

#include "platform/rtl/safe_file.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>
#include <map>

namespace vx::report {

namespace {

// Writes a prepared report as HTML, CSV, plain text or XML. Each export builds its whole output in
// memory and passes it once to WriteAll, which turns a file error into an EReportError. HTML and
// XML walk the page items in order and keep their positions; CSV and plain text let TextLines
// group the text items into lines first, and leave shapes and images out. Positions stay in
// millimetres until Px or the text grid converts them. The markup formats escape report text on
// its way out, and CSV quotes it where needed.
void WriteAll(const QString& file, const QByteArray& bytes) {
    try {
        vxWriteFileAtomic(file, bytes);
    } catch (const EFileError& e) {
        throw EReportError(e.Message());
    }
}

// Text an XML 1.0 document can hold: a character it cannot (a control character, an unpaired
// surrogate, U+FFFE or U+FFFF) becomes U+FFFD, where the writer would stop and leave the file cut off.
QString XmlSafe(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        // A valid pair is copied as two units, and i steps over its second half. A half without
        // its partner falls through to the range test, which leaves out 0xD800 to 0xDFFF and so
        // replaces it.
        if (QChar::isHighSurrogate(u) && i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) {
            out += s.at(i);
            out += s.at(++i);
            continue;
        }
        const bool ok = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE);
        out += ok ? s.at(i) : QChar(0xFFFD);
    }
    return out;
}

// A font name as the HTML export's style attribute quotes it: the template's text keeps only what a font
// name is made of, so it can neither end the quoted name nor the attribute.
QString CssFontFamily(const QString& family) {
    QString out;
    // A per cent sign is dropped as well, which matters because ExportHTML inserts the name with
    // chained arg calls: a %2 left in it would be taken for the next place marker.
    for (const QChar c : family) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') ||
            c == QLatin1Char('.')) {
            out += c;
        }
    }
    return out;
}

// Rounds to hundredths, halves away from zero, before printing: 12.3456 becomes 1234.56, then
// 1235, then 12.35. QString::number writes a point in every locale, so the output does not depend
// on the system language.
QString Num(double v) { return QString::number(std::round(v * 100) / 100, 'f', 2); }

// CSS has 96 pixels to the inch of 25.4 mm, so a 210 mm page comes to 793.7 and becomes 794px.
// Each value is rounded by itself, so left plus width can differ by a pixel from the rounded right
// edge.
QString Px(double mm) { return QString::number(std::lround(mm * 96.0 / 25.4)) + QStringLiteral("px"); }

// Encodes in memory so that the image can be embedded as base64 text. QBuffer writes straight into
// bytes, so bytes must outlive it and is declared first.
QByteArray PngBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Text items line by line: one line per band instance and vertical position, cells left to right.
struct TextLine {
    // Set by the last item added; items that share a line can differ by up to 1 mm.
    double y = 0;
    // These point into the items of the page and are not copies: a TextLine is usable only while
    // that page exists and its items stay where they are.
    std::vector<const PageItem*> cells;
};

std::vector<TextLine> TextLines(const PreparedPage& page, bool withHeader) {
    std::map<std::pair<int, long>, TextLine> lines;
    for (const PageItem& item : page.items) {
        // Blank texts leave no cell, and page footers are left out for every caller. Page headers
        // are the caller's choice.
        if (item.kind != ObjectKind::Text || item.text.trimmed().isEmpty() || item.band == BandKind::PageFooter ||
            (item.band == BandKind::PageHeader && !withHeader)) {
            continue;
        }
        // The key is the band instance and the top rounded to a millimetre: in row 3, tops of 20.2
        // and 20.4 share the key (3, 20), while 20.6 goes to (3, 21). The row part keeps texts of
        // two bands apart even at the same height.
        TextLine& line = lines[{item.row, std::lround(item.rect.top())}];
        line.y = item.rect.top();
        line.cells.push_back(&item);
    }
    std::vector<TextLine> out;
    for (auto& [key, line] : lines) {
        // The cells arrive in the order of the page's items, which need not run from left to
        // right.
        std::sort(line.cells.begin(), line.cells.end(),
                  [](const PageItem* a, const PageItem* b) { return a->rect.left() < b->rect.left(); });
        out.push_back(std::move(line));
    }
    std::stable_sort(out.begin(), out.end(), [](const TextLine& a, const TextLine& b) { return a.y < b.y - 0.5; });
    return out;
}

}  // namespace

void ExportHTML(const PreparedReport& report, const QString& file) {
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n")
                .arg(report.title.toHtmlEscaped());
    html += QStringLiteral(
        "<style>\nbody { margin: 0; }\n.page { position: relative; overflow: hidden; "
        "margin: 0 0 8px 0; border: 1px solid #ccc; }\n"
        ".page div { position: absolute; overflow: hidden; white-space: pre; }\n"
        ".page div.wrap { white-space: pre-wrap; }\n</style>\n</head>\n<body>\n");
    for (const PreparedPage& page : report.pages) {
        // The page is position: relative, so the absolute positions of its items count from its
        // own corner, and its overflow rule cuts off what sticks out.
        html += QStringLiteral("<div class=\"page\" style=\"width:%1;height:%2\">\n")
                    .arg(Px(page.size.width()), Px(page.size.height()));
        // The order is kept because, without a z-index, a later element covers an earlier one.
        for (const PageItem& item : page.items) {
            const QRectF& r = item.rect;
            QString box = QStringLiteral("left:%1;top:%2;width:%3;height:%4;")
                              .arg(Px(r.left()), Px(r.top()), Px(std::abs(r.width())), Px(std::abs(r.height())));
            switch (item.kind) {
            case ObjectKind::Text: {
                // Right is tested first, then centre; a value with no horizontal flag also ends up
                // as left.
                const char* align = item.align & Qt::AlignRight     ? "right"
                                    : item.align & Qt::AlignHCenter ? "center"
                                                                    : "left";
                QString style = box + QStringLiteral("font-family:'%1';font-size:%2pt;text-align:%3;color:%4;")
                                          .arg(CssFontFamily(item.font.family))
                                          .arg(item.font.size)
                                          .arg(QLatin1String(align))
                                          .arg(item.color.name());
                if (item.font.bold) {
                    style += QStringLiteral("font-weight:bold;");
                }
                if (item.font.italic) {
                    style += QStringLiteral("font-style:italic;");
                }
                if (item.frame) {
                    style += QStringLiteral("border:1px solid %1;").arg(item.color.name());
                }
                if (item.fill.isValid()) {
                    style += QStringLiteral("background:%1;").arg(item.fill.name());
                }
                // A line height equal to the height of the box centres a single line: for 5 mm
                // both are 19px. Top-aligned text gets none, because each of its lines would then
                // take up the full box height.
                if (!(item.align & Qt::AlignTop)) {
                    style += QStringLiteral("line-height:%1;").arg(Px(std::abs(r.height())));
                }
                // Style and text go in through a single arg call, which fills all the markers in
                // one pass. With chained calls, a marker such as %1 in the report's own text could
                // be filled by a later call.
                html += QStringLiteral("<div%1 style=\"%2\">%3</div>\n")
                            .arg(item.wrap ? QStringLiteral(" class=\"wrap\"") : QString(), style,
                                 item.text.toHtmlEscaped());
                break;
            }
            case ObjectKind::Line: {
                // A line may run left or up and so have a negative width or height: from x = 50
                // with width -30, the element must start at 20.
                const QRectF n = r.normalized();
                const bool horizontal = std::abs(r.height()) < std::abs(r.width());
                html +=
                    QStringLiteral("<div style=\"left:%1;top:%2;width:%3;height:0;border-%4:1px solid %5\"></div>\n")
                        .arg(Px(n.left()), Px(n.top()), horizontal ? Px(n.width()) : QStringLiteral("0"),
                             horizontal ? QStringLiteral("top") : QStringLiteral("left"), item.color.name());
                if (!horizontal) {
                    html.chop(QStringLiteral("></div>\n").size());
                    html += QStringLiteral("><div style=\"height:%1\"></div></div>\n").arg(Px(n.height()));
                }
                break;
            }
            case ObjectKind::Rect:
                // Fill and border are independent and both optional. The line width only decides
                // whether there is a border, which is always drawn 1px wide.
                html +=
                    QStringLiteral("<div style=\"%1%2%3\"></div>\n")
                        .arg(box,
                             item.fill.isValid() ? QStringLiteral("background:%1;").arg(item.fill.name()) : QString(),
                             item.lineWidth > 0 ? QStringLiteral("border:1px solid %1;").arg(item.color.name())
                                                : QString());
                break;
            case ObjectKind::Image:
                // The picture is embedded as a data URI, so the HTML needs no image file beside
                // it. The style rule for ".page div" does not match an img, hence its own
                // position:absolute; object-fit keeps the proportions inside the box.
                html += QStringLiteral(
                            "<img alt=\"\" style=\"position:absolute;%1object-fit:contain\" "
                            "src=\"data:image/png;base64,%2\">\n")
                            .arg(box, QString::fromLatin1(PngBytes(item.image).toBase64()));
                break;
            case ObjectKind::Chart: break;
            }
        }
        html += QStringLiteral("</div>\n");
    }
    html += QStringLiteral("</body>\n</html>\n");
    WriteAll(file, html.toUtf8());
}

void ExportCSV(const PreparedReport& report, const QString& file) {
    QString csv;
    for (std::size_t p = 0; p < report.pages.size(); ++p) {
        // Page headers are taken from the first page only, so that a header repeated on each page
        // does not turn up again among the data.
        for (const TextLine& line : TextLines(report.pages[p], p == 0)) {
            QStringList cells;
            for (const PageItem* item : line.cells) {
                QString text = item->text;
                // Only a field with a separator, a quote or a line feed is quoted, and the quotes
                // inside it are doubled: a;"b" becomes "a;""b""".
                if (text.contains(QLatin1Char(';')) || text.contains(QLatin1Char('"')) ||
                    text.contains(QLatin1Char('\n'))) {
                    text = QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
                }
                cells << text;
            }
            csv += cells.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
    }
    WriteAll(file, csv.toUtf8());
}

void ExportText(const PreparedReport& report, const QString& file) {
    constexpr double kCharMm = 2.0;  // a character cell of the text grid
    QString text;
    for (const PreparedPage& page : report.pages) {
        // Unlike the CSV export, this one keeps the page headers of every page.
        for (const TextLine& line : TextLines(page, true)) {
            // A wrapped text adds lines of its own under the first.
            std::vector<QString> rows(1);
            for (const PageItem* item : line.cells) {
                // Part k of each cell goes to rows[k], which keeps cells side by side: a cell of
                // three lines next to a cell of one gives three rows, and the last two hold only
                // the first cell.
                const QStringList parts = item->text.split(QLatin1Char('\n'));
                for (qsizetype k = 0; k < parts.size(); ++k) {
                    if (static_cast<std::size_t>(k) >= rows.size()) {
                        rows.emplace_back();
                    }
                    // Taken after the growth above, because emplace_back may move the rows and
                    // leave an earlier reference dangling.
                    QString& row = rows[static_cast<std::size_t>(k)];
                    const QString part = parts[k].trimmed();
                    // At least one column, as an item narrower than 1 mm rounds to zero.
                    const int width = std::max(1, static_cast<int>(std::lround(item->rect.width() / kCharMm)));
                    // At 2 mm to a column, an item at 40 mm that is 30 mm wide starts at column 20
                    // and spans 15. Six characters aligned right move to 20 + 15 - 6 = 29;
                    // centred, they move to 20 + 4 = 24, as the half of 9 is cut to 4.
                    int col = static_cast<int>(std::lround(item->rect.left() / kCharMm));
                    if (item->align & Qt::AlignRight) {
                        col += width - static_cast<int>(part.size());
                    } else if (item->align & Qt::AlignHCenter) {
                        col += (width - static_cast<int>(part.size())) / 2;
                    }
                    // A cell starts at least one space after what the row already holds: with 12
                    // characters there, a wanted column of 10 becomes 13. This also lifts to 0 a
                    // negative column, which a long right-aligned text near the left edge can
                    // give. Text is shifted, not cut.
                    col = std::max(col, row.isEmpty() ? 0 : static_cast<int>(row.size()) + 1);
                    row = row.leftJustified(col, QLatin1Char(' ')) + part;
                }
            }
            for (const QString& row : rows) {
                // Rows without text are dropped, so vertical gaps in the report do not appear in
                // the output.
                if (!row.trimmed().isEmpty()) {
                    text += row + QLatin1Char('\n');
                }
            }
        }
    }
    // The grid starts at the widest common left margin.
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // -1 means that no line has been seen yet; 0 is a real result, from a line that starts at the
    // left edge.
    qsizetype indent = -1;
    for (const QString& l : lines) {
        // The length lost by removing the leading spaces from a copy is their number. Indents of
        // 5, 8 and 5 give 5, and the next loop cuts 5 from every line, so the columns stay
        // aligned.
        const qsizetype lead = l.size() - QString(l).remove(QRegularExpression(QStringLiteral("^ +"))).size();
        indent = indent < 0 ? lead : std::min(indent, lead);
    }
    QString out;
    for (const QString& l : lines) {
        out += l.mid(std::max<qsizetype>(indent, 0)) + QLatin1Char('\n');
    }
    WriteAll(file, out.toUtf8());
}

void ExportXML(const PreparedReport& report, const QString& file) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("preparedreport"));
    w.writeAttribute(QStringLiteral("title"), XmlSafe(report.title));
    w.writeAttribute(QStringLiteral("pages"), QString::number(report.pages.size()));
    for (std::size_t p = 0; p < report.pages.size(); ++p) {
        const PreparedPage& page = report.pages[p];
        w.writeStartElement(QStringLiteral("page"));
        w.writeAttribute(QStringLiteral("number"), QString::number(p + 1));
        w.writeAttribute(QStringLiteral("width"), Num(page.size.width()));
        w.writeAttribute(QStringLiteral("height"), Num(page.size.height()));
        for (const PageItem& item : page.items) {
            const QRectF& r = item.rect;
            // Adds attributes to the element just opened, so it has to be called right after the
            // start and before any characters: the writer accepts no attributes once content has
            // begun.
            auto box = [&] {
                w.writeAttribute(QStringLiteral("x"), Num(r.left()));
                w.writeAttribute(QStringLiteral("y"), Num(r.top()));
                w.writeAttribute(QStringLiteral("w"), Num(r.width()));
                w.writeAttribute(QStringLiteral("h"), Num(r.height()));
                if (item.fill.isValid()) {
                    w.writeAttribute(QStringLiteral("fill"), item.fill.name());
                }
            };
            switch (item.kind) {
            case ObjectKind::Text:
                w.writeStartElement(QStringLiteral("text"));
                box();
                w.writeAttribute(QStringLiteral("font"), XmlSafe(item.font.family));
                w.writeAttribute(QStringLiteral("size"), Num(item.font.size));
                if (item.font.bold) {
                    w.writeAttribute(QStringLiteral("bold"), QStringLiteral("1"));
                }
                w.writeAttribute(QStringLiteral("align"), item.align & Qt::AlignRight     ? QStringLiteral("right")
                                                          : item.align & Qt::AlignHCenter ? QStringLiteral("center")
                                                                                          : QStringLiteral("left"));
                // The writer escapes markup characters itself; XmlSafe handles those that no
                // escape can represent.
                w.writeCharacters(XmlSafe(item.text));
                w.writeEndElement();
                break;
            case ObjectKind::Line:
                w.writeEmptyElement(QStringLiteral("line"));
                // A line is given by its end points, not by box. right() is left plus width, so
                // the direction survives: left 50 and width -30 give x2 = 20.
                w.writeAttribute(QStringLiteral("x1"), Num(r.left()));
                w.writeAttribute(QStringLiteral("y1"), Num(r.top()));
                w.writeAttribute(QStringLiteral("x2"), Num(r.right()));
                w.writeAttribute(QStringLiteral("y2"), Num(r.bottom()));
                break;
            case ObjectKind::Rect:
                // An element opened this way still takes attributes and closes itself, so no
                // writeEndElement may follow; one would close the page instead.
                w.writeEmptyElement(QStringLiteral("rect"));
                box();
                break;
            case ObjectKind::Image:
                w.writeStartElement(QStringLiteral("image"));
                box();
                w.writeAttribute(QStringLiteral("format"), QStringLiteral("png"));
                // Base64 is plain ASCII, so it needs no XmlSafe.
                w.writeCharacters(QString::fromLatin1(PngBytes(item.image).toBase64()));
                w.writeEndElement();
                break;
            case ObjectKind::Chart: break;
            }
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    // Tested before WriteAll, so that a document the writer gave up on does not reach the file.
    if (w.hasError()) {
        throw EReportError(QStringLiteral("No se ha podido escribir el informe en XML «%1».").arg(file));
    }
    WriteAll(file, bytes);
}

}  // namespace vx::report
