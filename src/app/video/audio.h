#pragma once
// The workbench audio tool: a time range's sound as WAV, and WAV files joined.

#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// The audio of `input` from `start` for `duration` seconds, as 22.05 kHz mono
// 16-bit PCM.
base::Status ExtractAudio(const std::string& input, const std::string& output, double start, double duration);
ffmpeg::Ffmpeg ExtractAudioCommand(const std::string& input, const std::string& output, double start,
                                   double duration);

// The inputs' audio one after another, as 22.05 kHz mono 16-bit PCM.
base::Status MergeAudio(const std::vector<std::string>& inputs, const std::string& output);
ffmpeg::Ffmpeg MergeAudioCommand(const std::vector<std::string>& inputs, const std::string& output);

}  // namespace video
