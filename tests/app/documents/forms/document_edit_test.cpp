// Creating, numbering, editing, copying, rectifying and deleting documents through their list and
// edit forms; every outcome is read back from the database with sqlite3.
#include "document_fixture.h"

#include "app/core/forms/form_registry.h"
#include "app/core/forms/main_form.h"
#include "app/core/search_sql.h"
#include "platform/ui/dataset_model.h"
#include "platform/ui/field_binder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

// Follows one invoice from "new" to stored rows and checks two things at the end: what the
// database holds and which requests the recording script received, in the form
// "Function(arguments)|".
TEST_F(DocumentFormsTest, CreateWritesHeaderLinesAndInstalmentsAndTheScriptGetsTheRequests) {
    // Has to come before Make: the list has already loaded its script when Make returns, as the
    // check on vxScript shows.
    Record(QStringLiteral("TVxDBFormListIngresos"));
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.vxScript) << messages.join(QLatin1Char('\n')).toStdString();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    ASSERT_TRUE(e.isVisible());
    const QString number = e.EditNumero->text();
    // The counter starts at 1 for this prefix; the invoice 19A00007 in the test data has another
    // one and does not count.
    EXPECT_EQ(number, Year2() + QStringLiteral("AA00001"));
    e.DBEditNombre->setEditText(QStringLiteral("Cliente nuevo"));
    AddLine(e, QStringLiteral("Primera"), 2, 10);
    AddLine(e, QStringLiteral("Segunda"), 1, 5);
    // The description is left short on purpose; it is completed below, in the line still open when
    // the document is accepted.
    AddLine(e, QStringLiteral("Tercer"), 3, 1.5);
    Requests(f);  // the last of the line requests: the post of the third line
    // The delivered configuration gives new lines the general VAT rate and quantity 1.
    EXPECT_EQ(Column(f.ClientDataSetDetalles, QStringLiteral("IVA")), QStringLiteral("21,21,21"));
    // Two instalments are added and one is removed, so exactly one must reach INGRESOS_PLAZOS.
    e.BindNavigateInsert1->trigger();
    e.BindNavigateInsert1->trigger();
    e.BindNavigateDelete1->trigger();
    Requests(f);
    // Requests(f) follows each step, so the script gets one request before the next step makes
    // another. The buttons name the script function they ask for: stock gives VerificarStock,
    // customers SeleccionarTercero and products SeleccionarProducto.
    e.ButtonStock->click();
    Requests(f);
    e.EditButtonClientes->click();
    Requests(f);
    e.EditButtonProductos->click();
    Requests(f);
    // This button has no function of its own in the script: it arrives as a change of
    // ID_FORMAS_PAGO in the header.
    e.ButtonGenerar->click();
    Requests(f);
    // A field typed into a line reaches the script as that field's change.
    f.ClientDataSetDetalles.Edit();
    // The request is delivered while the line is still being edited; the post comes only
    // afterwards.
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Precio"))->SetAsFloat(11);
    Requests(f);
    f.ClientDataSetDetalles.Post();
    // The last line is still being typed when the document is accepted.
    f.ClientDataSetDetalles.Last();
    // No Post() follows here. Accepting has to post the open line itself, otherwise "Tercer" would
    // be stored instead of "Tercera".
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Tercera"));
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '|' || Fecha FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("Cliente nuevo|") + QDate::currentDate().toString(Qt::ISODate));
    // Positions count from 0 in the order of entry. The inner ORDER BY fixes the order before
    // group_concat joins the rows, and the quantities read back as reals, such as 2.0.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Posicion || ':' || Descripcion || ':' || Cantidad, ' ') FROM "
                                  "(SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                       .arg(number)),
              QStringLiteral("0:Primera:2.0 1:Segunda:1.0 2:Tercera:3.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("1"));
    // The grid has the new row without a query.
    EXPECT_EQ(f.QueryMaster.FieldByName(QStringLiteral("ID_INGRESOS"))->AsString(), number);

    // Until the document is accepted the script is told Clave=NULL, because no stored row exists
    // yet. The closing request is the first to carry the new number.
    const QString log = Log(f);
    EXPECT_TRUE(log.startsWith(QStringLiteral("FormShow(Tabla=INGRESOS, Clave=NULL)|"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetDetalles, Field=Cantidad)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetPlazos, Field=Pagado)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("VerificarStock(Tabla=INGRESOS, Clave=NULL)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("SeleccionarTercero(ID_CLIENTES)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("SeleccionarProducto(Tabla=INGRESOS, Clave=NULL)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetMaster, Field=ID_FORMAS_PAGO)|")));
    EXPECT_TRUE(log.contains(QStringLiteral("DataChange(DataSet=ClientDataSetDetalles, Field=Precio)|")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("FormCloseQuery(Tabla=INGRESOS, Clave=%1)|").arg(number)))
        << log.toStdString();
}

TEST_F(DocumentFormsTest, CancelWritesNothing) {
    // Two statements in one call: both counts come back as one text and are compared as such.
    const QString before = Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS"));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    // The line exists only in the form's client dataset, so cancelling has nothing to undo in the
    // database.
    AddLine(*f.FormEdit(), QStringLiteral("Nada"), 1, 1);
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
    EXPECT_FALSE(f.FormEdit()->isVisible());
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS")), before);
    // The list still holds just the one invoice of the test data.
    EXPECT_EQ(f.QueryMaster.RecordCount(), 1);
}

// Two rows in every kind's table, dated so that the order shows.
void FillKinds(const std::function<QString(const QString&)>& peer) {
    // K1 and K2 share a date, so the second sort key decides between them, and K3 has a higher
    // number but an older date. Newest first gives K4, K2, K1, K3; oldest first gives K3, K2, K1,
    // K4.
    for (const TDocumentKind& k : DocumentKinds()) {
        const QString table = QString::fromLatin1(k.Tabla);
        peer(QStringLiteral("INSERT INTO %1 (ID_%1, Fecha) VALUES ('K1', '2019-01-05'), ('K2', '2019-01-05'),"
                            " ('K3', '2018-12-31'), ('K4', '2019-02-01')")
                 .arg(table));
    }
}

TEST_F(DocumentFormsTest, EveryKindOpensFromItsRibbonActionAndListsItsOwnTableInOrder) {
    FillKinds([this](const QString& sql) { return Peer(sql); });
    // The actions open the lists by their registered classes. The registrations outlast this test,
    // so the loop at the end takes them back.
    RegisterDocumentFormClasses();
    // This window gets real Qt timers through the factory, unlike the tests that fire their timers
    // by hand.
    TMainForm main(nullptr, [](QTimer& t) { return std::unique_ptr<ITimer>(new QtTimer(t)); });
    for (const TDocumentKind& k : DocumentKinds()) {
        SCOPED_TRACE(k.ClassName);
        const QString table = QString::fromLatin1(k.Tabla);
        const QString key = QStringLiteral("ID_") + table;
        QAction* action = main.findChild<QAction*>(QString::fromLatin1(k.ActionName));
        ASSERT_TRUE(action);
        // Each trigger opens a tab and makes it current, so currentIndex() is the list under test.
        // The count of 8 after the loop shows that no kind reused the tab of another.
        action->trigger();
        const int tab = main.TabControlContainer->currentIndex();
        EXPECT_EQ(main.TabControlContainer->tabText(tab), QString::fromUtf8(k.Caption));
        auto* list = dynamic_cast<TVxDBFormListFacturacion*>(main.TabForm(tab));
        ASSERT_TRUE(list);
        EXPECT_EQ(list->sTabla, table);
        EXPECT_EQ(list->sDocID, QString::fromLatin1(k.DocID));
        EXPECT_EQ(list->sActionNameCaller, QString::fromLatin1(k.ActionName));
        // Scheduled invoices are the exception: they are listed oldest date first and can be
        // neither printed nor sent. In both orders the number runs downwards within a date.
        const bool scheduled = table == QLatin1String("INGRESOS_PROGRAMADOS");
        // The expected order is computed by SQLite from the same table, so rows that were there
        // before FillKinds take part as well.
        const QString order =
            Peer(QStringLiteral("SELECT group_concat(%1, ',') FROM (SELECT %1 FROM %2 ORDER BY Fecha %3, %1 DESC)")
                     .arg(key, table, scheduled ? QStringLiteral("ASC") : QStringLiteral("DESC")));
        EXPECT_EQ(Column(list->QueryMaster, key), order);
        EXPECT_EQ(list->ActionImprimir->isVisible(), !scheduled);
        EXPECT_EQ(list->ActionEnviar->isVisible(), !scheduled);
        // The conversion action depends on the data and not on a list of kinds: it shows when the
        // table has a Traspasado column.
        EXPECT_EQ(list->ActionTraspasar->isVisible(),
                  list->QueryMaster.FindField(QStringLiteral("Traspasado")) != nullptr);
        EXPECT_FALSE(list->ToolBarNav->actions().contains(list->ActionSeleccionar));
    }
    EXPECT_EQ(main.TabControlContainer->count(), 8);
    main.resize(1200, 700);
    main.show();
    QCoreApplication::processEvents();
    // QPixmap::save does not create directories, so the folder has to exist first.
    QDir().mkpath(QStringLiteral(VX_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(main.grab().save(QStringLiteral(VX_BINARY_DIR "/screenshots/main_window_documentos.png")));
    for (const TDocumentKind& k : DocumentKinds()) {
        UnregisterListFormClass(QString::fromLatin1(k.ClassName));
    }
}

TEST_F(DocumentFormsTest, KindsShowTheirGridColumns) {
    // firstVisible is the exact start of the visible columns, in order; visible and hidden name
    // columns that must be on that side, wherever they stand.
    struct Case {
        const char* cls;
        QStringList firstVisible;
        QStringList visible;
        QStringList hidden;
    };
    const std::vector<Case> cases = {
        {"TVxDBFormListIngresos",
         {"ID_INGRESOS", "Fecha", "ID_CLIENTES", "Nombre", "NombreComercial", "NIF", "TOTAL", "Pagado",
          "Observaciones"},
         {},
         {"Comision", "ID_COMERCIALES", "Tarifa", "ID_INGRESOSRectificacion", "MotivoRectificacion", "Rectificativa",
          "ID_FORMAS_PAGO"}},
        {"TVxDBFormListPresupuestos",
         {"ID_PRESUPUESTOS", "Traspasado", "Fecha"},
         {},
         {"Tarifa", "ID_COMERCIALES", "Comision"}},
        {"TVxDBFormListAlbaranes",
         {"ID_ALBARANES", "Traspasado", "Fecha"},
         {},
         {"Tarifa", "ID_COMERCIALES", "Comision"}},
        {"TVxDBFormListTPV",
         {"ID_TPV", "Traspasado", "Fecha", "ID_COMERCIALES", "TOTAL", "TotalEntrega", "TotalCambio"},
         {},
         {"ID_CLIENTES", "Nombre", "NombreComercial", "NIF", "Tarifa", "Comision"}},
        {"TVxDBFormListIngresosProgramados",
         {"ID_INGRESOS_PROGRAMADOS", "Fecha"},
         {"DiaEmision", "Enero", "Junio", "Diciembre"},
         {"Tarifa", "Comision", "ID_COMERCIALES"}},
        {"TVxDBFormListPedidosCompra",
         {"ID_PEDIDOS_COMPRA", "DocumentoExterno", "Traspasado", "Fecha", "ID_PROVEEDORES"},
         {},
         {}},
        {"TVxDBFormListAlbaranesCompra",
         {"ID_ALBARANES_COMPRA", "DocumentoExterno", "Traspasado", "Fecha", "ID_PROVEEDORES"},
         {},
         {}},
        {"TVxDBFormListGastos", {"ID_GASTOS", "DocumentoExterno", "Fecha", "ID_PROVEEDORES"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        TVxDBFormListFacturacion& f = MakeKind(QString::fromLatin1(c.cls));
        QStringList shown;
        QStringList hidden;
        for (const ui::GridColumn& col : f.BindSourceDB->Columns()) {
            (col.Visible ? shown : hidden) << col.FieldName;
        }
        // Only as many columns as the case names are compared, so further visible columns behind
        // them do not fail it.
        EXPECT_EQ(shown.mid(0, c.firstVisible.size()), c.firstVisible);
        for (const QString& v : c.visible) {
            EXPECT_TRUE(shown.contains(v)) << v.toStdString();
        }
        for (const QString& h : c.hidden) {
            EXPECT_TRUE(hidden.contains(h)) << h.toStdString();
        }
        // A document has either a customer or a supplier, so no kind may show both key columns.
        EXPECT_FALSE(shown.contains(QStringLiteral("ID_CLIENTES")) && shown.contains(QStringLiteral("ID_PROVEEDORES")));
    }
    // Widths and formats as designed: the total in the configured money format.
    TVxDBFormListFacturacion& tpv = MakeKind(QStringLiteral("TVxDBFormListTPV"));
    for (const ui::GridColumn& col : tpv.BindSourceDB->Columns()) {
        if (col.FieldName == QLatin1String("TotalCambio")) {
            EXPECT_EQ(col.Width, 91);
            EXPECT_EQ(col.Title, QStringLiteral("Cambio"));
            EXPECT_EQ(col.DisplayFormat, dm->sMoneyTotalFormat);
        }
        if (col.FieldName == QLatin1String("Fecha")) {
            EXPECT_EQ(col.Width, 150);
        }
    }
}

TEST_F(DocumentFormsTest, SeriesAndRectificativaRenumberTheInvoice) {
    // Gives invoices the type series F and stores one invoice numbered 3 in series B, so that A
    // and B continue from different counters.
    Peer(QStringLiteral("UPDATE DOCUMENTOS_TIPOS SET Serie = 'F' WHERE ID_DOCUMENTOS_TIPOS = 'FV1';"
                        "INSERT INTO INGRESOS (ID_INGRESOS, Fecha) VALUES ('%1FB00003', '2019-01-01')")
             .arg(Year2()));
    // The configured series are one text with a line per series; char(13, 10) is the line break
    // between A and B.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET Series = 'A' || char(13, 10) || 'B'"));
    auto& f = Make<TVxDBFormListIngresos>();
    EXPECT_EQ(f.sSerie, QStringLiteral("F"));
    EXPECT_EQ(f.sInformeBase, QStringLiteral("2.fr3"));
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    const QString y = Year2();
    EXPECT_TRUE(e.cxComboBoxSerie->isVisible());
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("FA00001"));
    EXPECT_TRUE(e.CheckBoxRectificativa->isEnabled());
    EXPECT_FALSE(e.GroupBoxRectificativa->isVisible());
    // Qt emits activated only for a choice made by the user, so setCurrentIndex alone would not
    // make the form renumber.
    auto choose = [&e](int index) {
        e.cxComboBoxSerie->setCurrentIndex(index);
        emit e.cxComboBoxSerie->activated(index);
    };
    // The number is built from the year, the type's series, the chosen series and a five-digit
    // counter. FB00003 exists, so B gives FB00004, while A, without any invoice, gives FA00001.
    choose(1);
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("FB00004"));
    choose(0);
    // Ticking replaces the type's F with R and keeps the chosen series, so the prefix RA counts on
    // its own from 1. Clearing the tick brings back FA00001.
    e.CheckBoxRectificativa->click();
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("RA00001"));
    EXPECT_TRUE(e.GroupBoxRectificativa->isVisible());
    e.CheckBoxRectificativa->click();
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("FA00001"));
    EXPECT_FALSE(e.GroupBoxRectificativa->isVisible());
    Press(e, e.ButtonAceptar);
    // IFNULL accepts an empty column as well as 0: either means that the cleared tick left no
    // rectifying mark behind.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT IFNULL(Rectificativa, 0) FROM INGRESOS WHERE ID_INGRESOS = '%1FA00001'").arg(y)),
        QStringLiteral("0"));

    // An existing document shows the series its number has, without renumbering.
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), y + QStringLiteral("FB00003")));
    // Opened for editing, the series is read from the number instead of the number being made from
    // the series, and the rectifying tick is locked.
    f.DataSetEdit1->trigger();
    EXPECT_EQ(e.cxComboBoxSerie->currentText(), QStringLiteral("B"));
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("FB00003"));
    EXPECT_FALSE(e.CheckBoxRectificativa->isEnabled());
    Press(e, e.ButtonCancelar);

    // Without series the combo is hidden and the type's series numbers alone.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET Series = NULL"));
    f.DataSetInsert1->trigger();
    EXPECT_FALSE(e.cxComboBoxSerie->isVisible());
    // The invoices in series FA and FB do not advance this counter, since the prefix is now F
    // alone.
    EXPECT_EQ(e.EditNumero->text(), y + QStringLiteral("F00001"));
    Press(e, e.ButtonCancelar);
}

TEST_F(DocumentFormsTest, RectifyingInvoiceNegatesTheChosenInvoice) {
    // The edit form gets its picker from the registry, so the list class has to be registered
    // before the search button is pressed.
    RegisterList(QStringLiteral("TVxDBFormListIngresos"),
                 [this] { return static_cast<QWidget*>(new TVxDBFormListIngresos(nullptr, Factory())); });
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // This line has to disappear when the lines of the chosen invoice are taken over.
    AddLine(e, QStringLiteral("Se borra"), 1, 1);
    e.CheckBoxRectificativa->click();
    e.SearchEditButtonRectificativa->click();
    auto* picker = e.findChild<TVxDBFormListIngresos*>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->isVisible());
    // TagString tells the picker which field of the selected row to hand back.
    EXPECT_EQ(picker->TagString, QStringLiteral("ID_INGRESOS"));
    ASSERT_TRUE(picker->QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
    // A double click selects in a document list used as a picker.
    emit picker->wwDataGrid->doubleClicked(picker->BindSourceDB->index(0, 0));
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(e.cxDBTextEditRectificativa->text(), QStringLiteral("19A00007"));
    const QString number = Year2() + QStringLiteral("RA00001");
    EXPECT_EQ(e.EditNumero->text(), number);
    EXPECT_EQ(e.DBEditNombre->currentText(), QStringLiteral("Ferretería Ruiz S.L."));
    Requests(f);
    Press(e, e.ButtonAceptar);
    ASSERT_FALSE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    // The header takes customer, tax number, payment method, discount and remarks from the chosen
    // invoice, but keeps today's date and its own number and stores the reference to the original.
    EXPECT_EQ(Peer(QStringLiteral(
                       "SELECT Fecha || '|' || ID_INGRESOSRectificacion || '|' || Rectificativa || '|' || ID_CLIENTES"
                       " || '|' || NIF || '|' || ID_FORMAS_PAGO || '|' || Descuento || '|' || Observaciones"
                       " FROM INGRESOS WHERE ID_INGRESOS = '%1'")
                       .arg(number)),
              QDate::currentDate().toString(Qt::ISODate) +
                  QStringLiteral("|19A00007|1|000001|B12345678|01|5.0|Pedido urgente"));
    // Only the quantities change sign: 2 becomes -2 and 5 becomes -5, while price, discount and
    // VAT stay as they were. The line typed beforehand is gone and the positions start at 0.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(Posicion || ':' || ID_PRODUCTOS || ':' || Cantidad || ':' || Precio"
                            " || ':' || Descuento || ':' || IVA, ' ') FROM (SELECT * FROM INGRESOS_DATOS"
                            " WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                 .arg(number)),
        QStringLiteral("0:P1:-2.0:10.0:0.0:21.0 1:P2:-5.0:4.0:10.0:10.0"));
    // The corrected invoice is untouched.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(Cantidad, ',') FROM INGRESOS_DATOS WHERE ID_INGRESOS = '19A00007'")),
        QStringLiteral("2.0,5.0"));

    // A number naming no invoice leaves the header as it was and the document without lines.
    f.DataSetInsert1->trigger();
    // The line is typed first, so that an empty list afterwards shows that it was removed and not
    // merely never there.
    AddLine(e, QStringLiteral("Se borra"), 1, 1);
    e.CheckBoxRectificativa->click();
    e.cxDBTextEditRectificativa->setText(QStringLiteral("19X99999"));
    EXPECT_EQ(f.ClientDataSetDetalles.RecordCount(), 0);
    EXPECT_TRUE(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_CLIENTES"))->IsNull());
    // RA00001 has been stored by now, so the next rectifying invoice ends in 2.
    EXPECT_EQ(e.EditNumero->text(), number.left(number.size() - 1) + QLatin1Char('2'));
    Press(e, e.ButtonCancelar);
}

// Position is stored data and not just the row's place in the grid, so deleting and moving have to
// renumber the lines without gaps.
TEST_F(DocumentFormsTest, LinePositionsFollowDeletionAndMoves) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    for (const char* d : {"L0", "L1", "L2", "L3", "L4"}) {
        AddLine(e, QLatin1String(d), 1, 1);
    }
    DataSet& lines = f.ClientDataSetDetalles;
    EXPECT_EQ(Column(lines, QStringLiteral("Posicion")), QStringLiteral("0,1,2,3,4"));
    // Removing the line at position 2 moves L3 from 3 to 2 and L4 from 4 to 3.
    ASSERT_TRUE(lines.Locate(QStringLiteral("Posicion"), 2));
    e.LiveBindingsBindNavigateDelete1->trigger();
    EXPECT_EQ(Column(lines, QStringLiteral("Descripcion")), QStringLiteral("L0,L1,L3,L4"));
    EXPECT_EQ(Column(lines, QStringLiteral("Posicion")), QStringLiteral("0,1,2,3"));
    // At the ends nothing moves; elsewhere a line swaps with its neighbour.
    lines.First();
    e.SpeedButtonUp->click();
    lines.Last();
    e.SpeedButtonDown->click();
    EXPECT_EQ(Column(lines, QStringLiteral("Descripcion")), QStringLiteral("L0,L1,L3,L4"));
    lines.First();
    // The cursor stays on the moved line, so pressing again would move the same one further. The
    // order is now L1, L0, L3, L4.
    e.SpeedButtonDown->click();
    EXPECT_EQ(lines.FieldByName(QStringLiteral("Descripcion"))->AsString(), QStringLiteral("L0"));
    // L4 is the last line; moving it up swaps it with L3 and gives L1, L0, L4, L3.
    ASSERT_TRUE(lines.Locate(QStringLiteral("Descripcion"), QStringLiteral("L4")));
    e.SpeedButtonUp->click();
    EXPECT_EQ(Column(lines, QStringLiteral("Descripcion")), QStringLiteral("L1,L0,L4,L3"));
    const QString number = e.EditNumero->text();
    Press(e, e.ButtonAceptar);
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Posicion || Descripcion, ',') FROM (SELECT * FROM INGRESOS_DATOS"
                                  " WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                       .arg(number)),
              QStringLiteral("0L1,1L0,2L4,3L3"));
}

TEST_F(DocumentFormsTest, NewLinesWithoutDefaultVatStayEmpty) {
    // Turning this setting off drops the default quantity as well as the default VAT; the position
    // is still assigned.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET IVAPorDefecto = 0"));
    auto& f = Make<TVxDBFormListPresupuestos>();
    f.DataSetInsert1->trigger();
    f.FormEdit()->LiveBindingsBindNavigateInsert1->trigger();
    EXPECT_TRUE(f.ClientDataSetDetalles.FieldByName(QStringLiteral("IVA"))->IsNull());
    EXPECT_TRUE(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Cantidad"))->IsNull());
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Posicion"))->AsInteger(), 0);
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
}

TEST_F(DocumentFormsTest, CopyGetsANewNumberTodayAndKeepsLinesAndInstalments) {
    // The copy is expected to end up with exactly these withholding values, which is why they are
    // set before the list is made.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET ConIRPF = 1, IRPF = 15"));
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
    f.DataSetCopy->trigger();
    Edit& e = *f.FormEdit();
    // From here on a copy is treated as a creation, so it gets a new number and accepting it
    // inserts rows and leaves the source alone.
    EXPECT_EQ(e.Tag, raCreate);
    const QString number = Year2() + QStringLiteral("AA00001");
    EXPECT_EQ(e.EditNumero->text(), number);
    Press(e, e.ButtonAceptar);
    ASSERT_FALSE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        Peer(
            QStringLiteral(
                "SELECT Fecha || '|' || Nombre || '|' || ConIRPF || '|' || IRPF FROM INGRESOS WHERE ID_INGRESOS = '%1'")
                .arg(number)),
        QDate::currentDate().toString(Qt::ISODate) + QStringLiteral("|Ferretería Ruiz S.L.|1|15.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Posicion || Descripcion || Cantidad, ',') FROM (SELECT * FROM "
                                  "INGRESOS_DATOS WHERE ID_INGRESOS = '%1' ORDER BY Posicion)")
                       .arg(number)),
              QStringLiteral("0Tornillo2.0,1Tuerca5.0"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '%1'").arg(number)),
              QStringLiteral("1"));
}

TEST_F(DocumentFormsTest, RefusedLineStoresNothingAndKeepsTheForm) {
    // The trigger refuses one particular line. The header and the line "Bien" come before it, so
    // the unchanged counts below show that the save succeeds or fails as a whole.
    Peer(QStringLiteral(
        "CREATE TRIGGER LINEA_PROHIBIDA BEFORE INSERT ON INGRESOS_DATOS WHEN new.Descripcion = 'PROHIBIDO'"
        " BEGIN SELECT RAISE(ABORT, 'línea rechazada'); END;"));
    const QString before =
        Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS;"
                            " SELECT count(*) FROM INGRESOS_PLAZOS"));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    AddLine(e, QStringLiteral("Bien"), 1, 1);
    AddLine(e, QStringLiteral("PROHIBIDO"), 1, 1);
    e.BindNavigateInsert1->trigger();
    Press(e, e.ButtonAceptar);
    EXPECT_TRUE(e.isVisible());
    // One message, made of the form's own sentence and the text the database gave.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se han podido guardar los cambios.")));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("línea rechazada"))) << messages[0].toStdString();
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM INGRESOS; SELECT count(*) FROM INGRESOS_DATOS;"
                                  " SELECT count(*) FROM INGRESOS_PLAZOS")),
              before);
    // The form keeps what was typed: a refused save must not empty the client datasets or count
    // their rows as stored, or the second attempt would miss some of them.
    EXPECT_EQ(Column(f.ClientDataSetDetalles, QStringLiteral("Descripcion")), QStringLiteral("Bien,PROHIBIDO"));
    EXPECT_EQ(f.ClientDataSetPlazos.RecordCount(), 1);
    // Mended, the same form saves everything.
    ASSERT_TRUE(f.ClientDataSetDetalles.Locate(QStringLiteral("Descripcion"), QStringLiteral("PROHIBIDO")));
    // Only the refused line is changed; the header, the first line and the instalment have to be
    // sent again from what the form kept.
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Descripcion"))->SetAsString(QStringLiteral("Permitido"));
    f.ClientDataSetDetalles.Post();
    const QString number = e.EditNumero->text();
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(Descripcion, ',') FROM (SELECT * FROM INGRESOS_DATOS WHERE ID_INGRESOS"
                            " = '%1' ORDER BY Posicion)")
                 .arg(number)),
        QStringLiteral("Bien,Permitido"));
}

TEST_F(DocumentFormsTest, OwnScriptOfAListReplacesTheDocumentScriptForThatListOnly) {
    // The shared script sets a global variable in FormShow and adds to it when it can see a known
    // field of the lines and of the instalments. The final text therefore proves that both
    // datasets were open and within reach when FormShow ran.
    Peer(QStringLiteral("UPDATE SCRIPTS SET Script = %1 WHERE Nombre = 'f.fs'")
             .arg(SqlText(QStringLiteral("var Fuente: String;\n"
                                         "function FormShow(s: String): Variant;\nbegin\n  Fuente := 'f.fs ' + s;\n"
                                         "  if ClientDataSetDetalles.FindField('Posicion') <> nil then\n"
                                         "    Fuente := Fuente + ' con líneas';\n"
                                         "  if ClientDataSetPlazos.FindField('Concepto') <> nil then\n"
                                         "    Fuente := Fuente + ' y plazos';\n  Result := 0;\nend;\n"))));
    Record(QStringLiteral("TVxDBFormListIngresos"));
    auto& own = Make<TVxDBFormListIngresos>();
    auto& shared = Make<TVxDBFormListPresupuestos>();
    // Both lists have an edit form open at the same time, so a script or dataset shared by mistake
    // would show in the other's result.
    own.DataSetInsert1->trigger();
    shared.DataSetInsert1->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Log(own).startsWith(QStringLiteral("FormShow(Tabla=INGRESOS, Clave=NULL)|")));
    // The variable is read straight from the script that belongs to the quotations list.
    EXPECT_EQ(shared.vxScript->GetVariable(QStringLiteral("Fuente")).ToString(),
              QStringLiteral("f.fs Tabla=PRESUPUESTOS, Clave=NULL con líneas y plazos"));
    Press(*own.FormEdit(), own.FormEdit()->ButtonCancelar);
    Press(*shared.FormEdit(), shared.FormEdit()->ButtonCancelar);
}

TEST_F(DocumentFormsTest, IbanImageAndBankFromTheAccount) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    e.TabControl->setCurrentIndex(1);
    // The second account is the first with spaces, which must not matter. The third differs in its
    // last digit only, so its check digits no longer fit.
    const std::vector<std::pair<QString, bool>> cases = {{QStringLiteral("ES9121000418450200051332"), true},
                                                         {QStringLiteral("ES91 2100 0418 4502 0005 1332"), true},
                                                         {QStringLiteral("ES9121000418450200051333"), false},
                                                         {QString(), false}};
    for (const auto& [iban, valid] : cases) {
        e.ComboEditIBAN->setEditText(iban);
        // setEditText does not emit editingFinished, so the end of typing is signalled by hand.
        emit e.ComboEditIBAN->lineEdit()->editingFinished();
        // isHidden() looks at the image's own state, while isVisible() would also depend on the
        // widgets around it.
        EXPECT_EQ(!e.ImageIBAN->isHidden(), valid) << iban.toStdString();
    }
    e.ComboEditIBAN->setEditText(QStringLiteral("ES9121000418450200051332"));
    emit e.ComboEditIBAN->lineEdit()->editingFinished();
    // The bank is not looked up at once but when this timer fires, and the test fires it by hand.
    ASSERT_TRUE(Manual(e.TimerIBAN()).Fire());
    // The bank code is the four digits after the country and check digits: ES91 2100 ... gives row
    // 2100 of BANCOS.
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("BIC"))->AsString(),
              Peer(QStringLiteral("SELECT BIC FROM BANCOS WHERE ID_BANCOS = '2100'")));
    // Without this check two empty texts would pass the comparison above if the bank were missing.
    EXPECT_FALSE(f.ClientDataSetMaster.FieldByName(QStringLiteral("BIC"))->AsString().isEmpty());
    EXPECT_EQ(e.EditBIC->text(), f.ClientDataSetMaster.FieldByName(QStringLiteral("BIC"))->AsString());
    Press(e, e.ButtonCancelar);
}

TEST_F(DocumentFormsTest, ProductListAndBatchColumnFollowTheConfiguration) {
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET EtiquetaLote = '', NoListaProductos = 1"));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // ColumnOfField answers with a negative index for a field that has no column.
    EXPECT_LT(e.ModelDetalles->ColumnOfField(QStringLiteral("Lote")), 0);
    const int column = e.ModelDetalles->ColumnOfField(QStringLiteral("Descripcion"));
    AddLine(e, QStringLiteral("Libre"), 1, 1);
    QStyleOptionViewItem option;
    // Asks the delegate for an editor as the grid would when a cell is opened. The caller owns the
    // widget, and it is released at the end of the test, before the fixture's forms go.
    std::unique_ptr<QWidget> plain(e.GridDetalles->itemDelegate()->createEditor(e.GridDetalles->viewport(), option,
                                                                                e.ModelDetalles->index(0, column)));
    EXPECT_FALSE(qobject_cast<QComboBox*>(plain.get()));
    Press(e, e.ButtonCancelar);
    // The same edit form is opened again, so the configuration has to be applied each time it
    // opens and not just when it is built.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET EtiquetaLote = 'Lote', NoListaProductos = 0"));
    f.DataSetInsert1->trigger();
    EXPECT_GE(e.ModelDetalles->ColumnOfField(QStringLiteral("Lote")), 0);
    AddLine(e, QStringLiteral("Con lista"), 1, 1);
    // The column is looked up again instead of reusing the earlier index, since the batch column
    // may have shifted it.
    std::unique_ptr<QWidget> combo(e.GridDetalles->itemDelegate()->createEditor(
        e.GridDetalles->viewport(), option,
        e.ModelDetalles->index(0, e.ModelDetalles->ColumnOfField(QStringLiteral("Descripcion")))));
    auto* products = qobject_cast<QComboBox*>(combo.get());
    ASSERT_TRUE(products);
    // The product combo carries its query in a property: names matching the typed text, at most 8
    // of them.
    EXPECT_EQ(products->property("vxHint").toString(),
              QStringLiteral("SQL=SELECT Nombre FROM PRODUCTOS WHERE Nombre LIKE :KeyFrom LIMIT 8,KeyFrom=Nombre"));
    Press(e, e.ButtonCancelar);
}

TEST_F(DocumentFormsTest, DeletingADocumentTakesItsLinesAndInstalments) {
    auto& f = Make<TVxDBFormListIngresos>();
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
    // This only shows the document in the edit form; the rows go when it is accepted.
    f.DataSetDelete1->trigger();
    Edit& e = *f.FormEdit();
    EXPECT_EQ(e.Tag, raDelete);
    // Passes when either the insert action or the navigator around it is disabled. The calls below
    // then check the effect itself: still two lines.
    EXPECT_FALSE(e.LiveBindingsBindNavigateInsert1->isEnabled() && e.NavigatorDetalles->isEnabled());
    // Nothing can be changed in a document shown for deletion.
    e.LiveBindingsBindNavigateInsert1->trigger();
    e.SpeedButtonDown->click();
    EXPECT_EQ(f.ClientDataSetDetalles.RecordCount(), 2);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    // Three counts in one row: the header, its lines and its instalments must all be gone.
    EXPECT_EQ(Peer(QStringLiteral("SELECT (SELECT count(*) FROM INGRESOS WHERE ID_INGRESOS = '19A00007') || '|' ||"
                                  " (SELECT count(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS = '19A00007') || '|' ||"
                                  " (SELECT count(*) FROM INGRESOS_PLAZOS WHERE ID_INGRESOS = '19A00007')")),
              QStringLiteral("0|0|0"));
    // It was the only invoice, so the list is left empty without being opened again.
    EXPECT_EQ(f.QueryMaster.RecordCount(), 0);
}

TEST_F(DocumentFormsTest, TagFourLeavesPositionsToTheScript) {
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    e.Tag = 4;  // as a stored script may set it
    e.LiveBindingsBindNavigateInsert1->trigger();
    // The field stays null instead of getting a 0, so the script can tell that it still has to
    // number the line.
    EXPECT_TRUE(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Posicion"))->IsNull());
    e.Tag = raCreate;
    e.LiveBindingsBindNavigateInsert1->trigger();
    // The unnumbered line counts as a row, so the next one gets position 1 and not 0.
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Posicion"))->AsInteger(), 1);
    Press(e, e.ButtonCancelar);
}

TEST_F(DocumentFormsTest, DocumentTypeWithoutItsRowHasNoSeriesNorReport) {
    // The type's row holds its series and report, so both come out empty for the list and the
    // series for its edit form too.
    Peer(QStringLiteral("DELETE FROM DOCUMENTOS_TIPOS WHERE ID_DOCUMENTOS_TIPOS = 'PV1'"));
    auto& f = Make<TVxDBFormListPresupuestos>();
    EXPECT_TRUE(f.sSerie.isEmpty());
    EXPECT_TRUE(f.sInformeBase.isEmpty());
    EXPECT_TRUE(f.FormEdit()->sSerie.isEmpty());
    f.DataSetInsert1->trigger();
    // With no type series, the configured series is all that stands between the year and the
    // counter: one A where other documents show AA.
    EXPECT_EQ(f.FormEdit()->EditNumero->text(), Year2() + QStringLiteral("A00001"));
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
}

TEST_F(DocumentFormsTest, CopiedDeliveryNoteIsNotConverted) {
    // The source is already converted, so a copy that took over every field would also count as
    // converted.
    Peer(
        QStringLiteral("INSERT INTO ALBARANES (ID_ALBARANES, Fecha, Traspasado, Nombre) VALUES ('19AA00001', "
                       "'2019-01-02', 1, 'Ruiz')"));
    auto& f = Make<TVxDBFormListAlbaranes>();
    // The document actions follow "Modificar": on a row and while no action is open.
    EXPECT_TRUE(f.ActionImprimir->isEnabled());
    EXPECT_TRUE(f.ActionEnviar->isEnabled());
    EXPECT_TRUE(f.SpeedButtonExportar->isEnabled());
    f.DataSetCopy->trigger();
    // The open copy counts as an action in progress, so there is no settled document to print or
    // send until it is accepted.
    EXPECT_FALSE(f.ActionImprimir->isEnabled());
    EXPECT_FALSE(f.ActionEnviar->isEnabled());
    Edit& e = *f.FormEdit();
    EXPECT_FALSE(e.CheckBoxTraspasado->isChecked());
    const QString number = e.EditNumero->text();
    EXPECT_EQ(number, Year2() + QStringLiteral("AA00001"));
    Press(e, e.ButtonAceptar);
    // The source keeps its mark of 1 and the copy is stored with 0; the name is carried over.
    EXPECT_EQ(Peer(QStringLiteral(
                  "SELECT ID_ALBARANES || '|' || Traspasado || '|' || Nombre FROM ALBARANES ORDER BY ID_ALBARANES")),
              QStringLiteral("19AA00001|1|Ruiz\n") + number + QStringLiteral("|0|Ruiz"));
    EXPECT_TRUE(f.ActionImprimir->isEnabled());
}

// A script that posts the line it recalculates: the post of a line that changed asks again, the
// post of a line the script left as it was does not, so the requests come to an end.
TEST_F(DocumentFormsTest, LineRecalculationsComeToAnEnd) {
    // Stored under the list's class name without its T, so it takes the place of the shared
    // document script. It multiplies quantity by price and posts the line on each call, whatever
    // was reported.
    Peer(QStringLiteral("INSERT INTO SCRIPTS (Nombre, Script) VALUES ('vxdbformlistingresos.fs', %1)")
             .arg(SqlText(QStringLiteral(
                 "var Llamadas: Integer;\n"
                 "function DataChange(s: String): Variant;\nbegin\n  Llamadas := Llamadas + 1;\n"
                 "  if not ClientDataSetDetalles.IsEmpty then\n  begin\n    ClientDataSetDetalles.Edit;\n"
                 "    ClientDataSetDetalles.FieldByName('Importe').AsFloat :=\n"
                 "      ClientDataSetDetalles.FieldByName('Cantidad').AsFloat * "
                 "ClientDataSetDetalles.FieldByName('Precio').AsFloat;\n"
                 "    ClientDataSetDetalles.Post;\n  end;\n  Result := 0;\nend;\n"))));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    AddLine(*f.FormEdit(), QStringLiteral("Uno"), 3, 2.5);
    Requests(f);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // An idle timer shows that no further request is waiting, so the low count of calls is final.
    EXPECT_FALSE(f.TimerDataChanged().IsActive());
    EXPECT_LE(f.vxScript->GetVariable(QStringLiteral("Llamadas")).ToInt(), 3);
    // 3 x 2.5 = 7.5. A second run would write the same amount, and a post that changes nothing
    // asks for no more.
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Importe"))->AsFloat(), 7.5);
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
}

// The sales-invoice picker of a rectifying invoice is whatever list is registered under its class name:
// the edit form opens it through the registry and knows no document kind; nothing registered, nothing opens.
TEST_F(DocumentFormsTest, RectifyingInvoicePickerOpensThroughTheRegistry) {
    const QString name = QStringLiteral("TVxDBFormListIngresos");
    // Removes a registration another test may have left, so the first click has nothing to open.
    UnregisterListFormClass(name);
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    e.CheckBoxRectificativa->click();
    e.SearchEditButtonRectificativa->click();
    EXPECT_EQ(e.findChild<TVxDBFormList*>(), nullptr);

    std::vector<TVxDBFormList*> made;
    // The factory gives the list no parent, marks it with an object name and notes it, so the
    // checks below can tell this instance from one made elsewhere.
    RegisterList(name, [this, &made] {
        auto* list = new TVxDBFormListIngresos(nullptr, Factory());
        list->setObjectName(QStringLiteral("ListaRegistrada"));
        made.push_back(list);
        return static_cast<QWidget*>(list);
    });
    e.SearchEditButtonRectificativa->click();
    ASSERT_EQ(made.size(), 1u);
    TVxDBFormList* picker = made[0];
    EXPECT_EQ(e.findChildren<TVxDBFormList*>(), QList<TVxDBFormList*>{picker});
    EXPECT_EQ(picker->objectName(), QStringLiteral("ListaRegistrada"));
    // The edit form has adopted the list it was given without a parent, and so owns it.
    EXPECT_EQ(picker->parentWidget(), &e);
    // A widget given a parent without window flags becomes embedded in it; the picker has to stay
    // a window of its own, in front of the form.
    EXPECT_TRUE(picker->isWindow());
    EXPECT_TRUE(picker->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(picker->TagString, QStringLiteral("ID_INGRESOS"));
    // TagObject names the edit that receives the selected number, and TagString the field it is
    // read from.
    EXPECT_EQ(picker->TagObject.data(), e.cxDBTextEditRectificativa);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    Press(e, e.ButtonCancelar);
}

// A script that rewrites the line it recalculates with a new amount each run (no guard of its own):
// only the form's one recalculation guard keeps its posts from asking again, so one edit is one run
// and the amount is that of the first run. While the form holds the guard, the series does not
// renumber either; released, it does.
TEST_F(DocumentFormsTest, RecalculationIsNotReentered) {
    // Adding the call count makes each run write another amount, so a post that asked again would
    // never settle. Counting only the requests that concern the lines keeps header changes out of
    // the numbers.
    Peer(QStringLiteral("INSERT INTO SCRIPTS (Nombre, Script) VALUES ('vxdbformlistingresos.fs', %1)")
             .arg(SqlText(QStringLiteral(
                 "var Llamadas: Integer;\n"
                 "function DataChange(s: String): Variant;\nbegin\n"
                 "  if (Pos('ClientDataSetDetalles', s) > 0) and not ClientDataSetDetalles.IsEmpty then\n  begin\n"
                 "    Llamadas := Llamadas + 1;\n    ClientDataSetDetalles.Edit;\n"
                 "    ClientDataSetDetalles.FieldByName('Importe').AsFloat :=\n"
                 "      ClientDataSetDetalles.FieldByName('Cantidad').AsFloat * "
                 "ClientDataSetDetalles.FieldByName('Precio').AsFloat"
                 " + Llamadas;\n"
                 "    ClientDataSetDetalles.Post;\n  end;\n  Result := 0;\nend;\n"))));
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    AddLine(e, QStringLiteral("Uno"), 3, 2.5);
    Requests(f);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f.TimerDataChanged().IsActive());
    EXPECT_EQ(f.vxScript->GetVariable(QStringLiteral("Llamadas")).ToInt(), 1);
    // 3 x 2.5 + 1 = 8.5; a second run would have left 9.5.
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Importe"))->AsFloat(), 8.5);
    // The user's next edit is a recalculation of its own.
    f.ClientDataSetDetalles.Edit();
    f.ClientDataSetDetalles.FieldByName(QStringLiteral("Cantidad"))->SetAsFloat(4);
    f.ClientDataSetDetalles.Post();
    Requests(f);
    EXPECT_EQ(f.vxScript->GetVariable(QStringLiteral("Llamadas")).ToInt(), 2);
    // 4 x 2.5 + 2 = 12: the second run belongs to the new edit and starts from the new quantity.
    EXPECT_EQ(f.ClientDataSetDetalles.FieldByName(QStringLiteral("Importe"))->AsFloat(), 12.0);

    // Renumbering holds the same guard: held from outside, the rectifying tick leaves the number.
    const QString number = e.EditNumero->text();
    {
        // The hold lasts until the end of the block. The click inside still ticks the box, but the
        // number does not follow.
        const TRecalculationGuard::Hold hold(f.Recalculation);
        e.CheckBoxRectificativa->click();
        EXPECT_EQ(e.EditNumero->text(), number);
    }
    // The box is ticked already, so the first click clears it and the second ticks it again, this
    // time with the guard free.
    e.CheckBoxRectificativa->click();
    e.CheckBoxRectificativa->click();
    EXPECT_EQ(e.EditNumero->text(), Year2() + QStringLiteral("RA00001"));
    Press(e, e.ButtonCancelar);
}

}  // namespace
}  // namespace vx::test
