/*
 * Installs a font for the current user and checks whether one is present. Installing copies the
 * file to the target path and then has fc-cache register it; the copy decides the outcome, so a
 * failed registration is tolerated while the file is in place. The check looks in the user's font
 * folder first and then searches fontconfig's list by family and file name.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <system_error>

#include <spdlog/spdlog.h>

#include "platform/linux/run_output.h"
#include "platform/platform.h"
#include "util/syserror.h"
#include "util/unique_fd.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Limits each fc-cache and fc-list run, so a slow font scan cannot block the caller for long.
constexpr std::chrono::seconds kCacheLimit{15};

using Fd = util::UniqueFd;

// Copies source to target (created or truncated, flushed). Gives the errno
// value and the failing operation's error text.
struct CopyError {
  // Kept beside the text so that InstallFontToSystem can pick out permission errors without
  // reading the message.
  int err;
  util::Error error;
};

std::optional<CopyError> CopyFontFile(const std::string& source, const std::string& target) {
  auto fail = [](const char* op, const std::string& path) {
    // Saved first, because building the message could change errno.
    int err = errno;
    return CopyError{err, util::PathError(op, path, err)};
  };
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return fail("open", source);
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.ok()) return fail("open", target);
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    // A signal interrupted the call before any data was read, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("read", source);
    if (got == 0) break;
    // write may take less than it is given: of 65536 bytes read it may accept 40000, and the next
    // round sends the other 25536.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return fail("write", target);
      done += put;
    }
  }
  // Delayed write errors may show up only on sync or close, so both are checked before the copy
  // counts as done.
  if (::fsync(out.get()) != 0) return fail("sync", target);
  if (out.Close() != 0) return fail("close", target);
  return std::nullopt;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An empty part is found in any text, so callers have to rule it out first.
bool Contains(const std::string& text, const std::string& part) {
  return Lower(text).find(Lower(part)) != std::string::npos;
}

}  // namespace

util::Result<std::string> SystemFontDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG specification asks. "/data" gives
  // "/data/fonts"; otherwise the folder is .local/share/fonts under the home directory.
  if (data != nullptr && fs::path(data).is_absolute()) return (fs::path(data) / "fonts").string();
  std::optional<std::string> home = HomeDir();
  if (!home) return util::Fail("{}", HomeDirMissingText());
  return (fs::path(*home) / ".local" / "share" / "fonts").string();
}

util::Status InstallFontToSystem(const std::string& localPath, const std::string& systemPath) {
  const fs::path folder = fs::path(systemPath).parent_path();
  std::error_code made;
  // A folder that already exists is not an error here.
  fs::create_directories(folder, made);
  if (made) {
    return util::Fail("复制字体文件失败: {}", util::PathError("mkdir", folder.string(), made.value()).message);
  }
  if (auto copyError = CopyFontFile(localPath, systemPath)) {
    if (copyError->err == EACCES || copyError->err == EPERM) {
      return util::Fail("权限不足，无法将字体复制到系统目录，请以管理员身份运行程序或手动安装字体: {}",
                        copyError->error.message);
    }
    return util::Fail("复制字体文件失败: {}", copyError->error.message);
  }
  spdlog::info("字体文件已成功复制到系统字体目录: {}", systemPath);

  auto run = linux_impl::RunWithOutput({"fc-cache", "-f", folder.string()}, kCacheLimit);
  if (run && run->exitCode == 0) return {};
  // The file is already copied at this point, so running out of time still counts as installed.
  if (run && run->timedOut) {
    spdlog::info("字体注册超时，但文件已复制到系统目录，视为安装成功");
    return {};
  }
  const std::string runError = run ? fmt::format("exit status {}", run->exitCode) : run.error().message;
  const std::string output = run ? run->output : std::string();
  std::error_code ignored;
  // Any other failure, such as a missing fc-cache, is an error only if the font file is no longer
  // there.
  if (!fs::exists(systemPath, ignored)) return util::Fail("注册字体到系统失败: {}, 输出: {}", runError, output);
  spdlog::info("字体文件已在系统目录中，视为安装成功，忽略注册错误: {}", runError);
  return {};
}

bool IsFontInstalledInSystem(const std::string& name) {
  if (name.empty()) return false;
  if (auto folder = SystemFontDir()) {
    std::error_code ignored;
    if (fs::exists(fs::path(*folder) / name, ignored)) return true;
  }
  const size_t dot = name.rfind('.');
  // "Foo.ttf" gives "Foo", to be compared with family names, while ".ttf" gives an empty string,
  // which the loop has to skip.
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);

  auto run = linux_impl::RunWithOutput({"fc-list", "--format", "%{family}\t%{file}\n"}, kCacheLimit);
  // A failed query is logged and answered as not installed, so false can also mean unknown.
  if (!run || run->exitCode != 0) {
    spdlog::info("检测字体安装状态失败: {}",
                 run ? fmt::format("exit status {}: {}", run->exitCode, run->output) : run.error().message);
    return false;
  }
  std::istringstream lines(run->output);
  for (std::string line; std::getline(lines, line);) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string family = line.substr(0, tab);
    const std::string file = fs::path(line.substr(tab + 1)).filename().string();
    // Matches parts of names regardless of ASCII case, so "Foo.ttf" also counts as installed when
    // a family "Foo Sans" exists. Without the empty test, a name like ".ttf" would match every
    // family.
    if ((!base.empty() && Contains(family, base)) || Contains(file, name)) return true;
  }
  return false;
}

}  // namespace platform
