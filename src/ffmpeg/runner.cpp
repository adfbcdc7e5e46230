#include "ffmpeg/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "util/syserror.h"
#include "util/unique_fd.h"

namespace ffmpeg {

namespace {

// How often a waiting run looks at its stop token.
constexpr int kStopPollMillis = 50;

using Fd = util::UniqueFd;

std::string SignalText(int signal) {
  std::string text = strsignal(signal);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + text;
}

// Waits for the child, which has closed its output, unless the stop token
// fires first (a child may close its output and go on running). Gives the
// wait status, or none when stopped. A pidfd wakes the wait as soon as the
// child ends; without one (old kernels) the wait looks every few milliseconds.
util::Result<std::optional<int>> WaitUnlessStopped(pid_t pid, std::stop_token stop) {
  Fd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  while (!stop.stop_requested()) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return util::Fail("wait: {}", util::ErrnoText(errno));
    if (exited.get() >= 0) {
      pollfd watch{exited.get(), POLLIN, 0};
      poll(&watch, 1, kStopPollMillis);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return std::nullopt;
}

// Ends a stopped run: the whole process group goes at once.
std::unexpected<util::Error> Cancel(pid_t pid) {
  kill(-pid, SIGKILL);
  platform::WaitProcess(pid);
  return util::Fail("context canceled");
}

// Reads the pipe until the child closes it. Returns false when the stop token
// fired first.
bool ReadUntilClosed(int fd, std::stop_token stop, std::string& output) {
  char buffer[8192];
  while (true) {
    if (stop.stop_requested()) return false;
    pollfd watch{fd, POLLIN, 0};
    int ready = poll(&watch, 1, kStopPollMillis);
    if (ready < 0 && errno != EINTR) return true;
    if (ready <= 0) continue;
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;
    output.append(buffer, static_cast<size_t>(count));
  }
}

using Clock = std::chrono::steady_clock;

// The process-wide run times behind ProcessRunTimes.
class RunClock {
 public:
  void Begin() {
    std::lock_guard lock(mutex_);
    if (running_++ == 0) busySince_ = Clock::now();
  }
  void End(Clock::duration spent) {
    std::lock_guard lock(mutex_);
    times_.total += spent;
    if (--running_ == 0) times_.busy += Clock::now() - busySince_;
  }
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

}  // namespace

RunTimes ProcessRunTimes() { return TheRunClock().Read(); }

util::Status RunProcess(const std::string& program, const std::vector<std::string>& args, Capture capture,
                        std::stop_token stop, std::string& output) {
  TimedRun timed;
  output.clear();
  if (stop.stop_requested()) return util::Fail("context canceled");

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return util::Fail("pipe: {}", util::ErrnoText(errno));
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ChildOptions options{.output = writeEnd.get(), .ownGroup = true};
  options.errors = capture == Capture::kCombined ? platform::ChildOptions::Errors::kToOutput
                                                 : platform::ChildOptions::Errors::kDiscard;
  auto started = platform::StartProcess(argv, options);
  if (!started) return std::unexpected(started.error());
  const pid_t pid = *started;
  writeEnd.Close();  // only the child writes now, so the read ends when it exits

  if (!ReadUntilClosed(readEnd.get(), stop, output)) return Cancel(pid);
  auto ended = WaitUnlessStopped(pid, stop);
  if (!ended) return std::unexpected(ended.error());
  if (!*ended) return Cancel(pid);
  int status = **ended;
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return util::Fail("exit status {}", WEXITSTATUS(status));
  }
  if (WIFSIGNALED(status)) return util::Fail(util::Error(SignalText(WTERMSIG(status))));
  return util::Fail("exit status {}", status);
}

}  // namespace ffmpeg
