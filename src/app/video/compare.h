#pragma once
// Comparing the parameters of videos that are to be joined.

#include <string>
#include <vector>

#include "common/base/result.h"

namespace video {

struct VideoCompareResult {
  bool AllMatch = false;          // video matches, and all audio exists and matches
  bool OnlyAudioDiff = false;     // video matches, all audio exists, audio differs
  bool ResolutionsMatch = false;  // every file has the first file's width and height
  bool FrameRatesMatch = false;   // every file has exactly the first file's frame rate
  bool VideoCodecsMatch = false;
  bool PixelFormatsMatch = false;
};

// Probes every file and compares it with the first. Fewer than two paths
// fail with "至少需要2个视频文件"; a failed probe with "获取视频信息失败: %v".
base::Result<VideoCompareResult> CompareVideosInfo(const std::vector<std::string>& paths);

}  // namespace video
