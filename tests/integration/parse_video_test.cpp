// Source video submission end to end: real FFmpeg on tiny generated sources,
// upload tokens, transfers and the final submission against the fake service.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/core.h"
#include "app/core/parse.h"
#include "app/duration/probe.h"
#include "app/shell/context.h"
#include "support/fake_service.h"
#include "support/media_fixtures.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "common/util/token.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;
using testsupport::RecordedRequest;

constexpr const char* kTokenPath = "/aigc/file/gettoken";
constexpr const char* kUploadPath = "/api/file/upload";
constexpr const char* kParsePath = "/aigc/material/parse";
constexpr const char* kStorePrefix = "https://store/";

const json kUser = {{"id", 7},          {"acc", "li"},  {"status", 1},        {"name", "李"},         {"phone", "138"},
                    {"card", ""},       {"live", 1},    {"last", 1700000000}, {"last_ip", "1.2.3.4"}, {"groupID", "g"},
                    {"modelname", "m"}, {"modelid", 3}, {"notice", ""}};

json Event(int64_t id, int status, const std::string& msg) { return {{"id", id}, {"status", status}, {"msg", msg}}; }

// Every file left anywhere under a folder; none when it is missing.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  return found;
}

// The processes this one started that still exist (zombies included).
std::vector<int> ChildProcesses() {
  std::vector<int> children;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold blanks, so read after its ")".
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    int parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(entry.path().filename()));
  }
  return children;
}

// The events of the Part: the progress reports between them left out.
std::vector<json> WithoutProgress(const std::vector<json>& events) {
  std::vector<json> kept;
  for (const json& event : events) {
    if (!event.contains("progress")) kept.push_back(event);
  }
  return kept;
}

// Progress reports are in-progress events that repeat the message of the
// Part's stage before them; their percentage never goes back and reaches
// 100 right before "上传成功"; pieces and files are counted as made.
void ExpectProgressTo100(const std::vector<json>& events, int pieces, int files) {
  double last = -1;
  std::string stage;
  std::set<std::string> stages;
  size_t lastReport = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const json& event = events[i];
    if (!event.contains("progress")) {
      stage = event.at("msg");
      continue;
    }
    const json& progress = event.at("progress");
    EXPECT_EQ(event.at("status"), 1) << event;
    EXPECT_EQ(event.at("msg"), stage) << event;
    EXPECT_GE(progress.at("percent").get<double>(), last) << event;
    last = progress.at("percent");
    stages.insert(progress.at("stage").get<std::string>());
    if (progress.at("stage") == "picture") {
      EXPECT_EQ(progress.at("count"), pieces) << event;
    }
    if (progress.at("stage") == "upload") {
      EXPECT_EQ(progress.at("count"), files) << event;
    }
    EXPECT_GE(progress.at("index").get<int>(), 1) << event;
    EXPECT_LE(progress.at("index"), progress.at("count")) << event;
    lastReport = i;
  }
  EXPECT_EQ(last, 100);
  EXPECT_TRUE(stages.contains("picture") && stages.contains("upload") && stages.contains("submit"));
  ASSERT_EQ(lastReport + 2, events.size());
  EXPECT_EQ(events.back().at("msg"), "上传成功");
}

// A window that hands every event to a hook as well.
class HookedShell : public testsupport::RecordingShell {
 public:
  void EmitToPage(const std::string& name, const json& data) override {
    RecordingShell::EmitToPage(name, data);
    if (hook) hook(name, data);
  }
  std::function<void(const std::string&, const json&)> hook;
};

// Lets a held request answer on every way out of a test, so that a call
// waiting for it can end.
struct ReleaseOnExit {
  testsupport::FakeService& fake;
  ~ReleaseOnExit() { fake.Release(); }
};

class ParseVideoTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    fs::create_directories(dir() / "home");
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("HOME", (dir() / "home").c_str()));
    env_.push_back(std::make_unique<testsupport::ScopedEnv>("XDG_CACHE_HOME", (dir() / "cache").c_str()));
    ASSERT_TRUE(util::SetUserToken("token-1"));
    httpApi.SetHeld(api::API{fake.BaseUrl(), "token-1"});
    httpApi.Start(context.Emitter());
    core.Attach(&httpApi, nullptr);
    core.Start(&context);
    core.SetUploadWaits({std::chrono::milliseconds(10), std::chrono::milliseconds(20)});
  }
  void TearDown() override {
    env_.clear();
    TempDirTest::TearDown();
  }

  void SignIn() {
    fake.Reply("/aigc/user/info", Envelope({{"status", 2}, {"msg", "ok"}, {"data", kUser}}));
    ASSERT_EQ(core.GetUserInfo().status, api::types::kSuccess);
  }

  // Tokens name this fake as the upload server (id 7); every transfer is
  // stored under the part's file name; every submission is accepted.
  void ServeEverything() {
    fake.ReplyWith(kTokenPath, [this](const RecordedRequest&) { return TokenReply(); });
    fake.ReplyWith(kUploadPath, [](const RecordedRequest& request) { return Stored(request.parts.at(0).filename); });
    fake.Reply(kParsePath, Envelope({{"status", 2}, {"msg", "ok"}}));
  }

  FakeReply TokenReply() const {
    return Envelope({{"status", 2}, {"data", {{"server_id", 7}, {"server_url", fake.BaseUrl()}, {"token", "tk"}}}});
  }

  // A service that takes a whole submission but holds its upload-token
  // request until released, so that a test acts while the first one waits;
  // the source to submit.
  std::string ServeWithHeldToken() {
    fake.Reply(kTokenPath, FakeReply{200, TokenReply().body, false, {}, true});
    fake.ReplyWith(kUploadPath, [](const RecordedRequest& request) { return Stored(request.parts.at(0).filename); });
    fake.Reply(kParsePath, Envelope({{"status", 2}, {"msg", "ok"}}));
    return Source("clip.mp4", {.width = 64, .height = 36, .rate = 2, .seconds = 2});
  }

  static FakeReply Stored(const std::string& name) {
    return FakeReply{200, json{{"status", "success"}, {"url", kStorePrefix + name}}.dump(), false, {}};
  }

  std::string Source(const std::string& name, const testsupport::FixtureVideo& video) {
    std::string path = (dir() / name).string();
    auto made = testsupport::MakeVideo(path, video);
    EXPECT_TRUE(made) << made.error().message;
    return path;
  }

  // The bytes the upload server received under a stored address, written
  // back to disk so that they can be probed.
  std::string Received(const std::string& url) {
    std::string name = url.substr(std::string(kStorePrefix).size());
    fs::create_directories(dir() / "received");
    std::string path = (dir() / "received" / name).string();
    for (const auto& request : fake.RequestsTo(kUploadPath)) {
      if (request.parts.at(0).filename == name) std::ofstream(path, std::ios::binary) << request.parts[0].content;
    }
    return path;
  }

  std::vector<json> ParseEvents() const { return window.EventsNamed("parseVideo"); }
  std::vector<json> PartEvents() const { return WithoutProgress(ParseEvents()); }
  std::vector<std::string> TempFiles() const { return FilesUnder(dir() / "temp"); }

  testsupport::FakeService fake;
  HookedShell window;
  shell::Context context{window};
  api::HttpApi httpApi;
  core::Core core;
  std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
};

TEST_F(ParseVideoTest, LongSourceTravelsAsSilentPiecesInOrderAndOneSound) {
  SignIn();
  ServeEverything();
  std::string source = Source("film.mp4", {.width = 64, .height = 36, .rate = 1, .seconds = 400, .sampleRate = 8000});

  auto done = core.ParseVideo(41, source, "{\"ignored\":true}");
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_EQ(PartEvents(), (std::vector<json>{Event(41, 1, "视频分析中"), Event(41, 1, "上传视频文件中"),
                                             Event(41, 1, "上传音频文件中"), Event(41, 1, "文件状态正常，提交解析"),
                                             Event(41, 2, "上传成功")}));
  ExpectProgressTo100(ParseEvents(), 3, 4);

  // Files are named by an MD5; the sound is asked for only after every piece was sent.
  std::vector<std::string> order;
  for (const auto& request : fake.Requests()) {
    if (request.path == kTokenPath) order.push_back("token " + request.Json().at("file_name").get<std::string>());
    if (request.path == kUploadPath) order.push_back("upload " + request.parts.at(0).filename);
  }
  ASSERT_EQ(order.size(), 8u);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_TRUE(std::regex_match(order[i], std::regex("\\w+ [0-9a-f]{32}\\.mp4"))) << order[i];
  EXPECT_TRUE(std::regex_match(order[6], std::regex("token [0-9a-f]{32}\\.mp3"))) << order[6];
  EXPECT_TRUE(std::regex_match(order[7], std::regex("upload [0-9a-f]{32}\\.mp3"))) << order[7];
  for (const auto& request : fake.RequestsTo(kTokenPath)) {
    bool sound = request.Json().at("file_name").get<std::string>().ends_with(".mp3");
    EXPECT_EQ(request.Json().at("upload_type"), sound ? 1 : 2);
  }

  auto submitted = fake.RequestsTo(kParsePath);
  ASSERT_EQ(submitted.size(), 1u);
  json record = submitted[0].Json();
  EXPECT_EQ(record.at("id"), 41);
  EXPECT_EQ(record.at("duration"), 400);
  const json& pictures = record.at("files").at("video_files");
  const json& sound = record.at("files").at("audio_file");
  ASSERT_EQ(pictures.size(), 3u);
  ASSERT_EQ(sound.size(), 1u);
  EXPECT_EQ(pictures[0].at("id"), 7);
  EXPECT_EQ(sound[0].at("id"), 7);

  // Three minutes, three minutes, then the last 40 s; no piece carries
  // sound, each starts at 0 with a key frame at 3 frames per second. The
  // sound is the whole length.
  struct Expected {
    std::string url;
    double seconds;
    bool audio;
  };
  const Expected expected[] = {{pictures[0].at("url"), 180, false},
                               {pictures[1].at("url"), 180, false},
                               {pictures[2].at("url"), 40, false},
                               {sound[0].at("url"), 400, true}};
  for (const auto& file : expected) {
    std::string path = Received(file.url);
    auto seconds = duration::GetVideoDuration(path);
    ASSERT_TRUE(seconds) << file.url << ": " << seconds.error().message;
    EXPECT_NEAR(*seconds, file.seconds, 0.7) << file.url;
    EXPECT_EQ(duration::HasAudioStream(path), file.audio) << file.url;
    if (file.audio) continue;
    auto info = duration::GetVideoMediaInfo(path);
    ASSERT_TRUE(info) << file.url;
    EXPECT_NEAR(info->FrameRate, 3, 0.01) << file.url;
  }

  EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();
}

TEST_F(ParseVideoTest, SilentSourceSendsNoSoundAndRoundsHalfSecondsUp) {
  SignIn();
  ServeEverything();
  std::string source = Source("clip.mp4", {.width = 64, .height = 36, .rate = 2, .seconds = 2.5, .audio = false});

  auto done = core.ParseVideo(5, source, "");
  ASSERT_TRUE(done) << done.error().message;

  EXPECT_EQ(PartEvents(), (std::vector<json>{Event(5, 1, "视频分析中"), Event(5, 1, "上传视频文件中"),
                                             Event(5, 1, "文件状态正常，提交解析"), Event(5, 2, "上传成功")}));
  ExpectProgressTo100(ParseEvents(), 1, 1);
  ASSERT_EQ(fake.RequestsTo(kTokenPath).size(), 1u);
  json record = fake.RequestsTo(kParsePath).at(0).Json();
  EXPECT_EQ(record.at("duration"), 3);
  EXPECT_EQ(record.at("files").at("video_files").size(), 1u);
  ASSERT_TRUE(record.at("files").contains("audio_file"));
  EXPECT_TRUE(record.at("files").at("audio_file").is_null());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ParseVideoTest, SecondSubmissionIsRefusedWhileOneRuns) {
  SignIn();
  std::string source = ServeWithHeldToken();

  auto first = std::async(std::launch::async, [&] { return core.ParseVideo(1, source, ""); });
  ReleaseOnExit release{fake};
  ASSERT_TRUE(fake.WaitForRequests(kTokenPath, 1));

  auto second = core.ParseVideo(2, source, "");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "上一条未解析完成");

  fake.Release();
  auto finished = first.get();
  ASSERT_TRUE(finished) << finished.error().message;
  for (const json& event : ParseEvents()) EXPECT_EQ(event.at("id"), 1) << event;
  EXPECT_EQ(ParseEvents().back(), Event(1, 2, "上传成功"));

  // The flag is free again once the first has ended.
  auto third = core.ParseVideo(3, source, "");
  ASSERT_TRUE(third) << third.error().message;
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ParseVideoTest, SourcesRefusedBeforeAnythingIsPrepared) {
  // Nobody is signed in, so a source that passes every check of the file
  // stops at the sign-in.
  std::string notMedia = (dir() / "notes.mp4").string();
  std::ofstream(notMedia) << "not a video";
  std::string probeError = duration::GetVideoDuration(notMedia).error().message;
  ASSERT_FALSE(probeError.empty());
  struct Case {
    std::string path;
    std::string error;
    std::vector<json> events;
  };
  const Case cases[] = {
      {(dir() / "gone.mp4").string(), "文件不存在", {Event(9, 3, "文件不存在")}},
      {"", "文件不存在", {Event(9, 3, "文件不存在")}},
      {notMedia, probeError, {}},
      {Source("over.mp4", {.width = 64, .height = 36, .rate = 2, .seconds = 7200.5, .audio = false}),
       "视频时长不能超过2小时",
       {Event(9, 3, "视频时长不能超过2小时")}},
      {Source("limit.mp4", {.width = 64, .height = 36, .rate = 1, .seconds = 7200, .audio = false}),
       "用户信息不存在，请先登录",
       {}},
  };
  for (const auto& c : cases) {
    size_t before = ParseEvents().size();
    auto done = core.ParseVideo(9, c.path, "");
    ASSERT_FALSE(done) << c.path;
    EXPECT_EQ(done.error().message, c.error) << c.path;
    std::vector<json> emitted = ParseEvents();
    emitted.erase(emitted.begin(), emitted.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(emitted, c.events) << c.path;
  }
  EXPECT_TRUE(fake.Requests().empty());
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(ParseVideoTest, FailuresAreReportedOnceAndLeaveNoFiles) {
  SignIn();
  std::string source = Source("clip.mp4", {.width = 64, .height = 36, .rate = 2, .seconds = 2});
  auto refuse = [](const std::string& extension) {
    return [extension](const RecordedRequest& request) {
      const std::string& name = request.parts.at(0).filename;
      if (!name.ends_with(extension)) return Stored(name);
      return FakeReply{200, json{{"status", "fail"}, {"message", "存储已满"}}.dump(), false, {}};
    };
  };
  struct Case {
    const char* name;
    testsupport::FakeService::Script upload;
    json parseReply;
    std::string error;
  };
  const Case cases[] = {
      {"pictures refused", refuse(".mp4"), {{"status", 2}}, "上传视频文件失败：文件[0]上传失败: 存储已满"},
      {"sound refused", refuse(".mp3"), {{"status", 2}}, "上传音频文件失败：文件[0]上传失败: 存储已满"},
      {"submission refused", refuse(".none"), {{"status", 1}, {"msg", "素材不存在"}}, "素材不存在"},
  };
  fake.ReplyWith(kTokenPath, [this](const RecordedRequest&) { return TokenReply(); });
  for (const auto& c : cases) {
    fake.ReplyWith(kUploadPath, c.upload);
    fake.Reply(kParsePath, Envelope(c.parseReply));
    size_t before = ParseEvents().size();

    auto done = core.ParseVideo(11, source, "");
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().message, c.error) << c.name;
    std::vector<json> emitted = ParseEvents();
    emitted.erase(emitted.begin(), emitted.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_FALSE(emitted.empty()) << c.name;
    EXPECT_EQ(emitted.back(), Event(11, 3, c.error)) << c.name;
    EXPECT_EQ(std::count_if(emitted.begin(), emitted.end(), [](const json& e) { return e.at("status") == 3; }), 1)
        << c.name;
    EXPECT_TRUE(TempFiles().empty()) << c.name;
  }
}

TEST_F(ParseVideoTest, StopDuringThePictureLeavesNoProcessAndNoFile) {
  SignIn();
  ServeEverything();
  // Long enough in frames that FFmpeg reports while it runs.
  std::string source = Source("film.mp4", {.width = 320, .height = 180, .rate = 10, .seconds = 400, .audio = false});
  std::stop_source stop;
  // Stops from inside the first report of a running compression: the run
  // is then killed before it can finish, whatever the machine's speed.
  window.hook = [&stop](const std::string&, const json& data) {
    if (data.contains("progress") && data["progress"]["stage"] == "picture" && data["progress"]["percent"] > 5)
      stop.request_stop();
  };
  events::Events events;
  events.Start(&context);
  core::Submission submission{httpApi, events, {}};

  auto done = core::DoParseVideo(stop.get_token(), submission, 3, source, 400);
  ASSERT_TRUE(stop.stop_requested()) << "the compression ended before it reported";
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message.rfind("压缩视频段 ", 0), 0u) << done.error().message;
  EXPECT_NE(done.error().message.find("context canceled"), std::string::npos) << done.error().message;
  EXPECT_TRUE(ChildProcesses().empty());
  EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();
  EXPECT_TRUE(fake.RequestsTo(kTokenPath).empty());
}

TEST_F(ParseVideoTest, SignOutAndCloseStopTheSubmissionAndLeaveNoFile) {
  SignIn();
  // The token request is held, so the sign-out comes while the pieces are made and waiting.
  std::string source = ServeWithHeldToken();

  auto first = std::async(std::launch::async, [&] { return core.ParseVideo(1, source, ""); });
  ReleaseOnExit release{fake};
  ASSERT_TRUE(fake.WaitForRequests(kTokenPath, 1));
  auto signedOut = std::async(std::launch::async, [&] { core.SignedOut(); });
  // The stop is asked for before the user record goes.
  for (int i = 0; i < 1000 && core.UserInfo(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(core.UserInfo());
  fake.Release();

  auto stopped = first.get();
  signedOut.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message.rfind("上传视频文件失败：", 0), 0u) << stopped.error().message;
  EXPECT_NE(stopped.error().message.find("context canceled"), std::string::npos) << stopped.error().message;
  EXPECT_EQ(ParseEvents().back(), Event(1, 3, stopped.error().message));
  EXPECT_TRUE(fake.RequestsTo(kUploadPath).empty());
  EXPECT_TRUE(fake.RequestsTo(kParsePath).empty());
  EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();

  // Signed in again the user may submit; once the application closes, a
  // submission stops at its first step and leaves nothing either.
  SignIn();
  core.Shutdown();
  auto closed = core.ParseVideo(2, source, "");
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().message, "音频提取失败: 提取音频失败: context canceled");
  EXPECT_TRUE(ChildProcesses().empty());
  EXPECT_TRUE(TempFiles().empty()) << TempFiles().front();
}

}  // namespace
