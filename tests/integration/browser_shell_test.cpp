// Browser mode end to end on loopback: a real server, a real HTTP client.

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "app/shell/bridge.h"
#include "app/shell/browser_shell.h"
#include "app/shell/context.h"

namespace {

using nlohmann::json;

// Runs a real BrowserShell on its own thread and drives it over loopback, checking the page, the
// bridge calls, the refusals and the event stream. SetUp binds two bridge functions and starts
// Run, then waits for onStartup before it asks for the port; TearDown quits and joins before it
// looks at the outcome. Echo counts its runs in `calls`, which lets a test tell a refused request
// from one that ran. The event test waits on `pageReady` before it emits.
class BrowserShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.Bind("core.Core.Echo", [this](std::string text) {
      ++calls;
      return text;
    });
    bridge.Bind("core.Core.Fails", []() -> base::Status { return base::Fail("打开文件失败"); });
    std::promise<void> started;
    auto startedFuture = started.get_future();
    // The promise is a local captured by reference. That holds because SetUp waits on its future
    // before returning, and because startup is announced once: a second set_value would throw.
    settings.onStartup = [&started] { started.set_value(); };
    settings.onPageReady = [this] { pageReady.count_down(); };
    runner = std::thread([this] { ran = window.Run(settings, bridge); });
    startedFuture.wait();
    client = std::make_unique<httplib::Client>("127.0.0.1", window.Port());
    // The first answer proves the server is listening before anything else runs.
    ASSERT_TRUE(client->Get("/"));
  }

  void TearDown() override {
    window.Quit();
    // The join waits for Run to return, so Quit has to come first. `ran` is written by the runner
    // thread and may be read only after the join.
    runner.join();
    EXPECT_TRUE(ran) << ran.error().message;
  }

  httplib::Result Call(const json& body, const httplib::Headers& headers) {
    return client->Post("/bridge/call", headers, body.dump(), "application/json");
  }

  httplib::Headers WithToken() { return {{"X-Zentacut-Token", window.Token()}}; }

  std::ostringstream out;
  // A stream can't be copied, so the shell writes to `out` itself; `out` is declared first so that
  // it outlives the shell.
  shell::BrowserShell window{0, out};
  shell::Bridge bridge;
  shell::WindowSettings settings;
  std::atomic<int> calls{0};
  std::latch pageReady{1};
  std::thread runner;
  base::Status ran;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(BrowserShellTest, PrintsThePageLineAndServesThePage) {
  EXPECT_EQ(out.str(), "Zentacut page: http://127.0.0.1:" + std::to_string(window.Port()) + "/?token=" +
                           window.Token() + "\n");
  EXPECT_EQ(window.Token().size(), 48u);
  auto page = client->Get("/?token=" + window.Token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(client->Get("/no/such/file.js")->status, 404);
  EXPECT_EQ(client->Get("/../etc/passwd")->status, 404);
}

TEST_F(BrowserShellTest, CallsWithTheTokenAreAnswered) {
  // The inner braces make a JSON array of one string, which is Echo's single argument.
  auto answer = Call({{"name", "core.Core.Echo"}, {"args", {"片段"}}}, WithToken());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(json::parse(answer->body), (json{{"result", "片段"}}));

  answer = Call({{"name", "core.Core.Fails"}, {"args", json::array()}}, WithToken());
  EXPECT_EQ(json::parse(answer->body), (json{{"error", "打开文件失败"}}));

  answer = client->Post("/bridge/call", WithToken(), "{not json", "application/json");
  EXPECT_EQ(json::parse(answer->body), (json{{"error", "a call must be a JSON object"}}));

  auto sameOrigin = WithToken();
  sameOrigin.emplace("Origin", "http://127.0.0.1:" + std::to_string(window.Port()));
  EXPECT_EQ(Call({{"name", "core.Core.Echo"}, {"args", {"x"}}}, sameOrigin)->status, 200);
}

TEST_F(BrowserShellTest, RequestsWithoutTheTokenOrFromAnotherSiteRunNothing) {
  const json call{{"name", "core.Core.Echo"}, {"args", {"x"}}};
  struct Case {
    const char* what;
    httplib::Headers headers;
  };
  // The last three cases carry the right token, so only their Origin or Host can cause the
  // refusal. The short token is a true prefix, 10 of 48 characters.
  const Case cases[] = {
      {"no token", {}},
      {"wrong token", {{"X-Zentacut-Token", std::string(48, '0')}}},
      {"short token", {{"X-Zentacut-Token", window.Token().substr(0, 10)}}},
      {"foreign origin", {{"X-Zentacut-Token", window.Token()}, {"Origin", "http://evil.example"}}},
      {"other port", {{"X-Zentacut-Token", window.Token()}, {"Origin", "http://127.0.0.1:1"}}},
      {"rebound name", {{"X-Zentacut-Token", window.Token()}, {"Host", "evil.example"}}},
  };
  for (const auto& c : cases) {
    auto answer = Call(call, c.headers);
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 403) << c.what;
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(client->Get("/bridge/events?token=wrong")->status, 403);
}

TEST_F(BrowserShellTest, EventsReachThePageInEmitOrder) {
  shell::Context context(window);
  std::string stream;
  std::thread reader([&] {
    client->Get("/bridge/events?token=" + window.Token(), [&](const char* data, size_t length) {
      // A chunk may end in the middle of an event, so the search covers all text received so far.
      // Returning false ends the request, and with it the reader thread.
      stream.append(data, length);
      return stream.find("\"last\"") == std::string::npos;
    });
  });
  pageReady.wait();  // the stream is open and subscribed
  for (int i = 0; i < 50; ++i) context.Emit("msgEvent", std::to_string(i));
  context.Emit("loginEmit", nullptr);
  context.Emit("last", json{{"id", 1}});
  // `stream` belongs to the reader until this join; comparing it earlier would be a data race.
  reader.join();

  std::string expected;
  for (int i = 0; i < 50; ++i) expected += "data: {\"name\":\"msgEvent\",\"data\":\"" + std::to_string(i) + "\"}\n\n";
  expected += "data: {\"name\":\"loginEmit\",\"data\":null}\n\n";
  expected += "data: {\"name\":\"last\",\"data\":{\"id\":1}}\n\n";
  EXPECT_EQ(stream, expected);
}

}  // namespace
