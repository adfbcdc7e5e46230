// Sign-in, the sign-in check and the user record against the fake service.

#include <gtest/gtest.h>

#include "app/core/core.h"
#include "app/shell/context.h"
#include "support/fake_push.h"
#include "support/fake_service.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "common/util/files.h"
#include "common/util/token.h"
#include "app/websocket/socket.h"

namespace {

using nlohmann::json;
using testsupport::Envelope;
using testsupport::FakeReply;

// Everything runs in one process: the service and the push channel are fakes, and the window
// records events. Members are constructed in the order they are declared, so window must stay
// above context, and push above socket, because each later one is built from the earlier. SetUp
// then wires them together before a test calls core.
class SessionTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Needs the temporary directory, so the base SetUp has to come first. The tests look for the
    // token file below this directory.
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    // Starting with a known token lets a test tell a replaced token from an untouched one.
    httpApi.SetHeld(api::API{fake.BaseUrl(), "old-token"});
    httpApi.Start(context.Emitter());
    socket.Start(&context);
    core.Attach(&httpApi, &socket);
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp, so HOME stops pointing at the directory before the
    // base class tears down.
    home.reset();
    TempDirTest::TearDown();
  }

  testsupport::FakeService fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  api::HttpApi httpApi;
  testsupport::FakePushChannel push;
  websocket::Socket socket{push.Url()};
  core::Core core;
  std::unique_ptr<testsupport::ScopedEnv> home;
};

// Compared whole with the record that core keeps, so a field lost or altered between JSON and the
// struct fails the test.
const json kUser = {{"id", 7},       {"acc", "li"},   {"status", 1},        {"name", "李"},
                    {"phone", "138"}, {"card", ""},   {"live", 1},          {"last", 1700000000},
                    {"last_ip", "1.2.3.4"}, {"groupID", "g"}, {"modelname", "m"}, {"modelid", 3},
                    {"notice", "维护通知"}};

TEST_F(SessionTest, SignInStoresTheTokenEverywhereAndReconnectsTheChannel) {
  json envelope = {{"status", 2}, {"msg", "登录成功"}, {"data", {{"token", "new-token"}, {"userInfo", kUser}}}};
  fake.Reply("/user/login", Envelope(envelope));

  EXPECT_EQ(core.Login("li", "secret"), envelope);

  auto sent = fake.RequestsTo("/user/login").at(0);
  // The password goes out as 32 hex digits, not as typed.
  EXPECT_EQ(sent.Json(), json({{"acc", "li"}, {"pass", "5ebe2294ecd0e0f08eab7690d2a6ee69"}}));
  // The sign-in request itself still carries the token held before it; the new one takes over only
  // after the reply.
  EXPECT_EQ(sent.Header("Authorization"), "old-token");
  EXPECT_EQ(httpApi.Held().Apikey, "new-token");
  EXPECT_EQ(util::GetUserToken(), "new-token");
  auto file = util::ReadFile(util::GetUserCacheDir() + "/QLMVENV.ENV");
  ASSERT_TRUE(file);
  // The file holds the bare token, without a line break.
  EXPECT_EQ(*file, "new-token");
  // The push channel answered the sign-in by connecting under the new token.
  EXPECT_TRUE(socket.IsConnected());
  // Comparing the whole list also proves that there was one connection and none under the old
  // token.
  EXPECT_EQ(push.Targets(), std::vector<std::string>{"/ws?app=1&token=new-token"});
  ASSERT_TRUE(core.UserInfo());
  EXPECT_EQ(json(*core.UserInfo()), kUser);
  EXPECT_TRUE(window.EventsNamed("loginEmit").empty());
}

TEST_F(SessionTest, RefusedOrBrokenSignInsChangeNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    json expected;
  };
  std::vector<Case> cases = {
      {"refused", Envelope({{"status", 1}, {"msg", "密码错误"}}), {{"status", 1}, {"msg", "密码错误"}}},
      {"http failure", FakeReply{500, "", false, {}}, {{"status", 1}, {"msg", "访问失败 500"}}},
      {"undecodable data", Envelope({{"status", 2}, {"data", "not a record"}}),
       {{"status", 1}, {"msg", "解析登录结果失败"}}},
      {"missing data", Envelope({{"status", 2}}), {{"status", 1}, {"msg", "解析登录结果失败"}}},
  };
  // All cases share one fixture, so the checks after the loop cover the combined effect of the
  // four failures.
  for (const auto& c : cases) {
    fake.Reply("/user/login", c.reply);
    EXPECT_EQ(core.Login("li", ""), c.expected) << c.name;
  }
  // An empty password stays empty, unlike "secret" above.
  EXPECT_EQ(fake.RequestsTo("/user/login").at(0).Json()["pass"], "");
  EXPECT_EQ(util::GetUserToken(), "");
  EXPECT_FALSE(util::CheckFileExists(util::GetUserCacheDir()));
  EXPECT_TRUE(push.Targets().empty());
  EXPECT_EQ(httpApi.Held().Apikey, "old-token");
  EXPECT_FALSE(core.UserInfo());
}

TEST_F(SessionTest, CheckLoginIsThePostOfTheCheckPath) {
  fake.Reply("/aigc/user/check", Envelope({{"status", 99}, {"msg", "登录已过期"}}));
  EXPECT_EQ(core.CheckLogin(), json({{"status", 99}, {"msg", "登录已过期"}}));
  // Status 99 is returned unchanged and also raises the event once.
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 1u);
}

TEST_F(SessionTest, GetUserInfoKeepsTheRecordOrSaysWhyNot) {
  fake.Reply("/aigc/user/info", Envelope({{"status", 2}, {"data", kUser}}));
  EXPECT_EQ(json(core.GetUserInfo()), json({{"msg", ""}, {"status", 2}, {"data", kUser}}));
  ASSERT_TRUE(core.UserInfo());
  EXPECT_EQ(core.UserInfo()->notice, "维护通知");

  fake.Reply("/aigc/user/info", Envelope({{"status", 99}, {"msg", "请重新登录"}}));
  // Here the service's 99 becomes status 1, while its message is kept.
  EXPECT_EQ(json(core.GetUserInfo()), json({{"msg", "请重新登录"}, {"status", 1}}));
  // The count runs from the start of the test, so the successful call before raised no event.
  EXPECT_EQ(window.EventsNamed("loginEmit").size(), 1u);

  fake.Reply("/aigc/user/info", FakeReply{502, "", false, {}});
  EXPECT_EQ(json(core.GetUserInfo()), json({{"msg", "解析用户信息失败"}, {"status", 1}}));

  fake.Reply("/aigc/user/info", Envelope({{"status", 2}, {"data", {{"id", "not a number"}}}}));
  auto broken = core.GetUserInfo();
  EXPECT_EQ(broken.status, 1);
  EXPECT_FALSE(broken.msg.empty());
  // The last good record stays.
  EXPECT_EQ(core.UserInfo()->id, 7);
}

}  // namespace
