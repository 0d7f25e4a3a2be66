// What lets the host stop a script that does not end (an endless loop, a recursion that keeps catching
// its own overflow): a watch told when the outermost script run of the thread starts and ends, and
// asked now and then while it runs, at the turns of loops and at calls.
#pragma once

#include "platform/script/errors.h"

namespace vx::script {

class RunWatch {
public:
    virtual ~RunWatch() = default;
    virtual void Started() {}
    // True stops the run: the script cannot catch it, and its finally blocks do not run.
    virtual bool StopRequested() = 0;
    virtual void Ended() {}
};

// The watch of the calling thread's runs (nullptr: none); the caller keeps it alive while it is set.
void SetRunWatch(RunWatch* watch);
RunWatch* CurrentRunWatch();

// A run the watch stopped; it leaves every script run of the thread up to the host.
class EScriptStopped : public ERuntimeError {
public:
    explicit EScriptStopped(SourcePos pos)
        : ERuntimeError(QStringLiteral("The script was stopped"), pos, QStringLiteral("EAbort")) {}
};

namespace internal {

// Outermost runs of the thread: the watch is told at the first start and the last end.
struct RunScope {
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// Set once the watch asked for a stop, until the outermost run ends.
bool Stopping();
// Asks the watch; true when the run must stop.
bool PollWatch();

}  // namespace internal
}  // namespace vx::script
