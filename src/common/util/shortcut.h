#pragma once
// The desktop shortcut that starts this program.

#include <string>

#include "common/base/result.h"

namespace util {

// Whether the shortcut `name` lies in the "Desktop" folder of the home
// folder; false when the home folder cannot be found.
bool CheckDesktopShortcutExists(const std::string& name);

// Creates the shortcut `name` to the running program, started in the
// program's own folder. Errors: "无法获取可执行文件路径: %v" and
// "无法获取用户主目录: %v", or the platform's own failure.
base::Status CreateDesktopShortcut(const std::string& name);

}  // namespace util
