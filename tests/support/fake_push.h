#pragma once
// The service's push channel, faked: a WebSocket endpoint on a free
// loopback port that records each connection's request target, counts
// heartbeats, pushes chosen messages and can drop the connection.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

class FakePushChannel {
 public:
  FakePushChannel();
  ~FakePushChannel();
  FakePushChannel(const FakePushChannel&) = delete;
  FakePushChannel& operator=(const FakePushChannel&) = delete;

  std::string Url() const;  // ws://127.0.0.1:PORT/ws

  // Sends a text frame on the newest connection.
  void Push(const std::string& text);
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

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace testsupport
