// The reader on the program's file refuses everything but reading; the program's connection refuses
// other files, extensions and setting changes to all statements but the program's own set-up.
#include "peer.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ostream>

// Sits in the global namespace beside QString itself, so argument-dependent lookup finds it from
// inside gtest's templates as well as in the messages streamed below.
inline std::ostream& operator<<(std::ostream& os, const QString& s) { return os << s.toStdString(); }

namespace vx {
namespace {

// Gives each test its own folder with two database files, an open connection on the first and a
// picture of that file. The folder is declared ahead of the connection, so the connection is
// destroyed first and the file is no longer held when the folder is removed.
class SqlGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        test::MakeDatabase(
            file, QStringLiteral("CREATE TABLE CLIENTES (ID_CLIENTES INTEGER PRIMARY KEY, Nombre TEXT, Email TEXT);"
                                 "INSERT INTO CLIENTES VALUES (1, 'Ana', 'ana@x.es'), (2, 'Luis', NULL);"
                                 "CREATE TABLE FAMILIAS (ID_FAMILIAS TEXT PRIMARY KEY, Nombre TEXT);"
                                 "INSERT INTO FAMILIAS VALUES ('A', 'Alimentos');"));
        // A real second database, so that a refused ATTACH is refused for what it is and not
        // because there was nothing to open.
        test::MakeDatabase(dir.filePath(QStringLiteral("other.db")),
                           QStringLiteral("CREATE TABLE O (a); INSERT INTO O VALUES (1);"));
        connection.SetDatabase(file);
        connection.Open();
        // Taken after Open, so whatever opening does to the file belongs to the baseline and later
        // differences come from the test's own statements.
        before = Snapshot();
    }

    // Row counts of every table, the engine's own check and the file's bytes, read by the sqlite3 tool.
    QString Snapshot() const {
        QString s;
        const QString tables =
            test::Sqlite3(file, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
        // The tool prints one table name per line. A table created or dropped changes this part
        // even if the others keep their rows.
        for (const QString& t : tables.split(QLatin1Char('\n'))) {
            s += QLatin1Char(' ') + t + QLatin1Char(':') +
                 test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM ") + t);
        }
        s += QLatin1Char(' ') + test::Sqlite3(file, QStringLiteral("PRAGMA integrity_check"));
        s += QLatin1Char(' ') +
             test::Sqlite3(file, QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('CLIENTES')"));
        // The hash catches what the counts miss: UPDATE CLIENTES SET Email = NULL would leave 2
        // rows and the same three columns, but not the same bytes.
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        s += QLatin1Char(' ') +
             QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
        return s;
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Turns the outcome of a statement into text. One that is let through gives "(sin error)",
    // which matches none of the expected messages, so the check fails and prints it. Exceptions of
    // other types are not caught and fail the test by themselves.
    QString Fails(Connection& c, const QString& sql) {
        try {
            c.ExecSQL(sql);
        } catch (const EDatabaseError& e) {
            return e.Message();
        }
        return QStringLiteral("(sin error)");
    }

    QTemporaryDir dir;
    QString file;
    Connection connection;
    QString before;
};

TEST_F(SqlGuardTest, TheReaderRefusesEverythingButReading) {
    struct Case {
        QString sql;
        const char* says;
    };
    // The expected name is that of the refused action, not always the first words typed: BEGIN
    // IMMEDIATE is reported as BEGIN, and VACUUM INTO as ATTACH while a plain VACUUM keeps its
    // name. Changes to rows name the table; the four schema changes share one wording without it.
    const Case cases[] = {
        {QStringLiteral("DELETE FROM CLIENTES"), "borrar filas de la tabla «CLIENTES»"},
        {QStringLiteral("INSERT INTO CLIENTES (Nombre) VALUES ('x')"), "añadir filas a la tabla «CLIENTES»"},
        {QStringLiteral("UPDATE CLIENTES SET Email = NULL"), "modificar la tabla «CLIENTES»"},
        {QStringLiteral("BEGIN"), "«BEGIN»"},
        {QStringLiteral("BEGIN IMMEDIATE"), "«BEGIN»"},
        {QStringLiteral("SAVEPOINT s1"), "«SAVEPOINT»"},
        {QStringLiteral("ATTACH '%1' AS o").arg(Path("other.db")), "«ATTACH»"},
        {QStringLiteral("DETACH main"), "«DETACH»"},
        {QStringLiteral("PRAGMA query_only = 1"), "«PRAGMA query_only»"},
        {QStringLiteral("PRAGMA writable_schema = 1"), "«PRAGMA writable_schema»"},
        {QStringLiteral("PRAGMA journal_mode = OFF"), "«PRAGMA journal_mode»"},
        {QStringLiteral("PRAGMA user_version = 7"), "«PRAGMA user_version»"},
        {QStringLiteral("VACUUM"), "«VACUUM»"},
        {QStringLiteral("VACUUM INTO '%1'").arg(Path("copy.db")), "«ATTACH»"},
        {QStringLiteral("SELECT load_extension('libc.so.6')"), "«load_extension»"},
        {QStringLiteral("CREATE TABLE X (a)"), "cambiar la estructura"},
        {QStringLiteral("CREATE TEMP TABLE X (a)"), "cambiar la estructura"},
        {QStringLiteral("DROP TABLE CLIENTES"), "cambiar la estructura"},
        {QStringLiteral("ALTER TABLE CLIENTES DROP COLUMN Email"), "cambiar la estructura"},
        {QStringLiteral("ANALYZE"), "«ANALYZE»"},
    };
    // One reader serves the whole loop, so a statement that got through could also disturb the
    // cases after it.
    Connection& reader = connection.Reader();
    for (const Case& c : cases) {
        const QString message = Fails(reader, c.sql);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Solo se admiten consultas de lectura")))
            << c.sql << ": " << message;
        // The expected part holds UTF-8 bytes such as « and ñ, so it is decoded as UTF-8 before
        // the comparison.
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << c.sql << ": " << message;
        // Nothing checked or compiled on the program's connection: it has no transaction left open.
        EXPECT_FALSE(connection.InTransaction()) << c.sql;
        EXPECT_FALSE(reader.InTransaction()) << c.sql;
    }
    EXPECT_FALSE(QFileInfo::exists(Path("copy.db")));
    EXPECT_EQ(Snapshot(), before);
    // The program still writes afterwards, and the reader sees what it wrote.
    connection.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS VALUES ('B', 'Bebidas')"));
    // One family from SetUp plus the new one makes 2. The reader was opened before that insert, so
    // it must not hold on to an older view of the file.
    EXPECT_EQ(reader.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM FAMILIAS")).toInt(), 2);
}

TEST_F(SqlGuardTest, TheReaderStillReadsWhatAQueryMayRead) {
    Connection& reader = connection.Reader();
    EXPECT_EQ(reader.Role(), ConnectionRole::Reader);
    // A reader is its own reader, so code that was handed either kind of connection can ask for
    // one without checking the role.
    EXPECT_EQ(&reader.Reader(), &reader);
    Query q(&reader);
    // The recursion yields x = 1, 2, 3 and stops because 3 < 3 is false. Only 'Ana' matches A%, so
    // the join gives 1 × 3 = 3 rows.
    q.SetSQL(
        QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3) "
                       "SELECT c.Nombre, n.x FROM CLIENTES c, n WHERE c.Nombre LIKE :N ORDER BY n.x"));
    q.ParamByName(QStringLiteral("N")).SetValue(QStringLiteral("A%"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(reader.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM pragma_table_info('CLIENTES')")).toInt(), 3);
    EXPECT_EQ(reader.ExecSQLScalar(QStringLiteral("PRAGMA user_version")).toInt(), 0);
    EXPECT_EQ(reader.ExecSQLScalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    const StatementShape shape = reader.DescribeStatement(QStringLiteral("SELECT * FROM CLIENTES"));
    EXPECT_TRUE(shape.IsSingleSelect());
    // Describing a refused statement does not throw: the refusal comes back in the shape, as valid
    // = false with the message in error.
    const StatementShape refused = reader.DescribeStatement(QStringLiteral("SAVEPOINT s"));
    EXPECT_FALSE(refused.valid);
    EXPECT_TRUE(refused.error.contains(QStringLiteral("«SAVEPOINT»"))) << refused.error;
}

TEST_F(SqlGuardTest, ATextWithANulByteEndsThere) {
    // Found by the fuzzer: a NUL ahead of a statement made the statement loop spin for ever.
    const QString text = QString(3, QChar(0)) + QStringLiteral("UPDATE CLIENTES SET Email = NULL");
    connection.ExecSQL(text);
    connection.Reader().ExecSQL(text);
    Query q(&connection);
    q.SetSQL(text);
    // The UPDATE has no WHERE and would touch both clients if anything after the NUL bytes ran.
    EXPECT_EQ(q.ExecSQL(), 0);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SqlGuardTest, AStatementStopsAtItsTimeLimitOrWhenCancelled) {
    // The recursion has no end condition and count(*) gives no row before its input is exhausted,
    // so the statement can only be ended from outside.
    const QString endless = QStringLiteral(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
        "SELECT count(*) FROM n");
    Connection& reader = connection.Reader();
    {
        // The limit holds for the life of this object, hence the block around it.
        Connection::Limit limit(reader, 20);
        EXPECT_TRUE(Fails(reader, endless).contains(QStringLiteral("se ha detenido")));
    }
    {
        int asked = 0;
        // With 0 as the limit it is the callback that ends the statement. It answers false the
        // first time and true the second, and the count of 2 below shows that it is not asked
        // again after that. The counter is captured by reference, so it has to be declared ahead
        // of the limit.
        Connection::Limit limit(reader, 0, [&] { return ++asked >= 2; });
        EXPECT_EQ(Fails(reader, endless), QStringLiteral("La consulta se ha cancelado."));
        EXPECT_EQ(asked, 2);
    }
    // Outside a limit the reader's own default applies.
    reader.SetDefaultTimeLimit(20);
    EXPECT_TRUE(Fails(reader, endless).contains(QStringLiteral("se ha detenido")));
    // A statement that was cut short leaves the reader usable, and a quick query finishes within
    // the same default limit.
    EXPECT_EQ(reader.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM CLIENTES")).toInt(), 2);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SqlGuardTest, TheProgramConnectionRefusesOtherFilesExtensionsAndSettings) {
    const QString cases[] = {
        QStringLiteral("ATTACH '%1' AS o").arg(Path("other.db")),
        QStringLiteral("VACUUM INTO '%1'").arg(Path("copy.db")),
        QStringLiteral("DETACH o"),
        QStringLiteral("SELECT load_extension('libc.so.6')"),
        QStringLiteral("PRAGMA query_only = 1"),
        QStringLiteral("PRAGMA writable_schema = ON"),
        QStringLiteral("PRAGMA journal_mode = OFF"),
        QStringLiteral("PRAGMA synchronous = OFF"),
        QStringLiteral("PRAGMA user_version = 99"),
        QStringLiteral("PRAGMA foreign_keys = OFF"),
        QStringLiteral("PRAGMA temp_store_directory = '/tmp'"),
    };
    // The program's connection words its refusals differently from the reader: it names the action
    // and says that only the program itself may do it.
    for (const QString& sql : cases) {
        const QString message = Fails(connection, sql);
        EXPECT_TRUE(message.startsWith(QStringLiteral("No se permite «"))) << sql << ": " << message;
        EXPECT_TRUE(message.contains(QStringLiteral("solo el propio programa"))) << sql << ": " << message;
    }
    EXPECT_FALSE(QFileInfo::exists(Path("copy.db")));
    // The setting belongs to the connection and would not show in the file's snapshot, so it is
    // read back. In SQLite 2 is FULL; an accepted OFF would read 0.
    EXPECT_EQ(connection.ExecSQLScalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    // Compared ahead of the permitted writes below, which do change the file.
    EXPECT_EQ(Snapshot(), before);
    // What the program does itself stays as it was: reading pragmas, writes, transactions, VACUUM.
    EXPECT_TRUE(connection.ColumnExists(QStringLiteral("CLIENTES"), QStringLiteral("Email")));
    EXPECT_EQ(connection.IntegrityCheck(), QStringLiteral("ok"));
    {
        Transaction t(connection);
        connection.ExecSQL(QStringLiteral("DELETE FROM CLIENTES WHERE ID_CLIENTES = 2"));
        t.Commit();
    }
    // Runs after the commit and outside the transaction's block, because SQLite cannot VACUUM
    // while a transaction is open.
    connection.Sweep();
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("1"));
}

TEST_F(SqlGuardTest, ASecondProgramOnTheFileWaitsForTheWriteLockAndSaysTheDatabaseIsInUse) {
    Connection second;
    second.SetDatabase(file);
    // A short wait keeps the expected failure quick, since the first connection does not let go of
    // the lock meanwhile.
    second.SetBusyTimeout(50);
    second.Open();
    Transaction first(connection);
    connection.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS VALUES ('B', 'Bebidas')"));
    // The lock is asked for when the transaction starts, not halfway through it.
    try {
        Transaction t(second);
        // Reached only if the constructor did not throw. FAIL returns from the test and is not an
        // exception, so the handler below cannot swallow it.
        FAIL() << "the second connection started a write transaction";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Fault(), DatabaseFault::Busy);
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("La base de datos está en uso por otro programa")))
            << e.Message();
    }
    // The failed start must leave nothing half open, or the second attempt below could not begin a
    // transaction.
    EXPECT_FALSE(second.InTransaction());
    first.Commit();
    Transaction t(second);
    second.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS VALUES ('C', 'Café')"));
    t.Commit();
    // One family from SetUp and one from each connection, counted by a separate process, which
    // sees only what was committed.
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM FAMILIAS")), QStringLiteral("3"));
}

}  // namespace
}  // namespace vx
