/*
 * Chooses tool paths and the video encoder afresh at each call, with a fallback for each, and
 * words the hint that tells the user where the tools belong.
 */
#include "ffmpeg/tools.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/path.h"
#include "config/current.h"
#include "platform/platform.h"
#include "util/files.h"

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
  return fmt::format("请将 ffmpeg{0} 和 ffprobe{0} 放到 {1} 文件夹中", suffix,
                     error ? "ffmpeg/bin" : base::Utf8Text(folder.make_preferred()));
}

std::string ConfiguredVideoEncoder() {
  // Holding the pointer means both fields come from the same configuration, even if another
  // replaces it meanwhile.
  std::shared_ptr<const config::Config> current = config::Current();
  if (current->gpuup && !current->cv.empty()) return current->cv;
  return "libx264";
}

}  // namespace ffmpeg
