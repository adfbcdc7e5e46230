// The service's HTTP server on its own, with a short idle time-out: a
// connection that sends no further request is closed, one whose request is
// still being answered is kept.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "localservice/http/server.h"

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

  // Waits for the server to close the connection: true when it did.
  bool ClosedByServer() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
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
    hooks.authorizePush = [](const http::Request&) -> base::Result<int64_t> { return base::Fail("no push here"); };
    hooks.pushOpened = [](int64_t, std::shared_ptr<http::PushConnection>) {};
    hooks.pushClosed = [](const http::PushConnection*) {};
    server_ = std::make_unique<http::Server>(std::move(hooks), kIdle);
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

}  // namespace
