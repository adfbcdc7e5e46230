#pragma once
// Preparing a source video for upload: a small low-rate copy of its picture
// and its sound as MP3.

#include <optional>
#include <string>

#include "base/result.h"
#include "ffmpeg/ffmpeg.h"

namespace video {

// Encodes `input` at 3 frames per second and 500 kbit/s with the configured
// video encoder. With both `start` and `duration` only that range is encoded;
// with `noAudio` only the picture. Gives the output path, or "压缩失败：%v".
base::Result<std::string> CompressVideo(const std::string& input, const std::string& output,
                                        std::optional<double> start, std::optional<double> duration, bool noAudio);
ffmpeg::Ffmpeg CompressVideoCommand(const std::string& input, const std::string& output, std::optional<double> start,
                                    std::optional<double> duration, bool noAudio);

// Every audio stream of `input` as a 16 kHz mono MP3; fails with
// "提取音频失败: %v".
base::Status ExtractVideoAudio(const std::string& input, const std::string& output);
ffmpeg::Ffmpeg ExtractVideoAudioCommand(const std::string& input, const std::string& output);

}  // namespace video
