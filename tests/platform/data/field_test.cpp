/*
 * Checks how a column's declared SQL type maps to a field kind and size, and how fields turn what
 * SQLite stores into booleans, numbers, dates and text, and back again. The first test calls the
 * mapping function directly. The second has the sqlite3 tool build a table, reads its three rows
 * through a query, edits the last one and lets the tool read the file again. Its expectations
 * depend on the cursor: each block belongs to the row that the Next before it reached.
 */
#include "peer.h"
#include "platform/data/connection.h"
#include "platform/data/field.h"
#include "platform/data/query.h"

#include <QTemporaryDir>

namespace vx {
namespace {

TEST(FieldTypeTest, DeclaredTypes) {
    struct Case {
        const char* declared;
        FieldType type;
        int size;
    };
    // Case and a space before the parenthesis don't matter. VARCHAR is a String only when it has a
    // length: without one it becomes a Memo of size 0. The digits in NUMERIC(10,2) are not taken
    // as a size.
    for (const Case& c : {Case{"VARCHAR(50)", FieldType::String, 50}, Case{"varchar (4)", FieldType::String, 4},
                          Case{"Varchar(50)", FieldType::String, 50}, Case{"TEXT", FieldType::Memo, 0},
                          Case{"MEMO", FieldType::Memo, 0},           Case{"LONGTEXT", FieldType::Memo, 0},
                          Case{"VARCHAR", FieldType::Memo, 0},        Case{"INTEGER", FieldType::Integer, 0},
                          Case{"int", FieldType::Integer, 0},         Case{"BIGINT", FieldType::LargeInt, 0},
                          Case{"REAL", FieldType::Float, 0},          Case{"DOUBLE PRECISION", FieldType::Float, 0},
                          Case{"NUMERIC(10,2)", FieldType::Float, 0}, Case{"CURRENCY", FieldType::Currency, 0},
                          Case{"BIT", FieldType::Boolean, 0},         Case{"BOOLEAN", FieldType::Boolean, 0},
                          Case{"DATE", FieldType::Date, 0},           Case{"DATETIME", FieldType::DateTime, 0},
                          Case{"TIMESTAMP", FieldType::DateTime, 0},  Case{"TIME", FieldType::Time, 0},
                          Case{"BLOB", FieldType::Blob, 0},           Case{"", FieldType::Unknown, 0}}) {
        // Starting from -1 proves that the function sets the size itself, even when the answer is
        // 0.
        int size = -1;
        EXPECT_EQ(FieldTypeFromDeclared(QString::fromUtf8(c.declared), &size), c.type) << c.declared;
        EXPECT_EQ(size, c.size) << c.declared;
    }
}

// Values as SQLite may hold them, read through fields of each kind.
TEST(FieldValueTest, StoredValuesReadAsTheirKind) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("DB.db"));
    test::MakeDatabase(
        file,
        QStringLiteral(
            "CREATE TABLE V (N INTEGER PRIMARY KEY, B BIT, D DATE, DT DATETIME, F REAL, I INTEGER, S VARCHAR(10));"
            "INSERT INTO V VALUES (1, 1, '2024-02-29', '2024-02-29 13:45:10', 21, '7', 'x');"
            "INSERT INTO V VALUES (2, 'True', '2024-02-29 00:00:00', '2024-02-29', '5,2', 7.0, 12);"
            "INSERT INTO V VALUES (3, 0, 'no es fecha', NULL, NULL, NULL, NULL);"));
    Connection c;
    c.SetDatabase(file);
    c.Open();
    Query q(&c);
    q.SetSQL(QStringLiteral("SELECT * FROM V ORDER BY N"));
    q.Open();
    auto f = [&](const char* name) {
        return q.FieldByName(QString::fromUtf8(name));
    };

    EXPECT_TRUE(f("B")->AsBoolean());
    EXPECT_EQ(f("D")->AsDateTime().date(), QDate(2024, 2, 29));
    EXPECT_EQ(f("DT")->AsDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 10)));
    EXPECT_EQ(f("DT")->AsString(), QStringLiteral("29/02/2024 13:45:10"));
    EXPECT_DOUBLE_EQ(f("F")->AsFloat(), 21.0);
    EXPECT_EQ(f("I")->AsInteger(), 7);
    EXPECT_EQ(f("I")->Value().typeId(), QMetaType::LongLong);

    q.Next();
    // The column holds the text 'True' here, which SQLite can't convert to a number, so the field
    // has to understand the word.
    EXPECT_TRUE(f("B")->AsBoolean());
    EXPECT_EQ(f("D")->AsString(), QStringLiteral("29/02/2024"));
    EXPECT_EQ(f("DT")->AsString(), QStringLiteral("29/02/2024"));
    // SQLite doesn't take '5,2' for a number and keeps it as text even in a REAL column. The field
    // reads the comma as the decimal mark.
    EXPECT_DOUBLE_EQ(f("F")->AsFloat(), 5.2);
    // Decimal comma whatever the process locale is (the test process runs in the C locale).
    EXPECT_EQ(f("F")->AsString(), QStringLiteral("5,2"));
    EXPECT_EQ(f("I")->AsInteger(), 7);
    EXPECT_EQ(f("S")->AsString(), QStringLiteral("12"));

    q.Next();
    EXPECT_FALSE(f("B")->AsBoolean());
    EXPECT_EQ(f("D")->AsString(), QStringLiteral("no es fecha"));  // kept as stored
    // Text that is no date gives an invalid date-time instead of an exception, while AsString
    // still shows it.
    EXPECT_FALSE(f("D")->AsDateTime().isValid());
    EXPECT_TRUE(f("DT")->IsNull());
    EXPECT_EQ(f("F")->AsFloat(), 0.0);
    EXPECT_EQ(f("S")->AsString(), QString());

    // Written back: a date as yyyy-mm-dd, a date-time without time of day as the bare date.
    q.Edit();
    // The day comes first, so this is 5 January and is stored as 2025-01-05.
    f("D")->SetAsString(QStringLiteral("05/01/2025"));
    f("DT")->SetAsDateTime(QDateTime(QDate(2025, 1, 6), QTime(0, 0)));
    f("F")->SetAsString(QStringLiteral("1,5"));
    f("B")->SetAsBoolean(true);
    // Clear stores a NULL, not an empty text: quote(S) would print '' for the latter.
    f("S")->Clear();
    q.Post();
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT D, DT, F, B, quote(S) FROM V WHERE N = 3")),
              QStringLiteral("2025-01-05|2025-01-06|1.5|1|NULL"));
    EXPECT_EQ(
        test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM V WHERE D = '2025-01-05' AND DT = '2025-01-06'")),
        QStringLiteral("1"));
}

}  // namespace
}  // namespace vx
