// A new user's first session through the program's own windows, with the keyboard only: Tab, Enter,
// Space, typed text and dates. A customer, a product, an invoice with lines in two VAT groups printed
// to PDF (its totals read back with pdftotext and checked against amounts worked out here), and a
// quote converted into an invoice. Every message box that opens on the way is checked as the user
// sees it: the active window, in front of the window it belongs to, and in Spanish.
#include "support/delivered_data_folder.h"
#include "support/qt_test_app.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/main_form.h"
#include "app/core/maintenance/maintenance_actions.h"
#include "app/core/masterdata/register.h"
#include "app/core/reports/form_informe.h"
#include "app/core/reports/report_services.h"
#include "app/documents/batch/batch_windows.h"
#include "app/documents/conversion/conversion_services.h"
#include "app/documents/forms/document_kinds.h"
#include "app/documents/newsletters/form_mailings.h"
#include "app/documents/receipts/form_recibos.h"
#include "app/program_services.h"
#include "platform/data/peer.h"
#include "platform/ui/file_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace vx::test {
namespace {

QString Describe(const QWidget* w) {
    if (!w) {
        return QStringLiteral("(nada)");
    }
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
        text = b->text();
    }
    return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName() +
           (text.isEmpty() ? QString() : QStringLiteral(" «") + text + QStringLiteral("»"));
}

// A message box as the run met it.
struct SeenBox {
    QString title;
    QString text;
    QStringList buttons;
    bool active = false;       // the application's active window
    bool ownerActive = false;  // its parent the window that was active when it opened
    QString owner;
};

class KeyboardRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        ui::InstallQtSpanishTranslations();
        ASSERT_TRUE(dir.isValid());
        data = MakeDeliveredDataFolder(dir, env);
        // As start-up connects the rooms.
        RegisterFormListClasses();
        RegisterMasterDataClasses();
        RegisterDocumentFormClasses();
        RegisterNewsletterClasses();
        RegisterBatchWindows();
        RegisterReceiptsWindow();
        InstallReportWindows();
        InstallProgramServices();
        InstallConversionServices();
        InstallMaintenanceActions();
        SetMessageBoxHandler(nullptr);  // the program's own boxes
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        DataModuleMain = dm.get();
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        // The machine's printer is a PDF file.
        Reports().PreparePrinter = [this](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printed << dir.filePath(QStringLiteral("impreso%1.pdf").arg(printed.size() + 1));
            printer.setOutputFileName(printed.back());
        };
        connect_ = QObject::connect(qApp, &QApplication::focusChanged, [this](QWidget*, QWidget* now) {
            if (now && !qobject_cast<QMessageBox*>(now->window())) {
                lastWorkWindow = now->window();
            }
        });
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [this] { LookForBox(); });
        watcher.start();
    }
    void TearDown() override {
        watcher.stop();
        QObject::disconnect(connect_);
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        DataModuleMain = nullptr;
        ResetReportServices();
    }

    // A message box that has opened: looked at, then answered with the next planned key.
    void LookForBox() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !qobject_cast<QMessageBox*>(modal) && modal != otherModal) {
            otherModal = modal;
            if (modalHandler) {
                modalHandler(modal);
            }
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->isVisible() || box == answered) {
            return;
        }
        answered = box;
        SeenBox seen;
        seen.title = box->windowTitle();
        seen.text = box->text();
        for (QAbstractButton* b : box->buttons()) {
            seen.buttons << b->text();
        }
        QWidget* owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        seen.owner = Describe(owner);
        seen.ownerActive = owner && owner == lastWorkWindow;
        boxes.push_back(seen);
        const Qt::Key key = answers.isEmpty() ? Qt::Key_Return : answers.takeFirst();
        // The key goes where the box's focus is, after the box has settled in front.
        const size_t index = boxes.size() - 1;
        QTimer::singleShot(150, box, [this, box, key, index] {
            boxes[index].active = QApplication::activeWindow() == box && box->isActiveWindow();
            Shot(QStringLiteral("mensaje-%1").arg(index + 1));
            QWidget* target = QApplication::focusWidget() && box->isAncestorOf(QApplication::focusWidget())
                                  ? QApplication::focusWidget()
                                  : static_cast<QWidget*>(box);
            QTest::keyClick(target, key);
        });
    }

    // Keys go where the user's focus is.
    static QWidget* Focus() { return QApplication::focusWidget(); }
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = Focus() ? Focus() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, mods);
        QTest::qWait(5);
    }
    static void Type(const QString& text) {
        ASSERT_NE(Focus(), nullptr);
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(Focus(), c.toLatin1());
            } else {  // a key of the Spanish keyboard (á, ñ, ...): Qt's key codes follow Latin-1
                QTest::sendKeyEvent(QTest::Click, Focus(), Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
            }
        }
        QTest::qWait(5);
    }
    // Tab until the focus is on the widget pred accepts.
    static bool TabTo(const std::function<bool(QWidget*)>& pred, int most = 120) {
        for (int i = 0; i < most; ++i) {
            if (Focus() && pred(Focus())) {
                return true;
            }
            Key(Qt::Key_Tab);
        }
        return Focus() && pred(Focus());
    }
    static std::function<bool(QWidget*)> Named(const char* name) {
        return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
    }
    static bool TabToButton(const QString& caption, int most = 120) {
        return TabTo([&](QWidget* w) {
            const auto* b = qobject_cast<QAbstractButton*>(w);
            return b && b->text().remove(QLatin1Char('&')).simplified() == caption;
        }, most);
    }
    static bool WaitFor(const std::function<bool()>& pred, int ms = 3000) { return QTest::qWaitFor(pred, ms); }

    // What the screen shows, for a failure's message.
    std::string State() const {
        QString s = QStringLiteral("activa: ") + Describe(QApplication::activeWindow()) + QStringLiteral("; foco: ") +
                    Describe(Focus());
        for (const SeenBox& b : boxes) {
            s += QStringLiteral("\n  mensaje «") + b.title + QStringLiteral("» sobre ") + b.owner + QStringLiteral(": ") + b.text + QStringLiteral(" [") +
                 b.buttons.join(QLatin1Char('/')) + QStringLiteral("]");
        }
        return s.toStdString();
    }
    // A picture of the active window, kept where VX_SCREENSHOT_DIR points.
    static void Shot(const QString& name) {
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (folder.isEmpty() || !QApplication::activeWindow()) {
            return;
        }
        if (qEnvironmentVariableIsSet("DISPLAY") && QGuiApplication::platformName() == QLatin1String("xcb")) {
            QTest::qWait(150);
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QDir(folder).filePath(name + QStringLiteral(".png"))});
        } else {
            QApplication::activeWindow()->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
    }
    QString Peer(const QString& sql) { return Sqlite3(data + QStringLiteral("DB.db"), sql); }

    QTemporaryDir dir;
    StartupEnvironment env;
    QString data;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TMainForm> main;
    QStringList printed;
    QTimer watcher;
    QPointer<QMessageBox> answered;
    QPointer<QWidget> otherModal;
    std::function<void(QWidget*)> modalHandler;
    QPointer<QWidget> lastWorkWindow;
    QMetaObject::Connection connect_;
    std::vector<SeenBox> boxes;
    QList<Qt::Key> answers;
};

// The money of a line and of the document, worked out here in cents: quantity × price, VAT per group.
struct Line {
    int quantity;
    int priceCents;
    int vat;
};
QString Euros(qint64 cents) {
    return QStringLiteral("%1,%2 €").arg(cents / 100).arg(cents % 100, 2, 10, QLatin1Char('0'));
}

TEST_F(KeyboardRunTest, CustomerProductInvoiceToPdfAndAQuoteConverted) {
    main = std::make_unique<TMainForm>();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    main->resize(area.size() - QSize(40, 80));
    main->move(area.topLeft());
    main->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    auto activeIs = [](const char* name) {
        return WaitFor([name] { return QApplication::activeWindow() && QApplication::activeWindow()->objectName() == QLatin1String(name); });
    };
    auto backToMain = [this] { return WaitFor([this] { return QApplication::activeWindow() == main.get(); }); };

    // 1. A customer: the ribbon's "Clientes", the list's "Crear", the fields in their order.
    ASSERT_TRUE(TabToButton(QStringLiteral("Clientes")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(TabToButton(QStringLiteral("Crear")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(activeIs("FormClientes")) << State();
    Shot(QStringLiteral("01-cliente-nuevo"));
    ASSERT_TRUE(TabTo(Named("DBEditNombre")));
    Type(QStringLiteral("Talleres Gómez S.L."));
    Key(Qt::Key_Return);  // Enter moves on as Tab does
    Key(Qt::Key_Return);
    ASSERT_TRUE(Focus() && Focus()->objectName() == QLatin1String("DBEditNIF")) << State();
    Type(QStringLiteral("B87654321"));
    Key(Qt::Key_Tab);
    Type(QStringLiteral("Calle Luna 5"));
    Key(Qt::Key_Tab);
    Type(QStringLiteral("28004"));
    Key(Qt::Key_Tab);
    Type(QStringLiteral("Madrid"));
    Shot(QStringLiteral("02-cliente-tecleado"));
    ASSERT_TRUE(TabToButton(QStringLiteral("Aceptar")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(backToMain()) << State();
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_CLIENTES || '|' || Nombre || '|' || NIF || '|' || CodigoPostal FROM CLIENTES")),
              QStringLiteral("0001|Talleres Gómez S.L.|B87654321|28004"));

    // 2. A product at 21 %, stock kept (none in the shop yet).
    ASSERT_TRUE(TabToButton(QStringLiteral("Productos")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(TabToButton(QStringLiteral("Crear")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(activeIs("FormProductos")) << State();
    ASSERT_TRUE(TabTo(Named("DBEditNombre")));
    Type(QStringLiteral("Taladro percutor"));
    ASSERT_TRUE(TabTo(Named("DBEditIVA")));
    Type(QStringLiteral("21"));
    ASSERT_TRUE(TabTo(Named("DBEditPrecio1")));
    Type(QStringLiteral("100"));
    Shot(QStringLiteral("03-producto-tecleado"));
    ASSERT_TRUE(TabToButton(QStringLiteral("Aceptar")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(backToMain()) << State();
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_PRODUCTOS || '|' || Nombre || '|' || IVA || '|' || Precio1 FROM PRODUCTOS")),
              QStringLiteral("001|Taladro percutor|21.0|100.0"));

    // 3. A document of the list behind ribbon button listButton for the new customer, dated by typing;
    // lines with a product code (its name, price and VAT come from the product) or a typed concept.
    const QDate today = QDate::currentDate();
    const QDate date = today.day() > 1 ? today.addDays(-1) : today.addDays(1);
    auto makeDocument = [&](const QString& listButton, const std::vector<std::pair<QString, Line>>& lines,
                            const QString& shot) {
        ASSERT_TRUE(TabToButton(listButton));
        Key(Qt::Key_Space);
        ASSERT_TRUE(TabToButton(QStringLiteral("Crear")));
        Key(Qt::Key_Space);
        ASSERT_TRUE(activeIs("FormFacturacion")) << State();
        QWidget* form = QApplication::activeWindow();
        ASSERT_TRUE(TabTo(Named("DateEditFecha")));
        Type(date.toString(QStringLiteral("dd/MM/yyyy")));
        ASSERT_TRUE(TabTo(Named("DBEditNombre")));
        Type(QStringLiteral("Talleres"));
        ASSERT_TRUE(WaitFor([] { return QApplication::activePopupWidget() != nullptr; })) << "no list of matching customers";
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
        ASSERT_TRUE(WaitFor([form] { return form->findChild<QLineEdit*>(QStringLiteral("EditNIF"))->text() == QLatin1String("B87654321"); }))
            << State();
        auto* grid = form->findChild<QTableView*>(QStringLiteral("GridDetalles"));
        ASSERT_NE(grid, nullptr);
        auto column = [grid] { return grid->model()->headerData(grid->currentIndex().column(), Qt::Horizontal).toString(); };
        // Arrows move between the cells; typing starts editing one, Enter ends it.
        auto enterCell = [&](const QString& title, const QString& text) {
            for (int i = 0; i < 12 && column() != title; ++i) {
                Key(Qt::Key_Right);
            }
            for (int i = 0; i < 12 && column() != title; ++i) {
                Key(Qt::Key_Left);
            }
            ASSERT_EQ(column(), title) << State();
            Type(text);
            Key(Qt::Key_Return);
            QTest::qWait(40);  // a person's pace: the line's requests of the last cell have run
        };
        for (const auto& [code, line] : lines) {
            ASSERT_TRUE(TabToButton(QStringLiteral("Crear")));
            Key(Qt::Key_Space);
            ASSERT_TRUE(TabTo(Named("GridDetalles")));
            if (!code.isEmpty()) {
                enterCell(QStringLiteral("Código"), code);
                enterCell(QStringLiteral("Cantidad"), QString::number(line.quantity));
            } else {
                enterCell(QStringLiteral("Descripción"), QStringLiteral("Mano de obra"));
                enterCell(QStringLiteral("Cantidad"), QString::number(line.quantity));
                enterCell(QStringLiteral("Precio"), QString::number(line.priceCents / 100.0, 'f', 2).replace(QLatin1Char('.'), QLatin1Char(',')));
                enterCell(QStringLiteral("IVA"), QString::number(line.vat));
            }
        }
        Shot(shot);
        ASSERT_TRUE(TabToButton(QStringLiteral("Aceptar"))) << State();
        Key(Qt::Key_Space);
        ASSERT_TRUE(backToMain()) << State();
    };
    const std::vector<std::pair<QString, Line>> invoiceLines = {{QStringLiteral("001"), {2, 10000, 21}},
                                                                {QString(), {3, 1250, 10}}};
    makeDocument(QStringLiteral("Facturas de venta"), invoiceLines, QStringLiteral("04-factura-tecleada"));
    if (HasFatalFailure()) {
        return;
    }
    const QString number = Peer(QStringLiteral("SELECT ID_INGRESOS FROM INGRESOS"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Fecha || '|' || ID_CLIENTES || '|' || (SELECT COUNT(*) FROM INGRESOS_DATOS) FROM INGRESOS")),
              date.toString(Qt::ISODate) + QStringLiteral("|0001|2"));

    // 4. Printed from the list: the preview, its "Imprimir", a printer that writes PDF files.
    ASSERT_TRUE(TabToButton(QStringLiteral("Imprimir")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(activeIs("FormPreview")) << State();
    Shot(QStringLiteral("05-vista-previa"));
    ASSERT_TRUE(TabToButton(QStringLiteral("Imprimir")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(WaitFor([this] { return !printed.isEmpty() && QFileInfo(printed.back()).size() > 0; }, 5000)) << State();
    // The amounts worked out here: bases and VAT per group, and the total.
    std::map<int, qint64> bases;
    for (const auto& [code, line] : invoiceLines) {
        bases[line.vat] += qint64(line.quantity) * line.priceCents;
    }
    qint64 total = 0;
    QStringList expected;
    for (const auto& [vat, base] : bases) {
        const qint64 tax = (base * vat + 50) / 100;
        total += base + tax;
        expected << Euros(base) << Euros(tax);
    }
    expected << Euros(total);
    EXPECT_EQ(Euros(total), QStringLiteral("283,25 €"));  // 200 + 42 + 37,50 + 3,75
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), printed.back(), QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(10000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(text.contains(number)) << text.toStdString();
    for (const QString& amount : expected) {
        EXPECT_TRUE(text.contains(amount)) << amount.toStdString() << "\n" << text.toStdString();
    }
    const QRegularExpression totalLine(QStringLiteral("TOTAL\\s+(\\S+ €)"));
    const QRegularExpressionMatch m = totalLine.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.toStdString();
    EXPECT_EQ(m.captured(1), Euros(total));
    Key(Qt::Key_Escape);  // closes the preview
    ASSERT_TRUE(backToMain()) << State();

    // 5. A quote, then "Traspasar" on the quotes' list.
    makeDocument(QStringLiteral("Presupuestos"), {{QStringLiteral("001"), {1, 10000, 21}}}, QStringLiteral("06-presupuesto-tecleado"));
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(Peer(QStringLiteral("SELECT COUNT(*) FROM PRESUPUESTOS")), QStringLiteral("1"));
    ASSERT_TRUE(TabToButton(QStringLiteral("Traspasar")));
    modalHandler = [this](QWidget* modal) {
        // The conversion window: its destination as proposed, "Traspasar" by keyboard.
        QTimer::singleShot(200, modal, [this, modal] {
            Shot(QStringLiteral("07-traspaso"));
            if (TabToButton(QStringLiteral("Traspasar"), 40)) {
                Key(Qt::Key_Space);
            }
        });
    };
    Key(Qt::Key_Space);
    ASSERT_TRUE(backToMain()) << State();
    // The first destination proposed for a quote: a delivery note with its line and amount.
    EXPECT_EQ(Peer(QStringLiteral("SELECT ID_CLIENTES || '|' || TOTAL || '|' || (SELECT COUNT(*) FROM ALBARANES_DATOS) FROM ALBARANES")),
              QStringLiteral("0001|121.0|1"));
    EXPECT_EQ(Peer(QStringLiteral("SELECT Traspasado FROM PRESUPUESTOS")), QStringLiteral("1")) << State();

    // 6. A report's parameter window from the ribbon's "Informes" page, centred on the main window.
    ASSERT_TRUE(TabTo([this](QWidget* w) { return qobject_cast<QTabBar*>(w) && w->parentWidget() == main->TabControlRibbon; }));
    for (int i = 0; i < 6 && main->TabControlRibbon->tabText(main->TabControlRibbon->currentIndex()) != QLatin1String("Informes"); ++i) {
        Key(Qt::Key_Right);
    }
    ASSERT_TRUE(TabToButton(QStringLiteral("Estadísticas de productos")));
    Key(Qt::Key_Space);
    ASSERT_TRUE(activeIs("VxFormInforme")) << State();
    QWidget* parameters = QApplication::activeWindow();
    QTest::qWait(200);
    Shot(QStringLiteral("08-parametros-informe"));
    EXPECT_LE((parameters->frameGeometry().center() - main->frameGeometry().center()).manhattanLength(), 40)  // a window manager frames it after it is placed
        << parameters->frameGeometry().x() << "," << parameters->frameGeometry().y();
    Key(Qt::Key_Escape);
    ASSERT_TRUE(backToMain()) << State();

    // Every message of the run: in front, over the window it belongs to, in Spanish.
    EXPECT_FALSE(boxes.empty());
    const QRegularExpression english(QStringLiteral("\\b(OK|Cancel|Yes|No to All|Yes to All|Save|Open|Close|Apply|Discard|Abort|Retry|Ignore|Help|Warning|Error|Information|Question)\\b"));
    for (const SeenBox& b : boxes) {
        SCOPED_TRACE(b.text.toStdString());
        EXPECT_TRUE(b.active) << "the box is not the active window";
        EXPECT_TRUE(b.ownerActive) << "its parent " << b.owner.toStdString() << " is not the window the user was in";
        for (const QString& shown : QStringList{b.title, b.text} + b.buttons) {
            EXPECT_FALSE(english.match(shown).hasMatch()) << shown.toStdString();
        }
    }
    // The run's messages, for the log.
    std::printf("%s\n", State().c_str());
}

}  // namespace
}  // namespace vx::test
