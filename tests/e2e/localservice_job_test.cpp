// The whole job through the real application in browser mode with its
// embedded local service, driven from outside by bridge calls only: sign-up
// (captcha solved from its picture, code from the log), sign-in, a 90 s film
// with a subtitle file beside it submitted and analysed, a narration task
// written by rules and rendered by the application into a video that FFmpeg
// decodes cleanly, as long as its speech, with the subtitles burned in; and
// a restart that still lists everything.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "common/ffmpeg/runner.h"
#include "common/ffmpeg/tools.h"
#include "support/local_service_client.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The application in browser mode: its page line read from standard output,
// its log written to a file, its events collected from the event stream.
class App {
 public:
  App(const fs::path& home, int localPort) : log_(home / "app.log") {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::vector<std::string> argv = {ZENTACUT_BIN, "--browser", "--local-port", std::to_string(localPort)};
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The first line names the page: http://127.0.0.1:PORT/?token=TOKEN
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    auto at = line.find("http://127.0.0.1:");
    auto token = line.find("?token=");
    if (at == std::string::npos || token == std::string::npos) return;
    port_ = std::stoi(line.substr(at + 17));
    token_ = line.substr(token + 7);
    events_ = std::thread([this] { ReadEvents(); });
  }

  ~App() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    stopping_ = true;
    if (events_.joinable()) events_.join();
  }

  bool Ready() const { return port_ > 0; }
  pid_t Pid() const { return pid_; }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  // A bridge call as the page makes it; the result, or the error text.
  json Call(const std::string& name, const json& args) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(300, 0);
    auto result = client.Post("/bridge/call", {{"X-Zentacut-Token", token_}}, json{{"name", name}, {"args", args}}.dump(),
                              "application/json");
    if (!result) return json{{"error", "no answer"}};
    return json::parse(result->body, nullptr, false);
  }
  json Post(const std::string& path, const json& body) { return Call("api.HttpApi.POST", {path, body})["result"]; }

  // The next event called `name` that `accept` takes, within the timeout.
  std::optional<json> WaitEvent(const std::string& name, const std::function<bool(const json&)>& accept,
                                std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      while (!queue_.empty()) {
        json event = queue_.front();
        queue_.pop_front();
        if (event.value("name", "") == name && accept(event["data"])) return event["data"];
      }
      if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && queue_.empty()) return std::nullopt;
    }
  }

 private:
  void ReadEvents() {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(600, 0);
    std::string buffer;
    client.Get(("/bridge/events?token=" + token_).c_str(), [&](const char* data, size_t size) {
      buffer.append(data, size);
      size_t end;
      while ((end = buffer.find("\n\n")) != std::string::npos) {
        std::string message = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (message.starts_with("data: ")) {
          auto event = json::parse(message.substr(6), nullptr, false);
          std::lock_guard lock(mutex_);
          queue_.push_back(event);
          arrived_.notify_all();
        }
      }
      return !stopping_.load();
    });
  }

  fs::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
  std::thread events_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;  // guards queue_
  std::condition_variable arrived_;
  std::deque<json> queue_;
};

// The film: a plain picture, so that whatever the finished video shows
// beyond it was drawn on it, with a tone as its sound.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

std::string RunTool(const std::string& tool, std::vector<std::string> args, bool* ok = nullptr) {
  args.insert(args.begin(), {"-v", "error"});
  std::string output;
  base::Status status = ffmpeg::RunProcess(ffmpeg::ToolPath(tool), args, ffmpeg::Capture::kCombined, std::stop_token(), output);
  if (ok) *ok = static_cast<bool>(status);
  return status ? output : status.error().message + ": " + output;
}

bool MakeFilm(const std::string& path, int seconds, int width = kWidth, int height = kHeight) {
  bool ok = false;
  std::string length = std::to_string(seconds);
  RunTool("ffmpeg", {"-nostdin", "-f", "lavfi", "-i", fmt::format("color=c=0x305070:size={}x{}:rate=25:duration={}", width, height, length),
                     "-f", "lavfi", "-i", "sine=frequency=440:duration=" + length, "-c:v", "libx264", "-preset", "ultrafast",
                     "-pix_fmt", "yuv420p", "-c:a", "aac", "-y", path},
          &ok);
  return ok;
}

// "HH:MM:SS,000" of whole seconds, as a subtitle file writes times.
std::string SrtTime(int seconds) {
  return fmt::format("{:02}:{:02}:{:02},000", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The seconds a media file lasts, as ffprobe reads its container.
double Duration(const std::string& path) {
  bool ok = false;
  std::string text = RunTool("ffprobe", {"-show_entries", "format=duration", "-of", "csv=p=0", path}, &ok);
  return ok ? std::stod(text) : -1;
}

// One frame of the video at `seconds`, as 8-bit grey.
std::string GreyFrame(const std::string& path, double seconds) {
  bool ok = false;
  std::string pixels = RunTool("ffmpeg", {"-nostdin", "-ss", fmt::format("{:.3f}", seconds), "-i", path, "-frames:v", "1",
                                          "-vf", "format=gray", "-f", "rawvideo", "-"},
                               &ok);
  return ok && pixels.size() == static_cast<size_t>(kWidth * kHeight) ? pixels : std::string();
}

// Pixels of rows [fromRow, toRow) in which the two frames differ clearly.
int DifferingPixels(const std::string& a, const std::string& b, int fromRow, int toRow) {
  int differing = 0;
  for (size_t i = static_cast<size_t>(fromRow) * kWidth; i < static_cast<size_t>(toRow) * kWidth && i < std::min(a.size(), b.size()); ++i) {
    differing += std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])) > 48 ? 1 : 0;
  }
  return differing;
}

// The FFmpeg processes whose parent is `parent`, zombies included.
std::vector<pid_t> FfmpegChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "PID (NAME) STATE PPID ...": the name may hold blanks and parentheses.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == "ffmpeg") children.push_back(std::stoi(stat));
  }
  return children;
}

int FreePort() {
  httplib::Server probe;
  int port = probe.bind_to_any_port("127.0.0.1");
  probe.stop();
  return port;
}

class LocalServiceJob : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home_ = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    for (const char* name : {"ZENTACUT_SERVICE_URL", "ZENTACUT_WS_URL", "DISPLAY", "WAYLAND_DISPLAY"}) {
      unset_.push_back(std::make_unique<testsupport::ScopedEnv>(name, nullptr));
    }
    localPort_ = FreePort();
  }
  void TearDown() override {
    unset_.clear();
    home_.reset();
    TempDirTest::TearDown();
  }

  // Sign-up as the pages do it, then sign-in.
  void SignUp(App& app) {
    auto captcha = app.Post("/user/getcaptcha", {{"from", "soft"}})["data"];
    int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_base64"], captcha["tile_y"]);
    auto checked = app.Post("/user/checkcaptcha", {{"captcha_key", captcha["captcha_key"]}, {"X", x}, {"Y", captcha["tile_y"]}});
    ASSERT_EQ(checked["status"], 2) << checked.dump();
    ASSERT_EQ(app.Post("/user/getsmscode", {{"phone", "13800138000"}, {"type", 2}, {"key", captcha["captcha_key"]},
                                           {"token", checked["data"]}})["status"], 2);
    std::smatch code;
    std::string log = app.Log();
    ASSERT_TRUE(std::regex_search(log, code, std::regex(R"(13800138000.*(\d{6}))")));
    ASSERT_EQ(app.Post("/user/register", {{"acc", "13800138000"}, {"pass", testsupport::PassText("pw")}, {"code", code[1].str()}})["status"], 2);
    auto login = app.Call("core.Core.Login", {"13800138000", "pw"});
    ASSERT_EQ(login["result"]["status"], 2) << login.dump();
  }

  // A film of `seconds` with a subtitle file beside it, added, submitted and
  // analysed; its material id.
  void AddAnalysedFilm(App& app, int seconds, int64_t& material, int width = kWidth, int height = kHeight) {
    film_ = (dir() / "film.mp4").string();
    ASSERT_TRUE(MakeFilm(film_, seconds, width, height));
    std::ofstream srt(dir() / "film.srt");
    for (int line = 0; line * 10 + 8 <= seconds; ++line) {
      srt << fmt::format("{}\n{} --> {}\n{}\n\n", line + 1, SrtTime(line * 10 + 2), SrtTime(line * 10 + 7),
                         kLines[line % std::size(kLines)]);
    }
    srt.close();
    auto added = app.Post("/aigc/material/add", {{"remarks", "故乡"}, {"path", film_}, {"classid", 0}, {"type", 1}, {"parsetype", 1}});
    ASSERT_EQ(added["status"], 2) << added.dump();
    material = added["data"]["id"];
    auto submitted = app.Call("core.Core.ParseVideo", {material, film_, ""});
    ASSERT_FALSE(submitted.contains("error")) << submitted.dump();
    auto parsed = app.WaitEvent("changeMaterial", [](const json& data) { return data.value("parsestatus", 0) >= 2; },
                                std::chrono::seconds(240));
    ASSERT_TRUE(parsed) << app.Log();
    ASSERT_EQ((*parsed)["parsestatus"], 2) << parsed->dump();
  }

  // A narration task on the rules writer, target 1 and plan 2; its id.
  static int64_t AddTask(App& app, int64_t material, int seconds) {
    json subtitle = {{"font", ""}, {"fontsize", 60}, {"position", "lower"}, {"positionY", 10}, {"color", "#ffffff"},
                     {"stroke_color", "#000000"}, {"stroke_width", 2}, {"bg_color", nullptr}, {"blur", 0}};
    json voicedeploy = {{"clone_name", ""}, {"voicerate", 1.1}, {"volume", 100}, {"speed", "high"}, {"pitch", "moderate"}};
    auto created = app.Post("/aigc/narrate/addtask",
                            {{"videoid", material}, {"target", 1}, {"plan", 2}, {"duration", seconds}, {"modelid", 1},
                             {"voicetype", 1}, {"voiceid", 111}, {"volume", 100}, {"lasthandle", 1}, {"bgmvolume", 30},
                             {"subtitle", subtitle.dump()}, {"voicedeploy", voicedeploy.dump()}});
    EXPECT_EQ(created["status"], 2) << created.dump();
    return created["data"].value("id", int64_t(0));
  }

  static constexpr const char* kLines[] = {"他终于回到了故乡", "可是一切都变了", "老房子还在原来的地方", "门口的树已经很高了"};
  std::string film_;
  int localPort_ = 0;

 private:
  std::unique_ptr<testsupport::ScopedEnv> home_;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> unset_;
};

TEST_F(LocalServiceJob, SignUpAddAFilmAndGetANarratedVideoOffline) {
  int64_t task = 0;
  {
    App app(dir(), localPort_);
    ASSERT_TRUE(app.Ready()) << app.Log();
    ASSERT_NO_FATAL_FAILURE(SignUp(app));
    int64_t material = 0;
    ASSERT_NO_FATAL_FAILURE(AddAnalysedFilm(app, 90, material));

    task = AddTask(app, material, 20);
    auto finished = app.WaitEvent("changeNarrateTask",
                                  [task](const json& data) {
                                    return data.value("id", int64_t(0)) == task &&
                                           (data.value("status", "") == "SUCCESS" || data.value("status", "") == "FAIL");
                                  },
                                  std::chrono::seconds(600));
    ASSERT_TRUE(finished) << app.Log();
    ASSERT_EQ((*finished)["status"], "SUCCESS") << finished->dump();
    std::string video = (*finished)["path"];
    ASSERT_TRUE(fs::exists(video)) << video;

    // The narration draws on the subtitle file, and every narrated shot's
    // speech was reported; the video lasts as long as that speech.
    auto segments = app.Post("/aigc/narrate/segmentlist", {{"id", task}})["list"];
    ASSERT_FALSE(segments.empty());
    EXPECT_TRUE(std::ranges::any_of(segments, [](const json& segment) {
      return std::ranges::any_of(kLines, [&](std::string line) {
        return segment["narration"].get<std::string>().find(line.substr(0, 9)) != std::string::npos;  // three characters
      });
    })) << segments.dump();
    double speech = 0, firstSpeech = 0;
    for (const auto& segment : segments) {
      double length = Duration(segment["speechdir"]);
      ASSERT_GT(length, 0) << segment.dump();
      if (speech == 0) firstSpeech = length;
      speech += length;
    }
    EXPECT_EQ(RunTool("ffmpeg", {"-nostdin", "-i", video, "-f", "null", "-"}), "") << "the video does not decode cleanly";
    EXPECT_NEAR(Duration(video), speech, 1.0);

    // Subtitles burned in: in the middle of the first narration the lower
    // part of the picture differs clearly from the film, the upper part not.
    std::string shown = GreyFrame(video, firstSpeech / 2), source = GreyFrame(film_, 1);
    ASSERT_FALSE(shown.empty() || source.empty());
    int lower = DifferingPixels(shown, source, kHeight * 2 / 3, kHeight);
    int upper = DifferingPixels(shown, source, 0, kHeight / 3);
    EXPECT_GT(lower, 100) << "upper " << upper;
    EXPECT_LT(upper, 20) << "lower " << lower;
  }

  // A restart still lists everything.
  App again(dir(), localPort_);
  ASSERT_TRUE(again.Ready()) << again.Log();
  auto tasks = again.Post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}, {"keyword", ""}, {"status", ""}});
  ASSERT_EQ(tasks["total"], 1) << tasks.dump();
  EXPECT_EQ(tasks["list"][0]["id"], task);
  EXPECT_EQ(tasks["list"][0]["status"], "SUCCESS");
  EXPECT_EQ(again.Post("/aigc/material/list", {{"page", 1}, {"size", 10}, {"type", 1}, {"keyword", ""}})["total"], 1);
}

// A task being cut is stopped from the task list: the application kills its
// FFmpeg run and reports the stop, and the output folder gets no video. The
// larger picture makes each cut take a while.
TEST_F(LocalServiceJob, AStopDuringCuttingEndsTheTaskAndLeavesNoFfmpegRunning) {
  App app(dir(), localPort_);
  ASSERT_TRUE(app.Ready()) << app.Log();
  ASSERT_NO_FATAL_FAILURE(SignUp(app));
  int64_t material = 0;
  ASSERT_NO_FATAL_FAILURE(AddAnalysedFilm(app, 60, material, 640, 360));
  int64_t task = AddTask(app, material, 60);
  auto about = [task](const json& data) { return data.value("id", int64_t(0)) == task; };

  auto cutting = app.WaitEvent("changeNarrateTask", [&](const json& data) {
    return about(data) && data.value("status", "") == "EDITING";
  }, std::chrono::seconds(300));
  ASSERT_TRUE(cutting) << app.Log();
  auto stopped = app.Post("/aigc/narrate/stoptask", {{"id", task}});
  ASSERT_EQ(stopped["status"], 2) << stopped.dump();

  std::vector<std::string> seen;
  auto ended = app.WaitEvent("changeNarrateTask", [&](const json& data) {
    if (about(data)) seen.push_back(data.value("status", ""));
    return about(data) && (data.value("status", "") == "SUCCESS" || data.value("status", "") == "FAIL");
  }, std::chrono::seconds(120));
  ASSERT_TRUE(ended) << app.Log();
  EXPECT_EQ((*ended)["status"], "FAIL") << ended->dump();
  EXPECT_EQ((*ended)["message"], "任务已经被停止");
  EXPECT_EQ(std::ranges::count(seen, "COMPOUND"), 0) << "the stop came after the cutting";
  EXPECT_EQ(FfmpegChildrenOf(app.Pid()), std::vector<pid_t>());
  EXPECT_FALSE(fs::exists(dir() / "output") && !fs::is_empty(dir() / "output"));
}

}  // namespace
