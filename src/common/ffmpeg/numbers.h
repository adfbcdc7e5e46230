#pragma once
// Numbers and filter pieces as the media commands write them.

#include <cstdint>
#include <string>

namespace ffmpeg {

// The shortest plain decimal text that reads back as the same number, never
// with an exponent (FFmpeg's time syntax has none): 12.5 -> "12.5", 3 -> "3",
// 0.00001 -> "0.00001".
std::string ShortestDecimal(double value);

// The box blur of a horizontal band `bandHeight` pixels high: "boxblur=10:10"
// when the band can take radius 10 on every plane, otherwise the largest
// radius it can take, as "boxblur=R:10". FFmpeg refuses a radius above half
// the smaller side of a plane; a band cropped from 4:2:0 video is an even
// number of rows high and its chroma planes half that, so bands under 40
// pixels get a smaller radius.
std::string BandBoxBlur(int64_t bandHeight);

}  // namespace ffmpeg
