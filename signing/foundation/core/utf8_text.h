// UTF-16 to UTF-8 and back for file names and exception texts (a lone surrogate becomes U+FFFD); shared
// by the rooms above the foundation for the same purpose. The full converters with their modes live in unicode.h.
#pragma once

#include <string>

namespace vr::detail {

std::string Utf16ToUtf8(const std::u16string& s);
std::u16string Utf8ToUtf16(const std::string& s);

}  // namespace vr::detail
