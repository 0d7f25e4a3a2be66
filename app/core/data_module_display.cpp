// Display configuration steps of start-up: wait-cursor frames, money and percentage formats, the idle
// handler and the platform's cursor services. Filled in by the display-configuration unit.
#include "app/core/data_module_main.h"

namespace vx {

void TDataModuleMain::BuildWaitCursorFrames() {}

void TDataModuleMain::BuildDisplayFormats() {}

void TDataModuleMain::InstallIdleHandler() {}

void TDataModuleMain::TakePlatformServices() {}

}  // namespace vx
