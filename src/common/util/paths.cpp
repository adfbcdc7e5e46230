/*
 * Builds working folder paths and derived file names. An output path starts at the process's
 * current folder, gains the kind's folder and the subfolder, and is created on disk before it is
 * returned.
 */
#include "common/util/paths.h"

#include <filesystem>
#include <system_error>

#include "common/base/path.h"
#include "common/base/syserror.h"
#include "common/platform/platform.h"
#include "common/util/files.h"
#include "common/util/md5.h"

namespace util {

namespace {

// Joins and cleans like a path join should: no ".", "..", doubled or trailing separators.
std::string Join(const std::string& folder, const std::string& element) {
  // Normalising works on the text alone, without looking at the disk: "/w/temp" with "a/../b/"
  // gives "/w/temp/b/", and the loop below drops the last slash. A lone "/" stays.
  std::string joined = base::Utf8Text((base::Utf8Path(folder) / base::Utf8Path(element)).lexically_normal());
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

}  // namespace

base::Result<std::string> GetOutputDir(int kind, const std::string& subFolder, const std::string& fileName) {
  std::error_code error;
  std::string folder = base::Utf8Text(std::filesystem::current_path(error));
  if (error) return base::Fail("getwd: {}", base::ErrnoText(error.value()));

  if (kind == kTempDir) folder = Join(folder, "temp");
  if (kind == kOutputDir) folder = Join(folder, "output");
  if (!subFolder.empty()) folder = Join(folder, subFolder);

  // The folder exists by the time either form of the path is returned, so a caller can open the
  // file directly.
  if (auto made = MkdirAll(folder, 0777); !made) return base::Fail(made.error());
  if (fileName.empty()) return folder;
  return Join(folder, fileName);
}

std::string GetFileName(const std::string& text, const std::string& extension) { return MD5(text) + extension; }

base::Result<std::string> UserHomeDir() {
  std::optional<std::string> home = platform::HomeDir();
  if (!home) return base::Fail(base::Error(platform::HomeDirMissingText()));
  return *home;
}

}  // namespace util
