// Export of a list form's grid to a file: an HTML table, a SYLK spreadsheet (offered as "Excel"),
// tab-separated plain text or XML. What is written is what the grid shows: its visible columns in
// grid order under their titles, every row of the grid's dataset, each value as the grid displays it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace vx {

class DataSet;
class Field;

enum class TExportFormat { HTML, XLS, TXT, XML };

// The name the save dialog proposes.
inline constexpr const char* kExportFileName = "exp";

// The format of an export menu item by its caption: "Excel" XLS, "HTML" HTML, "Texto" TXT, "XML"
// XML; anything else HTML.
TExportFormat vxExportFormatOf(const QString& caption);
// The save dialog's filter, "Caption|pattern": "HTML (.html)|*.html", "MS Excel (.slk)|*.slk",
// "Texto (.txt)|*.txt", "XML (.xml)|*.xml".
QString vxExportFilter(TExportFormat format);
// The file name extension without the dot: "html", "slk", "txt", "xml".
QString vxExportSuffix(TExportFormat format);

// Writing an export file failed; the message is in Spanish and is what the user sees.
class EExportError : public std::runtime_error {
public:
    explicit EExportError(const QString& message)
        : std::runtime_error(message.toUtf8().toStdString()), message_(message) {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// One grid column: the field it shows and its title.
struct TExportColumn {
    QString FieldName;
    QString Title;
};

// The dataset's visible fields in field order, titled by their display label (the field name when
// the label is empty). For callers without a grid of their own.
std::vector<TExportColumn> vxVisibleColumns(const DataSet& dataSet);

// The text a grid cell shows for the field's current value: empty for null; numbers and dates
// through the field's display format (FormatFloat / FormatDateTime, Spanish settings), else
// 15 significant digits with a decimal comma and dd/mm/yyyy dates; booleans "Sí"/"No"; binary
// fields (pictures) show no text.
QString vxGridText(const Field& field);

// The grid as it will be written.
struct TExportCell {
    QString Text;          // as shown
    bool Numeric = false;  // a plain number (no display format): written as a number where the format can
    QString Number;        // that number without locale: digits, "-", "." ("E" for very large or small)
};
struct TExportTable {
    QStringList Titles;
    QStringList FieldNames;  // one per title
    std::vector<std::vector<TExportCell>> Rows;
};

// Reads every row of dataSet for the given columns; the cursor returns to the record it was on and
// controls see no movement. A column whose field the dataset lacks shows empty cells, as in the grid.
TExportTable vxCaptureGrid(DataSet& dataSet, const std::vector<TExportColumn>& columns);

// The file contents of each format.
// HTML: UTF-8 document with one table, titles in a header row; line breaks in values become <br>.
QByteArray vxExportHTML(const TExportTable& table, const QString& title);
// SYLK: Windows-1252 (characters outside it as "?"), records ending CR LF: ID;P header, B bounds,
// then C;Y;X;K cells (text quoted, ";" doubled, line breaks as spaces), plain numbers as numbers
// with a decimal point, titles in row 1, closing E.
QByteArray vxExportSYLK(const TExportTable& table);
// Plain text: UTF-8, one line per row ending in LF, the titles first, columns separated by a tab;
// tabs and line breaks inside values become spaces so each row stays one line.
QByteArray vxExportText(const TExportTable& table);
// XML: UTF-8, <listado><columnas><columna campo= titulo=/>...</columnas><filas><fila><valor
// campo=>text</valor>...</fila>...</filas></listado>; one <valor> per column in column order.
QByteArray vxExportXML(const TExportTable& table);
QByteArray vxExportBytes(TExportFormat format, const TExportTable& table, const QString& title);

// Captures the grid and writes fileName in the format. The file is replaced only once the whole
// export is written; a failure raises EExportError and leaves an earlier file as it was.
void vxExportGrid(DataSet& dataSet, const std::vector<TExportColumn>& columns, TExportFormat format,
                  const QString& fileName, const QString& title = {});

}  // namespace vx
