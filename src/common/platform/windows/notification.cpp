/*
 * Shows a toast by running ToastScript through PowerShell for at most 15 s.
 */
#include <chrono>

#include "common/platform/platform.h"
#include "common/platform/windows/powershell.h"
#include "common/platform/windows/scripts.h"

namespace platform {

base::Status ShowNotification(const std::string& appId, const std::string& title, const std::string& message) {
  auto run = windows::RunPowerShell({"-NoProfile"}, windows::ToastScript(appId, title, message),
                                    {.limit = std::chrono::seconds(15)});
  if (!run) return base::Fail(run.error());
  // An unset exitCode also differs from 0, so a run ended by the limit fails here as exit status
  // -1.
  if (run->exitCode != 0) return base::Fail("toast: exit status {}: {}", run->exitCode.value_or(-1), run->output);
  return {};
}

}  // namespace platform
