// The service client end to end: the shared transport, the envelope rules
// and HttpApi's operations against the fake service on loopback.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stop_token>

#include "app/api/http_api.h"
#include "common/request/request.h"
#include "app/shell/context.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "support/silent_port.h"
#include "support/temp_dir.h"
#include "common/util/base64.h"
#include "common/util/md5.h"
#include "common/util/token.h"

namespace {

using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;

// The lower tests call request::Request or a client of their own, the later ones go through
// httpApi. Two sign-ins are in play: the token held by httpApi's client and the token file, which
// is looked for under the temporary HOME. Each test sets the ones it needs.
class ServiceClientTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    // The held client begins with an empty token; SetApikey changes it. Without the emitter from
    // Start, sign-in events would not reach window.
    httpApi.SetHeld(api::API{fake.BaseUrl(), ""});
    httpApi.Start(context.Emitter());
  }
  void TearDown() override {
    home.reset();
    TempDirTest::TearDown();
  }

  // The transport takes a complete address, so the fake's base goes in front of the path.
  request::HttpRequest Get(const std::string& path) { return {"GET", fake.BaseUrl() + path, {}, std::nullopt}; }

  testsupport::FakeService fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  api::HttpApi httpApi;
  std::unique_ptr<testsupport::ScopedEnv> home;
};

// ---- transport ----

TEST_F(ServiceClientTest, GzipBodyIsDecodedOnlyWhenTheReplySaysSo) {
  fake.Reply("/zipped", FakeReply{200, R"({"status":2})", true, {}});
  fake.Reply("/plain", FakeReply{200, "plain text", false, {}});
  // The header promises gzip but the body is plain text. The unusual 202 makes it plain below that
  // the status comes from the reply.
  fake.Reply("/claims", FakeReply{202, "not gzip at all", false, {{"Content-Encoding", "gzip"}}});

  auto zipped = request::Request(Get("/zipped"), 600);
  ASSERT_FALSE(zipped.error) << zipped.error->message;
  EXPECT_EQ(zipped.body, R"({"status":2})");

  auto plain = request::Request(Get("/plain"), 600);
  EXPECT_EQ(plain.body, "plain text");

  auto claims = request::Request(Get("/claims"), 600);
  ASSERT_TRUE(claims.error);
  // A body that cannot be decoded still leaves the status in place, because the head had already
  // arrived. Zero is kept for requests that got no reply.
  EXPECT_EQ(claims.status, 202);
  EXPECT_TRUE(claims.error->message.starts_with("gzip: ")) << claims.error->message;
}

TEST_F(ServiceClientTest, ProxyEnvironmentIsIgnored) {
  // Nothing is expected to listen on port 1, so a request sent through this proxy would fail. The
  // "ok" below therefore proves a direct connection.
  testsupport::ScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
  testsupport::ScopedEnv proxyUpper("HTTP_PROXY", "http://127.0.0.1:1");
  testsupport::ScopedEnv all("ALL_PROXY", "http://127.0.0.1:1");
  fake.Reply("/direct", FakeReply{200, "ok", false, {}});
  auto reply = request::Request(Get("/direct"), 600);
  ASSERT_FALSE(reply.error) << reply.error->message;
  EXPECT_EQ(reply.body, "ok");
}

TEST_F(ServiceClientTest, ConnectionRefusedIsATransportErrorWithStatusZero) {
  request::HttpRequest nowhere{"GET", "http://127.0.0.1:1/x", {}, std::nullopt};
  auto reply = request::Request(nowhere, 600);
  ASSERT_TRUE(reply.error);
  // Status and error go together: zero tells a caller that no HTTP reply came, as opposed to a
  // reply that was refused or unreadable.
  EXPECT_EQ(reply.status, 0);
  EXPECT_FALSE(reply.error->message.empty());
}

// A TCP connection that never opens is given up after 30 s, not the 600 s
// overall limit.
TEST_F(ServiceClientTest, AConnectionThatNeverOpensEndsAfterThirtySeconds) {
  testsupport::SilentPort stalled(testsupport::SilentPort::Kind::Stalled);
  request::HttpRequest blocked{"GET", "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/x", {}, std::nullopt};
  auto started = std::chrono::steady_clock::now();
  auto reply = request::Request(blocked, 600);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->message, "dial tcp: i/o timeout");
  EXPECT_EQ(reply.status, 0);
  // The lower bound shows that the connection was really waited for, and the upper one leaves 15 s
  // of slack for a busy machine. The test itself takes at least half a minute.
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(45));
}

TEST_F(ServiceClientTest, APathThatCouldNameAnotherHostIsRefusedAndSendsNothing) {
  testsupport::FakeService other;
  other.Reply("/steal", testsupport::Envelope({{"status", 2}}));
  api::API client{fake.BaseUrl(), "secret-token"};
  // Cuts the 7 characters of the scheme, leaving host and port to build the first path with.
  std::string otherHost = other.BaseUrl().substr(std::string("http://").size());
  // The path is joined to the base address as text. With "@host/steal" the real host would turn
  // into user information and the token would go to the other server; "steal" would run into the
  // port. So a path must start with a slash, and a space is refused too. The std::string casts
  // give the list a single element type.
  for (const std::string& path : {"@" + otherHost + "/steal", std::string("steal"), std::string("/a b"), std::string("")}) {
    auto reply = client.Request("POST", path, nullptr);
    ASSERT_FALSE(reply.envelope) << path;
    EXPECT_EQ(reply.envelope.error().message, "服务路径无效: " + path);
    EXPECT_EQ(reply.status, 0);
  }
  // The error text alone would not show that nothing left the process, so the second server is
  // asked as well.
  EXPECT_TRUE(other.RequestsTo("/steal").empty());
}

TEST_F(ServiceClientTest, StoppingTheContextAbortsARunningRequest) {
  // The last field holds the reply back until Release, so the request is certain to be still
  // running when it is stopped.
  fake.Reply("/slow", FakeReply{200, "late", false, {}, true});
  std::stop_source stop;
  auto running = std::async(std::launch::async,
                            [&] { return request::RequestWithContext(stop.get_token(), Get("/slow"), 600); });
  // Without this wait the stop could come before the request was sent, and the test would prove
  // nothing about aborting a running one.
  ASSERT_TRUE(fake.WaitForRequests("/slow", 1));
  stop.request_stop();
  // The request has a limit of 600 s, so finishing within 10 s can only be due to the stop.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto reply = running.get();
  ASSERT_TRUE(reply.error);
  EXPECT_EQ(reply.error->message, "context canceled");
  EXPECT_EQ(reply.status, 0);
  // Lets the held reply go before the fake is torn down.
  fake.Release();
}

// ---- client and envelope ----

TEST_F(ServiceClientTest, JsonRequestsCarryTheServiceHeaders) {
  // Both requests below use this path, so they are told apart by position: at(0) is the JSON one,
  // at(1) the binary one.
  fake.Reply("/h", Envelope({{"status", 2}}));
  api::API client{fake.BaseUrl(), ""};
  auto reply = client.Request("POST", "/h", {{"a", 1}});
  ASSERT_TRUE(reply.envelope) << reply.envelope.error().message;

  auto sent = fake.RequestsTo("/h").at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.Header("Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(sent.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(sent.Header("Accept-Encoding"), "gzip");
  EXPECT_EQ(sent.Header("User-Agent"), "QLMV V3.0");
  EXPECT_EQ(sent.Json(), json({{"a", 1}}));

  // A source that is never stopped, because RequestBinary wants a token even when nobody means to
  // cancel.
  std::stop_source never;
  api::API signedIn{fake.BaseUrl(), "tok-1"};
  (void)signedIn.RequestBinary(never.get_token(), "POST", "/h", nullptr);
  auto raw = fake.RequestsTo("/h").at(1);
  // The binary call asks for audio instead of JSON, and its token is sent bare, with no "Bearer"
  // in front.
  EXPECT_EQ(raw.Header("Accept"), "audio/wav, audio/*, */*");
  EXPECT_EQ(raw.Header("Authorization"), "tok-1");
  EXPECT_EQ(raw.body, "");  // no body for a null value
}

// The head of one request exactly as it arrived on the wire; the fake's
// server library drops headers whose value is empty, so this one listens itself.
std::string CaptureRequestHead(const std::function<void(int port)>& client) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in address is still 0, so the system picks a free one, and getsockname below reads
  // back which. The port is known only after that.
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Listening starts before the client does, so its connection is queued even if accept has not
  // been reached yet.
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The client runs on its own thread because accept and recv block this one, and the client in
  // turn waits for the reply sent from here.
  auto sending = std::async(std::launch::async, client, ntohs(address.sin_port));
  int peer = accept(listener, nullptr, nullptr);
  std::string head;
  char buffer[4096];
  // One recv may bring part of the head or some of the body too, so reading goes on until the
  // blank line is found. If the peer closes or recv fails, the loop ends and whatever came is
  // returned.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(peer, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  // Content-Length is 12, the length of {"status":2}; keep the two in step. The send leaves out
  // the terminating zero of the array with sizeof reply - 1.
  const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nConnection: close\r\n\r\n{\"status\":2}";
  ::send(peer, reply, sizeof reply - 1, 0);
  close(peer);
  close(listener);
  // Waits until the client has finished, so its own checks have run before the head is returned,
  // and passes on an exception it threw.
  sending.get();
  return head;
}

TEST_F(ServiceClientTest, AnEmptyTokenIsSentAsAnEmptyAuthorization) {
  std::string head = CaptureRequestHead([](int port) {
    api::API client{"http://127.0.0.1:" + std::to_string(port), ""};
    auto reply = client.Request("POST", "/empty", nullptr);
    EXPECT_TRUE(reply.envelope);
  });
  // The line breaks on both sides pin down a header that is present with nothing after the colon;
  // a missing header or one with a value would not match.
  EXPECT_NE(head.find("\r\nAuthorization:\r\n"), std::string::npos) << head;
}

TEST_F(ServiceClientTest, RequestJudgesTheHttpStatusAndTheBody) {
  fake.Reply("/unauth", FakeReply{401, "nope", false, {}});
  fake.Reply("/notjson", FakeReply{200, "<html>", false, {}});
  fake.Reply("/array", FakeReply{200, "[1,2]", false, {}});
  fake.Reply("/refused", Envelope({{"status", 1}, {"msg", "密码错误"}}));
  api::API client{fake.BaseUrl(), ""};

  auto unauth = client.Request("POST", "/unauth", nullptr);
  ASSERT_FALSE(unauth.envelope);
  // The text is built from the HTTP status; the body "nope" is not used.
  EXPECT_EQ(unauth.envelope.error().message, "访问失败 401");
  EXPECT_EQ(unauth.status, 401);

  // One body is not JSON at all, the other is valid JSON but no object. Both fail as envelopes,
  // and the status stays 200 because the HTTP exchange itself succeeded.
  for (const char* path : {"/notjson", "/array"}) {
    auto bad = client.Request("POST", path, nullptr);
    EXPECT_FALSE(bad.envelope) << path;
    EXPECT_EQ(bad.status, 200) << path;
  }

  // A failure envelope is a success at this level.
  auto refused = client.Request("POST", "/refused", nullptr);
  ASSERT_TRUE(refused.envelope);
  EXPECT_EQ(refused.envelope->status, 1);
  EXPECT_EQ(refused.envelope->msg, "密码错误");
}

TEST(ParseResponse, FollowsTheEnvelope) {
  // Each row gives an envelope or a request error, whether decoding should succeed, the error text
  // if not, and what the target should hold afterwards.
  struct Case {
    const char* name;
    base::Result<api::response::Resp> envelope;
    bool ok;
    std::string error;
    json expected;
  };
  api::response::Resp withData{2, "", json{{"a", 1}}, {}, {}, {}};
  // Data is left unset here, while nullData holds a JSON null. The two differ: missing data is an
  // error even with status 2, a null is accepted and changes nothing.
  api::response::Resp noData{2, "好", {}, {}, {}, {}};
  api::response::Resp nullData{2, "", json(nullptr), {}, {}, {}};
  // Carries usable data on purpose: a status other than 2 must fail before the data is looked at,
  // so the target stays as it was.
  api::response::Resp refused{5, "余额不足", json{{"a", 1}}, {}, {}, {}};
  std::vector<Case> cases = {
      {"data decoded", withData, true, "", json{{"a", 1}}},
      {"no data fails", noData, false, "no data to decode", json("before")},
      {"null data keeps target", nullData, true, "", json("before")},
      {"service msg", refused, false, "余额不足", json("before")},
      {"request error passed on", base::Fail("访问失败 500"), false, "访问失败 500", json("before")},
  };
  for (const auto& c : cases) {
    // Filled beforehand so that a target left alone can be told from one that was overwritten with
    // null.
    json target = "before";
    auto parsed = api::ParseResponse(target, c.envelope);
    EXPECT_EQ(bool(parsed), c.ok) << c.name;
    if (!parsed) {
      EXPECT_EQ(parsed.error().message, c.error) << c.name;
    }
    EXPECT_EQ(target, c.expected) << c.name;
  }
}

// ---- HttpApi generic operations ----

TEST_F(ServiceClientTest, PostHandsTheEnvelopeOnWithDataAndListUnchanged) {
  // The id is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
  // would turn the final 3 into a 2, so equality below shows that ids stay integers. The nested
  // null and the 1.5 check the other value types.
  json envelope = {{"status", 2},
                   {"msg", "ok"},
                   {"data", {{"z", 1}, {"a", {1.5, "x", nullptr}}}},
                   {"total", 7},
                   {"list", json::array({{{"id", 9007199254740993LL}}})}};
  fake.Reply("/aigc/material/list", Envelope(envelope));
  EXPECT_EQ(httpApi.POST("/aigc/material/list", {{"page", 1}}), envelope);
  // An envelope with status 2 must not ask the page to sign in again.
  EXPECT_TRUE(window.Events().empty());
}

TEST_F(ServiceClientTest, SignInLossEmitsLoginEmit) {
  fake.Reply("/e500", FakeReply{500, "boom", false, {}});
  fake.Reply("/e401", FakeReply{401, "", false, {}});
  fake.Reply("/s99", Envelope({{"status", 99}, {"msg", "请重新登录"}}));

  // POST does not fail towards the page: a transport or HTTP error is turned into an envelope of
  // its own, with status 1 and the error text as msg.
  EXPECT_EQ(httpApi.POST("/e500", nullptr), json({{"msg", "访问失败 500"}, {"status", 1}}));
  // A 500 is a failure but no loss of sign-in. The running count of events is 0 here, then 1 after
  // the 401, 2 after status 99 and 4 after the two XTPOST calls.
  EXPECT_TRUE(window.EventsNamed("loginEmit").empty());

  EXPECT_EQ(httpApi.POST("/e401", nullptr), json({{"msg", "访问失败 401"}, {"status", 1}}));
  ASSERT_EQ(window.EventsNamed("loginEmit").size(), 1u);
  EXPECT_TRUE(window.EventsNamed("loginEmit")[0].is_null());

  // Sign-in loss can also come inside a 200 reply, as status 99. The envelope is still handed on
  // as it came, in addition to the event.
  EXPECT_EQ(httpApi.POST("/s99", nullptr), json({{"status", 99}, {"msg", "请重新登录"}}));
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 2u);

  auto xt = httpApi.XTPOST("/s99", nullptr);
  // XTPOST returns a result instead of page JSON: status 99 counts as a success that the caller
  // must inspect, and the 401 is an error. Both emit the event.
  ASSERT_TRUE(xt);
  EXPECT_EQ(xt->status, 99);
  auto xt401 = httpApi.XTPOST("/e401", nullptr);
  ASSERT_FALSE(xt401);
  EXPECT_EQ(xt401.error().message, "访问失败 401");
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 4u);

  // GET and PUT never ask for a new sign-in.
  EXPECT_EQ(httpApi.PUT("/e401", nullptr), json({{"msg", "访问失败 401"}, {"status", 1}}));
  EXPECT_EQ(httpApi.GET("/s99")["status"], 99);
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 4u);
}

TEST_F(ServiceClientTest, GetReturnsTheBareErrorText) {
  fake.Reply("/e500", FakeReply{500, "", false, {}});
  json result = httpApi.GET("/e500");
  // Unlike POST, GET gives a plain string on failure, so a caller has to check the type before
  // reading status from it.
  ASSERT_TRUE(result.is_string());
  EXPECT_EQ(result, "访问失败 500");
  EXPECT_EQ(fake.RequestsTo("/e500").at(0).method, "GET");
}

TEST_F(ServiceClientTest, GenericOperationsReadTheTokenFileAtEveryCall) {
  fake.Reply("/t", Envelope({{"status", 2}}));
  // Set to a value that must not appear below: the generic operations take the file's token over
  // the held one.
  httpApi.SetApikey("held-token");
  // No token file exists yet, so this request goes out with an empty token instead of failing.
  httpApi.POST("/t", nullptr);
  ASSERT_TRUE(util::SetUserToken("first"));
  httpApi.POST("/t", nullptr);
  ASSERT_TRUE(util::SetUserToken("second"));
  httpApi.PUT("/t", nullptr);
  auto sent = fake.RequestsTo("/t");
  ASSERT_EQ(sent.size(), 3u);
  // The fake cannot tell an empty header from a missing one; the test that reads the raw request
  // head covers that difference.
  EXPECT_EQ(sent[0].Header("Authorization"), "");
  EXPECT_EQ(sent[1].Header("Authorization"), "first");
  EXPECT_EQ(sent[2].Header("Authorization"), "second");
  EXPECT_EQ(sent[2].method, "PUT");
}

TEST_F(ServiceClientTest, XtPostRawReturnsBytesOrTheStatus) {
  // The length is given because the body contains a zero byte: 4 letters, the zero, \x01 and 3
  // letters make 9. A plain literal would be cut to "RIFF".
  fake.Reply("/raw", FakeReply{200, std::string("RIFF\0\x01wav", 9), false, {}});
  fake.Reply("/raw401", FakeReply{401, "", false, {}});
  fake.Reply("/raw500", FakeReply{500, "", false, {}});
  std::stop_source stop;

  auto bytes = httpApi.XTPOSTRaw(stop.get_token(), "/raw", nullptr);
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(*bytes, std::string("RIFF\0\x01wav", 9));

  auto unauth = httpApi.XTPOSTRaw(stop.get_token(), "/raw401", nullptr);
  ASSERT_FALSE(unauth);
  // The raw call words HTTP failures in its own way, not with the text the JSON operations use.
  EXPECT_EQ(unauth.error().message, "请求失败，状态码：401");
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 1u);

  auto failed = httpApi.XTPOSTRaw(stop.get_token(), "/raw500", nullptr);
  EXPECT_EQ(failed.error().message, "请求失败，状态码：500");
  // Still one event, from the 401 above: a 500 on the raw path does not ask for a new sign-in
  // either.
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 1u);
}

// ---- named operations ----

TEST_F(ServiceClientTest, NamedRequestsSendNullAndOmittedKeysAsTheirRecordsSay) {
  for (const char* path : {"/aigc/narrate/pushtaskstatus", "/aigc/narrate/updatevoicepath", "/aigc/material/update",
                           "/aigc/material/parse", "/aigc/narrate/gettask"}) {
    // One reply serves all these paths. The task in data is there for gettask, which has to decode
    // a bundle; the updates succeed with it as well.
    fake.Reply(path, Envelope({{"status", 2}, {"data", {{"task", {{"id", 3}}}}}}));
  }
  fake.Reply("/aigc/voice/gen", FakeReply{200, "wav", false, {}});
  std::stop_source stop;

  struct Case {
    std::string path;
    std::function<bool()> call;
    json body;
  };
  // The bodies are compared whole, so a key too many fails as well as one too few. An empty
  // message, path, id or emo_text goes out as null, while an unset clone_name or the unset fields
  // of a material update leave no key.
  std::vector<Case> cases = {
      {"/aigc/narrate/pushtaskstatus",
       [&] { return bool(httpApi.UpdateNarrateTaskStatus(12, "CLIP", std::nullopt, std::nullopt)); },
       {{"taskid", 12}, {"status", "CLIP"}, {"message", nullptr}, {"path", nullptr}}},
      {"/aigc/narrate/pushtaskstatus",
       [&] { return bool(httpApi.UpdateNarrateTaskStatus(12, "SUCCESS", "完成", "/o/v.mp4")); },
       {{"taskid", 12}, {"status", "SUCCESS"}, {"message", "完成"}, {"path", "/o/v.mp4"}}},
      {"/aigc/voice/gen",
       [&] { return bool(httpApi.GenWithMeta(stop.get_token(), std::nullopt, 44, std::nullopt)); },
       {{"id", nullptr}, {"segmentid", 44}, {"emo_text", nullptr}}},
      {"/aigc/voice/gen", [&] { return bool(httpApi.GenWithMeta(stop.get_token(), 8, 44, "我的声音")); },
       {{"id", 8}, {"segmentid", 44}, {"clone_name", "我的声音"}, {"emo_text", nullptr}}},
      {"/aigc/material/update", [&] { return bool(httpApi.UpdateVideoMaterial({5, std::nullopt, "/p", {}, {}})); },
       {{"id", 5}, {"path", "/p"}}},
      {"/aigc/material/parse", [&] { return bool(httpApi.ParseVideo({7, 180, {}})); },
       {{"id", 7}, {"duration", 180}, {"files", {{"video_files", nullptr}, {"audio_file", nullptr}}}}},
      {"/aigc/material/parse",
       [&] { return bool(httpApi.ParseVideo({7, 180, {std::vector<api::requst::FilesData>{{1, "u"}}, {}}})); },
       {{"id", 7},
        {"duration", 180},
        {"files", {{"video_files", {{{"id", 1}, {"url", "u"}}}}, {"audio_file", nullptr}}}}},
      {"/aigc/narrate/updatevoicepath", [&] { return bool(httpApi.UpdateVoicePath({9, {{1, "/a.wav"}}})); },
       {{"taskid", 9}, {"segment", {{{"id", 1}, {"path", "/a.wav"}}}}}},
      {"/aigc/narrate/gettask", [&] { return bool(httpApi.GetNarrateTask(31)); }, {{"id", 31}}},
  };
  std::map<std::string, size_t> seen;
  for (const auto& c : cases) {
    EXPECT_TRUE(c.call()) << c.path;
    auto sent = fake.RequestsTo(c.path);
    // Paths repeat between rows, so the expected count is kept per path: the second status update
    // expects 2 requests. It also shows that a call sends exactly one request, which makes back()
    // the one to compare.
    ASSERT_EQ(sent.size(), ++seen[c.path]) << c.path;
    EXPECT_EQ(sent.back().method, "POST");
    EXPECT_EQ(sent.back().Json(), c.body) << c.path;
  }
}

TEST_F(ServiceClientTest, NamedOperationsWordTheirFailures) {
  struct Case {
    std::string path;
    std::function<base::Status()> call;
    std::string requestFailure;
  };
  std::stop_source stop;
  // These operations return a bare status and share one pattern, so a table fits. Operations that
  // return a value are checked after the loop.
  std::vector<Case> cases = {
      {"/aigc/narrate/pushtaskstatus", [&] { return httpApi.UpdateNarrateTaskStatus(1, "FAIL", "x", {}); },
       "更新任务状态失败"},
      {"/aigc/narrate/updatevoicepath", [&] { return httpApi.UpdateVoicePath({}); }, "更新音频保存地址失败"},
      {"/aigc/material/update", [&] { return httpApi.UpdateVideoMaterial({}); }, "更新视频信息失败"},
      {"/aigc/material/parse", [&] { return httpApi.ParseVideo({}); }, "提交解析视频失败"},
  };
  for (const auto& c : cases) {
    fake.Reply(c.path, FakeReply{500, "", false, {}});
    auto failed = c.call();
    ASSERT_FALSE(failed) << c.path;
    // An HTTP failure is replaced by the operation's own wording; the 500 does not show in it.
    EXPECT_EQ(failed.error().message, c.requestFailure);

    // Replaces the reply set for the same path above. This time the service answered and refused,
    // so its msg is passed on untouched.
    fake.Reply(c.path, Envelope({{"status", 3}, {"msg", "任务不存在"}}));
    auto refused = c.call();
    ASSERT_FALSE(refused) << c.path;
    EXPECT_EQ(refused.error().message, "任务不存在");
  }

  fake.Reply("/aigc/narrate/gettask", Envelope({{"status", 3}, {"msg", "任务不存在"}}));
  EXPECT_EQ(httpApi.GetNarrateTask(1).error().message, "任务不存在");
  fake.Reply("/aigc/narrate/gettask", FakeReply{502, "", false, {}});
  // GetNarrateTask adds no wording of its own: the client's text for the HTTP status comes
  // through.
  EXPECT_EQ(httpApi.GetNarrateTask(1).error().message, "访问失败 502");

  fake.Reply("/aigc/voice/gen", FakeReply{500, "", false, {}});
  // The prefix is put in front of the raw call's message, so the HTTP status remains visible here.
  EXPECT_EQ(httpApi.GenWithMeta(stop.get_token(), {}, 1, {}).error().message, "生成语音失败:请求失败，状态码：500");
}

TEST_F(ServiceClientTest, GenWithMetaReturnsTheBytesAndObeysItsContext) {
  fake.Reply("/aigc/voice/gen", FakeReply{200, "RIFF-audio", false, {}});
  std::stop_source stop;
  auto voice = httpApi.GenWithMeta(stop.get_token(), 1, 77, {});
  ASSERT_TRUE(voice) << voice.error().message;
  // In the struct the audio is raw bytes; Base64 appears when the struct is turned into JSON, as
  // checked below.
  EXPECT_EQ(voice->audio_data, "RIFF-audio");
  EXPECT_EQ(voice->content_type, "audio/wav");
  // "RIFF-audio" has 10 bytes. The segment id is the argument handed back, since the reply holds
  // nothing but audio.
  EXPECT_EQ(voice->size, 10);
  EXPECT_EQ(voice->segment_id, 77);
  EXPECT_EQ(json(*voice)["audio_data"], util::Base64Encode("RIFF-audio"));

  stop.request_stop();
  // The token is already stopped when the call begins, and the reply is still set up, so the error
  // can come only from the stop.
  EXPECT_EQ(httpApi.GenWithMeta(stop.get_token(), 1, 77, {}).error().message, "生成语音失败:context canceled");
}

TEST_F(ServiceClientTest, GetNarrateTaskDecodesTheBundle) {
  fake.Reply("/aigc/narrate/gettask",
             Envelope({{"status", 2},
                       {"data", {{"task", {{"id", 31}, {"target", 3}}}, {"segment", json::array({{{"id", 4}}})}}}}));
  auto bundle = httpApi.GetNarrateTask(31);
  ASSERT_TRUE(bundle) << bundle.error().message;
  EXPECT_EQ(bundle->Task.ID, 31);
  EXPECT_EQ(bundle->Task.Target, 3);
  ASSERT_EQ(bundle->Segment.size(), 1u);
  EXPECT_EQ(bundle->Segment[0].ID, 4);

  // Status is 2, but a string stands where the task object belongs. That must end as an error, not
  // as a bundle with default values.
  fake.Reply("/aigc/narrate/gettask", Envelope({{"status", 2}, {"data", {{"task", "not a task"}}}}));
  EXPECT_FALSE(httpApi.GetNarrateTask(31));
}

TEST_F(ServiceClientTest, RequestUploadTokenUsesTheHeldClient) {
  // The file and the held client get different tokens, so the header below shows which one was
  // used. Here it is the held one, the opposite of the generic operations.
  ASSERT_TRUE(util::SetUserToken("on-file"));
  httpApi.SetApikey("held");
  fake.Reply("/aigc/file/gettoken",
             Envelope({{"status", 2}, {"data", {{"server_id", 4}, {"server_url", "http://up"}, {"token", "t"}}}}));
  auto token = httpApi.RequestUploadToken({1, "a.mp4", 99});
  ASSERT_TRUE(token) << token.error().message;
  EXPECT_EQ(token->server_id, 4);
  EXPECT_EQ(token->server_url, "http://up");
  auto sent = fake.RequestsTo("/aigc/file/gettoken").at(0);
  EXPECT_EQ(sent.Header("Authorization"), "held");
  EXPECT_EQ(sent.Json(), json({{"upload_type", 1}, {"file_name", "a.mp4"}, {"file_size", 99}}));
}

// AES-256-CBC with PKCS#7 padding, the key's first 16 bytes as the IV.
std::string Encrypt(const std::string& plain, const std::string& key) {
  EVP_CIPHER_CTX* cipher = EVP_CIPHER_CTX_new();
  const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.data());
  // One pointer serves as key and IV: the cipher reads 32 bytes for the key and 16 for the IV. The
  // caller must therefore pass a key of at least 32 bytes.
  EVP_EncryptInit_ex(cipher, EVP_aes_256_cbc(), nullptr, keyBytes, keyBytes);
  // Padding adds 1 to 16 bytes, so 32 spare bytes are enough for any input.
  std::string out(plain.size() + 32, '\0');
  int written = 0;
  int last = 0;
  EVP_EncryptUpdate(cipher, reinterpret_cast<unsigned char*>(out.data()), &written,
                    reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  // Final writes the padded last block behind what Update produced. For the 15 bytes of
  // "cf-secret-token" Update writes 0 and Final 16, so out is cut from 47 to 16 bytes.
  EVP_EncryptFinal_ex(cipher, reinterpret_cast<unsigned char*>(out.data()) + written, &last);
  EVP_CIPHER_CTX_free(cipher);
  out.resize(written + last);
  return util::Base64Encode(out);
}

TEST_F(ServiceClientTest, GetCfUrlDecryptsTheTokenUnderTheHeldSignIn) {
  httpApi.SetApikey("user-token");
  // Sealed under the MD5 of the same token that SetApikey was given. Change one without the other
  // and the decryption below no longer gives the plain text.
  std::string sealed = Encrypt("cf-secret-token", util::MD5("user-token"));
  fake.Reply("/aigc/config/transfer/url", Envelope({{"status", 2},
                                                    {"data",
                                                     {{"serverurl", "https://cf"},
                                                      {"token", sealed},
                                                      {"status", 1},
                                                      {"alikey", "ak"}}}}));
  auto url = httpApi.GetCfUrl(true);
  ASSERT_TRUE(url) << url.error().message;
  EXPECT_EQ(url->token, "cf-secret-token");
  EXPECT_EQ(url->serverurl, "https://cf");
  EXPECT_EQ(fake.RequestsTo("/aigc/config/transfer/url").at(0).Json(), json({{"openproxy", true}}));
  json encoded = *url;
  // The reply had no geminikey, and the record leaves the key out when encoded instead of writing
  // null.
  EXPECT_FALSE(encoded.contains("geminikey"));

  // Nobody signed in: the empty key cannot decrypt.
  httpApi.SetApikey("");
  auto unsigned_ = httpApi.GetCfUrl(false);
  ASSERT_FALSE(unsigned_);
  EXPECT_FALSE(unsigned_.error().message.empty());

  fake.Reply("/aigc/config/transfer/url", Envelope({{"status", 99}, {"msg", "请登录"}}));
  // The refusal is reported before any decryption is tried, so the service's text comes through
  // even though the held token is still empty.
  EXPECT_EQ(httpApi.GetCfUrl(false).error().message, "请登录");
}

}  // namespace
