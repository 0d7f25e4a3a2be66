// Invoices of scheduled income that have fallen due. Filled in by the scheduled-invoices unit.
#include "app/core/data_module_main.h"

namespace vx {

void TDataModuleMain::vxAutomaticInvoices() {}

}  // namespace vx
