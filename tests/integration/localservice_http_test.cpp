// The service's HTTP server on its own, with a short idle time-out: a
// connection that sends no further request is closed, one whose request is
// still being answered is kept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include "service/http/server.h"

namespace {

namespace http = localservice::http;
using namespace std::chrono_literals;

constexpr auto kIdle = 300ms;

// A blocking client connection; reads give up after 10 s, so that a server
// that never closes fails the test instead of hanging it.
class Connection {
 public:
  explicit Connection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Sends a GET of `path` on the open connection and reads the answer's body;
  // empty when the connection failed.
  std::string Get(const std::string& path) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
    std::string head;
    char c;
    while (!head.ends_with("\r\n\r\n")) {
      if (::recv(fd_, &c, 1, 0) != 1) return {};
      head.push_back(c);
    }
    size_t at = head.find("Content-Length: ");
    if (at == std::string::npos) return {};
    std::string body(std::stoul(head.substr(at + 16)), '\0');
    for (size_t got = 0; got < body.size();) {
      ssize_t n = ::recv(fd_, body.data() + got, body.size() - got, 0);
      if (n <= 0) return {};
      got += static_cast<size_t>(n);
    }
    return body;
  }

  // Waits for the server to close the connection (or reset it, when it was
  // sent more than it read): true when it did.
  bool ClosedByServer() {
    char c;
    ssize_t n = ::recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ServerIdleTimeout : public ::testing::Test {
 protected:
  void SetUp() override {
    http::Hooks hooks;
    hooks.bodyLimit = [](const http::Request&) { return size_t(1024); };
    hooks.handle = [this](const http::Request& request) {
      if (request.path == "/slow") {
        std::unique_lock lock(mutex_);
        slowStarted_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return slowReleased_; });
      }
      return http::Response{200, "text/plain", "answer to " + request.path, false};
    };
    hooks.authorizePush = [](const http::Request&) -> base::Result<http::PushIdentity> { return base::Fail("no push here"); };
    hooks.pushOpened = [](const http::PushIdentity&, std::shared_ptr<http::PushConnection>) {};
    hooks.pushClosed = [](const http::PushConnection*) {};
    http::Limits limits;
    limits.idle = kIdle;
    server_ = std::make_unique<http::Server>(std::move(hooks), limits);
    auto started = server_->Start("127.0.0.1", 0);
    ASSERT_TRUE(started) << started.error().message;
  }
  void TearDown() override {
    Release();
    server_.reset();
  }

  void WaitForSlowRequest() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return slowStarted_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    slowReleased_ = true;
    changed_.notify_all();
  }

  std::unique_ptr<http::Server> server_;
  std::mutex mutex_;  // guards the two flags, shared with the server's threads
  std::condition_variable changed_;
  bool slowStarted_ = false;
  bool slowReleased_ = false;
};

TEST_F(ServerIdleTimeout, AnIdleConnectionIsClosedAfterTheTimeOut) {
  for (bool askFirst : {false, true}) {
    Connection idle(server_->Port());
    ASSERT_TRUE(idle.Connected());
    if (askFirst) {
      ASSERT_EQ(idle.Get("/quick"), "answer to /quick");
    }
    auto since = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle.ClosedByServer()) << (askFirst ? "after a request" : "before any request");
    EXPECT_GE(std::chrono::steady_clock::now() - since, kIdle - 50ms);
  }
}

// The busy connection's request outlasts the idle time-out of a connection
// opened after it began; its answer still arrives, and the connection stays
// open for the next request.
TEST_F(ServerIdleTimeout, AConnectionBusyWithARequestIsKept) {
  Connection busy(server_->Port());
  ASSERT_TRUE(busy.Connected());
  std::string answer;
  std::thread asking([&] { answer = busy.Get("/slow"); });
  WaitForSlowRequest();
  {
    Connection idle(server_->Port());
    EXPECT_TRUE(idle.Connected() && idle.ClosedByServer());
  }
  Release();
  asking.join();
  EXPECT_EQ(answer, "answer to /slow");
  EXPECT_EQ(busy.Get("/next"), "answer to /next");
}

// The server's limits, made small: slow clients are dropped and never keep
// quick ones out; push channels count toward the cap, a user holds only so
// many, and one that does not read is dropped.
class ServerLimits : public ::testing::Test {
 protected:
  static constexpr auto kHead = 300ms;
  static constexpr auto kStall = 300ms;

  void SetUp() override {
    http::Hooks hooks;
    hooks.bodyLimit = [](const http::Request&) { return size_t(1024); };
    hooks.handle = [this](const http::Request& request) {
      ++handled_;
      return http::Response{200, "text/plain", "answer to " + request.path, false};
    };
    // The query names the user: "/ws?user=N".
    hooks.authorizePush = [](const http::Request& head) -> base::Result<http::PushIdentity> {
      return http::PushIdentity{std::stoll(head.QueryValue("user")), head.QueryValue("user")};
    };
    hooks.pushOpened = [this](const http::PushIdentity&, std::shared_ptr<http::PushConnection> connection) {
      std::lock_guard lock(mutex_);
      opened_.push_back(std::move(connection));
      changed_.notify_all();
    };
    hooks.pushClosed = [this](const http::PushConnection*) {
      std::lock_guard lock(mutex_);
      ++closed_;
      changed_.notify_all();
    };
    http::Limits limits;
    limits.head = kHead;
    limits.stall = kStall;
    limits.connections = 4;
    limits.pushPerUser = 2;
    limits.pushQueue = 8;
    server_ = std::make_unique<http::Server>(std::move(hooks), limits);
    auto started = server_->Start("127.0.0.1", 0);
    ASSERT_TRUE(started) << started.error().message;
  }
  void TearDown() override {
    // Channels live on the server's event loop: they go before it does.
    opened_.clear();
    server_.reset();
  }

  using Push = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
  // A push channel of `user`; null when the server refused it.
  std::unique_ptr<Push> OpenPush(int user) {
    auto push = std::make_unique<Push>(ioc_);
    size_t before = Opened();
    try {
      boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"),
                                              static_cast<unsigned short>(server_->Port()));
      push->next_layer().connect(endpoint);
      push->handshake("127.0.0.1", "/ws?user=" + std::to_string(user));
    } catch (const std::exception&) {
      return nullptr;
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return opened_.size() > before; });
    return push;
  }
  size_t Opened() {
    std::lock_guard lock(mutex_);
    return opened_.size();
  }
  bool WaitForClosed(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return closed_ >= count; });
  }

  boost::asio::io_context ioc_;
  std::unique_ptr<http::Server> server_;
  std::atomic<int> handled_{0};
  std::mutex mutex_;  // guards opened_ and closed_, shared with the server's threads
  std::condition_variable changed_;
  std::vector<std::shared_ptr<http::PushConnection>> opened_;
  int closed_ = 0;
};

TEST_F(ServerLimits, SlowHeadsAreDroppedAndNeverKeepAQuickClientOut) {
  auto since = std::chrono::steady_clock::now();
  // One trickles a header line now and then; the others stop half-way. They
  // fill every slot the server has.
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<Connection>(server_->Port()));
    ASSERT_TRUE(slow.back()->Send("POST /slow HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling && slow[0]->Send("X-Slow: 1\r\n")) std::this_thread::sleep_for(50ms);
  });
  std::this_thread::sleep_for(50ms);

  Connection quick(server_->Port());
  ASSERT_TRUE(quick.Connected());
  EXPECT_EQ(quick.Get("/quick"), "answer to /quick");
  for (auto& connection : slow) EXPECT_TRUE(connection->ClosedByServer());
  EXPECT_LT(std::chrono::steady_clock::now() - since, kHead + 2s);
  trickling = false;
  trickle.join();
  EXPECT_EQ(handled_, 1);
}

TEST_F(ServerLimits, ABodyThatStandsStillIsDropped) {
  Connection stalled(server_->Port());
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(stalled.Send("POST /body HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n0123456789"));
  EXPECT_TRUE(stalled.ClosedByServer());
  EXPECT_LT(std::chrono::steady_clock::now() - since, kStall + 2s);
  EXPECT_EQ(handled_, 0);
}

TEST_F(ServerLimits, PushChannelsCountTowardTheCapAndPerUser) {
  auto first = OpenPush(1), second = OpenPush(1);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(OpenPush(1)) << "a third channel of one user";
  auto third = OpenPush(2);
  auto fourth = OpenPush(3);
  ASSERT_TRUE(third && fourth);
  // Four push channels fill the four slots: a new client is turned away.
  {
    Connection refused(server_->Port());
    EXPECT_EQ(refused.Get("/quick"), "");
  }
  fourth->close(boost::beast::websocket::close_code::normal);
  ASSERT_TRUE(WaitForClosed(1));
  Connection served(server_->Port());
  EXPECT_EQ(served.Get("/quick"), "answer to /quick");
}

TEST_F(ServerLimits, AChannelThatDoesNotReadIsDropped) {
  auto push = OpenPush(1);
  ASSERT_TRUE(push);
  std::shared_ptr<http::PushConnection> connection;
  {
    std::lock_guard lock(mutex_);
    connection = opened_.back();
  }
  // Far more than the socket buffers hold, so that frames queue up.
  std::string frame(1 << 20, 'x');
  for (int i = 0; i < 64; ++i) connection->Send(frame);
  EXPECT_TRUE(WaitForClosed(1));
}

}  // namespace
