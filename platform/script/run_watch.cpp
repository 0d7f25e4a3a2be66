/*
 * Keeps one thread_local record of watch, nesting depth and stop flag; RunScope objects move the
 * depth, PollWatch turns the watch's answer into the flag and Stopping reads it without asking
 * again.
 */
#include "platform/script/run_watch.h"

namespace vx::script {
namespace {

struct ThreadRuns {
    RunWatch* watch = nullptr;
    int runs = 0;
    bool stopping = false;
};

ThreadRuns& Runs() {
    thread_local ThreadRuns runs;
    return runs;
}

}  // namespace

void SetRunWatch(RunWatch* watch) { Runs().watch = watch; }

RunWatch* CurrentRunWatch() { return Runs().watch; }

namespace internal {

RunScope::RunScope() {
    ThreadRuns& t = Runs();
    if (t.runs++ == 0) {
        t.stopping = false;
        if (t.watch) t.watch->Started();
    }
}

RunScope::~RunScope() {
    ThreadRuns& t = Runs();
    if (--t.runs == 0) {
        t.stopping = false;
        if (t.watch) t.watch->Ended();
    }
}

bool Stopping() { return Runs().stopping; }

bool PollWatch() {
    ThreadRuns& t = Runs();
    // The flag is tested first, so StopRequested is not called again after it returned true.
    if (!t.stopping && t.watch && t.runs > 0 && t.watch->StopRequested()) {
        t.stopping = true;
    }
    return t.stopping;
}

}  // namespace internal
}  // namespace vx::script
