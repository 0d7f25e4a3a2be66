// The one QApplication of a widget test executable: offscreen unless the environment says otherwise,
// created on first use and never destroyed (torn down among the exit handlers, after Qt's own statics,
// a GUI application crashes once a window has been shown).
#pragma once

#include <QApplication>
#include <QByteArray>

namespace vx::test {

inline QApplication& EnsureQtApplication() {
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        static int argc = 1;
        static char name[] = "talvoran_tests";
        static char* argv[] = {name, nullptr};
        auto* created = qobject_cast<QApplication*>(QCoreApplication::instance());
        return created ? created : new QApplication(argc, argv);
    }();
    return *app;
}

}  // namespace vx::test
