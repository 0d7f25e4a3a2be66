// What the document script needs of windows beside the global unit's registrations: list forms
// it creates as pickers (TForm.Create with an owner, Parent, Show, Close, ModalResult and the
// OnCloseQuery event the picker's choice arrives through).
#pragma once

#include "platform/script/registry.h"

namespace vx {

// Adds the picker members to TForm (and so to every list-form class) of unit. Needs the classes
// of the script host (TForm) registered first; adding them again is harmless.
void RegisterPickerMembers(script::Unit& unit = script::GlobalUnit());

}  // namespace vx
