/*
 * Creates a .lnk file on the user's desktop by running ShortcutScript through PowerShell.
 */
#include "common/platform/platform.h"
#include "common/platform/windows/powershell.h"
#include "common/platform/windows/scripts.h"

namespace platform {

std::optional<std::string> DesktopShortcutPath(const std::string& name) {
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  // With the home C:\Users\me and the name App this gives C:\Users\me\Desktop\App.lnk.
  return *home + "\\Desktop\\" + name + ".lnk";
}

base::Status CreateDesktopShortcut(const std::string& name, const std::string& programPath,
                                   const std::string& workingDir) {
  std::optional<std::string> path = DesktopShortcutPath(name);
  if (!path) return base::Fail(base::Error(HomeDirMissingText()));
  auto run = windows::RunPowerShell({"-NoProfile"}, windows::ShortcutScript(*path, programPath, workingDir), {});
  if (!run) return base::Fail(run.error());
  // exitCode is unset when the run was ended early; that also counts as a failure and is shown as
  // -1.
  if (run->exitCode != 0) return base::Fail("exit status {}: {}", run->exitCode.value_or(-1), run->output);
  return {};
}

}  // namespace platform
