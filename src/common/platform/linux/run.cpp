// RunProgram and ProgramExitsCleanly: one child process run to its end with
// its output kept, under an optional time limit and a stop token.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "common/base/syserror.h"
#include "common/base/unique_fd.h"
#include "common/platform/linux/spawn.h"
#include "common/platform/platform.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait lasts at most before the stop token and the limit are
// looked at again.
constexpr std::chrono::milliseconds kCheckInterval{50};

constexpr std::chrono::seconds kProgramCheckLimit{10};

// Why a run has to end early, if it has to.
class EndWatch {
 public:
  explicit EndWatch(const RunOptions& options) : stop_(options.stop) {
    if (options.limit) deadline_ = Clock::now() + *options.limit;
  }

  // Sets the outcome's flag and answers true once the run must be killed.
  bool Due(RunOutcome& outcome) const {
    if (stop_.stop_requested()) return outcome.stopped = true;
    if (deadline_ && Clock::now() >= *deadline_) return outcome.timedOut = true;
    return false;
  }

  // How long the next wait may last, in milliseconds.
  int NextWait() const {
    auto wait = kCheckInterval;
    if (deadline_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
      wait = std::clamp(left, std::chrono::milliseconds(0), kCheckInterval);
    }
    return static_cast<int>(wait.count());
  }

 private:
  std::stop_token stop_;
  std::optional<Clock::time_point> deadline_;
};

// Reads the pipe until the child closes it; false when the run must end first.
bool ReadUntilClosed(int fd, const EndWatch& watch, const RunOptions& options, RunOutcome& outcome) {
  char buffer[8192];
  while (!watch.Due(outcome)) {
    pollfd ready{fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, watch.NextWait());
    if (polled < 0 && errno != EINTR) return true;
    if (polled <= 0) continue;
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return true;  // every writer has closed its end
    if (options.keepOutput) outcome.output.append(buffer, static_cast<size_t>(got));
    if (options.onOutput) options.onOutput(std::string_view(buffer, static_cast<size_t>(got)));
  }
  return false;
}

// Waits for the child, which has closed its output but may go on running;
// gives its wait status, or none when the run must end first. A pidfd wakes
// the wait as soon as the child ends; without one (old kernels) the wait
// looks every few milliseconds.
base::Result<std::optional<int>> WaitUnlessDue(pid_t pid, const EndWatch& watch, RunOutcome& outcome) {
  base::UniqueFd exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  while (!watch.Due(outcome)) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return base::Fail("wait: {}", base::ErrnoText(errno));
    if (exited.ok()) {
      pollfd ready{exited.get(), POLLIN, 0};
      ::poll(&ready, 1, watch.NextWait());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, watch.NextWait())));
    }
  }
  return std::optional<int>();
}

}  // namespace

base::Result<RunOutcome> RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::Fail("pipe: {}", base::ErrnoText(errno));
  base::UniqueFd readEnd(ends[0]);
  base::UniqueFd writeEnd(ends[1]);
  using linux_impl::ChildOptions;
  ChildOptions child{.output = writeEnd.get(), .ownGroup = true};
  child.errors = options.keepErrors ? ChildOptions::Errors::kToOutput : ChildOptions::Errors::kDiscard;
  auto started = linux_impl::StartProcess(argv, child);
  if (!started) return base::Fail(started.error());
  const pid_t pid = *started;
  writeEnd.Close();  // only the child writes now, so the read ends when it exits

  RunOutcome outcome;
  EndWatch watch(options);
  std::optional<int> status;
  if (ReadUntilClosed(readEnd.get(), watch, options, outcome)) {
    auto waited = WaitUnlessDue(pid, watch, outcome);
    if (!waited) return base::Fail(waited.error());
    status = *waited;
  }
  if (!status) {
    // The whole process group goes at once.
    ::kill(-pid, SIGKILL);
    linux_impl::WaitProcess(pid);
    return outcome;
  }
  if (WIFEXITED(*status)) {
    outcome.exitCode = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    outcome.signal = WTERMSIG(*status);
  }
  return outcome;
}

bool ProgramExitsCleanly(const std::string& program) {
  auto run = RunProgram({program}, RunOptions{.limit = kProgramCheckLimit});
  return run && run->exitCode == 0;
}

}  // namespace platform
