/*
 * Checks what vxPreview does with a stored template: it writes a PDF, prints, or opens the report
 * window, whose actions then export, mail, design and manage the template's variants. Dialogs,
 * printer, signing and mailing are replaced by recorders: a test queues replies in saveAnswers and
 * answer, triggers an action, and compares saveRequests, messages, printed, signatures and mails.
 * With no reply queued, the save dialog counts as cancelled. What was stored is read back through
 * Peer, and PDFs are checked by the text extracted from them.
 */
#include "reports_fixture.h"

#include "platform/report/preview.h"
#include "support/small_disk.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QProcess>
#include <QPrinter>
#include <QPrinterInfo>
#include <QToolButton>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace vx::test {
namespace {

// Looks through the application's top-level widgets, because vxPreview returns a string and no
// window. A preview that exists but is hidden does not count.
bool AnyPreviewVisible() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<TFormPreview*>(w) && w->isVisible()) {
            return true;
        }
    }
    return false;
}

TEST_F(ReportsTest, SeededTemplatesAreTheArchiveEntries) {
    // The -Z1 option makes unzip list the bare entry names, one to a line, without unpacking
    // anything.
    const ToolResult zip =
        RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), data + QStringLiteral("INFORMES.zip")});
    ASSERT_EQ(zip.exitCode, 0) << zip.err.toStdString();
    QStringList entries;
    for (const QString& e : zip.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Names ending in a slash are folders and have no row. Of the others only the part after
        // the last slash is kept, since INFORMES stores plain file names: a path like a/b/16.fr3
        // becomes 16.fr3.
        if (!e.endsWith(QLatin1Char('/'))) {
            entries << e.section(QLatin1Char('/'), -1);
        }
    }
    entries.sort();
    QStringList rows = Peer(QStringLiteral("SELECT Nombre FROM INFORMES ORDER BY Nombre")).split(QLatin1Char('\n'));
    // Sorted again although the query has ORDER BY: the database and QStringList may order accents
    // and capitals differently, and both lists must follow the same rule to be compared.
    rows.sort();
    EXPECT_EQ(rows, entries);
    EXPECT_TRUE(entries.contains(QStringLiteral("16.fr3")));
    // A variant's row carries its language, which the preview window later shows as the root node
    // of its tree.
    EXPECT_EQ(Peer(QStringLiteral("SELECT Idioma FROM INFORMES WHERE Nombre = '2.Sencilla.fr3'")),
              QStringLiteral("Español"));
}

TEST_F(ReportsTest, PdfPathWritesTheFileAndShowsNothing) {
    const auto row = ReceiptRow(QStringLiteral("A24002"));
    const QString pdf = dir.filePath(QStringLiteral("recibo.pdf"));
    // A file name together with the format PDF selects the export path. The call returns an empty
    // string here and must leave no window open. The test keeps ownership of the receipt row and
    // passes only its pointer, so the row has to live until the report is done.
    EXPECT_EQ(vxPreview(QStringLiteral("16.fr3"), false, pdf, QStringLiteral("PDF"), true, 2,
                        {&dm->QueryConfiguracion, row.get()}, false),
              QString());
    EXPECT_FALSE(AnyPreviewVisible());
    ExpectSoundPdf(pdf);
    const QString text = PdfText(pdf);
    // The expected texts come from different sources: the receipt and its customer from the row,
    // the company's name from the configuration dataset.
    for (const char* s : {"RECIBO", "Nº A24002-1", "1.234,50 €", "15/04/2024", "Cliente Primero S.A.",
                          "ES9121000418450200051332", "Talleres Ejemplo S.L."}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    }
    // Makes a picture of the receipt to look at; the result of the tool is not checked.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                         QStringLiteral(VX_BINARY_DIR "/report-shots/receipt")});
    // No template file of the window is left behind.
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("rblob*")}).isEmpty());

    // A name INFORMES does not hold: nothing written, nothing said, no window.
    const QString none = dir.filePath(QStringLiteral("none.pdf"));
    // The missing name must not bring up a message either, so the missing file is the only sign
    // the caller gets.
    vxPreview(QStringLiteral("99.fr3"), false, none, QStringLiteral("PDF"), true, 2,
              {&dm->QueryConfiguracion, row.get()}, false);
    EXPECT_FALSE(QFile::exists(none));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(AnyPreviewVisible());
}

// With a data folder nobody can write (a read-only mount, which the super-user meets too) a report
// still exports, previews and prints: the windows' templates live in the cache folder, and none is
// left anywhere, also for a window still open when the program ends.
TEST_F(ReportsTest, ReadOnlyDataFolderStillPreviewsAndLeavesNoTemplateFile) {
    // Lists leftover template files with their full path from the three folders where one could
    // turn up. Name and folder are simply joined, so each folder string must end in a slash; that
    // is why one is added to the temporary path. Hidden files are included, so that a file with
    // the hidden attribute is not missed.
    auto rblobs = [&] {
        QStringList found;
        for (const QString& folder : {data, env.CacheFolder(), QDir::tempPath() + QLatin1Char('/')}) {
            for (const QString& f : QDir(folder).entryList({QStringLiteral("rblob-*")}, QDir::Files | QDir::Hidden)) {
                found << folder + f;
            }
        }
        return found;
    };
    const auto row = ReceiptRow(QStringLiteral("A24002"));
    test::ReadOnlyFolder readOnly(data);
    // Where the folder cannot be made read-only the test would prove nothing, so it is skipped
    // with the reason.
    if (!readOnly.ReadOnly()) {
        GTEST_SKIP() << readOnly.Why().toStdString();
    }
    // Tries a write of its own first, to be sure that the folder really refuses it before the
    // reports are run.
    ASSERT_FALSE(QFile(data + QStringLiteral("prueba")).open(QIODevice::WriteOnly));
    const QString pdf = dir.filePath(QStringLiteral("recibo.pdf"));
    vxPreview(QStringLiteral("16.fr3"), false, pdf, QStringLiteral("PDF"), true, 2,
              {&dm->QueryConfiguracion, row.get()}, false);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ExpectSoundPdf(pdf);
    EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("Nº A24002-1")));

    TFormPreview* w = OpenPreview(QStringLiteral("16.fr3"), {&dm->QueryConfiguracion, row.get()});
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->TemplateFile().startsWith(env.CacheFolder())) << w->TemplateFile().toStdString();
    // Exactly one template file may exist while the window is open, and it must be this window's.
    EXPECT_EQ(rblobs(), QStringList{w->TemplateFile()});
    // Emptied so that the count of 1 below belongs to this print alone.
    printed.clear();
    w->ActionImprimir->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(PdfText(printed[0]).contains(QStringLiteral("Nº A24002-1")));
    // The program ends with the window open: its template goes all the same.
    vxRemovePreviewTemplates();
    EXPECT_TRUE(rblobs().isEmpty()) << rblobs().join(QLatin1Char('\n')).toStdString();
    w->close();
    // Closing leaves the deletion pending until it is delivered here. The list is then checked
    // again, as destroying the window must cope with a template that is already gone and must not
    // bring one back.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rblobs().isEmpty());
}

TEST_F(ReportsTest, EveryDocumentTemplateShowsItsDocument) {
    for (const DocumentKind& k : kKinds) {
        const QString table = QString::fromLatin1(k.table);
        // Takes one document of the table whose number starts with A, which keeps out R24001, used
        // further down. arg() replaces the three %1 marks and leaves the % of the LIKE pattern
        // alone, because no digit follows it.
        const QString id = Peer(QStringLiteral("SELECT ID_%1 FROM %1 WHERE ID_%1 LIKE 'A%' LIMIT 1").arg(table));
        const QString pdf = dir.filePath(table + QStringLiteral(".pdf"));
        vxPreview(QString::fromLatin1(k.templateName), false, pdf, QStringLiteral("PDF"), false, 4,
                  DocumentQueries(table, QString::fromLatin1(k.partnerTable), id), false);
        ExpectSoundPdf(pdf);
        const QString text = PdfText(pdf);
        for (const QString& s :
             {id, QStringLiteral("15/03/2024"), QStringLiteral("Agua mineral"), QStringLiteral("1.000"),
              QStringLiteral("520,25 €"), QStringLiteral("1.234,50 €"), QStringLiteral("1.020,25 €"),
              QStringLiteral("214,25 €"), QStringLiteral("Transferencia bancaria"), QStringLiteral("Página 1 de 1")}) {
            EXPECT_TRUE(text.contains(s)) << k.templateName << ": " << s.toStdString() << "\n" << text.toStdString();
        }
    }
    // The corrective invoice has a template of its own. It must name the invoice it corrects,
    // A24002, and print its amounts with a minus sign.
    const QString pdf = dir.filePath(QStringLiteral("rect.pdf"));
    vxPreview(QStringLiteral("3.fr3"), false, pdf, QStringLiteral("PDF"), false, 4,
              DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("R24001")), false);
    const QString text = PdfText(pdf);
    for (const char* s : {"FACTURA RECTIFICATIVA", "Rectifica a la factura: A24002", "Devolución de mercancía",
                          "-121,00 €", "Segunda Cliente"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s << "\n" << text.toStdString();
    }
    // Pages as pictures, for a look.
    for (const char* f : {"INGRESOS", "rect"}) {
        RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                             dir.filePath(QString::fromLatin1(f) + QStringLiteral(".pdf")),
                                             QStringLiteral(VX_BINARY_DIR "/report-shots/") + QString::fromLatin1(f)});
    }
}

TEST_F(ReportsTest, PreviewWindowOffersItsVariantsAndManagesThem) {
    const auto queries =
        DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002"));
    TFormPreview* w = OpenPreview(QStringLiteral("2.fr3"), queries);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Tag, 1);
    // The key is the template name without its extension: 2.fr3 gives 2. It is also the prefix by
    // which the variants, such as 2.Sencilla.fr3, belong to this window.
    EXPECT_EQ(w->sFilter, QStringLiteral("2"));
    EXPECT_FALSE(w->PanelModelos->isVisible());
    EXPECT_FALSE(w->ActionEditar->isEnabled());
    // The window's timer is a manual one that runs only when the test fires it. The last entry of
    // timers is taken, so this must be read before another window is opened.
    ui::ManualTimer* click = timers.back();
    EXPECT_EQ(click->Interval(), 250);

    // The panel starts hidden, and the tree is filled by this action: languages as roots, variants
    // below them, shown without the key and the extension. 2.Sencilla.fr3 therefore appears as
    // Sencilla under Español.
    w->ActionInformes->trigger();
    ASSERT_TRUE(w->PanelModelos->isVisible());
    ASSERT_EQ(w->UniTreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w->UniTreeView->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Español"));
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 1);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Sencilla"));

    // A click waits for the timer, then shows the variant.
    w->UniTreeView->setCurrentItem(root->child(0));
    EXPECT_TRUE(w->ActionEditar->isEnabled());
    // Emitting aboutToBlock stands in for the event loop going idle, the moment at which a wait
    // cursor is taken down. Done once here, together with the loop below, it gives the cursor
    // checks a clean start.
    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    while (QGuiApplication::overrideCursor()) {  // left by an earlier test's data module
        QGuiApplication::restoreOverrideCursor();
    }
    // The click only starts the timer; the variant is loaded when the timer fires.
    w->UniTreeViewClick();
    EXPECT_TRUE(click->IsActive());
    // The loop goes idle while the timer runs: the wait cursor stays until the variant is shown.
    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor went before the variant was shown";
    // Fire runs the timer's handler at once, so the test need not wait 250 ms. The next idle
    // signal must then remove the cursor.
    ASSERT_TRUE(click->Fire());
    emit QAbstractEventDispatcher::instance()->aboutToBlock();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor stayed after the work";
    EXPECT_EQ(w->QueryInforme()->FieldByName(QStringLiteral("Nombre"))->AsString(), QStringLiteral("2.Sencilla.fr3"));
    EXPECT_GE(w->frxPreview->PageCount(), 1);
    QDir().mkpath(QStringLiteral(VX_BINARY_DIR "/report-shots"));
    w->resize(1100, 800);
    QCoreApplication::processEvents();
    w->grab().save(QStringLiteral(VX_BINARY_DIR "/report-shots/preview-window.png"));

    // Copy: the key and the extension are added once.
    for (const char* typed : {"Nueva", "2.Otra.fr3"}) {
        // A reply is a file name and the number of the chosen filter. Nueva has to be stored as
        // 2.Nueva.fr3, while 2.Otra.fr3 already has both parts and stays as typed.
        saveAnswers << std::pair{data + QStringLiteral("Informes/Modelos/Español/") + QString::fromUtf8(typed), 1};
        w->ActionCopiarInforme->trigger();
    }
    EXPECT_EQ(saveRequests.back().filter, QStringLiteral("Informes (.fr3)|2.*.fr3"));
    EXPECT_EQ(saveRequests.back().fileName, data + QStringLiteral("Informes/Modelos/Español/"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Nombre || '=' || Idioma FROM INFORMES WHERE Nombre IN ('2.Nueva.fr3', "
                                  "'2.Otra.fr3') ORDER BY Nombre")),
              QStringLiteral("2.Nueva.fr3=Español\n2.Otra.fr3=Español"));
    // Joins the table to itself on the template's content: a count of 1 means that the copy holds
    // the same bytes as the variant it was made from.
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES a JOIN INFORMES b ON a.Informe = b.Informe "
                                  "WHERE a.Nombre = '2.Otra.fr3' AND b.Nombre = '2.Sencilla.fr3'")),
              QStringLiteral("1"));
    // The two copies join the one variant, 1 + 2 = 3. They are added after it in the order they
    // were made, so child 0 is Sencilla, 1 is Nueva and 2 is Otra; the steps below rely on these
    // positions.
    EXPECT_EQ(root->childCount(), 3);
    EXPECT_EQ(w->UniTreeView->currentItem()->text(0), QStringLiteral("Otra"));

    // Make the variant "Sencilla" the base template; the variant stays.
    w->UniTreeView->setCurrentItem(root->child(0));
    w->ActionPredeterminar->trigger();
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES a JOIN INFORMES b ON a.Informe = b.Informe "
                                  "WHERE a.Nombre = '2.fr3' AND b.Nombre = '2.Sencilla.fr3'")),
              QStringLiteral("1"));

    // Delete asks first; No keeps the row.
    w->UniTreeView->setCurrentItem(root->child(1));
    // answer is what the replaced message box returns, so it has to be set before the action is
    // triggered. The first try must leave the row in place, the second must remove it.
    answer = mrNo;
    w->ActionEliminarInforme->trigger();
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES WHERE Nombre = '2.Nueva.fr3'")), QStringLiteral("1"));
    answer = mrYes;
    w->ActionEliminarInforme->trigger();
    EXPECT_EQ(messages.back(), QStringLiteral("¿Está seguro que desea eliminar el informe seleccionado?\nNueva"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES WHERE Nombre = '2.Nueva.fr3'")), QStringLiteral("0"));
    // The node goes from the tree along with the row: 3 - 1 = 2.
    EXPECT_EQ(root->childCount(), 2);

    // A report key that is not a number has no variants.
    const auto row = ReceiptRow(QStringLiteral("A24002"));
    TFormPreview* other = OpenPreview(QStringLiteral("16.fr3"), {&dm->QueryConfiguracion, row.get()});
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->sFilter, QStringLiteral("16"));
    other->ActionInformes->trigger();
    EXPECT_EQ(other->UniTreeView->topLevelItemCount(), 0);
}

TEST_F(ReportsTest, OperationsOnALanguageNodeOrAnotherLanguageStoreNothing) {
    // Moves the one variant of template 2 to another language, so that the tree has an English
    // root and no Español one.
    Exec(QStringLiteral("UPDATE INFORMES SET Idioma = 'English' WHERE Nombre = '2.Sencilla.fr3'"));
    // Takes the template's content as hex text and the number of rows beforehand; both must be the
    // same after the three operations.
    const QString base = Peer(QStringLiteral("SELECT hex(Informe) FROM INFORMES WHERE Nombre = '2.fr3'"));
    const QString rows = Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES"));
    TFormPreview* w =
        OpenPreview(QStringLiteral("2.fr3"),
                    DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002")));
    ASSERT_NE(w, nullptr);
    w->ActionInformes->trigger();
    ASSERT_EQ(w->UniTreeView->topLevelItemCount(), 1);
    QTreeWidgetItem* root = w->UniTreeView->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("English"));
    // The language node itself is no template: the template actions stay off and do nothing.
    w->UniTreeView->setCurrentItem(root);
    EXPECT_FALSE(w->ActionPredeterminar->isEnabled());
    // The handlers are called directly, because triggering a disabled action does nothing. They
    // must check the selected node themselves.
    w->ActionPredeterminarExecute();
    w->ActionEliminarInformeExecute();
    // A copy goes only under the "Español" root.
    w->UniTreeView->setCurrentItem(root->child(0));
    // The dialog is answered with a valid name, so the missing Español root is what keeps the copy
    // from being stored, not a cancelled dialog.
    saveAnswers << std::pair{data + QStringLiteral("Nueva"), 1};
    w->ActionCopiarInformeExecute();
    EXPECT_EQ(Peer(QStringLiteral("SELECT hex(Informe) FROM INFORMES WHERE Nombre = '2.fr3'")), base);
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM INFORMES")), rows);
    EXPECT_EQ(root->childCount(), 1);
}

TEST_F(ReportsTest, ExportSignsOnlyInvoicePdfsAndEnviarMailsThePdf) {
    // Signing needs a configured certificate. The dataset is reopened because the row was changed
    // by a separate statement.
    Exec(QStringLiteral("UPDATE CONFIGURACION SET FirmaCertificado = 'cert.p12', FirmaCertificadoPassword = 'x'"));
    dm->QueryConfiguracion.Close();
    dm->QueryConfiguracion.Open();
    TFormPreview* w =
        OpenPreview(QStringLiteral("2.fr3"),
                    DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002")));
    ASSERT_NE(w, nullptr);

    // The name is given without an extension; filter 1 is PDF, so the file written is factura.pdf.
    saveAnswers << std::pair{dir.filePath(QStringLiteral("factura")), 1};
    w->ActionExportar->trigger();
    const QString pdf = dir.filePath(QStringLiteral("factura.pdf"));
    ASSERT_EQ(saveRequests.size(), 1u);
    EXPECT_EQ(saveRequests[0].title, QStringLiteral("Guardar como..."));
    EXPECT_EQ(saveRequests[0].fileName, QStringLiteral("exp"));
    EXPECT_EQ(saveRequests[0].filter,
              QStringLiteral("PDF (*.pdf)|*.pdf|JPEG (*.jpg)|*.jpg|Página web (*.html)|*.html|CSV (*.csv)|*.csv|"
                             "TXT (.txt)|*.txt|XML (.xml)|*.xml"));
    // The recorder notes source and target. Both are the same path, so the invoice is signed in
    // place and no second file remains.
    EXPECT_EQ(signatures, QStringList{pdf + QLatin1Char('|') + pdf});
    ExpectSoundPdf(pdf);

    // From the export menu the chosen format is preset; JPEG is never signed.
    QAction* jpg = w->PopupMenuExport->findChild<QAction*>(QStringLiteral("MenuItemJPG"));
    ASSERT_NE(jpg, nullptr);
    // The second number is the filter chosen in the dialog, here 2 for JPEG. The count of
    // signatures must stay at 1 although a certificate is configured and the document is an
    // invoice.
    saveAnswers << std::pair{dir.filePath(QStringLiteral("factura.jpg")), 2};
    jpg->trigger();
    EXPECT_EQ(saveRequests.back().filterIndex, 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("factura.jpg"))));
    EXPECT_EQ(signatures.size(), 1);
    // A cancelled dialog exports nothing.
    w->ActionExportar->trigger();
    EXPECT_EQ(signatures.size(), 1);

    // "Enviar": the exported PDF goes to the composer with the configured subject and body.
    saveAnswers << std::pair{dir.filePath(QStringLiteral("envio.pdf")), 1};
    w->ActionEnviar->trigger();
    // An entry joins four parts with bars: an empty first one, the attached file, the subject and
    // the body.
    EXPECT_EQ(
        mails,
        QStringList{
            QStringLiteral("|%1|Su documento|Adjunto el documento.").arg(dir.filePath(QStringLiteral("envio.pdf")))});
    EXPECT_EQ(signatures.size(), 2);  // the invoice's PDF is signed before it goes out
    // Cancelled: nothing is sent, not even the earlier file.
    w->ActionEnviar->trigger();
    EXPECT_EQ(mails.size(), 1);

    // Receipts are never signed.
    const auto row = ReceiptRow(QStringLiteral("A24002"));
    TFormPreview* receipt = OpenPreview(QStringLiteral("16.fr3"), {&dm->QueryConfiguracion, row.get()});
    ASSERT_NE(receipt, nullptr);
    saveAnswers << std::pair{dir.filePath(QStringLiteral("recibo.pdf")), 1};
    // The certificate is still configured, so the unchanged count of 2 shows that the kind of
    // document decides about signing.
    receipt->ActionExportar->trigger();
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("recibo.pdf"))));
    EXPECT_EQ(signatures.size(), 2);
}

TEST_F(ReportsTest, DesignStoresIntoEachWindowsOwnTemplate) {
    const auto queries =
        DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002"));
    // Adds a second variant, so that two windows on the same report can each work on a different
    // row.
    Exec(
        QStringLiteral("INSERT INTO INFORMES (Nombre, Idioma, Informe) SELECT '2.Otra.fr3', 'Español', Informe "
                       "FROM INFORMES WHERE Nombre = '2.fr3'"));
    // Opens a window on the base template and selects the named variant. The timer's handler is
    // called directly in place of a click and its wait, so the variant is already loaded when the
    // window is returned.
    auto openOn = [&](const char* variant) {
        TFormPreview* w = OpenPreview(QStringLiteral("2.fr3"), queries);
        EXPECT_NE(w, nullptr);
        w->ActionInformes->trigger();
        QTreeWidgetItem* root = w->UniTreeView->topLevelItem(0);
        for (int i = 0; i < root->childCount(); ++i) {
            if (root->child(i)->text(0) == QLatin1String(variant)) {
                w->UniTreeView->setCurrentItem(root->child(i));
            }
        }
        w->TimerClickTimer();
        return w;
    };
    TFormPreview* a = openOn("Sencilla");
    TFormPreview* b = openOn("Otra");
    // Each window works on its own file; with a shared one, the template loaded last would also be
    // what the other window edits.
    EXPECT_NE(a->TemplateFile(), b->TemplateFile());
    const QString before = Peer(QStringLiteral("SELECT hex(Informe) FROM INFORMES WHERE Nombre = '2.Sencilla.fr3'"));

    // Closed without saving: the row stays as it was.
    Reports().ExecDesigner = [](report::TReportDesigner& d) {
        d.Editor()->setPlainText(QStringLiteral("<report/>"));
        return 0;
    };
    a->ActionEditar->trigger();
    EXPECT_EQ(Peer(QStringLiteral("SELECT hex(Informe) FROM INFORMES WHERE Nombre = '2.Sencilla.fr3'")), before);

    // Makes a designer session that changes the title, runs the preview, saves and returns 1. The
    // title is captured in the returned function because it runs later, when the edit action calls
    // it.
    auto saving = [](const char* title) {
        return [title](report::TReportDesigner& d) {
            QString text = d.Editor()->toPlainText();
            // Changes both the report's title attribute and the heading printed on the page. The
            // database checks below look for the new title between angle brackets, so they find
            // the heading.
            text.replace(QStringLiteral("title=\"Factura\""),
                         QStringLiteral("title=\"%1\"").arg(QString::fromUtf8(title)));
            text.replace(QStringLiteral(">FACTURA<"), QStringLiteral(">%1<").arg(QString::fromUtf8(title)));
            d.Editor()->setPlainText(text);
            EXPECT_TRUE(d.RunPreview()) << d.StatusText().toStdString();
            d.resize(1100, 700);
            QCoreApplication::processEvents();
            d.grab().save(QStringLiteral(VX_BINARY_DIR "/report-shots/designer.png"));
            EXPECT_TRUE(d.Save());
            return 1;
        };
    };
    // Both windows design at once: B loads its template after A, and each stores its own.
    Reports().ExecDesigner = saving("DISEÑO A");
    a->ActionEditar->trigger();
    Reports().ExecDesigner = saving("DISEÑO B");
    b->ActionEditar->trigger();
    EXPECT_TRUE(Peer(QStringLiteral("SELECT CAST(Informe AS TEXT) FROM INFORMES WHERE Nombre = '2.Sencilla.fr3'"))
                    .contains(QStringLiteral(">DISEÑO A<")));
    EXPECT_TRUE(Peer(QStringLiteral("SELECT CAST(Informe AS TEXT) FROM INFORMES WHERE Nombre = '2.Otra.fr3'"))
                    .contains(QStringLiteral(">DISEÑO B<")));
    // The base template must keep its text, as both sessions worked on variants.
    EXPECT_FALSE(Peer(QStringLiteral("SELECT CAST(Informe AS TEXT) FROM INFORMES WHERE Nombre = '2.fr3'"))
                     .contains(QStringLiteral("DISEÑO")));

    // A broken design is told with the template's name and line, and nothing half-drawn is shown.
    Reports().ExecDesigner = [](report::TReportDesigner& d) {
        d.Editor()->setPlainText(QStringLiteral("<report>\n<band type=\"title\">\n<text x=\"uno\"/></band></report>"));
        EXPECT_FALSE(d.RunPreview());
        EXPECT_TRUE(d.StatusText().contains(QStringLiteral("«2.fr3»"))) << d.StatusText().toStdString();
        EXPECT_TRUE(d.StatusText().contains(QStringLiteral("(línea 3)"))) << d.StatusText().toStdString();
        EXPECT_EQ(d.Preview()->PageCount(), 0);
        return 0;
    };
    a->ActionEditar->trigger();
}

TEST_F(ReportsTest, ExportButtonSplitsIntoActionAndMenuAndEscapeFreesTheWindow) {
    const auto row = ReceiptRow(QStringLiteral("A24002"));
    // Held by a QPointer, so that the end of the test can tell a destroyed window from a hidden
    // one.
    QPointer<TFormPreview> w = OpenPreview(QStringLiteral("16.fr3"), {&dm->QueryConfiguracion, row.get()});
    ASSERT_FALSE(w.isNull());
    // The argument is the height at which the button was released. Half the height still belongs
    // to the upper part, and height - 1 is the lowest pixel of the button.
    w->ButtonExportarMouseUp(w->ButtonExportar->height() / 2);  // upper half: the export dialog
    ASSERT_EQ(saveRequests.size(), 1u);
    EXPECT_EQ(saveRequests[0].filterIndex, 1);
    w->ButtonExportarMouseUp(w->ButtonExportar->height() - 1);  // lower half: the menu, no dialog
    EXPECT_EQ(saveRequests.size(), 1u);
    EXPECT_TRUE(w->PopupMenuExport->isVisible());
    w->PopupMenuExport->hide();
    // CSV is the fourth entry in the dialog's list of formats, so the menu item must open the
    // dialog with 4 already chosen.
    saveAnswers << std::pair{dir.filePath(QStringLiteral("recibo.csv")), 4};
    w->PopupMenuExport->findChild<QAction*>(QStringLiteral("MenuItemCSV"))->trigger();
    EXPECT_EQ(saveRequests.back().filterIndex, 4);
    // Python's csv module reads the file back with a semicolon as separator. The amount contains a
    // comma, so finding 1.234,50 € within one cell shows that the separator does not split it.
    const QString rows =
        Python(QStringLiteral("import csv,sys\nr=list(csv.reader(open(sys.argv[1],encoding='utf-8'),delimiter=';'))\n"
                              "print(any('1.234,50 €' in c for l in r for c in l))"),
               {dir.filePath(QStringLiteral("recibo.csv"))});
    EXPECT_EQ(rows.trimmed(), QStringLiteral("True"));

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.data(), &escape);
    // Escape leaves the deletion pending, and it has to be delivered by hand before the pointer
    // can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(ReportsTest, PrintPathGoesToThePrinterWithOrWithoutItsDialog) {
    const auto queries =
        DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002"));
    // An empty file name and format send the report to the printer. The last argument asks for the
    // print dialog: two calls give two printed files but only one dialog.
    vxPreview(QStringLiteral("2.fr3"), false, QString(), QString(), false, 4, queries, false);
    vxPreview(QStringLiteral("2.fr3"), false, QString(), QString(), false, 4, queries, true);
    EXPECT_EQ(printDialogs, 1);
    ASSERT_EQ(printed.size(), 2);
    EXPECT_FALSE(AnyPreviewVisible());
    for (const QString& pdf : printed) {
        ExpectSoundPdf(pdf);
        EXPECT_TRUE(PdfText(pdf).contains(QStringLiteral("1.234,50 €")));
    }
}

// No printer on this machine: "Imprimir" says so and offers the PDF; "Sí" goes to the export
// dialog with PDF chosen, "No" leaves it there. Printing without the window only says so.
TEST_F(ReportsTest, ImprimirWithoutAPrinterSaysSoAndOffersThePdf) {
    // On a machine with a printer the message under test would not appear, so the test is skipped.
    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        GTEST_SKIP() << "this machine has a printer";
    }
    // Takes out the hook that gives the other tests a printer, so that the print path has to look
    // for one on this machine.
    Reports().PreparePrinter = nullptr;
    const auto queries =
        DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002"));
    TFormPreview* w = OpenPreview(QStringLiteral("2.fr3"), queries);
    ASSERT_NE(w, nullptr);
    const QString ask =
        QStringLiteral("No hay ninguna impresora configurada en este equipo.\n\n¿Desea guardarlo como PDF?");

    // With No as the answer the question is the only effect; the save dialog must not open.
    answer = mrNo;
    w->ActionImprimir->trigger();
    EXPECT_EQ(messages, QStringList{ask});
    EXPECT_TRUE(saveRequests.empty());

    // Cleared so that the comparison below sees just the second question.
    messages.clear();
    answer = mrYes;
    // Typed without an extension. PDF is already chosen with filter 1, so the file becomes
    // sin-impresora.pdf.
    saveAnswers << std::pair{dir.filePath(QStringLiteral("sin-impresora")), 1};
    w->ActionImprimir->trigger();
    EXPECT_EQ(messages, QStringList{ask});
    ASSERT_EQ(saveRequests.size(), 1u);
    EXPECT_EQ(saveRequests[0].filterIndex, 1);
    ExpectSoundPdf(dir.filePath(QStringLiteral("sin-impresora.pdf")));
    EXPECT_EQ(printDialogs, 0);

    messages.clear();
    // Printing is asked for with its dialog, yet the missing printer is reported before the dialog
    // can open, so the count stays at 0.
    vxPreview(QStringLiteral("2.fr3"), false, QString(), QString(), false, 4, queries, true);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No hay ninguna impresora configurada en este equipo.")))
        << messages[0].toStdString();
    EXPECT_EQ(printDialogs, 0);
}

// An invoice PDF that could not be signed, and the user chose to stop: it is neither kept nor sent.
TEST_F(ReportsTest, StoppedUnsignedInvoiceIsNeitherKeptNorSent) {
    Exec(QStringLiteral("UPDATE CONFIGURACION SET FirmaCertificado = 'cert.p12', FirmaCertificadoPassword = 'x'"));
    dm->QueryConfiguracion.Close();
    dm->QueryConfiguracion.Open();
    // Stands in for a signing step that fails and is then stopped by the user: it notes the file
    // and returns false. It captures the test object, where the list of signatures lives.
    Reports().PDFSignature = [this](const QString& in, const QString&) {
        signatures << in;
        return false;
    };
    TFormPreview* w =
        OpenPreview(QStringLiteral("2.fr3"),
                    DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002")));
    ASSERT_NE(w, nullptr);
    saveAnswers << std::pair{dir.filePath(QStringLiteral("factura.pdf")), 1};
    w->ActionExportar->trigger();
    // One attempt shows that the export got as far as signing; the PDF written for it must then be
    // removed.
    EXPECT_EQ(signatures.size(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("factura.pdf"))));
    saveAnswers << std::pair{dir.filePath(QStringLiteral("envio.pdf")), 1};
    w->ActionEnviar->trigger();
    // Sending goes through the same export, so signing is tried a second time, and its failure
    // must stop the mail as well as remove the file.
    EXPECT_EQ(signatures.size(), 2);
    EXPECT_TRUE(mails.isEmpty()) << mails.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("envio.pdf"))));
}

// Under a real window manager (run by the window-manager test on Xvfb; skipped elsewhere): the
// preview, as tall as the screen, shows its whole frame inside the screen, title bar included.
TEST_F(ReportsTest, PreviewFitsTheScreenUnderAWindowManager) {
    // Only on X11 can a window manager put a frame around the window, which is what this test
    // measures.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display with a window manager";
    }
    const auto queries =
        DocumentQueries(QStringLiteral("INGRESOS"), QStringLiteral("CLIENTES"), QStringLiteral("A24002"));
    TFormPreview* w = OpenPreview(QStringLiteral("2.fr3"), queries);
    ASSERT_NE(w, nullptr);
    const QRect area = w->screen()->availableGeometry();
    // Until the window manager has added its frame, the frame geometry equals the plain geometry.
    // A difference within 3 seconds means that the frame is there; without one, the rest would
    // measure nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry() != w->geometry(); }, 3000)) << "no frame";
    // Waited for twice: on a busy machine the window manager may move the window again after framing it.
    QTest::qWaitFor([&] { return area.contains(w->frameGeometry()); }, 3000);
    // Gives the window manager a moment to move the window once more before the position is read.
    QTest::qWait(300);
    QTest::qWaitFor([&] { return area.contains(w->frameGeometry()); }, 3000);
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(area.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    // Fitting inside the screen must not be reached by opening a small window: its height may be
    // at most 60 pixels less than the available one.
    EXPECT_GE(w->height(), area.height() - 60) << "it still uses the screen's height";
    // The whole screen is captured only when the variable names a folder, so that the frame drawn
    // by the window manager is in the picture too.
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                     QDir(folder).filePath(QStringLiteral("wm_vista_previa.png"))});
    }
    w->close();
}

}  // namespace
}  // namespace vx::test
