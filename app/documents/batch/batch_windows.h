// The batch windows, opened by the main window by class name.
#pragma once

namespace vx {

// Registers "TFormImprimir" and "TFormEnviar" as windows the main window opens; called by start-up.
void RegisterBatchWindows();

}  // namespace vx
