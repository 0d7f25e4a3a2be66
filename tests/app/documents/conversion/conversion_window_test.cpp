// "Traspaso de documentos": what it proposes and lists, the marks it hands to g.fs, the list's
// "Traspasar" for one document and the main window's conversion entries.
#include "app/core/forms/main_form.h"
#include "app/core/masterdata/master_forms.h"
#include "app/documents/conversion/conversion_services.h"
#include "app/documents/conversion/form_generar_archivos.h"
#include "tests/app/documents/conversion/conversion_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace vx::test {
namespace {

// Adds the real conversion window and its services to ConversionTest. Open builds a window the
// test owns, Listed reads the rows a search left in the shared data module, and Converted and
// NewInvoices read the stored result back through Peer, so a test can tell a mark in the list from
// one in the database.
class ConversionWindowTest : public ConversionTest {
protected:
    // As start-up does: g.fs finds its host function, the lists and the main window their window.
    void SetUp() override {
        // The base fixture is prepared before the services are installed. TearDown goes the other
        // way round: windows, then the opener, then the base.
        ConversionTest::SetUp();
        InstallConversionServices();
    }
    void TearDown() override {
        // Catches windows a test left behind, such as after a failed assertion. topLevelWidgets()
        // returns a list by value, so deleting a widget does not disturb the loop, and the cast
        // leaves other top-level widgets alone.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<TFormGenerarArchivos*>(w)) {
                delete w;
            }
        }
        // The opener is set outside the fixture object and would outlive it, so an empty one
        // replaces it before the next test.
        SetConversionWindowOpener({});
        ConversionTest::TearDown();
    }
    // The origin is set first, so FormShow already finds it. FormShow is called as a plain method
    // instead of through show(); a test that needs the window on screen shows it itself. The
    // caller owns the result.
    std::unique_ptr<TFormGenerarArchivos> Open(const QString& sDocID) {
        auto form = std::make_unique<TFormGenerarArchivos>();
        form->SetOrigen(sDocID);
        form->FormShow();
        return form;
    }
    // The rows belong to the data module's query, not to the window, so this also works while a
    // modal window is open. A closed query gives a null string, which Qt compares equal to an
    // empty one: "not searched" and "nothing found" look alike here.
    static QString Listed(const QString& key) {
        DataSet& list = DataModuleMain->ADOQueryFromMaster;
        return list.Active() ? Column(list, key) : QString();
    }
    // The inner SELECT sorts before group_concat joins, which makes the text comparable. One arg()
    // call fills every %1, so ALBARANES also yields ID_ALBARANES. AV-3 is already marked in the
    // test data, so "AV-3" alone means that nothing new was converted.
    QString Converted(const QString& table) {
        return Peer(
            QStringLiteral("SELECT group_concat(ID_%1) FROM (SELECT ID_%1 FROM %1 WHERE Traspasado = 1 ORDER BY 1)")
                .arg(table));
    }
    // A prefix match: numbers starting with Year2() and AA, the form that newly made invoices get,
    // whatever their counter.
    QString NewInvoices() {
        return Peer(QStringLiteral("SELECT COUNT(*) FROM INGRESOS WHERE ID_INGRESOS LIKE '%1AA%'").arg(Year2()));
    }
};

// The combos show a caption but carry the document type as item data, so the test checks both: AV1
// reads "Albarán" and its proposed destination FV1 reads "Factura".
TEST_F(ConversionWindowTest, ProposesTheFirstAllowedDestinationAndListsNothingBeforeASearch) {
    auto f = Open(QStringLiteral("AV1"));
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Traspaso de documentos"));
    EXPECT_EQ(f->cxDBLookupComboBoxOrigen->currentText(), QStringLiteral("Albarán"));
    EXPECT_EQ(f->Destino(), QStringLiteral("FV1"));
    EXPECT_EQ(f->cxDBLookupComboBoxDestino->currentText(), QStringLiteral("Factura"));
    EXPECT_TRUE(f->RadioButtonTodos->isChecked());
    // A QDateEdit has no null date, so the window's own IsEmptyDate decides whether a date filter
    // counts as unset.
    EXPECT_TRUE(TFormGenerarArchivos::IsEmptyDate(f->DateEditInicial));
    EXPECT_EQ(f->ModelLista->rowCount(), 0);
    // Another origin brings its own destinations; only final kinds are missing from "De:".
    f->SetOrigen(QStringLiteral("PC1"));
    // Setting the origin from code closes no popup, so the handler is called by hand before the
    // destinations are read.
    f->cxDBLookupComboBoxOrigenClosePopup();
    QStringList destinations;
    for (int i = 0; i < f->cxDBLookupComboBoxDestino->count(); ++i) {
        destinations << f->cxDBLookupComboBoxDestino->itemData(i).toString();
    }
    EXPECT_EQ(destinations, (QStringList{QStringLiteral("AC1"), QStringLiteral("GC1")}));
    // FV1 was a destination of AV1 above, yet it cannot be chosen as an origin.
    EXPECT_EQ(f->cxDBLookupComboBoxOrigen->findData(QStringLiteral("FV1")), -1);
}

// Each case sets one filter on a new window and compares the listed numbers as one text, which
// checks the selection and its order together. AV-3 is missing from every expectation because it
// is already converted.
TEST_F(ConversionWindowTest, SearchListsUnconvertedDocumentsByEveryFilterInNumberOrder) {
    struct Case {
        const char* name;
        std::function<void(TFormGenerarArchivos&)> set;
        const char* listed;
    };
    // Both number limits are inclusive: "Desde" AV-2 keeps AV-2 and "Hasta" AV-1 keeps AV-1. AV-2
    // is dated 01/05/2019, so an initial date of 1 April leaves only that one. The name with
    // quotes has to be compared as plain text; read as SQL, its OR would list both documents.
    const std::vector<Case> cases = {
        {"no filter", [](TFormGenerarArchivos&) {}, "AV-1,AV-2"},
        {"Pendientes", [](TFormGenerarArchivos& f) { f.RadioButtonPendientes->setChecked(true); }, "AV-1"},
        {"Pagados", [](TFormGenerarArchivos& f) { f.RadioButtonPagados->setChecked(true); }, "AV-2"},
        {"Nombre", [](TFormGenerarArchivos& f) { f.EditNombre->setText(QStringLiteral("Ana Sin Correo")); }, "AV-2"},
        {"Nombre with quotes", [](TFormGenerarArchivos& f) { f.EditNombre->setText(QStringLiteral("x' OR '1'='1")); },
         ""},
        {"Inicial", [](TFormGenerarArchivos& f) { f.DateEditInicial->setDate(QDate(2019, 4, 1)); }, "AV-2"},
        {"Final", [](TFormGenerarArchivos& f) { f.DateEditFinal->setDate(QDate(2019, 3, 4)); }, "AV-1"},
        {"Desde", [](TFormGenerarArchivos& f) { f.EditDesde->setText(QStringLiteral("AV-2")); }, "AV-2"},
        {"Hasta", [](TFormGenerarArchivos& f) { f.EditHasta->setText(QStringLiteral("AV-1")); }, "AV-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window per case keeps the filter of one case out of the next.
        auto f = Open(QStringLiteral("AV1"));
        c.set(*f);
        f->BitBtnBuscarClick();
        EXPECT_EQ(Listed(QStringLiteral("ID_ALBARANES")), QString::fromLatin1(c.listed));
    }
    // A ticket's date carries its time: "Final:" on that day still lists it.
    auto f = Open(QStringLiteral("TV1"));
    // A stamp of 4 March with a time of day lies after the bare date, so a plain "not later than"
    // comparison would drop the ticket.
    f->DateEditFinal->setDate(QDate(2019, 3, 4));
    f->BitBtnBuscarClick();
    EXPECT_EQ(Listed(QStringLiteral("ID_TPV")), QStringLiteral("TV-1"));
}

TEST_F(ConversionWindowTest, PartnerSearchPicksACustomerForSalesAndASupplierForPurchases) {
    // Registers the master-data forms before the search button needs one of their lists as picker.
    RegisterMasterDataForms();
    for (const auto& [type, cls, name] : std::vector<std::tuple<QString, const char*, QString>>{
             {QStringLiteral("AV1"), "vx::TVxDBFormListClientes", QStringLiteral("Ana Sin Correo")},
             {QStringLiteral("PC1"), "vx::TVxDBFormListProveedores", QStringLiteral("Suministros Sur")}}) {
        SCOPED_TRACE(cls);
        auto f = Open(type);
        f->ButtonBuscarClick();
        // The picker is found as a child of the window. inherits() compares with the meta-object's
        // class name, which includes the namespace, hence the "vx::" in the expected names.
        auto* picker = f->findChild<TVxDBFormList*>();
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->inherits(cls));
        EXPECT_EQ(picker->size(), QSize(696, 480));
        // Selecting takes the picker's current row, so the cursor has to be on the wanted partner
        // before the action runs.
        ASSERT_TRUE(picker->QueryMaster.Locate(QStringLiteral("Nombre"), name));
        picker->ActionSeleccionarExecute();
        EXPECT_EQ(f->EditNombre->text(), name);
        // No event loop runs between the passes, so objects waiting for deleteLater() are freed
        // here, while their window still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ConversionWindowTest, TraspasarHandsTheMarkedRowsToTheConversionScript) {
    auto f = Open(QStringLiteral("AV1"));
    f->BitBtnBuscarClick();
    // Marking all and then unmarking all must leave no mark behind: a leftover on AV-1 would
    // convert it too and show up in the ALBARANES check below.
    f->dxBarButtonCheckAllClick();
    f->dxBarButtonUncheckAllClick();
    // Only AV-2 ticked, by hand in the grid.
    const QModelIndex mark = f->ModelLista->index(1, 0);
    // The list is in number order, so row 0 is AV-1 and row 1 is AV-2; column 0 holds the tick.
    ASSERT_TRUE(f->ModelLista->setData(mark, Qt::Checked, Qt::CheckStateRole));
    f->CheckBoxIncluirOrigen->setChecked(true);
    f->show();
    // The result of save() is not checked, so a failure to write the picture does not fail the
    // test.
    f->grab().save(QStringLiteral("/tmp/conversion_window.png"));
    f->ButtonAceptarClick();
    // AV-3 was marked beforehand, so AV-2 is the one document this run converted.
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-2,AV-3"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre FROM INGRESOS WHERE ID_INGRESOS = '%1'").arg(Number(1))),
              QStringLiteral("Ana Sin Correo"));
    // With the include box ticked, the invoice's first line, position 0, names the document it
    // came from.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Descripcion FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1' AND Posicion = 0")
                       .arg(Number(1))),
              QStringLiteral("Albarán AV-2 de 01/05/2019"));
    // The list is closed after a conversion, so the same marks cannot be handed over twice; the
    // button is enabled again for the next search.
    EXPECT_FALSE(DataModuleMain->ADOQueryFromMaster.Active());
    EXPECT_TRUE(f->ButtonAceptar->isEnabled());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ConversionWindowTest, TheDeliveredDatabaseCarriesTheConversionScriptAsRowTwo) {
    const QString file = QStringLiteral(VX_SOURCE_DIR "/app/resources/scripts/g.fs");
    // readfile() belongs to the sqlite3 command-line shell and returns a BLOB, which SQLite never
    // finds equal to TEXT, hence the cast. "2|1" reads as row id 2 and a true comparison.
    EXPECT_EQ(Sqlite3(QStringLiteral(VX_DELIVERED_DIR "/DB.db"),
                      QStringLiteral("SELECT ID_SCRIPTS || '|' || (Script = CAST(readfile(%1) AS TEXT)) FROM SCRIPTS "
                                     "WHERE Nombre = 'g.fs'")
                          .arg(SqlText(file))),
              QStringLiteral("2|1"));
}

// A database may carry a conversion script of its own: what it is handed at the call.
TEST_F(ConversionWindowTest, TheConversionScriptSeesTheMarksTheKindsAndTheIncludeChoice) {
    // The replacement script counts the rows whose Traspasado is true in the query it is handed
    // and reports its argument, both types, the destination table and the count in one message.
    // The marks thus reach it through the dataset and not through the database.
    Peer(QStringLiteral("UPDATE SCRIPTS SET Script = %1 WHERE Nombre = 'g.fs'")
             .arg(SqlText(
                 QStringLiteral("function GenerarArchivos(s: String): String;\n"
                                "var n: Integer;\n"
                                "begin\n"
                                "  n := 0;\n"
                                "  ADOQueryFromMaster.First;\n"
                                "  while not ADOQueryFromMaster.Eof do\n"
                                "  begin\n"
                                "    if ADOQueryFromMaster.FieldByName('Traspasado').AsBoolean then n := n + 1;\n"
                                "    ADOQueryFromMaster.Next;\n"
                                "  end;\n"
                                "  vxMsg(s + '|' + QueryOrigen.FieldByName('ID_DOCUMENTOS_TIPOS').AsString + '|' +\n"
                                "    QueryDestino.FieldByName('ID_DOCUMENTOS_TIPOS_1').AsString + '|' + "
                                "QueryDestino.FieldByName('Nombre').AsString +\n"
                                "    '|' + IntToStr(n), -1, 0);\n"
                                "  Result := '';\n"
                                "end;\n"))));
    // The stored choice presets the include box, so it has to be in place before the window is
    // opened.
    Reconfigure(QStringLiteral("UPDATE CONFIGURACION SET DocumentosOrigen = 1"));
    auto f = Open(QStringLiteral("PV1"));
    EXPECT_TRUE(f->CheckBoxIncluirOrigen->isChecked());
    // The destination is chosen by its type and not by its position, so the test does not depend
    // on which one is proposed first.
    f->cxDBLookupComboBoxDestino->setCurrentIndex(f->cxDBLookupComboBoxDestino->findData(QStringLiteral("FV1")));
    f->BitBtnBuscarClick();
    f->dxBarButtonCheckAllClick();
    f->ButtonAceptarClick();
    // The second run has the box cleared and a repeated search, which brings the row back
    // unmarked. The script is still called, and both its argument and its count go from 1 to 0.
    f->CheckBoxIncluirOrigen->setChecked(false);
    f->BitBtnBuscarClick();
    f->ButtonAceptarClick();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("1|PV1|FV1|INGRESOS|1"), QStringLiteral("0|PV1|FV1|INGRESOS|0")}));
    // It wrote nothing, and the window writes nothing itself.
    EXPECT_EQ(Converted(QStringLiteral("PRESUPUESTOS")), QString());
}

// Two ways to end without a conversion: marks followed by "Cancelar", then marks followed by
// "Traspasar" with no script stored. The inner block destroys the first window before the second
// opens, as both use the same query.
TEST_F(ConversionWindowTest, NothingIsConvertedWithoutTraspasarOrWithoutTheScript) {
    {
        auto f = Open(QStringLiteral("AV1"));
        f->BitBtnBuscarClick();
        f->dxBarButtonCheckAllClick();
        f->ButtonCancelarClick();
    }
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-3"));
    Peer(QStringLiteral("DELETE FROM SCRIPTS WHERE Nombre = 'g.fs'"));
    auto f = Open(QStringLiteral("AV1"));
    f->BitBtnBuscarClick();
    f->dxBarButtonCheckAllClick();
    f->ButtonAceptarClick();
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-3"));
    EXPECT_EQ(NewInvoices(), QStringLiteral("0"));
}

TEST_F(ConversionWindowTest, AFailingConversionIsShownAndChangesNothing) {
    // The trigger refuses AV-2 only. AV-1 is marked too and could pass on its own, so finding just
    // AV-3 converted afterwards shows that the run is undone as a whole.
    Peer(
        QStringLiteral("CREATE TRIGGER rechazo BEFORE UPDATE OF Traspasado ON ALBARANES WHEN NEW.ID_ALBARANES = 'AV-2' "
                       "BEGIN SELECT RAISE(ABORT, 'bloqueado'); END;"));
    auto f = Open(QStringLiteral("AV1"));
    f->BitBtnBuscarClick();
    f->dxBarButtonCheckAllClick();
    f->ButtonAceptarClick();
    // A fatal check, because the next one reads messages[0].
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se ha traspasado ningún documento:")))
        << messages[0].toStdString();
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-3"));
    EXPECT_EQ(NewInvoices(), QStringLiteral("0"));
}

// Runs the list's "Traspasar"; while the window is shown modally, inspect(window) runs and then
// press is clicked.
void RunListTraspasar(TVxDBFormListFacturacion& list, const std::function<void(TFormGenerarArchivos&)>& inspect,
                      bool accept) {
    // The timer is armed before the action, because the action blocks in the modal window's event
    // loop and the callback fires inside it. Capturing by reference works because this function
    // does not return until that loop has ended.
    QTimer::singleShot(0, [&] {
        auto* f = qobject_cast<TFormGenerarArchivos*>(QApplication::activeModalWidget());
        ASSERT_TRUE(f);
        inspect(*f);
        (accept ? f->ButtonAceptar : f->ButtonCancelar)->click();
    });
    list.ActionTraspasarExecute();
}

TEST_F(ConversionWindowTest, ListTraspasarConvertsTheCurrentDocumentOnlyAndMarksItsRow) {
    auto& list = Make<TVxDBFormListAlbaranes>();
    ASSERT_TRUE(list.QueryMaster.Locate(QStringLiteral("ID_ALBARANES"), QStringLiteral("AV-1")));
    // Refreshes the enabled state by hand for the row just located.
    list.ActionTraspasarUpdate();
    ASSERT_TRUE(list.ActionTraspasar->isEnabled());
    // For a single document the window opens with that document listed and already marked, since
    // the grid for ticking is hidden. The visibility checks run while the window is on screen,
    // where isVisible() tells a hidden group from one whose window is not shown.
    RunListTraspasar(
        list,
        [](TFormGenerarArchivos& f) {
            EXPECT_EQ(f.Tag, 1);
            EXPECT_EQ(Listed(QStringLiteral("ID_ALBARANES")), QStringLiteral("AV-1"));
            EXPECT_TRUE(DataModuleMain->ADOQueryFromMaster.FieldByName(QStringLiteral("Traspasado"))->AsBoolean());
            EXPECT_FALSE(f.cxGrid->isVisible());
            EXPECT_FALSE(f.GroupBoxFechas->isVisible());
            EXPECT_FALSE(f.cxDBLookupComboBoxOrigen->isEnabled());
            EXPECT_TRUE(f.GroupBoxTraspasar->isVisible());
            f.grab().save(QStringLiteral("/tmp/conversion_window_one.png"));
        },
        true);
    // AV-2 was just as convertible but was not the current row, so it stays out.
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-1,AV-3"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INGRESOS_DATOS WHERE ID_INGRESOS = '%1'").arg(Number(1))),
              QStringLiteral("2"));
    // The list's own row takes the mark too, and that disables the action for a document already
    // converted.
    EXPECT_TRUE(list.QueryMaster.FieldByName(QStringLiteral("Traspasado"))->AsBoolean());
    EXPECT_FALSE(list.ActionTraspasar->isEnabled());
}

// Closing the window is not enough to mark the row. Neither "Cancelar" nor an accepted run without
// a script may touch it, and the action stays available for another try.
TEST_F(ConversionWindowTest, ListRowStaysUnmarkedWhenNothingWasConverted) {
    auto& list = Make<TVxDBFormListAlbaranes>();
    ASSERT_TRUE(list.QueryMaster.Locate(QStringLiteral("ID_ALBARANES"), QStringLiteral("AV-2")));
    list.ActionTraspasarUpdate();
    RunListTraspasar(
        list, [](TFormGenerarArchivos&) {}, false);  // "Cancelar"
    Peer(QStringLiteral("DELETE FROM SCRIPTS WHERE Nombre = 'g.fs'"));
    RunListTraspasar(
        list, [](TFormGenerarArchivos&) {}, true);  // nothing converts
    EXPECT_FALSE(list.QueryMaster.FieldByName(QStringLiteral("Traspasado"))->AsBoolean());
    EXPECT_TRUE(list.ActionTraspasar->isEnabled());
    EXPECT_EQ(Converted(QStringLiteral("ALBARANES")), QStringLiteral("AV-3"));
}

TEST_F(ConversionWindowTest, MainWindowEntriesOpenTheWindowOnTheirOriginType) {
    TMainForm main;
    for (const char* type : {"PC1", "AC1", "PV1", "AV1", "TV1"}) {
        SCOPED_TRACE(type);
        auto* action =
            main.ActionList->findChild<QAction*>(QStringLiteral("ActionTraspasar") + QString::fromLatin1(type));
        ASSERT_TRUE(action);
        action->trigger();
        // findChild returns the first match, so the window of the previous pass must be gone
        // before the next action is triggered.
        TFormGenerarArchivos* f = main.findChild<TFormGenerarArchivos*>();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Origen(), QString::fromLatin1(type));
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->ModelLista->rowCount(), 0);
        // "Cancelar" closes the window, and closing frees it.
        QPointer<TFormGenerarArchivos> alive(f);
        f->ButtonCancelar->click();
        // Closing only schedules the deletion; it is carried out here, and the QPointer then reads
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(alive.isNull());
        // Does nothing when the window was freed as expected. After a failed check it removes the
        // leftover, so the next pass does not find the old window.
        delete alive.data();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace vx::test
