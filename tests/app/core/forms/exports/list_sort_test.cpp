// Title-click sorting and the delayed search of the list forms, over a real SQLite file with the
// sqlite3 CLI as the independent judge of the order.
#include "app/core/forms/list_sort.h"
#include "app/core/search_sql.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/peer.h"
#include "platform/data/query.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx {
namespace {

// The steps run on a single TListSort, so each expected direction depends on the clicks before it.
// Nombre was last descending when Importe took over, yet the final step starts it ascending again:
// only the last clicked column is remembered.
TEST(ListSort, ClicksToggleAndOtherColumnsStartAscending) {
    const struct {
        const char* click;
        bool ascending;
        const char* sql;
    } steps[] = {
        {"Nombre", true, "SELECT * FROM T ORDER BY [Nombre]"},
        {"Nombre", false, "SELECT * FROM T ORDER BY [Nombre] DESC "},
        {"Nombre", true, "SELECT * FROM T ORDER BY [Nombre]"},
        {"Nombre", false, "SELECT * FROM T ORDER BY [Nombre] DESC "},
        {"Importe", true, "SELECT * FROM T ORDER BY [Importe]"},
        {"IMPORTE", false, "SELECT * FROM T ORDER BY [IMPORTE] DESC "},  // same field, other case
        {"Nombre", true, "SELECT * FROM T ORDER BY [Nombre]"},
    };
    TListSort sort;
    EXPECT_FALSE(sort.Sorted());
    EXPECT_EQ(sort.SQL(QStringLiteral("SELECT * FROM T")), QStringLiteral("SELECT * FROM T"));
    for (const auto& s : steps) {
        EXPECT_EQ(sort.Click(QString::fromUtf8(s.click)), s.ascending) << s.click;
        EXPECT_EQ(sort.SQL(QStringLiteral("SELECT * FROM T")), QString::fromUtf8(s.sql)) << s.click;
    }
    // Nombre was clicked last and stands ascending, so without the reset this click would turn it
    // to descending and return false.
    sort.Reset();
    EXPECT_TRUE(sort.Click(QStringLiteral("Nombre")));
}

// Brackets are the normal quoting. A closing bracket inside the name would end them early, so such
// a name goes in backticks with its own backticks doubled: a]`b becomes `a]``b`. An empty name
// throws.
TEST(ListSort, OddColumnNamesAreQuotedNeverSpliced) {
    const struct {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"Nombre", "[Nombre]"},
        {"Dos palabras", "[Dos palabras]"},
        {"x'; DROP TABLE T; --", "[x'; DROP TABLE T; --]"},
        {"a]b", "`a]b`"},
        {"a]`b", "`a]``b`"},
        {"Año \"€\"", "[Año \"€\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vxSortIdentifier(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;
    }
    EXPECT_THROW(vxSortIdentifier(QString()), EDatabaseError);
}

// The values have no ties and give each column its own order: r2,r3,r1,r4 for a]b, r3,r1,r2,r4 for
// a]`b, r4,r2,r1,r3 for Dos palabras and r3,r2,r4,r1 for Nombre. A sort on the wrong column
// therefore cannot pass by accident.
const QString kTable = QStringLiteral(
    "CREATE TABLE T (ID VARCHAR(4) PRIMARY KEY, \"a]b\" INTEGER, \"a]`b\" VARCHAR(10), \"Dos palabras\" FLOAT,\n"
    "  Nombre VARCHAR(20));\n"
    "INSERT INTO T VALUES ('r1', 3, 'b', 2.5, 'Olga'), ('r2', 1, 'c', 1.5, 'O''Brien'),\n"
    "  ('r3', 2, 'a', 3.5, 'Bruno'), ('r4', 4, 'd', 0.5, 'Obdulia');\n");

class ListSortQuery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath(QStringLiteral("DB.db"));
        test::MakeDatabase(db, kTable);
        connection.SetDatabase(db);
        connection.Open();
        grid.SetConnection(&connection);
        grid.SetSQL(kBase);
        grid.Open();
    }
    // Joins the IDs of the grid's present rows with commas, the same form that group_concat gives
    // in PeerKeys, so both results compare as plain strings. It leaves the cursor at the end.
    QString Keys() {
        QStringList keys;
        for (grid.First(); !grid.Eof(); grid.Next()) {
            keys << grid.FieldByName(QStringLiteral("ID"))->AsString();
        }
        return keys.join(QLatin1Char(','));
    }
    // The order the sqlite3 CLI gives for a column written in standard quotes.
    QString PeerKeys(const QString& column, bool ascending) {
        // The peer quotes in the standard way, by doubling double quotes, and so does not depend
        // on vxSortIdentifier, whose result is being judged.
        QString quoted = column;
        quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
        return test::Sqlite3(db,
                             QStringLiteral("SELECT group_concat(ID, ',') FROM (SELECT ID FROM T ORDER BY \"%1\" %2)")
                                 .arg(quoted, ascending ? QStringLiteral("ASC") : QStringLiteral("DESC")));
    }

    const QString kBase = QStringLiteral("SELECT * FROM T");
    // Members are destroyed in reverse order: the grid goes before its connection, and both before
    // the folder that holds the database file is removed.
    QTemporaryDir dir;
    QString db;
    Connection connection;
    Query grid;
};

TEST_F(ListSortQuery, EveryColumnSortsBothWaysAsTheCliDoes) {
    for (const char* column : {"a]b", "a]`b", "Dos palabras", "Nombre"}) {
        const QString name = QString::fromUtf8(column);
        TListSort sort;
        for (int click = 0; click < 2; ++click) {
            const bool ascending = sort.Click(name);
            vxSortQuery(grid, kBase, name, ascending);
            EXPECT_EQ(Keys(), PeerKeys(name, ascending)) << column << (ascending ? " asc" : " desc");
        }
    }
    EXPECT_EQ(PeerKeys(QStringLiteral("a]b"), true), QStringLiteral("r2,r3,r1,r4"));  // the fixture really orders
}

TEST_F(ListSortQuery, UnknownColumnFailsLoudlyAndChangesNothing) {
    EXPECT_THROW(vxSortQuery(grid, kBase, QStringLiteral("x] FROM T; DROP TABLE T; --"), true), EDatabaseError);
    // SQLite may read an unknown name in double quotes as a string literal and sort by nothing
    // without complaint. In brackets or backticks the unknown name is an error, which is what lets
    // this call throw.
    EXPECT_THROW(vxSortQuery(grid, kBase, QStringLiteral("NoExiste"), true), EDatabaseError);
    EXPECT_EQ(test::Sqlite3(db, QStringLiteral("SELECT count(*) FROM T")), QStringLiteral("4"));
}

TEST_F(ListSortQuery, SortShowsAllRowsAgainAndSearchKeepsTheOrder) {
    vxSearchSQL(grid, kBase, QStringLiteral("O'B"), {});
    EXPECT_EQ(Keys(), QStringLiteral("r2"));
    vxSortQuery(grid, kBase, QStringLiteral("Nombre"), false);
    EXPECT_EQ(Keys(), PeerKeys(QStringLiteral("Nombre"), false));
    // The apostrophe sorts before the letters, so O'Brien stands below Obdulia in descending
    // order.
    EXPECT_EQ(Keys(), QStringLiteral("r1,r4,r2,r3"));  // Olga, Obdulia, O'Brien, Bruno
    // The base text passed here has no ORDER BY, so the descending order has to come from what the
    // grid already holds.
    vxSearchSQL(grid, kBase, QStringLiteral("l"), {});
    EXPECT_EQ(Keys(), QStringLiteral("r1,r4"));  // Olga, Obdulia: still descending
}

// A timer fired by hand: tests never wait for the real interval.
class FakeTimer : public ITimer {
public:
    void Start() override {
        active = true;
        ++starts;
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // Leaves active as it is. When a second Fire does nothing, it is because the timer's user
    // called Stop during the first one.
    void Fire() {
        if (active && OnTimer) {
            OnTimer();
        }
    }
    bool active = false;
    int starts = 0;
};

TEST(DelaySearch, OnlyTheLatestTextRunsOncePerPause) {
    FakeTimer timer;
    QStringList searches;
    TDelaySearch search(timer, [&](const QString& t) { searches << t; });
    for (const char* typed : {"B", "Br", "Bru", "Brun", "Bruno"}) {
        search.Typing(QString::fromUtf8(typed));
        EXPECT_TRUE(search.Pending());
    }
    EXPECT_TRUE(searches.isEmpty());
    // One start per typed letter: each keystroke begins the wait again, even while the timer is
    // already running.
    EXPECT_EQ(timer.starts, 5);
    timer.Fire();
    EXPECT_EQ(searches, QStringList{QStringLiteral("Bruno")});
    EXPECT_FALSE(search.Pending());
    timer.Fire();  // a stopped timer does not search again
    EXPECT_EQ(searches.size(), 1);
    search.Typing(QString());  // emptied box: one search for every row
    timer.Fire();
    EXPECT_EQ(searches, (QStringList{QStringLiteral("Bruno"), QString()}));
}

TEST_F(ListSortQuery, DelayedSearchRunsTheListSearch) {
    FakeTimer timer;
    // vxListSearch supplies the function that receives the text, bound to this grid and base
    // query, so the delay and the SQL of the search are exercised together.
    TDelaySearch search(timer, vxListSearch(grid, kBase));
    search.Typing(QStringLiteral("O'"));
    search.Typing(QStringLiteral("O'Br"));
    EXPECT_EQ(Keys(), QStringLiteral("r1,r2,r3,r4"));  // nothing yet
    timer.Fire();
    EXPECT_EQ(Keys(), QStringLiteral("r2"));
    search.Typing(QString());
    timer.Fire();
    EXPECT_EQ(Keys(), QStringLiteral("r1,r2,r3,r4"));
}

}  // namespace
}  // namespace vx
