/*
 * Installs a font for the current user and tells whether one is installed. Installing copies the
 * file and then has fc-cache refresh that folder; the copy decides success, while a failed refresh
 * is mostly just logged. The check looks for the file in the user's font folder first and asks
 * fc-list only when it is not there.
 */
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include <spdlog/spdlog.h>

#include "common/base/files.h"
#include "common/base/text.h"
#include "common/base/syserror.h"
#include "common/platform/platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Bounds both the fc-cache and the fc-list run, so neither can hold up the caller without end.
constexpr std::chrono::seconds kCacheLimit{15};

// Ignores case. An empty part is found in any text, so callers must rule it out.
bool Contains(const std::string& text, const std::string& part) {
  return base::Lower(text).find(base::Lower(part)) != std::string::npos;
}

}  // namespace

base::Result<std::string> SystemFontDir() {
  std::optional<std::string> data = UserDataDir();
  if (!data) return base::Fail("{}", HomeDirMissingText());
  return (fs::path(*data) / "fonts").string();
}

base::Status InstallFontToSystem(const std::string& localPath, const std::string& systemPath) {
  const fs::path folder = fs::path(systemPath).parent_path();
  std::error_code made;
  fs::create_directories(folder, made);
  if (made) {
    return base::Fail("复制字体文件失败: {}", base::PathError("mkdir", folder.string(), made.value()).message);
  }
  if (auto copied = base::CopyFileBytes(localPath, systemPath, true); !copied) {
    const base::Error& error = copied.error();
    // Missing rights get an error kind of their own, so that callers can tell them from other copy
    // failures.
    if (error.code == EACCES || error.code == EPERM) {
      return base::Fail(base::ErrorKind::kPermission,
                        "权限不足，无法将字体复制到系统目录，请以管理员身份运行程序或手动安装字体: {}",
                        error.message);
    }
    return base::Fail("复制字体文件失败: {}", error.message);
  }
  spdlog::info("字体文件已成功复制到系统字体目录: {}", systemPath);

  auto run = RunProgram({"fc-cache", "-f", folder.string()}, {.limit = kCacheLimit});
  if (run && run->exitCode == 0) return {};
  // Tested before the general failure below: the file is already copied, so a slow cache refresh
  // still counts as installed.
  if (run && run->timedOut) {
    spdlog::info("字体注册超时，但文件已复制到系统目录，视为安装成功");
    return {};
  }
  const std::string runError = run ? fmt::format("exit status {}", run->exitCode.value_or(-1)) : run.error().message;
  const std::string output = run ? run->output : std::string();
  std::error_code ignored;
  // Any other refresh failure, a missing fc-cache included, is an error only if the font file is
  // gone as well.
  if (!fs::exists(systemPath, ignored)) return base::Fail("注册字体到系统失败: {}, 输出: {}", runError, output);
  spdlog::info("字体文件已在系统目录中，视为安装成功，忽略注册错误: {}", runError);
  return {};
}

bool IsFontInstalledInSystem(const std::string& name) {
  if (name.empty()) return false;
  if (auto folder = SystemFontDir()) {
    std::error_code ignored;
    if (fs::exists(fs::path(*folder) / name, ignored)) return true;
  }
  // "Foo.ttf" gives the base "Foo"; ".ttf" gives an empty one, which the match below skips.
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);

  auto run = RunProgram({"fc-list", "--format", "%{family}\t%{file}\n"}, {.limit = kCacheLimit});
  if (!run || run->exitCode != 0) {
    spdlog::info("检测字体安装状态失败: {}",
                 run ? fmt::format("exit status {}: {}", run->exitCode.value_or(-1), run->output)
                     : run.error().message);
    return false;
  }
  std::istringstream lines(run->output);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string family = line.substr(0, tab);
    const std::string file = fs::path(line.substr(tab + 1)).filename().string();
    // Both are substring matches: "Foo.ttf" is found through a family "Foo Sans" or through a file
    // "foo.ttf".
    if ((!base.empty() && Contains(family, base)) || Contains(file, name)) return true;
  }
  return false;
}

}  // namespace platform
