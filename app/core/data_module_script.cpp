// Registrations of the global script unit made at start-up. Filled in by the script-host unit.
#include "app/core/data_module_main.h"

namespace vx {

void TDataModuleMain::RegisterScriptHost() {}

}  // namespace vx
