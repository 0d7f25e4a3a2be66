/*
 * Shows a cancellable window while a statement runs, driven by the statement's own polling. The
 * first poll after Reset starts the clock, later ones open the window and handle its events, and
 * the answer says whether to stop.
 */
#include "app/core/query_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace vx {

QProgressDialog* NewBusyWindow(const QString& text, const QString& button, const QString& title,
                               const QString& objectName, QWidget* parent) {
    auto* window = new QProgressDialog(text, button, 0, 0, parent);
    window->setObjectName(objectName);
    window->setWindowTitle(title);
    window->setWindowModality(Qt::ApplicationModal);
    window->setMinimumDuration(0);
    window->setAutoReset(false);
    window->setAutoClose(false);
    return window;
}

QueryProgress::QueryProgress(QWidget* parent, int showAfterMs, QString text)
    : parent_(parent), showAfterMs_(showAfterMs), text_(std::move(text)) {}

// The QPointer is null if the parent has already destroyed the window, and deleting null does
// nothing.
QueryProgress::~QueryProgress() { delete window_.data(); }

// The returned function captures this, so it must not outlive the object.
std::function<bool()> QueryProgress::Cancelled() {
    Reset();
    return [this] {
        return Poll();
    };
}

void QueryProgress::Reset() {
    running_.invalidate();
    cancelled_ = false;
    if (window_) {
        window_->hide();
        // Also clears the dialog's cancelled flag, which would otherwise stop the next statement
        // at once.
        window_->reset();
    }
}

bool QueryProgress::Poll() {
    if (cancelled_) {
        return true;
    }
    if (!running_.isValid()) {
        running_.start();
    }
    if (!window_ && running_.elapsed() >= showAfterMs_) {
        window_ = NewBusyWindow(text_, QStringLiteral("Cancelar"), QStringLiteral("Consulta"),
                                QStringLiteral("QueryProgress"), parent_);
    }
    if (!window_) {
        return false;  // a short statement: no window, and no events handled in its middle
    }
    if (!window_->isVisible()) {
        window_->show();
    }
    QCoreApplication::processEvents();
    // Handling events may have destroyed the window, hence the second check.
    cancelled_ = window_ && window_->wasCanceled();
    return cancelled_;
}

}  // namespace vx
