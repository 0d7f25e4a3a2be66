// Progress callbacks of long operations (key generation, signing of large data, provider calls).
#pragma once

#include <cstdint>
#include <functional>

#include "signing/foundation/core/object.h"

namespace vr {

// Progress of a provider operation: Total and Current in the operation's own units; Data is handed
// through unchanged; setting Cancel stops the operation.
using TSgProgressFunc = std::function<void(int64_t Total, int64_t Current, void* Data, bool& Cancel)>;

// Progress event of the front ends: Sender is the object that reports; setting Cancel stops the
// operation.
using TSgProgressEvent = std::function<void(TObject* Sender, int64_t Total, int64_t Current, bool& Cancel)>;

// Calls the callback when it is set; answers True when it asked to cancel.
bool ReportProgress(const TSgProgressFunc& func, int64_t total, int64_t current, void* data);
bool ReportProgress(const TSgProgressEvent& event, TObject* sender, int64_t total, int64_t current);

}  // namespace vr
