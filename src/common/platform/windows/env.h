#pragma once
// The environment as Windows keeps it, in UTF-16: getenv would give the
// names in the ANSI code page and lose every character outside it.

#include <optional>
#include <string>

namespace platform::windows {

// The value of the environment variable `name` in UTF-8, when it is set and
// not empty.
std::optional<std::string> NonEmptyEnv(const wchar_t* name);

}  // namespace platform::windows
