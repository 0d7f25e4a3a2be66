/*
 * Runs scripts against a real SQLite file to check how datasets, fields, parameters and database
 * errors behave inside the interpreter. The fixture builds a small product table, opens a
 * connection on it and makes one query, which a script sees as a named object or bypasses by
 * creating its own query through the registered connection getter. Results come back as the text
 * the script writes to the host, as return values, or as a separate SQL read after an edit. The
 * fixture publishes its connection in g_connection before the test body runs and withdraws it
 * afterwards, because the class registration is shared by all the tests.
 */
#include "platform/script/script_test_host.h"

#include "platform/data/connection.h"
#include "platform/data/query.h"
#include "platform/script/data/data_bindings.h"

#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

using namespace vx::script;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

// The registered getter reads this pointer at the moment it is called, so a single registration
// serves the connection of whichever test is running. It is null outside a test.
vx::Connection* g_connection = nullptr;

class scriptData : public ::testing::Test {
protected:
    // Runs once for the suite, before a fixture and its connection exist. That is why a getter is
    // registered and not a connection: a pointer copied here would still be null when a script
    // creates a query.
    static void SetUpTestSuite() {
        // The data classes live in the process-wide unit, as the program registers them.
        RegisterDataClasses(GlobalUnit(), [] { return g_connection; });
    }

    // The three rows cover the cases the tests depend on: P2 has a NULL stock, P1 is the row with
    // a date, and the stocks 3, NULL and 10 add up to 13.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The database is made with SQLite itself, not through the layer under test.
        QString file = dir.filePath(QStringLiteral("DB.db"));
        sqlite3* db = nullptr;
        ASSERT_EQ(::sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
        // The result code is kept and checked after the close, because ASSERT_EQ returns from
        // SetUp at once and would otherwise leave the SQLite handle open.
        int rc = ::sqlite3_exec(
            db,
            "CREATE TABLE PRODUCTOS (ID_PRODUCTOS VARCHAR(10) PRIMARY KEY, Nombre VARCHAR(50), Precio1 REAL,"
            " IVA REAL, Stock REAL, SinStock BIT, Alta DATE);"
            "INSERT INTO PRODUCTOS VALUES ('P1', 'Tornillo', 0.25, 21, 3, 0, '2024-01-31');"
            "INSERT INTO PRODUCTOS VALUES ('P2', 'Tuerca', 0.10, 21, NULL, 0, NULL);"
            "INSERT INTO PRODUCTOS VALUES ('P3', 'Libro', 12.5, 4, 10, 1, NULL);",
            nullptr, nullptr, nullptr);
        ::sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK);
        connection.SetDatabase(file);
        connection.Open();
        g_connection = &connection;
        query = std::make_unique<vx::Query>(&connection);
        query->SetName(QStringLiteral("Query"));
    }
    // Runs before the fixture's members are destroyed, so the getter never hands out a connection
    // that is already gone.
    void TearDown() override { g_connection = nullptr; }

    // Asks the connection directly and not the query, so it shows what is stored in the table and
    // not what the open dataset holds in memory.
    QString Scalar(const QString& sql) { return connection.ExecSQLScalar(sql).toString(); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // query goes before the connection it points to, and the connection before the directory that
    // holds its database file.
    QTemporaryDir dir;
    vx::Connection connection;
    std::unique_ptr<vx::Query> query;
};

TEST_F(scriptData, QueriesFieldsLocateAndEditing) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    // The object wraps the fixture's own query without copying it, which is how the Tag set by the
    // script can be read from C++ at the end. It is added before Compile, since an unknown name is
    // a compile error.
    script.AddObject(QStringLiteral("Query"), DataSetValue(query.get()));
    script.Compile(QStringLiteral(R"(
function FindField(ds: TDataSet; const name: string): Boolean;
var i: Integer;
begin
  Result := False;
  for i := 0 to ds.FieldCount - 1 do
    if ds.Fields[i].FieldName = name then Result := True;
end;

procedure Run;
var total: Double; names: string;
begin
  Query.SQL.Text := 'SELECT * FROM PRODUCTOS ORDER BY ID_PRODUCTOS';
  Query.Open;
  WriteLn(IntToStr(Query.RecordCount) + ' ' + BoolToStr(Query.IsEmpty, True));
  total := 0;
  names := '';
  Query.First;
  while not Query.Eof do
  begin
    total := total + Query.FieldByName('Stock').AsFloat;
    names := names + Query.FieldByName('nombre').AsString + ',';
    Query.Next;
  end;
  WriteLn(FloatToStr(total) + ' ' + names);
  if Query.Locate('Nombre', 'TUERCA', [loCaseInsensitive]) then
  begin
    WriteLn(Query.FieldByName('ID_PRODUCTOS').AsString + ' ' + BoolToStr(Query.FieldByName('Stock').IsNull, True) +
      ' ' + BoolToStr(VarIsNull(Query.FieldByName('Stock').Value), True));
    Query.Edit;
    WriteLn(IntToStr(Query.State));
    Query.FieldByName('Stock').AsFloat := 7;
    Query.Post;
  end;
  if not Query.Locate('Nombre', 'TUERCA', []) then WriteLn('case matters');
  if Query.FindField('Nada') = nil then WriteLn('no field');
  if FindField(Query, 'IVA') and not FindField(Query, 'iva') then WriteLn('exact names');
  Query.Tag := 3;
  Query.Locate('ID_PRODUCTOS', 'P1', []);
  WriteLn(IntToStr(Query.Tag) + ' ' + FormatDateTime('dd/mm/yyyy', Query.FieldByName('Alta').AsDateTime));
  Query.Close;
end;
)"));
    script.Call(QStringLiteral("Run"));
    // The NULL stock counts as 0 in AsFloat, giving 3 + 0 + 10 = 13, yet IsNull and VarIsNull
    // still report it. FieldByName('nombre') finds the field in another case, while the script's
    // own FindField compares FieldName with '=' and so tells 'IVA' from 'iva'. The 2 is the
    // dataset state after Edit.
    EXPECT_EQ(
        Str(host.Output),
        "3 False\n13 Tornillo,Tuerca,Libro,\nP2 True True\n2\ncase matters\nno field\nexact names\n3 31/01/2024\n");
    // A second route to the data: the 7 is found by SQL, so Post wrote the edit to the table.
    EXPECT_EQ(Str(Scalar(QStringLiteral("SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = 'P2'"))), "7");
    EXPECT_EQ(query->Tag, 3);
}

// The scripts here create queries with a nil owner and free them themselves. StockOf returns -1
// for an empty result, which lets the test tell "no such row" from a stock of 0. Move builds its
// SQL from two added lines and fills :ID through the name 'id', so parameters are found in the
// whole text and regardless of case.
TEST_F(scriptData, OwnQueryWithParametersOnTheProgramConnection) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.Compile(QStringLiteral(R"(
function StockOf(const id: string): Double;
var q: TFDQuery;
begin
  q := TFDQuery.Create(nil);
  try
    q.SQL.Text := 'SELECT Stock FROM PRODUCTOS WHERE ID_PRODUCTOS = :ID';
    q.ParamByName('ID').AsString := id;
    q.Open;
    if q.IsEmpty then Result := -1 else Result := q.FieldByName('Stock').AsFloat;
  finally
    q.Free;
  end;
end;

procedure Move(const id: string; n: Double);
var q: TFDQuery;
begin
  q := TFDQuery.Create(nil);
  q.SQL.Clear;
  q.SQL.Add('UPDATE PRODUCTOS SET Stock = Stock + :N');
  q.SQL.Add('WHERE ID_PRODUCTOS = :ID');
  q.ParamByName('N').AsFloat := n;
  q.ParamByName('id').Value := id;
  q.ExecSQL;
  WriteLn(IntToStr(q.RowsAffected));
  q.Free;
end;
)"));
    Value p1[] = {Value(QStringLiteral("P1"))};
    EXPECT_DOUBLE_EQ(script.Call(QStringLiteral("StockOf"), p1)->ToFloat(), 3);
    // A quote in the value stays a value: it is bound, never spliced into the text.
    Value evil[] = {Value(QStringLiteral("P1' OR '1'='1"))};
    EXPECT_DOUBLE_EQ(script.Call(QStringLiteral("StockOf"), evil)->ToFloat(), -1);
    // P1 starts with 3, so moving -5 updates one row and leaves -2. The second StockOf call reads
    // that through a new query.
    Value move[] = {Value(QStringLiteral("P1")), Value(-5.0)};
    script.Call(QStringLiteral("Move"), move);
    EXPECT_EQ(Str(host.Output), "1\n");
    EXPECT_DOUBLE_EQ(script.Call(QStringLiteral("StockOf"), p1)->ToFloat(), -2);
}

TEST_F(scriptData, DatabaseErrorsAndDestroyedDatasetsAreRuntimeErrors) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    // This query is separate from the fixture's so that the test can destroy it while the script
    // still has an object for it.
    auto owned = std::make_unique<vx::Query>(&connection);
    script.AddObject(QStringLiteral("Gone"), DataSetValue(owned.get()));
    script.AddObject(QStringLiteral("Query"), DataSetValue(query.get()));
    script.Compile(
        QStringLiteral("procedure Bad;\nbegin\n  Query.SQL.Text := 'SELECT * FROM NOPE';\n  Query.Open;\nend;\n"
                       "procedure Missing;\nbegin\n  Query.SQL.Text := 'SELECT * FROM PRODUCTOS';\n  Query.Open;\n"
                       "  WriteLn(Query.FieldByName('Nada').AsString);\nend;\n"
                       "function Caught: string;\nbegin\n  try\n    Bad;\n  except\n    on E: EDatabaseError do Result "
                       ":= 'db';\n  end;\nend;\n"
                       "procedure UseGone;\nbegin\n  Gone.Open;\nend;\n"
                       "procedure NoField;\nbegin\n  WriteLn(Query.FindField('Nada').AsString);\nend;\n"));
    try {
        script.Call(QStringLiteral("Bad"));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(Str(e.ClassName()), "EDatabaseError");
        EXPECT_EQ(e.Pos().line, 4);
    }
    EXPECT_EQ(Str(script.Call(QStringLiteral("Caught"))->ToString()), "db");
    try {
        script.Call(QStringLiteral("Missing"));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(e.Pos().line, 10);
        EXPECT_NE(e.Message().indexOf(QStringLiteral("Nada")), -1) << Str(e.FullText());
    }
    // FindField answers nil for a name that is absent, so the failure comes one step later, when
    // AsString is read from nil, and the message names that member. FieldByName, used in Missing,
    // raises the error itself.
    try {
        script.Call(QStringLiteral("NoField"));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_EQ(Str(e.ClassName()), "EAccessViolation") << Str(e.FullText());
        EXPECT_NE(e.Message().indexOf(QStringLiteral("AsString")), -1) << Str(e.FullText());
    }
    owned.reset();  // the host destroys a dataset the script still names
    try {
        script.Call(QStringLiteral("UseGone"));
        FAIL();
    } catch (const ERuntimeError& e) {
        EXPECT_NE(e.Message().indexOf(QStringLiteral("no longer exists")), -1) << Str(e.FullText());
    }
}

// Every FieldByName, FindField and Fields[i] answer is a field object of its own while the script
// holds it; an answer nobody holds any more may be handed out again, but never one the script freed
// and never with the name it had before the dataset was opened on other columns.
TEST_F(scriptData, FieldObjectsStayDistinctAndFollowTheirFields) {
    test::TestHost host;
    Interpreter script(&host.HostUnit());
    script.AddObject(QStringLiteral("Query"), DataSetValue(query.get()));
    script.Compile(QStringLiteral(R"(
procedure Run;
var a, b: TField; names: string;
begin
  Query.SQL.Text := 'SELECT ID_PRODUCTOS, Nombre, Stock FROM PRODUCTOS ORDER BY ID_PRODUCTOS';
  Query.Open;
  a := Query.FieldByName('Nombre');
  b := Query.FieldByName('nombre');
  WriteLn(BoolToStr(a = b, True) + ' ' + BoolToStr(a = Query.Fields[1], True) + ' ' +
    BoolToStr(Query.FieldByName('Stock') = Query.FieldByName('Stock'), True) + ' ' +
    BoolToStr(Query.FindField('Stock') <> Query.Fields[2], True));
  names := '';
  while not Query.Eof do
  begin
    names := names + Query.FieldByName('ID_PRODUCTOS').AsString + '=' + Query.FieldByName('Nombre').AsString + ',';
    Query.Next;
  end;
  WriteLn(names + ' ' + b.AsString);
  Query.FieldByName('Stock').Free;
  WriteLn(FloatToStr(Query.FieldByName('Stock').AsFloat) + ' ' + Query.Fields[2].FieldName);
  Query.Close;
  Query.SQL.Text := 'SELECT Nombre, ID_PRODUCTOS, Precio1 FROM PRODUCTOS ORDER BY ID_PRODUCTOS';
  Query.Open;
  WriteLn(Query.Fields[2].FieldName + ' ' + FloatToStr(Query.Fields[2].AsFloat) + ' ' + a.AsString + ' ' +
    IntToStr(a.Index) + ' ' + BoolToStr(Query.FindField('Stock') = nil, True));
end;
)"));
    script.Call(QStringLiteral("Run"));
    // At Eof the last row is still current, so b reads Libro and Stock reads 10, even after
    // another Stock field object was freed. After the reopen the current row is P1 again. The
    // variable a was taken when Nombre was column 1 and now reports index 0, so it follows the
    // field by name and not by position.
    EXPECT_EQ(
        Str(host.Output),
        "False False False True\nP1=Tornillo,P2=Tuerca,P3=Libro, Libro\n10 Stock\nPrecio1 0,25 Tornillo 0 True\n");
}

TEST_F(scriptData, OneScriptObjectPerDataset) {
    Value a = DataSetValue(query.get());
    Value b = DataSetValue(query.get());
    // Script variables compare objects by identity, so wrapping the same dataset twice has to give
    // the same object and not two equal ones.
    EXPECT_EQ(a.ToObject(), b.ToObject());
    EXPECT_EQ(Str(a.ToObject()->Class()->Name()), "TFDQuery");
    vx::Query other(&connection);
    EXPECT_EQ(Str(DataSetValue(&other, QStringLiteral("TClientDataSet")).ToObject()->Class()->Name()),
              "TClientDataSet");
    // TStringList is a class scripts know, but not one for datasets, so the request is refused
    // with a host error instead of producing a wrapper of an unsuitable class.
    EXPECT_THROW(DataSetValue(&other, QStringLiteral("TStringList")), EHostError);
}

}  // namespace
