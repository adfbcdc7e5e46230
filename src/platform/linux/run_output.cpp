/*
 * Runs a program with its standard output and error going into one pipe, and collects what arrives
 * until the writers have closed it or the limit passes. The parent drains the pipe while the child
 * runs, so a child with much to say does not block on a full pipe.
 */
#include "platform/linux/run_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "util/syserror.h"
#include "util/unique_fd.h"

namespace platform::linux_impl {

util::Result<RunOutput> RunWithOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return util::Fail("pipe: {}", util::ErrnoText(errno));
  util::UniqueFd readEnd(ends[0]);
  util::UniqueFd writeEnd(ends[1]);
  ChildOptions options{.output = writeEnd.get(), .errors = ChildOptions::Errors::kToOutput, .ownGroup = true};
  auto started = StartProcess(argv, options);
  if (!started) return util::Fail(started.error());
  const pid_t pid = *started;
  writeEnd.Close();  // only the child writes now, so the read ends when it exits

  RunOutput result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // What is left is cut to whole milliseconds, so 0.9 ms counts as passed.
    if (left.count() <= 0) {
      result.timedOut = true;
      // The minus sign addresses the whole process group, which `ownGroup` set up, so helpers of
      // the child die too.
      kill(-pid, SIGKILL);
      break;
    }
    pollfd ready{readEnd.get(), POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;  // the deadline check above ends the run
    ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // every writer has closed its end
    result.output.append(buffer, static_cast<size_t>(got));
  }

  // Both ways out of the loop come here, so a killed child is reaped as well.
  int status = WaitProcess(pid);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace platform::linux_impl
