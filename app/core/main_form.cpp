/*
 * Builds the main window in its constructor: a ribbon of fixed height on top and, filling the
 * rest, an area where the tab container and a background label occupy the same space. The data
 * module is consulted only for a startup error to show in the status bar, so it should have been
 * set up before the window is constructed.
 */
#include "app/core/main_form.h"

#include "app/core/data_module_main.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vx {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Talvoran Facturación"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    TabControlRibbon = new QTabWidget(central);
    TabControlRibbon->setObjectName(QStringLiteral("TabControlRibbon"));
    TabControlRibbon->setFixedHeight(140);
    for (const char* page : {"Ventas", "Compras", "Utilidades", "Informes", "Sistema", "Extras", "Ayuda"}) {
        auto* tab = new QWidget(TabControlRibbon);
        tab->setObjectName(QStringLiteral("TabItem") + QString::fromUtf8(page));
        TabControlRibbon->addTab(tab, QString::fromUtf8(page));
    }
    layout->addWidget(TabControlRibbon);

    auto* area = new QWidget(central);
    auto* stack = new QStackedLayout(area);
    // StackAll keeps both widgets visible and puts the current one in front, so the label covers
    // the container until the container is made current.
    stack->setStackingMode(QStackedLayout::StackAll);
    TabControlContainer = new QTabWidget(area);
    TabControlContainer->setObjectName(QStringLiteral("TabControlContainer"));
    TabControlContainer->setTabsClosable(true);
    ImagenFondo = new QLabel(area);
    ImagenFondo->setObjectName(QStringLiteral("ImagenFondo"));
    ImagenFondo->setAlignment(Qt::AlignCenter);
    // Until a background picture is configured the area shows the program's name.
    ImagenFondo->setText(QStringLiteral("Talvoran Facturación"));
    ImagenFondo->setStyleSheet(QStringLiteral("color: #9aa7b4; font-size: 28pt;"));
    stack->addWidget(TabControlContainer);
    stack->addWidget(ImagenFondo);
    stack->setCurrentWidget(ImagenFondo);
    layout->addWidget(area, 1);
    setCentralWidget(central);

    if (DataModuleMain && !DataModuleMain->sStartupError.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("La base de datos no está disponible."));
    }

    resize(964, 581);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect areaRect = screen->availableGeometry();
        // Uses the size set by resize above, so the order matters. On an available area of 1920 by
        // 1040 at the origin, the centre (959, 519) less (482, 290) puts the corner at (477, 229).
        move(areaRect.center() - QPoint(width() / 2, height() / 2));
    }
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        // The zero timer emits from the event loop, after this handler has returned, and is
        // dropped if the window is destroyed first. The flag is already set, so hiding and showing
        // again does not repeat the signal.
        QTimer::singleShot(0, this, [this] { emit Shown(); });
    }
}

}  // namespace vx
