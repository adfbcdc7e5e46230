/*
 * Takes still images from a video at random times. The duration and frame rate are probed first
 * and bound the positions; each position then gets its own ffmpeg run that writes one JPEG. The
 * images are made in turn, and the first failure ends the walk with the earlier images left in
 * place.
 */
#include "app/video/keyframes.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "app/duration/probe.h"
#include "common/util/files.h"
#include "common/util/format.h"

namespace video {

namespace {

constexpr int kFrameCount = 3;
// Used when the frame rate cannot be read: the interval of a 25 fps video.
constexpr double kFallbackFrameRate = 25;
// Positions are written with two decimals and may round up by half of 0.01.
constexpr double kRoundingRoom = 0.01;

}  // namespace

double KeyFramePositionLimit(double duration, double frameRate) {
  // The negated test also sends NaN to the fallback, along with 0 and negative rates.
  if (!(frameRate > 0)) frameRate = kFallbackFrameRate;
  // 10 s at 25 fps gives 10 - 0.04 - 0.01 = 9.95; a clip shorter than 0.05 s gives 0.
  return std::max(0.0, duration - 1.0 / frameRate - kRoundingRoom);
}

ffmpeg::Ffmpeg ExtractFrameCommand(const std::string& input, const std::string& output, double seconds) {
  ffmpeg::Ffmpeg command = ffmpeg::NewFfmpeg();
  command.AddSS(util::FormatFixed(seconds, 2)).AddInput(input).AddQv(2).AddVframes(1).AddOutput(output);
  return command;
}

base::Status extractFrame(const std::string& input, const std::string& output, double seconds) {
  // A stale image must not pass for a fresh one.
  if (util::CheckFileExists(output)) {
    if (auto removed = util::RemoveFile(output); !removed) return removed;
  }
  if (auto run = ExtractFrameCommand(input, output, seconds).Run(); !run) return run;
  // ffmpeg can exit with 0 without having written a frame, so its status alone does not prove
  // success.
  if (!util::CheckFileExists(output)) return base::Fail("提取关键帧失败: {}秒处没有画面", util::FormatFixed(seconds, 2));
  return {};
}

base::Status ExtractKeyFrames(const std::string& input, const std::string& folder) {
  auto length = duration::GetVideoDuration(input);
  if (!length) return std::unexpected(length.error());
  // A failure here is not fatal: the rate is passed as 0, which selects the fallback.
  auto media = duration::GetVideoMediaInfo(input);
  double limit = KeyFramePositionLimit(*length, media ? media->FrameRate : 0);

  auto seed = std::chrono::system_clock::now().time_since_epoch().count();
  std::mt19937_64 random(static_cast<uint64_t>(seed));
  std::uniform_real_distribution<double> position(0, limit);
  for (int i = 1; i <= kFrameCount; ++i) {
    // A limit of 0 leaves no range to draw from, so the very first frame is taken.
    double seconds = limit > 0 ? position(random) : 0;
    std::string output = folder + "/" + fmt::format("frame_{}.jpg", i);
    if (auto frame = extractFrame(input, output, seconds); !frame) return frame;
  }
  return {};
}

}  // namespace video
