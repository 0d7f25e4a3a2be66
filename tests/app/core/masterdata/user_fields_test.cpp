// User-defined fields: a table of definitions on the customers builds its editors in the edit form,
// and definitions add and remove real columns, checked with sqlite3.
#include "fixture.h"

#include "app/core/masterdata/field_definitions.h"
#include "app/core/masterdata/user_fields.h"
#include "platform/data/data_packet.h"
#include "platform/data/errors.h"
#include "platform/ui/components.h"
#include "platform/ui/dataset_model.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>

namespace vx::test {
namespace {

// Returns standard output followed by standard error, so for a tool that is silent on success an
// empty result means that it found nothing wrong. The exit code is not looked at.
QString RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// Gives the tests a small customer table plus helpers to define fields and find the widgets made
// from them. Components are named after table and field, as in "CLIENTESPeso", with suffixes such
// as "Label" or "Q" for the parts that belong to them.
class UserFieldsTest : public MasterDataTest {
protected:
    // The index on NIF is there for the test that drops columns: it must survive when other fields
    // of the same table go.
    void Fixture() override {
        Peer(QStringLiteral(
            "INSERT INTO FAMILIAS VALUES ('001', 'Herramientas'), ('002', 'Jardín');"
            "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, NIF, Ciudad) VALUES ('0001', 'Ana', 'B1', 'Soria'),"
            " ('0002', 'Luis', 'B2', 'León'), ('0003', 'Marta', NULL, 'Vigo');"
            "CREATE INDEX IDX_CLIENTES_NIF ON CLIENTES (NIF);"));
    }
    // Goes through the program's own function, so the real column is added along with the
    // definition. Tests call it before List, because the edit form builds its editors when the
    // list is created.
    void Define(const char* campo, const char* tipo, const QString& valores, const char* propiedades,
                bool deshabilitado = false) {
        FieldDefinition d;
        d.Deshabilitado = deshabilitado;
        d.Tabla = QStringLiteral("CLIENTES");
        d.Campo = QString::fromLatin1(campo);
        d.Tipo = QString::fromUtf8(tipo);
        d.Etiqueta = QStringLiteral("Etiqueta ") + d.Campo;
        d.Valores = valores;
        d.Propiedades = QString::fromUtf8(propiedades);
        vxAddFieldDefinition(dm->Connection, d);
    }
    // A packet with two fields and no rows, used as the model for a memo that holds a table. Its
    // parameters carry display options, named by prefix, field and option, so "orvaneCodigoLabel"
    // titles the column Codigo.
    static QString PacketTemplate() {
        DataPacket p;
        FieldDef codigo;
        codigo.Name = QStringLiteral("Codigo");
        codigo.Size = 10;
        FieldDef cantidad;
        cantidad.Name = QStringLiteral("Cantidad");
        cantidad.DataType = FieldType::Float;
        p.Fields = {codigo, cantidad};
        p.Params = {{QStringLiteral("orvaneCodigoLabel"), QStringLiteral("Código del artículo")},
                    {QStringLiteral("orvaneCantidadWidth"), QStringLiteral("90")}};
        return DataPacketToXml(p);
    }
    // Finds a component by name and casts it to the wanted type. A missing name and a wrong type
    // both give null and record a failure, but the test goes on, so callers that cannot do without
    // the result assert it.
    template <class T>
    T* Find(QWidget* form, const char* name) {
        auto* w = qobject_cast<T*>(ui::vxFindComponent(form, QString::fromLatin1(name)).Object);
        EXPECT_TRUE(w) << name;
        return w;
    }
};

// Follows one edit form from its definitions to the database: the editors are built, filled in,
// accepted and read back with outside tools, then the record is opened again to remove the
// signature. Later steps depend on earlier ones, so their order matters.
TEST_F(UserFieldsTest, EveryKindBuildsItsEditorAndStoresWhatItShows) {
    Define("Notas1", "Texto", {}, "Tab=Extra\nTop=10");
    Define("Familia1", "Texto", QStringLiteral("SELECT ID_FAMILIAS, Nombre FROM FAMILIAS ORDER BY Nombre"),
           "Tab=Extra\nTop=40");
    // With a single column the same value serves as shown text and stored key, so the list shows
    // "001" rather than a name.
    Define("Familia2", "Texto", QStringLiteral("SELECT ID_FAMILIAS FROM FAMILIAS"), "Tab=Extra\nTop=70");
    // The lower-case "select" is deliberate: such a text is taken as a plain list of values, and
    // the combo box offers the statement itself as its one entry.
    Define("Minusc", "Texto", QStringLiteral("select ID_FAMILIAS, Nombre from FAMILIAS"), "Tab=Extra\nTop=100");
    // Properties may be separated by commas as well as by line feeds; this definition uses a
    // comma.
    Define("Peso", "Número", {}, "Tab=Extra,Top=130");
    Define("Alta", "Fecha", {}, "Tab=Extra\nTop=160");
    Define("Vip", "Sí/No", {}, "Tab=Extra\nTop=190\nShowLabel=no");
    Define("Oculto", "Texto", {}, "Tab=Extra\nVisible=0");
    Define("Foto", "Imagen", {}, "Tab=Imagen");
    Define("Comentario", "Memo", {}, "Tab=Extra\nTop=220\nLeft=0\nWidth=320\nHeight=60");
    Define("Lineas", "Memo", PacketTemplate(), "Tab=Tabla\nAlign=alClient");
    Define("Firma", "Firma", {}, "Tab=Firma\nTop=20\nPen=3\nColor=255");
    Define("SinPagina", "Texto", {}, "");
    // The quotes protect the commas inside the anchor list, which would otherwise end the property
    // after akLeft.
    Define("Fijo", "Texto", {}, "Tab=Anclas\nTop=10\nLeft=0\nWidth=100\nAnchors=\"[akLeft,akTop,akRight]\"", true);
    // An unknown kind gets neither an editor nor a label, and no message either: the two messages
    // expected below belong to the refused look-ups.
    Define("Raro", "Desconocido", {}, "Tab=Extra");
    // Look-up SQL that is not one read-only statement: refused with a message, no editor.
    Define("Malo1", "Texto", QStringLiteral("SELECT x FROM NADA"), "Tab=Extra");
    Define("Malo2", "Texto", QStringLiteral("SELECT ID_FAMILIAS, Nombre FROM FAMILIAS; DELETE FROM FAMILIAS"),
           "Tab=Extra");

    TVxDBFormList& list = List(QStringLiteral("TVxDBFormListClientes"));
    TVxDBForm* edit = list.pFormEdit;
    EXPECT_EQ(messages.size(), 2) << Messages().toStdString();
    for (const QString& m : messages) {
        EXPECT_TRUE(m.contains(QStringLiteral("Campo «Etiqueta Malo"))) << m.toStdString();
    }
    messages.clear();
    // Both families are still there, so the DELETE behind the semicolon in the second refused
    // look-up did not run.
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM FAMILIAS")), QStringLiteral("2"));
    EXPECT_FALSE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESMalo1")));
    EXPECT_FALSE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESRaro")));
    EXPECT_FALSE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESRaroLabel")));

    // Pages: one "Extra" for all that name it, one with an empty caption for the definition without "Tab".
    auto* tabs = edit->findChild<QTabWidget*>(QStringLiteral("TabControl"));
    // Keeps the captions in page order, so indexOf turns a caption into the page number used to
    // switch tabs further down.
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i) {
        captions << tabs->tabText(i);
    }
    EXPECT_EQ(captions.count(QStringLiteral("Extra")), 1);
    EXPECT_EQ(captions.count(QString()), 1);
    EXPECT_TRUE(captions.contains(QStringLiteral("Firma")));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The refused look-ups leave nothing behind on the page.
    EXPECT_EQ(tabs->widget(captions.indexOf(QStringLiteral("Extra")))
                  ->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)
                  .size(),
              3);

    auto* familia = Find<QComboBox>(edit, "CLIENTESFamilia1");
    ASSERT_TRUE(familia);
    EXPECT_TRUE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESFamilia1Q")).DataSet);
    // The query sorts by name, which fixes the positions: index 0 is "Herramientas" and index 1 is
    // "Jardín". The choice made further down counts on this.
    EXPECT_EQ(familia->count(), 2);
    EXPECT_EQ(familia->itemText(0), QStringLiteral("Herramientas"));
    EXPECT_EQ(familia->itemText(1), QStringLiteral("Jardín"));
    auto* sola = Find<QComboBox>(edit, "CLIENTESFamilia2");
    EXPECT_EQ(sola->itemText(0), QStringLiteral("001"));
    auto* minusc = Find<QComboBox>(edit, "CLIENTESMinusc");
    ASSERT_EQ(minusc->count(), 1);
    EXPECT_EQ(minusc->itemText(0), QStringLiteral("select ID_FAMILIAS, Nombre from FAMILIAS"));
    EXPECT_TRUE(Find<QLineEdit>(edit, "CLIENTESPeso"));
    EXPECT_TRUE(Find<QDateEdit>(edit, "CLIENTESAlta"));
    EXPECT_TRUE(Find<QCheckBox>(edit, "CLIENTESVip"));
    EXPECT_FALSE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESVipLabel")));
    EXPECT_TRUE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESPesoLabel")));
    // isHidden tells whether the widget itself was hidden. isVisible would prove nothing here, as
    // it is also false for any field on a form not yet shown.
    EXPECT_TRUE(Find<QLineEdit>(edit, "CLIENTESOculto")->isHidden());
    EXPECT_EQ(Find<QPlainTextEdit>(edit, "CLIENTESComentario")->size(), QSize(320, 60));
    auto* browser = Find<QTextBrowser>(edit, "CLIENTESFotoBrowser");
    auto* foto = Find<QLineEdit>(edit, "CLIENTESFoto");

    list.ActionRefrescar->trigger();
    // The list is refreshed and placed on customer 0002 before editing; the database checks after
    // accepting look at that row by its key.
    ASSERT_TRUE(list.QueryMaster.Locate(QStringLiteral("ID_CLIENTES"), QStringLiteral("0002")));
    list.DataSetEdit1->trigger();
    ASSERT_TRUE(edit->isVisible());
    // The family list shows names and stores the key.
    familia->setCurrentIndex(1);
    // The index was set from code, which does not emit activated, so the signal is sent by hand to
    // store the key "002" for "Jardín".
    emit familia->activated(1);
    // Typed with a decimal comma and expected in the database as the number 12.5.
    Find<QLineEdit>(edit, "CLIENTESPeso")->setText(QStringLiteral("12,5"));
    Find<QCheckBox>(edit, "CLIENTESVip")->click();
    // An image path shows its picture.
    const QString png = dir.filePath(QStringLiteral("foto.png"));
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(png));
    foto->setText(png);
    EXPECT_TRUE(browser->toHtml().contains(QStringLiteral("<img"))) << browser->toHtml().toStdString();

    // A disabled definition stays disabled whenever the form is shown; an anchored one follows the page.
    auto* fijo = Find<QLineEdit>(edit, "CLIENTESFijo");
    EXPECT_FALSE(fijo->isEnabled());
    QWidget* anclas = tabs->widget(captions.indexOf(QStringLiteral("Anclas")));
    // The page is brought to the front before measuring, because a page that is not current need
    // not have its final size yet.
    tabs->setCurrentWidget(anclas);
    const int widthBefore = fijo->width();
    const int pageBefore = anclas->width();
    edit->resize(edit->width() + 100, edit->height());
    // Layout changes are posted as events; without delivering them the widths below could still be
    // the old ones.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fijo->width() - widthBefore, anclas->width() - pageBefore);
    // Without this check the comparison above would also pass if nothing had grown, as 0 equals 0.
    EXPECT_GT(anclas->width(), pageBefore);
    edit->resize(edit->width() - 100, edit->height());
    tabs->setCurrentIndex(0);

    // The memo packet: the option titles the column and never reaches the stored memo.
    auto* grid = Find<QTableView>(edit, "CLIENTESLineas");
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Código del artículo"));
    auto* cds = dynamic_cast<ClientDataSet*>(ui::vxFindComponent(edit, QStringLiteral("CLIENTESLineasCDS")).DataSet);
    ASSERT_TRUE(cds);
    auto* crear = edit->findChild<QAction*>(QStringLiteral("LiveBindingsBindNavigateInsert1"));
    ASSERT_TRUE(crear);
    crear->trigger();
    // The value holds characters that XML must escape. They are part of the test, since the stored
    // memo is later given to an XML parser.
    cds->FieldByName(QStringLiteral("Codigo"))->SetAsString(QStringLiteral("T-1 <&> \"x\""));
    cds->FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(2.5);
    // Posts the row in the table held by the memo; the customer itself is not saved until the form
    // is accepted.
    edit->findChild<QAction*>(QStringLiteral("LiveBindingsBindNavigatePost1"))->trigger();
    EXPECT_EQ(cds->RecordCount(), 1);

    // The signature: drawn with the mouse, stored as a PNG when the pointer leaves the pad.
    tabs->setCurrentIndex(captions.indexOf(QStringLiteral("Firma")));
    auto* pad = Find<TVxSignaturePad>(edit, "CLIENTESFirma");
    ASSERT_TRUE(pad);
    // The definition gives no width or height, so this is the default size; the stored PNG is
    // expected to measure the same.
    EXPECT_EQ(pad->size(), QSize(300, 100));
    QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 50));
    for (int x = 30; x < 280; x += 10) {
        QTest::mouseMove(pad, QPoint(x, 50 + (x % 40) - 20));
        // A second move event is built by hand with the left button in its held buttons, as in a
        // real drag. The height zigzags between 30 and 60: x = 30 gives 50 + 30 - 20 = 60, and x =
        // 40 gives 50 + 0 - 20 = 30.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 50 + (x % 40) - 20), pad->mapToGlobal(QPointF(x, 50)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pad, &move);
    }
    QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(280, 50));
    EXPECT_FALSE(pad->IsEmpty());
    // Leaving is what ends the signature: the pad empties and hides, and the label with the
    // finished picture takes its place. Without this event the drawing would still be on the pad
    // when the form is accepted.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(pad, &leave);
    EXPECT_TRUE(pad->IsEmpty());
    EXPECT_FALSE(pad->isVisibleTo(edit));
    EXPECT_TRUE(Find<QLabel>(edit, "CLIENTESFirmaImg")->isVisibleTo(edit));
    Shot(*edit, QStringLiteral("clientes_campos_firma"));
    tabs->setCurrentIndex(captions.indexOf(QStringLiteral("Extra")));
    Shot(*edit, QStringLiteral("clientes_campos_extra"));
    tabs->setCurrentIndex(captions.indexOf(QStringLiteral("Tabla")));
    Shot(*edit, QStringLiteral("clientes_campos_tabla"));
    tabs->setCurrentIndex(captions.indexOf(QStringLiteral("Imagen")));
    Shot(*edit, QStringLiteral("clientes_campos_imagen"));

    Press(*edit, "ButtonAceptar");
    ASSERT_FALSE(edit->isVisible()) << Messages().toStdString();
    EXPECT_EQ(
        Peer(QStringLiteral(
            "SELECT Familia1 || '|' || Peso || '|' || Vip || '|' || Foto FROM CLIENTES WHERE ID_CLIENTES = '0002'")),
        QStringLiteral("002|12.5|1|") + png);
    const QString memo = Peer(QStringLiteral("SELECT Lineas FROM CLIENTES WHERE ID_CLIENTES = '0002'"));
    // The display options live in the definition's template. Storing them with each record would
    // freeze old titles in the data, so no trace of the prefix may remain, in any case of letters.
    EXPECT_FALSE(memo.contains(QStringLiteral("orvane"), Qt::CaseInsensitive)) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("T-1")));
    const QString packetFile = dir.filePath(QStringLiteral("lineas.xml"));
    // writefile is a function of the sqlite3 shell that writes the column's bytes to a file, so
    // the content is examined as stored and not as some text output would show it.
    Peer(QStringLiteral("SELECT writefile('%1', Lineas) FROM CLIENTES WHERE ID_CLIENTES = '0002'").arg(packetFile));
    EXPECT_EQ(RunTool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), packetFile}), QString());
    const QString signature = dir.filePath(QStringLiteral("firma.bin"));
    Peer(QStringLiteral("SELECT writefile('%1', Firma) FROM CLIENTES WHERE ID_CLIENTES = '0002'").arg(signature));
    // The file tool reads the format and size from the content, which shows that real image bytes
    // were stored and not a path or encoded text.
    EXPECT_TRUE(RunTool(QStringLiteral("file"), {QStringLiteral("-b"), signature})
                    .startsWith(QStringLiteral("PNG image data, 300 x 100")));

    // Shown again: the stored signature is a picture; "Eliminar" brings the pad back and nulls the field.
    list.DataSetEdit1->trigger();
    tabs->setCurrentIndex(captions.indexOf(QStringLiteral("Firma")));
    EXPECT_FALSE(pad->isVisibleTo(edit));
    EXPECT_TRUE(Find<QLabel>(edit, "CLIENTESFirmaImg")->isVisibleTo(edit));
    // The grid is filled from the stored memo this time, so one row means that the packet could be
    // read back.
    EXPECT_EQ(grid->model()->rowCount(), 1);
    auto* eliminar = Find<QPushButton>(edit, "CLIENTESFirmaEliminar");
    // The click brings the pad back at once, but the column becomes NULL when the form is
    // accepted.
    eliminar->click();
    EXPECT_TRUE(pad->isVisibleTo(edit));
    Press(*edit, "ButtonAceptar");
    EXPECT_EQ(Peer(QStringLiteral("SELECT Firma IS NULL FROM CLIENTES WHERE ID_CLIENTES = '0002'")),
              QStringLiteral("1"));
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
}

// Adds the user fields to a grid that is not the customer list, and checks title, format, width,
// position and the text shown for a stored key.
TEST_F(UserFieldsTest, GridColumnsOfADocumentGrid) {
    Define("Peso", "Número", QStringLiteral("vxInt"), "Width=77");
    Define("Importe", "Número", QStringLiteral("vxMoney"), "Index=0");
    Define("Familia1", "Texto", QStringLiteral("SELECT ID_FAMILIAS, Nombre FROM FAMILIAS"), "");
    Define("Lista", "Texto", QStringLiteral("Uno\r\nDos"), "");
    TVxDBFormList& list = List(QStringLiteral("TVxDBFormListClientes"));
    Query lines(&dm->Connection);
    // The query returns two fields and none of the user-defined ones, so the columns checked below
    // can come from AddFieldsToGrid alone.
    lines.SetSQL(QStringLiteral("SELECT ID_CLIENTES, Nombre FROM CLIENTES"));
    lines.Open();
    QTableView grid;
    ui::DataSetTableModel model(&lines);
    ui::AttachGrid(grid, model);
    list.pFormEdit->AddFieldsToGrid(&grid, QStringLiteral("CLIENTES"));
    std::map<QString, ui::GridColumn> byField;
    for (const ui::GridColumn& c : model.Columns()) {
        byField[c.FieldName] = c;
    }
    ASSERT_TRUE(byField.count(QStringLiteral("Peso")));
    EXPECT_EQ(byField[QStringLiteral("Peso")].Title, QStringLiteral("Etiqueta Peso"));
    // The kind "vxInt" leaves the display format empty, while "vxMoney" takes the module's money
    // format.
    EXPECT_EQ(byField[QStringLiteral("Peso")].DisplayFormat, QString());
    EXPECT_EQ(byField[QStringLiteral("Peso")].Width, 77);
    EXPECT_EQ(byField[QStringLiteral("Importe")].DisplayFormat, dm->sMoneyFormat);
    // Index=0 puts the column before those the grid already had.
    EXPECT_EQ(model.Columns().front().FieldName, QStringLiteral("Importe"));
    // The look-up column shows the family's name for the stored key.
    auto* delegate =
        qobject_cast<QStyledItemDelegate*>(grid.itemDelegateForColumn(model.ColumnOfField(QStringLiteral("Familia1"))));
    ASSERT_TRUE(delegate);
    EXPECT_EQ(delegate->displayText(QStringLiteral("002"), QLocale()), QStringLiteral("Jardín"));
    // A key without a family gives an empty text instead of showing the bare "999".
    EXPECT_EQ(delegate->displayText(QStringLiteral("999"), QLocale()), QString());
    EXPECT_TRUE(grid.itemDelegateForColumn(model.ColumnOfField(QStringLiteral("Lista"))));
}

// Checks a look-up whose entries come from a table stored inside the current record's memo, and
// that the entries follow the record when another customer is edited.
TEST_F(UserFieldsTest, PacketLookupReadsTheCurrentRecordsPacketBeforeItDrops) {
    Define("Lineas", "Memo", PacketTemplate(), "Tab=Tabla");
    // The column named XML marks the look-up as one that reads a packet. The other columns just
    // name the fields to take: the constants 'x' and 'y' must not appear in the list. :ID_CLIENTES
    // ties the query to the record being edited.
    Define("Elegida", "Texto",
           QStringLiteral(
               "SELECT Lineas AS XML, 'x' AS Codigo, 'y' AS Cantidad FROM CLIENTES WHERE ID_CLIENTES = :ID_CLIENTES"),
           "Tab=Tabla");
    DataPacket p = DataPacketFromXml(PacketTemplate());
    for (const char* code : {"A-1", "B-2"}) {
        PacketRow row;
        // Values stand in the order of the packet's fields, Codigo and then Cantidad, and Nested
        // gets one entry per field to match.
        row.Values = {QString::fromLatin1(code), 1.5};
        row.Nested.resize(2);
        p.Rows.push_back(row);
    }
    const QString packet = DataPacketToXml(p);
    // Single quotes in the XML are doubled because the text goes into an SQL literal.
    Peer(QStringLiteral("UPDATE CLIENTES SET Lineas = '%1' WHERE ID_CLIENTES = '0003'")
             .arg(QString(packet).replace(QLatin1Char('\''), QStringLiteral("''"))));
    TVxDBFormList& list = List(QStringLiteral("TVxDBFormListClientes"));
    TVxDBForm* edit = list.pFormEdit;
    auto* combo = Find<QComboBox>(edit, "CLIENTESElegida");
    ASSERT_TRUE(combo);
    EXPECT_TRUE(ui::vxFindComponent(edit, QStringLiteral("CLIENTESElegidaQCDS")).DataSet);
    list.ActionRefrescar->trigger();
    // The customer with a packet comes first. Customer 0001 has none, so entries left over from
    // 0003 would show up in the second pass.
    for (const char* key : {"0003", "0001"}) {
        ASSERT_TRUE(list.QueryMaster.Locate(QStringLiteral("ID_CLIENTES"), QString::fromLatin1(key)));
        list.DataSetEdit1->trigger();
        // The test opens the list before reading it, since its entries must be those of the
        // current record at that moment.
        combo->showPopup();
        combo->hidePopup();
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i) + QLatin1Char('=') + combo->itemData(i).toString();
        }
        // Each entry is written as shown text, equals sign and stored key: Cantidad is displayed
        // with a decimal comma and Codigo is the key, giving "1,5=A-1".
        EXPECT_EQ(items.join(QLatin1Char(' ')),
                  QLatin1String(key) == QLatin1String("0003") ? QStringLiteral("1,5=A-1 1,5=B-2") : QString())
            << key;
        Press(*edit, "ButtonCancelar");
    }
    EXPECT_TRUE(messages.isEmpty()) << Messages().toStdString();
}

TEST_F(UserFieldsTest, PropertyItemsAndTextKinds) {
    // With false as the second argument the text is read for an edit form: line feeds, CR LF pairs
    // and commas all separate. The quoted comma in Left stays part of the value, and the quotes
    // themselves are removed.
    const auto edit = vxPropertyItems(QStringLiteral("Tab=Uno\nTop=5,Left=\"3,4\"\r\nWidth=9"), false);
    EXPECT_EQ(edit.at(QStringLiteral("Tab")), QStringLiteral("Uno"));
    EXPECT_EQ(edit.at(QStringLiteral("Top")), QStringLiteral("5"));
    EXPECT_EQ(edit.at(QStringLiteral("Left")), QStringLiteral("3,4"));
    EXPECT_EQ(edit.at(QStringLiteral("Width")), QStringLiteral("9"));
    // In a grid a bare line feed separates nothing.
    const auto grid = vxPropertyItems(QStringLiteral("Width=80\nIndex=2\r\nIndex=1"), true);
    // For a grid only the CR LF pair ends the first item here, so everything after "Width=" up to
    // it is the value, line feed and second name included.
    EXPECT_EQ(grid.at(QStringLiteral("Width")), QStringLiteral("80\nIndex=2"));
    EXPECT_EQ(grid.at(QStringLiteral("Index")), QStringLiteral("1"));
    EXPECT_EQ(vxTextKind(QString()), TextKind::Plain);
    EXPECT_EQ(vxTextKind(QStringLiteral("SELECT a FROM b")), TextKind::Lookup);
    // The alias XML on the first column is what tells a packet look-up from an ordinary one.
    EXPECT_EQ(vxTextKind(QStringLiteral("SELECT p AS XML, k, n FROM b")), TextKind::PacketLookup);
    EXPECT_EQ(vxTextKind(QStringLiteral("select a from b")), TextKind::ValueList);
    // Parameters with the prefix go whatever the case of the tag and its attributes, and the
    // others stay untouched, down to their spelling.
    EXPECT_EQ(vxStripPacketOptions(QStringLiteral(
                  "<PARAMS><param name=\"orvaneXLabel\" Value=\"t\"/><PARAM Name=\"otro\" Value=\"1\"/></PARAMS>")),
              QStringLiteral("<PARAMS><PARAM Name=\"otro\" Value=\"1\"/></PARAMS>"));
    // The texts fail for different reasons: a write, two statements, an unknown table and a
    // setting. The function returns its reason as text, so an empty answer means accepted.
    for (const char* bad :
         {"DELETE FROM FAMILIAS", "SELECT 1; SELECT 2", "SELECT nada FROM ninguna", "PRAGMA writable_schema=1"}) {
        EXPECT_FALSE(vxCheckLookupSQL(dm->Connection, QString::fromLatin1(bad)).isEmpty()) << bad;
    }
    // One closing semicolon is allowed, as it does not start a second statement.
    EXPECT_TRUE(
        vxCheckLookupSQL(dm->Connection, QStringLiteral("SELECT ID_FAMILIAS, Nombre FROM FAMILIAS;")).isEmpty());
}

// Adds one field of each kind, checks the column type it gets, and deletes them again, comparing
// the table with its first state. Then come two special cases: a name that ends like another
// column's name, and a column in use by an index.
TEST_F(UserFieldsTest, DefinitionsAddAndDropRealColumnsKeepingTheRest) {
    const QString infoBefore = Peer(QStringLiteral("PRAGMA table_info(CLIENTES)"));
    const QString csvQuery = QStringLiteral("SELECT * FROM CLIENTES ORDER BY ID_CLIENTES");
    // The query selects all columns without naming them, so a column that stayed behind, vanished
    // or moved changes the text as well as a changed value does.
    auto csv = [this, &csvQuery] {
        QProcess p;
        p.start(QStringLiteral("sqlite3"), {QStringLiteral("-csv"), Db(), csvQuery});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString rowsBefore = csv();
    struct Case {
        const char* Tipo;
        const char* Type;
    };
    const Case kinds[] = {{"Texto", "VARCHAR(255)"}, {"Número", "FLOAT"},        {"Fecha", "DATETIME"},
                          {"Sí/No", "BIT"},          {"Imagen", "VARCHAR(255)"}, {"Enlace", "VARCHAR(255)"},
                          {"Memo", "MEMO"},          {"Firma", "BLOB"}};
    int n = 0;
    for (const Case& c : kinds) {
        // n is raised before use, so the fields are named Extra1 to Extra8, in the order of the
        // table above.
        const QByteArray name = "Extra" + QByteArray::number(++n);
        Define(name.constData(), c.Tipo, {}, "");
        EXPECT_EQ(Peer(QStringLiteral("SELECT type FROM pragma_table_info('CLIENTES') WHERE name = '%1'")
                           .arg(QString::fromLatin1(name))),
                  QLatin1String(c.Type));
    }
    // The columns hold data when they are dropped, which must not disturb the values of the
    // remaining ones.
    Peer(QStringLiteral("UPDATE CLIENTES SET Extra1 = 'dato', Extra2 = 3.5"));
    // Deleting every definition again, the last added first (the closing of the column list survives),
    // then the first: the table is as before, rows, other columns and the NIF index kept.
    const QString ids = Peer(QStringLiteral(
        "SELECT group_concat(ID_CAMPOS, ' ') FROM (SELECT ID_CAMPOS FROM CAMPOS ORDER BY ID_CAMPOS DESC)"));
    for (const QString& id : ids.split(QLatin1Char(' '))) {
        vxDeleteFieldDefinition(dm->Connection, id.toLongLong());
    }
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA table_info(CLIENTES)")), infoBefore);
    EXPECT_EQ(csv(), rowsBefore);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CAMPOS")), QStringLiteral("0"));
    EXPECT_TRUE(Peer(QStringLiteral("PRAGMA index_list(CLIENTES)")).contains(QStringLiteral("IDX_CLIENTES_NIF")));
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    // A field whose name ends another column's name: only its own column goes.
    Define("IF", "Texto", {}, "");
    // The highest ID_CAMPOS belongs to the definition just added, which is how the test learns its
    // number.
    vxDeleteFieldDefinition(dm->Connection, Peer(QStringLiteral("SELECT max(ID_CAMPOS) FROM CAMPOS")).toLongLong());
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA table_info(CLIENTES)")), infoBefore);

    // An indexed field is not dropped: a message, definition and column stay.
    Define("Indexado", "Texto", {}, "");
    Peer(QStringLiteral("CREATE INDEX IDX_INDEXADO ON CLIENTES (Indexado)"));
    const QString infoIndexed = Peer(QStringLiteral("PRAGMA table_info(CLIENTES)"));
    const qint64 id = Peer(QStringLiteral("SELECT max(ID_CAMPOS) FROM CAMPOS")).toLongLong();
    // Reaching ADD_FAILURE means that no exception came. One of another type is not caught here
    // and fails the test as well.
    try {
        vxDeleteFieldDefinition(dm->Connection, id);
        ADD_FAILURE() << "dropped an indexed column";
    } catch (const EDatabaseError& e) {
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("No se puede eliminar el campo «Indexado»")))
            << e.Message().toStdString();
    }
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA table_info(CLIENTES)")), infoIndexed);
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CAMPOS WHERE ID_CAMPOS = %1").arg(id)), QStringLiteral("1"));
    // The refusal must also end the transaction it was working in, or later changes on this
    // connection would be caught up in it.
    EXPECT_FALSE(dm->Connection.InTransaction());
}

// Tries names, tables and labels that must be refused, each with its own reason, and compares the
// database before and after.
TEST_F(UserFieldsTest, NamesThatCannotBeFieldsAreRefusedAndLeaveNoTrace) {
    // This field exists before the snapshots are taken, so it is part of the expected state and
    // gives the "Propio" case something to collide with.
    Define("Propio", "Texto", {}, "");
    const QString schema = Peer(QStringLiteral("SELECT group_concat(type || ':' || name, ' ') FROM sqlite_master"));
    const QString dump = Peer(QStringLiteral(".dump"));
    struct Case {
        const char* Tabla;
        const char* Campo;
        const char* Etiqueta;
        const char* Reason;
    };
    const Case cases[] = {
        {"CLIENTES", "x\" BLOB); DROP TABLE FAMILIAS; --", "Malo", "no es válido"},
        {"CLIENTES", "a]b", "Malo", "no es válido"},
        {"CLIENTES", "Año", "Malo", "no es válido"},
        {"CLIENTES", "1uno", "Malo", "no es válido"},
        {"CLIENTES", "Propio", "Repetido", "ya tiene un campo"},
        {"CLIENTES", "Nombre", "Repetido", "«Nombre» es un campo propio de la tabla «CLIENTES»"},
        {"NO_EXISTE", "Campo", "Malo", "no existe"},
        {"CLIENTES\"", "Campo", "Malo", "no existe"},
        {"CLIENTES", "Bien", "", "Todos los campos son obligatorios."},
        // A table the database will not alter: the definition, already inserted, goes with the failure.
        {"sqlite_sequence", "Campo", "Malo", "No se ha podido añadir el campo «Campo»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Campo);
        FieldDefinition d;
        d.Tabla = QString::fromUtf8(c.Tabla);
        d.Campo = QString::fromUtf8(c.Campo);
        d.Tipo = QStringLiteral("Texto");
        d.Etiqueta = QString::fromUtf8(c.Etiqueta);
        // Each refusal must arrive as an EDatabaseError whose text contains the reason from the
        // table; a different reason fails, even though the name was refused.
        try {
            vxAddFieldDefinition(dm->Connection, d);
            ADD_FAILURE() << "accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.Reason))) << e.Message().toStdString();
        }
    }
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(type || ':' || name, ' ') FROM sqlite_master")), schema);
    // The dump includes rows, so a definition left in CAMPOS would be noticed even with an
    // unchanged schema.
    EXPECT_EQ(Peer(QStringLiteral(".dump")), dump);
}

TEST_F(UserFieldsTest, ADefinitionNamedLikeABuiltInColumnNeverTakesItsColumn) {
    Peer(QStringLiteral("UPDATE CLIENTES SET Email = 'ana@ejemplo.es' WHERE ID_CLIENTES = '0001'"));
    // Refused when created, whatever the case of its name.
    struct Refused {
        const char* Tabla;
        const char* Campo;
    };
    // Table and field are compared without regard to case, as SQLite does with names: "clientes"
    // and "nombre" stand for the same column as CLIENTES and Nombre.
    const Refused refused[] = {{"CLIENTES", "Email"},
                               {"CLIENTES", "EMAIL"},
                               {"clientes", "nombre"},
                               {"FAMILIAS", "ID_FAMILIAS"},
                               {"CONFIGURACION", "DBVersion"}};
    const QString before = DatabaseState(Db());
    for (const Refused& r : refused) {
        FieldDefinition d;
        d.Tabla = QString::fromLatin1(r.Tabla);
        d.Campo = QString::fromLatin1(r.Campo);
        d.Tipo = QStringLiteral("Texto");
        d.Etiqueta = QStringLiteral("Hostil");
        try {
            vxAddFieldDefinition(dm->Connection, d);
            ADD_FAILURE() << r.Campo << " accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("es un campo propio de la tabla")))
                << e.Message().toStdString();
        }
    }
    EXPECT_EQ(DatabaseState(Db()), before);

    // Already stored (an older version, a restored backup): deleting the definition keeps the column
    // and its data; a column a user field added still goes with its definition.
    Define("Extra", "Texto", {}, "");
    // Written straight into the table, because the program's own function refuses these names.
    // "nif" differs in case from the column NIF, so the comparison on deleting must ignore case
    // too.
    Peer(QStringLiteral(
        "INSERT INTO CAMPOS (Tabla, Campo, Tipo, Etiqueta) VALUES ('CLIENTES', 'Email', 'Texto', 'Correo'), "
        "('CLIENTES', 'nif', 'Texto', 'NIF'), ('FAMILIAS', 'Nombre', 'Texto', 'Nombre')"));
    // Taken while Extra still exists and leaving it out, so this is the list expected once the
    // definitions are gone.
    const QString columns =
        Peer(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('CLIENTES') WHERE name <> 'Extra'"));
    // Without ifnull a customer lacking an e-mail or a NIF would join to NULL, and group_concat
    // skips NULLs, so changes to that customer would go unseen.
    const QString rows = Peer(QStringLiteral(
        "SELECT group_concat(ID_CLIENTES || ':' || ifnull(Email, '') || ':' || ifnull(NIF, '')) FROM CLIENTES"));
    const QString families = Peer(QStringLiteral("SELECT group_concat(Nombre) FROM FAMILIAS"));
    // The numbers are collected before the first deletion, so removing definitions does not
    // disturb the loop.
    for (const QString& id :
         Peer(QStringLiteral("SELECT group_concat(ID_CAMPOS, ' ') FROM CAMPOS")).split(QLatin1Char(' '))) {
        vxDeleteFieldDefinition(dm->Connection, id.toLongLong());
    }
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM CAMPOS")), QStringLiteral("0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('CLIENTES')")), columns);
    EXPECT_EQ(
        Peer(QStringLiteral(
            "SELECT group_concat(ID_CLIENTES || ':' || ifnull(Email, '') || ':' || ifnull(NIF, '')) FROM CLIENTES")),
        rows);
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Nombre) FROM FAMILIAS")), families);
    EXPECT_EQ(Peer(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// Offers statements that would open a transaction, change a setting, call a function, write or
// attach a database. Each must be refused with a message naming what is not allowed.
TEST_F(UserFieldsTest, ALookupStatementIsCheckedOnTheReaderAndRefusedInSpanish) {
    struct Case {
        const char* sql;
        const char* says;
    };
    const Case cases[] = {
        {"SAVEPOINT s", "no se permite «SAVEPOINT»"},
        {"BEGIN", "no se permite «BEGIN»"},
        {"PRAGMA query_only = 1", "no se permite «PRAGMA query_only»"},
        {"SELECT load_extension('libc.so.6') FROM FAMILIAS", "no se permite «load_extension»"},
        {"DELETE FROM FAMILIAS RETURNING ID_FAMILIAS, Nombre", "no se permite borrar filas de la tabla «FAMILIAS»"},
        {"ATTACH 'otra.db' AS o", "no se permite «ATTACH»"},
    };
    const QString before = DatabaseState(Db());
    for (const Case& c : cases) {
        const QString reason = vxCheckLookupSQL(dm->Connection, QString::fromLatin1(c.sql));
        EXPECT_TRUE(reason.startsWith(
            QStringLiteral("La consulta de valores no es válida: Solo se admiten consultas de lectura")))
            << c.sql << ": " << reason.toStdString();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.says))) << c.sql << ": " << reason.toStdString();
        // Matters most for BEGIN and SAVEPOINT: if either had run during the check, a transaction
        // would be open here.
        EXPECT_FALSE(dm->Connection.InTransaction()) << c.sql;
    }
    EXPECT_EQ(DatabaseState(Db()), before);
    // A good query after the refusals shows that they left the checker usable.
    EXPECT_TRUE(vxCheckLookupSQL(dm->Connection, QStringLiteral("SELECT ID_FAMILIAS, Nombre FROM FAMILIAS")).isEmpty());
}

}  // namespace
}  // namespace vx::test
