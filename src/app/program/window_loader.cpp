/*
 * Looks for the window module in the running program's own folder, not the working folder, and
 * calls its factory function. The caller owns the returned window.
 */
#include "app/program/window_loader.h"

#include <filesystem>

#include "common/base/path.h"
#include "common/platform/platform.h"
#include "app/window/module.h"

namespace app {

base::Result<std::unique_ptr<shell::Shell>> LoadWindow() {
  auto program = platform::ExecutablePath();
  if (!program) return base::Fail(program.error());
  const std::string path = base::Utf8Text(base::Utf8Path(*program).parent_path() / window::kModuleFile);
  auto function = platform::LoadModuleFunction(path, window::kNewWindowFunction);
  if (!function) return base::Fail(function.error());
  // The cast is unchecked, so the module's function must really have this signature.
  auto newWindow = reinterpret_cast<window::NewWindowFunction>(*function);
  return std::unique_ptr<shell::Shell>(newWindow());
}

}  // namespace app
