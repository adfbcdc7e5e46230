#pragma once

#include <string>

namespace util {

// A random version-4 UUID in its 36-character form with hyphens,
// e.g. "9b2c1e4a-3f6d-4c8b-a1e2-0d5f7a9c3b14".
std::string NewUUID();

}  // namespace util
