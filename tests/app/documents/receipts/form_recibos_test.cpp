/*
 * Exercises the receipts window through its own widgets, from the search to the printed receipt,
 * the bank file and the free receipt. The fixture seeds a scratch SQLite database, opens the data
 * module on it and then builds the form. Message boxes, save dialogs and the print preview are
 * replaced by recorders, so a test queues an answer, clicks, and reads back what was recorded.
 * Most tests search first, because marks, printing and bank files work on the rows which that
 * query leaves open. Bank files and the PDF are read back by outside programs, not by the code
 * that wrote them.
 */
#include "support/delivered_data_folder.h"
#include "bank_files_fixture.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/main_form.h"
#include "app/core/masterdata/register.h"
#include "app/documents/forms/document_services.h"
#include "app/core/reports/form_preview.h"
#include "app/documents/receipts/form_recibos.h"
#include "platform/data/peer.h"
#include "platform/ui/dialog_service.h"
#include "support/qt_test_app.h"
#include "support/small_disk.h"
#include <QDir>
#include <QFile>

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace vx::test {
namespace {

// Two customers, three invoices and their instalments: paid and unpaid, two payment methods, a
// customer with a stored mandate, and a rectifying invoice with a negative instalment.
const char* kReceiptsFixture =
    "UPDATE CONFIGURACION SET Nombre = 'Talleres Muñoz S.A.', NIF = 'B-12345678', Sufijo = '000',"
    "  NumeroCuenta = 'ES7921000813610123456789', BIC = 'CAIXESBBXXX', Pais = 'España', CodigoPostal = '28001';"
    "INSERT INTO CLIENTES (ID_CLIENTES, Nombre, NumeroCuenta, Pais, SEPAMndId, SEPAMndDate, Entidad, Direccion, NIF) "
    "VALUES"
    "  ('000001', 'Ferretería Ruiz S.L.', '21000418450200051332', 'España', 'MND-RUIZ', '2015-01-10', 'Caixa',"
    "   'Calle Mayor 1', 'B11111111'),"
    "  ('000002', 'Ana López', 'ES9121000418450200051332', NULL, NULL, NULL, NULL, 'Plaza 2', '12345678Z');"
    "INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, NumeroCuenta, BIC, ID_FORMAS_PAGO, TOTAL) VALUES"
    "  ('16A00001', '2016-04-01', '000001', 'Ferretería Ruiz S.L.', '2100 0418 45 0200051332', 'CAIXESBBXXX', '01', "
    "300),"
    "  ('16A00002', '2016-04-02', '000002', 'Ana López', 'ES9121000418450200051332', 'CAIXESBBXXX', '02', 50),"
    "  ('16R00001', '2016-04-03', '000002', 'Ana López', 'ES9121000418450200051332', 'CAIXESBBXXX', '02', -20);"
    "INSERT INTO INGRESOS_PLAZOS (ID_INGRESOS, Posicion, Fecha, Concepto, Importe, Pagado, Emitido) VALUES"
    "  ('16A00001', 1, '2016-05-02', 'Plazo 1 & último', 100, 0, 0),"
    "  ('16A00001', 2, '2016-06-02', 'Plazo 2', 200, 1, 0),"
    "  ('16A00002', 1, '2016-05-02', 'Único', 50, 0, 0),"
    "  ('16R00001', 1, '2016-05-20', 'Abono', -20, 0, 0);";

// Keeps the window, its data module and the recorders alive for one test. The callbacks installed
// in SetUp capture this object, and the handlers they replace are shared by the whole process, so
// whatever SetUp installs TearDown has to take out again.
class FormRecibosTest : public BankFilesTest {
protected:
    // The order matters: Qt and the message handler come first so that nothing can block on a real
    // dialog, the rows go in before the data module opens the database, and the form comes last
    // because it works on that module.
    void SetUp() override {
        BankFilesTest::SetUp();
        EnsureQtApplication();
        // Answers OK to whatever is asked and keeps only the text, so tests compare the wording
        // and the number of messages but not their kind or title.
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return int(mrOk);
        });
        // From here on a save dialog takes its answer from the queue in dialogs, which a test has
        // to fill before the click that opens it.
        previousDialogs = ui::SetDialogService(&dialogs);
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        // Goes in before TDataModuleMain is created, so anything the module reads while starting
        // already includes the fixture's company, customers and invoices.
        Peer(QString::fromUtf8(kReceiptsFixture));
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        // Stands in for the report engine. The field values are copied as text during the call,
        // because the data sets belong to the caller and may stand on another row, or be closed,
        // by the time the test looks.
        DocumentFormServices().vxPreview = [this](const TReportRequest& r) {
            Printed p{r.sInforme, r.bVistaPrevia, r.bDialogoImprimir, {}, {}};
            // A receipt is handed over as two data sets, the company's configuration and then the
            // receipt row. With another number of them, first and values stay empty.
            if (r.DataSets.size() == 2) {
                p.first = r.DataSets[0]->Name();
                DataSet* row = r.DataSets[1];
                for (const char* f :
                     {"Numero", "Nombre_1", "Fecha_1", "Concepto", "Importe", "NumeroCuenta_1", "Pagado_1"}) {
                    // A field that is missing gives "?" instead of being skipped, so positions
                    // stay fixed: 0 is Numero, 1 Nombre_1, 3 Concepto, 5 NumeroCuenta_1 and 6
                    // Pagado_1, which the tests read by index.
                    const Field* field = row->FindField(QLatin1String(f));
                    p.values << (field ? field->AsString() : QStringLiteral("?"));
                }
            }
            printed.push_back(p);
        };
        form = new TFormRecibos;
        // Drops what was said during start-up, so a test that counts messages sees only those its
        // own actions cause.
        messages.clear();
    }
    // Takes things down in the reverse order of their use: the form goes while the data module
    // still lives, deferred deletions are run before the module is released, and the message and
    // dialog handlers are given back last, so that a message raised while closing is still caught.
    void TearDown() override {
        delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        // Assigning empty services drops the preview callback, which holds a pointer to this
        // fixture.
        DocumentFormServices() = {};
        SetMessageBoxHandler(previous);
        ui::SetDialogService(previousDialogs);
    }
    // Runs SQL on the database file without going through the form's connection. It serves to seed
    // rows and, after an action, to see what is really stored as opposed to what the open query
    // shows.
    QString Peer(const QString& sql) { return Sqlite3(data + QStringLiteral("DB.db"), sql); }

    // Searches May and June 2016 with the filters of the window as they are.
    void Search(QRadioButton* estado) {
        // The range takes in the fixture's four instalments, due from 2 May to 2 June 2016, so
        // what a search leaves out is due to the other filters. The dates are set on each call,
        // which overwrites any a test chose before.
        form->EditFechaInicial->setDate(QDate(2016, 5, 1));
        form->EditFechaFinal->setDate(QDate(2016, 6, 30));
        estado->setChecked(true);
        form->BitBtnBuscar->click();
        ASSERT_TRUE(form->ListQuery());
    }
    // Joins one field over the rows in the order of the query, so a comparison checks the sorting
    // as well as the selection. No rows gives an empty string. The query is left at its end.
    QString Column(const char* field) {
        Query& q = *form->ListQuery();
        QStringList values;
        for (q.First(); !q.Eof(); q.Next()) {
            values << q.FieldByName(QLatin1String(field))->AsString();
        }
        return values.join(QLatin1Char(','));
    }
    // Gives one digit per row in list order: "1011" means four rows with the second unmarked. Like
    // Column, it moves the query to its end.
    QString Marks() {
        Query& q = *form->ListQuery();
        QString out;
        for (q.First(); !q.Eof(); q.Next()) {
            out += q.FieldByName(QStringLiteral("Imprimir"))->AsBoolean() ? QLatin1Char('1') : QLatin1Char('0');
        }
        return out;
    }
    // Rows count from 1 here, unlike the grid model, which counts from 0: Mark(2, false) on four
    // marked rows gives "1011". Post is needed for the change to leave the edit buffer and count
    // as the row's value.
    void Mark(int row, bool on) {
        Query& q = *form->ListQuery();
        q.SetRecNo(row);
        q.Edit();
        q.FieldByName(QStringLiteral("Imprimir"))->SetAsBoolean(on);
        q.Post();
    }
    // "SEPA", presenting the file before the receipts fall due.
    void OpenSEPATab() {
        // The date has to be set after the click, since opening the tab puts today in it. 8 April
        // 2016 lies before the earliest due date of the fixture, 2 May 2016.
        form->cxButtonSEPA19->click();
        form->EditFecha->setDate(QDate(2016, 4, 8));
    }
    // "SEPA", then "Continuar" with the save dialog answering path.
    void Export(const QString& path, const char* schema = "CORE", const char* tipo = "OOFF") {
        OpenSEPATab();
        form->cxComboBoxSchema->setCurrentText(QString::fromLatin1(schema));
        form->cxComboBoxTipo->setCurrentText(QString::fromLatin1(tipo));
        // Queued before the click, because the dialog opens and is answered while the click is
        // still being handled.
        dialogs.QueueFileName(path);
        form->ButtonAceptar->click();
    }

    // One call of the preview callback. SetUp fills it by position, so the order of the members
    // has to match the braces there: report, preview, dialog, first data set, values.
    struct Printed {
        QString report;
        bool preview;
        bool dialog;
        QString first;
        QStringList values;
    };
    StartupEnvironment env;
    QString data;
    QStringList messages;
    MessageBoxHandler previous;
    ui::ScriptedDialogService dialogs;
    ui::DialogService* previousDialogs = nullptr;
    std::unique_ptr<TDataModuleMain> dm;
    // A QPointer turns null when the window is destroyed by other means, so the delete in TearDown
    // then does nothing.
    QPointer<TFormRecibos> form;
    std::vector<Printed> printed;
};

// Checks the window before any search: there is no list to act on yet, so both actions are off,
// and the SEPA page is not among the tabs.
TEST_F(FormRecibosTest, StartsWithTheMonthTheDisabledButtonsAndNoSEPATab) {
    const QDate today = QDate::currentDate();
    EXPECT_EQ(form->EditFechaInicial->date(), QDate(today.year(), today.month(), 1));
    // The number of days in the month is also its last day, so a run on 10 February 2016 would
    // expect 1 to 29 February.
    EXPECT_EQ(form->EditFechaFinal->date(), QDate(today.year(), today.month(), today.daysInMonth()));
    EXPECT_FALSE(form->cxButtonSEPA19->isEnabled());
    EXPECT_FALSE(form->cxButtonLista->isEnabled());
    EXPECT_EQ(form->TabControl->count(), 2);
    EXPECT_TRUE(form->RadioButtonPendientes->isChecked());
    EXPECT_EQ(form->cxComboBoxSchema->currentText(), QStringLiteral("COR1"));
    // Zero means that no scheme has been chosen yet, although the box already shows COR1. A choice
    // made by the user gives the position counted from 1.
    EXPECT_EQ(form->SchemaFilterIndex(), 0);
    EXPECT_EQ(form->cxComboBoxTipo->currentText(), QStringLiteral("OOFF"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Recibos"));
}

// The filters: state of payment, customer name (bound, exact), payment method and empty dates.
TEST_F(FormRecibosTest, SearchFollowsTheFiltersAndMarksEveryRow) {
    // Three instalments have Pagado = 0. They come by due date, 2 May twice and then 20 May, and
    // the paid one of 2 June is left out.
    Search(form->RadioButtonPendientes);
    EXPECT_EQ(Column("Concepto"), QStringLiteral("Plazo 1 & último,Único,Abono"));
    EXPECT_EQ(Marks(), QStringLiteral("111"));
    EXPECT_TRUE(form->cxButtonSEPA19->isEnabled());
    EXPECT_TRUE(form->cxButtonLista->isEnabled());

    Search(form->RadioButtonPagados);
    EXPECT_EQ(Column("Concepto"), QStringLiteral("Plazo 2"));
    Search(form->RadioButtonTodos);
    EXPECT_EQ(Column("Concepto"), QStringLiteral("Plazo 1 & último,Único,Abono,Plazo 2"));

    // The text is compared as a whole with the name, so no customer matches and the buttons go off
    // again. Were it pasted into the SQL, its quote would end the literal and the OR would let
    // rows through.
    form->EditQuien->setText(QStringLiteral("Ana López' OR '1'='1"));
    Search(form->RadioButtonTodos);
    EXPECT_EQ(Column("Concepto"), QString());
    EXPECT_FALSE(form->cxButtonSEPA19->isEnabled());
    EXPECT_FALSE(form->cxButtonLista->isEnabled());
    form->EditQuien->setText(QStringLiteral("Ana López"));
    Search(form->RadioButtonTodos);
    EXPECT_EQ(Column("Concepto"), QStringLiteral("Único,Abono"));

    form->EditQuien->clear();
    // The entries carry the code of the payment method as their data. Only invoice 16A00001 has
    // '01', and both its instalments are expected. The name was cleared before, because the
    // filters apply together.
    form->EditFormaPago->setCurrentIndex(form->EditFormaPago->findData(QStringLiteral("01")));
    Search(form->RadioButtonTodos);
    EXPECT_EQ(Column("Concepto"), QStringLiteral("Plazo 1 & último,Plazo 2"));

    form->EditFormaPago->setCurrentIndex(0);
    // The minimum date stands for an empty one, so neither end limits the search and all four
    // instalments return. Search() is not used here because it would set May and June again.
    form->EditFechaInicial->setDate(form->EditFechaInicial->minimumDate());
    form->EditFechaFinal->setDate(form->EditFechaFinal->minimumDate());
    form->RadioButtonTodos->setChecked(true);
    form->BitBtnBuscar->click();
    EXPECT_EQ(form->ListQuery()->RecordCount(), 4);
}

// In the grid only the mark can be changed, and a click on it reaches the list.
TEST_F(FormRecibosTest, GridEditsOnlyTheMark) {
    Search(form->RadioButtonTodos);
    QAbstractItemModel* m = form->cxGridDocsDBTableView1->model();
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c) {
        titles << m->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Imprimir"), QStringLiteral("Fecha"), QStringLiteral("Nombre"),
                                   QStringLiteral("Concepto"), QStringLiteral("Total")}));
    // Row 1 is the second receipt, as the model counts from 0. Only column 0 offers a check box;
    // the loop below makes sure that no other column can be edited or checked.
    EXPECT_TRUE(m->flags(m->index(1, 0)) & Qt::ItemIsUserCheckable);
    for (int c = 1; c < m->columnCount(); ++c) {
        EXPECT_FALSE(m->flags(m->index(1, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) << c;
    }
    // Setting the check state role is what a click on the box does. Reading the marks back from
    // the query shows that the change reached the data and not just the view.
    EXPECT_TRUE(m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(Marks(), QStringLiteral("1011"));
    // The amount 100 of the first row is shown in the Spanish manner, with a decimal comma, two
    // decimals and the euro sign.
    EXPECT_EQ(m->data(m->index(0, 4)).toString(), QStringLiteral("100,00 €"));
}

// Marks: unmarked rows are skipped by printing, a new search marks all again, nothing is stored.
TEST_F(FormRecibosTest, PrintsOneReceiptPerMarkedRowWithTheDialogOnlyFirst) {
    Search(form->RadioButtonTodos);
    // Row 2 is 'Único', so three of the four receipts remain to be printed, in list order: 'Plazo
    // 1 & último', 'Abono' and 'Plazo 2'.
    Mark(2, false);
    form->cxButtonLista->click();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0].report, QStringLiteral("16.fr3"));
    EXPECT_FALSE(printed[0].preview);
    // Only the first receipt of a run asks for the print dialog; the user is not asked again for
    // each of the rest.
    EXPECT_TRUE(printed[0].dialog);
    EXPECT_FALSE(printed[1].dialog);
    EXPECT_FALSE(printed[2].dialog);
    EXPECT_EQ(printed[0].first, dm->QueryConfiguracion.Name());
    EXPECT_EQ(printed[0].values.mid(0, 2),
              (QStringList{QStringLiteral("16A00001"), QStringLiteral("Ferretería Ruiz S.L.")}));
    EXPECT_EQ(printed[0].values.at(3), QStringLiteral("Plazo 1 & último"));
    EXPECT_EQ(printed[0].values.at(5), QStringLiteral("21000418450200051332"));
    EXPECT_EQ(printed[1].values.at(3), QStringLiteral("Abono"));
    EXPECT_EQ(printed[2].values.at(3), QStringLiteral("Plazo 2"));
    EXPECT_EQ(printed[2].values.at(6), QStringLiteral("True"));  // Pagado_1: the instalment's paid flag
    // Printing walks through the rows but must leave the marks as the user set them.
    EXPECT_EQ(Marks(), QStringLiteral("1011"));

    // With nothing marked the report is not called at all. The records of the first run are
    // cleared before the click so that they cannot be taken for new ones.
    form->dxBarButtonUncheckAll->click();
    printed.clear();
    form->cxButtonLista->click();
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(Marks(), QStringLiteral("0000"));
    form->BitBtnBuscar->click();
    EXPECT_EQ(Marks(), QStringLiteral("1111"));
    // Read from the file itself: Emitido is still 0 in the four rows and only 'Plazo 2' is paid,
    // just as they were inserted.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Emitido) || '/' || group_concat(Pagado) FROM INGRESOS_PLAZOS")),
              QStringLiteral("0,0,0,0/0,1,0,0"));
}

// The bank files take the marked rows only; a rectifying receipt among them is left out of the SEPA
// file and named, the others are written.
TEST_F(FormRecibosTest, WritesTheBankFilesOfTheMarkedReceiptsOnly) {
    Search(form->RadioButtonPendientes);
    const QString sepa = dir.filePath(QStringLiteral("SEPA19.xml"));
    // Three receipts are marked, of 100, 50 and -20. The negative one cannot be collected, so the
    // file holds two and the single message names the third.
    Export(sepa);
    ASSERT_TRUE(QFile::exists(sepa));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0],
              QStringLiteral("Se ha generado el archivo con 2 de los 3 recibos marcados. No se han incluido:\n"
                             "Recibo de 16R00001 (Ana López, 2016-05-20): el importe debe ser positivo."));
    EXPECT_EQ(XmlLint(sepa).exitCode, 0);
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:EndToEndId")), QStringLiteral("16A00001|16A00002"));
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:GrpHdr/p:NbOfTxs")), QStringLiteral("2"));
    // Removed so that the checks after the next export cannot pass on the file of this one.
    QFile::remove(sepa);

    // Row 3 is the 'Abono' of -20. Without it nothing is left out, so the export has to finish
    // without a message.
    Mark(3, false);
    messages.clear();
    Export(sepa, "B2B", "RCUR");
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    const PeerRun lint = XmlLint(sepa);
    EXPECT_EQ(lint.exitCode, 0) << lint.err.toStdString();
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:EndToEndId")), QStringLiteral("16A00001|16A00002"));
    // Only the first mandate is compared: Ferretería Ruiz has 'MND-RUIZ' stored, while Ana López
    // has none in the fixture.
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:MndtId")).section(QLatin1Char('|'), 0, 0), QStringLiteral("MND-RUIZ"));
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:LclInstrm/p:Cd")), QStringLiteral("B2B"));
    // The sum covers the two receipts written, 100 + 50, with a point and two decimals.
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:GrpHdr/p:CtrlSum")), QStringLiteral("150.00"));
    // The configuration says "Muñoz"; the name goes into the file with a plain n.
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:Cdtr/p:Nm")), QStringLiteral("Talleres Munoz S.A."));
    // The company's tax number as typed, with its hyphen, and the country taken from "España".
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:InitgPty//p:Othr/p:Id")), QStringLiteral("ES97000B12345678"));
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:CdtrAcct//p:IBAN")), QStringLiteral("ES7921000813610123456789"));
    // The two invoices hold the same account in different forms, '2100 0418 45 0200051332' with
    // spaces and no country, and 'ES9121000418450200051332'. Both have to come out as the same
    // IBAN.
    EXPECT_EQ(XPath(sepa, QStringLiteral("//p:DbtrAcct//p:IBAN")),
              QStringLiteral("ES9121000418450200051332|ES9121000418450200051332"));

    const QString norma = dir.filePath(QStringLiteral("AEB58.txt"));
    // Changing the index from code does not send activated, which Qt keeps for a choice made by
    // the user, so the test sends it itself. The form then counts the scheme as chosen.
    form->cxComboBoxSchema->setCurrentIndex(3);
    emit form->cxComboBoxSchema->activated(3);
    // The box counts from 0 and the filters of the save dialog from 1, so entry 3 is filter 4, the
    // Norma 58 text file.
    EXPECT_EQ(form->SchemaFilterIndex(), 4);
    dialogs.QueueFileName(norma);
    form->ButtonAceptar->click();
    ASSERT_FALSE(dialogs.Calls().empty());
    EXPECT_EQ(dialogs.Calls().back().Path, QStringLiteral("AEB58.txt"));
    EXPECT_EQ(dialogs.Calls().back().Text, QStringLiteral("Guardar recibos en archivo"));
    const PeerRun r =
        RunPeer(Python(), {QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/receipts/norma58_oracle.py"), norma});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"presenter\": \"B12345678000\""))) << r.out.toStdString();
    // 150.00 euros are written as 15000 cents, filled with zeros on the left to ten digits.
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"amount\": \"0000015000\""))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("\"postal\": \"280000000\""))) << r.out.toStdString();
    // Writing the bank files does not flag the instalments as issued either.
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Emitido) FROM INGRESOS_PLAZOS")), QStringLiteral("0,0,0,0"));

    // A file that cannot be written is reported, not taken for done.
    messages.clear();
    // The folder no/existe was never created, so the file cannot be opened for writing.
    dialogs.QueueFileName(dir.filePath(QStringLiteral("no/existe/AEB58.txt")));
    form->ButtonAceptar->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se ha podido escribir el archivo")))
        << messages[0].toStdString();

    // Cancelled dialog: nothing happens.
    QFile::remove(norma);
    // An empty name is how the scripted dialog plays a cancelled one. The earlier file was removed
    // first, so one found afterwards would have been written by this click.
    dialogs.QueueFileName(QString());
    form->ButtonAceptar->click();
    EXPECT_FALSE(QFile::exists(norma));
}

// The filter chosen in the save dialog decides the kind of file, whatever the name ends with; a name
// without an ending gets the kind's; marked receipts that all cannot go in write nothing.
// With no scheme chosen in the tab, the dialog opens on the scheme the tab shows (COR1); leaving its
// filter as it is writes that scheme, not the first filter's (CORE).
TEST_F(FormRecibosTest, TheDialogOpensOnTheSchemeTheTabShows) {
    Search(form->RadioButtonPendientes);
    Mark(3, false);
    OpenSEPATab();
    ASSERT_EQ(form->cxComboBoxSchema->currentText(), QStringLiteral("COR1"));
    const QString written = dir.filePath(QStringLiteral("sin-eleccion.xml"));
    dialogs.QueueFileName(written);
    form->ButtonAceptar->click();
    // Filter 2 is COR1. The form has to fall back on what the box shows here, since no choice was
    // made and the index of the chosen scheme is still 0.
    EXPECT_EQ(dialogs.Calls().back().FilterIndex, 2);
    ASSERT_TRUE(QFile::exists(written)) << messages.join(QLatin1Char('\n')).toStdString();
    // The parentheses make [1] pick the first code of the whole document; without them it would
    // pick the first within each parent.
    EXPECT_EQ(XPath(written, QStringLiteral("(//p:LclInstrm/p:Cd)[1]")), QStringLiteral("COR1"));
}

TEST_F(FormRecibosTest, TheChosenFilterDecidesTheKindOfFile) {
    Search(form->RadioButtonPendientes);
    Mark(3, false);
    OpenSEPATab();
    // Chooses CORE as a user would, so the dialog is expected to open on filter 1 in each of the
    // cases below.
    form->cxComboBoxSchema->setCurrentIndex(0);
    emit form->cxComboBoxSchema->activated(0);
    // Each case gives the name typed, the filter picked, the name expected on disk and whether the
    // content is Norma 58. Filter 0 leaves the dialog's own, here CORE. "remesa" with filter 4
    // becomes remesa.txt, while "adeudos.xml" with filter 4 keeps its name and still holds Norma
    // 58 text.
    const struct {
        const char* typed;
        int filter;
        const char* written;
        bool norma58;
    } cases[] = {
        {"remesa", 4, "remesa.txt", true},          {"remesa", 1, "remesa.xml", false},
        {"adeudos.xml", 4, "adeudos.xml", true},    {"AEB58.txt", 2, "AEB58.txt", false},
        {"sin-cambio", 0, "sin-cambio.xml", false},
    };
    for (const auto& c : cases) {
        messages.clear();
        const QString path = dir.filePath(QString::fromLatin1(c.typed));
        const QString written = dir.filePath(QString::fromLatin1(c.written));
        QFile::remove(written);
        dialogs.QueueFileName(path, c.filter);
        form->ButtonAceptar->click();
        // Still 1 after a case that answered 4: the filter picked in one save does not carry over
        // to the next.
        EXPECT_EQ(dialogs.Calls().back().FilterIndex, 1) << c.typed;  // CORE chosen in the tab
        ASSERT_TRUE(QFile::exists(written)) << c.typed << ": " << messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(messages.isEmpty()) << c.typed << ": " << messages.join(QLatin1Char('\n')).toStdString();
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.startsWith("5170"), c.norma58) << c.typed;
        // The SEPA file starts with the UTF-8 byte order mark, directly followed by the XML
        // declaration.
        EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF<?xml"), !c.norma58) << c.typed;
        if (!c.norma58) {
            // Filter 2 overrides the CORE chosen in the tab; filter 1 and the untouched filter 0
            // both give CORE.
            EXPECT_EQ(XPath(written, QStringLiteral("(//p:LclInstrm/p:Cd)[1]")),
                      c.filter == 2 ? QStringLiteral("COR1") : QStringLiteral("CORE"))
                << c.typed;
        }
    }

    // Only the rectifying receipt marked: nothing can go in, nothing is written, and it is named.
    form->dxBarButtonUncheckAll->click();
    // Row 3 is the rectifying receipt of -20, now the only one marked.
    Mark(3, true);
    messages.clear();
    const QString none = dir.filePath(QStringLiteral("ninguno.xml"));
    dialogs.QueueFileName(none, 1);
    form->ButtonAceptar->click();
    EXPECT_FALSE(QFile::exists(none));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QStringLiteral("No se ha generado el archivo:\n"
                                          "Ninguno de los recibos marcados se puede incluir en el archivo.\n"
                                          "Recibo de 16R00001 (Ana López, 2016-05-20): el importe debe ser positivo."));
}

// An amount beyond what a double holds in cents is named as too large by both files, never an
// "Invalid floating point operation".
TEST_F(FormRecibosTest, HugeAmountsAreListedNotFailed) {
    // 9.3e16 euros are 9.3e18 cents, more than a signed 64-bit integer can hold (about 9.22e18).
    // The row is changed before the search so that the open list already has the new amount.
    Peer(QStringLiteral("UPDATE INGRESOS_PLAZOS SET Importe = 9.3e16 WHERE Concepto = 'Único'"));
    Search(form->RadioButtonPendientes);
    Mark(3, false);
    OpenSEPATab();
    for (int filter : {1, 4}) {
        messages.clear();
        const QString path = dir.filePath(filter == 4 ? QStringLiteral("AEB58.txt") : QStringLiteral("SEPA19.xml"));
        dialogs.QueueFileName(path, filter);
        form->ButtonAceptar->click();
        // The file is still written, because the other marked receipt, 16A00001 of 100, can go in.
        EXPECT_TRUE(QFile::exists(path)) << filter;
        ASSERT_EQ(messages.size(), 1) << filter;
        // The text is matched at both ends and the due date between them is left open.
        EXPECT_TRUE(messages[0].contains(QStringLiteral("Recibo de 16A00002 (Ana López, ")) &&
                    messages[0].endsWith(QStringLiteral("): el importe es demasiado grande.")))
            << messages[0].toStdString();
        EXPECT_FALSE(messages[0].contains(QStringLiteral("Invalid"))) << messages[0].toStdString();
    }
}

// The SEPA tab takes the company's data and disappears when the user leaves it.
// A full disk while the bank file is written (the kernel's own, on a small tmpfs): the message says so
// in Spanish and the file an earlier run left keeps its bytes, with nothing half-written beside it.
TEST_F(FormRecibosTest, FullDiskLeavesTheEarlierBankFileAsItWas) {
    // The test needs a file system of its own that it can fill up. Where that cannot be mounted it
    // is skipped with the reason, not failed.
    test::SmallDisk disk(dir.filePath(QStringLiteral("disco")), 64);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Why().toStdString();
    }
    Search(form->RadioButtonPendientes);
    Mark(3, false);
    const QString sepa = disk.Folder() + QStringLiteral("/SEPA19.xml");
    {
        // Plays the file of an earlier run. It has to be written before the disk is filled, and
        // its short content is easy to compare afterwards.
        QFile f(sepa);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<anterior/>");
    }
    disk.Fill(0);
    messages.clear();
    Export(sepa);
    ASSERT_EQ(messages.size(), 1) << messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(messages[0],
              QStringLiteral("No se ha podido escribir el archivo «%1»: No queda espacio en el disco").arg(sepa));
    QFile f(sepa);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("<anterior/>"));
    // Hidden files are listed too, so a temporary file left behind under a dotted name would show
    // up here.
    EXPECT_EQ(QDir(disk.Folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{".relleno", "SEPA19.xml"}));
    EXPECT_EQ(Peer(QStringLiteral("SELECT group_concat(Emitido) FROM INGRESOS_PLAZOS")), QStringLiteral("0,0,0,0"));
}

TEST_F(FormRecibosTest, SEPATabIsFilledFromTheConfigurationAndHiddenOnLeaving) {
    Search(form->RadioButtonPendientes);
    form->cxButtonSEPA19->click();
    EXPECT_EQ(form->TabControl->currentWidget(), form->TabItemSEPA);
    EXPECT_EQ(form->EditPresentador->text(), QStringLiteral("Talleres Muñoz S.A."));
    // The tab shows the tax number as it is stored, hyphen included; the hyphen is dropped only in
    // the files, which carry B12345678.
    EXPECT_EQ(form->EditOrdenanteNIF->text(), QStringLiteral("B-12345678"));
    EXPECT_EQ(form->EditCCC->text(), QStringLiteral("ES7921000813610123456789"));
    EXPECT_EQ(form->EditPresentadorSufijo->text(), QStringLiteral("000"));
    // The date starts as today, which is why OpenSEPATab sets its own after the click.
    EXPECT_EQ(form->EditFecha->date(), QDate::currentDate());
    form->ButtonCancelar->click();
    EXPECT_EQ(form->TabControl->currentWidget(), form->TabItemLista);
    // Leaving takes the page out of the tab control, hence the index -1, but the page itself lives
    // on as a member of the form.
    EXPECT_EQ(form->TabControl->indexOf(form->TabItemSEPA), -1);
}

// The free receipt: the chosen customer's data fill the tab; an unknown name changes nothing.
TEST_F(FormRecibosTest, FreeReceiptPrintsWhatTheTabHolds) {
    // Typing a name that matches a customer is enough to fill the record; no button is pressed.
    // The second name below matches nobody, so the address of the first has to stay.
    form->cxTextEditCliente->setEditText(QStringLiteral("Ferretería Ruiz S.L."));
    DataSet& libre = form->ClientDataSetLibre;
    EXPECT_EQ(libre.FieldByName(QStringLiteral("Direccion_1"))->AsString(), QStringLiteral("Calle Mayor 1"));
    EXPECT_EQ(libre.FieldByName(QStringLiteral("NumeroCuenta_1"))->AsString(), QStringLiteral("21000418450200051332"));
    EXPECT_EQ(libre.FieldByName(QStringLiteral("Entidad"))->AsString(), QStringLiteral("Caixa"));
    form->cxTextEditCliente->setEditText(QStringLiteral("Nadie"));
    EXPECT_EQ(libre.FieldByName(QStringLiteral("Direccion_1"))->AsString(), QStringLiteral("Calle Mayor 1"));

    auto* concepto = form->findChild<QLineEdit*>(QStringLiteral("EditConcepto"));
    ASSERT_TRUE(concepto);
    concepto->setText(QStringLiteral("Cuota libre"));
    form->cxButtonLibre->click();
    ASSERT_EQ(printed.size(), 1u);
    // The reverse of printing the list: the free receipt is shown in the preview and does not ask
    // for the print dialog.
    EXPECT_TRUE(printed[0].preview);
    EXPECT_FALSE(printed[0].dialog);
    EXPECT_EQ(printed[0].values.at(3), QStringLiteral("Cuota libre"));
    // The name printed is the one typed last, although the address and account still come from the
    // customer found before.
    EXPECT_EQ(printed[0].values.at(1), QStringLiteral("Nadie"));
}

// The free receipt printed by the report engine itself: the PDF shows the values of the tab, and the
// tab keeps its record in editing for the next one.
TEST_F(FormRecibosTest, FreeReceiptReachesTheReportWithTheTabsValues) {
    const QString pdf = dir.filePath(QStringLiteral("libre.pdf"));
    // Takes the place of the recorder from SetUp, so printed stays empty here. The request goes to
    // the real vxPreview, which writes a PDF, and the test reads its text back with pdftotext.
    DocumentFormServices().vxPreview = [&pdf](const TReportRequest& r) {
        vxPreview(r.sInforme, true, pdf, QStringLiteral("PDF"), false, static_cast<int>(r.DataSets.size()), r.DataSets,
                  false);
    };
    form->cxTextEditCliente->setEditText(QStringLiteral("Ferretería Ruiz S.L."));
    form->findChild<QLineEdit*>(QStringLiteral("EditConcepto"))->setText(QStringLiteral("Cuota libre de marzo"));
    form->findChild<QLineEdit*>(QStringLiteral("EditNumero"))->setText(QStringLiteral("4711"));
    DataSet& libre = form->ClientDataSetLibre;
    // Amount and due date are set in the record itself, not through their boxes. They must appear
    // in the PDF in Spanish form, as 321,45 and 15/07/2016.
    libre.FieldByName(QStringLiteral("Importe"))->SetAsFloat(321.45);
    libre.FieldByName(QStringLiteral("Fecha_1"))->SetAsDateTime(QDateTime(QDate(2016, 7, 15), QTime(0, 0)));
    form->cxButtonLibre->click();
    ASSERT_TRUE(QFile::exists(pdf)) << messages.join(QLatin1Char('\n')).toStdString();
    const PeerRun text = RunPeer(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    for (const char* s : {"Cuota libre de marzo", "4711", "321,45", "15/07/2016", "Ferretería Ruiz S.L.",
                          "Calle Mayor 1", "21000418450200051332"}) {
        EXPECT_TRUE(text.out.contains(QString::fromUtf8(s))) << s << "\n" << text.out.toStdString();
    }
    // After printing, the record must not have gone back to browsing, or the boxes of the tab
    // could no longer change it directly.
    EXPECT_NE(libre.State(), DataSetState::Browse);
    form->findChild<QLineEdit*>(QStringLiteral("EditConcepto"))->setText(QStringLiteral("Segunda cuota"));
    form->cxButtonLibre->click();
    // The second print goes to the same path, so the text has to be extracted again.
    const PeerRun again = RunPeer(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(again.out.contains(QStringLiteral("Segunda cuota"))) << again.out.toStdString();
    // The second receipt changed the one record in place and did not add another.
    EXPECT_EQ(libre.RecordCount(), 1);
}

// The main window's "Impresión de recibos" opens the window as its own child.
TEST_F(FormRecibosTest, MainWindowActionOpensTheWindow) {
    // Comes before the main window is built, so that the action already finds the receipts window
    // registered when it is triggered.
    RegisterReceiptsWindow();
    TMainForm main;
    QAction* action = main.findChild<QAction*>(QStringLiteral("ActionRecibos"));
    ASSERT_TRUE(action);
    action->trigger();
    // Searches only below the main window, so the form made in SetUp, which is not its child, is
    // not counted.
    const auto opened = main.findChildren<TFormRecibos*>();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0]->isWindow());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    opened[0]->close();
    // The closed window is deleted later through a posted event. No event loop is running in the
    // test, so that event has to be delivered by hand before checking that the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(main.findChildren<TFormRecibos*>().isEmpty());
}

// The receipt row offers the template every field name of the free receipt; the delivered invoices
// also carry NombreComercial, so the customer's is NombreComercial_1 there.
TEST_F(FormRecibosTest, ReceiptRowAndFreeReceiptShareTheTemplateLayout) {
    Query row(&dm->Connection);
    row.SetSQL(vxReceiptRowSQL());
    // The key is given out by the database, so it is looked up by the concept, which is unique in
    // the fixture.
    row.ParamByName(QStringLiteral("ID_INGRESOS_PLAZOS"))
        .SetAsString(Peer(QStringLiteral("SELECT ID_INGRESOS_PLAZOS FROM INGRESOS_PLAZOS WHERE Concepto = 'Plazo 2'")));
    row.Open();
    ASSERT_EQ(row.RecordCount(), 1);
    const QStringList rowNames = row.FieldNames();
    const QStringList freeNames = form->ClientDataSetLibre.FieldNames();
    // The names are compared in both directions: missing would leave a field of the template
    // without data for listed receipts, and extra shows what only the invoice row brings.
    QStringList missing, extra;
    for (const QString& n : freeNames) {
        if (!rowNames.contains(n)) missing << n;
    }
    for (const QString& n : rowNames) {
        if (!freeNames.contains(n)) extra << n;
    }
    EXPECT_EQ(missing, QStringList());
    EXPECT_EQ(extra, QStringList{QStringLiteral("NombreComercial_1")});
    EXPECT_EQ(row.FieldByName(QStringLiteral("Fecha_1"))->AsDateTime().date(), QDate(2016, 6, 2));
    EXPECT_EQ(row.FieldByName(QStringLiteral("Pagado_1"))->AsBoolean(), true);
    EXPECT_EQ(row.FieldByName(QStringLiteral("Numero"))->AsString(), QStringLiteral("16A00001"));
    // Tipo has to exist in the row for the shared template, but it is empty for an instalment.
    EXPECT_EQ(row.FieldByName(QStringLiteral("Tipo"))->AsString(), QString());
}

// Both pickers open the customer list asking for its "Nombre" into their box.
TEST_F(FormRecibosTest, PickersOpenTheCustomerListForTheirBox) {
    RegisterMasterDataClasses();
    // Each button is paired with the box its picker must fill. For the free receipt that is the
    // line edit inside the combo box, not the combo box itself.
    const std::pair<QAbstractButton*, QLineEdit*> cases[] = {
        {form->EditButtonClientes, form->EditQuien},
        {form->SearchEditButtonLibre, form->cxTextEditCliente->lineEdit()},
    };
    for (const auto& [button, target] : cases) {
        button->click();
        const auto pickers = form->findChildren<TVxDBFormList*>();
        ASSERT_EQ(pickers.size(), 1);
        TVxDBFormList* picker = pickers[0];
        EXPECT_EQ(picker->TagString, QStringLiteral("Nombre"));
        EXPECT_EQ(picker->TagObject.data(), target);
        EXPECT_EQ(picker->size(), QSize(696, 480));
        EXPECT_TRUE(picker->isVisible());
        // Deleted at once, because the next turn expects to find exactly one picker below the
        // form.
        delete picker;
    }
}

// A picture of each tab for a person to look at (VX_SCREENSHOTS=<folder>).
TEST_F(FormRecibosTest, Screenshots) {
    // Without the variable the folder is empty and nothing is saved, but the three tabs are still
    // drawn and checked for an empty picture.
    const QString folder = qEnvironmentVariable("VX_SCREENSHOTS");
    Search(form->RadioButtonTodos);
    form->show();
    for (int i = 0; i < 3; ++i) {
        // The third page is not in the tab control until the SEPA button puts it there, so it
        // cannot be reached by its index.
        if (i == 2) {
            form->cxButtonSEPA19->click();
        } else {
            form->TabControl->setCurrentIndex(i);
        }
        // Lets pending layout and paint events run, so the picture shows the tab just selected.
        QCoreApplication::processEvents();
        const QPixmap shot = form->grab();
        EXPECT_FALSE(shot.isNull());
        if (!folder.isEmpty()) {
            shot.save(QDir(folder).filePath(QStringLiteral("recibos-%1.png").arg(i)));
        }
    }
}

}  // namespace
}  // namespace vx::test
