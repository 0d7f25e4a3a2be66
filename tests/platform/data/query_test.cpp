/*
 * Runs queries against a small SQLite database that is built afresh for each fixture test,
 * covering parameters, field kinds, navigation, editing, master-detail links, events and errors.
 * Tests that write check the result with the sqlite3 tool, so what reached the file is judged
 * apart from what the query holds in memory. Fields exist only while a query is open, and writing
 * to them needs Edit, Append or Insert first and Post to save the row or Cancel to drop it.
 */
#include "peer.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"

#include <QTemporaryDir>

namespace vx {
namespace {

// The three tables differ in their keys, so the writing tests meet each case: CLIENTES has a text
// key, LINEAS an autoincrement key and CONF none. Members are destroyed in reverse order, so the
// connection goes before the temporary directory that holds its file.
class QueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        // A fatal failure inside MakeDatabase returns only from that helper, so the lines below
        // still run, but GoogleTest then skips the test body.
        test::MakeDatabase(
            file, QStringLiteral(
                      "CREATE TABLE CLIENTES (ID_CLIENTES VARCHAR(6), Nombre VARCHAR(50), Descuento REAL, ConRE BIT,"
                      "  Alta DATE, Notas MEMO, Foto BLOB, PRIMARY KEY (ID_CLIENTES));"
                      "INSERT INTO CLIENTES VALUES ('000001', 'Ana', 5.5, 1, '2024-03-01', 'nota', NULL);"
                      "INSERT INTO CLIENTES VALUES ('000002', 'Luis', 0, 0, NULL, NULL, NULL);"
                      "CREATE TABLE LINEAS (ID_LINEAS INTEGER PRIMARY KEY AUTOINCREMENT, ID_CLIENTES VARCHAR(6), "
                      "Importe REAL);"
                      "INSERT INTO LINEAS (ID_CLIENTES, Importe) VALUES ('000001', 10), ('000001', 20), ('000002', 7);"
                      "CREATE TABLE CONF (Nombre VARCHAR(50), Decimales INTEGER, Activo BIT);"
                      "INSERT INTO CONF VALUES ('Empresa', 2, 0);"));
        connection.SetDatabase(file);
        connection.Open();
    }
    // The tool is a separate process, so it sees only what has been committed to the file, not
    // rows the query merely holds in memory.
    QString Peer(const QString& sql) { return test::Sqlite3(file, sql); }

    QTemporaryDir dir;
    QString file;
    Connection connection;
};

// A repeated name counts once whatever its case, and the first spelling is kept: :uno adds nothing
// after :Uno. The doubled quote in 'it''s :x' doesn't end the literal, and the double colon of
// E::int doesn't start a parameter.
TEST(ParamNamesTest, OutsideQuotesAndComments) {
    EXPECT_EQ(ParseParamNames(QStringLiteral(
                  "SELECT ':no', \":nor\", [:ni] FROM T -- :comentario\n"
                  "WHERE A = :Uno AND B = :dos /* :tampoco */ AND C = :uno AND D = 'it''s :x' AND E::int = :Tres_3")),
              (QStringList{QStringLiteral("Uno"), QStringLiteral("dos"), QStringLiteral("Tres_3")}));
}

TEST_F(QueryTest, NamedParametersAreBoundNotSpliced) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("INSERT INTO CLIENTES (ID_CLIENTES, Nombre) VALUES (:ID, :Nombre)"));
    q.ParamByName(QStringLiteral("ID")).SetAsString(QStringLiteral("000003"));
    // Parameters are found without regard to case, so "nombre" fills :Nombre. The apostrophe would
    // end a literal if the value were pasted into the SQL.
    q.ParamByName(QStringLiteral("nombre")).SetAsString(QStringLiteral("O'Brien"));
    EXPECT_EQ(q.ExecSQL(), 1);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM CLIENTES WHERE ID_CLIENTES = '000003'")),
              QStringLiteral("O'Brien"));

    // A value that would break out of a spliced literal finds nothing and changes nothing.
    Query s(&connection);
    s.SetSQL(QStringLiteral("SELECT * FROM CLIENTES WHERE Nombre = :Nombre"));
    s.ParamByName(QStringLiteral("Nombre")).SetAsString(QStringLiteral("x' OR '1'='1"));
    s.Open();
    EXPECT_TRUE(s.IsEmpty());
    // The SQL stays set across Close, so only the parameter needs a new value before the query is
    // opened again.
    s.Close();
    s.ParamByName(QStringLiteral("Nombre")).SetAsString(QStringLiteral("O'Brien"));
    s.Open();
    ASSERT_EQ(s.RecordCount(), 1);
    EXPECT_EQ(s.FieldByName(QStringLiteral("ID_CLIENTES"))->AsString(), QStringLiteral("000003"));
}

TEST_F(QueryTest, FieldsHaveTheKindsOfTheirColumns) {
    Query q(&connection);
    // N and X have no declared type, so their kinds come from the values: LargeInt for the count,
    // Float for 1.5. The columns of c.* take kind and size from CREATE TABLE.
    q.SetSQL(QStringLiteral("SELECT c.*, count(*) AS N, 1.5 AS X FROM CLIENTES c WHERE ID_CLIENTES = '000001'"));
    q.Open();
    struct Expect {
        const char* name;
        FieldType type;
        int size;
    };
    for (const Expect& e :
         {Expect{"ID_CLIENTES", FieldType::String, 6}, Expect{"Nombre", FieldType::String, 50},
          Expect{"Descuento", FieldType::Float, 0}, Expect{"ConRE", FieldType::Boolean, 0},
          Expect{"Alta", FieldType::Date, 0}, Expect{"Notas", FieldType::Memo, 0}, Expect{"Foto", FieldType::Blob, 0},
          Expect{"N", FieldType::LargeInt, 0}, Expect{"X", FieldType::Float, 0}}) {
        const Field* f = q.FieldByName(QString::fromUtf8(e.name));
        EXPECT_EQ(f->DataType(), e.type) << e.name;
        EXPECT_EQ(f->Size(), e.size) << e.name;
    }
    EXPECT_TRUE(q.FieldByName(QStringLiteral("ID_CLIENTES"))->IsPrimaryKey);
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID_CLIENTES"))->OriginTable, QStringLiteral("CLIENTES"));
    EXPECT_DOUBLE_EQ(q.FieldByName(QStringLiteral("Descuento"))->AsFloat(), 5.5);
    EXPECT_TRUE(q.FieldByName(QStringLiteral("ConRE"))->AsBoolean());
    EXPECT_EQ(q.FieldByName(QStringLiteral("Alta"))->AsDateTime().date(), QDate(2024, 3, 1));
    EXPECT_EQ(q.FieldByName(QStringLiteral("Alta"))->AsString(), QStringLiteral("01/03/2024"));
    EXPECT_TRUE(q.FieldByName(QStringLiteral("Foto"))->IsNull());
    EXPECT_EQ(q.FieldByName(QStringLiteral("N"))->AsInteger(), 1);
    // FindField answers null for an unknown name where FieldByName throws, so code that can do
    // without a column should ask with FindField.
    EXPECT_EQ(q.FindField(QStringLiteral("nada")), nullptr);
    EXPECT_THROW(q.FieldByName(QStringLiteral("nada")), EDatabaseError);
    EXPECT_EQ(q.Fields(1)->FieldName(), QStringLiteral("Nombre"));
}

// A column without a declared kind (an expression, a UNION of literals) holds every value it reads:
// a whole number in its first row widens to a decimal when a later row has a fraction, and the
// figures are those the sqlite3 tool prints for the same query.
TEST_F(QueryTest, ExpressionColumnsKeepTheFractionsOfRowsAfterAWholeFirstValue) {
    struct Case {
        const char* sql;
        FieldType type;
    };
    const Case cases[] = {
        {"SELECT 53 AS V UNION ALL SELECT 53.65 UNION ALL SELECT 7 UNION ALL SELECT -0.35", FieldType::Float},
        {"SELECT COALESCE(l.Importe * 1.0, 0) + CASE WHEN l.ID_LINEAS = 2 THEN 0.65 ELSE 0 END AS V FROM CLIENTES c "
         "LEFT JOIN LINEAS l ON l.ID_CLIENTES = c.ID_CLIENTES AND l.ID_LINEAS = 2 ORDER BY c.ID_CLIENTES DESC",
         FieldType::Float},
        {"SELECT NULL AS V UNION ALL SELECT 12 UNION ALL SELECT 0.5", FieldType::Float},
        {"SELECT 3 AS V UNION ALL SELECT 4", FieldType::LargeInt},
        {"SELECT 1.5 AS V UNION ALL SELECT 2", FieldType::Float},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        Query q(&connection);
        q.SetSQL(sql);
        q.Open();
        const Field* f = q.FieldByName(QStringLiteral("V"));
        EXPECT_EQ(f->DataType(), c.type) << c.sql;
        // The tool's printf writes a null as 0.00.
        QStringList read;
        for (q.First(); !q.Eof(); q.Next()) {
            read << QString::number(f->AsFloat(), 'f', 2);
            if (!f->IsNull()) {
                // Widening also covers rows before the fraction: in the first case 53 must read as
                // a double because 53.65 follows it.
                EXPECT_EQ(f->Value().typeId(), c.type == FieldType::Float ? QMetaType::Double : QMetaType::LongLong)
                    << c.sql;
            }
        }
        // Both sides write two decimals, so a whole 53 compares as 53.00 whichever type carries
        // it.
        EXPECT_EQ(read, Peer(QStringLiteral("SELECT printf('%.2f', V) FROM (%1)").arg(sql)).split(QLatin1Char('\n')))
            << c.sql;
    }
}

// Each column needs a name of its own to be reachable by name. The first keeps the plain one, and
// the repeats get _1 and _2 in column order.
TEST_F(QueryTest, JoinsSuffixRepeatedNames) {
    Query q(&connection);
    q.SetSQL(
        QStringLiteral("SELECT c.ID_CLIENTES, l.ID_CLIENTES, l.ID_CLIENTES FROM CLIENTES c "
                       "JOIN LINEAS l ON l.ID_CLIENTES = c.ID_CLIENTES"));
    q.Open();
    EXPECT_EQ(q.FieldNames(), (QStringList{QStringLiteral("ID_CLIENTES"), QStringLiteral("ID_CLIENTES_1"),
                                           QStringLiteral("ID_CLIENTES_2")}));
}

TEST_F(QueryTest, NavigationAndLocate) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"));
    q.Open();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_FALSE(q.IsEmpty());
    QStringList names;
    for (q.First(); !q.Eof(); q.Next()) {
        names << q.FieldByName(QStringLiteral("Nombre"))->AsString();
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Ana"), QStringLiteral("Luis")}));
    EXPECT_TRUE(q.Locate(QStringLiteral("Nombre"), QStringLiteral("Luis")));
    EXPECT_EQ(q.RecNo(), 2);
    EXPECT_FALSE(q.Locate(QStringLiteral("Nombre"), QStringLiteral("luis")));  // exact by default
    // Both options are needed: "an" differs from "Ana" in case and is only part of it. The match
    // lies before the row found last, so a search must not be limited to the rows after that one.
    EXPECT_TRUE(q.Locate(QStringLiteral("Nombre"), QStringLiteral("an"), loCaseInsensitive | loPartialKey));
    EXPECT_EQ(q.RecNo(), 1);
    // Several fields are separated by semicolons, with their values listed in the same order. The
    // integer 0 has to match a REAL column and false a stored 0.
    EXPECT_TRUE(q.Locate(QStringLiteral("Descuento;ConRE"), {0, false}));
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID_CLIENTES"))->AsString(), QStringLiteral("000002"));
}

TEST_F(QueryTest, EditInsertDeleteWriteToTheOriginTable) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"));
    q.Open();
    // Opening leaves the cursor on the first row, so this edits client 000001.
    q.Edit();
    EXPECT_EQ(q.State(), DataSetState::Edit);
    q.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Ana María"));
    q.FieldByName(QStringLiteral("Alta"))->SetAsDate(QDate(2025, 1, 31));
    q.FieldByName(QStringLiteral("ConRE"))->SetAsBoolean(false);
    q.Post();
    EXPECT_EQ(q.State(), DataSetState::Browse);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre, Alta, ConRE FROM CLIENTES WHERE ID_CLIENTES='000001'")),
              QStringLiteral("Ana María|2025-01-31|0"));

    q.Append();
    q.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("000009"));
    q.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Nuevo"));
    // The explicit length keeps the leading zero byte. Without it the text would end there and the
    // array would be empty.
    q.FieldByName(QStringLiteral("Foto"))->SetAsBytes(QByteArray("\x00\x01\xff", 3));
    q.Post();
    EXPECT_EQ(q.RecordCount(), 3);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre, hex(Foto) FROM CLIENTES WHERE ID_CLIENTES='000009'")),
              QStringLiteral("Nuevo|0001FF"));

    // A cancelled insert never reaches the table: the count stays at the two original clients plus
    // 000009.
    q.Insert();
    q.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("000010"));
    q.Cancel();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("3"));

    // Delete removes the current row, so the test must stop here if the search fails, or it would
    // delete another client.
    ASSERT_TRUE(q.Locate(QStringLiteral("ID_CLIENTES"), QStringLiteral("000002")));
    q.Delete();
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(ID_CLIENTES) FROM CLIENTES")), QStringLiteral("000001,000009"));
}

TEST_F(QueryTest, AutoIncrementKeyIsAssignedOnInsert) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM LINEAS"));
    q.Open();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("ID_LINEAS"))->IsAutoInc);
    q.Append();
    q.FieldByName(QStringLiteral("ID_CLIENTES"))->SetAsString(QStringLiteral("000002"));
    q.FieldByName(QStringLiteral("Importe"))->SetAsFloat(3.25);
    q.Post();
    // The fixture's three lines took keys 1 to 3, so the new one is 4. The test never sets it: the
    // query has to bring the assigned key back into its own field after Post.
    EXPECT_EQ(q.FieldByName(QStringLiteral("ID_LINEAS"))->AsInteger(), 4);
    EXPECT_EQ(Peer(QStringLiteral("SELECT Importe FROM LINEAS WHERE ID_LINEAS = 4")), QStringLiteral("3.25"));
}

// With no declared key to address the row by, Post must still change the existing one. The count
// of 1 shows that no second row was added.
TEST_F(QueryTest, TableWithoutKeyIsUpdatedInPlace) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CONF"));
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("Decimales"))->SetAsInteger(3);
    q.FieldByName(QStringLiteral("Activo"))->SetAsBoolean(true);
    q.Post();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*), Nombre, Decimales, Activo FROM CONF")),
              QStringLiteral("1|Empresa|3|1"));
}

TEST_F(QueryTest, ChangedUnderneathIsReported) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES"));
    q.Open();
    // The query already holds its copy of the row, so Edit still works after the tool deletes it.
    // Only Post can notice, and it must throw instead of passing over an update that reaches no
    // row. The test relies on 000001 being the first row read.
    Peer(QStringLiteral("DELETE FROM CLIENTES WHERE ID_CLIENTES='000001'"));
    q.Edit();
    q.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("X"));
    EXPECT_THROW(q.Post(), EDatabaseError);
    // A failed Post keeps the edit open, so the typed values aren't lost and the caller can choose
    // to Cancel.
    EXPECT_EQ(q.State(), DataSetState::Edit);
    q.Cancel();
}

TEST_F(QueryTest, WritingNeedsEditState) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES"));
    EXPECT_THROW(q.FieldByName(QStringLiteral("Nombre")), EDatabaseError);  // no fields before opening
    q.Open();
    // The lookup works now that the query is open. It is the write that throws, because the state
    // is still Browse.
    EXPECT_THROW(q.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("x")), EDatabaseError);
    q.Close();
    EXPECT_THROW(q.FieldByName(QStringLiteral("Nombre"))->AsString(), EDatabaseError);
}

TEST_F(QueryTest, CachedUpdatesStayInMemory) {
    Query q(&connection);
    q.CachedUpdates = true;
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES"));
    q.Open();
    q.Edit();
    q.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Solo en memoria"));
    // With CachedUpdates on, Post changes only the row in memory: the field shows the new name
    // while the file still says Ana.
    q.Post();
    EXPECT_EQ(q.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Solo en memoria"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM CLIENTES WHERE ID_CLIENTES='000001'")), QStringLiteral("Ana"));
}

TEST_F(QueryTest, DetailFollowsItsMaster) {
    Query master(&connection);
    master.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"));
    // Destruction runs backwards: the detail goes first, then the source it refers to, then the
    // master.
    DataSource source(&master);
    Query detail(&connection);
    // The parameter bears the name of a master field, and that is how the link fills it. The test
    // never sets it by hand.
    detail.SetSQL(QStringLiteral("SELECT * FROM LINEAS WHERE ID_CLIENTES = :ID_CLIENTES ORDER BY ID_LINEAS"));
    detail.SetMasterSource(&source);
    master.Open();
    detail.Open();
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Next();
    EXPECT_EQ(detail.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(detail.FieldByName(QStringLiteral("Importe"))->AsFloat(), 7.0);
    master.First();
    EXPECT_EQ(detail.RecordCount(), 2);
    master.Close();
    EXPECT_TRUE(detail.IsEmpty());
    EXPECT_FALSE(detail.Active());
}

// Shutting down closes the connection first and the queries after it: the detail of a closing
// master must not go back to the database.
TEST_F(QueryTest, DetailClosesWithItsMasterWhenTheConnectionIsGone) {
    Query master(&connection);
    master.SetSQL(QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES"));
    DataSource source(&master);
    Query detail(&connection);
    detail.SetSQL(QStringLiteral("SELECT * FROM LINEAS WHERE ID_CLIENTES = :ID_CLIENTES"));
    detail.SetMasterSource(&source);
    master.Open();
    detail.Open();
    // Unless the detail is open and linked at this point, finding it inactive at the end would
    // prove nothing.
    ASSERT_EQ(detail.RecordCount(), 2);
    connection.Close();
    EXPECT_NO_THROW(master.Close());
    EXPECT_FALSE(detail.Active());
}

TEST_F(QueryTest, ListenersAndDisabledControls) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM CLIENTES"));
    // Declared before the source, so it outlives the listener that writes to it by reference.
    std::vector<DataEvent> events;
    DataSource ds(&q);
    ds.AddListener([&](DataEvent e, Field*) { events.push_back(e); });
    q.Open();
    EXPECT_FALSE(events.empty());
    // Drops the events of opening, so that the next check sees only those caused by moving.
    events.clear();
    q.DisableControls();
    q.Next();
    q.First();
    EXPECT_TRUE(events.empty());
    q.EnableControls();
    // Moves made while controls are disabled aren't replayed one by one. Enabling them sends a
    // single DataSetChanged, so listeners refresh once.
    EXPECT_EQ(events, std::vector<DataEvent>{DataEvent::DataSetChanged});
}

TEST_F(QueryTest, EngineErrorsCarryItsMessage) {
    Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT * FROM NO_EXISTE"));
    try {
        q.Open();
        // Reached only if Open didn't throw.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("no such table: NO_EXISTE"))) << e.Message().toStdString();
    }
    EXPECT_FALSE(q.Active());
    // A text with two statements is refused as a whole. The count of 2 shows that the DELETE
    // didn't run.
    q.SetSQL(QStringLiteral("SELECT 1; DELETE FROM CLIENTES"));
    EXPECT_THROW(q.Open(), EDatabaseError);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CLIENTES")), QStringLiteral("2"));
}

}  // namespace
}  // namespace vx
