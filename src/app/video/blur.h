#pragma once
// Blurring a horizontal band (the source's own subtitles) of a whole video.

#include <cstdint>
#include <string>

#include "common/base/result.h"
#include "common/ffmpeg/ffmpeg.h"

namespace video {

// Cuts the band from `top` down `height` pixels over the full width, blurs it
// and lays it back in place; the audio, if any, is copied. Fails with
// "执行错误:%v". The picture is encoded with `encoder`.
base::Status AddBlurArea(const std::string& input, const std::string& output, int64_t top, int64_t height,
                         const std::string& encoder);
ffmpeg::Ffmpeg AddBlurAreaCommand(const std::string& input, const std::string& output, int64_t top, int64_t height,
                                  const std::string& encoder);

}  // namespace video
