/*
 * Looks up environment variables, treating one set to an empty string as unset.
 */
#include "common/base/env.h"

#include <cstdlib>

namespace base {

std::optional<std::string> NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace base
