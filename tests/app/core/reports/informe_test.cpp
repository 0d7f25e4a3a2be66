/*
 * Checks the window that asks for a report's parameters: a text definition stored in INFORMES is
 * turned into editors and a dataset, and pressing OK runs the template of the same key. The tests
 * store a definition and a template, build the window, change its editors, click, and then read
 * the text of the PDFs collected in printed or the texts in messages. The preview is switched off
 * in SetUp, so that a click prints instead of opening the report window. The last tests open the
 * window from the main form through an installed opener, which they remove again at the end.
 */
#include "reports_fixture.h"

#include "app/core/forms/main_form.h"
#include "app/core/reports/form_informe.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace vx::test {
namespace {

// Calls the parser directly, without the fixture. A comma separates items unless it stands inside
// quotes, and a doubled quote inside a quoted item gives one quote. The first equals sign splits
// name from value, so Valor=a=b gives Valor and a=b, and nothing after the sign gives an empty
// value. The items are compared as a vector, so their order counts too.
TEST(DelimitedItems, CommaOnlyQuotedItemsAndDoubledQuotes) {
    using Items = std::vector<std::pair<QString, QString>>;
    const struct {
        const char* line;
        Items items;
    } cases[] = {
        {"Tipo=Texto,Nombre=A B,Etiqueta=Con blancos",
         {{"Tipo", "Texto"}, {"Nombre", "A B"}, {"Etiqueta", "Con blancos"}}},
        {"Tipo=Texto,\"Valores=SELECT a, b FROM T\",Valor=x",
         {{"Tipo", "Texto"}, {"Valores", "SELECT a, b FROM T"}, {"Valor", "x"}}},
        {"\"Etiqueta=Dijo \"\"hola\"\", adiós\"", {{"Etiqueta", "Dijo \"hola\", adiós"}}},
        {"Documentos=INGRESOS", {{"Documentos", "INGRESOS"}}},
        {"Valor=a=b,Vacío=", {{"Valor", "a=b"}, {"Vacío", ""}}},
    };
    for (const auto& c : cases) {
        // The line is read as UTF-8 because the cases hold accented text such as Vacío; read as
        // Latin-1 it would not match the expected strings.
        EXPECT_EQ(ParseDelimitedItems(QString::fromUtf8(c.line)), c.items) << c.line;
    }
}

// Tests that need the report window instead of a PDF switch the preview back on with
// NoVistaPrevia(false).
class InformeTest : public ReportsTest {
protected:
    void SetUp() override {
        ReportsTest::SetUp();
        NoVistaPrevia(true);
    }
    // True stores 1 and means no preview. The row is changed by a separate statement, so the
    // dataset is closed and opened to read it again; otherwise it would still hold the value
    // loaded earlier.
    void NoVistaPrevia(bool on) {
        Exec(QStringLiteral("UPDATE CONFIGURACION SET NoVistaPrevia = ?"), {on ? 1 : 0});
        dm->QueryConfiguracion.Close();
        dm->QueryConfiguracion.Open();
    }
    // Adds a row with an empty Idioma. The name decides how the row is used: 99.txt is the
    // definition and 99.fr3 the template for key 99.
    void Store(const QString& name, const QByteArray& content) {
        Exec(QStringLiteral("INSERT INTO INFORMES (Nombre, Idioma, Informe) VALUES (?, '', ?)"), {name, content});
    }
    // The editors are built before the window is shown. The values are presets in the same
    // Name=Value form as the definition lines. The window gets no parent, so no owner deletes it.
    TVxFormInforme* Window(const QString& report, const QString& values = {}) {
        auto* w = new TVxFormInforme(nullptr);
        w->BuildForm(report, values);
        w->show();
        return w;
    }
    QString Label(TVxFormInforme* w, const char* field) {
        return w->ClientDataSetParams.FieldByName(QString::fromLatin1(field))->AsString();
    }
};

// Covers three kinds of editor: a fixed list split at semicolons, a yes/no box, and a list filled
// by a SELECT. That statement holds no comma, so its item needs no quotes.
const char* kThreeLines =
    "Tipo=Texto,Nombre=Orden,Etiqueta=Ordenar por,Valores=Nombre;Código;Ciudad\n"
    "Tipo=Sí/No,Nombre=Pendientes,Etiqueta=Solo pendientes\n"
    "Tipo=Texto,Nombre=Familia,Etiqueta=Familia,Valores=SELECT ID_FAMILIAS FROM FAMILIAS ORDER BY 1\n";

// Prints the parameters as the template receives them, so that the PDF text shows both a value and
// its LABEL field. The parameters come from frxDBDataset2, the company's name from frxDBDataset1.
const char* kEcho = R"(<report><page/><band type="title" height="20">
  <text x="0" y="0" w="190" h="5">Orden=[frxDBDataset2."Orden"]/[frxDBDataset2."OrdenLABEL"]</text>
  <text x="0" y="5" w="190" h="5">Pendientes=[frxDBDataset2."PendientesLABEL"]</text>
  <text x="0" y="10" w="190" h="5">Familia=[frxDBDataset2."Familia"]/[frxDBDataset2."FamiliaLABEL"] de [frxDBDataset1."Nombre"]</text>
</band></report>)";

TEST_F(InformeTest, ThreeLineDefinitionBuildsItsEditorsAndVerRunsTheReport) {
    Store(QStringLiteral("99.txt"), kThreeLines);
    Store(QStringLiteral("99.fr3"), kEcho);
    TVxFormInforme* w = Window(QStringLiteral("99"));
    EXPECT_EQ(w->sFile, QStringLiteral("99.fr3"));
    EXPECT_EQ(w->sFilter, QStringLiteral("99"));
    // Each row takes 25, and space for one more row plus 80 is added: (3 + 1) * 25 + 80 = 180.
    EXPECT_EQ(w->height(), (3 + 1) * 25 + 80);
    ASSERT_EQ(w->Rows().size(), 3u);
    QStringList fields = w->ClientDataSetParams.FieldNames();
    // Each parameter makes two fields, the value and its LABEL, in the order of the definition.
    EXPECT_EQ(fields, (QStringList{"Orden", "OrdenLABEL", "Pendientes", "PendientesLABEL", "Familia", "FamiliaLABEL"}));

    auto* list = qobject_cast<QComboBox*>(w->Rows()[0].editor);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), QStringLiteral("Ciudad"));
    EXPECT_EQ(list->currentText(), QStringLiteral("Nombre"));
    EXPECT_NE(qobject_cast<QCheckBox*>(w->Rows()[1].editor), nullptr);
    auto* lookup = qobject_cast<QComboBox*>(w->Rows()[2].editor);
    ASSERT_NE(lookup, nullptr);
    ASSERT_EQ(lookup->count(), 2);
    EXPECT_EQ(lookup->itemText(1), QStringLiteral("COM"));
    EXPECT_EQ(lookup->itemData(1).toString(), QStringLiteral("COM"));
    lookup->setCurrentIndex(1);
    QDir().mkpath(QStringLiteral(VX_BINARY_DIR "/report-shots"));
    w->grab().save(QStringLiteral(VX_BINARY_DIR "/report-shots/parameters-99.png"));

    w->ButtonOk->click();
    // What a LABEL field holds after the click depends on the editor: the fixed list gives its
    // index, so Nombre becomes 0, the check box gives True or False, and the lookup gives the data
    // of the chosen item.
    EXPECT_EQ(Label(w, "OrdenLABEL"), QStringLiteral("0"));
    EXPECT_EQ(Label(w, "PendientesLABEL"), QStringLiteral("False"));
    EXPECT_EQ(Label(w, "FamiliaLABEL"), QStringLiteral("COM"));
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printDialogs, 0);
    const QString text = PdfText(printed[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("Orden=Nombre/0"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Pendientes=False")));
    EXPECT_TRUE(text.contains(QStringLiteral("Familia=COM/COM de Talleres Ejemplo S.L.")));

    // Again with other answers: the window stays and runs the report once more.
    list->setCurrentIndex(2);
    qobject_cast<QCheckBox*>(w->Rows()[1].editor)->setChecked(true);
    w->ButtonOk->click();
    ASSERT_EQ(printed.size(), 2);
    EXPECT_TRUE(w->isVisible());
    const QString second = PdfText(printed[1]);
    EXPECT_TRUE(second.contains(QStringLiteral("Orden=Ciudad/2"))) << second.toStdString();
    EXPECT_TRUE(second.contains(QStringLiteral("Pendientes=True")));

    // With the preview on, the report opens in the report window instead.
    NoVistaPrevia(false);
    // The count stays at 2 from the earlier clicks. The test gets no pointer to the report window,
    // so it looks for a visible one with key 99 among the top-level widgets.
    w->ButtonOk->click();
    EXPECT_EQ(printed.size(), 2);
    bool shown = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* p = qobject_cast<TFormPreview*>(top);
        shown = shown || (p && p->isVisible() && p->sFilter == QLatin1String("99"));
    }
    EXPECT_TRUE(shown);

    // Escape closes the window.
    QPointer<TVxFormInforme> alive(w);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
    // Delivers the pending deletion by hand, as no event loop is running here. The QPointer turns
    // null only when the window is destroyed, so a window that was merely hidden would fail the
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(InformeTest, PresetsAndAMissingDefinition) {
    // Documentos is preset to one of the list's choices; the extra name Nadie must not disturb
    // that or raise a message.
    TVxFormInforme* w = Window(QStringLiteral("6"), QStringLiteral("Documentos=ALBARANES,Nadie=1"));
    EXPECT_EQ(w->ClientDataSetParams.FieldByName(QStringLiteral("Documentos"))->AsString(), QStringLiteral("ALBARANES"));
    EXPECT_EQ(qobject_cast<QComboBox*>(w->Rows()[2].editor)->currentText(), QStringLiteral("ALBARANES"));
    EXPECT_EQ(w->height(), 4 * 25 + 80);
    w->grab().save(QStringLiteral(VX_BINARY_DIR "/report-shots/parameters-6.png"));

    TVxFormInforme* empty = Window(QStringLiteral("77"));
    EXPECT_EQ(empty->Rows().size(), 0u);
    // With no rows the same sum gives (0 + 1) * 25 + 80 = 105.
    EXPECT_EQ(empty->height(), 105);
    empty->ButtonOk->click();  // no template 77.fr3: nothing happens
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(printed.isEmpty());
}

TEST_F(InformeTest, TableFromTheParametersMustBeADocumentTable) {
    // A restricted list keeps to its choices; a free text parameter reaches the template's guard.
    TVxFormInforme* list = Window(QStringLiteral("6"), QStringLiteral("Documentos=CLIENTES"));
    // CLIENTES is not among the choices, so the preset has no effect and the list stays at
    // INGRESOS.
    EXPECT_EQ(qobject_cast<QComboBox*>(list->Rows()[2].editor)->currentText(), QStringLiteral("INGRESOS"));
    Store(QStringLiteral("97.txt"), "Tipo=Texto,Nombre=Documentos,Etiqueta=Documentos\n");
    // Reuses template 6 under key 97. The definition stored for 97 has no Valores, so the preset
    // CLIENTES gets past the window and the template's own table check has to refuse it.
    Exec(QStringLiteral("INSERT INTO INFORMES (Nombre, Idioma, Informe) SELECT '97.fr3', '', Informe FROM INFORMES "
                        "WHERE Nombre = '6.fr3'"));
    TVxFormInforme* w = Window(QStringLiteral("97"), QStringLiteral("Documentos=CLIENTES"));
    w->ButtonOk->click();
    EXPECT_EQ(messages, QStringList{QStringLiteral("La tabla «CLIENTES» no es una tabla de documentos.")});
    EXPECT_TRUE(printed.isEmpty());
    // Statements of a definition run read-only.
    Store(QStringLiteral("98.txt"), "Tipo=Texto,Nombre=X,Valores=SELECT 1; DELETE FROM CLIENTES\n");
    // The statement runs while the window is being built, so the error comes out of Window itself.
    // The count that follows shows that both customers are still there.
    EXPECT_THROW(Window(QStringLiteral("98")), report::EReportError);
    EXPECT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM CLIENTES")), QStringLiteral("2"));
}

// Every report of the main window, run through its parameter window against the fixture.
TEST_F(InformeTest, EveryDeliveredReportPrints) {
    // Key 6 stands twice with different presets, as one template has to read more than one
    // document table. An empty preset leaves the window's defaults. Amounts and dates are expected
    // in Spanish format, such as 1.234,50 € and 15/04/2024.
    const struct {
        const char* key;
        const char* preset;
        std::vector<const char*> expected;
    } cases[] = {
        {"5", "", {"Gráfico del beneficio", "2024-03", "Beneficio"}},
        {"6", "Documentos=INGRESOS", {"Lista de documentos de venta", "A24002", "Cliente Primero S.A.", "1.234,50 €", "Total: 2 registros"}},
        {"6", "Documentos=TPV", {"A24004", "1.234,50 €"}},
        {"7", "", {"Lista de clientes", "Cliente Primero S.A.", "Segunda Cliente", "Barcelona"}},
        {"8", "", {"Lista de productos", "Familia: Bebidas", "Agua mineral", "2,25 €", "Total: 3 registros"}},
        {"9", "", {"Lista de proveedores", "Proveedor Mayorista S.L."}},
        {"11", "Documentos=GASTOS", {"Lista de documentos de compra", "Proveedor Mayorista S.L.", "1.234,50 €"}},
        {"17", "Documentos=INGRESOS", {"Comisiones a comerciales", "Comercial: Marta Comercial", "51,01 €"}},
        {"18", "Documentos=INGRESOS", {"Vencimientos de venta", "15/04/2024", "1.234,50 €"}},
        {"19", "Documentos=GASTOS", {"Vencimientos de compra", "Proveedor Mayorista S.L.", "1.234,50 €"}},
        {"21", "Documentos=INGRESOS", {"Estadísticas de productos", "Agua mineral", "1.000", "500,00 €"}},
        {"22", "Documentos=INGRESOS", {"Estadísticas de clientes", "Cliente Primero S.A.", "1.234,50 €"}},
    };
    for (const auto& c : cases) {
        // printed grows over the whole loop, so each case is measured against the count before it.
        // The assertion below stops the test when a case prints nothing; printed.back() would
        // otherwise be the previous report.
        const int before = static_cast<int>(printed.size());
        TVxFormInforme* w = Window(QString::fromLatin1(c.key), QString::fromLatin1(c.preset));
        w->ButtonOk->click();
        ASSERT_EQ(printed.size(), before + 1) << c.key << ": " << messages.join(QLatin1Char('\n')).toStdString();
        ExpectSoundPdf(printed.back());
        const QString text = PdfText(printed.back());
        for (const char* s : c.expected) {
            EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << c.key << ": " << s << "\n" << text.toStdString();
        }
        // These two reports are also turned into pictures to look at, page 1 only and at 60 dpi.
        // The tool's result is not checked.
        if (QLatin1String(c.key) == QLatin1String("8") || QLatin1String(c.key) == QLatin1String("5")) {
            RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                 QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                 QStringLiteral("1"), printed.back(),
                                                 QStringLiteral(VX_BINARY_DIR "/report-shots/report-") +
                                                     QString::fromLatin1(c.key)});
        }
        w->close();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InformeTest, MainWindowReportButtonsOpenParameterWindows) {
    // The opener has to be installed before the action is triggered, as the action reaches the
    // parameter window through it.
    InstallReportWindows();
    TMainForm main;
    QAction* action = main.findChild<QAction*>(QStringLiteral("ActionInformeEstadisticasProductos"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    action->trigger();
    int windows = 0;
    TVxFormInforme* last = nullptr;
    // The windows are children of main, which is how they are found here and why they are
    // destroyed along with it.
    for (auto* w : main.findChildren<TVxFormInforme*>()) {
        ++windows;
        last = w;
    }
    EXPECT_EQ(windows, 2);  // each action a new window
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisible());
    EXPECT_EQ(last->windowTitle(), QStringLiteral("Estadísticas de productos"));
    EXPECT_EQ(last->sFilter, QStringLiteral("21"));
    EXPECT_EQ(last->ClientDataSetParams.FieldByName(QStringLiteral("Documentos"))->AsString(), QStringLiteral("INGRESOS"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    last->grab().save(QStringLiteral(VX_BINARY_DIR "/report-shots/parameters-21.png"));
    // Removes the opener, so that a later test does not start with it installed.
    SetReportWindowOpener(nullptr);
}

// The parameter window opens centred on the main window that asked for it, inside the screen, as
// the edit forms do; with no main window shown, centred on the screen.
TEST_F(InformeTest, ParameterWindowOpensCentredOnItsMainWindow) {
    InstallReportWindows();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows a total difference of 2 pixels: a window with an odd size and one with an even size
    // cannot share an exact centre in whole pixels.
    const auto within = [](const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() <= 2; };
    TMainForm main;
    // As small as it may be, off the screen's centre, and held inside the screen.
    main.resize(main.minimumSize());
    main.move(area.topLeft() + QPoint(10, 20));
    main.show();
    // Lets the move and the show take effect before the centres are compared.
    QCoreApplication::processEvents();
    QAction* action = main.findChild<QAction*>(QStringLiteral("ActionInformeEstadisticasProductos"));
    ASSERT_NE(action, nullptr);
    action->trigger();
    auto windows = main.findChildren<TVxFormInforme*>();
    ASSERT_EQ(windows.size(), 1);
    TVxFormInforme* w = windows.front();
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(within(w->frameGeometry().center(), main.frameGeometry().center()))
        << w->frameGeometry().x() << "," << w->frameGeometry().y() << " " << w->frameGeometry().width() << "x"
        << w->frameGeometry().height() << " vs main centre " << main.frameGeometry().center().x() << ","
        << main.frameGeometry().center().y();
    EXPECT_TRUE(area.contains(w->frameGeometry()));
    w->close();
    // With main hidden, the next window has to fall back to the screen's centre.
    main.hide();

    Store(QStringLiteral("99.txt"), kThreeLines);
    TVxFormInforme* alone = Window(QStringLiteral("99"));
    EXPECT_TRUE(within(alone->frameGeometry().center(), area.center()))
        << alone->frameGeometry().x() << "," << alone->frameGeometry().y();
    // No parent owns this window, so the test deletes it.
    delete alone;
    SetReportWindowOpener(nullptr);
}

}  // namespace
}  // namespace vx::test
