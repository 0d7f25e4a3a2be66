// The ribbon as the user sees it: a picture on every button, captions lined up and whole, no empty
// band, at the smallest window the program allows and on a large screen.
#include "app/core/forms/main_form.h"
#include "app/core/forms/ribbon_look.h"

#include "support/qt_test_app.h"

#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace vx {
namespace {

// For each window size and each ribbon page, the first button found is the yardstick: the others
// must share its top and height. The bottom edge of the lowest widget seen so far is carried
// along, first through the buttons and then the labels, to measure what is left empty below them.
TEST(RibbonLookTest, EveryPageAtEverySize) {
    test::EnsureQtApplication();
    TMainForm w;
    w.show();
    QCoreApplication::processEvents();
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    const bool themed = QIcon::themeName() == QLatin1String(kRibbonIconTheme);
    EXPECT_TRUE(themed) << "the icon theme is not installed";
    ASSERT_LE(w.minimumWidth(), 964);  // the window's designed size stays possible

    for (const QSize size : {w.minimumSize(), QSize(1024, 700), QSize(1920, 1080)}) {
        w.resize(size);
        for (int p = 0; p < w.TabControlRibbon->count(); ++p) {
            w.TabControlRibbon->setCurrentIndex(p);
            // Lets the resize and the page change reach the layouts; the geometry read below would
            // otherwise be that of the previous page or size.
            QCoreApplication::processEvents();
            QWidget* page = w.TabControlRibbon->widget(p);
            const QString where =
                QStringLiteral("%1 at %2x%3").arg(page->objectName()).arg(size.width()).arg(size.height());
            SCOPED_TRACE(where.toStdString());
            const QList<QToolButton*> buttons = page->findChildren<QToolButton*>();
            ASSERT_FALSE(buttons.isEmpty());
            int lowest = 0;
            for (QToolButton* b : buttons) {
                SCOPED_TRACE(b->objectName().toStdString());
                EXPECT_FALSE(b->icon().isNull());
                EXPECT_EQ(b->iconSize(), QSize(kRibbonIconSize, kRibbonIconSize));
                // Without the icon theme the test has already failed once above, so the lookup by
                // name is skipped rather than failing again for every button.
                if (themed) {
                    EXPECT_TRUE(QIcon::hasThemeIcon(RibbonIconName(b->objectName())))
                        << RibbonIconName(b->objectName()).toStdString();
                }
                // Same top and height: pictures and captions of a page are on one line each.
                EXPECT_EQ(b->mapTo(page, QPoint(0, 0)).y(), buttons.first()->mapTo(page, QPoint(0, 0)).y());
                EXPECT_EQ(b->height(), buttons.first()->height());
                // Whole: inside the page, and wide enough for its longest caption line.
                const QRect inPage(b->mapTo(page, QPoint(0, 0)), b->size());
                EXPECT_TRUE(page->rect().contains(inPage)) << inPage.right() << " > " << page->width();
                for (const QString& line : b->text().split(QLatin1Char('\n'))) {
                    // Leaves 4 pixels of the button's width free: on a button 80 wide, a caption
                    // line may take up to 76.
                    EXPECT_LE(b->fontMetrics().horizontalAdvance(line), b->width() - 4) << line.toStdString();
                }
                lowest = std::max(lowest, inPage.bottom());
            }
            // Frozen before the labels raise the running maximum; otherwise the second caption in
            // a row would be compared with the first one's bottom edge and fail.
            const int buttonsBottom = lowest;
            for (QLabel* label : page->findChildren<QLabel*>()) {
                const QRect inPage(label->mapTo(page, QPoint(0, 0)), label->size());
                EXPECT_TRUE(page->rect().contains(inPage)) << label->text().toStdString();
                EXPECT_GT(inPage.top(), buttonsBottom) << "a group's caption under its buttons";
                lowest = std::max(lowest, inPage.bottom());
            }
            // bottom() is the last row inside a rectangle, hence the 1. On a page 100 high, a
            // lowest row of 91 leaves 99 - 91 = 8 and passes; 90 leaves 9 and fails.
            EXPECT_LE(page->height() - 1 - lowest, 8) << "an empty band below the buttons";
            if (!folder.isEmpty()) {
                w.grab().save(QDir(folder).filePath(QStringLiteral("ribbon-%1-%2x%3.png")
                                                        .arg(page->objectName().mid(7))
                                                        .arg(size.width())
                                                        .arg(size.height())));
            }
        }
    }
}

// A single word gets an empty second line, so its caption is as tall as the others. Longer
// captions break at the space that keeps the longer line shortest: "Impresión de" and "documentos"
// need 12 characters, while a break one word earlier would need 13. The trailing blank is dropped.
TEST(RibbonLookTest, CaptionsOnTwoLines) {
    EXPECT_EQ(RibbonButtonText(QStringLiteral("Países")), QStringLiteral("Países\n"));
    EXPECT_EQ(RibbonButtonText(QStringLiteral("Impresión de documentos ")), QStringLiteral("Impresión de\ndocumentos"));
    EXPECT_EQ(RibbonButtonText(QStringLiteral("Traspasar documentos de compra y venta")),
              QStringLiteral("Traspasar documentos\nde compra y venta"));
    EXPECT_EQ(RibbonButtonText(QStringLiteral("Configuración general...")),
              QStringLiteral("Configuración\ngeneral..."));
}

}  // namespace
}  // namespace vx
