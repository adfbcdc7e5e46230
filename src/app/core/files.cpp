/*
 * Implements the page's file and desktop requests, mostly by passing them to the utility and
 * platform layers. Deletion is the exception, being limited to the working folder. The dialogs
 * need the window context, so they fail until Start has stored one.
 */
#include <filesystem>

#include <spdlog/spdlog.h>

#include "common/base/path.h"
#include "app/core/core.h"
#include "common/platform/platform.h"
#include "app/shell/context.h"
#include "common/util/files.h"
#include "common/util/inside.h"

namespace core {

base::Status Core::OpenFilePath(const std::string& path) { return util::OpenFilePath(path); }

base::Status Core::OpenFile(const std::string& path) { return util::OpenFile(path); }

base::Status Core::CopyFileToDesktop(const std::string& path) { return util::CopyFileToDesktop(path); }

base::Result<int64_t> Core::FileSize(const std::string& path) { return util::FileSize(path); }

void Core::DeleteFile(const std::string& path) {
  // The page deletes finished videos and extracted pieces, all of them in
  // the working folder; anything elsewhere is never touched.
  if (!util::IsInside(path, ".")) {
    spdlog::info("只删除工作目录中的文件，已忽略: {}", path);
    return;
  }
  std::error_code ignored;
  // Removes a folder with everything in it as well as a single file. The method has no result, so
  // a failed deletion goes unreported.
  std::filesystem::remove_all(base::Utf8Path(path), ignored);
}

base::Result<std::string> Core::OpenFileDialog(const shell::DialogOptions& options) {
  // Loaded once, so the null check and the call below use the same pointer.
  shell::Context* context = context_.load();
  if (!context) return base::Fail("the window is not ready");
  return context->Window().OpenFileDialog(options);
}

base::Result<std::vector<std::string>> Core::OpenMultipleFilesDialog(const shell::DialogOptions& options) {
  shell::Context* context = context_.load();
  if (!context) return base::Fail("the window is not ready");
  return context->Window().OpenMultipleFilesDialog(options);
}

base::Status Core::ShowMessage(const std::string& title, const std::string& message) {
  return platform::ShowNotification("Zentacut", title, message);
}

base::Result<std::vector<unsigned char>> Core::ReadFile(const std::string& path) {
  auto content = util::ReadFile(path);
  if (!content) return std::unexpected(content.error());
  // Copied byte for byte with no text decoding, so binary files come through intact; the whole
  // file is briefly in memory twice.
  return std::vector<unsigned char>(content->begin(), content->end());
}

}  // namespace core
