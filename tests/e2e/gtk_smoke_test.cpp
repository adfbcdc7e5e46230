// The application's own executable, in its window on a virtual display: it
// starts, shows its page, opens at the size its configuration asks for within
// the size rules, and ends when told. The window is looked at from outside,
// with xwininfo and xprop, as a window manager would see it. Then a user's
// first minutes, with real clicks and key presses from xdotool: sign in to the
// embedded local service, open the settings, change the window size and save.
//
// Needs ZENTACUT_EXE (the executable), ZENTACUT_SERVICE_BIN (the service
// program, for the account) and a display with xdotool and ImageMagick's
// import; CTest runs it under xvfb-run. Screenshots of the window go to
// ZENTACUT_TEST_OUTPUT.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

  // Reads standard error until `text` has shown `times` times or the deadline passes.
  bool WaitForOutput(const std::string& text, Clock::duration within, int times = 1) {
    auto deadline = Clock::now() + within;
    while (Count(text) < times) {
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
  int Count(const std::string& text) const {
    int count = 0;
    for (auto at = err_.find(text); at != std::string::npos; at = err_.find(text, at + text.size())) ++count;
    return count;
  }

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

// A small tool run to its end: its exit status and standard output.
struct ToolRun {
  int status = -1;
  std::string out;
  bool Ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

ToolRun RunTool(const std::vector<std::string>& argv) {
  std::string file = (std::filesystem::current_path() / "tool-output.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  ToolRun run;
  if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &run.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  run.out = text.str();
  return run;
}

std::string Output(const std::vector<std::string>& argv) { return RunTool(argv).out; }

// The application's window as the X server knows it.
struct WindowSeen {
  std::string id;
  int x = 0;
  int y = 0;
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
    return WindowSeen{id,
                      Field(info, "Absolute upper-left X"),
                      Field(info, "Absolute upper-left Y"),
                      Field(info, "Width"),
                      Field(info, "Height"),
                      Field(info, "Depth"),
                      Output({"xprop", "-id", id, "_MOTIF_WM_HINTS", "WM_NORMAL_HINTS"})};
  }
  return std::nullopt;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string Executable() { return EnvOr("ZENTACUT_EXE", ""); }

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

// --- A user's first minutes in the window -------------------------------------

constexpr char kPhone[] = "13800138000";
constexpr char kPassword[] = "secret123";
constexpr auto kStepDeadline = 60s;

// Where the page puts things in a 1024 × 768 window, from its top-left corner.
struct Spot {
  int x;
  int y;
};
constexpr Spot kPhoneField{511, 335};
constexpr Spot kSignInButton{511, 477};
constexpr Spot kSettingsMenu{30, 117};
constexpr Spot kWidthField{370, 147};
constexpr Spot kHeightFieldEdge{487, 147};
constexpr Spot kSaveButton{381, 426};
constexpr Spot kSavedTick{963, 735};  // in the window 1100 wide

// Polls `done` until it holds or the deadline passes. For states seen only
// from outside (a pixel, a file, the window's size), which send no event.
bool WaitUntil(const std::function<bool()>& done, Clock::duration within) {
  auto deadline = Clock::now() + within;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(200ms);
  }
  return true;
}

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The window as a user sees it, driven and looked at through the X server.
class Screen {
 public:
  explicit Screen(const WindowSeen& window) : window_(window) {}

  void Click(Spot spot) {
    Xdotool({"xdotool", "mousemove", "--sync", std::to_string(window_.x + spot.x), std::to_string(window_.y + spot.y),
             "click", "1"});
  }
  void Type(const std::string& text) { Xdotool({"xdotool", "type", "--delay", "40", text}); }
  void Key(const std::string& keys) { Xdotool({"xdotool", "key", keys}); }

  // Whether any pixel within `radius` of the spot is green: the page's
  // primary buttons and focus rings are, nothing else in the dark theme is.
  bool Green(Spot spot, int radius = 0) {
    std::string area = std::to_string(2 * radius + 1) + "x" + std::to_string(2 * radius + 1) + "+" +
                       std::to_string(window_.x + spot.x - radius) + "+" + std::to_string(window_.y + spot.y - radius);
    auto pixels = RunTool({"import", "-window", "root", "-crop", area, "-depth", "8", "txt:-"}).out;
    std::regex colour(R"(#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2}))");
    for (auto it = std::sregex_iterator(pixels.begin(), pixels.end(), colour); it != std::sregex_iterator(); ++it) {
      int red = std::stoi((*it)[1], nullptr, 16);
      int green = std::stoi((*it)[2], nullptr, 16);
      if (green > 150 && red < 150) return true;
    }
    return false;
  }

  // Keeps the window's picture, at its current size, as OUTPUT/zentacut-NAME.png.
  void Keep(const std::string& name, int width, int height) {
    auto folder = std::filesystem::path(EnvOr("ZENTACUT_TEST_OUTPUT", std::filesystem::temp_directory_path().string()));
    std::filesystem::create_directories(folder);
    auto file = (folder / ("zentacut-" + name + ".png")).string();
    std::string area = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(window_.x) + "+" +
                       std::to_string(window_.y);
    EXPECT_TRUE(RunTool({"import", "-window", "root", "-crop", area, file}).Ok()) << "no screenshot " << file;
  }

 private:
  static void Xdotool(const std::vector<std::string>& argv) {
    auto run = RunTool(argv);
    ASSERT_TRUE(run.Ok()) << "xdotool failed: " << argv[1];
  }

  WindowSeen window_;
};

class GtkUserTest : public testsupport::TempDirTest {};

TEST_F(GtkUserTest, SignsInOpensTheSettingsAndSavesThem) {
  ASSERT_FALSE(Executable().empty()) << "set ZENTACUT_EXE to the zentacut executable";
  const std::string service = EnvOr("ZENTACUT_SERVICE_BIN", "");
  ASSERT_FALSE(service.empty()) << "set ZENTACUT_SERVICE_BIN to the zentacut-service executable";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";

  // The account exists before the start, in the embedded service's data folder.
  auto added = RunTool({service, "--data", (dir() / "service").string(), "user", "add", kPhone, kPassword});
  ASSERT_TRUE(added.Ok()) << added.out;
  std::filesystem::create_directories("ql");
  std::ofstream("ql/config.yaml") << "width: 1024\nheight: 768\ntheme: dark\nconcurrency: 1\n";
  const auto home = dir() / "home";
  std::filesystem::create_directories(home);

  Child app({Executable()}, {"HOME=" + home.string(), "GSETTINGS_BACKEND=memory",
                             "ZENTACUT_LOCAL_PORT=" + std::to_string(FreePort())});
  ASSERT_TRUE(app.Started());
  ASSERT_TRUE(app.WaitForOutput("page ready", kStartDeadline)) << app.ErrorOutput();
  auto window = FindWindow();
  ASSERT_TRUE(window) << "no window named Zentacut is shown";
  ASSERT_EQ(window->width, 1024);
  ASSERT_EQ(window->height, 768);
  Screen screen(*window);
  auto fail = [&](const std::string& what) {
    screen.Keep("desktop-failure", 1024, 768);
    return what + "; see zentacut-desktop-failure.png. Standard error:\n" + app.ErrorOutput();
  };

  // Signed out, the page opens the sign-in dialog by itself.
  ASSERT_TRUE(WaitUntil([&] { return screen.Green(kSignInButton); }, kStepDeadline)) << fail("no sign-in dialog");
  screen.Keep("desktop-signin", 1024, 768);
  // Key presses reach the page in order, but a click may overtake keys the
  // page has not handled yet: between fields the keyboard moves on (Tab), and
  // a click follows typing only once the page shows the keys were handled.
  screen.Click(kPhoneField);
  screen.Type(kPhone);
  screen.Key("Tab");
  screen.Type(kPassword);
  screen.Key("Return");

  const auto tokenFile = home / ".cache" / "qlmv" / "QLMVENV.ENV";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(tokenFile); }, kStepDeadline)) << fail("no token file");
  EXPECT_EQ(std::filesystem::status(tokenFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // After signing in the page loads itself again.
  ASSERT_TRUE(app.WaitForOutput("page ready", kStepDeadline, 2)) << fail("the page did not load again");

  // The menu answers once the reloaded page is up: click until the settings show.
  ASSERT_TRUE(WaitUntil(
      [&] {
        screen.Click(kSettingsMenu);
        return WaitUntil([&] { return screen.Green(kSaveButton); }, 3s);
      },
      kStepDeadline))
      << fail("no settings page");

  screen.Click(kWidthField);
  screen.Key("ctrl+a");
  screen.Type("1100");
  screen.Key("Tab");
  ASSERT_TRUE(WaitUntil([&] { return screen.Green(kHeightFieldEdge, 3); }, kStepDeadline))
      << fail("the height field never took the focus");
  screen.Click(kSaveButton);

  ASSERT_TRUE(WaitUntil([&] { return std::regex_search(ReadFile("ql/config.yaml"), std::regex(R"(width:\s*1100\b)")); },
                        kStepDeadline))
      << fail("the width was not saved:\n" + ReadFile("ql/config.yaml"));
  std::string saved = ReadFile("ql/config.yaml");
  EXPECT_TRUE(std::regex_search(saved, std::regex(R"(height:\s*768\b)"))) << saved;
  EXPECT_TRUE(std::regex_search(saved, std::regex(R"(theme:\s*dark\b)"))) << saved;
  // Saving also gives the window its new size.
  ASSERT_TRUE(WaitUntil([&] { auto now = FindWindow(); return now && now->width == 1100; }, kStepDeadline))
      << fail("the window kept its width");
  // The page, drawn at the new size, confirms at the bottom right (the message's green tick).
  ASSERT_TRUE(WaitUntil([&] { return screen.Green(kSavedTick, 6); }, kStepDeadline)) << fail("no saved message");
  screen.Keep("desktop-settings-saved", 1100, 768);

  ASSERT_TRUE(app.Stop(kEndDeadline)) << "the application did not end within 10 s of SIGTERM";
}

}  // namespace
