/*
 * Runs the SQLite connection against real files: refused opens, journal settings, nested
 * transactions, backup and restore, statement description and a collation blind to case and
 * accents. Fixture tests work in a temporary folder of their own, with a one-row table T and a
 * connection that knows its file but is still closed, so a test opens it when it needs to.
 * Outcomes are read back through that connection or, where only committed content counts, by
 * test::Sqlite3 from the file's path. The collation is compared directly, then used inside SQL,
 * and finally its keys are held against Python's.
 */
#include "peer.h"
#include "platform/data/collation.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace vx {
namespace {

// The connection is declared after the folder and so is destroyed first, which lets go of the
// database file before the folder is removed.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        // The single row ('1', 'uno') is the baseline: later counts of 1 and the restored name
        // 'uno' rest on it.
        test::MakeDatabase(file, QStringLiteral("CREATE TABLE T (ID_T VARCHAR(6) PRIMARY KEY, Nombre VARCHAR(50));"
                                                "INSERT INTO T VALUES ('1', 'uno');"));
        connection.SetDatabase(file);
    }
    QTemporaryDir dir;
    QString file;
    Connection connection;
};

TEST_F(ConnectionTest, MissingFileIsAnErrorAndIsNotCreated) {
    // The first path lacks its parent folder too, while the second lacks only the file. SQLite's
    // default open would create the second one, so it is the case that shows a mistyped path does
    // not leave an empty database behind.
    const QString missing = dir.filePath(QStringLiteral("missing/DB.db"));
    const QString alsoMissing = dir.filePath(QStringLiteral("other.db"));
    for (const QString& path : {missing, alsoMissing}) {
        Connection c;
        c.SetDatabase(path);
        try {
            c.Open();
            // FAIL leaves the test at once, so an unexpected open is reported here and not as a
            // puzzling failure further down.
            FAIL() << "opened " << path.toStdString();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("No se puede abrir el archivo de la base de datos")))
                << e.Message().toStdString();
        }
        EXPECT_FALSE(c.Connected());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST_F(ConnectionTest, NotADatabaseFails) {
    const QString junk = dir.filePath(QStringLiteral("junk.db"));
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and is readable but has no SQLite header. SQLite itself reads the header
    // lazily, at the first access, so the throw below needs Open to touch the content as well.
    f.write(QByteArray(4096, 'x'));
    f.close();
    Connection c;
    c.SetDatabase(junk);
    EXPECT_THROW(c.Open(), EDatabaseError);
    EXPECT_FALSE(c.Connected());
}

TEST_F(ConnectionTest, BeforeConnectSetsTheFileAndTheJournalIsKept) {
    Connection c;
    // No path is set on c beforehand, so Open can succeed only if it runs this hook before it
    // reads the database name.
    c.BeforeConnect = [&] {
        c.SetDatabase(file);
    };
    c.Open();
    const QString mode = c.ExecSQLScalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower();
    EXPECT_TRUE(mode == QLatin1String("delete") || mode == QLatin1String("wal")) << mode.toStdString();
    EXPECT_EQ(c.ExecSQLScalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);  // FULL
}

TEST_F(ConnectionTest, FileWithJournalOffIsSwitchedBack) {
    // "journal_mode=OFF" does not persist in the file, but a connection must never run with it.
    connection.Open();
    {
        // The block ends the guard before the connection is closed, so the reopening and the check
        // below run without its permission.
        Connection::OwnStatements own(connection);  // only the program's own code may change it
        connection.ExecSQLScalar(QStringLiteral("PRAGMA journal_mode = OFF"));
    }
    connection.Close();
    connection.Open();
    EXPECT_NE(connection.ExecSQLScalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower(),
              QLatin1String("off"));
}

TEST_F(ConnectionTest, TransactionGuardRollsBackAndNestedJoins) {
    connection.Open();
    {
        // There is no Commit, so leaving the block has to undo row '2'.
        Transaction t(connection);
        connection.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('2', 'dos')"));
    }
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM T")), QStringLiteral("1"));
    {
        Transaction outer(connection);
        connection.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('3', 'tres')"));
        {
            // Row '4' belongs to the outer transaction: the inner Commit must neither end it nor
            // make the row permanent.
            Transaction inner(connection);
            connection.ExecSQL(QStringLiteral("INSERT INTO T VALUES ('4', 'cuatro')"));
            inner.Commit();  // joins the outer one: nothing is committed yet
        }
        EXPECT_TRUE(connection.InTransaction());
        outer.Commit();
    }
    // The inner SELECT sorts before group_concat joins. The result 1,3,4 shows that '2' was rolled
    // back while '3' and '4' arrived together with the outer Commit.
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT group_concat(ID_T) FROM (SELECT ID_T FROM T ORDER BY 1)")),
              QStringLiteral("1,3,4"));
}

TEST_F(ConnectionTest, BackupAndRestore) {
    connection.Open();
    const QString copy = dir.filePath(QStringLiteral("copy.db"));
    // The copy has to be made before the DELETE below, because the restore takes the lost row from
    // it.
    connection.BackupTo(copy);
    EXPECT_EQ(test::Sqlite3(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(test::Sqlite3(copy, QStringLiteral("SELECT Nombre FROM T")), QStringLiteral("uno"));
    connection.ExecSQL(QStringLiteral("DELETE FROM T"));
    connection.RestoreFrom(copy);
    EXPECT_EQ(connection.ExecSQLScalar(QStringLiteral("SELECT Nombre FROM T")).toString(), QStringLiteral("uno"));
    EXPECT_EQ(connection.IntegrityCheck(), QStringLiteral("ok"));
    connection.Sweep();
    connection.Analyze();
    // The table was created as T with a column Nombre, so the lower-case spellings check that both
    // lookups ignore case.
    EXPECT_TRUE(connection.TableExists(QStringLiteral("t")));
    EXPECT_TRUE(connection.ColumnExists(QStringLiteral("T"), QStringLiteral("nombre")));
    EXPECT_FALSE(connection.ColumnExists(QStringLiteral("T"), QStringLiteral("Otro")));
}

TEST_F(ConnectionTest, DescribeStatementTellsWhatATextIsWithoutRunningIt) {
    EXPECT_FALSE(connection.DescribeStatement(QStringLiteral("SELECT 1")).valid);  // not connected
    connection.Open();
    // The flags readOnly and columns speak of the first statement only, and single tells whether
    // just blanks, semicolons and comments follow it. "SELECT 1; DELETE FROM T" therefore gives
    // readOnly true with single false, so a caller who wants to be sure that a text only reads
    // must test both.
    struct Case {
        const char* sql;
        bool valid, readOnly, single;
        int columns;
    } cases[] = {
        {"SELECT * FROM T", true, true, true, 2},
        {"SELECT Nombre FROM T;", true, true, true, 1},
        {"SELECT Nombre FROM T; ;  -- fin\n /* nada */", true, true, true, 1},
        {"SELECT 1; DELETE FROM T", true, true, false, 1},
        {"SELECT 1; -- x\n SELECT 2", true, true, false, 1},
        {"SELECT 1; SELEC", true, true, false, 1},
        {"DELETE FROM T", true, false, true, 0},
        {"PRAGMA table_info(T)", true, true, true, 6},
        {"WITH x AS (SELECT 1) SELECT * FROM x", true, true, true, 1},
        {"SELECT * FROM NoExiste", false, false, false, 0},
        {"   ", false, false, false, 0},
    };
    for (const Case& c : cases) {
        const StatementShape shape = connection.DescribeStatement(QString::fromUtf8(c.sql));
        EXPECT_EQ(shape.valid, c.valid) << c.sql;
        EXPECT_EQ(shape.readOnly, c.readOnly) << c.sql;
        EXPECT_EQ(shape.single, c.single) << c.sql;
        EXPECT_EQ(shape.columns, c.columns) << c.sql;
        // An error text is present exactly when the shape is invalid, so even the blank text must
        // come with a reason.
        EXPECT_EQ(shape.valid, shape.error.isEmpty()) << c.sql;
    }
    // Nothing ran: the row the DELETE names is still there.
    EXPECT_EQ(connection.ExecSQLScalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 1);
    EXPECT_TRUE(connection.DescribeStatement(QStringLiteral("SELECT * FROM NoExiste"))
                    .error.contains(QStringLiteral("NoExiste")));
}

TEST(CollationTest, OrdersWithoutCaseAndAccents) {
    // Zero means equal, not merely adjacent: the two spellings count as the same text.
    EXPECT_EQ(vxCollationCompare(u"Ávila", u"avila"), 0);
    EXPECT_EQ(vxCollationCompare(u"PEÑA", u"pena"), 0);
    // By character code 'Z' comes before 'a' and 'Á' after 'Z', so a plain comparison would fail
    // this check and the next.
    EXPECT_LT(vxCollationCompare(u"avila", u"Zamora"), 0);
    EXPECT_LT(vxCollationCompare(u"Ávila", u"Zamora"), 0);
    EXPECT_GT(vxCollationCompare(u"Zamora", u"álava"), 0);
}

TEST_F(ConnectionTest, CollationIsRegisteredOnTheConnection) {
    connection.Open();
    connection.ExecSQL(QStringLiteral("CREATE TABLE N (Nombre TEXT)"));
    // avila goes in before Ávila. The two compare equal, so the rowid in the ORDER BY decides and
    // keeps them in this order; ÁLAVA precedes both because l sorts before v.
    for (const char* name : {"Zamora", "avila", "Ávila", "Burgos", "ÁLAVA", "cádiz"}) {
        connection.ExecSQL(QStringLiteral("INSERT INTO N VALUES (?)"), {QString::fromUtf8(name)});
    }
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT Nombre FROM N ORDER BY Nombre COLLATE vxCollation, rowid"));
    q.Open();
    QStringList order;
    for (q.First(); !q.Eof(); q.Next()) {
        order << q.FieldByName(QStringLiteral("Nombre"))->AsString();
    }
    EXPECT_EQ(order, (QStringList{QStringLiteral("ÁLAVA"), QStringLiteral("avila"), QStringLiteral("Ávila"),
                                  QStringLiteral("Burgos"), QStringLiteral("cádiz"), QStringLiteral("Zamora")}));
    // COLLATE binds to the right operand, and SQLite then applies it to the whole comparison.
    EXPECT_EQ(connection.ExecSQLScalar(QStringLiteral("SELECT 'Ávila' = 'avila' COLLATE vxCollation")).toInt(), 1);
}

// The folding agrees with Python's Unicode database (NFD, marks dropped, case folded).
TEST(CollationTest, KeyAgreesWithPython) {
    // The words cover different foldings: Ç and Ğ lose their marks, Ø has no decomposition and
    // only becomes ø, and ß and the ligature ﬁ each grow to two letters, as in strasse and final.
    const QStringList words = {QStringLiteral("Ávila"),   QStringLiteral("Peña"), QStringLiteral("ÇAĞLAR"),
                               QStringLiteral("Straße"),  QStringLiteral("Ærø"),  QStringLiteral("São Tomé"),
                               QStringLiteral("Øresund"), QStringLiteral("ﬁnal"), QStringLiteral("Ǆemal")};
    QProcess p;
    p.start(QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import sys, unicodedata\n"
                 "for w in sys.stdin.read().split('\\n'):\n"
                 "    d = unicodedata.normalize('NFD', w)\n"
                 "    print(''.join(c for c in d if unicodedata.category(c) not in ('Mn','Mc','Me')).casefold())\n")});
    p.waitForStarted();
    p.write(words.join(QLatin1Char('\n')).toUtf8());
    // The script reads its input to the end, so without this close it would wait for more until
    // the timeout.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    // Each print ends with a newline, and skipping empty parts drops the empty piece after the
    // last one. The size check then keeps expected[i] in range.
    const QStringList expected =
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), words.size());
    for (int i = 0; i < words.size(); ++i) {
        EXPECT_EQ(vxCollationKey(words[i]), expected[i]) << words[i].toStdString();
    }
}

}  // namespace
}  // namespace vx
