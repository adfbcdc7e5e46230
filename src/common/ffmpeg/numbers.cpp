#include "common/ffmpeg/numbers.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace ffmpeg {

namespace {

constexpr int64_t kBlurRadius = 10;

}  // namespace

std::string ShortestDecimal(double value) {
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (error != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

std::string BandBoxBlur(int64_t bandHeight) {
  // Cropping 4:2:0 video keeps an even height; its chroma planes are half
  // that high, and a radius may be at most half of a plane's side.
  int64_t evenHeight = std::max<int64_t>(bandHeight, 0) / 2 * 2;
  int64_t radius = std::min(kBlurRadius, evenHeight / 2 / 2);
  return fmt::format("boxblur={}:10", radius);
}

}  // namespace ffmpeg
