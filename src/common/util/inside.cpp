/*
 * Decides containment by resolving both paths and comparing them element by element, so
 * "/data/out2" is not inside "/data/out".
 */
#include "common/util/inside.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "common/base/path.h"

namespace util {

bool IsInside(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path base = fs::weakly_canonical(fs::absolute(base::Utf8Path(folder), error), error);
  // The outer call may clear an error left by the inner one; an empty result still reveals that
  // failure.
  if (error || base.empty()) return false;
  fs::path target = fs::weakly_canonical(fs::absolute(base::Utf8Path(path), error), error);
  if (error) return false;
  auto [inBase, inTarget] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  // A trailing separator shows up as one empty last element.
  bool baseCovered = inBase == base.end() || (std::next(inBase) == base.end() && inBase->empty());
  // Something must remain after the folder's elements, and an empty element is only a trailing
  // separator.
  return baseCovered && inTarget != target.end() && !inTarget->empty();
}

}  // namespace util
