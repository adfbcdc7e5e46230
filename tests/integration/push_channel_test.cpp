// The push channel against a real WebSocket endpoint on loopback. The
// heartbeat and retry intervals are shortened; the application uses 20 s and 5 s.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/handler/login.h"
#include "app/shell/context.h"
#include "support/fake_push.h"
#include "support/recording_shell.h"
#include "support/temp_dir.h"
#include "common/util/token.h"
#include "app/websocket/address.h"
#include "app/websocket/socket.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto kHeartbeat = 150ms;
// Tests that expect no reconnection wait 5 * kRetry, 1 s here, so a retry scheduled by mistake has
// several chances to show.
constexpr auto kRetry = 200ms;

// The tests drive a socket against the fake server and check both ends: what the server was asked
// for, through fake, and what reached the page, through window. HOME points into the temporary
// directory meanwhile, so a sign-in leaves the real home alone.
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

  // Declaration order matters: context is built on window and socket takes its address from fake.
  // Destruction runs backwards, so the socket goes before the context whose pointer it was given
  // in SetUp.
  testsupport::FakePushChannel fake;
  testsupport::RecordingShell window;
  shell::Context context{window};
  websocket::Socket socket{fake.Url(), kHeartbeat, kRetry};
  std::unique_ptr<testsupport::ScopedEnv> home;
};

TEST(PushAddress, AddsTheSignInSortedAndEncoded) {
  // The space becomes a plus and the ampersand %26, so a token cannot end its own parameter and
  // start another.
  EXPECT_EQ(websocket::WithSignIn("/ws", "a b&c"), "/ws?app=1&token=a+b%26c");
  // The existing query is decoded, merged and sorted by key, not just appended to: %20 comes back
  // as a plus and z lands after token.
  EXPECT_EQ(websocket::WithSignIn("/ws?z=2&b=x%20y", "t"), "/ws?app=1&b=x+y&token=t&z=2");
  auto address = websocket::ParseAddress("wss://push.example.com/ws");
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->secure);
  EXPECT_EQ(address->port, "443");
  EXPECT_EQ(address->target, "/ws");
  // The scheme is refused, and the message must not quote the query, because that is where the
  // token travels.
  auto bad = websocket::ParseAddress("http://push.example.com/ws?token=secret");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.find("secret"), std::string::npos);
}

TEST_F(PushChannelTest, ConnectsWithTheSignInAndSendsTheExactHeartbeat) {
  socket.StartConnect("tok en");
  // No wait comes before this check: StartConnect has finished its first attempt by the time it
  // returns.
  EXPECT_TRUE(socket.IsConnected());
  ASSERT_TRUE(fake.WaitForConnections(1));
  EXPECT_EQ(fake.Targets()[0], "/ws?app=1&token=tok+en");
  ASSERT_TRUE(fake.WaitForHeartbeats(2));
  // Compared as text, not as parsed JSON: the space after the colon counts, and json::dump() would
  // leave it out.
  for (const auto& frame : fake.Received()) EXPECT_EQ(frame, R"({"type": "ping"})");
}

TEST_F(PushChannelTest, MessagesBecomeEventsPongAndGarbageAreSkipped) {
  socket.StartConnect("t");
  ASSERT_TRUE(fake.WaitForConnections(1));
  fake.Push(R"({"type":"pong"})");
  fake.Push("not json at all");
  fake.Push(R"({"type":"changeMaterial","data":{"id":5,"name":"片"}})");
  fake.Push(R"({"type":"clipTask","data":[1,2]})");
  // Messages on one connection arrive in order, so once the last one is seen the pong and the
  // garbage have been dealt with and the event count is final.
  ASSERT_TRUE(window.WaitFor("clipTask", 1));
  auto events = window.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].first, "changeMaterial");
  EXPECT_EQ(events[0].second, json({{"id", 5}, {"name", "片"}}));
  EXPECT_EQ(events[1].second, json({1, 2}));
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_EQ(fake.OpenConnections(), 1u);
}

// Whatever cannot be decoded is skipped, and the next message still arrives.
TEST_F(PushChannelTest, AnUndecodableMessageNeverSilencesTheChannel) {
  struct Case {
    const char* name;
    std::string frame;
    bool binary;
  };
  // The binary frame states its length, 3, because it begins with a zero byte and would otherwise
  // become an empty string.
  const Case cases[] = {
      {"null type", R"({"type":null})", false},
      {"number type", R"({"type":5,"data":1})", false},
      {"object type", R"({"type":{"a":1}})", false},
      {"binary frame", std::string("\x00\xff\x10", 3), true},
      {"not JSON", "{type: changeMaterial", false},
      {"not an object", "[1,2,3]", false},
  };
  socket.StartConnect("t");
  ASSERT_TRUE(fake.WaitForConnections(1));
  size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.binary) {
      fake.PushBinary(c.frame);
    } else {
      fake.Push(c.frame);
    }
    fake.Push(R"({"type":"changeMaterial","data":{"id":7}})");
    // A good message follows each bad one and the expected count rises with it, so six cases end
    // at six. A channel silenced by one case fails under that case's name.
    ASSERT_TRUE(window.WaitFor("changeMaterial", ++delivered));
  }
  EXPECT_EQ(window.Events().size(), delivered);
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_EQ(fake.Targets().size(), 1u);
}

TEST_F(PushChannelTest, ADroppedConnectionIsReopenedWithTheSameToken) {
  socket.StartConnect("same");
  ASSERT_TRUE(fake.WaitForConnections(1));
  fake.Drop();
  // The count includes the dropped connection, while WaitForOpen below looks at those open now.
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
  // Passing true marks the close as deliberate; a drop from the server's side is answered by
  // connecting again.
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

TEST_F(PushChannelTest, AProxyFromTheEnvironmentTunnelsTheConnection) {
  testsupport::FakeConnectProxy proxy;
  // Bypass lists inherited from the machine, in either spelling, could exempt the host, and the
  // proxy would see nothing.
  testsupport::ScopedEnv noBypass("NO_PROXY", nullptr);
  testsupport::ScopedEnv noBypassLower("no_proxy", nullptr);
  testsupport::ScopedEnv viaProxy("HTTP_PROXY", proxy.Url().c_str());
  std::string url = fake.Url();
  // With the last colon at 14 and /ws at 19, 19 - 14 - 1 = 4 characters are taken, the digits of
  // the port.
  std::string port = url.substr(url.rfind(':') + 1, url.find("/ws") - url.rfind(':') - 1);
  // A name only the proxy needs to know.
  websocket::Socket proxied{"ws://push.test:" + port + "/ws", kHeartbeat, kRetry};
  proxied.Start(&context);
  proxied.StartConnect("t");
  EXPECT_TRUE(proxied.IsConnected());
  ASSERT_EQ(proxy.Requests(), std::vector<std::string>{"CONNECT push.test:" + port + " HTTP/1.1"});
  ASSERT_TRUE(fake.WaitForConnections(1));
  ASSERT_TRUE(fake.WaitForHeartbeats(1));
  fake.Push(R"({"type":"notice","data":1})");
  ASSERT_TRUE(window.WaitFor("notice", 1));
}

// A self-signed certificate for 127.0.0.1, made with the openssl tool.
testsupport::FakePushChannel::Tls MakeCertificate(const std::filesystem::path& folder) {
  testsupport::FakePushChannel::Tls files{(folder / "cert.pem").string(), (folder / "key.pem").string()};
  // -nodes leaves the key without a passphrase, so it can be loaded unattended. The subjectAltName
  // is there because a client that connects to an IP address checks the certificate for that
  // address.
  std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                        " -addext subjectAltName=IP:127.0.0.1 -keyout " + files.keyFile + " -out " + files.certFile +
                        " 2>/dev/null";
  // EXPECT rather than ASSERT, since ASSERT returns without a value and so compiles only in void
  // functions.
  EXPECT_EQ(std::system(command.c_str()), 0);
  return files;
}

TEST_F(PushChannelTest, SecureChannelVerifiesTheServerCertificate) {
  auto files = MakeCertificate(dir());
  testsupport::FakePushChannel secure(0, files);
  {
    // Not trusted: the handshake fails and nothing connects.
    websocket::Socket untrusted{secure.Url(), kHeartbeat, 1h};
    untrusted.StartConnect("t");
    EXPECT_FALSE(untrusted.IsConnected());
  }
  // OpenSSL reads this variable when it loads its default trust store, so it is set after the
  // first socket has failed and before the second connects.
  testsupport::ScopedEnv trust("SSL_CERT_FILE", files.certFile.c_str());
  websocket::Socket trusted{secure.Url(), kHeartbeat, kRetry};
  trusted.Start(&context);
  trusted.StartConnect("tls-token");
  EXPECT_TRUE(trusted.IsConnected());
  ASSERT_TRUE(secure.WaitForConnections(1));
  EXPECT_EQ(secure.Targets()[0], "/ws?app=1&token=tls-token");
  ASSERT_TRUE(secure.WaitForHeartbeats(1));
  secure.Push(R"({"type":"changeNarrateTask","data":{"id":9}})");
  ASSERT_TRUE(window.WaitFor("changeNarrateTask", 1));
}

TEST_F(PushChannelTest, AnUnreachableServiceIsTriedAgainUntilItAnswers) {
  std::string url;
  int port = 0;
  {
    // Takes a free port and gives it back at the end of the block, leaving an address where nobody
    // listens.
    testsupport::FakePushChannel gone;
    url = gone.Url();
    port = std::stoi(url.substr(url.rfind(':') + 1));
  }
  websocket::Socket later{url, kHeartbeat, kRetry};
  later.StartConnect("patient");
  EXPECT_FALSE(later.IsConnected());
  // Listens on the port just given up. StartConnect is not called again, so the connection must
  // come from a retry.
  testsupport::FakePushChannel back(port);
  ASSERT_TRUE(back.WaitForConnections(1));
  EXPECT_EQ(back.Targets()[0], "/ws?app=1&token=patient");
}

}  // namespace
