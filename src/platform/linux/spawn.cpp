/*
 * Starts a program that runs on independently of this one. SpawnDetached builds the argument list,
 * lets SpawnSetup describe the child's surroundings, and hands the new process to a background
 * thread that waits for its end.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/platform.h"
#include "util/syserror.h"

extern char** environ;

namespace platform {

namespace {

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  // A copy would destroy the same attributes and actions twice.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child gets a session of its own (so it outlives a closed terminal),
  // a clean signal state and no standard input of ours.
  void Detach() {
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default for the
    // child.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr_, &none);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // The mask and default set above take effect only with their flags named here.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }

  const posix_spawnattr_t* attr() const { return &attr_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

// An ended child stays a zombie until it is waited for. The thread blocks on this one pid, and a
// wait broken by a signal is repeated.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

util::Status SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return util::Fail("exec: no command");

  std::vector<char*> args;
  // The pointers lead into `argv`, which must stay unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  SpawnSetup setup;
  setup.Detach();
  pid_t pid = 0;
  int error = posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  if (error != 0) return util::Fail("exec: \"{}\": {}", argv[0], util::ErrnoText(error));
  ReapInBackground(pid);
  return {};
}

}  // namespace platform
