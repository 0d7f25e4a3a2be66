// Multiple printing: PDFs in the data folder read back with qpdf, poppler and sqlite3, printed
// copies sent to PDF files by the printer hook, the temporary no-preview setting given back.
#include "app/documents/batch/batch_print.h"
#include "app/documents/batch/form_imprimir.h"
#include "batch_fixture.h"
#include "platform/data/field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>

namespace vx::test {
namespace {

class BatchPrintTest : public BatchTest {
protected:
    // An empty filter is the default. EXPECT is used because ASSERT cannot stand in a function
    // that returns a value; on failure the caller gets an empty statement.
    TBatchStatement Statement(const TDocumentoTipo& kind, const TBatchFilter& filter = {}) {
        std::optional<TBatchStatement> st = PrintStatement(kind, filter, nullptr);
        EXPECT_TRUE(st);
        return st.value_or(TBatchStatement{});
    }
    // Reads the open dataset, not the database. A value left in an unposted edit shows here, while
    // the peer sees only what was written.
    bool NoPreviewInMemory() const {
        return dm->QueryConfiguracion.FieldByName(QStringLiteral("NoVistaPrevia"))->AsBoolean();
    }
};

TEST_F(BatchPrintTest, SavesOnePdfPerDocumentAndReplacesOldFiles) {
    const TDocumentoTipo fv1 = Kind(QStringLiteral("FV1"));
    TBatchFilter range;
    // Both ends of the range are included: A001 and A002 are printed, A003 is not.
    range.sDesde = QStringLiteral("A001");
    range.sHasta = QStringLiteral("A002");
    // A file left by an earlier run must be replaced, not kept.
    {
        QFile old(data + QStringLiteral("A001.pdf"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("no es un PDF");
    }
    QStringList progress;
    // The callback runs before each document with the number already handled, hence "0/2 A001" and
    // then "1/2 A002".
    const TPrintResult r =
        ImprimirSeleccion(fv1, Statement(fv1, range), true, 1, [&](int i, int n, const QString& number) {
            progress << QStringLiteral("%1/%2 %3").arg(i).arg(n).arg(number);
            return true;
        });
    EXPECT_EQ(r.nDocumentos, 2);
    EXPECT_EQ(r.nHechos, 2);
    EXPECT_TRUE(r.Failures.empty());
    EXPECT_EQ(progress, (QStringList{"0/2 A001", "1/2 A002"}));
    for (const char* number : {"A001", "A002"}) {
        const QString file = data + QLatin1String(number) + QStringLiteral(".pdf");
        SCOPED_TRACE(number);
        ASSERT_TRUE(QFile::exists(file));
        ExpectSoundPdf(file);
        EXPECT_TRUE(PdfText(file).contains(QLatin1String(number)));
    }
    // The apostrophe is doubled only inside the fixture's SQL; the printed name must carry a
    // single one.
    EXPECT_TRUE(PdfText(data + QStringLiteral("A002.pdf")).contains(QStringLiteral("Bodega O'Brien")));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("A003.pdf")));
    // Nothing was shown and nothing of the temporary setting reached the database or stayed in memory.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_EQ(dm->QueryConfiguracion.State(), DataSetState::Browse);
    EXPECT_FALSE(NoPreviewInMemory());
    // IFNULL treats a setting that was never filled in like one that is off.
    EXPECT_EQ(Peer(QStringLiteral("SELECT IFNULL(NoVistaPrevia, 0) FROM CONFIGURACION")), QStringLiteral("0"));
}

TEST_F(BatchPrintTest, RectifyingInvoiceUsesItsTemplateAndAFailureLetsTheOthersGoOn) {
    const TDocumentoTipo fv1 = Kind(QStringLiteral("FV1"));
    TBatchFilter f;
    // Matches part of the customer's name. No dates are set and payment is not filtered, so the
    // paid A003 and last month's A004 are included.
    f.sNombre = QStringLiteral("Ruiz");
    f.sDesde = QStringLiteral("A001");
    TPrintResult r = ImprimirSeleccion(fv1, Statement(fv1, f), true, 1);
    EXPECT_EQ(r.nHechos, 4);  // A001, A003, A004, R001
    EXPECT_TRUE(PdfText(data + QStringLiteral("R001.pdf")).contains(QStringLiteral("FACTURA RECTIFICATIVA")));
    // Both invoices go through the same run, so the template is chosen per document and not once
    // for the batch.
    EXPECT_FALSE(PdfText(data + QStringLiteral("A001.pdf")).contains(QStringLiteral("RECTIFICATIVA")));

    // Without its template the rectifying invoice cannot be made: it is reported, the rest are saved,
    // and its old file is not passed off as the new one.
    Peer(QStringLiteral("DELETE FROM INFORMES WHERE Nombre = '3.fr3'"));
    // The PDFs of the first run are still in the folder, so a missing R001.pdf afterwards means
    // the old one was removed.
    r = ImprimirSeleccion(fv1, Statement(fv1, f), true, 1);
    EXPECT_EQ(r.nDocumentos, 4);
    EXPECT_EQ(r.nHechos, 3);
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(r.Failures.size(), 1u);
    EXPECT_EQ(r.Failures[0].sNumero, QStringLiteral("R001"));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("R001.pdf")));
    ExpectSoundPdf(data + QStringLiteral("A004.pdf"));
}

TEST_F(BatchPrintTest, NumbersThatAreNoFileNamesStayInTheDataFolder) {
    Peer(QStringLiteral("INSERT INTO INGRESOS (ID_INGRESOS, Fecha, ID_CLIENTES, Nombre, TOTAL, Pagado) VALUES "
                        "('../../fuera', '%1', '000001', 'Ferretería Ruiz S.L.', 1, 0)")
             .arg(Day(1)));
    const TDocumentoTipo fv1 = Kind(QStringLiteral("FV1"));
    TBatchFilter f;
    // The comparison goes by character code: "." is 46 and "/" is 47, while digits start at 48 and
    // letters come later still.
    f.sHasta = QStringLiteral("/");  // "../../fuera" sorts before "/"; no ordinary number does
    const TPrintResult r = ImprimirSeleccion(fv1, Statement(fv1, f), true, 1);
    EXPECT_EQ(r.nDocumentos, 1);
    // Joined to the data folder as it stands, the number would climb two levels. These checks look
    // above the data folder, and the listing below then requires exactly one PDF inside it,
    // whatever its name.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fuera.pdf"))));
    EXPECT_FALSE(QFile::exists(env.exeDir + QStringLiteral("/fuera.pdf")));
    const QStringList inside = QDir(data).entryList({QStringLiteral("*.pdf")});
    ASSERT_EQ(inside.size(), 1) << inside.join(',').toStdString();
    ExpectSoundPdf(data + inside[0]);
}

TEST_F(BatchPrintTest, WindowPrintsEveryCopyWithoutPreviewAndGivesTheSettingBack) {
    // Printing goes to a PDF file per job; a preview or a print dialog would be a failure.
    int jobs = 0;
    // The hook holds a reference to the local counter, so nothing may print through it once the
    // test body has ended. Counting up before use names the files job1.pdf, job2.pdf.
    Reports().PreparePrinter = [this, &jobs](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(dir.filePath(QStringLiteral("job%1.pdf").arg(++jobs)));
    };
    // Answering false also declines the dialog, so the run does not wait for a user.
    Reports().PrintDialog = [](QWidget*, QPrinter&) {
        ADD_FAILURE() << "print dialog";
        return false;
    };
    auto* w = new TFormImprimir;
    EXPECT_EQ(w->cxDBLookupComboBoxTipo->currentData().toString(), QStringLiteral("FV1"));
    const QDate first = QDate::fromString(Day(1), "yyyy-MM-dd");
    EXPECT_EQ(w->EditFechaInicial->text(), first.toString("dd/MM/yyyy"));
    // One month on and one day back gives the last day of the month whatever its length: 1
    // February 2024 becomes 1 March, then 29 February.
    EXPECT_EQ(w->EditFechaFinal->text(), first.addMonths(1).addDays(-1).toString("dd/MM/yyyy"));
    // Only A002 has this name within the default dates, so the number of jobs depends on the
    // copies alone. The apostrophe also has to survive the building of the filter.
    w->cxTextEditNombre->setText(QStringLiteral("O'Brien"));
    w->EditCopias->setValue(2);
    w->ButtonAceptar->click();
    EXPECT_EQ(jobs, 2);
    for (int i = 1; i <= jobs; ++i) {
        const QString job = dir.filePath(QStringLiteral("job%1.pdf").arg(i));
        ExpectSoundPdf(job);
        EXPECT_TRUE(PdfText(job).contains(QStringLiteral("A002")));
    }
    // Two copies are two print jobs but one finished document.
    EXPECT_EQ(w->LastResult().nHechos, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(NoPreviewInMemory());
    EXPECT_EQ(dm->QueryConfiguracion.State(), DataSetState::Browse);
    delete w;
}

TEST_F(BatchPrintTest, WindowReportsFailuresAndBadDates) {
    // R001 needs this template, so it is the document that must fail below.
    Peer(QStringLiteral("DELETE FROM INFORMES WHERE Nombre = '3.fr3'"));
    auto* w = new TFormImprimir;
    w->CheckBoxPDF->setChecked(true);
    w->EditFechaFinal->setText(QStringLiteral("32/01/2026"));
    w->ButtonAceptar->click();
    // The whole list is compared, so the bad date gives this one message and no report of failed
    // documents.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Fecha no válida: 32/01/2026")});
    messages.clear();
    // An empty end date is accepted and is not reported as a bad one.
    w->EditFechaFinal->clear();
    // A longer text sorts after its own beginning, so R001 comes after "R", while the invoices
    // starting with "A" come before it.
    w->EditDesde->setText(QStringLiteral("R"));
    w->ButtonAceptar->click();
    ASSERT_EQ(messages.size(), 1);
    // Only the start is compared; the reason after the number is left open.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se han podido imprimir estos documentos:\nR001: ")))
        << messages[0].toStdString();
    delete w;
}

TEST_F(BatchPrintTest, NoPreviewGuardKeepsAnEditInProgress) {
    DataSet& config = dm->QueryConfiguracion;
    // The edit is open before the guard exists, so the guard must neither post nor cancel it when
    // it ends.
    config.Edit();
    config.FieldByName(QStringLiteral("Email"))->SetAsString(QStringLiteral("tecleado@talvoran.example"));
    {
        TNoPreviewGuard guard(config);
        EXPECT_TRUE(NoPreviewInMemory());
    }
    EXPECT_EQ(config.State(), DataSetState::Edit);
    // The guard takes back its own field only; the typed Email is still there, unposted.
    EXPECT_FALSE(NoPreviewInMemory());
    EXPECT_EQ(config.FieldByName(QStringLiteral("Email"))->AsString(), QStringLiteral("tecleado@talvoran.example"));
    config.Cancel();

    // Released early, the guard does nothing more at its end.
    {
        // This time the dataset is in Browse, so the guard opens the edit itself and has to close
        // it again.
        TNoPreviewGuard guard(config);
        EXPECT_EQ(config.State(), DataSetState::Edit);
        guard.Release();
        EXPECT_EQ(config.State(), DataSetState::Browse);
        // A new edit after the release belongs to the caller. If the guard acted again at the end
        // of the block, this edit would be lost and the state below would be Browse.
        config.Edit();
    }
    EXPECT_EQ(config.State(), DataSetState::Edit);
    config.Cancel();
}

}  // namespace
}  // namespace vx::test
