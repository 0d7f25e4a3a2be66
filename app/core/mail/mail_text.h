// The composer's text rules, apart from its widgets: the image sources of an HTML body, the inner
// HTML of an editor document, font sizes in points and pixels, the recipients query of massive mode
// and the merging of a row's columns into placeholders.
#pragma once

#include <QString>
#include <QStringList>

namespace vx {

class Connection;
class DataSet;

// Appends the src value of every <img> of text, with its double quotation marks ("\"a.png\"").
void GetImagesHTML(const QString& text, QStringList& list);

// What lies between <body ...> and </body> of an HTML text; the whole text when it has no body.
QString InnerBodyHtml(const QString& html);

// The editor keeps sizes in pixels at 96 per inch and shows them in points, both to the nearest integer.
int PointsToPixels(int points);
int PixelsToPoints(int pixels);
// The sizes the size list offers, in points.
QList<int> FontSizeChoices();

// The recipients query for a recipient text: the text itself when it holds "SELECT ", else
// "SELECT * FROM " + text; a condition in parentheses after a table name becomes its WHERE.
QString RecipientsQuery(const QString& recipients);
// Refuses (EDatabaseError, Spanish) a recipients query that is not exactly one read-only statement,
// before anything of it runs.
void CheckRecipientsQuery(Connection& connection, const QString& sql);

// Every "[" + column + "]" of text replaced by the column's value in the current row, columns in
// order, names case-sensitive; unknown placeholders stay. With escapeHtml the values are HTML text.
QString MergeRow(const DataSet& row, const QString& text, bool escapeHtml);

}  // namespace vx
