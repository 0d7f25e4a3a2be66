#include "app/core/script_watch.h"

#include "app/core/query_progress.h"

#include <QApplication>

namespace vx {

ScriptStopWindow::ScriptStopWindow(int showAfterMs) : showAfterMs_(showAfterMs) {}

ScriptStopWindow::~ScriptStopWindow() { delete window_.data(); }

void ScriptStopWindow::Started() { running_.start(); }

bool ScriptStopWindow::StopRequested() {
    if (!running_.isValid() || running_.elapsed() < showAfterMs_) {
        return false;  // a script that ends soon: no window, and no events handled in its middle
    }
    if (!window_) {
        window_ = NewBusyWindow(QStringLiteral("Un script está tardando más de lo normal en terminar."),
                                QStringLiteral("Detener el script"), QStringLiteral("Script"),
                                QStringLiteral("ScriptStopWindow"), QApplication::activeWindow());
    }
    if (!window_->isVisible()) {
        window_->show();
    }
    // The button's answer is looked at a few times a second, not at every question.
    if (!lastEvents_.isValid() || lastEvents_.elapsed() >= 50) {
        lastEvents_.start();
        QCoreApplication::processEvents();
    }
    return window_ && window_->wasCanceled();
}

void ScriptStopWindow::Ended() {
    running_.invalidate();
    lastEvents_.invalidate();
    if (window_) {
        window_->hide();
        window_->reset();
    }
}

void InstallScriptStopWindow() {
    // Kept for the whole run; its window belongs to the window that was active when it first showed.
    static auto* window = new ScriptStopWindow;
    script::SetRunWatch(window);
}

}  // namespace vx
