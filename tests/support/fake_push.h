#pragma once
// The service's push channel, faked: a WebSocket endpoint on a free
// loopback port that records each connection's request target, counts
// heartbeats, pushes chosen messages and can drop the connection.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class FakePushChannel {
 public:
  // PEM files of a server certificate and its key, for a wss endpoint.
  struct Tls {
    std::string certFile;
    std::string keyFile;
  };

  // Port 0 takes any free port; with `tls` the endpoint speaks wss.
  explicit FakePushChannel(int port = 0, std::optional<Tls> tls = std::nullopt);
  ~FakePushChannel();
  FakePushChannel(const FakePushChannel&) = delete;
  FakePushChannel& operator=(const FakePushChannel&) = delete;

  std::string Url() const;  // ws://127.0.0.1:PORT/ws, or wss://

  // Sends a text frame on the newest connection.
  void Push(const std::string& text);
  // Sends a binary frame on the newest connection.
  void PushBinary(const std::string& bytes);
  // Closes the newest connection without a close frame.
  void Drop();

  // Request targets ("/ws?app=1&token=..."), one per accepted connection.
  std::vector<std::string> Targets() const;
  // Exact heartbeat frames received, over all connections.
  size_t Heartbeats() const;
  // Every text frame received, heartbeats included.
  std::vector<std::string> Received() const;
  // Connections that are open now.
  size_t OpenConnections() const;

  bool WaitForConnections(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool WaitForHeartbeats(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  bool WaitForOpen(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

  struct Frame {
    std::string payload;
    bool binary = false;
  };

 private:
  void Send(Frame frame);

  struct State;
  std::unique_ptr<State> state_;
};

// An HTTP proxy that only tunnels (CONNECT), on a free loopback port. Every
// tunnel goes to 127.0.0.1 at the port the client asked for, whatever the
// host name, so tests can use names that need no DNS.
class FakeConnectProxy {
 public:
  FakeConnectProxy();
  ~FakeConnectProxy();
  FakeConnectProxy(const FakeConnectProxy&) = delete;
  FakeConnectProxy& operator=(const FakeConnectProxy&) = delete;

  std::string Url() const;  // http://127.0.0.1:PORT
  // The request lines received, such as "CONNECT push.test:8080 HTTP/1.1".
  std::vector<std::string> Requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport
