// The loopback server with a real HTTP client: files, ranges, the callback
// relay to the fake service, and the Host and Origin guards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "api/http_api.h"
#include "events/events.h"
#include "handler/task/callback.h"
#include "serve/file.h"
#include "serve/server.h"
#include "shell/context.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

class LocalServerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    httpApi.SetHeld(api::API{fake.BaseUrl(), ""});
    httpApi.Start(context.Emitter());
    events.Start(&context);
    fake.Reply("/aigc/narrate/pushtaskstatus", testsupport::Envelope({{"status", 2}}));

    serve::Options options;
    options.port = 0;
    options.publicDir = (dir() / "public").string();
    options.isAppOrigin = [](const std::string& origin) { return origin == "zentacut://app"; };
    options.relay = [this](const serve::NarrateRequst& outcome) {
      handler::NarrateCallback(httpApi, events, outcome.id, outcome.status, outcome.msg, outcome.path);
    };
    fs::create_directories(dir() / "public" / "sub");
    WriteText(dir() / "public" / "hello.txt", "hello");
    server = std::make_unique<serve::LocalServer>(options);
    ASSERT_TRUE(server->Listen());
    runner = std::thread([this] { served = server->Serve(); });
    while (!server->IsRunning()) std::this_thread::yield();
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
  }

  void TearDown() override {
    server->Stop();
    runner.join();
    EXPECT_TRUE(served);
    home.reset();
    TempDirTest::TearDown();
  }

  // The page's address of a local file: the path as one encoded query value.
  static std::string FileAddress(const std::string& path) {
    std::string encoded;
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
        encoded += static_cast<char>(c);
      } else {
        encoded += fmt::format("%{:02X}", c);
      }
    }
    return "/file?file=" + encoded;
  }

  testsupport::FakeService fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  api::HttpApi httpApi;
  events::Events events;
  std::unique_ptr<serve::LocalServer> server;
  std::thread runner;
  base::Status served;
  std::unique_ptr<httplib::Client> client;
  std::unique_ptr<testsupport::ScopedEnv> home;
};

TEST_F(LocalServerTest, FileRouteErrors) {
  fs::create_directories(dir() / "folder");
  std::string missing = (dir() / "missing.mp4").string();
  std::string folder = (dir() / "folder").string();
  struct Case {
    std::string target;
    int status;
    json body;
  };
  std::vector<Case> cases = {
      {"/file", 400, {{"error", "文件路径参数不能为空"}}},
      {"/file?file=", 400, {{"error", "文件路径参数不能为空"}}},
      {"/file?file=%25zz", 400, {{"error", "文件路径格式错误"}}},
      {FileAddress(missing), 404, {{"error", "文件不存在"}, {"path", missing}}},
      {FileAddress(folder), 400, {{"error", "请求的路径是目录，不是文件"}, {"path", folder}}},
  };
  for (const auto& c : cases) {
    // A player's Range header must not cut the error body.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Range", "bytes=0-5"}}}) {
      auto result = client->Get(c.target.c_str(), headers);
      ASSERT_TRUE(result) << httplib::to_string(result.error());
      EXPECT_EQ(result->status, c.status) << c.target;
      EXPECT_EQ(json::parse(result->body), c.body) << c.target;
      EXPECT_FALSE(result->has_header("Content-Range")) << c.target;
    }
  }
}

TEST_F(LocalServerTest, FileRouteServesRangesAndConditionalRequests) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += static_cast<char>('a' + i % 26);
  std::string video = (dir() / "clip.mp4").string();
  WriteText(video, content);

  auto whole = client->Get(FileAddress(video).c_str());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, content);
  EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp4");
  std::string modified = whole->get_header_value("Last-Modified");
  EXPECT_FALSE(modified.empty());
  EXPECT_FALSE(whole->has_header("Access-Control-Allow-Origin"));

  auto part = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=100-1099"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, content.substr(100, 1000));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-1099/5000");

  auto tail = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=-10"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->body, content.substr(4990));

  auto beyond = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=6000-7000"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */5000");

  auto unchanged = client->Get(FileAddress(video).c_str(), {{"If-Modified-Since", modified}});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_TRUE(unchanged->body.empty());
}

TEST_F(LocalServerTest, FileNamesWithPlusOrPercentAreServedBothWays) {
  WriteText(dir() / "a+b%41.txt", "literal");
  WriteText(dir() / "x y.txt", "spaced");
  std::string literal = (dir() / "a+b%41.txt").string();

  // Encoded once: the name as it is on disk.
  auto once = client->Get(FileAddress(literal).c_str());
  ASSERT_TRUE(once);
  EXPECT_EQ(once->status, 200);
  EXPECT_EQ(once->body, "literal");

  // Encoded twice by callers that rely on the second decode ("+" for a space).
  auto twice = client->Get(FileAddress((dir() / "x+y.txt").string()).c_str());
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->status, 200);
  EXPECT_EQ(twice->body, "spaced");
}

TEST_F(LocalServerTest, ForeignHostsAndOriginsAreRefused) {
  WriteText(dir() / "v.mp4", "data");
  auto rebound = client->Get(FileAddress((dir() / "v.mp4").string()).c_str(),
                             {{"Host", "evil.example:" + std::to_string(server->Port())}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);

  std::string body = json({{"id", 1}, {"status", "SUCCESS"}, {"path", "/v.mp4"}}).dump();
  auto forged = client->Post("/callback/narrate", {{"Origin", "https://evil.example"}}, body, "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);

  auto fromPage = client->Post("/callback/narrate", {{"Origin", "zentacut://app"}}, body, "application/json");
  ASSERT_TRUE(fromPage);
  EXPECT_EQ(json::parse(fromPage->body), json({{"status", 2}, {"msg", "ok"}}));
  ASSERT_TRUE(fake.WaitForRequests("/aigc/narrate/pushtaskstatus", 1));
  EXPECT_EQ(fake.RequestsTo("/aigc/narrate/pushtaskstatus").size(), 1u);
}

TEST_F(LocalServerTest, CallbackRelaysOutcomesToTheServiceAndTheUser) {
  struct Case {
    json sent;
    json reported;
    std::vector<std::string> shown;
  };
  std::vector<Case> cases = {
      {{{"id", 5}, {"status", "SUCCESS"}, {"msg", nullptr}, {"path", "/out/v.mp4"}},
       {{"taskid", 5}, {"status", "SUCCESS"}, {"message", nullptr}, {"path", "/out/v.mp4"}},
       {}},
      {{{"id", 6}, {"status", "SUCCESS"}, {"msg", "完成"}},
       {{"taskid", 6}, {"status", "FAIL"}, {"message", "解说视频剪辑成功，但未返回保存地址"}, {"path", nullptr}},
       {"完成", "解说视频剪辑成功，但未返回保存地址"}},
      {{{"id", 7}, {"status", "FAIL"}, {"msg", "合成失败"}, {"path", nullptr}},
       {{"taskid", 7}, {"status", "FAIL"}, {"message", "合成失败"}, {"path", nullptr}},
       {"合成失败"}},
  };
  size_t reports = 0;
  for (const auto& c : cases) {
    size_t shownBefore = window.EventsNamed("msgEvent").size();
    auto answer = client->Post("/callback/narrate", c.sent.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(json::parse(answer->body), json({{"status", 2}, {"msg", "ok"}}));
    ASSERT_TRUE(fake.WaitForRequests("/aigc/narrate/pushtaskstatus", ++reports));
    EXPECT_EQ(fake.RequestsTo("/aigc/narrate/pushtaskstatus").back().Json(), c.reported);
    auto shown = window.EventsNamed("msgEvent");
    std::vector<std::string> texts;
    for (size_t i = shownBefore; i < shown.size(); ++i) texts.push_back(shown[i]);
    EXPECT_EQ(texts, c.shown) << c.sent.dump();
  }

  auto broken = client->Post("/callback/narrate", "{not json", "application/json");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->status, 200);
  auto refused = json::parse(broken->body);
  EXPECT_EQ(refused["status"], 1);
  EXPECT_FALSE(refused["msg"].get<std::string>().empty());
}

TEST_F(LocalServerTest, PublicFolderServesFilesWithoutListings) {
  auto hello = client->Get("/public/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hello");
  auto listing = client->Get("/public/sub/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 404);
  auto other = client->Get("/elsewhere");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

TEST_F(LocalServerTest, APortAlreadyTakenIsReported) {
  serve::Options second;
  second.port = server->Port();
  serve::LocalServer copy(second);
  auto listened = copy.Listen();
  ASSERT_FALSE(listened);
  EXPECT_NE(listened.error().message.find(std::to_string(server->Port())), std::string::npos);
  // The first server keeps serving.
  auto hello = client->Get("/public/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
}

}  // namespace
