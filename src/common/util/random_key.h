#pragma once
// Secrets that guard the application's local doors: random per-run keys.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace util {

// A key of `bytes` random bytes from the system's secure generator, written
// as lowercase hexadecimal. Fails when the generator cannot give them.
base::Result<std::string> RandomKey(size_t bytes = 24);

// Compares a presented key with the expected one in time that does not
// depend on where they differ. An empty expected key matches nothing.
bool SameKey(std::string_view presented, std::string_view expected);

}  // namespace util
