#pragma once
// Reading the environment.

#include <optional>
#include <string>

namespace base {

// The value of the environment variable `name` when it is set and not empty.
std::optional<std::string> NonEmptyEnv(const char* name);

}  // namespace base
