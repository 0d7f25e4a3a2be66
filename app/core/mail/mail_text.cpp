/*
 * Pure text work for composing and merging mail, plus one check that needs a database. In massive
 * mode RecipientsQuery turns what the user typed into SQL, CheckRecipientsQuery has the
 * connection's reader describe that SQL and throws unless it is a single select, and MergeRow then
 * fills a text from the dataset's current row. The functions share no state, so they can be called
 * in whatever order suits the caller.
 */
#include "app/core/mail/mail_text.h"

#include "platform/data/connection.h"
#include "platform/data/dataset.h"
#include "platform/data/errors.h"
#include "platform/data/field.h"

#include <QRegularExpression>

#include <cmath>

namespace vx {

void GetImagesHTML(const QString& text, QStringList& list) {
    static const QRegularExpression img(QStringLiteral("<img[^>]+>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression src(QStringLiteral("src=\"(.*?)\""), QRegularExpression::CaseInsensitiveOption);
    auto it = img.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch tag = it.next();
        const QRegularExpressionMatch s = src.match(tag.captured(0));
        if (s.hasMatch()) {
            QString entry = s.captured(0);
            // Dropping the four characters of src= from a match such as src="a.png" leaves "a.png"
            // with its quotation marks, which BuildMailMessage needs to find the whole attribute
            // value in the body again.
            entry.remove(entry.indexOf(QLatin1String("src="), 0, Qt::CaseInsensitive), 4);
            list << entry;
        }
    }
}

QString InnerBodyHtml(const QString& html) {
    const qsizetype open = html.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (open < 0) {
        return html;
    }
    const qsizetype start = html.indexOf(QLatin1Char('>'), open);
    const qsizetype end = html.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
    // An unclosed <body gives start -1 and a missing </body> gives end -1, so both return the text
    // whole. For "<body>Hi</body>" start is 5 and end is 8, and mid(6, 2) yields "Hi".
    if (start < 0 || end < start) {
        return html;
    }
    QString inner = html.mid(start + 1, end - start - 1);
    if (inner.startsWith(QLatin1Char('\n'))) {
        inner.remove(0, 1);
    }
    return inner;
}

// 11 points give 14.67, stored as 15 pixels, and 15 pixels give 11.25, shown as 11 again.
int PointsToPixels(int points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }
int PixelsToPoints(int pixels) { return static_cast<int>(std::lround(pixels * 72.0 / 96.0)); }

QList<int> FontSizeChoices() {
    QList<int> sizes;
    for (int s = 7; s <= 20; ++s) {
        sizes << s;
    }
    sizes << 22 << 24 << 26 << 28 << 32 << 36 << 42 << 48;
    return sizes;
}

QString RecipientsQuery(const QString& recipients) {
    QString query = recipients.toUpper().contains(QLatin1String("SELECT "))
                        ? recipients
                        : QStringLiteral("SELECT * FROM ") + recipients;
    // "CLIENTES (Activo=1)" has become "SELECT * FROM CLIENTES (Activo=1)" by now; inserting after
    // the space yields "SELECT * FROM CLIENTES WHERE (Activo=1)".
    if (!recipients.toUpper().contains(QLatin1String(" WHERE "))) {
        const qsizetype paren = query.indexOf(QLatin1String(" ("));
        if (paren >= 0) {
            query.insert(paren + 1, QStringLiteral("WHERE "));
        }
    }
    return query;
}

void CheckRecipientsQuery(Connection& connection, const QString& sql) {
    if (!connection.Handle()) {
        throw EDatabaseError(QStringLiteral("No hay conexión con la base de datos."));
    }
    // Compiled on the reader only: never on the program's connection.
    const StatementShape shape = connection.Reader().DescribeStatement(sql);
    if (!shape.valid) {
        throw EDatabaseError(QStringLiteral("La consulta de destinatarios no es válida: %1").arg(shape.error));
    }
    if (!shape.IsSingleSelect()) {
        throw EDatabaseError(
            QStringLiteral("Los destinatarios deben ser una tabla o una sola consulta SELECT que no modifique datos."));
    }
}

QString MergeRow(const DataSet& row, const QString& text, bool escapeHtml) {
    QString out = text;
    for (int i = 0; i < row.FieldCount(); ++i) {
        const Field* f = row.Fields(i);
        const QString value = f->AsString();
        // Escaping keeps a value such as "A & B <C>" from being read as markup in an HTML body.
        out.replace(QLatin1Char('[') + f->FieldName() + QLatin1Char(']'), escapeHtml ? value.toHtmlEscaped() : value);
    }
    return out;
}

}  // namespace vx
