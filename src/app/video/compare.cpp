/*
 * Probes a list of videos and tells whether they agree in picture and sound, with the first file
 * as the yardstick. All files are probed before any comparison, so one failed probe ends the call
 * without a result. The picture is judged first, and the sound counts only when the pictures
 * agree.
 */
#include "app/video/compare.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "app/duration/probe.h"

namespace video {

namespace {

void LogInfo(size_t index, const duration::VideoMediaInfo& info) {
  spdlog::info("[CompareVideosInfo] 第{}个视频信息 - 分辨率:{}x{} 帧率:{:.2f} 视频编码:{} 频编码:{} 采样率:{} 声道:{}",
               index, info.Width, info.Height, info.FrameRate, info.VideoCodec, info.AudioCodec,
               info.AudioSampleRate, info.AudioChannels);
}

base::Result<duration::VideoMediaInfo> Probe(const std::string& path) {
  auto info = duration::GetVideoMediaInfo(path);
  if (!info) return base::Fail("获取视频信息失败: {}", info.error().message);
  return info;
}

}  // namespace

base::Result<VideoCompareResult> CompareVideosInfo(const std::vector<std::string>& paths) {
  if (paths.size() < 2) return base::Fail("至少需要2个视频文件");

  std::vector<duration::VideoMediaInfo> infos;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto info = Probe(paths[i]);
    // Passed on as it is, since Probe has already added the prefix.
    if (!info) return std::unexpected(info.error());
    LogInfo(i, *info);
    if (i == 0) spdlog::info("{}", nlohmann::json(*info).dump());
    infos.push_back(*info);
  }

  // Each flag starts true and is only ever cleared, so one differing file settles it whatever
  // follows.
  VideoCompareResult result{true, true, true, true, true, true};
  const duration::VideoMediaInfo& first = infos[0];
  for (size_t i = 1; i < infos.size(); ++i) {
    const duration::VideoMediaInfo& other = infos[i];
    if (other.Width != first.Width || other.Height != first.Height) result.ResolutionsMatch = false;
    // Compared exactly, while the log rounds to two decimals: 29.970 and 29.972 both print as
    // 29.97 yet do not match.
    if (other.FrameRate != first.FrameRate) result.FrameRatesMatch = false;
    if (other.VideoCodec != first.VideoCodec) result.VideoCodecsMatch = false;
    if (other.PixelFormat != first.PixelFormat) result.PixelFormatsMatch = false;
  }

  bool videoMatches =
      result.ResolutionsMatch && result.FrameRatesMatch && result.VideoCodecsMatch && result.PixelFormatsMatch;
  if (!videoMatches) {
    result.AllMatch = false;
    result.OnlyAudioDiff = false;
    return result;
  }

  bool allHaveAudio = true;
  bool sameAudio = true;
  // Starts at 0, unlike the picture loop, because the first file must also be checked for having
  // audio at all.
  for (size_t i = 0; i < infos.size(); ++i) {
    const duration::VideoMediaInfo& info = infos[i];
    spdlog::info("[CompareVideosInfo] 视频 {} 音频信息 - 编码:{} 采样率:{} 声道:{} BitRate:{}", i, info.AudioCodec,
                 info.AudioSampleRate, info.AudioChannels, info.AudioBitrate);
    if (info.AudioCodec.empty()) allHaveAudio = false;
    // The bitrate is logged but not compared.
    if (info.AudioCodec != first.AudioCodec || info.AudioSampleRate != first.AudioSampleRate ||
        info.AudioChannels != first.AudioChannels) {
      sameAudio = false;
    }
  }
  // AAC at 44100 Hz against AAC at 48000 Hz sets OnlyAudioDiff; a file without audio leaves both
  // flags false, even if none has any.
  result.OnlyAudioDiff = allHaveAudio && !sameAudio;
  result.AllMatch = allHaveAudio && sameAudio;
  return result;
}

}  // namespace video
