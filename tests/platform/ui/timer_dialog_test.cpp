/*
 * Covers delayed calls and the dialog service. The debouncer runs on a manual timer that the tests
 * fire themselves, so no time has to pass, while the Qt timer is only started and stopped.
 * Scripted dialogs answer from queues and log each call, with a scope object putting them in use
 * and restoring the previous service. Real message boxes block until closed, so those tests queue
 * a zero-delay callback before opening the box, and it inspects and answers it from inside the
 * modal loop.
 */
#include "platform/ui/dialog_service.h"
#include "platform/ui/timer.h"
#include "ui_test_app.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

namespace vx::ui {
namespace {

using test::UiTest;

struct Request {
    QString Function;
    QString Argument;
};

TEST(DebouncerTest, RequestsWithinTheIntervalDeliverOnlyTheLatestOnce) {
    std::vector<QString> calls;
    auto timer = std::make_unique<ManualTimer>(10);
    // The debouncer takes ownership of the timer; this borrowed pointer stays usable as long as
    // the debouncer lives.
    ManualTimer* t = timer.get();
    Debouncer<Request> debounce(std::move(timer),
                                [&calls](const Request& r) { calls.push_back(r.Function + "|" + r.Argument); });

    debounce.Request({QStringLiteral("DataChange"), QStringLiteral("DataSet=ClientDataSetMaster, Field=Nombre\n")});
    debounce.Request({QStringLiteral("DataChange"), QStringLiteral("DataSet=ClientDataSetMaster, Field=Precio\n")});
    EXPECT_TRUE(calls.empty()) << "nothing runs before the interval passes";
    EXPECT_EQ(t->Starts(), 2) << "every request restarts the timer";
    EXPECT_EQ(t->Interval(), 10);
    // Fire stands for the interval running out and returns whether the timer was active; only the
    // second request, Precio, is delivered.
    ASSERT_TRUE(t->Fire());
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("DataChange|DataSet=ClientDataSetMaster, Field=Precio\n")}));
    EXPECT_FALSE(t->Fire()) << "a one-shot timer stops when it fires";
    EXPECT_EQ(calls.size(), 1u);

    // A button request after a field change replaces it as well; a later request is a new call.
    debounce.Request({QStringLiteral("DataChange"), QStringLiteral("x")});
    debounce.Request({QStringLiteral("VerificarStock"), QStringLiteral("Tabla=INGRESOS, Clave=1")});
    t->Fire();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls.back(), QStringLiteral("VerificarStock|Tabla=INGRESOS, Clave=1"));

    debounce.Request({QStringLiteral("DataChange"), QStringLiteral("y")});
    // Cancel drops the waiting request and stops the timer, so Fire has nothing to run and the
    // count stays at 2.
    debounce.Cancel();
    EXPECT_FALSE(t->Fire());
    EXPECT_EQ(calls.size(), 2u);
}

TEST(DebouncerTest, HandlerMayRequestAgain) {
    int calls = 0;
    auto timer = std::make_unique<ManualTimer>();
    ManualTimer* t = timer.get();
    // The handler is built before the debouncer exists, so it reaches it through this pointer,
    // which must be set before the first Fire.
    Debouncer<int>* self = nullptr;
    Debouncer<int> debounce(std::move(timer), [&](const int& n) {
        ++calls;
        if (n == 1) {
            self->Request(2);
        }
    });
    self = &debounce;
    debounce.Request(1);
    // Delivers 1, and the handler requests 2 during that delivery. The debouncer must not clear
    // the new request or stop its timer when the handler returns; the second Fire then delivers 2
    // and leaves nothing pending.
    t->Fire();
    EXPECT_TRUE(debounce.Pending());
    EXPECT_TRUE(t->IsActive());
    t->Fire();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(debounce.Pending());
}

TEST_F(UiTest, QtTimerStartsRestartsAndStops) {
    auto timer = QtTimerFactory()(50);
    EXPECT_EQ(timer->Interval(), 50);
    EXPECT_FALSE(timer->IsActive());
    timer->Start();
    // Starting a running timer restarts it and is no error. No event loop runs in this test, so
    // the timer cannot expire between the checks.
    timer->Start();
    EXPECT_TRUE(timer->IsActive());
    timer->Stop();
    EXPECT_FALSE(timer->IsActive());
    timer->SetInterval(10);
    EXPECT_EQ(timer->Interval(), 10);
}

// The input alternates description and pattern, split by pipes. Each pair becomes "description
// (pattern)", pairs are joined by two semicolons, and a semicolon inside a pattern turns into a
// space: *.png;*.jpg gives (*.png *.jpg). Text without a pipe passes unchanged.
TEST(FileFilterTest, PipeFiltersBecomeQtFilters) {
    const std::pair<const char*, const char*> cases[] = {
        {"HTML (.html)|*.html", "HTML (.html) (*.html)"},
        {"MS Excel (.slk)|*.slk", "MS Excel (.slk) (*.slk)"},
        {"Base de datos|*.db|Todos|*.*", "Base de datos (*.db);;Todos (*.*)"},
        {"Imágenes|*.png;*.jpg", "Imágenes (*.png *.jpg)"},
        {"Texto (*.txt)", "Texto (*.txt)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(QtFileFilter(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST(ScriptedDialogTest, RecordsCallsAndAnswersFromTheQueue) {
    ScriptedDialogService fake;
    ScopedDialogService scope(fake);
    fake.QueueAnswer(kAnswerYes);
    fake.QueueFileName(QStringLiteral("/tmp/exp.slk"));

    EXPECT_TRUE(Dialogs().Confirm(QStringLiteral("¿Desea eliminar el registro?")));
    EXPECT_FALSE(Dialogs().Confirm(QStringLiteral("¿Otra vez?"))) << "no queued answer: No";
    Dialogs().Information(QStringLiteral("El registro ha sido eliminado."));
    EXPECT_EQ(Dialogs().SaveFileName(QStringLiteral("Exportar"), QStringLiteral("exp"),
                                     QStringLiteral("MS Excel (.slk)|*.slk")),
              QStringLiteral("/tmp/exp.slk"));
    // No file name is left in the queue, so the chooser answers as if cancelled, with an empty
    // name.
    EXPECT_EQ(Dialogs().OpenFileName(QStringLiteral("Abrir"), QString(), QStringLiteral("*.db")), QString());

    ASSERT_EQ(fake.Calls().size(), 5u);
    const auto& confirm = fake.Calls()[0];
    EXPECT_EQ(confirm.Kind, ScriptedDialogService::CallKind::Message);
    EXPECT_EQ(confirm.Message, MessageKind::Confirmation);
    EXPECT_EQ(confirm.Text, QStringLiteral("¿Desea eliminar el registro?"));
    EXPECT_EQ(confirm.Title, QStringLiteral("Confirmación"));
    EXPECT_EQ(fake.Calls()[2].Message, MessageKind::Information);
    const auto& save = fake.Calls()[3];
    EXPECT_EQ(save.Kind, ScriptedDialogService::CallKind::SaveFile);
    EXPECT_EQ(save.Path, QStringLiteral("exp"));
    // The log holds the filter already converted to Qt's form, not the pipe text that was passed
    // in.
    EXPECT_EQ(save.Filter, QStringLiteral("MS Excel (.slk) (*.slk)"));
    // Of the five calls the first Confirm and the save had queued answers; the second Confirm, the
    // Information and the open had none, which gives 3.
    EXPECT_EQ(fake.Unanswered(), 3);
    EXPECT_EQ(fake.PendingAnswers(), 0u);
}

TEST(ScriptedDialogTest, ScopeRestoresThePreviousService) {
    ScriptedDialogService outer;
    ScopedDialogService a(outer);
    {
        ScriptedDialogService inner;
        // Declared after its service, the scope ends first, so the outer service is back in use
        // before the inner one is destroyed.
        ScopedDialogService b(inner);
        Dialogs().Warning(QStringLiteral("dentro"));
        EXPECT_EQ(inner.Calls().size(), 1u);
    }
    Dialogs().Warning(QStringLiteral("fuera"));
    // A single call in the outer log shows that "dentro" reached the inner service alone.
    ASSERT_EQ(outer.Calls().size(), 1u);
    EXPECT_EQ(outer.Calls()[0].Title, QStringLiteral("Aviso"));
}

// The real message box, answered by a zero-delay callback that runs inside its modal loop.
TEST_F(UiTest, QtConfirmationHasSpanishButtonsAndAnswersSixOrSeven) {
    // The answers are written as numbers, so the test pins the values returned and not just the
    // names of the constants.
    for (const auto& [button, expected] : {std::pair{"Sí", 6}, std::pair{"No", 7}}) {
        QStringList captions;
        QString title;
        const QString wanted = QString::fromUtf8(button);
        // Queued before ShowMessage, which does not return until the box closes; the variables
        // captured by reference are still alive when the callback runs.
        QTimer::singleShot(0, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible()) {
                    continue;
                }
                title = box->windowTitle();
                for (QAbstractButton* b : box->buttons()) {
                    captions << b->text();
                }
                for (QAbstractButton* b : box->buttons()) {
                    if (b->text() == wanted) {
                        b->click();
                        return;
                    }
                }
                // If no caption matches, the box is closed anyway so that the modal loop ends and
                // the test can go on to report it.
                box->reject();
            }
        });
        QtDialogService service;
        EXPECT_EQ(service.ShowMessage(MessageKind::Confirmation, QStringLiteral("¿Continuar?")), expected);
        EXPECT_EQ(captions, (QStringList{QStringLiteral("Sí"), QStringLiteral("No")}));
        EXPECT_EQ(title, QStringLiteral("Confirmación"));
    }
}

// What a message box showed, read from inside its modal loop, and the button then pressed.
struct SeenBox {
    QWidget* Owner = nullptr;
    bool OnTop = false;
    bool Modal = false;
    // Like the other starting values, true is what the window test rejects, so a box that was
    // never inspected cannot pass.
    bool SplashShown = true;
    QStringList Buttons;
};

// Call it before ShowMessage, and keep seen alive until that returns, as it is held by reference;
// press is copied because callers pass a temporary. splash may be null and then counts as not
// shown.
void AnswerNextBox(SeenBox& seen, QWidget* splash, const QString& press) {
    QTimer::singleShot(0, [&seen, splash, press] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        // Taken up to the top-level window, so a parent somewhere inside the form still counts as
        // the form.
        seen.Owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        seen.OnTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.Modal = box->isModal();
        seen.SplashShown = splash && splash->isVisible();
        for (QAbstractButton* b : box->buttons()) {
            seen.Buttons << b->text();
        }
        // A second loop, because the click ends the box and returns; the captions have to be
        // complete by then.
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == press) {
                b->click();
                return;
            }
        }
        box->reject();  // Esc or the close box
    });
}

// An edit form stays on top of the main window: a message must belong to it and come above it, and a
// splash screen must not cover it, whether or not the window manager has made the form active yet.
TEST_F(UiTest, MessagesBelongToTheWindowInFrontAndComeAboveIt) {
    QWidget main;
    main.setWindowTitle(QStringLiteral("principal"));
    main.show();
    // The form is both a child of the main window and above it, so a message owned by main could
    // end up hidden behind the form.
    QWidget form(&main, Qt::Window | Qt::WindowStaysOnTopHint);
    form.show();
    QWidget splash(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    for (const bool active : {true, false}) {
        SCOPED_TRACE(active ? "form active" : "nothing active");
        // Shown again on each pass, since the message of the previous pass has hidden it.
        splash.show();
        QApplication::setActiveWindow(active ? &form : nullptr);
        QtDialogService service;
        SeenBox seen;
        AnswerNextBox(seen, &splash, QStringLiteral("Aceptar"));
        EXPECT_EQ(service.ShowMessage(MessageKind::Information, QStringLiteral("Envío completado")), kAnswerOk);
        EXPECT_EQ(seen.Owner, &form);
        EXPECT_TRUE(seen.OnTop);
        EXPECT_TRUE(seen.Modal);
        EXPECT_FALSE(seen.SplashShown) << "the splash steps aside before the message";
        EXPECT_EQ(MessageOwner(), &form);
    }
}

TEST_F(UiTest, QuestionAsksYesNoCancelAndClosingIsCancel) {
    // The empty text matches no button, so AnswerNextBox closes the box instead, which must count
    // as Cancelar.
    const std::pair<const char*, int> cases[] = {
        {"Sí", kAnswerYes}, {"No", kAnswerNo}, {"Cancelar", kAnswerCancel}, {"", kAnswerCancel}};
    for (const auto& [press, expected] : cases) {
        SCOPED_TRACE(press);
        QtDialogService service;
        SeenBox seen;
        AnswerNextBox(seen, nullptr, QString::fromUtf8(press));
        EXPECT_EQ(service.ShowMessage(MessageKind::Question, QStringLiteral("¿Guardar?")), expected);
        // Button order can differ with the platform's style, so the captions are sorted before
        // they are compared.
        seen.Buttons.sort();
        EXPECT_EQ(seen.Buttons, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("No"), QStringLiteral("Sí")}));
    }
    ScriptedDialogService scripted;
    // The default depends on the kind of message: with nothing queued, Confirm gives No, while a
    // question gives Cancel.
    EXPECT_EQ(scripted.ShowMessage(MessageKind::Question, QStringLiteral("¿Guardar?")), kAnswerCancel)
        << "an unanswered question keeps things as they are";
}

}  // namespace
}  // namespace vx::ui
