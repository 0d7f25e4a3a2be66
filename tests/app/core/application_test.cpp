/*
 * Checks that an exception leaving a Qt event handler ends up as an error message box and not in
 * the code that sent the event. The test swaps in a message box handler that records the text,
 * sends one event to an object that throws, then compares the recorded texts.
 */
#include "app/core/application.h"
#include "app/core/dialogs.h"

#include <QEvent>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

namespace vx {
namespace {

class Throwing : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::User) {
            throw std::runtime_error("No se encuentra el campo 'X'.");
        }
        return QObject::event(e);
    }
};

// An error leaving an event handler is shown in a message box; the program goes on.
TEST(ApplicationTest, ErrorsLeavingAnEventAreShown) {
    std::unique_ptr<TApplication> own;
    if (!QCoreApplication::instance()) {
        // QCoreApplication holds on to argc and argv for its whole life, so they are static.
        static int argc = 1;
        static char name[] = "app_core_tests";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<TApplication>(argc, argv);
    }
    ASSERT_NE(dynamic_cast<TApplication*>(QCoreApplication::instance()), nullptr);
    QStringList shown;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](MsgKind kind, const QString&, const QString& text) {
        EXPECT_EQ(kind, MsgKind::Error);
        shown << text;
        return mrOk;
    });
    Throwing target;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&target, &event));
    // The handler captures a local by reference, so it must be gone before the test returns.
    SetMessageBoxHandler(previous);
    EXPECT_EQ(shown, QStringList{QStringLiteral("No se encuentra el campo 'X'.")});
}

}  // namespace
}  // namespace vx
