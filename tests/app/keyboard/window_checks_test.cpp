// The program's windows as a new user meets them, opened from the main window's own actions: where
// the tool windows open and how they close, where the keyboard starts in the composer and in a
// report's questions, and a window opened while an edit form (which stays on top) is open.
#include "support/delivered_data_folder.h"
#include "support/qt_test_app.h"

#include "app/core/data_module_main.h"
#include "app/core/dialogs.h"
#include "app/core/forms/form_list.h"
#include "app/core/forms/main_form.h"
#include "app/core/mail/form_html.h"
#include "app/core/mail/send_email.h"
#include "app/core/maintenance/maintenance_actions.h"
#include "app/core/masterdata/register.h"
#include "app/core/reports/form_informe.h"
#include "app/core/reports/report_services.h"
#include "app/core/script_host.h"
#include "app/documents/batch/batch_windows.h"
#include "app/documents/conversion/conversion_services.h"
#include "app/documents/forms/document_kinds.h"
#include "app/documents/newsletters/form_mailings.h"
#include "app/documents/receipts/form_recibos.h"
#include "app/program_services.h"
#include "platform/ui/file_dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace vx::test {
namespace {

QString Name(const QWidget* w) {
    return w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName()
             : QStringLiteral("(nada)");
}

class WindowChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureQtApplication();
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        ui::InstallQtSpanishTranslations();
        ASSERT_TRUE(dir.isValid());
        MakeDeliveredDataFolder(dir, env);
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
        SetMessageBoxHandler([](MsgKind, const QString&, const QString&) { return mrOk; });
        dm = std::make_unique<TDataModuleMain>(nullptr, env);
        DataModuleMain = dm.get();
        ASSERT_TRUE(dm->sStartupError.isEmpty()) << dm->sStartupError.toStdString();
        InstallMailServices();
        main = std::make_unique<TMainForm>();
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != main.get() && w->isVisible()) {
                w->close();
            }
        }
        main.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dm.reset();
        DataModuleMain = nullptr;
        SetMessageBoxHandler(nullptr);
        ResetReportServices();
    }

    // Runs the main window's action and answers the window it opened (shown and active).
    QWidget* Open(const char* action) {
        QList<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible()) {
                before << w;
            }
        }
        auto* a = main->ActionList->findChild<QAction*>(QLatin1String(action));
        EXPECT_NE(a, nullptr) << action;
        if (!a) {
            return nullptr;
        }
        a->trigger();
        QWidget* opened = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() && !before.contains(w) && w->windowType() != Qt::Popup) {
                    opened = w;
                }
            }
            return opened != nullptr;
        });
        if (opened) {
            opened->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(opened)) << action;
            // The keyboard reaches the window a moment after it is active.
            QTest::qWaitFor([&] {
                return QApplication::activeWindow() == opened && QApplication::focusWidget() &&
                       QApplication::focusWidget()->window() == opened;
            });
        }
        return opened;
    }

    QTemporaryDir dir;
    StartupEnvironment env;
    std::unique_ptr<TDataModuleMain> dm;
    std::unique_ptr<TMainForm> main;
};

// The tool windows of the ribbon open centred on the main window (they opened in the screen's corner,
// wherever the main window was), inside the screen; Escape closes those whose "Cancelar" closes them
// without a change, and leaves the two where closing loses work (a run of e-mails, the configuration's
// changes).
TEST_F(WindowChecksTest, ToolWindowsOpenOnTheMainWindowAndEscapeClosesThoseWithACancel) {
    const QRect area = main->screen()->availableGeometry();
    main->resize(qMin(area.width(), 1000), qMin(area.height(), 680));
    main->move(area.center() - QPoint(main->width() / 2, main->height() / 2) + QPoint(60, 40));
    QTest::qWait(20);
    struct Case {
        const char* Action;
        bool EscapeCloses;
    };
    const Case cases[] = {
        {"ActionActualizarIVA", true},  {"ActionActualizarPrecios", true}, {"ActionCalendario", true},
        {"ActionImprimir", true},       {"ActionRecibos", true},           {"ActionEnviar", false},
        {"ActionConfiguracion", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Action);
        QPointer<QWidget> w = Open(c.Action);
        ASSERT_TRUE(w);
        const QRect frame = w->frameGeometry();
        EXPECT_TRUE(area.contains(frame));
        // Centred on the main window as far as the screen allows.
        const QPoint want(qBound(area.left() + frame.width() / 2, main->frameGeometry().center().x(),
                                 area.right() - frame.width() / 2),
                          qBound(area.top() + frame.height() / 2, main->frameGeometry().center().y(),
                                 area.bottom() - frame.height() / 2));
        EXPECT_LE((frame.center() - want).manhattanLength(), 40)  // a window manager frames it after it is placed
            << "centre " << frame.center().x() << "," << frame.center().y() << " want " << want.x() << "," << want.y();
        QWidget* focus = QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget())
                             ? QApplication::focusWidget()
                             : w.data();
        QTest::keyClick(focus, Qt::Key_Escape);
        QTest::qWait(20);
        EXPECT_EQ(!w || !w->isVisible(), c.EscapeCloses) << "focus on " << Name(focus).toStdString();
        if (w) {
            w->close();
            QTest::qWait(20);
        }
    }
}

// The composer takes the keyboard where the user writes: the recipient when there is none, otherwise
// the message, HTML or plain. It was left on the ribbon's tab, where typed text went nowhere.
TEST_F(WindowChecksTest, TheComposerStartsWhereTheUserWrites) {
    struct Case {
        const char* Name;
        QString To;
        QString Body;
        const char* Focus;
    };
    const Case cases[] = {
        {"no recipient", QString(), QStringLiteral("<html><body><p>Hola</p></body></html>"), "EditPara"},
        {"HTML message", QStringLiteral("ana@example.com"), QStringLiteral("<html><body><p>Hola</p></body></html>"),
         "HtmlEditor"},
        {"plain message", QStringLiteral("ana@example.com"), QStringLiteral("Hola"), "MemoHTML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptServices().SendEmail(c.To, QString(), QStringLiteral("Asunto"), c.Body);
        TFormHTML* composer = nullptr;
        QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* f = qobject_cast<TFormHTML*>(w); f && f->isVisible()) {
                    composer = f;
                }
            }
            return composer != nullptr;
        });
        ASSERT_NE(composer, nullptr);
        composer->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(composer));
        QTest::qWaitFor(
            [&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == composer; });
        EXPECT_EQ(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(),
                  QLatin1String(c.Focus));
        if (QString(c.Focus) == QLatin1String("EditPara")) {
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("luis@example.com"));
            EXPECT_EQ(composer->EditPara->text(), QStringLiteral("luis@example.com")) << "what is typed goes there";
        }
        composer->setAttribute(Qt::WA_DeleteOnClose);
        composer->close();
        QTest::qWait(20);
    }
}

// A report's date questions are the program's date box: Tab leaves the box for the next question (Qt's
// own box walked its day, month and year first), and a date typed whole is taken.
TEST_F(WindowChecksTest, TabGoesFromQuestionToQuestionInAReportWindow) {
    QPointer<QWidget> w = Open("ActionInformeComisiones");
    ASSERT_TRUE(w);
    auto* report = qobject_cast<TVxFormInforme*>(w.data());
    ASSERT_NE(report, nullptr) << Name(w).toStdString();
    auto* from = report->findChild<QDateEdit*>(QStringLiteral("FechaDesde"));
    ASSERT_NE(from, nullptr);
    from->setFocus();
    QTest::keyClicks(from, QStringLiteral("05/03/2025"));
    QStringList walk;
    for (int i = 0; i < 5 && QApplication::focusWidget(); ++i) {
        walk << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(walk.join(QLatin1Char(' ')), QStringLiteral("FechaDesde FechaHasta Documentos ButtonOk Button1"));
    EXPECT_EQ(from->date(), QDate(2025, 3, 5));
}

// A window opened from the main window while an edit form is open (edit forms stay on top) stays on top
// too, else the edit form covers it: a report's questions, the composer of "Enviar un correo
// electrónico...". With no edit form open the same window is a plain one.
TEST_F(WindowChecksTest, AWindowOpenedWhileAnEditFormIsOpenStaysInFrontOfIt) {
    auto onTop = [](const QWidget* w) {
        return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && w->windowHandle() &&
               w->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    };
    QPointer<QWidget> alone = Open("ActionInformeListaClientes");
    ASSERT_TRUE(alone);
    EXPECT_FALSE(onTop(alone)) << "nothing stays on top: a plain window";
    alone->close();

    auto* list = qobject_cast<TVxDBFormList*>(main->InsertFrame(QStringLiteral("TVxDBFormListClientes")));
    ASSERT_NE(list, nullptr);
    list->DataSetInsert1->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->pFormEdit && list->pFormEdit->isVisible(); }));
    ASSERT_TRUE(list->pFormEdit->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    main->activateWindow();
    for (const char* action : {"ActionInformeListaClientes", "ActionEnviarCorreo", "ActionActualizarPrecios"}) {
        SCOPED_TRACE(action);
        QPointer<QWidget> w = Open(action);
        ASSERT_TRUE(w);
        EXPECT_TRUE(onTop(w)) << Name(w).toStdString();
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->close();
        QTest::qWait(20);
        main->activateWindow();
    }
}

}  // namespace
}  // namespace vx::test
