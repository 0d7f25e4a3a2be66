// The one QApplication of the ui tests (offscreen), with the program's Spanish locale.
#pragma once

#include "support/qt_test_app.h"

#include <QApplication>
#include <QLocale>
#include <QString>
#include <gtest/gtest.h>

#include "platform/data/peer.h"  // QString printing, temporary databases

namespace vx::test {

inline QApplication& UiApp() {
    static QApplication& app = []() -> QApplication& {
        QApplication& created = EnsureQtApplication();
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        return created;
    }();
    return app;
}

class UiTest : public ::testing::Test {
protected:
    UiTest() { UiApp(); }
};

}  // namespace vx::test
