#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/platform.h"
#include "util/unique_fd.h"

namespace platform {

namespace {

constexpr auto kLimit = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// Waits for the child up to the limit; kills its process group when the limit
// passes. Gives the wait status, or none after a kill.
std::optional<int> WaitWithLimit(pid_t pid) {
  auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (true) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      WaitProcess(pid);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

bool ProgramExitsCleanly(const std::string& program) {
  util::UniqueFd discard(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  ChildOptions options{.output = discard.get(), .errors = ChildOptions::Errors::kToOutput, .ownGroup = true};
  auto pid = StartProcess({program}, options);
  if (!pid) return false;
  std::optional<int> status = WaitWithLimit(*pid);
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

}  // namespace platform
