// The application's own executable, in its window on a virtual display: it
// starts, shows its page, opens at the size its configuration asks for within
// the size rules, and ends when told. The window is looked at from outside,
// with xwininfo and xprop, as a window manager would see it.
//
// Needs ZENTACUT_EXE (the executable) and a display; CTest runs it under xvfb-run.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kStartDeadline = 30s;
constexpr auto kEndDeadline = 10s;

// A child process started from an argument vector, its standard error read
// through a pipe. Killed and waited for if the test leaves it running.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (!Overridden(entry, extraEnv)) env.push_back(std::move(entry));
    }
    auto args = Pointers(argv);
    auto envp = Pointers(env);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    errFd_ = fds[0];
  }

  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) close(errFd_);
  }

  bool Started() const { return pid_ > 0; }
  const std::string& ErrorOutput() const { return err_; }

  // Reads standard error until `text` shows or the deadline passes.
  bool WaitForOutput(const std::string& text, Clock::duration within) {
    auto deadline = Clock::now() + within;
    while (err_.find(text) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd readable{errFd_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(errFd_, buffer, sizeof buffer);
      if (n <= 0) return false;  // the process closed its standard error: it ended
      err_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  bool Running() { return pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == 0; }

  // Asks the process to end and waits for it; the wait status, or nothing when it would not end.
  std::optional<int> Stop(Clock::duration within) {
    kill(pid_, SIGTERM);
    auto deadline = Clock::now() + within;
    while (Clock::now() < deadline) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

 private:
  static bool Overridden(const std::string& entry, const std::vector<std::string>& extraEnv) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& extra : extraEnv) {
      if (extra.starts_with(name)) return true;
    }
    return false;
  }

  static std::vector<char*> Pointers(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
  }

  pid_t pid_ = -1;
  int errFd_ = -1;
  int status_ = 0;
  std::string err_;
};

// Runs a small tool to its end and gives its standard output.
std::string Output(const std::vector<std::string>& argv) {
  std::string file = (std::filesystem::current_path() / "tool-output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int status = 0;
  if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The application's window as the X server knows it.
struct WindowSeen {
  int width = 0;
  int height = 0;
  int depth = 0;
  std::string hints;  // xprop's view of the frame and size hints
};

int Field(const std::string& text, const std::string& name) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(name + R"(:\s+(\d+))"))) return -1;
  return std::stoi(match[1]);
}

// The mapped top-level window named "Zentacut" (GTK also names an unmapped
// leader window so).
std::optional<WindowSeen> FindWindow() {
  std::string tree = Output({"xwininfo", "-root", "-tree"});
  std::regex named(R"re((0x[0-9a-f]+) "Zentacut": \()re");
  for (auto it = std::sregex_iterator(tree.begin(), tree.end(), named); it != std::sregex_iterator(); ++it) {
    std::string id = (*it)[1];
    std::string info = Output({"xwininfo", "-id", id});
    if (info.find("Map State: IsViewable") == std::string::npos) continue;
    return WindowSeen{Field(info, "Width"), Field(info, "Height"), Field(info, "Depth"),
                      Output({"xprop", "-id", id, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"})};
  }
  return std::nullopt;
}

std::string Executable() {
  const char* path = std::getenv("ZENTACUT_EXE");
  return path ? path : "";
}

struct SizeCase {
  const char* name;
  const char* config;  // ./ql/config.yaml, or nullptr for none
  int width;
  int height;
};

class GtkSmokeTest : public testsupport::TempDirTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(GtkSmokeTest, WindowShowsThePageAtItsSizeAndEndsWhenTold) {
  ASSERT_FALSE(Executable().empty()) << "set ZENTACUT_EXE to the zentacut executable";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  const SizeCase& c = GetParam();
  if (c.config) {
    std::filesystem::create_directories("ql");
    std::ofstream("ql/config.yaml") << c.config;
  }

  // A home of its own, so the run leaves nothing behind and reads nothing of the user's.
  Child app({Executable()}, {"HOME=" + dir().string(), "GSETTINGS_BACKEND=memory"});
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.WaitForOutput("page ready", kStartDeadline))
      << "no \"page ready\" within 30 s; standard error:\n" << app.ErrorOutput();
  EXPECT_EQ(app.ErrorOutput().find("cannot load"), std::string::npos) << app.ErrorOutput();

  auto window = FindWindow();
  ASSERT_TRUE(window) << "no window named Zentacut is shown";
  EXPECT_EQ(window->width, c.width);
  EXPECT_EQ(window->height, c.height);
  EXPECT_EQ(window->depth, 32) << "the window has no transparent visual";
  // Frameless: the Motif hints ask for no decorations (flags 0x2, decorations 0x0).
  EXPECT_NE(window->hints.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0"), std::string::npos) << window->hints;
  EXPECT_NE(window->hints.find("minimum size: 1024 by 768"), std::string::npos) << window->hints;

  ASSERT_TRUE(app.Running()) << "the application ended by itself";
  auto status = app.Stop(kEndDeadline);
  ASSERT_TRUE(status) << "the application did not end within 10 s of SIGTERM";
  // Told to end, it either ends from the signal itself or exits cleanly;
  // an error exit or a crash on the way out is a fault.
  const bool fromTheSignal = WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM;
  const bool cleanExit = WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  EXPECT_TRUE(fromTheSignal || cleanExit)
      << "ended with wait status " << *status << "; standard error:\n" << app.ErrorOutput();
}

INSTANTIATE_TEST_SUITE_P(Sizes, GtkSmokeTest,
                         ::testing::Values(SizeCase{"BelowTheMinimum", "width: 800\nheight: 600\n", 1024, 768},
                                           SizeCase{"NoConfiguration", nullptr, 1024, 768},
                                           SizeCase{"AboveTheMinimum", "width: 1280\nheight: 800\n", 1280, 800}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
