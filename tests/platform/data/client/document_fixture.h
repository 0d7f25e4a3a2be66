// A document-shaped database (header, lines, instalments) and the one-record arrangement the list
// forms build over it: a keyed query, its detail queries, a provider and nested client datasets.
#pragma once

#include "platform/data/client_dataset.h"
#include "platform/data/connection.h"
#include "platform/data/errors.h"
#include "platform/data/peer.h"
#include "platform/data/provider.h"
#include "platform/data/query.h"

#include <QTemporaryDir>
#include <sqlite3.h>

namespace vx::test {

// The tests rely on these rows: each detail table gets keys 1 to 3, of which 1 and 2 belong to
// 19FA00001, so the next key given is 4. The CHECK on Cantidad and the NOT NULL on Nombre supply
// changes the database refuses. No foreign key ties the detail tables to INGRESOS, so SQLite does
// not remove lines along with their document.
inline const char* kDocumentSchema =
    "CREATE TABLE FAMILIAS (ID_FAMILIAS VARCHAR(6) PRIMARY KEY, Nombre VARCHAR(50) NOT NULL);"
    "INSERT INTO FAMILIAS VALUES ('001', 'Tornillos'), ('002', 'Tuercas'), ('AB-0007', 'Arandelas');"
    "CREATE TABLE INGRESOS (ID_INGRESOS VARCHAR(10) PRIMARY KEY, Fecha DATE, Cliente VARCHAR(50), TOTAL REAL);"
    "CREATE TABLE INGRESOS_DATOS (ID_INGRESOS_DATOS INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  ID_INGRESOS VARCHAR(10) NOT NULL, Posicion INTEGER, Descripcion VARCHAR(100),"
    "  Cantidad REAL CHECK (Cantidad <> 0), Precio REAL);"
    "CREATE TABLE INGRESOS_PLAZOS (ID_INGRESOS_PLAZOS INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  ID_INGRESOS VARCHAR(10) NOT NULL, Vencimiento DATE, Importe REAL, Pagado BIT);"
    "INSERT INTO INGRESOS VALUES ('19FA00001', '2019-03-05', 'Ana', 121), ('19FA00002', '2019-03-06', 'Luis', 50);"
    "INSERT INTO INGRESOS_DATOS (ID_INGRESOS, Posicion, Descripcion, Cantidad, Precio) VALUES"
    "  ('19FA00001', 0, 'Tornillo', 2, 10), ('19FA00001', 1, 'Tuerca', 4, 20), ('19FA00002', 0, 'Arandela', 1, 50);"
    "INSERT INTO INGRESOS_PLAZOS (ID_INGRESOS, Vencimiento, Importe, Pagado) VALUES"
    "  ('19FA00001', '2019-04-05', 60.5, 0), ('19FA00001', '2019-05-05', 60.5, 0), ('19FA00002', '2019-04-06', 50, 1);";

// Data flows from QMaster and its two detail queries through Provider into ClientDataSetMaster,
// whose nested fields feed the other two client datasets. SetUp only opens the connection and
// wires the objects; a test must open the datasets itself, usually with Load.
class DocumentTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("DB.db"));
        MakeDatabase(file, QString::fromUtf8(kDocumentSchema));
        connection.SetDatabase(file);
        connection.Open();

        QMaster.SetName(QStringLiteral("QMaster"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM INGRESOS WHERE ID_INGRESOS = :ID_INGRESOS"));
        // The name matters: the detail rows appear in the master dataset as a field called after
        // their query, and Load looks that field up.
        QueryDetalles.SetName(QStringLiteral("QueryDetalles"));
        QueryDetalles.SetSQL(
            QStringLiteral("SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = :ID_INGRESOS ORDER BY Posicion"));
        QueryDetalles.SetMasterSource(&DSMaster);
        QueryPlazos.SetName(QStringLiteral("QueryPlazos"));
        QueryPlazos.SetSQL(
            QStringLiteral("SELECT * FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = :ID_INGRESOS ORDER BY Vencimiento"));
        QueryPlazos.SetMasterSource(&DSMaster);
        Provider.AddDetail(&QueryDetalles);
        Provider.AddDetail(&QueryPlazos);
        ClientDataSetMaster.SetName(QStringLiteral("ClientDataSetMaster"));
        ClientDataSetMaster.SetProvider(&Provider);
        ClientDataSetDetalles.SetName(QStringLiteral("ClientDataSetDetalles"));
        ClientDataSetPlazos.SetName(QStringLiteral("ClientDataSetPlazos"));
    }

    // Loads one document as the list form does for an action, nested datasets bound.
    void Load(const QString& key) {
        // Both are closed before the parameter changes, so that opening runs the query with the
        // new key. A key with no record leaves the master open and empty.
        ClientDataSetMaster.Close();
        QMaster.Close();
        QMaster.ParamByName(QStringLiteral("ID_INGRESOS")).SetAsString(key);
        ClientDataSetMaster.Open();
        // The nested fields exist only once the master has been opened, so the binding waits for
        // the first load. Later loads find it in place and the nested datasets follow by
        // themselves.
        if (!ClientDataSetDetalles.DataSetField()) {
            ClientDataSetDetalles.SetDataSetField(ClientDataSetMaster.FieldByName(QStringLiteral("QueryDetalles")));
            ClientDataSetPlazos.SetDataSetField(ClientDataSetMaster.FieldByName(QStringLiteral("QueryPlazos")));
        }
    }

    QString Peer(const QString& sql) { return Sqlite3(file, sql); }
    QString Dump() {
        // Each table is sorted by its key, so two dumps can be compared as plain texts.
        return Peer(
            QStringLiteral("SELECT * FROM INGRESOS ORDER BY 1; SELECT * FROM INGRESOS_DATOS ORDER BY 1;"
                           "SELECT * FROM INGRESOS_PLAZOS ORDER BY 1; SELECT * FROM FAMILIAS ORDER BY 1;"));
    }
    // Counts the transactions committed on the connection from now on.
    int* CountCommits() {
        commits = 0;
        ::sqlite3_commit_hook(
            connection.Handle(),
            [](void* n) {
                ++*static_cast<int*>(n);
                // SQLite goes on with the commit when the hook returns 0; any other value would
                // turn it into a rollback.
                return 0;
            },
            &commits);
        // The pointer is to a member of the fixture, so a test can read the running count through
        // it until it ends.
        return &commits;
    }

    // Members are destroyed in reverse order, so the directory outlives the open database file,
    // and the connection outlives the queries that hold its address.
    QTemporaryDir dir;
    QString file;
    Connection connection;
    Query QMaster{&connection};
    DataSource DSMaster{&QMaster};
    Query QueryDetalles{&connection};
    Query QueryPlazos{&connection};
    DataSetProvider Provider{&QMaster};
    // Declared after the master, destroyed before it.
    ClientDataSet ClientDataSetMaster;
    ClientDataSet ClientDataSetDetalles;
    ClientDataSet ClientDataSetPlazos;
    int commits = 0;
};

}  // namespace vx::test
