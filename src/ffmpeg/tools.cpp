#include "ffmpeg/tools.h"

#include "config/current.h"
#include "platform/platform.h"
#include "util/files.h"

namespace ffmpeg {

std::string ToolPath(const std::string& name) {
  std::string beside = "./ffmpeg/bin/" + name + platform::ExecutableSuffix();
  if (util::CheckFileExists(beside)) return beside;
  return name;
}

std::string ConfiguredVideoEncoder() {
  std::shared_ptr<const config::Config> current = config::Current();
  if (current->gpuup && !current->cv.empty()) return current->cv;
  return "libx264";
}

}  // namespace ffmpeg
