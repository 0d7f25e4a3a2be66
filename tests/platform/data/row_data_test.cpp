// Compact rows: every value comes back as the QVariant that went in, and a query's direct reading of
// the common column kinds gives what the general road (the column's value through Field::Coerce) gives.
#include <gtest/gtest.h>

#include "peer.h"
#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/data/row_data.h"
#include "platform/data/sqlite_util.h"

#include <QDate>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTime>
#include <cmath>
#include <limits>

namespace vx {
namespace {

// Same type, same value, and for texts and bytes the same null-ness.
void ExpectSame(const QVariant& got, const QVariant& want, const QString& what) {
    SCOPED_TRACE(what.toStdString());
    ASSERT_EQ(got.isValid(), want.isValid());
    ASSERT_EQ(got.typeId(), want.typeId());
    EXPECT_EQ(got.isNull(), want.isNull());
    if (want.typeId() == QMetaType::Double) {
        const double a = got.toDouble(), b = want.toDouble();
        EXPECT_TRUE((std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b)))
            << a << " " << b;
        return;
    }
    if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull());
    }
    if (want.typeId() == QMetaType::QByteArray) {
        EXPECT_EQ(got.toByteArray().isNull(), want.toByteArray().isNull());
    }
    EXPECT_EQ(got, want);
}

TEST(RowDataTest, EveryKindOfValueComesBackAsItWent) {
    const QChar lone = QChar(0xd800);  // half of a surrogate pair: no UTF-8 form
    const Row values = {
        QVariant(),
        QVariant(QMetaType::fromType<QDate>()),  // a typed null
        QVariant(qlonglong(0)),
        QVariant(std::numeric_limits<qlonglong>::min()),
        QVariant(42),  // an int stays an int
        QVariant(-0.0),
        QVariant(std::nan("")),
        QVariant(1e308),
        QVariant(false),
        QVariant(true),
        QVariant(QDate(2024, 2, 29)),
        QVariant(QDate()),
        QVariant(QDate::fromJulianDay(qint64(1) << 40)),
        QVariant(QTime(23, 59, 59, 999)),
        QVariant(QTime()),
        QVariant(QString()),
        QVariant(QString(QLatin1String(""))),
        QVariant(QStringLiteral("Cliente, S.L. ñ")),
        QVariant(QStringLiteral("€ 東京 ") + lone),
        QVariant(QByteArray()),
        QVariant(QByteArray("")),
        QVariant(QByteArray("\0\1\2", 3)),
        QVariant(QDateTime(QDate(2024, 3, 1), QTime(10, 30))),
        QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
    };
    RowArena arena;
    RowEncoder encoder(arena);
    const RowData* row = encoder.Encode(values);
    ASSERT_EQ(row->Count(), static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) {
        ExpectSame(row->Value(static_cast<int>(i)), values[i], QStringLiteral("value %1").arg(i));
        EXPECT_EQ(row->IsNull(static_cast<int>(i)), !values[i].isValid() || values[i].isNull()) << i;
    }
    EXPECT_FALSE(row->Value(static_cast<int>(values.size())).isValid());
    const Row back = row->ToRow();
    ASSERT_EQ(back.size(), values.size());

    // A row past 64 KiB, its values placed by wider offsets; a short count pads with nulls.
    const QString big(70000, QLatin1Char('x'));
    const RowData* wide = encoder.Encode(Row{QVariant(big), QVariant(7.5), QVariant(QStringLiteral("fin"))}, 4);
    ASSERT_EQ(wide->Count(), 4);
    EXPECT_EQ(wide->Value(0).toString(), big);
    EXPECT_EQ(wide->Value(1).toDouble(), 7.5);
    EXPECT_EQ(wide->Value(2).toString(), QStringLiteral("fin"));
    EXPECT_FALSE(wide->Value(3).isValid());
    // The first row is untouched by the later ones in the same arena.
    for (size_t i = 0; i < values.size(); ++i) {
        ExpectSame(row->Value(static_cast<int>(i)), values[i], QStringLiteral("again %1").arg(i));
    }
}

TEST(RowDataTest, QueryReadsEachColumnKindAsCoerceDoes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("DB.db"));
    // Every storage class under every declared kind the direct reading knows, and texts that are and are
    // not dates as QDate reads them.
    test::MakeDatabase(
        file, QStringLiteral("CREATE TABLE T (S VARCHAR(10), M MEMO, I INTEGER, L BIGINT, F REAL, C CURRENCY, "
                             "B BIT, D DATE, DT DATETIME, TM TIME, BL BLOB, E);"
                             "CREATE TABLE V (x);"
                             "INSERT INTO V VALUES (NULL), (0), (-7), (9007199254740993), (2.5), (-0.0), (1e300),"
                             " (''), ('abc'), (' 12 '), ('3,5'), ('true'), ('2024-02-29'), ('2023-02-29'),"
                             " ('0000-01-01'), ('2024-2-29'), (' 2024-02-29'), ('2024-02-29 10:30:00'),"
                             " ('10:30:00'), ('ñandú'), (x''), (x'00ff41'), (CAST(x'c328' AS TEXT));"
                             "INSERT INTO T SELECT x, x, x, x, x, x, x, x, x, x, x, x FROM V;"));
    Connection connection;
    connection.SetDatabase(file);
    connection.Open();
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM T"));
    q.Open();
    ASSERT_EQ(q.RecordCount(), 23);

    // The general road: the raw column value through a field of the same kind.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT * FROM T", -1, &st, nullptr), SQLITE_OK);
    int r = 0;
    for (q.First(); !q.Eof(); q.Next(), ++r) {
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        for (int c = 0; c < q.FieldCount(); ++c) {
            const Field* f = q.Fields(c);
            if (f->FieldName() == QLatin1String("E")) {
                continue;  // a column without a kind takes the kind of its first value, checked elsewhere
            }
            const Field reference(nullptr, 0, f->FieldName(), f->DataType());
            ExpectSame(f->Value(), reference.Coerce(ColumnValue(st, c)),
                       QStringLiteral("row %1, field %2").arg(r).arg(f->FieldName()));
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
}

}  // namespace
}  // namespace vx
