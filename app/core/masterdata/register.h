// Start-up registrations of the master-data room: the list forms, the configuration window and the
// tools by class name, and the builder of user-defined field editors.
#pragma once

namespace vx {

void RegisterMasterDataClasses();

}  // namespace vx
