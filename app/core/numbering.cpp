/*
 * Works out the next key or document number from what is already stored. The two database
 * functions read the greatest stored value with SELECT statements and hand it to the text
 * functions, which add one and restore the zero padding. Nothing is reserved or written here, so a
 * proposal is taken only once the caller stores a row with it. An empty result means there was
 * nothing to count from, except for document numbers, which then start a new counter.
 */
#include "app/core/numbering.h"

#include "app/core/search_sql.h"  // vxQuoteIdentifier
#include "platform/data/connection.h"
#include "platform/rtl/format.h"

#include <limits>

namespace vx {

namespace {

// ASCII digits only; QChar::isDigit would also accept the decimal digits of other scripts.
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// The decimal text of digits read as a 64-bit integer, plus one.
QString Increment(const QString& digits) {
    const int64_t value = rtl::StrToInt64(digits);
    // Checked before adding, because overflowing a signed integer is undefined behaviour in C++.
    if (value == std::numeric_limits<int64_t>::max()) {
        throw rtl::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(digits));
    }
    return QString::number(value + 1);
}

}  // namespace

QString vxGetNextIndex(const QString& s, int width) {
    if (s.isEmpty()) {
        return {};
    }
    const QString m = Increment(s);
    // "00041" with width 5 becomes "42", pad is 3 and the result "00042". A number already wider
    // than width is returned whole.
    const qsizetype pad = width - m.size();
    return pad > 0 ? QString(pad, QLatin1Char('0')) + m : m;
}

QString vxGetNextStringIndex(const QString& s) {
    if (s.isEmpty()) {
        return {};
    }
    QString digits;
    for (QChar c : s) {
        if (IsDigit(c)) {
            digits += c;
        }
    }
    // All digits: a leading zero marks a fixed width, so "0999" gives "1000" and "007" gives
    // "008"; without one the number simply grows.
    if (digits.size() == s.size()) {
        return s.startsWith(QLatin1Char('0')) ? vxGetNextIndex(s, static_cast<int>(s.size())) : Increment(s);
    }
    if (digits.isEmpty()) {
        return {};
    }
    // The digits count as one number even when other characters separate them: "A1-99" yields
    // "199", then "200", and is written back as "A2-00". Padding to the old digit count keeps n at
    // least that long, so n.at(k++) stays in range.
    const QString n = vxGetNextIndex(digits, static_cast<int>(digits.size()));
    QString result;
    qsizetype k = 0;
    for (QChar c : s) {
        if (IsDigit(c)) {
            result += n.at(k++);  // a carry beyond the last digit position has no place and is dropped
        } else {
            result += c;
        }
    }
    return result;
}

QString vxGetNextDataBaseId(Connection& connection, const QString& sTable, const QString& sField,
                            const QString& sContains) {
    const QString table = vxQuoteIdentifier(sTable);
    const QString field = vxQuoteIdentifier(sField);
    const bool filtered = !sContains.isEmpty();
    const QString match = filtered ? QStringLiteral(" AND %1 LIKE ?1").arg(field) : QString();
    const QVariantList values = filtered ? QVariantList{sContains} : QVariantList{};
    const QVariant longest = connection.ExecSQLScalar(
        QStringLiteral("SELECT MAX(LENGTH(%1)) FROM %2 WHERE %1 IS NOT NULL%3").arg(field, table, match), values);
    if (longest.isNull()) {
        return {};
    }
    // The marks are numbered by position in the list: with a pattern it is ?1 and the length ?2,
    // without one the length is ?1.
    QVariantList greatestValues = values;
    greatestValues << longest;
    const QString lengthMark = filtered ? QStringLiteral("?2") : QStringLiteral("?1");
    // The pattern is repeated here so that a value outside it, but of the same length, cannot win.
    const QVariant greatest = connection.ExecSQLScalar(
        QStringLiteral("SELECT MAX(%1) FROM %2 WHERE LENGTH(%1) = %3%4").arg(field, table, lengthMark, match),
        greatestValues);
    return vxGetNextStringIndex(greatest.toString());
}

QString GetInvoicingID(Connection& connection, const QString& sTabla, const QString& sClave, const QString& sSerie,
                       const QStringList& otherSeries) {
    int year = 0, month = 0, day = 0;
    rtl::DecodeDate(rtl::Date(), year, month, day);
    const QString yy = QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0')).mid(2, 2);
    const QString prefix = yy + sSerie;
    const QString table = vxQuoteIdentifier(sTabla);
    const QString key = vxQuoteIdentifier(sClave);

    // A number of this series is the prefix followed by digits only, at least five of them. A longer
    // series that begins with this one (A and AB, or A and A1) is told apart by its own prefix.
    QString sql = QStringLiteral(
                      "SELECT MAX(CAST(substr(%1, ?2) AS INTEGER)) FROM %3 WHERE substr(%1, 1, LENGTH(?1)) = ?1 "
                      "AND LENGTH(%1) >= ?3 AND substr(%1, ?2) NOT GLOB '*[^0-9]*'")
                      .arg(key, table);
    // For series A in 2025 the prefix is "25A": ?2 is 4, the 1-based start of the counter, and ?3
    // is 8, the shortest length accepted.
    QVariantList values{prefix, prefix.size() + 1, prefix.size() + 5};
    for (const QString& other : otherSeries) {
        // Strictly longer series only; excluding sSerie itself would reject its own numbers. The
        // first one excluded is bound as ?4.
        if (other.size() > sSerie.size() && other.startsWith(sSerie)) {
            values << yy + other;
            sql += QStringLiteral(" AND substr(%1, 1, LENGTH(?%2)) <> ?%2").arg(key).arg(values.size());
        }
    }
    const QVariant greatest = connection.ExecSQLScalar(sql, values);
    if (greatest.isNull()) {
        return prefix + QStringLiteral("00001");
    }
    // The counter widens past 99999 rather than wrap onto a number already given.
    return prefix + vxGetNextIndex(greatest.toString(), 5);
}

QString GetSerie(const QString& sSeries, const QString& sIDP) {
    QString result;
    // The loop runs to the end, so order matters: for "25AB00001" the lines A, AB give AB, but AB,
    // A give A.
    for (QString line : sSeries.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (!line.isEmpty() && sIDP.contains(line)) {
            result = line;
        }
    }
    return result;
}

}  // namespace vx
