// The window that lets the user stop a stored script that does not end: it shows once a script has run
// for a moment without returning, and its "Detener el script" stops the run (the script cannot catch it;
// the host sees the failure as any other script error, so what was not saved stays unsaved).
#pragma once

#include "platform/script/run_watch.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>

namespace vx {

class ScriptStopWindow : public script::RunWatch {
public:
    explicit ScriptStopWindow(int showAfterMs = 2000);
    ~ScriptStopWindow() override;
    ScriptStopWindow(const ScriptStopWindow&) = delete;
    ScriptStopWindow& operator=(const ScriptStopWindow&) = delete;

    void Started() override;
    bool StopRequested() override;
    void Ended() override;
    QProgressDialog* Window() const { return window_.data(); }

private:
    int showAfterMs_;
    QElapsedTimer running_;
    QElapsedTimer lastEvents_;
    QPointer<QProgressDialog> window_;
};

// The program's watch for the scripts of the main thread (at start-up).
void InstallScriptStopWindow();

}  // namespace vx
