#include "platform/linux/run_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "util/syserror.h"

namespace platform::linux_impl {

namespace {

// Both ends of a pipe, closed on every way out.
class Pipe {
 public:
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    CloseWrite();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return fds_[0] >= 0; }
  int read() const { return fds_[0]; }
  int write() const { return fds_[1]; }
  void CloseWrite() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2];
};

}  // namespace

util::Result<RunOutput> RunWithOutput(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  Pipe pipe;
  if (!pipe.ok()) return util::Fail("pipe: {}", util::ErrnoText(errno));
  ChildOptions options{.output = pipe.write(), .errors = ChildOptions::Errors::kToOutput, .ownGroup = true};
  auto started = StartProcess(argv, options);
  if (!started) return util::Fail(started.error());
  const pid_t pid = *started;
  pipe.CloseWrite();

  RunOutput result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd ready{pipe.read(), POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) continue;  // the deadline check above ends the run
    ssize_t got = ::read(pipe.read(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // every writer has closed its end
    result.output.append(buffer, static_cast<size_t>(got));
  }

  int status = WaitProcess(pid);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace platform::linux_impl
