#pragma once
// Three sample frames of a video, for picking a band or a position on screen.

#include <string>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// Writes frame_1.jpg, frame_2.jpg and frame_3.jpg into `folder`, taken at
// three random positions inside the picture. The first error is returned.
base::Status ExtractKeyFrames(const std::string& input, const std::string& folder);

// Writes the frame at `seconds` as a JPEG. A run that writes no image (a
// position after the last frame) fails with "提取关键帧失败: %.2f秒处没有画面".
base::Status extractFrame(const std::string& input, const std::string& output, double seconds);
ffmpeg::Ffmpeg ExtractFrameCommand(const std::string& input, const std::string& output, double seconds);

// The end of the range key-frame positions are drawn from: below the last
// frame's time (the duration less one frame interval), with room for the
// two-decimal rounding of the position; never below 0.
double KeyFramePositionLimit(double duration, double frameRate);

}  // namespace video
