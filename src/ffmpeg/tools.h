#pragma once
// Where the media tools are, and which video encoder encoding operations use.

#include <string>

namespace ffmpeg {

// "./ffmpeg/bin/<name>" plus the platform's executable suffix, relative to
// the working folder; when that file does not exist, the bare name, which the
// runner looks up on PATH. name is "ffmpeg" or "ffprobe".
std::string ToolPath(const std::string& name);

// The video encoder of every encoding operation: the configured `cv` when
// `gpuup` is on and `cv` is not empty, otherwise "libx264". Reads the current
// configuration at each call, so a change applies to the next command.
std::string ConfiguredVideoEncoder();

}  // namespace ffmpeg
