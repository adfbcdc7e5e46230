/*
 * Handles the update temp file on every call, then creates the desktop shortcut if withShortcut is
 * true and none exists; a failure to create it is only logged.
 */
#include <spdlog/spdlog.h>

#include "app/program/state.h"
#include "app/core/updates.h"
#include "common/util/shortcut.h"

namespace app {

void CheckAndCreateDesktopShortcut(bool withShortcut) {
  core::updates::handleUpdateTempFile();
  if (!withShortcut) return;
  const std::string name = "Zentacut";
  if (util::CheckDesktopShortcutExists(name)) return;
  if (auto created = util::CreateDesktopShortcut(name); !created) {
    spdlog::error("创建桌面快捷方式失败: {}", created.error().message);
    return;
  }
  spdlog::info("成功创建桌面快捷方式");
}

}  // namespace app
