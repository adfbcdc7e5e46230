#pragma once
// FFmpeg's own progress reports ("-progress pipe:1"): blocks of key=value
// lines, each block ended by "progress=continue" (or "progress=end" for the
// last). ProgressReader takes the tool's output in pieces as it arrives and
// calls back with the output time of every finished block; every other line
// (the tool's own messages) is kept for the log.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ffmpeg {

// The global options that make FFmpeg write its progress to standard output
// and leave out its usual status line.
inline constexpr const char* kProgressOptions[] = {"-progress", "pipe:1", "-nostats"};

class ProgressReader {
 public:
  // `onTime` gets the seconds of output written so far, once per block.
  explicit ProgressReader(std::function<void(double seconds)> onTime) : onTime_(std::move(onTime)) {}

  // A piece of output; lines may be split across pieces.
  void Feed(std::string_view piece);

  // The lines that were not progress reports, as written.
  const std::string& Messages() const { return messages_; }

 private:
  void Line(std::string_view line);

  std::function<void(double)> onTime_;
  std::string partial_;  // the unfinished last line
  std::optional<double> seconds_;  // the current block's output time, once known
  std::string messages_;
};

}  // namespace ffmpeg
