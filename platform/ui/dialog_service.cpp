/*
 * Shows messages and file choosers through whichever service Dialogs() answers: the replacement
 * set with SetDialogService, or a Qt one. The Qt service picks an owner window for each dialog,
 * and for a message PlaceMessageBox then brings the box above it before exec() runs. The scripted
 * service shows nothing: it records the call, takes the next queued answer and falls back to a
 * default when the queue is empty. Both turn filters into Qt's form with QtFileFilter, so a test
 * reads the same filter text a real chooser gets.
 */
#include "platform/ui/dialog_service.h"

#include "platform/ui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace vx::ui {

QString DefaultMessageTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Information: return QStringLiteral("Información");
    case MessageKind::Warning: return QStringLiteral("Aviso");
    case MessageKind::Error: return QStringLiteral("Error");
    case MessageKind::Confirmation:
    case MessageKind::Question: return QStringLiteral("Confirmación");
    }
    return QString();
}

QString QtFileFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|'))) {
        return filter;
    }
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2) {
        const QString caption = parts.at(i).trimmed();
        // A last caption left without a pattern accepts every file.
        const QString pattern = i + 1 < parts.size() ? parts.at(i + 1).trimmed() : QStringLiteral("*");
        // Qt reads the patterns from the last parenthesised group, so a caption may keep its own.
        QString patterns = pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << (caption.isEmpty() ? patterns : caption) + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

namespace {

// Null is accepted because the callers pass QApplication's answer straight on, which is null when
// no window is active.
bool CanOwnMessages(const QWidget* w) {
    if (!w || !w->isVisible() || w->isMinimized()) {
        return false;
    }
    const Qt::WindowType type = w->window()->windowType();
    return type != Qt::SplashScreen && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
}

}  // namespace

QWidget* MessageOwner() {
    // The modal dialog comes before the active window because it blocks the others: a message has
    // to belong to the window the user can still work in.
    if (QWidget* modal = QApplication::activeModalWidget(); CanOwnMessages(modal)) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow(); CanOwnMessages(active)) {
        return active;
    }
    // Nothing active (the window manager has not yet given the focus): the window the user sees in
    // front is the one that stays on top.
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isWindow() || !CanOwnMessages(w)) {
            continue;
        }
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            return w;
        }
        // The first window that qualifies is only a reserve while the search for one that stays on
        // top goes on.
        if (!shown) {
            shown = w;
        }
    }
    return shown;
}

void HideSplashScreens() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowType() == Qt::SplashScreen) {
            w->hide();
        }
    }
}

// To be called before the box is shown: changing the parent or the flags hides a window already on
// screen.
void PlaceMessageBox(QWidget& box) {
    HideSplashScreens();
    QWidget* owner = box.parentWidget() ? box.parentWidget()->window() : MessageOwner();
    // A box created with a parent keeps it. setParent is given the flags because the form without
    // them would make the box an embedded child instead of a window.
    if (owner && owner != &box && !box.parentWidget()) {
        box.setParent(owner, box.windowFlags() | Qt::Dialog);
    }
    // A stay-on-top owner would otherwise keep the box behind it on some window managers.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setWindowModality(Qt::ApplicationModal);
    QPointer<QWidget> guard(&box);
    // The zero timer fires from the event loop of the box's exec(), once the box is up.
    // ShowMessage keeps its box on the stack, so the guard is checked before the box is touched.
    QTimer::singleShot(0, &box, [guard] {
        if (guard && guard->isVisible()) {
            guard->raise();
            guard->activateWindow();
        }
    });
}

QWidget* QtDialogService::Parent() const { return parent_ ? parent_ : MessageOwner(); }

int QtDialogService::ShowMessage(MessageKind kind, const QString& text, const QString& title) {
    QMessageBox box(Parent());
    PlaceMessageBox(box);
    box.setWindowTitle(title.isEmpty() ? DefaultMessageTitle(kind) : title);
    box.setText(text);
    switch (kind) {
    case MessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case MessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageKind::Confirmation:
    case MessageKind::Question: box.setIcon(QMessageBox::Question); break;
    }
    if (kind == MessageKind::Question) {
        QPushButton* yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        box.setDefaultButton(yes);
        // Enter answers yes; Escape or closing the box answers cancel.
        box.setEscapeButton(cancel);
        box.exec();
        // These are custom buttons, so exec() does not return a standard answer and the clicked
        // button is compared instead.
        return box.clickedButton() == yes ? kAnswerYes : box.clickedButton() == no ? kAnswerNo : kAnswerCancel;
    }
    if (kind == MessageKind::Confirmation) {
        QPushButton* yes = box.addButton(QStringLiteral("Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? kAnswerYes : kAnswerNo;
    }
    box.addButton(QStringLiteral("Aceptar"), QMessageBox::AcceptRole);
    box.exec();
    return kAnswerOk;
}

// The choosers start in the last folder used or the user's documents, never in the folder the
// program happened to be started from.
QString QtDialogService::OpenFileName(const QString& caption, const QString& directory, const QString& filter) {
    const QString chosen =
        QFileDialog::getOpenFileName(Parent(), caption, FileDialogStart(directory), QtFileFilter(filter));
    RememberFileDialogChoice(chosen);
    return chosen;
}

QString QtDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter) {
    const QString chosen =
        QFileDialog::getSaveFileName(Parent(), caption, FileDialogStart(proposed), QtFileFilter(filter));
    RememberFileDialogChoice(chosen);
    return chosen;
}

QString QtDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter,
                                      int& filterIndex) {
    const QStringList filters = QtFileFilter(filter).split(QStringLiteral(";;"));
    // The index is 1-based: 2 preselects the second item, filters.at(1). One outside the list
    // leaves the selection to Qt.
    QString selected = filterIndex >= 1 && filterIndex <= filters.size() ? filters.at(filterIndex - 1) : QString();
    const QString path =
        QFileDialog::getSaveFileName(Parent(), caption, proposed, filters.join(QStringLiteral(";;")), &selected);
    // A cancelled chooser leaves filterIndex as it came in.
    if (!path.isEmpty()) {
        const int chosen = filters.indexOf(selected);
        filterIndex = chosen >= 0 ? chosen + 1 : 0;
    }
    return path;
}

int ScriptedDialogService::ShowMessage(MessageKind kind, const QString& text, const QString& title) {
    calls_.push_back({CallKind::Message, kind, text, title.isEmpty() ? DefaultMessageTitle(kind) : title, {}, {}});
    if (!answers_.empty()) {
        const int answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    ++unanswered_;
    // The same answers a real box gives when it is closed, so a test with too few answers runs on
    // and Unanswered() tells it.
    return kind == MessageKind::Confirmation ? kAnswerNo : kind == MessageKind::Question ? kAnswerCancel : kAnswerOk;
}

QString ScriptedDialogService::NextFileName(int* filterIndex) {
    if (fileNames_.empty()) {
        ++unanswered_;
        return QString();
    }
    QString path = fileNames_.front();
    fileNames_.pop_front();
    // QueueFileName fills both queues together, so they must be emptied in step: the index is
    // taken even when the caller has no use for it.
    const int index = filterIndexes_.front();
    filterIndexes_.pop_front();
    // An empty queued path plays a cancelled chooser, which leaves the index alone.
    if (filterIndex && index > 0 && !path.isEmpty()) {
        *filterIndex = index;
    }
    return path;
}

QString ScriptedDialogService::OpenFileName(const QString& caption, const QString& directory, const QString& filter) {
    // The message kind has no meaning for a chooser; it only fills its place in the record.
    calls_.push_back({CallKind::OpenFile, MessageKind::Information, caption, {}, directory, QtFileFilter(filter)});
    return NextFileName();
}

QString ScriptedDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter) {
    calls_.push_back({CallKind::SaveFile, MessageKind::Information, caption, {}, proposed, QtFileFilter(filter)});
    return NextFileName();
}

QString ScriptedDialogService::SaveFileName(const QString& caption, const QString& proposed, const QString& filter,
                                            int& filterIndex) {
    calls_.push_back(
        {CallKind::SaveFile, MessageKind::Information, caption, {}, proposed, QtFileFilter(filter), filterIndex});
    // The record above already holds the index the chooser opened with, so it may be overwritten
    // now.
    return NextFileName(&filterIndex);
}

namespace {

DialogService* g_service = nullptr;

}  // namespace

DialogService& Dialogs() {
    if (g_service) {
        return *g_service;
    }
    static QtDialogService qtService;
    return qtService;
}

DialogService* SetDialogService(DialogService* service) {
    DialogService* previous = g_service;
    g_service = service;
    // Handing back the replaced pointer lets scopes nest, as long as they are undone in reverse
    // order.
    return previous;
}

}  // namespace vx::ui
