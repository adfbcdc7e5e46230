/*
 * Installs an app package by running a PowerShell script, then maps the exit code and the text it
 * printed to a status. Output is searched only after a nonzero or absent exit code.
 */
#include <string_view>

#include "common/platform/platform.h"
#include "common/platform/windows/powershell.h"
#include "common/platform/windows/scripts.h"

namespace platform {

base::Status AppxPackageSupport() { return {}; }

base::Status InstallAppxPackage(const std::string& packagePath) {
  auto run = windows::RunPowerShell({}, windows::AppxScript(packagePath), {});
  if (!run) return base::Fail("安装失败: {}, 输出: {}", run.error().message, "");
  if (run->exitCode == 0) return {};
  const std::string_view output = run->output;
  // 0x80073D06: this or a newer version is installed already.
  if (output.find("0x80073D06") != output.npos || output.find("DeploymentError") != output.npos) {
    return base::Fail("HEVC高清解码器已安装或已安装更新版本，无需重复安装");
  }
  // An outcome without an exit code is reported as -1.
  return base::Fail("安装失败: exit status {}, 输出: {}", run->exitCode.value_or(-1), run->output);
}

}  // namespace platform
