// The service operations as the page calls them: arguments and results
// cross the bridge as JSON; bad arguments get a clear error.

#include <gtest/gtest.h>

#include "app/program/state.h"
#include "app/shell/bridge.h"
#include "support/fake_service.h"
#include "support/temp_dir.h"
#include "common/util/base64.h"

namespace {

using nlohmann::json;
using testsupport::Envelope;

// The bridge is bound to a full application state whose service address is the fake's, so a call
// travels from JSON arguments through the real client to loopback and back.
class ServiceBridgeTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    app::Settings settings;
    settings.serviceUrl = fake.BaseUrl();
    state = app::Init(settings);
    app::BindAll(bridge, *state);
  }
  void TearDown() override {
    // The operations were bound to this state, so the bridge must not be called from here on.
    state.reset();
    home.reset();
    TempDirTest::TearDown();
  }

  testsupport::FakeService fake;
  std::unique_ptr<testsupport::ScopedEnv> home;
  std::unique_ptr<app::State> state;
  shell::Bridge bridge;
};

TEST_F(ServiceBridgeTest, PageCallsReachTheService) {
  fake.Reply("/aigc/material/list", Envelope({{"status", 2}, {"list", json::array({1})}}));
  auto listed = bridge.Call("api.HttpApi.POST", json::array({"/aigc/material/list", {{"page", 1}}}));
  ASSERT_TRUE(listed) << listed.error().message;
  // The reply had no msg; the page still gets the key, as an empty string.
  EXPECT_EQ(*listed, json({{"status", 2}, {"msg", ""}, {"list", {1}}}));

  fake.Reply("/aigc/voice/gen", testsupport::FakeReply{200, "wav-bytes", false, {}});
  auto voice = bridge.Call("api.HttpApi.GenWithMeta", json::array({nullptr, 5, nullptr}));
  ASSERT_TRUE(voice) << voice.error().message;
  // Bytes cross the bridge as Base64, because JSON strings hold text.
  EXPECT_EQ((*voice)["audio_data"], util::Base64Encode("wav-bytes"));
  // The null first argument is sent as a null id, while the null third one, clone_name, leaves no
  // key.
  EXPECT_EQ(fake.RequestsTo("/aigc/voice/gen").at(0).Json(), json({{"id", nullptr}, {"segmentid", 5}, {"emo_text", nullptr}}));

  auto raw = bridge.Call("api.HttpApi.XTPOSTRaw", json::array({"/aigc/voice/gen", nullptr}));
  ASSERT_TRUE(raw);
  EXPECT_EQ(*raw, util::Base64Encode("wav-bytes"));

  fake.Reply("/aigc/narrate/pushtaskstatus", Envelope({{"status", 4}, {"msg", "任务已结束"}}));
  auto status = bridge.Call("api.HttpApi.UpdateNarrateTaskStatus", json::array({3, "FAIL", "原因", nullptr}));
  // The HTTP exchange went well; it is status 4 instead of 2 that fails the call, with the
  // service's own text as the error.
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "任务已结束");
  EXPECT_EQ(fake.RequestsTo("/aigc/narrate/pushtaskstatus").at(0).Json(),
            json({{"taskid", 3}, {"status", "FAIL"}, {"message", "原因"}, {"path", nullptr}}));

  fake.Reply("/aigc/material/parse", Envelope({{"status", 2}}));
  json files = {{"video_files", json::array({{{"id", 2}, {"url", "u"}}})}};
  json record = {{"id", 1}, {"duration", 60}, {"files", files}};
  auto parsed = bridge.Call("api.HttpApi.ParseVideo", json::array({record}));
  ASSERT_TRUE(parsed) << parsed.error().message;
  // The record is decoded and written anew on the way: audio_file was not given, yet it goes out
  // as null.
  EXPECT_EQ(fake.RequestsTo("/aigc/material/parse").at(0).Json()["files"],
            json({{"video_files", json::array({{{"id", 2}, {"url", "u"}}})}, {"audio_file", nullptr}}));
}

TEST_F(ServiceBridgeTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  struct Case {
    const char* method;
    json args;
  };
  // Each row spoils one thing: a type, as with "one" for a number or 7 for a string, or the
  // argument count, as with Login.
  std::vector<Case> cases = {
      {"api.HttpApi.GenWithMeta", json::array({"one", 5, nullptr})},
      {"api.HttpApi.GenWithMeta", json::array({nullptr, 5, 7})},
      {"api.HttpApi.UpdateNarrateTaskStatus", json::array({3, "FAIL", 1, nullptr})},
      {"api.HttpApi.ParseVideo", json::array({{{"id", "x"}}})},
      {"api.HttpApi.RequestUploadToken", json::array({"not a record"})},
      {"api.HttpApi.GetNarrateTask", json::array({"12"})},
      {"core.Core.Login", json::array({"only one"})},
  };
  for (const auto& c : cases) {
    auto result = bridge.Call(c.method, c.args);
    ASSERT_FALSE(result) << c.method << " " << c.args.dump();
    EXPECT_FALSE(result.error().message.empty());
  }
  // One check after the loop covers all the rows, since the fake starts with no requests. Anything
  // sent before the arguments were fully decoded would show here.
  EXPECT_TRUE(fake.Requests().empty());
}

}  // namespace
