#pragma once
// What the probes report about a media file.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace duration {

// Geometry of a source video. GetVideoInfo fills W, H and D; the narration
// sets the target size.
struct VideoInfo {
  int64_t W = 0;
  int64_t H = 0;
  double D = 0;         // container duration in seconds
  int64_t TargetW = 0;  // requested output width; 0 or less means W
  int64_t TargetH = 0;  // requested output height; 0 or less means H
};

// JSON keys: w, h, d, targetw, targeth. Reading leaves a missing
// or null key at its zero value.
void to_json(nlohmann::json& json, const VideoInfo& info);
void from_json(const nlohmann::json& json, VideoInfo& info);

// The first video stream and the first audio stream of a file. Bit rates in
// kbit/s; audio fields stay empty or 0 when there is no audio stream.
struct VideoMediaInfo {
  int64_t Width = 0;
  int64_t Height = 0;
  double Duration = 0;
  double FrameRate = 0;
  std::string VideoCodec;
  std::string PixelFormat;
  std::string AudioCodec;
  int64_t AudioBitrate = 0;
  int64_t AudioSampleRate = 0;
  int64_t AudioChannels = 0;
  std::string AudioSampleFormat;
  int64_t VideoBitrate = 0;
};

// JSON keys are the field names themselves (used in diagnostic lines).
void to_json(nlohmann::json& json, const VideoMediaInfo& info);

}  // namespace duration
