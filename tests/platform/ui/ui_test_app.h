// The one QApplication of the ui tests (offscreen), with the program's Spanish locale.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QString>
#include <gtest/gtest.h>

#include "platform/data/peer.h"  // QString printing, temporary databases

namespace vx::test {

inline QApplication& UiApp() {
    static int argc = 1;
    static char name[] = "ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        return new QApplication(argc, argv);
    }();
    return *app;
}

class UiTest : public ::testing::Test {
protected:
    UiTest() { UiApp(); }
};

}  // namespace vx::test
