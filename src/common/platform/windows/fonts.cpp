// Fonts installed for every program: the file copied into the Windows font
// folder, then registered in the system's font table.

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string_view>

#include <spdlog/spdlog.h>

#include "common/platform/platform.h"
#include "common/platform/windows/env.h"
#include "common/platform/windows/powershell.h"
#include "common/platform/windows/scripts.h"
#include "common/platform/windows/syserror.h"
#include "common/platform/windows/utf16.h"

namespace platform {
namespace {

// Longer than the 10 s that FontRegistrationScript gives its own job, so the script can normally
// report that timeout itself; the other 5 s cover starting PowerShell. The font query runs under
// the same limit.
constexpr std::chrono::seconds kRegisterLimit{15};

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != text.npos; }

// Copies source over target and flushes it to disk.
base::Status CopyFlushed(const std::string& source, const std::string& target) {
  auto from = windows::Widen(source);
  if (!from) return base::Fail(from.error());
  auto to = windows::Widen(target);
  if (!to) return base::Fail(to.error());
  if (!CopyFileW(from->c_str(), to->c_str(), FALSE)) {
    return base::Fail(windows::SystemError(fmt::format("copy {} {}", source, target), GetLastError()));
  }
  // FlushFileBuffers needs a handle opened for writing, so the finished copy is opened again.
  HANDLE file = CreateFileW(to->c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return base::Fail(windows::SystemError("open " + target, GetLastError()));
  const bool flushed = FlushFileBuffers(file);
  // Read before CloseHandle, which may replace the thread's last error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!flushed) return base::Fail(windows::SystemError("sync " + target, error));
  return {};
}

}  // namespace

base::Result<std::string> SystemFontDir() {
  std::optional<std::string> windir = windows::NonEmptyEnv(L"WINDIR");
  if (!windir) return base::Fail("%windir% is not defined");
  return *windir + "\\Fonts";
}

// Copies first, because the script registers the file at systemPath. Once the copy is there, a
// failed registration is an error only when its output speaks of denied access or the file is no
// longer found; timeouts and other failures are logged and returned as success.
base::Status InstallFontToSystem(const std::string& localPath, const std::string& systemPath) {
  if (auto copied = CopyFlushed(localPath, systemPath); !copied) {
    // The code is the errno value set by SystemError, so ERROR_ACCESS_DENIED arrives here as
    // EACCES.
    if (copied.error().code == EACCES) {
      return base::Fail(base::ErrorKind::kPermission,
                        "权限不足，无法将字体复制到系统目录，请以管理员身份运行程序或手动安装字体: {}",
                        copied.error().message);
    }
    return base::Fail("复制字体文件失败: {}", copied.error().message);
  }
  spdlog::info("字体文件已成功复制到系统字体目录: {}", systemPath);

  auto run = windows::RunPowerShell({"-ExecutionPolicy", "Bypass"},
                                    windows::FontRegistrationScript(localPath, systemPath),
                                    {.limit = kRegisterLimit});
  if (run && run->exitCode == 0) return {};
  // timedOut is tested before the exit status because RunProgram leaves exitCode unset when the
  // limit ends the run.
  const std::string runError = !run            ? run.error().message
                               : run->timedOut ? std::string("killed after the time limit")
                                               : fmt::format("exit status {}", run->exitCode.value_or(-1));
  const std::string output = run ? run->output : std::string();
  // Comes before the timeout and file checks, since both can return success and would hide the
  // denial.
  if (Holds(output, "Access is denied") || Holds(output, "权限不足")) {
    return base::Fail(base::ErrorKind::kPermission, "安装字体需要管理员权限: {}, 错误信息: {}", runError, output);
  }
  // timedOut is the 15 s limit; when the script's own 10 s limit strikes, it exits 0 and has
  // already returned above.
  if ((run && run->timedOut) || Holds(output, "超时")) {
    spdlog::info("字体注册超时，但文件已复制到系统目录，视为安装成功");
    return {};
  }
  std::error_code ignored;
  auto target = windows::Widen(systemPath);
  if (!target || !std::filesystem::exists(std::filesystem::path(*target), ignored)) {
    return base::Fail("注册字体到系统失败: {}, 输出: {}", runError, output);
  }
  spdlog::info("字体文件已在系统目录中，视为安装成功，忽略注册错误: {}", runError);
  return {};
}

bool IsFontInstalledInSystem(const std::string& name) {
  // With an empty name the path below would be the font folder itself, which exists, and the
  // answer would be true.
  if (name.empty()) return false;
  if (auto folder = SystemFontDir()) {
    std::error_code ignored;
    // A file in the folder is enough; PowerShell is started only when none is found there or the
    // folder is unknown.
    if (auto path = windows::Widen(*folder + "\\" + name);
        path && std::filesystem::exists(std::filesystem::path(*path), ignored)) {
      return true;
    }
  }
  const size_t dot = name.rfind('.');
  // Cuts at the last dot only: "Foo.Bold.ttf" gives "Foo.Bold", and a name without a dot stays
  // whole.
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  auto run = windows::RunPowerShell({"-ExecutionPolicy", "Bypass", "-NoProfile"},
                                    windows::FontQueryScript(base, name), {.limit = kRegisterLimit});
  if (!run || run->exitCode != 0) {
    spdlog::info("检测字体安装状态失败: {}",
                 run ? fmt::format("exit status {}: {}", run->exitCode.value_or(-1), run->output)
                     : run.error().message);
    return false;
  }
  std::string_view answer = run->output;
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.remove_suffix(1);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.front()))) answer.remove_prefix(1);
  // Write-Output ends the word with a line break, so the exact comparison works only after the
  // trimming above.
  return answer == "True";
}

}  // namespace platform
