/*
 * Collects the date a user types in a buffer of its own and hands it to QDateEdit only as a whole.
 * A digit or separator key starts the typing and fills typed_, which ShowTyped copies to the line
 * edit. Enter, Tab, another key or a loss of focus ends it in CommitTyped, which parses the text,
 * checks it against the box's range and either sets the date or puts the old one back and warns.
 * While typing_ is false, keys go straight to QDateEdit.
 */
#include "platform/ui/date_edit.h"

#include "platform/ui/dialog_service.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>

namespace vx::ui {

DateEdit::DateEdit(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setCalendarPopup(true);
    // calendarWidget() answers null until the calendar popup is switched on, so the filter can
    // only be installed after that.
    calendarWidget()->installEventFilter(this);
}

bool DateEdit::eventFilter(QObject* watched, QEvent* event) {
    // The popup has just been given the box's date: a blank box's is the lowest date, and a user
    // would page from January 1900 to reach a date of today.
    if (event->type() == QEvent::Show && watched == calendarWidget() && date() == minimumDate() &&
        !specialValueText().isEmpty()) {
        const QDate today = QDate::currentDate();
        // Only the page shown changes: the box stays blank until a day is picked.
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
    return QDateEdit::eventFilter(watched, event);
}

QDate DateEdit::ParseTypedDate(const QString& text, QString* error, const QDate& today) {
    const QString t = text.trimmed();
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return QDate();
    };
    const QString how = QStringLiteral("Escriba la fecha como dd/mm/aaaa, por ejemplo %1.")
                            .arg(today.toString(QStringLiteral("dd/MM/yyyy")));
    // A text without a year, such as 5/3, keeps today's year.
    int day = 0, month = 0, year = today.year();
    bool twoDigitYear = false;
    static const QRegularExpression separated(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})(?:[/.-](\\d{2}|\\d{4}))?$"));
    // Without separators the day and the month need both digits: 0503, 050324 and 05032024 all
    // read as 5 March.
    static const QRegularExpression digits(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})?$"));
    QRegularExpressionMatch m = separated.match(t);
    if (!m.hasMatch()) {
        m = digits.match(t);
    }
    if (!m.hasMatch()) {
        return fail(QStringLiteral("«%1» no es una fecha. %2").arg(t, how));
    }
    day = m.captured(1).toInt();
    month = m.captured(2).toInt();
    if (!m.captured(3).isEmpty()) {
        year = m.captured(3).toInt();
        twoDigitYear = m.captured(3).size() == 2;
    }
    if (twoDigitYear) {
        // Two digits stand for 2000 to 2099, so 5/3/99 gives 2099; a year typed with four digits
        // is kept as it is.
        year += 2000;
    }
    // QDate does not roll an impossible day over to the next month: 31/2/2024 makes an invalid
    // date, refused below.
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return fail(QStringLiteral("La fecha %1/%2/%3 no existe. %4")
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(month, 2, 10, QLatin1Char('0'))
                        .arg(year, 4, 10, QLatin1Char('0'))
                        .arg(how));
    }
    return date;
}

void DateEdit::ShowTyped() {
    // The box's own check would refuse a date half typed, or read it as you type and move an
    // impossible day to the month's last: the text is taken when the typing ends.
    const QSignalBlocker quiet(lineEdit());
    lineEdit()->setText(typed_);
    lineEdit()->setCursorPosition(int(typed_.size()));
}

bool DateEdit::CommitTyped() {
    if (!typing_) {
        return true;
    }
    // The buffer is closed before a message can open: the message takes the focus away,
    // focusOutEvent calls here again, and that second call must find nothing to take.
    typing_ = false;
    const QString text = typed_;
    typed_.clear();
    auto shown = [this] {
        return date() == minimumDate() && !specialValueText().isEmpty() ? specialValueText()
                                                                        : textFromDateTime(dateTime());
    };
    if (text.trimmed().isEmpty()) {
        // Emptied: a box that shows a blank for its lowest date takes "no date".
        if (!specialValueText().isEmpty()) {
            setDate(minimumDate());
        }
        // ShowTyped wrote over the line edit with its signals blocked, so the text is put back
        // even when the date has not changed.
        lineEdit()->setText(shown());
        return true;
    }
    QString error;
    const QDate typed = ParseTypedDate(text, &error);
    if (!typed.isValid() || typed < minimumDate() || typed > maximumDate()) {
        // The box shows its date again before the message, so the user sees what stays.
        lineEdit()->setText(shown());
        Dialogs().Warning(typed.isValid() ? QStringLiteral("La fecha %1 está fuera del intervalo permitido.")
                                                .arg(typed.toString(QStringLiteral("dd/MM/yyyy")))
                                          : error);
        return false;
    }
    setDate(typed);
    lineEdit()->setText(textFromDateTime(dateTime()));
    return true;
}

void DateEdit::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    const bool typingKey = text.size() == 1 && (text.at(0).isDigit() || text == QLatin1String("/") ||
                                                text == QLatin1String("-") || text == QLatin1String("."));
    if (typingKey && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        if (!typing_) {
            typing_ = true;
            typed_.clear();
        }
        // Ten characters are a whole dd/mm/yyyy; further keys are swallowed.
        if (typed_.size() < 10) {
            typed_ += text;
        }
        ShowTyped();
        event->accept();
        return;
    }
    if (typing_) {
        switch (event->key()) {
        case Qt::Key_Backspace:
            // The typing stays open even when nothing is left, so Enter on the emptied text asks
            // for no date.
            typed_.chop(1);
            ShowTyped();
            event->accept();
            return;
        case Qt::Key_Escape:
            typing_ = false;
            typed_.clear();
            lineEdit()->setText(textFromDateTime(dateTime()));
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            CommitTyped();
            event->accept();
            return;
        default:
            // Another key acts on the date just typed, so an arrow steps from it; after a refusal
            // the key is dropped.
            if (!CommitTyped()) {
                event->accept();
                return;
            }
        }
    }
    QDateEdit::keyPressEvent(event);
}

void DateEdit::focusOutEvent(QFocusEvent* event) {
    CommitTyped();
    QDateEdit::focusOutEvent(event);
}

bool DateEdit::focusNextPrevChild(bool next) {
    if (!CommitTyped()) {
        return true;  // the box keeps the focus with its message answered
    }
    // QWidget's version is called directly because QDateEdit's would first move to the next
    // section of the date.
    return QWidget::focusNextPrevChild(next);
}

}  // namespace vx::ui
