// The whole job through the real application in browser mode with its
// embedded local service, driven from outside by bridge calls only: sign-up
// (captcha solved from its picture, code from the log), sign-in, a film with
// a subtitle file beside it submitted and analysed, a narration task written
// by rules and rendered by the application, and a restart that still lists
// everything.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/local_service_client.h"
#include "support/media_fixtures.h"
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

int FreePort() {
  httplib::Server probe;
  int port = probe.bind_to_any_port("127.0.0.1");
  probe.stop();
  return port;
}

class LocalServiceJob : public testsupport::TempDirTest {};

TEST_F(LocalServiceJob, SignUpAddAFilmAndGetANarratedVideoOffline) {
  testsupport::ScopedEnv home("HOME", dir().c_str());
  testsupport::ScopedEnv service("ZENTACUT_SERVICE_URL", nullptr);
  testsupport::ScopedEnv push("ZENTACUT_WS_URL", nullptr);
  testsupport::ScopedEnv display("DISPLAY", nullptr);
  testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  int localPort = FreePort();

  std::string film = (dir() / "film.mp4").string();
  testsupport::FixtureVideo video;
  video.seconds = 20;
  video.width = 320;
  video.height = 240;
  ASSERT_TRUE(testsupport::MakeVideo(film, video));
  std::ofstream(dir() / "film.srt") << "1\n00:00:01,000 --> 00:00:04,000\n他终于回到了故乡\n\n"
                                       "2\n00:00:08,000 --> 00:00:12,000\n可是一切都变了\n";

  int64_t task = 0;
  {
    App app(dir(), localPort);
    ASSERT_TRUE(app.Ready()) << app.Log();

    // Sign-up as the pages do it.
    auto captcha = app.Post("/user/getcaptcha", {{"from", "soft"}})["data"];
    int x = testsupport::SolveCaptcha(captcha["image_base64"], captcha["tile_y"], captcha["tile_height"]);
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

    // The film, submitted and analysed.
    auto added = app.Post("/aigc/material/add", {{"remarks", "故乡"}, {"path", film}, {"classid", 0}, {"type", 1}, {"parsetype", 1}});
    ASSERT_EQ(added["status"], 2) << added.dump();
    int64_t material = added["data"]["id"];
    auto submitted = app.Call("core.Core.ParseVideo", {material, film, ""});
    ASSERT_FALSE(submitted.contains("error")) << submitted.dump();
    auto parsed = app.WaitEvent("changeMaterial", [](const json& data) { return data.value("parsestatus", 0) >= 2; },
                                std::chrono::seconds(240));
    ASSERT_TRUE(parsed) << app.Log();
    ASSERT_EQ((*parsed)["parsestatus"], 2) << parsed->dump();

    // A narration task written by rules and rendered by the application.
    json subtitle = {{"font", ""}, {"fontsize", 40}, {"position", "lower"}, {"positionY", 10}, {"color", "#ffffff"},
                     {"stroke_color", "#000000"}, {"stroke_width", 2}, {"bg_color", nullptr}, {"blur", 0}};
    json voicedeploy = {{"clone_name", ""}, {"voicerate", 1.1}, {"volume", 100}, {"speed", "high"}, {"pitch", "moderate"}};
    auto created = app.Post("/aigc/narrate/addtask",
                            {{"videoid", material}, {"target", 1}, {"plan", 2}, {"duration", 12}, {"modelid", 1},
                             {"voicetype", 1}, {"voiceid", 111}, {"volume", 100}, {"lasthandle", 1}, {"bgmvolume", 30},
                             {"subtitle", subtitle.dump()}, {"voicedeploy", voicedeploy.dump()}});
    ASSERT_EQ(created["status"], 2) << created.dump();
    task = created["data"]["id"];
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
    EXPECT_GT(fs::file_size(video), 10'000u);
  }

  // A restart still lists everything.
  App again(dir(), localPort);
  ASSERT_TRUE(again.Ready()) << again.Log();
  auto tasks = again.Post("/aigc/narrate/tasklist", {{"page", 1}, {"size", 10}, {"keyword", ""}, {"status", ""}});
  ASSERT_EQ(tasks["total"], 1) << tasks.dump();
  EXPECT_EQ(tasks["list"][0]["id"], task);
  EXPECT_EQ(tasks["list"][0]["status"], "SUCCESS");
  EXPECT_EQ(again.Post("/aigc/material/list", {{"page", 1}, {"size", 10}, {"type", 1}, {"keyword", ""}})["total"], 1);
}

}  // namespace
