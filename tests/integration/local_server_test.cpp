// The loopback server with a real HTTP client: files, ranges, the callback
// relay to the fake service, and the guards: the run's key, Host and Origin,
// file types, body sizes and the relay pool.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <thread>

#include <httplib.h>

#include "app/api/http_api.h"
#include "app/events/events.h"
#include "app/task/narrate_callback.h"
#include "app/serve/file.h"
#include "app/serve/server.h"
#include "app/shell/context.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Starts a LocalServer on its own thread for each fixture test and sends it real requests, then
// checks the answers and what was passed on. An accepted callback goes through options.relay into
// NarrateCallback, which reports to the fake service and may show messages in the recording
// window, so tests look at both ends. SetUp listens first, then serves, and makes the client once
// the server is running. Addresses carry this key unless a test asks for another. The relay pool
// is also tested alone, with a latch holding its worker.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// The stream closes on return, so the whole content is on disk before a request asks for the file.
// Binary mode keeps the byte count exact, which the range tests depend on.
void WriteText(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

class LocalServerTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    // Reports go to the fake service's address, where tests can wait for them and count them.
    httpApi.SetHeld(api::API{fake.BaseUrl(), ""});
    httpApi.Start(context.Emitter());
    events.Start(&context);
    fake.Reply("/aigc/narrate/pushtaskstatus", testsupport::Envelope({{"status", 2}}));

    serve::Options options;
    // Port 0 lets the system pick a free port; the client takes the real number from
    // server->Port() after Listen.
    options.port = 0;
    options.publicDir = (dir() / "public").string();
    options.key = kKey;
    options.isAppOrigin = [](const std::string& origin) { return origin == "zentacut://app"; };
    // The relay uses httpApi and events by reference through the fixture, so both must live as
    // long as the server can relay. Tests wait for the report with WaitForRequests instead of
    // counting straight after the answer.
    options.relay = [this](const serve::NarrateRequst& outcome) {
      task::NarrateCallback(httpApi, events, outcome.id, outcome.status, outcome.msg, outcome.path);
    };
    fs::create_directories(dir() / "public" / "sub");
    WriteText(dir() / "public" / "hello.txt", "hello");
    server = std::make_unique<serve::LocalServer>(options);
    // Listening happens on the test thread, before the runner exists, so a failed bind is reported
    // here and not from inside the thread.
    ASSERT_TRUE(server->Listen());
    runner = std::thread([this] { served = server->Serve(); });
    while (!server->IsRunning()) std::this_thread::yield();
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
  }

  void TearDown() override {
    // Stop makes Serve return; without it the join would wait forever. `served` is written by the
    // runner, so it is read after the join.
    server->Stop();
    runner.join();
    EXPECT_TRUE(served);
    // HOME points into the temporary folder, so the override ends before the base fixture tears
    // down.
    home.reset();
    TempDirTest::TearDown();
  }

  // The page's address of a local file: the path as one encoded query
  // value, then the run's key (none when `key` is empty).
  static std::string FileAddress(const std::string& path, const std::string& key = kKey) {
    std::string encoded;
    // The bytes are taken as unsigned because isalnum is undefined for negative values, and UTF-8
    // names have bytes above 127. Each such byte becomes its own escape; a space becomes %20, "+"
    // becomes %2B and "%" becomes %25.
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
        encoded += static_cast<char>(c);
      } else {
        encoded += fmt::format("%{:02X}", c);
      }
    }
    return "/file?file=" + encoded + (key.empty() ? "" : "&key=" + key);
  }

  static std::string CallbackAddress(const std::string& key = kKey) { return "/callback/narrate?key=" + key; }

  testsupport::FakeService fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  api::HttpApi httpApi;
  events::Events events;
  // Declared after httpApi and events, so it is destroyed before the objects its relay uses.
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
  // The third target is decoded once by the query parser, from %25zz to %zz. That is no valid
  // escape, so the second decode fails and the answer is 400, not 404.
  std::vector<Case> cases = {
      {std::string("/file?key=") + kKey, 400, {{"error", "文件路径参数不能为空"}}},
      {std::string("/file?file=&key=") + kKey, 400, {{"error", "文件路径参数不能为空"}}},
      {std::string("/file?file=%25zz&key=") + kKey, 400, {{"error", "文件路径格式错误"}}},
      {FileAddress(missing), 404, {{"error", "文件不存在"}, {"path", missing}}},
      {FileAddress(folder), 400, {{"error", "请求的路径是目录，不是文件"}, {"path", folder}}},
  };
  for (const auto& c : cases) {
    // A player's Range header must not cut the error body.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Range", "bytes=0-5"}}}) {
      auto result = client->Get(c.target.c_str(), headers);
      ASSERT_TRUE(result) << httplib::to_string(result.error());
      EXPECT_EQ(result->status, c.status) << c.target;
      // A range of 0-5 applied to the error would leave six bytes, which don't parse as JSON.
      EXPECT_EQ(json::parse(result->body), c.body) << c.target;
      EXPECT_FALSE(result->has_header("Content-Range")) << c.target;
    }
  }
}

TEST_F(LocalServerTest, FileRouteServesRangesAndConditionalRequests) {
  std::string content;
  // The letters repeat every 26 bytes, so a slice taken at a slightly wrong offset doesn't match.
  // Byte 100, for example, is "w", since 100 % 26 is 22.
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
  // Without this header a browser doesn't let scripts of another origin read the file's content.
  EXPECT_FALSE(whole->has_header("Access-Control-Allow-Origin"));

  auto part = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=100-1099"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  // Both ends of a byte range are inclusive, so 100-1099 is 1000 bytes.
  EXPECT_EQ(part->body, content.substr(100, 1000));
  EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100-1099/5000");

  auto tail = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=-10"}});
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 206);
  // "-10" asks for the last ten bytes, which start at 5000 - 10 = 4990.
  EXPECT_EQ(tail->body, content.substr(4990));

  auto beyond = client->Get(FileAddress(video).c_str(), {{"Range", "bytes=6000-7000"}});
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->status, 416);
  // Byte 6000 lies past the end, so no part can be sent; the header still tells the client the
  // real size.
  EXPECT_EQ(beyond->get_header_value("Content-Range"), "bytes */5000");

  // The server's own Last-Modified value is sent back unchanged, so the file counts as not
  // modified since then.
  auto unchanged = client->Get(FileAddress(video).c_str(), {{"If-Modified-Since", modified}});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304);
  EXPECT_TRUE(unchanged->body.empty());
}

TEST_F(LocalServerTest, FileNamesWithPlusOrPercentAreServedBothWays) {
  // Decoding this name a second time would give "a bA.txt", which doesn't exist. The file is found
  // only if the name is also tried as it stands after one decode.
  WriteText(dir() / "a+b%41.txt", "literal");
  // Reached below through "x+y.txt": no file has that name after the first decode, and the second
  // turns "+" into the space.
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
  // The port and the key are right here, so the refusal comes from the host name alone.
  auto rebound = client->Get(FileAddress((dir() / "v.mp4").string()).c_str(),
                             {{"Host", "evil.example:" + std::to_string(server->Port())}});
  ASSERT_TRUE(rebound);
  EXPECT_EQ(rebound->status, 403);

  std::string body = json({{"id", 1}, {"status", "SUCCESS"}, {"path", "/v.mp4"}}).dump();
  // The address carries the right key, so only the Origin can cause this 403. The same body is
  // accepted below from the app's own origin.
  auto forged = client->Post(CallbackAddress().c_str(), {{"Origin", "https://evil.example"}}, body, "application/json");
  ASSERT_TRUE(forged);
  EXPECT_EQ(forged->status, 403);

  auto fromPage = client->Post(CallbackAddress().c_str(), {{"Origin", "zentacut://app"}}, body, "application/json");
  ASSERT_TRUE(fromPage);
  EXPECT_EQ(json::parse(fromPage->body), json({{"status", 2}, {"msg", "ok"}}));
  ASSERT_TRUE(fake.WaitForRequests("/aigc/narrate/pushtaskstatus", 1));
  // One report in total: the accepted post was relayed, and the refused one sent before it left no
  // trace.
  EXPECT_EQ(fake.RequestsTo("/aigc/narrate/pushtaskstatus").size(), 1u);
}

TEST_F(LocalServerTest, CallbackRelaysOutcomesToTheServiceAndTheUser) {
  // `sent` is the callback's body, `reported` is what the service must receive, and `shown` lists
  // the msgEvent texts the case adds, in order.
  struct Case {
    json sent;
    json reported;
    std::vector<std::string> shown;
  };
  // A success with a path passes through, and its null message shows nothing. A success without a
  // path is reported as FAIL with a fixed reason, and the user sees both the original message and
  // that reason. A failure keeps its message and shows it once.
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
    // The window keeps the events of earlier cases, so only those after this index belong to the
    // current one.
    size_t shownBefore = window.EventsNamed("msgEvent").size();
    auto answer = client->Post(CallbackAddress().c_str(), c.sent.dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(json::parse(answer->body), json({{"status", 2}, {"msg", "ok"}}));
    // The fake service keeps its requests across cases, so the awaited count grows from 1 to 3 and
    // back() is this case's report.
    ASSERT_TRUE(fake.WaitForRequests("/aigc/narrate/pushtaskstatus", ++reports));
    EXPECT_EQ(fake.RequestsTo("/aigc/narrate/pushtaskstatus").back().Json(), c.reported);
    auto shown = window.EventsNamed("msgEvent");
    std::vector<std::string> texts;
    for (size_t i = shownBefore; i < shown.size(); ++i) texts.push_back(shown[i]);
    EXPECT_EQ(texts, c.shown) << c.sent.dump();
  }

  auto broken = client->Post(CallbackAddress().c_str(), "{not json", "application/json");
  ASSERT_TRUE(broken);
  // A body that can't be parsed still gets HTTP 200; the failure is told by status 1 and a message
  // in the JSON.
  EXPECT_EQ(broken->status, 200);
  auto refused = json::parse(broken->body);
  EXPECT_EQ(refused["status"], 1);
  EXPECT_FALSE(refused["msg"].get<std::string>().empty());
}

TEST_F(LocalServerTest, FilesAndCallbacksNeedTheRunsKey) {
  // A pipe would hold the worker if it were ever opened for reading.
  std::string secret = (dir() / "secret.txt").string();
  WriteText(secret, "private");
  std::string pipe = (dir() / "pipe.mp4").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string body = json({{"id", 9}, {"status", "FAIL"}, {"msg", "forged"}}).dump();

  // The last key drops the first character of kKey and adds a "0". It has the right length and the
  // same kind of characters, so a check of length or form alone would let it pass.
  for (const std::string& key : {std::string(), std::string("wrong"), std::string(kKey).substr(1) + "0"}) {
    for (const auto& path : {secret, pipe}) {
      std::string address = FileAddress(path, key);
      auto answer = client->Get(address.c_str());
      ASSERT_TRUE(answer) << address;
      EXPECT_EQ(answer->status, 403) << address;
      EXPECT_EQ(answer->body.find("private"), std::string::npos);
    }
    // The temporary string behind c_str() lives until the end of this full expression, so the
    // pointer stays valid during the post.
    auto relayed = client->Post(key.empty() ? "/callback/narrate" : CallbackAddress(key).c_str(), body, "application/json");
    ASSERT_TRUE(relayed);
    EXPECT_EQ(relayed->status, 403);
  }
  // With the key the pipe is named for what it is, and the server still answers.
  auto piped = client->Get(FileAddress(pipe).c_str());
  ASSERT_TRUE(piped);
  EXPECT_EQ(piped->status, 400);
  EXPECT_EQ(json::parse(piped->body), json({{"error", "请求的路径不是普通文件"}, {"path", pipe}}));
  auto secretWithKey = client->Get(FileAddress(secret).c_str());
  ASSERT_TRUE(secretWithKey);
  EXPECT_EQ(secretWithKey->status, 200);
  // The callbacks with a missing or wrong key never became reports.
  EXPECT_TRUE(fake.RequestsTo("/aigc/narrate/pushtaskstatus").empty());
}

TEST_F(LocalServerTest, OnlyMediaIsShownEverythingElseDownloads) {
  struct Case {
    std::string name;
    std::string type;
    bool attachment;
  };
  // The files all get the same HTML content, so the type must come from the name. "frame.JPG"
  // shows that the case of the extension doesn't matter, and .srt is shown as text while .txt is
  // downloaded.
  std::vector<Case> cases = {
      {"clip.mp4", "video/mp4", false},
      {"voice.wav", "audio/wav", false},
      {"frame.JPG", "image/jpeg", false},
      {"lines.srt", "text/plain; charset=utf-8", false},
      {"planted.html", "application/octet-stream", true},
      {"planted.svg", "application/octet-stream", true},
      {"noext", "application/octet-stream", true},
      {"notes.txt", "application/octet-stream", true},
  };
  for (const auto& c : cases) {
    WriteText(dir() / c.name, "<script>alert(1)</script>");
    auto answer = client->Get(FileAddress((dir() / c.name).string()).c_str());
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, 200) << c.name;
    EXPECT_EQ(answer->get_header_value("Content-Type"), c.type) << c.name;
    // get_header_value gives an empty string for a header that is absent, so "" here means that no
    // disposition was sent.
    EXPECT_EQ(answer->get_header_value("Content-Disposition"), c.attachment ? "attachment" : "") << c.name;
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff") << c.name;
    EXPECT_EQ(answer->get_header_value("Content-Security-Policy"), "sandbox") << c.name;
  }
  // Error answers carry the same guards.
  auto refused = client->Get("/file?file=/etc/hostname");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->get_header_value("Content-Security-Policy"), "sandbox");
  EXPECT_EQ(refused->get_header_value("X-Content-Type-Options"), "nosniff");
}

TEST_F(LocalServerTest, ManyRangesInOneRequestAreRefused) {
  std::string video = (dir() / "clip.mp4").string();
  WriteText(video, std::string(10000, 'v'));
  // The ranges don't overlap and lie well within the 10000 bytes. Adding a ninth changes only
  // their number, which puts the limit at exactly eight.
  std::string eight = "bytes=0-0,10-10,20-20,30-30,40-40,50-50,60-60,70-70";
  auto allowed = client->Get(FileAddress(video).c_str(), {{"Range", eight}});
  ASSERT_TRUE(allowed);
  EXPECT_EQ(allowed->status, 206);
  auto tooMany = client->Get(FileAddress(video).c_str(), {{"Range", eight + ",80-80"}});
  ASSERT_TRUE(tooMany);
  EXPECT_EQ(tooMany->status, 416);
}

TEST_F(LocalServerTest, OversizedBodiesAreRefusedOnEveryRoute) {
  // 2 << 20 is 2097152 bytes, or 2 MiB.
  std::string big(2 << 20, 'x');
  auto declared = client->Post(CallbackAddress().c_str(), big, "application/json");
  ASSERT_TRUE(declared);
  EXPECT_EQ(declared->status, 413);

  // A chunked body of unknown length is cut off once it passes the limit.
  size_t sent = 0;
  auto chunked = client->Post(
      CallbackAddress().c_str(),
      [&](size_t, httplib::DataSink& sink) {
        // Each call sends 64 KiB, so 32 calls make up the 2 MiB before done() ends the body. A
        // write that fails because the server has hung up stops the upload early.
        if (sent >= big.size()) {
          sink.done();
          return true;
        }
        sent += 64 * 1024;
        return sink.write(big.data(), 64 * 1024);
      },
      "application/json");
  // Refused with 413, or cut off while the client was still sending.
  if (chunked) {
    EXPECT_EQ(chunked->status, 413);
  }

  for (const char* target : {"/file", "/public/hello.txt", "/elsewhere"}) {
    httplib::Request request;
    request.method = "GET";
    request.path = std::string(target) + "?key=" + kKey;
    request.set_header("Content-Length", std::to_string(big.size()));
    request.body = big;
    // Each request gets a new client, so a connection the server closed after a refusal can't
    // affect the next target.
    auto answer = httplib::Client("127.0.0.1", server->Port()).send(request);
    // No answer is accepted too, as the server may close the connection while the body is still
    // being sent.
    if (answer) {
      EXPECT_EQ(answer->status, 413) << target;
    }
  }
  // The server still answers, and nothing was relayed.
  auto hello = httplib::Client("127.0.0.1", server->Port()).Get("/public/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
  EXPECT_TRUE(fake.RequestsTo("/aigc/narrate/pushtaskstatus").empty());
}

TEST(RelayPool, RefusesOutcomesBeyondItsQueueAndRelaysTheRest) {
  std::latch release(1);
  std::atomic<int> relayed = 0;
  std::vector<int64_t> order;
  std::mutex orderMutex;
  {
    // One worker and room for two waiting outcomes. The worker stops at the latch with its first
    // outcome, so the queue can't drain while the ten are offered.
    serve::RelayPool pool(
        [&](const serve::NarrateRequst& outcome) {
          release.wait();
          std::lock_guard lock(orderMutex);
          order.push_back(outcome.id);
          ++relayed;
        },
        1, 2);
    int accepted = 0;
    // Two wait in the queue, and one more when the worker has already taken
    // the first; the rest are refused.
    for (int64_t id = 1; id <= 10; ++id) accepted += pool.Offer(serve::NarrateRequst{id, "FAIL", {}, {}}) ? 1 : 0;
    EXPECT_GE(accepted, 2);
    EXPECT_LE(accepted, 3);
    // The latch opens before the pool goes out of scope; a worker still held there could never
    // finish its outcome.
    release.count_down();
  }
  // Read after the pool is gone, so the accepted outcomes must have been relayed by the time its
  // destructor returns.
  EXPECT_GE(relayed.load(), 2);
  // With one worker, outcomes are relayed in the order they were accepted, so the ids rise even
  // though some were refused.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(LocalServerTest, PublicFolderServesFilesWithoutListings) {
  auto hello = client->Get("/public/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hello");
  // SetUp created this folder, so the 404 means that a listing is refused, not that the folder is
  // missing.
  auto listing = client->Get("/public/sub/");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->status, 404);
  auto other = client->Get("/elsewhere");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

TEST_F(LocalServerTest, APortAlreadyTakenIsReported) {
  serve::Options second;
  // The fixture's server already listens on this port, so the second bind has to fail.
  second.port = server->Port();
  serve::LocalServer copy(second);
  auto listened = copy.Listen();
  ASSERT_FALSE(listened);
  // The message must contain the port number, so that a user can tell which port is taken.
  EXPECT_NE(listened.error().message.find(std::to_string(server->Port())), std::string::npos);
  // The first server keeps serving.
  auto hello = client->Get("/public/hello.txt");
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->status, 200);
}

}  // namespace
