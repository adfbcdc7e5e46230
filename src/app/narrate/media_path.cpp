/*
 * Checks that a media path is absolute before asking the file system whether it names a regular
 * file, failing at the first miss.
 */
#include "app/narrate/media_path.h"

#include <filesystem>
#include <system_error>

#include "common/base/path.h"

namespace narrate {

base::Status CheckMediaPath(const std::string& path) {
  namespace fs = std::filesystem;
  if (!base::Utf8Path(path).is_absolute()) return base::Fail("媒体文件路径必须是绝对路径: {}", path);
  // With an error code, a failed lookup reads as false instead of throwing.
  std::error_code error;
  if (!fs::is_regular_file(base::Utf8Path(path), error)) {
    return base::Fail("媒体文件不存在或不是普通文件: {}", path);
  }
  return {};
}

}  // namespace narrate
