/*
 * Puts a new updater in place at start-up, launches the updater and then quits the program, and
 * installs a codec package. All three work from the current working folder, looked up afresh on
 * each call, so changing that folder changes which files are used. Core's methods at the end are
 * thin wrappers that supply the window to quit.
 */
#include "app/core/updates.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "common/base/syserror.h"
#include "app/core/core.h"
#include "common/platform/platform.h"
#include "app/shell/context.h"
#include "common/util/base64.h"
#include "common/util/files.h"

namespace core {

namespace updates {

namespace {

namespace fs = std::filesystem;

// Delay between starting the updater and quitting, so the call can answer.
constexpr std::chrono::milliseconds kQuitDelay{500};

// Uses the error_code form, so a folder that cannot be read comes back as an error value and not
// as an exception.
base::Result<fs::path> WorkingFolder() {
  std::error_code error;
  fs::path folder = fs::current_path(error);
  if (error) return base::Fail("{}", base::ErrnoText(error.value()));
  return folder;
}

}  // namespace

std::string UpdaterName() { return "update" + platform::ExecutableSuffix(); }

std::string UpdaterTempName() { return UpdaterName() + ".temp"; }

void handleUpdateTempFile() {
  auto folder = WorkingFolder();
  if (!folder) {
    spdlog::info("获取运行目录失败: {}", folder.error().message);
    return;
  }
  const fs::path temp = *folder / UpdaterTempName();
  const fs::path updater = *folder / UpdaterName();
  // No copy waiting is a normal start, so nothing is logged.
  if (!util::CheckFileExists(temp.string())) return;

  if (util::CheckFileExists(updater.string())) {
    // The old updater goes first to free its name for the rename. If it cannot be removed, the
    // waiting copy stays where it is and a later call can try again.
    if (auto removed = util::RemoveFile(updater.string()); !removed) {
      spdlog::info("删除旧 {} 失败: {}", UpdaterName(), removed.error().message);
      return;
    }
  }
  std::error_code error;
  fs::rename(temp, updater, error);
  if (error) {
    spdlog::info("重命名 {} 失败: rename {} {}: {}", UpdaterTempName(), temp.string(), updater.string(),
                 base::ErrnoText(error.value()));
    return;
  }
  spdlog::info("成功更新 {}", UpdaterName());
}

base::Status RunUpdateProgram(const std::string& updateFiles, std::function<void()> quit) {
  // An empty text and an empty JSON list both mean there is nothing to update; returning here
  // keeps the program from quitting for no reason.
  if (updateFiles.empty() || updateFiles == "[]") return base::Fail("没有更新文件");
  auto folder = WorkingFolder();
  if (!folder) return base::Fail("获取运行目录失败: {}", folder.error().message);

  // The updater inherits our working folder, which is the one it must run in.
  const std::string updater = (*folder / UpdaterName()).string();
  if (!util::CheckFileExists(updater)) return base::Fail("更新程序不存在: {}", updater);
  // The start must succeed before the quit is scheduled; otherwise the program would close with no
  // updater running.
  if (auto started = platform::SpawnDetached({updater, util::Base64Encode(updateFiles)}); !started) {
    return base::Fail("启动更新程序失败: {}", started.error().message);
  }

  // The thread is detached and owns `quit`, so whatever the callback refers to must still exist
  // when the delay ends.
  std::thread([quit = std::move(quit)] {
    std::this_thread::sleep_for(kQuitDelay);
    if (quit) quit();
  }).detach();
  return {};
}

base::Status InstallAppxPackage(const std::string& path) {
  // Where the package cannot be installed at all, say so and what to do
  // instead, whether or not the bundle was shipped here.
  if (auto supported = platform::AppxPackageSupport(); !supported) return supported;
  auto folder = WorkingFolder();
  if (!folder) return base::Fail("获取运行目录失败: {}", folder.error().message);
  fs::path package = base::Utf8Path(path);
  if (package.is_relative()) package = *folder / package;
  if (!util::CheckFileExists(package.string())) return base::Fail("安装包文件不存在: {}", package.string());
  return platform::InstallAppxPackage(package.string());
}

}  // namespace updates

void to_json(nlohmann::json& j, const Tag& tag) {
  j = {{"name", tag.name}, {"tag_name", tag.tag_name}, {"body", tag.body}};
}

Tag Update::CheckUpdate() const { return Tag{}; }

base::Status Core::RunUpdateProgram(const std::string& updateFiles) {
  // The context is loaded when the callback runs, not when it is made; if it is null then, nothing
  // quits. The captured Core must outlive the delay.
  return updates::RunUpdateProgram(updateFiles, [this] {
    if (shell::Context* context = context_.load()) context->Window().Quit();
  });
}

base::Status Core::InstallAppxPackage(const std::string& path) { return updates::InstallAppxPackage(path); }

}  // namespace core
