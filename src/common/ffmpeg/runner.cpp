/*
 * Runs one media tool to its end and turns the outcome into a status, while a process-wide clock
 * adds up the time spent. RunProcess holds a TimedRun from its first statement on, so every way
 * out of it is counted, a cancellation before the start included. The run clock is shared by all
 * threads and guarded by its own mutex.
 */
#include "common/ffmpeg/runner.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/base/sys.h"
#include "common/ffmpeg/tools.h"
#include "common/platform/platform.h"

namespace ffmpeg {

namespace {

std::string SignalText(int signal) {
  std::string text = base::sys::SignalName(signal);
  // std::tolower takes an unsigned char's value; a negative char passed directly would be
  // undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + text;
}

using Clock = std::chrono::steady_clock;

// The process-wide run times behind ProcessRunTimes.
class RunClock {
 public:
  // The first of several overlapping runs opens the busy period, and the End that brings running_
  // back to 0 closes it. Runs over 0-4 s and 2-6 s give a total of 8 s and a busy time of 6 s.
  void Begin() {
    std::lock_guard lock(mutex_);
    if (running_++ == 0) busySince_ = Clock::now();
  }
  void End(Clock::duration spent) {
    std::lock_guard lock(mutex_);
    times_.total += spent;
    if (--running_ == 0) times_.busy += Clock::now() - busySince_;
  }
  // Runs still under way are missing here: total grows when a run ends, busy when the last
  // overlapping one does.
  RunTimes Read() {
    std::lock_guard lock(mutex_);
    return times_;
  }

 private:
  std::mutex mutex_;  // guards all below
  int running_ = 0;
  Clock::time_point busySince_;
  RunTimes times_;
};

RunClock& TheRunClock() {
  static RunClock clock;
  return clock;
}

// Counts one run's wall time in the process-wide run times.
class TimedRun {
 public:
  TimedRun() { TheRunClock().Begin(); }
  ~TimedRun() { TheRunClock().End(Clock::now() - start_); }
  TimedRun(const TimedRun&) = delete;
  TimedRun& operator=(const TimedRun&) = delete;

 private:
  Clock::time_point start_ = Clock::now();
};

// A media tool asked for by its bare name: it was not found beside the
// program, and the system's search did not find it either.
bool IsBareTool(const std::string& program) { return program == "ffmpeg" || program == "ffprobe"; }

}  // namespace

RunTimes ProcessRunTimes() { return TheRunClock().Read(); }

base::Status RunProcess(const std::string& program, const std::vector<std::string>& args, Capture capture,
                        std::stop_token stop, std::string& output,
                        const std::function<void(std::string_view)>& onOutput) {
  TimedRun timed;
  output.clear();
  if (stop.stop_requested()) return base::Fail(base::Canceled());

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto run = platform::RunProgram(argv, {.keepErrors = capture == Capture::kCombined,
                                         .stop = stop,
                                         .onOutput = onOutput,
                                         .keepOutput = capture != Capture::kStdoutStreamed});
  // The error keeps its kind; only the message gains the hint about the folder.
  if (!run && IsBareTool(program)) {
    return base::Fail(run.error().kind, "{} ({})", run.error().message, WhereToPutTools());
  }
  if (!run) return base::Fail(run.error());
  output = std::move(run->output);
  // Tested before the signal, since a run killed by the stop token may carry one too and must read
  // as canceled.
  if (run->stopped) return base::Fail(base::Canceled());
  if (run->signal) return base::Fail(base::Error(SignalText(*run->signal)));
  if (run->exitCode != 0) return base::Fail("exit status {}", run->exitCode.value_or(-1));
  return {};
}

}  // namespace ffmpeg
