// Tickets one after another, scheduled invoices, conversion of one document, and a picture of every
// window for a look.
#include "document_fixture.h"

#include "platform/ui/dataset_model.h"

#include <QScreen>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QToolButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

namespace vx::test {
namespace {

using Edit = TVxDBFormFacturacion;

// Follows a chain of sales: an accepted new ticket starts TimerNextTicket, whose tick opens the
// next one with the agent and payment method of the last. Cancelling, clearing the box or editing
// an old ticket each leave the timer idle.
TEST_F(DocumentFormsTest, TicketsFollowOneAnotherWithTheLastAgentAndPaymentMethod) {
    auto& f = Make<TVxDBFormListTPV>();
    Edit& e = *f.FormEdit();
    f.DataSetInsert1->trigger();
    EXPECT_TRUE(e.CheckBoxProximaVenta->isVisible());
    EXPECT_TRUE(e.CheckBoxProximaVenta->isChecked());
    EXPECT_FALSE(e.PanelTercero->isVisible());
    EXPECT_FALSE(e.CheckBoxIRPF->isVisible());
    EXPECT_TRUE(e.GroupBoxTPV->isVisible());
    // Nothing has been sold yet, so there is no agent to carry over.
    EXPECT_TRUE(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_COMERCIALES"))->IsNull());
    // Read now, because the same edit form shows the number of the next ticket later on.
    const QString first = e.EditNumero->text();
    f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_COMERCIALES"))->SetAsString(QStringLiteral("002"));
    f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->SetAsString(QStringLiteral("02"));
    AddLine(e, QStringLiteral("Café"), 1, 1.2);
    // The box is still ticked from the start, so accepting closes the window and leaves the next
    // ticket to the timer.
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    // The next ticket starts as soon as the window of the last one has gone.
    ASSERT_TRUE(Manual(f.TimerNextTicket()).Fire());
    ASSERT_TRUE(e.isVisible());
    // The tag tells a new record from the last ticket being opened again.
    EXPECT_EQ(e.Tag, raCreate);
    EXPECT_NE(e.EditNumero->text(), first);
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_COMERCIALES"))->AsString(), QStringLiteral("002"));
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_FORMAS_PAGO"))->AsString(), QStringLiteral("02"));
    // The combo box shows the name that the fixture gives agent 002, so the carried key has also
    // reached the controls.
    EXPECT_EQ(e.ComboBoxVendedor->currentText(), QStringLiteral("Pedro Ventas"));
    // Only the two keys are carried over; the coffee line belongs to the first ticket.
    EXPECT_EQ(f.ClientDataSetDetalles.RecordCount(), 0);
    // Cancelling ends the chain.
    Press(e, e.ButtonCancelar);
    EXPECT_FALSE(f.TimerNextTicket().IsActive());
    // Exactly one row is expected, such as "19A00001|002|02". The cancelled ticket carried both
    // keys too, so had it been stored, group_concat would add it after a comma.
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT group_concat(ID_TPV || '|' || ID_COMERCIALES || '|' || ID_FORMAS_PAGO) FROM TPV")),
        first + QStringLiteral("|002|02"));
    // With the box cleared an accepted ticket returns to the list; the carry-over stays.
    f.DataSetInsert1->trigger();
    // The keys came through the cancelled ticket as well: they are those of the last accepted
    // sale.
    EXPECT_EQ(f.ClientDataSetMaster.FieldByName(QStringLiteral("ID_COMERCIALES"))->AsString(), QStringLiteral("002"));
    e.CheckBoxProximaVenta->setChecked(false);
    // This ticket has no lines and is accepted all the same, which the count of 2 below confirms.
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(e.isVisible());
    EXPECT_FALSE(f.TimerNextTicket().IsActive());
    EXPECT_EQ(Peer(QStringLiteral("SELECT count(*) FROM TPV")), QStringLiteral("2"));
    // A changed ticket is no new sale.
    f.DataSetEdit1->trigger();
    // Ticked again on purpose, so that only the editing of an existing ticket can be what stops
    // the chain.
    e.CheckBoxProximaVenta->setChecked(true);
    Press(e, e.ButtonAceptar);
    EXPECT_FALSE(f.TimerNextTicket().IsActive());
}

// Scheduled invoices are templates with a day and months of issue in place of a date. The test
// checks which controls that removes or adds, then accepts one and reads its row and line back
// from the file.
TEST_F(DocumentFormsTest, ScheduledInvoicesHaveLinesOnlyAndThePeriod) {
    auto& f = Make<TVxDBFormListIngresosProgramados>();
    EXPECT_TRUE(f.sDocID.isEmpty());
    EXPECT_TRUE(f.sSerie.isEmpty());
    EXPECT_FALSE(f.ActionImprimir->isVisible());
    EXPECT_FALSE(f.ActionEnviar->isVisible());
    EXPECT_FALSE(f.ActionTraspasar->isVisible());
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // The collected messages are printed on failure, since they may tell why the window did not
    // open.
    ASSERT_TRUE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(e.GroupBoxPeriodicidad->isVisible());
    EXPECT_FALSE(e.DateEditFecha->isVisible());
    EXPECT_FALSE(e.GroupBoxPlazos->isVisible());
    // The instalment grid's model is left without a dataset, in line with the hidden group above.
    EXPECT_FALSE(e.ModelPlazos->DataSet());
    EXPECT_TRUE(f.ClientDataSetMaster.FieldByName(QStringLiteral("Fecha"))->IsNull());
    EXPECT_EQ(e.SpinEditDiaEmision->value(), 1);
    // A new schedule starts with no month ticked, and one click on the button ticks them all.
    // Checking both states shows that the button made the change.
    for (QCheckBox* month : e.CheckBoxMeses) {
        EXPECT_FALSE(month->isChecked()) << month->text().toStdString();
    }
    e.cxButton1->click();
    for (QCheckBox* month : e.CheckBoxMeses) {
        EXPECT_TRUE(month->isChecked()) << month->text().toStdString();
    }
    AddLine(e, QStringLiteral("Cuota mensual"), 1, 30);
    const QString number = e.EditNumero->text();
    // The first number of its table, 19A00001 in 2019. It has the letter A although sSerie is
    // empty for this kind.
    EXPECT_EQ(number, Year2() + QStringLiteral("A00001"));
    Press(e, e.ButtonAceptar);
    ASSERT_FALSE(e.isVisible()) << messages.join(QLatin1Char('\n')).toStdString();
    // In SQLite joining NULL to a text gives NULL, so the missing date is replaced by 'nula'
    // first. The month columns hold 0 or 1, and a sum of 12 means that every month was stored:
    // "nula|1|12".
    EXPECT_EQ(
        Peer(QStringLiteral("SELECT IFNULL(Fecha, 'nula') || '|' || DiaEmision || '|' || (Enero + Febrero + Marzo +"
                            " Abril + Mayo + Junio + Julio + Agosto + Septiembre + Octubre + Noviembre + Diciembre)"
                            " FROM INGRESOS_PROGRAMADOS WHERE ID_INGRESOS_PROGRAMADOS = '%1'")
                 .arg(number)),
        QStringLiteral("nula|1|12"));
    // Position and text are joined without a separator: the first line has position 0, hence
    // "0Cuota mensual".
    EXPECT_EQ(Peer(QStringLiteral("SELECT Posicion || Descripcion FROM INGRESOS_PROGRAMADOS_DATOS")),
              QStringLiteral("0Cuota mensual"));
    // Their instalment query never runs: the table does not exist.
    EXPECT_FALSE(f.QueryPlazos.Active());
    EXPECT_FALSE(f.ClientDataSetPlazos.Active());
}

// Goes through the conversion in three stages: no service installed, a service that declines, and
// one that accepts. Only the last may set Traspasado.
TEST_F(DocumentFormsTest, TraspasarConvertsTheCurrentDocumentOnly) {
    // The three rows cover the states of the field: 0, 1 and NULL. NULL counts as not yet
    // converted, so A3 can be converted like A1.
    Peer(
        QStringLiteral("INSERT INTO ALBARANES (ID_ALBARANES, Fecha, Traspasado) VALUES ('A1', '2019-01-02', 0),"
                       " ('A2', '2019-01-01', 1), ('A3', '2019-01-03', NULL)"));
    auto& f = Make<TVxDBFormListAlbaranes>();
    ASSERT_TRUE(f.ActionTraspasar->isVisible());
    const std::vector<std::pair<QString, bool>> cases = {{"A1", true}, {"A2", false}, {"A3", true}};
    for (const auto& [key, enabled] : cases) {
        // Locate makes the row current, and the action must follow it at once. A2 stands between
        // two convertible rows, so the action has to go off and come on again.
        ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_ALBARANES"), key));
        EXPECT_EQ(f.ActionTraspasar->isEnabled(), enabled) << key.toStdString();
    }
    // Without the conversion window the user is told so and nothing is marked.
    ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_ALBARANES"), QStringLiteral("A1")));
    f.ActionTraspasar->trigger();
    // The whole list is compared, so a second message would fail the test as well.
    EXPECT_EQ(messages, QStringList{QStringLiteral("«Traspasar» todavía no está disponible.")});
    EXPECT_FALSE(f.QueryMaster.FieldByName(QStringLiteral("Traspasado"))->AsBoolean());
    // A conversion cancelled marks nothing; one accepted marks the grid row.
    QStringList asked;
    bool accept = false;
    // Stands in for the conversion window. It captures accept by reference, so changing the
    // variable later changes the answer without installing the service again.
    DocumentFormServices().Traspasar = [&](TVxDBFormListFacturacion& list) {
        asked << list.sDocID + QLatin1Char('|') +
                     list.QueryMaster.FieldByName(QStringLiteral("ID_ALBARANES"))->AsString();
        return accept;
    };
    // The service says no here, and the action stays enabled for another try.
    f.ActionTraspasar->trigger();
    EXPECT_TRUE(f.ActionTraspasar->isEnabled());
    accept = true;
    f.ActionTraspasar->trigger();
    // One entry for each call, both for A1: neither the refusal nor the marking moved the current
    // row before the service was asked.
    EXPECT_EQ(asked, (QStringList{QStringLiteral("AV1|A1"), QStringLiteral("AV1|A1")}));
    // Read from the list's own dataset, so the row on screen is marked without loading the list
    // again.
    EXPECT_TRUE(f.QueryMaster.FieldByName(QStringLiteral("Traspasado"))->AsBoolean());
    EXPECT_FALSE(f.ActionTraspasar->isEnabled());
    // A table without the field has no conversion.
    auto& gastos = Make<TVxDBFormListGastos>();
    EXPECT_FALSE(gastos.ActionTraspasar->isVisible());
    EXPECT_FALSE(gastos.ActionTraspasar->isEnabled());
}

// Opens a new document of each kind and compares the edit form with a table of expected controls,
// one row per kind. When a kind gains or loses a control, its row here has to change too.
TEST_F(DocumentFormsTest, EditFormFollowsTheTableRules) {
    // Each flag is the expected visibility of one control or group. tpv serves both the ticket
    // group and the next-sale box, and doc also tells the supplier kinds from the customer kinds.
    struct Case {
        const char* cls;
        bool doc, tarifa, comercial, rectificativa, traspasado, tpv, periodo, plazos;
        const char* partnerKey;
    };
    // The values follow the order of the fields in Case. The last three rows are the purchase
    // kinds: doc is true and the partner key is ID_PROVEEDORES.
    const std::vector<Case> cases = {
        {"TVxDBFormListIngresos", false, true, true, true, false, false, false, true, "ID_CLIENTES"},
        {"TVxDBFormListPresupuestos", false, true, true, false, true, false, false, true, "ID_CLIENTES"},
        {"TVxDBFormListAlbaranes", false, true, true, false, true, false, false, true, "ID_CLIENTES"},
        {"TVxDBFormListTPV", false, true, false, false, true, true, false, true, "ID_CLIENTES"},
        {"TVxDBFormListIngresosProgramados", false, true, true, false, false, false, true, false, "ID_CLIENTES"},
        {"TVxDBFormListPedidosCompra", true, false, false, false, true, false, false, true, "ID_PROVEEDORES"},
        {"TVxDBFormListAlbaranesCompra", true, false, false, false, true, false, false, true, "ID_PROVEEDORES"},
        {"TVxDBFormListGastos", true, false, false, false, false, false, false, true, "ID_PROVEEDORES"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        TVxDBFormListFacturacion& f = MakeKind(QString::fromLatin1(c.cls));
        Edit& e = *f.FormEdit();
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Facturación"));
        // Measured before the form is first shown, so the screen has not limited it yet. The size
        // after opening is checked in ScreenshotsOfEveryWindow.
        EXPECT_EQ(e.size(), QSize(900, 600));
        EXPECT_EQ(e.TabControl->count(), 3);
        f.DataSetInsert1->trigger();
        ASSERT_TRUE(e.isVisible());
        // isVisible would be false for a control on a tab page that is not in front. isHidden
        // looks at the control itself, so all three tabs can be checked without switching between
        // them.
        auto shown = [](QWidget* w) {
            return !w->isHidden();
        };
        EXPECT_EQ(shown(e.EditDocumentoExterno), c.doc);
        EXPECT_EQ(shown(e.ComboBoxTarifa), c.tarifa);
        EXPECT_EQ(shown(e.GroupBoxComercial), c.comercial);
        EXPECT_EQ(shown(e.CheckBoxRectificativa), c.rectificativa);
        EXPECT_EQ(shown(e.CheckBoxTraspasado), c.traspasado);
        EXPECT_EQ(shown(e.GroupBoxTPV), c.tpv);
        EXPECT_EQ(shown(e.CheckBoxProximaVenta), c.tpv);
        EXPECT_EQ(shown(e.GroupBoxPeriodicidad), c.periodo);
        EXPECT_EQ(shown(e.GroupBoxPlazos), c.plazos);
        // Hidden for every kind at first, even for invoices, where the group appears once the
        // rectifying box is ticked.
        EXPECT_FALSE(shown(e.GroupBoxRectificativa));
        EXPECT_EQ(e.EditTercero->property("DataField").toString(), QString::fromLatin1(c.partnerKey));
        // The name field's hint holds the query for its suggestions, so the table named there
        // shows which partners it searches.
        EXPECT_TRUE(e.DBEditNombre->property("vxHint").toString().contains(
            QString::fromLatin1(c.doc ? "FROM PROVEEDORES WHERE" : "FROM CLIENTES WHERE")));
        // The partner button asks the script for the right partner list.
        e.EditButtonClientes->click();
        // Runs the request left by the click while the edit form is still open, so that none is
        // pending when it closes.
        Requests(f);
        Press(e, e.ButtonCancelar);
        EXPECT_FALSE(e.isVisible());
    }
}

// Pictures of every list and every tab of its edit form, for a look (build/screenshots).
TEST_F(DocumentFormsTest, ScreenshotsOfEveryWindow) {
    // VX_BINARY_DIR is a macro holding a string literal, joined to the path at compile time, so
    // the pictures go to the build folder whatever the working directory is.
    const QString folder = QStringLiteral(VX_BINARY_DIR "/screenshots/");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Gives the ticket list a row with amounts that agree: 50 handed over for 23.4 leaves 26.6 in
    // change.
    Peer(
        QStringLiteral("INSERT INTO TPV (ID_TPV, Fecha, ID_COMERCIALES, TOTAL, TotalEntrega, TotalCambio) VALUES"
                       " ('19A00001', '2019-05-01 10:30:00', '001', 23.4, 50, 26.6)"));
    // Runs over the program's own table of kinds, so a kind added there must be known to MakeKind
    // too.
    for (const TDocumentKind& k : DocumentKinds()) {
        SCOPED_TRACE(k.ClassName);
        TVxDBFormListFacturacion& f = MakeKind(QString::fromLatin1(k.ClassName));
        f.resize(1100, 450);
        f.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(f.grab().save(folder + QString::fromLatin1(k.ClassName) + QStringLiteral("_lista.png")));
        // The fixture has a full invoice with lines and an instalment, so that one is opened. For
        // the other kinds a new document with one line fills the form.
        if (QString::fromLatin1(k.Tabla) == QLatin1String("INGRESOS")) {
            ASSERT_TRUE(f.QueryMaster.Locate(QStringLiteral("ID_INGRESOS"), QStringLiteral("19A00007")));
            f.DataSetEdit1->trigger();
        } else {
            f.DataSetInsert1->trigger();
            AddLine(*f.FormEdit(), QStringLiteral("Artículo de prueba"), 2, 12.5);
        }
        Edit& e = *f.FormEdit();
        for (int tab = 0; tab < e.TabControl->count(); ++tab) {
            e.TabControl->setCurrentIndex(tab);
            QCoreApplication::processEvents();  // the layouts settle as on a screen
            // Tabs count from 0 but the files from 1, so the three tabs become _edit1 to _edit3.
            ASSERT_TRUE(
                e.grab().save(folder + QString::fromLatin1(k.ClassName) + QStringLiteral("_edit%1.png").arg(tab + 1)));
        }
        // Cancelled, so taking pictures does not store the trial documents.
        Press(e, e.ButtonCancelar);
        f.hide();
    }
    // A new rectifying invoice shows its group beside the conditions.
    TVxDBFormListFacturacion& f = MakeKind(QStringLiteral("TVxDBFormListIngresos"));
    f.DataSetInsert1->trigger();
    Edit& e = *f.FormEdit();
    // click goes through the same signals as a user's click; setChecked would not emit clicked.
    e.CheckBoxRectificativa->click();
    e.cxDBTextEditRectificativa->setText(QStringLiteral("19A00007"));
    QCoreApplication::processEvents();
    // The form's own size, held inside the screen it opens on (with its frame).
    const QRect area = e.screen()->availableGeometry();
    // frameGeometry includes the title bar and borders while size does not, so the difference is
    // what the frame itself takes up.
    const QSize frame = e.frameGeometry().size() - e.size();
    // Each side is limited by itself. On a free area of 1024 by 600 with a title bar of 30 and no
    // borders, 900 by 600 becomes 900 by 570.
    EXPECT_EQ(e.size(), QSize(900, 600).boundedTo(area.size() - frame));
    ASSERT_TRUE(e.grab().save(folder + QStringLiteral("TVxDBFormListIngresos_rectificativa.png")));
    Press(e, e.ButtonCancelar);
}

// The grid shows the name behind a key for agents and payment methods, while the dataset goes on
// holding the key. Both a ticket and an invoice list are tried.
TEST_F(DocumentFormsTest, GridShowsNamesOfPaymentMethodsAndAgents) {
    Peer(QStringLiteral(
        "INSERT INTO TPV (ID_TPV, Fecha, ID_COMERCIALES, ID_FORMAS_PAGO) VALUES ('T1', '2019-05-01', '001', '02')"));
    auto& tpv = Make<TVxDBFormListTPV>();
    auto& ingresos = Make<TVxDBFormListIngresos>();
    // Turns the column on, in case it is hidden by default, and returns the text the grid would
    // draw in its first row.
    auto cell = [](TVxDBFormListFacturacion& f, const QString& field) {
        f.BindSourceDB->SetColumnVisible(field, true);
        return f.GridDisplayText(f.BindSourceDB->index(0, f.BindSourceDB->ColumnOfField(field)));
    };
    EXPECT_EQ(cell(tpv, QStringLiteral("ID_COMERCIALES")), QStringLiteral("Laura Vende"));
    // The fixture inserts agents but no payment methods, so these two names come from the
    // delivered database and change with it.
    EXPECT_EQ(cell(tpv, QStringLiteral("ID_FORMAS_PAGO")), QStringLiteral("Transferencia a 30 días"));
    EXPECT_EQ(cell(ingresos, QStringLiteral("ID_FORMAS_PAGO")), QStringLiteral("Contado"));
    // Customer keys are not replaced by a name.
    EXPECT_EQ(cell(ingresos, QStringLiteral("ID_CLIENTES")), QStringLiteral("000001"));
    // The stored key stays what the grid holds.
    EXPECT_EQ(tpv.QueryMaster.FieldByName(QStringLiteral("ID_COMERCIALES"))->AsString(), QStringLiteral("001"));
}

// Records each call of AddFieldsToGrid as form, grid, dataset and table. The edit form asks once
// per grid when it is first shown, and each list has its own edit form, so a second list asks
// again.
TEST_F(DocumentFormsTest, UserDefinedColumnsAreAskedForOnceOnTheFirstShow) {
    QStringList asked;
    // Installed before the lists are made, so no call can be missed.
    DocumentFormServices().AddFieldsToGrid = [&asked](TVxDBForm& form, QTableView& grid, ui::DataSetTableModel& model,
                                                      const QString& table) {
        asked << form.objectName() + QLatin1Char('|') + grid.objectName() + QLatin1Char('|') +
                     (model.DataSet() ? model.DataSet()->Name() : QString()) + QLatin1Char('|') + table;
    };
    auto& f = Make<TVxDBFormListIngresos>();
    f.DataSetInsert1->trigger();
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
    // The second opening of the same form must add nothing to asked.
    f.DataSetInsert1->trigger();
    Press(*f.FormEdit(), f.FormEdit()->ButtonCancelar);
    auto& programados = Make<TVxDBFormListIngresosProgramados>();
    programados.DataSetInsert1->trigger();
    Press(*programados.FormEdit(), programados.FormEdit()->ButtonCancelar);
    // Two calls from the first opening, none from the second and one from the scheduled invoices,
    // which have no instalments and so ask for the lines grid only.
    EXPECT_EQ(asked,
              (QStringList{
                  QStringLiteral("FormFacturacion|GridDetalles|ClientDataSetDetalles|INGRESOS_DATOS"),
                  QStringLiteral("FormFacturacion|GridPlazos|ClientDataSetPlazos|INGRESOS_PLAZOS"),
                  QStringLiteral("FormFacturacion|GridDetalles|ClientDataSetDetalles|INGRESOS_PROGRAMADOS_DATOS"),
              }));
}

}  // namespace
}  // namespace vx::test
