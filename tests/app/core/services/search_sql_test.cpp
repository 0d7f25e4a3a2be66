/*
 * Searches a grid for typed text and fills combo boxes while the user types, checking that the
 * text stays data and never becomes part of the SQL. The search tests share one open query:
 * vxSearchSQL rewrites its statement from a base, the columns and the order in force, and the keys
 * found are compared with fixed lists or with the sqlite3 CLI. The type-ahead tests drive
 * TComboTypeAhead through a fake timer and a fake edit, so no test has to wait. There typing only
 * arms the timer, and the tick runs the look-up.
 */
#include "app/core/data_module_main.h"
#include "app/core/search_sql.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"
#include "services_fixture.h"

#include <QComboBox>
#include <QLineEdit>

namespace vx {
namespace {

// Rows in look-alike pairs: if % or _ acted as a wildcard, "100%" would also find 1000 and "a_b"
// would also find axb. The differing Descuento values let a test check the order.
const QString kRows = QStringLiteral(
    "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, Descuento, ConRE, SEPAMndDate) VALUES\n"
    "  ('ra', 'O''Brien', 0, 1, '2019-03-05'),\n"
    "  ('rb', 'OBrien', 5, 1, NULL),\n"
    "  ('rc', '100%', 10, 1, NULL),\n"
    "  ('rd', '1000', 0.5, 1, NULL),\n"
    "  ('re', 'a_b', 0, 1, NULL),\n"
    "  ('rf', 'axb', 2, 0, NULL),\n"
    "  ('rg', 'Bruno', 3, 1, NULL),\n"
    "  ('rh', 'back\\slash', 4, 1, NULL);\n");
const QString kBase = QStringLiteral("SELECT ID_CLIENTES, Nombre, Descuento, ConRE, SEPAMndDate FROM CLIENTES");

class SearchSql : public test::SchemaDatabase {
protected:
    // The grid is opened with an order before any search, because the search takes columns and
    // order from the query it is given.
    void SetUp() override {
        Build(kRows);
        grid.SetConnection(&connection);
        grid.SetSQL(kBase + QStringLiteral(" ORDER BY ID_CLIENTES"));
        grid.Open();
    }
    // Returns the keys in the order of the rows, so one comparison covers both the matches and the
    // sorting.
    QString Search(const QString& text) {
        vxSearchSQL(grid, kBase, text, {});
        QStringList keys;
        for (grid.First(); !grid.Eof(); grid.Next()) {
            keys << grid.FieldByName(QStringLiteral("ID_CLIENTES"))->AsString();
        }
        return keys.join(QLatin1Char(','));
    }
    // The rows whose text columns hold the text literally, as the sqlite3 CLI finds them.
    QString Literal(const QString& text) {
        // This statement is plain text for the CLI, so quotes have to be doubled here. instr()
        // knows no wildcards, which makes it an independent yardstick for the LIKE search.
        const QString t = ParseQuery(text);
        return Peer(QStringLiteral("SELECT group_concat(ID_CLIENTES, ',') FROM (SELECT ID_CLIENTES FROM CLIENTES "
                                   "WHERE instr(lower(Nombre), lower('%1')) OR instr(ID_CLIENTES, '%1') "
                                   "ORDER BY ID_CLIENTES)")
                        .arg(t));
    }
    vx::Query grid;
};

TEST_F(SearchSql, SpecialCharactersSearchLiterally) {
    for (const char* text : {"O'Brien", "100%", "a_b", "back\\slash", "%", "_", "'"}) {
        const QString t = QString::fromUtf8(text);
        EXPECT_EQ(Search(t), Literal(t)) << text;
        // Single characters are left out because the statement may contain them by itself, as
        // ID_CLIENTES contains an underscore.
        if (t.size() > 1) {
            EXPECT_FALSE(grid.SQL().contains(t)) << "typed text in the statement: " << grid.SQL().toStdString();
        }
    }
    EXPECT_EQ(Search(QStringLiteral("O'Brien")), QStringLiteral("ra"));
    EXPECT_EQ(Search(QStringLiteral("100%")), QStringLiteral("rc"));
    EXPECT_EQ(Search(QStringLiteral("a_b")), QStringLiteral("re"));
}

TEST_F(SearchSql, InjectionAttemptIsJustText) {
    // The whole input is looked for as one text, which no row holds, so nothing is found.
    EXPECT_EQ(Search(QStringLiteral("x' OR '1'='1")), QString());
    EXPECT_EQ(Search(QStringLiteral("'; DROP TABLE CLIENTES; --")), QString());
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("8"));
}

// "NO" is false for numeric and boolean columns (Descuento 0, ConRE 0) and text for the rest.
TEST_F(SearchSql, YesNoWordsMatchNumbersAndBooleans) {
    // ra and re have Descuento 0, rf has ConRE 0, and rg matches by text because Bruno contains
    // "no". The 0.5 of rd is not false.
    EXPECT_EQ(Search(QStringLiteral("NO")), QStringLiteral("ra,re,rf,rg"));
    // "si" is true: every row whose Descuento or ConRE is 1.
    EXPECT_EQ(Search(QStringLiteral("si")), QStringLiteral("ra,rb,rc,rd,re,rg,rh"));
}

TEST_F(SearchSql, NumbersMatchAsText) { EXPECT_EQ(Search(QStringLiteral("0.5")), QStringLiteral("rd")); }

TEST_F(SearchSql, DateTextMatchesTheDay) {
    // The text is read as day, month, year and found in SEPAMndDate, stored as 2019-03-05; the
    // date gets a parameter of its own.
    EXPECT_EQ(Search(QStringLiteral("05/03/2019")), QStringLiteral("ra"));
    EXPECT_TRUE(grid.SQL().contains(QLatin1String(kSearchDateParam)));
}

TEST_F(SearchSql, EmptyTextShowsEveryRowAndOrderStays) {
    grid.SetSQL(kBase + QStringLiteral(" ORDER BY Descuento DESC, ID_CLIENTES DESC"));
    grid.Open();
    // The base has no ORDER BY, so the order can only come from the grid's previous statement.
    // Descuento falls from 10 to 0, and the tie at 0 puts re before ra.
    EXPECT_EQ(Search(QString()), QStringLiteral("rc,rb,rh,rg,rf,rd,re,ra"));
    EXPECT_EQ(Search(QStringLiteral("rien")), QStringLiteral("rb,ra"));
    EXPECT_TRUE(grid.SQL().endsWith(QLatin1String(" ORDER BY Descuento DESC, ID_CLIENTES DESC")));
    // Upper case finds the same rows as the lower case search above.
    EXPECT_EQ(Search(QStringLiteral("BRIEN")), QStringLiteral("rb,ra"));
}

// The typed text narrows what the base shows; the base's own condition still holds for every column's match.
TEST_F(SearchSql, BaseConditionStillHoldsForEveryMatch) {
    const QString base = kBase + QStringLiteral(" where ConRE = 1");
    // The column matches are joined with OR and must stand as one group beside the base's
    // condition; otherwise AND would bind to just one of them and rf would slip in.
    vxSearchSQL(grid, base, QStringLiteral("b"), {});
    QStringList keys;
    for (grid.First(); !grid.Eof(); grid.Next()) {
        keys << grid.FieldByName(QStringLiteral("ID_CLIENTES"))->AsString();
    }
    // rf ("axb") matches through its Nombre but lies outside the base; the sqlite3 CLI gives the same rows.
    EXPECT_EQ(keys.join(QLatin1Char(',')),
              Peer(QStringLiteral("SELECT group_concat(ID_CLIENTES, ',') FROM (SELECT ID_CLIENTES FROM CLIENTES "
                                  "WHERE ConRE = 1 AND (instr(lower(Nombre), 'b') OR instr(ID_CLIENTES, 'b')) "
                                  "ORDER BY ID_CLIENTES)")));
    EXPECT_FALSE(keys.contains(QStringLiteral("rf")));
    EXPECT_EQ(keys.size(), 5);
}

TEST_F(SearchSql, ClosedQueryLearnsItsColumnsFromTheBase) {
    vx::Query fresh(&connection);
    // The query has no statement and no columns yet, so these have to be found from the base
    // before the search can be built.
    vxSearchSQL(fresh, kBase, QStringLiteral("Bruno"));
    ASSERT_TRUE(fresh.Active());
    EXPECT_EQ(fresh.RecordCount(), 1);
}

TEST(SearchSqlText, QuotingHelpers) {
    EXPECT_EQ(ParseQuery(QStringLiteral("O'Brien 'x'")), QStringLiteral("O''Brien ''x''"));
    // The backslash is the escape character itself, so it is doubled like the wildcards are
    // prefixed; otherwise it would swallow the character after it.
    EXPECT_EQ(vxEscapeLike(QStringLiteral("5%_a\\b")), QStringLiteral("5\\%\\_a\\\\b"));
    EXPECT_EQ(vxQuoteIdentifier(QStringLiteral("Nombre")), QStringLiteral("[Nombre]"));
    // A closing bracket would end the quoted name early, so such a name is refused and not
    // repaired.
    EXPECT_THROW(vxQuoteIdentifier(QStringLiteral("a]b")), EDatabaseError);
    // Keys are found without regard to case, and the value keeps its leading space. A missing key
    // gives an empty string.
    EXPECT_EQ(vxHintValue(QStringLiteral("SQL=SELECT a FROM t WHERE a LIKE :k LIMIT 8,KeyFrom= a"),
                          QStringLiteral("keyfrom")),
              QStringLiteral(" a"));
    EXPECT_EQ(vxHintValue(QStringLiteral("SQL=SELECT 1"), QStringLiteral("KeyFrom")), QString());
}

// --- Type-ahead ----------------------------------------------------------------------------------

class FakeTimer : public ITimer {
public:
    void Start() override {
        // Counts restarts as well, so a test can see that each keystroke began the wait anew.
        ++starts;
        active = true;
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // One tick on demand. The timer is inactive before the handler runs, as a single-shot timer
    // would be.
    void Fire() {
        active = false;
        if (OnTimer) {
            OnTimer();
        }
    }
    int starts = 0;
    bool active = false;
};

class FakeEdit : public ITypeAheadEdit {
public:
    QString Text() const override { return text; }
    QString Hint() const override { return hint; }
    void CloseDropDown() override { open = false; }
    void SetItems(const QStringList& values) override { items = values; }
    void OpenDropDown() override { open = true; }
    QString text;
    // The hint holds two parts: the statement with its one parameter, and after KeyFrom the column
    // whose values fill the list.
    QString hint = QStringLiteral(
        "SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :KeyFrom ORDER BY Nombre LIMIT 8,"
        "KeyFrom=Nombre");
    // A marker value: as long as it is there, the service has not touched the list.
    QStringList items{QStringLiteral("antes")};
    bool open = false;
};

class TypeAhead : public test::SchemaDatabase {
protected:
    void SetUp() override {
        QString sql;
        for (int i = 1; i <= 10; ++i) {
            // Two-digit numbers make the order by name equal the order by number, so the first
            // eight are 01 to 08.
            sql += QStringLiteral("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('%1', 'Tornillo %2');\n")
                       .arg(i)
                       .arg(i, 2, 10, QLatin1Char('0'));
        }
        sql += QStringLiteral("INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('20', 'Tuerca O''Brien');\n");
        sql += QStringLiteral(
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('21', 'Arandela 50%');\n"
            "INSERT INTO PRODUCTOS (ID_PRODUCTOS, Nombre) VALUES ('22', 'Arandela 500');\n");
        Build(sql);
        combo.SetConnection(&connection);
    }
    vx::Query combo;
    FakeTimer timer;
    int masks = 0;
};

TEST_F(TypeAhead, TypingRestartsTheWaitAndTheTickFillsTheList) {
    // Counts only the calls that show the wait mask, not those that hide it.
    TComboTypeAhead service(combo, timer, [this](bool show) { masks += show ? 1 : 0; });
    auto edit = std::make_shared<FakeEdit>();
    edit->text = QStringLiteral("orn");
    service.ComboEditTyping(edit);
    service.ComboEditTyping(edit);
    EXPECT_EQ(timer.starts, 2);
    EXPECT_TRUE(timer.IsActive());
    EXPECT_EQ(service.TagObject(), edit.get());
    EXPECT_EQ(edit->items, QStringList{QStringLiteral("antes")}) << "no look-up before the tick";

    timer.Fire();
    EXPECT_FALSE(timer.IsActive());
    EXPECT_EQ(masks, 1);
    // All ten names contain "orn", so the typed text is matched inside the name too; the
    // statement's LIMIT keeps eight.
    ASSERT_EQ(edit->items.size(), 8);
    EXPECT_EQ(edit->items.front(), QStringLiteral("Tornillo 01"));
    EXPECT_EQ(edit->items.back(), QStringLiteral("Tornillo 08"));
    EXPECT_TRUE(edit->open);
}

TEST_F(TypeAhead, QuotesAreBoundAndEmptyResultsStayClosed) {
    TComboTypeAhead service(combo, timer);
    auto edit = std::make_shared<FakeEdit>();
    edit->text = QStringLiteral("o'b");
    service.ComboEditTyping(edit);
    timer.Fire();
    EXPECT_EQ(edit->items, QStringList{QStringLiteral("Tuerca O'Brien")});

    edit->text = QStringLiteral("zzz");
    // Opened by hand first, so that an empty result has to close the list and not merely leave it
    // closed.
    edit->open = true;
    service.ComboEditTyping(edit);
    timer.Fire();
    EXPECT_TRUE(edit->items.isEmpty());
    EXPECT_FALSE(edit->open);
}

TEST_F(TypeAhead, EscapingStatementsMatchWildcardsLiterally) {
    TComboTypeAhead service(combo, timer);
    auto edit = std::make_shared<FakeEdit>();
    edit->text = QStringLiteral("50%");
    edit->hint = QStringLiteral(
        "SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :k ESCAPE '\\' ORDER BY Nombre,"
        "KeyFrom=Nombre");
    // The typed % is escaped only if the statement has an ESCAPE clause, since without one the
    // added backslash would be searched for as a character.
    service.ComboEditTyping(edit);
    timer.Fire();
    EXPECT_EQ(edit->items, QStringList{QStringLiteral("Arandela 50%")});
    // Without the clause the statement keeps LIKE's wildcards.
    edit->hint = QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :k ORDER BY Nombre,KeyFrom=Nombre");
    service.ComboEditTyping(edit);
    timer.Fire();
    EXPECT_EQ(edit->items, (QStringList{QStringLiteral("Arandela 50%"), QStringLiteral("Arandela 500")}));
}

TEST_F(TypeAhead, EmptyTextLooksNothingUp) {
    TComboTypeAhead service(combo, timer);
    auto edit = std::make_shared<FakeEdit>();
    service.ComboEditTyping(edit);
    timer.Fire();
    EXPECT_EQ(edit->items, QStringList{QStringLiteral("antes")});
    // The query was never opened, so the empty text stops the tick before any database work.
    EXPECT_FALSE(combo.Active());
}

TEST_F(TypeAhead, BadHintRaisesTheDataError) {
    TComboTypeAhead service(combo, timer);
    auto edit = std::make_shared<FakeEdit>();
    edit->text = QStringLiteral("T");
    edit->hint = QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :k,KeyFrom=Otra");
    service.ComboEditTyping(edit);
    // The statement is valid, but its result has no column Otra; the error passes through the
    // timer's handler to the caller.
    EXPECT_THROW(timer.Fire(), EDatabaseError);
    edit->hint = QStringLiteral("SQL=SELECT Nombre FROM NO_EXISTE,KeyFrom=Nombre");
    // The service still has the edit from the last typing and reads its hint anew at each tick, so
    // the handler can be called directly.
    EXPECT_THROW(service.TimerComboEditTimer(), EDatabaseError);
}

TEST_F(TypeAhead, ComboBoxAdapterKeepsTheTypedText) {
    test::EnsureApplication();
    TComboTypeAhead service(combo, timer);
    QComboBox box;
    box.setEditable(true);
    box.setProperty(
        kTypeAheadHintProperty,
        QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :KeyFrom LIMIT 8,KeyFrom=Nombre"));
    box.setEditText(QStringLiteral("Tuer"));
    service.ComboEditTyping(&box);
    EXPECT_TRUE(timer.IsActive());
    timer.Fire();
    ASSERT_EQ(box.count(), 1);
    EXPECT_EQ(box.itemText(0), QStringLiteral("Tuerca O'Brien"));
    // Filling an editable combo box can change its edit line, so the typed text has to survive the
    // new items.
    EXPECT_EQ(box.currentText(), QStringLiteral("Tuer"));

    // A combo gone before the tick is skipped.
    auto gone = std::make_unique<QComboBox>();
    gone->setEditable(true);
    gone->setEditText(QStringLiteral("T"));
    service.ComboEditTyping(gone.get());
    // The widget is destroyed while the tick is pending, so the service must notice that and not
    // use the old pointer.
    gone.reset();
    EXPECT_NO_THROW(timer.Fire());
    // Other senders are not combo edits.
    QLineEdit line;
    service.ComboEditTyping(&line);
    EXPECT_EQ(box.count(), 1);
}

// The data module's own timer: armed by typing, never waited for here.
TEST_F(TypeAhead, DataModuleUsesItsTimerAndQueryCombo) {
    test::EnsureApplication();
    // The module opens the same database through its own connection, so the fixture's is closed
    // first.
    connection.Close();
    StartupEnvironment env;
    env.exeDir = dir.path();
    env.homeDir = dir.path();
    TDataModuleMain dm(nullptr, env, false);
    // The path is joined with file names directly and so needs its trailing slash; it is set
    // before the connection opens.
    dm.sPath = dir.path() + QLatin1Char('/');
    dm.Connection.Open();
    QComboBox box;
    box.setEditable(true);
    box.setProperty(
        kTypeAheadHintProperty,
        QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :KeyFrom LIMIT 8,KeyFrom=Nombre"));
    box.setEditText(QStringLiteral("llo 0"));
    dm.ComboEditTyping(&box);
    EXPECT_TRUE(dm.TimerComboEdit.isActive());
    EXPECT_EQ(dm.TimerComboEdit.interval(), 750);
    // The tick is called by hand and must also stop the timer, or the look-up would run a second
    // time.
    dm.TimerComboEditTimer();
    EXPECT_FALSE(dm.TimerComboEdit.isActive());
    EXPECT_EQ(box.count(), 8);  // nine match, the statement keeps eight
    EXPECT_EQ(dm.QueryCombo.RecordCount(), 8);
    // Still set after the look-up has returned; the idle handler is then called by hand, as no
    // event loop runs here.
    EXPECT_TRUE(dm.bLoading);
    dm.vxOnIdle();
}

}  // namespace
}  // namespace vx
