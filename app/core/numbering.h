// Keys and document numbers the program proposes: the next value after the greatest one stored.
#pragma once

#include <QString>
#include <QStringList>

namespace vx {

class Connection;

// s read as a 64-bit integer plus one, left-padded with "0" to width characters; empty s gives
// the empty text. A text beyond the 64-bit range raises vx::rtl::EConvertError.
QString vxGetNextIndex(const QString& s, int width);

// s with the number its digits form increased by one: "0009" -> "0010", "99" -> "100",
// "A-07" -> "A-08", "A99" -> "A10" (a carry beyond the digit positions is dropped); a text
// without digits gives the empty text.
QString vxGetNextStringIndex(const QString& s);

// The next key of column sField of table sTable among the values matching the LIKE pattern
// sContains (all values when empty); empty text when there is none. The longest values win, so 10
// beats 9 when keys were not zero-padded. The pattern is bound, never spliced into the statement.
QString vxGetNextDataBaseId(Connection& connection, const QString& sTable, const QString& sField,
                            const QString& sContains);

// The next document number of series sSerie in column sClave of sTabla: two-digit year, series,
// counter of at least five digits, restarting at 00001 each year. Only numbers that are exactly
// year + series + digits count, and none that belongs to a longer series of otherSeries, so series
// A never continues the counter of series AB. After 99999 the counter widens to six digits
// instead of wrapping onto a number already used. The year is that of vx::rtl::Date().
QString GetInvoicingID(Connection& connection, const QString& sTabla, const QString& sClave, const QString& sSerie,
                       const QStringList& otherSeries = {});

// The last line of sSeries (one series per line) that occurs inside document number sIDP; empty
// lines never match; empty text when none does.
QString GetSerie(const QString& sSeries, const QString& sIDP);

}  // namespace vx
