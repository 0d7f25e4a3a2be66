/*
 * Checks how SQLScript cuts a text into statements and how it runs a list of such texts against a
 * database. The first test works on text alone. The second opens a connection on a new file,
 * validates and runs two texts, then compares the recorded errors with the rows the sqlite3 tool
 * finds, since a failing statement must not hold back the later ones.
 */
#include "peer.h"
#include "platform/data/connection.h"
#include "platform/data/sql_script.h"

#include <QTemporaryDir>

namespace vx {
namespace {

TEST(SQLScriptTest, SplitsAtSemicolonsOutsideTextAndComments) {
    const QStringList parts = SQLScript::SplitStatements(
        QStringLiteral("CREATE TABLE A (x TEXT);\n"
                       "-- a comment; with a semicolon\n"
                       "INSERT INTO A VALUES ('a;b'), (\"c;d\"), ('it''s; ok');\n"
                       "/* block; comment */ INSERT INTO A VALUES ([e;f]);\n"
                       "CREATE TRIGGER t AFTER INSERT ON A BEGIN UPDATE A SET x = x; SELECT 1; END;\n"
                       "   ;\n"
                       "SELECT 2"));
    // The five are the CREATE TABLE, two INSERTs each with its leading comment, the trigger with
    // its inner semicolons, and SELECT 2, which needs no semicolon. The lone semicolon between
    // blanks adds none.
    ASSERT_EQ(parts.size(), 5) << parts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(parts[1],
              QStringLiteral("-- a comment; with a semicolon\nINSERT INTO A VALUES ('a;b'), (\"c;d\"), ('it''s; ok')"));
    EXPECT_TRUE(parts[3].startsWith(QLatin1String("CREATE TRIGGER")));
    EXPECT_TRUE(parts[3].endsWith(QLatin1String("END")));
    EXPECT_EQ(parts[4], QStringLiteral("SELECT 2"));
}

TEST(SQLScriptTest, FailingStatementIsRecordedAndTheRunGoesOn) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("DB.db"));
    test::MakeDatabase(file, QStringLiteral("CREATE TABLE A (x TEXT);"));
    Connection c;
    c.SetDatabase(file);
    c.Open();
    SQLScript script(&c);
    std::vector<QString> seen;
    script.OnError = [&](const ScriptError& e) {
        seen.push_back(e.Message);
    };
    script.SQLScripts() << QStringLiteral("ALTER TABLE A ADD COLUMN x TEXT; INSERT INTO A VALUES ('1', NULL);")
                        << QStringLiteral("INSERT INTO NADA VALUES (1); INSERT INTO A (x) VALUES ('2')");
    // Validation passes although three of the statements fail when they are run.
    EXPECT_TRUE(script.ValidateAll());
    EXPECT_FALSE(script.ExecuteAll());
    EXPECT_EQ(script.StatementsRun(), 4);
    ASSERT_EQ(script.Errors().size(), 3u);
    EXPECT_TRUE(script.Errors()[0].Message.contains(QLatin1String("duplicate column name: x")));
    // The index counts from 0 across both texts: 0 is the ALTER, 1 the INSERT with too many
    // values, 2 the INSERT into NADA. The fourth statement succeeds, so 4 run, 3 fail and only '2'
    // is stored.
    EXPECT_EQ(script.Errors()[2].StatementIndex, 2);
    EXPECT_TRUE(script.Errors()[2].Message.contains(QLatin1String("no such table: NADA")));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT group_concat(x) FROM A")), QStringLiteral("2"));
}

}  // namespace
}  // namespace vx
