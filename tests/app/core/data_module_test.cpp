/*
 * Checks what TDataModuleMain does inside its constructor: choose the data folder, open DB.db
 * there, run the pending migration steps up to version 6, seed the report templates from
 * INFORMES.zip and open the shared queries. Whatever a test needs on disk must therefore be in
 * place before it creates the module. The base fixture captures the messages, so an empty list
 * stands for a good start and a single entry for a failed one. Stored results are read from the
 * file through Peer.
 */
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "delivered_schema.h"
#include "platform/data/peer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace vx {
namespace {

using test::kDocumentTables;
using test::SourceFile;
using test::Version2Sql;

using test::MakeZip;

class DataModuleTest : public test::StartupFolderTest {
protected:
    // Names and texts alternate in the list. A second call writes the archive anew, so it replaces
    // the earlier templates entirely.
    void Templates(const QStringList& namesAndTexts) { MakeZip(data + QStringLiteral("INFORMES.zip"), namesAndTexts); }
    // Works on the file by path, so it serves before, between and after module lifetimes. Columns
    // in the answer are joined by '|' and rows by line breaks.
    QString Peer(const QString& sql) { return test::Sqlite3(db, sql); }
    int Columns(const QString& table, const QString& column) {
        return Peer(QStringLiteral("SELECT count(*) FROM pragma_table_info('%1') WHERE name = '%2'").arg(table, column))
            .toInt();
    }
};

// Version2Sql has removed what the later steps add, so the columns and the table checked below
// must come from the migration itself.
TEST_F(DataModuleTest, Version2MigratesToVersion6AndSeedsTheTemplates) {
    // The script text is a marker: an earlier step run again would replace it, as the version 0
    // test shows.
    test::MakeDatabase(db, Version2Sql() + QStringLiteral("INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) "
                                                          "VALUES (1, 'f.fs', 'sin cambios');"));
    Templates({QStringLiteral("INFORMES/16.fr3"), QStringLiteral("recibo"), QStringLiteral("INFORMES/5.txt"),
               QStringLiteral("params"), QStringLiteral("INFORMES/2.Español.fr3"), QStringLiteral("factura"),
               QStringLiteral("INFORMES/Factura.fr3"), QStringLiteral("otra")});
    TDataModuleMain dm(nullptr, env);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dm.sStartupError.isEmpty());
    EXPECT_EQ(dm.sPath, data);
    EXPECT_EQ(dm.sSoftware, QStringLiteral("Talvoran Mac"));
    EXPECT_EQ(dm.sID_IDIOMAS, QStringLiteral("ES"));

    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion, UpdateBlobs FROM CONFIGURACION")), QStringLiteral("6|0"));
    // Steps 0 and 1 had run before: the stored document script is left alone.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Script FROM SCRIPTS WHERE ID_SCRIPTS = 1")), QStringLiteral("sin cambios"));
    for (const QString& t : kDocumentTables) {
        EXPECT_EQ(Columns(t, QStringLiteral("NombreComercial")), 1) << t.toStdString();
    }
    EXPECT_EQ(Columns(QStringLiteral("CONFIGURACION"), QStringLiteral("RGPD")), 1);
    EXPECT_EQ(Columns(QStringLiteral("CONFIGURACION"), QStringLiteral("UpdateBlobs")), 1);
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(name || ':' || lower(type), ',') FROM pragma_table_info('MAILINGS')")),
        QStringLiteral("ID_MAILINGS:varchar(4),Nombre:varchar(50),Asunto:varchar(100),Fecha:datetime,"
                       "Destinatarios:varchar(255),Prioridad:int,ConfirmarLectura:int,Enviados:int,"
                       "PlaninficarEnvio:datetime,Finalizado:int,Adjuntos:varchar(255),Mensaje:longtext,"
                       "MensajeTxt:longtext"));
    // Joining with NULL gives NULL in SQLite, so entries without a language must store an empty
    // text for their lines to appear. 2.Español.fr3 has the language in its name, while
    // Factura.fr3 gets Español without it. The INFORMES/ prefix is not stored.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '=' || Idioma || '=' || CAST(Informe AS TEXT) FROM INFORMES "
                                  "ORDER BY Nombre")),
              QStringLiteral("16.fr3==recibo\n2.Español.fr3=Español=factura\n5.txt==params\nFactura.fr3=Español=otra"));
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    QFile blank(data + QStringLiteral("blank.html"));
    ASSERT_TRUE(blank.open(QIODevice::ReadOnly));
    EXPECT_EQ(blank.readAll().trimmed(), QByteArray("<html></html>"));

    // The shared queries are open; provinces follow the current country.
    EXPECT_TRUE(dm.QueryClientes.Active());
    EXPECT_TRUE(dm.QueryBancos.RecordCount() > 500);
    // Moving the cursor of QueryPaises is enough to change the rows of QueryProvincias: 52 for ES,
    // none for FR, with no reopening in between.
    ASSERT_TRUE(dm.QueryPaises.Locate(QStringLiteral("ID_PAISES"), QStringLiteral("ES")));
    EXPECT_EQ(dm.QueryPaises.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("España"));
    EXPECT_EQ(dm.QueryProvincias.RecordCount(), 52);
    ASSERT_TRUE(dm.QueryPaises.Locate(QStringLiteral("ID_PAISES"), QStringLiteral("FR")));
    EXPECT_TRUE(dm.QueryProvincias.IsEmpty());
    EXPECT_EQ(dm.QueryConfiguracion.FieldByName(QStringLiteral("DBVersion"))->AsInteger(), 6);
}

// A template is matched by its name: 16.fr3 changes text, 3.fr3 stays as it was, and 99.fr3, which
// is in no archive, is left alone.
TEST_F(DataModuleTest, SeedingTwiceKeepsOneRowPerTemplate) {
    test::MakeDatabase(db, Version2Sql());
    Templates({QStringLiteral("INFORMES/16.fr3"), QStringLiteral("uno"), QStringLiteral("INFORMES/3.fr3"),
               QStringLiteral("tres")});
    { TDataModuleMain dm(nullptr, env); }
    // The first module is gone by now, so the file is changed between two starts. UpdateBlobs = 1
    // asks for seeding again although the version is already 6.
    Peer(
        QStringLiteral("UPDATE CONFIGURACION SET UpdateBlobs = 1; "
                       "INSERT INTO INFORMES (Nombre, Informe, Idioma) VALUES ('99.fr3', 'propio', '')"));
    Templates({QStringLiteral("INFORMES/16.fr3"), QStringLiteral("nuevo"), QStringLiteral("INFORMES/3.fr3"),
               QStringLiteral("tres")});
    { TDataModuleMain dm(nullptr, env); }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '=' || CAST(Informe AS TEXT) FROM INFORMES ORDER BY Nombre")),
              QStringLiteral("16.fr3=nuevo\n3.fr3=tres\n99.fr3=propio"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT UpdateBlobs FROM CONFIGURACION")), QStringLiteral("0"));
}

// SQLite refuses to add a column that exists. The migration must take that error as work already
// done and go on without a message.
TEST_F(DataModuleTest, AColumnAddedBeforeIsPassedOver) {
    test::MakeDatabase(db,
                       Version2Sql() + QStringLiteral("ALTER TABLE CONFIGURACION ADD COLUMN RGPD MEMO;\n"
                                                      "ALTER TABLE INGRESOS ADD COLUMN NombreComercial Varchar(50);"));
    Templates({QStringLiteral("INFORMES/1.fr3"), QStringLiteral("x")});
    TDataModuleMain dm(nullptr, env);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("6"));
    EXPECT_EQ(Columns(QStringLiteral("TPV"), QStringLiteral("NombreComercial")), 1);
    EXPECT_TRUE(dm.QueryClientes.Active());
}

// The missing table makes step 2 fail partway. A step must be all or nothing, with the version
// unchanged, or the next start would skip what was not done.
TEST_F(DataModuleTest, AnyOtherFailureKeepsTheStepPending) {
    test::MakeDatabase(db, Version2Sql() + QStringLiteral("DROP TABLE PEDIDOS;"));
    Templates({QStringLiteral("INFORMES/1.fr3"), QStringLiteral("x")});
    {
        TDataModuleMain dm(nullptr, env);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String("no such table: PEDIDOS"))) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QLatin1String("paso 2"))) << messages[0].toStdString();
        // Start-up stopped at the migration: the shared queries stay closed.
        EXPECT_FALSE(dm.QueryClientes.Active());
    }
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("2"));
    EXPECT_EQ(Columns(QStringLiteral("PRESUPUESTOS"), QStringLiteral("NombreComercial")), 0);  // rolled back
    EXPECT_EQ(Columns(QStringLiteral("CONFIGURACION"), QStringLiteral("RGPD")), 0);

    // Once the cause is gone the step runs again at the next start.
    Peer(QStringLiteral("CREATE TABLE PEDIDOS (ID_PEDIDOS VARCHAR(12) PRIMARY KEY)"));
    // The handler only appends, so the failure of the first start has to be removed before the
    // second is judged.
    messages.clear();
    TDataModuleMain dm(nullptr, env);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion, UpdateBlobs FROM CONFIGURACION")), QStringLiteral("6|0"));
    EXPECT_EQ(Columns(QStringLiteral("PEDIDOS"), QStringLiteral("NombreComercial")), 1);
}

// A NULL version counts as 0. The full schema already has the columns of the later steps, so the
// run also passes over them on its way to 6.
TEST_F(DataModuleTest, Version0WritesTheCurrentDocumentScript) {
    test::MakeDatabase(db,
                       SourceFile(QStringLiteral("app/resources/schema.sql")) +
                           SourceFile(QStringLiteral("app/resources/seed_base.sql")) +
                           QStringLiteral("UPDATE CONFIGURACION SET DBVersion = NULL, UpdateBlobs = 0;"
                                          "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) VALUES (1, 'f.fs', 'x');"));
    Templates({QStringLiteral("INFORMES/1.fr3"), QStringLiteral("x")});  // step 5 asks for seeding again
    TDataModuleMain dm(nullptr, env);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    const QString script = SourceFile(QStringLiteral("app/resources/scripts/f.fs"));
    ASSERT_TRUE(script.contains(QLatin1Char('\'')));  // the quote must survive the literal
    EXPECT_EQ(Peer(QStringLiteral("SELECT Script FROM SCRIPTS WHERE ID_SCRIPTS = 1")), script.trimmed());
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("6"));
}

// A version below 0, as a file changed by hand may hold, runs every step as version 0 does.
TEST_F(DataModuleTest, VersionBelowZeroRunsEveryStepFromTheFirst) {
    // The second value is -2^32, which a 32-bit integer cannot hold and whose low 32 bits are all
    // zero; cut to that size it would read as 0.
    for (const char* version : {"-1", "-4294967296"}) {
        SCOPED_TRACE(version);
        // Both passes use one path, and the second needs a file without the tables of the first.
        QFile::remove(db);
        // The call to arg() binds tighter than +, so the version goes into this last literal only
        // and a percent sign in the schema text is not touched.
        test::MakeDatabase(db, Version2Sql() + QStringLiteral("UPDATE CONFIGURACION SET DBVersion = %1;"
                                                              "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) "
                                                              "VALUES (1, 'f.fs', 'x');")
                                                   .arg(QLatin1String(version)));
        Templates({QStringLiteral("INFORMES/1.fr3"), QStringLiteral("x")});  // step 5 asks for seeding again
        messages.clear();
        {
            TDataModuleMain dm(nullptr, env);
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion FROM CONFIGURACION")), QStringLiteral("6"));
        EXPECT_EQ(Peer(QStringLiteral("SELECT Script FROM SCRIPTS WHERE ID_SCRIPTS = 1")),
                  SourceFile(QStringLiteral("app/resources/scripts/f.fs")).trimmed());
        EXPECT_EQ(Columns(QStringLiteral("GASTOS"), QStringLiteral("NombreComercial")), 1);
    }
}

// Without the column nothing says which steps have run, so they run from the first; the missing
// column is then reported in the one message.
TEST_F(DataModuleTest, ConfigurationWithoutVersionRunsEveryStepThenStops) {
    test::MakeDatabase(db, Version2Sql() + QStringLiteral("ALTER TABLE CONFIGURACION DROP COLUMN DBVersion;"
                                                          "INSERT INTO SCRIPTS (ID_SCRIPTS, Nombre, Script) "
                                                          "VALUES (1, 'f.fs', 'x');"));
    {
        TDataModuleMain dm(nullptr, env);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String("DBVersion"))) << messages[0].toStdString();
        EXPECT_FALSE(dm.QueryClientes.Active());
    }
    // Every step ran, from the first one on.
    EXPECT_NE(Peer(QStringLiteral("SELECT Script FROM SCRIPTS WHERE ID_SCRIPTS = 1")), QStringLiteral("x"));
    EXPECT_EQ(Columns(QStringLiteral("GASTOS"), QStringLiteral("NombreComercial")), 1);
    // Seeding has been asked for but not done, because start-up ended before it. That is why the
    // absent archive causes no second message.
    EXPECT_EQ(Peer(QStringLiteral("SELECT UpdateBlobs FROM CONFIGURACION")), QStringLiteral("1"));
}

// QueryDestino lists what the current row of QueryOrigen can be turned into, so moving one changes
// the rows of the other.
TEST_F(DataModuleTest, DocumentKindQueries) {
    test::MakeDatabase(db, Version2Sql());
    Templates({QStringLiteral("INFORMES/1.fr3"), QStringLiteral("x")});
    TDataModuleMain dm(nullptr, env);
    ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    dm.QueryTipo.Open();
    EXPECT_EQ(dm.QueryTipo.RecordCount(), 7);
    dm.QueryOrigen.Open();
    dm.QueryDestino.Open();
    EXPECT_EQ(dm.QueryOrigen.RecordCount(), 5);  // the invoices convert no further
    ASSERT_TRUE(dm.QueryOrigen.Locate(QStringLiteral("ID_DOCUMENTOS_TIPOS"), QStringLiteral("PV1")));
    QStringList targets;
    for (dm.QueryDestino.First(); !dm.QueryDestino.Eof(); dm.QueryDestino.Next()) {
        targets << dm.QueryDestino.FieldByName(QStringLiteral("ID_DOCUMENTOS_DESTINO"))->AsString() + QLatin1Char('=') +
                       dm.QueryDestino.FieldByName(QStringLiteral("DescripcionLoc"))->AsString();
    }
    targets.sort();
    EXPECT_EQ(targets, (QStringList{QStringLiteral("AV1=Albarán"), QStringLiteral("FV1=Factura")}));
    ASSERT_TRUE(dm.QueryOrigen.Locate(QStringLiteral("ID_DOCUMENTOS_TIPOS"), QStringLiteral("AC1")));
    // The loop above left QueryDestino at its end. Moving QueryOrigen gives it new rows and a
    // current one, so no First() is needed.
    ASSERT_EQ(dm.QueryDestino.RecordCount(), 1);
    EXPECT_EQ(dm.QueryDestino.FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("GASTOS"));
}

// SQLite's ordinary way of opening creates a missing file, which would hide a wrong folder behind
// an empty database.
TEST_F(DataModuleTest, MissingDatabaseIsReportedAndNotCreated) {
    TDataModuleMain dm(nullptr, env);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(db)) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("No se puede abrir el archivo de la base de datos")))
        << messages[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(db));
    EXPECT_FALSE(dm.Connection.Connected());
}

TEST_F(DataModuleTest, EmptyDatabaseStopsAtTheConfiguration) {
    // A file of zero bytes is a valid empty database to SQLite, so opening succeeds and reading
    // CONFIGURACION is what fails.
    QFile empty(db);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    TDataModuleMain dm(nullptr, env);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QLatin1String("no such table: CONFIGURACION"))) << messages[0].toStdString();
    EXPECT_FALSE(dm.QueryConfiguracion.Active());
}

// A cfg.ini beside the executable comes before the one in the start-up folder; with neither,
// sandboxed decides between the per-user folder and the start-up folder.
TEST_F(DataModuleTest, DataFolderRules) {
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    auto writeIni = [](const QString& path, const QString& value) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[Directory]\nPath=%1\n").arg(value).toUtf8());
    };
    struct Case {
        const char* what;
        QString exeIni;   // empty: no cfg.ini beside the executable
        QString dataIni;  // empty: no cfg.ini in the start-up folder
        bool sandboxed;
        QString expected;
    };
    // The last case adds no slash: with a path ending in /a the page is ablank.html and the
    // database aDB.db, both beside folder a. The five expected paths differ, so a page left by one
    // case cannot satisfy another.
    const std::vector<Case> cases = {
        {"no cfg.ini", {}, {}, false, data},
        {"installed: the per-user folder", {}, {}, true, env.homeDir + QStringLiteral("/.local/share/talvoran/")},
        {"start-up folder cfg.ini", {}, b + QLatin1Char('/'), false, b + QLatin1Char('/')},
        {"executable cfg.ini wins", a + QLatin1Char('/'), b + QLatin1Char('/'), false, a + QLatin1Char('/')},
        {"value used as written", a, {}, false, a},
    };
    for (const Case& c : cases) {
        QFile::remove(env.exeDir + QStringLiteral("/cfg.ini"));
        QFile::remove(data + QStringLiteral("cfg.ini"));
        if (!c.exeIni.isEmpty()) writeIni(env.exeDir + QStringLiteral("/cfg.ini"), c.exeIni);
        if (!c.dataIni.isEmpty()) writeIni(data + QStringLiteral("cfg.ini"), c.dataIni);
        StartupEnvironment e = env;
        e.sandboxed = c.sandboxed;
        messages.clear();
        TDataModuleMain dm(nullptr, e);
        EXPECT_EQ(dm.sPath, c.expected) << c.what;
        // For the sandboxed case SetUp makes just the home folder, so the page also proves that
        // start-up created the folders below it.
        EXPECT_TRUE(QFileInfo::exists(c.expected + QStringLiteral("blank.html"))) << c.what;
        // No database in any of these folders: the engine's error names the file looked for.
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].contains(c.expected + QStringLiteral("DB.db"))) << c.what;
    }
}

TEST_F(DataModuleTest, MissingFolderFromCfgIniIsNamed) {
    QFile f(env.exeDir + QStringLiteral("/cfg.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[Directory]\nPath=%1/no/such/folder/\n").arg(dir.path()).toUtf8());
    f.close();
    TDataModuleMain dm(nullptr, env);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(
        messages[0].startsWith(QStringLiteral("La carpeta de datos «%1/no/such/folder» no existe.").arg(dir.path())))
        << messages[0].toStdString();
    // Not even the first missing part of a path from cfg.ini may be created, unlike the per-user
    // folder, which start-up makes.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));
}

TEST_F(DataModuleTest, SeedingWithoutArchiveStaysPending) {
    test::MakeDatabase(db, Version2Sql());
    {
        TDataModuleMain dm(nullptr, env);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(QLatin1String("INFORMES.zip"))) << messages[0].toStdString();
    }
    // The steps themselves are complete, hence version 6; the flag left at 1 lets a later start
    // seed once the archive is there.
    EXPECT_EQ(Peer(QStringLiteral("SELECT DBVersion, UpdateBlobs FROM CONFIGURACION")), QStringLiteral("6|1"));
}

TEST_F(DataModuleTest, QueriesAreNamedForTheScripts) {
    TDataModuleMain dm(nullptr, env, false);
    QStringList names;
    // The loop alone would pass on an empty collection; the names looked up below rule that out.
    for (auto& [name, query] : dm.Queries()) {
        EXPECT_EQ(query->Name(), name);
        names << name;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("QueryConfiguracion")));
    EXPECT_TRUE(names.contains(QStringLiteral("Query")));
    EXPECT_TRUE(names.contains(QStringLiteral("QR8")));
}

}  // namespace
}  // namespace vx
