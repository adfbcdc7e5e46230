#include "common/ffmpeg/progress.h"

#include <charconv>
#include <cstdint>

namespace ffmpeg {

namespace {

// The keys of a progress block; a line starting with any other text is one
// of the tool's own messages.
constexpr std::string_view kKeys[] = {
    "frame=", "fps=",  "stream_", "bitrate=", "total_size=", "out_time_us=", "out_time_ms=", "out_time=",
    "dup_frames=", "drop_frames=", "speed=", "progress="};

bool IsReportLine(std::string_view line) {
  for (std::string_view key : kKeys) {
    if (line.starts_with(key)) return true;
  }
  return false;
}

}  // namespace

void ProgressReader::Feed(std::string_view piece) {
  partial_.append(piece);
  size_t begin = 0;
  for (size_t end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n', begin)) {
    Line(std::string_view(partial_).substr(begin, end - begin));
    begin = end + 1;
  }
  partial_.erase(0, begin);
}

void ProgressReader::Line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!IsReportLine(line)) {
    messages_.append(line).push_back('\n');
    return;
  }
  // Microseconds; "N/A" until the first frame is written.
  constexpr std::string_view kTime = "out_time_us=";
  if (line.starts_with(kTime)) {
    int64_t micros = 0;
    std::string_view value = line.substr(kTime.size());
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), micros);
    if (error == std::errc() && end == value.data() + value.size() && micros >= 0) seconds_ = micros / 1e6;
    return;
  }
  if (line.starts_with("progress=") && seconds_) onTime_(*seconds_);
}

}  // namespace ffmpeg
