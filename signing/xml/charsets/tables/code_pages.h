// The registered code-page charsets: the 8-bit tables and Big5, each a table charset class of its own.
#pragma once

#include <vector>

#include "signing/xml/charsets/table_charset.h"

namespace vr {

// The classes in registration order (after the registry's built-in classes).
const std::vector<TPlCharsetClass>& CodePageClasses();
// Registers them once; registering again changes nothing.
void RegisterCodePageCharsets();
// A code-page class by its class name ("TPlKOI8R"), or nullptr.
TPlCharsetClass FindCodePageClass(const char* className);
// Big5, a member of the Big5-based East-Asian charsets.
TPlCharsetClass TPlBigFiveClass();

}  // namespace vr
