#include "common/base/files.h"
#include "common/platform/linux/desktop_entry.h"
#include "common/platform/platform.h"

namespace platform {

std::optional<std::string> DesktopShortcutPath(const std::string& name) {
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  return *home + "/Desktop/" + name + ".desktop";
}

base::Status CreateDesktopShortcut(const std::string& name, const std::string& programPath,
                                   const std::string& workingDir) {
  std::optional<std::string> path = DesktopShortcutPath(name);
  if (!path) return base::Fail(base::Error(HomeDirMissingText()));
  // Mode 0755 also when it existed with another one: desktops only start
  // launchers marked executable.
  return base::WriteFileSettingMode(*path, linux_desktop::DesktopEntryText(name, programPath, workingDir), 0755);
}

}  // namespace platform
