// The chat writer and the chat highlights against a stand-in chat endpoint:
// a real HTTP server on loopback that answers as the test tells it to.

#include <gtest/gtest.h>

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "service/writers/writers.h"

namespace {

namespace writers = localservice::writers;
using Json = nlohmann::json;

// Wraps `content` as an OpenAI-style chat completion.
std::string Completion(const std::string& content) {
  return Json{{"id", "c1"},
              {"object", "chat.completion"},
              {"choices", Json::array({{{"index", 0},
                                        {"message", {{"role", "assistant"}, {"content", content}}},
                                        {"finish_reason", "stop"}}})}}
      .dump();
}

// The server runs on its own thread, so its handler and the test body meet only through the fields
// under mutex_. A test sets the reply with Answer, calls the writer against Endpoint(), then looks
// at what the handler recorded. hold_ and held_ form a handshake: the test sets hold_, the handler
// answers with held_ once a request has arrived, and the request then stays open until hold_ is
// cleared.
class ChatEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Post("/v1/chat/completions", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      // Parsing with exceptions off turns a bad body into a discarded value, so nothing is thrown
      // on the server's thread.
      requests_.push_back(Json::parse(request.body, nullptr, false));
      authorization_ = request.get_header_value("Authorization");
      if (hold_) {
        held_ = true;
        changed_.notify_all();
        // Waiting gives up mutex_, so the test and TearDown can still take it while the request is
        // held. Status and body are read after the wait, so the values current at release are the
        // ones sent.
        changed_.wait(lock, [this] { return !hold_; });
      }
      response.status = status_;
      response.set_content(body_, "application/json");
    });
    server_.set_keep_alive_max_count(1);  // closes each connection at once, so stopping never waits
    // The system picks a free port, so runs side by side don't clash. Binding comes before the
    // thread starts, so port_ is fixed before Endpoint() reads it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }

  // A handler still held must be let go before the server is stopped: the join waits for the
  // server's thread to finish, and that can't happen while a handler sits in its wait.
  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
      changed_.notify_all();
    }
    server_.stop();
    thread_.join();
  }

  void Answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }

  // The base URL ends in a slash, while the handler is registered at /v1/chat/completions, so the
  // writer has to join the two without doubling it.
  writers::ChatEndpoint Endpoint() const {
    return {.baseUrl = "http://127.0.0.1:" + std::to_string(port_) + "/v1/", .model = "qwen-local", .key = "sk-test"};
  }

  // A 60 s film with a 20 s script wanted. The tests' expected messages and prompt facts rest on
  // these numbers, so changing one means changing them too.
  static writers::ScriptRequest Request(int plan) {
    writers::ScriptRequest request;
    request.plan = plan;
    request.duration = 20;
    request.describe = "幽默风趣";
    request.introduce = "一位老警察的最后一天。";
    request.analysis.duration = 60;
    request.analysis.cuts = {10, 20, 30};
    request.analysis.lines = {{3, 5, "你迟到了"}, {12, 14, "这是最后一次"}};
    return request;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;  // guards everything below, shared with the server's thread
  std::condition_variable changed_;
  std::vector<Json> requests_;
  std::string authorization_;
  int status_ = 200;
  std::string body_;
  bool hold_ = false;  // the handler waits until this is cleared
  bool held_ = false;  // a request is being held
};

TEST_F(ChatEndpointTest, AGoodAnswerBecomesTheScriptAndThePromptCarriesTheFacts) {
  // The answer comes inside a Markdown code fence, which the writer must see past. The second shot
  // has an empty narration with ost 1 and is still accepted.
  Answer(200, Completion("```json\n{\"shots\": [{\"start\": 2, \"end\": 8, \"narration\": \"老警察走进警局。\", \"ost\": 0},"
                         " {\"start\": 11, \"end\": 15, \"narration\": \"\", \"ost\": 1}]}\n```"));
  auto shots = writers::WriteByChat(Request(1), Endpoint(), std::stop_token());
  ASSERT_TRUE(shots) << shots.error().message;
  ASSERT_EQ(shots->size(), 2u);
  EXPECT_EQ((*shots)[0].narration, "老警察走进警局。");
  EXPECT_EQ((*shots)[1].ost, 1);

  std::lock_guard lock(mutex_);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(authorization_, "Bearer sk-test");
  const Json& sent = requests_[0];
  EXPECT_EQ(sent["model"], "qwen-local");
  std::string prompt = sent["messages"][1]["content"];
  for (const char* fact : {"你迟到了", "这是最后一次", "幽默风趣", "一位老警察的最后一天。", "约 20.0 秒", "60.0 秒",
                           "10.0–15.0"}) {
    EXPECT_NE(prompt.find(fact), std::string::npos) << fact << "\n" << prompt;
  }
}

TEST_F(ChatEndpointTest, BadAnswersAndFailuresGetClearErrors) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
  };
  // The first four cases come with status 200, so the fault must be found in the body: a trailing
  // comma, a shot ending at 90 s in a 60 s film, no JSON, no choices. For the other two, the
  // message is taken from the JSON error object, or from the plain body when there is none.
  const Case cases[] = {
      {"malformed json", 200, Completion("{\"shots\": [{\"start\": 2, \"end\": 8,}]}"),
       "文案模型的回答无法解析: JSON 格式错误"},
      {"outside the source", 200, Completion(R"({"shots": [{"start": 50, "end": 90, "narration": "太长了"}]})"),
       "文案模型给出的分镜无效: 第 1 个分镜的时间 50.0–90.0 秒超出视频范围（0–60.0 秒）"},
      {"not a completion", 200, "<html>proxy error</html>", "文案模型的回答无法解析: 回答不是 JSON"},
      {"no content", 200, R"({"choices": []})", "文案模型的回答无法解析: 缺少回答内容"},
      {"refused", 401, R"({"error": {"message": "Invalid API key"}})", "文案模型服务返回错误 401: Invalid API key"},
      {"unknown model", 404, "model not found", "文案模型服务返回错误 404: model not found"},
  };
  for (const Case& c : cases) {
    Answer(c.status, c.body);
    auto shots = writers::WriteByChat(Request(2), Endpoint(), std::stop_token());
    ASSERT_FALSE(shots) << c.name;
    EXPECT_EQ(shots.error().message, c.error) << c.name;
  }
}

TEST_F(ChatEndpointTest, AnEndpointThatIsDownOrUnsetIsSaidPlainly) {
  writers::ChatEndpoint down = Endpoint();
  server_.stop();
  // The port was taken from a server that has since stopped, so nothing listens there. Only the
  // start of the message is compared; the rest depends on how the connection failed.
  auto shots = writers::WriteByChat(Request(2), down, std::stop_token());
  ASSERT_FALSE(shots);
  EXPECT_TRUE(shots.error().message.starts_with("无法连接文案模型服务: ")) << shots.error().message;

  auto unset = writers::WriteByChat(Request(2), {}, std::stop_token());
  EXPECT_EQ(unset.error().message, "文案模型未配置地址或模型名称");
}

TEST_F(ChatEndpointTest, AStopAbortsAWaitingRequest) {
  Answer(200, Completion("[]"));
  {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  std::stop_source stop;
  // Stopping only once held_ is set makes sure the request is already in flight. Its reply stays
  // held until TearDown, so the call can return early only because of the stop.
  std::thread stopper([&] {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
    stop.request_stop();
  });
  auto shots = writers::WriteByChat(Request(2), Endpoint(), stop.get_token());
  stopper.join();
  ASSERT_FALSE(shots);
  EXPECT_EQ(shots.error().message, "context canceled");
}

TEST_F(ChatEndpointTest, HighlightsAreCheckedAndWrittenInThePagesFormat) {
  // Times come as a number and as a clock string, and the text under "picture" or "text"; all end
  // in one form, so 12 becomes 00:12.000 and "0:20.5" becomes 00:20.500.
  Answer(200, Completion(R"({"highlight": [{"start": 12, "end": "0:20.5", "picture": "枪战爆发"}],
                            "twist": [{"start": 40, "end": 45, "text": "真相揭开"}]})"));
  auto summary = writers::SummaryByChat(Request(2).analysis, "", Endpoint(), std::stop_token());
  ASSERT_TRUE(summary) << summary.error().message;
  Json json = Json::parse(*summary);
  EXPECT_EQ(json["highlight"][0], (Json{{"start", "00:12.000"}, {"end", "00:20.500"}, {"description", "枪战爆发"}}));
  EXPECT_EQ(json["twist"][0]["description"], "真相揭开");
  // Indexing a non-const Json adds a missing key as null, which also counts as empty, so these two
  // checks pass for an absent kind as well as for an empty list.
  EXPECT_TRUE(json["pain"].empty());
  EXPECT_TRUE(json["romance"].empty());

  Answer(200, Completion(R"({"highlight": [{"start": 12, "end": 99, "description": "太长"}]})"));
  auto outside = writers::SummaryByChat(Request(2).analysis, "", Endpoint(), std::stop_token());
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "文案模型给出的高光无效: highlight 第 1 条的时间 12.0–99.0 秒不在视频范围（0–60.0 秒）内");

  // Lists that are present but all empty are an error, not an empty summary.
  Answer(200, Completion(R"({"highlight": [], "pain": []})"));
  EXPECT_EQ(writers::SummaryByChat(Request(2).analysis, "", Endpoint(), std::stop_token()).error().message,
            "文案模型没有给出任何高光片段");
}

}  // namespace
