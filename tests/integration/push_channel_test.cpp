// The push channel against a real WebSocket endpoint on loopback. The
// heartbeat and retry intervals are shortened; the application uses 20 s and 5 s.

#include <gtest/gtest.h>

#include "handler/login.h"
#include "shell/context.h"
#include "support/fake_push.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "util/token.h"
#include "websocket/address.h"
#include "websocket/socket.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kHeartbeat = 150ms;
constexpr auto kRetry = 200ms;

class PushChannelTest : public testsupport::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir().c_str());
    socket.Start(&context);
  }
  void TearDown() override {
    home.reset();
    TempDirTest::TearDown();
  }

  testsupport::FakePushChannel fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  websocket::Socket socket{fake.Url(), kHeartbeat, kRetry};
  std::unique_ptr<testsupport::ScopedEnv> home;
};

TEST(PushAddress, AddsTheSignInSortedAndEncoded) {
  EXPECT_EQ(websocket::WithSignIn("/ws", "a b&c"), "/ws?app=1&token=a+b%26c");
  EXPECT_EQ(websocket::WithSignIn("/ws?z=2&b=x%20y", "t"), "/ws?app=1&b=x+y&token=t&z=2");
  auto address = websocket::ParseAddress("wss://push.example.com/ws");
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->secure);
  EXPECT_EQ(address->port, "443");
  EXPECT_EQ(address->target, "/ws");
  auto bad = websocket::ParseAddress("http://push.example.com/ws?token=secret");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("secret"), std::string::npos);
}

TEST_F(PushChannelTest, ConnectsWithTheSignInAndSendsTheExactHeartbeat) {
  socket.StartConnect("tok en");
  EXPECT_TRUE(socket.IsConnected());
  ASSERT_TRUE(fake.WaitForConnections(1));
  EXPECT_EQ(fake.Targets()[0], "/ws?app=1&token=tok+en");
  ASSERT_TRUE(fake.WaitForHeartbeats(2));
  for (const auto& frame : fake.Received()) EXPECT_EQ(frame, R"({"type": "ping"})");
}

TEST_F(PushChannelTest, MessagesBecomeEventsPongAndGarbageAreSkipped) {
  socket.StartConnect("t");
  ASSERT_TRUE(fake.WaitForConnections(1));
  fake.Push(R"({"type":"pong"})");
  fake.Push("not json at all");
  fake.Push(R"({"type":"changeMaterial","data":{"id":5,"name":"片"}})");
  fake.Push(R"({"type":"clipTask","data":[1,2]})");
  ASSERT_TRUE(window.WaitFor("clipTask", 1));
  auto events = window.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "changeMaterial");
  EXPECT_EQ(events[0].second, json({{"id", 5}, {"name", "片"}}));
  EXPECT_EQ(events[1].second, json({1, 2}));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_EQ(fake.OpenConnections(), 1u);
}

TEST_F(PushChannelTest, ADroppedConnectionIsReopenedWithTheSameToken) {
  socket.StartConnect("same");
  ASSERT_TRUE(fake.WaitForConnections(1));
  fake.Drop();
  ASSERT_TRUE(fake.WaitForConnections(2));
  EXPECT_EQ(fake.Targets()[1], "/ws?app=1&token=same");
  ASSERT_TRUE(fake.WaitForOpen(1));
  fake.Push(R"({"type":"notice","data":"hi"})");
  ASSERT_TRUE(window.WaitFor("notice", 1));
  EXPECT_TRUE(socket.IsConnected());
}

TEST_F(PushChannelTest, AManualCloseSchedulesNoReconnection) {
  socket.StartConnect("one");
  ASSERT_TRUE(fake.WaitForConnections(1));
  socket.Disconnect(true);
  EXPECT_FALSE(socket.IsConnected());
  ASSERT_TRUE(fake.WaitForOpen(0));
  // Several retry intervals pass without a new attempt.
  EXPECT_FALSE(fake.WaitForConnections(2, 5 * kRetry));
}

TEST_F(PushChannelTest, SignInReplacesTheConnectionAndWritesTheToken) {
  socket.StartConnect("old");
  ASSERT_TRUE(fake.WaitForConnections(1));
  ASSERT_TRUE(handler::LoginSuccess(socket, "new", api::UserInfo{}, 10ms));
  EXPECT_TRUE(socket.IsConnected());
  ASSERT_TRUE(fake.WaitForConnections(2));
  EXPECT_EQ(fake.Targets()[1], "/ws?app=1&token=new");
  ASSERT_TRUE(fake.WaitForOpen(1));
  EXPECT_EQ(util::GetUserToken(), "new");
  // The old connection was closed on purpose: no third connection follows.
  EXPECT_FALSE(fake.WaitForConnections(3, 5 * kRetry));
}

TEST_F(PushChannelTest, AnUnreachableServiceLeavesTheChannelDisconnected) {
  websocket::Socket unreachable{"ws://127.0.0.1:1/ws", kHeartbeat, kRetry};
  unreachable.StartConnect("t");
  EXPECT_FALSE(unreachable.IsConnected());
}

}  // namespace
