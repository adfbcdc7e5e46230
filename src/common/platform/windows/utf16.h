#pragma once
// Windows speaks UTF-16; the rest of the program speaks UTF-8. Every string
// that crosses into a W function goes through here.

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace platform::windows {

// The UTF-16 form of `text`; an error when it is not valid UTF-8, so that a
// broken name is refused instead of reaching the system half-replaced.
base::Result<std::wstring> Widen(std::string_view text);

// The UTF-8 form of a string the system gave; an unpaired surrogate (which
// NTFS names may hold) becomes U+FFFD.
std::string Narrow(std::wstring_view text);

}  // namespace platform::windows
