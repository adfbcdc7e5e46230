/*
 * Looks for a desktop shortcut and creates one, leaving its location and its writing to the
 * platform layer.
 */
#include "common/util/shortcut.h"

#include <filesystem>

#include "common/base/path.h"
#include "common/platform/platform.h"
#include "common/util/files.h"
#include "common/util/paths.h"

namespace util {

bool CheckDesktopShortcutExists(const std::string& name) {
  std::optional<std::string> path = platform::DesktopShortcutPath(name);
  return path && CheckFileExists(*path);
}

base::Status CreateDesktopShortcut(const std::string& name) {
  auto program = platform::ExecutablePath();
  if (!program) return base::Fail("无法获取可执行文件路径: {}", program.error().message);
  auto home = UserHomeDir();
  // The home folder is only tested here and not passed on, so that its absence is reported under
  // this message before the platform call.
  if (!home) return base::Fail("无法获取用户主目录: {}", home.error().message);
  std::string workingDir = base::Utf8Text(base::Utf8Path(*program).parent_path());
  return platform::CreateDesktopShortcut(name, *program, workingDir);
}

}  // namespace util
