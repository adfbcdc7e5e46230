/*
 * Looks for a media tool in ffmpeg/bin under the working folder, falls back to its bare name, and
 * words the hint that names this folder.
 */
#include "common/ffmpeg/tools.h"

#include <filesystem>

#include <fmt/format.h>

#include "common/base/path.h"
#include "common/platform/platform.h"
#include "common/util/files.h"

namespace ffmpeg {

std::string ToolPath(const std::string& name) {
  std::string beside = "./ffmpeg/bin/" + name + platform::ExecutableSuffix();
  if (util::CheckFileExists(beside)) return beside;
  return name;
}

std::string WhereToPutTools() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(std::filesystem::path("ffmpeg") / "bin", error);
  std::string suffix = platform::ExecutableSuffix();
  // When the absolute path cannot be worked out, the hint names the relative folder instead.
  return fmt::format("请将 ffmpeg{0} 和 ffprobe{0} 放到 {1} 文件夹中", suffix,
                     error ? "ffmpeg/bin" : base::Utf8Text(folder.make_preferred()));
}

}  // namespace ffmpeg
