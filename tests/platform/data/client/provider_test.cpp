/*
 * Follows changes from a client dataset through the provider into an SQLite file and checks what
 * is stored there. A typical test loads a record by key, edits and posts in the client datasets,
 * calls ApplyUpdates on the master and then reads the file by its path instead of relying on the
 * dataset. Changes in nested datasets count as the master's and are applied with it. A successful
 * apply returns 0 and leaves nothing pending; a refused one returns 1, writes nothing and keeps
 * the changes. Documents with detail rows use the shared fixture, single tables the smaller one
 * defined further down.
 */
#include "document_fixture.h"

namespace vx::test {
namespace {

Field* F(DataSet& ds, const char* name) { return ds.FieldByName(QString::fromUtf8(name)); }

TEST_F(DocumentTest, LoadsTheRecordWithItsLinesAndInstalmentsNested) {
    Load(QStringLiteral("19FA00001"));
    ASSERT_EQ(ClientDataSetMaster.RecordCount(), 1);
    EXPECT_EQ(F(ClientDataSetMaster, "Cliente")->AsString(), QStringLiteral("Ana"));
    EXPECT_TRUE(F(ClientDataSetMaster, "QueryDetalles")->IsDataSetField());
    EXPECT_FALSE(F(ClientDataSetMaster, "Cliente")->IsDataSetField());
    // After the binding the field points to the fixture's own dataset, so edits made through
    // either name reach the same rows.
    EXPECT_EQ(F(ClientDataSetMaster, "QueryDetalles")->NestedDataSet, &ClientDataSetDetalles);
    ASSERT_EQ(ClientDataSetDetalles.RecordCount(), 2);
    EXPECT_EQ(F(ClientDataSetDetalles, "Descripcion")->AsString(), QStringLiteral("Tornillo"));
    // Nothing in the fixture sets this type or the key flag; they follow from the column's
    // declaration as INTEGER PRIMARY KEY AUTOINCREMENT.
    EXPECT_EQ(F(ClientDataSetDetalles, "ID_INGRESOS_DATOS")->DataType(), FieldType::AutoInc);
    EXPECT_TRUE(F(ClientDataSetDetalles, "ID_INGRESOS_DATOS")->IsPrimaryKey);
    EXPECT_EQ(ClientDataSetPlazos.RecordCount(), 2);
    EXPECT_EQ(F(ClientDataSetPlazos, "Vencimiento")->AsDate(), QDate(2019, 4, 5));

    // Another record: the nested datasets follow; a key with no record gives empty sets.
    Load(QStringLiteral("19FA00002"));
    ASSERT_EQ(ClientDataSetDetalles.RecordCount(), 1);
    EXPECT_EQ(F(ClientDataSetDetalles, "Descripcion")->AsString(), QStringLiteral("Arandela"));
    // This is the ordinary text "NULL", not a null value. No row has it as its key, so the
    // datasets open empty, which is also how the tests begin a new record.
    Load(QStringLiteral("NULL"));
    EXPECT_TRUE(ClientDataSetMaster.IsEmpty());
    EXPECT_TRUE(ClientDataSetDetalles.IsEmpty());
    EXPECT_TRUE(ClientDataSetPlazos.Active());
}

TEST_F(DocumentTest, EditInsertDeleteApplyInOneTransaction) {
    Load(QStringLiteral("19FA00001"));
    ClientDataSetMaster.Edit();
    F(ClientDataSetMaster, "TOTAL")->SetAsFloat(141);
    ClientDataSetMaster.Post();
    // Edit the second line, add one with a temporary key, delete the first instalment.
    ClientDataSetDetalles.Last();
    ClientDataSetDetalles.Edit();
    F(ClientDataSetDetalles, "Cantidad")->SetAsFloat(5);
    ClientDataSetDetalles.Post();
    ClientDataSetDetalles.Append();
    // A placeholder until the apply: the database gives the row its real key, and the dataset is
    // expected to take that over.
    F(ClientDataSetDetalles, "ID_INGRESOS_DATOS")->SetAsInteger(-1);
    F(ClientDataSetDetalles, "ID_INGRESOS")->SetAsString(QStringLiteral("19FA00001"));
    F(ClientDataSetDetalles, "Posicion")->SetAsInteger(2);
    // Both kinds of quote must arrive as data and not end a literal in the SQL.
    F(ClientDataSetDetalles, "Descripcion")->SetAsString(QStringLiteral("Llave \"inglesa\" O'Brien"));
    F(ClientDataSetDetalles, "Cantidad")->SetAsFloat(1);
    F(ClientDataSetDetalles, "Precio")->SetAsFloat(0.1);
    ClientDataSetDetalles.Post();
    ClientDataSetPlazos.First();
    ClientDataSetPlazos.Delete();
    // One change to the master, two to the lines and one to the instalments: the master's count
    // includes its nested datasets.
    EXPECT_EQ(ClientDataSetMaster.ChangeCount(), 4);
    const QString before = Dump();

    // Counting starts after the edits, so the single commit expected below covers all four
    // statements of the apply.
    int* commitCount = CountCommits();
    ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0) << ClientDataSetMaster.LastApplyError().toStdString();
    EXPECT_EQ(*commitCount, 1);
    EXPECT_EQ(ClientDataSetMaster.ChangeCount(), 0);
    EXPECT_EQ(Peer(QStringLiteral("SELECT TOTAL FROM INGRESOS WHERE ID_INGRESOS = '19FA00001'")),
              QStringLiteral("141.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_INGRESOS_DATOS, ID_INGRESOS, Posicion, Descripcion, Cantidad, Precio "
                                  "FROM INGRESOS_DATOS ORDER BY 1")),
              QStringLiteral("1|19FA00001|0|Tornillo|2.0|10.0\n"
                             "2|19FA00001|1|Tuerca|5.0|20.0\n"
                             "3|19FA00002|0|Arandela|1.0|50.0\n"
                             "4|19FA00001|2|Llave \"inglesa\" O'Brien|1.0|0.1"));
    EXPECT_EQ(Peer(QStringLiteral(
                  "SELECT ID_INGRESOS_PLAZOS, ID_INGRESOS, Vencimiento, Importe FROM INGRESOS_PLAZOS ORDER BY 1")),
              QStringLiteral("2|19FA00001|2019-05-05|60.5\n3|19FA00002|2019-04-06|50.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT * FROM INGRESOS WHERE ID_INGRESOS = '19FA00002'")),
              QStringLiteral("19FA00002|2019-03-06|Luis|50.0"));
    // Guards the comparison itself: the dumps used elsewhere to show that nothing was written must
    // differ when something was.
    EXPECT_NE(before, Dump());
    // The new line now carries the key the database gave it.
    ASSERT_TRUE(ClientDataSetDetalles.Locate(QStringLiteral("Posicion"), 2));
    EXPECT_EQ(F(ClientDataSetDetalles, "ID_INGRESOS_DATOS")->AsInteger(), 4);

    // Nothing pending: a second apply writes nothing and commits nothing.
    ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0);
    EXPECT_EQ(*commitCount, 1);
}

TEST_F(DocumentTest, DeletingTheRecordDeletesItsDetailRowsToo) {
    Load(QStringLiteral("19FA00001"));
    // Only the master row is deleted here. The tables have no foreign keys, so the removal of the
    // lines and instalments has to come from the apply.
    ClientDataSetMaster.Delete();
    ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0) << ClientDataSetMaster.LastApplyError().toStdString();
    // One line comes back per table: the first document's two lines and two instalments are gone,
    // and the second document keeps its one of each.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_INGRESOS FROM INGRESOS; SELECT ID_INGRESOS FROM INGRESOS_DATOS;"
                                  "SELECT ID_INGRESOS FROM INGRESOS_PLAZOS")),
              QStringLiteral("19FA00002\n19FA00002\n19FA00002"));
}

// A refused insert, update or delete after a change that would have worked: the whole apply is undone,
// the failure is reported in Spanish and the client dataset keeps the user's changes.
TEST_F(DocumentTest, RefusedApplyRollsEverythingBackAndKeepsTheChangeLog) {
    // A change receives the fixture and makes the edit that will be refused; the reason is the
    // fragment that the reported message must contain.
    struct Case {
        const char* name;
        std::function<void(DocumentTest&)> change;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"insert with a taken key",
         [](DocumentTest& t) {
             t.ClientDataSetPlazos.Append();
             // A real key set by hand is sent as it stands, unlike the placeholder -1, so it
             // collides with the row that has key 3.
             F(t.ClientDataSetPlazos, "ID_INGRESOS_PLAZOS")->SetAsInteger(3);  // belongs to the other document
             F(t.ClientDataSetPlazos, "Importe")->SetAsFloat(1);
             t.ClientDataSetPlazos.Post();
         },
         "ya existe un registro con la misma clave"},
        {"update against a check",
         [](DocumentTest& t) {
             // Load leaves the cursor on the first line, so no move is needed; a quantity of 0
             // breaks the table's CHECK only when it reaches the database.
             t.ClientDataSetDetalles.Edit();
             F(t.ClientDataSetDetalles, "Cantidad")->SetAsFloat(0);
             t.ClientDataSetDetalles.Post();
         },
         "un valor no cumple las condiciones de la tabla"},
        {"delete of a row removed meanwhile",
         [](DocumentTest& t) {
             // The row disappears from the file after it was loaded, so the client dataset still
             // shows it and its delete finds nothing to remove. That must count as a conflict, not
             // as a success.
             t.Peer(QStringLiteral("DELETE FROM INGRESOS_PLAZOS WHERE ID_INGRESOS_PLAZOS = 1"));
             t.ClientDataSetPlazos.First();
             t.ClientDataSetPlazos.Delete();
         },
         "otro usuario lo ha modificado o eliminado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(QStringLiteral("19FA00001"));
        // This edit is valid by itself and is pending in every case, so finding the old name in
        // the file afterwards proves that the whole apply was undone.
        ClientDataSetMaster.Edit();
        F(ClientDataSetMaster, "Cliente")->SetAsString(QStringLiteral("Ana María"));
        ClientDataSetMaster.Post();
        c.change(*this);
        // Taken after the change, because the last case alters the file itself; that part must not
        // be mistaken for something the apply wrote.
        const QString before = Dump();
        const int changes = ClientDataSetMaster.ChangeCount();
        QString reported;
        // The handler refers to this round's local text, so each round must install its own before
        // applying.
        ClientDataSetMaster.OnReconcileError = [&reported](ClientDataSet&, const QString& m) {
            reported = m;
        };

        EXPECT_EQ(ClientDataSetMaster.ApplyUpdates(0), 1);
        EXPECT_EQ(Dump(), before);
        // The transaction opened for the apply must not stay open after a failure, or the retry
        // below would run inside it.
        EXPECT_FALSE(connection.InTransaction());
        EXPECT_TRUE(
            ClientDataSetMaster.LastApplyError().startsWith(QStringLiteral("No se han podido guardar los cambios")))
            << ClientDataSetMaster.LastApplyError().toStdString();
        EXPECT_TRUE(ClientDataSetMaster.LastApplyError().contains(QString::fromUtf8(c.reason)))
            << ClientDataSetMaster.LastApplyError().toStdString();
        EXPECT_EQ(reported, ClientDataSetMaster.LastApplyError());
        EXPECT_EQ(ClientDataSetMaster.ChangeCount(), changes);
        EXPECT_EQ(F(ClientDataSetMaster, "Cliente")->AsString(), QStringLiteral("Ana María"));

        // Undoing the offending change lets the rest through.
        ClientDataSetDetalles.CancelUpdates();
        ClientDataSetPlazos.CancelUpdates();
        ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0) << ClientDataSetMaster.LastApplyError().toStdString();
        EXPECT_EQ(Peer(QStringLiteral("SELECT Cliente FROM INGRESOS WHERE ID_INGRESOS = '19FA00001'")),
                  QStringLiteral("Ana María"));
        // Restores the name so that the next round again starts with 'Ana' and its edit is a real
        // change.
        Peer(QStringLiteral("UPDATE INGRESOS SET Cliente = 'Ana' WHERE ID_INGRESOS = '19FA00001'"));
    }
}

TEST_F(DocumentTest, ApplyInsideARunningTransactionUndoesOnlyItsOwnStatements) {
    // The caller's transaction already holds an unrelated insert. A failing apply may neither
    // commit it nor roll it back.
    connection.StartTransaction();
    connection.ExecSQL(QStringLiteral("INSERT INTO FAMILIAS VALUES ('009', 'Clavos')"));
    Load(QStringLiteral("19FA00001"));
    ClientDataSetMaster.Edit();
    F(ClientDataSetMaster, "TOTAL")->SetAsFloat(1);
    ClientDataSetMaster.Post();
    ClientDataSetDetalles.Edit();
    // Breaks the CHECK on the line, so the valid change of TOTAL made just before has to be undone
    // with it.
    F(ClientDataSetDetalles, "Cantidad")->SetAsFloat(0);
    ClientDataSetDetalles.Post();
    EXPECT_EQ(ClientDataSetMaster.ApplyUpdates(0), 1);
    // The transaction still belongs to the caller. After its own commit the file has the family
    // 'Clavos', but TOTAL is still 121, not 1.
    EXPECT_TRUE(connection.InTransaction());
    connection.Commit();
    EXPECT_EQ(Peer(QStringLiteral("SELECT TOTAL FROM INGRESOS WHERE ID_INGRESOS = '19FA00001';"
                                  "SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = '009'")),
              QStringLiteral("121.0\nClavos"));
}

// The copy action: a clone of the record is copied into the dataset with a new key, lines and
// instalments with it, auto-increment keys left for the database.
void CopyDataSet(DataSet& source, DataSet& dest, const QString& keyField, const QString& keyValue) {
    // The count is taken before anything is inserted, because source and destination may share
    // their rows. A loop that ran to the end of the source would meet the copies it had just made.
    const int count = source.RecordCount();
    source.First();
    for (int n = 0; n < count; ++n) {
        dest.DisableControls();
        dest.Insert();
        for (int i = 0; i < source.FieldCount(); ++i) {
            Field* s = source.Fields(i);
            // A column the destination lacks gives null here and is skipped, except for the key
            // column, which is looked up by name and must exist.
            Field* d = dest.FindField(s->FieldName());
            // The key is tested first, so it is replaced and never copied. The detail rows have a
            // column of the same name, so the recursive call gives them the new document's key as
            // well.
            if (s->FieldName().compare(keyField, Qt::CaseInsensitive) == 0) {
                dest.FieldByName(keyField)->SetAsString(keyValue);
            } else if (d && !d->ReadOnly && !s->IsAutoInc) {
                if (s->IsDataSetField()) {
                    // The outer row is not posted yet, so the nested rows are entered into the new
                    // record and leave the original's lines alone.
                    CopyDataSet(*s->NestedDataSet, *d->NestedDataSet, keyField, keyValue);
                } else {
                    d->SetValue(s->Value());
                }
            }
        }
        dest.Post();
        dest.EnableControls();
        source.Next();
    }
}

TEST_F(DocumentTest, CopyThroughACloneWritesTheDocumentWithNewKeys) {
    Load(QStringLiteral("19FA00001"));
    ClientDataSet clone;
    // The clone shares the rows but has its own cursor, so it can stay on the original while the
    // destination inserts and moves.
    clone.CloneCursor(ClientDataSetMaster);
    ASSERT_EQ(clone.RecordCount(), 1);
    EXPECT_EQ(F(clone, "Cliente")->AsString(), QStringLiteral("Ana"));
    CopyDataSet(clone, ClientDataSetMaster, QStringLiteral("ID_INGRESOS"), QStringLiteral("19FA00003"));
    EXPECT_EQ(ClientDataSetMaster.RecordCount(), 2);
    EXPECT_EQ(clone.RecordCount(), 2);  // the clone shares the rows
    ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0) << ClientDataSetMaster.LastApplyError().toStdString();
    // Both detail tables held three rows, so the copies get keys 4 and 5 in each. The dates and
    // texts are the original's, and only the document key differs.
    EXPECT_EQ(
        Peer(QStringLiteral(
            "SELECT ID_INGRESOS, Fecha, Cliente, TOTAL FROM INGRESOS WHERE ID_INGRESOS = '19FA00003';"
            "SELECT ID_INGRESOS_DATOS, Posicion, Descripcion FROM INGRESOS_DATOS WHERE ID_INGRESOS = '19FA00003' ORDER "
            "BY 1;"
            "SELECT ID_INGRESOS_PLAZOS, Vencimiento FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '19FA00003' ORDER BY 1")),
        QStringLiteral("19FA00003|2019-03-05|Ana|121.0\n4|0|Tornillo\n5|1|Tuerca\n4|2019-04-05\n5|2019-05-05"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS = '19FA00001'")),
              QStringLiteral("2"));
}

TEST_F(DocumentTest, NewDetailRowsFollowAKeyChangedBeforeTheApply) {
    // A new document whose key another user takes meanwhile: its lines move to the new key with it.
    Load(QStringLiteral("NULL"));
    ClientDataSetMaster.Insert();
    F(ClientDataSetMaster, "ID_INGRESOS")->SetAsString(QStringLiteral("19FA00003"));
    // The line is entered while the master record is still being inserted, and it carries the
    // provisional key as its own value.
    ClientDataSetDetalles.Append();
    F(ClientDataSetDetalles, "ID_INGRESOS")->SetAsString(QStringLiteral("19FA00003"));
    F(ClientDataSetDetalles, "Cantidad")->SetAsFloat(3);
    ClientDataSetDetalles.Post();
    ClientDataSetMaster.Post();
    // A free key is left alone.
    EXPECT_FALSE(AvoidKeyViolation(ClientDataSetMaster, Provider, QStringLiteral("INGRESOS"),
                                   QStringLiteral("ID_INGRESOS"), [](const QString&) -> QString {
                                       // The callback should run only for a key that is taken;
                                       // reaching it here means that a free key was about to be
                                       // replaced.
                                       ADD_FAILURE();
                                       return {};
                                   }));
    // Takes the key behind the dataset's back, as another user would, before the document is
    // applied.
    Peer(QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS) VALUES ('19FA00003')"));

    std::vector<QString> conditions;
    // With the key taken, the callback gets a pattern for the series and returns a replacement.
    // For 19FA00003 the last non-digit is the 'A', so the pattern is "19FA%".
    ASSERT_TRUE(AvoidKeyViolation(ClientDataSetMaster, Provider, QStringLiteral("INGRESOS"),
                                  QStringLiteral("ID_INGRESOS"), [&conditions](const QString& condition) {
                                      conditions.push_back(condition);
                                      return QStringLiteral("19FA00004");
                                  }));
    EXPECT_EQ(conditions, std::vector<QString>{QStringLiteral("19FA%")});
    ASSERT_EQ(ClientDataSetMaster.ApplyUpdates(0), 0) << ClientDataSetMaster.LastApplyError().toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_INGRESOS, Cantidad FROM INGRESOS_DATOS WHERE ID_INGRESOS_DATOS = 4")),
              QStringLiteral("19FA00004|3.0"));
    // The new key must reach the rows on screen as well as the file, or later edits would refer to
    // the other user's document.
    EXPECT_EQ(F(ClientDataSetDetalles, "ID_INGRESOS")->AsString(), QStringLiteral("19FA00004"));
}

TEST(KeySeriesConditionTest, PrefixUpToTheLastNonDigitBeforeTheLastCharacter) {
    // The last character is left out of the search: in "0012A" only digits remain, so the
    // condition is empty, while "A1B2" stops at the 'B' and gives "A1B%". Without a prefix there
    // is no lone "%", just an empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"AB-0007", "AB-%"}, {"0012A", ""}, {"0012", ""}, {"19FA00001", "19FA%"}, {"A", ""}, {"", ""}, {"A1B2", "A1B%"},
    };
    for (const auto& [key, condition] : cases) {
        EXPECT_EQ(KeySeriesCondition(QString::fromUtf8(key)), QString::fromUtf8(condition)) << key;
    }
}

// The same chain as the document fixture for one table without details: query, provider and client
// dataset. SetUp leaves the dataset closed, so a test calls Load or opens it itself.
class MasterTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        MakeDatabase(file, QString::fromUtf8(kDocumentSchema));
        connection.SetDatabase(file);
        connection.Open();
        QMaster.SetSQL(QStringLiteral("SELECT * FROM FAMILIAS WHERE ID_FAMILIAS = :ID_FAMILIAS"));
        cds.SetProvider(&provider);
    }
    void Load(const QString& key) {
        // As with documents, dataset and query are closed first, so that opening reads the record
        // for the new key.
        cds.Close();
        QMaster.Close();
        QMaster.ParamByName(QStringLiteral("ID_FAMILIAS")).SetAsString(key);
        cds.Open();
    }
    // Each member uses the ones above it by address, and the reverse order of destruction takes
    // down the dataset first and the directory last.
    QTemporaryDir dir;
    QString file;
    Connection connection;
    Query QMaster{&connection};
    DataSetProvider provider{&QMaster};
    ClientDataSet cds;
};

TEST_F(MasterTableTest, CreateChangeDeleteOneRecord) {
    Load(QStringLiteral("NULL"));
    cds.Insert();
    cds.FieldByName(QStringLiteral("ID_FAMILIAS"))->SetAsString(QStringLiteral("003"));
    // Text that would be SQL if pasted into a statement; it must come back from the table
    // character by character.
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("x'); DROP TABLE FAMILIAS; --"));
    cds.Post();
    ASSERT_EQ(cds.ApplyUpdates(0), 0) << cds.LastApplyError().toStdString();
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT * FROM FAMILIAS WHERE ID_FAMILIAS = '003'")),
              QStringLiteral("003|x'); DROP TABLE FAMILIAS; --"));

    Load(QStringLiteral("002"));
    cds.Edit();
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Tuercas M8"));
    cds.Post();
    ASSERT_EQ(cds.ApplyUpdates(0), 0);
    Load(QStringLiteral("001"));
    cds.Delete();
    ASSERT_EQ(cds.ApplyUpdates(0), 0);
    // The three applies together: 003 inserted, 002 renamed, 001 deleted. AB-0007 was never loaded
    // and comes last because digits sort before letters.
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT * FROM FAMILIAS ORDER BY 1")),
              QStringLiteral("002|Tuercas M8\n003|x'); DROP TABLE FAMILIAS; --\nAB-0007|Arandelas"));

    // A required column left empty is refused by the database and nothing is written.
    Load(QStringLiteral("NULL"));
    cds.Insert();
    cds.FieldByName(QStringLiteral("ID_FAMILIAS"))->SetAsString(QStringLiteral("004"));
    // Nombre was never assigned. Post accepts the row all the same, and the NOT NULL column
    // refuses it only at the apply.
    cds.Post();
    EXPECT_EQ(cds.ApplyUpdates(0), 1);
    EXPECT_TRUE(cds.LastApplyError().contains(QStringLiteral("falta un valor obligatorio")))
        << cds.LastApplyError().toStdString();
    // The refused insert stays pending, so the user can fill in the value and apply again; the
    // table still has its three rows.
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT count(*) FROM FAMILIAS")), QStringLiteral("3"));
}

TEST_F(MasterTableTest, WithoutAKeyNothingIsUpdated) {
    // The query leaves out ID_FAMILIAS, so the loaded row has nothing to identify it. The apply
    // must refuse rather than pick rows by their other values.
    QMaster.SetSQL(QStringLiteral("SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = :ID_FAMILIAS"));
    Load(QStringLiteral("001"));
    cds.Edit();
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Otro"));
    cds.Post();
    EXPECT_EQ(cds.ApplyUpdates(0), 1);
    EXPECT_TRUE(cds.LastApplyError().contains(QStringLiteral("no tiene campos clave")))
        << cds.LastApplyError().toStdString();
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT Nombre FROM FAMILIAS WHERE ID_FAMILIAS = '001'")),
              QStringLiteral("Tornillos"));

    // A table without a declared key: the key marked on the client field selects the row.
    test::Sqlite3(file, QStringLiteral("CREATE TABLE SERIES (Codigo VARCHAR(5), Nombre VARCHAR(20));"
                                       "INSERT INTO SERIES VALUES ('A', 'uno'), ('B', 'uno')"));
    QMaster.SetSQL(QStringLiteral("SELECT * FROM SERIES WHERE Nombre = :Nombre"));
    cds.Close();
    // Load cannot be used here, since it sets a parameter called ID_FAMILIAS and this statement
    // has only Nombre.
    QMaster.ParamByName(QStringLiteral("Nombre")).SetAsString(QStringLiteral("uno"));
    cds.Open();
    ASSERT_EQ(cds.RecordCount(), 2);
    // Both rows have the same Nombre, so only Codigo tells them apart. Marking it on the open
    // dataset is enough for the apply to change B and leave A as it was.
    cds.FieldByName(QStringLiteral("Codigo"))->IsPrimaryKey = true;
    cds.Last();
    cds.Edit();
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("dos"));
    cds.Post();
    ASSERT_EQ(cds.ApplyUpdates(0), 0) << cds.LastApplyError().toStdString();
    EXPECT_EQ(test::Sqlite3(file, QStringLiteral("SELECT * FROM SERIES ORDER BY 1")), QStringLiteral("A|uno\nB|dos"));
}

}  // namespace
}  // namespace vx::test
