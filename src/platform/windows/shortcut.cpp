/*
 * Builds the path of a shortcut on the desktop, without creating the file.
 */
#include "platform/platform.h"

namespace platform {

std::optional<std::string> DesktopShortcutPath(const std::string& name) {
  std::optional<std::string> home = HomeDir();
  if (!home) return std::nullopt;
  return *home + "\\Desktop\\" + name + ".lnk";
}

}  // namespace platform
