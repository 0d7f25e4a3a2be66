/*
 * Turns the visible contents of a dataset into a file in one of four formats. vxCaptureGrid first
 * reads the rows into a TExportTable holding, for each cell, the text as the grid shows it and,
 * where it applies, a plain number. The format writers work from that table alone and return
 * finished bytes, each escaping text by the rules of its own format. vxExportGrid joins the steps
 * and touches the file only once the bytes are complete.
 */
#include "app/core/forms/list_export.h"

#include "platform/data/dataset.h"
#include "platform/rtl/format.h"
#include "platform/rtl/safe_file.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTime>

namespace vx {

namespace {

bool IsIntegerType(FieldType t) {
    return t == FieldType::Integer || t == FieldType::LargeInt || t == FieldType::AutoInc;
}

bool IsNumberType(FieldType t) { return IsIntegerType(t) || t == FieldType::Float || t == FieldType::Currency; }

// A stored value as a number; texts are read with either decimal mark, as SQLite may hand them back.
bool ToNumber(const QVariant& v, double& out) {
    bool ok = false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        // The reading with a decimal point comes first: "1.5" succeeds here, while "1,5" fails and
        // goes on to TryStrToFloat.
        out = s.toDouble(&ok);
        if (!ok) {
            ok = rtl::TryStrToFloat(s, out);
        }
        return ok;
    }
    out = v.toDouble(&ok);
    return ok;
}

// Locale-free number text for the formats that carry numbers as numbers.
QString PlainNumber(double value) {
    rtl::TFormatSettings s = rtl::DefaultFormatSettings();
    s.DecimalSeparator = QLatin1Char('.');
    return rtl::FloatToStr(value, s);
}

// Code points an XML 1.0 document cannot hold, not even as references.
bool IsXmlChar(char32_t c) {
    // The gaps leave out most control characters, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and
    // 0xFFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Control characters and unpaired surrogates cannot be written to HTML or XML: they become U+FFFD,
// so the file stays readable and the loss is visible.
std::u32string CodePoints(const QString& s) {
    std::u32string out;
    out.reserve(static_cast<size_t>(s.size()));
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        char32_t u = c.unicode();
        // A valid pair becomes one code point and uses up two units: 0xD83D followed by 0xDE00
        // gives 0x1F600. A high surrogate at the end of the text has no partner and falls to the
        // next branch.
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            u = QChar::surrogateToUcs4(c, s.at(i + 1));
            ++i;
        } else if (c.isSurrogate()) {
            u = 0xFFFD;
        }
        if (!IsXmlChar(u)) {
            u = 0xFFFD;
        }
        out.push_back(u);
    }
    return out;
}

// The reverse of the pairing in CodePoints: a value above 0xFFFF needs two UTF-16 units, so
// 0x1F600 is written as 0xD83D and 0xDE00.
void AppendCodePoint(QString& out, char32_t u) {
    if (u > 0xFFFF) {
        out += QChar(QChar::highSurrogate(u));
        out += QChar(QChar::lowSurrogate(u));
    } else {
        out += QChar(static_cast<char16_t>(u));
    }
}

// Text for HTML element content; every line break (CR LF, CR or LF) becomes <br>.
QString HtmlText(const QString& s) {
    QString out;
    const std::u32string cps = CodePoints(s);
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t u = cps[i];
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        case '\r':
            // The LF of a CR LF pair is skipped here, or the pair would give two breaks.
            if (i + 1 < cps.size() && cps[i + 1] == '\n') {
                ++i;
            }
            out += QLatin1String("<br>");
            break;
        case '\n': out += QLatin1String("<br>"); break;
        default: AppendCodePoint(out, u);
        }
    }
    return out;
}

// Text for XML content or a quoted attribute; CR, and in attributes tab and LF too, are written as
// references so a reader gets them back instead of normalised white space.
QString XmlText(const QString& s, bool attribute) {
    QString out;
    for (const char32_t u : CodePoints(s)) {
        switch (u) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        // A double quote would end the attribute, so it is escaped only there. The single quote
        // needs no case because vxExportXML puts its attributes in double quotes.
        case '"': out += attribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case '\r': out += QLatin1String("&#13;"); break;
        case '\n': out += attribute ? QLatin1String("&#10;") : QLatin1String("\n"); break;
        case '\t': out += attribute ? QLatin1String("&#9;") : QLatin1String("\t"); break;
        default: AppendCodePoint(out, u);
        }
    }
    return out;
}

// Each run of line-break characters, and each tab or other control character, as one space: the
// line-based formats have no way to carry them inside a value.
QString OneLine(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\r') && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('\n')) {
            continue;  // the LF that follows gives the one space
        }
        // 0x7F is a control character too, though it lies outside the range below 0x20.
        out += (c.unicode() < 0x20 || c.unicode() == 0x7F) ? QLatin1Char(' ') : c;
    }
    return out;
}

// Windows-1252 bytes of the code points 0x80 to 0x9F, 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF have the same value as their byte. The rest are
// looked up in the table, where the position gives the byte: 0x2019 stands at index 18 and becomes
// 0x92. What the code page lacks becomes a question mark, one for each code point, since toUcs4
// has already joined the surrogate pairs.
QByteArray ToCp1252(const QString& s) {
    QByteArray out;
    out.reserve(s.size());
    for (const char32_t u : s.toUcs4()) {
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
            continue;
        }
        char b = '?';
        for (int i = 0; i < 32; ++i) {
            if (kCp1252High[i] != 0 && kCp1252High[i] == u) {
                b = static_cast<char>(0x80 + i);
                break;
            }
        }
        out += b;
    }
    return out;
}

// A semicolon separates the fields of a SYLK record, so one inside a value is doubled: a;b is
// written as K"a;;b". Line breaks go first because each record takes one line.
QString SylkString(const QString& s) {
    QString t = OneLine(s);
    t.replace(QLatin1Char(';'), QLatin1String(";;"));
    return QLatin1String("K\"") + t + QLatin1Char('"');
}

// Restores the cursor and the controls of a dataset read from start to end.
class CursorKeeper {
public:
    // The position is taken before the reading loop moves the cursor. The dataset is held by
    // reference and must outlive this object.
    explicit CursorKeeper(DataSet& ds) : ds_(ds), recNo_(ds.RecNo()) { ds_.DisableControls(); }
    ~CursorKeeper() {
        // An exception leaving a destructor would end the program, so it is caught here.
        // EnableControls stands after the block and so runs even when the cursor cannot be
        // restored.
        try {
            if (recNo_ > 0 && ds_.Active()) {
                ds_.SetRecNo(recNo_);
            }
        } catch (...) {
            // The rows were read; a cursor that cannot go back is no reason to lose the export.
        }
        ds_.EnableControls();
    }
    // A copy would enable the controls a second time for a single DisableControls.
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;

private:
    DataSet& ds_;
    int recNo_;
};

}  // namespace

// The captions are compared exactly, case included, and whatever is not recognised is exported as
// HTML.
TExportFormat vxExportFormatOf(const QString& caption) {
    if (caption == QLatin1String("Excel")) {
        return TExportFormat::XLS;
    }
    if (caption == QLatin1String("Texto")) {
        return TExportFormat::TXT;
    }
    if (caption == QLatin1String("XML")) {
        return TExportFormat::XML;
    }
    return TExportFormat::HTML;
}

QString vxExportFilter(TExportFormat format) {
    switch (format) {
    // The Excel choice writes SYLK, a text format that Excel opens, hence the slk extension here
    // and in vxExportSuffix.
    case TExportFormat::XLS: return QStringLiteral("MS Excel (.slk)|*.slk");
    case TExportFormat::TXT: return QStringLiteral("Texto (.txt)|*.txt");
    case TExportFormat::XML: return QStringLiteral("XML (.xml)|*.xml");
    case TExportFormat::HTML: break;
    }
    return QStringLiteral("HTML (.html)|*.html");
}

QString vxExportSuffix(TExportFormat format) {
    switch (format) {
    case TExportFormat::XLS: return QStringLiteral("slk");
    case TExportFormat::TXT: return QStringLiteral("txt");
    case TExportFormat::XML: return QStringLiteral("xml");
    case TExportFormat::HTML: break;
    }
    return QStringLiteral("html");
}

std::vector<TExportColumn> vxVisibleColumns(const DataSet& dataSet) {
    std::vector<TExportColumn> columns;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const Field* f = dataSet.Fields(i);
        if (f->Visible) {
            // Columns follow the dataset's field order, and a field without a label is titled with
            // its name.
            columns.push_back({f->FieldName(), f->DisplayLabel.isEmpty() ? f->FieldName() : f->DisplayLabel});
        }
    }
    return columns;
}

// Gives the text a cell shows, chosen by field type. Nulls and blobs give an empty text, a field's
// own DisplayFormat goes before the default formats for numbers and dates, and a value that cannot
// be read as its type falls back to the stored text.
QString vxGridText(const Field& field) {
    const QVariant v = field.Value();
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    const FieldType type = field.DataType();
    if (type == FieldType::Boolean) {
        return field.AsBoolean() ? QStringLiteral("Sí") : QStringLiteral("No");
    }
    if (type == FieldType::Blob) {
        return {};
    }
    if (IsNumberType(type)) {
        double d = 0;
        if (!ToNumber(v, d)) {
            return field.AsString();  // not a number after all: show what is stored
        }
        if (!field.DisplayFormat.isEmpty()) {
            return rtl::FormatFloat(field.DisplayFormat, d);
        }
        // Whole numbers go through qint64 because a double is exact only up to 53 bits:
        // 9007199254740993 would come out as 9007199254740992.
        if (IsIntegerType(type)) {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (ok) {
                return rtl::IntToStr(n);
            }
        }
        return rtl::FloatToStr(d);
    }
    if (type == FieldType::Date || type == FieldType::DateTime || type == FieldType::Time) {
        rtl::TDateTime t = 0;
        bool hasTime = false;
        // The stored variant may be a bare date or a bare time, so its own type is looked at
        // before the field is read as a full date and time.
        if (v.typeId() == QMetaType::QDate) {
            t = rtl::DateTimeFromQDate(v.toDate());
        } else if (v.typeId() == QMetaType::QTime) {
            const QTime tm = v.toTime();
            t = rtl::EncodeTime(tm.hour(), tm.minute(), tm.second(), tm.msec());
            hasTime = true;
        } else {
            const QDateTime dt = field.AsDateTime();
            if (!dt.isValid()) {
                return field.AsString();
            }
            t = rtl::DateTimeFromQDateTime(dt);
            // Midnight counts as having no time, so a DateTime field shows 05/03/2024 for it but
            // 05/03/2024 14:30:00 for half past two.
            hasTime = dt.time() != QTime(0, 0);
        }
        QString format = field.DisplayFormat;
        if (format.isEmpty()) {
            if (type == FieldType::Time) {
                // In these format strings nn stands for the minutes, as mm is the month.
                format = QStringLiteral("hh:nn:ss");
            } else {
                format = hasTime && type == FieldType::DateTime ? QStringLiteral("dd/mm/yyyy hh:nn:ss")
                                                                : QStringLiteral("dd/mm/yyyy");
            }
        }
        return rtl::FormatDateTime(format, t);
    }
    return field.AsString();
}

// Reads the dataset once from start to end. Each row gets one cell per requested column, in the
// same order, which lets the writers match cells to Titles and FieldNames by position. A closed
// dataset gives the titles and no rows.
TExportTable vxCaptureGrid(DataSet& dataSet, const std::vector<TExportColumn>& columns) {
    TExportTable table;
    std::vector<Field*> fields;
    for (const TExportColumn& c : columns) {
        table.Titles << c.Title;
        table.FieldNames << c.FieldName;
        // Looked up once, before the loop. A column with no such field keeps a null pointer and so
        // gives empty cells, without shifting the columns after it.
        fields.push_back(dataSet.Active() ? dataSet.FindField(c.FieldName) : nullptr);
    }
    if (!dataSet.Active()) {
        return table;
    }
    // Created only for an open dataset. Its destructor puts the cursor back and enables the
    // controls even when reading a row throws.
    CursorKeeper keeper(dataSet);
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        std::vector<TExportCell> row;
        row.reserve(fields.size());
        for (const Field* f : fields) {
            TExportCell cell;
            if (f) {
                cell.Text = vxGridText(*f);
                const QVariant v = f->Value();
                // A field with a DisplayFormat is exported as text, so that the file shows what
                // the grid shows. Number is filled only for unformatted values.
                if (IsNumberType(f->DataType()) && f->DisplayFormat.isEmpty() && !v.isNull() && v.isValid()) {
                    bool ok = false;
                    const qint64 n = v.toLongLong(&ok);
                    double d = 0;
                    if (IsIntegerType(f->DataType()) && ok) {
                        cell.Numeric = true;
                        cell.Number = rtl::IntToStr(n);  // exact, beyond what a double holds
                    } else if (ToNumber(v, d)) {
                        cell.Numeric = true;
                        cell.Number = PlainNumber(d);
                    }
                }
            }
            row.push_back(std::move(cell));
        }
        table.Rows.push_back(std::move(row));
    }
    return table;
}

// Cells are written from Text; Numeric only aligns them to the right. The bytes are UTF-8, as the
// meta element declares, so the two must change together.
QByteArray vxExportHTML(const TExportTable& table, const QString& title) {
    QString h;
    h += QLatin1String(
        "<!DOCTYPE html>\n<html lang=\"es\">\n<head>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>");
    h += HtmlText(title.isEmpty() ? QStringLiteral("Listado") : title);
    h += QLatin1String("</title>\n</head>\n<body>\n<table border=\"1\">\n<thead>\n<tr>");
    for (const QString& t : table.Titles) {
        h += QLatin1String("<th>") + HtmlText(t) + QLatin1String("</th>");
    }
    h += QLatin1String("</tr>\n</thead>\n<tbody>\n");
    for (const auto& row : table.Rows) {
        h += QLatin1String("<tr>");
        for (const TExportCell& c : row) {
            h += c.Numeric ? QLatin1String("<td style=\"text-align: right\">") : QLatin1String("<td>");
            h += HtmlText(c.Text) + QLatin1String("</td>");
        }
        h += QLatin1String("</tr>\n");
    }
    h += QLatin1String("</tbody>\n</table>\n</body>\n</html>\n");
    return h.toUtf8();
}

QByteArray vxExportSYLK(const TExportTable& table) {
    QString s;
    const QLatin1String eol("\r\n");
    s += QLatin1String("ID;PTalvoran") + eol;
    // The B record states the size of the sheet, with one row added for the titles: three data
    // rows and two columns give B;Y4;X2.
    s += QStringLiteral("B;Y%1;X%2").arg(table.Rows.size() + 1).arg(table.Titles.size()) + eol;
    for (qsizetype x = 0; x < table.Titles.size(); ++x) {
        // The title is joined on after arg has run, so a title containing %1 is not taken for a
        // placeholder.
        s += QStringLiteral("C;Y1;X%1;").arg(x + 1) + SylkString(table.Titles.at(x)) + eol;
    }
    for (size_t y = 0; y < table.Rows.size(); ++y) {
        const auto& row = table.Rows[y];
        for (size_t x = 0; x < row.size(); ++x) {
            const TExportCell& c = row[x];
            if (c.Text.isEmpty()) {
                continue;  // an empty cell has no record
            }
            // SYLK counts from 1 and row 1 holds the titles, so the first data row, y = 0, goes to
            // Y2.
            s += QStringLiteral("C;Y%1;X%2;").arg(y + 2).arg(x + 1);
            // A number is written without quotes, as in K1.5, so that the spreadsheet reads it as
            // a number. Text goes in quotes.
            s += c.Numeric ? QLatin1String("K") + c.Number : SylkString(c.Text);
            s += eol;
        }
    }
    s += QLatin1String("E") + eol;
    return ToCp1252(s);
}

// One line per row with tabs between the cells. OneLine takes tabs and line breaks out of the
// values, so they cannot add columns or rows, and empty cells are still written to keep the later
// ones in place. The UTF-8 text starts without a byte order mark.
QByteArray vxExportText(const TExportTable& table) {
    QString s;
    QStringList line;
    for (const QString& t : table.Titles) {
        line << OneLine(t);
    }
    s += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const auto& row : table.Rows) {
        line.clear();
        for (const TExportCell& c : row) {
            line << OneLine(c.Text);
        }
        s += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return s.toUtf8();
}

QByteArray vxExportXML(const TExportTable& table) {
    QString x;
    x += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<listado>\n  <columnas>\n");
    for (qsizetype i = 0; i < table.Titles.size(); ++i) {
        // value() gives an empty name where FieldNames is shorter than Titles, instead of reading
        // past its end.
        x += QLatin1String("    <columna campo=\"") + XmlText(table.FieldNames.value(i), true) +
             QLatin1String("\" titulo=\"") + XmlText(table.Titles.at(i), true) + QLatin1String("\"/>\n");
    }
    x += QLatin1String("  </columnas>\n  <filas>\n");
    for (const auto& row : table.Rows) {
        x += QLatin1String("    <fila>");
        for (size_t i = 0; i < row.size(); ++i) {
            x += QLatin1String("<valor campo=\"") + XmlText(table.FieldNames.value(static_cast<qsizetype>(i)), true) +
                 QLatin1String("\">");
            // The value is the text of the grid, so numbers and dates carry their display format
            // here and not the plain form in Number.
            x += XmlText(row[i].Text, false) + QLatin1String("</valor>");
        }
        x += QLatin1String("</fila>\n");
    }
    x += QLatin1String("  </filas>\n</listado>\n");
    return x.toUtf8();
}

// The title reaches only the HTML writer; the other formats have no place for it. HTML stands
// after the switch, so the function returns a result on every path.
QByteArray vxExportBytes(TExportFormat format, const TExportTable& table, const QString& title) {
    switch (format) {
    case TExportFormat::XLS: return vxExportSYLK(table);
    case TExportFormat::TXT: return vxExportText(table);
    case TExportFormat::XML: return vxExportXML(table);
    case TExportFormat::HTML: break;
    }
    return vxExportHTML(table, title);
}

// Refuses an empty file name before reading any rows. A failed write is reported as EExportError,
// while an exception from reading the dataset passes through unchanged.
void vxExportGrid(DataSet& dataSet, const std::vector<TExportColumn>& columns, TExportFormat format,
                  const QString& fileName, const QString& title) {
    if (fileName.isEmpty()) {
        throw EExportError(QStringLiteral("No se ha indicado el archivo de exportación."));
    }
    // The whole content is built in memory first, so a failure while reading leaves an existing
    // file as it was.
    const QByteArray bytes = vxExportBytes(format, vxCaptureGrid(dataSet, columns), title);
    // The message names the full path, since a relative name would not tell the user which folder
    // was meant.
    const QString shown = QFileInfo(fileName).absoluteFilePath();
    try {
        vxWriteFileAtomic(fileName, bytes);
    } catch (const EFileError& e) {
        throw EExportError(
            QStringLiteral("No se ha podido escribir el archivo \"%1\". %2.").arg(shown, vxFileErrorText(e.Error())));
    }
}

}  // namespace vx
