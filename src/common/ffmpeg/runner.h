#pragma once
// The media tools' runs: a program started with an argument vector (never
// through a shell) on the platform's runner, its output collected, killed
// when the stop token fires, and its end worded as an error value.

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace ffmpeg {

// Which of the child's output streams the runner collects.
enum class Capture {
  kCombined,    // standard output and standard error together, as written
  kStdoutOnly,  // standard output; standard error is discarded
  // Standard output reaches `onOutput` alone and is not kept (a stream of
  // decoded pictures); standard error is discarded.
  kStdoutStreamed,
};

// Runs `program` (looked up on PATH when it holds no "/") with `args` and
// waits for it. The child gets /dev/null as standard input and a process
// group of its own.
//
// Errors: the program cannot be started ("exec: "name": reason"); it exited
// with a non-zero status ("exit status N"); it died from a signal
// ("signal: killed"); the stop token fired ("context canceled", and the whole
// process group is killed at once). On any error `output` still receives what
// the child wrote, so that the caller can log it. `onOutput`, when set, gets
// the output as it arrives.
base::Status RunProcess(const std::string& program, const std::vector<std::string>& args, Capture capture,
                        std::stop_token stop, std::string& output,
                        const std::function<void(std::string_view)>& onOutput = {});

// Time spent in RunProcess by the whole process since it started, for the
// benchmarks: `total` sums every run's wall time (parallel runs count each),
// `busy` is the time during which at least one run was under way.
struct RunTimes {
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds busy{0};
};
RunTimes ProcessRunTimes();

}  // namespace ffmpeg
