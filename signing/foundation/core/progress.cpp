/*
 * Calls a progress callback with a cancel flag that starts false, so an unset callback, or one
 * that ignores the flag, lets the operation continue.
 */
#include "signing/foundation/core/progress.h"

namespace vr {

bool ReportProgress(const TSgProgressFunc& func, int64_t total, int64_t current, void* data) {
    bool cancel = false;
    if (func) {
        func(total, current, data, cancel);
    }
    return cancel;
}

bool ReportProgress(const TSgProgressEvent& event, TObject* sender, int64_t total, int64_t current) {
    bool cancel = false;
    if (event) {
        event(sender, total, current, cancel);
    }
    return cancel;
}

}  // namespace vr
