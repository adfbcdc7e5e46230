/*
 * Builds the paths the program writes to. Output folders hang off the current working directory
 * and are created when asked for, so the result depends on where the process runs.
 */
#include "util/paths.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"
#include "util/files.h"
#include "util/md5.h"
#include "util/syserror.h"

namespace util {

namespace {

// Joins and cleans like a path join should: no ".", "..", doubled or trailing separators.
std::string Join(const std::filesystem::path& base, const std::string& element) {
  // This works on the text alone, without looking at the disk: "out" and "a/../b/" give "out/b/",
  // and the loop below drops the last slash.
  std::string joined = (base / element).lexically_normal().string();
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

}  // namespace

// Any other `kind` stays in the working directory itself. The folder is created, but a file named
// by `fileName` is not.
Result<std::string> GetOutputDir(int kind, const std::string& subFolder, const std::string& fileName) {
  std::error_code error;
  std::string folder = std::filesystem::current_path(error).string();
  if (error) return Fail("getwd: {}", ErrnoText(error.value()));

  if (kind == kTempDir) folder = Join(folder, "temp");
  if (kind == kOutputDir) folder = Join(folder, "output");
  if (!subFolder.empty()) folder = Join(folder, subFolder);

  if (auto made = MkdirAll(folder, 0777); !made) return Fail(made.error());
  if (fileName.empty()) return folder;
  return Join(folder, fileName);
}

std::string GetFileName(const std::string& text, const std::string& extension) { return MD5(text) + extension; }

Result<std::string> UserHomeDir() {
  std::optional<std::string> home = platform::HomeDir();
  if (!home) return Fail(Error(platform::HomeDirMissingText()));
  return *home;
}

}  // namespace util
