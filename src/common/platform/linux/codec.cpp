/*
 * Answers both codec calls with the same failure, whose text points the user to a GStreamer
 * plugin.
 */
#include "common/platform/platform.h"

namespace platform {

base::Status AppxPackageSupport() {
  return base::Fail(
      "HEVC高清解码器安装包仅适用于Windows；在本系统上播放HEVC视频，请安装GStreamer的libav插件"
      "（Debian/Ubuntu: gstreamer1.0-libav）");
}

base::Status InstallAppxPackage(const std::string&) { return AppxPackageSupport(); }

}  // namespace platform
