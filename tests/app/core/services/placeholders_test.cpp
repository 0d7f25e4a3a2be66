/*
 * Fills bracketed markers in a text from the current row of a query and checks the result,
 * together with neighbouring helpers that copy one row into another, prepare a query, open files
 * and show a blob as a picture. The database tests first create their tables and rows with Build,
 * then open a vx::Query on the fixture's connection and hand it to the helper. What was written is
 * read back through Peer, apart from the query that wrote it. The remaining tests need no database
 * and feed the helpers plain strings.
 */
#include "app/core/placeholders.h"
#include "app/core/utilities.h"
#include "platform/data/errors.h"
#include "platform/data/query.h"
#include "services_fixture.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <stdexcept>

namespace vx {
namespace {

class PlaceholdersDb : public test::SchemaDatabase {};

TEST_F(PlaceholdersDb, FillVarsWithPresentAndMissingColumns) {
    Build(
        QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha, Nombre, TOTAL, Observaciones) "
                       "VALUES ('19A00001', '2019-03-05', 'José O''Brien', 1234.5, NULL);\n"
                       "CREATE TABLE IMPORTES (Concepto VARCHAR(20), Importe MONEY, Pagado BIT);\n"
                       "INSERT INTO IMPORTES VALUES ('cuota', 1234.5, 1);\n"));
    vx::Query invoice(&connection);
    // The row read is the current one, so the query must be open; after Open that is the first
    // row.
    invoice.SetSQL(QStringLiteral("SELECT * FROM INGRESOS"));
    invoice.Open();
    // Column names match by exact case: [Nombre] is filled while [nombre] stays as typed, just
    // like the unknown [NoExiste]. A column that exists but is null, Observaciones, becomes empty
    // text. The same marker may occur twice, as [ID_INGRESOS] does.
    EXPECT_EQ(FillVars(invoice, QStringLiteral("Factura [ID_INGRESOS] de [Nombre] ([nombre]) del [Fecha]: [TOTAL]."
                                               "[Observaciones][NoExiste] [ID_INGRESOS]")),
              QStringLiteral("Factura 19A00001 de José O'Brien ([nombre]) del 05/03/2019: 1234,5.[NoExiste] 19A00001"));
    EXPECT_EQ(FillVars(invoice, QStringLiteral("sin marcas")), QStringLiteral("sin marcas"));

    vx::Query amounts(&connection);
    amounts.SetSQL(QStringLiteral("SELECT * FROM IMPORTES"));
    amounts.Open();
    // The column type decides the format: 1234.5 in a MONEY column reads "1.234,50 €", while TOTAL
    // above gave "1234,5" with neither grouping nor currency.
    EXPECT_EQ(FillVars(amounts, QStringLiteral("[Concepto]: [Importe]")), QStringLiteral("cuota: 1.234,50 €"));
}

// A body that is HTML takes the values as text: a customer's name with "&" and "<" reads as typed and adds
// no markup (no tag, no picture of the disk); a plain body and a subject take them as they are.
TEST_F(PlaceholdersDb, AnHtmlBodyTakesTheValuesAsText) {
    Build(
        QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Nombre, TOTAL) VALUES "
                       "('19A00002', 'Pérez & <b>Hnos</b> <img src=\"/etc/passwd.png\">', 10);\n"));
    vx::Query invoice(&connection);
    invoice.SetSQL(QStringLiteral("SELECT * FROM INGRESOS"));
    invoice.Open();
    const QString html = FillVarsForBody(invoice, QStringLiteral("<p>Estimado [Nombre]:</p>"));
    EXPECT_EQ(html, QStringLiteral("<p>Estimado Pérez &amp; &lt;b&gt;Hnos&lt;/b&gt; &lt;img "
                                   "src=&quot;/etc/passwd.png&quot;&gt;:</p>"));
    // An independent HTML parser reads the result back. It must meet the template's own p as the
    // sole tag and decode the entities to the customer's name exactly as stored.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,html.parser\nclass P(html.parser.HTMLParser):\n  tags=[];text=''\n"
                                 "  def handle_starttag(self,t,a): self.tags.append(t)\n"
                                 "  def handle_data(self,d): P.text+=d\n"
                                 "p=P();p.feed(sys.argv[1]);print(' '.join(p.tags)+'|'+P.text)"),
                  html});
    // Stops the test here if python3 cannot be started or takes over 30 seconds, since there would
    // be no output to compare.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("p|Estimado Pérez & <b>Hnos</b> <img src=\"/etc/passwd.png\">:"));
    EXPECT_EQ(FillVarsForBody(invoice, QStringLiteral("Estimado [Nombre]")),
              QStringLiteral("Estimado Pérez & <b>Hnos</b> <img src=\"/etc/passwd.png\">"));
}

TEST(Placeholders, RemoveTagReplacesEachMatchOnce) {
    struct Case {
        const char* text;
        const char* token;
        const char* value;
        const char* result;
    };
    // The token is a regular expression matched without regard to case, so the brackets of a
    // marker have to be escaped or they would form a character class. An empty value deletes the
    // match, which is how both img tags go and " y " remains.
    const Case cases[] = {
        {"Hola [Nombre] y [NOMBRE]", "\\[nombre\\]", "X", "Hola X y X"},
        {"<img src=\"a.png\"> y <IMG src=\"b.png\">", "<img[^>]*>", "", " y "},
        {"a a a", "a", "b", "b b b"},
        {"sin nada", "\\[x\\]", "y", "sin nada"},
        {"roto (", "(", "z", "roto ("},  // not a valid expression: unchanged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveTag(QString::fromUtf8(c.text), QString::fromUtf8(c.token), QString::fromUtf8(c.value)),
                  QString::fromUtf8(c.result))
            << c.text;
    }
}

TEST_F(PlaceholdersDb, FillInDataSetSkipsIgnoredAndAutoIncrementColumns) {
    // ORIGEN carries 77 in ID_COPIA, the column that COPIA numbers by itself; Solo exists in the
    // target alone.
    Build(QStringLiteral(
        "CREATE TABLE COPIA (ID_COPIA INTEGER PRIMARY KEY AUTOINCREMENT, ID VARCHAR(6), ID_CLIENTES VARCHAR(6), "
        "Fecha DATE, Nombre VARCHAR(50), Descuento REAL, Solo VARCHAR(5));\n"
        "CREATE TABLE ORIGEN (ID_COPIA INTEGER, ID VARCHAR(6), ID_CLIENTES VARCHAR(6), Fecha DATE, "
        "Nombre VARCHAR(50), Descuento REAL);\n"
        "INSERT INTO ORIGEN VALUES (77, 'k', '0001', '2019-03-05', 'Ana', 2.5);\n"));
    vx::Query source(&connection);
    source.SetSQL(QStringLiteral("SELECT * FROM ORIGEN"));
    source.Open();
    vx::Query target(&connection);
    target.SetSQL(QStringLiteral("SELECT * FROM COPIA"));
    target.Open();
    // Values can be written only while the target is in an editing state, hence the Insert before
    // the next call.
    EXPECT_THROW(FillInDataSet(source, target, {}), EDatabaseError) << "target not being edited";
    target.Insert();
    FillInDataSet(source, target, QStringLiteral("ID_CLIENTES,Fecha"));
    target.Post();
    // quote() prints a null as the word NULL, so it can't be mistaken for empty text. ID_COPIA is
    // 1 and not 77 because the engine numbered the row. ID stays null as well, although the list
    // has no entry of exactly that name, and Solo had no source.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_COPIA, quote(ID), quote(ID_CLIENTES), quote(Fecha), Nombre, Descuento, "
                                  "quote(Solo) FROM COPIA")),
              QStringLiteral("1|NULL|NULL|NULL|Ana|2.5|NULL"));
}

TEST_F(PlaceholdersDb, SetQueryPreparesWithoutOpening) {
    Build();
    QPointer<QObject> owner = new QObject;
    vx::Query* query = nullptr;
    vx::DataSource master;
    SetQuery(connection, query, QStringLiteral("SELECT * FROM CLIENTES WHERE ID_CLIENTES = :ID AND Nombre = :N"), owner,
             &master, true);
    ASSERT_NE(query, nullptr);
    EXPECT_FALSE(query->Active());
    EXPECT_TRUE(query->CachedUpdates);
    EXPECT_EQ(query->MasterSource(), &master);
    // Parameters are numbered from 0 in the order they appear in the statement: :ID is typed as
    // String, :N is left Unknown.
    EXPECT_EQ(query->Params().Items(0).DataType, FieldType::String);
    EXPECT_EQ(query->Params().Items(1).DataType, FieldType::Unknown);
    vx::Query* const first = query;
    // The second call replaces the statement and also resets the cached updates flag that the
    // first call had set.
    SetQuery(connection, query, QStringLiteral("SELECT 1 AS Uno"), owner, nullptr, false);
    EXPECT_EQ(query, first) << "an existing query is reused";
    EXPECT_FALSE(query->CachedUpdates);
    query->Open();
    EXPECT_EQ(query->FieldByName(QStringLiteral("Uno"))->AsInteger(), 1);
    // Clearing the pointer forces the creation of a new query, and that is refused without an
    // owner; with a query at hand the earlier call would have reused it.
    query = nullptr;
    EXPECT_THROW(SetQuery(connection, query, QStringLiteral("SELECT 1"), nullptr, nullptr, false),
                 std::invalid_argument);
    delete owner;
}

TEST(Utilities, OpenShellFileNeverGoesThroughAShell) {
    QList<QUrl> opened;
    const ShellOpener previous = SetShellOpener([&](const QUrl& url) { opened << url; });
    OpenShellFile(QStringLiteral("/tmp/factura 19A00001.pdf"));
    OpenShellFile(QStringLiteral("https://example.org/ayuda?tema=1"));
    OpenShellFile(QStringLiteral("mailto:ana@example.org"));
    OpenShellFile(QStringLiteral("/tmp/x; rm -rf ~"));
    // Put back before the first ASSERT, which may leave the test early: the installed lambda
    // refers to the local list and must not outlive it.
    SetShellOpener(previous);
    ASSERT_EQ(opened.size(), 4);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_EQ(opened[0].toLocalFile(), QStringLiteral("/tmp/factura 19A00001.pdf"));
    EXPECT_EQ(opened[1].toString(), QStringLiteral("https://example.org/ayuda?tema=1"));
    EXPECT_EQ(opened[2].scheme(), QStringLiteral("mailto"));
    // The semicolon and what follows remain part of one file name, as no command line is ever
    // built from it.
    EXPECT_EQ(opened[3].toLocalFile(), QStringLiteral("/tmp/x; rm -rf ~"));
    EXPECT_EQ(vxLocalize(QStringLiteral("Guardar cambios"), QStringLiteral("EN")), QStringLiteral("Guardar cambios"));
}

TEST_F(PlaceholdersDb, Blob2CanvasShowsPicturesOnly) {
    // Qt widgets and pixmaps need an application object before the first one is created.
    test::EnsureApplication();
    Build(
        QStringLiteral("CREATE TABLE FOTOS (Foto BLOB);\n"
                       // A 1x1 BMP, then bytes that are no picture, then null.
                       "INSERT INTO FOTOS VALUES (X'424D3A0000000000000036000000280000000100000001000000010018000000"
                       "000004000000130B0000130B000000000000000000000000FF00');\n"
                       "INSERT INTO FOTOS VALUES (X'0102');\nINSERT INTO FOTOS VALUES (NULL);\n"));
    vx::Query q(&connection);
    q.SetSQL(QStringLiteral("SELECT Foto FROM FOTOS"));
    q.Open();
    QLabel image;
    // Hidden on purpose, so that isHidden() afterwards tells whether the call showed the label.
    image.setVisible(false);
    vxBlob2Canvas(*q.FieldByName(QStringLiteral("Foto")), &image);
    EXPECT_FALSE(image.isHidden());
    EXPECT_EQ(image.pixmap().size(), QSize(1, 1));
    q.Next();
    EXPECT_THROW(vxBlob2Canvas(*q.FieldByName(QStringLiteral("Foto")), &image), std::runtime_error);
    q.Next();
    // A second label is needed because the first is already visible; a null blob must leave this
    // one hidden and raise nothing.
    QLabel untouched;
    untouched.setVisible(false);
    vxBlob2Canvas(*q.FieldByName(QStringLiteral("Foto")), &untouched);
    EXPECT_TRUE(untouched.isHidden());
}

}  // namespace
}  // namespace vx
