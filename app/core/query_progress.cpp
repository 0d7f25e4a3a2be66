#include "app/core/query_progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace vx {

QueryProgress::QueryProgress(QWidget* parent, int showAfterMs, QString text)
    : parent_(parent), showAfterMs_(showAfterMs), text_(std::move(text)) {}

QueryProgress::~QueryProgress() { delete window_.data(); }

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
        window_ = new QProgressDialog(text_, QStringLiteral("Cancelar"), 0, 0, parent_);
        window_->setObjectName(QStringLiteral("QueryProgress"));
        window_->setWindowTitle(QStringLiteral("Consulta"));
        // Modal to the whole program: while the statement runs, nothing else may start another one.
        window_->setWindowModality(Qt::ApplicationModal);
        window_->setMinimumDuration(0);
        window_->setAutoReset(false);
        window_->setAutoClose(false);
    }
    if (!window_) {
        return false;  // a short statement: no window, and no events handled in its middle
    }
    if (!window_->isVisible()) {
        window_->show();
    }
    QCoreApplication::processEvents();
    cancelled_ = window_ && window_->wasCanceled();
    return cancelled_;
}

}  // namespace vx
