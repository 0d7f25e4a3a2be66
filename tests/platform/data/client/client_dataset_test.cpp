#include "document_fixture.h"

#include <algorithm>

namespace vx::test {
namespace {

FieldDef Def(const char* name, FieldType type, int size = 0) {
    FieldDef d;
    d.Name = QString::fromUtf8(name);
    d.DataType = type;
    d.Size = size;
    return d;
}

// An in-memory dataset made in code, with a few rows.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        cds.SetName(QStringLiteral("ClientDataSetLibre"));
        cds.FieldDefs = {Def("Numero", FieldType::Integer), Def("Nombre", FieldType::String, 30),
                         Def("Importe", FieldType::Float), Def("Imprimir", FieldType::Boolean)};
        cds.CreateDataSet();
        const std::tuple<int, const char*, double, bool> rows[] = {
            {3, "carmen", 30.5, true}, {1, "Bruno", 10, false}, {2, "álvaro", 20, true}};
        for (const auto& [n, name, amount, print] : rows) {
            cds.Append();
            cds.FieldByName(QStringLiteral("Numero"))->SetAsInteger(n);
            cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QString::fromUtf8(name));
            cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(amount);
            cds.FieldByName(QStringLiteral("Imprimir"))->SetAsBoolean(print);
            cds.Post();
        }
        cds.MergeChangeLog();
    }
    std::vector<qint64> Numbers(DataSet& ds) {
        std::vector<qint64> result;
        const int recNo = ds.RecNo();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            result.push_back(ds.FieldByName(QStringLiteral("Numero"))->AsInteger());
        }
        ds.SetRecNo(recNo);
        return result;
    }
    ClientDataSet cds;
};

TEST_F(MemoryTest, FieldChangeNoticeOnEveryAssignmentEvenOfTheSameValue) {
    DataSource source(&cds);
    std::vector<QString> notices;
    source.AddListener([&notices](DataEvent e, Field* f) {
        if (e == DataEvent::FieldChanged) {
            notices.push_back(f->FieldName());
        }
    });
    int onChange = 0;
    Field* importe = cds.FieldByName(QStringLiteral("Importe"));
    importe->OnChange = [&onChange](Field&) {
        ++onChange;
    };
    cds.First();
    cds.Edit();
    importe->SetAsFloat(30.5);  // the value it already holds
    importe->SetAsFloat(30.5);
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("carmen"));
    cds.Post();
    EXPECT_EQ(notices,
              (std::vector<QString>{QStringLiteral("Importe"), QStringLiteral("Importe"), QStringLiteral("Nombre")}));
    EXPECT_EQ(onChange, 2);
}

TEST_F(MemoryTest, DisabledControlsPauseDataSourceNoticesButNotDataSetEvents) {
    DataSource source(&cds);
    int sourceNotices = 0;
    source.AddListener([&sourceNotices](DataEvent, Field*) { ++sourceNotices; });
    std::vector<std::string> events;
    cds.OnNewRecord = [&events](DataSet&) {
        events.push_back("OnNewRecord");
    };
    cds.BeforePost = [&events](DataSet&) {
        events.push_back("BeforePost");
    };
    cds.AfterPost = [&events](DataSet&) {
        events.push_back("AfterPost");
    };
    cds.AfterScroll = [&events](DataSet&) {
        events.push_back("AfterScroll");
    };
    cds.FieldByName(QStringLiteral("Importe"))->OnChange = [&events](Field&) {
        events.push_back("OnChange");
    };

    cds.DisableControls();
    cds.Append();
    cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(1);
    cds.Post();
    cds.First();
    EXPECT_EQ(sourceNotices, 0);
    EXPECT_EQ(events, (std::vector<std::string>{"OnNewRecord", "OnChange", "BeforePost", "AfterPost", "AfterScroll"}));
    cds.EnableControls();
    EXPECT_EQ(sourceNotices, 1);  // one refresh for everything that happened meanwhile

    cds.Edit();
    cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(2);
    EXPECT_GT(sourceNotices, 1);
    cds.Cancel();
}

TEST_F(MemoryTest, CloneCursorSharesTheRows) {
    ClientDataSet clone;
    clone.CloneCursor(cds);
    EXPECT_EQ(Numbers(clone), (std::vector<qint64>{3, 1, 2}));
    // Each keeps its own cursor.
    cds.Last();
    clone.First();
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Numero"))->AsInteger(), 2);
    EXPECT_EQ(clone.FieldByName(QStringLiteral("Numero"))->AsInteger(), 3);
    // Rows posted or deleted through either are seen by the other.
    clone.Append();
    clone.FieldByName(QStringLiteral("Numero"))->SetAsInteger(4);
    clone.Post();
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{3, 1, 2, 4}));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Numero"))->AsInteger(), 2);
    ASSERT_TRUE(cds.Locate(QStringLiteral("Numero"), 1));
    cds.Edit();
    cds.FieldByName(QStringLiteral("Nombre"))->SetAsString(QStringLiteral("Bruna"));
    cds.Post();
    cds.Delete();
    EXPECT_EQ(Numbers(clone), (std::vector<qint64>{3, 2, 4}));
    EXPECT_EQ(clone.ChangeCount(), 2);  // one insert, one delete: the edit went with the deleted row
    clone.CancelUpdates();
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{3, 1, 2}));
    ASSERT_TRUE(cds.Locate(QStringLiteral("Numero"), 1));
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("Bruno"));
}

TEST_F(MemoryTest, ChangeLogKeepsOriginalsUntilMergedOrCancelled) {
    cds.First();
    cds.Edit();
    cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(99);
    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("Importe"))->OldValue().toDouble(), 30.5);
    cds.Post();
    EXPECT_EQ(cds.UpdateStatus(), RecordStatus::Modified);
    cds.Next();
    cds.Delete();
    cds.Append();
    cds.FieldByName(QStringLiteral("Numero"))->SetAsInteger(7);
    cds.Post();
    EXPECT_EQ(cds.UpdateStatus(), RecordStatus::Inserted);
    EXPECT_EQ(cds.ChangeCount(), 3);
    // A row inserted and deleted again leaves nothing to apply.
    cds.Delete();
    EXPECT_EQ(cds.ChangeCount(), 2);
    cds.CancelUpdates();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{3, 1, 2}));
    cds.First();
    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("Importe"))->AsFloat(), 30.5);

    cds.Edit();
    cds.FieldByName(QStringLiteral("Importe"))->SetAsFloat(99);
    cds.Post();
    cds.MergeChangeLog();
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(cds.UpdateStatus(), RecordStatus::Unmodified);
    cds.CancelUpdates();
    EXPECT_DOUBLE_EQ(cds.FieldByName(QStringLiteral("Importe"))->AsFloat(), 99);
    // Without a provider there is nothing to apply to: an error, not a silent success.
    EXPECT_THROW(cds.ApplyUpdates(0), EDatabaseError);
}

// Lookups by name remember their answers; these must follow the fields when the structure is made
// again, and a text whose characters change under the same address is a new name.
TEST_F(MemoryTest, FieldLookupsFollowChangedNamesAndStructures) {
    const QString importe = QString::fromUtf8("importe");  // own storage, other case
    EXPECT_EQ(cds.FindField(importe), cds.Fields(2));
    EXPECT_EQ(cds.FindField(QStringLiteral("Falta")), nullptr);

    // The same variable changed in place names another field.
    QString name = QString::fromUtf8("Nombre");
    EXPECT_EQ(cds.FindField(name), cds.Fields(1));
    name.replace(1, 5, QStringLiteral("umero"));
    EXPECT_EQ(cds.FindField(name), cds.Fields(0));

    // Characters not owned by the text: rewritten under the same address.
    char16_t buffer[] = u"Nombre";
    const QString raw = QString::fromRawData(reinterpret_cast<const QChar*>(buffer), 6);
    EXPECT_EQ(cds.FindField(raw), cds.Fields(1));
    std::copy_n(u"Numero", 6, buffer);
    EXPECT_EQ(cds.FindField(raw), cds.Fields(0));

    // Many names held at once (more than are remembered): every answer stays right.
    std::vector<QString> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(i % 3 == 0 ? QString::fromUtf8("imprimir") : QStringLiteral("Otro%1").arg(i));
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 300; ++i) {
            ASSERT_EQ(cds.FindField(many[static_cast<size_t>(i)]), i % 3 == 0 ? cds.Fields(3) : nullptr) << i;
        }
    }

    // A new structure: a field asked for in vain now exists, a dropped one is gone, and of two
    // names equal but for case the first one answers, whichever spelling asks.
    cds.FieldDefs = {Def("Falta", FieldType::Integer), Def("Importe", FieldType::Float),
                     Def("IMPORTE", FieldType::Float)};
    cds.CreateDataSet();
    ASSERT_NE(cds.FindField(QStringLiteral("Falta")), nullptr);
    EXPECT_EQ(cds.FindField(QStringLiteral("Falta"))->Index(), 0);
    EXPECT_EQ(cds.FindField(name), nullptr);
    EXPECT_EQ(cds.FindField(importe), cds.Fields(1));
    EXPECT_EQ(cds.FindField(QStringLiteral("IMPORTE")), cds.Fields(1));
    EXPECT_EQ(cds.FindField(importe)->Index(), 1);
}

TEST_F(MemoryTest, SortFilterLocateAndRecordNumbers) {
    cds.SetIndexFieldNames(QStringLiteral("Numero"));
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{1, 2, 3}));
    cds.SetIndexFieldNames(QStringLiteral("Nombre"));  // without case
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{1, 3, 2}));
    cds.SetIndexFieldNames(QStringLiteral("Imprimir;Importe"));
    EXPECT_EQ(Numbers(cds), (std::vector<qint64>{1, 2, 3}));

    ASSERT_TRUE(cds.Locate(QStringLiteral("Nombre"), QStringLiteral("CARMEN"), loCaseInsensitive));
    EXPECT_EQ(cds.RecNo(), 3);
    EXPECT_FALSE(cds.Locate(QStringLiteral("Nombre"), QStringLiteral("CARMEN")));
    cds.SetRecNo(2);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Numero"))->AsInteger(), 2);

    const std::pair<const char*, std::vector<qint64>> filters[] = {
        {"Imprimir = true", {2, 3}},
        {"Imprimir = False", {1}},
        {"Importe >= 20 and Imprimir = true", {2, 3}},
        {"Nombre = 'Bruno'", {1}},
        {"Nombre <> 'Bruno' AND Importe < 25", {2}},
        {"Nombre = 'o'' and x'", {}},
    };
    cds.SetFiltered(true);
    for (const auto& [filter, expected] : filters) {
        cds.SetFilter(QString::fromUtf8(filter));
        EXPECT_EQ(Numbers(cds), expected) << filter;
        EXPECT_EQ(cds.RecordCount(), static_cast<int>(expected.size())) << filter;
    }
    cds.SetFilter(QStringLiteral("Imprimir = true"));
    ASSERT_TRUE(cds.Locate(QStringLiteral("Numero"), 3));
    EXPECT_EQ(cds.RecNo(), 2);
    EXPECT_FALSE(cds.Locate(QStringLiteral("Numero"), 1));  // filtered out
    cds.SetFiltered(false);
    EXPECT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldByName(QStringLiteral("Numero"))->AsInteger(), 3);  // the cursor stayed on its record
    // A bad filter or sort order is refused and leaves the rows as they were.
    cds.SetFilter(QStringLiteral("NoExiste = 1"));
    EXPECT_THROW(cds.SetFiltered(true), EDatabaseError);
    EXPECT_FALSE(cds.Filtered());
    EXPECT_THROW(cds.SetIndexFieldNames(QStringLiteral("NoExiste")), EDatabaseError);
    EXPECT_EQ(cds.IndexFieldNames(), QStringLiteral("Imprimir;Importe"));
    EXPECT_EQ(cds.RecordCount(), 3);
}

TEST_F(DocumentTest, NestedDatasetsFollowTheMasterAndItsNewRecord) {
    ClientDataSetMaster.Close();
    QMaster.SetSQL(QStringLiteral("SELECT * FROM INGRESOS ORDER BY ID_INGRESOS"));
    ClientDataSetMaster.Open();
    ClientDataSetDetalles.SetDataSetField(ClientDataSetMaster.FieldByName(QStringLiteral("QueryDetalles")));
    ASSERT_EQ(ClientDataSetMaster.RecordCount(), 2);
    EXPECT_EQ(ClientDataSetDetalles.RecordCount(), 2);
    ClientDataSetMaster.DisableControls();  // the nested rows follow even without screen updates
    ClientDataSetMaster.Next();
    EXPECT_EQ(ClientDataSetDetalles.RecordCount(), 1);
    ClientDataSetMaster.EnableControls();

    // Rows entered while the master record is new belong to it, and go away if it is cancelled.
    ClientDataSetMaster.Append();
    EXPECT_TRUE(ClientDataSetDetalles.IsEmpty());
    ClientDataSetDetalles.Append();
    ClientDataSetDetalles.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(1);
    ClientDataSetDetalles.Post();
    EXPECT_EQ(ClientDataSetMaster.ChangeCount(), 0);  // the master record itself is not posted yet
    ClientDataSetMaster.Cancel();
    EXPECT_EQ(ClientDataSetDetalles.RecordCount(), 1);
    EXPECT_EQ(ClientDataSetDetalles.FieldByName(QStringLiteral("Descripcion"))->AsString(), QStringLiteral("Arandela"));
    EXPECT_EQ(ClientDataSetMaster.ChangeCount(), 0);

    // Closing the master closes its nested datasets.
    ClientDataSetMaster.Close();
    EXPECT_FALSE(ClientDataSetDetalles.Active());
}

}  // namespace
}  // namespace vx::test
