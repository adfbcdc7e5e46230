/*
 * Starts child processes through posix_spawnp and collects them with waitpid. SpawnSetup turns a
 * ChildOptions into spawn attributes and file actions, which StartProcess passes on to get a pid.
 * Whoever holds that pid owes it one wait; SpawnDetached hands that duty to a detached thread so
 * it can return at once.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "common/base/syserror.h"
#include "common/platform/linux/spawn.h"
#include "common/platform/platform.h"

extern char** environ;

namespace platform {

namespace linux_impl {

namespace {

// Owns the spawn attributes and file actions of one start.
class SpawnSetup {
 public:
  explicit SpawnSetup(const ChildOptions& options) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);

    // The child starts with nothing blocked and SIGPIPE back at its default,
    // whatever this process has set for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session already puts the child in a new group of its own, so ownGroup adds nothing
    // when ownSession is set.
    if (options.ownSession) {
      flags |= POSIX_SPAWN_SETSID;
    } else if (options.ownGroup) {
      // Group 0 makes the child's pid its group id, which is what lets RunProgram kill the whole
      // group with -pid.
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);

    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Descriptors made with O_CLOEXEC (the caller's pipes) close at exec;
    // their copies on 1 and 2 stay open.
    if (options.output) posix_spawn_file_actions_adddup2(&actions_, *options.output, STDOUT_FILENO);
    // File actions run in the order they were added. kToOutput must therefore come after
    // descriptor 1 has been redirected, or errors would go to the inherited output.
    switch (options.errors) {
      case ChildOptions::Errors::kInherit:
        break;
      case ChildOptions::Errors::kToOutput:
        posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
        break;
      case ChildOptions::Errors::kDiscard:
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        break;
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

base::Result<int> StartProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return base::Fail(base::ErrorKind::kCannotStart, "exec: no command");

  // The pointers borrow from argv's strings, which must stay unchanged until the spawn returns;
  // the null marks the end of the list.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup(options);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  int error = posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  if (error != 0) return base::Fail(base::ErrorKind::kCannotStart, "exec: \"{}\": {}", argv[0], base::ErrnoText(error));
  return static_cast<int>(pid);
}

int WaitProcess(int pid) {
  int status = 0;
  // A signal handled during the wait can interrupt waitpid with EINTR while the child still runs,
  // so the wait starts again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace linux_impl

base::Status SpawnDetached(const std::vector<std::string>& argv) {
  linux_impl::ChildOptions options;
  options.ownSession = true;
  auto pid = linux_impl::StartProcess(argv, options);
  if (!pid) return base::Fail(pid.error());
  // Reaped in the background, so no zombie is left behind.
  std::thread([child = *pid] { linux_impl::WaitProcess(child); }).detach();
  return {};
}

}  // namespace platform
