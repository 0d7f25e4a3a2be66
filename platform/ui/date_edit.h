// A date box that takes a date typed whole, as "dd/mm/aaaa" (also "d/m/aa", "ddmmaaaa", "d/m" for
// this year), besides the arrows and the calendar. A date that does not exist (31/02) is refused with
// a Spanish message and the box keeps its date. A blank box (its lowest date shown as its blank text)
// opens its calendar at today's month rather than at that lowest date (January 1900).
#pragma once

#include <QDateEdit>

namespace vx::ui {

class DateEdit : public QDateEdit {
    Q_OBJECT

public:
    explicit DateEdit(QWidget* parent = nullptr);

    // The date a typed text stands for; invalid when it is none. *error gets the Spanish reason.
    static QDate ParseTypedDate(const QString& text, QString* error = nullptr,
                                const QDate& today = QDate::currentDate());
    // What has been typed and not yet taken (empty when nothing is being typed).
    QString TypedText() const { return typing_ ? typed_ : QString(); }
    // Takes what was typed: true when there was nothing or it was a date.
    bool CommitTyped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Tab leaves the box rather than walking its day, month and year.
    bool focusNextPrevChild(bool next) override;

private:
    void ShowTyped();
    bool typing_ = false;
    QString typed_;
};

}  // namespace vx::ui
