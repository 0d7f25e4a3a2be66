// Registrations of the global script unit made at start-up.
#include "app/core/data_module_main.h"

#include "app/core/script_host.h"

namespace vx {

void TDataModuleMain::RegisterScriptHost() { vx::RegisterScriptHost(*this, script::GlobalUnit()); }

}  // namespace vx
