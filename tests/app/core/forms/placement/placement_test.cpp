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

// The window manager's stacking, bottom to top, as window ids.
QList<quint64> Stacking() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    xprop.waitForFinished(5000);
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    QList<quint64> ids;
    for (const QString& id : out.mid(out.indexOf(QLatin1Char('#')) + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        ids << id.trimmed().toULongLong(nullptr, 16);
    }
    return ids;
}

// A plain window shown while a window that stays on top is open (an edit form) is stacked above it by
// the window manager, not under it where the edit form hid its buttons, also once the user clicks the
// window it was opened from; one shown while nothing stays on top is a plain one.
TEST(PlacementTest, AWindowShownWhileAnotherStaysOnTopIsAboveItUnderAWindowManager) {
    EnsureQtApplication();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        GTEST_SKIP() << "needs an X display with a window manager";
    }
    QWidget plainFirst;
    plainFirst.setWindowTitle(QStringLiteral("antes"));
    plainFirst.resize(400, 300);
    vxPlaceOnShow(plainFirst);
    vxStayAboveWindowsOnTop(plainFirst);
    plainFirst.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plainFirst));
    EXPECT_FALSE(plainFirst.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QWidget onTop(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
    onTop.setWindowTitle(QStringLiteral("ficha"));
    onTop.resize(700, 500);
    vxPlaceOnShow(onTop);
    onTop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&onTop));
    ASSERT_TRUE(QTest::qWaitFor([&] { return onTop.frameGeometry() != onTop.geometry(); }, 3000));

    QWidget opened;
    opened.setWindowTitle(QStringLiteral("abierta con la ficha"));
    opened.resize(500, 400);
    vxPlaceOnShow(opened);
    vxStayAboveWindowsOnTop(opened);
    opened.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&opened));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.frameGeometry() != opened.geometry(); }, 3000));
    // The user clicks the window it was opened from (the main window).
    plainFirst.activateWindow();
    plainFirst.raise();
    QTest::qWait(400);
    const QList<quint64> stack = Stacking();
    const qsizetype top = stack.indexOf(onTop.winId());
    const qsizetype shown = stack.indexOf(opened.winId());
    const qsizetype first = stack.indexOf(plainFirst.winId());
    ASSERT_GE(top, 0);
    ASSERT_GE(shown, 0);
    EXPECT_GT(shown, top) << "stacked under the window that stays on top";
    EXPECT_GT(shown, first) << "under the window it was opened from";
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"),
                           QDir(folder).filePath(QStringLiteral("wm_abierta_con_ficha.png"))});
    }
}

}  // namespace
}  // namespace vx::test
