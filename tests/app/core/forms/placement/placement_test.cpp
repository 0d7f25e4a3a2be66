#include "app/core/forms/window_placement.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vx::test {
namespace {

QString Text(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Under a real window manager (run by the window-manager test on Xvfb; skipped elsewhere), which
// adds the frame only once a window is mapped: every placed window ends with all of its frame, the
// title bar included, inside the screen's available area, however large it asked to be; one that
// fits keeps the place it was given.
TEST(PlacementTest, TheWholeFrameIsInsideTheScreenUnderAWindowManager) {
    EnsureQtApplication();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display with a window manager";
    }
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* Name;
        QSize Asked;
    };
    const Case cases[] = {
        {"as tall as the screen (the preview)", QSize(qMin(1100, area.width()), area.height())},
        {"larger than the screen", QSize(area.width() + 200, area.height() + 200)},
        {"small", QSize(500, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QWidget w;
        w.setWindowTitle(QString::fromLatin1(c.Name));
        w.resize(c.Asked);
        vxPlaceOnShow(w);
        w.show();
        const bool framed = QTest::qWaitFor([&] { return w.frameGeometry() != w.geometry(); }, 3000);
        ASSERT_TRUE(framed) << "the window manager gave the window no frame";
        const QRect placed = w.geometry();
        // Waited for twice: on a busy machine the window manager may move the window again after framing it.
        QTest::qWaitFor([&] { return area.contains(w.frameGeometry()); }, 3000);
        QTest::qWait(300);
        QTest::qWaitFor([&] { return area.contains(w.frameGeometry()); }, 3000);
        EXPECT_TRUE(area.contains(w.frameGeometry()))
            << "frame " << Text(w.frameGeometry()).toStdString() << " inside " << Text(area).toStdString();
        if (c.Asked.height() < area.height() / 2) {
            EXPECT_EQ(w.geometry(), placed) << "a window that fits stays where it was placed";
        }
        const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
        if (!folder.isEmpty() && c.Asked.height() == area.height()) {
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QDir(folder).filePath(QStringLiteral("wm_ventana_alta.png"))});
        }
    }
}

}  // namespace
}  // namespace vx::test
