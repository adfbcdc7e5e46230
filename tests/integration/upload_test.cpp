// The batch upload end to end: tokens from the fake service, transfers to an
// upload route on the same fake, with real files on disk.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "app/api/http_api.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "support/silent_port.h"
#include "app/upload/upload.h"

namespace {

using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;
using testsupport::RecordedRequest;
using Clock = std::chrono::steady_clock;

// Both routes live on one fake, but requests are looked up by path, so tests can count token
// requests and transfers separately.
constexpr const char* kTokenPath = "/aigc/file/gettoken";
constexpr const char* kUploadPath = "/api/file/upload";

// Short pauses so that retries stay fast but still measurable.
const upload::Waits kTinyWaits{std::chrono::milliseconds(40), std::chrono::milliseconds(80)};

// The answer that counts as a stored file: HTTP 200 and a status of exactly "success". Other
// spellings are refused, as the failing server test shows.
FakeReply Stored(const std::string& url) {
  return FakeReply{200, json{{"status", "success"}, {"url", url}}.dump(), false, {}};
}

class UploadTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    httpApi.SetHeld(api::API{fake.BaseUrl(), "signed-in"});
  }

  // Binary mode keeps the size on disk equal to content.size(), which the token request reports.
  // The temporary stream closes at the end of its statement, so the file is complete before its
  // path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = (dir() / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // A token for every request: server id 7, this fake as the upload server,
  // and a credential naming the file.
  void GiveTokens() {
    // The credential is derived from the requested file name, so a test can tell whether a
    // transfer used the token meant for its own file.
    fake.ReplyWith(kTokenPath, [this](const RecordedRequest& request) {
      std::string name = request.Json().at("file_name");
      return Envelope({{"status", 2},
                       {"msg", "ok"},
                       {"data", {{"server_id", 7}, {"server_url", fake.BaseUrl()}, {"token", "tk-" + name}}}});
    });
  }

  // Every upload is stored under an address made from the part's file name.
  void StoreEverything() {
    fake.ReplyWith(kUploadPath, [](const RecordedRequest& request) {
      return Stored("https://store/" + request.parts.at(0).filename);
    });
  }

  testsupport::FakeService fake;
  api::HttpApi httpApi;
};

TEST_F(UploadTest, SendsEveryFileAsAFormWithItsOwnToken) {
  // 2 MiB plus 17 bytes, so the content does not end on a round block size.
  std::string big(2 * 1024 * 1024 + 17, '\0');
  // The bytes run 0, 131, 11 and so on, repeating every 251 positions. That period does not line
  // up with power-of-two buffers, so swapped or repeated blocks would show. Zeros and line breaks
  // occur too, which would expose text handling.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
  std::vector<std::string> paths{Write("piece0.mp4", big), Write("piece1.mp4", "short")};
  GiveTokens();
  StoreEverything();

  auto result = upload::uploadFile(std::stop_token(), httpApi, paths, 2, kTinyWaits);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 2u);
  EXPECT_EQ((*result)[0].id, 7);
  EXPECT_EQ((*result)[0].url, "https://store/piece0.mp4");
  EXPECT_EQ((*result)[1].url, "https://store/piece1.mp4");

  // Keyed by file name, because files are handled concurrently and their requests may arrive in
  // either order.
  std::map<std::string, json> tokenAsks;
  for (const auto& request : fake.RequestsTo(kTokenPath)) tokenAsks[request.Json().at("file_name")] = request.Json();
  EXPECT_EQ(tokenAsks["piece0.mp4"],
            (json{{"upload_type", 2}, {"file_name", "piece0.mp4"}, {"file_size", big.size()}}));
  EXPECT_EQ(tokenAsks["piece1.mp4"], (json{{"upload_type", 2}, {"file_name", "piece1.mp4"}, {"file_size", 5}}));

  auto uploads = fake.RequestsTo(kUploadPath);
  ASSERT_EQ(uploads.size(), 2u);
  for (const auto& sent : uploads) {
    ASSERT_EQ(sent.parts.size(), 1u);
    const auto& part = sent.parts[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(part.name, "file");
    EXPECT_EQ(sent.Header("Token"), "tk-" + part.filename);
    EXPECT_EQ(sent.Header("Accept"), "application/json");
    // HTTP clients may add this header before a large body and wait for the server's consent;
    // neither the big nor the small file may do so.
    EXPECT_FALSE(sent.HasHeader("Expect")) << part.filename;
    EXPECT_TRUE(sent.Header("User-Agent").starts_with("Zentacut/")) << sent.Header("User-Agent");
    EXPECT_TRUE(sent.Header("Content-Type").starts_with("multipart/form-data; boundary="))
        << sent.Header("Content-Type");
    EXPECT_EQ(part.content, part.filename == "piece0.mp4" ? big : "short") << part.filename;
  }
}

TEST_F(UploadTest, EveryFileIsCheckedBeforeAnythingIsSent) {
  GiveTokens();
  StoreEverything();
  std::string good = Write("good.mp4", "data");
  std::string empty = Write("empty.mp4", "");
  std::string missing = (dir() / "missing.mp4").string();
  struct Case {
    std::vector<std::string> paths;
    std::string error;
  };
  // The index in the message counts from 0 and names the first bad file in input order. With good,
  // empty, missing it is the empty one at 1; with the last two swapped, the missing one is
  // reported at 1 instead.
  const Case cases[] = {
      {{good, empty, missing}, "文件[1]为空: " + empty},
      {{good, missing, empty}, "文件[1]不存在或无法访问: stat " + missing + ": no such file or directory"},
      {{empty}, "文件[0]为空: " + empty},
  };
  for (const auto& c : cases) {
    auto result = upload::uploadFile(std::stop_token(), httpApi, c.paths, 2, kTinyWaits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
  }
  // Covers every route: even good.mp4, which passed its own check, caused no token request.
  EXPECT_TRUE(fake.Requests().empty());
}

TEST_F(UploadTest, NeverMoreThanThreeAtOnceAndResultsKeepInputOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) paths.push_back(Write("p" + std::to_string(i) + ".mp4", std::string(100 + i, 'x')));
  GiveTokens();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  fake.ReplyWith(kUploadPath, [&](const RecordedRequest& request) {
    int now = ++running;
    // Raises most to now unless a larger value is already there. A failed exchange reloads seen,
    // so the loop ends either when this thread stores its value or when another has stored one at
    // least as high.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Long enough for the transfers to overlap; later files finish sooner,
    // so the order of completion is not the input order.
    int index = request.parts.at(0).filename[1] - '0';
    // p0 sleeps 310 ms and p6 only 130 ms. The index comes from a single digit of the name, so
    // this works for at most ten files.
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + 30 * (7 - index)));
    --running;
    return Stored("u" + std::to_string(index));
  });

  auto result = upload::uploadFile(std::stop_token(), httpApi, paths, 2, kTinyWaits);
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(result->size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ((*result)[i].url, "u" + std::to_string(i));
  // Equality checks both sides: the limit is never exceeded, and the transfers really do run in
  // parallel up to it.
  EXPECT_EQ(most.load(), 3);
}

TEST_F(UploadTest, AFileDeletedWhileWaitingForItsTurnFailsTheBatch) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(Write("p" + std::to_string(i) + ".mp4", "data"));
  GiveTokens();
  std::promise<void> go;
  // Shared, because several handler calls wait on it at once; one set_value lets all of them go
  // on.
  std::shared_future<void> released = go.get_future().share();
  fake.ReplyWith(kUploadPath, [released](const RecordedRequest&) {
    released.wait();
    return Stored("u");
  });

  auto batch = std::async(std::launch::async,
                          [&] { return upload::uploadFile(std::stop_token(), httpApi, paths, 2, kTinyWaits); });
  // Three transfers hold every place; the tasks race for them, so the file
  // that waits for its turn is the one not being sent.
  ASSERT_TRUE(fake.WaitForRequests(kUploadPath, 3));
  std::set<std::string> sending;
  for (const RecordedRequest& request : fake.RequestsTo(kUploadPath)) sending.insert(request.parts.at(0).filename);
  std::string waiting;
  for (const std::string& path : paths) {
    if (!sending.contains(std::filesystem::path(path).filename().string())) waiting = path;
  }
  ASSERT_FALSE(waiting.empty());
  // Must happen before the release below, since a freed place lets the waiting file start.
  std::filesystem::remove(waiting);
  go.set_value();

  auto result = batch.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "文件在上传前已被删除: " + waiting);
  // The deleted file never reached the server; only the three held transfers did.
  EXPECT_EQ(fake.RequestsTo(kUploadPath).size(), 3u);
}

// The upload server answers every attempt the same way.
TEST_F(UploadTest, AFailingUploadServerIsTriedThreeTimes) {
  std::string path = Write("piece.mp4", "data");
  GiveTokens();
  struct Case {
    FakeReply reply;
    std::string error;  // the start of the batch's error
  };
  // Three kinds of failure: an HTTP error status, a 200 whose body is not a JSON object, and an
  // object whose status is not exactly "success". Valid JSON such as 42 or a bare string still
  // counts as a parse failure. In the last kind the server's message is passed on.
  const Case cases[] = {
      {FakeReply{500, "boom", false, {}}, "文件[0]上传失败: 发送请求失败: API请求失败，状态码: 500, 响应: boom"},
      {FakeReply{200, "<html>busy</html>", false, {}}, "文件[0]上传失败: 解析响应失败: "},
      {FakeReply{200, R"(["success"])", false, {}}, "文件[0]上传失败: 解析响应失败: "},
      {FakeReply{200, "42", false, {}}, "文件[0]上传失败: 解析响应失败: "},
      {FakeReply{200, R"("success")", false, {}}, "文件[0]上传失败: 解析响应失败: "},
      {FakeReply{200, R"({"status":"fail","message":"磁盘已满"})", false, {}}, "文件[0]上传失败: 磁盘已满"},
      {FakeReply{200, R"({"status":"Success","message":"大小写不符"})", false, {}}, "文件[0]上传失败: 大小写不符"},
  };
  // The fake keeps its request log across cases, so the expected total grows by three each time:
  // 3, 6, up to 21.
  size_t sent = 0;
  for (const auto& c : cases) {
    fake.Reply(kUploadPath, c.reply);
    auto started = Clock::now();
    auto result = upload::uploadFile(std::stop_token(), httpApi, {path}, 1, kTinyWaits);
    auto took = Clock::now() - started;
    ASSERT_FALSE(result) << c.reply.body;
    EXPECT_TRUE(result.error().message.starts_with(c.error)) << result.error().message;
    sent += 3;
    EXPECT_EQ(fake.RequestsTo(kUploadPath).size(), sent) << c.reply.body;
    // Three attempts have two pauses between them, 40 ms and 80 ms, so a case takes at least 120
    // ms.
    EXPECT_GE(took, kTinyWaits.first + kTinyWaits.second);
  }
}

TEST_F(UploadTest, TransferThatSucceedsOnTheThirdAttemptIsStored) {
  std::string path = Write("piece.mp4", "data");
  GiveTokens();
  std::atomic<int> attempts{0};
  fake.ReplyWith(kUploadPath, [&](const RecordedRequest&) {
    // Attempts one and two get 503 and the third succeeds, the last chance before the batch would
    // fail.
    return ++attempts < 3 ? FakeReply{503, "later", false, {}} : Stored("https://store/piece");
  });

  auto started = Clock::now();
  auto result = upload::uploadFile(std::stop_token(), httpApi, {path}, 1, kTinyWaits);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ((*result)[0].url, "https://store/piece");
  EXPECT_GE(Clock::now() - started, kTinyWaits.first + kTinyWaits.second);
  // Every attempt used the one token.
  EXPECT_EQ(fake.RequestsTo(kTokenPath).size(), 1u);
}

TEST_F(UploadTest, TokenRequestIsTriedThreeTimesWithPauses) {
  std::string path = Write("piece.mp4", "data");
  StoreEverything();
  // The two values sit on either side of the limit: after two failures the third attempt succeeds,
  // after three no attempt is left.
  for (int failures : {2, 3}) {
    std::atomic<int> asked{0};
    // failures is copied, the rest is captured by reference. asked lives for one pass of the loop,
    // and the next pass installs a new handler before it sends a request.
    fake.ReplyWith(kTokenPath, [&, failures](const RecordedRequest&) {
      int attempt = ++asked;
      if (attempt <= failures) return Envelope({{"status", 1}, {"msg", "繁忙" + std::to_string(attempt)}});
      return Envelope({{"status", 2}, {"data", {{"server_id", 9}, {"server_url", fake.BaseUrl()}, {"token", "t"}}}});
    });
    auto started = Clock::now();
    auto result = upload::uploadFile(std::stop_token(), httpApi, {path}, 1, kTinyWaits);
    EXPECT_GE(Clock::now() - started, kTinyWaits.first + kTinyWaits.second);
    // Three requests in both passes: a success on the third ends the work, and a failure on the
    // third is not followed by a fourth.
    EXPECT_EQ(asked.load(), 3);
    if (failures == 2) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ((*result)[0].id, 9);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, "繁忙3");  // the last attempt's own error
    }
  }
}

TEST_F(UploadTest, TokenWithoutAddressOrCredentialIsRefusedWithoutTransfer) {
  std::string path = Write("piece.mp4", "data");
  StoreEverything();
  // The first record lacks the server address, the second the credential. The envelope reports
  // success both times, so the refusal comes from checking the fields.
  for (const json& data :
       {json{{"server_id", 1}, {"token", "t"}}, json{{"server_id", 1}, {"server_url", fake.BaseUrl()}}}) {
    fake.Reply(kTokenPath, Envelope({{"status", 2}, {"data", data}}));
    auto result = upload::uploadFile(std::stop_token(), httpApi, {path}, 2, kTinyWaits);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "初始化上传功能失败") << data;
  }
  EXPECT_TRUE(fake.RequestsTo(kUploadPath).empty());
}

TEST_F(UploadTest, StopCancelsTheTransferAndCutsThePausesShort) {
  std::string path = Write("piece.mp4", "data");
  GiveTokens();
  FakeReply held = Stored("never");
  // The request arrives but gets no answer, so the transfer is still open when the stop is
  // requested.
  held.hold = true;
  fake.Reply(kUploadPath, held);
  std::stop_source stop;

  // The normal pauses of 1 s and 2 s: a stop must not wait for them.
  auto batch = std::async(std::launch::async, [&] { return upload::uploadFile(stop.get_token(), httpApi, {path}, 2); });
  ASSERT_TRUE(fake.WaitForRequests(kUploadPath, 1));
  auto stopped = Clock::now();
  stop.request_stop();
  auto result = batch.get();
  // Below the first pause of 1 s, so sitting through even one pause would fail the check.
  EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(900));
  ASSERT_FALSE(result);
  // Each layer puts its own step in front: the file's index, the sending, the request, and last
  // the cause.
  EXPECT_EQ(result.error().message, "文件[0]上传失败: 发送请求失败: 执行请求失败: context canceled");
  // A cancelled transfer is not tried again.
  EXPECT_EQ(fake.RequestsTo(kUploadPath).size(), 1u);
}

TEST_F(UploadTest, SingleTransferNamesTheStepThatFailed) {
  std::string path = Write("piece.mp4", "data");
  std::string missing = (dir() / "gone.mp4").string();
  // A port that was just free: nothing listens there.
  std::string closed;
  {
    // The inner block ends this server's life while its address lives on in closed.
    testsupport::FakeService gone;
    closed = gone.BaseUrl();
  }
  struct Case {
    std::string server;
    std::string path;
    std::string error;  // the start of the error
  };
  // Each row breaks one step: opening the file, connecting, and building the request, where the
  // space in the host makes the address invalid. The function is called directly, so the messages
  // lack the batch's file index.
  const Case cases[] = {
      {fake.BaseUrl(), missing, "打开文件失败: open " + missing + ": no such file or directory"},
      {closed, path, "执行请求失败: "},
      {"http://bad host", path, "创建请求失败: "},
  };
  for (const auto& c : cases) {
    auto body = upload::doRequestWithFile(std::stop_token(), c.server, "t", c.path);
    ASSERT_FALSE(body) << c.server;
    EXPECT_TRUE(body.error().message.starts_with(c.error)) << body.error().message;
  }
}

// Connect limits: 30 s for TCP, then 10 s for the TLS handshake.
TEST_F(UploadTest, ASilentTlsHandshakeEndsAfterItsOwnLimit) {
  // The TCP connection to the local port succeeds but the handshake gets no reply, so only the
  // second limit can end the call.
  testsupport::SilentPort mute(testsupport::SilentPort::Kind::Mute);
  std::string server = "https://127.0.0.1:" + std::to_string(mute.Port());

  auto started = Clock::now();
  auto body = upload::doRequestWithFile(std::stop_token(), server, "t", Write("piece.mp4", "data"));
  auto took = Clock::now() - started;
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().message, "执行请求失败: TLS handshake timeout");
  EXPECT_GE(took, std::chrono::seconds(10));
  // The upper bound lies under the 30 s of the TCP limit, which shows that the handshake has its
  // own, shorter one. This test therefore takes at least ten seconds.
  EXPECT_LT(took, std::chrono::seconds(25));
}

}  // namespace
