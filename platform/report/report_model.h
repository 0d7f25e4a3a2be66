// The parts of a report: the template as read from its XML text, and the prepared pages that
// the layout makes of it and every back end draws or writes.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

namespace vx::report {

// Every failure of the engine, in the user's language.
class EReportError : public std::runtime_error {
public:
    explicit EReportError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// --- template -------------------------------------------------------------------------------------

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10.0;  // points
    bool bold = false;
    bool italic = false;
};

enum class ObjectKind { Text, Line, Rect, Image, Chart };

// One object of a band; positions in millimetres from the band's top left corner.
struct TemplateObject {
    ObjectKind kind = ObjectKind::Text;
    double x = 0, y = 0, w = 0, h = 0;
    QString text;    // Text: literal text with [expressions]
    QString format;  // Text: FormatFloat or FormatDateTime pattern for every expression
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    FontSpec font;
    QColor color = Qt::black;
    QColor fill;             // invalid: none
    bool frame = false;      // Text: a thin frame around it
    bool wrap = false;       // Text: several lines inside its box
    bool stretch = false;    // Text: wrapped, and its band grows to hold all its lines
    double lineWidth = 0.2;  // mm
    QString field;           // Image: "dataset.Field" of a blob; Chart: value field
    QString label;           // Chart: label field
    QString dataset;         // Chart: the dataset
    QString visible;         // a script expression; empty: always shown
    int line = 0;            // line in the template text, for messages
};

enum class BandKind { Title, PageHeader, PageFooter, Master, Detail, GroupHeader, GroupFooter, Summary };

struct TemplateBand {
    BandKind kind = BandKind::Master;
    QString name;
    double height = 5;
    QString dataset;  // Master, Detail: the rows it repeats over
    QString group;    // GroupHeader: "dataset.Field" whose change starts a group
    QString visible;
    bool startNewPage = false;
    std::vector<TemplateObject> objects;
    int line = 0;
};

struct QueryParam {
    QString name;
    QString source;  // "dataset.Field"
};

// A query of the template on the program's connection.
struct TemplateQuery {
    QString name;
    QString sql;  // may name one table through {table:dataset.Field}
    std::vector<QueryParam> params;
    QString master;  // the dataset whose current row the parameters follow (detail queries)
    int line = 0;
};

struct PageSpec {
    double width = 210, height = 297;  // mm; A4 portrait
    double left = 10, top = 10, right = 10, bottom = 10;
    FontSpec font;
};

struct ReportTemplate {
    QString title;
    PageSpec page;
    std::vector<TemplateQuery> queries;
    std::vector<TemplateBand> bands;
};

// Reads a template; a text that does not parse raises EReportError naming sName and the line.
ReportTemplate ParseTemplate(const QByteArray& text, const QString& sName);

// --- prepared pages -------------------------------------------------------------------------------

struct PageItem {
    ObjectKind kind = ObjectKind::Text;
    QRectF rect;  // mm on the page
    QString text;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    FontSpec font;
    QColor color = Qt::black;
    QColor fill;
    bool frame = false;
    bool wrap = false;
    double lineWidth = 0.2;
    QImage image;
    int row = 0;  // the band instance the item belongs to, for the row-wise exports
    BandKind band = BandKind::Master;
};

struct PreparedPage {
    QSizeF size{210, 297};
    std::vector<PageItem> items;
};

struct PreparedReport {
    QString title;
    std::vector<PreparedPage> pages;
};

}  // namespace vx::report
