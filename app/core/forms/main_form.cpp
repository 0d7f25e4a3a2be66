/*
 * Builds the main window, a ribbon of actions above an area of tabs, and carries out what the
 * actions ask for. A list action leads to InsertFrame, which creates the form by class name, moves
 * its panel into a new tab page and keeps a guarded pointer to the form on that page. Closing a
 * tab goes the other way: the panel returns to its form, the form closes, and a short timer
 * removes the page afterwards. Reports, conversions and some commands run through functions
 * installed from outside, and the user gets a message while none is installed.
 */
#include "app/core/forms/main_form.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_registry.h"
#include "app/core/forms/ribbon_look.h"
#include "app/core/script_host.h"
#include "app/core/search_sql.h"
#include "app/core/utilities.h"
#include "platform/ui/desktop.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vx {
namespace {

// The applications of "Extras".
// The system's default browser first (Debian's alternative), then the usual ones by name.
const QStringList kBrowserApps = {
    QStringLiteral("x-www-browser"), QStringLiteral("firefox-esr"),      QStringLiteral("firefox"),
    QStringLiteral("chromium"),      QStringLiteral("epiphany-browser"), QStringLiteral("konqueror"),
    QStringLiteral("falkon")};
const QStringList kCalculatorApps = {QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                     QStringLiteral("galculator"), QStringLiteral("xcalc")};

void OpenBrowser() {
    vxStartApplication(kBrowserApps,
                       QStringLiteral("No se ha encontrado ningún navegador de internet en este equipo.\n\n"
                                      "Instale uno (por ejemplo, con «sudo apt install firefox-esr») y vuelva a "
                                      "intentarlo."));
}

void OpenCalculator() {
    vxStartApplication(kCalculatorApps,
                       QStringLiteral("No se ha encontrado ninguna calculadora en este equipo.\n\n"
                                      "Instale una (por ejemplo, con «sudo apt install gnome-calculator») y vuelva a "
                                      "intentarlo."));
}

// Where the tab's list form and its class name are kept.
constexpr const char* kHelpKeyword = "vxHelpKeyword";
// Holds a QPointer to the form, so it reads as null once the form has been destroyed, whoever
// destroyed it.
constexpr const char* kTagObject = "vxTagObject";
// The index of the selected tab at the moment a page was closed; TimerTabItemDeleteTimer picks the
// next selection from it.
constexpr const char* kTag = "vxTag";
// A press on a tab left of this many pixels, where the close mark is drawn, closes it.
constexpr int kCloseMarkWidth = 20;

// Two diagonals from 4 to 12 in a 16 pixel square leave a margin of about 4 pixels on each side.
// The rest stays transparent, so the tab's own colour shows through.
QIcon CloseMarkIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
    return QIcon(pixmap);
}

// Answers an empty text when there is no data module, when the configuration query is closed or
// when the field does not exist, so the mail methods can use the result without checks of their
// own.
QString ConfigText(const QString& field) {
    if (!DataModuleMain || !DataModuleMain->QueryConfiguracion.Active()) {
        return {};
    }
    const Field* f = DataModuleMain->QueryConfiguracion.FindField(field);
    return f ? f->AsString() : QString();
}

// Without a data module the text is shown as written, which keeps messages working when start-up
// failed early.
QString Localize(const QString& text) { return DataModuleMain ? DataModuleMain->vxLocalize(text) : text; }

}  // namespace

// The settings are read at each call, so a changed entry counts from the next click without a
// restart. The built-in value applies when the entry is missing.
QString vxRemoteSupportAddress() {
    const QSettings settings(QStringLiteral("Talvoran"), QStringLiteral("Talvoran"));
    return settings.value(QStringLiteral("Soporte/Remoto"), QStringLiteral("https://soporte.talvoran.example/remoto"))
        .toString();
}

QString vxSuggestionAddress() {
    const QSettings settings(QStringLiteral("Talvoran"), QStringLiteral("Talvoran"));
    return settings.value(QStringLiteral("Soporte/Sugerencias"), QStringLiteral("sugerencias@talvoran.example"))
        .toString();
}

TMainForm::TMainForm(QWidget* parent, TimerFactory timers) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Talvoran Facturación"));

    // A plain object that serves as parent of the actions. They are freed with the window, and
    // findChild on the window still reaches them by name because it searches through all levels.
    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TabControlRibbon = new QTabWidget(central);
    TabControlRibbon->setObjectName(QStringLiteral("TabControlRibbon"));
    TabControlRibbon->setTabPosition(QTabWidget::North);
    // A provisional height; BuildRibbon replaces it with the measured one once the pages exist.
    TabControlRibbon->setFixedHeight(140);
    layout->addWidget(TabControlRibbon);

    auto* area = new QWidget(central);
    auto* stack = new QStackedLayout(area);
    // With StackAll the layout does not hide the widget that is not current. Which of the two is
    // seen is decided by ActionListUpdate, which shows one and hides the other by the number of
    // tabs.
    stack->setStackingMode(QStackedLayout::StackAll);
    TabControlContainer = new QTabWidget(area);
    TabControlContainer->setObjectName(QStringLiteral("TabControlContainer"));
    // Mouse releases on the tab bar pass through eventFilter, which is how a click on the close
    // mark is noticed.
    TabControlContainer->tabBar()->installEventFilter(this);
    ImagenFondo = new QLabel(area);
    ImagenFondo->setObjectName(QStringLiteral("ImagenFondo"));
    ImagenFondo->setAlignment(Qt::AlignCenter);
    // Until a background picture is configured the area shows the program's name.
    ImagenFondo->setText(QStringLiteral("Talvoran Facturación"));
    ImagenFondo->setStyleSheet(QStringLiteral("color: #9aa7b4; font-size: 28pt; background: palette(window);"));
    stack->addWidget(TabControlContainer);
    stack->addWidget(ImagenFondo);
    stack->setCurrentWidget(ImagenFondo);
    layout->addWidget(area, 1);
    setCentralWidget(central);
    connect(TabControlContainer, &QTabWidget::currentChanged, this, [this] { TabControlContainerChange(); });

    // Creates a stopped timer owned by the window; the interval is in milliseconds, so the ping
    // below runs every five minutes, the resize check after one second and the tab removal after
    // 50 milliseconds.
    auto makeTimer = [this](const char* name, int interval) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        return t;
    };
    TimerPing = makeTimer("TimerPing", 300000);
    TimerResize = makeTimer("TimerResize", 1000);
    TimerTabItemDelete = makeTimer("TimerTabItemDelete", 50);
    // A caller's factory may put its own ITimer around each QTimer and so decide when it fires;
    // without a factory the plain QtTimer is used. The callbacks are set on the wrapper, not on
    // the QTimer.
    auto wrap = [&timers](QTimer& t) -> std::unique_ptr<ITimer> {
        return timers ? timers(t) : std::make_unique<QtTimer>(t);
    };
    ping_ = wrap(*TimerPing);
    resize_ = wrap(*TimerResize);
    tabItemDelete_ = wrap(*TimerTabItemDelete);
    ping_->OnTimer = [this] {
        TimerPingTimer();
    };
    resize_->OnTimer = [this] {
        TimerResizeTimer();
    };
    tabItemDelete_->OnTimer = [this] {
        TimerTabItemDeleteTimer();
    };

    // The icon theme is set before the ribbon is built, since the button pictures are picked
    // there. The menus come before the ribbon as well: its page table copies the three menu
    // pointers, which would not be set yet.
    ui::UseIconTheme(QString::fromLatin1(kRibbonIconTheme));
    BuildMenus();
    BuildRibbon();

    // A failed start is reported in preference to the read-only notice; the two share the status
    // bar and one message would replace the other.
    if (DataModuleMain && !DataModuleMain->sStartupError.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("La base de datos no está disponible."));
    } else if (DataModuleMain && DataModuleMain->bReadOnly) {
        statusBar()->showMessage(QStringLiteral("La base de datos es de solo lectura: no se guardará ningún cambio."));
    }

    // Qt raises this size to the minimum set in BuildRibbon if the ribbon needs more, so the
    // centring below works with width() and height() and not with these two numbers.
    resize(964, 581);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect areaRect = screen->availableGeometry();
        // Centred; on a screen narrower or lower than the window (800×600) its left and top edges stay
        // on it, with the title bar, the first ribbon page and "Productos", instead of both sides off it.
        const QPoint centred = areaRect.center() - QPoint(width() / 2, height() / 2);
        // With a window of 964 by 581 on a free area of 1920 by 1080 at the origin, the centre
        // 959, 539 gives the position 477, 249. On 800 by 600 the centre 399, 299 gives -83, 9,
        // and the left edge is brought back to 0.
        move(std::max(centred.x(), areaRect.left()), std::max(centred.y(), areaRect.top()));
    }
    // The configuration is applied to a window whose ribbon, tabs and background label already
    // exist. ActionListUpdate comes last and settles whether the background or the tabs are
    // visible.
    FormCreate();
    ping_->Start();
    ActionListUpdate();
}

TMainForm::~TMainForm() {
    // Tabs go with the child widgets, after this part of the object is gone: no more calls back.
    TabControlContainer->disconnect(this);
    TabControlContainer->tabBar()->removeEventFilter(this);
    // The lists in tabs have no owner: their panels sit in the tabs, so each goes back to its form
    // and the form is freed with everything it owns.
    for (int i = TabControlContainer->count() - 1; i >= 0; --i) {
        QWidget* page = TabControlContainer->widget(i);
        QWidget* form = TabForm(i);
        // Null when the list was closed and its page is still waiting for the removal timer, or
        // when the form was destroyed elsewhere. The page then goes with the tab control.
        if (!form) {
            continue;
        }
        // Searched among the direct children only, because InsertFrame puts the panel directly in
        // the page and a control deeper inside a list could carry the same name.
        if (auto* panel = page->findChild<QWidget*>(QStringLiteral("PanelContainer"), Qt::FindDirectChildrenOnly)) {
            panel->setParent(form);
        }
        delete form;
    }
}

void TMainForm::FormCreate() {
    // A style file in the current folder restyles the whole program. Qt's equivalent of a style
    // file is a style sheet, so the file's text is taken as the application's style sheet; a missing
    // or unreadable file is skipped without a word.
    const QString styleFile = QDir::current().filePath(QStringLiteral("White.style"));
    if (QFileInfo(styleFile).isFile()) {
        QFile file(styleFile);
        if (file.open(QIODevice::ReadOnly)) {
            if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                app->setStyleSheet(QString::fromUtf8(file.readAll()));
            }
        }
    }
    // The style sheet above applies even without a data module; only the stored configuration
    // needs one.
    if (!DataModuleMain) {
        return;
    }
    // A stored background that cannot be shown must not keep the program from starting.
    try {
        DataModuleMain->SetMainConfig(this);
    } catch (const std::exception& e) {
        vxShowException(e);
    }
}

// --- ribbon ---------------------------------------------------------------------------------------------

QAction* TMainForm::NewAction(const QString& name, const QString& caption) {
    // The base of the other action makers. The wait cursor is connected here first, and Qt calls
    // slots in the order they were connected, so it is on before the work that the callers attach
    // afterwards begins. The object name is the key by which the action is found later, so it must
    // be unique.
    auto* a = new QAction(caption, ActionList);
    a->setObjectName(name);
    // Buttons show the caption as written; the derived icon text would drop "..." and blanks.
    a->setIconText(RibbonButtonText(caption));
    // Any action turns the wait cursor on until the program is idle again.
    connect(a, &QAction::triggered, this, [] {
        if (DataModuleMain) {
            DataModuleMain->vxLoadMask(QString(), true);
        }
    });
    return a;
}

// The caption is also filed under the class name, so that InsertFrame can name the list in its
// message when no form of that class can be created. A second action for the same class would
// replace the caption.
QAction* TMainForm::ListAction(const QString& name, const QString& caption, const QString& className) {
    QAction* a = NewAction(name, caption);
    listCaptions_.insert(className, caption);
    connect(a, &QAction::triggered, this, [this, className] { InsertFrame(className); });
    return a;
}

// The action is handed on as the sender along with the report number and the values. It can be
// captured as a bare pointer because it belongs to ActionList and the connection ends when it is
// destroyed.
QAction* TMainForm::ReportAction(const QString& name, const QString& caption, const QString& sReport,
                                 const QString& sValues) {
    QAction* a = NewAction(name, caption);
    connect(a, &QAction::triggered, this, [this, a, sReport, sValues] { ShowFormReport(a, sReport, sValues); });
    return a;
}

namespace {
// The table is created at the first call, so commands can be installed before any main window
// exists and even during static initialisation. It is shared by all main windows of the program.
QHash<QString, MainFormCommand>& MainFormCommands() {
    static QHash<QString, MainFormCommand> commands;
    return commands;
}
}  // namespace

// Installing under a name already present replaces the earlier command. The name is that of the
// action, for example ActionBackup, and the lookup happens at the click, so the order of
// installing and building the window does not matter.
void SetMainFormCommand(const QString& actionName, MainFormCommand command) {
    MainFormCommands().insert(actionName, std::move(command));
}

// An action whose work comes from another room: its installed command, or the user is told it is
// not available yet.
QAction* TMainForm::PendingAction(const QString& name, const QString& caption) {
    QAction* a = NewAction(name, caption);
    connect(a, &QAction::triggered, this, [this, name, caption] {
        // value() gives a copy, or an empty command when nothing is installed. Working on the copy
        // keeps the running command alive even if it installs another one under the same name.
        if (const MainFormCommand command = MainFormCommands().value(name)) {
            command(*this);
        } else {
            NotAvailable(caption);
        }
    });
    return a;
}

namespace {
ConversionWindowOpener& ConversionOpener() {
    static ConversionWindowOpener opener;
    return opener;
}
}  // namespace

// Passing an empty opener removes the current one, after which the conversion entries answer with
// the message again.
void SetConversionWindowOpener(ConversionWindowOpener opener) { ConversionOpener() = std::move(opener); }

// A conversion entry: the conversion window as a child of this window, its origin type preset.
QAction* TMainForm::ConversionAction(const QString& name, const QString& caption, const QString& sDocID) {
    QAction* a = NewAction(name, caption);
    connect(a, &QAction::triggered, this, [this, caption, sDocID] {
        // Asked at each click and not when the menu is built, so an opener installed later works
        // for existing menus. The document type, such as PC1, is passed on unchanged.
        if (ConversionOpener()) {
            ConversionOpener()(*this, sDocID);
        } else {
            NotAvailable(caption);
        }
    });
    return a;
}

// The caption is trimmed because some carry a blank at the end: "Impresión de documentos " appears
// between the quotes without it.
void TMainForm::NotAvailable(const QString& caption) {
    vxMessage(MsgKind::Information,
              Localize(QStringLiteral("«%1» todavía no está disponible.").arg(caption.trimmed())));
}

void TMainForm::BuildMenus() {
    // QMenu::addAction does not take ownership of an existing action, so these entries stay with
    // ActionList, and the menu merely shows them.
    auto addReport = [this](QMenu* menu, const QString& name, const QString& caption, const QString& report,
                            const QString& values) {
        menu->addAction(ReportAction(name, caption, report, values));
    };

    PopupMenuTraspasar = new QMenu(this);
    PopupMenuTraspasar->setObjectName(QStringLiteral("PopupMenuTraspasar"));
    PopupMenuTraspasar->addAction(ConversionAction(
        QStringLiteral("ActionTraspasarPC1"), QStringLiteral("Traspasar pedidos de compra"), QStringLiteral("PC1")));
    PopupMenuTraspasar->addAction(ConversionAction(
        QStringLiteral("ActionTraspasarAC1"), QStringLiteral("Traspasar albaranes de compra"), QStringLiteral("AC1")));
    PopupMenuTraspasar->addSeparator();
    PopupMenuTraspasar->addAction(ConversionAction(QStringLiteral("ActionTraspasarPV1"),
                                                   QStringLiteral("Traspasar presupuestos de venta"),
                                                   QStringLiteral("PV1")));
    PopupMenuTraspasar->addAction(ConversionAction(
        QStringLiteral("ActionTraspasarAV1"), QStringLiteral("Traspasar albaranes de venta"), QStringLiteral("AV1")));
    PopupMenuTraspasar->addSeparator();
    PopupMenuTraspasar->addAction(ConversionAction(
        QStringLiteral("ActionTraspasarTV1"), QStringLiteral("Traspasar tickets de venta"), QStringLiteral("TV1")));

    PopupMenuDocumentosVenta = new QMenu(this);
    PopupMenuDocumentosVenta->setObjectName(QStringLiteral("PopupMenuDocumentosVenta"));
    // Several entries share one report number and differ in their values: the first four here open
    // report 6 with another Documentos each. Both texts go unread through ReportAction to the
    // report window.
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformePresupuestos"),
              QStringLiteral("Lista de presupuestos de venta"), QStringLiteral("6"),
              QStringLiteral("Documentos=PRESUPUESTOS"));
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformeAlbaranes"),
              QStringLiteral("Lista de albaranes de venta"), QStringLiteral("6"),
              QStringLiteral("Documentos=ALBARANES"));
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformeIngresos"),
              QStringLiteral("Lista de facturas de venta"), QStringLiteral("6"), QStringLiteral("Documentos=INGRESOS"));
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformeTPV"), QStringLiteral("Lista de tickets de venta"),
              QStringLiteral("6"), QStringLiteral("Documentos=TPV"));
    PopupMenuDocumentosVenta->addSeparator();
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformeVencimientosVenta"),
              QStringLiteral("Lista de vencimientos"), QStringLiteral("18"), QStringLiteral("Documentos=INGRESOS"));
    PopupMenuDocumentosVenta->addSeparator();
    addReport(PopupMenuDocumentosVenta, QStringLiteral("ActionInformeComisiones"),
              QStringLiteral("Lista de comisiones a comerciales"), QStringLiteral("17"),
              QStringLiteral("Documentos=INGRESOS"));

    PopupMenuDocumentosCompra = new QMenu(this);
    PopupMenuDocumentosCompra->setObjectName(QStringLiteral("PopupMenuDocumentosCompra"));
    addReport(PopupMenuDocumentosCompra, QStringLiteral("ActionInformePedidosCompra"),
              QStringLiteral("Lista de pedidos de compra"), QStringLiteral("11"),
              QStringLiteral("Documentos=PEDIDOS_COMPRA"));
    addReport(PopupMenuDocumentosCompra, QStringLiteral("ActionInformeAlbaranesCompra"),
              QStringLiteral("Lista de albaranes de compra"), QStringLiteral("11"),
              QStringLiteral("Documentos=ALBARANES_COMPRA"));
    addReport(PopupMenuDocumentosCompra, QStringLiteral("ActionInformeGastos"),
              QStringLiteral("Lista de facturas de compra"), QStringLiteral("11"), QStringLiteral("Documentos=GASTOS"));
    PopupMenuDocumentosCompra->addSeparator();
    addReport(PopupMenuDocumentosCompra, QStringLiteral("ActionInformeVencimientosCompra"),
              QStringLiteral("Lista de vencimientos"), QStringLiteral("19"), QStringLiteral("Documentos=GASTOS"));
}

// The ribbon is described first as a table of pages, groups and buttons, and a single loop then
// turns the table into widgets. Filling the table already creates the actions, so each call of a
// helper below must appear once per action name; an action used by two buttons is made beforehand
// and named twice.
void TMainForm::BuildRibbon() {
    // One ribbon button: bound to an action, or opening a menu from its lower left corner.
    struct Button {
        // The two constructors keep the kinds apart: one sets the action, the other the menu and
        // its caption. The loop below takes a button without an action for a menu button, so the
        // action passed here must not be null.
        Button(QString n, QAction* a, QStyle::StandardPixmap i = QStyle::SP_FileIcon)
            : name(std::move(n)), action(a), icon(i) {}
        Button(QString n, QString c, QMenu* m, QStyle::StandardPixmap i)
            : name(std::move(n)), caption(std::move(c)), menu(m), icon(i) {}
        QString name;
        QAction* action = nullptr;
        QString caption;  // menu buttons only
        QMenu* menu = nullptr;
        QStyle::StandardPixmap icon = QStyle::SP_FileIcon;
    };
    struct Group {
        QString caption;
        std::vector<Button> buttons;
    };
    struct Page {
        QString name;
        QString caption;
        std::vector<Group> groups;
    };
    // Reads the literals as UTF-8, which keeps the accented letters of the captions intact.
    auto S = [](const char* s) {
        return QString::fromUtf8(s);
    };
    auto list = [this, S](const char* action, const char* caption, const char* cls) {
        return ListAction(S(action), S(caption), S(cls));
    };
    auto report = [this, S](const char* action, const char* caption, const char* nr, const char* values) {
        return ReportAction(S(action), S(caption), S(nr), S(values));
    };
    auto pending = [this, S](const char* action, const char* caption) {
        return PendingAction(S(action), S(caption));
    };
    // A window of its own (configuration, tools), registered by class name.
    auto window = [this, S](const char* action, const char* caption, const char* cls) {
        QAction* a = NewAction(S(action), S(caption));
        // Caption and class name are captured as strings of their own, as the slot runs long after
        // this helper has returned. A class name that yields no window ends in the message.
        connect(a, &QAction::triggered, this, [this, caption = S(caption), cls = S(cls)] {
            if (!CreateWindowByName(cls, this)) {
                NotAvailable(caption);
            }
        });
        return a;
    };
    auto command = [this, S](const char* action, const char* caption, std::function<void()> run) {
        QAction* a = NewAction(S(action), S(caption));
        connect(a, &QAction::triggered, this, std::move(run));
        return a;
    };
    using SP = QStyle::StandardPixmap;

    // Made once because both the sales and the purchase page show it. Calling the helper twice
    // would leave two actions with the same object name, and findChild could reach only one of
    // them.
    QAction* productos = list("ActionListProductos", "Productos", "TVxDBFormListProductos");
    QAction* sugerencias = command("ActionSugerencias", "Buzón de sugerencias", [this] { SendSuggestion(); });
    sugerencias->setToolTip(S("Buzón de sugerencias y errores"));
    sugerencias->setStatusTip(sugerencias->toolTip());
    // The folder and the file name are joined without a separator, so sPath has to end with one.
    // Without a data module the folder is unknown and the click does nothing.
    QAction* ayuda = command("ActionAyuda", "Ayuda", [] {
        if (DataModuleMain) {
            OpenShellFile(DataModuleMain->sPath + QStringLiteral("Ayuda.pdf"));
        }
    });
    ayuda->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 works in the program's other windows too, not just in this one. A shortcut needs its
    // action to be attached to a widget, and attaching it to the window makes it independent of
    // the ribbon button.
    ayuda->setShortcutContext(Qt::ApplicationShortcut);
    addAction(ayuda);

    // The elements are evaluated from left to right, so the actions are created in the order in
    // which their buttons appear. The button names also choose the pictures, while the standard
    // pixmap is the fallback handed to RibbonIcon.
    const std::vector<Page> pages = {
        {S("TabItemVentas"),
         S("Ventas"),
         {{S("Archivos de venta"),
           {{S("SpeedButtonProductos"), productos, SP::SP_DriveHDIcon},
            {S("SpeedButtonClientes"), list("ActionListClientes", "Clientes", "TVxDBFormListClientes"),
             SP::SP_DirHomeIcon},
            {S("SpeedButtonComerciales"), list("ActionListComerciales", "Comerciales", "TVxDBFormListComerciales"),
             SP::SP_DirHomeIcon}}},
          {S("Documentos de venta"),
           {{S("SpeedButtonPresupuestos"), list("ActionListPresupuestos", "Presupuestos", "TVxDBFormListPresupuestos")},
            {S("SpeedButtonIngresos"), list("ActionListIngresos", "Facturas de venta", "TVxDBFormListIngresos")},
            {S("SpeedButtonAlbaranes"), list("ActionListAlbaranes", "Albaranes de venta", "TVxDBFormListAlbaranes")},
            {S("SpeedButtonTPV"), list("ActionListTPV", "Tickets de venta", "TVxDBFormListTPV")}}}}},
        {S("TabItemCompras"),
         S("Compras"),
         {{S("Archivos de compra"),
           {{S("SpeedButtonProductosCompra"), productos, SP::SP_DriveHDIcon},
            {S("SpeedButtonProveedores"), list("ActionListProveedores", "Proveedores", "TVxDBFormListProveedores"),
             SP::SP_DirHomeIcon}}},
          {S("Documentos de compra"),
           {{S("SpeedButtonPedidosCompra"),
             list("ActionListPedidosCompra", "Pedidos de compra", "TVxDBFormListPedidosCompra")},
            {S("SpeedButtonGastos"), list("ActionListGastos", "Facturas de compra", "TVxDBFormListGastos")},
            {S("SpeedButtonAlbaranesCompra"),
             list("ActionListAlbaranesCompra", "Albaranes de compra", "TVxDBFormListAlbaranesCompra")}}}}},
        {S("TabItemUtilidades"),
         S("Utilidades"),
         {{S("Operaciones"),
           {{S("SpeedButtonTraspasar"), S("Traspasar documentos de compra y venta"), PopupMenuTraspasar,
             SP::SP_ArrowRight},
            {S("SpeedButtonActualizarIVA"),
             window("ActionActualizarIVA", "Actualizar IVA de productos", "TFormActualizarIVA"), SP::SP_BrowserReload},
            {S("SpeedButtonActualizarPrecios"),
             window("ActionActualizarPrecios", "Actualizar precios de productos", "TFormActualizarPrecios"),
             SP::SP_BrowserReload},
            {S("SpeedButtonInicializarStock"), pending("ActionInicializarStock", "Inicializar stock a cero"),
             SP::SP_TrashIcon}}},
          {S("Imprimir y enviar"),
           {{S("SpeedButtonImprimir"), window("ActionImprimir", "Impresión de documentos ", "TFormImprimir"),
             SP::SP_FileDialogDetailedView},
            {S("SpeedButtonEnviar"), window("ActionEnviar", "Envío de documentos", "TFormEnviar"), SP::SP_ArrowForward},
            {S("SpeedButtonRecibos"), window("ActionRecibos", "Impresión de recibos", "TFormRecibos"),
             SP::SP_FileDialogDetailedView},
            {S("SpeedButtonMailings"), list("ActionListMailings", "Envío de noticias", "TVxDBFormListMailings"),
             SP::SP_ArrowForward}}}}},
        {S("TabItemInformes"),
         S("Informes"),
         {{S("Estadísticas y gráficos"),
           {{S("SpeedButtonEstadisticasProductos"),
             report("ActionInformeEstadisticasProductos", "Estadísticas de productos", "21", "Documentos=INGRESOS"),
             SP::SP_FileDialogContentsView},
            {S("SpeedButtonGraficoBeneficio"),
             report("ActionInformeGraficoBeneficio", "Gráfico del beneficio", "5", ""), SP::SP_FileDialogContentsView},
            {S("SpeedButtonEstadisticasClientes"),
             report("ActionInformeEstadisticasClientes", "Estadísticas de clientes", "22", "Documentos=INGRESOS"),
             SP::SP_FileDialogContentsView}}},
          {S("Listados básicos"),
           {{S("SpeedButtonListaProductos"), report("ActionInformeListaProductos", "Lista de productos", "8", ""),
             SP::SP_FileDialogListView},
            {S("SpeedButtonListaProveedores"), report("ActionInformeListaProveedores", "Lista de proveedores", "9", ""),
             SP::SP_FileDialogListView},
            {S("SpeedButtonListaClientes"), report("ActionInformeListaClientes", "Lista de clientes", "7", ""),
             SP::SP_FileDialogListView}}},
          {S("Documentos"),
           {{S("SpeedButtonDocumentosVenta"), S("Documentos de venta"), PopupMenuDocumentosVenta,
             SP::SP_FileDialogListView},
            {S("SpeedButtonDocumentosCompra"), S("Documentos de compra"), PopupMenuDocumentosCompra,
             SP::SP_FileDialogListView}}}}},
        {S("TabItemSistema"),
         S("Sistema"),
         {{S("Archivos de sistema"),
           {{S("SpeedButtonIngresosProgramados"),
             list("ActionListIngresosProgramados", "Facturas automáticas", "TVxDBFormListIngresosProgramados")},
            {S("SpeedButtonFormasPago"), list("ActionListFormasPago", "Formas de pago", "TVxDBFormListFormasPago")},
            {S("SpeedButtonFamilias"),
             list("ActionListFamilias", "Mantenimiento de familias", "TVxDBFormListFamilias")},
            {S("SpeedButtonPaises"), list("ActionListPaises", "Países", "TVxDBFormListPaises")},
            {S("SpeedButtonProvincias"), list("ActionListProvincias", "Provincias", "TVxDBFormListProvincias")}}},
          {S("Administración"),
           {{S("SpeedButtonConfiguracion"),
             window("ActionConfiguracion", "Configuración general...", "TFormConfiguracion"), SP::SP_ComputerIcon}}},
          {S("Administrar la base de datos"),
           {{S("SpeedButtonCompactar"), pending("ActionCompactar", "Compactar y reparar"), SP::SP_DriveHDIcon},
            {S("SpeedButtonRestaurar"), pending("ActionRestaurar", "Restaurar copia de seguridad"),
             SP::SP_DialogOpenButton},
            {S("SpeedButtonBackup"), pending("ActionBackup", "Crear copia de seguridad"), SP::SP_DialogSaveButton}}}}},
        {S("TabItemExtras"),
         S("Extras"),
         {{S("Aplicaciones"),
           {{S("SpeedButtonCalendario"), window("ActionCalendario", "Calendario", "TFormCalendario"),
             SP::SP_FileDialogInfoView},
            {S("SpeedButtonNavegador"), command("ActionNavegador", "Explorador de internet", [] { OpenBrowser(); }),
             SP::SP_DriveNetIcon},
            {S("SpeedButtonCalculadora"), command("ActionCalculadora", "Calculadora", [] { OpenCalculator(); }),
             SP::SP_ComputerIcon},
            {S("SpeedButtonEnviarCorreo"),
             command("ActionEnviarCorreo", "Enviar un correo electrónico...", [this] { SendEmailToCurrentRow(); }),
             SP::SP_ArrowForward}}}}},
        {S("TabItemAyuda"),
         S("Ayuda"),
         {{S("Soporte técnico"),
           {{S("SpeedButtonSoporteRemoto"),
             command("ActionSoporteRemoto", "Soporte remoto...", [] { OpenShellFile(vxRemoteSupportAddress()); }),
             SP::SP_DriveNetIcon},
            {S("SpeedButtonSugerencias"), sugerencias, SP::SP_MessageBoxInformation},
            {S("SpeedButtonAyuda"), ayuda, SP::SP_DialogHelpButton}}}}},
    };

    for (const Page& page : pages) {
        auto* tab = new QWidget(TabControlRibbon);
        tab->setObjectName(page.name);
        // A wide page is cut at the window's edge instead of widening the window.
        tab->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(tab);
        row->setContentsMargins(4, 4, 4, 2);
        row->setSpacing(4);
        // Counts the groups of the page. It is raised when a group's bar is named, so the
        // separator drawn before the second group still sees 1, and the first group gets no
        // separator.
        int n = 0;
        for (const Group& group : page.groups) {
            if (n > 0) {
                auto* line = new QFrame(tab);
                // mid(7) drops the leading "TabItem": on TabItemVentas the bars are VentasToolBar1
                // and VentasToolBar2 with VentasSeparator1 between them. A page name must
                // therefore begin with those seven letters.
                line->setObjectName(page.name.mid(7) + QStringLiteral("Separator") + QString::number(n));
                line->setFrameShape(QFrame::VLine);
                line->setFrameShadow(QFrame::Sunken);
                row->addWidget(line);
            }
            auto* bar = new QWidget(tab);
            bar->setObjectName(page.name.mid(7) + QStringLiteral("ToolBar") + QString::number(++n));
            auto* column = new QVBoxLayout(bar);
            column->setContentsMargins(2, 0, 2, 0);
            column->setSpacing(2);
            auto* buttons = new QHBoxLayout;
            buttons->setSpacing(2);
            for (const Button& b : group.buttons) {
                auto* button = new QToolButton(bar);
                button->setObjectName(b.name);
                button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                button->setAutoRaise(true);
                button->setIconSize(QSize(kRibbonIconSize, kRibbonIconSize));
                // Short captions get the width of a word or two, so the pictures keep an even pitch.
                button->setMinimumWidth(76);
                // The style's own picture stands ready for a button name that has no picture in
                // the theme.
                const QIcon fallback = style()->standardIcon(b.icon);
                if (b.action) {
                    // The first button to show an action gives it its picture. The products action
                    // takes the one for SpeedButtonProductos, and SpeedButtonProductosCompra on
                    // the next page finds it set and leaves it, so both look alike.
                    if (b.action->icon().isNull()) {
                        b.action->setIcon(RibbonIcon(b.name, fallback));
                    }
                    // From here the button takes text, picture, tool tip and enabled state from
                    // the action and follows later changes, which is why none of them is set on
                    // the button itself.
                    button->setDefaultAction(b.action);
                } else {
                    // A menu button has no action to take these from, so they are set by hand.
                    button->setText(RibbonButtonText(b.caption));
                    button->setToolTip(b.caption);
                    button->setIcon(RibbonIcon(b.name, fallback));
                    // The menu hangs from the button's lower left corner.
                    button->setMenu(b.menu);
                    button->setPopupMode(QToolButton::InstantPopup);
                }
                // Aligned to the top, so the pictures stay in one row when captions differ in
                // height.
                buttons->addWidget(button, 0, Qt::AlignTop);
            }
            column->addLayout(buttons);
            auto* label = new QLabel(group.caption, bar);
            label->setObjectName(bar->objectName() + QStringLiteral("Label"));
            label->setAlignment(Qt::AlignCenter);
            label->setStyleSheet(QStringLiteral("color: #6b7785;"));
            column->addWidget(label);
            row->addWidget(bar);
        }
        // The stretch takes up the spare width and keeps the groups together at the left.
        row->addStretch(1);
        TabControlRibbon->addTab(tab, page.caption);
    }
    // The ribbon is as high as its tallest page and the window never narrower than its widest one,
    // so no caption is cut and no empty band is left below the buttons.
    // Measured with the style's fonts and margins, which the widgets take when they are polished.
    TabControlRibbon->ensurePolished();
    TabControlRibbon->setFixedHeight(TabControlRibbon->sizeHint().height());
    int widest = 0;
    for (int i = 0; i < TabControlRibbon->count(); ++i) {
        // The pages ignore their size hint when laid out, but the hint can still be read and tells
        // the width the buttons need.
        widest = std::max(widest, TabControlRibbon->widget(i)->sizeHint().width());
    }
    // The 8 pixels allow for the frame around the page, and 240 are left for the tabs and the
    // status bar. A widest page of 900 and a ribbon of 130 give a minimum of 908 by 370.
    setMinimumSize(widest + 8, TabControlRibbon->height() + 240);

    // Declared for scripts and later use; no control shows them and they do nothing yet.
    for (const char* name :
         {"ActionSalir", "ActionCascade", "ActionHorizontal", "ActionVertical", "ActionCerrarVentanas",
          "ActionConfigurarInforme", "ActionInformeLibroIngresosGastos", "ActionCustomBars", "ActionNotas",
          "ActionChat", "ActionTraspasar", "ActionListAgenda", "ActionListGrupos", "ActionListUsuarios"}) {
        NewAction(S(name), QString());
    }
    // Has to follow the loop above: the action is looked up by name and used without a check, so
    // it must already exist.
    findChild<QAction*>(QStringLiteral("ActionChat"))->setVisible(false);
    QAction* copiar = NewAction(S("ActionCopiar"), S("Copiar"));
    copiar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
}

// --- lists in tabs --------------------------------------------------------------------------------------

QString TMainForm::TabHelpKeyword(int index) const {
    // An index outside the tabs has no page and answers an empty name.
    const QWidget* page = TabControlContainer->widget(index);
    return page ? page->property(kHelpKeyword).toString() : QString();
}

// Null for an index outside the tabs, for a page whose list was closed and for a form that no
// longer exists. Callers rely on this with currentIndex(), which is -1 when there are no tabs.
QWidget* TMainForm::TabForm(int index) const {
    const QWidget* page = TabControlContainer->widget(index);
    return page ? page->property(kTagObject).value<QPointer<QWidget>>().data() : nullptr;
}

// Answers the form shown for the class, whether found or new, or null when it cannot be created. A
// second click on a list action thus brings the open list to the front with its state as it was.
QWidget* TMainForm::InsertFrame(const QString& Name) {
    // One tab per list class. A tab whose list is already closed is on its way out and does not count.
    for (int i = 0; i < TabControlContainer->count(); ++i) {
        if (TabHelpKeyword(i) == Name && TabForm(i)) {
            TabControlContainer->setCurrentIndex(i);
            return TabForm(i);
        }
    }
    QWidget* form = CreateListFormByName(Name);
    if (!form) {
        NotAvailable(listCaptions_.value(Name, Name));
        return nullptr;
    }
    FCurrentFrame = form;
    // Normal style: a list in a tab is no picker, so its "Seleccionar" stays off; closing it frees it.
    form->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    form->setAttribute(Qt::WA_DeleteOnClose, true);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabItemContainer"));
    page->setProperty("StyleLookup", QStringLiteral("TabItemContainerStyle"));
    page->setProperty(kHelpKeyword, Name);
    // The page remembers its form through a guarded pointer only. It does not own it: the form is
    // freed by its own close or by the destructor of this window.
    page->setProperty(kTagObject, QVariant::fromValue(QPointer<QWidget>(form)));
    page->setProperty(kTag, 0);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // Adding the panel to the layout makes it a child of the page, so from now on it has to be
    // looked for there and not in the form. A form without such a panel gets an empty tab.
    if (auto* panel = form->findChild<QWidget*>(QStringLiteral("PanelContainer"))) {
        pageLayout->addWidget(panel);  // the form itself is never shown
        panel->show();
    }
    // The tab title is taken once, from the window title the form has at this moment.
    const int index = TabControlContainer->addTab(page, form->windowTitle());
    TabControlContainer->setCurrentIndex(index);
    TabControlContainerChange();
    if (DataModuleMain) {
        DataModuleMain->bLoading = false;
    }
    return form;
}

// Switches the actions of all open lists off first and lets ActionListUpdate switch on those of
// the selected one. In the opposite order the selected list would end up switched off as well. The
// cross goes to the selected tab, and the others lose theirs.
void TMainForm::TabControlContainerChange() {
    if (closeMark_.isNull()) {
        closeMark_ = CloseMarkIcon();
    }
    for (int i = 0; i < TabControlContainer->count(); ++i) {
        TabControlContainer->setTabIcon(i, i == TabControlContainer->currentIndex() ? closeMark_ : QIcon());
        // The cast gives null for a closed list and for a form that does not implement the
        // interface, and both are passed over.
        if (auto* list = dynamic_cast<IMainWindowListForm*>(TabForm(i))) {
            list->SetEnabledActions(false);
        }
    }
    ActionListUpdate();
}

// Safe to repeat at any time, since it derives everything from the present tabs. With none left
// the background shows, and TabForm(-1) gives no list to switch on.
void TMainForm::ActionListUpdate() {
    ImagenFondo->setVisible(TabControlContainer->count() == 0);
    TabControlContainer->setVisible(TabControlContainer->count() > 0);
    if (auto* list = dynamic_cast<IMainWindowListForm*>(TabForm(TabControlContainer->currentIndex()))) {
        list->SetEnabledActions(true);
    }
}

// x counts from the left edge of the tab, not of the bar: 19 closes the tab, 20 does nothing. The
// list goes at once if it agrees, while its page stays until the timer has run.
void TMainForm::TabItemContainerMouseUp(int index, int x) {
    QWidget* page = TabControlContainer->widget(index);
    if (!page || x >= kCloseMarkWidth) {
        return;
    }
    QWidget* form = TabForm(index);
    if (form) {
        FCurrentFrame = form;
        // The panel goes home first, so the form frees all it owns together and nothing in the tab
        // is left pointing at freed data during the removal delay.
        auto* panel = page->findChild<QWidget*>(QStringLiteral("PanelContainer"), Qt::FindDirectChildrenOnly);
        if (panel) {
            panel->hide();
            panel->setParent(form);
        }
        // Answers false when the list refuses, for instance because a question to the user was
        // cancelled. Otherwise the form is freed later by the event loop, since WA_DeleteOnClose
        // defers the deletion.
        if (!form->close()) {
            // The list refused to close: it stays in its tab.
            if (panel) {
                page->layout()->addWidget(panel);
                panel->show();
            }
            return;
        }
        // Cleared by hand because the form still exists until the event loop deletes it, and the
        // guarded pointer would not be null yet. TabForm must answer null at once, so that opening
        // the same list again creates a new form and does not select the dying tab.
        page->setProperty(kTagObject, QVariant::fromValue(QPointer<QWidget>()));
    }
    // A second click within the delay finds the form already gone and arrives here; without this
    // check the page would be listed twice.
    for (const QPointer<QWidget>& waiting : tabsToDelete_) {
        if (waiting == page) {
            return;  // already waiting for removal
        }
    }
    // Stored before the page goes, as the indexes shift once it is removed.
    page->setProperty(kTag, TabControlContainer->currentIndex());
    tabsToDelete_.emplace_back(page);
    // The page is not deleted here because the tab bar is still handling the mouse release that
    // led to this call. The timer lets that event finish first.
    tabItemDelete_->Start();
}

void TMainForm::TimerTabItemDeleteTimer() {
    tabItemDelete_->Stop();
    // Every tab closed since the timer started goes; the selection follows the last one closed.
    int stored = -1;
    for (const QPointer<QWidget>& page : tabsToDelete_) {
        // The entry is null if the page was destroyed in the meantime. Deleting a page also takes
        // its tab out of the tab control.
        if (page) {
            stored = page->property(kTag).toInt();
            delete page.data();
        }
    }
    tabsToDelete_.clear();
    const int count = TabControlContainer->count();
    // The count is checked because the upper bound of clamp would otherwise be -1, below the lower
    // one. Closing the third of three selected tabs stores 2 and selects index 1 of the two left;
    // closing the first stores 0, and -1 is raised to 0.
    if (count > 0 && stored >= 0) {
        TabControlContainer->setCurrentIndex(std::clamp(stored - 1, 0, count - 1));
    }
    // Called directly because selecting an index that is already current sends no signal. It also
    // brings the background back after the last tab.
    TabControlContainerChange();
}

// --- timers ---------------------------------------------------------------------------------------------

void TMainForm::TimerPingTimer() {
    // Without a connection there is nothing to keep alive, and a failing ping every few minutes
    // would only repeat the start-up error.
    if (!DataModuleMain || !DataModuleMain->Connection.Connected()) {
        return;
    }
    // Reopening the query is the whole ping; its result is not read.
    DataModuleMain->QueryPing.Close();
    DataModuleMain->QueryPing.Open();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The timer does not exist yet if a size change arrives during construction. The full-screen
    // check is left to the timer, outside the handling of this event.
    if (resize_) {
        resize_->Start();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Deepest first: an edit form asks about its record before the picker or list it belongs to goes.
    std::vector<std::pair<int, QPointer<QWidget>>> others;
    // The windows are collected before any is closed, and held by guarded pointers, because
    // closing one can destroy others that belong to it.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        // Hidden windows are left out. The list forms behind the tabs are among them, since their
        // panels are shown here but the forms are not.
        if (w == this || !w->isVisible() || type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ||
            type == Qt::Desktop) {
            continue;
        }
        // Counts the parents above the window: a picker without a parent has depth 0, and an edit
        // form opened from it has 1 and is asked first.
        int depth = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
            ++depth;
        }
        others.emplace_back(depth, w);
    }
    // Windows of equal depth keep the order in which Qt listed them.
    std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [depth, w] : others) {
        // The first refusal stops everything: this window stays open and the remaining ones are
        // not asked. Those closed before it stay closed.
        if (w && w->isVisible() && !w->close()) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void TMainForm::TimerResizeTimer() {
    // Stopped before the message, which runs its own event loop; a timer still running could fire
    // again while the message is open.
    resize_->Stop();
    if (isFullScreen()) {
        vxMessage(MsgKind::Information, Localize(QStringLiteral("El modo de pantalla completa está deshabilitado")));
    }
    // Clears the full-screen bit alone, so a maximised window stays maximised. Outside full screen
    // the state is unchanged and nothing happens.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
}

// --- reports and mail -----------------------------------------------------------------------------------

namespace {
// Kept in a function for the same reason as the command table: it is ready whenever the first
// caller installs or asks.
ReportWindowOpener& ReportOpener() {
    static ReportWindowOpener opener;
    return opener;
}
}  // namespace

void SetReportWindowOpener(ReportWindowOpener opener) { ReportOpener() = std::move(opener); }

// The opener receives this window, the action, the report number and the values such as
// Documentos=INGRESOS. The sender may be null, in which case the message speaks of reports in
// general.
void TMainForm::ShowFormReport(QAction* Sender, const QString& sReport, const QString& sValues) {
    if (ReportOpener()) {
        ReportOpener()(*this, Sender, sReport, sValues);
        return;
    }
    NotAvailable(Sender ? Sender->text() : QStringLiteral("Informes"));
}

void TMainForm::SendEmailToCurrentRow() {
    QString to;
    // Only the list in the selected tab is asked. With no tab, no such interface or a null value
    // the recipient stays empty and the mail is started all the same.
    if (const auto* list = dynamic_cast<const IScriptListForm*>(TabForm(TabControlContainer->currentIndex()))) {
        const QVariant v = list->vxGetCurrentValue(QStringLiteral("Email"));
        if (v.isValid() && !v.isNull()) {
            to = v.toString();
        }
    }
    // Checked before the call because invoking an empty function would raise an exception.
    if (!ScriptServices().SendEmail) {
        NotAvailable(QStringLiteral("Enviar un correo electrónico..."));
        return;
    }
    ScriptServices().SendEmail(to, QString(), ConfigText(QStringLiteral("EmailAsunto")),
                               ConfigText(QStringLiteral("EmailCuerpo")));
}

void TMainForm::SendSuggestion() {
    if (!ScriptServices().SendEmail) {
        NotAvailable(QStringLiteral("Buzón de sugerencias"));
        return;
    }
    const QString software = DataModuleMain ? DataModuleMain->sSoftware : QString();
    const QString version = DataModuleMain ? DataModuleMain->sVersion : QString();
    // The four texts go in with one call of arg, so a percent sign and digit inside the configured
    // name are not taken for a placeholder. Missing parts leave their place empty, with the dashes
    // still there.
    const QString subject =
        QStringLiteral("%1 - %2 - %3 %4")
            .arg(ConfigText(QStringLiteral("Nombre")), ConfigText(QStringLiteral("Email")), software, version);
    ScriptServices().SendEmail(vxSuggestionAddress(), QString(), subject,
                               QStringLiteral("<html><body><p>&nbsp;</p></body></html>"));
}

// --- events ---------------------------------------------------------------------------------------------

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the release and not on the press, by which time the bar has dealt with the press.
    // The event is passed on below in either case, so the bar still finishes its own handling.
    if (watched == TabControlContainer->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        auto* bar = TabControlContainer->tabBar();
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int index = bar->tabAt(pos);
        // tabAt answers -1 beside the tabs. A release at 130 on a tab that begins at 120 is passed
        // on as 10 and lies within the close mark.
        if (index >= 0) {
            TabItemContainerMouseUp(index, pos.x() - bar->tabRect(index).left());
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Shown is sent once, at the first display, and not again after hiding or minimising. The zero
    // timer delays it until the event loop is back, so receivers find the window's show event
    // already handled.
    if (!shown_) {
        shown_ = true;
        QTimer::singleShot(0, this, [this] { emit Shown(); });
    }
}

}  // namespace vx
