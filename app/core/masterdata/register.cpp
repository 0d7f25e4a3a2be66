/*
 * Gathers four registration routines behind one call, running each once in the order written and
 * reporting no result to the caller.
 */
#include "app/core/masterdata/register.h"

#include "app/core/masterdata/bulk_tools.h"
#include "app/core/masterdata/form_configuracion.h"
#include "app/core/masterdata/master_forms.h"
#include "app/core/masterdata/user_fields.h"

namespace vx {

void RegisterMasterDataClasses() {
    RegisterMasterDataForms();
    RegisterBulkTools();
    InstallUserFieldBuilder();
    RegisterConfigurationWindow();
}

}  // namespace vx
