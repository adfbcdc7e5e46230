/*
 * Gets a font file onto disk and, when asked, into the system. The entry point checks the name,
 * fetches the file unless it is already there, and only then tries the system installation, which
 * runs on a detached thread that the caller waits for within a limit. An installation that fails
 * or runs late ends in opening the font file for the user, except where permission was missing.
 * The public functions below the helpers reduce a name to its last path element first, so lookups
 * and target paths agree on it.
 */
#include "app/core/fonts.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "common/base/syserror.h"
#include "app/core/core.h"
#include "common/platform/platform.h"
#include "common/request/download.h"
#include "common/util/files.h"

namespace core {

namespace fonts {

namespace {

namespace fs = std::filesystem;

// The largest font file accepted; full CJK fonts stay well below it.
constexpr size_t kMaxFontBytes = 64 << 20;

// Only font files are ever fetched into the fonts folder.
bool IsFontFile(const std::string& file) {
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = file.substr(dot);
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // the bytes of a UTF-8 name can be. "Sans.TTF" gives ".ttf" and passes.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".otc";
}

// How long the caller waits for a system installation.
constexpr std::chrono::seconds kInstallWait{30};

// Room for the one result of an installation task, shared by the task and
// the caller, so a result that arrives after the caller stopped waiting is
// simply dropped and never blocks the task.
struct InstallSlot {
  std::mutex mutex;  // guards status
  std::condition_variable ready;
  std::optional<base::Status> status;
};

// Runs the installation on a task of its own; none when `limit` passed first.
std::optional<base::Status> InstallWithin(std::chrono::seconds limit, const std::string& localPath,
                                          const std::string& systemPath) {
  // Held by both the caller and the task, so whichever finishes last frees it. The lambda also
  // copies both paths, since the detached thread may outlive the caller's strings.
  auto slot = std::make_shared<InstallSlot>();
  std::thread([slot, localPath, systemPath] {
    base::Status status = installFontToSystem(localPath, systemPath);
    {
      std::lock_guard lock(slot->mutex);
      slot->status = std::move(status);
    }
    // Sent after the inner block has released the mutex, so the woken caller can take it at once.
    slot->ready.notify_one();
  }).detach();
  std::unique_lock lock(slot->mutex);
  // The predicate covers a result stored before the wait began as well as spurious wakeups. An
  // empty return means no status was there when the limit passed.
  if (!slot->ready.wait_for(lock, limit, [&slot] { return slot->status.has_value(); })) return std::nullopt;
  return std::move(*slot->status);
}

// The font is in the fonts folder afterwards, or the error says why not.
base::Status FetchFont(const fs::path& localPath, const std::string& url) {
  // A file already there is used as it is, and `url` is not consulted.
  if (util::CheckFileExists(localPath.string())) return {};
  const std::string folder = localPath.parent_path().string();
  if (auto made = util::MkdirAll(folder, 0755); !made) return base::Fail("创建字体目录失败: {}", made.error().message);
  spdlog::info("开始下载字体文件: {}", url);
  if (auto fetched = request::DownloadFile(url, localPath.string(), kMaxFontBytes); !fetched) {
    return base::Fail("下载字体文件失败: {}", fetched.error().message);
  }
  spdlog::info("字体文件下载成功: {}", localPath.string());
  return {};
}

// Ends in an error even when the viewer opened, because opening it does not mean the font is
// installed. The message keeps the installation error, and adds the viewer's own if that failed
// too.
base::Status OpenGuideAfterFailure(const std::string& localPath, const base::Error& installError) {
  spdlog::info("尝试打开字体文件让用户手动安装...");
  if (auto shown = ShowFontInstallGuide(localPath); !shown) {
    return base::Fail("字体安装失败：系统级安装错误 - {}；手动安装错误 - {}", installError.message,
                      shown.error().message);
  }
  spdlog::info("已打开字体安装向导，请按照提示完成安装");
  return base::Fail("系统级安装字体失败，已打开手动安装向导: {}", installError.message);
}

// Like the failure case it always returns an error, but there is no installation error to quote,
// as the task has not reported yet.
base::Status OpenGuideAfterTimeout(const std::string& localPath) {
  spdlog::info("尝试打开字体文件让用户手动安装...");
  if (auto shown = ShowFontInstallGuide(localPath); !shown) {
    return base::Fail("字体安装超时，且手动安装失败: {}", shown.error().message);
  }
  spdlog::info("字体安装超时，已打开手动安装向导");
  return base::Fail("字体安装操作超时，已打开手动安装向导");
}

base::Status InstallIntoSystem(const std::string& name, const std::string& localPath) {
  spdlog::info("准备安装字体到系统...");
  auto systemPath = SystemFontPath(name);
  if (!systemPath) return std::unexpected(systemPath.error());
  if (isFontInstalledInSystem(name)) {
    spdlog::info("字体已安装在系统中: {}", name);
    return {};
  }

  spdlog::info("开始系统级安装字体: {}", name);
  // Two layers of result: an empty optional means the time ran out, while a filled one holds the
  // status of a finished installation, good or bad.
  std::optional<base::Status> installed = InstallWithin(kInstallWait, localPath, *systemPath);
  if (!installed) {
    // The installation runs on; its own time limit ends it.
    spdlog::info("字体安装操作超时，检查字体是否已安装...");
    if (util::CheckFileExists(*systemPath) || isFontInstalledInSystem(name)) {
      spdlog::info("字体文件已复制到系统目录或已注册，视为安装成功");
      return {};
    }
    return OpenGuideAfterTimeout(localPath);
  }
  if (*installed) {
    spdlog::info("字体安装成功!");
    return {};
  }
  const base::Error& error = installed->error();
  spdlog::info("系统级安装字体失败: {}", error.message);
  // Missing permission is reported directly, without opening the manual guide.
  if (error.kind == base::ErrorKind::kPermission) {
    return base::Fail("安装字体需要管理员权限: {}", error.message);
  }
  return OpenGuideAfterFailure(localPath, error);
}

}  // namespace

base::Status DownloadAndInstallFont(const std::string& name, const std::string& url, bool install) {
  std::error_code error;
  // The error_code overload reports a failed lookup as a status instead of throwing.
  const fs::path folder = fs::current_path(error);
  if (error) return base::Fail("获取当前目录失败: {}", base::ErrnoText(error.value()));
  // Both name checks run before anything touches the disk or the network. "fonts/" leaves an empty
  // name and "notes.txt" has the wrong extension, so each ends here.
  const std::string file = FontFileName(name);
  if (file.empty()) return base::Fail("字体名称无效: {}", name);
  if (!IsFontFile(file)) return base::Fail("字体文件类型无效: {}", name);
  const fs::path localPath = folder / kFontDir / base::Utf8Path(file);

  if (auto fetched = FetchFont(localPath, url); !fetched) return fetched;
  if (!install) return {};
  return InstallIntoSystem(name, localPath.string());
}

std::string FontFileName(const std::string& name) {
  // Both separators count, whatever the platform: "a\b/Sans.ttf" gives "Sans.ttf". A trailing
  // separator makes substr start at the end, which is valid and gives an empty string.
  const size_t slash = name.find_last_of("/\\");
  std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  if (file == "." || file == "..") return std::string();
  return file;
}

base::Result<std::string> SystemFontPath(const std::string& name) {
  const std::string file = FontFileName(name);
  if (file.empty()) return base::Fail("字体名称无效: {}", name);
  auto folder = platform::SystemFontDir();
  if (!folder) return std::unexpected(folder.error());
  return base::Utf8Text(base::Utf8Path(*folder) / base::Utf8Path(file));
}

base::Status installFontToSystem(const std::string& localPath, const std::string& systemPath) {
  return platform::InstallFontToSystem(localPath, systemPath);
}

bool isFontInstalledInSystem(const std::string& name) {
  const std::string file = FontFileName(name);
  // An unusable name counts as not installed, and the platform is not asked.
  return !file.empty() && platform::IsFontInstalledInSystem(file);
}

base::Status ShowFontInstallGuide(const std::string& path) {
  if (path.empty() || !util::CheckFileExists(path)) return base::Fail("字体文件不存在: {}", path);
  if (auto opened = platform::OpenWithDefaultProgram(path); !opened) {
    return base::Fail("打开字体文件失败: {}", opened.error().message);
  }
  return {};
}

}  // namespace fonts

base::Status Core::DownloadAndInstallFont(const std::string& name, const std::string& url, bool install) {
  // The fonts:: qualifier is required: a plain call would find this member first and recurse.
  return fonts::DownloadAndInstallFont(name, url, install);
}

}  // namespace core
