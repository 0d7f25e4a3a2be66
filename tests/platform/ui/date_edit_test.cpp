/*
 * Tests DateEdit, a date box that accepts dates typed in several short forms. The table test calls
 * the parser directly with a fixed current day, and the other two drive real boxes with key
 * presses and mouse clicks. A box is blank when it holds its minimum date, for which it shows a
 * special text. Typed text stays plain text until Tab or Return, which turn it into a date or, if
 * it is no date, bring a warning.
 */
#include "platform/ui/date_edit.h"
#include "platform/ui/dialog_service.h"
#include "ui_test_app.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace vx::ui {
namespace {

using test::UiTest;

TEST(DateEditTest, TypedTextsAndTheDatesTheyStandFor) {
    // The current day is passed in so that a text without a year gives the same result whenever
    // the test runs.
    const QDate today(2026, 12, 17);
    // Slash, dash and point all separate, and eight or six digits may stand without separators. A
    // year of two digits, 26, becomes 2026, and "5/3" takes the year of the given day. Day and
    // month are never swapped to save a text: "12/13/2026" is refused because there is no month
    // 13. "123" fits neither digit length.
    const std::pair<const char*, QDate> cases[] = {
        {"05/03/2026", QDate(2026, 3, 5)},
        {"5/3/2026", QDate(2026, 3, 5)},
        {"05-03-26", QDate(2026, 3, 5)},
        {"05.03.2026", QDate(2026, 3, 5)},
        {"05032026", QDate(2026, 3, 5)},
        {"050326", QDate(2026, 3, 5)},
        {"5/3", QDate(2026, 3, 5)},
        {"29/02/2024", QDate(2024, 2, 29)},
        {"31/02/2026", QDate()},
        {"29/02/2025", QDate()},
        {"00/01/2026", QDate()},
        {"12/13/2026", QDate()},
        {"1/2/3/4", QDate()},
        {"123", QDate()},
    };
    for (const auto& [text, expected] : cases) {
        QString error;
        EXPECT_EQ(DateEdit::ParseTypedDate(QString::fromLatin1(text), &error, today), expected) << text;
        // The error text is filled exactly when no date results, so a caller may test either one.
        EXPECT_EQ(error.isEmpty(), expected.isValid()) << text;
    }
    QString error;
    // There are two kinds of refusal: a text in the form of a date for a day that does not exist,
    // and a text that is no date at all.
    DateEdit::ParseTypedDate(QStringLiteral("31/02/2026"), &error, today);
    EXPECT_EQ(error, QStringLiteral(
                         "La fecha 31/02/2026 no existe. Escriba la fecha como dd/mm/aaaa, por ejemplo 17/12/2026."));
    DateEdit::ParseTypedDate(QStringLiteral("123"), &error, today);
    EXPECT_EQ(error,
              QStringLiteral("«123» no es una fecha. Escriba la fecha como dd/mm/aaaa, por ejemplo 17/12/2026."));
}

// Typed with the keys, as a user does, into a box that shows a blank for "no date".
TEST_F(UiTest, DigitsTypedIntoTheBoxMakeTheDate) {
    ScriptedDialogService dialogs;
    ScopedDialogService scope(dialogs);
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* date = new DateEdit(&form);
    date->setMinimumDate(QDate(1899, 12, 30));
    date->setSpecialValueText(QStringLiteral(" "));
    // Going to the minimum date is what makes the box blank.
    date->setDate(date->minimumDate());
    auto* next = new QLineEdit(&form);
    layout->addWidget(date);
    layout->addWidget(next);
    form.show();
    // A widget gets the keyboard focus only in an active window, and the focus checks below depend
    // on it.
    QApplication::setActiveWindow(&form);
    int changes = 0;
    // Connected after the blank date is set, so only changes that come from typing are counted.
    QObject::connect(date, &QDateEdit::dateChanged, [&changes] { ++changes; });

    date->setFocus();
    QTest::keyClicks(date, QStringLiteral("17/12/2026"));
    EXPECT_EQ(date->text(), QStringLiteral("17/12/2026")) << "the typed text shows as it is typed";
    QTest::keyClick(date, Qt::Key_Tab);
    EXPECT_EQ(date->date(), QDate(2026, 12, 17));
    EXPECT_EQ(QApplication::focusWidget(), next) << "Tab leaves the box";
    // One change for the whole text: no half-typed date was taken on the way.
    EXPECT_EQ(changes, 1);

    date->setFocus();
    QTest::keyClicks(date, QStringLiteral("31/02/2026"));
    QTest::keyClick(date, Qt::Key_Tab);
    EXPECT_EQ(date->date(), QDate(2026, 12, 17)) << "an impossible date changes nothing";
    EXPECT_EQ(date->text(), QStringLiteral("17/12/2026"));
    ASSERT_EQ(dialogs.Calls().size(), 1u);
    EXPECT_EQ(dialogs.Calls()[0].Message, MessageKind::Warning);
    EXPECT_TRUE(dialogs.Calls()[0].Text.startsWith(QStringLiteral("La fecha 31/02/2026 no existe.")));
    // The focus returns to the box, so the user can correct the date at once and the next keys
    // need no setFocus.
    EXPECT_EQ(QApplication::focusWidget(), date);

    // Backspace takes the 7 from the typed text and the 8 replaces it, so "1/1/28" is read as
    // 2028. Return takes the text just as Tab does.
    QTest::keyClicks(date, QStringLiteral("1/1/27"));
    QTest::keyClick(date, Qt::Key_Backspace);
    QTest::keyClicks(date, QStringLiteral("8"));
    QTest::keyClick(date, Qt::Key_Return);
    EXPECT_EQ(date->date(), QDate(2028, 1, 1));
    // The arrows still step the date.
    QTest::keyClick(date, Qt::Key_Up);
    // The step may be a day, a month or a year, depending on the part of the date that is current,
    // so only a later date is required.
    EXPECT_GT(date->date(), QDate(2028, 1, 1));
}

// The calendar of a blank box (its lowest date shows blank) opens at today's month, where a date is
// chosen; it opened at January 1900. A box with a date opens at that date's month, and opening the
// blank box's calendar leaves it blank.
TEST_F(UiTest, TheCalendarOfABlankBoxOpensAtTodaysMonth) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* blank = new DateEdit(&form);
    blank->setMinimumDate(QDate(1900, 1, 1));
    blank->setSpecialValueText(QStringLiteral(" "));
    blank->setDate(blank->minimumDate());
    auto* dated = new DateEdit(&form);
    dated->setMinimumDate(QDate(1900, 1, 1));
    dated->setSpecialValueText(QStringLiteral(" "));
    dated->setDate(QDate(2019, 3, 5));
    layout->addWidget(blank);
    layout->addWidget(dated);
    form.show();
    QApplication::setActiveWindow(&form);
    // A click on the box's arrow, as the user opens the calendar.
    auto open = [](DateEdit* box) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        option.subControls = QStyle::SC_All;
        // The arrow's place depends on the style in use. If the style reports none, the click goes
        // 6 pixels from the right edge, at half the height.
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                          arrow.isValid() ? arrow.center() : QPoint(box->width() - 6, box->height() / 2));
        // The wait lets the events that open the calendar run before its state is read.
        QTest::qWait(20);
        QCalendarWidget* calendar = box->calendarWidget();
        EXPECT_TRUE(calendar->isVisible()) << "the calendar opened";
        const QString shown =
            QDate(calendar->yearShown(), calendar->monthShown(), 1).toString(QStringLiteral("MM/yyyy"));
        // The calendar has its own popup window. It is closed here so that it is not left open
        // when the next box is clicked.
        calendar->window()->hide();
        return shown;
    };
    const QDate today = QDate::currentDate();
    EXPECT_EQ(open(blank), today.toString(QStringLiteral("MM/yyyy")));
    // The calendar shows today's month without selecting a day in the box: the date is still the
    // minimum, so the box still reads as blank.
    EXPECT_EQ(blank->date(), blank->minimumDate()) << "the box stays blank";
    EXPECT_EQ(blank->text().trimmed(), QString());
    EXPECT_EQ(open(dated), QStringLiteral("03/2019"));
}

}  // namespace
}  // namespace vx::ui
