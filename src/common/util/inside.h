#pragma once
// Whether a path lies inside a folder, for operations that may only touch
// the application's own folders.

#include <string>

namespace util {

// True when `path` lies inside `folder` (relative to the working folder
// when not absolute), after resolving "..", "." and symbolic links; the
// folder itself is not inside itself. A folder that cannot be resolved
// contains nothing.
bool IsInside(const std::string& path, const std::string& folder);

}  // namespace util
