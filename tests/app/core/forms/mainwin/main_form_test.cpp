#include "support/delivered_data_folder.h"
#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_edit.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/main_form.h"
#include "app/core/script_host.h"
#include "app/core/search_sql.h"
#include "app/core/utilities.h"
#include "platform/ui/desktop.h"

#include "support/qt_test_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

// Readable failure output for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace vx {
namespace {

void EnsureApplication() { test::EnsureQtApplication(); }

// Frees what close() and deleteLater() left for the event loop.
void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// A timer the test fires by hand.
class ManualTimer : public ITimer {
public:
    // Starting only sets the flag and counts; OnTimer is not called here, so time passes in a test
    // only through Fire().
    void Start() override {
        active = true;
        ++starts;
    }
    void Stop() override { active = false; }
    bool IsActive() const override { return active; }
    // Runs the handler whether or not the timer is active, and leaves the flag alone. A test that
    // finds active false after Fire() has therefore proved that the form's own handler stopped the
    // timer. The check covers a timer whose handler was not set.
    void Fire() {
        if (OnTimer) {
            OnTimer();
        }
    }
    bool active = false;
    int starts = 0;
};

// A list form as the main window sees one: a caption, a PanelContainer, the action gate and the
// current row's values.
class FakeListForm : public QWidget, public IMainWindowListForm, public IScriptListForm {
public:
    // The panel starts as a child of the form under the name PanelContainer; the main window is
    // expected to move it into the tab page, which the tests check with isAncestorOf(). The window
    // title becomes the tab's caption.
    explicit FakeListForm(const QString& caption) {
        setWindowTitle(caption);
        panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("PanelContainer"));
        ++alive;
    }
    ~FakeListForm() override { --alive; }
    void SetEnabledActions(bool on) override { enabled = on; }
    bool EnabledActions() const override { return enabled; }
    // A field that was not put into values gives an invalid QVariant, whose text is empty. That is
    // how a fake stands for a list without the column asked for.
    QVariant vxGetCurrentValue(const QString& field) const override { return values.value(field); }
    // An ignored close event makes QWidget::close() return false and leaves the form as it is, so
    // refuse plays a list that will not let itself be closed.
    void closeEvent(QCloseEvent* event) override {
        if (refuse) {
            event->ignore();
        } else {
            QWidget::closeEvent(event);
        }
    }

    // Borrowed: the pointer is good for comparing parents while the list is open, not after its
    // tab has been closed.
    QWidget* panel = nullptr;
    bool enabled = true;
    bool refuse = false;
    QVariantMap values;
    // Counts the instances of the whole process, not of one test. ClosingTabsTest expects exactly
    // 3 after opening three lists, which holds only if each earlier test freed its own.
    static int alive;
};
int FakeListForm::alive = 0;

// Records the report requests instead of opening a window.
class RecordingMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    // Each request becomes one text of the form sender|report|values, for example
    // "name|21|Documentos=INGRESOS". The fields are taken apart again with section(), so the order
    // and the separator must stay. Without a sender the first field is empty.
    void ShowFormReport(QAction* Sender, const QString& sReport, const QString& sValues) override {
        reports << (Sender ? Sender->objectName() : QString()) + QLatin1Char('|') + sReport + QLatin1Char('|') +
                       sValues;
    }
    QStringList reports;
};

// The 17 classes the ribbon's list buttons can open. Their names share the prefix "TVxDBFormList",
// 13 characters long, which is why the tests cut it off with mid(13): "TVxDBFormListTPV" gives
// "TPV". SetUp() and TearDown() walk this list, so a class a fixture registers must be in it to be
// removed again.
const QStringList kListClasses = {QStringLiteral("TVxDBFormListProductos"),
                                  QStringLiteral("TVxDBFormListClientes"),
                                  QStringLiteral("TVxDBFormListComerciales"),
                                  QStringLiteral("TVxDBFormListPresupuestos"),
                                  QStringLiteral("TVxDBFormListIngresos"),
                                  QStringLiteral("TVxDBFormListAlbaranes"),
                                  QStringLiteral("TVxDBFormListTPV"),
                                  QStringLiteral("TVxDBFormListProveedores"),
                                  QStringLiteral("TVxDBFormListPedidosCompra"),
                                  QStringLiteral("TVxDBFormListGastos"),
                                  QStringLiteral("TVxDBFormListAlbaranesCompra"),
                                  QStringLiteral("TVxDBFormListMailings"),
                                  QStringLiteral("TVxDBFormListIngresosProgramados"),
                                  QStringLiteral("TVxDBFormListFormasPago"),
                                  QStringLiteral("TVxDBFormListFamilias"),
                                  QStringLiteral("TVxDBFormListPaises"),
                                  QStringLiteral("TVxDBFormListProvincias")};

class MainFormTest : public ::testing::Test {
protected:
    // Qt needs a QApplication before the first widget is constructed, so it is made sure of before
    // any test of the suite runs.
    static void SetUpTestSuite() { EnsureApplication(); }

    // The handler answers mrOk at once, so no message box blocks the run, and keeps the text for
    // the test to compare. Lists are unregistered first so that each test starts with only those
    // it registers itself; UnregisteredListTellsTheUserAndOpensNothing depends on that.
    void SetUp() override {
        previous = SetMessageBoxHandler([this](MsgKind, const QString&, const QString& text) {
            messages << text;
            return mrOk;
        });
        for (const QString& cls : kListClasses) {
            UnregisterListFormClass(cls);
        }
    }
    // The order matters. The window goes first, then the deletions it left pending, while the
    // message handler that captures this fixture still stands. Only then are the factories, which
    // capture it as well, removed and the previous handler restored.
    void TearDown() override {
        form.reset();
        FlushDeletes();
        for (const QString& cls : kListClasses) {
            UnregisterListFormClass(cls);
        }
        // Drops the callbacks a test installed; they capture locals of the test by reference and
        // must not be called after it.
        ScriptServices() = {};
        SetMessageBoxHandler(previous);
    }

    // The window asks for a timer for each QTimer it has and gets a ManualTimer, filed under the
    // QTimer's object name. The window receives ownership; the map only borrows, so its pointers
    // end with the form. Lists a test needs can be registered before or after this call, as long
    // as it is before they are opened.
    RecordingMainForm& Make() {
        form = std::make_unique<RecordingMainForm>(nullptr, [this](QTimer& t) {
            auto timer = std::make_unique<ManualTimer>();
            timers[t.objectName()] = timer.get();
            return timer;
        });
        return *form;
    }
    // Registers a fake list under cls whose caption is caption; counts the instances made.
    void Register(const QString& cls, const QString& caption) {
        // The factory runs at each creation, not here, so made[cls] tells a tab that was selected
        // again from a list that was built again. It captures the fixture: cls has to be one of
        // kListClasses, or the factory would stay registered after the fixture is gone.
        RegisterListFormClass(cls, [this, cls, caption] {
            ++made[cls];
            auto* f = new FakeListForm(caption);
            last = f;
            return f;
        });
    }
    // Needs a form, so Make() comes first; the same goes for Action().
    QTabWidget* Tabs() { return form->TabControlContainer; }
    // Looks the action up by object name and gives null for an unknown one, so tests assert on it
    // before use where the name itself is in question.
    QAction* Action(const QString& name) { return form->findChild<QAction*>(name); }

    std::unique_ptr<RecordingMainForm> form;
    std::map<QString, ManualTimer*> timers;
    std::map<QString, int> made;
    // The newest fake only: the next creation overwrites it and closing that list leaves it
    // dangling. Tests that need two lists copy it after each InsertFrame().
    FakeListForm* last = nullptr;
    QStringList messages;
    MessageBoxHandler previous;
};

TEST_F(MainFormTest, WindowCaptionSizeComponentsAndTimers) {
    TMainForm& w = Make();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Talvoran Facturación"));
    EXPECT_EQ(w.size(), QSize(964, 581));
    // Centred on the screen, or, on one narrower or lower than the window (the test screen is
    // 800×600), with its left and top edges on it: the title bar's start and the first ribbon page.
    const QRect area = w.screen()->availableGeometry();
    // With an available area of 800×600 at the origin, the centre is (399, 299). Across, 399 - 482
    // = -83 would put the title bar's start off the screen, so 0 wins; down, 299 - 290 = 9 is used
    // as it is.
    EXPECT_EQ(w.pos().x(), std::max(area.left(), area.center().x() - w.width() / 2)) << area.width();
    EXPECT_EQ(w.pos().y(), std::max(area.top(), area.center().y() - w.height() / 2)) << area.height();
    EXPECT_GE(w.pos().x(), area.left());
    EXPECT_GE(w.pos().y(), area.top());
    // The ribbon's widest page does not widen the window.
    w.show();
    // Lets the pending layout and show events run first, since a ribbon that is too wide would
    // push the window wider only then.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(964, 581));
    // Searching for QObject finds widgets, menus and the action list alike by their object name.
    for (const char* name : {"TabControlRibbon", "TabControlContainer", "ImagenFondo", "ActionList",
                             "PopupMenuTraspasar", "PopupMenuDocumentosVenta", "PopupMenuDocumentosCompra"}) {
        EXPECT_NE(w.findChild<QObject*>(QLatin1String(name)), nullptr) << name;
    }
    // As high as its pages need, with no empty band below the buttons.
    EXPECT_EQ(w.TabControlRibbon->height(), w.TabControlRibbon->sizeHint().height());
    EXPECT_LE(w.TabControlRibbon->height(), 150);
    EXPECT_EQ(w.TabControlRibbon->tabPosition(), QTabWidget::North);
    // The intervals stand in the QTimers, in milliseconds: five minutes, one second and a
    // twentieth of a second. They are checked here because the manual timers that replace them
    // ignore any interval.
    EXPECT_EQ(w.TimerPing->interval(), 300000);
    EXPECT_EQ(w.TimerResize->interval(), 1000);
    EXPECT_EQ(w.TimerTabItemDelete->interval(), 50);
    // The keep-alive runs from the start; the other two wait for their events.
    EXPECT_TRUE(timers.at(QStringLiteral("TimerPing"))->active);
    EXPECT_FALSE(timers.at(QStringLiteral("TimerTabItemDelete"))->active);
    // isVisibleTo() asks whether the picture would show if the window did, so the same check also
    // serves tests that never show the window.
    EXPECT_TRUE(w.ImagenFondo->isVisibleTo(&w));
    EXPECT_TRUE(messages.isEmpty());

    // Declared actions without a control.
    for (const char* name :
         {"ActionSalir", "ActionCascade", "ActionHorizontal", "ActionVertical", "ActionCerrarVentanas",
          "ActionConfigurarInforme", "ActionInformeLibroIngresosGastos", "ActionCustomBars", "ActionNotas",
          "ActionChat", "ActionTraspasar", "ActionListAgenda", "ActionListGrupos", "ActionListUsuarios"}) {
        EXPECT_NE(Action(QLatin1String(name)), nullptr) << name;
    }
    ASSERT_NE(Action(QStringLiteral("ActionCopiar")), nullptr);
    EXPECT_EQ(Action(QStringLiteral("ActionCopiar"))->text(), QStringLiteral("Copiar"));
    EXPECT_EQ(Action(QStringLiteral("ActionCopiar"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_FALSE(Action(QStringLiteral("ActionChat"))->isVisible());
    EXPECT_EQ(Action(QStringLiteral("ActionAyuda"))->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(Action(QStringLiteral("ActionSugerencias"))->toolTip(), QStringLiteral("Buzón de sugerencias y errores"));
}

// Page, group, button caption and button name, in the order the ribbon shows them.
TEST_F(MainFormTest, RibbonPagesGroupsAndButtonsInOrder) {
    // Each line is page name, tab text, group caption, button caption and button name. The
    // captions are compared untrimmed, so the space at the end of "Impresión de documentos "
    // counts. The list is also the order: moving a button in the ribbon means moving its line
    // here.
    const QStringList expected = {
        "TabItemVentas|Ventas|Archivos de venta|Productos|SpeedButtonProductos",
        "TabItemVentas|Ventas|Archivos de venta|Clientes|SpeedButtonClientes",
        "TabItemVentas|Ventas|Archivos de venta|Comerciales|SpeedButtonComerciales",
        "TabItemVentas|Ventas|Documentos de venta|Presupuestos|SpeedButtonPresupuestos",
        "TabItemVentas|Ventas|Documentos de venta|Facturas de venta|SpeedButtonIngresos",
        "TabItemVentas|Ventas|Documentos de venta|Albaranes de venta|SpeedButtonAlbaranes",
        "TabItemVentas|Ventas|Documentos de venta|Tickets de venta|SpeedButtonTPV",
        "TabItemCompras|Compras|Archivos de compra|Productos|SpeedButtonProductosCompra",
        "TabItemCompras|Compras|Archivos de compra|Proveedores|SpeedButtonProveedores",
        "TabItemCompras|Compras|Documentos de compra|Pedidos de compra|SpeedButtonPedidosCompra",
        "TabItemCompras|Compras|Documentos de compra|Facturas de compra|SpeedButtonGastos",
        "TabItemCompras|Compras|Documentos de compra|Albaranes de compra|SpeedButtonAlbaranesCompra",
        "TabItemUtilidades|Utilidades|Operaciones|Traspasar documentos de compra y venta|SpeedButtonTraspasar",
        "TabItemUtilidades|Utilidades|Operaciones|Actualizar IVA de productos|SpeedButtonActualizarIVA",
        "TabItemUtilidades|Utilidades|Operaciones|Actualizar precios de productos|SpeedButtonActualizarPrecios",
        "TabItemUtilidades|Utilidades|Operaciones|Inicializar stock a cero|SpeedButtonInicializarStock",
        "TabItemUtilidades|Utilidades|Imprimir y enviar|Impresión de documentos |SpeedButtonImprimir",
        "TabItemUtilidades|Utilidades|Imprimir y enviar|Envío de documentos|SpeedButtonEnviar",
        "TabItemUtilidades|Utilidades|Imprimir y enviar|Impresión de recibos|SpeedButtonRecibos",
        "TabItemUtilidades|Utilidades|Imprimir y enviar|Envío de noticias|SpeedButtonMailings",
        "TabItemInformes|Informes|Estadísticas y gráficos|Estadísticas de productos|SpeedButtonEstadisticasProductos",
        "TabItemInformes|Informes|Estadísticas y gráficos|Gráfico del beneficio|SpeedButtonGraficoBeneficio",
        "TabItemInformes|Informes|Estadísticas y gráficos|Estadísticas de clientes|SpeedButtonEstadisticasClientes",
        "TabItemInformes|Informes|Listados básicos|Lista de productos|SpeedButtonListaProductos",
        "TabItemInformes|Informes|Listados básicos|Lista de proveedores|SpeedButtonListaProveedores",
        "TabItemInformes|Informes|Listados básicos|Lista de clientes|SpeedButtonListaClientes",
        "TabItemInformes|Informes|Documentos|Documentos de venta|SpeedButtonDocumentosVenta",
        "TabItemInformes|Informes|Documentos|Documentos de compra|SpeedButtonDocumentosCompra",
        "TabItemSistema|Sistema|Archivos de sistema|Facturas automáticas|SpeedButtonIngresosProgramados",
        "TabItemSistema|Sistema|Archivos de sistema|Formas de pago|SpeedButtonFormasPago",
        "TabItemSistema|Sistema|Archivos de sistema|Mantenimiento de familias|SpeedButtonFamilias",
        "TabItemSistema|Sistema|Archivos de sistema|Países|SpeedButtonPaises",
        "TabItemSistema|Sistema|Archivos de sistema|Provincias|SpeedButtonProvincias",
        "TabItemSistema|Sistema|Administración|Configuración general...|SpeedButtonConfiguracion",
        "TabItemSistema|Sistema|Administrar la base de datos|Compactar y reparar|SpeedButtonCompactar",
        "TabItemSistema|Sistema|Administrar la base de datos|Restaurar copia de seguridad|SpeedButtonRestaurar",
        "TabItemSistema|Sistema|Administrar la base de datos|Crear copia de seguridad|SpeedButtonBackup",
        "TabItemExtras|Extras|Aplicaciones|Calendario|SpeedButtonCalendario",
        "TabItemExtras|Extras|Aplicaciones|Explorador de internet|SpeedButtonNavegador",
        "TabItemExtras|Extras|Aplicaciones|Calculadora|SpeedButtonCalculadora",
        "TabItemExtras|Extras|Aplicaciones|Enviar un correo electrónico...|SpeedButtonEnviarCorreo",
        "TabItemAyuda|Ayuda|Soporte técnico|Soporte remoto...|SpeedButtonSoporteRemoto",
        "TabItemAyuda|Ayuda|Soporte técnico|Buzón de sugerencias|SpeedButtonSugerencias",
        "TabItemAyuda|Ayuda|Soporte técnico|Ayuda|SpeedButtonAyuda",
    };
    TMainForm& w = Make();
    QStringList seen;
    for (int p = 0; p < w.TabControlRibbon->count(); ++p) {
        QWidget* page = w.TabControlRibbon->widget(p);
        // The walk relies on the ribbon's build: a page's layout holds group widgets, and a
        // group's layout has its buttons in a nested layout as the first item, with the group's
        // caption in a label that is a direct child.
        QLayout* row = page->layout();
        ASSERT_NE(row, nullptr);
        for (int g = 0; g < row->count(); ++g) {
            QWidget* group = row->itemAt(g)->widget();
            if (!group || !group->layout()) {
                continue;  // the closing stretch, the lines between groups
            }
            // Restricted to direct children so that a label deeper inside the group cannot be
            // taken for its caption.
            auto* label = group->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_NE(label, nullptr);
            auto* column = group->layout();
            ASSERT_NE(column, nullptr);
            QLayout* buttons = column->itemAt(0)->layout();
            ASSERT_NE(buttons, nullptr);
            for (int b = 0; b < buttons->count(); ++b) {
                auto* button = qobject_cast<QToolButton*>(buttons->itemAt(b)->widget());
                ASSERT_NE(button, nullptr);
                // The caption as written, always on two lines so that the captions of a row line up.
                const QString caption = button->defaultAction() ? button->defaultAction()->text() : button->toolTip();
                // simplified() turns the line break into a space and drops one at either end, so
                // the text compares equal wherever the caption is broken. A single word such as
                // "Clientes" must still hold exactly one break, which can then only be before or
                // after it.
                EXPECT_EQ(button->text().simplified(), caption.trimmed());
                EXPECT_EQ(button->text().count(QLatin1Char('\n')), 1);
                seen << QStringList{page->objectName(), w.TabControlRibbon->tabText(p), label->text(), caption,
                                    button->objectName()}
                            .join(QLatin1Char('|'));
            }
        }
    }
    // Compared as one text each, because GoogleTest prints a line by line difference for long
    // strings and so shows the misplaced button directly.
    EXPECT_EQ(seen.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    // "Productos" is one action on both pages.
    auto* ventas = w.findChild<QToolButton*>(QStringLiteral("SpeedButtonProductos"));
    auto* compras = w.findChild<QToolButton*>(QStringLiteral("SpeedButtonProductosCompra"));
    ASSERT_TRUE(ventas && compras);
    // Without this check two buttons that both lack an action would pass the comparison below,
    // null being equal to null.
    EXPECT_NE(ventas->defaultAction(), nullptr);
    EXPECT_EQ(ventas->defaultAction(), compras->defaultAction());
}

// Separators become "-", so one list comparison covers the entries, their order and the grouping.
QStringList MenuItems(const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return items;
}

TEST_F(MainFormTest, MenuButtonsOpenTheirMenusWithTheirItems) {
    TMainForm& w = Make();
    const std::vector<std::pair<QString, QMenu*>> buttons = {
        {QStringLiteral("SpeedButtonTraspasar"), w.PopupMenuTraspasar},
        {QStringLiteral("SpeedButtonDocumentosVenta"), w.PopupMenuDocumentosVenta},
        {QStringLiteral("SpeedButtonDocumentosCompra"), w.PopupMenuDocumentosCompra}};
    for (const auto& [name, menu] : buttons) {
        auto* button = w.findChild<QToolButton*>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        // Compares the menu object, not its content: the button must open the very menu the form
        // exposes. InstantPopup opens it on the press, without a delay or an action of the
        // button's own.
        EXPECT_EQ(button->menu(), menu) << name.toStdString();
        EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
    }
    EXPECT_EQ(MenuItems(w.PopupMenuTraspasar),
              (QStringList{"Traspasar pedidos de compra", "Traspasar albaranes de compra", "-",
                           "Traspasar presupuestos de venta", "Traspasar albaranes de venta", "-",
                           "Traspasar tickets de venta"}));
    EXPECT_EQ(MenuItems(w.PopupMenuDocumentosVenta),
              (QStringList{"Lista de presupuestos de venta", "Lista de albaranes de venta",
                           "Lista de facturas de venta", "Lista de tickets de venta", "-", "Lista de vencimientos", "-",
                           "Lista de comisiones a comerciales"}));
    EXPECT_EQ(MenuItems(w.PopupMenuDocumentosCompra),
              (QStringList{"Lista de pedidos de compra", "Lista de albaranes de compra", "Lista de facturas de compra",
                           "-", "Lista de vencimientos"}));
}

// Every report entry asks for its report number with its preset values, captioned as itself.
TEST_F(MainFormTest, ReportEntriesPassTheirReportAndPreset) {
    RecordingMainForm& w = Make();
    // Six buttons first, then the entries of the sales menu and of the purchase menu. The expected
    // list below follows this order, since two entries share the caption "Lista de vencimientos"
    // and differ only in report number and preset: 18 with INGRESOS, 19 with GASTOS.
    std::vector<QAction*> entries;
    for (const char* b :
         {"SpeedButtonEstadisticasProductos", "SpeedButtonGraficoBeneficio", "SpeedButtonEstadisticasClientes",
          "SpeedButtonListaProductos", "SpeedButtonListaProveedores", "SpeedButtonListaClientes"}) {
        auto* button = w.findChild<QToolButton*>(QLatin1String(b));
        ASSERT_NE(button, nullptr) << b;
        entries.push_back(button->defaultAction());
    }
    for (QMenu* menu : {w.PopupMenuDocumentosVenta, w.PopupMenuDocumentosCompra}) {
        for (QAction* a : menu->actions()) {
            if (!a->isSeparator()) {
                entries.push_back(a);
            }
        }
    }
    QStringList captions;
    // One trigger per caption, so request i belongs to caption i. An entry that asks for nothing
    // or asks twice shifts the pairs after it and fails the comparison.
    for (QAction* a : entries) {
        a->trigger();
        captions << a->text();
    }
    QStringList got;
    for (int i = 0; i < w.reports.size(); ++i) {
        // section from field 1 on drops the sender and keeps the rest, so "name|8|" becomes "Lista
        // de productos=8|", the bar at the end showing an empty preset. value(i) gives an empty
        // text when there are more requests than captions, where an index would be out of range.
        got << captions.value(i) + QLatin1Char('=') + w.reports[i].section(QLatin1Char('|'), 1);
    }
    EXPECT_EQ(
        got,
        (QStringList{
            "Estadísticas de productos=21|Documentos=INGRESOS", "Gráfico del beneficio=5|",
            "Estadísticas de clientes=22|Documentos=INGRESOS", "Lista de productos=8|", "Lista de proveedores=9|",
            "Lista de clientes=7|", "Lista de presupuestos de venta=6|Documentos=PRESUPUESTOS",
            "Lista de albaranes de venta=6|Documentos=ALBARANES", "Lista de facturas de venta=6|Documentos=INGRESOS",
            "Lista de tickets de venta=6|Documentos=TPV", "Lista de vencimientos=18|Documentos=INGRESOS",
            "Lista de comisiones a comerciales=17|Documentos=INGRESOS",
            "Lista de pedidos de compra=11|Documentos=PEDIDOS_COMPRA",
            "Lista de albaranes de compra=11|Documentos=ALBARANES_COMPRA",
            "Lista de facturas de compra=11|Documentos=GASTOS", "Lista de vencimientos=19|Documentos=GASTOS"}));
    // The sender is the entry itself.
    ASSERT_FALSE(w.reports.isEmpty());
    EXPECT_EQ(w.reports[0].section(QLatin1Char('|'), 0, 0), entries[0]->objectName());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainFormTest, EveryListButtonOpensItsClass) {
    const std::vector<std::pair<QString, QString>> buttons = {
        {"SpeedButtonProductos", "TVxDBFormListProductos"},
        {"SpeedButtonClientes", "TVxDBFormListClientes"},
        {"SpeedButtonComerciales", "TVxDBFormListComerciales"},
        {"SpeedButtonPresupuestos", "TVxDBFormListPresupuestos"},
        {"SpeedButtonIngresos", "TVxDBFormListIngresos"},
        {"SpeedButtonAlbaranes", "TVxDBFormListAlbaranes"},
        {"SpeedButtonTPV", "TVxDBFormListTPV"},
        {"SpeedButtonProductosCompra", "TVxDBFormListProductos"},
        {"SpeedButtonProveedores", "TVxDBFormListProveedores"},
        {"SpeedButtonPedidosCompra", "TVxDBFormListPedidosCompra"},
        {"SpeedButtonGastos", "TVxDBFormListGastos"},
        {"SpeedButtonAlbaranesCompra", "TVxDBFormListAlbaranesCompra"},
        {"SpeedButtonMailings", "TVxDBFormListMailings"},
        {"SpeedButtonIngresosProgramados", "TVxDBFormListIngresosProgramados"},
        {"SpeedButtonFormasPago", "TVxDBFormListFormasPago"},
        {"SpeedButtonFamilias", "TVxDBFormListFamilias"},
        {"SpeedButtonPaises", "TVxDBFormListPaises"},
        {"SpeedButtonProvincias", "TVxDBFormListProvincias"}};
    // Each fake gets its class name without the prefix as caption, so the tab text alone tells
    // which class was built.
    for (const QString& cls : kListClasses) {
        Register(cls, cls.mid(13));
    }
    TMainForm& w = Make();
    for (const auto& [button, cls] : buttons) {
        auto* b = w.findChild<QToolButton*>(button);
        ASSERT_NE(b, nullptr) << button.toStdString();
        ASSERT_NE(b->defaultAction(), nullptr) << button.toStdString();
        b->defaultAction()->trigger();
        // The tab keeps the class name as its help keyword; that is the key by which an open list
        // is recognised, and it does not depend on the caption. The new or found tab must also be
        // the current one.
        EXPECT_EQ(w.TabHelpKeyword(Tabs()->currentIndex()), cls) << button.toStdString();
        EXPECT_EQ(Tabs()->tabText(Tabs()->currentIndex()), cls.mid(13)) << button.toStdString();
    }
    // "Productos" was asked for twice and opened once.
    EXPECT_EQ(Tabs()->count(), kListClasses.size());
    EXPECT_EQ(made[QStringLiteral("TVxDBFormListProductos")], 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MainFormTest, SecondOpenOfAListSelectsItsTab) {
    Register(QStringLiteral("TVxDBFormListClientes"), QStringLiteral("Clientes"));
    Register(QStringLiteral("TVxDBFormListFamilias"), QStringLiteral("Familias"));
    TMainForm& w = Make();
    // The result is the list form itself, not the tab page and not the panel, so later calls can
    // be compared with it.
    QWidget* clientes = w.InsertFrame(QStringLiteral("TVxDBFormListClientes"));
    ASSERT_NE(clientes, nullptr);
    // Kept now because opening the second list overwrites last.
    auto* clientesForm = last;
    EXPECT_EQ(w.CurrentFrame(), clientes);
    // The panel lives in the tab; the form itself is never shown.
    EXPECT_TRUE(Tabs()->widget(0)->isAncestorOf(clientesForm->panel));
    // The form goes on owning the logic while only its panel is on show, so being hidden is its
    // normal state here and says nothing about whether the list is open.
    EXPECT_FALSE(clientes->isVisible());
    EXPECT_FALSE(w.ImagenFondo->isVisibleTo(&w));

    QWidget* familias = w.InsertFrame(QStringLiteral("TVxDBFormListFamilias"));
    auto* familiasForm = last;
    ASSERT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    // Only the list of the visible tab has its record actions; the close mark is on that tab only.
    EXPECT_FALSE(clientesForm->enabled);
    EXPECT_TRUE(familiasForm->enabled);
    EXPECT_TRUE(Tabs()->tabIcon(0).isNull());
    EXPECT_FALSE(Tabs()->tabIcon(1).isNull());

    // Asking again returns the same form, selects its tab and builds nothing. Gate and close mark
    // have to move with the selection, which the next lines check for both lists, since enabling
    // one without disabling the other would leave two lists able to start record actions.
    EXPECT_EQ(w.InsertFrame(QStringLiteral("TVxDBFormListClientes")), clientes);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(made[QStringLiteral("TVxDBFormListClientes")], 1);
    EXPECT_TRUE(clientesForm->enabled);
    EXPECT_FALSE(familiasForm->enabled);
    EXPECT_FALSE(Tabs()->tabIcon(0).isNull());
    EXPECT_TRUE(Tabs()->tabIcon(1).isNull());

    // Switching by hand gates the actions the same way.
    Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(clientesForm->enabled);
    EXPECT_TRUE(familiasForm->enabled);
    EXPECT_NE(familias, nullptr);
}

TEST_F(MainFormTest, UnregisteredListTellsTheUserAndOpensNothing) {
    TMainForm& w = Make();
    // From the ribbon: the message names the button.
    w.findChild<QToolButton*>(QStringLiteral("SpeedButtonClientes"))->defaultAction()->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("«Clientes» todavía no está disponible.")});
    EXPECT_EQ(Tabs()->count(), 0);
    EXPECT_TRUE(w.ImagenFondo->isVisibleTo(&w));
    // A name no button opens is named as it is.
    messages.clear();
    // The result is null and no tab is added, so callers of InsertFrame() must expect null.
    EXPECT_EQ(w.InsertFrame(QStringLiteral("TVxDBFormListNada")), nullptr);
    EXPECT_EQ(messages, QStringList{QStringLiteral("«TVxDBFormListNada» todavía no está disponible.")});
}

TEST_F(MainFormTest, WindowsNotYetBuiltTellTheUser) {
    TMainForm& w = Make();
    const std::vector<std::pair<QString, QString>> pending = {
        {"ActionActualizarIVA", "«Actualizar IVA de productos» todavía no está disponible."},
        {"ActionImprimir", "«Impresión de documentos» todavía no está disponible."},
        {"ActionConfiguracion", "«Configuración general...» todavía no está disponible."},
        {"ActionTraspasarPC1", "«Traspasar pedidos de compra» todavía no está disponible."},
        {"ActionBackup", "«Crear copia de seguridad» todavía no está disponible."}};
    for (const auto& [action, text] : pending) {
        messages.clear();
        ASSERT_NE(Action(action), nullptr) << action.toStdString();
        Action(action)->trigger();
        EXPECT_EQ(messages, QStringList{text}) << action.toStdString();
    }
    // The report window itself is not there yet either.
    messages.clear();
    // The qualified call goes past the recording override to the base class, which the other
    // report tests never reach. The sender's text gives the name in the notice, not the report
    // number.
    w.TMainForm::ShowFormReport(Action(QStringLiteral("ActionInformeListaClientes")), QStringLiteral("7"), QString());
    EXPECT_EQ(messages, QStringList{QStringLiteral("«Lista de clientes» todavía no está disponible.")});
}

TEST_F(MainFormTest, InstalledCommandRunsInPlaceOfTheNotice) {
    TMainForm& w = Make();
    // Holds the windows the command was run with, which proves both that it ran once and that it
    // was given the window whose action was triggered.
    std::vector<TMainForm*> ran;
    // The command is installed per action name and without naming a window, so it applies beyond
    // this form.
    SetMainFormCommand(QStringLiteral("ActionCompactar"), [&ran](TMainForm& main) { ran.push_back(&main); });
    Action(QStringLiteral("ActionCompactar"))->trigger();
    Action(QStringLiteral("ActionRestaurar"))->trigger();  // another action keeps its notice
    // An empty function takes the command away and brings the notice back, as the third trigger
    // shows. It also has to go before the test ends, because it refers to the local vector.
    SetMainFormCommand(QStringLiteral("ActionCompactar"), {});
    Action(QStringLiteral("ActionCompactar"))->trigger();
    EXPECT_EQ(ran, std::vector<TMainForm*>{&w});
    EXPECT_EQ(messages, (QStringList{QStringLiteral("«Restaurar copia de seguridad» todavía no está disponible."),
                                     QStringLiteral("«Compactar y reparar» todavía no está disponible.")}));
}

// Starts each test with three open lists in the tabs 0, 1 and 2, the last one active, and with the
// removal timer at hand. Closing takes two steps: TabItemContainerMouseUp() closes the list and
// starts the timer, and firing the timer removes the emptied tab.
class ClosingTabsTest : public MainFormTest {
protected:
    void SetUp() override {
        MainFormTest::SetUp();
        for (const char* c : {"TVxDBFormListClientes", "TVxDBFormListFamilias", "TVxDBFormListPaises"}) {
            Register(QLatin1String(c), QLatin1String(c).mid(13));
        }
        Make();
        for (const char* c : {"TVxDBFormListClientes", "TVxDBFormListFamilias", "TVxDBFormListPaises"}) {
            form->InsertFrame(QLatin1String(c));
        }
        // Borrowed from the form, so it may not be used once a test has reset the form.
        deleteTimer = timers.at(QStringLiteral("TimerTabItemDelete"));
    }
    // The open tabs from left to right by class name without the prefix. An emptied tab still
    // counts until the timer has fired.
    QStringList Keys() {
        QStringList keys;
        for (int i = 0; i < Tabs()->count(); ++i) {
            keys << TabKey(i);
        }
        return keys;
    }
    QString TabKey(int i) { return form->TabHelpKeyword(i).mid(13); }
    ManualTimer* deleteTimer = nullptr;
};

TEST_F(ClosingTabsTest, TabGoesWhenTheTimerFiresAndItsListAtOnce) {
    // Also shows that nothing is left over from earlier tests, which the counts below build on.
    ASSERT_EQ(FakeListForm::alive, 3);
    Tabs()->setCurrentIndex(1);
    // The arguments are the tab's index and the horizontal position of the click within it; 5 lies
    // on the close mark.
    form->TabItemContainerMouseUp(1, 5);
    FlushDeletes();
    EXPECT_EQ(FakeListForm::alive, 2);  // the list is freed now
    // The tab is still there but has no form any more, so code that walks the tabs must allow for
    // null.
    EXPECT_EQ(form->TabForm(1), nullptr);
    EXPECT_EQ(Keys(), (QStringList{"Clientes", "Familias", "Paises"}));  // the tab waits
    EXPECT_TRUE(deleteTimer->active);

    // The handler removes the tab and then stops the timer, which would otherwise go on ticking
    // with nothing to remove.
    deleteTimer->Fire();
    EXPECT_FALSE(deleteTimer->active);
    EXPECT_EQ(Keys(), (QStringList{"Clientes", "Paises"}));
    // The tab left of the one that was active is selected and carries the close mark.
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_FALSE(Tabs()->tabIcon(0).isNull());
    EXPECT_TRUE(Tabs()->tabIcon(1).isNull());
    // The neighbour had its actions gated while it was in the background; being selected by the
    // removal must open the gate just as a click on it would. The cast holds because the fixture
    // registers nothing but fakes.
    EXPECT_TRUE(static_cast<FakeListForm*>(form->TabForm(0))->enabled);
}

TEST_F(ClosingTabsTest, SelectionAfterClosingTable) {
    struct Case {
        int active;
        int closed;
        QStringList left;
        int selected;
    };
    // The stored index is the active tab's; the first tab stays selected when nothing is left of it.
    const std::vector<Case> cases = {
        {2, 2, {"Clientes", "Familias"}, 1}, {0, 0, {"Familias", "Paises"}, 0}, {1, 1, {"Clientes", "Paises"}, 0}};
    for (const Case& c : cases) {
        // The first case finds the tabs of SetUp() and skips the loop. Later ones start from no
        // tab at all, so inserting the three in turn gives them the indexes the table counts on.
        while (Tabs()->count() < 3) {
            for (const char* cls : {"TVxDBFormListClientes", "TVxDBFormListFamilias", "TVxDBFormListPaises"}) {
                form->InsertFrame(QLatin1String(cls));
            }
        }
        // Reopen in the table's order so the indexes match.
        ASSERT_EQ(Keys(), (QStringList{"Clientes", "Familias", "Paises"})) << "case " << c.closed;
        Tabs()->setCurrentIndex(c.active);
        form->TabItemContainerMouseUp(c.closed, 0);
        deleteTimer->Fire();
        EXPECT_EQ(Keys(), c.left) << "case " << c.closed;
        EXPECT_EQ(Tabs()->currentIndex(), c.selected) << "case " << c.closed;
        // Put the closed one back where it was by closing all and reopening.
        while (Tabs()->count() > 0) {
            form->TabItemContainerMouseUp(0, 0);
            deleteTimer->Fire();
        }
    }
}

TEST_F(ClosingTabsTest, ClickRightOfTheCloseMarkKeepsTheTab) {
    // Position 20 is past the mark, so neither step of closing may begin: no timer, no tab lost
    // and the list still in place.
    form->TabItemContainerMouseUp(0, 20);
    EXPECT_FALSE(deleteTimer->active);
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_NE(form->TabForm(0), nullptr);
}

TEST_F(ClosingTabsTest, MouseReleaseOnTheTabBar) {
    // The tab rectangles and the mapping to screen positions are taken from the bar as laid out,
    // so the window is shown before they are read.
    form->show();
    QTabBar* bar = Tabs()->tabBar();
    const QRect r = bar->tabRect(2);
    const QPoint onMark(r.left() + 5, r.center().y());
    const QPoint onText(r.left() + 30, r.center().y());
    // Released past the mark, at 30 from the tab's left edge, with the left button: an ordinary
    // click on the caption. sendEvent() delivers at once, so the timer can be checked on the next
    // line.
    QMouseEvent right(QEvent::MouseButtonRelease, onText, bar->mapToGlobal(onText), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &right);
    EXPECT_FALSE(deleteTimer->active);
    // Any button closes on the mark.
    QMouseEvent mark(QEvent::MouseButtonRelease, onMark, bar->mapToGlobal(onMark), Qt::RightButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &mark);
    EXPECT_TRUE(deleteTimer->active);
    deleteTimer->Fire();
    EXPECT_EQ(Keys(), (QStringList{"Clientes", "Familias"}));
}

TEST_F(ClosingTabsTest, ListThatRefusesToCloseKeepsItsTab) {
    auto* clientes = static_cast<FakeListForm*>(form->TabForm(0));
    // The list ignores its close event, so the first step has to stop there: the timer stays off
    // and the panel stays in the tab. Flushing the deletions shows that none was queued for it.
    clientes->refuse = true;
    form->TabItemContainerMouseUp(0, 1);
    FlushDeletes();
    EXPECT_FALSE(deleteTimer->active);
    EXPECT_EQ(form->TabForm(0), clientes);
    EXPECT_TRUE(Tabs()->widget(0)->isAncestorOf(clientes->panel));
    // Lets the list close normally when the window is torn down.
    clientes->refuse = false;
}

TEST_F(ClosingTabsTest, ClosingEveryTabShowsTheBackgroundAgain) {
    for (int i = 0; i < 3; ++i) {
        // Index 0 each time, as each removal moves the others down. Without firing in between, the
        // second click would hit the tab already emptied.
        form->TabItemContainerMouseUp(0, 1);
        deleteTimer->Fire();
    }
    EXPECT_EQ(Tabs()->count(), 0);
    // The picture was hidden when the first list opened and may only return when no tab is left.
    EXPECT_TRUE(form->ImagenFondo->isVisibleTo(form.get()));
    FlushDeletes();
    EXPECT_EQ(FakeListForm::alive, 0);
}

// Two tabs closed within the delay both go; a list reopened meanwhile gets a tab of its own.
TEST_F(ClosingTabsTest, SeveralClosesWithinTheDelay) {
    // From Clientes, Familias, Paises the tabs 2 and 0 are emptied but stay in place, so the
    // indexes do not move between the clicks.
    form->TabItemContainerMouseUp(2, 1);
    form->TabItemContainerMouseUp(0, 1);
    form->TabItemContainerMouseUp(0, 1);  // the same tab again: nothing more to do
    // The emptied Clientes tab still stands but must not count as open: reusing it would lose the
    // new list when the timer fires. So a second instance is made in a fourth tab, and after the
    // timer Familias and the new Clientes remain, two lists alive.
    EXPECT_NE(form->InsertFrame(QStringLiteral("TVxDBFormListClientes")), nullptr);
    EXPECT_EQ(made[QStringLiteral("TVxDBFormListClientes")], 2);
    deleteTimer->Fire();
    EXPECT_EQ(Keys(), (QStringList{"Familias", "Clientes"}));
    FlushDeletes();
    EXPECT_EQ(FakeListForm::alive, 2);
}

TEST_F(ClosingTabsTest, WindowFreesTheListsStillOpen) {
    // Covers both states at once: a tab whose list is already closed and two tabs whose lists are
    // still open. The list forms are not to outlive the window, even though the timer never fires.
    form->TabItemContainerMouseUp(1, 1);  // one waiting for removal
    form.reset();
    FlushDeletes();
    EXPECT_EQ(FakeListForm::alive, 0);
}

// Closing the main window ends the program: the windows still open are asked first, the deepest
// first (an edit form over the picker it came from). One that stays open (a record whose changes the
// user keeps with "Cancelar") keeps the main window open, never a window left without the program's.
TEST_F(MainFormTest, ClosingAsksTheOtherWindowsFirstAndOneKeptKeepsItOpen) {
    // An independent window that belongs to its parent. It notes its name each time it is asked to
    // close, so the list shows the order, and refuses as long as the flag it points to is set. A
    // close event is accepted by default, hence no other branch.
    struct Window : QWidget {
        Window(QWidget* parent, bool* refuse, QStringList* asked, QString name)
            : QWidget(parent, Qt::Window), refuse_(refuse), asked_(asked), name_(std::move(name)) {}
        void closeEvent(QCloseEvent* e) override {
            *asked_ << name_;
            if (*refuse_) {
                e->ignore();
            }
        }
        bool* refuse_;
        QStringList* asked_;
        QString name_;
    };
    TMainForm& w = Make();
    w.show();
    bool keep = true;
    bool never = false;
    QStringList asked;
    auto* picker = new Window(&w, &never, &asked, QStringLiteral("picker"));
    // Child of the picker, not of the main window, which makes it the deeper of the two.
    auto* edit = new Window(picker, &keep, &asked, QStringLiteral("edit"));
    picker->show();
    edit->show();
    EXPECT_FALSE(w.close());
    // One refusal ends the round: the picker is not even asked, so it cannot be gone while the
    // edit form above it stays.
    EXPECT_EQ(asked, QStringList{QStringLiteral("edit")});
    EXPECT_TRUE(w.isVisible()) << "the main window is gone while a window of it stays";
    EXPECT_TRUE(edit->isVisible());
    EXPECT_TRUE(picker->isVisible());

    keep = false;
    // Cleared so that the second round shows its own order: with nobody refusing, both are asked
    // again, again from the inside out.
    asked.clear();
    EXPECT_TRUE(w.close());
    EXPECT_EQ(asked, (QStringList{QStringLiteral("edit"), QStringLiteral("picker")}));
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(edit->isVisible());
}

TEST_F(MainFormTest, FullScreenIsRefusedOnceTheResizesSettle) {
    TMainForm& w = Make();
    ManualTimer* resize = timers.at(QStringLiteral("TimerResize"));
    w.showFullScreen();
    // Delivers the resize and state change that start the timer.
    QCoreApplication::processEvents();
    EXPECT_TRUE(resize->active);
    // Nothing is said while the size may still be changing; the notice and the return to a normal
    // window come with the timer.
    EXPECT_TRUE(messages.isEmpty());
    resize->Fire();
    EXPECT_EQ(messages, QStringList{QStringLiteral("El modo de pantalla completa está deshabilitado")});
    EXPECT_FALSE(w.windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(resize->active);
    // A resize in a normal window says nothing.
    resize->Fire();
    EXPECT_EQ(messages.size(), 1);
}

// --- with the data module over a copy of the delivered database --------------------------------------------

class MainFormDatabaseTest : public MainFormTest {
protected:
    // The base fixture comes first so that its message handler already catches what the data
    // module says while starting. The data folder is a copy in a temporary directory, so tests may
    // write to it. If an assertion fails here, GoogleTest skips the test body but still calls
    // TearDown().
    void SetUp() override {
        MainFormTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        data = vx::test::MakeDeliveredDataFolder(dir, env);
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        ASSERT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    }
    // The window works with the data module and so goes before it; the base fixture follows, its
    // own reset of the form then having nothing left to do. Both resets accept null, which matters
    // after a failed SetUp().
    void TearDown() override {
        form.reset();
        dm.reset();
        MainFormTest::TearDown();
    }
    // Read from the configuration query at each call, so expectations follow the delivered data
    // instead of repeating it.
    QString Config(const char* field) { return dm->QueryConfiguracion.FieldByName(QLatin1String(field))->AsString(); }

    // Declared before the data module so that, in reverse order of destruction, the folder is
    // removed last.
    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    std::unique_ptr<TDataModuleMain> dm;
};

TEST_F(MainFormDatabaseTest, KeepAliveQueryRunsOnEachTick) {
    int opened = 0;
    // Counts real openings of the query. Being active is not enough as a sign, since the query
    // stays open between ticks.
    dm->QueryPing.AfterOpen = [&opened](DataSet&) {
        ++opened;
    };
    Make();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    ManualTimer* ping = timers.at(QStringLiteral("TimerPing"));
    // Starting the timer is no tick: the first query waits a full interval.
    EXPECT_EQ(opened, 0);
    ping->Fire();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(dm->QueryPing.Active());
    ASSERT_EQ(dm->QueryPing.FieldCount(), 1);
    EXPECT_EQ(dm->QueryPing.Fields(0)->AsString(), QStringLiteral("1"));
    // The query is still open from the first tick, so the count reaches 2 only if the tick opens
    // it anew and really goes to the database.
    ping->Fire();
    EXPECT_EQ(opened, 2);
    // Without a connection there is nothing to ping and nothing to complain about.
    dm->Connection.Close();
    // With the connection closed the tick has to pass in silence, neither opening the query nor
    // reporting an error every five minutes.
    ping->Fire();
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(messages.isEmpty());
    dm->Connection.Open();
}

TEST_F(MainFormDatabaseTest, MailToTheCurrentRowAndSuggestions) {
    struct Mail {
        QString to, files, subject, body;
    };
    std::vector<Mail> sent;
    // Takes the composer's place and keeps the arguments. The script services are empty until
    // something is installed, which the end of the test uses.
    ScriptServices().SendEmail = [&sent](const QString& to, const QString& files, const QString& subject,
                                         const QString& body) {
        sent.push_back({to, files, subject, body});
    };
    Register(QStringLiteral("TVxDBFormListClientes"), QStringLiteral("Clientes"));
    Register(QStringLiteral("TVxDBFormListFamilias"), QStringLiteral("Familias"));
    TMainForm& w = Make();
    QAction* mail = Action(QStringLiteral("ActionEnviarCorreo"));
    ASSERT_NE(mail, nullptr);

    // Three cases of the recipient, in this order: no list open, a current row with an Email
    // value, and a list that has no such field. Only the second fills in the address; the others
    // still open the mail, with an empty recipient.
    mail->trigger();  // no tab open
    w.InsertFrame(QStringLiteral("TVxDBFormListClientes"));
    // last is the customer list just opened; the value has to be there before the trigger, as it
    // is read from the current row at that moment.
    last->values.insert(QStringLiteral("Email"), QStringLiteral("ana@ejemplo.es"));
    mail->trigger();
    w.InsertFrame(QStringLiteral("TVxDBFormListFamilias"));  // a list without an Email column
    mail->trigger();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].to, QString());
    EXPECT_EQ(sent[1].to, QStringLiteral("ana@ejemplo.es"));
    EXPECT_EQ(sent[2].to, QString());
    // Subject and body come from the configuration whatever the recipient, and nothing is
    // attached.
    for (const Mail& m : sent) {
        EXPECT_EQ(m.files, QString());
        EXPECT_EQ(m.subject, Config("EmailAsunto"));
        EXPECT_EQ(m.body, Config("EmailCuerpo"));
    }

    sent.clear();
    Action(QStringLiteral("ActionSugerencias"))->trigger();
    ASSERT_EQ(sent.size(), 1u);
    // Only that there is a recipient; which one is the matter of
    // SupportAddressesComeFromTheSettings.
    EXPECT_FALSE(sent[0].to.isEmpty());
    // The four values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign followed by a digit in a company name is not taken for a marker.
    EXPECT_EQ(sent[0].subject,
              QStringLiteral("%1 - %2 - %3 %4").arg(Config("Nombre"), Config("Email"), dm->sSoftware, dm->sVersion));
    EXPECT_EQ(sent[0].body, QStringLiteral("<html><body><p>&nbsp;</p></body></html>"));
    EXPECT_TRUE(messages.isEmpty());

    // Until the composer is installed the user is told so.
    ScriptServices() = {};
    mail->trigger();
    EXPECT_EQ(messages, QStringList{QStringLiteral("«Enviar un correo electrónico...» todavía no está disponible.")});
}

// A desktop that records what it is asked; programs are installed as the test says.
class StandInDesktop : public ui::DesktopServices {
public:
    bool OpenUrl(const QUrl& url) override {
        opened << url;
        return true;
    }
    // An empty path means that the program is not there, which is what makes the form try its next
    // candidate.
    QString FindProgram(const QString& name) override {
        return installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
    }
    // Reports success without starting anything; only the path is kept, so arguments are not
    // checked.
    bool StartProgram(const QString& path, const QStringList&) override {
        started << path;
        return true;
    }
    QStringList installed;
    QList<QUrl> opened;
    QStringList started;
};

TEST_F(MainFormDatabaseTest, HelpAndApplicationsOpenThroughTheDesktop) {
    StandInDesktop desktop;
    // Two candidates of each kind are installed, so what gets started shows the order of
    // preference: x-www-browser before firefox-esr and kcalc before xcalc.
    desktop.installed = {QStringLiteral("firefox-esr"), QStringLiteral("x-www-browser"), QStringLiteral("kcalc"),
                         QStringLiteral("xcalc")};
    // The desktop is set for the whole process and this one lives on the stack, so the previous
    // one is kept and put back.
    ui::DesktopServices* previousDesktop = ui::SetDesktopServices(&desktop);
    Make();
    for (const char* name : {"ActionAyuda", "ActionNavegador", "ActionCalculadora", "ActionSoporteRemoto"}) {
        Action(QLatin1String(name))->trigger();
    }
    // The help file is not in this data folder: the user is told, nothing opens.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("No se encuentra el archivo «%1Ayuda.pdf».").arg(dm->sPath)))
        << messages[0].toStdString();
    // An empty file is enough: the form checks that it is there and leaves the content to the
    // desktop's viewer.
    QFile help(dm->sPath + QStringLiteral("Ayuda.pdf"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    Action(QStringLiteral("ActionAyuda"))->trigger();
    ui::SetDesktopServices(previousDesktop);

    EXPECT_EQ(desktop.started,
              (QStringList{QStringLiteral("/usr/bin/x-www-browser"), QStringLiteral("/usr/bin/kcalc")}));
    // The remote support page first, then the help file of the second try; the first try opened
    // nothing.
    ASSERT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(desktop.opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(dm->sPath + QStringLiteral("Ayuda.pdf")));
    EXPECT_EQ(messages.size(), 1);

    // Nothing to start: the user reads which program is missing and how to get one.
    desktop.installed.clear();
    ui::SetDesktopServices(&desktop);
    Action(QStringLiteral("ActionCalculadora"))->trigger();
    Action(QStringLiteral("ActionNavegador"))->trigger();
    ui::SetDesktopServices(previousDesktop);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_TRUE(messages[1].startsWith(QStringLiteral("No se ha encontrado ninguna calculadora")))
        << messages[1].toStdString();
    EXPECT_TRUE(messages[2].startsWith(QStringLiteral("No se ha encontrado ningún navegador")))
        << messages[2].toStdString();
}

// The vendor's addresses are settings: today's addresses until the user's settings name others.
TEST_F(MainFormDatabaseTest, SupportAddressesComeFromTheSettings) {
    QTemporaryDir config;
    // Sends the user's settings to a temporary folder on Unix, so the test neither reads nor
    // changes those of whoever runs it. It has to come before the QSettings objects that are to
    // use it.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    StandInDesktop desktop;
    ui::DesktopServices* previousDesktop = ui::SetDesktopServices(&desktop);
    QStringList to;
    ScriptServices().SendEmail = [&to](const QString& address, const QString&, const QString&, const QString&) {
        to << address;
    };
    Make();
    // One round of both actions. The first runs with no settings stored and the second after they
    // were written, using the same window.
    auto both = [&] {
        Action(QStringLiteral("ActionSoporteRemoto"))->trigger();
        Action(QStringLiteral("ActionSugerencias"))->trigger();
    };
    both();
    {
        // The object lives only in this block, so its destructor writes the values out before the
        // second round reads them.
        QSettings settings(QStringLiteral("Talvoran"), QStringLiteral("Talvoran"));
        settings.setValue(QStringLiteral("Soporte/Remoto"), QStringLiteral("https://asistencia.ejemplo.es/sesion"));
        settings.setValue(QStringLiteral("Soporte/Sugerencias"), QStringLiteral("ideas@ejemplo.es"));
    }
    // The new addresses must take effect without a new window, so the form has to read the
    // settings when an action is triggered and not when it is constructed.
    both();
    ui::SetDesktopServices(previousDesktop);
    // The installed function refers to the local list, so it is dropped here.
    ScriptServices() = {};
    EXPECT_EQ(desktop.opened, (QList<QUrl>{QUrl(QStringLiteral("https://soporte.talvoran.example/remoto")),
                                           QUrl(QStringLiteral("https://asistencia.ejemplo.es/sesion"))}));
    EXPECT_EQ(to, (QStringList{QStringLiteral("sugerencias@talvoran.example"), QStringLiteral("ideas@ejemplo.es")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// A real list form over a table of the delivered database, with its edit form.
class RealListForm : public TVxDBFormList {
public:
    // The table needs a column Nombre to sort by and a key named after itself: FAMILIAS gives
    // ID_FAMILIAS. The edit form is a child of the list and goes with it. SetDataSources() and
    // FormCreate() come last, once queries, key and edit form are in place.
    RealListForm(const QString& table, const QString& caption) : TVxDBFormList(nullptr) {
        setWindowTitle(caption);
        QueryMaster.SetSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY Nombre"));
        QMaster.SetSQL(QStringLiteral("SELECT * FROM ") + table);
        sTabla = table;
        sClave = QStringLiteral("ID_") + table;
        sFirstID = QStringLiteral("001");
        pFormEdit = new TVxDBForm(this);
        SetDataSources();
        FormCreate();
        ++alive;
    }
    ~RealListForm() override { --alive; }
    static int alive;
};
int RealListForm::alive = 0;

TEST_F(MainFormDatabaseTest, RealListsInTabs) {
    RegisterListFormClass(QStringLiteral("TVxDBFormListFamilias"),
                          [] { return new RealListForm(QStringLiteral("FAMILIAS"), QStringLiteral("Familias")); });
    RegisterListFormClass(QStringLiteral("TVxDBFormListPaises"),
                          [] { return new RealListForm(QStringLiteral("PAISES"), QStringLiteral("Países")); });
    TMainForm& w = Make();
    // InsertFrame() gives a plain widget, hence the cast. The QPointer turns null when the list is
    // destroyed, which lets the test check the deletion later without touching freed memory.
    QPointer<TVxDBFormList> familias(
        dynamic_cast<TVxDBFormList*>(w.InsertFrame(QStringLiteral("TVxDBFormListFamilias"))));
    ASSERT_TRUE(familias);
    // In a tab the list has the normal style: no "Seleccionar"; its panel is in the tab.
    EXPECT_FALSE(familias->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(familias->ActionSeleccionar->isEnabled());
    EXPECT_FALSE(familias->ActionSeleccionar->isVisible());
    EXPECT_TRUE(Tabs()->widget(0)->isAncestorOf(familias->PanelContainer));
    EXPECT_EQ(Tabs()->tabText(0), QStringLiteral("Familias"));
    EXPECT_TRUE(familias->DataSetInsert1->isEnabled());
    // The real form behaves like the fake one on a second request: same object, one tab, one
    // instance.
    EXPECT_EQ(w.InsertFrame(QStringLiteral("TVxDBFormListFamilias")), familias.data());
    EXPECT_EQ(Tabs()->count(), 1);
    EXPECT_EQ(RealListForm::alive, 1);

    QPointer<TVxDBFormList> paises(dynamic_cast<TVxDBFormList*>(w.InsertFrame(QStringLiteral("TVxDBFormListPaises"))));
    ASSERT_TRUE(paises);
    ASSERT_EQ(Tabs()->currentIndex(), 1);
    // Asserted because the edit action depends on there being a record; with an empty table the
    // checks below could not tell the gate from a missing row.
    ASSERT_FALSE(paises->QueryMaster.IsEmpty());
    // Only the visible list can start record actions.
    struct Gate {
        int tab;
        bool familias, paises;
    };
    // Tab 1 is current already, so the first round checks the state left by opening. The others go
    // back and forth, so that each list is gated and released more than once.
    for (const Gate& g : {Gate{1, false, true}, Gate{0, true, false}, Gate{1, false, true}, Gate{0, true, false}}) {
        Tabs()->setCurrentIndex(g.tab);
        for (auto [list, on] : {std::pair{familias.data(), g.familias}, std::pair{paises.data(), g.paises}}) {
            EXPECT_EQ(list->bEnabledActions, on) << g.tab;
            EXPECT_EQ(list->DataSetInsert1->isEnabled(), on) << g.tab;
            // Editing needs a record besides the open gate, whereas inserting does not.
            EXPECT_EQ(list->DataSetEdit1->isEnabled(), on && !list->QueryMaster.IsEmpty()) << g.tab;
            EXPECT_FALSE(list->ActionSeleccionar->isVisible());
        }
    }
    // A create in the visible list opens its edit form; Esc leaves everything as it was.
    familias->DataSetInsert1->trigger();
    ASSERT_TRUE(familias->pFormEdit->isVisible());
    EXPECT_FALSE(familias->PanelContainer->isEnabled());
    // Called directly in place of the key press; closing without saving has to give the panel
    // back.
    familias->pFormEdit->ActionCloseExecute();
    EXPECT_TRUE(familias->PanelContainer->isEnabled());

    // Closing its tab frees the list with its edit form at once; the tab goes with the timer.
    QPointer<TVxDBForm> edit(familias->pFormEdit);
    w.TabItemContainerMouseUp(0, 5);
    FlushDeletes();
    EXPECT_FALSE(familias);
    EXPECT_FALSE(edit);
    EXPECT_EQ(RealListForm::alive, 1);
    timers.at(QStringLiteral("TimerTabItemDelete"))->Fire();
    ASSERT_EQ(Tabs()->count(), 1);
    ASSERT_TRUE(paises);
    // The remaining list was in the background and is selected by the removal, so its actions must
    // be on again.
    EXPECT_TRUE(paises->DataSetInsert1->isEnabled());

    // The window going with a real list still open frees it cleanly.
    QPointer<TVxDBForm> paisesEdit(paises->pFormEdit);
    // Destroys the window with the list still in its tab; flushing then shows that nothing is
    // freed twice and nothing is left, neither the list nor its edit form.
    form.reset();
    FlushDeletes();
    EXPECT_FALSE(paises);
    EXPECT_FALSE(paisesEdit);
    EXPECT_EQ(RealListForm::alive, 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// A style file in the current folder restyles the whole program; without one nothing changes.
TEST_F(MainFormTest, StyleFileOfTheCurrentFolder) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The current folder and the application's style sheet belong to the whole process, so both
    // are saved here and put back at the end for the tests that follow.
    const QString previousFolder = QDir::currentPath();
    const QString previousSheet = qApp->styleSheet();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QString sheet = QStringLiteral("QMainWindow { background-color: rgb(255, 255, 255); }");

    Make();
    EXPECT_EQ(qApp->styleSheet(), previousSheet);
    // Each step needs a new window, since the style file is looked for while the window is being
    // made.
    form.reset();
    // A folder of that name is no style file.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("White.style")));
    Make();
    EXPECT_EQ(qApp->styleSheet(), previousSheet);
    form.reset();
    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("White.style")));
    QFile file(folder.filePath(QStringLiteral("White.style")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sheet.toUtf8());
    file.close();
    TMainForm& w = Make();
    EXPECT_EQ(qApp->styleSheet(), sheet);
    w.show();
    // The palette takes the colour of the sheet when the window is polished, which happens on
    // showing it.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_TRUE(messages.isEmpty());

    form.reset();
    qApp->setStyleSheet(previousSheet);
    // Leaves the temporary folder before its destructor removes it.
    QDir::setCurrent(previousFolder);
}

TEST(FormRegistryTest, RegisterCreateReplaceAndNames) {
    EnsureApplication();
    const QString a = QStringLiteral("TVxDBFormListPruebaA");
    const QString b = QStringLiteral("TVxDBFormListPruebaB");
    // These two names are used by this test alone, so what other tests register or remove does not
    // matter.
    EXPECT_FALSE(IsListFormClassRegistered(a));
    EXPECT_EQ(CreateListFormByName(a), nullptr);
    RegisterListFormClass(a, [] { return new QWidget; });
    // The template builds the factory from the type, so both ways of registering are covered.
    RegisterListForm<QLabel>(b);
    EXPECT_TRUE(IsListFormClassRegistered(a));
    const QStringList names = ListFormClassNames();
    // The names come in the order of registration, b directly behind a. If neither were there the
    // check would fail, as -1 + 1 is not -1.
    EXPECT_EQ(names.indexOf(a) + 1, names.indexOf(b));
    // Known to the script host's class list as well.
    EXPECT_TRUE(ProgramClassNames().contains(a));
    EXPECT_TRUE(ProgramClassNames().contains(b));

    // The caller owns the new form: it has no parent, so nothing else would delete it.
    std::unique_ptr<QWidget> made(CreateListFormByName(b));
    EXPECT_NE(qobject_cast<QLabel*>(made.get()), nullptr);
    EXPECT_EQ(made->parent(), nullptr);
    // A second registration replaces the factory and keeps the place.
    RegisterListFormClass(a, [] { return new QLabel; });
    made.reset(CreateListFormByName(a));
    EXPECT_NE(qobject_cast<QLabel*>(made.get()), nullptr);
    EXPECT_EQ(ListFormClassNames(), names);

    // The registry outlives the test, so both names are taken out again. Afterwards a lookup gives
    // null, as it did before the first registration.
    UnregisterListFormClass(a);
    UnregisterListFormClass(b);
    EXPECT_FALSE(IsListFormClassRegistered(a));
    EXPECT_EQ(CreateListFormByName(a), nullptr);
    EXPECT_FALSE(ListFormClassNames().contains(b));
}

}  // namespace
}  // namespace vx
